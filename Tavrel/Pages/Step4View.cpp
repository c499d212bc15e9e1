/*
 * Lays out the time slider and the folder controls and joins them to Step4ViewLogic in both
 * directions. User input goes to the logic through signals and std::function callbacks; the logic
 * answers through the Step4ViewOutlets overrides at the end, which only set widgets. The folder
 * chooser runs without blocking and hands its result over when it finishes.
 */
#include "Tavrel/Pages/Step4View.h"

#include "Platform/app/localization.h"
#include "Tavrel/Common/Images.h"
#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Controls/BSlider.h"
#include "Tavrel/Pages/FolderPathControl.h"
#include "Tavrel/Pages/SetupPageWidgets.h"
#include "Tavrel/Pages/WizardPages.h"

#include <QFileDialog>
#include <QLabel>
#include <QSignalBlocker>

namespace tavrel {

namespace {

// Bottom-left frames on SubStep4.
constexpr ui::Frame kDescriptionFrame{20, 322, 540, 44};
constexpr ui::Frame kTimeStaticFrame{88, 270, 460, 28};
// Slider and path control both span x 88 to 428 (88 + 340), which leaves 12 points before the
// label and the button at 440. Widening one means moving its neighbour.
constexpr ui::Frame kTimeSliderFrame{88, 236, 340, 24};
constexpr ui::Frame kTimeLabelFrame{440, 234, 110, 32};
constexpr ui::Frame kFolderLabelFrame{88, 128, 460, 28};
constexpr ui::Frame kPathControlFrame{88, 90, 340, 28};
constexpr ui::Frame kSetFolderFrame{440, 88, 110, 32};

} // namespace

// mLogic is declared last, so the widget pointers that its outlet calls use are set before it is
// constructed and are still there while it is destroyed.
Step4View::Step4View(const PageContext &context, QWidget *parent)
    : BaseView(mLogic, parent), mWindow(context.window),
      mTimeStatic(makeLabel(*this, "mTimeStatic", localizedText("STEP4_TEXT_TIME"),
                            timeCaptionPointSize(platform::currentLanguage()), kTimeStaticFrame)),
      mTimeSlider(new BSlider(this)),
      mTimeLabel(makeLabel(*this, "mTimeLabel", QString(), 20, kTimeLabelFrame)),
      mFolderLabel(makeLabel(*this, "mFolderLabel", localizedText("STEP4_TEXT_FOLDER"), 15,
                             kFolderLabelFrame)),
      mPathControl(new FolderPathControl(this)), mSetFolderBtn(new BButton(this)),
      mLogic(*this, context.preferences, context.workspace) {
    makeDescription(*this, "STEP4_TEXT_DESC", kDescriptionFrame);

    mTimeSlider->setObjectName(QStringLiteral("mTimeSlider"));
    mTimeSlider->setGeometry(ui::topLeft(kTimeSliderFrame, kPageHeight));
    mTimeSlider->setOrientation(Qt::Horizontal);
    // The scale starts at 0, not at the shortest limit; onUpdateTimeSlider moves the handle when
    // it is dragged below kMinRecordingTime.
    mTimeSlider->setRange(0, static_cast<int>(kMaxRecordingTime));
    // With tracking, valueChanged comes during the drag and not only on release, so the label and
    // the stored limit follow the handle.
    mTimeSlider->setTracking(true);
    connect(mTimeSlider, &QSlider::valueChanged, this,
            [this](int value) { mLogic.onUpdateTimeSlider(value); });
    mTimeLabel->setAlignment(Qt::AlignCenter);

    mPathControl->setObjectName(QStringLiteral("mPathControl"));
    mPathControl->setGeometry(ui::topLeft(kPathControlFrame, kPageHeight));
    mPathControl->validateDrop = [this](const std::string &folder) {
        return mLogic.pathControlValidateDrop(folder);
    };
    mPathControl->acceptDrop = [this](const std::string &folder) {
        return mLogic.pathControlAcceptDrop(folder);
    };
    mPathControl->doubleClickComponent = [this](const std::string &component) {
        mLogic.pathControlDoubleClick(component);
    };

    mSetFolderBtn->setObjectName(QStringLiteral("mSetFolderBtn"));
    mSetFolderBtn->setGeometry(ui::topLeft(kSetFolderFrame, kPageHeight));
    mSetFolderBtn->initWithImageFile(ui::imagePath(QStringLiteral("BT_Folder")),
                                     localizedText("STEP4_BTN_FOLDER"));
    mSetFolderBtn->setImagePosition(ImagePosition::Left);
    mSetFolderBtn->setTitleFontSize(13, Qt::white); // the symbol and "Choose…" in 110 points
    connect(mSetFolderBtn, &QAbstractButton::clicked, this, [this] { onGetRecordFolder(); });
}

// Returns at once: open() shows the window-modal panel, and the finished handler delivers the
// answer later. The connection has this page as its context, so it is dropped if the page is
// destroyed first.
void Step4View::onGetRecordFolder() {
    QWidget *sheetParent = mWindow ? mWindow : window();
    auto *panel = new QFileDialog(sheetParent, localizedText("Choose a file object"),
                                  QString::fromStdString(mLogic.getRecordingFolder()));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    panel->setLabelText(QFileDialog::Accept, localizedText("Choose"));
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList chosen = panel->selectedFiles();
        mLogic.openPanelDidEnd(result == QDialog::Accepted ? 1 : 0,
                               chosen.isEmpty() ? std::string() : chosen.first().toStdString());
    });
    panel->open();
}

void Step4View::setTimeLabelText(const std::string &text) {
    mTimeLabel->setText(QString::fromStdString(text));
}

void Step4View::setTimeSliderValue(int64_t minutes) {
    // Blocked signals keep this from reaching onUpdateTimeSlider through valueChanged, which would
    // store the limit again whenever the logic itself places the handle.
    const QSignalBlocker quiet(mTimeSlider);
    mTimeSlider->setValue(static_cast<int>(minutes));
}

void Step4View::showRecordingFolder(const std::string &folder) {
    mPathControl->setPath(folder);
}

} // namespace tavrel
