/*
 * Creates and programs the chip objects of a capture session, one block after another. bringUp
 * stores each new object in the ChipStack at once, gives later objects plain pointers to earlier
 * ones, and checks along the way for failed steps and a vanished device. The first such finding
 * ends it and leaves what was made so far in the stack, so chip_stack_tear_down must follow a
 * failed bring-up too. On success the caller gets a borrowed pointer to the video decoder, which
 * the last two functions use to query and switch the standard while the stack lives.
 */
#include "Tavrel/Device/TQ500/chip_stack.h"

#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/core/DirectIF.h"
#include "Tavrel/Device/TQ500/core/DriverI2C.h"
#include "Tavrel/Device/TQ500/core/Flatrion.h"
#include "Tavrel/Device/TQ500/core/Kestrin.h"
#include "Tavrel/Device/TQ500/core/OrsinoUsbInterface.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/core/Tamsel.h"
#include "Tavrel/Device/TQ500/core/UsbI2cInterface.h"
#include "Tavrel/Device/TQ500/core/Varnel.h"

#include <new>

namespace {

// Bridge registers of the bring-up (their meaning is not documented): the
// first is only read, the others take fixed values.
constexpr unsigned short kBridgeReadAtStart = 0x00;
constexpr unsigned short kBridgeSetup = 0x74;
constexpr unsigned int kBridgeSetupValue = 0x00000078;
constexpr unsigned short kBridgeStream04 = 0x04;
constexpr unsigned int kBridgeStream04Value = 0x00000100;
constexpr unsigned short kBridgeStream18 = 0x18;
constexpr unsigned int kBridgeStream18Value = 0x0400000C;

constexpr unsigned char kI2cPort = 0;
// Only what the decoder is constructed with; bringUp later sets the mode from the standard it
// detects.
constexpr unsigned int kDecoderStartStandard = KS_AnalogVideo_PAL_D;
constexpr unsigned int kAudioRate = 48000;
constexpr unsigned int kUnmuteOutputs = 0x63073;
constexpr unsigned int kOutputWidth = 720;
constexpr unsigned int kOutputHeight = 480;
constexpr unsigned int kSettleMs = 100; // before the standard is asked for

// Sends the value low byte first whatever the host's byte order: 0x0400000C goes out as 0C 00 00
// 04.
IOReturn setBridgeRegister(OrsinoUsbInterface &orsino, unsigned short reg, unsigned int value) {
    unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return orsino.setOrsinoRegister(reg, bytes, sizeof bytes);
}

// An object that could not be created fails its step as kIOReturnError.
template <typename T> IOReturn created(const std::unique_ptr<T> &object) {
    return object ? kIOReturnSuccess : kIOReturnError;
}

// How a step ended: kIOReturnNoDevice once the device has gone (whatever
// the step reported, and also for steps whose result is not examined),
// else the step's status.
IOReturn stepStatus(const ChipStack &stack, IOReturn status) {
    // orsino is null when its own creation failed; the step's status then stands, as there is no
    // bridge object to ask.
    return stack.orsino && stack.orsino->deviceGone() ? kIOReturnNoDevice : status;
}

// Ends the bring-up, after a location line, unless the step succeeded.
#define END_OF_STEP(stack, status)                                                                 \
    do {                                                                                           \
        if (const IOReturn ended = stepStatus(stack, status); ended != kIOReturnSuccess) {         \
            ALOG_LOCATION();                                                                       \
            return ended;                                                                          \
        }                                                                                          \
    } while (0)

// The same for a step whose own result is not examined.
#define END_OF_UNEXAMINED_STEP(stack) END_OF_STEP(stack, kIOReturnSuccess)

// Not every value has a name, and a null pointer must not reach the %s of the log line.
const char *nameOf(KS_AnalogVideoStandard standard) {
    const char *name = standard_name(standard);
    return name ? name : "(null)";
}

IOReturn bringUp(Device *device, platform::UsbInterface *videoInterface, ChipStack &s) {
    // The nothrow form turns a failed allocation into a null pointer, which created() reports as a
    // status, so no exception leaves the bring-up half way.
    s.orsino.reset(new (std::nothrow) OrsinoUsbInterface(device, videoInterface));
    END_OF_STEP(s, created(s.orsino));
    unsigned char unused[4];
    // The four bytes are discarded; only the status of the read counts.
    END_OF_STEP(s, s.orsino->getOrsinoRegister(kBridgeReadAtStart, unused, sizeof unused));
    END_OF_STEP(s, setBridgeRegister(*s.orsino, kBridgeSetup, kBridgeSetupValue));
    IOSleep(1);

    // The register path is layered: usbI2c works through the bridge, i2c through usbI2c and regs
    // through i2c. The blocks after them are built on i2c, regs or both, so this order cannot
    // change.
    s.usbI2c.reset(new (std::nothrow) UsbI2cInterface(s.orsino.get(), device));
    END_OF_STEP(s, created(s.usbI2c));
    s.i2c.reset(new (std::nothrow) DriverI2C(s.usbI2c.get(), kI2cPort, device));
    END_OF_STEP(s, created(s.i2c));
    // Halts the TV audio processor and reads the chip revision.
    s.regs.reset(new (std::nothrow) SyncRegIo(s.i2c.get()));
    END_OF_STEP(s, created(s.regs));
    s.dif.reset(new (std::nothrow) DirectIF(device, s.regs.get(), 0));
    END_OF_STEP(s, created(s.dif));
    s.kestrin.reset(new (std::nothrow) Kestrin(s.i2c.get(), s.dif.get(), device));
    END_OF_STEP(s, created(s.kestrin));
    END_OF_STEP(s, s.kestrin->initialize());
    s.flatrion.reset(new (std::nothrow) Flatrion(s.i2c.get()));
    END_OF_STEP(s, created(s.flatrion));
    END_OF_STEP(s, s.flatrion->initialize());
    s.tamsel.reset(new (std::nothrow) Tamsel(device, s.regs.get(), s.dif.get()));
    END_OF_STEP(s, created(s.tamsel));
    // Only a vanished device ends the bring-up here; any other trouble in this call goes unnoticed
    // by bringUp, which carries on with the decoder.
    s.tamsel->initialize(); // uploads the audio processor's program
    END_OF_UNEXAMINED_STEP(s);
    s.varnel.reset(new (std::nothrow) Varnel(device, kDecoderStartStandard, s.regs.get(),
                                             s.dif.get(), s.kestrin.get()));
    END_OF_STEP(s, created(s.varnel));
    s.varnel->EnableBlueScreenOnVideoLost(false);
    s.varnel->initializeVarnel();
    END_OF_UNEXAMINED_STEP(s);

    // Both audio blocks are switched to the line input, so a change of audio source has to touch
    // the two together.
    s.flatrion->setAudioInput(Flatrion::AUDIO_INPUT_LINE);
    s.tamsel->setAudioInput(Tamsel::AUDIO_INPUT_LINE);
    s.tamsel->setFrequency(kAudioRate);
    END_OF_UNEXAMINED_STEP(s);
    // Read once into a local, so that the input and the mux derived from it agree even if
    // device->input changes meanwhile. A value that is neither S-Video nor composite is passed on
    // with mux 0.
    const unsigned int input = static_cast<unsigned int>(device->input.load());
    const unsigned int mux = input == Varnel::kInputSVideo      ? Varnel::kMuxSVideo
                             : input == Varnel::kInputComposite ? Varnel::kMuxComposite
                                                                : 0;
    s.varnel->setVideoInput(input, mux);
    END_OF_UNEXAMINED_STEP(s);
    // The stream registers are written once the input is chosen, and the outputs are unmuted after
    // that.
    END_OF_STEP(s, setBridgeRegister(*s.orsino, kBridgeStream04, kBridgeStream04Value));
    END_OF_STEP(s, setBridgeRegister(*s.orsino, kBridgeStream18, kBridgeStream18Value));
    s.tamsel->unMuteAll(kUnmuteOutputs);
    END_OF_UNEXAMINED_STEP(s);
    IOSleep(kSettleMs);

    const auto detected = static_cast<KS_AnalogVideoStandard>(s.varnel->getDetectedVideoStandard());
    // This check has to precede any use of the value; without it a vanished device would be given
    // the fallback standard as if only the signal were missing.
    END_OF_UNEXAMINED_STEP(s); // a gone device reads as no lock
    const KS_AnalogVideoStandard used = standard_normalized(detected);
    // Stored before the decoder is switched, so it keeps the new value even if a later step ends
    // the bring-up.
    device->standard = used;
    alogf("Detected video standard is %s; using %s\n", nameOf(detected), nameOf(used));
    s.varnel->setStandardMode(standard_mode(used));
    END_OF_UNEXAMINED_STEP(s);
    // The output size is the same for every standard; only the mode set above depends on the
    // detection.
    s.varnel->setResolution(kOutputWidth, kOutputHeight);
    END_OF_UNEXAMINED_STEP(s);
    return kIOReturnSuccess;
}

} // namespace

