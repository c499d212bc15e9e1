#pragma once

// The drag picture of the playback page: the picture a player's current
// item shows at the player's current time, 320 x 240.

#include "Platform/media/media_player.h"

#include <QImage>
#include <QSize>

inline constexpr QSize kPlayerThumbnailSize{320, 240};

// The picture, made by the frame grabber from the item's file; a blank
// (transparent) 320 x 240 image without a player or an item, or when no
// picture decodes there. Main thread; blocks while it decodes.
QImage playerThumbnail(const platform::MediaPlayer *player);
