// The classic sound handler's scaling records, conversions, in-place reversal, narrowing and
// fixed-point helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/sound/classic/classic_scaling.h"

namespace {

// Input for MakeDescription, in the field order the case tables use. A version 0 case such as
// {twos, 0, 2, 16} stops after bits and leaves the rest at 0. Only version 1 descriptions carry
// the last four values, and the tests expect them back as samplesPerPacket, bytesPerPacket,
// bytesPerFrame and bytesPerSample.
struct Desc {
    OSType format;
    SInt16 version;
    UInt16 channels;
    UInt16 bits;
    SInt16 compression = 0;
    UInt32 spp = 0, bpp = 0, bpf = 0, bps = 0;  // version 1
};

// Builds a big-endian sound description: 36 bytes for version 0, and 52 for version 1, whose four
// extra 32-bit fields take up the 16 bytes from offset 36. The handle starts cleared, so every
// field not stored here reads as 0. The caller owns the handle and must dispose of it.
Handle MakeDescription(const Desc& d) {
    Handle h = NewHandleClear(d.version == 1 ? 52 : 36);
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(p, static_cast<uint32_t>(GetHandleSize(h)));
    StoreBE32(p + 4, d.format);
    StoreBE16(p + 14, 1);
    StoreBE16(p + 16, static_cast<uint16_t>(d.version));
    StoreBE16(p + 24, d.channels);
    StoreBE16(p + 26, d.bits);
    StoreBE16(p + 28, static_cast<uint16_t>(d.compression));
    // The sample rate is unsigned 16.16 fixed point, so the whole number of hertz sits in the
    // upper half.
    StoreBE32(p + 32, 22050u << 16);
    // A version 0 handle ends at byte 36, so these stores would run past it.
    if (d.version == 1) {
        StoreBE32(p + 36, d.spp);
        StoreBE32(p + 40, d.bpp);
        StoreBE32(p + 44, d.bpf);
        StoreBE32(p + 48, d.bps);
    }
    return h;
}

// Each test gets a fresh fixture and so an empty cache, while Scale calls within one test share
// it. That sharing is what the caching test relies on.
class ClassicScaling : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    // Makes a description, asks for its scaling record and disposes of the handle before
    // returning, on failure too. The record in out therefore has to stand without the description.
    VYStatus Scale(const Desc& d, bool useHost, SampleToByteScaling* out) {
        Handle h = MakeDescription(d);
        const VYStatus err = GetSampleToByteScaling(&cache_, h, out, useHost);
        DisposeHandle(h);
        return err;
    }
    CompressionInfoCache cache_{};
};

