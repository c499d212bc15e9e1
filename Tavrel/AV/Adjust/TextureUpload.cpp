/*
 * Turns a caller's picture into a gapless texel buffer with its format, size and covered share.
 * prepareTextureUpload refuses what it cannot take, settles the texture size from the source's row
 * length and the renderer's limits, copies the rows, repeats the picture's edges and lastly fixes
 * the byte order in place. The copying steps share rowBytes, the length of one texture row, which
 * can be longer than a picture row.
 */
#include "Tavrel/AV/Adjust/TextureUpload.h"

#include <algorithm>
#include <cstring>

namespace {

// Up to this many padding columns and rows repeat the picture's last column
// and row, so that filtering at the edge does not pull in unrelated texels.
constexpr int kPadding = 2;

bool isAlphaFirst(PixelImage::Alpha alpha) {
    return alpha == PixelImage::Alpha::PremultipliedFirst || alpha == PixelImage::Alpha::First ||
           alpha == PixelImage::Alpha::NoneSkipFirst;
}

TextureUpload::Format formatFor(const PixelImage &image, const FilterRenderer &renderer) {
    switch (image.bitsPerPixel) {
    case 8:
        return TextureUpload::Format::Luminance;
    case 16:
        return TextureUpload::Format::LuminanceAlpha;
    case 24:
        return TextureUpload::Format::RGB;
    // Stands for 32 bits alone, because prepareTextureUpload has already refused every other
    // depth.
    default:
        if (isAlphaFirst(image.alpha))
            return renderer.bgraUploads ? TextureUpload::Format::BGRA : TextureUpload::Format::RGBA;
        return TextureUpload::Format::RGBA;
    }
}

// Alpha-first pixels in memory order A R G B (big-endian) become B G R A;
// little-endian ones already are. Without BGRA uploads, bytes 0 and 2 swap
// once more into R G B A.
void reorderAlphaFirst(std::vector<uint8_t> &pixels, bool littleEndian, bool bgraUploads) {
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        uint8_t *p = &pixels[i];
        if (!littleEndian) {
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
        if (!bgraUploads)
            std::swap(p[0], p[2]);
    }
}

} // namespace

// Doubles from 1, so 100 gives 128, 128 stays 128, and zero or a negative value gives 1.
int nextPOT(int value) {
    int pot = 1;
    while (pot < value)
        pot <<= 1;
    return pot;
}

std::optional<TextureUpload> prepareTextureUpload(const PixelImage &image,
                                                  const FilterRenderer &renderer) {
    const bool colourSpaceKnown = image.colourSpace == PixelImage::ColourSpace::Monochrome ||
                                  image.colourSpace == PixelImage::ColourSpace::RGB;
    if (!image.pixels || !colourSpaceKnown || image.bitsPerPixel < 8 || image.bitsPerPixel > 32 ||
        image.bitsPerPixel % 8 != 0 || image.width <= 0 || image.height <= 0)
        return std::nullopt;
    const int bytesPerPixel = image.bitsPerPixel / 8;
    // The texture takes whole source rows, slack included: 416 bytes at 4 a pixel give 104 texels
    // for a picture 100 wide. A remainder smaller than a pixel is left out, yet the copy still
    // steps by bytesPerRow.
    const int rowWidth = image.bytesPerRow / bytesPerPixel;
    if (rowWidth < image.width)
        return std::nullopt;

    TextureUpload upload;
    upload.format = formatFor(image, renderer);
    upload.bytesPerPixel = bytesPerPixel;
    upload.width = rowWidth;
    upload.height = image.height;
    const bool powerOfTwo =
        nextPOT(upload.width) == upload.width && nextPOT(upload.height) == upload.height;
    if (!renderer.nonPowerOfTwo && !powerOfTwo) {
        upload.width = nextPOT(upload.width);
        upload.height = nextPOT(upload.height);
    }
    if (upload.width > renderer.maxTextureSize || upload.height > renderer.maxTextureSize)
        return std::nullopt;
    // With 100 of 104 texels covered sScale is about 0.96; once the width has grown to 128 it is
    // 0.78125.
    upload.sScale = static_cast<float>(image.width) / static_cast<float>(upload.width);
    upload.tScale = static_cast<float>(image.height) / static_cast<float>(upload.height);

    // A private copy: the caller's pixels are never written.
    const size_t rowBytes = static_cast<size_t>(upload.width) * bytesPerPixel;
    const size_t imageRowBytes = static_cast<size_t>(image.width) * bytesPerPixel;
    upload.pixels.assign(rowBytes * upload.height, 0);
    for (int row = 0; row < image.height; ++row)
        std::memcpy(&upload.pixels[row * rowBytes],
                    image.pixels + static_cast<size_t>(row) * image.bytesPerRow,
                    std::min(rowBytes, static_cast<size_t>(rowWidth) * bytesPerPixel));

    // Right of the picture the buffer holds row slack or zeros, and up to two of those columns are
    // overwritten here. A texture exactly as wide as the picture gets none.
    const int padColumns = std::min(kPadding, upload.width - image.width);
    for (int row = 0; row < image.height; ++row) {
        uint8_t *line = &upload.pixels[row * rowBytes];
        for (int k = 0; k < padColumns; ++k)
            std::memcpy(line + imageRowBytes + k * bytesPerPixel,
                        line + imageRowBytes - bytesPerPixel, bytesPerPixel);
    }
    // Runs after the columns, so that the repeated rows carry the padded columns into the corner
    // too.
    const int padRows = std::min(kPadding, upload.height - image.height);
    for (int k = 0; k < padRows; ++k)
        std::memcpy(&upload.pixels[(image.height + k) * rowBytes],
                    &upload.pixels[(image.height - 1) * rowBytes], rowBytes);

    // Comes last and covers the whole buffer, so that the padding is swapped together with the
    // pixels it was copied from.
    if (bytesPerPixel == 4 && isAlphaFirst(image.alpha))
        reorderAlphaFirst(upload.pixels, image.littleEndian32, renderer.bgraUploads);
    return upload;
}
