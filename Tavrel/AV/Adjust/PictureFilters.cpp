/*
 * Draws a picture with its brightness, contrast, saturation, sharpness or hue changed, using the
 * texture combiners of fixed-function OpenGL 2.1. initGL() uploads or borrows the input texture,
 * then builds the work textures and framebuffers. A drawing call opens a StateScope, sets up one
 * or two texture units and draws a quad in one or more passes. Saturation and sharpness first
 * render a grey or blurred copy into mDegen and mix it with the input; drawGL() reuses that copy
 * while mPreviousMode stays the same. A context must be current for construction, drawing and
 * destruction.
 */
#include "Tavrel/AV/Adjust/PictureFilters.h"

#include "Tavrel/AV/Adjust/HueMatrix.h"
#include "Tavrel/AV/GLErrorLog.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <cmath>
#include <numbers>

namespace {

// Reads the limits of the given context, which must not be null; loadTexture() hands them to
// prepareTextureUpload().
FilterRenderer readRenderer(QOpenGLContext *context, QOpenGLFunctions_2_1 *gl) {
    // Desktop OpenGL has had non-power-of-two textures since 2.0 and BGRA
    // uploads since 1.2.
    const QSurfaceFormat format = context->format();
    FilterRenderer renderer;
    renderer.nonPowerOfTwo = format.version() >= qMakePair(2, 0) ||
                             context->hasExtension("GL_ARB_texture_non_power_of_two");
    renderer.bgraUploads =
        format.version() >= qMakePair(1, 2) || context->hasExtension("GL_EXT_bgra");
    GLint maxSize = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    renderer.maxTextureSize = maxSize;
    return renderer;
}

struct UploadFormat {
    GLint internal;
    GLenum format;
};

UploadFormat uploadFormat(TextureUpload::Format format) {
    switch (format) {
    case TextureUpload::Format::Luminance:
        return {GL_LUMINANCE, GL_LUMINANCE};
    case TextureUpload::Format::LuminanceAlpha:
        return {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA};
    case TextureUpload::Format::RGB:
        return {GL_RGB, GL_RGB};
    case TextureUpload::Format::BGRA:
        // GL_BGRA describes the byte order of the source pixels and is not an internal format, so
        // the texture itself is stored as GL_RGBA.
        return {GL_RGBA, GL_BGRA};
    case TextureUpload::Format::RGBA:
        break;
    }
    return {GL_RGBA, GL_RGBA};
}

// Returns null when no context is current or the context cannot supply the 2.1 functions, so
// callers test the result before any GL call.
QOpenGLFunctions_2_1 *fixedFunctions() {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    auto *gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context);
    return gl && gl->initializeOpenGLFunctions() ? gl : nullptr;
}

// The texture environment of the active unit as one combiner stage.
void combineRgb(QOpenGLFunctions_2_1 *gl, GLenum mode, GLenum source0, GLenum operand0,
                GLenum source1 = GL_PREVIOUS, GLenum operand1 = GL_SRC_COLOR,
                GLenum source2 = GL_CONSTANT, GLenum operand2 = GL_SRC_ALPHA, float scale = 1) {
    // These settings belong to the active texture unit, so useUnit() has to come first. GL_COMBINE
    // is what makes the settings below, and those of replaceAlpha(), take effect.
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, static_cast<GLint>(mode));
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, static_cast<GLint>(source0));
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, static_cast<GLint>(operand0));
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, static_cast<GLint>(source1));
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, static_cast<GLint>(operand1));
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, static_cast<GLint>(source2));
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, static_cast<GLint>(operand2));
    // The scale persists on the unit, so it is written on every call; a leftover 2 would double
    // the colours of a pass that expects 1.
    gl->glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
}

// Passes one source's alpha through unchanged, as the alpha combiner runs apart from the RGB one.
// blur() uses this to put its blend weight into the alpha.
void replaceAlpha(QOpenGLFunctions_2_1 *gl, GLenum source) {
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, static_cast<GLint>(source));
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    gl->glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1);
}

// Sets what GL_CONSTANT reads on the active unit.
void environmentColour(QOpenGLFunctions_2_1 *gl, float r, float g, float b, float a) {
    const GLfloat colour[4] = {r, g, b, a};
    gl->glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
}

} // namespace

