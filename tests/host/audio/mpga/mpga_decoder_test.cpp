// The kit's decoder: frames against ffmpeg's 16-bit decode, the statuses of damaged frames
// (CRC, missing main data, the concealed gap frames of the sound decompressor), resets, and
// the C interface as the Flash sound code drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/mpga/mp3dec.h"
#include "host/audio/mpga/mpga_decoder.h"
#include "host/core/status.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/requirements.h"

namespace {

struct Decoded {
    std::vector<VYStatus> statuses;               // one per frame written
    std::vector<std::vector<int16_t>> frames;  // native 16-bit samples, interleaved
    VYStatus end = kErrNone;                         // the status that ended the stream
};

// Feeds the bytes in pieces of `piece` and decodes every frame, as a client of the kit does.
Decoded DecodeAll(const std::vector<uint8_t>& bytes, int piece = 1000) {
    Decoded out;
    std::vector<unsigned char> ring(8192);
    CMpgaDecoder decoder(ring.data(), static_cast<int>(ring.size()), 0, 0, 0);
    size_t fed = 0;
    unsigned char pcm[kMpgaMaxFrameOutputBytes];
    for (int guard = 0; guard < 1000000; ++guard) {
        int written = 0;
        const VYStatus s = decoder.DecodeFrame(pcm, sizeof pcm, &written);
        if (written) {
            out.statuses.push_back(s);
            std::vector<int16_t> frame(static_cast<size_t>(written) / 2);
            std::memcpy(frame.data(), pcm, static_cast<size_t>(written));
            out.frames.push_back(std::move(frame));
            continue;
        }
        if (s == kMpgaSyncSearched || s == kMpgaSyncNeedData) {
            if (fed == bytes.size()) {
                decoder.SetInputEof();
                continue;
            }
            const int n = std::min<int>(piece, static_cast<int>(bytes.size() - fed));
            fed += static_cast<size_t>(decoder.Fill(bytes.data() + fed, n));
            continue;
        }
        if (s == kMpgaSyncLost) continue;
        out.end = s;
        break;
    }
    return out;
}

std::vector<int16_t> Flatten(const Decoded& d) {
    std::vector<int16_t> all;
    for (const auto& f : d.frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

bool AllZero(const std::vector<int16_t>& v) {
    for (int16_t s : v) {
        if (s) return false;
    }
    return true;
}

// Against ffmpeg's decode, frame by frame: the same length, at most 2 codes apart, and a
// signal-to-noise ratio of at least 100 dB (about 1 code and 119 dB on these files).
TEST(MpgaDecoder, FramesEqualFfmpegsDecode) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"cbr128_44k.mp3", "mpeg2_22k.mp3", "mpeg25_8k_mono.mp3", "crc.mp3"}) {
        SCOPED_TRACE(name);
        const Mp3Fixture f = LoadMp3Fixture(name);
        const Decoded ours = DecodeAll(f.bytes);
        EXPECT_EQ(ours.end, kMpgaSyncEof);
        std::vector<int16_t> theirs;
        ASSERT_TRUE(FfmpegDecodeS16(f.path, &theirs));
        const std::vector<int16_t> all = Flatten(ours);
        ASSERT_EQ(all.size(), theirs.size());
        ASSERT_EQ(ours.frames.size(), f.Packets().size());
        const int perFrame = static_cast<int>(f.probe["sample_rate"].asInt() > 24000 ? 1152 : 576) *
                             static_cast<int>(f.probe["channels"].asInt());
        double noise = 0;
        int worst = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const int d = std::abs(all[i] - theirs[i]);
            worst = std::max(worst, d);
            noise += double(d) * d;
        }
        for (size_t k = 0; k < ours.frames.size(); ++k) {
            EXPECT_EQ(ours.statuses[k], kErrNone) << k;
            EXPECT_EQ(static_cast<int>(ours.frames[k].size()), perFrame) << k;
        }
        const double psnr = noise ? 10 * std::log10(32767.0 * 32767.0 * all.size() / noise) : 999;
        EXPECT_LE(worst, 2);
        EXPECT_GE(psnr, 100);
        std::printf("%s: %zu frames, at most %d codes apart, %.1f dB\n", name, ours.frames.size(), worst,
                    psnr);
    }
}

