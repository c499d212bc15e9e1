/*
 * Shows the MP3 and noise reduction settings and passes each change on to the controller at once,
 * without waiting for OK. The constructor builds and lays out the widgets but leaves them without
 * values. The first show fills them in through windowDidLoad, which takes the MP3 values from the
 * controller and the noise reduction values from what setNoiseReductionDo stored. It also connects
 * the signals, and from then on the three handlers at the end write user changes to the
 * controller.
 */
#include "Sondel/Window/SettingWindow.h"

#include "Platform/app/localization.h"
#include "Platform/app/string_format.h"
#include "Sondel/Controller/SondelController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace sondel {

namespace {

// The choices' texts are fixed, not localised.
const QString kMono = QStringLiteral("Mono");
const QString kStereo = QStringLiteral("Stereo");
// These texts also serve as keys: windowDidLoad selects an item by its text and comboValueChanged
// compares against it, so list, selection and comparison must share the same constants.
const QString k44100 = QStringLiteral("44100 Hz");
const QString k48000 = QStringLiteral("48000 Hz");

QString localized(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

QString bitRateText(int32_t kbps) {
    return QString::fromStdString(platform::stringWithFormat(" %d Kbps", kbps));
}

// Returns the widget with its own type, so that it can be created, named and stored in one member
// initialiser.
template <class Widget> Widget *named(Widget *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// The controller is kept by reference and must outlive the window. The widgets have a Qt parent,
// which deletes them.
SettingWindow::SettingWindow(SondelController &parent, QWidget *window)
    : QDialog(window), idParent(parent), comboChannel(named(new QComboBox(this), "comboChannel")),
      comboSamplerate(named(new QComboBox(this), "comboSamplerate")),
      sliderBitrate(named(new QSlider(Qt::Horizontal, this), "sliderBitrate")),
      txBitrate(named(new QLabel(this), "txBitrate")),
      sliderReductionLevel(named(new QSlider(Qt::Horizontal, this), "sliderReductionLevel")),
      textNoiseReductionValue(named(new QLabel(this), "textNoiseReductionValue")),
      chkNoiseReduction(named(new QCheckBox(localized("IDS_SETTING_NoiseReduction"), this),
                              "chkNoiseReduction")) {
    setObjectName(QStringLiteral("SettingWindow"));
    setWindowTitle(localized("IDS_SETTING_Title"));
    comboChannel->addItems({kMono, kStereo});
    comboSamplerate->addItems({k44100, k48000});
    txBitrate->setMinimumWidth(80);
    textNoiseReductionValue->setMinimumWidth(30);
    textNoiseReductionValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *mp3 = new QGroupBox(localized("IDS_SETTING_MP3"), this);
    auto *mp3Grid = new QGridLayout(mp3);
    mp3Grid->addWidget(new QLabel(localized("IDS_SETTING_Channel"), mp3), 0, 0);
    // Adding a widget to a group's layout also makes the group its parent in place of the dialog.
    mp3Grid->addWidget(comboChannel, 0, 1, 1, 2);
    mp3Grid->addWidget(new QLabel(localized("IDS_SETTING_Samplerate"), mp3), 1, 0);
    mp3Grid->addWidget(comboSamplerate, 1, 1, 1, 2);
    mp3Grid->addWidget(new QLabel(localized("IDS_SETTING_Bitrate"), mp3), 2, 0);
    mp3Grid->addWidget(sliderBitrate, 2, 1);
    mp3Grid->addWidget(txBitrate, 2, 2);

    auto *noise = new QGroupBox(this);
    auto *noiseGrid = new QGridLayout(noise);
    noiseGrid->addWidget(chkNoiseReduction, 0, 0, 1, 3);
    noiseGrid->addWidget(new QLabel(localized("IDS_SETTING_Level"), noise), 1, 0);
    noiseGrid->addWidget(sliderReductionLevel, 1, 1);
    noiseGrid->addWidget(textNoiseReductionValue, 1, 2);

    auto *ok = named(new QPushButton(localized("OK"), this), "btnOK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { onClickOK(); });

    auto *column = new QVBoxLayout(this);
    column->addWidget(mp3);
    column->addWidget(noise);
    column->addWidget(ok, 0, Qt::AlignRight);
    // The dialog keeps the size its layout asks for and cannot be resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

// Stores the values without touching the controls. They are read once, in windowDidLoad, so this
// has to be called before the window is first shown.
void SettingWindow::setNoiseReductionDo(bool on, int32_t level) {
    bDoNosieReduction = on;
    nReductionLevel = level;
}

void SettingWindow::showEvent(QShowEvent *event) {
    // The values are set before the base class handles the event. Qt sends a show event on every
    // showing, and mLoaded turns the later calls into no-ops.
    windowDidLoad();
    QDialog::showEvent(event);
}

void SettingWindow::windowDidLoad() {
    if (mLoaded)
        return;
    // A second pass would connect every signal again, and each change would then reach the
    // controller twice.
    mLoaded = true;
    // The controller holds indexes, not texts: 0 is mono and anything else stereo; below, 0 is
    // 44100 Hz and anything else 48000 Hz.
    comboChannel->setCurrentText(idParent.getMp3Channel() != 0 ? kStereo : kMono);
    comboSamplerate->setCurrentText(idParent.getMp3Samplerate() != 0 ? k48000 : k44100);
    // Only the choices reach the controller, never the values set here.
    connect(comboChannel, &QComboBox::activated, this, [this] { comboValueChanged(comboChannel); });
    connect(comboSamplerate, &QComboBox::activated, this,
            [this] { comboValueChanged(comboSamplerate); });

    // The bit rate is taken when the slider is let go; the level at every
    // step while it moves.
    sliderBitrate->setRange(0, 8);
    sliderBitrate->setSingleStep(1);
    sliderBitrate->setPageStep(1);
    sliderBitrate->setTickInterval(1);
    sliderBitrate->setTickPosition(QSlider::TicksBelow);
    sliderBitrate->setTracking(false);
    // Set before valueChanged is connected, so that loading does not write the value back. The
    // slider holds a step from 0 to 8; the controller supplies the matching rate in Kbps for the
    // label.
    sliderBitrate->setValue(idParent.getMp3Bitrate());
    txBitrate->setText(bitRateText(idParent.getValueMp3Bitrate()));
    connect(sliderBitrate, &QSlider::valueChanged, this,
            [this] { sliderValueChanged(sliderBitrate); });

    // The range has to come before the value: a slider starts out with 0 to 99 and would turn a
    // level of -4 into 0.
    sliderReductionLevel->setRange(-10, 10);
    sliderReductionLevel->setTracking(true);
    sliderReductionLevel->setValue(nReductionLevel);
    connect(sliderReductionLevel, &QSlider::valueChanged, this,
            [this] { sliderValueChanged(sliderReductionLevel); });

    chkNoiseReduction->setChecked(bDoNosieReduction);
    textNoiseReductionValue->setText(QString::number(nReductionLevel));
    // clicked is emitted for the user's clicks and not by setChecked, so the order of these calls
    // does not matter here.
    connect(chkNoiseReduction, &QCheckBox::clicked, this, [this] { onClickNosieReduction(); });
}

void SettingWindow::comboValueChanged(QComboBox *sender) {
    if (sender == comboChannel)
        idParent.setMp3Channel(comboChannel->currentText() == kMono ? 0 : 1);
    else if (sender == comboSamplerate)
        idParent.setMp3Samplerate(comboSamplerate->currentText() == k44100 ? 0 : 1);
}

void SettingWindow::sliderValueChanged(QSlider *sender) {
    if (sender == sliderReductionLevel) {
        // The level is passed on whether or not the noise reduction box is checked.
        idParent.setNoiseReductionLevel(sliderReductionLevel->value());
        textNoiseReductionValue->setText(QString::number(sliderReductionLevel->value()));
    } else if (sender == sliderBitrate) {
        // The step must be stored first, because the label's text is read back from the
        // controller.
        idParent.setMp3Bitrate(sliderBitrate->value());
        txBitrate->setText(bitRateText(idParent.getValueMp3Bitrate()));
    }
}

void SettingWindow::onClickNosieReduction() {
    idParent.setNoiseReduction(chkNoiseReduction->isChecked() ? 1 : 0);
}

} // namespace sondel
