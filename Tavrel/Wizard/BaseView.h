#pragma once

// A wizard page's widget: the page's background image drawn scaled to the
// page, and its optional description label (black, 15 points, set on the
// first drawing). The page's behaviour lives in its logic (BaseViewLogic),
// which the frame drives; the widget is thin over it.
//
// A page's widget derives from BaseView and hands its logic to the
// constructor. BaseView keeps the reference and does not use it during
// construction, so the logic may be a member of the derived class (or, to
// have it built first, a base listed before BaseView). The logic must
// live as long as the widget.
//
// Main thread (a widget).

#include "Tavrel/Wizard/BaseViewLogic.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace tavrel {

// The wizard's text look, for the header and the pages' descriptions: black
// at 15 points.
void setWizardTextStyle(QLabel &label);

// A named image of the program drawn scaled over a whole widget, loaded on
// the first drawing; a name without an image draws nothing.
class ScaledBackground {
public:
    void setImageName(const QString &imageName);
    const QString &imageName() const { return mImageName; }
    void paint(QWidget &widget);

private:
    QString mImageName;
    QImage mImage;
    bool mLoaded = false;
};

class BaseView : public QWidget {
public:
    explicit BaseView(BaseViewLogic &logic, QWidget *parent = nullptr);

    BaseViewLogic &logic() { return mLogic; }

    // The background: a named image of the program (Images.h), set by the
    // frame, loaded on the first drawing. A name without an image draws
    // nothing.
    void setBkImageName(const QString &imageName);
    const QString &bkImageName() const { return mBackground.imageName(); }

    // The page's description label (mTextDescription), or none.
    void setTextDescription(QLabel *description) { mTextDescription = description; }
    QLabel *textDescription() const { return mTextDescription; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BaseViewLogic &mLogic;
    ScaledBackground mBackground; // mBkImageName, mBackgroundImg
    QLabel *mTextDescription = nullptr;
    bool bSettingText = false;
};

namespace detail {
struct PlainPageLogic {
    explicit PlainPageLogic(int32_t viewID) : plainLogic(viewID) {}
    BaseViewLogic plainLogic;
};
} // namespace detail

// A page with nothing on it but its background: the contract's defaults
// (it stays on Next and Back). The frame shows one for a page ID whose
// page is not written yet.
class PlainPage : private detail::PlainPageLogic, public BaseView {
public:
    explicit PlainPage(int32_t viewID, QWidget *parent = nullptr)
        : detail::PlainPageLogic(viewID), BaseView(plainLogic, parent) {}
};

} // namespace tavrel
