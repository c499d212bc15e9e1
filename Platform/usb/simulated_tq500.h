#pragma once

// A TQ500 on a simulated bus, behind the same host interface as the real
// one: for tests, and for running the programs without the device
// (TQ500_SIMULATOR).
//
// The device: high speed, vendor 0x0572, product 0x8B30, configuration 1
// with four interfaces. Interface 2 alternate 1 has the audio endpoint
// (isochronous IN 0x83, 256 bytes unless set otherwise); interface 3
// alternates 1 to 3 have the video endpoint (isochronous IN 0x82 of 1, 2
// and 3 x 1,024 bytes); every alternate 0, and interfaces 0 and 1, have no
// endpoint.
//
// The stream: microframe m of the bus (one packet per endpoint, 8,000 a
// second) carries the video bytes due by then (simulated_stream.h: 30000/
// 1001 pictures a second, so packets cut lines and codes anywhere) and six
// audio frames (48,000 Hz). A packet carries at most its endpoint's size;
// what does not fit is lost, as in the device's buffer. Data of a
// microframe for which no read is queued is lost too. A packet shorter
// than requested completes with kIOReturnUnderrun.
//
// Control requests go to the bridge registers and then to the handlers
// plugged in (control_request_handler.h); every request is recorded.
//
// Clocks:
// - Virtual: the bus moves only while a reader waits for a packet
//   (waitForPacket), straight to that packet. It never moves past the end
//   of what another reading thread has queued on a pipe while that thread
//   is busy (until it cancels its reads or closes the interface), so a
//   reader that keeps queueing loses nothing and the outcome does not
//   depend on thread timing. A thread that has read the bus frame
//   number holds the bus where it is until it queues a read or waits, so a
//   reader's first read is not overtaken. A reader blocked by another
//   thread that stays busy for a second of real time moves on regardless.
// - RealTime: a thread of the simulator moves the bus with the steady
//   clock, eight packets a millisecond (the thread is named
//   kSimulatedBusThreadName; it also makes the packets' data).
//
// Controls may be called from any thread, at any time unless said.

#include "Platform/usb/bridge_registers.h"
#include "Platform/usb/control_request_handler.h"
#include "Platform/usb/host.h"
#include "Platform/usb/simulated_stream.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char *kSimulatedBusThreadName = "tq500-sim-bus";

struct SimulatedState;
class SimulatedBusTicker;

class SimulatedTq500 final : public UsbHost {
public:
    static constexpr uint16_t kVendorId = 0x0572;
    static constexpr uint16_t kProductId = 0x8B30;
    static constexpr uint8_t kVideoInterface = 3;
    static constexpr uint8_t kVideoAlternate = 3;
    static constexpr uint8_t kVideoEndpoint = 0x82;
    static constexpr uint16_t kVideoMaxPacketSize = 3 * 1024;
    static constexpr uint8_t kAudioInterface = 2;
    static constexpr uint8_t kAudioAlternate = 1;
    static constexpr uint8_t kAudioEndpoint = 0x83;
    static constexpr uint16_t kDefaultAudioMaxPacketSize = 256;

    enum class Clock { Virtual, RealTime };
    enum class Stream { Video, Audio };

    explicit SimulatedTq500(Clock clock = Clock::Virtual);
    // Stops the bus. Objects handed out stay valid and answer as a device
    // whose bus has stopped.
    ~SimulatedTq500() override;
    SimulatedTq500(const SimulatedTq500 &) = delete;
    SimulatedTq500 &operator=(const SimulatedTq500 &) = delete;

    // --- What the device sends (set before streaming starts) ---
    void setPictureSource(std::shared_ptr<PictureSource> picture); // default SyntheticPicture
    void setAudioSource(std::shared_ptr<AudioSource> audio);       // default SampleCounterAudio
    // Vertical blanking lines after the active lines of each field (default 0).
    void setBlankingLines(int linesPerField);
    // The audio endpoint's maximum packet size, as its descriptor gives it.
    void setAudioMaxPacketSize(uint16_t bytes);

