/*
 * Drives the video decoder through register writes and keeps the last standard, input, size and
 * picture settings, so that powerUp can replay them. Choosing a standard selects a decoder mode;
 * that mode then decides format detection during routing and the line count used for scaling.
 * Input selection passes through setVideoInput, which updates the front end and then lets
 * routeInput program the path for the stored input. Picture controls are converted to register
 * bytes that are kept even while the picture is muted, and unmuting writes them back.
 */
#include "Tavrel/Device/TQ500/core/Varnel.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/core/DirectIF.h"
#include "Tavrel/Device/TQ500/core/Kestrin.h"
#include "Tavrel/Device/TQ500/core/RegisterSteps.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"

#include <cassert>
#include <initializer_list>

namespace {

constexpr unsigned short kModeControl = 0x400;
constexpr unsigned short kOutputControl = 0x404;
constexpr unsigned short kStatus = 0x40C;
constexpr unsigned short kBrightness = 0x414; // byte
constexpr unsigned short kContrast = 0x415;   // byte
constexpr unsigned short kSharpness = 0x416;  // byte, bits 0-2
constexpr unsigned short kHorizontalScale = 0x418;
constexpr unsigned short kVerticalScale = 0x41C;
constexpr unsigned short kSaturationU = 0x420; // byte
constexpr unsigned short kSaturationV = 0x421; // byte
constexpr unsigned short kHue = 0x422;         // byte
constexpr unsigned short kConverterInterface = 0x104;
constexpr unsigned short kIfAgc = 0x488;
constexpr unsigned short kHorizontalTracking = 0x498;
constexpr unsigned short kAudioStatus = 0x804; // bits 8-15 the sound system

constexpr unsigned int kStatusLock = 1u << 20;
constexpr unsigned int kStatusVideoPresent = 1u << 21;

constexpr unsigned int kMaxWidth = 720;
constexpr unsigned int kLines525 = 480;
constexpr unsigned int kLines625 = 576;

constexpr int kPictureMax = 10000;
constexpr int kSharpnessMax = 100;
// Indexed by the sharpness setting scaled to 0-4, so register values 1 to 3 are not used. A
// setting of 50 gives index 2 and register value 5; 12 still rounds to index 0, while 13 rounds to
// index 1 and gives 4.
constexpr unsigned int kSharpnessSteps[] = {0, 4, 5, 6, 7};

constexpr unsigned int kGreyBrightness = 0x5A;

// The standard the status code and the TV audio processor's sound system
// stand for, for the two codes that need the sound system.
unsigned int palBySoundSystem(unsigned int sound) {
    switch (sound) {
    case 4:
    case 5:
    case 6:
    case 10:
        return KS_AnalogVideo_PAL_D;
    case 7:
    case 11:
        return KS_AnalogVideo_PAL_I;
    default: // 3, 8, 9, 12 and unknown systems
        return KS_AnalogVideo_PAL_B;
    }
}

unsigned int secamBySoundSystem(unsigned int sound) {
    switch (sound) {
    case 4:
    case 5:
    case 6:
    case 10:
        return KS_AnalogVideo_SECAM_D;
    case 8:
    case 12:
        return KS_AnalogVideo_SECAM_L;
    default: // 3, 7, 9, 11 and unknown systems
        return KS_AnalogVideo_SECAM_B;
    }
}

} // namespace

// The standard goes first because setResolution takes its line count from the mode. When an IF
// demodulator is given, that first step also routes the initial input 12, the IF path with its 15
// ms wait, before composite is selected further down.
Varnel::Varnel(Device *device, unsigned int standard, SyncRegIo *regs, DirectIF *directIF,
               Kestrin *kestrin)
    : mDirectIF(directIF), mDevice(device), mRegs(regs), mKestrin(kestrin) {
    assert(regs && "regs");
    assert(kestrin && "kestrin");
    setVideoStandard(standard);
    setBrightness(kPictureDefault);
    setContrast(kPictureDefault);
    setSharpness(kSharpnessDefault);
    setSaturation(kPictureDefault);
    setHue(kPictureDefault);
    setResolution(kMaxWidth, kLines525);
    setVideoInput(kInputComposite, mMux);
    initializeVarnel();
}

Varnel::~Varnel() {
    stopOverridesThread();
}

