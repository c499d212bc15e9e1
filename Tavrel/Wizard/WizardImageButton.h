#pragma once

// The frame's image buttons: Back and Next (one image each) and the step
// markers (an image for off and one for on, shown by the checked state).
// A disabled button is drawn at half strength; a pressed one darker.
// Markers show state only: they take no clicks.
//
// Main thread (a widget).

#include <QAbstractButton>
#include <QImage>

namespace tavrel {

class WizardImageButton : public QAbstractButton {
public:
    explicit WizardImageButton(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    // The image shown while checked (the markers' "on").
    void setCheckedImage(const QImage &image);
    const QImage &image() const { return mImage; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage mImage;
    QImage mCheckedImage;
};

} // namespace tavrel
