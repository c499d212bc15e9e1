/*
 * Grabs the picture at the player's current time from the item's file and copies it into a
 * fixed-size image.
 */
#include "Tavrel/AV/PlayerThumbnail.h"

#include "Platform/media/asset_image_generator.h"

#include <cstring>

QImage playerThumbnail(const platform::MediaPlayer *player) {
    QImage image(kPlayerThumbnailSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const platform::MediaPlayerItemRef item = player ? player->currentItem() : nullptr;
    if (!item)
        return image;
    const std::optional<platform::GeneratedImage> picture = platform::copyImageAtTime(
        item->path(), player->currentTime(), image.width(), image.height());
    if (!picture)
        return image;
    // Rows are copied singly: the source is packed, so row 2 starts at element 640, while scanLine
    // gives each destination row's address.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), picture->pixels.data() + size_t(y) * size_t(image.width()),
                    size_t(image.width()) * 4);
    return image;
}
