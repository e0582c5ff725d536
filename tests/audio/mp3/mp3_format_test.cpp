// The MP3 stream format: the period detector and running means, the buffer scan against
// ffprobe's packets and the wave format it fills, the frame-size test, and the VBR header of a
// stream's first frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mp3/mp3_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/random_bytes.h"

namespace {

// The starting values differ from what the scans below expect, so an output the scan never writes
// shows up as a mismatch. The failure offset is -1, which is why offset starts at -2.
struct ScanResult {
    SInt32 offset = -2;
    SInt64 scanned = -1;
    SInt32 frames = -1;
    tagMPEGLAYER3WAVEFORMAT format;
};

// Runs one scan over the whole vector with globals of its own, so no state passes from one scan to
// the next. Variable bit rates are accepted unless a test passes vbrCapable as false. An empty
// vector is scanned with size 0, and its data pointer may then be null.
ScanResult Scan(const std::vector<uint8_t>& bytes, bool computeBlockSize = false, bool vbrCapable = true,
                bool variablePacketOption = false) {
    MovieImportGlobalsRecord globals;
    globals.vbrCapable = vbrCapable;
    globals.variablePacketOption = variablePacketOption;
    ScanResult r;
    r.offset = mp3ScanBufferFormat(&globals, bytes.data(), static_cast<SInt32>(bytes.size()), &r.scanned,
                                   &r.frames, &r.format, computeBlockSize);
    return r;
}

// Sums the frame bytes as ffprobe lists them, to compare with the scan's byte count. Tags before
// the first frame are in neither figure; they show only in the offset.
SInt64 PacketBytes(const Mp3Fixture& f) {
    SInt64 sum = 0;
    for (const auto& p : f.Packets())
        sum += p.size;
    return sum;
}

// A period counts even when its last repeat is incomplete: 417, 418, 418 twice and then 417 gives
// length 3 and sum 417 + 418 + 418 = 1253. Five different values have no period and give 0 and 0,
// while an empty detector answers length 1 with sum 0.
TEST(Mp3SequenceDetector, FindsTheShortestPeriod) {
    const struct {
        std::vector<SInt32> values;
        int length;
        SInt64 sum;
    } cases[] = {
        {{417, 418, 417, 418}, 2, 835},
        {{417, 418, 419, 420, 421}, 0, 0},
        {{417, 417, 417}, 1, 417},
        {{417, 418, 418, 417, 418, 418, 417}, 3, 1253},
        {{1, 2, 3, 4, 1, 2, 3, 4, 1}, 4, 10},
        {{5, -1, 5, -7, 5}, 1, 5},  // negative values are ignored
        {{}, 1, 0},
    };
    for (const auto& c : cases) {
        CSequenceDetector d;
        for (SInt32 v : c.values)
            d += v;
        EXPECT_EQ(c.length, d.GetLength()) << c.values.size();
        EXPECT_EQ(c.sum, d.GetSum()) << c.values.size();
    }
    // Three values are enough for a period of two, since the third equals the first. GetValue
    // indexes into the period, so index 2 is already outside it although three values were added.
    CSequenceDetector d;
    for (SInt32 v : {417, 418, 417})
        d += v;
    EXPECT_EQ(417, d.GetValue(0));
    EXPECT_EQ(418, d.GetValue(1));
    EXPECT_EQ(-1, d.GetValue(2));  // beyond the period
}

TEST(Mp3MeanValue, KeepsCountSumExtremesAndEquality) {
    CMeanValue m;
    // With nothing added the mean is 0, so the empty count must not be used as a divisor.
    EXPECT_EQ(0, m.GetMean());
    for (SInt32 v : {128000, 160000, 96000})
        m += v;
    EXPECT_EQ(3, m.GetCount());
    EXPECT_EQ(384000, m.GetSum());
    EXPECT_EQ(128000, m.GetMean());
    EXPECT_EQ(96000, m.GetMin());
    EXPECT_EQ(160000, m.GetMax());
    EXPECT_FALSE(m.IsAllEqual());
    // Without the reset the earlier extremes, 96000 and 160000, would remain and the two equal
    // values could not make IsAllEqual true.
    m.Reset();
    m += 7;
    m += 7;
    EXPECT_TRUE(m.IsAllEqual());
    // The sum does not wrap over a long series of bit rates.
    for (int i = 0; i < 100000; ++i)
        m += 320000;
    EXPECT_EQ(100002, m.GetCount());
    // The 14 is the two sevens added before the loop. The total is about 32 thousand million, far
    // above what 32 bits hold, so the sum has to be kept in 64 bits.
    EXPECT_EQ(SInt64{320000} * 100000 + 14, m.GetSum());
}

TEST(Mp3WaveFormat, IsStoredLittleEndian) {
    tagMPEGLAYER3WAVEFORMAT f;
    f.wFormatTag = 0x55;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.nAvgBytesPerSec = 16000;
    f.fdwFlags = 0x120;
    f.nBlockSize = 417;
    uint8_t bytes[kMpegLayer3WaveFormatSize];
    StoreMpegLayer3WaveFormat(f, bytes);
    // The low byte of the tag comes first. The later offsets, 4 for the rate, 20 for the flags and
    // 24 for the block size, are fixed places in the stored record and do not depend on how the
    // compiler lays out the struct.
    EXPECT_EQ(0x55, bytes[0]);
    EXPECT_EQ(0, bytes[1]);
    EXPECT_EQ(44100u, LoadLE32(bytes + 4));
    EXPECT_EQ(0x120u, LoadLE32(bytes + 20));
    EXPECT_EQ(417u, LoadLE16(bytes + 24));
    // Compared in stored form: the record's padding holds nothing.
    uint8_t again[kMpegLayer3WaveFormatSize];
    StoreMpegLayer3WaveFormat(LoadMpegLayer3WaveFormat(bytes), again);
    EXPECT_EQ(0, std::memcmp(bytes, again, sizeof bytes));
}

// First-frame offset, frame count and bytes equal ffprobe's packets; the info frame of the VBR
// stream, which ffprobe does not list, is a frame of the scan.
TEST(Mp3Scan, FramesEqualFfprobesPackets) {
    const struct {
        const char* name;
        bool infoFrame;
    } cases[] = {
        {"cbr128_44k.mp3", false}, {"mpeg2_22k.mp3", false}, {"mpeg25_8k_mono.mp3", false},
        {"crc.mp3", false},        {"vbr_xing.mp3", true},   {"id3v23.mp3", false},
        {"id3v24.mp3", false},     {"two_id3v2.mp3", false}, {"comm_plain.mp3", false},
        {"vbri.mp3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mp3Fixture f = LoadMp3Fixture(c.name);
        const auto packets = f.Packets();
        // packets[0] is read below, so an empty list has to end the test here.
        ASSERT_FALSE(packets.empty());
        const ScanResult r = Scan(f.bytes);
        // A failed scan returns -1, which has to be caught before the offset is cast to an
        // unsigned type below.
        ASSERT_GE(r.offset, 0);
        if (c.infoFrame) {
            // The info frame is 417 bytes long and sits directly before ffprobe's first packet.
            // The scan therefore starts 417 bytes earlier, counts one frame more and covers 417
            // bytes more.
            EXPECT_EQ(packets[0].offset - 417, static_cast<uint64_t>(r.offset));
            EXPECT_EQ(static_cast<SInt32>(packets.size()) + 1, r.frames);
            EXPECT_EQ(PacketBytes(f) + 417, r.scanned);
        } else {
            EXPECT_EQ(packets[0].offset, static_cast<uint64_t>(r.offset));
            EXPECT_EQ(static_cast<SInt32>(packets.size()), r.frames);
            EXPECT_EQ(PacketBytes(f), r.scanned);
        }
        EXPECT_EQ(static_cast<UInt32>(f.probe["sample_rate"].asInt()), r.format.nSamplesPerSec);
        EXPECT_EQ(f.probe["channels"].asInt(), r.format.nChannels);
    }
}

TEST(Mp3Scan, FillsTheWaveFormat) {
    // One scan and the fields it must fill. Without computeBlockSize the block size stays 1; with
    // it, it is the unpadded frame length, for example 144 x 128000 / 44100 = 417.9, cut to 417.
    // The bytes per second are the bit rate over 8, so 128000 gives 16000.
    struct Expect {
        const char* name;
        bool computeBlockSize;
        bool variablePacketOption;
        UInt32 flags;
        UInt16 blockSize;
        UInt16 framesPerBlock;
        UInt32 bytesPerSecond;
    };
    const Expect cases[] = {
        // 128 kbit/s at 44.1 kHz: 417 or 418 bytes, padding alternating.
        {"cbr128_44k.mp3", false, false, kMpegLayer3CrcNever, 1, 1, 16000},
        {"cbr128_44k.mp3", true, false, kMpegLayer3CrcNever, 417, 1, 16000},
        {"cbr128_44k.mp3", false, true, kMpegLayer3CrcNever | kMpegLayer3VariablePackets, 1, 1, 16000},
        {"crc.mp3", true, false, kMpegLayer3CrcAlways, 417, 1, 16000},
        // MPEG-2 at 22.05 kHz: x72.
        {"mpeg2_22k.mp3", true, false, kMpegLayer3CrcNever, 208, 1, 8000},
        // MPEG-2.5 at 8 kHz, 16 kbit/s: 144 bytes, never padded.
        {"mpeg25_8k_mono.mp3", true, false, kMpegLayer3CrcNever | kMpegLayer3PaddingNever, 144, 1, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.computeBlockSize ? " computed" : "") +
                     (c.variablePacketOption ? " variable" : ""));
        const ScanResult r =
            Scan(LoadMp3Fixture(c.name).bytes, c.computeBlockSize, true, c.variablePacketOption);
        ASSERT_GE(r.offset, 0);
        EXPECT_EQ(kWaveFormatMpegLayer3, r.format.wFormatTag);
        EXPECT_EQ(1, r.format.nBlockAlign);
        EXPECT_EQ(0, r.format.wBitsPerSample);
        EXPECT_EQ(12, r.format.cbSize);
        EXPECT_EQ(1, r.format.wID);
        EXPECT_EQ(0, r.format.nCodecDelay);
        // The whole flag word is compared, so a flag set in excess fails as well as a missing one.
        // The 44.1 kHz stream mixes padded and unpadded frames and carries no padding flag; at 8
        // kHz, 72 x 16000 / 8000 is exactly 144, and PaddingNever is set.
        EXPECT_EQ(c.flags, r.format.fdwFlags);
        EXPECT_EQ(c.blockSize, r.format.nBlockSize);
        EXPECT_EQ(c.framesPerBlock, r.format.nFramesPerBlock);
        EXPECT_EQ(c.bytesPerSecond, r.format.nAvgBytesPerSec);
    }
}

TEST(Mp3Scan, VariableBitRatesNeedAVariablePacketCapableSoundManager) {
    const std::vector<uint8_t> bytes = LoadMp3Fixture("vbr_xing.mp3").bytes;
    const ScanResult capable = Scan(bytes, true, true);
    EXPECT_EQ(0, capable.offset);
    EXPECT_TRUE(capable.format.fdwFlags & kMpegLayer3VariablePackets);
    // The same bytes and options with only vbrCapable turned off, so the refusal can come from
    // nothing else.
    const ScanResult old = Scan(bytes, true, false);
    EXPECT_EQ(-1, old.offset);
    EXPECT_EQ(capable.frames, old.frames);  // the counts are given either way
}

// Bit rates that repeat with a period of two: one block of two frames, their mean bit rate.
TEST(Mp3Scan, APeriodOfBitRatesMakesABlock) {
    const std::vector<uint8_t> cbr = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    // 44.1 kHz frames of 128 and 160 kbit/s, unpadded: 417 and 522 bytes.
    std::vector<uint8_t> stream;
    for (int i = 0; i < 8; ++i) {
        // The upper four bits are the bit rate index: 9 is 128 kbit/s and 10 is 160 kbit/s for
        // MPEG-1 Layer III. The lengths follow from it: 144 x 160000 / 44100 = 522.4, cut to 522.
        const uint8_t index = i % 2 ? 0xA0 : 0x90;
        const size_t length = i % 2 ? 522 : 417;
        const size_t start = stream.size();
        // resize fills the new frame with zeros, so beyond the four header bytes there is nothing
        // that could pass for a sync word.
        stream.resize(start + length);
        stream[start] = 0xFF;
        // The second byte says MPEG-1 Layer III without a CRC, which is why CrcNever is expected
        // below.
        stream[start + 1] = 0xFB;
        stream[start + 2] = index;  // 44.1 kHz, no padding
        stream[start + 3] = 0x44;
    }
    const ScanResult r = Scan(stream, true);
    ASSERT_EQ(0, r.offset);
    EXPECT_EQ(8, r.frames);
    // The block is one full period, 417 + 522 = 939 bytes in two frames, and its rate is the mean,
    // 144000 bit/s or 18000 bytes per second.
    EXPECT_EQ(417 + 522, r.format.nBlockSize);
    EXPECT_EQ(2, r.format.nFramesPerBlock);
    EXPECT_EQ((128000 + 160000) / 2 / 8, static_cast<int>(r.format.nAvgBytesPerSec));
    EXPECT_EQ(kMpegLayer3PaddingNever | kMpegLayer3CrcNever, r.format.fdwFlags);
}

TEST(Mp3Scan, RejectsWhatIsNoLayerIIIStream) {
    const std::vector<uint8_t> cbr = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    // A valid first frame followed by noise: a single header is not taken as a stream unless
    // another frame follows where it ends, and the lone frame is not counted either.
    std::vector<uint8_t> oneFrame(cbr.begin(), cbr.begin() + 417);
    const std::vector<uint8_t> noise = RandomBytes(12000, 3);
    oneFrame.insert(oneFrame.end(), noise.begin(), noise.end());
    std::vector<uint8_t> twoFrames(cbr.begin(), cbr.begin() + 417 + 418);

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        SInt32 frames;
    } cases[] = {
        {"layer II", LoadMp3Fixture("layer2.mp2").bytes, 0},
        {"one frame and garbage", oneFrame, 0},
        {"garbage", noise, 0},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        const ScanResult r = Scan(c.bytes, true);
        EXPECT_EQ(-1, r.offset) << c.what;
        EXPECT_EQ(c.frames, r.frames) << c.what;
    }
    // Two whole frames are the smallest stream accepted here, with the second ending exactly at
    // the end of the buffer.
    const ScanResult two = Scan(twoFrames, true);
    EXPECT_EQ(0, two.offset);
    EXPECT_EQ(2, two.frames);
}

