// The test hook in the test's own process: its socket only in a private
// folder of the user's own, and a client on another thread driving real
// widgets through it while the main thread runs the event loop, also while
// an alert runs its own.

#include "Tavrel/Common/TestHook.h"

#include "Platform/app/program_info.h"
#include "Tavrel/Common/MessageBoxAlerts.h"
#include "tests/support/programs/hook_client.h"
#include "tests/support/temp_dir.h"
#include "widget_test_app.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::HookClient;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WidgetState;

// Gives the process the name HookTest, which becomes part of the socket's name, and restores the
// earlier program info at the end so that other tests do not see it.
class TestHookTest : public WidgetTest {
protected:
    TestHookTest() : mInfo(platform::programInfo()) {
        platform::setProgramInfo({"HookTest", "1.0", "", ""});
        // Replacing the mode leaves the folder to its owner alone. The hook refuses one that group
        // or others can enter, so without this line a test could fail on the mode the folder was
        // created with.
        fs::permissions(mFolder.path(), fs::perms::owner_all, fs::perm_options::replace);
    }
    ~TestHookTest() override { platform::setProgramInfo(mInfo); }

    // Runs the steps against the hook on a thread of their own while the
    // event loop runs here.
    void drive(ui::TestHook &hook, const std::function<void(HookClient &)> &steps) {
        // The client blocks while it waits for answers, and the hook answers from this thread's
        // event loop, so the two cannot share a thread. The guard ends the loop after 60 s with a
        // failure if the steps hang.
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
            ADD_FAILURE() << "the steps did not end within 60 s";
            loop.quit();
        });
        guard.start(60000);
        std::atomic<bool> done = false;
        std::thread client([&] {
            HookClient hookClient;
            if (hookClient.connect(hook.path(), std::chrono::seconds(5)))
                steps(hookClient);
            else
                ADD_FAILURE() << hookClient.lastError();
            // A failed ASSERT in the steps returns from that lambda only, so this line is still
            // reached and the main thread is still released.
            done = true;
            // Queued, so that quit runs on the main thread, from its event queue. Called before
            // exec() has begun, a direct quit would have no effect.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        // If the client ends between this check and exec(), the queued quit is still waiting and
        // ends the loop as soon as it starts.
        if (!done)
            loop.exec();
        // The thread uses references to this frame, and destroying a std::thread that was not
        // joined terminates the program.
        client.join();
    }

    TempDir mFolder;
    platform::ProgramInfo mInfo;
};

