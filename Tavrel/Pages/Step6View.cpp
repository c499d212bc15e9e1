/*
 * Builds the page's widgets in fixed frames and connects them to mLogic, which does the work.
 * Clicks go straight to Step6ViewLogic methods through member pointers; the answers come back
 * through mOutlets, whose widget pointers are filled in while the page is being built. The
 * picture, the hint and the drag field lie on top of each other over the same area, so their
 * stacking order matters. The hand-off card takes its icons and some of its texts from the logic's
 * hand-off object, so mLogic has to exist before the card is made.
 */
#include "Tavrel/Pages/Step6View.h"

#include "Platform/app/localization.h"
#include "Tavrel/AV/MediaPlayerView.h"
#include "Tavrel/AV/PlayerThumbnail.h"
#include "Tavrel/Common/Images.h"
#include "Tavrel/Common/Placement.h"
#include "Tavrel/Pages/Handoff/HandoffIcons.h"
#include "Tavrel/Pages/WizardPages.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QToolButton>

namespace tavrel {

namespace {

QString localized(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

// Converts a rectangle measured from the page's bottom edge to Qt's top-left coordinates, rounded
// to whole pixels. Frames that are already top-left, such as the card constants below, must not go
// through it.
QRect onPage(const QRectF &bottomLeft) {
    return ui::topLeft(bottomLeft, kStep6PageHeight).toRect();
}

// A label of the page's cards: black text of that size.
QLabel *cardLabel(QWidget *page, const char *name, const QString &text, int pixelSize,
                  const QRect &frame, Qt::Alignment alignment) {
    // The page is the label's Qt parent and deletes it; callers keep the pointer only to change
    // the text.
    auto *label = new QLabel(text, page);
    label->setObjectName(QString::fromLatin1(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(alignment);
    // Longer translations break into further lines, but the frame does not grow with them.
    label->setWordWrap(true);
    label->setGeometry(frame);
    return label;
}

// The time labels and seek buttons in the card under the picture, and the
// hand-off card beside it (top-left page coordinates, as SubStep6 draws
// the cards).
constexpr QRect kTimeTextFrame{34, 294, 140, 24};
constexpr QRect kDurationTextFrame{206, 294, 140, 24};
constexpr int kSeekButtonsTop = 324;
constexpr QSize kSeekButtonSize{36, 30};
constexpr int kSeekButtonGap = 10;
constexpr QRect kLibraryHeadingFrame{384, 30, 164, 40};
constexpr int kHandoffRowsTop = 78;
// The four rows start at 78, 136, 194 and 252. A fifth would start at 310 and run into the info
// text, which begins at 312.
constexpr int kHandoffRowStep = 58;
constexpr int kHandoffButtonLeft = 386;
constexpr int kHandoffCaptionLeft = 444;
constexpr int kHandoffCaptionWidth = 108;
constexpr QRect kInfoTextFrame{384, 312, 164, 46};

} // namespace

// The rectangles leave out a strip 50 high along the whole width and a column 60 wide that ends
// 135 short of the far edge. For a field of 320 by 240 they are (0, 50, 210, 190), (270, 50, 50,
// 190) and (210, 105, 60, 135), so x 210 to 270 is free between y 50 and 105. A field less than
// 110 wide would give the first one a negative width.
std::vector<QRectF> step6DragBounds(QSizeF field) {
    const float w = float(field.width());
    const float h = float(field.height());
    return {QRectF(0, 50, w - 110, h - 50), QRectF(w - 50, 50, 50, h - 50),
            QRectF(w - 110, h - 135, 60, 135)};
}

// Works in bottom-left coordinates, so adding 60 to y raises the label's lower edge. The upper
// edge ends up heightReduction - 60 below the player's: a reduction of 80 puts it 20 below. As the
// text is aligned to the top, the reduction decides where it begins.
QRectF hintLabelFrame(const QRectF &player, HintLabelStyle style) {
    return {player.x() + 10, player.y() + 60, player.width() - 20,
            player.height() - style.heightReduction};
}

// BaseView receives a reference to mLogic before that member is constructed, so its constructor
// may keep the reference but not use it. Members are initialised in the order of their
// declaration, and mLogic needs mOutlets, mPlayers and mDesktop, so it has to be declared after
// them.
Step6View::Step6View(const PageContext &context)
    : BaseView(mLogic), mDesktop(context.alerts, context.workspace),
      playerView(new MediaPlayerView(this)), mPlayers(*playerView),
      mLogic({mOutlets, mPlayers, mDesktop.services(), userMoviesFolder()}) {
    playerView->setObjectName(QStringLiteral("playerView"));
    playerView->setGeometry(onPage(kPlayerViewFrame));
    makeDragField(kPlayerViewFrame);
    makeTimeControls();
    makeHandoffCard();
}

Step6View::~Step6View() {
    // The child widgets are deleted by the QWidget base, after this class's own part is gone.
    // Without this line the drag field would hold a delegate that no longer exists in the
    // meantime.
    dragView->setDelegate(nullptr);
}

void Step6View::makeDragField(const QRectF &player) {
    dragView = new MyDragDropView(this);
    dragView->setObjectName(QStringLiteral("dragView"));
    dragView->setGeometry(onPage(player));
    // The bounds are computed from the field's size alone and are relative to the field, not to
    // the page.
    for (const QRectF &bound : step6DragBounds(player.size()))
        dragView->addDragBound(bound);
    dragView->setDelegate(this);

    // Font size and height reduction depend on the language, so the hint's frame has to be worked
    // out after the style is known.
    const HintLabelStyle style = hintLabelStyle(platform::currentLanguage());
    infoText = new QLabel(localized("Drag_Drop_TEXT"), this);
    infoText->setObjectName(QStringLiteral("infoText"));
    infoText->setGeometry(onPage(hintLabelFrame(player, style)));
    QPalette palette = infoText->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    infoText->setPalette(palette);
    QFont font = infoText->font();
    font.setPixelSize(style.fontSize);
    infoText->setFont(font);
    infoText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    infoText->setWordWrap(true);
    // Mouse events pass through the label as if it were not there.
    infoText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *shadow = new QGraphicsDropShadowEffect(infoText);
    shadow->setBlurRadius(2);
    shadow->setOffset(2, 2); // right and down
    shadow->setColor(Qt::black);
    infoText->setGraphicsEffect(shadow);

    // From the bottom: the picture, the label, the drag field.
    infoText->stackUnder(dragView);
    // The label is made after the drag field and would otherwise cover it, which is why the order
    // is set explicitly.
    playerView->stackUnder(infoText);
    // From here on the logic's calls reach the hint and the drag field; before this they do
    // nothing.
    mOutlets.hint = infoText;
    mOutlets.dragView = dragView;
}

QToolButton *Step6View::addButton(const char *name, const QString &image, const char *toolTip,
                                  const QRect &frame, void (Step6ViewLogic::*action)()) {
    auto *button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(frame);
    button->setAutoRaise(true);
    const QImage picture = ui::image(image);
    // A missing image leaves a button without an icon that still works. Otherwise the icon is
    // shown at the image's own size.
    if (!picture.isNull()) {
        button->setIcon(QIcon(QPixmap::fromImage(picture)));
        button->setIconSize(picture.size());
    }
    if (toolTip)
        button->setToolTip(localized(toolTip));
    // The action is captured by value, and with this as the context object Qt drops the connection
    // when the view goes.
    connect(button, &QToolButton::clicked, this, [this, action] { (mLogic.*action)(); });
    return button;
}

void Step6View::makeTimeControls() {
    mOutlets.timeText = cardLabel(this, "mTimeText", QStringLiteral("0:00:00"), 15, kTimeTextFrame,
                                  Qt::AlignLeft | Qt::AlignVCenter);
    mOutlets.durationText = cardLabel(this, "mDurationText", QStringLiteral("0:00:00"), 15,
                                      kDurationTextFrame, Qt::AlignRight | Qt::AlignVCenter);
    struct Seek {
        const char *name;
        const char *image;
        const char *toolTip;
        void (Step6ViewLogic::*action)();
    };
    const Seek buttons[] = {
        {"firstButton", "PB_First", "TOOLTIP_First", &Step6ViewLogic::onFirst},
        {"backwardButton", "PB_Backward", "TOOLTIP_Backward", &Step6ViewLogic::onBackward},
        {"playButton", "PB_Play", "TOOLTIP_Play", &Step6ViewLogic::onPlay},
        {"stopButton", "PB_Stop", "TOOLTIP_Pause", &Step6ViewLogic::onStop},
        {"forwardButton", "PB_Forward", "TOOLTIP_Forward", &Step6ViewLogic::onForward},
        {"endButton", "PB_End", "TOOLTIP_End", &Step6ViewLogic::onEnd},
    };
    const int count = int(std::size(buttons));
    // Six buttons of 36 and five gaps of 10 make 266. In a player 320 wide the row would start 27
    // from its left edge. The count comes from the table, so a new entry keeps the row centred.
    const int rowWidth = count * kSeekButtonSize.width() + (count - 1) * kSeekButtonGap;
    const QRect player = onPage(kPlayerViewFrame);
    int left = player.left() + (player.width() - rowWidth) / 2;
    for (const Seek &seek : buttons) {
        addButton(seek.name, QString::fromLatin1(seek.image), seek.toolTip,
                  QRect(QPoint(left, kSeekButtonsTop), kSeekButtonSize), seek.action);
        left += kSeekButtonSize.width() + kSeekButtonGap;
    }
}

void Step6View::makeHandoffCard() {
    Step6Handoff &handoff = mLogic.handoff();
    cardLabel(this, "libraryHeading", localized("STEP6_TEXT_LIBRARY"), 14, kLibraryHeadingFrame,
              Qt::AlignLeft | Qt::AlignVCenter);
    // These buttons are not made by addButton because their pictures are ready images, drawn at
    // one common icon size instead of their own.
    struct Row {
        const char *button;
        const char *caption;
        QString captionText;
        QImage icon;
        void (Step6ViewLogic::*action)();
    };
    const Row rows[] = {
        {"mBtnIMovie", "editorCaption", localized("STEP6_BTN_Editor"),
         handoffIconImage(handoff.getiMoiveIcon()), &Step6ViewLogic::oniMovie},
        {"mBtnITunes", "mITunesText",
         QString::fromStdString(handoff.updateText(platform::localizedString("STEP6_BTN_Library"))),
         handoffIconImage(handoff.getiTunesOrTVicon()), &Step6ViewLogic::oniTunes},
        {"mBtnIDVD", "dvdCaption", localized("STEP6_BTN_DVD"),
         handoffIconImage(handoff.getiDVDIcon()), &Step6ViewLogic::oniDVD},
        {"folderButton", "folderCaption", localized("STEP6_BTN_Folder"),
         ui::image(QStringLiteral("HandoffFolder")), &Step6ViewLogic::onSaveAsFile},
    };
    int top = kHandoffRowsTop;
    for (const Row &row : rows) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(row.button));
        button->setGeometry(kHandoffButtonLeft, top, kHandoffIconSize, kHandoffIconSize);
        button->setAutoRaise(true);
        // Without an icon the row still has its button, tooltip and caption.
        if (!row.icon.isNull()) {
            button->setIcon(QIcon(QPixmap::fromImage(row.icon)));
            button->setIconSize(QSize(kHandoffIconSize, kHandoffIconSize));
        }
        button->setToolTip(row.captionText);
        // Copied out of the row, because the table is gone when this function returns while the
        // click handler lives on.
        const auto action = row.action;
        connect(button, &QToolButton::clicked, this, [this, action] { (mLogic.*action)(); });
        cardLabel(this, row.caption, row.captionText, 13,
                  QRect(kHandoffCaptionLeft, top, kHandoffCaptionWidth, kHandoffIconSize),
                  Qt::AlignLeft | Qt::AlignVCenter);
        top += kHandoffRowStep;
    }
    cardLabel(
        this, "mInfoText",
        QString::fromStdString(handoff.updateText(platform::localizedString("STEP6_TEXT_INFO"))),
        11, kInfoTextFrame, Qt::AlignLeft | Qt::AlignTop);
}

// Asks the logic for its player on each call, so the picture comes from the player in use at that
// moment.
QImage Step6View::getThumbnail() {
    return playerThumbnail(MediaPlaybackPlayers::mediaPlayerOf(mLogic.player()));
}

// The logic is constructed before the labels, so the pointer can still be null; such a call is
// dropped and the label starts with its initial 0:00:00.
void Step6View::Outlets::setTimeText(const std::string &text) {
    if (timeText)
        timeText->setText(QString::fromStdString(text));
}

void Step6View::Outlets::setDurationText(const std::string &text) {
    if (durationText)
        durationText->setText(QString::fromStdString(text));
}

void Step6View::Outlets::setHintShown(bool shown) {
    if (hint)
        hint->setVisible(shown);
}

// The optional is handed on unchanged, so an empty one reaches the drag field too.
void Step6View::Outlets::setDragFile(const std::optional<std::string> &path) {
    if (dragView)
        dragView->setDragFile(path);
}

} // namespace tavrel
