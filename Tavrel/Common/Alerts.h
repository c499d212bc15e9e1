#pragma once

// Modal alerts: a message with a localised "OK" (the default button) and,
// for a question, a localised "Cancel"; 1 for OK, 0 for Cancel. The page,
// controller and launcher logic asks through this interface, so that tests
// answer from a script (tests/support/ui/scripted_alerts.h); the programs
// use MessageBoxAlerts.
//
// Main thread. ask() does not return until the alert is answered or
// dismissed; meanwhile the event loop runs (timers fire, devices are
// served), so code running then may ask again (the new alert opens above
// the first) or close the open one with dismissOpenAlert(), for instance a
// recording that reaches its time limit while the user is asked whether to
// stop it.

#include <string>

namespace ui {

inline constexpr int kAlertOK = 1;
inline constexpr int kAlertCancel = 0;

struct AlertAnswer {
    int result = kAlertCancel; // 1 OK, 0 Cancel (or the dismissal's result)
    bool dismissed = false;    // closed by dismissOpenAlert(), not by the user
};

class Alerts {
public:
    virtual ~Alerts() = default;

    // Shows the message (already localised) and waits for the answer.
    virtual AlertAnswer ask(const std::string &message, bool yesNo) = 0;

    // Closes the innermost open alert; its ask() returns `result` with
    // dismissed set. False, and nothing happens, when no alert is open.
    virtual bool dismissOpenAlert(int result) = 0;

    // Alerts open right now (nested asks count one each).
    virtual int openAlertCount() const = 0;

    // The programs' own name for the question: 1 for OK, 0 for Cancel.
    int ShowAlertMessage(const std::string &message, bool yesNo) {
        return ask(message, yesNo).result;
    }
};

} // namespace ui
