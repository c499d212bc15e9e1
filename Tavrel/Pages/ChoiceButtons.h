#pragma once

// The choice buttons of the source and cable pages as their logic sets
// them: the chosen one is disabled (its blue bezel marks the choice), the
// others enabled. The page's widget implements it over its BButtons.
//
// Main thread.

#include <cstdint>

namespace tavrel {

class ChoiceButtons {
public:
    virtual ~ChoiceButtons() = default;
    // index: 0 to the page's button count - 1.
    virtual void setChoiceEnabled(int64_t index, bool enabled) = 0;
};

} // namespace tavrel