// Damaged CRC-protected frames are concealed (silence) and reported; the others decode as before.
TEST(MpgaDecoder, CrcDamageIsReportedAndConcealed) {
    const Mp3Fixture f = LoadMp3Fixture("crc.mp3");
    const Decoded clean = DecodeAll(f.bytes);
    const auto packets = f.Packets();
    struct Case {
        const char* what;
        int frame;
        int byteInFrame;  // 4-5 the CRC word, 6.. the side information
    };
    const Case cases[] = {{"CRC word", 3, 4}, {"side information", 7, 9}, {"last side byte", 12, 6 + 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = f.bytes;
        bytes[packets[c.frame].offset + c.byteInFrame] ^= 0x10;
        const Decoded d = DecodeAll(bytes);
        ASSERT_EQ(d.frames.size(), clean.frames.size());
        for (size_t k = 0; k < d.frames.size(); ++k) {
            if (static_cast<int>(k) == c.frame) {
                EXPECT_EQ(d.statuses[k], kMpgaInfoCrcError);
                EXPECT_TRUE(AllZero(d.frames[k]));
                EXPECT_EQ(d.frames[k].size(), clean.frames[k].size());
            } else if (static_cast<int>(k) < c.frame) {
                EXPECT_EQ(d.statuses[k], kErrNone) << k;
                EXPECT_EQ(d.frames[k], clean.frames[k]) << k;
            }
        }
    }
    // The main data after the side information is not covered: the frame decodes.
    std::vector<uint8_t> bytes = f.bytes;
    bytes[packets[5].offset + 6 + 32 + 10] ^= 0x10;
    EXPECT_EQ(DecodeAll(bytes).statuses[5], kErrNone);
}

// The gap frames the sound decompressor feeds for a marked gap: the lowest bit rate, CRC word
// 0xcafe (which never matches), zeros. Each is concealed as one frame of silence.
TEST(MpgaDecoder, GapFramesAreConcealed) {
    struct Case {
        long rate;
        uint32_t header;
        int bytes;
    };
    const Case cases[] = {{44100, 0xFFFA1000, 104}, {48000, 0xFFFA1400, 96}, {32000, 0xFFFA1800, 144},
                          {22050, 0xFFF21000, 26},  {24000, 0xFFF21400, 24}, {16000, 0xFFF21800, 36},
                          {11025, 0xFFE21000, 52},  {12000, 0xFFE21400, 48}, {8000, 0xFFE21800, 72}};
    for (const Case& c : cases) {
        for (bool mono : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rate << (mono ? " mono" : " stereo"));
            const uint32_t header = c.header | (mono ? 0xC0 : 0);
            CMpegHeader h;
            ASSERT_TRUE(h.FromInt(header));
            EXPECT_EQ(h.GetFrameLengthBytes(), c.bytes);
            EXPECT_EQ(h.GetSampleRate(), c.rate);
            std::vector<uint8_t> frame(static_cast<size_t>(c.bytes), 0);
            frame[0] = static_cast<uint8_t>(header >> 24);
            frame[1] = static_cast<uint8_t>(header >> 16);
            frame[2] = static_cast<uint8_t>(header >> 8);
            frame[3] = static_cast<uint8_t>(header);
            frame[4] = 0xCA;
            frame[5] = 0xFE;
            std::vector<uint8_t> three;
            for (int i = 0; i < 3; ++i)
                three.insert(three.end(), frame.begin(), frame.end());
            const Decoded d = DecodeAll(three);
            ASSERT_EQ(d.frames.size(), 3u);
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(d.statuses[k], kMpgaInfoCrcError);
                EXPECT_EQ(d.frames[k].size(), size_t(h.GetSamplesPerFrame()) * (mono ? 1 : 2));
                EXPECT_TRUE(AllZero(d.frames[k]));
            }
            EXPECT_EQ(d.end, kMpgaSyncEof);
        }
    }
}

