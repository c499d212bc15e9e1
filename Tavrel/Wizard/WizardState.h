#pragma once

// The wizard's choices and settings, shared by its pages: one object per
// wizard (the frame owns it and every page reaches it through its frame),
// so that each test has a wizard of its own.
//
// Main thread only, like the pages.

#include <cstdint>
#include <string>

namespace tavrel {

// g_DeviceModel values.
enum DeviceModel : int64_t {
    kDeviceNone = 0,
    kDeviceTQ500 = 1,
    kDeviceLM52 = 2,
    kDeviceTQ300 = 3,
    // An LM52 or TQ300 sound input without its video device: the driver is
    // missing.
    kDeviceDriverMissing = 4,
};

struct WizardState {
    // Source: 0 camcorder, 1 VCR, 2 TV, 3 DVD player, 4 game console,
    // 5 set-top box. Written by page 0; read by pages 0 and 2.
    int64_t g_SelectInputVideoPlayer = 1;
    // Cable: 0 composite, 1 S-Video. Written by page 1; read by 1, 2, 6.
    int64_t g_SelectVideoCable = 0;
    // The detected device (DeviceModel). Written by page 2's detection;
    // read by pages 2, 4, 7 and 8.
    int64_t g_DeviceModel = kDeviceNone;
    // Recording time limit in whole minutes. Loaded and written by page 4;
    // read by pages 6 and 7.
    int64_t g_RecordingTime = 60;
    // Monitoring volume slider value, 0 to 5. Loaded by page 4; written and
    // read by pages 6 and 7.
    float g_SpeakerVolume = 2.5f;
    // The recording folder, UTF-8, kept whole. Written by page 4 (through
    // BaseViewLogic::setRecordingFolder, which refuses a path no recording
    // could be written under); read by pages 4, 6, 7 and 8.
    std::string g_RecordFolder;
    // The file name of the last recording, UTF-8, kept whole. Written by
    // pages 6 and 7 when a recording starts; read by page 8.
    std::string g_RecordFilename;
};

} // namespace tavrel
