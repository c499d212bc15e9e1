#pragma once

// The recording name rules of Tavrel's recording pages and of Sondel:
// - the default name base is the moment of the recording's name in local
//   time, "yyyyMMdd_HHmmss";
// - a recording never takes the name of an existing entry: the first free
//   one of "base", "base (1)", "base (2)", ... is used, the number always
//   added to the unchanged base; an entry of any kind (file, folder,
//   symbolic link, dangling or not) counts as taken;
// - a name the user types may not hold | " : / or \, and must leave room
//   for " (n)" and the extension within one file name of 255 bytes;
// - a recording folder is usable only when a file name of 255 bytes still
//   fits after it in a path.
//
// Plain functions without Qt. makeRecordFileName reads the time zone
// (TZ); the others only read the file system. Any thread.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace ui {

// The longest file name the file system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The characters a recording name may not hold.
inline constexpr std::string_view kForbiddenNameCharacters = "|\":/\\";

// "yyyyMMdd_HHmmss" of `moment` in the local time zone.
std::string makeRecordFileName(std::time_t moment);
// The same for now.
std::string makeRecordFileName();

// False when the name holds a forbidden character; the empty name is
// valid here (the page refuses an empty name when recording starts).
bool isValidFilename(std::string_view name);

// True when folder/"name.extension" is an entry of any kind (lstat).
bool IsExistRecordingFileName(const std::string &folder, const std::string &name,
                              const std::string &extension);

// The first of base, "base (1)", "base (2)", ... for which no entry
// folder/"<candidate>.extension" exists. An entry that cannot be looked at
// for any other reason than its absence (no permission on the folder, a
// path too long) does not count as taken: the recording's own open then
// reports the failure.
std::string getValuableFileName(const std::string &folder, const std::string &base,
                                const std::string &extension);

// The most bytes of UTF-8 a typed name may take so that the name, a
// number suffix up to " (999999)" and "." + extension fit one file name.
std::size_t recordingNameByteLimit(std::string_view extension);

// True when the folder can hold recordings by its path alone: not empty,
// no NUL, no component longer than a file name, and room left for "/" and
// a file name of kMaxFileNameBytes within the system's path limit. It does
// not look at the disk.
bool isUsableRecordingFolder(std::string_view folder);

} // namespace ui