// Only the bytes given are scanned: a frame cut by the size is not counted.
TEST(Mp3Scan, ReadsOnlyTheGivenBytes) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    const auto packets = f.Packets();
    // The fourth packet's offset is also the length of the first three frames, because this stream
    // begins at byte 0.
    const SInt32 three = static_cast<SInt32>(packets[3].offset);
    std::vector<uint8_t> buffer(16384, 0);
    // Real frames go on past the size given to the scan, so reading too far would find more than
    // three. The copy needs a fixture of at least 16384 bytes.
    std::memcpy(buffer.data(), f.bytes.data(), buffer.size());
    SInt64 scanned = 0;
    SInt32 frames = 0;
    tagMPEGLAYER3WAVEFORMAT format;
    MovieImportGlobalsRecord globals;
    globals.vbrCapable = true;
    // The size takes in 100 bytes of the fourth frame. They must appear neither in the frame count
    // nor in the bytes scanned.
    EXPECT_EQ(0, mp3ScanBufferFormat(&globals, buffer.data(), three + 100, &scanned, &frames, &format, 0));
    EXPECT_EQ(3, frames);
    EXPECT_EQ(three, scanned);
}

TEST(Mp3StuffedFrameSize, EqualsFfprobesPacketSizes) {
    for (const char* name :
         {"cbr128_44k.mp3", "mpeg2_22k.mp3", "mpeg25_8k_mono.mp3", "vbr_xing.mp3", "crc.mp3"}) {
        SCOPED_TRACE(name);
        const Mp3Fixture f = LoadMp3Fixture(name);
        // The expected rate and channel count are passed in, because a header that disagrees with
        // them gives size 0, as the 48000 Hz and one-channel calls below show.
        const UInt32 rate = static_cast<UInt32>(f.probe["sample_rate"].asInt());
        const UInt16 channels = static_cast<UInt16>(f.probe["channels"].asInt());
        for (const auto& p : f.Packets())
            ASSERT_EQ(static_cast<SInt32>(p.size), __GetStuffedFrameSize(&f.bytes[p.offset], rate, channels));
    }
    const std::vector<uint8_t> cbr = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    // Each of these headers differs from a valid one in a single field: Layer II, the reserved
    // sample rate index, bit rate index 0 (free format) and the reserved version. All give 0. Only
    // four bytes exist, so the size must come from the header alone.
    const uint8_t layer2[4] = {0xFF, 0xFD, 0x90, 0x44};
    const uint8_t badRate[4] = {0xFF, 0xFB, 0x9C, 0x44};
    const uint8_t freeFormat[4] = {0xFF, 0xFB, 0x00, 0x44};
    const uint8_t reservedVersion[4] = {0xFF, 0xEB, 0x90, 0x44};
    EXPECT_EQ(0, __GetStuffedFrameSize(cbr.data(), 48000, 2));
    EXPECT_EQ(0, __GetStuffedFrameSize(cbr.data(), 44100, 1));
    EXPECT_EQ(0, __GetStuffedFrameSize(layer2, 44100, 2));
    EXPECT_EQ(0, __GetStuffedFrameSize(badRate, 44100, 2));
    EXPECT_EQ(0, __GetStuffedFrameSize(freeFormat, 44100, 2));
    EXPECT_EQ(0, __GetStuffedFrameSize(reservedVersion, 22050, 2));
}

