#pragma once

// Answers the modal windows a widget test opens (alerts, the about box) from
// a script, so that no test waits for a person: it watches for the active
// modal window, records what it shows, and acts on it with the next scripted
// step. A modal window with no step left is closed after a few seconds and
// the test fails.
//
// Main thread; needs the QApplication. Steps are taken in order, one per
// modal window.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace testing_support {

struct SeenModal {
    QString objectName;
    QString text;        // a message box's text, else every label's, one per line
    QStringList buttons; // the button titles, in the window's order
    QRect geometry;      // where it stood when it was seen
    QString windowTitle;
};

class ModalDriver {
public:
    ModalDriver();
    ~ModalDriver();
    ModalDriver(const ModalDriver &) = delete;
    ModalDriver &operator=(const ModalDriver &) = delete;

    // The next modal window: press the button with this title.
    void press(const QString &buttonTitle);
    // The next modal window: close it as its close button does.
    void close();
    // The next modal window: run the action while it is shown, and leave
    // the window open (the action or the code under test closes it).
    void whileOpen(std::function<void(QWidget *)> action);

    const std::vector<SeenModal> &seen() const { return mSeen; }
    // Steps not yet used.
    size_t stepsLeft() const { return mSteps.size(); }

private:
    struct Step {
        enum Kind { Press, Close, WhileOpen } kind;
        QString buttonTitle;
        std::function<void(QWidget *)> action;
    };
    void poll();

    QTimer mTimer;
    std::deque<Step> mSteps;
    std::vector<SeenModal> mSeen;
    QPointer<QWidget> mHandled; // the last window a step acted on
    QPointer<QWidget> mUnanswered;
    std::chrono::steady_clock::time_point mUnansweredSince;
};

} // namespace testing_support
