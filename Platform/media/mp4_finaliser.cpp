/*
 * Turns a fragmented MP4, in place, into a plain one with a single index. finaliseFragmentedMp4
 * lists the top-level boxes, parses the movie header into a Box tree and has readFragment turn the
 * fragment headers, in file order, into samples and chunks per track. rebuildEdits,
 * rebuildSampleTable and setDuration rewrite the tree, which is written at the end of the file and
 * synced before the old headers are retyped. Media data never moves, so the absolute offsets
 * gathered stay right. Each Track points into the tree, so the movie header's child list must stay
 * put until the tracks are done.
 */
#include "Platform/media/mp4_finaliser.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The array of five takes exactly four characters and the terminator. Going through uint8_t keeps
// a char above 127 from being sign-extended into the other bytes. "moov" gives 0x6D6F6F76.
constexpr uint32_t fourcc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// Big-endian reads over a byte range; an overrun sets failed and reads 0.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : mData(data), mSize(size) {}
    bool failed() const { return mFailed; }
    size_t remaining() const { return mFailed ? 0 : mSize - mPos; }
    uint64_t read(size_t bytes) {
        // mPos never passes mSize, so the subtraction cannot wrap, while mPos + bytes could. A
        // failure sticks, which lets a caller read a whole header and test failed() once at the
        // end.
        if (mFailed || mSize - mPos < bytes) {
            mFailed = true;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value = value << 8 | mData[mPos + i];
        mPos += bytes;
        return value;
    }
    uint32_t u32() { return uint32_t(read(4)); }
    uint64_t u64() { return read(8); }
    void skip(size_t bytes) {
        if (mFailed || mSize - mPos < bytes)
            mFailed = true;
        else
            mPos += bytes;
    }

private:
    // Borrowed: the bytes must outlive the Reader and stay unchanged while it is in use.
    const uint8_t *mData;
    size_t mSize;
    size_t mPos = 0;
    bool mFailed = false;
};

// Appends big-endian fields to a growing buffer. data() returns the buffer itself, so callers can
// move a finished payload out of it instead of copying it.
class Writer {
public:
    void u8(uint8_t value) { mBytes.push_back(value); }
    void u16(uint16_t value) { put(value, 2); }
    void u32(uint32_t value) { put(value, 4); }
    void u64(uint64_t value) { put(value, 8); }
    void bytes(const std::vector<uint8_t> &data) {
        mBytes.insert(mBytes.end(), data.begin(), data.end());
    }
    // The version takes the top byte and the flags the lower 24 bits, so flags must stay below
    // 0x1000000. Version 1 with flags 7 gives 0x01000007.
    void fullBoxHeader(uint8_t version, uint32_t flags) { u32(uint32_t(version) << 24 | flags); }
    std::vector<uint8_t> &data() { return mBytes; }

private:
    void put(uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            mBytes.push_back(uint8_t(value >> (8 * i)));
    }
    std::vector<uint8_t> mBytes;
};

// A box of the header: a leaf keeps its payload, a container its children.
struct Box {
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    std::vector<Box> children;
    // Decides which of the two serialise writes: children when set, otherwise payload.
    bool container = false;

    // Finds the first child of the type, or nullptr. The result points into children and dangles
    // once that vector is replaced or reallocated.
    Box *child(uint32_t wanted) {
        for (Box &box : children)
            if (box.type == wanted)
                return &box;
        return nullptr;
    }
};

// Only types whose payload is nothing but boxes belong here, because parseBoxes starts on a child
// header at the first payload byte. stsd, which has fields ahead of its entries, is therefore a
// leaf and is carried through byte for byte.
bool isContainer(uint32_t type) {
    return type == fourcc("moov") || type == fourcc("trak") || type == fourcc("mdia") ||
           type == fourcc("minf") || type == fourcc("stbl") || type == fourcc("edts") ||
           type == fourcc("mvex") || type == fourcc("moof") || type == fourcc("traf");
}

