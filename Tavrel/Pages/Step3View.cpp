/*
 * Assembles the connection page: the picture and the note are child widgets, and Step3ViewLogic
 * gets the picture and a device probe to work with.
 */
#include "Tavrel/Pages/Step3View.h"

#include "Tavrel/Pages/WizardPages.h"

namespace tavrel {

namespace {
// Bottom-left frames on SubStep3.
constexpr ui::Frame kDescriptionFrame{20, 330, 540, 40};
constexpr ui::Frame kPictureFrame{20, 70, 540, 250};
constexpr ui::Frame kNoteFrame{20, 8, 540, 48};
} // namespace

// A null context.deviceProbe selects mSystemProbe, which is declared before mLogic and so is
// already constructed when passed on.
Step3View::Step3View(const PageContext &context, QWidget *parent)
    : BaseView(mLogic, parent), mConnectImage(new PictureView(this)),
      mNote(makeLabel(*this, "mNote", localizedText("STEP3_TEXT_NOTE"), 14, kNoteFrame)),
      mLogic(*mConnectImage, context.deviceProbe ? *context.deviceProbe : mSystemProbe) {
    makeDescription(*this, "STEP3_TEXT_DESC", kDescriptionFrame);
    mConnectImage->setObjectName(QStringLiteral("mConnectImage"));
    mConnectImage->setGeometry(ui::topLeft(kPictureFrame, kPageHeight));
    mNote->setWordWrap(true);
}

} // namespace tavrel
