// The wizard's pages, by page ID.
//
// How to add a page (say page 0, the source, Step1View):
// 1. Write its files in Tavrel/Pages: the logic (Step1ViewLogic, deriving
//    from BaseViewLogic, plain C++ over small interfaces) and the widget
//    (Step1View, deriving from BaseView, constructed from a PageContext,
//    handing its logic to BaseView). Give each widget its outlet name as
//    objectName. Tests go in tests/Tavrel/Pages.
// 2. In the page's own block below, put its #include in place of the
//    placeholder line and its maker in place of the nullptr:
//        #include "Tavrel/Pages/Step1View.h"
//        namespace tavrel {
//        const PageMaker kPage0 = &makePage<Step1View>;
//        }
// Each page has a block of its own, so pages written side by side merge
// without touching each other's lines. Until its maker is set, the frame
// shows a plain page of that ID.

#include "Tavrel/Pages/WizardPages.h"

#include "Tavrel/Wizard/BaseView.h"

#include <iterator>

namespace tavrel {

namespace {

using PageMaker = BaseView *(*)(const PageContext &);

template <class Page> BaseView *makePage(const PageContext &context) {
    return new Page(context);
}

} // namespace

} // namespace tavrel

// ---- Page 0: the source (Step1View) ----------------------------------------
#include "Tavrel/Pages/Step1View.h"
namespace tavrel {
const PageMaker kPage0 = &makePage<Step1View>;
}

// ---- Page 1: the cable (Step2View) -----------------------------------------
#include "Tavrel/Pages/Step2View.h"
namespace tavrel {
const PageMaker kPage1 = &makePage<Step2View>;
}

// ---- Page 2: the connection and device detection (Step3View) --------------
#include "Tavrel/Pages/Step3View.h"
namespace tavrel {
const PageMaker kPage2 = &makePage<Step3View>;
}

// ---- Page 3: no device found (NoDeviceView) --------------------------------
#include "Tavrel/Pages/NoDeviceView.h"
namespace tavrel {
const PageMaker kPage3 = &makePage<NoDeviceView>;
}

// ---- Page 4: time limit and folder (Step4View) -----------------------------
#include "Tavrel/Pages/Step4View.h"
namespace tavrel {
const PageMaker kPage4 = &makePage<Step4View>;
}

// ---- Page 5: the device driver is missing (NoDeviceInstallView) ------------
#include "Tavrel/Pages/NoDeviceInstallView.h"
namespace tavrel {
const PageMaker kPage5 = &makePage<NoDeviceInstallView>;
}

// ---- Page 6: recording on the TQ500 (Step5View) ----------------------------
#include "Tavrel/Pages/Step5View.h"
namespace tavrel {
const PageMaker kPage6 = &makePage<Step5View>;
}

// ---- Page 7: recording on the LM52 or TQ300 (Step5ViewAV) ------------------
#include "Tavrel/Pages/Step5ViewAV.h"
namespace tavrel {
const PageMaker kPage7 = &makePage<Step5ViewAV>;
}

// ---- Page 8: playback and hand-off (Step6View) -----------------------------
#include "Tavrel/Pages/Step6View.h"
namespace tavrel {
const PageMaker kPage8 = &makePage<Step6View>;
}

namespace tavrel {

BaseView *createPage(int32_t viewID, const PageContext &context) {
    const PageMaker makers[] = {kPage0, kPage1, kPage2, kPage3, kPage4,
                                kPage5, kPage6, kPage7, kPage8};
    if (viewID < 0 || viewID >= static_cast<int32_t>(std::size(makers)))
        return nullptr;
    const PageMaker maker = makers[viewID];
    return maker ? maker(context) : nullptr;
}

} // namespace tavrel