// Splits a byte range into boxes and recurses into containers. The boxes must fill the range
// exactly: a short tail or a child that overruns its parent fails the whole parse, and out may
// then hold the boxes before it. Payloads are copied, so data may be released afterwards.
bool parseBoxes(const uint8_t *data, size_t size, std::vector<Box> *out) {
    size_t pos = 0;
    while (pos < size) {
        Reader header(data + pos, size - pos);
        uint64_t boxSize = header.u32();
        Box box;
        box.type = header.u32();
        size_t headerSize = 8;
        // A size of 1 means that a 64-bit size follows the type; 0 means that the box runs to the
        // end of the enclosing range. Sizes include the header, so a 24-byte box in the long form
        // has 8 bytes of payload.
        if (boxSize == 1) {
            boxSize = header.u64();
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        // A size below the header's would wrap payloadSize. The same test makes pos move on by at
        // least 8 in each round, so the loop ends.
        if (header.failed() || boxSize < headerSize || boxSize > size - pos)
            return false;
        const uint8_t *payload = data + pos + headerSize;
        const size_t payloadSize = size_t(boxSize) - headerSize;
        if (isContainer(box.type)) {
            box.container = true;
            if (!parseBoxes(payload, payloadSize, &box.children))
                return false;
        } else {
            box.payload.assign(payload, payload + payloadSize);
        }
        out->push_back(std::move(box));
        pos += size_t(boxSize);
    }
    return true;
}

// The body is built first because its size goes ahead of it. Sizes are worked out afresh at every
// level, so payloads and children can be edited without keeping any length up to date.
void serialise(const Box &box, Writer *out) {
    Writer body;
    if (box.container) {
        for (const Box &child : box.children)
            serialise(child, &body);
    } else {
        body.bytes(box.payload);
    }
    // The short header is 8 bytes. The long form has 8 more for the 64-bit size, hence size + 8
    // below.
    const uint64_t size = body.data().size() + 8;
    if (size > UINT32_MAX) {
        out->u32(1);
        out->u32(box.type);
        out->u64(size + 8);
    } else {
        out->u32(uint32_t(size));
        out->u32(box.type);
    }
    out->bytes(body.data());
}

Box leaf(uint32_t type, std::vector<uint8_t> payload) {
    Box box;
    box.type = type;
    box.payload = std::move(payload);
    return box;
}

// offset is an absolute file position; duration and compositionOffset count in the track's media
// timescale. A track's samples are kept in decode order, and the tables number them from 1 in that
// order.
struct Sample {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t duration = 0;
    int32_t compositionOffset = 0;
    bool sync = true;
};

// Samples lying back to back in the file; each track run that has samples becomes one. Only the
// start is kept, as the sample sizes give the rest.
struct Chunk {
    uint64_t offset = 0;
    uint32_t samples = 0;
    // Counts from 1 into the entries of stsd.
    uint32_t descriptionIndex = 1;
};

// Values for samples whose run does not state its own. They come from trex, and readFragment
// copies them for each track fragment so that overrides in one tfhd do not reach the next.
struct TrackDefaults {
    uint32_t descriptionIndex = 1;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct Track {
    // Points into the parsed movie header, which must outlive the Track.
    Box *trak = nullptr;
    uint32_t mediaTimescale = 0;
    TrackDefaults defaults;
    // Empty until the track's first decode time or run is met. rebuildEdits takes it off the edit
    // times.
    std::optional<uint64_t> firstDecodeTime;
    // Where the next sample would start if there were no gap; compared with the decode time each
    // later fragment states.
    uint64_t nextDecodeTime = 0;
    std::vector<Sample> samples;
    std::vector<Chunk> chunks;
};

constexpr uint32_t kSampleIsNonSync = 0x00010000;

// The run headers of one fragment, appended to the tracks.
bool readFragment(const Box &moof, uint64_t moofOffset, std::map<uint32_t, Track> *tracks,
                  std::string *error) {
    // Used only by a later track fragment that has no base offset and does not ask for the moof as
    // base: its data follows that of the track fragment before it.
    uint64_t previousDataEnd = moofOffset;
    bool firstTraf = true;
    for (const Box &traf : moof.children) {
        if (traf.type != fourcc("traf"))
            continue;
        const Box *tfhd = nullptr;
        for (const Box &box : traf.children)
            if (box.type == fourcc("tfhd"))
                tfhd = &box;
        if (!tfhd) {
            *error = "a track fragment has no header";
            return false;
        }
        // Each optional field is present only when its flag is set, and they are packed in this
        // order, so the reads below cannot be rearranged.
        Reader header(tfhd->payload.data(), tfhd->payload.size());
        const uint32_t flags = header.u32() & 0xFFFFFF;
        auto found = tracks->find(header.u32());
        if (found == tracks->end()) {
            *error = "a fragment names an unknown track";
            return false;
        }
        Track &track = found->second;
        TrackDefaults defaults = track.defaults;
        std::optional<uint64_t> baseOffset;
        if (flags & 0x1)
            baseOffset = header.u64();
        if (flags & 0x2)
            defaults.descriptionIndex = header.u32();
        if (flags & 0x8)
            defaults.duration = header.u32();
        if (flags & 0x10)
            defaults.size = header.u32();
        if (flags & 0x20)
            defaults.flags = header.u32();
        if (header.failed()) {
            *error = "a track fragment header is cut short";
            return false;
        }
        // An explicit base offset wins. Next comes the moof's own position, for the first track
        // fragment or when flag 0x20000 asks for it, and last the end of the previous track
        // fragment's data.
        uint64_t base = baseOffset                       ? *baseOffset
                        : (flags & 0x20000) || firstTraf ? moofOffset
                                                         : previousDataEnd;
        firstTraf = false;
        // Kept across the runs of this track fragment: a run without a data offset carries on
        // where the one before it ended.
        uint64_t cursor = base;
        // Boxes are taken in file order, so a decode time applies to the runs that come after it.
        for (const Box &box : traf.children) {
            Reader in(box.payload.data(), box.payload.size());
            if (box.type == fourcc("tfdt")) {
                const uint32_t versionFlags = in.u32();
                const uint64_t decodeTime = (versionFlags >> 24) == 1 ? in.u64() : in.u32();
                if (in.failed()) {
                    *error = "a decode time is cut short";
                    return false;
                }
                // The first decode time only sets the track's origin; it adds no duration, however
                // far from 0 it is.
                if (!track.firstDecodeTime) {
                    track.firstDecodeTime = decodeTime;
                    track.nextDecodeTime = decodeTime;
                } else if (decodeTime > track.nextDecodeTime && !track.samples.empty()) {
                    // A gap: the plain index stretches the sample before it.
                    track.samples.back().duration += uint32_t(decodeTime - track.nextDecodeTime);
                    // With 3000 expected and 4000 stated, the last sample has just grown by 1000.
                    // Moving the expected time along keeps the next fragment from counting the
                    // same gap again.
                    track.nextDecodeTime = decodeTime;
                } else if (decodeTime < track.nextDecodeTime) {
                    *error = "fragment decode times go back";
                    return false;
                }
                continue;
            }
            if (box.type != fourcc("trun"))
                continue;
            const uint32_t versionFlags = in.u32();
            const uint32_t runFlags = versionFlags & 0xFFFFFF;
            const uint32_t count = in.u32();
            // The offset is signed and counts from base, not from the cursor: with base 1000 and
            // offset 108 the run starts at 1108, wherever the previous run ended.
            if (runFlags & 0x1)
                cursor = base + int64_t(int32_t(in.u32()));
            std::optional<uint32_t> firstFlags;
            if (runFlags & 0x4)
                firstFlags = in.u32();
            // A run with no decode time ahead of it starts the track at 0.
            if (!track.firstDecodeTime) {
                track.firstDecodeTime = 0;
                track.nextDecodeTime = 0;
            }
            // Taken before the loop, which moves the cursor past the run's samples.
            Chunk chunk{cursor, count, defaults.descriptionIndex};
            for (uint32_t i = 0; i < count; ++i) {
                Sample sample;
                // The fields of a sample follow each other in this order, each present only when
                // its run flag is set; otherwise the track fragment's default stands in.
                sample.duration = runFlags & 0x100 ? in.u32() : defaults.duration;
                sample.size = runFlags & 0x200 ? in.u32() : defaults.size;
                uint32_t sampleFlags = runFlags & 0x400 ? in.u32() : defaults.flags;
                // Lets a run mark its leading sample as a sync sample while the rest share the
                // default flags.
                if (i == 0 && firstFlags)
                    sampleFlags = *firstFlags;
                if (runFlags & 0x800)
                    sample.compositionOffset = int32_t(in.u32());
                // Tested before the sample is stored, so zeros read past the end never become a
                // sample.
                if (in.failed()) {
                    *error = "a track run is cut short";
                    return false;
                }
                sample.sync = !(sampleFlags & kSampleIsNonSync);
                sample.offset = cursor;
                cursor += sample.size;
                track.nextDecodeTime += sample.duration;
                track.samples.push_back(sample);
            }
            // An empty run gets no chunk, so the chunk numbers in stsc count only runs that hold
            // samples.
            if (count > 0)
                track.chunks.push_back(chunk);
        }
        previousDataEnd = cursor;
    }
    return true;
}

// Gives 0 when the payload is too short, which finaliseFragmentedMp4 then refuses where it reads a
// time scale.
uint32_t readU32At(const Box &box, size_t offset) {
    Reader in(box.payload.data(), box.payload.size());
    in.skip(offset);
    return in.u32();
}

// Rewrites a header box whose layout is: version/flags, creation and
// modification times, [fields32], duration, rest; as version 1 when the
// duration does not fit 32 bits. middle: bytes between the two times and
// the duration (timescale, or track id and reserved).
bool setDuration(Box *box, uint64_t duration, size_t middle) {
    Reader in(box->payload.data(), box->payload.size());
    const uint32_t versionFlags = in.u32();
    const bool v1 = (versionFlags >> 24) == 1;
    const uint64_t creation = v1 ? in.u64() : in.u32();
    const uint64_t modification = v1 ? in.u64() : in.u32();
    std::vector<uint8_t> between;
    // Reads past the end give 0 and set the failure, so the single test below catches a short box
    // before its payload is replaced.
    for (size_t i = 0; i < middle; ++i)
        between.push_back(uint8_t(in.read(1)));
    in.skip(v1 ? 8 : 4);
    if (in.failed())
        return false;
    // The reader now stands just behind the old duration; everything from there on is copied
    // unchanged.
    const size_t restStart = box->payload.size() - in.remaining();
    std::vector<uint8_t> rest(box->payload.begin() + restStart, box->payload.end());
    // A version 1 box stays version 1 even when the new duration is small.
    const bool wide = v1 || duration > UINT32_MAX || creation > UINT32_MAX;
    Writer out;
    out.fullBoxHeader(wide ? 1 : 0, versionFlags & 0xFFFFFF);
    if (wide) {
        out.u64(creation);
        out.u64(modification);
    } else {
        out.u32(uint32_t(creation));
        out.u32(uint32_t(modification));
    }
    out.bytes(between);
    if (wide)
        out.u64(duration);
    else
        out.u32(uint32_t(duration));
    out.bytes(rest);
    box->payload = std::move(out.data());
    return true;
}

struct Edit {
    uint64_t segmentDuration; // movie timescale
    int64_t mediaTime;        // media timescale; -1 for an empty edit
    uint32_t rate;
};

// Returns the edits in list order. A track without edts or elst gives an empty list, and a list
// that is cut short gives the entries that were whole.
std::vector<Edit> readEdits(Box *trak) {
    std::vector<Edit> edits;
    Box *edts = trak->child(fourcc("edts"));
    Box *elst = edts ? edts->child(fourcc("elst")) : nullptr;
    if (!elst)
        return edits;
    Reader in(elst->payload.data(), elst->payload.size());
    const bool v1 = (in.u32() >> 24) == 1;
    const uint32_t count = in.u32();
    for (uint32_t i = 0; i < count && !in.failed(); ++i) {
        Edit edit;
        edit.segmentDuration = v1 ? in.u64() : in.u32();
        // The 32-bit form goes through int32_t so that 0xFFFFFFFF stays -1, an empty edit, and
        // does not become 4294967295.
        edit.mediaTime = v1 ? int64_t(in.u64()) : int64_t(int32_t(in.u32()));
        edit.rate = in.u32();
        if (!in.failed())
            edits.push_back(edit);
    }
    return edits;
}

Box editBox(const std::vector<Edit> &edits) {
    bool wide = false;
    // The version covers the whole list, so one entry that needs 64 bits widens them all. An empty
    // edit's -1 fits either form.
    for (const Edit &edit : edits)
        wide |= edit.segmentDuration > UINT32_MAX || edit.mediaTime > INT32_MAX;
    Writer out;
    out.fullBoxHeader(wide ? 1 : 0, 0);
    out.u32(uint32_t(edits.size()));
    for (const Edit &edit : edits) {
        if (wide) {
            out.u64(edit.segmentDuration);
            out.u64(uint64_t(edit.mediaTime));
        } else {
            out.u32(uint32_t(edit.segmentDuration));
            out.u32(uint32_t(int32_t(edit.mediaTime)));
        }
        out.u32(edit.rate);
    }
    Box edts;
    edts.type = fourcc("edts");
    edts.container = true;
    edts.children.push_back(leaf(fourcc("elst"), std::move(out.data())));
    return edts;
}

// Rounds to the nearest tick, with a 128-bit product so that long durations do not overflow. from
// must not be 0, which the caller checks for both time scales. 1024 from 48000 to 1000 is (1024000
// + 24000) / 48000 = 21.
uint64_t rescale(uint64_t value, uint32_t from, uint32_t to) {
    return uint64_t((static_cast<unsigned __int128>(value) * to + from / 2) / from);
}

// The plain sample tables of a track: stsd and the other description boxes
// kept, the per-sample tables built from the fragments.
void rebuildSampleTable(Box *stbl, const Track &track) {
    std::vector<Box> kept;
    // These tables describe samples or chunks by number and would clash with the ones built below.
    // sbgp is dropped without a replacement; other boxes are kept.
    for (Box &box : stbl->children) {
        const uint32_t type = box.type;
        if (type == fourcc("stts") || type == fourcc("ctts") || type == fourcc("stss") ||
            type == fourcc("stsc") || type == fourcc("stsz") || type == fourcc("stz2") ||
            type == fourcc("stco") || type == fourcc("co64") || type == fourcc("sbgp"))
            continue;
        kept.push_back(std::move(box));
    }
    const std::vector<Sample> &samples = track.samples;
    std::vector<Box> tables;

    Writer stts;
    // Equal neighbours are merged: durations 1024, 1024, 1024, 512 become (3, 1024), (1, 512).
    std::vector<std::pair<uint32_t, uint32_t>> runs; // count, duration
    for (const Sample &sample : samples) {
        if (!runs.empty() && runs.back().second == sample.duration)
            ++runs.back().first;
        else
            runs.push_back({1, sample.duration});
    }
    stts.fullBoxHeader(0, 0);
    stts.u32(uint32_t(runs.size()));
    for (auto [count, duration] : runs) {
        stts.u32(count);
        stts.u32(duration);
    }
    tables.push_back(leaf(fourcc("stts"), std::move(stts.data())));

    bool anyOffset = false;
    bool negativeOffset = false;
    bool anyNonSync = false;
    // Starts false for a track without samples, so that front() is not called on an empty vector
    // when stsz is written.
    bool sameSize = !samples.empty();
    bool wideOffsets = false;
    for (const Sample &sample : samples) {
        anyOffset |= sample.compositionOffset != 0;
        negativeOffset |= sample.compositionOffset < 0;
        anyNonSync |= !sample.sync;
        sameSize &= sample.size == samples.front().size;
    }
    // The table holds chunk positions, so these alone decide between 32 and 64 bits; one beyond 4
    // GiB widens them all.
    for (const Chunk &chunk : track.chunks)
        wideOffsets |= chunk.offset > UINT32_MAX;

    // Without a ctts box, samples are presented at their decode times, so offsets that are all 0
    // need no table.
    if (anyOffset) {
        Writer ctts;
        std::vector<std::pair<uint32_t, int32_t>> offsets;
        for (const Sample &sample : samples) {
            if (!offsets.empty() && offsets.back().second == sample.compositionOffset)
                ++offsets.back().first;
            else
                offsets.push_back({1, sample.compositionOffset});
        }
        // Version 1 reads the offsets as signed; version 0 would turn -1 into a huge positive one.
        ctts.fullBoxHeader(negativeOffset ? 1 : 0, 0);
        ctts.u32(uint32_t(offsets.size()));
        for (auto [count, offset] : offsets) {
            ctts.u32(count);
            ctts.u32(uint32_t(offset));
        }
        tables.push_back(leaf(fourcc("ctts"), std::move(ctts.data())));
    }
    // A missing stss means that every sample is a sync sample, so it may be left out only then. If
    // none is, the box is still written, with no entries.
    if (anyNonSync) {
        Writer stss;
        std::vector<uint32_t> syncs;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].sync)
                syncs.push_back(uint32_t(i + 1));
        stss.fullBoxHeader(0, 0);
        stss.u32(uint32_t(syncs.size()));
        for (uint32_t index : syncs)
            stss.u32(index);
        tables.push_back(leaf(fourcc("stss"), std::move(stss.data())));
    }

    Writer stsc;
    // An entry holds until the next one's first chunk, so only changes are listed: chunks of 10,
    // 10 and 8 samples with one description give entries starting at chunks 1 and 3. The pointers
    // refer to track.chunks, which does not change here.
    std::vector<std::pair<uint32_t, const Chunk *>> chunkRuns; // first chunk, its chunk
    for (size_t i = 0; i < track.chunks.size(); ++i) {
        const Chunk &chunk = track.chunks[i];
        if (chunkRuns.empty() || chunkRuns.back().second->samples != chunk.samples ||
            chunkRuns.back().second->descriptionIndex != chunk.descriptionIndex)
            chunkRuns.push_back({uint32_t(i + 1), &chunk});
    }
    stsc.fullBoxHeader(0, 0);
    stsc.u32(uint32_t(chunkRuns.size()));
    for (auto [first, chunk] : chunkRuns) {
        stsc.u32(first);
        stsc.u32(chunk->samples);
        stsc.u32(chunk->descriptionIndex);
    }
    tables.push_back(leaf(fourcc("stsc"), std::move(stsc.data())));

    Writer stsz;
    stsz.fullBoxHeader(0, 0);
    stsz.u32(sameSize ? samples.front().size : 0);
    stsz.u32(uint32_t(samples.size()));
    if (!sameSize)
        for (const Sample &sample : samples)
            stsz.u32(sample.size);
    tables.push_back(leaf(fourcc("stsz"), std::move(stsz.data())));

    Writer stco;
    stco.fullBoxHeader(0, 0);
    stco.u32(uint32_t(track.chunks.size()));
    for (const Chunk &chunk : track.chunks) {
        if (wideOffsets)
            stco.u64(chunk.offset);
        else
            stco.u32(uint32_t(chunk.offset));
    }
    tables.push_back(leaf(wideOffsets ? fourcc("co64") : fourcc("stco"), std::move(stco.data())));

    // stsd first, then the tables, then whatever else the track described.
    stbl->children.clear();
    for (Box &box : kept)
        if (box.type == fourcc("stsd"))
            stbl->children.push_back(std::move(box));
    for (Box &box : tables)
        stbl->children.push_back(std::move(box));
    for (Box &box : kept)
        if (box.type != fourcc("stsd"))
            stbl->children.push_back(std::move(box));
}

