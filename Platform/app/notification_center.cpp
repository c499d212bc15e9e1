#include "Platform/app/notification_center.h"

#include "Platform/app/main_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <condition_variable>

namespace platform {

struct NotificationCenter::Entry {
    Token token;
    std::string name;
    const void *sender;
    Callback callback;

    std::mutex mutex;
    std::condition_variable idle;
    int running = 0; // calls in progress, on any thread
    bool removed = false;
};

namespace {
// The entries whose callbacks run on this thread right now, innermost last;
// lets removeObserver() called from inside a callback wait only for others.
thread_local std::vector<const void *> tCallingEntries;
} // namespace

NotificationCenter &NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() : mObservers(std::make_shared<Observers>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void *sender,
                                                          Callback callback) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->callback = std::move(callback);
    std::lock_guard<std::mutex> lock(mObservers->mutex);
    entry->token = mObservers->nextToken++;
    mObservers->entries.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(mObservers->mutex);
        auto &entries = mObservers->entries;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [token](const auto &e) { return e->token == token; });
        if (it == entries.end())
            return;
        entry = *it;
        entries.erase(it);
    }
    const int own =
        static_cast<int>(std::count(tCallingEntries.begin(), tCallingEntries.end(), entry.get()));
    std::unique_lock<std::mutex> lock(entry->mutex);
    entry->removed = true;
    entry->idle.wait(lock, [&] { return entry->running <= own; });
}

void NotificationCenter::post(std::string_view name, const void *sender) {
    mObservers->post(name, sender);
}

void NotificationCenter::Observers::post(std::string_view name, const void *sender) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &entry : entries) {
            if (entry->name == name && (entry->sender == nullptr || entry->sender == sender))
                matching.push_back(entry);
        }
    }
    const Notification notification{std::string(name), sender};
    for (const auto &entry : matching) {
        {
            std::lock_guard<std::mutex> lock(entry->mutex);
            if (entry->removed)
                continue;
            ++entry->running;
        }
        tCallingEntries.push_back(entry.get());
        entry->callback(notification);
        tCallingEntries.pop_back();
        {
            std::lock_guard<std::mutex> lock(entry->mutex);
            --entry->running;
        }
        entry->idle.notify_all();
    }
}

void NotificationCenter::postOnMainThread(std::string name, const void *sender) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        post(name, sender);
        return;
    }
    runOnMainThread(
        [observers = std::weak_ptr<Observers>(mObservers), name = std::move(name), sender] {
            if (const auto alive = observers.lock())
                alive->post(name, sender);
        });
}

ObserverRegistration::ObserverRegistration(NotificationCenter &center, std::string name,
                                           const void *sender,
                                           NotificationCenter::Callback callback)
    : mCenter(&center), mToken(center.addObserver(std::move(name), sender, std::move(callback))) {}

ObserverRegistration::~ObserverRegistration() {
    reset();
}

ObserverRegistration::ObserverRegistration(ObserverRegistration &&other) noexcept
    : mCenter(other.mCenter), mToken(other.mToken) {
    // Leaves other empty, so its destructor does not remove the token now held here.
    other.mCenter = nullptr;
    other.mToken = 0;
}

ObserverRegistration &ObserverRegistration::operator=(ObserverRegistration &&other) noexcept {
    if (this != &other) {
        // Removes the observer held so far, which may wait for its running callback, before taking
        // over the other.
        reset();
        mCenter = other.mCenter;
        mToken = other.mToken;
        other.mCenter = nullptr;
        other.mToken = 0;
    }
    return *this;
}

void ObserverRegistration::reset() {
    if (mCenter)
        mCenter->removeObserver(mToken);
    mCenter = nullptr;
    mToken = 0;
}

} // namespace platform
