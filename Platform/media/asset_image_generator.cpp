/*
 * Opens the file, decodes the one picture on show at the asked time and scales it into a block of
 * 32-bit pixels. Each step fails early with its reason, so the scaler is made only once there is a
 * frame to describe its input.
 */
#include "Platform/media/asset_image_generator.h"

#include "Platform/media/ffmpeg_decoding.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform {

std::optional<GeneratedImage> copyImageAtTime(const std::string &path, MediaTime time, int width,
                                              int height, std::string *reason) {
    std::string ignored;
    std::string &why = reason ? *reason : ignored;
    if (width <= 0 || height <= 0) {
        why = "no size";
        return std::nullopt;
    }
    std::unique_ptr<MediaInput> input = openMediaInput(path, &why);
    if (!input)
        return std::nullopt;
    if (!input->video()) {
        why = "no video stream";
        return std::nullopt;
    }
    CodecContextPtr decoder = openDecoder(input->video(), 1, &why);
    if (!decoder)
        return std::nullopt;
    // An invalid time means the start of the file; a time of 3/2 s becomes 1,500,000,000.
    const int64_t nanoseconds = time.isValid() ? rescaleTime(time, 1, 1000000000) : 0;
    FramePtr frame = decodePictureAt(*input, decoder.get(), nanoseconds, &why);
    if (!frame)
        return std::nullopt;
    // The whole picture is stretched to the asked size; its proportions are not kept.
    SwsContext *scaler =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                       AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler) {
        why = "the picture cannot be scaled";
        return std::nullopt;
    }
    GeneratedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height), 0xff000000u);
    uint8_t *planes[4] = {reinterpret_cast<uint8_t *>(image.pixels.data()), nullptr, nullptr,
                          nullptr};
    // Strides are in bytes: a width of 160 gives 640. RGB32 is packed, so the other planes stay
    // empty.
    const int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return image;
}

} // namespace platform
