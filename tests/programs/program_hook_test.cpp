// The built programs driven through their test hook, as the suite's walk
// drives them: Tavrel's frame read and stepped, and its close question
// answered; Portiq's three buttons read, and the Tavrel it opens reached
// through the hook that Tavrel inherits.

#include "tests/support/programs/program_driver.h"
#include "tests/support/qt_application.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::ProgramDriver;
using testing_support::ProgramOptions;
using testing_support::WidgetState;

// The English text of a key in the program's text table.
std::string text(const char *program, const char *key) {
    QFile table(QStringLiteral(SUITE_SOURCE_DIR "/resources/texts/%1.json").arg(program));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(table.readAll()).object()[key].toString().toStdString();
}

// Headless: the simulated TQ500 and the virtual sound and capture devices.
ProgramOptions headless() {
    ProgramOptions options;
    options.tq500Simulator = true;
    options.audioBackend = "virtual";
    options.captureBackend = "virtual";
    return options;
}

bool shown(const WidgetState &widget) {
    return widget.visible;
}

TEST(ProgramHook, TavrelIsSteppedByItsButtonsAndAsksBeforeItsWindowCloses) {
    SKIP_UNDER_THREAD_SANITIZER(); // the programs run Qt's xcb and D-Bus threads
    ProgramDriver tavrel(SUITE_TAVREL_PROGRAM, headless());
    ASSERT_TRUE(tavrel.waitForHook());

    // Page 0: the first step's header; Back disabled, Next enabled.
    const auto header = tavrel.waitFor("mTitle", shown, 30s, "window");
    ASSERT_TRUE(header) << tavrel.lastError();
    EXPECT_THAT(header->text, HasSubstr(text("tavrel", "Title_1")));
    EXPECT_EQ(tavrel.state("page"), "0");
    const auto back = tavrel.find("mGobackBtn", "window");
    const auto next = tavrel.find("mNextBtn", "window");
    ASSERT_TRUE(back && next) << tavrel.lastError();
    EXPECT_FALSE(back->enabled);
    EXPECT_TRUE(next->enabled && next->visible);
    EXPECT_TRUE(tavrel.saveScreenshot("hook_tavrel_page0", {}, "window"));

    // Next: page 1, its own header, Back enabled.
    ASSERT_TRUE(tavrel.click("mNextBtn", "window"));
    EXPECT_TRUE(tavrel.waitForState("page", "1")) << tavrel.lastError();
    EXPECT_THAT(tavrel.text("mTitle", "window"), HasSubstr(text("tavrel", "Title_2")));
    EXPECT_TRUE(tavrel.waitFor(
        "mGobackBtn", [](const WidgetState &b) { return b.enabled; }, 5s, "window"))
        << tavrel.lastError();

    // The about box from the menu, modal until it is closed.
    ASSERT_TRUE(tavrel.trigger("menuAbout", "window"));
    const auto about = tavrel.waitFor("AboutWindow", shown, 10s, testing_support::kModal);
    ASSERT_TRUE(about) << tavrel.lastError();
    EXPECT_EQ(tavrel.text("mTitle", "AboutWindow"), "Tavrel");
    EXPECT_TRUE(tavrel.saveScreenshot("hook_tavrel_about", {}, testing_support::kModal));
    ASSERT_TRUE(tavrel.close(testing_support::kModal));
    EXPECT_TRUE(tavrel.waitFor("window", [](const WidgetState &w) { return !w.modal; }))
        << tavrel.lastError();
    EXPECT_TRUE(tavrel.windows().size() == 1u) << "the about box is still shown";

    // The close question: Cancel keeps the program on its page, OK ends it.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ASSERT_TRUE(tavrel.close("window"));
        const auto question = tavrel.waitForAlert();
        ASSERT_TRUE(question) << tavrel.lastError();
        EXPECT_EQ(question->text, text("tavrel", "MSG_EXIT"));
        EXPECT_EQ(question->buttons, (std::vector<std::string>{"OK", "Cancel"}));
        ASSERT_TRUE(tavrel.answerAlert(ok)) << tavrel.lastError();
        if (!ok) {
            EXPECT_TRUE(tavrel.waitFor("window", [](const WidgetState &w) { return !w.modal; }))
                << tavrel.lastError();
            EXPECT_FALSE(tavrel.alert());
            EXPECT_EQ(tavrel.state("page"), "1");
            EXPECT_TRUE(tavrel.running());
        }
    }
    EXPECT_EQ(tavrel.waitForExit(), 0);
}

TEST(ProgramHook, PortiqShowsItsThreeButtonsAndTheTavrelItOpensIsReachedThroughItsHook) {
    SKIP_UNDER_THREAD_SANITIZER();
    ProgramOptions options = headless();
    ProgramDriver portiq(SUITE_PORTIQ_PROGRAM, options);
    ASSERT_TRUE(portiq.waitForHook());
    EXPECT_EQ(portiq.hello(),
              std::make_pair(std::string("Portiq"), static_cast<long>(portiq.pid())));

    // The buttons in the window, below its 45-point title bar.
    struct Button {
        const char *name;
        int x, y, width, height;
        const char *toolTip;
    } buttons[] = {
        {"btnTavrel", 40, 45 + 64, 200, 180, "IDS_TOOLTIP_Tavrel"},
        {"btnSondel", 280, 45 + 64, 200, 180, "IDS_TOOLTIP_Sondel"},
        {"btnExit", 384, 45 + 262, 96, 34, "IDS_TOOLTIP_Exit"},
    };
    for (const Button &button : buttons) {
        SCOPED_TRACE(button.name);
        const auto found = portiq.waitFor(button.name, shown, 30s, "window");
        ASSERT_TRUE(found) << portiq.lastError();
        EXPECT_EQ(found->className, "sondel::BButton");
        EXPECT_TRUE(found->enabled);
        EXPECT_EQ(std::tie(found->x, found->y, found->width, found->height),
                  std::tie(button.x, button.y, button.width, button.height));
        EXPECT_EQ(found->toolTip, text("portiq", button.toolTip));
    }
    EXPECT_TRUE(portiq.saveScreenshot("hook_portiq", {}, "window"));

    // Tavrel's button: Portiq opens its copy of Tavrel and quits; that
    // Tavrel listens in the same folder.
    ASSERT_TRUE(portiq.click("btnTavrel", "window"));
    EXPECT_EQ(portiq.waitForExit(), 0);
    const auto tavrel = ProgramDriver::startedBy(portiq, "Tavrel");
    ASSERT_NE(tavrel, nullptr) << "no Tavrel hook in " << portiq.hookFolder();
    const auto hello = tavrel->hello();
    ASSERT_TRUE(hello) << tavrel->lastError();
    EXPECT_EQ(hello->first, "Tavrel");
    EXPECT_TRUE(tavrel->waitFor(
        "mTitle", [](const WidgetState &title) { return title.visible && !title.text.empty(); },
        30s, "window"))
        << tavrel->lastError();
    ASSERT_TRUE(tavrel->close("window"));
    ASSERT_TRUE(tavrel->waitForAlert()) << tavrel->lastError();
    ASSERT_TRUE(tavrel->answerAlert(true)) << tavrel->lastError();
    EXPECT_EQ(tavrel->waitForExit(), 0);
}

} // namespace
