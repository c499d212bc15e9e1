/*
 * Builds the recorder's window in two stages, then relays between it and the controller. The
 * constructor creates, names and places the widgets; makeView loads the images, registers the view
 * with the controller, runs the controller's set-up and copies the settings into the controls.
 * After that the controller's calls arrive through the show methods and addFileList, while clicks
 * and slider moves go the other way. The recordings are held by mTable, and tableView is a copy
 * that reloadTable rebuilds after a change. Keyboard focus ties the stepper to the three time
 * fields, whose recolouring shares one timer, mRedrawTimer.
 */
#include "Sondel/Window/SondelMainView.h"

#include "Platform/app/localization.h"
#include "Sondel/Skin/AudioSpectrumView.h"
#include "Sondel/Skin/BButton.h"
#include "Sondel/Skin/BLevelView.h"
#include "Sondel/Skin/BProgressView.h"
#include "Sondel/Skin/BSimpleSkinView.h"
#include "Sondel/Window/BNumberFormatter.h"
#include "Sondel/Window/SettingWindow.h"
#include "Tavrel/Common/AboutWindow.h"
#include "Tavrel/Common/HelpLink.h"
#include "Tavrel/Common/Images.h"
#include "Tavrel/Common/Placement.h"
#include "Tavrel/Common/ProductInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTableWidget>

#include <cmath>

