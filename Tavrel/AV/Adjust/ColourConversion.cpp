/*
 * Converts pictures on the CPU between planar, semi-planar and packed YUV and RGB. The RGB24
 * decoders combine a ChromaLayout, which says where the chroma samples lie, with a pixel rule, and
 * toRgb24 walks the picture with both. The packed 4-byte routines instead work on a range of rows
 * and take their row width from the strides. Coefficient tables are the only shared state: each
 * set is built on first use and only read afterwards. Buffers belong to the caller, and apart from
 * a row range or stride nothing tells a routine how large they are.
 */
#include "Tavrel/AV/Adjust/ColourConversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint8_t clamp8(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Clears the lowest bit, so 5 becomes 4; a negative odd value goes down, -1 to -2.
int even(int value) {
    return value & ~1;
}

// Planar 4:2:2 rule, in units of 1/10,000.
struct Yuv422pTables {
    // yGreen is a second luma table, because green is solved from luma, red and blue instead of
    // from u and v.
    int v[256], u[256], y[256], yGreen[256];
};

// The function-local static is initialised once, even when several threads make the first call
// together. The other two table functions rely on the same guarantee.
const Yuv422pTables &yuv422pTables() {
    static const Yuv422pTables tables = [] {
        Yuv422pTables t;
        for (int i = 0; i < 256; ++i) {
            // The constants for v and u take in both the chroma centre of 128 and the luma offset,
            // so y needs none. For y = 16 and v = 128 the sum is 186304 + 2040064 - 2221300 =
            // 5068, which divides to 0.
            t.v[i] = 15938 * i - 2221300;
            t.u[i] = 20238 * i - 2771300;
            t.y[i] = 11644 * i;
            t.yGreen[i] = 19837 * i - 311710;
        }
        return t;
    }();
    return tables;
}

// I420 rule, 16.16 fixed point, with its clip table: a value v is clipped as
// entry (v >> 16) + 384.
struct Yuv420pTables {
    int crv[256], cbu[256], cgu[256], cgv[256], luma[256];
    // Covers shifted values from -384 to 639. Blue has the widest range, -277 to 534, so the index
    // runs from 107 to 918 and needs no bounds check. Larger coefficients would need this checked
    // again.
    uint8_t clip[1024];
};

const Yuv420pTables &yuv420pTables() {
    static const Yuv420pTables tables = [] {
        Yuv420pTables t;
        for (int i = 0; i < 256; ++i) {
            t.crv[i] = 104597 * (i - 128);
            t.cbu[i] = 132201 * (i - 128);
            t.cgu[i] = 25675 * (i - 128);
            t.cgv[i] = 53279 * (i - 128);
            // 1220944 is 16 * 76309, so luma 16 maps to exactly 0.
            t.luma[i] = 76309 * i - 1220944;
        }
        for (int i = 0; i < 1024; ++i)
            t.clip[i] = clamp8(i - 384);
        return t;
    }();
    return tables;
}

// RGB to YUV, BT.601 studio range, in units of 1/65,536.
struct RgbToYuvTables {
    int yr[256], yg[256], yb[256], ur[256], ug[256], vg[256], vb[256], uvMax[256];
};

const RgbToYuvTables &rgbToYuvTables() {
    static const RgbToYuvTables tables = [] {
        RgbToYuvTables t;
        for (int i = 0; i < 256; ++i) {
            // A weight times 256 in units of 1/65,536 is the weight divided by 256. The three luma
            // weights add up to 219, so white comes out as 16 + 219 * 255 / 256, cut to 234.
            t.yr[i] = static_cast<int>(65.481 * 256 * i);
            t.yg[i] = static_cast<int>(128.553 * 256 * i);
            t.yb[i] = static_cast<int>(24.966 * 256 * i);
            t.ur[i] = static_cast<int>(37.797 * 256 * i);
            t.ug[i] = static_cast<int>(74.203 * 256 * i);
            t.vg[i] = static_cast<int>(93.786 * 256 * i);
            t.vb[i] = static_cast<int>(18.214 * 256 * i);
            // Serves blue in U and red in V. 112 equals the sum of the two weights subtracted from
            // it in either case, so a grey pixel cancels out and lands on 128.
            t.uvMax[i] = 112 * 256 * i;
        }
        return t;
    }();
    return tables;
}

