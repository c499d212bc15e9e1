#pragma once

// Alerts answered from a script, for tests of the page, controller and
// launcher logic: each ask() is recorded and answered by the next scripted
// step. A step may run code "while the alert is open" (timers firing during
// the question); when that code dismisses the alert, its ask() reports the
// dismissal. An ask with no step left fails the test and answers Cancel.
// Same thread as the test.

#include "Tavrel/Common/Alerts.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class ScriptedAlerts final : public ui::Alerts {
public:
    struct Asked {
        std::string message;
        bool yesNo;
        ui::AlertAnswer answer;
    };

    // The next alert is answered `result` (1 OK, 0 Cancel).
    void answer(int result) { mSteps.push_back({result, {}}); }
    // The next alert: `whileOpen` runs while it is shown; unless it
    // dismisses the alert, the alert is then answered `result`.
    void answerAfter(std::function<void()> whileOpen, int result) {
        mSteps.push_back({result, std::move(whileOpen)});
    }

    ui::AlertAnswer ask(const std::string &message, bool yesNo) override {
        Open open;
        mOpen.push_back(&open);
        ui::AlertAnswer answer;
        if (mSteps.empty()) {
            ADD_FAILURE() << "unexpected alert: " << message;
        } else {
            Step step = std::move(mSteps.front());
            mSteps.pop_front();
            if (step.whileOpen)
                step.whileOpen();
            answer.result = step.result;
        }
        mOpen.pop_back();
        if (open.dismissed)
            answer = {open.result, true};
        asked.push_back({message, yesNo, answer});
        return answer;
    }

    bool dismissOpenAlert(int result) override {
        if (mOpen.empty() || mOpen.back()->dismissed)
            return false;
        mOpen.back()->dismissed = true;
        mOpen.back()->result = result;
        return true;
    }

    int openAlertCount() const override { return static_cast<int>(mOpen.size()); }

    // Every alert asked so far, oldest first (nested ones when they end).
    std::vector<Asked> asked;
    size_t stepsLeft() const { return mSteps.size(); }

private:
    struct Step {
        int result;
        std::function<void()> whileOpen;
    };
    struct Open {
        bool dismissed = false;
        int result = ui::kAlertCancel;
    };
    std::deque<Step> mSteps;
    std::vector<Open *> mOpen;
};

} // namespace testing_support
