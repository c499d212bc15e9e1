#pragma once

// The video decoder block of the main chip: it turns the selected analogue
// input (composite, S-Video or the IF demodulator's output) into the picture
// stream the capture engine parses. It routes the input through the front
// end, sets the TV standard and the decoder mode, scales to the output size,
// applies the picture controls, mutes or greys the picture, and reports lock
// and the standard it detects.
//
// Registers (main chip; a 32-bit register n spans bytes n to n + 3):
//   0x400  mode control: bits 0-3 the format code, bit 5 (0: the chip picks
//          among the 625-line formats itself), bits 9-10 the input path,
//          bit 13 chroma kill, bit 14 automatic chroma gain
//   0x404  output control: bits 0-1, bit 3, bit 6 blue screen, bit 7 blue
//          screen on lost video, bit 19
//   0x40C  status: bits 8-11 the detected format code, bit 20 lock, bit 21
//          video present
//   0x414  byte brightness, byte 0x415 contrast, byte 0x416 bits 0-2
//          sharpness; 0x418 horizontal and 0x41C vertical scaling;
//          bytes 0x420 and 0x421 saturation, byte 0x422 hue
//   0x804  the TV audio processor's status, bits 8-15 its sound system,
//          which tells the PAL and SECAM variants apart
//
// Input numbers: 0 S-Video (mux 0x101), 2 and 6 composite (mux 2), 7 a
// further baseband input, any other the IF (tuner) input.
//
// One exists per capture session, on the session's register access, IF
// demodulator and front end (all borrowed). Register failures are not
// reported: every step is tried in turn, and a read-then-write step whose
// read fails writes nothing. Deleting it leaves the chip's registers as they
// are. The run thread and the video reader use it, never at once; no locks.

#include "Tavrel/Device/TQ500/core/IVideoDecoder.h"

class Device;
class DirectIF;
class Kestrin;
class SyncRegIo;

class Varnel : public IVideoDecoder {
public:
    // Input numbers.
    static constexpr unsigned int kInputSVideo = 0;
    static constexpr unsigned int kInputComposite = 2;
    static constexpr unsigned int kInputComposite2 = 6;
    static constexpr unsigned int kInputBaseband = 7;
    // Front-end channel selections.
    static constexpr unsigned int kMuxSVideo = 0x101;
    static constexpr unsigned int kMuxComposite = 2;

    // Programs the standard, the default picture settings, 720 x 480 and the
    // composite input. The register access and the front end must outlive
    // this object; the IF demodulator may be null, the device too.
    Varnel(Device *device, unsigned int standard, SyncRegIo *regs, DirectIF *directIF,
           Kestrin *kestrin);
    ~Varnel() override;
    Varnel(const Varnel &) = delete;
    Varnel &operator=(const Varnel &) = delete;

    // The standard and the decoder mode it selects (PAL-M as NTSC), then the
    // IF demodulator's standard and the input routing again.
    void setVideoStandard(unsigned int standard);

    unsigned int getDetectedVideoStandard() override;
    void setVideoInput(unsigned int input, unsigned int mux) override;
    bool setResolution(unsigned int width, unsigned int height) override;
    // The mode's register programming (VarnelModes.cpp).
    void setStandardMode(STANDARD_MODE mode) override;
    void getResolution(unsigned int *width, unsigned int *height) override;
    void enableVideoOutput() override;
    // Writes 0x120 back as read: which output it should disable is not known.
    void disableVideoOutput() override;
    void waitForLock() override {}
    bool setBrightness(int value) override;
    bool setContrast(int value) override;
    bool setHue(int value) override;
    bool setSaturation(int value) override;
    bool setSharpness(int value) override;
    void videoMute() override;
    void videoUnmute() override;
    bool IsVideoPresent() override;
    unsigned int getSlicedVbiStartCodes() override { return 0x91559155; }
    unsigned int getSlicedVbiStopCodes() override { return 0x206080C0; }
    void powerUp() override;
    void powerDown() override;
    void notifyPreChannelChange() override;
    void notifyPostChannelChange() override;
    // Only on input 1: bits 0-15 of 0x498 = 0x802 until the decoder locks
    // (three checks 5 ms apart, after 25 ms), then the old value again; without
    // lock 0x802 stays.
    void setupHTL_CTRL() override;
    void blue_screen(bool on) override;
    void EnableBlueScreenOnVideoLost(bool on) override;
    void EnableACGEnAndCKillen(bool acg, bool ckill) override;
    int caliberateDroopComp() override { return 0; }
    void EnableAutoAGC() override;

    // The decoder's fixed one-time settings; returns 0.
    int initializeVarnel();
    void setInputMux(unsigned int mux);
    // Greys the picture (or, with false, unmutes it); nothing while muted.
    void videoSetGrey(bool on);
    // Lock, when video is present.
    bool GetVideoLock();
    // No overrides thread is run.
    int startOverridesThread() { return 0; }
    void stopOverridesThread() {}
    void overrides() {}
    static void static_overrides(Varnel *decoder);

    // The per-mode sequences of setStandardMode, and the mode overrides that
    // also end every setVideoInput (VarnelModes.cpp).
    void initializeRegistersAutoDetect();
    void initializeRegisters_NTSC();
    void initializeRegisters_PAL();
    void initializeRegisters_SECAM();
    void initializeRegisters_PAL_N();
    void initializeRegisters_PAL_NC();
    void do_MODE_CTRL_overrides();

    // value in low..high mapped linearly onto outLow..outHigh, rounded half
    // up; false with *out untouched when value is outside low..high or the
    // range is empty.
    static bool map(int low, int high, int value, int outLow, int outHigh, int *out);

    unsigned int input() const { return mInput; }
    unsigned int mux() const { return mMux; }
    bool muted() const { return mMuted; }
    bool powered() const { return mPowered; }
    unsigned char brightnessByte() const { return mBrightnessByte; }
    unsigned char contrastByte() const { return mContrastByte; }
    unsigned char saturationByte() const { return mSaturationByte; }

private:
    // 0x400 bit 5: 0 in PAL and SECAM (the chip picks among the 625-line
    // formats), else 1.
    void applyFormatDetection();
    void routeInput();
    // Maps a picture control's value (0-10000) onto outLow..outHigh and keeps
    // both; false, with nothing changed, when it is out of range.
    bool takePictureValue(int value, int outLow, int outHigh, int &setting,
                          unsigned char &registerValue);
    // Reads 0x404 and, when its bit 1 is set, writes it back with bit 19 set.
    void setOutputBit19WhenBit1();
    // The base sequence, then 0x400 set up for the 625-line formats.
    void start625LineFormats();
    void writePictureBytes(unsigned char brightness, unsigned char saturation,
                           unsigned char contrast);

    unsigned int mMux = kMuxComposite; // the front end's channel selection
    unsigned int mInput = 12;          // the IF input until one is chosen
    bool mGreyOnChannelChange = false; // nothing sets it
    DirectIF *mDirectIF;               // may be null
    Device *mDevice;                   // may be null
    SyncRegIo *mRegs;
    Kestrin *mKestrin;
    unsigned int mWidth = 720;
    unsigned int mHeight = 480;
    // Register values of the last picture settings, for videoUnmute.
    unsigned char mSaturationByte = 0;
    unsigned char mContrastByte = 0;
    unsigned char mBrightnessByte = 0;
    bool mMuted = false;
    bool mPowered = true;
};