// Integer division alone would cut toward zero. Adding half the divisor on the side of the sign
// treats both signs alike: 24576 / 16384 gives 2 and -24576 / 16384 gives -2.
int divideRoundingAway(int value, int divisor) {
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

void yuv422pPixel(int y, int u, int v, uint8_t *rgb) {
    const Yuv422pTables &t = yuv422pTables();
    const int r = clamp8((t.v[v] + t.y[y]) / 10000);
    const int b = clamp8((t.u[u] + t.y[y]) / 10000);
    // Needs red and blue first, already clamped: this is the luma equation solved for green, with
    // 0.5094 = 0.299 / 0.587 and 0.1942 = 0.114 / 0.587. Using unclamped values here would change
    // the green of strongly coloured pixels.
    const int g = clamp8((t.yGreen[y] - 5094 * r - 1942 * b) / 10000);
    rgb[0] = static_cast<uint8_t>(r);
    rgb[1] = static_cast<uint8_t>(g);
    rgb[2] = static_cast<uint8_t>(b);
}

void yuv420pPixel(int y, int u, int v, uint8_t *rgb) {
    const Yuv420pTables &t = yuv420pTables();
    const int luma = t.luma[y];
    // The shift rounds negative sums down, and adding 384 turns the result into a valid table
    // index.
    rgb[0] = t.clip[((luma + t.crv[v]) >> 16) + 384];
    rgb[1] = t.clip[((luma - t.cgu[u] - t.cgv[v]) >> 16) + 384];
    rgb[2] = t.clip[((luma + t.cbu[u]) >> 16) + 384];
}

// A single-pixel rule (results already in 0..255) as an RGB24 writer.
template <void (*Rule)(int, int, int, int *, int *, int *)>
void rulePixel(int y, int u, int v, uint8_t *rgb) {
    int r, g, b;
    Rule(y, u, v, &r, &g, &b);
    rgb[0] = static_cast<uint8_t>(r);
    rgb[1] = static_cast<uint8_t>(g);
    rgb[2] = static_cast<uint8_t>(b);
}

// Where a picture's chroma lives: sample (row, column) of the picture is at
// u[(row >> rowShift) * stride + (column / 2) * step] (and the same in v).
struct ChromaLayout {
    const uint8_t *u;
    const uint8_t *v;
    // Bytes from one chroma row to the next, in each plane.
    int stride;
    // 1 for separate planes, 2 where u and v bytes alternate.
    int step;
    // 1 when two picture rows share a chroma row, 0 when each has its own.
    int rowShift;
};

// Each chroma plane holds half as many bytes as the luma plane, so the whole picture takes width *
// height * 2 bytes.
ChromaLayout planar422(const uint8_t *src, int width, int height) {
    const int size = width * height;
    return {src + size, src + size + size / 2, width / 2, 1, 0};
}

// Both pointers walk the same interleaved plane, one byte apart; its rows are as long as luma
// rows.
ChromaLayout semiPlanar422(const uint8_t *src, int width, int height) {
    const uint8_t *uv = src + width * height;
    return {uv, uv + 1, width, 2, 0};
}

ChromaLayout planar420(const uint8_t *u, const uint8_t *v, int width) {
    return {u, v, width / 2, 1, 1};
}

// Each chroma plane is a quarter of the luma plane. For 8 x 4 pixels, U starts at byte 32 and V at
// byte 40.
ChromaLayout i420(const uint8_t *src, int width, int height) {
    const int size = width * height;
    return planar420(src + size, src + size + size / 4, width);
}

// One loop for every YUV-to-RGB24 routine: each pixel of the picture with
// its own chroma sample.
template <typename Pixel>
void toRgb24(const uint8_t *luma, ChromaLayout chroma, uint8_t *dst, int width, int height,
             Pixel pixel) {
    // An odd last column, and for 4:2:0 an odd last row, has no chroma sample of its own, so it is
    // left out and its place in dst stays as it was. Row offsets still use the full width: a 5 x 5
    // picture in 4:2:0 writes 4 x 4 pixels into rows of 15 bytes.
    const int rows = chroma.rowShift ? even(height) : height;
    const int columns = even(width);
    for (int row = 0; row < rows; ++row) {
        const uint8_t *y = luma + row * width;
        const int chromaRow = (row >> chroma.rowShift) * chroma.stride;
        uint8_t *out = dst + row * width * 3;
        for (int column = 0; column < columns; ++column) {
            // With width 8 in planar 4:2:0, row 3 and column 5 give 1 * 4 + 2 = 6.
            const int k = chromaRow + (column / 2) * chroma.step;
            pixel(y[column], chroma.u[k], chroma.v[k], out + column * 3);
        }
    }
}

// The mean (sum >> 2) of every 2 x 2 block of a full-size plane.
void meanOf2x2Blocks(const uint8_t *plane, int width, int height, uint8_t *out) {
    const int half = width / 2;
    // Stops before an unpaired last row, and half drops an unpaired last column. The mean is cut,
    // not rounded: 1, 2, 2, 2 gives 1.
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t *top = plane + row * width;
        const uint8_t *bottom = top + width;
        uint8_t *dst = out + (row / 2) * half;
        for (int k = 0; k < half; ++k)
            dst[k] = static_cast<uint8_t>(
                (top[2 * k] + top[2 * k + 1] + bottom[2 * k] + bottom[2 * k + 1]) >> 2);
    }
}

