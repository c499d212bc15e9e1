#pragma once

// Tavrel's radio button: while disabled it shows its alternate image in
// place of the platform's indicator; enabled, or without an alternate
// image, it is the platform's radio button.
//
// Main thread (a widget).

#include <QImage>
#include <QRadioButton>

namespace tavrel {

class BRadioButton : public QRadioButton {
public:
    explicit BRadioButton(QWidget *parent = nullptr);

    void setAlternateImage(const QImage &image);
    const QImage &alternateImage() const { return mAlternateImage; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage mAlternateImage;
};

} // namespace tavrel
