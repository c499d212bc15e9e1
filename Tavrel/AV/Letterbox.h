#pragma once

// Where the preview draws its picture inside the view: the largest
// rectangle of the picture's aspect that fits the bounds, centred (black
// bars fill the rest). Pure arithmetic, so that it can be checked apart from
// any OpenGL context.

struct RKRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const RKRect &) const = default;
};

// The picture rectangle for a draw shape of drawWidth x drawHeight (640 x 480
// for 4:3, 640 x 360 for 16:9) in the given bounds. The aspects are single
// precision and so are the width and height. A 0 x 0 draw shape fills the
// bounds.
RKRect RKLetterboxRect(const RKRect &bounds, int drawWidth, int drawHeight);
