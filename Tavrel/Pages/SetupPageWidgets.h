#pragma once

// What the setup pages' widgets share: the page size, localised texts as Qt
// texts, the description label, choice buttons with a glyph and a title,
// and an image view that keeps its picture when a name has no image.
//
// Main thread (widgets).

#include "Tavrel/Common/Placement.h"
#include "Tavrel/Pages/PictureOutlet.h"

#include <QLabel>
#include <QString>

#include <string_view>

namespace tavrel {

class BaseView;
class BButton;

// The pages' size (the frame's container).
inline constexpr int kPageWidth = 580;
inline constexpr int kPageHeight = 380;

// The localised text of a key.
QString localizedText(std::string_view key);

// The page's description (its mTextDescription), word-wrapped in the
// bottom-left frame.
QLabel *makeDescription(BaseView &page, std::string_view key, const ui::Frame &frame);

// A black label of that pixel size in the bottom-left frame.
QLabel *makeLabel(QWidget &page, const char *objectName, const QString &text, int pixelSize,
                  const ui::Frame &frame);

// A BButton with the named glyph above its localised title, white at 15
// points, in the bottom-left frame.
BButton *makeChoiceButton(QWidget &page, const char *objectName, const char *glyph,
                          std::string_view titleKey, const ui::Frame &frame);

// An image view showing named images of the program, centred.
class PictureView final : public QLabel, public PictureOutlet {
public:
    explicit PictureView(QWidget *parent = nullptr);
    // A name without an image leaves the picture as it was.
    void showPicture(const std::string &imageName) override;
    const std::string &pictureName() const { return mPictureName; }

private:
    std::string mPictureName;
};

} // namespace tavrel
