#pragma once

// An image view of a page as its logic sets it: a named image of the
// program (Images.h); a name without an image leaves the shown picture as
// it was. The page's widget implements it over its image view.
//
// Main thread.

#include <string>

namespace tavrel {

class PictureOutlet {
public:
    virtual ~PictureOutlet() = default;
    virtual void showPicture(const std::string &imageName) = 0;
};

} // namespace tavrel
