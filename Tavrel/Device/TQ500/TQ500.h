#pragma once

// The TQ500 device object: finds the TQ500 on the USB bus, creates its
// capture engine (Device) and forwards the device protocol to it. The
// engine's audio and picture hooks are this object's own, which hand each
// block and each picture to the consumer's hooks; when the device goes away during a session it
// posts RKDeviceDidDisconnectNotification with itself as sender.
//
// The device is not opened here but by each session, so an object can be
// had while another program holds the device (its sessions then fail with
// kIOReturnExclusiveAccess).

#include "Tavrel/Device/RKDeviceProtocol.h"
#include "Tavrel/Device/TQ500/AudioHook.h"
#include "Tavrel/Device/TQ500/hw.h"

class Device;

class TQ500 final : public RKDevice {
public:
    // A TQ500 is on the bus (vendor 0x0572, product 0x8B30). Any failure of
    // the search is a no.
    static bool deviceIsConnected();
    // An object for the attached TQ500, or null when there is none, its
    // device object cannot be had or the engine cannot be set up (the
    // reasons are in the log).
    static RKDeviceRef getAttached();

    // Stops a session that is still wanted or running first, so that the
    // device is not left claimed. Not from the object's own hooks (the audio
    // thread), which that stop waits for.
    ~TQ500() override;
    TQ500(const TQ500 &) = delete;
    TQ500 &operator=(const TQ500 &) = delete;

    int startPlayback() override;
    int stopPlayback() override;
    int setFormat(int format) override;
    int getResolutionX(unsigned long *x, unsigned long *y) override;
    int getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) override;
    int getFrame(unsigned long *index) override;
    void setAudioHook(AudioHook fn, void *ctx) override;
    void setPictureHook(PictureHook fn, void *ctx) override;
    bool sessionEnded(IOReturn *status) override;

private:
    TQ500() = default;
    bool init();

    // The engine's hooks, with this object as context.
    static void audio_hook(void *ctx, void *device, const short *samples, unsigned long frames,
                           unsigned long channels);
    static void picture_hook(void *ctx, void *device, const RKPicture &picture);
    static void disconnect_hook(void *ctx, void *device);

    UsbServiceRef _service;
    Device *_device = nullptr; // one reference, from init to the destructor
    // The consumer's hooks and their contexts; called on the audio and the
    // video thread.
    AudioHookSlot _ahook;
    PictureHookSlot _phook;
};