// Covers the ways a record comes about: from the host, from the fixed table, or from a version 1
// description's own fields. In the expected values recordSize tells the last from the others: 4
// when the description's fields are used, 20 when the record is computed. A shift of 2 goes with
// 4-byte uncompressed frames (1 << 2), and -1 marks formats whose packets hold several samples.
TEST_F(ClassicScaling, RecordsOfEachPath) {
    struct Case {
        const char* what;
        Desc d;
        bool useHost;
        VYStatus err;
        SInt16 shift, compressionID;
        UInt32 spp, bpp, bpf, bps;
        SInt32 recordSize;
    } cases[] = {
        {"16-bit stereo twos, v0, host", {FourCC("twos"), 0, 2, 16}, true, kErrNone, 2, 0, 1, 2, 4, 2, 20},
        {"16-bit stereo twos, v0, table", {FourCC("twos"), 0, 2, 16}, false, kErrNone, 2, 0, 1, 2, 4, 2, 20},
        {"8-bit mono raw, table", {FourCC("raw "), 0, 1, 8}, false, kErrNone, 0, 0, 1, 1, 1, 1, 20},
        {"16-bit mono twos, table", {FourCC("twos"), 0, 1, 16}, false, kErrNone, 1, 0, 1, 2, 2, 2, 20},
        {"format 0 counts as raw", {0, 0, 1, 8}, false, kErrNone, 0, 0, 1, 1, 1, 1, 20},
        {"ORV3 stereo, table", {FourCC("ORV3"), 0, 2, 8}, false, kErrNone, -1, 3, 6, 2, 4, 1, 20},
        {"ORV6 mono, table", {FourCC("ORV6"), 0, 1, 8}, false, kErrNone, -1, 4, 6, 1, 1, 1, 20},
        {"sowt is not in the fixed table",
         {FourCC("sowt"), 0, 2, 16},
         false,
         kErrSoundInvalidCompression,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"ima4 is not in the fixed table",
         {FourCC("ima4"), 0, 1, 16},
         false,
         kErrSoundInvalidCompression,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"ima4 from the host", {FourCC("ima4"), 0, 1, 16}, true, kErrNone, -1, -1, 64, 34, 34, 2, 20},
        {"version 1 fields, fixed compression",
         {FourCC("ima4"), 1, 2, 16, -1, 64, 34, 68, 2},
         false,
         kErrNone,
         -1,
         -1,
         64,
         34,
         68,
         2,
         4},
        {"version 1 twos is uncompressed whatever the field says",
         {FourCC("twos"), 1, 2, 16, -2, 1, 2, 4, 2},
         false,
         kErrNone,
         2,
         0,
         1,
         2,
         4,
         2,
         4},
        {"version 1 variable compression",
         {FourCC("alac"), 1, 2, 16, -2, 4096, 0, 0, 2},
         false,
         kErrNone,
         -1,
         -2,
         4096,
         0,
         0,
         2,
         4},
        {"version 1 with 0 samples per packet falls back to the computed path",
         {FourCC("twos"), 1, 2, 16, 0, 0, 9, 9, 9},
         false,
         kErrNone,
         2,
         0,
         1,
         2,
         4,
         2,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the cache keeps a host answer from an earlier case from serving a later one
        // with the same key.
        cache_ = {};
        SampleToByteScaling s{};
        ASSERT_EQ(c.err, Scale(c.d, c.useHost, &s));
        // For a refused format only the status is compared; the zeros in its row are not
        // expectations about the record.
        if (c.err != kErrNone) continue;
        EXPECT_EQ(c.shift, s.shift);
        EXPECT_EQ(c.compressionID, s.compressionID);
        EXPECT_EQ(c.spp, s.samplesPerPacket);
        EXPECT_EQ(c.bpp, s.bytesPerPacket);
        EXPECT_EQ(c.bpf, s.bytesPerFrame);
        EXPECT_EQ(c.bps, s.bytesPerSample);
        EXPECT_EQ(c.recordSize, s.recordSize);
    }
}

// Shows a cache hit by altering the cached record: 99 samples per packet can only come from the
// cache, since the host's answer for this format is 64.
TEST_F(ClassicScaling, HostAnswersAreCachedByFormatChannelsAndSize) {
    SampleToByteScaling s{};
    ASSERT_EQ(kErrNone, Scale({FourCC("ima4"), 0, 1, 16}, true, &s));
    EXPECT_EQ(FourCC("ima4"), cache_.format);
    // A changed record behind the same key is what the next call answers: the host is not asked.
    cache_.info.samplesPerPacket = 99;
    ASSERT_EQ(kErrNone, Scale({FourCC("ima4"), 0, 1, 16}, true, &s));
    EXPECT_EQ(99u, s.samplesPerPacket);
    // Another channel count is another key.
    ASSERT_EQ(kErrNone, Scale({FourCC("ima4"), 0, 2, 16}, true, &s));
    // The altered 99 is gone, so the record was fetched anew. Two channels at 34 bytes a packet
    // make the 68-byte frame.
    EXPECT_EQ(64u, s.samplesPerPacket);
    EXPECT_EQ(68u, s.bytesPerFrame);
}

// Checks an uncompressed format, where a sample frame is 4 bytes, beside a packed one, where
// rounding to whole packets shows.
TEST_F(ClassicScaling, SampleAndByteConversions) {
    SampleToByteScaling stereo16{}, orv3{};
    ASSERT_EQ(kErrNone, Scale({FourCC("twos"), 0, 2, 16}, false, &stereo16));
    ASSERT_EQ(kErrNone, Scale({FourCC("ORV3"), 0, 2, 8}, false, &orv3));
    EXPECT_EQ(4000u, SamplesToBytes(1000, stereo16));
    EXPECT_EQ(1000u, BytesToSamples(4000, stereo16));
    EXPECT_EQ(1000u, SamplesToFrames(1000, stereo16));
    // 'ORV3' stereo: 6 samples in 4 bytes. The 32-bit form divides first, the 64-bit one multiplies
    // first: 601 samples are 400 bytes either way, 600.66... truncated.
    EXPECT_EQ(400u, SamplesToBytes(600, orv3));
    EXPECT_EQ(400u, SamplesToBytes(601, orv3));
    UInt64 wide = 0;
    SamplesToBytes64(601, orv3, &wide);
    EXPECT_EQ(400u, wide);
    // Here the two forms part: 605 * 4 / 6 is 403 after truncation, while 605 / 6 * 4 counts 100
    // whole packets and gives 400. Swapping one form for the other would change byte counts for
    // any partial packet.
    SamplesToBytes64(605, orv3, &wide);
    EXPECT_EQ(403u, wide);
    EXPECT_EQ(400u, SamplesToBytes(605, orv3));
    // The way back also counts whole frames only: 401 / 4 is 100 frames of 6 samples, and the odd
    // byte is dropped.
    EXPECT_EQ(600u, BytesToSamples(401, orv3));
    EXPECT_EQ(100u, SamplesToFrames(601, orv3));
    // Sizes past 32 bits stay exact in the 64-bit form.
    SamplesToBytes64(0x80000000ull, stereo16, &wide);
    EXPECT_EQ(0x200000000ull, wide);
    // The product before the division is 0xC00000000, so the intermediate must be 64 bits wide as
    // well as the result.
    SamplesToBytes64(0x300000000ull, orv3, &wide);
    EXPECT_EQ(0x200000000ull, wide);
}

// Converting between time scales is value * to / from; the edit rate is 16.16 fixed point, with
// 0x10000 as 1.0. It multiplies on the way from track to media and divides on the way back.
TEST(ClassicDurations, ConvertThroughScalesAndEditRates) {
    EXPECT_EQ(600, ConvertTimeDuration(44100, 44100, 600));
    EXPECT_EQ(22050, ConvertTimeDuration(300, 600, 44100));
    // A track second at 600 is a media second at 22050; at edit rate 2.0 it plays two.
    EXPECT_EQ(44100, TrackDurationToMediaDuration(600, 600, 22050, 0x20000));
    // The inverse at rate 2.0: one media second fills only half a track second, 300 units of 600.
    EXPECT_EQ(300, MediaDurationToTrackDuration(22050, 600, 22050, 0x20000));
    EXPECT_EQ(600, MediaDurationToTrackDuration(22050, 600, 22050, 0x10000));
    // Large values keep their 64-bit intermediates.
    EXPECT_EQ(48000 * 40000, TrackDurationToMediaDuration(600 * 40000, 600, 48000, 0x10000));
}

// Gives 1, 2, 3 and so on, so each byte's value tells its original position plus one. This holds
// up to 255 bytes, after which the values wrap.
std::vector<UInt8> Bytes(size_t n) {
    std::vector<UInt8> v(n);
    std::iota(v.begin(), v.end(), UInt8{1});
    return v;
}

TEST(ClassicFlips, ReverseUnitsInPlace) {
    struct Case {
        const char* what;
        void (*flip)(void*, size_t);
        // A length in bytes, not in units: FlipLongs with 10 reverses two longs and leaves the
        // last 2 bytes where they were.
        size_t count;
        std::vector<UInt8> want;
    } cases[] = {
        {"bytes, odd count keeps the middle", FlipBytes, 5, {5, 4, 3, 2, 1}},
        {"bytes, one byte", FlipBytes, 1, {1}},
        {"words of 6 bytes", FlipWords, 6, {5, 6, 3, 4, 1, 2}},
        {"words of 7 bytes leave the odd byte", FlipWords, 7, {5, 6, 3, 4, 1, 2, 7}},
        {"words, one word", FlipWords, 2, {1, 2}},
        {"longs of 12 bytes", FlipLongs, 12, {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}},
        {"longs of 10 bytes leave the tail", FlipLongs, 10, {5, 6, 7, 8, 1, 2, 3, 4, 9, 10}},
        {"longs, 4 bytes", FlipLongs, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<UInt8> v = Bytes(c.count);
        c.flip(v.data(), v.size());
        EXPECT_EQ(c.want, v);
    }
}

// A 4-byte frame has to move as one unit. Reversing the same data by 16-bit words would also play
// backwards, but with left and right exchanged.
TEST(ClassicFlips, SixteenBitStereoFramesKeepTheirChannels) {
    // Three frames of (left, right) big-endian 16-bit samples.
    const SInt16 frames[3][2] = {{100, -100}, {200, -200}, {300, -300}};
    std::vector<UInt8> data(12);
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c)
            StoreBE16(&data[4 * f + 2 * c], static_cast<UInt16>(frames[f][c]));
    ASSERT_TRUE(ReverseSampleData(FourCC("twos"), 4, data.data(), data.size()));
    for (int f = 0; f < 3; ++f) {
        // Output frame f is input frame 2 - f, so the left samples now read 300, 200, 100 and the
        // right ones -300, -200, -100.
        EXPECT_EQ(frames[2 - f][0], static_cast<SInt16>(LoadBE16(&data[4 * f]))) << "left of frame " << f;
        EXPECT_EQ(frames[2 - f][1], static_cast<SInt16>(LoadBE16(&data[4 * f + 2])))
            << "right of frame " << f;
    }
    // Frame sizes and formats with no reversal leave the data alone.
    std::vector<UInt8> v = Bytes(6), same = v;
    // The return value tells the caller whether the data was reversed; false here comes with
    // untouched bytes, as the comparison below confirms.
    EXPECT_FALSE(ReverseSampleData(FourCC("twos"), 3, v.data(), v.size()));
    EXPECT_FALSE(ReverseSampleData(FourCC("ima4"), 2, v.data(), v.size()));
    EXPECT_EQ(same, v);
}

// The fields move whole, without reversing the bits inside them, and the middle field stays put.
// Swapping the ends twice gives the byte back, so the table is its own inverse for all 256 values.
TEST(ClassicFlips, OrveBytesMapThroughTheTableAndUndoThemselves) {
    // The fields of 3, 2 and 3 bits swap ends: 0b101'10'011 becomes 0b011'10'101.
    EXPECT_EQ(0b01110101, WilyTable[0b10110011]);
    EXPECT_EQ(0b11100000, WilyTable[0b00000111]);
    EXPECT_EQ(0b00000111, WilyTable[0b11100000]);
    EXPECT_EQ(0b00011000, WilyTable[0b00011000]);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(i, WilyTable[WilyTable[i]]) << i;
    std::vector<UInt8> v(257);
    std::iota(v.begin(), v.end(), UInt8{0});
    const std::vector<UInt8> original = v;
    // Flipping reverses the order of the bytes and maps each through the table, so the first byte
    // out is the mapped last byte in. Both steps undo themselves, which is why a second call
    // restores the original.
    FlipORVEBytes(v.data(), v.size());
    EXPECT_EQ(WilyTable[original.back()], v.front());
    FlipORVEBytes(v.data(), v.size());
    EXPECT_EQ(original, v);
}

// These three work in place. Toggling flips the top bit, which turns signed bytes into
// offset-binary and back, so 1 becomes 0x81. The two crushing calls halve the data and leave their
// results at the front of the buffer.
TEST(ClassicNarrowing, ToggleCrushAndNarrow) {
    std::vector<UInt8> v = Bytes(11);
    std::vector<UInt8> want = v;
    for (UInt8& b : want)
        b ^= 0x80;
    ToggleBytes(v.data(), v.size());
    EXPECT_EQ(want, v);

    std::vector<UInt8> pairs = {10, 20, 0, 255, 7};
    // Each left and right pair becomes its truncated average: (10 + 20) / 2 is 15 and (0 + 255) /
    // 2 is 127. The fifth byte has no partner, and only the two results are checked.
    CrushStereo(pairs.data(), pairs.size());
    EXPECT_EQ(15, pairs[0]);
    EXPECT_EQ(127, pairs[1]);

    // 16-bit big-endian samples keep their high bytes, packed at the front.
    std::vector<UInt8> words = {0x12, 0x34, 0xFE, 0xDC, 0x80, 0x00};
    CrushWords(words.data(), words.size());
    EXPECT_EQ(0x12, words[0]);
    EXPECT_EQ(0xFE, words[1]);
    EXPECT_EQ(0x80, words[2]);
}

// Values are 16.16 fixed point, so 0x10000 is 1.0 and multiplying by it must return the other
// operand unchanged, down to -1, the smallest negative step. The divide takes an unsigned dividend
// because a rate like 44100 << 16 already has its top bit set and would read as negative if
// signed.
TEST(ClassicFixedPoint, MultiplyAndUnsignedDivide) {
    EXPECT_EQ(0x00018000, rFixMul(0x00030000, 0x00008000));    // 3.0 x 0.5
    EXPECT_EQ(-0x00018000, rFixMul(-0x00030000, 0x00008000));  // signed
    EXPECT_EQ(-1, rFixMul(-1, 0x10000));
    EXPECT_EQ(0x7FFFFFFF, rFixMul(0x7FFFFFFF, 0x10000));
    // 32768.0 / 2.0: a dividend with the top bit set is split in two.
    EXPECT_EQ(0x40000000, rFixDiv(0x80000000u, 0x00020000));
    EXPECT_EQ(0x00010000, rFixDiv(0x00020000u, 0x00020000));
    // 44100 Hz over the channel's full rate (22254.5454 Hz) is 1.98..., read back in 16.16.
    EXPECT_NEAR(44100.0 / 22254.5454, rFixDiv(44100u << 16, 0x56EE8BA3) / 65536.0, 1e-4);
}

}  // namespace

