#pragma once

// Tavrel's push button with its own rounded gradient bezel: grey while
// enabled; blue while disabled, which is how the pages mark a choice (the
// chosen source or cable button is the disabled one). A pressed button gets
// a 35 % black overlay. The image stands above (or left of) the title; it
// moves one point right and down while the button is disabled, and the
// title is drawn one point left and up. (Sondel's and Portiq's BButton is
// another widget: the image-strip button of Sondel/Skin.)
//
// Main thread (a widget). drawBezel is a plain painter function, so tests
// render the bezel into an image.

#include "Tavrel/Controls/ControlGeometry.h"

#include <QColor>
#include <QImage>
#include <QPushButton>

class QPainter;

namespace tavrel {

class BButton : public QPushButton {
public:
    explicit BButton(QWidget *parent = nullptr);

    // The image from the file becomes the button's image when it loads (a
    // file that does not load leaves the image as it was); the title
    // becomes the button's title.
    void initWithImageFile(const QString &imageFile, const QString &title);
    // The title's font becomes the user font at that size (points as the
    // layouts count them: pixels), in that colour.
    void setTitleFontSize(float size, const QColor &color);

    void setImagePosition(ImagePosition position);
    const QImage &image() const { return mImage; }
    QColor titleColor() const { return mTitleColor; }

    // The bezel of a button of frame `frame`.
    static void drawBezel(QPainter &painter, const QRectF &frame, bool enabled, bool pressed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage mImage;
    QColor mTitleColor = Qt::black;
    ImagePosition mImagePosition = ImagePosition::Above;
};

} // namespace tavrel
