// The decoder kit's headers and frame sync: header fields against the standard's tables, and
// the frames the sync finds in the fixtures against ffprobe's packets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/audio/mpga/mpeg_bitstream.h"
#include "host/audio/mpga/mpeg_header.h"
#include "host/core/status.h"
#include "tests/support/mp3_fixture.h"

namespace {

struct Frame {
    uint64_t offset;
    uint32_t size;
    bool operator==(const Frame&) const = default;
};

// Every frame a whole-buffer stream reports, at the byte offset its skipped bits give.
std::vector<Frame> SyncFrames(const std::vector<uint8_t>& bytes, VYStatus* last = nullptr) {
    std::vector<uint8_t> copy(bytes);
    CMpegBitStream stream(copy.data(), static_cast<int>(copy.size()), true);
    stream.SetEof();
    std::vector<Frame> frames;
    uint64_t frameBytes = 0;
    for (;;) {
        const VYStatus s = stream.DoSync();
        if (s == kErrNone) {
            const CMpegHeader& h = stream.GetHeader();
            frames.push_back(
                {stream.GetSkippedBits() / 8 + frameBytes, static_cast<uint32_t>(h.GetFrameLengthBytes())});
            frameBytes += h.GetFrameLengthBytes();
            stream.Skip(h.GetFrameLengthBits());
            continue;
        }
        if (s == kMpgaSyncEof || (s & 0xC0000000u) == 0xC0000000u) {
            if (last) *last = s;
            return frames;
        }
    }
}

std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t from, size_t count) {
    return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count)};
}

TEST(MpegHeader, FieldsAndLengthsFollowTheStandardsTables) {
    struct Case {
        uint32_t header;
        bool usable;
        int layer;
        long rate;
        long bitrate;
        int channels;
        bool crc;
        int lengthBytes;
        int samples;
    };
    const Case cases[] = {
        {0xFFFB9064, true, 3, 44100, 128000, 2, false, 417, 1152},   // MPEG-1, no padding
        {0xFFFB9264, true, 3, 44100, 128000, 2, false, 418, 1152},   // padding
        {0xFFFA90C4, true, 3, 44100, 128000, 1, true, 417, 1152},    // CRC, one channel
        {0xFFFBE400, true, 3, 48000, 320000, 2, false, 960, 1152},   // 320 kbit/s at 48 kHz
        {0xFFFBE800, true, 3, 32000, 320000, 2, false, 1440, 1152},  // the longest layer III frame
        {0xFFF38044, true, 3, 22050, 64000, 2, false, 208, 576},     // MPEG-2
        {0xFFE328C4, true, 3, 8000, 16000, 1, false, 144, 576},      // MPEG-2.5
        {0xFFFD9004, false, 2, 44100, 160000, 2, false, 522, 1152},  // layer II is measured, not usable
        {0xFFFF9004, false, 1, 44100, 288000, 2, false, 312, 384},   // layer I: 4-byte slots
        {0xFFEB9064, false, 3, 0, 0, 2, false, 0, 576},              // the reserved version
        {0xFFFBF064, false, 3, 44100, 0, 2, false, 0, 1152},         // bit-rate index 15
        {0xFFFB0064, false, 3, 44100, 0, 2, false, 0, 1152},         // free format
        {0xFFFB9C64, false, 3, 0, 128000, 2, false, 0, 1152},        // sampling index 3
        {0xFFF99064, false, 0, 44100, 0, 2, false, 0, 0},            // the reserved layer
        {0x7FFB9064, false, 3, 44100, 128000, 2, false, 0, 1152},    // no sync
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.header);
        CMpegHeader h;
        EXPECT_EQ(h.FromInt(c.header), c.usable);
        EXPECT_EQ(MpegHeaderIsUsableLayer3(c.header), c.usable);
        EXPECT_EQ(h.GetLayer(), c.layer);
        EXPECT_EQ(h.GetSampleRate(), c.rate);
        EXPECT_EQ(h.GetBitrate(), c.bitrate);
        EXPECT_EQ(h.GetChannels(), c.channels);
        EXPECT_EQ(h.GetCrcPresent(), c.crc);
        EXPECT_EQ(h.GetFrameLengthBits(), c.lengthBytes * 8L);
        EXPECT_EQ(h.GetSamplesPerFrame(), c.samples);
    }
}