void Varnel::static_overrides(Varnel *decoder) {
    decoder->overrides();
}

void Varnel::setVideoStandard(unsigned int standard) {
    mStandard = standard;
    STANDARD_MODE mode = STANDARD_MODE_PAL;
    // PAL_M shares the NTSC mode because it is a 525-line standard. The first two tests accept a
    // match on any bit, while the PAL_N tests need the exact value. A standard that matches
    // nothing, such as PAL_60, keeps the PAL mode.
    if (standard & (KS_AnalogVideo_NTSC_M | KS_AnalogVideo_NTSC_M_J | KS_AnalogVideo_PAL_M))
        mode = STANDARD_MODE_NTSC;
    else if (standard & 0xFF000) // the SECAM standards
        mode = STANDARD_MODE_SECAM;
    else if (standard == KS_AnalogVideo_PAL_N)
        mode = STANDARD_MODE_PAL_N;
    else if (standard == KS_AnalogVideo_PAL_N_COMBO)
        mode = STANDARD_MODE_PAL_NC;
    setStandardMode(mode);
    // Routing is repeated after the demodulator gets the TV standard because the baseband inputs
    // need it set back to kBasebandStandard, which routeInput does. Passing the stored input
    // leaves the front end's reference count alone.
    if (mDirectIF) {
        mDirectIF->setStandard(standard);
        setVideoInput(mInput, mMux);
    }
}

// Goes straight to the front end and leaves mMux as it was, so powerUp brings back the selection
// last given to setVideoInput.
void Varnel::setInputMux(unsigned int mux) {
    mKestrin->setInputMux(mux);
}

void Varnel::applyFormatDetection() {
    const bool chipPicks = mMode == STANDARD_MODE_PAL || mMode == STANDARD_MODE_SECAM;
    setDwordField(*mRegs, kModeControl, 5, 5, chipPicks ? 0 : 1);
}

void Varnel::setVideoInput(unsigned int input, unsigned int mux) {
    // Compared before mInput is overwritten, so selecting the same input again reprograms the path
    // without another adjustRefCount.
    if (input != mInput)
        mKestrin->adjustRefCount(input);
    mInput = input;
    mMux = mux;
    mKestrin->setInputMux(mux);
    routeInput();

    setDwordField(*mRegs, kOutputControl, 3, 3, 1);
    setOutputBit19WhenBit1();
    do_MODE_CTRL_overrides();
}

void Varnel::setOutputBit19WhenBit1() {
    unsigned int output = 0;
    if (mRegs->readDword(kOutputControl, &output) == kIOReturnSuccess && (output & 0x2))
        mRegs->writeDword(kOutputControl, output | 1u << 19);
}

