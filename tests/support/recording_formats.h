#pragma once

// The streams of a recording as the TQ500 path writes it (and the capture
// path at its 640 x 480 preset), as the test media probe reads them: H.264
// 640 x 480 and AAC 48 kHz stereo.

#include "tests/support/media_probe.h"

#include <gtest/gtest.h>

namespace testing_support {

inline void expectRecordingFormats(const ProbedFile &probed) {
    ASSERT_TRUE(probed.opened) << probed.error;
    ASSERT_TRUE(probed.video && probed.audio);
    EXPECT_EQ(probed.video->codec, "h264");
    EXPECT_EQ(probed.video->width, 640);
    EXPECT_EQ(probed.video->height, 480);
    EXPECT_EQ(probed.audio->codec, "aac");
    EXPECT_EQ(probed.audio->sampleRate, 48000);
    EXPECT_EQ(probed.audio->channels, 2);
}

} // namespace testing_support
