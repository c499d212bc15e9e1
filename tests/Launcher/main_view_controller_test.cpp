// Portiq's window contents: the skin and the three strip buttons in their
// places, a click on a button reaching the launcher, the view's menu. The
// copies are made from small stand-in bundles.

#include "Launcher/MainViewController.h"

#include "Platform/app/program_info.h"
#include "Sondel/Skin/BButton.h"
#include "Sondel/Skin/BSimpleSkinView.h"
#include "Tavrel/Common/MainWindow.h"
#include "tests/Launcher/launcher_fixture.h"
#include "tests/support/screens.h"
#include "tests/support/ui/modal_driver.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::RecordingWorkspace;

class PortiqView : public testing_support::WithLauncherServices<QApplication> {
protected:
    portiq::FileBundleCopier mCopier{geteuid()};
    ui::MainWindow mWindow{
        QSize(portiq::MainViewController::kWidth, portiq::MainViewController::kHeight)};
};

TEST_F(PortiqView, TheSkinAndTheStripButtonsSitWhereTheSkinDrawsThem) {
    portiq::MainViewController controller({mWorkspace, mScheduler, mAlerts, mCopier},
                                          mBundles.folder(), geteuid(), mWindow.frame());
    mWindow.setTitleBar(45, QStringLiteral("logo"), 3);
    mWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mWindow));

    EXPECT_EQ(controller.mainView->geometry(), QRect(0, 0, 520, 310));
    struct Case {
        sondel::BButton *button;
        const char *name;
        QRect frame;
    } cases[] = {
        {controller.btnTavrel, "btnTavrel", {40, 64, 200, 180}},
        {controller.btnSondel, "btnSondel", {280, 64, 200, 180}},
        {controller.btnExit, "btnExit", {384, 262, 96, 34}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.button->objectName(), c.name);
        EXPECT_EQ(c.button->geometry(), c.frame);
        EXPECT_TRUE(c.button->text().isEmpty());
        EXPECT_FALSE(c.button->toolTip().isEmpty());
    }
    // The copies were made as the interface loaded.
    EXPECT_EQ(controller.logic().programToStart("Tavrel"),
              controller.logic().dataFolder() / "Tavrel.app" / "Tavrel");
    mWindow.grab().save(
        QString::fromStdString(testing_support::screenshotPath("portiq_main_view").string()));
}

TEST_F(PortiqView, AClickOnAProgramButtonStartsItAndTheLauncherQuitsSoonAfter) {
    portiq::MainViewController controller({mWorkspace, mScheduler, mAlerts, mCopier},
                                          mBundles.folder(), geteuid(), mWindow.frame());
    mWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mWindow));
    struct Case {
        sondel::BButton *button;
        const char *program; // nullptr: the quit button
    } cases[] = {
        {controller.btnTavrel, "Tavrel"},
        {controller.btnSondel, "Sondel"},
        {controller.btnExit, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program ? c.program : "Exit");
        mWorkspace.requests.clear();
        mExitStatus.reset();
        QTest::mouseClick(c.button, Qt::LeftButton, {}, c.button->rect().center());
        if (!c.program) {
            EXPECT_EQ(mExitStatus, 0) << "at once";
            EXPECT_TRUE(mWorkspace.requests.empty());
            continue;
        }
        ASSERT_EQ(mWorkspace.requests.size(), 1u);
        EXPECT_EQ(mWorkspace.requests[0].target,
                  controller.logic().dataFolder() / (std::string(c.program) + ".app") / c.program);
        EXPECT_TRUE(mWorkspace.requests[0].arguments.empty());
        EXPECT_FALSE(mExitStatus.has_value());
        mScheduler.advance(portiq::kTerminateDelay);
        EXPECT_EQ(mExitStatus, 0);
    }
}

TEST_F(PortiqView, TheViewsMenuOpensTheHelpPagesTheAboutBoxAndQuits) {
    platform::setProgramInfo({"Portiq", "2.0", "Copyright", ""});
    portiq::MainViewController controller({mWorkspace, mScheduler, mAlerts, mCopier},
                                          mBundles.folder(), geteuid(), mWindow.frame());
    EXPECT_EQ(controller.mainView->contextMenuPolicy(), Qt::ActionsContextMenu);
    auto *help = controller.mainView->findChild<QAction *>(QStringLiteral("menuHelp"));
    auto *about = controller.mainView->findChild<QAction *>(QStringLiteral("menuAbout"));
    auto *quit = controller.mainView->findChild<QAction *>(QStringLiteral("menuQuit"));
    ASSERT_TRUE(help && about && quit);
    EXPECT_EQ(help->text(), QStringLiteral("Portiq Help"));
    EXPECT_EQ(help->shortcut(), QKeySequence(QKeySequence::HelpContents));

    help->trigger();
    ASSERT_EQ(mWorkspace.requests.size(), 1u);
    EXPECT_EQ(mWorkspace.requests[0].kind, RecordingWorkspace::Kind::OpenURL);
    testing_support::ModalDriver driver;
    driver.close();
    about->trigger();
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_TRUE(driver.seen()[0].text.contains(QStringLiteral("Portiq")))
        << driver.seen()[0].text.toStdString();
    EXPECT_FALSE(mExitStatus.has_value());

    quit->trigger();
    EXPECT_EQ(mExitStatus, 0);
    platform::setProgramInfo({});
}

} // namespace