// Saves the caller's state on the attribute stacks for one public call and
// sets what every filter pass relies on.
class PictureFilters::StateScope {
public:
    explicit StateScope(QOpenGLFunctions_2_1 *gl, QOpenGLFunctions *functions) : mGL(gl) {
        // The attribute stacks hold neither matrix contents nor the framebuffer binding, so the
        // code that changes those has to deal with them itself.
        gl->glPushAttrib(GL_ALL_ATTRIB_BITS);
        gl->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        // A bound program would replace the fixed-function stages, and a bound array buffer would
        // turn the vertex pointers of drawQuad() into offsets into that buffer.
        functions->glUseProgram(0);
        functions->glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (int unit = 0; unit < 2; ++unit) {
            gl->glActiveTexture(GL_TEXTURE0 + unit);
            // An enabled rectangle target takes precedence over GL_TEXTURE_2D on the same unit, so
            // both are turned off and useUnit() enables the 2D one where it is needed.
            gl->glDisable(GL_TEXTURE_RECTANGLE);
            gl->glDisable(GL_TEXTURE_2D);
        }
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glDisable(GL_DEPTH_TEST);
        // A scissor box left by the caller would cut off the quads and the clear in
        // renderDegenerate().
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glEnableClientState(GL_VERTEX_ARRAY);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~StateScope() {
        mGL->glPopClientAttrib();
        mGL->glPopAttrib();
    }
    // A copy would pop both stacks a second time.
    StateScope(const StateScope &) = delete;
    StateScope &operator=(const StateScope &) = delete;

private:
    QOpenGLFunctions_2_1 *mGL;
};

// The caller owns the new texture, which stays bound to the active unit. When false is returned,
// the texture argument keeps its old value.
bool loadTexture(const PixelImage &image, FilterTexture &texture, const FilterRenderer &renderer) {
    QOpenGLFunctions_2_1 *gl = fixedFunctions();
    if (!gl)
        return false;
    const std::optional<TextureUpload> upload = prepareTextureUpload(image, renderer);
    if (!upload)
        return false;
    const UploadFormat format = uploadFormat(upload->format);
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    gl->glBindTexture(GL_TEXTURE_2D, name);
    // No mipmaps are uploaded, and the default minifying filter needs them; without this line the
    // texture would be incomplete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows follow each other without padding: five RGB pixels take 15 bytes, which the default
    // alignment of 4 would round up to 16.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, format.internal, upload->width, upload->height, 0,
                     format.format, GL_UNSIGNED_BYTE, upload->pixels.data());
    RKLogPendingGLErrors(__PRETTY_FUNCTION__, __LINE__, "glTexImage2D(GL_TEXTURE_2D, ...)",
                         [gl] { return gl->glGetError(); });
    texture = {name, upload->width, upload->height, upload->sScale, upload->tScale};
    return true;
}

// With no current context mGL is null and initGL() returns false.
PictureFilters::PictureFilters() : mGL(fixedFunctions()) {
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        mFunctions = context->functions();
}

PictureFilters::~PictureFilters() {
    release();
}

void PictureFilters::release() {
    if (!mGL)
        return;
    // A borrowed input is entered as 0 and so skipped; deleting it is left to its owner.
    const GLuint textures[] = {mOwnsInput ? mInput.name : 0, mHalf, mDegen, mScratch};
    for (GLuint texture : textures)
        if (texture)
            mGL->glDeleteTextures(1, &texture);
    const GLuint framebuffers[] = {mDegenFramebuffer, mScratchFramebuffer};
    for (GLuint framebuffer : framebuffers)
        if (framebuffer)
            mFunctions->glDeleteFramebuffers(1, &framebuffer);
    // Zeroed names make a second call harmless, as when initGL() is followed by another initGL()
    // or by the destructor.
    mInput = {};
    mOwnsInput = false;
    mHalf = mDegen = mScratch = mDegenFramebuffer = mScratchFramebuffer = 0;
    mPreviousMode = -1;
}

bool PictureFilters::initGL(const PixelImage &image) {
    if (!mGL || !mFunctions)
        return false;
    release();
    mRenderer = readRenderer(QOpenGLContext::currentContext(), mGL);
    FilterTexture input;
    // The old objects are already gone here, so a failed load leaves no input and the drawing
    // calls return early.
    if (!loadTexture(image, input, mRenderer))
        return false;
    mInput = input;
    mOwnsInput = true;
    return makeWorkTextures();
}

