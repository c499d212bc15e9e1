#pragma once

// The geometry and colours of Tavrel's own controls, as pure functions so
// that tests check them without painting. Rectangles are in the control's
// coordinates (origin at the top left, as the controls are drawn).
//
// Any thread.

#include <QGradientStops>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace tavrel {

// Corner radius of every rounded rectangle of the controls.
inline constexpr qreal kControlCornerRadius = 3.0;

// The rectangle shrunk by d on every side.
QRectF inset(const QRectF &rect, qreal d);

// ---- BButton's bezel -------------------------------------------------------
// Enabled (the normal look): a grey gradient in the frame inset by 1, an
// outer line inset by 1.5 and a faint inner line inset by 2.5. Disabled
// (the chosen look): a blue gradient in the frame inset by 2, a light line
// at (x + 3, y + 3, w - 4, h - 4) and a dark one at (x + 2.5, y + 2.5,
// w - 3.5, h - 3.5). Pressed, either way: 35 % black over the frame inset
// by 2.
struct BezelGeometry {
    QRectF fillClip;
    QRectF firstLine;  // enabled: the outer line; disabled: the light line
    QRectF secondLine; // enabled: the inner line; disabled: the dark line
    QRectF pressedClip;
};
BezelGeometry bezelGeometry(const QRectF &frame, bool enabled);

// The fill's stops from the top of the fill (0) to its bottom (1). Both
// looks are light at the top: the grey runs from white 0.70 at the top to
// 0.37 at the bottom; the blue keeps its light tint over the upper half,
// drops to a darker band and lightens again towards the bottom.
QGradientStops bezelGradient(bool enabled);

// Where the image and the title sit in the button: the image one point
// right and down when the button is disabled, the title one point left
// and up always.
inline constexpr QPointF kDisabledImageOffset{1.0, 1.0};
inline constexpr QPointF kTitleOffset{-1.0, -1.0};

enum class ImagePosition { Above, Left };
struct ButtonContent {
    QRectF image; // empty without an image
    QRectF title; // empty without a title
};
// The image and the title centred in the frame, the image above (or left
// of) the title with a gap of 4 points.
ButtonContent buttonContent(const QRectF &frame, const QSizeF &imageSize, const QSizeF &titleSize,
                            ImagePosition position);

// ---- BSlider ---------------------------------------------------------------
// The bar (of size `bar`, from its own origin) is split at the knob K: the
// dark part (0, 0, K.x + K.w, h) and the light part (K.x + 1, 0,
// w - (K.x + 1), h), each filled through its own rounded clip inset by 2.
struct SliderTints {
    QRectF dark;
    QRectF light;
    QRectF darkClip;
    QRectF lightClip;
};
SliderTints sliderTints(const QRectF &knob, const QSizeF &bar);

// The knob is a one-point white line at its centre: (K.x + K.w / 2, K.y, 1,
// K.h), with corner radius 1.
QRectF sliderKnobLine(const QRectF &knob);

// ---- BLevelIndicator -------------------------------------------------------
// The width of the image's share: (image width x value) / range, with the
// range (maximum - minimum) and the value taken as whole numbers (truncated
// toward zero) and the division truncated; the value is not reduced by the
// minimum. Nothing is drawn (nullopt) without an image or when the range
// is below 1. The share may be wider than the image or negative; only the
// image's own pixels are ever drawn.
std::optional<int> levelShareWidth(double minimum, double maximum, double value, int imageWidth);

} // namespace tavrel
