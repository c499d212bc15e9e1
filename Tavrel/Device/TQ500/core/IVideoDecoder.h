#pragma once

// A video decoder as the capture engine drives it: input routing, TV
// standard and decoder mode, scaling, picture controls, mutes, lock and the
// detected standard. It keeps the picture state common to decoders.
//
// The run thread uses it during bring-up and teardown and the video reader
// during capture, never both at once; no locks.

#include "Tavrel/Device/TQ500/standards.h"

class IVideoDecoder {
public:
    virtual ~IVideoDecoder() = default;

    // The standard the decoder locks on (a KS_AnalogVideoStandard), 0 when
    // there is no lock or no known code.
    virtual unsigned int getDetectedVideoStandard() = 0;
    virtual void setVideoInput(unsigned int input, unsigned int mux) = 0;
    // Scales to the output size; false, with nothing changed, for a zero
    // width or height.
    virtual bool setResolution(unsigned int width, unsigned int height) = 0;
    virtual void setStandardMode(STANDARD_MODE mode) = 0;
    virtual void getResolution(unsigned int *width, unsigned int *height) = 0;
    virtual void enableVideoOutput() = 0;
    virtual void disableVideoOutput() = 0;
    virtual void waitForLock() = 0;
    // Picture controls; false, with nothing changed, for a value out of
    // range (0-10000, sharpness 0-100).
    virtual bool setBrightness(int value) = 0;
    virtual bool setContrast(int value) = 0;
    virtual bool setHue(int value) = 0;
    virtual bool setSaturation(int value) = 0;
    virtual bool setSharpness(int value) = 0;
    virtual void videoMute() = 0;
    virtual void videoUnmute() = 0;
    virtual bool IsVideoPresent() = 0;
    virtual unsigned int getSlicedVbiStartCodes() = 0;
    virtual unsigned int getSlicedVbiStopCodes() = 0;
    virtual void powerUp() = 0;
    virtual void powerDown() = 0;
    virtual void notifyPreChannelChange() = 0;
    virtual void notifyPostChannelChange() = 0;
    virtual void setupHTL_CTRL() = 0;
    virtual void blue_screen(bool on) = 0;
    virtual void EnableBlueScreenOnVideoLost(bool on) = 0;
    virtual void EnableACGEnAndCKillen(bool acg, bool ckill) = 0;
    virtual int caliberateDroopComp() = 0;
    virtual void EnableAutoAGC() = 0;

    unsigned int standard() const { return mStandard; }
    STANDARD_MODE mode() const { return mMode; }
    int saturation() const { return mSaturation; }
    int hue() const { return mHue; }
    int brightness() const { return mBrightness; }
    int contrast() const { return mContrast; }
    int sharpness() const { return mSharpness; }

protected:
    static constexpr int kPictureDefault = 5000; // middle of 0-10000
    static constexpr int kSharpnessDefault = 50; // middle of 0-100

    unsigned int mStandard = KS_AnalogVideo_NTSC_M;
    STANDARD_MODE mMode = STANDARD_MODE_NTSC;
    int mSaturation = kPictureDefault;
    int mHue = kPictureDefault;
    int mBrightness = kPictureDefault;
    int mContrast = kPictureDefault;
    int mSharpness = kSharpnessDefault;
};
