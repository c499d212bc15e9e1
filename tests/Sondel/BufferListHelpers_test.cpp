#include "Sondel/BufferListHelpers.h"

#include "tests/support/audio_buffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using testing_support::TestBufferList;

TEST(BufferListHelpers, SizesAndAllocationFollowTheListLayout) {
    EXPECT_EQ(BufferListSize(1), 24u);
    EXPECT_EQ(BufferListSize(2), 40u);
    for (uint32_t count : {0u, 1u, 3u}) {
        AudioBufferList *list = AllocateBufferList(count);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->mNumberBuffers, count);
        const AudioBuffer *buffers = list->mBuffers;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(buffers[i].mNumberChannels, 0u);
            EXPECT_EQ(buffers[i].mDataByteSize, 0u);
            EXPECT_EQ(buffers[i].mData, nullptr);
        }
        EXPECT_EQ(BufferListChannelCount(*list), 0u);
        FreeBufferList(list);
    }
}

TEST(BufferListHelpers, ChannelsAreFoundAcrossTheBuffers) {
    float a[4] = {}, b[4] = {};
    TestBufferList list({{a, sizeof a}, {b, sizeof b}}); // two stereo buffers
    EXPECT_EQ(BufferListChannelCount(list.list()), 4u);
    struct Case {
        uint32_t channel;
        bool found;
        uint32_t buffer, inBuffer;
    };
    for (const Case &c : {Case{0, true, 0, 0}, Case{1, true, 0, 1}, Case{2, true, 1, 0},
                          Case{3, true, 1, 1}, Case{4, false, 0, 0}}) {
        uint32_t buffer = 99, inBuffer = 99;
        EXPECT_EQ(FindBufferListChannel(list.list(), c.channel, buffer, inBuffer), c.found)
            << "channel " << c.channel;
        if (c.found) {
            EXPECT_EQ(buffer, c.buffer) << "channel " << c.channel;
            EXPECT_EQ(inBuffer, c.inBuffer) << "channel " << c.channel;
        }
    }
}

TEST(BufferListHelpers, StereoCopiedIntoTwoMonoBuffers) {
    std::vector<float> stereo = {1, -1, 2, -2, 3, -3};
    TestBufferList source(stereo.data(), 24, 2);
    std::vector<float> left(3, 9.0f), right(3, 9.0f);
    TestBufferList destination({{left.data(), 12}, {right.data(), 12}}, 1);
    CopyBufferListChannels(source.list(), 0, destination.list(), 0);
    EXPECT_EQ(left, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(right, (std::vector<float>{-1, -2, -3}));

    // From the second channel on: only the right channel, into the first buffer.
    std::fill(left.begin(), left.end(), 9.0f);
    std::fill(right.begin(), right.end(), 9.0f);
    CopyBufferListChannels(source.list(), 1, destination.list(), 0);
    EXPECT_EQ(left, (std::vector<float>{-1, -2, -3}));
    EXPECT_EQ(right, (std::vector<float>(3, 9.0f)));
    // First channels beyond the lists: nothing.
    CopyBufferListChannels(source.list(), 2, destination.list(), 0);
    CopyBufferListChannels(source.list(), 0, destination.list(), 2);
    EXPECT_EQ(right, (std::vector<float>(3, 9.0f)));
}

TEST(BufferListHelpers, ChannelCopyStaysWithinBothBuffers) {
    // A destination longer than the source: only the source's frames are read.
    std::vector<float> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    AudioBuffer from{2, 16, source.data()}; // 2 frames of the 6 in memory
    std::vector<float> target(4, 0.0f);
    AudioBuffer to{1, 16, target.data()};
    CopyBufferChannel(from, 1, to, 0);
    EXPECT_EQ(target, (std::vector<float>{2, 4, 0, 0}));

    // Channels that are not the buffer's, and buffers without data: nothing.
    AudioBuffer empty{1, 16, nullptr};
    CopyBufferChannel(from, 2, to, 0);
    CopyBufferChannel(from, 0, to, 1);
    CopyBufferChannel(empty, 0, to, 0);
    CopyBufferChannel(from, 0, empty, 0);
    EXPECT_EQ(target, (std::vector<float>{2, 4, 0, 0}));
}

TEST(BufferListHelpers, MixAddsWhereBothHaveDataWithinTheShorter) {
    std::vector<float> s0 = {1, 2}, s1 = {10, 20, 30, 40};
    std::vector<float> d0 = {1, 1, 1, 1}, d1 = {1, 1};
    TestBufferList source({{s0.data(), 8}, {s1.data(), 16}});
    TestBufferList destination({{d0.data(), 16}, {d1.data(), 8}, {nullptr, 0}});
    MixBufferList(source.list(), destination.list());
    EXPECT_EQ(d0, (std::vector<float>{2, 3, 1, 1}));
    EXPECT_EQ(d1, (std::vector<float>{11, 21}));
}

TEST(BufferListHelpers, ClearingAndTheSignalTest) {
    std::vector<float> a(4, 0.0f), b(2, 0.0f);
    TestBufferList list({{a.data(), 16}, {b.data(), 8}, {nullptr, 0}});
    EXPECT_FALSE(BufferListHasSignal(list.list()));
    b[1] = -0.0f; // equal to zero, but a word with a bit set
    EXPECT_TRUE(BufferListHasSignal(list.list()));
    a[3] = 0.25f;
    EXPECT_EQ(ClearBufferList(list.list()), 3u);
    EXPECT_FALSE(BufferListHasSignal(list.list()));
    EXPECT_FALSE(std::signbit(b[1]));
}

} // namespace
