#pragma once

// A small notification centre: notices are posted by name with a sender;
// observers pick a name and, optionally, one sender.
//
// post() calls the matching observers on the posting thread, in the order
// they were added. postOnMainThread() hands the notice to the Qt main thread
// when a Qt application object exists (returning at once), and posts it on
// the calling thread otherwise; a notice handed over to a centre that is
// destroyed before the main thread gets to it is dropped.
//
// The sender is an identity only: it is compared, never dereferenced, so a
// notice may outlive its sender.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The device layer's notice that the attached TQ500 went away.
inline constexpr const char *RKDeviceDidDisconnectNotification =
    "RKDeviceDidDisconnectNotification";
// The system's audio device list changed.
inline constexpr const char *AHLAudioHardwareDevicesDidChangeNotification =
    "AHLAudioHardwareDevicesDidChange";

struct Notification {
    std::string name;
    const void *sender = nullptr;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification &)>;
    using Token = uint64_t;

    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // sender nullptr observes every sender. Any thread.
    Token addObserver(std::string name, const void *sender, Callback callback);

    // Once it returns, the callback is not running on any other thread and
    // is never called again. It may be called from inside the callback
    // itself. An unknown token is ignored.
    void removeObserver(Token token);

    void post(std::string_view name, const void *sender);
    void postOnMainThread(std::string name, const void *sender);

private:
    struct Entry;
    // Held by the centre, and weakly by the notices it handed to the main
    // thread.
    struct Observers {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries; // guarded by mutex
        Token nextToken = 1;                         // guarded by mutex
        void post(std::string_view name, const void *sender);
    };
    const std::shared_ptr<Observers> mObservers;
};

// Removes its observer when destroyed.
class ObserverRegistration {
public:
    ObserverRegistration() = default;
    ObserverRegistration(NotificationCenter &center, std::string name, const void *sender,
                         NotificationCenter::Callback callback);
    ~ObserverRegistration();
    ObserverRegistration(ObserverRegistration &&other) noexcept;
    ObserverRegistration &operator=(ObserverRegistration &&other) noexcept;
    ObserverRegistration(const ObserverRegistration &) = delete;
    ObserverRegistration &operator=(const ObserverRegistration &) = delete;

    void reset();

private:
    NotificationCenter *mCenter = nullptr;
    NotificationCenter::Token mToken = 0;
};

} // namespace platform