void Varnel::routeInput() {
    SyncRegIo &r = *mRegs;
    switch (mInput) {
    case kInputSVideo:
        if (mDirectIF) {
            // The second argument is the mask to clear, the third the bits to set afterwards. Here
            // bits 15-24 are cleared, then 4 and 24 set, which leaves 15-23 at zero; unlike the
            // composite route, bit 5 is not touched.
            r.readModifyWriteDword(kConverterInterface, ~0xFE007FFFu, 0x01000010);
            mDirectIF->setStandard(DirectIF::kBasebandStandard);
            // Sets bits 27, 28 and 30 and clears nothing. The IF route clears bit 27 again, so
            // switching between baseband and tuner depends on both sides doing their part.
            r.readModifyWriteDword(kIfAgc, 0, 0x58000000);
        }
        applyFormatDetection();
        setDwordField(r, kModeControl, 9, 10, 1);
        // Clears bits 7 and 8, which the IF route sets, and sets bit 12.
        r.readModifyWriteDword(kConverterInterface, 0x180, 0x1000);
        mKestrin->SetMode(AFE_MODE_BASEBAND);
        break;
    case kInputComposite:
    case kInputComposite2:
        if (mDirectIF) {
            // Bit 4 and bit 24 set, bit 5 and bits 15-23 cleared.
            r.readModifyWriteDword(kConverterInterface, 0x01FF8000 | 0x20, 0x01000010);
            setDwordField(r, kOutputControl, 7, 7, 1);
            setDwordField(r, kOutputControl, 0, 1, 2);
            mDirectIF->setStandard(DirectIF::kBasebandStandard);
            r.readModifyWriteDword(kIfAgc, 0, 0x58000000);
        }
        applyFormatDetection();
        setDwordField(r, kModeControl, 9, 10, 0);
        break;
    case kInputBaseband:
        if (mDirectIF) {
            // Bit 25 is set in a write of its own, ahead of bits 23 and 24.
            r.readModifyWriteDword(kConverterInterface, 0, 0x02000000);
            r.readModifyWriteDword(kConverterInterface, 0, 0x01800000);
            mDirectIF->setStandard(DirectIF::kBasebandStandard);
            r.readModifyWriteDword(kIfAgc, 0, 0x58000000);
        }
        applyFormatDetection();
        setDwordField(r, kModeControl, 9, 10, 3);
        r.readModifyWriteDword(0x134, 0, 0x0D);
        for (unsigned char bit : {7, 8, 5})
            setDwordField(r, kConverterInterface, bit, bit, 0);
        for (unsigned char bit : {4, 3})
            setDwordField(r, kConverterInterface, bit, bit, 1);
        break;
    default: // the IF input
        if (mDirectIF) {
            mDirectIF->setStandard(mStandard);
            setDwordField(r, 0x33C, 31, 31, 0);
            // One read serves both writes: bit 28 is held high for 15 ms and then dropped, with
            // bits 21 and 30 left set. Starting from 0x08000000, the register gets 0x50200000 and
            // then 0x40200000. After a failed read both writes are skipped, though the wait still
            // happens.
            unsigned int agc = 0;
            const bool read = r.readDword(kIfAgc, &agc) == kIOReturnSuccess;
            agc = (agc & ~0x08000000u) | 0x50200000;
            if (read)
                r.writeDword(kIfAgc, agc);
            IOSleep(15);
            if (read)
                r.writeDword(kIfAgc, agc & ~0x10000000u);
            if (mDevice)
                r.readModifyWriteDword(0x120, 0, 7);
        }
        setDwordField(r, kOutputControl, 7, 7, 1);
        setDwordField(r, kOutputControl, 0, 1, 2);
        applyFormatDetection();
        setDwordField(r, kModeControl, 9, 10, 0);
        r.readModifyWriteDword(kConverterInterface, 0, 0x180);
        break;
    }
}

bool Varnel::setResolution(unsigned int width, unsigned int height) {
    // Zero is refused because both sizes are divisors below; the stored size stays unchanged.
    if (width == 0 || height == 0) {
        ALOG_LOCATION();
        return false;
    }
    mWidth = width;
    mHeight = height;
    if (width > kMaxWidth) {
        width = kMaxWidth;
        mWidth = kMaxWidth;
    }
    // The scale is the surplus over the output width as a fraction with 20 fractional bits: 720
    // gives 0, 640 gives 0x20000 and 360 gives 0x100000.
    assignDword(*mRegs, kHorizontalScale, (((kMaxWidth - width) << 20) / width) & 0xFFFFFF);

    // PAL_M counts as 525-line here because it runs in the NTSC mode; the other modes allow 576
    // lines. The clamped height is stored, so getResolution reports what was programmed.
    const unsigned int lines = mMode == STANDARD_MODE_NTSC ? kLines525 : kLines625;
    if (height > lines) {
        height = lines;
        mHeight = lines;
    }
    // The vertical ratio has 9 fractional bits and is written as a negative number cut to 13 bits.
    // Full height gives 0; 240 of 480 lines gives 0x10000 - 0x200, masked to 0x1E00; 480 of 576
    // gives 0x1F9A.
    assignDword(*mRegs, kVerticalScale, (0x10000 - (((lines - height) << 9) / height)) & 0x1FFF);
    return true;
}

void Varnel::getResolution(unsigned int *width, unsigned int *height) {
    assert(width && "width");
    assert(height && "height");
    *width = mWidth;
    *height = mHeight;
}

void Varnel::enableVideoOutput() {
    mRegs->writeByte(0x007, 0xFF);
    mRegs->writeByte(0x008, 0x0F);
}

void Varnel::disableVideoOutput() {
    unsigned int value = 0;
    if (mRegs->readDword(0x120, &value) == kIOReturnSuccess)
        mRegs->writeDword(0x120, value);
}