// A frame whose main data begins in frames the decoder never saw (a stream taken up in the
// middle, or after a reset) is concealed and reported; once the reservoir holds enough, the
// frames decode as in the whole stream.
TEST(MpgaDecoder, MissingMainDataIsReportedAfterAMidStreamStartOrReset) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    const auto packets = f.Packets();
    const Decoded whole = DecodeAll(f.bytes);
    // The frames from 10 on, fed from their own start.
    std::vector<int> begins;
    for (const auto& p : packets) {
        CMpegHeader h;
        h.FromInt((uint32_t(f.bytes[p.offset]) << 24) | (f.bytes[p.offset + 1] << 16) |
                  (f.bytes[p.offset + 2] << 8) | f.bytes[p.offset + 3]);
        begins.push_back(MpegLayer3MainDataBegin(h, f.bytes.data() + p.offset, static_cast<int>(p.size)));
    }
    ASSERT_GT(begins[10], 0) << "the fixture's frame 10 takes main data from before it";
    const std::vector<uint8_t> tail(f.bytes.begin() + static_cast<long>(packets[10].offset), f.bytes.end());
    const Decoded cut = DecodeAll(tail);
    ASSERT_EQ(cut.frames.size(), packets.size() - 10);
    EXPECT_EQ(cut.statuses[0], kMpgaInfoNoMainData);
    EXPECT_TRUE(AllZero(cut.frames[0]));
    // Once the frames fed hold the main data a frame begins with, it decodes; from the frame
    // after it (the output of a frame overlaps the one before) as in the whole stream.
    size_t firstWhole = 1;
    while (firstWhole < cut.frames.size() && cut.statuses[firstWhole] != kErrNone)
        ++firstWhole;
    ASSERT_LT(firstWhole, cut.frames.size());
    for (size_t k = firstWhole; k < cut.statuses.size(); ++k) {
        EXPECT_EQ(cut.statuses[k], kErrNone) << k;
        if (k > firstWhole) {
            EXPECT_EQ(cut.frames[k], whole.frames[k + 10]) << k;
        }
    }
}

// A reset drops what the ring holds: the next frames come from what is fed after it, and a
// frame taking main data from before the reset is concealed.
TEST(MpgaDecoder, ResetStartsAFreshSync) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    const auto packets = f.Packets();
    std::vector<unsigned char> ring(8192);
    CMpgaDecoder decoder(ring.data(), static_cast<int>(ring.size()), 0, 0, 0);
    unsigned char pcm[kMpgaMaxFrameOutputBytes];
    int written = 0;
    ASSERT_EQ(decoder.Fill(f.bytes.data(), 8192), 8192);
    EXPECT_EQ(decoder.GetInputFree(), 0);
    EXPECT_EQ(decoder.DecodeFrame(pcm, sizeof pcm, &written), kErrNone);
    EXPECT_EQ(written, 4608);
    EXPECT_EQ(decoder.GetStreamInfo().frameLengthBits, 417 * 8);
    EXPECT_EQ(decoder.GetStreamInfo().sampleRate, 44100);
    EXPECT_EQ(decoder.GetStreamInfo().channels, 2);
    EXPECT_EQ(decoder.GetInputLeft(), 8192 - 417);
    decoder.Reset();
    EXPECT_EQ(decoder.GetInputLeft(), 0);
    EXPECT_EQ(decoder.GetInputFree(), 8192);
    EXPECT_EQ(decoder.DecodeFrame(pcm, sizeof pcm, &written), kMpgaSyncSearched);
    // Fed from frame 12 on (main data from before it), then everything after.
    size_t at = packets[12].offset;
    at += static_cast<size_t>(decoder.Fill(f.bytes.data() + at, static_cast<int>(f.bytes.size() - at)));
    const VYStatus first = decoder.DecodeFrame(pcm, sizeof pcm, &written);
    EXPECT_EQ(first, kMpgaInfoNoMainData);
    EXPECT_EQ(written, 4608);
    EXPECT_EQ(decoder.GetInputLeft(), static_cast<int>(at - packets[13].offset));
}

TEST(MpgaDecoder, AnOutputTooSmallTakesNothing) {
    const Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    std::vector<unsigned char> ring(8192);
    CMpgaDecoder decoder(ring.data(), static_cast<int>(ring.size()), 0, 0, 0);
    decoder.Fill(f.bytes.data(), 4000);
    unsigned char pcm[kMpgaMaxFrameOutputBytes];
    int written = -1;
    EXPECT_EQ(decoder.DecodeFrame(pcm, 4607, &written), kMpgaErrBufferTooSmall);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(decoder.GetInputLeft(), 4000);
    EXPECT_EQ(decoder.DecodeFrame(pcm, 4608, &written), kErrNone);
    EXPECT_EQ(written, 4608);
    // Output options the decoder does not make are refused.
    CMpgaDecoder half(ring.data(), static_cast<int>(ring.size()), 1, 0, 0);
    half.Fill(f.bytes.data(), 4000);
    EXPECT_EQ(half.DecodeFrame(pcm, sizeof pcm, &written), kMpgaErrNotReady);
}

