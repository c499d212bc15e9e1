#pragma once

// The programs' named images: which program carries each, its size in
// pixels (one pixel is one point of the window) and what it shows. The
// window and page layouts are built on these sizes.

#include <QPainter>
#include <QSizeF>

#include <functional>
#include <string>
#include <vector>

namespace imagegen {

struct ImageSpec {
    std::string program; // "tavrel", "sondel" or "portiq"
    std::string name;    // resource name: ":/images/<name>.png"
    int width;
    int height;
    std::string shows;
    std::function<void(QPainter &, const QSizeF &)> draw;
};

const std::vector<ImageSpec> &imageTable();

} // namespace imagegen