// Pixels a UYVX row can give to planes of the given strides: the source
// stride counts 4 bytes a pixel, a plane stride 1 byte a sample.
int uyvxPixelsPerRow(int srcStride, int lumaStride) {
    // The strides stand in for a width, so padding at the end of a row is converted like picture
    // data as long as both rows have room for it.
    return std::max(0, even(std::min(srcStride / 4, lumaStride)));
}

// U and V means over the 2 x 2 block whose top-left pixel is at p (UYVX).
void uyvxBlockChroma(const uint8_t *p, int srcStride, uint8_t *u, uint8_t *v) {
    // The neighbouring pixel is 4 bytes on, hence the offsets 0 and 4 for U and 2 and 6 for V.
    const uint8_t *q = p + srcStride;
    *u = static_cast<uint8_t>((p[0] + p[4] + q[0] + q[4]) >> 2);
    *v = static_cast<uint8_t>((p[2] + p[6] + q[2] + q[6]) >> 2);
}

// Shared loop of the two UYVX compressors: Y of both rows, and each 2 x 2
// block's chroma written by storeChroma(chroma row, pair index, u, v).
template <typename StoreChroma>
void compressUyvx(const uint8_t *src, int srcStride, int startRow, int endRow, uint8_t *luma,
                  int lumaStride, int pixels, StoreChroma storeChroma) {
    // Rows count from the top of the picture, and src and luma point there, not to the start of
    // the range. To split a picture into bands, start each at an even row, since row / 2 picks the
    // chroma row: 0 to 4 and 4 to 8 touch separate rows. An unpaired last row is skipped.
    for (int row = startRow; row + 1 < endRow; row += 2) {
        const uint8_t *top = src + row * srcStride;
        uint8_t *y0 = luma + row * lumaStride;
        uint8_t *y1 = y0 + lumaStride;
        for (int x = 0; x < pixels; x += 2) {
            const uint8_t *p = top + x * 4;
            y0[x] = p[1];
            y0[x + 1] = p[5];
            y1[x] = p[srcStride + 1];
            y1[x + 1] = p[srcStride + 5];
            uint8_t u, v;
            uyvxBlockChroma(p, srcStride, &u, &v);
            storeChroma(row / 2, x / 2, u, v);
        }
    }
}

// Shared loop of the two 4:2:0 decompressors: pixel pairs with one chroma
// sample each, chroma(chroma row, pair index, &u, &v) reading it.
template <typename LoadChroma>
void decompress420(const uint8_t *luma, int lumaStride, int startRow, int endRow, uint8_t *dst,
                   int dstStride, int pairs, LoadChroma chroma) {
    for (int row = startRow; row < endRow; ++row) {
        const uint8_t *y = luma + row * lumaStride;
        uint8_t *out = dst + row * dstStride;
        for (int k = 0; k < pairs; ++k) {
            uint8_t u, v;
            // Two rows read the same chroma row, so unlike the compressors this loop can start or
            // end at an odd row.
            chroma(row / 2, k, &u, &v);
            // Each pixel goes out as Y, U, V and a zero byte, while the compressors read U, Y, V.
            // memcpy sets no alignment demand on dst.
            const uint8_t words[8] = {y[2 * k], u, v, 0, y[2 * k + 1], u, v, 0};
            std::memcpy(out + 8 * k, words, sizeof words);
        }
    }
}

} // namespace

