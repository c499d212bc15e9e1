/*
 * One process-wide hook slot decides how exitProcess ends: a filled slot gets the status and
 * control returns, an empty one means flush and exit.
 */
#include "Platform/app/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
ExitHook &installedHook() {
    static ExitHook hook;
    return hook;
}
} // namespace

void exitProcess(int status) {
    if (const ExitHook &hook = installedHook()) {
        hook(status);
        return;
    }
    // _Exit writes out no stdio buffers, so buffered output would be lost without this.
    std::fflush(nullptr);
    std::_Exit(status);
}

ScopedExitHook::ScopedExitHook(ExitHook hook) : mPrevious(std::move(installedHook())) {
    installedHook() = std::move(hook);
}

ScopedExitHook::~ScopedExitHook() {
    installedHook() = std::move(mPrevious);
}

} // namespace platform