namespace {

// Holds the vector kernels to the plain ones on pseudo-random data, in place, for each length in
// the list. Without a vector variant there is nothing to compare, so the test prints a note and
// passes.
TEST(ClassicKernels, VectorKernelsMatchThePlainOnesByteForByte) {
    const ClassicSampleKernels* vector = ClassicVectorKernels();
    if (!vector) {
        // As the kernel families do: a processor without the vector unit has only the plain kernels.
        std::printf("[kernel] classic sample kernels: no vector variant on this processor\n");
        return;
    }
    const ClassicSampleKernels& plain = ClassicPlainKernels();
    struct Kernel {
        const char* name;
        // Points at a member of the kernel table, not at a function, so one entry selects the same
        // kernel from both the plain and the vector table.
        void (*ClassicSampleKernels::*which)(void*, size_t);
    } kernels[] = {
        {"flipBytes", &ClassicSampleKernels::flipBytes},
        {"flipWords", &ClassicSampleKernels::flipWords},
        {"flipLongs", &ClassicSampleKernels::flipLongs},
        {"flipORVEBytes", &ClassicSampleKernels::flipORVEBytes},
        {"toggleBytes", &ClassicSampleKernels::toggleBytes},
        {"crushStereo", &ClassicSampleKernels::crushStereo},
        {"crushWords", &ClassicSampleKernels::crushWords},
    };
    // Every length from 0 to 260 takes in the empty call, lengths below a vector's width and the
    // leftover bytes after whole vectors. The longer ones add sustained runs, with 4099 leaving a
    // tail of 3 past 4096.
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 260; ++n)
        sizes.push_back(n);
    for (size_t n : {511u, 1024u, 4099u, 65536u})
        sizes.push_back(n);
    // A fixed seed makes a failure repeatable; the state carries on from buffer to buffer, so the
    // data is not the same each time.
    UInt32 seed = 12345;
    for (const Kernel& k : kernels) {
        SCOPED_TRACE(k.name);
        for (size_t n : sizes) {
            // One byte of slack on each side shows a write outside the range.
            std::vector<UInt8> a(n + 2);
            // Takes the top byte of the generator's state, since the low bits of such a generator
            // repeat after short periods.
            for (UInt8& b : a)
                b = static_cast<UInt8>((seed = seed * 1103515245u + 12345u) >> 24);
            // Copied before either kernel runs, because both overwrite their input.
            std::vector<UInt8> b = a;
            (plain.*k.which)(a.data() + 1, n);
            (vector->*k.which)(b.data() + 1, n);
            // Compares the whole buffers, slack included. For the crushing kernels this also
            // covers the bytes behind the packed results, so both variants must leave the same
            // values there too.
            ASSERT_EQ(a, b) << n << " bytes";
        }
    }
}

}  // namespace