// Calling this or the two functions below is optional: it moves the cost of building a table away
// from the first conversion.
void init_yuv422p_table() {
    yuv422pTables();
}
void init_yuv420p_table() {
    yuv420pTables();
}
void init_lookup_table() {
    rgbToYuvTables();
}

void yuv422p_to_rgb24(const uint8_t *src, uint8_t *dst, int width, int height) {
    toRgb24(src, planar422(src, width, height), dst, width, height, yuv422pPixel);
}

void yuv422sp_to_rgb24(const uint8_t *src, uint8_t *dst, int width, int height) {
    toRgb24(src, semiPlanar422(src, width, height), dst, width, height, yuv422pPixel);
}

void yuv420p_to_rgb24(const uint8_t *src, uint8_t *dst, int width, int height) {
    toRgb24(src, i420(src, width, height), dst, width, height, yuv420pPixel);
}

// Reads the same layout as yuv422p_to_rgb24 but takes luma as full range, so the same bytes give
// different colours.
void yuv422_to_rgb24_1(const uint8_t *src, uint8_t *dst, int width, int height) {
    toRgb24(src, planar422(src, width, height), dst, width, height, rulePixel<YCbCrConvertToRGB>);
}

// The three planes may lie anywhere, but their rows must be packed: width bytes for luma and width
// / 2 for each chroma plane.
void yuv420_to_rgb24_1(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                       int width, int height) {
    toRgb24(y, planar420(u, v, width), dst, width, height, rulePixel<yuv2rgb>);
}

void yuv420_to_rgb24_2(const uint8_t *src, uint8_t *dst, int width, int height) {
    toRgb24(src, i420(src, width, height), dst, width, height, rulePixel<yuv2rgb>);
}

void yuv420_to_rgb24_3(const uint8_t *src, uint8_t *dst, int width, int height) {
    yuv420_to_rgb24_2(src, dst, width, height);
}

// Every type other than kYuvTypePlanar422 is read as I420 and no error is reported, unlike
// yuv_to_rgb24.
void yuv_to_rgb24_1(unsigned type, const uint8_t *src, uint8_t *dst, int width, int height) {
    const ChromaLayout chroma =
        type == kYuvTypePlanar422 ? planar422(src, width, height) : i420(src, width, height);
    toRgb24(src, chroma, dst, width, height, rulePixel<yuv2rgb>);
}

int yuv_to_rgb24(unsigned type, const uint8_t *src, uint8_t *dst, int width, int height) {
    switch (type) {
    case kYuvTypePlanar420:
        yuv420p_to_rgb24(src, dst, width, height);
        return 0;
    case kYuvTypePlanar422:
        yuv422p_to_rgb24(src, dst, width, height);
        return 0;
    case kYuvTypeSemiPlanar422:
        yuv422sp_to_rgb24(src, dst, width, height);
        return 0;
    default:
        // dst has not been touched when -1 is returned.
        printf("unsupport yuv type!\n");
        return -1;
    }
}

void yuv2rgb(int y, int u, int v, int *r, int *g, int *b) {
    // Studio range luma: 16 is black, and y = 126 with neutral chroma gives 1.164 * 110 = 128.04,
    // cut to 128. Results outside a byte are clamped after the cut.
    const double c = 1.164 * (y - 16);
    *r = clamp8(static_cast<int>(c + 1.596 * (v - 128)));
    *g = clamp8(static_cast<int>(c - 0.813 * (v - 128) - 0.391 * (u - 128)));
    *b = clamp8(static_cast<int>(c + 2.018 * (u - 128)));
}