// The texture stays the caller's and has to exist for as long as it is drawn from.
bool PictureFilters::initGL(const FilterTexture &input) {
    if (!mGL || !mFunctions)
        return false;
    release();
    mRenderer = readRenderer(QOpenGLContext::currentContext(), mGL);
    mInput = input;
    mOwnsInput = false;
    return makeWorkTextures();
}

bool PictureFilters::makeWorkTextures() {
    GLint bound = 0;
    // The framebuffer bound during initGL() is the one that the render-to-texture passes return
    // to, so the output target has to be bound by then. Under Qt it need not be 0.
    mGL->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    mSystemFramebuffer = static_cast<unsigned>(bound);

    // Each vertex is x, y, s, t, in triangle-strip order. The full quad keeps the texel rows as
    // they lie, for rendering into work textures; the other runs t the opposite way, so that
    // texture row 0 lands at the top of the output.
    const Quad full = {{{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}};
    const Quad flip = {{{0, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 0, 0}, {1, 1, 1, 0}}};
    // The picture may fill just part of its texture: 640 pixels in a width of 1024 mean an sScale
    // of 0.625, so s runs from 0 to 0.625.
    for (size_t i = 0; i < 4; ++i) {
        mFullQuad[i] = {full[i].x, full[i].y, full[i].s * mInput.sScale, full[i].t * mInput.tScale};
        mFlipQuad[i] = {flip[i].x, flip[i].y, flip[i].s * mInput.sScale, flip[i].t * mInput.tScale};
    }

    StateScope scope(mGL, mFunctions);
    // 0x80 is 128/255, about 0.502. extrapolate() reads this texel as its constant 0.5; other
    // filters bind the texture because a unit with no enabled texture has its combiner stage
    // skipped.
    const uint8_t grey[4] = {0x80, 0x80, 0x80, 0x80};
    mGL->glActiveTexture(GL_TEXTURE1);
    mHalf = makeTexture(1, 1, grey);
    mGL->glActiveTexture(GL_TEXTURE0);
    // Both have the size of the input texture, so one set of texture coordinates fits all three.
    mDegen = makeTexture(mInput.width, mInput.height, nullptr);
    mScratch = makeTexture(mInput.width, mInput.height, nullptr);
    mDegenFramebuffer = makeFramebuffer(mDegen);
    mScratchFramebuffer = makeFramebuffer(mScratch);
    // makeFramebuffer() changes the binding, and StateScope does not put it back.
    bindFramebuffer(mSystemFramebuffer);
    RKLogPendingGLErrors(__PRETTY_FUNCTION__, __LINE__, "work textures",
                         [this] { return mGL->glGetError(); });
    return mDegenFramebuffer && mScratchFramebuffer;
}

// Leaves the texture bound to the active unit. Null pixels reserve storage with undefined
// contents, so a pass has to fill it before it is sampled.
unsigned PictureFilters::makeTexture(int width, int height, const void *pixels) {
    GLuint name = 0;
    mGL->glGenTextures(1, &name);
    mGL->glBindTexture(GL_TEXTURE_2D, name);
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    mGL->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      pixels);
    return name;
}

// Returns 0 when the framebuffer is incomplete, which makes makeWorkTextures() and with it
// initGL() return false.
unsigned PictureFilters::makeFramebuffer(unsigned texture) {
    GLuint framebuffer = 0;
    mFunctions->glGenFramebuffers(1, &framebuffer);
    mFunctions->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    mFunctions->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture,
                                       0);
    const GLenum status = mFunctions->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        alogf("%s:%d glCheckFramebufferStatus(GL_FRAMEBUFFER): 0x%04x",
              RKMethodName(__PRETTY_FUNCTION__).c_str(), __LINE__, status);
        mFunctions->glDeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    return framebuffer;
}