// Defined here, like the destructor, because the header only declares the member classes and
// unique_ptr needs the complete types to delete them.
ChipStack::ChipStack() = default;

// Implicit destruction would give the same order today; the explicit resets keep it even if the
// members are reordered in the header.
ChipStack::~ChipStack() {
    // Each object goes before the ones it holds pointers to.
    varnel.reset();
    tamsel.reset();
    flatrion.reset();
    kestrin.reset();
    dif.reset();
    regs.reset();
    i2c.reset();
    usbI2c.reset();
    orsino.reset();
}

IOReturn chip_stack_bring_up(Device *device, platform::UsbInterface *videoInterface,
                             ChipStack **stack, Varnel **decoder) {
    *decoder = nullptr;
    *stack = new (std::nothrow) ChipStack;
    // *stack is null in this case, which chip_stack_tear_down accepts.
    if (!*stack) {
        ALOG_LOCATION();
        return kIOReturnError;
    }
    const IOReturn status = bringUp(device, videoInterface, **stack);
    // Handed out only after complete success, so nobody gets a half-programmed decoder. The stack
    // keeps ownership, and the pointer dies with it.
    if (status == kIOReturnSuccess)
        *decoder = (*stack)->varnel.get();
    return status;
}

void chip_stack_tear_down(ChipStack **stack) {
    // Pointers to the decoder handed out earlier dangle from here on, so their users must have
    // finished. Clearing *stack makes a second call do nothing.
    delete *stack;
    *stack = nullptr;
}

// Unlike the bring-up, this does not normalize the result: the caller sees 0 without lock and must
// handle it before choosing a mode.
KS_AnalogVideoStandard chip_stack_detected_standard(Varnel *decoder) {
    return static_cast<KS_AnalogVideoStandard>(decoder->getDetectedVideoStandard());
}

void chip_stack_set_standard_mode(Varnel *decoder, STANDARD_MODE mode) {
    decoder->setStandardMode(mode);
}
