#pragma once

// A way for a test process to drive a running program as a user would, by
// the objectName of its widgets. Each program enables it in main() with one
// line; it does nothing unless the environment variable SUITE_TEST_HOOK is
// set.
//
// SUITE_TEST_HOOK names a folder of the user's own that no one else may
// enter (owned by the effective user, no group or other permission bits, not
// a symbolic link). The program listens there on a local socket named
// "<program name>-<pid>" (mode 0600), so that every program of the suite
// started from the one environment (Portiq, the Tavrel and Sondel it opens)
// has one socket of its own. A folder that fails the check, or a socket
// name already taken, is refused with one line on standard error, and the
// program runs without the hook. Connections from another user are closed.
//
// The protocol is one JSON object per line each way. A request has a
// "command" and, optionally, an "id" that the answer repeats; every answer
// has "ok" and, when false, an "error" text. Widgets are named by
// objectName, or by a path of objectNames ("mStep1View/mDescription", each
// a descendant of the one before), optionally within one top-level window:
// "in" gives its objectName, "@modal" (the active modal window) or
// "@active" (the active window). Among several widgets of one name, the one
// shown is taken; more than one shown is an error.
//
//   hello                      -> program, pid
//   windows                    -> windows: the shown top-level windows
//   find name [in]             -> widget: class, name, text, value,
//                                 checkable, checked, enabled, visible,
//                                 geometry in its window, tool tip, and a
//                                 combo's items and index, an item view's
//                                 rows of texts
//   click name [in]            -> a mouse press and release at the widget's
//                                 centre through its window
//   trigger name [in]          -> an action (menu item) of that objectName
//                                 triggered, as its menu does
//   type name text [in]        -> a line edit's text selected and replaced
//                                 by the text typed key by key
//   setValue name value [in]   -> a slider dragged to the value
//   choose name index|item [in]-> a combo's item chosen (activated)
//   keys keys [name] [in]      -> the keys (QKeySequence text, "Return",
//                                 "Ctrl+Q") pressed on the widget, else on
//                                 the focus widget of the window; a key
//                                 that is an enabled action's shortcut in
//                                 that window triggers the action
//   close in                   -> the window closed as by its close button
//   alert                      -> alert: the active modal alert's text,
//                                 informative text and buttons
//   answerAlert answer         -> "ok" or "cancel": the alert's button of
//                                 that role clicked
//   grab [name] [in]           -> png: the widget (or window) as a PNG,
//                                 base64; the program writes no file
//   state                      -> state: the values the program publishes
//
// Actions (click, trigger, type, setValue, choose, keys, close, answerAlert) are
// checked first: a missing, hidden, disabled or modally blocked widget is
// an error. They are answered before they run, and run from the event
// loop, so that one which opens a modal window does not hold the answer;
// the next request is read only once the action has started. The socket is
// served from the event loop, so also while a modal window runs its own.
//
// Main thread only. Nothing here runs a command or opens a file.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// Values a program publishes for the tests ("page" -> "4"), read on the main
// thread whenever the "state" command asks.
using TestHookState = std::vector<std::pair<std::string, std::function<std::string()>>>;

class TestHook {
public:
    static constexpr const char *kVariable = "SUITE_TEST_HOOK";

    // The hook listening in the folder SUITE_TEST_HOOK names; nullptr when
    // the variable is unset or empty (nothing is opened) or the folder is
    // refused. A QApplication must exist.
    static std::unique_ptr<TestHook> enable(TestHookState state = {});

    // Why a folder may not hold the hook's socket ("" when it may).
    static std::string folderProblem(const std::filesystem::path &folder);

    // The socket's path for the program name and process.
    static std::filesystem::path socketPath(const std::filesystem::path &folder,
                                            const std::string &program, long pid);

    ~TestHook();
    TestHook(const TestHook &) = delete;
    TestHook &operator=(const TestHook &) = delete;

    const std::filesystem::path &path() const;

private:
    struct Server;
    explicit TestHook(std::unique_ptr<Server> server);
    std::unique_ptr<Server> mServer;
};

} // namespace ui
