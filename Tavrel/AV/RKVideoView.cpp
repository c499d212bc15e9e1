#include "Tavrel/AV/RKVideoView.h"

#include "Tavrel/AV/Adjust/PictureFilters.h"
#include "Tavrel/AV/GLErrorLog.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

// GL_MESA_ycbcr_texture: 4:2:2 pixels as 16-bit values with Y in the high
// byte, which is how the little-endian shorts of '2vuy' (Cb Y0, Cr Y1) read.
#ifndef GL_YCBCR_MESA
#define GL_YCBCR_MESA 0x8757
#endif
#ifndef GL_UNSIGNED_SHORT_8_8_MESA
#define GL_UNSIGNED_SHORT_8_8_MESA 0x85BA
#endif

// Makes a GL call and logs every error it left pending.
#define RK_GL(call)                                                                                \
    do {                                                                                           \
        mGL->call;                                                                                 \
        RKLogPendingGLErrors(__PRETTY_FUNCTION__, __LINE__, #call,                                 \
                             [this] { return mGL->glGetError(); });                                \
    } while (0)

namespace {

constexpr int kDefaultRefreshRate = 60;

// The shader path's texture: each RGBA texel is one pixel pair, Cb Y0 Cr Y1.
constexpr int kPairTextureWidth = RKVideoView::RES_X_OUT / 2;

// ftransform applies the fixed-function matrices, so the projection set by reshape or drawAdjusted
// holds for the shader path as well as for the YCbCr texture path.
constexpr const char *kVertexShader = R"(#version 120
void main() {
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
}
)";

// Texture coordinates are in luma pixels (0..640 x 0..480); BT.601 with
// limited-range luma and chroma.
constexpr const char *kFragmentShader = R"(#version 120
#extension GL_ARB_texture_rectangle : require
uniform sampler2DRect frame;
void main() {
    vec2 p = gl_TexCoord[0].st;
    vec4 pair = texture2DRect(frame, vec2(floor(p.x * 0.5) + 0.5, p.y));
    float luma = mod(floor(p.x), 2.0) < 0.5 ? pair.g : pair.a;
    float y = 1.164384 * (luma - 16.0 / 255.0);
    float cb = pair.r - 128.0 / 255.0;
    float cr = pair.b - 128.0 / 255.0;
    vec3 rgb = vec3(y + 1.596027 * cr, y - 0.391762 * cb - 0.812968 * cr, y + 2.017232 * cb);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0) * gl_Color;
}
)";

// The whole texture (textureWidth x textureHeight texels) into rect as one
// quad, texture row 0 at the rectangle's y (the top with the view's
// projection).
void AHLGLDrawTextureInRectWithBounds(QOpenGLFunctions_2_1 *gl, const RKRect &rect,
                                      float textureWidth, float textureHeight) {
    const float x = static_cast<float>(rect.x), y = static_cast<float>(rect.y);
    const float w = static_cast<float>(rect.width), h = static_cast<float>(rect.height);
    // glGetError is itself an error between glBegin and glEnd, so these calls bypass RK_GL and
    // drawFrame checks for errors once after the quad.
    gl->glBegin(GL_QUADS);
    gl->glTexCoord2f(0, 0);
    gl->glVertex2f(x, y);
    gl->glTexCoord2f(0, textureHeight);
    gl->glVertex2f(x, y + h);
    gl->glTexCoord2f(textureWidth, textureHeight);
    gl->glVertex2f(x + w, y + h);
    gl->glTexCoord2f(textureWidth, 0);
    gl->glVertex2f(x + w, y);
    gl->glEnd();
}

} // namespace

RKVideoView::RKVideoView(QWidget *parent) : QOpenGLWidget(parent) {
    init();
}

// The surface format has to be set before the widget is first shown, because QOpenGLWidget creates
// its context from it at that point.
RKVideoView::RKVideoView(const QRect &frame, const QSurfaceFormat &pixelFormat, QWidget *parent)
    : QOpenGLWidget(parent) {
    setFormat(pixelFormat);
    setGeometry(frame);
    mDrawWidth = 0;
    mDrawHeight = 0;
    mBrightness = mContrast = mSaturation = 1;
    init();
}