// The plain edit list of a track whose first sample was decoded at
// firstDecodeTime in the fragments and is at 0 in the plain index; returns
// the track's presentation duration in the movie timescale.
uint64_t rebuildEdits(Box *trak, const Track &track, uint64_t mediaDuration,
                      uint32_t movieTimescale) {
    // Fragment times start at shift but the rebuilt tables start at 0, so media times in the edits
    // have to move down by it.
    const int64_t shift = int64_t(track.firstDecodeTime.value_or(0));
    std::vector<Edit> edits = readEdits(trak);
    // Without a list the track plays from its first sample: this edit's media time becomes 0 once
    // shift is taken off, and its duration is filled in below.
    if (edits.empty())
        edits.push_back({0, shift, 0x00010000});
    std::vector<Edit> rebuilt;
    for (const Edit &edit : edits) {
        // Empty edits only delay the track and refer to no media time, so they are not shifted.
        if (edit.mediaTime < 0) {
            rebuilt.push_back(edit);
            continue;
        }
        int64_t mediaTime = edit.mediaTime - shift;
        // The edit begins before the first sample, so the lead becomes an empty edit and the track
        // keeps its delay. With shift 4800, media time 0, a media timescale of 48000 and a movie
        // timescale of 1000, that is an empty edit of 100, then media from 0.
        if (mediaTime < 0) {
            rebuilt.push_back({rescale(uint64_t(-mediaTime), track.mediaTimescale, movieTimescale),
                               -1, 0x00010000});
            mediaTime = 0;
        }
        rebuilt.push_back({edit.segmentDuration, mediaTime, edit.rate});
    }
    // The last media edit runs to the end of the media (fragmented files
    // leave its duration open).
    for (auto edit = rebuilt.rbegin(); edit != rebuilt.rend(); ++edit) {
        if (edit->mediaTime >= 0) {
            // An edit that starts at or past the end gets 0 and does not wrap. For 96000 ticks of
            // media at 48000 and a start of 1024, 94976 ticks remain, or 1979 in a movie timescale
            // of 1000.
            const uint64_t remaining =
                mediaDuration > uint64_t(edit->mediaTime) ? mediaDuration - edit->mediaTime : 0;
            edit->segmentDuration = rescale(remaining, track.mediaTimescale, movieTimescale);
            break;
        }
    }
    // An edit list that only restates the media is left out.
    const bool trivial = rebuilt.size() == 1 && rebuilt[0].mediaTime == 0 &&
                         rebuilt[0].rate == 0x00010000 && !trak->child(fourcc("edts"));
    // The old edts is dropped and the new one goes right behind tkhd, which the caller has already
    // made sure is there. Replacing the vector ends the life of any pointer into the track's
    // direct children.
    std::vector<Box> children;
    for (Box &box : trak->children) {
        if (box.type == fourcc("edts"))
            continue;
        children.push_back(std::move(box));
        if (children.back().type == fourcc("tkhd") && !trivial)
            children.push_back(editBox(rebuilt));
    }
    trak->children = std::move(children);
    // Empty edits count too, so the track's duration includes its delay.
    uint64_t total = 0;
    for (const Edit &edit : rebuilt)
        total += edit.segmentDuration;
    return total;
}

