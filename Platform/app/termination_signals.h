#pragma once

// The signals that ask a program to end (SIGTERM: a kill, a shutdown or the
// end of the desktop session; SIGHUP: the session or terminal going away),
// turned into a call on the main thread, so the program ends as it does
// when the user quits (a recording in progress is finished first) instead
// of being cut off.
//
// The signal handler only writes the signal's number into a pipe (it does
// nothing else, errno kept); the Qt event loop of the main thread reads
// the pipe and calls the handler there. One object at a time; it installs
// its handlers when made and puts the previous dispositions back when it
// goes. Needs a Qt application object on the main thread; made and
// destroyed there.

#include <functional>
#include <memory>

namespace platform {

class TerminationSignals {
public:
    using Handler = std::function<void(int signal)>;

    explicit TerminationSignals(Handler handler);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // False when the pipe or the handlers could not be set up (the
    // signals then keep their previous dispositions).
    bool installed() const;

private:
    struct Watch;
    std::unique_ptr<Watch> mWatch;
};

} // namespace platform
