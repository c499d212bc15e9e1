/*
 * Checks that a source and a cable lead to the right connection picture, and that the pictures can
 * be loaded. The first test chains two functions, choices to index and index to name, so it fixes
 * the resulting name and not the numbering in between. The second needs an application object and
 * loads the images by those names.
 */
#include "Tavrel/Pages/ConnectionPictures.h"

#include "Tavrel/Common/Images.h"
#include "tests/support/qt_application.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using tavrel::connectionPictureIndex;
using tavrel::connectionPictureName;

TEST(ConnectionPictures, ByIndexOfSourceAndCable) {
    struct Case {
        int64_t source, cable;
        const char *picture;
    };
    const Case cases[] = {
        {1, 0, "LM52/VTR-RCA"}, // the first choices: VCR, composite
        {0, 0, "LM52/Camcorder-RCA"},    {4, 1, "LM52/Gameconsole-SVideo"},
        {5, 1, "LM52/Settopbox-SVideo"}, {3, 1, "LM52/DVD-SVideo"},
        {6, 0, "LM52/VTR-RCA"},                                  // a source out of range
        {-1, 1, "LM52/VTR-RCA"},         {2, 2, "LM52/VTR-RCA"}, // a cable out of range
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectionPictureName(connectionPictureIndex(c.source, c.cable)), c.picture)
            << c.source << ", " << c.cable;
    // The indexes run from 0 to 11; one step past either end falls back to the VCR and composite
    // picture.
    EXPECT_EQ(connectionPictureName(12), "LM52/VTR-RCA");
    EXPECT_EQ(connectionPictureName(-1), "LM52/VTR-RCA");
}

using ConnectionPictureImages = testing_support::WithApplication<QGuiApplication>;

TEST_F(ConnectionPictureImages, EveryPictureIsAnImageOfTheProgram) {
    for (int64_t index = 0; index < 12; ++index)
        EXPECT_FALSE(ui::image(QString::fromStdString(connectionPictureName(index))).isNull())
            << connectionPictureName(index);
    EXPECT_FALSE(ui::image(tavrel::kDevicePicture).isNull());
    EXPECT_FALSE(ui::image(tavrel::kFirstConnectionPicture).isNull());
}

} // namespace
