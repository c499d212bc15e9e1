/*
 * Draws the slider in layers: the style's groove, two translucent tints over it, then the knob
 * line on top. The style decides where groove and knob lie, while ControlGeometry derives the
 * tints and the line from those rectangles.
 */
#include "Tavrel/Controls/BSlider.h"

#include "Tavrel/Controls/ControlGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tavrel {

namespace {

void fillThroughRoundedClip(QPainter &painter, const QRectF &part, const QRectF &clip,
                            const QColor &color) {
    painter.save();
    QPainterPath path;
    path.addRoundedRect(clip, kControlCornerRadius, kControlCornerRadius);
    painter.setClipPath(path);
    painter.fillRect(part, color);
    painter.restore();
}

} // namespace

BSlider::BSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

void BSlider::paintEvent(QPaintEvent *) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect bar =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    // The knob is placed before the bar is split, so the split follows the
    // knob of this drawing.
    mKnobRect = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);

    QPainter painter(this);
    // With only the groove requested, the style leaves its own handle out.
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    painter.setRenderHint(QPainter::Antialiasing);
    // The tints are laid out from the bar's own origin.
    const QRectF knobInBar = mKnobRect.translated(-bar.topLeft());
    const SliderTints tints = sliderTints(knobInBar, bar.size());
    painter.save();
    // The tints start at the bar's origin, so the painter is moved there; restoring it afterwards
    // matters because the knob line is in widget coordinates.
    painter.translate(bar.topLeft());
    fillThroughRoundedClip(painter, tints.dark, tints.darkClip, QColor::fromRgbF(0, 0, 0, 0.35f));
    fillThroughRoundedClip(painter, tints.light, tints.lightClip, QColor::fromRgbF(1, 1, 1, 0.35f));
    painter.restore();

    const QRectF line = sliderKnobLine(mKnobRect);
    QPainterPath knob;
    knob.addRoundedRect(line, 1, 1);
    // This clip stays set, so anything painted later in this function would be confined to the
    // knob line.
    painter.setClipPath(knob);
    painter.fillRect(line, Qt::white);
}

} // namespace tavrel
