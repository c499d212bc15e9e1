#pragma once

// The TV audio processor block of the main chip: a programmable processor
// whose program is uploaded at start-up. It decodes TV sound, handles FM
// radio and line audio, converts the sample rate of the audio stream the
// capture engine receives, and mutes its outputs. The TQ500 uses it for the
// line input at 48,000 Hz.
//
// Registers (main chip):
//   0x804  status: bits 0-7 flags (0, 1, 2 and 4 used), bits 8-15 the
//          detected sound-system code (14: FM carrier locked, 0xFF: none);
//          bytes 0x806 (high) and 0x807 (low) hold the program's version
//   0x808  bits 0-7 the sound-standard code; 0x809 bits 0-3 the TV sound code
//   0x810  bit 0 held while the routing changes
//   0x8D0  output mute bits 24-28 and the output routing
//
// One exists per capture session, created by the bring-up after the front
// end and the audio switch. Used by the run thread during bring-up only; no
// locks. Except for initialize and GetVersion, operations do not examine
// transfer results; a read-then-write step whose read fails writes nothing.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/standards.h"

class Device;
class DirectIF;
class SyncRegIo;

class Tamsel {
public:
    enum AUDIO_INPUT : int {
        AUDIO_INPUT_0 = 0,    // routed to the outputs muted
        AUDIO_INPUT_LINE = 1, // line audio, the TQ500's input
        AUDIO_INPUT_TV = 2,   // TV sound through the program
        AUDIO_INPUT_3 = 3,
        AUDIO_INPUT_FM = 4, // FM radio through the program
    };

    // TV sound mode bits (those of the kernel-streaming TV sound interface).
    static constexpr unsigned int kSoundModeMono = 0x01;
    static constexpr unsigned int kSoundModeStereo = 0x02;
    static constexpr unsigned int kSoundModeLanguageA = 0x10;
    static constexpr unsigned int kSoundModeLanguageB = 0x20;
    static constexpr unsigned int kSoundModeLanguageC = 0x40;

    // The pointers are borrowed; the register access must outlive this
    // object. The DirectIF is only kept.
    Tamsel(Device *device, SyncRegIo *regs, DirectIF *directIF);
    Tamsel(const Tamsel &) = delete;
    Tamsel &operator=(const Tamsel &) = delete;

    // Uploads the program (its result is not examined), takes the sound
    // standard of country 1, sets the fixed registers, reads the version and
    // selects the stored input. Returns the first failed fixed-register
    // transfer, else 0.
    IOReturn initialize();
    IOReturn uploadFirmware();
    // Runs the processor briefly to have it publish its version, then puts
    // 0x800 and 0x808 back. Stops at the first failed transfer and returns it.
    IOReturn GetVersion();

    // Routes the input (values above 4 route as TV sound). Inputs 1, 2 and 4
    // leave the outputs muted; unMuteAll lifts that. Returns the status of
    // the last write.
    IOReturn setAudioInput(AUDIO_INPUT input);
    AUDIO_INPUT getAudioInput() const { return mAudioInput; }
    // 32000, 44100 or 48000 Hz program the converter; any other rate is only
    // stored.
    void setFrequency(unsigned int rate);
    void setAudioStandard(AUDIO_STANDARD standard);
    void setupFM();
    void setTVSoundMode(unsigned int mode);
    unsigned int getCurrentMode();
    unsigned int getAvailableModes();
    unsigned int getCapabilities() const { return 0x73; }
    // Waits for the FM carrier (longer once after a post-channel-change
    // restart).
    bool isFMLocked();
    void muteAllTemporary();
    void unMuteAll(unsigned int value);
    void delayedUmuteAll(unsigned int) {}
    IOReturn powerUp();
    void powerDown() {}
    void notifyPreChannelChange() {}
    // Restarts the program once after a standard change.
    void notifyPostChannelChange();

    int tvSoundCode() const { return mTvSoundCode; }
    unsigned int tvSoundMode() const { return mTvSoundMode; }
    AUDIO_STANDARD audioStandard() const { return mAudioStandard; }
    unsigned int sampleRate() const { return mSampleRate; }
    unsigned int version() const { return mVersion; }
    bool restartPending() const { return mRestartPending; }

private:
    SyncRegIo *mRegs;
    int mTvSoundCode = 4;                         // last written to bits 0-3 of byte 0x809
    unsigned int mTvSoundMode = kSoundModeStereo; // requested mode bits
    AUDIO_INPUT mAudioInput = AUDIO_INPUT_LINE;
    AUDIO_STANDARD mAudioStandard = 1;
    unsigned int mSampleRate = 48000;
    unsigned int mVersion = 0;            // until GetVersion
    [[maybe_unused]] Device *mDevice;     // kept for reference
    [[maybe_unused]] DirectIF *mDirectIF; // kept for reference
    bool mRestartPending = true;          // set by every setAudioStandard
    bool mFmLockWaitLong = false;         // set by a post-channel-change restart
};
