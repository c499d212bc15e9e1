#pragma once

// The receiver of an audio device's IO cycles. Both operations are optional:
// each has an empty body, so a delegate implements the one it needs.

#include "Platform/audio/buffer_list.h"

class AHLAudioInput;
class AHLAudioOutput;

class AHLAudioDeviceDelegate {
public:
    virtual ~AHLAudioDeviceDelegate() = default;

    // Called on the input device's IO thread, never on the main thread (a
    // program may also call it itself, with no device, for audio of its own).
    // Must not block and must not start or stop a device. The list is valid
    // only for the duration of the call and is not to be written.
    virtual void audioInputDidReceiveBufferList(AHLAudioInput *input, const AudioBufferList *list,
                                                const AudioTimeStamp *time) {
        (void)input;
        (void)list;
        (void)time;
    }

    // Called on the output device's IO thread, never on the main thread.
    // Fill every buffer of the list completely (it arrives zeroed). Must not
    // block and must not start or stop a device. The list is valid only for
    // the duration of the call.
    virtual void audioOutputDidRequestBufferList(AHLAudioOutput *output, AudioBufferList *list,
                                                 const AudioTimeStamp *time) {
        (void)output;
        (void)list;
        (void)time;
    }
};