TEST(MpegBitStream, RingSizeIsThePowerOfTwoAtMost65536) {
    const std::pair<int, int> cases[] = {{0, 1},         {1, 1},         {417, 512},     {8192, 8192},
                                         {12288, 16384}, {65535, 65536}, {65536, 65536}, {100000, 65536}};
    for (auto [size, ring] : cases) {
        EXPECT_EQ(CMpegBitStream::RingSizeFor(size), ring) << size;
    }
}

// The frames the sync finds are ffprobe's packets, the info frame ffprobe does not list aside.
TEST(MpegBitStream, FramesOfTheFixturesAreFfprobesPackets) {
    struct Case {
        const char* name;
        bool infoFrame;
    };
    const Case cases[] = {{"cbr128_44k.mp3", false},     {"mpeg2_22k.mp3", false},
                          {"mpeg25_8k_mono.mp3", false}, {"crc.mp3", false},
                          {"vbr_xing.mp3", true},        {"vbri.mp3", true},
                          {"id3v23.mp3", false},         {"id3v24_ext_footer.mp3", false},
                          {"two_id3v2.mp3", false},      {"id3v1_track.mp3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mp3Fixture f = LoadMp3Fixture(c.name);
        std::vector<Frame> frames = SyncFrames(f.bytes);
        ASSERT_FALSE(frames.empty());
        if (c.infoFrame) frames.erase(frames.begin());
        std::vector<Frame> packets;
        for (const auto& p : f.Packets())
            packets.push_back({p.offset, p.size});
        EXPECT_EQ(frames, packets);
        for (const Frame& fr : frames) {
            EXPECT_EQ(f.bytes[fr.offset], 0xFF) << fr.offset;
        }
    }
}

TEST(MpegBitStream, LayerTwoHasNoFrames) {
    const Mp3Fixture f = LoadMp3Fixture("layer2.mp2");
    ASSERT_FALSE(f.Packets().empty());
    EXPECT_TRUE(SyncFrames(f.bytes).empty());
}

// Frames start on bytes: a stream moved by a few bits holds no frame for the sync, where a
// search bit by bit would find one at a byte that holds no header.
TEST(MpegBitStream, SyncIsOnBytes) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    for (int shift : {1, 3, 4, 7}) {
        std::vector<uint8_t> moved(f.bytes.size() + 1, 0);
        for (size_t i = 0; i < f.bytes.size(); ++i) {
            moved[i] |= static_cast<uint8_t>(f.bytes[i] >> shift);
            moved[i + 1] |= static_cast<uint8_t>(f.bytes[i] << (8 - shift));
        }
        EXPECT_TRUE(SyncFrames(moved).empty()) << shift;
    }
}

TEST(MpegBitStream, SyncNeedsTwoAgreeingHeaders) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    const auto frames = f.Packets();
    const std::vector<uint8_t> one = Slice(f.bytes, 0, frames[0].size);
    const std::vector<uint8_t> two = Slice(f.bytes, 0, frames[0].size + frames[1].size);
    const std::vector<uint8_t> garbage(700, 0x5A);
    std::vector<uint8_t> otherRate = Slice(f.bytes, frames[1].offset, frames[1].size);
    otherRate[2] = static_cast<uint8_t>((otherRate[2] & ~0x0C) | 0x04);  // 48 kHz
    std::vector<uint8_t> otherRateBits = Slice(f.bytes, frames[1].offset, frames[1].size);
    otherRateBits[2] = static_cast<uint8_t>((otherRateBits[2] & 0x0F) | 0xB0);  // 192 kbit/s, rate kept
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t frames;
        uint64_t firstOffset;
    };
    const Case cases[] = {
        {"one frame", one, 0, 0},
        {"one frame, garbage", Bytes({one, garbage}), 0, 0},
        {"garbage, one frame", Bytes({garbage, one}), 0, 0},
        {"two frames", two, 2, 0},
        {"garbage, two frames", Bytes({garbage, two}), 2, garbage.size()},
        {"a follower at another rate", Bytes({one, otherRate}), 0, 0},
        {"a follower at another bit rate", Bytes({one, otherRateBits}), 1, 0},
        {"garbage", garbage, 0, 0},
        {"nothing", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = SyncFrames(c.bytes);
        ASSERT_EQ(found.size(), c.frames);
        if (c.frames) {
            EXPECT_EQ(found[0].offset, c.firstOffset);
        }
    }
}