// Full range rule in units of 1/16,384, with the chroma centre of 128 folded into the constants
// (2940160 = 22970 * 128). Neutral chroma returns y itself; y = 100 and cr = 138 give red 114.
void YCbCrConvertToRGB(int y, int cb, int cr, int *r, int *g, int *b) {
    const int luma = y * 16384;
    *r = clamp8(divideRoundingAway(luma + 22970 * cr - 2940160, 16384));
    *g = clamp8(divideRoundingAway(luma - 5638 * cb - 11700 * cr + 2219264, 16384));
    *b = clamp8(divideRoundingAway(luma + 29032 * cb - 3716096, 16384));
}

// Full range, with fractions cut off. For inputs of 0 to 255 the U and V sums stay between 0.5 and
// 255.5, so the results fit a byte.
void rgb2yuv(int r, int g, int b, int *y, int *u, int *v) {
    *y = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b);
    *u = std::max(0, static_cast<int>(-0.16874 * r - 0.33126 * g + 0.5 * b + 128));
    *v = std::max(0, static_cast<int>(0.5 * r - 0.41869 * g - 0.08131 * b + 128));
}

// Narrows without clamping, which relies on r, g and b being within 0 to 255.
void rgb2yuv444(int r, int g, int b, uint8_t *y, uint8_t *u, uint8_t *v) {
    *y = static_cast<uint8_t>(static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b));
    *u = static_cast<uint8_t>(static_cast<int>(-0.16874 * r - 0.33126 * g + 0.5 * b + 128));
    *v = static_cast<uint8_t>(static_cast<int>(0.5 * r - 0.41869 * g - 0.08131 * b + 128));
}

// src and dst must not overlap: memcpy forbids it, and the planes written here would run over
// chroma pairs still to be read.
void yuv422sp_to_yuv422p(const uint8_t *src, uint8_t *dst, int width, int height) {
    const int size = width * height;
    std::memcpy(dst, src, static_cast<size_t>(size));
    const uint8_t *uv = src + size;
    uint8_t *u = dst + size;
    uint8_t *v = u + size / 2;
    for (int k = 0; k < size / 2; ++k) {
        u[k] = uv[2 * k];
        v[k] = uv[2 * k + 1];
    }
}

void yuv420sp_to_yuv420p(const uint8_t *src, uint8_t *dst, int width, int height) {
    const int size = width * height;
    std::memcpy(dst, src, static_cast<size_t>(size));
    const uint8_t *uv = src + size;
    uint8_t *u = dst + size;
    // The same place as size + size / 4, where the I420 readers look for V. As in the 4:2:2
    // version, src and dst must be separate buffers.
    uint8_t *v = dst + size * 5 / 4;
    for (int k = 0; k < size / 4; ++k) {
        u[k] = uv[2 * k];
        v[k] = uv[2 * k + 1];
    }
}

void compress_uyvx_to_i420(const uint8_t *src, int srcStride, int startRow, int endRow,
                           uint8_t *const planes[3], const int strides[2]) {
    // The narrowest of source, luma and chroma rows decides the width. A source stride of 2560 and
    // a luma stride of 640 allow 640 pixels, but a chroma stride of 300 cuts that to 600.
    // strides[1] applies to both chroma planes.
    const int pixels = std::min(uyvxPixelsPerRow(srcStride, strides[0]), even(2 * strides[1]));
    compressUyvx(src, srcStride, startRow, endRow, planes[0], strides[0], pixels,
                 [&](int chromaRow, int k, uint8_t u, uint8_t v) {
                     planes[1][chromaRow * strides[1] + k] = u;
                     planes[2][chromaRow * strides[1] + k] = v;
                 });
}

void compress_uyvx_to_nv12(const uint8_t *src, int srcStride, int startRow, int endRow,
                           uint8_t *const planes[2], const int strides[2]) {
    // An interleaved chroma row needs one byte per pixel, so its stride limits the width directly,
    // without the doubling used for I420.
    const int pixels = std::min(uyvxPixelsPerRow(srcStride, strides[0]), even(strides[1]));
    compressUyvx(src, srcStride, startRow, endRow, planes[0], strides[0], pixels,
                 [&](int chromaRow, int k, uint8_t u, uint8_t v) {
                     uint8_t *uv = planes[1] + chromaRow * strides[1] + 2 * k;
                     uv[0] = u;
                     uv[1] = v;
                 });
}