void PictureFilters::bindFramebuffer(unsigned framebuffer) {
    mFunctions->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// The part of the work textures the picture covers, texel for texel with
// the input.
void PictureFilters::imageViewport() {
    // Rounding matters because the product can land just under a whole number: 639.9999 cut to 639
    // would lose a column.
    mGL->glViewport(0, 0, static_cast<GLsizei>(std::lround(mInput.width * mInput.sScale)),
                    static_cast<GLsizei>(std::lround(mInput.height * mInput.tScale)));
}

// Leaves the unit active, so the combiner calls that follow apply to it. Texture 0 switches the
// unit off.
void PictureFilters::useUnit(int unit, unsigned texture) {
    mGL->glActiveTexture(GL_TEXTURE0 + unit);
    if (texture) {
        mGL->glEnable(GL_TEXTURE_2D);
        mGL->glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        mGL->glDisable(GL_TEXTURE_2D);
    }
}

void PictureFilters::drawQuad(const Quad &quad, int units) {
    // The pointers refer to client memory, so the quad has to live until glDrawArrays() has read
    // it. With two units, both get the same s and t.
    mGL->glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &quad[0].x);
    for (int unit = 0; unit < 2; ++unit) {
        // The client active unit is separate from the one that glActiveTexture() selects.
        mGL->glClientActiveTexture(GL_TEXTURE0 + unit);
        if (unit < units) {
            mGL->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            mGL->glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &quad[0].s);
        } else {
            mGL->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    mGL->glClientActiveTexture(GL_TEXTURE0);
    mGL->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Adds t - 1 to every channel above 1, subtracts 1 - t below.
void PictureFilters::brightness(const Quad &quad, float t) {
    useUnit(0, mInput.name);
    combineRgb(mGL, t > 1 ? GL_ADD : GL_SUBTRACT, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR,
               GL_SRC_COLOR);
    replaceAlpha(mGL, GL_TEXTURE);
    useUnit(1, 0);
    // The mode carries the sign, as a primary colour cannot be negative. With t = 1.2 a channel of
    // 0.5 becomes 0.7; with t = 0.8 it becomes 0.3. Results are clamped to 0..1.
    const float d = std::fabs(t - 1);
    mGL->glColor4f(d, d, d, 1);
    drawQuad(quad, 1);
}

// (c - 0.5) t + 0.5: unit 0 gives h c with h = 0.5 t, unit 1 adds (signed)
// the colour's alpha 0.75 - 0.5 h and doubles: 2 (h c + 0.25 - 0.5 h) =
// t c - 0.5 t + 0.5, the identity at 1.
void PictureFilters::contrast(const Quad &quad, float t) {
    useUnit(0, mInput.name);
    combineRgb(mGL, GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR);
    replaceAlpha(mGL, GL_TEXTURE);
    // The texel's colour is not read here; the texture just keeps the second stage running.
    useUnit(1, mHalf);
    combineRgb(mGL, GL_ADD_SIGNED, GL_PREVIOUS, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_ALPHA,
               GL_CONSTANT, GL_SRC_ALPHA, 2);
    replaceAlpha(mGL, GL_PREVIOUS);
    // With t = 2 and c = 0.6, h is 1 and the alpha 0.25, so the stages give 2 (0.6 + 0.25 - 0.5) =
    // 0.7, which equals (0.6 - 0.5) 2 + 0.5. The formula holds up to t = 2, where h reaches the
    // colour's limit of 1.
    const float h = 0.5f * t;
    mGL->glColor4f(h, h, h, 0.75f - 0.5f * h);
    drawQuad(quad, 2);
}

// Between the degenerate picture D and the input P: D (1 - t) + P t up to 1,
// P + (P - D)(t - 1) above, in two passes so that no stage leaves 0..1.
void PictureFilters::extrapolate(const Quad &quad, float t) {
    if (t <= 1) {
        useUnit(0, mInput.name);
        combineRgb(mGL, GL_REPLACE, GL_TEXTURE, GL_SRC_COLOR);
        replaceAlpha(mGL, GL_TEXTURE);
        useUnit(1, mDegen);
        // The primary alpha t weights the input and 1 - t the degenerate picture: P = 0.8, D = 0.4
        // and t = 0.25 give 0.2 + 0.3 = 0.5.
        combineRgb(mGL, GL_INTERPOLATE, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR,
                   GL_PRIMARY_COLOR, GL_SRC_ALPHA);
        replaceAlpha(mGL, GL_PREVIOUS);
        mGL->glColor4f(1, 1, 1, t);
        drawQuad(quad, 2);
        return;
    }
    // Halving keeps the intermediate values in range for t up to 2. With t = 1.5, s is 0.25, so D
    // = 0.4 leaves 0.5 - 0.1 = 0.4 in the scratch texture.
    const float s = 0.5f * (t - 1);
    // Scratch = 0.5 - 0.5 (t - 1) D.
    mGL->glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
    bindFramebuffer(mScratchFramebuffer);
    imageViewport();
    // Blending would mix this pass with whatever the scratch texture held before.
    mGL->glDisable(GL_BLEND);
    useUnit(0, mDegen);
    combineRgb(mGL, GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR);
    replaceAlpha(mGL, GL_TEXTURE);
    useUnit(1, mHalf);
    // GL_SUBTRACT takes the second source from the first, so the grey texel has to come first and
    // the scaled D second.
    combineRgb(mGL, GL_SUBTRACT, GL_TEXTURE, GL_SRC_COLOR, GL_PREVIOUS, GL_SRC_COLOR);
    replaceAlpha(mGL, GL_PREVIOUS);
    mGL->glColor4f(s, s, s, 1);
    // The unflipped quad keeps the scratch rows in the input's order, so the final pass can sample
    // both with the same coordinates.
    drawQuad(mFullQuad, 2);
    // The attribute pop below brings back the viewport and the enables but not the framebuffer.
    bindFramebuffer(mSystemFramebuffer);
    mGL->glPopAttrib();
    // 2 (0.5 t P + Scratch - 0.5) = t P - (t - 1) D.
    useUnit(0, mInput.name);
    combineRgb(mGL, GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR);
    replaceAlpha(mGL, GL_TEXTURE);
    useUnit(1, mScratch);
    combineRgb(mGL, GL_ADD_SIGNED, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR, GL_CONSTANT,
               GL_SRC_ALPHA, 2);
    replaceAlpha(mGL, GL_PREVIOUS);
    // Continuing with t = 1.5 and D = 0.4: P = 0.6 gives 2 (0.45 + 0.4 - 0.5) = 0.7, the same as
    // 0.6 + (0.6 - 0.4) 0.5.
    const float h = 0.5f * t;
    mGL->glColor4f(h, h, h, 1);
    drawQuad(quad, 2);
}

// Unit 0 biases the colour to 0.5 c + 0.5 (towards the environment colour
// 1, 1, 1 by its alpha 0.5); the dot product of unit 1 with a primary colour
// of 0.5 + w / 2 then gives the weighted sum of w over the channels, in all
// three.
void PictureFilters::biasedDotProduct() {
    // The caller sets the primary colour afterwards and draws with two units.
    useUnit(0, mInput.name);
    combineRgb(mGL, GL_INTERPOLATE, GL_TEXTURE, GL_SRC_COLOR, GL_CONSTANT, GL_SRC_COLOR,
               GL_CONSTANT, GL_SRC_ALPHA);
    replaceAlpha(mGL, GL_TEXTURE);
    environmentColour(mGL, 1, 1, 1, 0.5f);
    useUnit(1, mHalf);
    // GL_DOT3_RGB computes 4 times the sum of (a - 0.5)(b - 0.5), which removes both biases. A
    // channel of 0.6 arrives as 0.8 and a weight of 0.3 as 0.65, adding 4 x 0.3 x 0.15 = 0.18,
    // which is 0.6 x 0.3.
    combineRgb(mGL, GL_DOT3_RGB, GL_PREVIOUS, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR);
    replaceAlpha(mGL, GL_PREVIOUS);
}

// Weights 0.646, 0.794 and 0.557 at 1 (luma-like), equal at 0.
void PictureFilters::greyscale(const Quad &quad, float t) {
    biasedDotProduct();
    const float a = 0.667f * (1 - t);
    // Read as 0.5 + w / 2, the colours at t = 1 stand for dot-product weights of 0.292, 0.588 and
    // 0.114. They add up to 0.994, so white stays nearly white. At t = 0 each weight is 0.334.
    mGL->glColor4f(0.646f * t + a, 0.794f * t + a, 0.557f * t + a, 1);
    drawQuad(quad, 2);
}

// One pass per output channel, each the dot product of the biased colour
// with one row of the rotation (scaled by 0.5 and offset by 0.5).
void PictureFilters::hue(const Quad &quad, float t) {
    float matrix[4][4];
    // An amount of 1 means no rotation; 0 and 2 are half turns in opposite directions.
    huematrix(matrix, (t - 1) * std::numbers::pi_v<float>);
    biasedDotProduct();
    for (int channel = 0; channel < 3; ++channel) {
        // The dot product puts the same value in all three channels, so the mask lets through just
        // the one this row is for. Alpha is not written.
        mGL->glColorMask(channel == 0, channel == 1, channel == 2, GL_FALSE);
        // Matrix entries from -1 to 1 map to 0..1, which a primary colour can hold. The unrotated
        // first row 1, 0, 0 becomes 1, 0.5, 0.5 and yields the red channel unchanged.
        mGL->glColor4f(0.5f * matrix[channel][0] + 0.5f, 0.5f * matrix[channel][1] + 0.5f,
                       0.5f * matrix[channel][2] + 0.5f, 1);
        drawQuad(quad, 2);
    }
    mGL->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Five taps of weight 0.2: the input times 0.2, then two passes that each
// add 0.4 times the mean of two linearly filtered samples, offset by
// (+1.5, +0.5) and (-1.5, -0.5) texels, then (-0.5, +1.5) and (+0.5, -1.5).
void PictureFilters::blur(const Quad &quad, float t) {
    // This pass has to overwrite the target, so blending must be off on entry; renderDegenerate()
    // sees to that.
    useUnit(0, mInput.name);
    combineRgb(mGL, GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR);
    replaceAlpha(mGL, GL_TEXTURE);
    useUnit(1, 0);
    mGL->glColor4f(0.2f, 0.2f, 0.2f, 1);
    drawQuad(quad, 1);

    mGL->glEnable(GL_BLEND);
    // The source alpha of 0.4 scales each later pass before it is added. An even area of 0.5
    // builds up as 0.1 + 0.2 + 0.2 = 0.5, so the brightness is kept.
    mGL->glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    useUnit(0, mInput.name);
    // The filter belongs to the texture object, so setting it through unit 0 also serves unit 1,
    // which binds the same texture.
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    combineRgb(mGL, GL_REPLACE, GL_TEXTURE, GL_SRC_COLOR);
    replaceAlpha(mGL, GL_PRIMARY_COLOR);
    useUnit(1, mInput.name);
    // The constant alpha of 0.5 set below makes this the plain mean of the two samples.
    combineRgb(mGL, GL_INTERPOLATE, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR,
               GL_CONSTANT, GL_SRC_ALPHA);
    replaceAlpha(mGL, GL_PRIMARY_COLOR);
    environmentColour(mGL, 0, 0, 0, 0.5f);
    mGL->glColor4f(1, 1, 1, 0.4f);

    // One texel in texture coordinates, times the radius t.
    const float dx = t / static_cast<float>(mInput.width);
    const float dy = t / static_cast<float>(mInput.height);
    // At t = 1 each offset points to the corner between four texels, so linear filtering averages
    // a 2 x 2 block. From the centre, (1.5, 0.5) covers columns 1 and 2 of rows 0 and 1.
    const float offsets[2][2][2] = {{{1.5f, 0.5f}, {-1.5f, -0.5f}}, {{-0.5f, 1.5f}, {0.5f, -1.5f}}};
    for (const auto &pass : offsets) {
        for (int unit = 0; unit < 2; ++unit) {
            mGL->glActiveTexture(GL_TEXTURE0 + unit);
            // Each unit has its own texture matrix, so the active unit decides which one is
            // shifted.
            mGL->glMatrixMode(GL_TEXTURE);
            mGL->glLoadIdentity();
            mGL->glTranslatef(pass[unit][0] * dx, pass[unit][1] * dy, 0);
        }
        drawQuad(quad, 2);
    }
    // StateScope does not restore matrix contents; an offset left here would shift the final pass
    // of extrapolate().
    for (int unit = 0; unit < 2; ++unit) {
        mGL->glActiveTexture(GL_TEXTURE0 + unit);
        mGL->glLoadIdentity();
    }
    mGL->glMatrixMode(GL_MODELVIEW);
    mGL->glActiveTexture(GL_TEXTURE0);
    // The final pass reads the input texel for texel, which needs nearest filtering again.
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    mGL->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The degenerate picture of an extrapolating mode, at amount 1, into Degen
// (texel for texel with the input), then back to the system framebuffer.
void PictureFilters::renderDegenerate(int mode) {
    // The colour buffer bit also covers the blend function that blur() changes and the clear
    // colour.
    mGL->glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT);
    bindFramebuffer(mDegenFramebuffer);
    imageViewport();
    mGL->glDisable(GL_BLEND);
    mGL->glClearColor(0, 0, 0, 0);
    // The clear ignores the viewport, so the part of the texture outside the picture becomes zero
    // as well.
    mGL->glClear(GL_COLOR_BUFFER_BIT);
    // Sharpness gets the blurred copy: amounts above 1 push the picture away from it, amounts
    // below 1 move towards it.
    if (mode == kFilterSaturation)
        greyscale(mFullQuad, 1);
    else
        blur(mFullQuad, 1);
    bindFramebuffer(mSystemFramebuffer);
    mGL->glPopAttrib();
}

void PictureFilters::drawGL(int width, int height, int mode, float amount) {
    if (!mInput.name || !mDegenFramebuffer)
        return;
    StateScope scope(mGL, mFunctions);
    // Matrices have stacks of their own, so they are pushed here and popped at the end.
    mGL->glMatrixMode(GL_PROJECTION);
    mGL->glPushMatrix();
    mGL->glLoadIdentity();
    mGL->glOrtho(0, width, 0, height, -1, 1);
    mGL->glMatrixMode(GL_MODELVIEW);
    mGL->glPushMatrix();
    mGL->glLoadIdentity();
    // The quad's corners are 0 and 1; scaled to width and height under this projection, they fill
    // any viewport, including the one of the render-to-texture passes.
    mGL->glScalef(static_cast<float>(width), static_cast<float>(height), 1);

    const bool extrapolates = mode == kFilterSaturation || mode == kFilterSharpness;
    // The degenerate picture depends on the input and the mode but not on the amount, so changing
    // the amount alone reuses it.
    if (mode != mPreviousMode && extrapolates)
        renderDegenerate(mode);
    mPreviousMode = mode;

    // Set after renderDegenerate(), whose attribute pop brings back the earlier viewport.
    mGL->glViewport(0, 0, width, height);
    switch (mode) {
    case kFilterBrightness:
        brightness(mFlipQuad, amount);
        break;
    case kFilterContrast:
        contrast(mFlipQuad, amount);
        break;
    case kFilterSaturation:
    case kFilterSharpness:
        extrapolate(mFlipQuad, amount);
        break;
    case kFilterHue:
        hue(mFlipQuad, amount);
        break;
    // An unknown mode draws nothing but is still remembered as the previous one.
    default:
        break;
    }
    mGL->glMatrixMode(GL_PROJECTION);
    mGL->glPopMatrix();
    mGL->glMatrixMode(GL_MODELVIEW);
    mGL->glPopMatrix();
    RKLogPendingGLErrors(__PRETTY_FUNCTION__, __LINE__, "filter",
                         [this] { return mGL->glGetError(); });
}

// Unlike drawGL(), the do methods set neither matrices nor viewport; the caller has to map the
// unit square onto the output first.
void PictureFilters::doBrightness(float amount) {
    if (!mInput.name)
        return;
    StateScope scope(mGL, mFunctions);
    brightness(mFlipQuad, amount);
}

void PictureFilters::doContrast(float amount) {
    if (!mInput.name)
        return;
    StateScope scope(mGL, mFunctions);
    contrast(mFlipQuad, amount);
}

void PictureFilters::doHue(float amount) {
    if (!mInput.name)
        return;
    StateScope scope(mGL, mFunctions);
    hue(mFlipQuad, amount);
}

// Saturation extrapolates from the grey picture: 0 is grey, 1 unchanged.
void PictureFilters::doSaturation(float amount) {
    if (!mInput.name || !mDegenFramebuffer)
        return;
    StateScope scope(mGL, mFunctions);
    // Rendered on every call, without the check that drawGL() makes.
    renderDegenerate(kFilterSaturation);
    // mDegen now holds the grey picture whatever drawGL() last drew, so its record is dropped;
    // otherwise a following sharpness draw could take the grey picture for its blurred one.
    mPreviousMode = -1;
    extrapolate(mFlipQuad, amount);
}

void PictureFilters::getVideoData(unsigned texture) {
    // Just the name changes. The size and scales from initGL() stay in use, so the new texture has
    // to match them.
    mInput.name = texture;
    // The degenerate picture was made from the earlier input, so the next drawGL() has to render
    // it again. Call this also when new pixels arrive in the same texture.
    mPreviousMode = -1;
    if (mGL)
        mGL->glBindTexture(GL_TEXTURE_2D, texture);
}
