#pragma once

// The live preview of the TQ500 path: an OpenGL view that shows one buffer
// of the device frame ring (640 x 480 pixels, '2vuy': Cb Y0 Cr Y1, 2 bytes a
// pixel) centred and letterboxed at 4:3 or 16:9.
//
// The ring stays the device's. drawRect() copies the active buffer into the
// view's own staging frame under the view's lock, on the caller's thread
// (the playback controller's video thread), and queues a repaint; the GUI
// thread then uploads the staging frame into the buffer's rectangle texture
// and draws one quad. So the GL runs only on the GUI thread, and the view
// never reads the ring after setBufs(nullptr, 0, 0) has returned.
//
// The 4:2:2 texture is GL_MESA_ycbcr_texture where the context has it;
// otherwise each frame goes up as a 320 x 480 RGBA texture that a small
// fragment shader converts (BT.601, limited range). Failing GL calls are
// logged as "<method>:<line> <call>: <error name>" and otherwise ignored.
//
// The view needs a compatibility-profile context (Tavrel/AV/GLSupport.h
// sets the default before the application object exists). setBufs, the frame index,
// the aspect and drawRect may be called from any thread; everything else
// belongs to the GUI thread.

#include "Tavrel/AV/Letterbox.h"
#include "Tavrel/AV/RKFrameView.h"

#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class PictureFilters;
class QOpenGLFramebufferObject;
class QOpenGLFunctions_2_1;
class QOpenGLShaderProgram;
class QWindow;

class RKVideoView : public QOpenGLWidget, public RKFrameView {
    Q_OBJECT

public:
    static constexpr int RK_MAX_FRAMES = 4; // most ring buffers mapped
    static constexpr int RES_X_OUT = 640;   // frame size in pixels
    static constexpr int RES_Y_OUT = 480;
    static constexpr size_t kFrameBytes = size_t(RES_X_OUT) * RES_Y_OUT * 2;

    // How the 4:2:2 frames become RGB in this view's context.
    enum class Conversion { NotYet, YCbCrTexture, Shader, Unavailable };

    // A 4:3 view (init / initWithFrame:).
    explicit RKVideoView(QWidget *parent = nullptr);
    // A view with another view's pixel format (initWithFrame:pixelFormat:):
    // it fills its bounds until given an aspect, and its brightness,
    // contrast and saturation are 1.0.
    RKVideoView(const QRect &frame, const QSurfaceFormat &pixelFormat, QWidget *parent = nullptr);
    ~RKVideoView() override;

    // Hands over the frame ring: count buffers (at most RK_MAX_FRAMES) of
    // size bytes each (at least kFrameBytes) from bufs; buffer 0 becomes
    // active. A null base or a count of 0 means "no buffers" (the device
    // stopped): the view draws black and forgets the ring.
    void setBufs(uint8_t *bufs, size_t size, size_t count) override;
    // false, keeping the current index, for an index at or above the number
    // of buffers handed over.
    bool setActiveFrameIndex(uint64_t index) override;
    uint64_t activeFrameIndex() const;

    // 1 draws 16:9, anything else 4:3; the next drawing clears the bars
    // left by the previous shape.
    void setAspectRaito(int ratio);
    int drawWidth() const;
    int drawHeight() const;

    // Shows the active buffer: copies it and queues a repaint. Any thread.
    void drawRect() override;
    // The refresh timer, at the screen's rate, draws on the GUI thread.
    void startDrawing();
    void stopDrawing();
    // Marks the view for display.
    void draw();

    QSurfaceFormat pixelFormat() const { return format(); }
    // Frames drawn on the GUI thread since the view was made: each new
    // frame counts once, however often it is painted. Any thread.
    uint64_t framesDrawn() const { return mFramesDrawn.load(std::memory_order_relaxed); }

    // Picture adjustment: 1 brightness, 2 contrast, 3 hue, 4 saturation,
    // with the value as the amount (1.0 unchanged); any other mode draws the
    // plain picture.
    void setAdjustmeantMode(int mode, float value);
    void getVideoData() {}
    void setAdjustBrightness(float brightness, float contrast, float saturation);
    float brightness() const { return mBrightness; }
    float contrast() const { return mContrast; }
    float saturation() const { return mSaturation; }

    // Converts in the shader even where the YCbCr texture exists (before
    // the view is first shown).
    void forceShaderConversion(bool force) { mForceShader = force; }
    Conversion conversion() const { return mConversion; }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void showEvent(QShowEvent *event) override;

private:
    void init();
    void releaseGL();
    void releaseGLOnContextEnd();
    bool prepareTextures();
    bool prepareShader();
    void watchWindow();
    void updateForScreen();
    int refreshInterval() const;
    void reshape();
    void queueRepaint();
    // The queued repaint, on the GUI thread.
    Q_INVOKABLE void repaintQueued();
    void uploadFrame();
    void drawFrame(const RKRect &rect);
    void drawAdjusted(const RKRect &rect, int mode, float amount);

    QOpenGLFunctions_2_1 *mGL = nullptr;
    Conversion mConversion = Conversion::NotYet;
    bool mForceShader = false;
    unsigned _tex[RK_MAX_FRAMES] = {}; // one rectangle texture per ring buffer
    std::unique_ptr<QOpenGLShaderProgram> mShader;
    std::unique_ptr<QOpenGLFramebufferObject> mAdjustInput;
    std::unique_ptr<PictureFilters> mFilters;

    // Guarded by mLock: the ring as handed over, the active index, the draw
    // shape, the adjustment and the staging frame.
    mutable std::mutex mLock;
    uint8_t *_bufs[RK_MAX_FRAMES] = {};
    size_t mCount = 0;
    uint64_t _active = 0;
    int mDrawWidth = RES_X_OUT;
    int mDrawHeight = RES_Y_OUT;
    bool bNeedClear = false;
    int mAdjustMode = 0;
    float mAdjustValue = 1;
    std::vector<uint8_t> mStaging;
    bool mStagingHasFrame = false; // a frame was copied since the ring was handed over
    bool mStagingChanged = false;  // not uploaded yet
    uint64_t mStagingIndex = 0;    // ring buffer the staged frame came from

    // GUI thread only: the frame being uploaded, and the ring buffer whose
    // texture holds the frame last uploaded.
    std::vector<uint8_t> mUpload;
    uint64_t mShownIndex = 0;

    std::atomic<bool> mRepaintQueued{false};
    std::atomic<uint64_t> mFramesDrawn{0};
    RKRect _cachedBounds;
    float mBrightness = 0;
    float mContrast = 0;
    float mSaturation = 0;
    QTimer mRefreshTimer;
    QPointer<QWindow> mWatchedWindow;
    QMetaObject::Connection mScreenConnection;
    QMetaObject::Connection mContextConnection;
};