void convert_uyvx_to_i444(const uint8_t *src, int srcStride, int startRow, int endRow,
                          uint8_t *const planes[3], const int strides[2]) {
    // Pixel by pixel: an odd row width is fine here.
    const int pixels = std::max(0, std::min(srcStride / 4, strides[0]));
    for (int row = startRow; row < endRow; ++row) {
        const uint8_t *p = src + row * srcStride;
        // One offset serves all three planes, so each is addressed with strides[0].
        const int offset = row * strides[0];
        for (int x = 0; x < pixels; ++x, p += 4) {
            planes[0][offset + x] = p[1];
            planes[1][offset + x] = p[0];
            planes[2][offset + x] = p[2];
        }
    }
}

void decompress_420(const uint8_t *const planes[3], const int strides[3], int startRow, int endRow,
                    uint8_t *dst, int dstStride) {
    // U and V have their own strides here, and one chroma byte covers two pixels. The final
    // halving turns pixels into pairs and drops an odd one.
    const int pairs =
        std::max(0, std::min({strides[0], dstStride / 4, 2 * strides[1], 2 * strides[2]}) / 2);
    decompress420(planes[0], strides[0], startRow, endRow, dst, dstStride, pairs,
                  [&](int chromaRow, int k, uint8_t *u, uint8_t *v) {
                      *u = planes[1][chromaRow * strides[1] + k];
                      *v = planes[2][chromaRow * strides[2] + k];
                  });
}

void decompress_nv12(const uint8_t *const planes[2], const int strides[2], int startRow, int endRow,
                     uint8_t *dst, int dstStride) {
    // The chroma stride counts as pixels, because each pair of pixels takes two bytes of it.
    const int pairs = std::max(0, std::min({strides[0], dstStride / 4, strides[1]}) / 2);
    decompress420(planes[0], strides[0], startRow, endRow, dst, dstStride, pairs,
                  [&](int chromaRow, int k, uint8_t *u, uint8_t *v) {
                      const uint8_t *uv = planes[1] + chromaRow * strides[1] + 2 * k;
                      *u = uv[0];
                      *v = uv[1];
                  });
}

void decompress_422(const uint8_t *src, int srcStride, int startRow, int endRow, uint8_t *dst,
                    int dstStride, int flags) {
    // Source pixels are 2 bytes, destination pixels 4.
    const int pairs = std::max(0, std::min(srcStride / 2, dstStride / 4) / 2);
    // Bit 0 of flags tells the byte order of the source: set when luma comes first, clear when
    // chroma does. The output keeps that order.
    const int lumaByte = (flags & 1) ? 0 : 1;
    for (int row = startRow; row < endRow; ++row) {
        const uint8_t *in = src + row * srcStride;
        uint8_t *out = dst + row * dstStride;
        for (int k = 0; k < pairs; ++k, in += 4, out += 8) {
            // Both output pixels start as copies of the 4-byte group, and then the second one gets
            // its own luma. With flags 0, the bytes 90 50 110 60 become 90 50 110 60 and 90 60 110
            // 60. The fourth byte is therefore not zero, as it is in the 4:2:0 output.
            std::memcpy(out, in, 4);
            std::memcpy(out + 4, in, 4);
            out[4 + lumaByte] = in[lumaByte + 2];
        }
    }
}

void convertI420toARGB(uint8_t *dst, const uint8_t *src, int width, int height) {
    const ChromaLayout chroma = i420(src, width, height);
    const auto channel = [](float value) {
        return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
    };
    for (int row = 0; row < even(height); ++row) {
        for (int column = 0; column < even(width); ++column) {
            const int k = (row / 2) * chroma.stride + column / 2;
            // Luma is taken as it is, with no offset or gain, so neutral chroma gives a grey equal
            // to y.
            const float y = src[row * width + column];
            const float u = chroma.u[k] - 128.0f;
            const float v = chroma.v[k] - 128.0f;
            uint8_t *out = dst + (row * width + column) * 4;
            // Bytes go out in the order red, green, blue, 255. An odd last row or column of dst is
            // not written.
            out[0] = channel(y + 1.370705f * v);
            out[1] = channel(y - 0.337633f * u - 0.598001f * v);
            out[2] = channel(y + 1.732446f * u);
            out[3] = 255;
        }
    }
}

