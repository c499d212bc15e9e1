#pragma once

// Copies the video and audio packets of a media file into a new file of
// another container, codecs unchanged (no decoding or encoding).

#include <functional>
#include <string>

namespace platform {

enum class RemuxContainer { MPEG4, QuickTimeMovie };

// Called now and then with the share done so far (0 to 1); returning false
// stops the copy.
using RemuxProgress = std::function<bool(float fraction)>;

enum class RemuxResult { Completed, Failed, Cancelled, OutputExists };

// Writes to to, which must not exist (an entry there is never replaced:
// OutputExists). Any thread; blocks for the copy. On any result but
// Completed nothing is left at to (what was written is removed) and
// *error, when given, says why.
RemuxResult remuxMediaFile(const std::string &from, const std::string &to, RemuxContainer container,
                           const RemuxProgress &progress, std::string *error);

} // namespace platform
