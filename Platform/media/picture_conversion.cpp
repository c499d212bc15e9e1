/*
 * Weaves each luma row with its chroma row into packed pixels, 16 at a time where SSE2 is
 * available and in pairs for the rest, both giving the same byte order.
 */
#include "Platform/media/picture_conversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

void convertPlanar420To2vuy(const uint8_t *luma, ptrdiff_t lumaStride, const uint8_t *blue,
                            ptrdiff_t blueStride, const uint8_t *red, ptrdiff_t redStride,
                            int width, int height, uint8_t *out, ptrdiff_t outStride) {
    for (int y = 0; y < height; ++y) {
        const uint8_t *l = luma + y * lumaStride;
        // Rows 4 and 5 both read chroma row 2.
        const uint8_t *b = blue + (y / 2) * blueStride;
        const uint8_t *r = red + (y / 2) * redStride;
        uint8_t *o = out + y * outStride;
        int x = 0;
#if defined(__SSE2__)
        // Runs only while 16 whole pixels remain, so no load passes the row's end. A width of 38
        // takes two steps, then three pairs below.
        for (; x + 16 <= width; x += 16) {
            const __m128i lumas = _mm_loadu_si128(reinterpret_cast<const __m128i *>(l + x));
            const __m128i blues = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + x / 2));
            const __m128i reds = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + x / 2));
            const __m128i chroma = _mm_unpacklo_epi8(blues, reds); // Cb Cr Cb Cr ...
            // The low half makes pixels 0 to 7, the high half 8 to 15.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * x),
                             _mm_unpacklo_epi8(chroma, lumas));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * x + 16),
                             _mm_unpackhi_epi8(chroma, lumas));
        }
#endif
        for (; x + 2 <= width; x += 2) {
            o[2 * x] = b[x / 2];
            o[2 * x + 1] = l[x];
            o[2 * x + 2] = r[x / 2];
            o[2 * x + 3] = l[x + 1];
        }
    }
}

} // namespace platform
