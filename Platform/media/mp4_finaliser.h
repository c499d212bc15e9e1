#pragma once

// Turns a complete fragmented MPEG-4 file into a plain one without moving
// its media data: the sample tables of every track are rebuilt from the
// fragments' run headers into a full index written at the end of the file
// (over the fragment index there), then the fragmented header and the
// fragment headers become free space. Players and editors that do not cope
// with fragments open the result as an ordinary MPEG-4 file.
//
// Order of writes: the new index is written and flushed first; the fragment
// headers are then freed from the last to the first and the fragmented
// header last of all, so that at any point the file reads either as the
// fragmented original cut after some whole fragment or, after that final
// 4-byte write, as the plain file. A failure while writing the index
// truncates it away and leaves the original as it was (less its fragment
// index, which players do not need).

#include <string>

namespace platform {

// fd: the file, open for reading and writing. Main or writer thread; blocks
// for the reads and writes. False, with the reason in *error, when the file
// is not a complete fragmented MPEG-4 file or a read or write fails. A file
// without fragments (nothing was recorded) is left as it is and counts as
// done.
bool finaliseFragmentedMp4(int fd, std::string *error);

} // namespace platform
