/*
 * Builds the wizard's widgets and carries out what TamrinoMainLogic decides. Button clicks go to
 * mLogic, which runs the page's step and calls back through the private WizardFrameView methods to
 * show pages, light markers and set the buttons. The constructor makes only the fixed parts;
 * awakeFromNib must follow to make the pages and activate the first. The widgets in mPages and the
 * logic's page list share one order, and releasePages empties mPages at the teardown.
 */
#include "Tavrel/Wizard/TamrinoMain.h"

#include "Tavrel/Common/Images.h"
#include "Tavrel/Common/Placement.h"
#include "Tavrel/Wizard/WizardImageButton.h"

#include <QLabel>
#include <QMenu>

namespace tavrel {

namespace {

// The frame's layout, bottom-left frames in the 600 x 520 frame (the
// background "base" is drawn for it).
constexpr ui::Frame kHeaderFrame{32, 464, 536, 44};
// Heights count from the bottom: the container spans y 74 to 454, which leaves 20 above the
// buttons (20 to 54) and 10 below the header (from 464).
constexpr ui::Frame kSubViewFrame{10, 74, 580, 380};
constexpr ui::Frame kBackFrame{364, 20, 104, 34};
constexpr ui::Frame kNextFrame{480, 20, 104, 34};
// Marker i starts at x = 24 + 44 * i: the first at 24, the sixth at 244. It ends at 276, clear of
// the Back button at 364.
constexpr int kMarkerX = 24, kMarkerStep = 44, kMarkerY = 21, kMarkerSize = 32;

// The pages' names, by page ID.
constexpr const char *kPageNames[kPageCount] = {
    "mStep1View",           "mStep2View", "mStep3View",   "mNoDeviceView", "mStep4View",
    "mNoDeviceInstallView", "mStep5View", "mStep5ViewAV", "mStep6View"};

QString text(const std::string &utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

TamrinoMain::TamrinoMain(PageMaker makePage, TamrinoMainLogic::Services services, QWidget *parent)
    : QWidget(parent), mMakePage(std::move(makePage)), mSubView(new QWidget(this)),
      mTitle(new QLabel(this)), mGobackBtn(new WizardImageButton(this)),
      mNextBtn(new WizardImageButton(this)), mLogic(*this, std::move(services)) {
    setObjectName(QStringLiteral("mBase"));
    setFixedSize(kWidth, kHeight);
    mSubView->setObjectName(QStringLiteral("mSubView"));
    mSubView->setGeometry(ui::topLeft(kSubViewFrame, kHeight));

    mTitle->setObjectName(QStringLiteral("mTitle"));
    mTitle->setGeometry(ui::topLeft(kHeaderFrame, kHeight));
    mTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWizardTextStyle(*mTitle);
    mBackground.setImageName(QStringLiteral("base"));

    mGobackBtn->setObjectName(QStringLiteral("mGobackBtn"));
    mGobackBtn->setGeometry(ui::topLeft(kBackFrame, kHeight));
    mGobackBtn->setImage(ui::image(QStringLiteral("BT_Back")));
    mNextBtn->setObjectName(QStringLiteral("mNextBtn"));
    mNextBtn->setGeometry(ui::topLeft(kNextFrame, kHeight));
    mNextBtn->setImage(ui::image(QStringLiteral("BT_Next")));
    // A user's click takes the same path as a page's onClickBackBtn or onClickNextBtn. With this
    // as the context object, Qt drops the connections when the frame goes.
    connect(mGobackBtn, &QAbstractButton::clicked, this, [this] { mLogic.onBack(); });
    connect(mNextBtn, &QAbstractButton::clicked, this, [this] { mLogic.onNext(); });

    for (int i = 0; i < 6; ++i) {
        auto *marker = new WizardImageButton(this);
        marker->setObjectName(QStringLiteral("mStepIndicator%1").arg(i + 1));
        marker->setGeometry(ui::topLeft(
            ui::Frame{kMarkerX + kMarkerStep * i, kMarkerY, kMarkerSize, kMarkerSize}, kHeight));
        // Checked means lit, and only setStepMarkerOn changes it: the markers let mouse events
        // through, so a click cannot toggle one.
        marker->setCheckable(true);
        marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        marker->setImage(ui::image(QStringLiteral("Marker%1_Off").arg(i + 1)));
        marker->setCheckedImage(ui::image(QStringLiteral("Marker%1_On").arg(i + 1)));
        mStepIndicators[static_cast<std::size_t>(i)] = marker;
    }
}

TamrinoMain::~TamrinoMain() {
    // Run here, while the frame and its members are whole, because the teardown calls back into
    // releasePages. The logic's own destructor then finds the work done.
    mLogic.myDeleteObject();
}

void TamrinoMain::awakeFromNib() {
    std::vector<BaseViewLogic *> list;
    for (int32_t id = 0; id < kPageCount; ++id) {
        // An empty maker and a maker that answers nullptr both lead to a plain page, so each ID
        // from 0 to 8 gets a widget and the indexes have no gaps.
        BaseView *page = mMakePage ? mMakePage(id) : nullptr;
        if (!page)
            page = new PlainPage(id);
        // A name the maker has set is kept.
        if (page->objectName().isEmpty())
            page->setObjectName(QString::fromLatin1(kPageNames[id]));
        page->setBkImageName(
            text(pageBackgroundName(id == kPageRecordCapture ? kPageRecordTQ500 : id)));
        page->setParent(mSubView);
        page->setGeometry(mSubView->rect());
        // Qt shows children along with their parent unless they were hidden explicitly, so without
        // this the pages could all appear with the frame.
        page->hide();
        // Both lists grow together: the logic passes its list index to setPageShown, which uses it
        // in mPages.
        mPages.emplace_back(page);
        list.push_back(&page->logic());
    }
    // Last, because it activates page 0 and so needs mPages complete.
    mLogic.awakeFromNib(std::move(list));
}

std::vector<BaseView *> TamrinoMain::pages() const {
    std::vector<BaseView *> result;
    // QPointer turns null when a page is deleted elsewhere; such a page is left out, so a position
    // here need not equal its page ID.
    for (const QPointer<BaseView> &page : mPages)
        if (page)
            result.push_back(page);
    return result;
}

void TamrinoMain::setMenuProductName(QMenu *menu) {
    for (QAction *item : menu->actions())
        item->setText(text(menuProductName(item->text().toStdString())));
}

void TamrinoMain::paintEvent(QPaintEvent *) {
    mBackground.paint(*this);
}

void TamrinoMain::setHeaderText(const std::string &header) {
    mTitle->setText(text(header));
}

void TamrinoMain::setStepMarkerOn(int marker, bool on) {
    // Markers count from 1, the array from 0. A marker outside 1 to 6 makes at() throw: 0 becomes
    // -1, which wraps to a huge index.
    mStepIndicators.at(static_cast<std::size_t>(marker - 1))->setChecked(on);
}

void TamrinoMain::setStepMarkerEnabled(int marker, bool enabled) {
    mStepIndicators.at(static_cast<std::size_t>(marker - 1))->setEnabled(enabled);
}

void TamrinoMain::setBackEnabled(bool enabled) {
    mGobackBtn->setEnabled(enabled);
}

void TamrinoMain::setNextEnabled(bool enabled) {
    mNextBtn->setEnabled(enabled);
}

void TamrinoMain::setBackShown(bool shown) {
    mGobackBtn->setVisible(shown);
}

bool TamrinoMain::setNextImage(const std::string &imageName) {
    const QImage image = ui::image(text(imageName));
    // For an unknown name the button keeps the image it has.
    if (image.isNull())
        return false;
    mNextBtn->setImage(image);
    return true;
}

void TamrinoMain::setNextToolTip(const std::string &tip) {
    mNextBtn->setToolTip(text(tip));
}

void TamrinoMain::setBackToolTip(const std::string &tip) {
    mGobackBtn->setToolTip(text(tip));
}

void TamrinoMain::setPageShown(std::size_t index, bool shown) {
    // The bounds check makes a call after releasePages, when the list is empty, do nothing.
    if (index < mPages.size() && mPages[index])
        mPages[index]->setVisible(shown);
}

void TamrinoMain::releasePages() {
    for (QPointer<BaseView> &page : mPages) {
        if (!page)
            continue;
        page->hide();
        // Deferred because a page's own click handler may still be on the stack when it ends the
        // wizard. The page stays a child of mSubView, so Qt deletes it with the frame if that goes
        // first.
        page->deleteLater();
    }
    mPages.clear();
}

} // namespace tavrel