// Common part of both constructors. Both frame buffers get their full size here, so the later
// copies of kFrameBytes need no allocation. The timer is connected but not started; startDrawing
// does that.
void RKVideoView::init() {
    mStaging.assign(kFrameBytes, 0);
    mUpload.assign(kFrameBytes, 0);
    // Keep the framebuffer between paints: the bars stay as the last clear
    // left them, as on a single-buffered surface.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    // Coarse timers may be off by about 5 percent, which shows as uneven motion at intervals of
    // some 17 ms.
    mRefreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&mRefreshTimer, &QTimer::timeout, this, &RKVideoView::drawRect);
}

RKVideoView::~RKVideoView() {
    mRefreshTimer.stop();
    // Both connections go before the base class destructor ends the context: its
    // aboutToBeDestroyed signal would otherwise call into a view whose own members are already
    // gone.
    disconnect(mScreenConnection);
    disconnect(mContextConnection);
    // A view that was never shown has no context and so no GL objects to delete.
    if (context()) {
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
}

// Runs while the ending context can still be used. It is made current first because the signal may
// arrive while another context, or none, is current.
void RKVideoView::releaseGLOnContextEnd() {
    makeCurrent();
    releaseGL();
    doneCurrent();
}

// Deletes every GL object of the view (the context is current). A new
// context uploads the staged frame again.
void RKVideoView::releaseGL() {
    // mGL doubles as the mark that GL objects may exist. It is set to null below, so a second call
    // does nothing.
    if (!mGL)
        return;
    mFilters.reset();
    mAdjustInput.reset();
    mShader.reset();
    // Names that are still 0, as when prepareTextures failed, are ignored by glDeleteTextures.
    // This must come before mGL is cleared, since RK_GL calls through it.
    RK_GL(glDeleteTextures(RK_MAX_FRAMES, _tex));
    std::fill(std::begin(_tex), std::end(_tex), 0u);
    mGL = nullptr;
    mConversion = Conversion::NotYet;
    std::lock_guard<std::mutex> lock(mLock);
    mStagingChanged = mStagingHasFrame;
}

// Qt calls this once for each new context, for example after the view moves to another top-level
// window, so the connection to the former context is dropped first.
void RKVideoView::initializeGL() {
    disconnect(mContextConnection);
    mContextConnection = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
                                 &RKVideoView::releaseGLOnContextEnd);
    auto *gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    // On failure mGL stays null, and paintGL then only clears to black through the basic function
    // set.
    if (!gl || !gl->initializeOpenGLFunctions()) {
        mConversion = Conversion::Unavailable;
        alogf("RKVideoView: the OpenGL context has no fixed-function drawing (OpenGL %d.%d)",
              context()->format().majorVersion(), context()->format().minorVersion());
        return;
    }
    mGL = gl;
    if (!prepareTextures())
        mConversion = Conversion::Unavailable;
    // A new context starts with empty textures and a new framebuffer, so the staged frame is
    // marked for upload and the bars for clearing.
    std::lock_guard<std::mutex> lock(mLock);
    mStagingChanged = mStagingHasFrame;
    bNeedClear = true;
}

