/*
 * Runs random planar 4:2:0 pictures through convertPlanar420To2vuy and through libswscale, and
 * demands the same output byte for byte.
 */
#include "Platform/media/picture_conversion.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The fast path must give what libswscale's own unscaled conversion gives,
// across the eight-pair blocks and the pairs left over.
TEST(PictureConversion, Planar420To2vuyMatchesLibswscale) {
    // The fixed seed gives the same planes on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    // 640 is 40 whole blocks of eight pairs, 22 is one block and three pairs over, and 2 is a
    // single pair with no block at all. The height of 3 leaves a last luma row without a partner,
    // so its chroma has (3 + 1) / 2 = 2 rows.
    for (const auto &[width, height] : {std::pair{640, 480}, {22, 6}, {2, 2}, {48, 3}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        // Rows are padded by 10 and 6 bytes, and the padding is random too, so stepping by width
        // instead of stride would show.
        const int lumaStride = width + 10, chromaStride = width / 2 + 6;
        std::vector<uint8_t> luma(size_t(lumaStride * height)),
            blue(size_t(chromaStride * ((height + 1) / 2))), red(blue.size());
        for (auto *plane : {&luma, &blue, &red})
            for (uint8_t &value : *plane)
                value = uint8_t(random());
        std::vector<uint8_t> ours(size_t(width * 2 * height)), theirs(ours.size());
        platform::convertPlanar420To2vuy(luma.data(), lumaStride, blue.data(), chromaStride,
                                         red.data(), chromaStride, width, height, ours.data(),
                                         width * 2);

        SwsContext *context =
            sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_UYVY422,
                           SWS_POINT, nullptr, nullptr, nullptr);
        ASSERT_TRUE(context);
        const uint8_t *planes[4] = {luma.data(), blue.data(), red.data(), nullptr};
        const int strides[4] = {lumaStride, chromaStride, chromaStride, 0};
        uint8_t *out[4] = {theirs.data(), nullptr, nullptr, nullptr};
        const int outStrides[4] = {width * 2, 0, 0, 0};
        sws_scale(context, planes, strides, 0, height, out, outStrides);
        sws_freeContext(context);
        EXPECT_EQ(ours, theirs);
    }
}

} // namespace
