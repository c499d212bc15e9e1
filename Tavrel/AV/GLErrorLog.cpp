#include "Tavrel/AV/GLErrorLog.h"

#include "Tavrel/AV/StatusNames.h"
#include "Tavrel/Device/TQ500/alog.h"

namespace {

constexpr int kMostErrorsPerCall = 32;

} // namespace

std::string RKMethodName(const char *prettyFunction) {
    std::string name(prettyFunction);
    // The argument list starts at the first '(' that follows the name
    // ("operator()" aside, which no caller of ours is).
    const size_t open = name.find('(');
    if (open != std::string::npos)
        name.erase(open);
    const size_t space = name.rfind(' ');
    if (space != std::string::npos)
        name.erase(0, space + 1);
    return name;
}

int RKLogPendingGLErrors(const char *prettyFunction, int line, const char *call,
                         const std::function<unsigned()> &nextError) {
    int logged = 0;
    for (unsigned error = nextError(); error != 0 && logged < kMostErrorsPerCall;
         error = nextError()) {
        alogf("%s:%d %s: %s", RKMethodName(prettyFunction).c_str(), line, call,
              AHLOpenGLErrorToString(error).c_str());
        ++logged;
    }
    return logged;
}
