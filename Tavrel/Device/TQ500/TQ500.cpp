/*
 * Hands out a capture object only once its engine is set up, then passes playback, format and
 * buffer calls to that engine and returns its answers unchanged. Data comes back the other way:
 * the engine calls the static hooks with this object as context, and they hand samples and
 * pictures on through the consumer's slots. The destructor also serves objects whose set-up
 * stopped halfway.
 */
#include "Tavrel/Device/TQ500/TQ500.h"

#include "Platform/app/notification_center.h"
#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <cassert>
#include <new>

bool TQ500::deviceIsConnected() {
    UsbServiceRef service;
    return usb_find(kTQ500VendorID, kTQ500ProductID, &service) == kIOReturnSuccess;
}

RKDeviceRef TQ500::getAttached() {
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<TQ500> device(new (std::nothrow) TQ500);
    // If init() fails, the shared_ptr destroys the object on return, so init() needs no clean-up
    // of its own.
    if (!device || !device->init())
        return nullptr;
    return device;
}

bool TQ500::init() {
    UsbDeviceRef usb;
    if (usb_find(kTQ500VendorID, kTQ500ProductID, &_service) != kIOReturnSuccess ||
        usb_device_get(_service, &usb) != kIOReturnSuccess)
        return false;
    _device = new (std::nothrow) Device;
    if (!_device) {
        ALOG_LOCATION();
        return false;
    }
    if (!_device->init(usb))
        return false;
    // Hooks come last, so the engine gets this object as context only after its own init
    // succeeded.
    _device->setAudioHook(audio_hook, this);
    _device->setPictureHook(picture_hook, this);
    _device->setDisconnectHook(disconnect_hook, this);
    return true;
}

TQ500::~TQ500() {
    if (_device) {
        if (_device->sessionActive())
            _device->stopPlayback();
        // Giving up one reference need not end the engine, so its pointers to this object are
        // cleared before release().
        _device->setAudioHook(nullptr, nullptr);
        _device->setPictureHook(nullptr, nullptr);
        _device->setDisconnectHook(nullptr, nullptr);
        _device->release();
        _device = nullptr;
    }
    _service.reset();
    _ahook.set(nullptr, nullptr);
    _phook.set(nullptr, nullptr);
}

int TQ500::startPlayback() {
    // Holds for every object from getAttached(), which returns none without an engine; with NDEBUG
    // the check is compiled out.
    assert(_device && "_device");
    return _device->startPlayback();
}

int TQ500::stopPlayback() {
    assert(_device && "_device");
    return _device->stopPlayback();
}

int TQ500::setFormat(int format) {
    assert(_device && "_device");
    return _device->setFormat(format);
}

int TQ500::getResolutionX(unsigned long *x, unsigned long *y) {
    assert(_device && "_device");
    return _device->getResolution(x, y);
}

int TQ500::getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) {
    assert(_device && "_device");
    return _device->getBufs(bufs, size, count);
}

int TQ500::getFrame(unsigned long *index) {
    assert(_device && "_device");
    return _device->getFrame(index);
}

void TQ500::setAudioHook(AudioHook fn, void *ctx) {
    _ahook.set(fn, ctx);
}

void TQ500::setPictureHook(PictureHook fn, void *ctx) {
    // From inside the picture hook the slot refuses the change and keeps the old pair; the caller
    // learns of it only through the log.
    _phook.set(fn, ctx);
}

bool TQ500::sessionEnded(IOReturn *status) {
    assert(_device && "_device");
    return _device->sessionEnded(status);
}

void TQ500::audio_hook(void *ctx, void *, const short *samples, unsigned long frames,
                       unsigned long channels) {
    auto *self = static_cast<TQ500 *>(ctx);
    self->_ahook.call(static_cast<RKDevice *>(self), samples, frames, channels);
}

void TQ500::picture_hook(void *ctx, void *, const RKPicture &picture) {
    auto *self = static_cast<TQ500 *>(ctx);
    // The cast fixes which address goes into the void pointer: the consumer gets the RKDevice, not
    // the engine. Without a consumer hook the picture is dropped.
    self->_phook.call(static_cast<RKDevice *>(self), picture);
}

void TQ500::disconnect_hook(void *ctx, void *) {
    auto *self = static_cast<TQ500 *>(ctx);
    platform::NotificationCenter::defaultCenter().postOnMainThread(
        RKDeviceDidDisconnectNotification, static_cast<const RKDevice *>(self));
}