namespace sondel {

namespace {

// The controls' frames on the skin, from its lower left corner.
constexpr ui::Frame kLevL{24, 294, 30, 200};
constexpr ui::Frame kLevR{58, 294, 30, 200};
constexpr ui::Frame kSpectrumL{128, 394, 216, 104};
constexpr ui::Frame kSpectrumR{128, 284, 216, 104};
constexpr ui::Frame kRecord{360, 404, 88, 88};
constexpr ui::Frame kTimeStatus{460, 446, 196, 30};
constexpr ui::Frame kPercentStatus{460, 400, 80, 22};
constexpr ui::Frame kKBStatus{540, 400, 116, 22};
constexpr ui::Frame kProgress{356, 304, 300, 20};
constexpr ui::Frame kAudioCombo{28, 212, 280, 26};
constexpr ui::Frame kVolume{328, 212, 260, 26};
constexpr ui::Frame kSetting{616, 206, 36, 36};
constexpr ui::Frame kFolderText{28, 160, 372, 26};
constexpr ui::Frame kFolderButton{408, 155, 36, 36};
constexpr ui::Frame kHour{468, 160, 40, 26};
constexpr ui::Frame kMinute{518, 160, 40, 26};
constexpr ui::Frame kSecond{568, 160, 40, 26};
constexpr ui::Frame kStepper{614, 158, 22, 30};
constexpr ui::Frame kTable{28, 22, 572, 92};
constexpr ui::Frame kPlay{616, 76, 36, 36};
constexpr ui::Frame kDelete{616, 28, 36, 36};

// The volume slider runs over the gain 0 to 5 in hundredths.
constexpr int kVolumeSteps = 100;
// Times kVolumeSteps this gives the slider's top, 5 * 100 = 500, so one step is a gain of 0.01.
// makeView casts it to int first, so a fractional maximum would lose its fraction.
constexpr float kMaximumGain = 5.0f;

// This array and the two after it are read with the same column index, so their order must match.
// The identifiers here choose what a cell shows; the titles are localisation keys.
const char *const kColumns[] = {kFileCell, kSizeCell, kPlayTimeCell};
const char *const kColumnTitles[] = {"IDS_COLUMN_File", "IDS_COLUMN_Size", "IDS_COLUMN_PlayTime"};
constexpr int kColumnWidths[] = {330, 120, 100};

// The skin's colours for the standard controls on it.
const QColor kTextLight(232, 234, 237);
const QColor kWell(22, 23, 26);
const QColor kPanel(39, 40, 45);
const QColor kAccent(52, 171, 217);
const QColor kFieldText(16, 17, 20);

// Qt measures from the top, the skin from the bottom, so the view's height enters the conversion:
// kRecord, with bottom 404 and height 88, has its top at 520 - 404 - 88 = 28.
QRect placed(const ui::Frame &frame) {
    return ui::topLeft(frame, SondelMainView::kHeight);
}

QString localized(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

// Hands the widget back with its own type, so that the constructor can create and name a child
// within one member initialiser.
template <class Widget> Widget *named(Widget *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPalette skinPalette(QPalette palette) {
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, kTextLight);
    palette.setColor(QPalette::Window, kPanel);
    palette.setColor(QPalette::Button, kPanel);
    palette.setColor(QPalette::Base, kWell);
    palette.setColor(QPalette::AlternateBase, kPanel);
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// The text colour is set along with the background because the field would otherwise take the
// light text of skinPalette, which is meant for dark wells.
void setFieldColour(QLineEdit *field, const QColor &colour) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Text, kFieldText);
    field->setPalette(palette);
}

QFont pixelFont(const QFont &base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// Every child gets this view as its parent, so Qt deletes them with it and the raw pointers need
// no clean-up. The initialisers follow the members' declaration order: mScheduler must come before
// the spectrum views, which are given it. Buttons, meters and the progress bar have no frames
// until loadUI runs.
SondelMainView::SondelMainView(Services services, QWidget *parent)
    : QWidget(parent), mController(services.controller), mScheduler(services.scheduler),
      mWorkspace(services.workspace), mTable(services.workspace, std::move(services.playTime)),
      baseSkinView(named(new BSimpleSkinView(this), "baseSkinView")),
      levL(named(new BLevelView(this), "levL")), levR(named(new BLevelView(this), "levR")),
      spectrumL(named(new AudioSpectrumView(mScheduler, this), "spectrumL")),
      spectrumR(named(new AudioSpectrumView(mScheduler, this), "spectrumR")),
      progressRecTime(named(new BProgressView(this), "progressRecTime")),
      audioCombo(named(new QComboBox(this), "audioCombo")),
      sliderVolume(named(new QSlider(Qt::Horizontal, this), "sliderVolume")),
      btnAudioSetting(named(new BButton(this), "btnAudioSetting")),
      btnFolder(named(new BButton(this), "btnFolder")),
      btnRecord(named(new BButton(this), "btnRecord")),
      btnStop(named(new BButton(this), "btnStop")), btnPlay(named(new BButton(this), "btnPlay")),
      btnDelete(named(new BButton(this), "btnDelete")),
      textRecordFolder(named(new QLineEdit(this), "textRecordFolder")),
      stepperTime(named(new TimeStepper(this), "stepperTime")),
      textHour(named(new TimeTextField(this), "textHour")),
      textMinute(named(new TimeTextField(this), "textMinute")),
      textSecond(named(new TimeTextField(this), "textSecond")),
      textTimeStatus(named(new QLabel(this), "textTimeStatus")),
      textKBStatus(named(new QLabel(this), "textKBStatus")),
      textPercentStatus(named(new QLabel(this), "textPercentStatus")),
      tableView(named(new QTableWidget(this), "tableView")),
      mFormatter(new BNumberFormatter(this)) {
    // The size must stay fixed, since placed() computes each position from kHeight once and
    // nothing is laid out again.
    setFixedSize(kWidth, kHeight);
    setPalette(skinPalette(palette()));
    baseSkinView->setGeometry(0, 0, kWidth, kHeight);
    // Keeps the skin beneath its sibling controls, which it would otherwise cover, as it fills the
    // whole view.
    baseSkinView->lower();

    spectrumL->setGeometry(placed(kSpectrumL));
    spectrumR->setGeometry(placed(kSpectrumR));
    audioCombo->setGeometry(placed(kAudioCombo));
    sliderVolume->setGeometry(placed(kVolume));
    textRecordFolder->setGeometry(placed(kFolderText));
    textRecordFolder->setReadOnly(true);
    const std::pair<TimeTextField *, ui::Frame> fields[] = {
        {textHour, kHour}, {textMinute, kMinute}, {textSecond, kSecond}};
    for (const auto &[field, frame] : fields) {
        field->setGeometry(placed(frame));
        field->setAlignment(Qt::AlignCenter);
        setFieldColour(field, normalColour());
    }
    stepperTime->setGeometry(placed(kStepper));

    const std::pair<QLabel *, ui::Frame> statuses[] = {{textTimeStatus, kTimeStatus},
                                                       {textPercentStatus, kPercentStatus},
                                                       {textKBStatus, kKBStatus}};
    for (const auto &[label, frame] : statuses) {
        label->setGeometry(placed(frame));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFont(pixelFont(label->font(), label == textTimeStatus ? 24 : 15, true));
    }

    tableView->setGeometry(placed(kTable));
    tableView->setColumnCount(3);
    for (int column = 0; column < 3; ++column) {
        auto *header = new QTableWidgetItem(localized(kColumnTitles[column]));
        // The identifier travels with the header, apart from the translated title; reloadTable
        // reads it back to decide what each cell of the column holds.
        header->setData(Qt::UserRole, QString::fromLatin1(kColumns[column]));
        tableView->setHorizontalHeaderItem(column, header);
        tableView->setColumnWidth(column, kColumnWidths[column]);
    }
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    tableView->verticalHeader()->setDefaultSectionSize(20);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setShowGrid(false);

    connect(btnRecord, &QAbstractButton::clicked, this, [this] { onClickStartRecord(); });
    connect(btnStop, &QAbstractButton::clicked, this, [this] { onClickStopRecord(); });
    connect(btnPlay, &QAbstractButton::clicked, this, [this] { onClickPlay(); });
    connect(btnDelete, &QAbstractButton::clicked, this, [this] { onClickDelete(); });
    connect(btnFolder, &QAbstractButton::clicked, this, [this] { onClickFolder(); });
    connect(btnAudioSetting, &QAbstractButton::clicked, this, [this] { onClickSettings(); });
    // Only the user's choice changes the input, never a list shown anew.
    connect(audioCombo, &QComboBox::activated, this,
            [this](int index) { mController.audioComboActivated(index); });
}

// The pending redraw captures this, so it must be cancelled before the view goes. The controller
// is then told to drop its pointer; both services are used here and must still be alive.
SondelMainView::~SondelMainView() {
    if (mRedrawTimer != 0)
        mScheduler.cancel(mRedrawTimer);
    mController.setView(nullptr);
}

// The order matters: loadUI gives the record button the frame that moveRECButtons copies, the
// ranges are set before values arrive, and the controller knows the view before its set-up runs,
// so that whatever the set-up shows can reach the controls.
void SondelMainView::makeView() {
    if (mMadeView)
        return;
    loadUI();
    moveRECButtons();
    showRECButtons(false);

    for (TimeTextField *field : {textHour, textMinute, textSecond}) {
        field->setDelegate(this);
        field->setTextFieldFocuseDelegate(this);
        field->setValidator(mFormatter);
    }
    stepperTime->setDelegate(this);
    // One range serves all three fields, the hours included. QAbstractSlider bounds values set
    // later to it.
    stepperTime->setRange(0, 59);
    stepperTime->setSingleStep(1);
    sliderVolume->setRange(0, static_cast<int>(kMaximumGain) * kVolumeSteps);
    sliderVolume->setTracking(true);
    enableButtons(true);

    for (BLevelView *meter : {levL, levR}) {
        meter->setRangeMin(-80, 20);
        meter->setLevel(-80); // silent until the first record
    }
    progressRecTime->setRangeMin(0, 100);
    audioCombo->setEditable(false);
    audioCombo->setMaxVisibleItems(5);

    mController.setView(this);
    mController.setUp();

    // Read after setUp, which brings in the saved settings; the fields filled below would
    // otherwise show the values from before.
    const RecorderSettings &settings = mController.settings();
    textRecordFolder->setText(QString::fromStdString(settings.sondelFolder));
    textHour->setTimeInt(settings.recHour);
    textMinute->setTimeInt(settings.recMinute);
    textSecond->setTimeInt(settings.recSecond);
    // The inverse of the division in sliderValueChanged: a gain of 1.25 becomes 125. Rounding
    // keeps a product that lands just under a whole step from dropping to the step below.
    sliderVolume->setValue(static_cast<int>(std::lround(settings.audioAmplify * kVolumeSteps)));
    // Connected once the saved gain is shown: only the user's moves count.
    connect(sliderVolume, &QSlider::valueChanged, this, [this] { sliderValueChanged(); });
    mMadeView = true;
}

// Gives the controls their images, tool tips and the frames the constructor left out. Record and
// stop share kRecord, since just one of them is visible at a time.
void SondelMainView::loadUI() {
    baseSkinView->setBkImagePath(ui::imagePath(QStringLiteral("base")), 0);
    const struct {
        BButton *button;
        const char *image;
        const char *tip;
        ui::Frame frame;
    } buttons[] = {
        {btnRecord, "REC", "IDS_TOOLTIP_Reocord", kRecord},
        {btnStop, "RecStop", "IDS_TOOLTIP_Stop", kRecord},
        {btnFolder, "folder", "IDS_TOOLTIP_OUTFOLDER", kFolderButton},
        {btnAudioSetting, "option", "IDS_TOOLTIP_Setting", kSetting},
        {btnPlay, "Play", "IDS_TOOLTIP_PLAY", kPlay},
        {btnDelete, "Delete", "IDS_TOOLTIP_Delete", kDelete},
    };
    for (const auto &b : buttons) {
        b.button->setImageFile(ui::imagePath(QString::fromLatin1(b.image)), QString());
        b.button->setGeometry(placed(b.frame));
        b.button->setToolTip(localized(b.tip));
    }
    audioCombo->setToolTip(localized("IDS_TOOLTIP_Input"));
    sliderVolume->setToolTip(localized("IDS_TOOLTIP_Volume"));
    for (QWidget *time : {static_cast<QWidget *>(textHour), static_cast<QWidget *>(textMinute),
                          static_cast<QWidget *>(textSecond), static_cast<QWidget *>(stepperTime)})
        time->setToolTip(localized("IDS_TOOLTIP_Time"));

    spectrumL->setBkImagePath(ui::imagePath(QStringLiteral("SpectrumL")), 0);
    spectrumR->setBkImagePath(ui::imagePath(QStringLiteral("SpectrumR")), 0);
    for (AudioSpectrumView *spectrum : {spectrumL, spectrumR})
        spectrum->setPeakBarImagePath(ui::imagePath(QStringLiteral("PeakBody")));
    const std::pair<BLevelView *, ui::Frame> meters[] = {{levL, kLevL}, {levR, kLevR}};
    for (const auto &[meter, frame] : meters) {
        meter->setLevelImagePath(ui::imagePath(QStringLiteral("LevelBar")));
        meter->setGeometry(placed(frame));
    }
    progressRecTime->setProgressImagePath(ui::imagePath(QStringLiteral("Progress")));
    progressRecTime->setGeometry(placed(kProgress));
}

// Depends on loadUI having placed btnRecord; called earlier, it would copy the button's default
// geometry.
void SondelMainView::moveRECButtons() {
    btnStop->setGeometry(btnRecord->geometry());
}

// --- What the controller shows ---

void SondelMainView::showInputs(const std::vector<std::string> &names, int selected) {
    // The old names go first, so a repeated call replaces the list instead of extending it.
    audioCombo->clear();
    for (const std::string &name : names)
        audioCombo->addItem(QString::fromStdString(name));
    // An index of -1 leaves the box with no current entry.
    audioCombo->setCurrentIndex(selected);
}

// The two buttons occupy the same place, so their visibility is switched together: with recording
// true, stop takes the place of record.
void SondelMainView::showRECButtons(bool recording) {
    btnRecord->setVisible(!recording);
    btnStop->setVisible(recording);
}

// The record and stop buttons, the volume slider and the table are left out: disabling the rest
// still lets the user stop, change the gain and select a row.
void SondelMainView::enableButtons(bool enabled) {
    for (QWidget *control : std::initializer_list<QWidget *>{
             btnAudioSetting, audioCombo, textRecordFolder, btnFolder, textHour, textMinute,
             textSecond, stepperTime, btnPlay, btnDelete})
        control->setEnabled(enabled);
}

// The three texts arrive already formatted; progress is a number on the bar's scale of 0 to 100
// set in makeView.
void SondelMainView::showRecordStatus(const RecordStatus &status) {
    textTimeStatus->setText(QString::fromStdString(status.time));
    textPercentStatus->setText(QString::fromStdString(status.percent));
    textKBStatus->setText(QString::fromStdString(status.kilobytes));
    progressRecTime->setValue(status.progress);
}

void SondelMainView::showLevels(const MeterLevels &levels) {
    levL->setLevel(levels.left);
    levR->setLevel(levels.right);
    spectrumL->setAudioGraphData(levels.bandsLeft);
    spectrumR->setAudioGraphData(levels.bandsRight);
}

// The widget is rebuilt before the row is selected, because selecedTableViewRow checks against the
// widget's row count and rebuilding clears any selection. The path is also kept apart from the
// table, so deleting the row does not lose it.
void SondelMainView::addFileList(const std::string &path) {
    mLastRecording = path;
    const int row = mTable.addFileList(path);
    reloadTable();
    selecedTableViewRow(row);
}

// --- The user's actions ---

void SondelMainView::onClickStartRecord() {
    mController.onClickStartRecord(textHour->intValue(), textMinute->intValue(),
                                   textSecond->intValue());
}

void SondelMainView::onClickStopRecord() {
    mController.onClickStopRecord();
}

void SondelMainView::sliderValueChanged() {
    // The cast comes before the division, so 125 gives a gain of 1.25; integer division would give
    // 1.
    mController.sliderValueChanged(static_cast<float>(sliderVolume->value()) / kVolumeSteps);
}

// Runs the chooser to its end and changes nothing when it is cancelled or returns no selection.
// The emptiness check also guards constFirst, which needs at least one entry.
void SondelMainView::onClickFolder() {
    QFileDialog panel(window(), localized("Choose a file object"),
                      QString::fromStdString(mController.getRecordingFolder()));
    panel.setObjectName(QStringLiteral("folderPanel"));
    panel.setFileMode(QFileDialog::Directory);
    // Qt's own dialog is requested in place of the platform's, and a chosen symbolic link keeps
    // its own path instead of its target's.
    panel.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                     QFileDialog::DontUseNativeDialog);
    panel.setLabelText(QFileDialog::Accept, localized("Choose"));
    panel.setWindowModality(Qt::WindowModal);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    const QString folder = panel.selectedFiles().constFirst();
    mController.setRecordingFolder(folder.toStdString());
    textRecordFolder->setText(folder);
}

void SondelMainView::onClickSettings() {
    const RecorderSettings &settings = mController.settings();
    SettingWindow dialog(mController, window());
    // Must precede windowDidLoad, which sets the check box and level slider from this state. The
    // result of exec can be ignored, as the dialog passes each change to the controller while it
    // is open.
    dialog.setNoiseReductionDo(settings.bDoNoiseReduction != 0, settings.noiseReductionLevel);
    // Filled before it is measured, so that it is centred at its size.
    dialog.windowDidLoad();
    dialog.adjustSize();
    dialog.setGeometry(
        QRect(ui::centredOrigin(window()->geometry(), dialog.size()), dialog.size()));
    dialog.raise();
    dialog.activateWindow();
    dialog.exec();
}

void SondelMainView::onHelp() {
    ui::openHelpLink(mWorkspace, ui::currentProductWebCode());
}

void SondelMainView::onAbout() {
    ui::OpenAboutWindow(window());
}

// --- The table ---

void SondelMainView::reloadTable() {
    // Refers to the table's own list, so mTable must not be changed while the rows are being
    // filled.
    const std::vector<RecordingEntry> &entries = mTable.tableContents();
    // Deletes the old cells but keeps the headers, whose identifiers the loop below needs. The
    // selection is lost too, so callers select a row again afterwards.
    tableView->clearContents();
    tableView->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < tableView->rowCount(); ++row) {
        for (int column = 0; column < tableView->columnCount(); ++column) {
            const std::string identifier = tableView->horizontalHeaderItem(column)
                                               ->data(Qt::UserRole)
                                               .toString()
                                               .toStdString();
            auto *cell = new QTableWidgetItem(QString::fromStdString(
                RecordingTable::cellText(entries[static_cast<size_t>(row)], identifier)));
            if (identifier != kFileCell)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table widget takes ownership of the cell here and deletes it at the next
            // clearContents.
            tableView->setItem(row, column, cell);
        }
    }
}

// A negative row is what selectedRow gives with nothing selected, and is ignored. The returned
// next counts in the shortened list, so it is applied after reloadTable; a negative one means no
// row is to be selected.
void SondelMainView::deleteFileListRow(int row) {
    if (row < 0)
        return;
    const int next = mTable.deleteFileListRow(row);
    reloadTable();
    if (next >= 0)
        selecedTableViewRow(next);
    else
        tableView->clearSelection();
}

void SondelMainView::playFileListRow(int row) {
    mTable.playFileListRow(row);
}

void SondelMainView::selecedTableViewRow(int row) {
    if (row < 0 || row >= tableView->rowCount())
        return;
    tableView->clearSelection();
    tableView->selectRow(row);
    // The item exists for any row that passed the check, because reloadTable fills every cell.
    tableView->scrollToItem(tableView->item(row, 0));
}

int SondelMainView::selectedRow() const {
    // selectedRows lists rows selected across all columns, which SelectRows behaviour ensures;
    // single selection leaves at most one.
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

// --- The time fields ---

TimeTextField *SondelMainView::focusTextField() const {
    // This is the focus of the whole application, so the result is null while another control or
    // another window's widget has it.
    QWidget *focused = QApplication::focusWidget();
    for (TimeTextField *field : {textHour, textMinute, textSecond})
        if (focused == field)
            return field;
    return nullptr;
}

// The timer id is cleared first, as this timer has fired and must not be cancelled later. Focus is
// looked up now, not when the redraw was requested, so the colours match where it has settled;
// with no time field focused, all three become normal.
void SondelMainView::redrawTextfield() {
    mRedrawTimer = 0;
    const TimeTextField *focused = focusTextField();
    for (TimeTextField *field : {textHour, textMinute, textSecond})
        setFieldColour(field, field == focused ? focusColour() : normalColour());
}

// Restarts the wait, so a burst of requests ends in one redraw: calls at 0 and 150 ms lead to a
// single run at about 350 ms. An id of 0 stands for no pending timer.
void SondelMainView::delayRedrawTextField() {
    if (mRedrawTimer != 0)
        mScheduler.cancel(mRedrawTimer);
    mRedrawTimer = mScheduler.scheduleAfter(kRedrawDelay, [this] { redrawTextfield(); });
}

// The stepper follows just the focused field, so a notice from another field cannot overwrite its
// value. Setting the stepper does not write back, since stepperUpdateData is called on mouse
// release.
void SondelMainView::textFieldFocus(TimeTextField *field) {
    delayRedrawTextField();
    if (field == focusTextField())
        stepperTime->setValue(field->intValue());
}

// Returning true claims the command, which keeps its default effect from happening; false leaves
// other commands to the field. Tab is claimed too, but still asks for a redraw.
bool SondelMainView::controlTextViewDoCommandBySelector(TimeTextField *, TextCommand command) {
    switch (command) {
    case TextCommand::InsertNewline:
    case TextCommand::MoveUp:
    case TextCommand::MoveDown:
        return true;
    case TextCommand::InsertTab:
        delayRedrawTextField();
        return true;
    default:
        return false;
    }
}

// Works because the stepper refuses focus, leaving the clicked-into field focused. With 7 in that
// field, a press up moves the stepper to 8 and the release writes 8; without a focused field
// nothing is written.
void SondelMainView::stepperUpdateData(TimeStepper *) {
    if (TimeTextField *field = focusTextField())
        field->setTimeInt(stepperTime->value());
}

} // namespace sondel
