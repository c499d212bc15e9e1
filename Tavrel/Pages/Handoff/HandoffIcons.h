#pragma once

// The hand-off buttons' icons as images: the application's icon from the
// icon theme or its image file, else the program's own image, at 48 x 48.
//
// Main thread, with the Qt application made (icon themes are Qt's).

#include "Tavrel/Pages/Handoff/Step6Handoff.h"

#include <QImage>
#include <QSize>

namespace tavrel {

inline constexpr int kHandoffIconSize = 48;

// The image redrawn at the size; a null image and the system log line
// "Invalid Image" when the image is null.
QImage imageResize(const QImage &image, QSize size);

// The button's image; null (and "Invalid Image") only when neither the
// application's icon nor the program's image can be had.
QImage handoffIconImage(const HandoffIcon &icon);

} // namespace tavrel
