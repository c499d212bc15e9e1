/*
 * Builds the controls of a recording page as child widgets at fixed frames and carries messages
 * both ways between them and the page's logic. The user's actions travel as widget signals to the
 * logic, once connectTo() has joined the two; the logic answers through the outlet setters, which
 * do nothing but change widgets. The constructor makes all the widgets, so the setters work before
 * connectTo(). Volume crosses this border as a float on the logic's side and as whole slider steps
 * on the widget's.
 */
#include "Tavrel/Pages/RecordingPageControls.h"

#include "Platform/app/localization.h"
#include "Tavrel/Common/Images.h"
#include "Tavrel/Common/Placement.h"
#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Controls/BFilenameFormatter.h"
#include "Tavrel/Controls/BLevelIndicator.h"
#include "Tavrel/Controls/BRadioButton.h"
#include "Tavrel/Controls/BSlider.h"
#include "Tavrel/Wizard/BaseView.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cmath>

namespace tavrel {

namespace {

QString localized(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

// The pages' fixed frames (lower-left origin).
constexpr QPointF kMeterLOrigin{19.8, 69.5};
// Six units below the left meter; as the bars are five high, a gap of one unit stays between them.
constexpr QPointF kMeterROrigin{19.8, 63.5};
constexpr QSizeF kMeterSize{100, 5}; // the "level" image's
constexpr QRectF kTimeIndicatorFrame{14, 10.5, 306, 20};
constexpr QRectF kTimeTextFrame{19.8, 24, 260, 20};
constexpr QRectF kPercentTextFrame{270, 24, 46, 20};
constexpr QRectF kVolumeSliderFrame{123.5, 60, 138, 20};
constexpr QRectF kVolumeTextFrame{273.7, 57, 45, 20};

// In the controls card beside the preview (top-left page coordinates, as
// SubStep5 draws the card at (362, 20, 198, 340)).
constexpr QRect kSecondTextFrame{374, 30, 174, 20};
// The card spans 362 to 560, so a width of 174 from 374, which ends at 548, leaves twelve units on
// either side.
constexpr QRect kFileNameFrame{374, 54, 174, 26};
constexpr QRect kAspectTextFrame{374, 94, 174, 20};
// The two radios share one row: this one ends at 458 and the other begins at 462.
constexpr QRect kRadio43Frame{374, 118, 84, 22};
constexpr QRect kRadio169Frame{462, 118, 84, 22};
constexpr QRect kRecFrame{374, 154, 174, 44};
constexpr QRect kStopFrame{374, 206, 174, 44};
constexpr QRect kFullScreenFrame{374, 258, 174, 36};
constexpr QRect kRecTextFrame{374, 302, 174, 50};

// The size is in pixels, not points, so that the text keeps its proportion to the fixed frames on
// screens of another resolution.
QLabel *blackLabel(QWidget *page, const char *name, const QRect &frame, int pixelSize,
                   bool bold = false) {
    auto *label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(frame);
    // palette() gives read access only, so a copy is changed and set back; the font below is
    // handled the same way.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

BButton *controlButton(QWidget *page, const char *name, const char *image, const char *title,
                       const char *toolTip, const QRect &frame) {
    auto *button = new BButton(page);
    button->setObjectName(QString::fromLatin1(name));
    button->initWithImageFile(ui::imagePath(QString::fromLatin1(image)), localized(title));
    button->setImagePosition(ImagePosition::Left);
    button->setTitleFontSize(14, Qt::white);
    button->setToolTip(localized(toolTip));
    button->setGeometry(frame);
    // A dynamic property, the one that setRecordButton() and setStopButton() write later; it is
    // given a value here so that it exists from the start.
    button->setProperty("state", false);
    return button;
}

BLevelIndicator *levelIndicator(QWidget *page, const char *name, const QRect &frame,
                                double maximum) {
    auto *indicator = new BLevelIndicator(page);
    indicator->setObjectName(QString::fromLatin1(name));
    indicator->setGeometry(frame);
    indicator->setMinValue(0);
    indicator->setMaxValue(maximum);
    return indicator;
}

} // namespace

// The vertical position is turned over and the result rounded to whole pixels. The time text's
// frame (19.8, 24, 260, 20) has its top at 380 - 24 - 20 = 336 and becomes (20, 336, 260, 20).
QRect recordingPageRect(const QRectF &bottomLeft) {
    return ui::topLeft(bottomLeft, kRecordingPageHeight).toRect();
}

RecordingPageControls::RecordingPageControls(QWidget *page) : mPage(page) {
    audioLevelMeterL =
        levelIndicator(page, "audioLevelMeterL", recordingPageRect({kMeterLOrigin, kMeterSize}),
                       kLevelMeterMaximum);
    audioLevelMeterR =
        levelIndicator(page, "audioLevelMeterR", recordingPageRect({kMeterROrigin, kMeterSize}),
                       kLevelMeterMaximum);
    audioLevelMeterL->setImage(ui::imagePath(QStringLiteral("level")));
    audioLevelMeterR->setImage(ui::imagePath(QStringLiteral("level")));

    mTimeIndicator = levelIndicator(page, "mTimeIndicator", recordingPageRect(kTimeIndicatorFrame),
                                    kTimeIndicatorMaximum);
    mTimeIndicator->setImage(ui::imagePath(QStringLiteral("progressbar")));
    // Made after the progress bar and therefore stacked above it. The frames overlap: the bar
    // reaches up to 30.5 and the text begins at 24, so with the order reversed the bar could cover
    // the text. The percent text depends on this too.
    mTimeText = blackLabel(page, "mTimeText", recordingPageRect(kTimeTextFrame), 13);
    mPercentText = blackLabel(page, "mPercentText", recordingPageRect(kPercentTextFrame), 13);
    mPercentText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    mVoulmeSlider = new BSlider(page);
    mVoulmeSlider->setObjectName(QStringLiteral("mVoulmeSlider"));
    mVoulmeSlider->setGeometry(recordingPageRect(kVolumeSliderFrame));
    mVoulmeSlider->setOrientation(Qt::Horizontal);
    // The slider holds whole numbers, so the volume range is stretched by kSliderSteps: a volume
    // of 2.5 is position 2500. A change of value caused here reaches nobody, since connectTo() has
    // not run yet.
    mVoulmeSlider->setRange(int(kVolumeSliderMinimum * kSliderSteps),
                            int(kVolumeSliderMaximum * kSliderSteps));
    mVoulmeSlider->setTracking(true); // continuous
    mVoulmeSlider->setToolTip(localized("TOOLTIP_Volume"));
    mVoulmeText = blackLabel(page, "mVoulmeText", recordingPageRect(kVolumeTextFrame), 13);
    mVoulmeText->setAlignment(Qt::AlignCenter);

    mSecondText = blackLabel(page, "mSecondText", kSecondTextFrame, 15);
    setWizardTextStyle(*mSecondText);
    mSecondText->setText(localized("STEP5_TEXT_NAME"));
    mFileNameText = new QLineEdit(page);
    mFileNameText->setObjectName(QStringLiteral("mFileNameText"));
    mFileNameText->setGeometry(kFileNameFrame);
    // setValidator() does not take ownership, so the formatter has to live as long as the field
    // that uses it.
    filenameFormatter = new BFilenameFormatter("mp4", mFileNameText);
    mFileNameText->setValidator(filenameFormatter);

    mAspectText = blackLabel(page, "mAspectText", kAspectTextFrame, 13);
    mAspectText->setText(localized("STEP5_TEXT_ASPECT"));
    mRadio43 = new BRadioButton(page);
    mRadio43->setObjectName(QStringLiteral("mRadio43"));
    mRadio43->setText(localized("STEP5_RADIO_4_3"));
    mRadio43->setGeometry(kRadio43Frame);
    mRadio169 = new BRadioButton(page);
    mRadio169->setObjectName(QStringLiteral("mRadio169"));
    mRadio169->setText(localized("STEP5_RADIO_16_9"));
    mRadio169->setGeometry(kRadio169Frame);

    mRec =
        controlButton(page, "mRec", "BT_Record", "STEP5_BTN_Record", "TOOLTIP_Record", kRecFrame);
    mStop = controlButton(page, "mStop", "BT_Stop", "STEP5_BTN_Stop", "TOOLTIP_Stop", kStopFrame);
    mFullScreen = controlButton(page, "mFullScreen", "BT_FullScreen", "STEP5_BTN_FullScreen",
                                "TOOLTIP_FullScreen", kFullScreenFrame);

    mRecText = blackLabel(page, "mRecText", kRecTextFrame, 13, true);
    mRecText->setWordWrap(true);
    mRecText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

// To be called once: a second call would add a second set of connections, and one click on full
// screen would then toggle it twice. The page is the context object, so the connections end with
// it, while the logic is held by plain reference.
void RecordingPageControls::connectTo(RecordingPageLogic &logic) {
    mLogic = &logic;
    QObject::connect(mRec, &BButton::clicked, mPage, [&logic] { logic.onRecord(); });
    QObject::connect(mStop, &BButton::clicked, mPage, [&logic] { logic.onStop(); });
    QObject::connect(mFullScreen, &BButton::clicked, mPage, [&logic] { logic.onFullScreen(); });
    // The radios report clicks and not changes of their checked state, so setAspectChoice() can
    // set them without calling back into the logic.
    QObject::connect(mRadio43, &BRadioButton::clicked, mPage, [&logic] { logic.on4_3(); });
    QObject::connect(mRadio169, &BRadioButton::clicked, mPage, [&logic] { logic.on16_9(); });
    // Position 2500 arrives in the logic as 2.5; the cast to float comes before the division,
    // which would otherwise drop the fraction.
    QObject::connect(mVoulmeSlider, &BSlider::valueChanged, mPage,
                     [&logic](int value) { logic.onVolumeSlider(float(value) / kSliderSteps); });
}

// True means that the click was the preview's, not that the screen changed: onFullScreen() may
// still decline.
bool RecordingPageControls::doubleClickedAt(const QWidget &preview, QPoint position) {
    // A widget's geometry is relative to its parent, so it can be compared with a page position
    // only while the page is that parent. Before connectTo() there is no logic to call, and the
    // click is not taken.
    if (!mLogic || preview.parentWidget() != mPage || !preview.geometry().contains(position))
        return false;
    mLogic->onFullScreen();
    return true;
}

void RecordingPageControls::setRecordButton(bool enabled, bool on) {
    mRec->setEnabled(enabled);
    mRec->setProperty("state", on);
}

// Leaves the "state" property as it was, unlike setRecordButton().
void RecordingPageControls::setRecordButtonEnabled(bool enabled) {
    mRec->setEnabled(enabled);
}

void RecordingPageControls::setStopButton(bool enabled, bool on) {
    mStop->setEnabled(enabled);
    mStop->setProperty("state", on);
}

void RecordingPageControls::setRecText(const std::string &text) {
    mRecText->setText(QString::fromStdString(text));
}

// Any value other than kAspect16_9 shows as 4:3, so an unexpected number still selects one of the
// two radios.
void RecordingPageControls::setAspectChoice(int64_t aspect) {
    mRadio43->setChecked(aspect != kAspect16_9);
    mRadio169->setChecked(aspect == kAspect16_9);
}

void RecordingPageControls::setAspectRadiosEnabled(bool enabled) {
    mRadio43->setEnabled(enabled);
    mRadio169->setEnabled(enabled);
}

void RecordingPageControls::setTimeText(const std::string &text) {
    mTimeText->setText(QString::fromStdString(text));
}

void RecordingPageControls::setPercentText(const std::string &text) {
    mPercentText->setText(QString::fromStdString(text));
}

void RecordingPageControls::setTimeIndicator(int value) {
    mTimeIndicator->setIntValue(value);
}

// Without the blocker, valueChanged would run onVolumeSlider(), which saves the volume and calls
// this setter again.
void RecordingPageControls::setVolumeSlider(float value) {
    // Set by the logic: not a move of the user's.
    const QSignalBlocker quiet(mVoulmeSlider);
    // Rounded to the nearest step, not cut off: 1.2346 becomes 1235, where a plain cast would give
    // 1234.
    mVoulmeSlider->setValue(int(std::lround(value * kSliderSteps)));
}

void RecordingPageControls::setVolumeText(const std::string &text) {
    mVoulmeText->setText(QString::fromStdString(text));
}

void RecordingPageControls::setLevelMeterL(float value) {
    audioLevelMeterL->setDoubleValue(value);
}

void RecordingPageControls::setLevelMeterR(float value) {
    audioLevelMeterR->setDoubleValue(value);
}

// The text as it stands in the field; the logic adds the extension when it builds the recording's
// path.
std::string RecordingPageControls::fileName() const {
    return mFileNameText->text().toStdString();
}

// A QLineEdit does not run its validator on text set by the program, so the caller has to pass a
// name that is already valid.
void RecordingPageControls::setFileName(const std::string &name) {
    mFileNameText->setText(QString::fromStdString(name));
}

} // namespace tavrel
