#pragma once

// The test's side of a program's test hook (Tavrel/Common/TestHook.h): one
// connection to the hook's socket, its commands as C++ calls that wait for
// the answer (10 s unless told), and polling waits for what the program
// shows. A failed call leaves its reason in lastError(); the calls that act
// return an AssertionResult carrying it, for EXPECT_TRUE/ASSERT_TRUE.
//
// Widgets are named by objectName or a path of them ("mStep1View/mText");
// `in` names the top-level window to look in: its objectName, kModal or
// kActive; empty looks everywhere.
//
// One thread at a time; it blocks that thread, so in the program's own
// process it runs off the main thread.

#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr const char *kModal = "@modal";
inline constexpr const char *kActive = "@active";

// A widget (or top-level window) as the hook describes it.
struct WidgetState {
    std::string name;
    std::string className;
    std::string text;
    std::string toolTip;
    std::string window; // the objectName of its top-level window
    std::optional<double> value;
    bool checkable = false;
    bool checked = false;
    bool enabled = false;
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;    // in its window; a window's on the screen
    std::vector<std::string> items;             // a combo's
    int index = -1;                             // a combo's current item
    std::vector<std::vector<std::string>> rows; // an item view's texts
    std::string title;                          // a window's
    bool modal = false;                         // a window's
    bool active = false;                        // a window's
};

struct AlertState {
    std::string text;
    std::string informativeText;
    std::vector<std::string> buttons;
};

class HookClient {
public:
    using Limit = std::chrono::milliseconds;
    static constexpr Limit kAnswerLimit = std::chrono::seconds(10);

    HookClient() = default;
    virtual ~HookClient();
    HookClient(const HookClient &) = delete;
    HookClient &operator=(const HookClient &) = delete;

    // Connects to the socket, trying again until it answers or the limit
    // passes.
    bool connect(const std::filesystem::path &socket, Limit limit = std::chrono::seconds(30));
    bool connected() const { return mSocket >= 0; }
    void disconnect();

    // One request; the answer's object, or nullopt with lastError() set (the
    // hook's error, or that the connection failed or no answer came, after
    // which the connection is closed).
    std::optional<QJsonObject> request(QJsonObject request, Limit limit = kAnswerLimit);

    // The program's name and process, as its hook tells.
    std::optional<std::pair<std::string, long>> hello();

    std::vector<WidgetState> windows();
    std::optional<WidgetState> find(const std::string &name, const std::string &in = {});
    // The widget's text; "" when it is not found (lastError() tells).
    std::string text(const std::string &name, const std::string &in = {});
    // Polls until the widget exists and the predicate holds; the state that
    // held, or nullopt (lastError() tells the last state or error).
    std::optional<WidgetState> waitFor(const std::string &name,
                                       const std::function<bool(const WidgetState &)> &holds,
                                       Limit limit = std::chrono::seconds(10),
                                       const std::string &in = {});

    testing::AssertionResult click(const std::string &name, const std::string &in = {});
    // An action (menu item) by its objectName, as its menu triggers it.
    testing::AssertionResult trigger(const std::string &name, const std::string &in = {});
    testing::AssertionResult type(const std::string &name, const std::string &text,
                                  const std::string &in = {});
    testing::AssertionResult setValue(const std::string &name, int value,
                                      const std::string &in = {});
    testing::AssertionResult choose(const std::string &name, int index, const std::string &in = {});
    testing::AssertionResult chooseItem(const std::string &name, const std::string &item,
                                        const std::string &in = {});
    // Keys as QKeySequence text ("Return", "Ctrl+Q", "a, b"), on the named
    // widget or, without one, the focus widget of `in` (the active window
    // when empty).
    testing::AssertionResult keys(const std::string &keys, const std::string &name = {},
                                  const std::string &in = {});
    // The window closed as by its close button.
    testing::AssertionResult close(const std::string &in);

    std::optional<AlertState> alert();
    std::optional<AlertState> waitForAlert(Limit limit = std::chrono::seconds(10));
    // Presses the open alert's OK (true) or Cancel button; its state.
    std::optional<AlertState> answerAlert(bool ok);

    // The widget (or, with no name, the window `in`) as PNG bytes.
    std::optional<std::string> png(const std::string &name, const std::string &in = {});
    // The same kept as build/<tree>/screens/<screenshot>.png.
    testing::AssertionResult saveScreenshot(const std::string &screenshot, const std::string &name,
                                            const std::string &in = {});

    // A value the program publishes ("page"); nullopt when it has none.
    std::optional<std::string> state(const std::string &key);
    bool waitForState(const std::string &key, const std::string &value,
                      Limit limit = std::chrono::seconds(10));

    const std::string &lastError() const { return mLastError; }

private:
    testing::AssertionResult act(QJsonObject request);
    std::optional<std::string> readLine(Limit limit);

    int mSocket = -1;
    long mNextId = 1;
    std::string mReceived;
    std::string mLastError;
};

// The hook's description of a widget as a WidgetState.
WidgetState widgetState(const QJsonObject &description);

} // namespace testing_support
