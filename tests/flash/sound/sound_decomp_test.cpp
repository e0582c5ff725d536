// The sound decompressors against outside decoders: SWF ADPCM made by ffmpeg and by the fixture
// kit (2-5 bits, mono and stereo, 1, 4096, 4097 and more frames) against ffmpeg's adpcm_swf
// decoder, sample for sample, whole and after skips of whole blocks; MP3 DefineSounds against
// mpg123 (the library under the decoder kit) after the sound's seek count and within a few units
// of ffmpeg's decoder; PCM in both byte orders; reads past the stored data; the decoder's failure.
// Fixtures: tests/data/flash/make_fixtures.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "flash/sound/sound_decomp.h"
#include "flash/swf/sparser.h"
#include "host/audio/mpga/mp3dec.h"
#include "host/audio/mpga/mpeg_header.h"

namespace {

using flash::CSound;

// The path of a sound fixture (built by appending: GCC's bounds warning misfires on a chain of +).
std::string FixturePath(const char* name, const char* ext) {
    std::string path = VISTREL_TEST_DATA;
    path.append("/flash/sound/");
    path.append(name);
    path.append(ext);
    return path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int16_t> ReadS16(const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    std::vector<int16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

// The first DefineSound of a SWF file: its format, count, seek and data (in a buffer of exactly
// the data's size, so that a read past it is a fault the sanitizer sees).
struct SoundFixture {
    std::vector<uint8_t> file;
    std::unique_ptr<uint8_t[]> data;
    CSound sound{};
    std::vector<int16_t> reference;
};

SoundFixture LoadSound(const char* name) {
    SoundFixture f;
    f.file = ReadFile(FixturePath(name, ".swf"));
    f.reference = ReadS16(FixturePath(name, ".s16"));
    f.sound.Init();
    if (f.file.size() < 21) return f;
    flash::SParser p;
    p.Attach(f.file.data(), 8, static_cast<int32_t>(f.file.size()));
    flash::SRECT frame;
    p.GetRect(&frame);
    p.GetWord();
    p.GetWord();
    for (;;) {
        p.tagEnd = static_cast<int32_t>(f.file.size());
        const int code = p.GetTag(static_cast<long>(f.file.size()));
        if (code <= 0) break;
        if (code == 14) {
            p.GetWord();
            f.sound.format = p.GetByte();
            f.sound.sampleCount = static_cast<int32_t>(p.GetDWord());
            if ((f.sound.format & 0xF0) == flash::kVYSoundCodingMP3) f.sound.seekSamples = static_cast<int16_t>(p.GetWord());
            const int32_t n = p.tagEnd - p.position;
            f.data.reset(new uint8_t[static_cast<size_t>(n)]);
            p.GetData(f.data.get(), n);
            f.sound.samples = f.data.get();
            f.sound.dataLength = n;
            break;
        }
        p.position = p.tagEnd;
    }
    return f;
}

std::unique_ptr<flash::CSoundDecomp> Decomp(const CSound& s) {
    return std::unique_ptr<flash::CSoundDecomp>(flash::CreateDecompressor(static_cast<int>(s.format & 0xF0)));
}

// Decodes `frames` frames in chunks of random sizes.
std::vector<int16_t> DecodeChunked(flash::CSoundDecomp* d, int channels, long frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> out(static_cast<size_t>(frames * channels));
    long done = 0;
    while (done < frames) {
        const long n = std::min<long>(frames - done, 1 + static_cast<long>(rng() % 3000));
        d->Decompress(out.data() + done * channels, n);
        done += n;
    }
    return out;
}

// The first i below n where got[i] differs from want[from + i]; -1 when none.
long FirstDifference(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t from, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (i >= got.size() || from + i >= want.size() || got[i] != want[from + i]) return static_cast<long>(i);
    }
    return -1;
}

const char* const kAdpcmFixtures[] = {
    "adpcm-ff-mono", "adpcm-ff-stereo", "adpcm-kit-2b-mono-4096", "adpcm-kit-2b-stereo-8193",
    "adpcm-kit-3b-mono-5000", "adpcm-kit-3b-stereo-4097", "adpcm-kit-4b-mono-1",
    "adpcm-kit-5b-mono-12288", "adpcm-kit-5b-stereo-9000",
};

TEST(SoundDecompTest, CreateDecompressorByCoding) {
    struct Case {
        int coding;
        bool made;
    };
    for (const Case& c : {Case{0x00, true}, Case{0x10, true}, Case{0x20, true}, Case{0x30, true},
                          Case{0x40, false}, Case{0x60, false}, Case{0xF0, false}}) {
        std::unique_ptr<flash::CSoundDecomp> d(flash::CreateDecompressor(c.coding));
        EXPECT_EQ(c.made, d != nullptr) << c.coding;
    }
    EXPECT_EQ(4, flash::SoundBytesPerFrame(0x0F));
    EXPECT_EQ(1, flash::SoundBytesPerFrame(0x00));
    EXPECT_EQ(11025, flash::kRateTable[1]);
    EXPECT_EQ(2048 >> flash::kRateShiftTable[1], 512);
}

TEST(SoundDecompTest, AdpcmEqualsFfmpegSampleForSample) {
    for (const char* name : kAdpcmFixtures) {
        SCOPED_TRACE(name);
        SoundFixture f = LoadSound(name);
        ASSERT_NE(nullptr, f.sound.samples);
        const int channels = flash::SoundChannels(f.sound.format);
        ASSERT_EQ(f.reference.size(), static_cast<size_t>(f.sound.sampleCount) * channels);
        auto d = Decomp(f.sound);
        d->Setup(&f.sound, 1);
        const std::vector<int16_t> got = DecodeChunked(d.get(), channels, f.sound.sampleCount, 7);
        EXPECT_EQ(-1, FirstDifference(got, f.reference, 0, got.size()));
        // Set up again, the sound restarts from its first frame.
        d->Setup(&f.sound, 1);
        const std::vector<int16_t> again = DecodeChunked(d.get(), channels, f.sound.sampleCount, 11);
        EXPECT_EQ(got, again);
    }
}

TEST(SoundDecompTest, AdpcmSkipsWholeBlocksByTheirBits) {
    for (const char* name : {"adpcm-ff-mono", "adpcm-ff-stereo", "adpcm-kit-5b-mono-12288", "adpcm-kit-2b-stereo-8193"}) {
        SCOPED_TRACE(name);
        SoundFixture f = LoadSound(name);
        const int channels = flash::SoundChannels(f.sound.format);
        for (long k = 1; k * 4096 < f.sound.sampleCount; ++k) {
            auto d = Decomp(f.sound);
            d->Setup(&f.sound, 1);
            d->Decompress(nullptr, 4096 * k);
            auto* a = static_cast<flash::CAdpcmDecomp*>(d.get());
            const int bits = a->codeBits;
            // The 2-bit size, then k blocks of 22 + 4095 codes per channel.
            EXPECT_EQ(2 + k * (22 + 4095 * bits) * channels, a->dataPosition * 8 - a->bitCount);
            const long rest = f.sound.sampleCount - 4096 * k;
            const std::vector<int16_t> got = DecodeChunked(d.get(), channels, rest, 3);
            EXPECT_EQ(-1, FirstDifference(got, f.reference, static_cast<size_t>(4096 * k * channels), got.size())) << k;
        }
        // Skipping a part of a block decodes it: skip 100 then decode equals decode and drop 100.
        auto d = Decomp(f.sound);
        d->Setup(&f.sound, 1);
        d->Decompress(nullptr, 100);
        std::vector<int16_t> got(static_cast<size_t>(500 * channels));
        d->Decompress(got.data(), 500);
        EXPECT_EQ(-1, FirstDifference(got, f.reference, static_cast<size_t>(100 * channels), got.size()));
    }
}

TEST(SoundDecompTest, AdpcmFramesPastTheDataAreSilence) {
    SoundFixture f = LoadSound("adpcm-kit-3b-stereo-4097");
    auto d = Decomp(f.sound);
    d->Setup(&f.sound, 1);
    // Far more frames than stored: the stored ones as decoded, the rest 0, nothing read beyond.
    const long asked = f.sound.sampleCount + 20000;
    std::vector<int16_t> got(static_cast<size_t>(asked * 2), 0x5555);
    d->Decompress(got.data(), asked);
    EXPECT_EQ(-1, FirstDifference(got, f.reference, 0, f.reference.size()));
    // Frames whose bits lie past the data: the padding bits of the last byte may still hold one.
    for (size_t i = f.reference.size() + 2 * 2; i < got.size(); ++i) ASSERT_EQ(0, got[i]) << i;
    EXPECT_EQ(asked, static_cast<flash::CAdpcmDecomp*>(d.get())->frameCounter);
    d->Decompress(nullptr, 1 << 20);  // skips past the end stay in bounds
    d->Decompress(got.data(), 10);
    EXPECT_EQ(0, got[0]);
}

// ADPCM samples are 16-bit; a format byte claiming 8-bit ones (a fuzz find: the decoder wrote two
// bytes a sample into the caller's buffer of one) gets them as 8-bit unsigned samples.
TEST(SoundDecompTest, AdpcmUnderAnEightBitFormatWritesBytes) {
    SoundFixture f = LoadSound("adpcm-kit-3b-stereo-4097");
    f.sound.format &= ~static_cast<uint32_t>(flash::kVYSound16Bit);
    auto d = Decomp(f.sound);
    d->Setup(&f.sound, 1);
    const size_t n = static_cast<size_t>(f.sound.sampleCount) * 2;
    std::vector<uint8_t> out(n + 8, 0xEE);
    d->Decompress(reinterpret_cast<int16_t*>(out.data()), f.sound.sampleCount);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(static_cast<uint8_t>((f.reference[i] >> 8) + 128), out[i]) << i;
    EXPECT_EQ(0xEE, out[n]);
}

TEST(SoundDecompTest, PcmByteOrdersSkipsAndTheStoredEnd) {
    std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    struct Case {
        uint32_t format;
        std::vector<uint8_t> want;  // 3 frames from frame 1, then silence for 2 more frames
    };
    const Case cases[] = {
        // Coding 0, 16-bit stereo: no swapping; 10 bytes hold two frames of 4 bytes.
        {0x03, {5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Coding 3, 16-bit mono: little-endian samples come out in this machine's order (swapped
        // only on a big-endian one).
        {0x32, std::endian::native == std::endian::little ? std::vector<uint8_t>{3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0}
                                                          : std::vector<uint8_t>{4, 3, 6, 5, 8, 7, 10, 9, 0, 0, 0, 0}},
        // Coding 3, 8-bit mono: bytes as they are; silence 128.
        {0x30, {2, 3, 4, 5, 6, 7, 8, 9, 10, 128, 128}},
        // Coding 0, 8-bit stereo: 10 bytes hold 5 frames.
        {0x01, {3, 4, 5, 6, 7, 8, 9, 10, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> data = bytes;
        CSound s{};
        s.format = c.format;
        s.samples = data.data();
        s.dataLength = static_cast<int32_t>(data.size());
        s.sampleCount = 100;
        auto d = Decomp(s);
        d->Setup(&s, 1);
        d->Decompress(nullptr, 1);
        const int bpf = flash::SoundBytesPerFrame(c.format);
        const long frames = static_cast<long>(c.want.size()) / bpf;
        std::vector<uint8_t> out(c.want.size() + 2, 0xEE);
        d->Decompress(reinterpret_cast<int16_t*>(out.data()), frames);
        EXPECT_EQ(c.want, std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(c.want.size())));
        EXPECT_EQ(0xEE, out[c.want.size()]);
        EXPECT_EQ(1 + frames, static_cast<flash::CPCMDecomp*>(d.get())->position);
    }
}

TEST(SoundDecompTest, Mp3EqualsMpg123AfterTheSeekAndNearFfmpeg) {
    for (const char* name : {"mp3-mono", "mp3-stereo"}) {
        SCOPED_TRACE(name);
        SoundFixture f = LoadSound(name);
        ASSERT_NE(nullptr, f.sound.samples);
        const int channels = flash::SoundChannels(f.sound.format);
        auto d = Decomp(f.sound);
        d->Setup(&f.sound, 1);
        const std::vector<int16_t> got = DecodeChunked(d.get(), channels, f.sound.sampleCount, 5);
        const size_t seek = static_cast<size_t>(f.sound.seekSamples) * channels;
        EXPECT_EQ(-1, FirstDifference(got, f.reference, seek, got.size()));
        const std::vector<int16_t> ff =
            ReadS16(FixturePath(name, ".ffmpeg.s16"));
        int worst = 0;
        for (size_t i = 0; i < got.size() && seek + i < ff.size(); ++i) worst = std::max(worst, std::abs(got[i] - ff[seek + i]));
        EXPECT_LE(worst, 2);
        // Past the stored data: silence.
        std::vector<int16_t> tail(4000 * static_cast<size_t>(channels), 0x5555);
        d->Decompress(tail.data(), 4000);
        EXPECT_TRUE(std::all_of(tail.begin() + 2400 * channels, tail.end(), [](int16_t v) { return v == 0; }));
    }
}

// Frames passed over by their headers carry the bit reservoir and the overlap the next frames
// need, so the first frames decoded after such a skip differ from a decode that discarded them;
// from the sixth frame on (576 samples each here) the samples are the same ones at the same places,
// within a unit.
TEST(SoundDecompTest, Mp3SkipByHeadersLandsOnTheDecodedSamples) {
    SoundFixture f = LoadSound("mp3-stereo");
    const int channels = 2;
    const size_t settled = 5 * 576 * channels;
    for (long skip : {100L, 576L * 3, 576L * 7 + 11, 9000L}) {
        SCOPED_TRACE(skip);
        auto d = Decomp(f.sound);
        d->Setup(&f.sound, 1);
        d->Decompress(nullptr, skip);
        std::vector<int16_t> got(4000 * channels);
        d->Decompress(got.data(), 4000);
        const size_t from = static_cast<size_t>(skip * channels);
        if (skip < 576) {
            // Nothing passed over by headers: decoded and discarded, exactly.
            EXPECT_EQ(-1, FirstDifference(got, f.reference, from, got.size()));
            continue;
        }
        // The synthesis filter's history converges to the last bit, but not at once: a few
        // samples stay a unit apart for a while.
        int worst = 0;
        size_t same = 0;
        for (size_t j = settled; j < got.size(); ++j) {
            worst = std::max(worst, std::abs(got[j] - f.reference[from + j]));
            same += got[j] == f.reference[from + j];
        }
        EXPECT_LE(worst, 1);
        EXPECT_GE(same * 100, (got.size() - settled) * 99);
    }
}

TEST(SoundDecompTest, Mp3CorruptHeadersAndADeadDecoder) {
    SoundFixture f = LoadSound("mp3-mono");
    // The header of the fourth frame made unparseable, then free format: the skip walk stops
    // there and hands the bytes to the decoder (it used to loop for ever on a zero length).
    for (uint32_t bad : {0x00000000u, 0xFFF30000u /* free format: bit-rate index 0 */}) {
        SCOPED_TRACE(bad);
        std::vector<uint8_t> data(f.data.get(), f.data.get() + f.sound.dataLength);
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            CMpegHeader h;
            ASSERT_TRUE(h.FromInt(static_cast<unsigned long>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]));
            at += static_cast<size_t>(h.GetFrameLengthBytes());
        }
        for (int i = 0; i < 4; ++i) data[at + static_cast<size_t>(i)] = static_cast<uint8_t>(bad >> (24 - 8 * i));
        CSound s = f.sound;
        s.samples = data.data();
        s.seekSamples = 0;
        auto d = Decomp(s);
        d->Setup(&s, 1);
        d->Decompress(nullptr, 20000);
        std::vector<int16_t> out(500);
        d->Decompress(out.data(), 500);
    }
    // A decoder that fails is closed and the sound is silent from then on.
    auto d = Decomp(f.sound);
    d->Setup(&f.sound, 1);
    auto* m = static_cast<flash::CFhMp3Decomp*>(d.get());
    ASSERT_NE(nullptr, m->decoder);
    mp3decClose(m->decoder);  // the decoder now answers that its handle is bad
    std::vector<int16_t> out(3000, 0x5555);
    d->Decompress(out.data(), 3000);
    EXPECT_EQ(nullptr, m->decoder);
    // Whatever the PCM buffer still held comes first; then silence.
    EXPECT_TRUE(std::all_of(out.begin() + 2048, out.end(), [](int16_t v) { return v == 0; }));
    d->Decompress(out.data(), 3000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
}

}  // namespace