TEST_F(TestHookTest, OpensNothingUnlessTheFolderIsTheUsersOwnAndClosedToOthers) {
    const fs::path folder = mFolder.path();
    const fs::path taken = ui::TestHook::socketPath(folder / "taken", "HookTest", getpid());
    fs::create_directory(folder / "taken");
    fs::permissions(folder / "taken", fs::perms::owner_all, fs::perm_options::replace);
    // An ordinary file sits at the very path this process would use for its socket. The hook must
    // refuse and leave it as it is, which the content check after the loop confirms.
    std::ofstream(taken) << "someone's file";
    fs::create_directory(folder / "open");
    fs::permissions(folder / "open",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    fs::create_directory(folder / "others");
    // Mode 0701: the execute bit for others is enough to be refused, although they could not list
    // the folder.
    fs::permissions(folder / "others", fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::replace);
    // The link leads to a folder with an acceptable mode, so the expected "is not a folder" shows
    // that the link itself is examined and not its target.
    fs::create_directory_symlink(folder / "taken", folder / "link");
    std::ofstream(folder / "file") << "";
    struct Case {
        const char *what;
        // nullopt stands for an unset variable, unlike one set to an empty text. Both leave the
        // hook off without a word, while a bad value is reported on stderr.
        std::optional<std::string> variable;
        const char *refusal; // "" when nothing is said
    } cases[] = {
        {"unset", std::nullopt, ""},
        {"empty", "", ""},
        {"relative", "hook", "is not an absolute path"},
        {"missing", (folder / "missing").string(), "does not exist"},
        {"a file", (folder / "file").string(), "is not a folder"},
        {"a link to a private folder", (folder / "link").string(), "is not a folder"},
        {"open to the group", (folder / "open").string(), "is open to others"},
        {"open to others", (folder / "others").string(), "is open to others"},
        {"socket name taken", (folder / "taken").string(), "exists already"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv variable(ui::TestHook::kVariable, c.variable);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ui::TestHook::enable(), nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.refusal) {
            EXPECT_THAT(said, HasSubstr("SUITE_TEST_HOOK refused: "));
            EXPECT_THAT(said, HasSubstr(c.refusal));
        } else {
            EXPECT_EQ(said, "");
        }
    }
    EXPECT_EQ(testing_support::readFile(taken), "someone's file");
    for (const char *untouched : {"open", "others"})
        EXPECT_TRUE(fs::is_empty(folder / untouched)) << untouched;

    // Another user's folder, where the test may hand one over.
    if (geteuid() == 0) {
        fs::create_directory(folder / "theirs");
        // With mode 0700 the folder passes the check on openness, so the owner is the one thing
        // left to object to. Changing the owner takes root, hence the condition above.
        fs::permissions(folder / "theirs", fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(chown((folder / "theirs").c_str(), 65534, 65534), 0);
        EXPECT_THAT(ui::TestHook::folderProblem(folder / "theirs"),
                    HasSubstr("not the user's own"));
    }

    // The parent folder is private to its owner, so enabling works here even though it contains
    // the entries refused above.
    ScopedEnv variable(ui::TestHook::kVariable, folder.string());
    const std::unique_ptr<ui::TestHook> hook = ui::TestHook::enable();
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->path(), folder / ("HookTest-" + std::to_string(getpid())));
    struct stat status {};
    // lstat looks at the entry itself, so a link to a socket would not pass for one.
    ASSERT_EQ(lstat(hook->path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A window of the controls the hook acts on, with what their signals said.
struct Controls {
    Controls() {
        window.setObjectName("testWindow");
        window.setGeometry(50, 60, 400, 300);
        // Gives the widget to the window, which then owns and deletes it. It returns a plain
        // QWidget pointer, so callers that need the real type cast it back.
        auto place = [this](QWidget *widget, const char *name, QRect frame) {
            widget->setParent(&window);
            widget->setObjectName(name);
            widget->setGeometry(frame);
            return widget;
        };
        place(new QLabel("Hello"), "title", {10, 10, 200, 20});
        auto *go = static_cast<QPushButton *>(place(new QPushButton("Go"), "go", {10, 40, 80, 30}));
        QObject::connect(go, &QPushButton::clicked, [this] { ++clicks; });
        place(new QPushButton("Off"), "off", {100, 40, 80, 30})->setEnabled(false);
        place(new QPushButton("Hidden"), "hidden", {190, 40, 80, 30})->hide();
        auto *cover = place(new QLabel("cover"), "cover", {280, 40, 80, 30});
        place(new QPushButton("Covered"), "covered", {280, 40, 80, 30});
        // Of two siblings the later one lies on top, so "covered" would take the click. Raising
        // the label over it makes the refused click possible.
        cover->raise();
        auto *name = static_cast<QLineEdit *>(place(new QLineEdit, "name", {10, 80, 200, 24}));
        name->setText("old");
        name->setValidator(new QRegularExpressionValidator(QRegularExpression("[^/]*"), name));
        // textEdited is emitted for the user's edits and not for setText, so the counter shows
        // that the hook typed the text instead of setting it.
        QObject::connect(name, &QLineEdit::textEdited, [this](const QString &) { ++edits; });
        auto *volume = static_cast<QSlider *>(
            place(new QSlider(Qt::Horizontal), "volume", {10, 110, 200, 20}));
        volume->setRange(0, 100);
        // sliderMoved needs the slider to be held down, which setValue alone does not do, so a
        // value here shows that the hook moved it as a drag does.
        QObject::connect(volume, &QSlider::sliderMoved, [this](int value) { moved = value; });
        auto *source = static_cast<QComboBox *>(place(new QComboBox, "source", {10, 140, 200, 24}));
        source->addItems({"Camcorder", "VCR", "TV"});
        // activated answers a user's choice, not setCurrentIndex, so it tells a real choice from a
        // changed index.
        QObject::connect(source, &QComboBox::activated, [this](int index) { activated = index; });
        // Two labels share the name "twin" under differently named parents: the bare name is
        // ambiguous, and a path through the parent settles it.
        for (const char *side : {"left", "right"}) {
            QWidget *box = place(new QWidget, side, {side[0] == 'l' ? 10 : 200, 180, 180, 40});
            auto *twin = new QLabel(side, box);
            twin->setObjectName("twin");
        }
        auto *quit = new QAction("Quit", &window);
        quit->setObjectName("quit");
        quit->setShortcut(QKeySequence("Ctrl+Q"));
        // A shortcut works through the widgets its action was added to; being the action's parent
        // is not enough.
        window.addAction(quit);
        QObject::connect(quit, &QAction::triggered, [this] { ++quits; });
        auto *about = new QAction("About", &window);
        about->setObjectName("about");
        about->setEnabled(false);
        window.addAction(about);
        window.show();
    }

    QWidget window;
    // Atomic because the slots write them on the main thread while the steps read them on the
    // client's. -1 means no signal yet, since 0 is a possible slider value and item index.
    std::atomic<int> clicks = 0, edits = 0, moved = -1, activated = -1, quits = 0;
};

TEST_F(TestHookTest, ReadsAndActsOnWidgetsByNameAsAUserDoes) {
    ScopedEnv variable(ui::TestHook::kVariable, mFolder.path().string());
    Controls controls;
    // The map gives the hook named values to report: "page" is answered by its function, while
    // "recording", which is not in it, gives no value.
    const auto hook = ui::TestHook::enable({{"page", [] { return std::string("4"); }}});
    ASSERT_NE(hook, nullptr);
    drive(*hook, [&](HookClient &client) {
        const auto hello = client.hello();
        ASSERT_TRUE(hello);
        EXPECT_EQ(*hello, std::make_pair(std::string("HookTest"), static_cast<long>(getpid())));
        EXPECT_EQ(client.state("page"), "4");
        EXPECT_EQ(client.state("recording"), std::nullopt);

        const std::vector<WidgetState> windows = client.windows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].name, "testWindow");
        EXPECT_EQ(std::tie(windows[0].width, windows[0].height), std::make_tuple(400, 300));

        const auto title = client.find("title", "testWindow");
        ASSERT_TRUE(title) << client.lastError();
        EXPECT_EQ(title->className, "QLabel");
        EXPECT_EQ(title->text, "Hello");
        EXPECT_TRUE(title->visible && title->enabled);
        EXPECT_EQ(std::tie(title->x, title->y, title->width, title->height),
                  std::make_tuple(10, 10, 200, 20));

        // A click reaches the button's own handler; the answer to the next
        // request comes after it.
        EXPECT_TRUE(client.click("go"));
        EXPECT_TRUE(client.find("go"));
        EXPECT_EQ(controls.clicks, 1);

        // Each of these clicks fails for a different reason, and the error names the cause, so a
        // failing script can tell a disabled button from a covered or ambiguous one.
        struct Refusal {
            const char *name;
            const char *error;
        } refusals[] = {
            {"off", "off (QPushButton) is disabled"},
            {"hidden", "hidden (QPushButton) is not shown"},
            {"nosuch", "no widget named nosuch"},
            {"covered", "a click at the centre of covered (QPushButton) reaches cover (QLabel)"},
            {"twin", "2 widgets named twin, 2 of them shown"},
        };
        for (const Refusal &refusal : refusals) {
            EXPECT_FALSE(client.click(refusal.name));
            EXPECT_THAT(client.lastError(), HasSubstr(refusal.error));
        }
        EXPECT_EQ(client.text("right/twin"), "right");
        EXPECT_FALSE(client.find("title", "otherWindow"));
        EXPECT_EQ(client.lastError(), "no window named otherWindow");

        // Typed key by key: the validator drops the slash.
        EXPECT_TRUE(client.type("name", "a/b"));
        EXPECT_EQ(client.text("name"), "ab");
        // The earlier "old" is replaced, not added to. The two edits are the a and the b; the
        // slash the validator drops makes none.
        EXPECT_EQ(controls.edits, 2);
        EXPECT_FALSE(client.type("title", "x"));
        EXPECT_EQ(client.lastError(), "title is not a line edit");

        EXPECT_TRUE(client.setValue("volume", 42));
        const auto volume = client.find("volume");
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->value, 42.0);
        EXPECT_EQ(controls.moved, 42);
        // QSlider itself would pull 101 back to 100 without a word; the hook reports it instead.
        EXPECT_FALSE(client.setValue("volume", 101));
        EXPECT_EQ(client.lastError(), "101 is outside 0..100");

        EXPECT_TRUE(client.chooseItem("source", "TV"));
        const auto source = client.find("source");
        ASSERT_TRUE(source);
        EXPECT_EQ(source->index, 2);
        EXPECT_EQ(source->items, (std::vector<std::string>{"Camcorder", "VCR", "TV"}));
        EXPECT_EQ(controls.activated, 2);
        // Three items have the indexes 0 to 2, so 3 is the first one past the end.
        EXPECT_FALSE(client.choose("source", 3));
        EXPECT_FALSE(client.chooseItem("source", "DVD"));
        EXPECT_EQ(client.lastError(), "source has no item \"DVD\"");

        // A window's action by its shortcut, and by its name.
        EXPECT_TRUE(client.keys("Ctrl+Q", {}, "testWindow"));
        // Waits for one more answer, so that the counter is read after the shortcut has been
        // handled. The same goes for the trigger below.
        EXPECT_TRUE(client.hello());
        EXPECT_EQ(controls.quits, 1);
        EXPECT_TRUE(client.trigger("quit"));
        EXPECT_TRUE(client.hello());
        EXPECT_EQ(controls.quits, 2);
        EXPECT_FALSE(client.trigger("about"));
        EXPECT_EQ(client.lastError(), "the action about is disabled");

        const auto png = client.png({}, "testWindow");
        ASSERT_TRUE(png) << client.lastError();
        const QImage picture = QImage::fromData(QByteArray::fromStdString(*png), "PNG");
        EXPECT_EQ(picture.size(), QSize(400, 300));

        EXPECT_FALSE(client.request({{"command", "run"}}));
        EXPECT_EQ(client.lastError(), "unknown command \"run\"");
        EXPECT_TRUE(client.hello()) << "the connection goes on after an error";
    });
}

TEST_F(TestHookTest, AnswersAnAlertWhileItsModalLoopRuns) {
    ScopedEnv variable(ui::TestHook::kVariable, mFolder.path().string());
    Controls controls;
    ui::MessageBoxAlerts alerts(&controls.window);
    std::atomic<int> answer = -1;
    auto *ask = new QPushButton("Ask", &controls.window);
    ask->setObjectName("ask");
    ask->setGeometry(10, 250, 80, 30);
    ask->show();
    // This slot does not return until the alert is answered, so the answer has to come through the
    // hook from inside the alert's nested event loop. The click request must also be answered
    // before the slot ends, or the client would wait forever.
    QObject::connect(ask, &QPushButton::clicked,
                     [&] { answer = alerts.ShowAlertMessage("Stop the recording?", true); });
    // Made after answer, alerts and controls, the hook is destroyed before them, so its function
    // never reads an answer that is gone.
    const auto hook =
        ui::TestHook::enable({{"answer", [&] { return std::to_string(answer.load()); }}});
    ASSERT_NE(hook, nullptr);
    drive(*hook, [&](HookClient &client) {
        EXPECT_FALSE(client.alert());
        EXPECT_EQ(client.lastError(), "no alert is open");
        // Two rounds show that the hook and the window work on after a first alert has closed.
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(ok ? "OK" : "Cancel");
            ASSERT_TRUE(client.click("ask"));
            const auto open = client.waitForAlert();
            ASSERT_TRUE(open) << client.lastError();
            EXPECT_EQ(open->text, "Stop the recording?");
            // This test program's texts: "OK" is "Okay", "Cancel" "Not now".
            EXPECT_EQ(open->buttons, (std::vector<std::string>{"Okay", "Not now"}));
            // The window below is read, but takes no click.
            EXPECT_EQ(client.text("title"), "Hello");
            EXPECT_FALSE(client.click("go"));
            EXPECT_THAT(client.lastError(),
                        HasSubstr("is blocked by the modal window ShowAlertMessage ("));
            const auto modal = client.find("ShowAlertMessage", testing_support::kModal);
            ASSERT_TRUE(modal);
            EXPECT_TRUE(modal->modal);
            // Still -1 here because the slot is blocked in ShowAlertMessage and has assigned
            // nothing yet.
            EXPECT_EQ(answer, -1) << "answered before the alert was";

            ASSERT_TRUE(client.answerAlert(ok));
            // The slot stores the result after the alert has closed, which may be later than the
            // reply to answerAlert, so the state is waited for and not read at once.
            EXPECT_TRUE(client.waitForState("answer", ok ? "1" : "0")) << client.lastError();
            EXPECT_FALSE(client.alert());
            // Without this the second round would find the first round's 0 and fail its check for
            // an early answer.
            answer = -1;
        }
        // Neither refused click on "go" was kept and delivered after its alert had closed.
        EXPECT_EQ(controls.clicks, 0);
    });
}

} // namespace
