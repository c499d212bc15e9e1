#pragma once

// The wizard frame's widget: the header line (mTitle), the page container
// (mSubView) with the nine pages, the six step markers (mStepIndicator1 to
// mStepIndicator6) and the Back (mGobackBtn) and Next (mNextBtn) buttons
// over the background image "base". It is thin over TamrinoMainLogic,
// which it owns and which drives it through WizardFrameView.
//
// Pages are made by the page maker it is given, one per page ID in order
// (Tavrel/Pages/WizardPages.h makes the program's); the frame gives each
// page its background, the container's bounds and its place in the page
// list, and lets the pages go at the teardown (deleted once the event loop
// is back, so a page whose Finish button ended the wizard returns safely).
//
// Main thread (a widget).

#include "Tavrel/Wizard/BaseView.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"
#include "Tavrel/Wizard/WizardFrameView.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QLabel;
class QMenu;

namespace tavrel {

class WizardImageButton;

class TamrinoMain final : public QWidget, private WizardFrameView {
public:
    // The page of an ID; nullptr gives a plain page of that ID.
    using PageMaker = std::function<BaseView *(int32_t viewID)>;

    // The frame's size.
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 520;

    TamrinoMain(PageMaker makePage, TamrinoMainLogic::Services services, QWidget *parent = nullptr);
    // The teardown, when it has not run yet.
    ~TamrinoMain() override;

    // Makes the pages and builds the wizard (page 0 becomes current).
    void awakeFromNib();

    TamrinoMainLogic &logic() { return mLogic; }
    // The page widgets in page-ID order (empty after the teardown).
    std::vector<BaseView *> pages() const;

    // The product name in the titles of the menu's items (menuProductName).
    static void setMenuProductName(QMenu *menu);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // WizardFrameView
    void setHeaderText(const std::string &text) override;
    void setStepMarkerOn(int marker, bool on) override;
    void setStepMarkerEnabled(int marker, bool enabled) override;
    void setBackEnabled(bool enabled) override;
    void setNextEnabled(bool enabled) override;
    void setBackShown(bool shown) override;
    bool setNextImage(const std::string &imageName) override;
    void setNextToolTip(const std::string &text) override;
    void setBackToolTip(const std::string &text) override;
    void setPageShown(std::size_t index, bool shown) override;
    void releasePages() override;

    PageMaker mMakePage;
    QWidget *mSubView;
    QLabel *mTitle;
    WizardImageButton *mGobackBtn;
    WizardImageButton *mNextBtn;
    std::array<WizardImageButton *, 6> mStepIndicators{};
    std::vector<QPointer<BaseView>> mPages;
    ScaledBackground mBackground; // "base"
    // Last: it talks to the widgets above while it is torn down.
    TamrinoMainLogic mLogic;
};

} // namespace tavrel
