/*
 * Builds the widgets the setup pages have in common. Each factory makes its widget a child of the
 * page, so Qt deletes it with the page and the returned pointer is only borrowed. Placement goes
 * through ui::topLeft with kPageHeight, which turns a bottom-left frame into Qt's top-left
 * coordinates. PictureView is placed by its page instead.
 */
#include "Tavrel/Pages/SetupPageWidgets.h"

#include "Platform/app/localization.h"
#include "Tavrel/Common/Images.h"
#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Wizard/BaseView.h"

namespace tavrel {

QString localizedText(std::string_view key) {
    return QString::fromStdString(platform::localizedString(key));
}

QLabel *makeDescription(BaseView &page, std::string_view key, const ui::Frame &frame) {
    auto *description = new QLabel(localizedText(key), &page);
    description->setObjectName(QStringLiteral("mTextDescription"));
    description->setGeometry(ui::topLeft(frame, kPageHeight));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    page.setTextDescription(description);
    return description;
}

QLabel *makeLabel(QWidget &page, const char *objectName, const QString &text, int pixelSize,
                  const ui::Frame &frame) {
    auto *label = new QLabel(text, &page);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setGeometry(ui::topLeft(frame, kPageHeight));
    // The styling comes first; the font is then read back from the label, so only its pixel size
    // is changed.
    setWizardTextStyle(*label);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

BButton *makeChoiceButton(QWidget &page, const char *objectName, const char *glyph,
                          std::string_view titleKey, const ui::Frame &frame) {
    auto *button = new BButton(&page);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(ui::topLeft(frame, kPageHeight));
    button->initWithImageFile(ui::imagePath(QString::fromLatin1(glyph)), localizedText(titleKey));
    button->setTitleFontSize(15, Qt::white);
    return button;
}

PictureView::PictureView(QWidget *parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

void PictureView::showPicture(const std::string &imageName) {
    const QImage picture = ui::image(QString::fromStdString(imageName));
    // Returning before both assignments keeps mPictureName and the pixmap in step: pictureName()
    // names the last picture set here, and is empty until a first name has an image.
    if (picture.isNull())
        return;
    mPictureName = imageName;
    setPixmap(QPixmap::fromImage(picture));
}

} // namespace tavrel
