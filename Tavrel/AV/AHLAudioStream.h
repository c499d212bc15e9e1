#pragma once

// One stream of an audio device.

#include "Platform/audio/audio_hardware.h"

#include <memory>
#include <string>

class AHLAudioStream {
public:
    explicit AHLAudioStream(platform::AudioStreamID streamID);
    // initWithStreamID, as the layer's other objects are made.
    static std::shared_ptr<AHLAudioStream> initWithStreamID(platform::AudioStreamID streamID);

    platform::AudioStreamID streamID() const { return _streamID; }

    // The format the device's IO cycles carry. A format that cannot be read
    // is logged and comes back all zeros, which callers take as "none".
    AudioStreamBasicDescription basicDescription() const;

    // "<AHLAudioStream 0x...: id>"
    std::string description() const;

private:
    platform::AudioStreamID _streamID;
};
