/*
 * Runs the wizard as a small state machine whose state is mSelectViewID. onNext and onBack go
 * through moveOn, which lets the current page act, asks it for a target ID and calls activeView if
 * the target differs; activeView swaps the pages and sends the callbacks. Requests from the pages
 * arrive through the WizardFrame methods and pass to the view or the services. awakeFromNib must
 * run first, and after myDeleteObject the page list is empty, so page lookups find nothing and
 * moves end early.
 */
#include "Tavrel/Wizard/TamrinoMainLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/process_exit.h"
#include "Platform/app/program_info.h"
#include "Tavrel/Common/HelpLink.h"
#include "Tavrel/Device/TQ500/alog.h"

namespace tavrel {

std::string pageBackgroundName(int32_t viewID) {
    switch (viewID) {
    case kPageSource:
    case kPageCable:
    case kPageDriverMissing:
        return "SubStep1";
    case kPageConnection:
    case kPageNoDevice:
        return "SubStep3";
    case kPageTimeAndFolder:
        return "SubStep4";
    case kPageRecordTQ500:
    case kPageRecordCapture:
        return "SubStep5";
    case kPagePlayback:
        return "SubStep6";
    // An empty name makes the page draw no background.
    default:
        return {};
    }
}

std::string headerText(const std::string &title, const std::string &step) {
    return platform::localizedString("Step") + " " + step + ". " + title;
}

// Progress lights up to n: 3 lights markers 1 to 3, and 5 leaves only the sixth dark. Both 6 and 7
// light all six; any other value, such as 0 or 8, lights none.
bool stepMarkerOn(int32_t n, int m) {
    if (n >= 1 && n <= 5)
        return m <= n;
    return n == 6 || n == 7;
}

std::string menuProductName(const std::string &title) {
    static const std::string kTrademark = "ZAVRIK™ Palindor";
    static const std::string kRegistered = "ZAVRIK® Palindor";
    std::string result = title;
    for (std::size_t at = result.find(kTrademark); at != std::string::npos;
         at = result.find(kTrademark, at + kRegistered.size()))
        result.replace(at, kTrademark.size(), kRegistered);
    return result;
}

TamrinoMainLogic::TamrinoMainLogic(WizardFrameView &view, Services services)
    : mView(view), mServices(std::move(services)) {}

TamrinoMainLogic::~TamrinoMainLogic() {
    // Does nothing when the owner has already torn the wizard down; otherwise mView must still be
    // alive here.
    myDeleteObject();
}

void TamrinoMainLogic::awakeFromNib(std::vector<BaseViewLogic *> pages) {
    alogf("======== Start KTW ========");
    alogf("version : %s", platform::programInfo().shortVersion.c_str());
    mViewArray = std::move(pages);
    // A loop of its own, so that all pages share the frame's state before any of them sets itself
    // up. In a single loop, a page that reached another page would find it without a frame.
    for (BaseViewLogic *page : mViewArray)
        page->setParent(this);
    for (BaseViewLogic *page : mViewArray)
        page->awakeFromNib();

    // These defaults come after the pages' set-up and replace any header or button state set
    // there. The first page's onSetActive runs last and can still change them.
    setStepMarker(1);
    setHeaderTitle(platform::localizedString("Title_1"), "1");
    EnableBackBtn(false);
    EnableNextBtn(true);
    setToolTipBackBtn(platform::localizedString("TOOLTIP_Back"));
    setToolTipNextBtn(platform::localizedString("TOOLTIP_Next"));
    onActiveView();
}

BaseViewLogic *TamrinoMainLogic::getCurrentActiveView() const {
    // Compares the IDs the pages report now, not their positions, so a setViewID call takes effect
    // at the next lookup.
    for (BaseViewLogic *page : mViewArray)
        if (page->getViewID() == mSelectViewID)
            return page;
    return nullptr;
}

void TamrinoMainLogic::activeView(int32_t viewID) {
    // The old page is told before mSelectViewID changes, so it still finds itself current during
    // onKillActive.
    if (BaseViewLogic *current = getCurrentActiveView())
        current->onKillActive();
    mSelectViewID = viewID;
    BaseViewLogic *next = nullptr;
    for (std::size_t i = 0; i < mViewArray.size(); ++i) {
        const bool shown = mViewArray[i]->getViewID() == viewID;
        mView.setPageShown(i, shown);
        // Should two pages share an ID, both are shown but only the first gets onSetActive, in
        // line with getCurrentActiveView.
        if (shown && !next)
            next = mViewArray[i];
    }
    // Must stay the last step: onSetActive may switch pages again, and anything done after it
    // would disturb that newer switch.
    if (next)
        next->onSetActive();
}

void TamrinoMainLogic::onActiveView() {
    activeView(mSelectViewID);
}

void TamrinoMainLogic::onNext() {
    moveOn(&BaseViewLogic::onDoNext, &BaseViewLogic::getNextViewID);
}

void TamrinoMainLogic::onBack() {
    mView.setStepMarkerEnabled(1, false);
    moveOn(&BaseViewLogic::onDoBack, &BaseViewLogic::getBackViewID);
}

void TamrinoMainLogic::moveOn(void (BaseViewLogic::*step)(), int32_t (BaseViewLogic::*target)()) {
    // The member pointers call virtually, so the page's override runs. If the step itself changes
    // pages, the page then current is the one asked for the target.
    if (BaseViewLogic *page = getCurrentActiveView())
        (page->*step)();
    // The step may have ended the wizard (a Finish button): look again.
    BaseViewLogic *page = getCurrentActiveView();
    if (!page)
        return;
    const int32_t id = (page->*target)();
    // A page refuses to move by answering its own ID: page 4 answering 4 stays active and gets no
    // onKillActive.
    if (id != mSelectViewID)
        activeView(id);
}

void TamrinoMainLogic::onHelp() {
    ui::openHelpLink(mServices.workspace);
}

void TamrinoMainLogic::onAbout() {
    if (mServices.openAbout)
        mServices.openAbout();
}

void TamrinoMainLogic::myDeleteObject() {
    if (mTornDown)
        return;
    // Set before any callback, so a page that calls Exit from its onKillActive does not start a
    // second teardown.
    mTornDown = true;
    // The page still has its frame here, so it can use the shared state and the services while it
    // stops its work.
    if (BaseViewLogic *current = getCurrentActiveView())
        current->onKillActive();
    // Cut off before the release: deletion is deferred, and a page still living must not call a
    // frame that may be gone. Its services then do nothing.
    for (BaseViewLogic *page : mViewArray)
        page->setParent(nullptr);
    mViewArray.clear();
    mView.releasePages();
    alogf("$$======  End KTW  ========");
}

void TamrinoMainLogic::Exit() {
    // Comes first so that the current page can finish its work before the process ends.
    myDeleteObject();
    // A supplied endProcess may return; the caller then goes on with the wizard already torn down.
    if (mServices.endProcess)
        mServices.endProcess(0);
    else
        platform::exitProcess(0);
}

void TamrinoMainLogic::EnableBackBtn(bool enabled) {
    mView.setBackEnabled(enabled);
}

void TamrinoMainLogic::EnableNextBtn(bool enabled) {
    mView.setNextEnabled(enabled);
}

void TamrinoMainLogic::ShowBackBtn(bool shown) {
    mView.setBackShown(shown);
}

void TamrinoMainLogic::setHeaderTitle(const std::string &title, const std::string &step) {
    mView.setHeaderText(headerText(title, step));
}

void TamrinoMainLogic::setStepMarker(int32_t marker) {
    // Writes all six each time, so going from 4 back to 2 also turns markers 3 and 4 off.
    for (int m = 1; m <= 6; ++m)
        mView.setStepMarkerOn(m, stepMarkerOn(marker, m));
}

void TamrinoMainLogic::setImageNextBtn(const std::string &imageName) {
    // The view's answer is dropped: a name without an image just leaves the button as it was.
    mView.setNextImage(imageName);
}

void TamrinoMainLogic::setToolTipNextBtn(const std::string &text) {
    mView.setNextToolTip(text);
}

void TamrinoMainLogic::setToolTipBackBtn(const std::string &text) {
    mView.setBackToolTip(text);
}

int TamrinoMainLogic::ShowAlertMessage(const std::string &message, bool yesNo) {
    return mServices.alerts.ShowAlertMessage(message, yesNo);
}

} // namespace tavrel