TEST(Mp3StreamFrames, ReadsTheVbrHeaderElseEstimates) {
    std::vector<uint8_t> xing = LoadMp3Fixture("vbr_xing.mp3").bytes;
    std::vector<uint8_t> noCount = xing;
    // The tag starts at 36 and its big-endian flags at 40, so byte 43 holds the lowest bits, where
    // bit 0 announces a frame count. The stream still counts as variable without it, but the
    // number of frames is then estimated.
    noCount[36 + 7] &= ~1;  // the Xing flags without the frame count
    // A single-channel MPEG-2.5 frame puts its Xing header at 13, clear of a VBRI one at 36.
    std::vector<uint8_t> noCountVbri = LoadMp3Fixture("mpeg25_8k_mono.mp3").bytes;
    std::memcpy(&noCountVbri[13], "Xing", 4);
    // Bit 0 is clear in 0x0E, so this Xing header offers no frame count and the search has to go
    // on to the VBRI header. That one keeps its count 14 bytes after its tag, at 36 + 14 = 50.
    StoreBE32(&noCountVbri[17], 0x0E);
    std::memcpy(&noCountVbri[36], "VBRI", 4);
    StoreBE32(&noCountVbri[50], 77);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        SInt32 frames;
        bool vbr;
    } cases[] = {
        {"Xing", xing, 40, true},
        {"VBRI", LoadMp3Fixture("vbri.mp3").bytes, 1234, true},
        {"Xing without a count", noCount, 110, true},
        {"VBRI after a header without a count", noCountVbri, 77, true},
        {"no header", LoadMp3Fixture("cbr128_44k.mp3").bytes, 110, false},
    };
    for (const auto& c : cases) {
        MovieImportGlobalsRecord g;
        // readBuffer takes a pointer that is not const, so the case is copied; the copy has to
        // outlive the call.
        std::vector<uint8_t> buffer = c.bytes;
        g.readBuffer = reinterpret_cast<Ptr>(buffer.data());
        g.readBufferSize = 8192;
        // The estimate: 1.1 x (100000 / 10000) x 11520 / 1152.
        g.dataSize = 100000;
        g.bytesScanned = 10000;
        g.totalMediaTime = 11520;
        g.samplesPerFrame = 1152;
        SInt32 frames = -1;
        Boolean vbr = false;
        EXPECT_EQ(kErrNone, getStreamFrames(&g, &frames, &vbr)) << c.what;
        EXPECT_EQ(c.frames, frames) << c.what;
        EXPECT_EQ(c.vbr, vbr != 0) << c.what;
    }

    // Nothing to estimate from: 0. A buffer that does not start with a frame: kErrParam.
    MovieImportGlobalsRecord g;
    std::vector<uint8_t> cbr = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    g.readBuffer = reinterpret_cast<Ptr>(cbr.data());
    g.readBufferSize = 8192;
    SInt32 frames = -1;
    // Starts as true so that the false expected below proves the function wrote it.
    Boolean vbr = true;
    EXPECT_EQ(kErrNone, getStreamFrames(&g, &frames, &vbr));
    EXPECT_EQ(0, frames);
    EXPECT_FALSE(vbr);
    // One byte in, the buffer begins with the second header byte and no sync is found at its
    // start; the function does not search ahead for the next frame.
    g.readBuffer = reinterpret_cast<Ptr>(cbr.data() + 1);
    EXPECT_EQ(kErrParam, getStreamFrames(&g, &frames, &vbr));
    // The pointer is back on a real frame, but three bytes are fewer than the four of a frame
    // header, so the size alone causes the refusal.
    g.readBufferSize = 3;
    g.readBuffer = reinterpret_cast<Ptr>(cbr.data());
    EXPECT_EQ(kErrParam, getStreamFrames(&g, &frames, &vbr));
}

}  // namespace