// One rectangle texture per ring buffer, allocated once; frames replace
// their contents.
bool RKVideoView::prepareTextures() {
    // The driver's own YCbCr conversion is preferred unless mForceShader is set. The shader is
    // built only when that path is not taken, so a null mShader later tells drawFrame to use plain
    // texturing.
    const bool ycbcr = !mForceShader && context()->hasExtension("GL_MESA_ycbcr_texture");
    if (!ycbcr && !prepareShader()) {
        alogf("RKVideoView: no YCbCr texture and no conversion shader: the preview stays black");
        return false;
    }
    mConversion = ycbcr ? Conversion::YCbCrTexture : Conversion::Shader;
    RK_GL(glEnable(GL_TEXTURE_RECTANGLE));
    RK_GL(glGenTextures(RK_MAX_FRAMES, _tex));
    for (unsigned texture : _tex) {
        RK_GL(glBindTexture(GL_TEXTURE_RECTANGLE, texture));
        RK_GL(glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
        RK_GL(glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
        RK_GL(glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        RK_GL(glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        // Both layouts describe the same bytes: 640 texels of 2 bytes or 320 texels of 4 bytes
        // make a row of 1280. The null pointer allocates storage without filling it.
        if (ycbcr)
            RK_GL(glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_YCBCR_MESA, RES_X_OUT, RES_Y_OUT, 0,
                               GL_YCBCR_MESA, GL_UNSIGNED_SHORT_8_8_MESA, nullptr));
        else
            RK_GL(glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, kPairTextureWidth, RES_Y_OUT, 0,
                               GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
    }
    RK_GL(glBindTexture(GL_TEXTURE_RECTANGLE, 0));
    RK_GL(glDisable(GL_TEXTURE_RECTANGLE));
    return true;
}

bool RKVideoView::prepareShader() {
    if (!context()->hasExtension("GL_ARB_texture_rectangle"))
        return false;
    // Kept in a local until it links, so mShader is either null or a program that can be bound.
    auto shader = std::make_unique<QOpenGLShaderProgram>();
    if (!shader->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !shader->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) ||
        !shader->link()) {
        alogf("RKVideoView: the conversion shader does not build: %s",
              shader->log().toUtf8().constData());
        return false;
    }
    // A uniform can be set only while its program is bound. The value 0 is the texture unit, the
    // one drawFrame binds its texture on.
    shader->bind();
    shader->setUniformValue("frame", 0);
    shader->release();
    mShader = std::move(shader);
    return true;
}

// Attaches a ring of count buffers of size bytes each, laid end to end, or detaches with a null
// pointer or a zero count. The view keeps pointers into the caller's memory, which must stay valid
// until the next call. Since drawRect copies under the same lock, no copy from the old ring is
// still running once this returns.
void RKVideoView::setBufs(uint8_t *bufs, size_t size, size_t count) {
    const bool attach = bufs && count > 0;
    if (attach) {
        assert(count <= RK_MAX_FRAMES && "count <= RK_MAX_FRAMES");
        assert(size >= kFrameBytes && "size >= 640 * 480 * 2");
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The old state is wiped before the new ring is checked, so a refused ring leaves the view
        // detached and black and not on the former buffers.
        std::fill(std::begin(_bufs), std::end(_bufs), nullptr);
        mCount = 0;
        _active = 0;
        mStagingHasFrame = false;
        mStagingChanged = false;
        bNeedClear = true;
        // A ring of another shape is refused whole, so no copy can run past it.
        if (attach && count <= RK_MAX_FRAMES && size >= kFrameBytes) {
            for (size_t i = 0; i < count; ++i)
                _bufs[i] = bufs + size * i;
            mCount = count;
        }
    }
    queueRepaint();
}

// Selects the buffer that the next drawRect copies; nothing is drawn here. With 4 buffers, index 3
// is accepted and 4 is refused, and with no ring every index is refused. Together with the reset
// in setBufs this keeps _active below mCount whenever drawRect reads a buffer.
bool RKVideoView::setActiveFrameIndex(uint64_t index) {
    std::lock_guard<std::mutex> lock(mLock);
    if (index >= mCount)
        return false;
    _active = index;
    return true;
}

uint64_t RKVideoView::activeFrameIndex() const {
    std::lock_guard<std::mutex> lock(mLock);
    return _active;
}

// Fits the chosen shape inside 640 x 480; a ratio of 1 means 16:9, any other value 4:3. For 16:9,
// 9 x 640 = 5760 is less than 16 x 480 = 7680, so the height shrinks to 5760 / 16 = 360. For 4:3
// both products are 1920, and the width comes out as 4 x 480 / 3 = 640.
void RKVideoView::setAspectRaito(int ratio) {
    const int a = ratio == 1 ? 16 : 4;
    const int b = ratio == 1 ? 9 : 3;
    int width = RES_X_OUT, height = RES_Y_OUT;
    if (b * RES_X_OUT < a * RES_Y_OUT)
        height = b * RES_X_OUT / a;
    else
        width = a * RES_Y_OUT / b;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mDrawWidth = width;
        mDrawHeight = height;
        bNeedClear = true;
    }
    queueRepaint();
}

int RKVideoView::drawWidth() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDrawWidth;
}

int RKVideoView::drawHeight() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDrawHeight;
}