void convertARGBtoI420(uint8_t *dst, const uint8_t *src, uint8_t *work, int width, int height) {
    // work must hold 3 * width * height bytes for full-size Y, U and V planes. Without it dst
    // stays unchanged and the caller gets no sign of it.
    if (!work)
        return;
    const int size = width * height;
    uint8_t *y = work;
    uint8_t *u = work + size;
    uint8_t *v = work + 2 * size;
    for (int k = 0; k < size; ++k) {
        // Source bytes are read as blue, green, red; the fourth is ignored.
        const uint8_t *bgra = src + 4 * k;
        int yy, uu, vv;
        rgb2yuv(bgra[2], bgra[1], bgra[0], &yy, &uu, &vv);
        y[k] = clamp8(yy);
        u[k] = clamp8(uu);
        v[k] = clamp8(vv);
    }
    std::memcpy(dst, y, static_cast<size_t>(size));
    // Chroma is converted for every pixel first and averaged afterwards, so each stored sample
    // covers its whole 2 x 2 block.
    meanOf2x2Blocks(u, width, height, dst + size);
    meanOf2x2Blocks(v, width, height, dst + size * 5 / 4);
}

void rgb24_to_yuv420(int width, int height, const uint8_t *src, uint8_t *dst, int bgr) {
    const RgbToYuvTables &t = rgbToYuvTables();
    const int size = width * height;
    // Full-size chroma planes, allocated anew at each call, hold the values until they are
    // averaged.
    std::vector<uint8_t> u(static_cast<size_t>(size)), v(static_cast<size_t>(size));
    const int red = bgr ? 2 : 0;
    const int blue = bgr ? 0 : 2;
    for (int k = 0; k < size; ++k) {
        const uint8_t *p = src + 3 * k;
        const int r = p[red], g = p[1], b = p[blue];
        // 0x100000 is 16 and 0x800000 is 128 in units of 1/65,536. Pure red gives Y 81, U 90 and V
        // 239.
        dst[k] = static_cast<uint8_t>((t.yr[r] + t.yg[g] + t.yb[b] + 0x100000) >> 16);
        u[static_cast<size_t>(k)] =
            static_cast<uint8_t>((t.uvMax[b] - t.ur[r] - t.ug[g] + 0x800000) >> 16);
        v[static_cast<size_t>(k)] =
            static_cast<uint8_t>((t.uvMax[r] - t.vg[g] - t.vb[b] + 0x800000) >> 16);
    }
    meanOf2x2Blocks(u.data(), width, height, dst + size);
    meanOf2x2Blocks(v.data(), width, height, dst + size * 5 / 4);
}

void rgb24_to_yuv420p(uint8_t *y, uint8_t *u, uint8_t *v, const uint8_t *src, int width,
                      int height) {
    const int half = width / 2;
    // Only whole 2 x 2 blocks are visited, so an odd last row or column gets no luma either, while
    // rgb24_to_yuv420 writes luma for every pixel.
    for (int row = 0; row + 1 < height; row += 2) {
        for (int k = 0; k < half; ++k) {
            int sumR = 0, sumG = 0, sumB = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int index = (row + dy) * width + 2 * k + dx;
                    const uint8_t *p = src + 3 * index;
                    // The weights add up to 256 and 128 rounds to nearest, so luma is full range
                    // and white stays 255.
                    y[index] =
                        static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
                    sumR += p[0];
                    sumG += p[1];
                    sumB += p[2];
                }
            }
            const int chroma = (row / 2) * half + k;
            // The sums cover four pixels, so the shift by 10 divides by 256 and by 4 at once. The
            // weights cancel for grey, which gives 128. Full blue gives (130560 + 511) >> 10 = 127
            // and so 255; adding 512 instead would reach 256 before the clamp.
            u[chroma] = clamp8(((-43 * sumR - 85 * sumG + 128 * sumB + 511) >> 10) + 128);
            v[chroma] = clamp8(((128 * sumR - 107 * sumG - 21 * sumB + 511) >> 10) + 128);
        }
    }
}
