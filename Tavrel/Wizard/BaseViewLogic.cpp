/*
 * Passes a page's requests on to its frame and drops them while pParent is null, so a page also
 * works alone. The recording folder and file name go through state(), which picks the frame's
 * shared state or the page's own. Next and Back requests come back round: the frame answers them
 * by calling the current page's contract methods.
 */
#include "Tavrel/Wizard/BaseViewLogic.h"

#include "Tavrel/Common/RecordingNames.h"

namespace tavrel {

void BaseViewLogic::EnableBackBtn(bool enabled) {
    if (pParent)
        pParent->EnableBackBtn(enabled);
}

void BaseViewLogic::EnableNextBtn(bool enabled) {
    if (pParent)
        pParent->EnableNextBtn(enabled);
}

void BaseViewLogic::ShowBackBtn(bool shown) {
    if (pParent)
        pParent->ShowBackBtn(shown);
}

void BaseViewLogic::setStepTitle(const std::string &title, const std::string &step,
                                 int32_t marker) {
    if (!pParent)
        return;
    pParent->setHeaderTitle(title, step);
    pParent->setStepMarker(marker);
}

void BaseViewLogic::setImageNextBtn(const std::string &imageName) {
    if (pParent)
        pParent->setImageNextBtn(imageName);
}

void BaseViewLogic::setToolTipNextBtn(const std::string &text) {
    if (pParent)
        pParent->setToolTipNextBtn(text);
}

void BaseViewLogic::setToolTipBackBtn(const std::string &text) {
    if (pParent)
        pParent->setToolTipBackBtn(text);
}

// Without a frame the answer is 0, so an unasked question counts as declined.
int BaseViewLogic::ShowAlertMessage(const std::string &message, bool yesNo) {
    return pParent ? pParent->ShowAlertMessage(message, yesNo) : 0;
}

void BaseViewLogic::Exit() {
    if (pParent)
        pParent->Exit();
}

// The frame calls the current page's onDoNext in turn, so a call from inside that method would
// recurse.
void BaseViewLogic::onClickNextBtn() {
    if (pParent)
        pParent->onClickNextBtn();
}

void BaseViewLogic::onClickBackBtn() {
    if (pParent)
        pParent->onClickBackBtn();
}

// The two states are separate: what a page writes before setParent is not carried into the frame's
// state.
WizardState &BaseViewLogic::state() {
    return pParent ? pParent->state() : mOwnState;
}

std::string BaseViewLogic::getRecordingFolder() {
    return state().g_RecordFolder;
}

bool BaseViewLogic::setRecordingFolder(const std::string &folder) {
    // Checked before the store, so a refused path leaves the previous folder in place.
    if (!ui::isUsableRecordingFolder(folder))
        return false;
    state().g_RecordFolder = folder;
    return true;
}

std::string BaseViewLogic::getRecordingFilename() {
    return state().g_RecordFilename;
}

void BaseViewLogic::setRecordingFilename(const std::string &fileName) {
    state().g_RecordFilename = fileName;
}

} // namespace tavrel