// Stages the active buffer and asks for a repaint. It makes no GL call, so it needs no current
// context. Without a ring it copies nothing, but the repaint still happens.
void RKVideoView::drawRect() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mCount > 0) {
            std::memcpy(mStaging.data(), _bufs[_active], kFrameBytes);
            // The index is stored with the pixels because _active may move on before the paint,
            // which needs the texture that belongs to this copy.
            mStagingIndex = _active;
            mStagingHasFrame = true;
            mStagingChanged = true;
        }
    }
    queueRepaint();
}

// At most one repaint waits in the GUI thread's queue at a time; a view
// deleted before it runs drops it with its other events. The call goes by
// name, so that it carries nothing made on the calling thread: the event
// is Qt's own, made, handed over and freed inside Qt under its queue's
// lock. (A functor would be an object of ours made on the video thread and
// read and freed on the GUI thread through that lock, which
// ThreadSanitizer cannot see.)
void RKVideoView::queueRepaint() {
    if (mRepaintQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(this, "repaintQueued", Qt::QueuedConnection);
}

void RKVideoView::repaintQueued() {
    mRepaintQueued = false;
    update();
}

void RKVideoView::startDrawing() {
    mRefreshTimer.start(refreshInterval());
}

// The last update repaints the frame already staged; no further copy is taken from the ring.
void RKVideoView::stopDrawing() {
    mRefreshTimer.stop();
    draw();
}

void RKVideoView::draw() {
    update();
}

// Milliseconds per screen refresh, rounded: 60 Hz gives 16.67, so 17, and 144 Hz gives 7. A screen
// that reports 1 Hz or less counts as 60 Hz. The lower limit of 1 matters above 2000 Hz, where
// rounding would give 0 and the timer would fire on every pass of the event loop.
int RKVideoView::refreshInterval() const {
    const QScreen *shown = screen();
    const qreal rate =
        shown && shown->refreshRate() > 1 ? shown->refreshRate() : kDefaultRefreshRate;
    return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

void RKVideoView::showEvent(QShowEvent *event) {
    QOpenGLWidget::showEvent(event);
    watchWindow();
}

// Follows the screen of the window the view is in (the refresh rate can
// differ from screen to screen).
void RKVideoView::watchWindow() {
    // The native window exists once the view is shown, which is why this is called from showEvent.
    // After a move to another top-level window the handle differs, and the connection is made
    // anew.
    QWindow *shown = window()->windowHandle();
    if (shown != mWatchedWindow) {
        disconnect(mScreenConnection);
        mWatchedWindow = shown;
        if (shown)
            mScreenConnection =
                connect(shown, &QWindow::screenChanged, this, &RKVideoView::updateForScreen);
    }
    updateForScreen();
}

void RKVideoView::updateForScreen() {
    // Restarting applies the new interval. A stopped timer is left alone, so a change of screen
    // does not start drawing by itself.
    if (mRefreshTimer.isActive())
        mRefreshTimer.start(refreshInterval());
    {
        std::lock_guard<std::mutex> lock(mLock);
        bNeedClear = true;
    }
    update();
}

// The arguments are not used: the bounds are kept in logical units, and reshape and drawAdjusted
// multiply by the device pixel ratio themselves. The bounds need no lock because painting and
// resizing both run on the GUI thread.
void RKVideoView::resizeGL(int, int) {
    _cachedBounds = {0, 0, static_cast<double>(width()), static_cast<double>(height())};
    std::lock_guard<std::mutex> lock(mLock);
    bNeedClear = true;
}

// Viewport and projection over the cached bounds, y growing downward, with
// blending by source alpha.
void RKVideoView::reshape() {
    // Done at the start of every paint because drawAdjusted leaves its own viewport and projection
    // behind. Logical bounds of 800 x 600 at a ratio of 1.5 give a viewport of 1200 x 900, while
    // drawing coordinates stay 800 x 600.
    const qreal ratio = devicePixelRatioF();
    const RKRect &b = _cachedBounds;
    RK_GL(glViewport(0, 0, static_cast<GLsizei>(b.width * ratio),
                     static_cast<GLsizei>(b.height * ratio)));
    RK_GL(glMatrixMode(GL_PROJECTION));
    RK_GL(glLoadIdentity());
    RK_GL(glOrtho(b.x, b.x + b.width, b.y + b.height, b.y, -1, 1));
    RK_GL(glMatrixMode(GL_MODELVIEW));
    RK_GL(glLoadIdentity());
    RK_GL(glEnable(GL_BLEND));
    RK_GL(glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    RK_GL(glClearColor(0, 0, 0, 1));
}

// The frame taken from the staging buffer into its buffer's texture. GUI
// thread, without mLock: the video thread never waits for an upload.
void RKVideoView::uploadFrame() {
    // Row length 0 means that rows follow one another directly. Each is 1280 bytes, a multiple of
    // 4, so the alignment adds no padding.
    RK_GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
    RK_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
    RK_GL(glBindTexture(GL_TEXTURE_RECTANGLE, _tex[mShownIndex]));
    if (mConversion == Conversion::YCbCrTexture)
        RK_GL(glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, RES_X_OUT, RES_Y_OUT, GL_YCBCR_MESA,
                              GL_UNSIGNED_SHORT_8_8_MESA, mUpload.data()));
    else
        RK_GL(glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, kPairTextureWidth, RES_Y_OUT, GL_RGBA,
                              GL_UNSIGNED_BYTE, mUpload.data()));
    RK_GL(glBindTexture(GL_TEXTURE_RECTANGLE, 0));
}

void RKVideoView::paintGL() {
    if (!mGL) {
        context()->functions()->glClearColor(0, 0, 0, 1);
        context()->functions()->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    reshape();
    bool hasFrame = false, clear = false;
    int drawWidth = 0, drawHeight = 0, mode = 0;
    float amount = 1;
    bool upload = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mConversion != Conversion::Unavailable && mStagingChanged) {
            // A copy, not a swap: the staged frame stays whole for an upload
            // again after the context is made anew.
            mStagingChanged = false;
            std::memcpy(mUpload.data(), mStaging.data(), kFrameBytes);
            mShownIndex = mStagingIndex;
            upload = true;
        }
        hasFrame = mStagingHasFrame && mConversion != Conversion::Unavailable;
        clear = bNeedClear || !hasFrame;
        bNeedClear = false;
        drawWidth = mDrawWidth;
        drawHeight = mDrawHeight;
        mode = mAdjustMode;
        amount = mAdjustValue;
    }
    // Cleared before the picture is drawn, so that the new bars and the
    // picture reach the screen together.
    if (upload)
        uploadFrame();
    if (clear)
        RK_GL(glClear(GL_COLOR_BUFFER_BIT));
    if (!hasFrame)
        return;
    const RKRect rect = RKLetterboxRect(_cachedBounds, drawWidth, drawHeight);
    if (mode >= 1 && mode <= 4)
        drawAdjusted(rect, mode, amount);
    else
        drawFrame(rect);
    if (upload)
        mFramesDrawn.fetch_add(1, std::memory_order_relaxed);
}

