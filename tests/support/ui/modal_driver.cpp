/*
 * Answers modal windows from a 10 ms timer, which keeps firing in the nested event loop such a
 * window runs while the test's own code is blocked. Each poll pairs a newly seen window with the
 * front of the step queue, recording the window in mSeen before acting on it. mHandled keeps one
 * window from using up a second step.
 */
#include "tests/support/ui/modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

constexpr std::chrono::seconds kUnansweredLimit(5);

// Drops the mnemonic marks, so a button labelled "&Save" is found and recorded as "Save".
QString plainTitle(QString title) {
    return title.remove(QLatin1Char('&'));
}

SeenModal describe(QWidget *window) {
    SeenModal seen;
    seen.objectName = window->objectName();
    seen.windowTitle = window->windowTitle();
    seen.geometry = window->geometry();
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        seen.text = box->text();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << plainTitle(button->text());
    } else {
        QStringList texts;
        for (QLabel *label : window->findChildren<QLabel *>())
            texts << label->text();
        seen.text = texts.join(QLatin1Char('\n'));
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            seen.buttons << plainTitle(button->text());
    }
    return seen;
}

// The match is exact and case-sensitive, and the first of several equal titles wins.
QAbstractButton *buttonTitled(QWidget *window, const QString &title) {
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (plainTitle(button->text()) == title)
            return button;
    return nullptr;
}

} // namespace

ModalDriver::ModalDriver() {
    mTimer.setInterval(10);
    QObject::connect(&mTimer, &QTimer::timeout, [this] { poll(); });
    mTimer.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::press(const QString &buttonTitle) {
    mSteps.push_back({Step::Press, buttonTitle, {}});
}

void ModalDriver::close() {
    mSteps.push_back({Step::Close, {}, {}});
}

void ModalDriver::whileOpen(std::function<void(QWidget *)> action) {
    mSteps.push_back({Step::WhileOpen, {}, std::move(action)});
}

void ModalDriver::poll() {
    QWidget *window = QApplication::activeModalWidget();
    if (!window || !window->isVisible() || window == mHandled)
        return;
    // The first poll that meets a window without a step only starts the clock, so a step queued
    // within the limit still answers it.
    if (mSteps.empty()) {
        if (window != mUnanswered) {
            mUnanswered = window;
            mUnansweredSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - mUnansweredSince > kUnansweredLimit) {
            ADD_FAILURE() << "a modal window was left unanswered: "
                          << describe(window).text.toStdString();
            // Marking the window as handled keeps later polls from reporting it again if it stays
            // open.
            mHandled = window;
            window->close();
        }
        return;
    }
    mSeen.push_back(describe(window));
    Step step = std::move(mSteps.front());
    // The step leaves the queue before it acts, so an action that reads stepsLeft() does not count
    // itself.
    mSteps.pop_front();
    // Set before acting because the step may destroy the window; the QPointer then clears itself
    // instead of dangling.
    mHandled = window;
    switch (step.kind) {
    case Step::Press:
        if (QAbstractButton *button = buttonTitled(window, step.buttonTitle)) {
            button->click();
        } else {
            ADD_FAILURE() << "no button \"" << step.buttonTitle.toStdString() << "\" in "
                          << mSeen.back().text.toStdString();
            // Closing after the failure lets the code blocked on the window carry on, so the test
            // ends rather than hangs.
            window->close();
        }
        break;
    case Step::Close:
        window->close();
        break;
    case Step::WhileOpen:
        step.action(window);
        break;
    }
}

} // namespace testing_support
