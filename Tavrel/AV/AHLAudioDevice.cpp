/*
 * Ties one device ID, in one direction, to the platform's audio hardware. Construction installs
 * the device-list listener first; setUp then sizes the IO buffer and rejects a device without
 * streams. start registers ioProc with the object's raw pointer as client data, each IO cycle
 * travels from there to the delegate, and stop takes the registration back. The static look-ups
 * deal in bare IDs and UIDs, where an unknown ID, an empty list or an empty string stands for
 * failure.
 */
#include "Tavrel/AV/AHLAudioDevice.h"

#include "Platform/app/notification_center.h"
#include "Tavrel/AV/AHLAudioLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <typeindex>

using platform::AudioDeviceID;
using platform::AudioDirection;
using platform::kAudioObjectUnknown;

namespace {

AudioDirection directionOf(bool input) {
    return input ? AudioDirection::Input : AudioDirection::Output;
}

void postDevicesDidChange(void *) {
    platform::NotificationCenter::defaultCenter().post(
        platform::AHLAudioHardwareDevicesDidChangeNotification, AHLAudioDevice::classIdentity());
}

} // namespace

// The address is the identity, the same on every call; the byte's value is never used.
const void *AHLAudioDevice::classIdentity() {
    static const char identity = 0;
    return &identity;
}

void AHLAudioDevice::initializeClass() {
    static std::mutex mutex;
    static std::set<uint64_t> installedOn; // hardware instance numbers
    std::lock_guard<std::mutex> lock(mutex);
    // The hardware's own lines (a lost server) join the layer's.
    platform::setAudioHardwareLog(&AHLLogLine);
    platform::AudioHardware &hardware = platform::audioHardware();
    // Keyed by instance number, so another hardware instance gets its own listener while repeated
    // calls on the same one stop here.
    if (!installedOn.insert(hardware.instanceNumber()).second)
        return;
    AHL_CHECK("AHLAudioDevice::initialize",
              hardware.addDeviceListListener(&postDevicesDidChange, nullptr));
}

// The comma expression makes initializeClass run before the hardware reference is bound, so the
// listener is requested before the object can be used.
AHLAudioDevice::AHLAudioDevice(AudioDeviceID deviceID)
    : mHardware((initializeClass(), platform::audioHardware())), _deviceID(deviceID) {}

AHLAudioDevice::~AHLAudioDevice() {
    stop();
}

// Kept out of the constructor because streams() needs the virtual isInput, which only the finished
// derived object can answer.
bool AHLAudioDevice::setUp() {
    double rate = 0.0;
    if (AHL_CHECK("AHLAudioDevice::initWithDeviceID",
                  mHardware.getNominalSampleRate(_deviceID, rate)) != 0)
        rate = 0.0;
    platform::AudioValueRange range;
    if (AHL_CHECK("AHLAudioDevice::initWithDeviceID",
                  mHardware.getBufferFrameSizeRange(_deviceID, range)) != 0)
        range = {};
    // About 10 ms: the quotient in double precision, rounded in single.
    const double wanted = static_cast<double>(std::roundf(static_cast<float>(rate / 100.0)));
    // At 44,100 Hz wanted is 441: a range of 512 to 4,096 raises it to 512, one of 64 to 256
    // lowers it to 256.
    const auto frames =
        static_cast<uint32_t>(std::min(range.mMaximum, std::max(range.mMinimum, wanted)));
    // A refused size is only logged; the result depends on the streams alone.
    AHL_CHECK("AHLAudioDevice::initWithDeviceID", mHardware.setBufferFrameSize(_deviceID, frames));
    return !streams().empty();
}

std::string AHLAudioDevice::UID() const {
    std::string uid;
    AHL_CHECK("AHLAudioDevice::UID", mHardware.getDeviceUID(_deviceID, uid));
    return uid;
}

std::string AHLAudioDevice::name() const {
    {
        // The lock covers only the stored name and is released before the hardware is asked, so a
        // slow query does not hold up setName.
        std::lock_guard<std::mutex> lock(mNameMutex);
        if (_name)
            return *_name;
    }
    std::string name;
    AHL_CHECK("AHLAudioDevice::name", mHardware.getDeviceName(_deviceID, name));
    return name;
}

void AHLAudioDevice::setName(std::optional<std::string> name) {
    std::lock_guard<std::mutex> lock(mNameMutex);
    if (_name != name)
        _name = std::move(name);
}

std::vector<std::shared_ptr<AHLAudioStream>> AHLAudioDevice::streams() const {
    std::vector<platform::AudioStreamID> ids;
    std::vector<std::shared_ptr<AHLAudioStream>> streams;
    // A failed read gives an empty list, which makes setUp reject the device.
    if (AHL_CHECK("AHLAudioDevice::streams",
                  mHardware.getStreams(_deviceID, directionOf(isInput()), ids)) != 0)
        return streams;
    for (platform::AudioStreamID id : ids)
        streams.push_back(AHLAudioStream::initWithStreamID(id));
    return streams;
}

std::shared_ptr<AHLAudioStream> AHLAudioDevice::stream() const {
    auto all = streams();
    return all.empty() ? nullptr : all.front();
}