// Draws the shown texture with whatever viewport, projection and framebuffer are current, so that
// paintGL can use it for the view and drawAdjusted for its offscreen picture.
void RKVideoView::drawFrame(const RKRect &rect) {
    const unsigned texture = _tex[mShownIndex];
    RK_GL(glEnable(GL_TEXTURE_RECTANGLE));
    RK_GL(glBindTexture(GL_TEXTURE_RECTANGLE, texture));
    RK_GL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE));
    if (mShader)
        mShader->bind();
    // White modulation leaves the picture's colours unchanged.
    RK_GL(glColor4f(1, 1, 1, 1));
    // The width is 640 for both texture layouts, although the shader's texture has 320 texels: the
    // shader halves the coordinate. Luma column 101 reads texel 50 and, being odd, takes its
    // second luma value from alpha.
    AHLGLDrawTextureInRectWithBounds(mGL, rect, RES_X_OUT, RES_Y_OUT);
    RKLogPendingGLErrors(__PRETTY_FUNCTION__, __LINE__,
                         "AHLGLDrawTextureInRectWithBounds(rect, RES_X_OUT, RES_Y_OUT)",
                         [this] { return mGL->glGetError(); });
    if (mShader)
        mShader->release();
    RK_GL(glBindTexture(GL_TEXTURE_RECTANGLE, 0));
    RK_GL(glDisable(GL_TEXTURE_RECTANGLE));
}

