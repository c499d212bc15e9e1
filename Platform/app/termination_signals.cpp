/*
 * Carries termination signals from signal context to the Qt main loop through a pipe. onSignal
 * writes one byte per signal to the descriptor in gWriteEnd; the notifier then wakes the main
 * thread, where drain() passes each number to the handler. Set-up goes pipe, notifier, gWriteEnd,
 * handlers, and the Watch destructor starts by restoring the handlers.
 */
#include "Platform/app/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 2> kSignals = {SIGTERM, SIGHUP};

// The write end of the installed object's pipe; -1 when none is.
std::atomic<int> gWriteEnd{-1};

void onSignal(int signal) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const int fd = gWriteEnd.load(std::memory_order_relaxed);
    if (fd != -1) {
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

struct TerminationSignals::Watch {
    int readEnd = -1;
    int writeEnd = -1;
    std::array<struct sigaction, kSignals.size()> previous{};
    bool handlersSet = false;
    std::unique_ptr<QSocketNotifier> notifier;
    Handler handler;

    ~Watch() {
        if (handlersSet) {
            // The old dispositions come back before the pipe closes; otherwise a late signal could
            // write to a descriptor number already closed or reused.
            for (std::size_t i = 0; i < kSignals.size(); ++i)
                sigaction(kSignals[i], &previous[i], nullptr);
        }
        gWriteEnd.store(-1);
        notifier.reset();
        if (readEnd != -1)
            ::close(readEnd);
        if (writeEnd != -1)
            ::close(writeEnd);
    }

    void drain() {
        unsigned char numbers[16];
        // Reads until the pipe is empty, where the non-blocking read returns -1; several waiting
        // signals are thus handled in one wake-up.
        for (;;) {
            const ssize_t count = ::read(readEnd, numbers, sizeof numbers);
            if (count <= 0)
                return;
            for (ssize_t i = 0; i < count; ++i)
                if (handler)
                    handler(numbers[i]);
        }
    }
};

TerminationSignals::TerminationSignals(Handler handler) : mWatch(std::make_unique<Watch>()) {
    mWatch->handler = std::move(handler);
    int ends[2];
    // Non-blocking at both ends: a full pipe cannot stall the signal handler, and drain() ends
    // instead of waiting.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    mWatch->readEnd = ends[0];
    mWatch->writeEnd = ends[1];
    mWatch->notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    Watch *watch = mWatch.get();
    QObject::connect(mWatch->notifier.get(), &QSocketNotifier::activated,
                     [watch] { watch->drain(); });
    // Set before the handlers go in, so that the first signal already finds the pipe.
    gWriteEnd.store(ends[1]);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &action, &mWatch->previous[i]);
    mWatch->handlersSet = true;
}

TerminationSignals::~TerminationSignals() = default;

bool TerminationSignals::installed() const {
    return mWatch->handlersSet;
}

} // namespace platform