bool AHLAudioDevice::start() {
    if (_procID != 0)
        return true;
    platform::AudioDeviceIOProcID id = 0;
    // Registering and starting report by the result only.
    if (mHardware.createIOProcID(_deviceID, &AHLAudioDevice::ioProc, this, id) != 0)
        return false;
    // Stored before the device is started, because stop() does nothing while _procID is 0 and a
    // failed start must still unregister the procedure.
    _procID = id;
    if (mHardware.startDevice(_deviceID, _procID) == 0)
        return true;
    stop();
    return false;
}

void AHLAudioDevice::stop() {
    if (_procID == 0)
        return;
    // Stopping comes before destroying the registration. A failure here is logged and the destroy
    // is still tried.
    AHL_CHECK("AHLAudioDevice::stop", mHardware.stopDevice(_deviceID, _procID));
    AHL_CHECK("AHLAudioDevice::stop", mHardware.destroyIOProcID(_deviceID, _procID));
    // Zero marks the device as unregistered, so a second stop returns at once and a later start
    // registers anew.
    _procID = 0;
}

void AHLAudioDevice::ioProc(AudioDeviceID, const AudioBufferList *inputData,
                            const AudioTimeStamp *inputTime, AudioBufferList *outputData,
                            const AudioTimeStamp *outputTime, void *clientData) {
    auto *device = static_cast<AHLAudioDevice *>(clientData);
    // Loaded once per cycle, so the null check and the call use the same pointer even if
    // setDelegate runs in between.
    AHLAudioDeviceDelegate *delegate = device->delegate();
    if (!delegate)
        return;
    // The downcasts rely on isInput matching the concrete class: true belongs to AHLAudioInput,
    // false to AHLAudioOutput.
    if (device->isInput())
        delegate->audioInputDidReceiveBufferList(static_cast<AHLAudioInput *>(device), inputData,
                                                 inputTime);
    else
        delegate->audioOutputDidRequestBufferList(static_cast<AHLAudioOutput *>(device), outputData,
                                                  outputTime);
}

// Built from the same two things isEqual compares, so equal objects hash alike, while the input
// and output objects of one device compare unequal.
size_t AHLAudioDevice::hash() const {
    return std::hash<std::type_index>{}(std::type_index(typeid(*this))) ^ _deviceID;
}

bool AHLAudioDevice::isEqual(const AHLAudioDevice &other) const {
    return typeid(*this) == typeid(other) && _deviceID == other._deviceID;
}

std::string AHLAudioDevice::description() const {
    const std::string deviceName = name();
    // The 128 spare bytes hold everything but the device name: class name, pointer, ID, direction
    // and punctuation.
    const size_t size = deviceName.size() + 128;
    std::string text(size, '\0');
    const int length = snprintf(text.data(), size, "<%s %p: %s (%ld, %s)>", className(),
                                static_cast<const void *>(this), deviceName.c_str(),
                                static_cast<long>(_deviceID), isInput() ? "In" : "Out");
    // Cuts the unused zero bytes off the end; a negative result from snprintf gives an empty
    // string.
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return text;
}

std::vector<AudioDeviceID> AHLAudioDevice::systemDevices() {
    initializeClass();
    std::vector<AudioDeviceID> devices;
    // Clearing drops whatever a failed call may have left in the list.
    if (AHL_CHECK("AHLAudioDevice::allDevices", platform::audioHardware().getDevices(devices)) != 0)
        devices.clear();
    return devices;
}

AudioDeviceID AHLAudioDevice::systemDefaultDevice(bool input) {
    initializeClass();
    AudioDeviceID device = kAudioObjectUnknown;
    // On failure the constant is returned rather than device, which the call may have changed;
    // initWithDeviceID turns it into nullptr.
    if (AHL_CHECK("AHLAudioDevice::defaultDevice",
                  platform::audioHardware().getDefaultDevice(directionOf(input), device)) != 0)
        return kAudioObjectUnknown;
    return device;
}

AudioDeviceID AHLAudioDevice::systemDeviceForUID(const std::string &uid) {
    initializeClass();
    AudioDeviceID device = kAudioObjectUnknown;
    if (AHL_CHECK("AHLAudioDevice::deviceWithUID",
                  platform::audioHardware().getDeviceForUID(uid, device)) != 0)
        return kAudioObjectUnknown;
    return device;
}

std::string AHLAudioDevice::systemUIDBelowRegistryEntry(const std::string &entry, bool input) {
    initializeClass();
    std::string uid;
    const OSStatus status =
        platform::audioHardware().getDeviceUIDBelowRegistryEntry(entry, directionOf(input), uid);
    // No audio hardware below the entry is an answer, not a failure.
    if (status == platform::kAudioHardwareBadDeviceError)
        return {};
    // The status had to be examined first, so the check is called directly, with the text of the
    // call written out for the log.
    if (AHLCheckStatus(status, "AHLAudioDevice::deviceWithIODevice", __LINE__,
                       "platform::audioHardware().getDeviceUIDBelowRegistryEntry(entry, "
                       "directionOf(input), uid)") != 0)
        return {};
    return uid;
}