// The frame goes as RGB into the filters' input texture (its first row in
// texel row 0, like an image), then through the filter into the letterbox
// rectangle of the view's own framebuffer.
void RKVideoView::drawAdjusted(const RKRect &rect, int mode, float amount) {
    QOpenGLFunctions *functions = context()->functions();
    // Created on the first adjusted paint and kept until releaseGL. If that fails, the frame is
    // drawn unadjusted, before the projection is changed below, and a later adjusted paint tries
    // again.
    if (!mFilters) {
        mAdjustInput =
            std::make_unique<QOpenGLFramebufferObject>(RES_X_OUT, RES_Y_OUT, GL_TEXTURE_2D);
        mFilters = std::make_unique<PictureFilters>();
        const FilterTexture input{mAdjustInput->texture(), RES_X_OUT, RES_Y_OUT, 1, 1};
        if (!mAdjustInput->isValid() || !mFilters->initGL(input)) {
            alogf("RKVideoView: picture adjustment is not available in this OpenGL context");
            functions->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
            mFilters.reset();
            mAdjustInput.reset();
            drawFrame(rect);
            return;
        }
    }
    RK_GL(glMatrixMode(GL_PROJECTION));
    RK_GL(glLoadIdentity());
    // Here y grows upward, unlike in reshape, so the quad's first row lands in texel row 0.
    // Viewport and projection match the 640 x 480 target, giving one pixel per source pixel.
    RK_GL(glOrtho(0, RES_X_OUT, 0, RES_Y_OUT, -1, 1));
    RK_GL(glMatrixMode(GL_MODELVIEW));
    RK_GL(glLoadIdentity());
    RK_GL(glViewport(0, 0, RES_X_OUT, RES_Y_OUT));
    functions->glBindFramebuffer(GL_FRAMEBUFFER, mAdjustInput->handle());
    RK_GL(glDisable(GL_BLEND));
    drawFrame({0, 0, RES_X_OUT, RES_Y_OUT});
    RK_GL(glEnable(GL_BLEND));
    // QOpenGLWidget draws into a framebuffer object of its own, so binding 0 would not return to
    // the view.
    functions->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());

    // The filters draw the unit square over the viewport: the letterbox
    // rectangle, counted from the bottom in device pixels.
    const qreal ratio = devicePixelRatioF();
    // rect.y counts from the top but glViewport from the bottom. With a view 600 high, rect.y 50
    // and rect.height 450, bottom is 600 - 50 - 450 = 100, or 200 device pixels at a ratio of 2.
    const double bottom = _cachedBounds.height - rect.y - rect.height;
    RK_GL(glViewport(static_cast<GLint>(std::lround(rect.x * ratio)),
                     static_cast<GLint>(std::lround(bottom * ratio)),
                     static_cast<GLsizei>(std::lround(rect.width * ratio)),
                     static_cast<GLsizei>(std::lround(rect.height * ratio))));
    RK_GL(glMatrixMode(GL_PROJECTION));
    RK_GL(glLoadIdentity());
    RK_GL(glOrtho(0, 1, 0, 1, -1, 1));
    RK_GL(glMatrixMode(GL_MODELVIEW));
    // Passed on each paint because the widget may get a new framebuffer when it is resized.
    mFilters->setSystemFramebuffer(defaultFramebufferObject());
    mFilters->getVideoData(mAdjustInput->texture());
    switch (mode) {
    case 1:
        mFilters->doBrightness(amount);
        break;
    case 2:
        mFilters->doContrast(amount);
        break;
    case 3:
        mFilters->doHue(amount);
        break;
    default:
        mFilters->doSaturation(amount);
        break;
    }
    RK_GL(glBindTexture(GL_TEXTURE_2D, 0));
}

// Mode and value change under one lock, so a paint cannot pair a new mode with the old value. The
// repaint makes the change visible even while no new frames arrive.
void RKVideoView::setAdjustmeantMode(int mode, float value) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mAdjustMode = mode;
        mAdjustValue = value;
    }
    queueRepaint();
}

void RKVideoView::setAdjustBrightness(float brightness, float contrast, float saturation) {
    mBrightness = brightness;
    mContrast = contrast;
    mSaturation = saturation;
}
