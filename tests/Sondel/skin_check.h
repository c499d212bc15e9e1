#pragma once

// Whether the recorder's window is painted from its skin: every skinned
// view (the background, the meters, the spectra, the progress bar) has its
// image and shows it in a picture of the window, none its plain colour.

#include "Sondel/Skin/BSimpleSkinView.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace testing_support {

inline void expectEverySkinViewShowsItsImage(const QWidget &window, const QImage &picture) {
    // The skin views are no QObject classes of their own: found by type.
    std::vector<const sondel::BSimpleSkinView *> views;
    for (const QWidget *widget : window.findChildren<QWidget *>())
        if (auto *view = dynamic_cast<const sondel::BSimpleSkinView *>(widget))
            views.push_back(view);
    EXPECT_EQ(views.size(), 6u) << "base, two meters, two spectra, progress";
    for (const sondel::BSimpleSkinView *view : views) {
        SCOPED_TRACE(view->objectName().toStdString());
        ASSERT_FALSE(view->skinImage().isNull());
        // The top right corner: no bar reaches it.
        const QPoint corner(view->width() - 1, 0);
        EXPECT_EQ(picture.pixelColor(view->mapTo(&window, corner)),
                  view->skinImage().pixelColor(corner));
    }
}

} // namespace testing_support
