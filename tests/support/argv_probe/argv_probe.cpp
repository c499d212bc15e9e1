// A program that tests start to see what a started program receives: it
// writes its arguments (after its own name), each followed by a NUL byte, to
// the file that ARGV_PROBE_OUT names. The file appears whole (written beside
// it, then renamed), and never replaces one that is there.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

int main(int argc, char **argv) {
    const char *out = getenv("ARGV_PROBE_OUT");
    if (!out || !out[0])
        return 2;
    const std::string part = std::string(out) + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return 3;
    std::string contents;
    for (int i = 1; i < argc; ++i) {
        contents += argv[i];
        contents += '\0';
    }
    const bool written =
        write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    close(fd);
    if (!written || link(part.c_str(), out) != 0) {
        unlink(part.c_str());
        return 4;
    }
    unlink(part.c_str());
    return 0;
}