bool Varnel::map(int low, int high, int value, int outLow, int outHigh, int *out) {
    assert(out && "out");
    if (low == high || value < low || value > high)
        return false;
    const int span = high - low;
    // Picture values stay far inside int: at most 10000 * 255. For brightness 5000 on -128..127
    // the product is 1275000, the quotient 127 and the remainder 5000, exactly half, so it rounds
    // to 128 and the result is 0.
    const int scaled = (value - low) * (outHigh - outLow);
    int q = scaled / span;
    if (2 * (scaled % span) >= span)
        ++q;
    *out = outLow + q;
    return true;
}

void Varnel::writePictureBytes(unsigned char brightness, unsigned char saturation,
                               unsigned char contrast) {
    mRegs->writeByte(kBrightness, brightness);
    mRegs->writeByte(kSaturationU, saturation);
    mRegs->writeByte(kSaturationV, saturation);
    mRegs->writeByte(kContrast, contrast);
}

bool Varnel::takePictureValue(int value, int outLow, int outHigh, int &setting,
                              unsigned char &registerValue) {
    int mapped = 0;
    if (!map(0, kPictureMax, value, outLow, outHigh, &mapped))
        return false;
    setting = value;
    // Negative results keep their two's complement pattern, so brightness and hue run from 0x80
    // (-128) through 0 to 0x7F (127).
    registerValue = static_cast<unsigned char>(mapped);
    return true;
}

bool Varnel::setBrightness(int value) {
    if (!takePictureValue(value, -128, 127, mBrightness, mBrightnessByte))
        return false;
    // While muted the new byte is only stored; writing it would undo part of the mute. videoUnmute
    // sends it later.
    if (!mMuted)
        mRegs->writeByte(kBrightness, mBrightnessByte);
    return true;
}

bool Varnel::setContrast(int value) {
    if (!takePictureValue(value, 0, 255, mContrast, mContrastByte))
        return false;
    if (!mMuted)
        mRegs->writeByte(kContrast, mContrastByte);
    return true;
}

bool Varnel::setHue(int value) {
    unsigned char hue = 0;
    if (!takePictureValue(value, -128, 127, mHue, hue))
        return false;
    // Written even while muted, since muting does not touch hue. That is also why no hue byte is
    // kept for videoUnmute.
    mRegs->writeByte(kHue, hue);
    return true;
}

bool Varnel::setSaturation(int value) {
    if (!takePictureValue(value, 0, 255, mSaturation, mSaturationByte))
        return false;
    if (!mMuted) {
        mRegs->writeByte(kSaturationU, mSaturationByte);
        mRegs->writeByte(kSaturationV, mSaturationByte);
    }
    return true;
}

bool Varnel::setSharpness(int value) {
    int index = 0;
    if (!map(0, kSharpnessMax, value, 0, 4, &index))
        return false;
    mSharpness = value;
    setByteField(*mRegs, kSharpness, 0, 2, kSharpnessSteps[index]);
    return true;
}

void Varnel::videoMute() {
    mMuted = true;
    // The stored bytes are left alone, so videoUnmute can restore them. Zero brightness is the
    // middle of its signed range, not the bottom.
    writePictureBytes(0, 0, 0);
}

void Varnel::videoUnmute() {
    mMuted = false;
    writePictureBytes(mBrightnessByte, mSaturationByte, mContrastByte);
}

void Varnel::videoSetGrey(bool on) {
    if (mMuted)
        return;
    // Grey is not recorded as a state: mMuted stays false, so a picture control changed meanwhile
    // is written to the chip at once.
    if (on)
        writePictureBytes(kGreyBrightness, 0, 0);
    else
        videoUnmute();
}

bool Varnel::IsVideoPresent() {
    unsigned int status = 0;
    return mRegs->readDword(kStatus, &status) == kIOReturnSuccess && (status & kStatusVideoPresent);
}

bool Varnel::GetVideoLock() {
    unsigned int status = 0;
    if (mRegs->readDword(kStatus, &status) != kIOReturnSuccess)
        return false;
    return (status & kStatusVideoPresent) && (status & kStatusLock);
}

