#pragma once

// GPU picture filters: brightness, contrast, saturation, hue and sharpness
// made of fixed-function texture combiners over an input texture, with
// framebuffer objects for the intermediate pictures.
//
// An object belongs to the OpenGL context that was current when it was made
// (a compatibility-profile context with framebuffer objects): every call,
// the destructor included, needs that context current, on its thread.
// Amounts are 1.0 for "unchanged"; colours are clamped to 0..1 by the GL.
// Filters draw into the framebuffer that is bound and return to the system
// framebuffer (the one bound at initGL, or the one given later) after any
// pass through their own framebuffers. The caller's GL state is left as it
// was, except for the framebuffer binding and the current program (none).

#include "Tavrel/AV/Adjust/PixelImage.h"
#include "Tavrel/AV/Adjust/TextureUpload.h"

#include <array>

class QOpenGLFunctions;
class QOpenGLFunctions_2_1;

// A texture the filters read: GL name, size in texels and the part of it
// the picture covers.
struct FilterTexture {
    unsigned name = 0;
    int width = 0;
    int height = 0;
    float sScale = 1;
    float tScale = 1;
};

// The filter table of drawGL.
enum FilterMode {
    kFilterBrightness = 0,
    kFilterContrast = 1,
    kFilterSaturation = 2, // extrapolates from a grey picture
    kFilterHue = 3,
    kFilterSharpness = 4, // extrapolates from a blurred picture
};

// Makes a texture (nearest filtering, clamp to edge) from the image into
// the record; false, with the record untouched, when the image cannot be
// taken or is larger than the renderer allows. Needs a current context.
bool loadTexture(const PixelImage &image, FilterTexture &texture, const FilterRenderer &renderer);

class PictureFilters {
public:
    PictureFilters();
    ~PictureFilters();
    PictureFilters(const PictureFilters &) = delete;
    PictureFilters &operator=(const PictureFilters &) = delete;

    // Reads the renderer, loads the image as the input and makes the work
    // textures; false when the image cannot be loaded or a framebuffer is
    // incomplete (logged).
    bool initGL(const PixelImage &image);
    // The same over a texture of the caller's (not deleted here), for
    // pictures that change from frame to frame.
    bool initGL(const FilterTexture &input);

    // The framebuffer filters return to, when it is not the one bound at
    // initGL (an OpenGL widget's framebuffer changes when it is resized).
    void setSystemFramebuffer(unsigned framebuffer) { mSystemFramebuffer = framebuffer; }

    // Draws the input through the filter of mode with amount into a width x
    // height viewport of the system framebuffer, flipped so that the
    // image's first row is at the top. A mode that extrapolates makes its
    // degenerate picture when the mode changes or the input did.
    void drawGL(int width, int height, int mode, float amount);

    // Single filters over the flipped quad into the bound framebuffer, with
    // the caller's matrices, which must map the unit square onto the
    // viewport.
    void doBrightness(float amount);
    void doContrast(float amount);
    void doHue(float amount);
    void doSaturation(float amount);
    void doGreyscale(float) {}

    // Makes texture (same size as the input) the input: its contents changed
    // or it is another one.
    void getVideoData(unsigned texture);

    const FilterTexture &input() const { return mInput; }
    const FilterRenderer &renderer() const { return mRenderer; }

private:
    struct Vertex {
        float x, y, s, t;
    };
    using Quad = std::array<Vertex, 4>;
    class StateScope;

    bool makeWorkTextures();
    unsigned makeTexture(int width, int height, const void *pixels);
    unsigned makeFramebuffer(unsigned texture);
    void release();

    void renderDegenerate(int mode);
    void bindFramebuffer(unsigned framebuffer);
    void imageViewport();
    void useUnit(int unit, unsigned texture);
    void drawQuad(const Quad &quad, int units);

    void brightness(const Quad &quad, float t);
    void contrast(const Quad &quad, float t);
    void extrapolate(const Quad &quad, float t);
    void biasedDotProduct();
    void greyscale(const Quad &quad, float t);
    void hue(const Quad &quad, float t);
    void blur(const Quad &quad, float t);

    QOpenGLFunctions_2_1 *mGL = nullptr;
    QOpenGLFunctions *mFunctions = nullptr;

    FilterTexture mInput;
    bool mOwnsInput = false;
    FilterRenderer mRenderer;
    unsigned mHalf = 0;
    unsigned mDegen = 0, mDegenFramebuffer = 0;
    unsigned mScratch = 0, mScratchFramebuffer = 0;
    unsigned mSystemFramebuffer = 0;
    Quad mFullQuad{};
    Quad mFlipQuad{};
    int mPreviousMode = -1;
};