    // --- Descriptors (for edge cases of the pipe search) ---
    struct Endpoint {
        uint8_t address;      // bit 7 set for IN
        uint8_t transferType; // kUsbIsochronous, kUsbBulk, ...
        uint16_t maxPacketSize;
        uint8_t interval;
    };
    // Replaces the endpoints of an alternate setting (created if missing).
    void setEndpoints(uint8_t interfaceNumber, uint8_t alternate, std::vector<Endpoint> endpoints);

    // --- Control requests ---
    // Handlers are asked after the bridge registers, in the order added.
    void addControlRequestHandler(std::shared_ptr<ControlRequestHandler> handler);
    BridgeRegisters &bridgeRegisters();
    struct RecordedRequest {
        uint8_t bmRequestType;
        uint8_t bRequest;
        uint16_t wValue;
        uint16_t wIndex;
        uint16_t wLength;
        std::vector<uint8_t> data; // sent, or answered
        IOReturn status;
    };
    std::vector<RecordedRequest> controlRequests() const;
    void clearControlRequests();
    // ClearPipeStallBothEnds calls received.
    int pipeStallClears() const;

    // --- A/V sync ---
    // Picture `picture` (0 for the first on the bus) is sent all white and
    // the sound clicks at the instant it starts (SyncMarks). For a picture
    // not sent yet.
    void markSyncPicture(uint64_t picture);
    // While set, every picture carries its number (PictureNumberStamp),
    // painted over the sync marks too, so that a recording can be read back
    // picture by picture.
    void setPictureNumbers(bool numbered);

    // --- Faults ---
    using RequestMatch = std::function<bool(const UsbDeviceRequest &)>;
    // The next `count` control requests that match (all, without a match)
    // are stalled.
    void stallControlRequests(int count, RequestMatch match = {});
    // The next `count` packets of the stream complete with kIOUSBNotSent2Err
    // and no data (their data is lost).
    void losePackets(Stream stream, int count);
    // The first field of picture `picture` is never sent (lost on the way;
    // the packets of its time carry only the bytes around it). The host
    // sees the field before run on into the picture's second field and
    // completes no frame for it: the picture is lost whole. For a picture
    // not sent yet.
    void dropPicture(uint64_t picture);
    // The `nth` read queued on the stream from now (1 = the next) is
    // refused with kIOReturnIsoTooOld.
    void refuseReadAsTooOld(Stream stream, int nth);
    // The bus runs on for `duration` at once, without the readers, as when
    // the whole program is held up: the packets of reads queued for that
    // time complete, what no read covers is lost, and a read queued after
    // it to start within it is refused as too old. The virtual clock only
    // (the real-time bus runs on by itself).
    void holdUpReaders(std::chrono::nanoseconds duration);
    // While set, packets of the stream are never completed (a wedged host
    // controller); cancelling still ends them.
    void hangPackets(Stream stream, bool hang);
    // While set, opening the device fails with kIOReturnExclusiveAccess, as
    // when another program holds it.
    void setOpenedByAnotherProgram(bool opened);
    // Opening the device also takes an exclusive lock on the file at
    // lockPath (made when missing), held until the device is closed or
    // leaves: simulators of several processes given the same file are one
    // device that one process at a time can open (kIOReturnExclusiveAccess
    // for the others). Set before the device is opened.
    void shareOpenAcrossProcesses(std::string lockPath);
    // The device leaves the bus: packets in flight complete with
    // kIOReturnNoDevice, every later call on its objects fails with it, and
    // the "device left" observers are called on this thread.
    void unplug();
    // The device is back, in its power-on state; it has to be found and
    // opened again.
    void replug();

    // --- The bus ---
    Clock clock() const;
    // Bus frame numbers answered on the interface: a reader reads one each
    // time it (re)synchronises its reads with the bus.
    int busFrameNumberReads(uint8_t interfaceNumber) const;
    // Microframes passed since the bus started.
    uint64_t busMicroframe() const;

    // --- UsbHost ---
    IOReturn findDevice(uint16_t vendor, uint16_t product,
                        std::shared_ptr<UsbService> *service) override;
    IOReturn waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                           std::stop_token stop) override;
    int addDeviceLeftObserver(DeviceLeftObserver observer) override;
    void removeDeviceLeftObserver(int handle) override;

private:
    std::shared_ptr<SimulatedState> mState;
    std::unique_ptr<SimulatedBusTicker> mTicker; // RealTime only; stopped before mState goes
};

} // namespace platform
