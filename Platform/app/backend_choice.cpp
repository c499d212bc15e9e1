/*
 * Compares the variable's value exactly, case included, so "Virtual" still gives
 * BackendChoice::Real.
 */
#include "Platform/app/backend_choice.h"

#include <cstdlib>
#include <cstring>

namespace platform {

BackendChoice backendChoice(const char *variable) {
    const char *value = std::getenv(variable);
    return value && std::strcmp(value, "virtual") == 0 ? BackendChoice::Virtual
                                                       : BackendChoice::Real;
}

} // namespace platform