unsigned int Varnel::getDetectedVideoStandard() {
    if (!GetVideoLock())
        return 0;
    unsigned int status = 0;
    if (mRegs->readDword(kStatus, &status) != kIOReturnSuccess)
        return 0;
    const unsigned int code = (status >> 8) & 0xF;
    // Codes 4 and 12 name only the PAL or SECAM family, so the sound system picks the variant.
    // Code 4 with an audio status of 0x0700 has sound system 7 and yields PAL_I.
    switch (code) {
    case 1:
        return KS_AnalogVideo_NTSC_M;
    case 2:
        return KS_AnalogVideo_NTSC_M_J;
    case 3:
        return KS_AnalogVideo_NTSC_433;
    case 5:
        return KS_AnalogVideo_PAL_M;
    case 6:
    case 7:
        return KS_AnalogVideo_PAL_N;
    case 8:
        return KS_AnalogVideo_PAL_60;
    case 4:
    case 12: {
        unsigned int audio = 0;
        // The result is not examined; a sound system of 0 falls to the B variant of either family.
        mRegs->readDword(kAudioStatus, &audio);
        const unsigned int sound = (audio >> 8) & 0xFF;
        return code == 4 ? palBySoundSystem(sound) : secamBySoundSystem(sound);
    }
    default:
        return 0;
    }
}

void Varnel::notifyPreChannelChange() {
    setDwordField(*mRegs, kOutputControl, 7, 7, 0); // no blue screen while switching
    if (mGreyOnChannelChange && !mMuted)
        videoSetGrey(true);
    // The same three steps as EnableACGEnAndCKillen(false, false). notifyPostChannelChange does
    // not turn the two bits on again.
    applyFormatDetection();
    setDwordField(*mRegs, kModeControl, 14, 14, 0);
    setDwordField(*mRegs, kModeControl, 13, 13, 0);
}

void Varnel::notifyPostChannelChange() {
    setDwordField(*mRegs, kOutputControl, 7, 7, 1);
}

void Varnel::EnableACGEnAndCKillen(bool acg, bool ckill) {
    applyFormatDetection();
    setDwordField(*mRegs, kModeControl, 14, 14, acg ? 1 : 0);
    setDwordField(*mRegs, kModeControl, 13, 13, ckill ? 1 : 0);
}

void Varnel::setupHTL_CTRL() {
    if (mInput != 1)
        return;
    unsigned int saved = 0;
    // Stopping when 0x802 is already there keeps it from being saved as the value to restore.
    // After a run that found no lock, later calls therefore return here until something else
    // changes the register.
    if (mRegs->readDword(kHorizontalTracking, &saved) != kIOReturnSuccess ||
        (saved & 0xFFFF) == 0x802)
        return;
    mRegs->writeDword(kHorizontalTracking, (saved & 0xFFFF0000) | 0x802);
    IOSleep(25);
    // Without lock the whole call takes about 40 ms: 25 ms first, then 5 ms after each of the
    // three checks.
    for (int tries = 0; tries < 3; ++tries) {
        if (GetVideoLock()) {
            mRegs->writeDword(kHorizontalTracking, saved);
            return;
        }
        IOSleep(5);
    }
}

void Varnel::blue_screen(bool) {
    setDwordField(*mRegs, kOutputControl, 6, 6, 0);
}

void Varnel::EnableBlueScreenOnVideoLost(bool on) {
    setDwordField(*mRegs, kOutputControl, 7, 7, on ? 1 : 0);
}

void Varnel::EnableAutoAGC() {
    // Bit 28 is the one the IF route drops after its 15 ms hold, so routing that input again turns
    // it off.
    setDwordField(*mRegs, kIfAgc, 28, 28, 1);
    setDwordField(*mRegs, kIfAgc, 30, 30, 1);
}

// Writes no registers and keeps the settings, which powerUp relies on.
void Varnel::powerDown() {
    stopOverridesThread();
    mPowered = false;
}

void Varnel::powerUp() {
    mPowered = true;
    // The mode precedes the size and the routing, which both depend on it. If the picture was
    // muted, the brightness, contrast and saturation calls only refresh the stored bytes, and it
    // stays muted until videoUnmute.
    setStandardMode(mMode);
    setResolution(mWidth, mHeight);
    setVideoInput(mInput, mMux);
    setBrightness(mBrightness);
    setContrast(mContrast);
    setHue(mHue);
    setSharpness(mSharpness);
    setSaturation(mSaturation);
    initializeVarnel();
}