// pread may return less than asked, so it is repeated until size bytes are in. An interrupted call
// is tried again; reaching the end of the file first counts as failure, with errno not set by it.
// The descriptor's own position is not moved.
bool readAt(int fd, uint64_t offset, void *into, size_t size) {
    uint8_t *out = static_cast<uint8_t *>(into);
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += uint64_t(got);
        size -= size_t(got);
    }
    return true;
}

// The counterpart of readAt: short writes are continued and interrupted ones repeated. After a
// failure, part of the range may already be written.
bool writeAt(int fd, uint64_t offset, const void *from, size_t size) {
    const uint8_t *in = static_cast<const uint8_t *>(from);
    while (size > 0) {
        const ssize_t put = pwrite(fd, in, size, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        in += put;
        offset += uint64_t(put);
        size -= size_t(put);
    }
    return true;
}

// Reads errno, so it must be called before any other system call that could change it.
std::string systemError(const char *what) {
    return std::string(what) + ": " + strerror(errno);
}

// Only the place of a box is noted; bodies are read later for the movie and fragment headers
// alone, so media data is not loaded however large it is.
struct TopLevelBox {
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    size_t headerSize;
};

} // namespace

bool finaliseFragmentedMp4(int fd, std::string *error) {
    std::string ignored;
    if (!error)
        error = &ignored;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        *error = systemError("Cannot read the file's size");
        return false;
    }
    const uint64_t fileSize = uint64_t(info.st_size);

    std::vector<TopLevelBox> top;
    for (uint64_t pos = 0; pos < fileSize;) {
        uint8_t header[16];
        // The last box may be as short as 8 bytes, so fewer than 16 are accepted. The Reader is
        // given the same length, so a 64-bit size that does not fit in the file sets failed().
        const size_t want = fileSize - pos >= 16 ? 16 : size_t(fileSize - pos);
        if (want < 8 || !readAt(fd, pos, header, want)) {
            *error = "The file ends inside a box header";
            return false;
        }
        Reader in(header, want);
        uint64_t size = in.u32();
        const uint32_t type = in.u32();
        size_t headerSize = 8;
        if (size == 1) {
            size = in.u64();
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        if (in.failed() || size < headerSize || size > fileSize - pos) {
            *error = "The file ends inside a box";
            return false;
        }
        top.push_back({type, pos, size, headerSize});
        pos += size;
    }

    // The byte buffer can go at the end of the call because parseBoxes copies the payloads.
    // Marking the box a container makes serialise write its children.
    auto readBox = [&](const TopLevelBox &box, Box *out) {
        std::vector<uint8_t> bytes(size_t(box.size - box.headerSize));
        if (!readAt(fd, box.offset + box.headerSize, bytes.data(), bytes.size()))
            return false;
        out->type = box.type;
        out->container = true;
        return parseBoxes(bytes.data(), bytes.size(), &out->children);
    };

    // These pointers refer to elements of top, which must not grow from here on.
    const TopLevelBox *moovEntry = nullptr;
    std::vector<const TopLevelBox *> moofs;
    const TopLevelBox *mfra = nullptr;
    for (const TopLevelBox &box : top) {
        // The first movie header counts: while the old and the new one are both in the file, the
        // fragmented one leads until it is freed.
        if (box.type == fourcc("moov") && !moovEntry)
            moovEntry = &box;
        else if (box.type == fourcc("moof"))
            moofs.push_back(&box);
        else if (box.type == fourcc("mfra"))
            mfra = &box;
    }
    if (!moovEntry) {
        *error = "The file has no movie header";
        return false;
    }
    Box moov;
    if (!readBox(*moovEntry, &moov)) {
        *error = "The movie header cannot be read";
        return false;
    }
    // A finished file has no mvex in its movie header, so a second call stops here and leaves it
    // untouched.
    Box *mvex = moov.child(fourcc("mvex"));
    if (!mvex || moofs.empty())
        return true; // already plain, or nothing was recorded

    Box *mvhd = moov.child(fourcc("mvhd"));
    if (!mvhd) {
        *error = "The movie header has no time scale";
        return false;
    }
    // The field lies behind version/flags and two times: 4 + 4 + 4 = 12 bytes in version 0, 4 + 8
    // + 8 = 20 in version 1. The track headers below follow the same rule.
    const uint32_t movieTimescale =
        readU32At(*mvhd, (mvhd->payload.empty() ? 0 : mvhd->payload[0]) == 1 ? 20 : 12);

    std::map<uint32_t, Track> tracks;
    for (Box &trak : moov.children) {
        if (trak.type != fourcc("trak"))
            continue;
        Box *tkhd = trak.child(fourcc("tkhd"));
        Box *mdia = trak.child(fourcc("mdia"));
        Box *mdhd = mdia ? mdia->child(fourcc("mdhd")) : nullptr;
        Box *minf = mdia ? mdia->child(fourcc("minf")) : nullptr;
        Box *stbl = minf ? minf->child(fourcc("stbl")) : nullptr;
        if (!tkhd || !mdhd || !stbl) {
            *error = "A track header is incomplete";
            return false;
        }
        const bool tkhdV1 = !tkhd->payload.empty() && tkhd->payload[0] == 1;
        const bool mdhdV1 = !mdhd->payload.empty() && mdhd->payload[0] == 1;
        Track track;
        // Stays valid because moov.children is not changed until the loop over the tracks is over.
        track.trak = &trak;
        track.mediaTimescale = readU32At(*mdhd, mdhdV1 ? 20 : 12);
        const uint32_t trackId = readU32At(*tkhd, tkhdV1 ? 20 : 12);
        if (track.mediaTimescale == 0) {
            *error = "A track has no time scale";
            return false;
        }
        tracks[trackId] = std::move(track);
    }
    // Read after the tracks are known, as mvex may come before or after them in the movie header.
    // Defaults for an unknown track are ignored.
    for (const Box &trex : mvex->children) {
        if (trex.type != fourcc("trex"))
            continue;
        Reader in(trex.payload.data(), trex.payload.size());
        in.u32();
        auto found = tracks.find(in.u32());
        if (found == tracks.end())
            continue;
        found->second.defaults.descriptionIndex = in.u32();
        found->second.defaults.duration = in.u32();
        found->second.defaults.size = in.u32();
        found->second.defaults.flags = in.u32();
    }
    if (movieTimescale == 0 || tracks.empty()) {
        *error = "The movie header has no tracks";
        return false;
    }

    // File order matters: readFragment refuses decode times that go back and numbers samples as
    // they arrive.
    for (const TopLevelBox *entry : moofs) {
        Box moof;
        if (!readBox(*entry, &moof)) {
            *error = "A fragment header cannot be read";
            return false;
        }
        if (!readFragment(moof, entry->offset, &tracks, error))
            return false;
    }

    uint64_t movieDuration = 0;
    for (auto &[trackId, track] : tracks) {
        (void)trackId;
        // Summed only after all fragments are read, since a later one may still stretch a sample
        // to cover a gap.
        uint64_t mediaDuration = 0;
        for (const Sample &sample : track.samples)
            mediaDuration += sample.duration;
        const uint64_t trackDuration =
            rebuildEdits(track.trak, track, mediaDuration, movieTimescale);
        // (after the edits: rebuilding them moves the track's boxes)
        Box *mdia = track.trak->child(fourcc("mdia"));
        // minf and stbl were checked when the track was collected, so the chain of lookups finds
        // them.
        rebuildSampleTable(mdia->child(fourcc("minf"))->child(fourcc("stbl")), track);
        // mdhd has 4 bytes, the timescale, before its duration and counts in media ticks; tkhd has
        // 8, track id and reserved, and counts in movie ticks.
        if (!setDuration(mdia->child(fourcc("mdhd")), mediaDuration, 4) ||
            !setDuration(track.trak->child(fourcc("tkhd")), trackDuration, 8)) {
            *error = "A track header is cut short";
            return false;
        }
        movieDuration = std::max(movieDuration, trackDuration);
    }
    // Must come before the children are moved below, which leaves mvhd pointing at an emptied box.
    if (!setDuration(mvhd, movieDuration, 4)) {
        *error = "The movie header is cut short";
        return false;
    }
    // mvex is what marks the movie as fragmented, so the plain header goes without it.
    std::vector<Box> children;
    for (Box &box : moov.children)
        if (box.type != fourcc("mvex"))
            children.push_back(std::move(box));
    moov.children = std::move(children);
    Writer plain;
    serialise(moov, &plain);

    // The new index replaces the fragment index at the end of the file.
    const uint64_t indexOffset =
        mfra && mfra->offset + mfra->size == fileSize ? mfra->offset : fileSize;
    // An mfra that ends the file is overwritten by the index; anywhere else it stays and the index
    // is appended.
    const std::vector<uint8_t> &bytes = plain.data();
    // The index has to be on disk before any old header is retyped. The truncation cuts off what
    // is left of an mfra longer than the index.
    if (!writeAt(fd, indexOffset, bytes.data(), bytes.size()) ||
        ftruncate(fd, off_t(indexOffset + bytes.size())) != 0 || fdatasync(fd) != 0) {
        *error = systemError("Cannot write the file's index");
        // Back to the fragmented original (its fragment index is lost).
        if (ftruncate(fd, off_t(indexOffset)) == 0)
            fdatasync(fd);
        return false;
    }
    // The fragment headers become free space from the last to the first, so
    // that a stop cut short here leaves the fragmented header over a run of
    // whole fragments from the start: a file that plays up to where it was
    // cut. Then the switch: freeing the fragmented header makes the file
    // read as a plain one.
    const uint8_t freeType[4] = {'f', 'r', 'e', 'e'};
    // The type sits 4 bytes into the box. Size and contents stay as they are, so the chain of
    // boxes still lines up and no media offset changes.
    for (auto moof = moofs.rbegin(); moof != moofs.rend(); ++moof) {
        if (!writeAt(fd, (*moof)->offset + 4, freeType, 4)) {
            *error = systemError("Cannot clear a fragment header");
            return false;
        }
    }
    if (!writeAt(fd, moovEntry->offset + 4, freeType, 4)) {
        *error = systemError("Cannot switch to the file's index");
        return false;
    }
    if (fdatasync(fd) != 0) {
        *error = systemError("Cannot write the file's index");
        return false;
    }
    return true;
}

} // namespace platform