// For the first 10 frames the header after each frame must agree too: a damaged header after
// frame 5 ends the sync at frame 5 itself; after frame 15 only at the damaged frame.
TEST(MpegBitStream, FirstTenFramesAreConfirmedByTheirFollowers) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    const auto packets = f.Packets();
    for (auto [damaged, before] : {std::pair{6, 5}, std::pair{16, 16}}) {
        std::vector<uint8_t> bytes = f.bytes;
        bytes[packets[damaged].offset + 2] |= 0x0C;  // sampling index 3
        CMpegBitStream stream(bytes.data(), static_cast<int>(bytes.size()), true);
        stream.SetEof();
        int frames = 0;
        VYStatus s;
        while ((s = stream.DoSync()) == kErrNone) {
            ++frames;
            stream.Skip(stream.GetHeader().GetFrameLengthBits());
        }
        EXPECT_EQ(s, kMpgaSyncLost);
        EXPECT_EQ(frames, before) << damaged;
    }
}

// Fed in pieces, a ring finds the same frames as the whole buffer, asking for data between.
TEST(MpegBitStream, RingFedInPiecesFindsTheSameFrames) {
    const Mp3Fixture f = LoadMp3Fixture("vbr_xing.mp3");
    const std::vector<Frame> whole = SyncFrames(f.bytes);
    for (int piece : {1, 7, 418, 4096}) {
        std::vector<uint8_t> ring(4096);
        CMpegBitStream stream(ring.data(), static_cast<int>(ring.size()), false);
        EXPECT_EQ(stream.GetFree(), 4096);
        size_t fed = 0;
        uint64_t consumed = 0;
        std::vector<Frame> frames;
        for (;;) {
            const VYStatus s = stream.DoSync();
            if (s == kErrNone) {
                const int length = stream.GetHeader().GetFrameLengthBytes();
                frames.push_back({stream.GetSkippedBits() / 8 + consumed, static_cast<uint32_t>(length)});
                consumed += static_cast<uint64_t>(length);
                stream.Skip(stream.GetHeader().GetFrameLengthBits());
            } else if (s == kMpgaSyncSearched || s == kMpgaSyncNeedData) {
                if (fed == f.bytes.size()) {
                    stream.SetEof();
                    continue;
                }
                const int n = std::min<int>(piece, static_cast<int>(f.bytes.size() - fed));
                fed += static_cast<size_t>(stream.Fill(f.bytes.data() + fed, n));
            } else {
                EXPECT_EQ(s, kMpgaSyncEof);
                break;
            }
        }
        EXPECT_EQ(frames, whole) << piece;
    }
}

TEST(MpegBitStream, ReadsNothingPastItsData) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    // The buffer is exactly two frames and a cut third; the cut frame is not reported.
    const auto packets = f.Packets();
    const size_t size = packets[0].size + packets[1].size + 100;
    std::vector<uint8_t> exact(f.bytes.begin(), f.bytes.begin() + static_cast<long>(size));
    EXPECT_EQ(SyncFrames(exact).size(), 2u);
    CMpegBitStream stream(exact.data(), static_cast<int>(exact.size()), true);
    unsigned char past[8];
    ASSERT_TRUE(stream.Peek(static_cast<int>(size) - 4, past, 8));
    EXPECT_EQ(0, std::memcmp(past, exact.data() + size - 4, 4));
    EXPECT_EQ(std::vector<uint8_t>(past + 4, past + 8), std::vector<uint8_t>(4, 0));
    // A stream without a buffer answers an error, not a frame.
    CMpegBitStream none(nullptr, 100, true);
    EXPECT_EQ(none.DoSync(), kMpgaErrNotReady);
}

}  // namespace
