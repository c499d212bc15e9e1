#pragma once

// The file of page 7's pre-recording: a short movie-file recording the
// page makes after each activation and then deletes.
//
// The name is "KTW_" and six random characters with the extension "mov",
// in the user's runtime folder (private to the user, so nobody else can
// plant an entry there). It is chosen by creating the file exclusively
// with the extension already in the template; that empty reservation is
// let go again just before the movie file output makes the movie, which
// it creates exclusively too (its working file and the movie), so an entry
// that appears meanwhile makes the recording fail and is never written
// through.
//
// Any thread.

#include <optional>
#include <string>

namespace tavrel {

// A new pre-recording path; nullopt, with the reason in *reason, when
// there is no runtime folder or no name can be made in it.
std::optional<std::string> makePreRecordingPath(std::string *reason = nullptr);

// Removes the pre-recording's movie and the movie file output's working
// file beside it (path + ".part"), whichever exist.
void removePreRecordingFiles(const std::string &path);

} // namespace tavrel