// The C interface as the Flash sound code drives it: decode until asked for input, feed what
// the decoder can take, mark the end, and take frames until the end of the stream.
TEST(Mp3dec, DecodesAStreamAsTheFlashSoundCodeFeedsIt) {
    const Mp3Fixture f = LoadMp3Fixture("mpeg2_22k.mp3");
    const Decoded reference = DecodeAll(f.bytes);
    MP3DEC_HANDLE d = nullptr;
    ASSERT_EQ(mp3decOpen(&d, 0, 0, 0), kErrNone);
    ASSERT_NE(d, nullptr);
    int free = 0;
    EXPECT_EQ(mp3decGetInputFree(d, &free), kErrNone);
    EXPECT_EQ(free, kMp3decInputBufferSize);
    std::vector<int16_t> all;
    size_t position = 0;
    unsigned char pcm[8192];
    VYStatus s = kErrNone;
    for (int guard = 0; guard < 100000; ++guard) {
        int produced = 0;
        s = mp3decDecode(d, pcm, sizeof pcm, &produced);
        if (s == kErrNone || s == kMpgaInfoCrcError || s == kMpgaInfoNoMainData) {
            const size_t n = static_cast<size_t>(produced) / 2;
            const size_t old = all.size();
            all.resize(old + n);
            std::memcpy(all.data() + old, pcm, n * 2);
            continue;
        }
        if (s == kMpgaSyncSearched || s == kMpgaSyncNeedData) {
            ASSERT_EQ(mp3decGetInputFree(d, &free), kErrNone);
            const int count = std::min<int>(free, static_cast<int>(f.bytes.size() - position));
            int taken = 0;
            ASSERT_EQ(mp3decFill(d, f.bytes.data() + position, count, &taken), kErrNone);
            position += static_cast<size_t>(taken);
            if (taken == 0) {
                ASSERT_EQ(mp3decSetInputEof(d), kErrNone);
            }
            continue;
        }
        break;
    }
    EXPECT_EQ(s, kMpgaSyncEof);
    EXPECT_EQ(all, Flatten(reference));
    EXPECT_EQ(mp3decReset(d), kErrNone);
    EXPECT_EQ(mp3decGetInputFree(d, &free), kErrNone);
    EXPECT_EQ(free, kMp3decInputBufferSize);
    EXPECT_EQ(mp3decClose(d), kErrNone);
}

TEST(Mp3dec, ChecksHandlesAndArguments) {
    MP3DEC_HANDLE d = nullptr;
    EXPECT_EQ(mp3decOpen(nullptr, 0, 0, 0), kMp3decErrNullArgument);
    ASSERT_EQ(mp3decOpen(&d, 0, 0, 0), kErrNone);
    int value = 0;
    unsigned char byte = 0;
    EXPECT_EQ(mp3decGetInputFree(d, nullptr), kMp3decErrNullArgument);
    EXPECT_EQ(mp3decFill(d, &byte, 1, nullptr), kMp3decErrNullArgument);
    EXPECT_EQ(mp3decFill(d, nullptr, 1, &value), kMp3decErrNullArgument);
    EXPECT_EQ(mp3decFill(d, &byte, -1, &value), kMp3decErrNullArgument);
    EXPECT_EQ(mp3decFill(d, nullptr, 0, &value), kErrNone);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mp3decDecode(d, &byte, 1, nullptr), kMp3decErrNullArgument);
    // More than the input buffer holds: it takes what fits.
    std::vector<unsigned char> lots(10000, 0);
    EXPECT_EQ(mp3decFill(d, lots.data(), 10000, &value), kErrNone);
    EXPECT_EQ(value, kMp3decInputBufferSize);
    EXPECT_EQ(mp3decClose(d), kErrNone);
    // A closed handle, another made after it, and a handle no open made are all refused.
    MP3DEC_HANDLE other = nullptr;
    ASSERT_EQ(mp3decOpen(&other, 0, 0, 0), kErrNone);
    MP3DEC_HANDLE foreign = reinterpret_cast<MP3DEC_HANDLE>(&value);
    for (MP3DEC_HANDLE bad : {d, foreign, static_cast<MP3DEC_HANDLE>(nullptr)}) {
        EXPECT_EQ(mp3decReset(bad), kMp3decErrInvalidHandle);
        EXPECT_EQ(mp3decGetInputFree(bad, &value), kMp3decErrInvalidHandle);
        EXPECT_EQ(mp3decFill(bad, &byte, 1, &value), kMp3decErrInvalidHandle);
        EXPECT_EQ(mp3decSetInputEof(bad), kMp3decErrInvalidHandle);
        EXPECT_EQ(mp3decDecode(bad, &byte, 1, &value), kMp3decErrInvalidHandle);
        EXPECT_EQ(mp3decClose(bad), kMp3decErrInvalidHandle);
    }
    EXPECT_EQ(mp3decClose(other), kErrNone);
    EXPECT_EQ(mp3decOpen(&d, 1, 0, 0), kMpgaErrNotReady);
    EXPECT_EQ(d, nullptr);
}

}  // namespace
