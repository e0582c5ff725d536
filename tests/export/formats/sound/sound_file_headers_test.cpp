// Sound file headers written through the file data handler, placeholder first and rewritten over
// it with the true sizes, around sample bytes: ffprobe and soxi must read the files back with the
// format, rate, channels, bits and length written. The layouts the exporters rely on (header
// lengths, form and chunk sizes, rounding, the AU formats refused, sizes past 32 bits) are checked
// byte by byte, and AIFF's 80-bit rates against ffmpeg's own AIFF files.
#include "export/formats/sound/sound_file_headers.h"
#include "export/formats/sound/snd_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writer = std::function<VYStatus(DataHandler, SInt32*, SInt64 dataSize)>;

// Writes header (placeholder), samples, an AIFF pad byte when asked, then the header again.
VYStatus WriteSoundFile(const std::string& path, const Writer& writer, const Bytes& samples, bool aiffPad,
                     SInt32* headerLength) {
    // The file is made empty first, so the alias is taken for a file that already exists and the
    // handler starts from zero bytes.
    if (!WriteBinaryFile(path, {})) return kErrParam;
    AliasHandle alias = TestAliasFor(path);
    DataHandler dh = OpenTestDataHandler(FourCC("alis"), reinterpret_cast<Handle>(alias));
    // A handler that could not be opened becomes kErrParam here. Each later step runs only while
    // err is kErrNone, so a failure falls through to the cleanup and is returned.
    VYStatus err = dh ? DataHOpenForWrite(dh) : kErrParam;
    SInt32 offset = 0;
    // The placeholder is written for a data size of 0. The writer moves offset from 0 to the
    // header's end, and that is where the samples go.
    if (err == kErrNone) err = writer(dh, &offset, 0);
    *headerLength = offset;
    if (err == kErrNone && !samples.empty())
        err = DataHWrite(dh, reinterpret_cast<Ptr>(const_cast<uint8_t*>(samples.data())), offset,
                         SInt32(samples.size()), nullptr, 0);
    // AIFF chunks take an even number of bytes. With 1001 sample bytes a zero goes at offset +
    // 1001, but the size given to the second header stays 1001.
    if (err == kErrNone && aiffPad && (samples.size() & 1)) {
        char zero = 0;
        err = DataHWrite(dh, &zero, offset + SInt32(samples.size()), 1, nullptr, 0);
    }
    // The second pass starts at 0 again, over the placeholder, now with the true size.
    SInt32 again = 0;
    if (err == kErrNone) err = writer(dh, &again, SInt64(samples.size()));
    // Both headers must have the same length. A longer one would overwrite the first samples, and
    // a shorter one would leave placeholder bytes before them.
    if (err == kErrNone && again != *headerLength) err = kErrParam;
    if (dh) {
        DataHCloseForWrite(dh);
        CloseComponent(dh);
    }
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

// A stored version-2 description.
Handle V2Description(OSType format, double rate, UInt32 channels, UInt32 bits, UInt32 flags, UInt32 bytesPerPacket,
                     UInt32 framesPerPacket) {
    // The handle starts cleared, so fields not stored below stay zero. Values are big-endian, as
    // in a sound description on disk.
    Handle h = NewHandleClear(72);
    auto* d = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(d, 72);
    StoreBE32(d + 4, format);
    StoreBE16(d + 14, 1);
    StoreBE16(d + 16, 2);
    // The fields from here to offset 32 get the same constants whatever the arguments. A version-2
    // reader must take rate, channels and bits from offset 40 on, so a writer that used the older
    // fields would show 3 channels in the tests.
    StoreBE16(d + 24, 3);
    StoreBE16(d + 26, 16);
    StoreBES16(d + 28, -2);
    StoreBE32(d + 32, 65536);
    StoreBE32(d + 36, 72);
    // The rate is stored as the bit pattern of the double. memcpy moves it into an integer without
    // breaking aliasing rules, and the integer can then be stored big-endian.
    uint64_t bitsOfRate;
    std::memcpy(&bitsOfRate, &rate, 8);
    StoreBE64(d + 40, bitsOfRate);
    StoreBE32(d + 48, channels);
    StoreBE32(d + 52, 0x7F000000);
    StoreBE32(d + 56, bits);
    StoreBE32(d + 60, flags);
    StoreBE32(d + 64, bytesPerPacket);
    StoreBE32(d + 68, framesPerPacket);
    return h;
}

// Splits lines such as "channels=2" at the first '='. Lines without one are dropped, and a
// repeated key keeps its last value. Since the result is a map, the order in which ffprobe prints
// the entries does not matter.
std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

class SoundFileHeaders : public ::testing::Test {
protected:
    // googletest skips the test body after a fatal failure in SetUp, so no test runs on a library
    // that failed to initialize.
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    ScopedTempDir dir;
};

TEST_F(SoundFileHeaders, FfprobeAndSoxiReadWhatWasWritten) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("soxi"), "no ffprobe or soxi on the PATH");
    // Rates for the parameter writers are 16.16 fixed point, the whole hertz in the upper 16 bits.
    // The descriptions carry a double instead.
    const UnsignedFixed r22050 = 22050u << 16, r8000 = 8000u << 16;
    // The two linear PCM descriptions differ in bit 0x2, which marks big-endian samples. It is set
    // for the AIFF case, read back as pcm_s24be, and clear for the WAVE case, read back as
    // pcm_s16le.
    Handle lpcm24 = V2Description(kSoundFormatLPCM, 48000, 2, 24, 0x2 | 0x8 | 0x4, 6, 1);
    Handle lpcmLE16 = V2Description(kSoundFormatLPCM, 44100, 1, 16, 0x4 | 0x8, 2, 1);
    Handle ulawV2 = V2Description(FourCC("ulaw"), 8000, 1, 8, 0, 1, 1);
    // The field bytes counts sample data without header or pad, and frames is the duration ffprobe
    // must report. 4000 bytes of 16-bit stereo are 4000 / 4 = 1000 frames; 680 bytes of stereo
    // 'ima4' are 10 packets of 68 bytes, each 64 frames long, so 640.
    struct Case {
        const char* name;
        const char* extension;
        Writer writer;
        size_t bytes;
        bool aiff;
        bool soxi;  // sox reads the file too (it takes no AIFF-C compression)
        const char* codec;  // ffprobe's codec name
        int rate, channels, bits;  // bits 0: not compared
        long frames;
    } const cases[] = {
        {"AIFF twos 16-bit stereo", "aiff",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             return rSetupAIFFHeader(dh, o, 2, r22050, 16, kSoundFormatTwos, n, 0, nullptr);
         },
         4000, true, true, "pcm_s16be", 22050, 2, 16, 1000},
        {"AIFF 8-bit mono, odd length", "aiff",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             // 1001 one-byte samples put a pad byte at the end of the file. The length read back
             // must still be 1001, which shows that the pad is not counted as sound.
             return rSetupAIFFHeader(dh, o, 1, r8000, 8, kSoundFormatTwos, n, 0, nullptr);
         },
         1001, true, true, "pcm_s8", 8000, 1, 8, 1001},
        {"AIFF-C ulaw", "aifc",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             // 16 is the width of the decoded sound, while mu-law stores one byte a sample. 800
             // bytes must therefore read as 800 frames, not 400.
             return rSetupAIFFHeader(dh, o, 1, r8000, 16, FourCC("ulaw"), n, 0, nullptr);
         },
         800, true, false, "pcm_mulaw", 8000, 1, 0, 800},
        {"AIFF-C alaw stereo", "aifc",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             return rSetupAIFFHeader(dh, o, 2, r8000, 16, FourCC("alaw"), n, 0, nullptr);
         },
         800, true, false, "pcm_alaw", 8000, 2, 0, 400},
        {"AIFF-C ima4 stereo", "aifc",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             return rSetupAIFFHeader(dh, o, 2, r22050, 16, FourCC("ima4"), n, 0, nullptr);
         },
         68 * 10, true, false, "adpcm_ima_qt", 22050, 2, 0, 640},
        {"AIFF from a 24-bit description", "aiff",
         [&](DataHandler dh, SInt32* o, SInt64 n) { return SetupAIFFHeaderV2(dh, o, lpcm24, n); }, 600, true, true,
         "pcm_s24be", 48000, 2, 24, 100},
        {"WAVE 16-bit stereo", "wav",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             // The u suffix matters: 44100 << 16 is 2890137600, which does not fit a signed 32-bit
             // int.
             return SetupWAVHeader(dh, o, 2, 44100u << 16, 16, FourCC("sowt"), n, 0);
         },
         4000, false, true, "pcm_s16le", 44100, 2, 16, 1000},
        {"WAVE from a description", "wav",
         [&](DataHandler dh, SInt32* o, SInt64 n) { return SetupWAVHeaderV2(dh, o, lpcmLE16, n); }, 2000, false,
         true, "pcm_s16le", 44100, 1, 16, 1000},
        {"AU twos 16-bit", "au",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             return SetupAUHeader(dh, o, 2, r22050, 16, kSoundFormatTwos, n, 0);
         },
         4000, false, true, "pcm_s16be", 22050, 2, 16, 1000},
        {"AU ulaw from a description", "au",
         [&](DataHandler dh, SInt32* o, SInt64 n) { return SetupAUHeaderV2(dh, o, ulawV2, n); }, 800, false, true,
         "pcm_mulaw", 8000, 1, 0, 800},
        {"AU alaw", "au",
         [&](DataHandler dh, SInt32* o, SInt64 n) {
             return SetupAUHeader(dh, o, 1, r8000, 8, FourCC("alaw"), n, 0);
         },
         800, false, true, "pcm_alaw", 8000, 1, 0, 800},
    };
    // Several cases share an extension, so the index keeps their file names apart.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Join("f" + std::to_string(index++) + "." + c.extension);
        Bytes samples(c.bytes);
        // The factor 37 is odd, so the pattern runs through all 256 byte values before it repeats:
        // 11, 48, 85 and so on.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 37 + 11);
        SInt32 headerLength = 0;
        ASSERT_EQ(kErrNone, WriteSoundFile(path, c.writer, samples, c.aiff, &headerLength));
        const ToolRun probe = RunCommand("ffprobe -v error -count_packets -show_entries "
                                         "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts "
                                         "-of default=nw=1 " +
                                         ShellQuoted(path));
        ASSERT_EQ(probe.status, 0) << probe.out;
        auto kv = KeyValues(probe.out);
        // Indexing the map with a key ffprobe did not print gives an empty string, so a missing
        // entry shows up as a failed comparison.
        EXPECT_EQ(kv["codec_name"], c.codec);
        EXPECT_EQ(kv["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(kv["channels"], std::to_string(c.channels));
        if (c.bits) {
            EXPECT_EQ(kv["bits_per_sample"], std::to_string(c.bits));
        }
        EXPECT_EQ(kv["duration_ts"], std::to_string(c.frames));
        if (!c.soxi) continue;
        const std::string q = ShellQuoted(path);
        // The three calls print one line each, for example 22050, 2 and 1000. Joined by &&, they
        // give a failing status as soon as one of them fails.
        const ToolRun sox = RunCommand("soxi -r " + q + " && soxi -c " + q + " && soxi -s " + q);
        ASSERT_EQ(sox.status, 0) << sox.out;
        EXPECT_EQ(sox.out, std::to_string(c.rate) + "\n" + std::to_string(c.channels) + "\n" +
                               std::to_string(c.frames) + "\n");
    }
    // The writers in the table capture these handles by reference, so they can be disposed only
    // after the last case has run.
    DisposeHandle(lpcm24);
    DisposeHandle(lpcmLE16);
    DisposeHandle(ulawV2);
}

// The fixtures of tests/data/export (make_fixtures.sh): ffmpeg's own files.
const std::string kFixtures = std::string(VISTREL_TEST_DATA "/export/");

// The sample bytes of an ffmpeg AU or AIFF file: after the AU header, or the payload of 'SSND'
// past its offset and block size.
Bytes SampleBytesOf(const Bytes& file, bool au) {
    // 12 bytes cover the AU fields read below as well as the AIFF form header, so the loads at
    // offsets 4 and 8 stay inside the file.
    if (file.size() < 12) return {};
    if (au) {
        const uint32_t at = LoadBE32(file.data() + 4), size = LoadBE32(file.data() + 8);
        // The offset is checked first so that the subtraction cannot wrap. In a 1000-byte file
        // with samples at 24, a size of 976 passes and 977 gives an empty result.
        if (at > file.size() || size > file.size() - at) return {};
        return Bytes(file.begin() + at, file.begin() + at + size);
    }
    // The walk starts after 'FORM', its size and the form type. The loop condition leaves room for
    // a chunk's 8-byte header, so the subtraction in the size check cannot wrap.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = LoadBE32(file.data() + at + 4);
        if (size > file.size() - at - 8) return {};
        // The payload opens with two 4-byte fields, offset and block size, hence 16 bytes from the
        // chunk's start to the samples. A chunk size of 1009 yields 1001 bytes. Without the test
        // for 8, the start could lie past the end.
        if (std::memcmp(file.data() + at, "SSND", 4) == 0 && size >= 8)
            return Bytes(file.begin() + at + 16, file.begin() + at + 8 + size);
        // An odd chunk is followed by a pad byte its size leaves out: a size of 19 moves on by 8 +
        // 19 + 1 = 28.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Our headers around the sample bytes of ffmpeg's own files: ffprobe reports the same stream as
// for ffmpeg's file and ffmpeg decodes the same samples.
TEST_F(SoundFileHeaders, HeadersAroundFfmpegSamplesReadAsFfmpegsOwnFiles) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    struct Case {
        const char* fixture;
        bool au;
        Writer writer;
    } const cases[] = {
        {"tone_s16be.aiff", false,
         [](DataHandler dh, SInt32* o, SInt64 n) {
             return rSetupAIFFHeader(dh, o, 2, 22050u << 16, 16, kSoundFormatTwos, n, 0, nullptr);
         }},
        {"tone_ima4.aifc", false,
         [](DataHandler dh, SInt32* o, SInt64 n) {
             return rSetupAIFFHeader(dh, o, 2, 22050u << 16, 16, FourCC("ima4"), n, 0, nullptr);
         }},
        {"tone_ulaw.au", true,
         [](DataHandler dh, SInt32* o, SInt64 n) { return SetupAUHeader(dh, o, 1, 8000u << 16, 16, FourCC("ulaw"), n, 0); }},
        {"tone_alaw.au", true,
         [](DataHandler dh, SInt32* o, SInt64 n) { return SetupAUHeader(dh, o, 2, 8000u << 16, 16, FourCC("alaw"), n, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string name = c.fixture;
        // The expected results lie beside each fixture under the same stem: .probe holds ffprobe's
        // report and .md5 the checksum of the decoded samples.
        const std::string stem = kFixtures + name.substr(0, name.rfind('.'));
        const Bytes samples = SampleBytesOf(ReadBinaryFile(kFixtures + name), c.au);
        // A fixture that is absent or has no readable sample chunk ends the test here, before an
        // empty file could be compared.
        ASSERT_FALSE(samples.empty());
        const std::string path = dir.Join("ours" + name.substr(name.rfind('.')));
        SInt32 headerLength = 0;
        ASSERT_EQ(kErrNone, WriteSoundFile(path, c.writer, samples, !c.au, &headerLength));
        const ToolRun probe = RunCommand("ffprobe -v error -count_packets -show_entries "
                                         "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts "
                                         "-of default=nw=1 " +
                                         ShellQuoted(path));
        ASSERT_EQ(probe.status, 0) << probe.out;
        // Whole maps are compared, so an entry that is extra or absent on either side fails as
        // well as a differing value.
        EXPECT_EQ(KeyValues(probe.out), KeyValues(ReadTextFile(stem + ".probe")));
        // A plain shell pipeline returns the status of its last command, here cut. Whether ffmpeg
        // decoded the file is settled by comparing the checksum.
        const ToolRun decode =
            RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f s16le - | md5sum | cut -d' ' -f1");
        ASSERT_EQ(decode.status, 0);
        EXPECT_EQ(decode.out, ReadTextFile(stem + ".md5"));
    }
}

TEST_F(SoundFileHeaders, AiffRatesMatchFfmpeg) {
    for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000}) {
        SCOPED_TRACE(rate);
        const Bytes file = ReadBinaryFile(kFixtures + "rate_" + std::to_string(rate) + ".aiff");
        // 38 is the end of the rate field: 12 for the form header, 8 for the chunk header and 18
        // for the COMM body, whose last 10 bytes are the rate.
        ASSERT_GE(file.size(), 38u);
        size_t comm = 12;  // ffmpeg writes COMM first
        ASSERT_EQ(std::memcmp(file.data() + comm, "COMM", 4), 0);
        uint8_t ours[10];
        StoreExtended80(ours, rate);
        // The rate lies 16 bytes into the chunk, after its 8-byte header, the channels (2), the
        // frame count (4) and the bits (2).
        EXPECT_EQ(Bytes(ours, ours + 10), Bytes(file.begin() + comm + 16, file.begin() + comm + 26));
    }
    uint8_t r44100[10];
    StoreExtended80(r44100, 44100);
    // 44100 is 0xAC44, with its highest set bit at position 15. The exponent is 16383 + 15 =
    // 0x400E, and the mantissa keeps its leading one, so it begins with AC 44.
    EXPECT_EQ(Bytes(r44100, r44100 + 10), (Bytes{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SoundFileHeaders, LayoutsByteByByte) {
    struct Case {
        const char* name;
        Writer writer;
        size_t bytes;
        SInt32 headerLength;
        // AIFF and AU fields are big-endian and WAVE fields little-endian. Four-character codes
        // are compared here for WAVE too, since FourCC puts the first character in the highest
        // byte.
        std::vector<std::pair<size_t, uint32_t>> be32;  // offset, value
        std::vector<std::pair<size_t, uint32_t>> le32;
        std::vector<std::pair<size_t, uint16_t>> le16;
    };
    // Two 12-bit channels fill 24 bits, so a packet is 3 bytes. The two WAVE writers are held to
    // different values at offset 32: 2 from this description, and 3 from the plain parameters,
    // with 8000 * 3 = 24000 at offset 28.
    Handle twelveBit = V2Description(kSoundFormatLPCM, 8000, 2, 12, 0x4, 3, 1);
    // This description and the next differ only in the flag, 0x1 for float and 0x4 for signed
    // integer. The AU writer must choose its encoding from that, as the width is 32 bits in both.
    Handle float32 = V2Description(kSoundFormatLPCM, 8000, 1, 32, 0x1, 4, 1);
    Handle int32 = V2Description(kSoundFormatLPCM, 8000, 1, 32, 0x4, 4, 1);
    const Case cases[] = {
        {"AIFF NONE 16-bit stereo, empty",
         [](DataHandler dh, SInt32* o, SInt64 n) {
             // The header is 12 for the form, 26 for COMM and 16 for SSND, 54 in all. The form
             // size leaves out its own first 8 bytes, giving 46, and SSND counts 8 even without
             // samples.
             return rSetupAIFFHeader(dh, o, 2, 44100u << 16, 16, kSoundFormatNone, n, 0, nullptr);
         },
         0, 54, {{4, 46}, {8, FourCC("AIFF")}, {16, 18}, {22, 0}, {38, FourCC("SSND")}, {42, 8}}, {}, {}},
        {"AIFF-C ORV3 mono 6000 bytes",
         [](DataHandler dh, SInt32* o, SInt64 n) {
             // AIFF-C adds a 12-byte FVER chunk, and COMM grows from 18 to 34: 4 for the
             // compression type and 12 for a Pascal string of 11 characters. The header is thus 12
             // + 12 + 42 + 16 = 82. The 6000 bytes count as 3000 two-byte packets.
             return rSetupAIFFHeader(dh, o, 1, 22050u << 16, 8, kSoundFormat3to1, n, 0, nullptr);
         },
         6000, 82, {{4, 6074}, {8, FourCC("AIFC")}, {12, FourCC("FVER")}, {20, kAIFCVersion1}, {28, 34},
                    {34, 3000}, {50, kSoundFormat3to1}, {54, (11u << 24) | 0x4F5256}, {66, FourCC("SSND")},
                    {70, 6008}}, {}, {}},
        {"AIFF odd data size",
         [](DataHandler dh, SInt32* o, SInt64 n) {
             // The pad byte counts in the form size, 1001 + 1 + 46 = 1048, but not in the SSND
             // size, 1001 + 8 = 1009.
             return rSetupAIFFHeader(dh, o, 1, 8000u << 16, 8, kSoundFormatNone, n, 0, nullptr);
         },
         1001, 54, {{4, 1001 + 8 + 1 + 18 + 20}, {42, 1009}, {22, 1001}}, {}, {}},
        {"WAVE 16-bit stereo 44100",
         [](DataHandler dh, SInt32* o, SInt64 n) {
             // A frame is 2 * 2 = 4 bytes, so the byte rate is 44100 * 4 = 176400. The RIFF size
             // is the file less its first 8 bytes, 1000 + 44 - 8 = 1036.
             return SetupWAVHeader(dh, o, 2, 44100u << 16, 16, 0, n, 0);
         },
         1000, 44, {{0, FourCC("RIFF")}, {36, FourCC("data")}}, {{4, 1036}, {24, 44100}, {28, 176400}, {40, 1000}},
         {{20, 1}, {22, 2}, {32, 4}, {34, 16}}},
        {"WAVE 12-bit stereo description",
         [&](DataHandler dh, SInt32* o, SInt64 n) { return SetupWAVHeaderV2(dh, o, twelveBit, n); }, 0, 44, {}, {},
         {{32, 2}, {34, 12}}},
        {"WAVE 12-bit stereo parameters",
         [](DataHandler dh, SInt32* o, SInt64 n) { return SetupWAVHeader(dh, o, 2, 8000u << 16, 12, 0, n, 0); }, 0,
         44, {}, {{28, 24000}}, {{32, 3}}},
        {"WAVE 22050.5 Hz rounds up", [](DataHandler dh, SInt32* o, SInt64 n) {
             // 0x8000 is one half in 16.16, and the header holds whole hertz, so 22050.5 must
             // become 22051.
             return SetupWAVHeader(dh, o, 1, (22050u << 16) | 0x8000, 16, 0, n, 0);
         },
         0, 44, {}, {{24, 22051}}, {}},
        {"AU 22050.5 Hz description rounds up",
         [](DataHandler dh, SInt32* o, SInt64 n) {
             // WriteSoundFile calls the writer twice, so each call builds and disposes its own
             // description. The result is kept until the handle is gone.
             Handle d = V2Description(FourCC("ulaw"), 22050.5, 1, 8, 0, 1, 1);
             VYStatus err = SetupAUHeaderV2(dh, o, d, n);
             DisposeHandle(d);
             return err;
         },
         10, 24, {{0, FourCC(".snd")}, {4, 24}, {8, 10}, {12, kAuFileMuLaw8}, {16, 22051}, {20, 1}}, {}, {}},
        {"AU twos 8-bit", [](DataHandler dh, SInt32* o, SInt64 n) {
             return SetupAUHeader(dh, o, 1, 8000u << 16, 8, kSoundFormatTwos, n, 0);
         },
         0, 24, {{12, kAuFileLinear8}}, {}, {}},
        {"AU 32-bit float description",
         [&](DataHandler dh, SInt32* o, SInt64 n) { return SetupAUHeaderV2(dh, o, float32, n); }, 0, 24,
         {{12, kAuFileFloat32}}, {}, {}},
        {"AU 32-bit integer description",
         [&](DataHandler dh, SInt32* o, SInt64 n) { return SetupAUHeaderV2(dh, o, int32, n); }, 0, 24,
         {{12, kAuFileLinear32}}, {}, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Join("l" + std::to_string(index++));
        SInt32 headerLength = 0;
        // The pad is asked for in every case, but only the one with 1001 bytes is odd and gets it.
        // The samples are zeros, as only header fields are compared.
        ASSERT_EQ(kErrNone, WriteSoundFile(path, c.writer, Bytes(c.bytes), true, &headerLength));
        EXPECT_EQ(headerLength, c.headerLength);
        const Bytes file = ReadBinaryFile(path);
        // The file may be one pad byte longer than header and samples. This check also keeps the
        // loads below inside the file.
        ASSERT_GE(file.size(), size_t(c.headerLength) + c.bytes);
        for (auto [at, v] : c.be32) EXPECT_EQ(LoadBE32(file.data() + at), v) << at;
        for (auto [at, v] : c.le32) EXPECT_EQ(LoadLE32(file.data() + at), v) << at;
        for (auto [at, v] : c.le16) EXPECT_EQ(LoadLE16(file.data() + at), v) << at;
    }
    DisposeHandle(twelveBit);
    DisposeHandle(float32);
    DisposeHandle(int32);
}

TEST_F(SoundFileHeaders, RefusalsWriteNothing) {
    const SInt64 past32 = SInt64(1) << 32;
    // All fields but the version at offset 16 are zero, so it is a version-1 description to a
    // writer that expects version 2.
    Handle v1 = NewHandleClear(52);
    StoreBE16(*v1 + 16, 1);
    struct Case {
        const char* name;
        Writer writer;
        VYStatus err;
    } const cases[] = {
        {"AU sowt", [](DataHandler dh, SInt32* o, SInt64 n) {
             return SetupAUHeader(dh, o, 2, 8000u << 16, 16, kSoundFormatSowt, n, 0);
         }, kErrParam},
        {"AU past 4 GiB", [&](DataHandler dh, SInt32* o, SInt64) {
             return SetupAUHeader(dh, o, 2, 8000u << 16, 16, kSoundFormatTwos, past32, 0);
         }, kErrValueTooLargeFor32},
        {"WAVE whose RIFF size passes 32 bits", [&](DataHandler dh, SInt32* o, SInt64) {
             // The data size alone fits 32 bits. The 36 header bytes counted in the RIFF size
             // bring the sum to exactly 2^32, one more than the field can hold.
             return SetupWAVHeader(dh, o, 2, 8000u << 16, 16, 0, past32 - 36, 0);
         }, kErrValueTooLargeFor32},
        {"AIFF whose form size passes 32 bits", [&](DataHandler dh, SInt32* o, SInt64) {
             // The data size fits here too, but the form size adds 46, which makes 2^32 + 6.
             return rSetupAIFFHeader(dh, o, 2, 8000u << 16, 16, kSoundFormatNone, past32 - 40, 0, nullptr);
         }, kErrValueTooLargeFor32},
        {"V2 writer given a version-1 description",
         [&](DataHandler dh, SInt32* o, SInt64 n) { return SetupWAVHeaderV2(dh, o, v1, n); }, kErrParam},
    };
    const std::string path = dir.Join("refused");
    ASSERT_TRUE(WriteBinaryFile(path, {}));
    AliasHandle alias = TestAliasFor(path);
    DataHandler dh = OpenTestDataHandler(FourCC("alis"), reinterpret_cast<Handle>(alias));
    ASSERT_NE(dh, nullptr);
    ASSERT_EQ(kErrNone, DataHOpenForWrite(dh));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SInt32 offset = 0;
        // The size passed is 0, yet the cases about size ignore it and use their own. A refusal
        // must also leave the offset alone, so a caller never places samples after a header that
        // was not written.
        EXPECT_EQ(c.writer(dh, &offset, 0), c.err);
        EXPECT_EQ(offset, 0);
    }
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    // All cases share one file, read only after the handler is closed, so a single byte written by
    // any refused call would show here.
    EXPECT_TRUE(ReadBinaryFile(path).empty());
    DisposeHandle(reinterpret_cast<Handle>(alias));
    DisposeHandle(v1);
}

// 'snd ' resources made by the placeholder-then-rewrite protocol around sample bytes and read
// back by ParseSnd with the values written.
TEST_F(SoundFileHeaders, SndResourcesReadBackThroughParseSnd) {
    constexpr UInt32 kSigned = kSonorelFormatFlagIsSignedInteger, kBig = kSonorelFormatFlagIsBigEndian;
    // The fields up to framesPerPacket build the description, and the rest is what must come back.
    // For 'ima4' the frame count is in packets: 680 / 68 = 10. Plain 8-bit mono gets the 42-byte
    // header, the others 84.
    struct Case {
        const char* name;
        OSType format;
        double rate;
        UInt32 channels, bits, flags, bytesPerPacket, framesPerPacket;
        UInt32 bytes;
        SInt16 headerLength;
        OSType parsedFormat;
        SInt32 frames, parsedBytesPerPacket, parsedFramesPerPacket;
        UInt16 sampleSize;
    } const cases[] = {
        {"8-bit mono", kSoundFormatLPCM, 11025, 1, 8, 0, 1, 1, 1001, 42, kSoundFormatRaw, 1001, 1, 1, 8},
        {"16-bit stereo", kSoundFormatLPCM, 44100, 2, 16, kSigned | kBig, 4, 1, 4000, 84, kSoundFormatTwos, 1000, 4,
         1, 16},
        {"8-bit stereo", kSoundFormatLPCM, 8000, 2, 8, 0, 2, 1, 300, 84, kSoundFormatRaw, 150, 2, 1, 8},
        {"IMA 4:1 stereo", FourCC("ima4"), 22050, 2, 0, 0, 68, 64, 680, 84, FourCC("ima4"), 10, 68, 64, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle d = V2Description(c.format, c.rate, c.channels, c.bits, c.flags, c.bytesPerPacket, c.framesPerPacket);
        // 100 bytes is more than either header needs, so the size check after the first call
        // proves that the handle was cut to fit.
        Handle sound = NewHandleClear(100);
        SInt16 length = 0;
        ASSERT_EQ(SetupSndHeaderV2(sound, d, 0, 0, &length), kErrNone);
        EXPECT_EQ(length, c.headerLength);
        ASSERT_EQ(GetHandleSize(sound), c.headerLength);  // the handle ends at the header
        Bytes samples(c.bytes);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
        // PtrAndHand appends at the handle's end, which is why the placeholder call must leave it
        // ending exactly at the header.
        ASSERT_EQ(kErrNone, PtrAndHand(samples.data(), sound, Size(samples.size())));
        // The second call fills in the true counts in place. It must not cut the handle again, or
        // the samples just appended would be lost.
        ASSERT_EQ(SetupSndHeaderV2(sound, d, c.bytes, c.frames, &length), kErrNone);
        EXPECT_EQ(length, c.headerLength);
        ASSERT_EQ(GetHandleSize(sound), c.headerLength + Size(c.bytes));

        Handle parsed = NewHandle(0);
        SInt32 header = 0, data = 0, frames = 0, bytesPerPacket = 0, framesPerPacket = 0;
        ASSERT_EQ(ParseSnd(sound, parsed, &header, &data, &frames, &bytesPerPacket, &framesPerPacket, false),
                  kErrNone);
        EXPECT_EQ(header, 20);
        EXPECT_EQ(data, c.headerLength);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(bytesPerPacket, c.parsedBytesPerPacket);
        EXPECT_EQ(framesPerPacket, c.parsedFramesPerPacket);
        // The pointer is taken only after ParseSnd has filled the handle, since a handle's block
        // can move when it grows.
        const auto* pd = reinterpret_cast<const uint8_t*>(*parsed);
        EXPECT_EQ(LoadBE32(pd + 4), c.parsedFormat) << FourCCString(LoadBE32(pd + 4));
        EXPECT_EQ(LoadBE16(pd + 24), c.channels);
        EXPECT_EQ(LoadBE16(pd + 26), c.sampleSize);
        EXPECT_EQ(LoadBE32(pd + 32), UInt32(c.rate) << 16);
        // The samples are compared from the offset ParseSnd returned, so this checks both that
        // offset and that the rewritten header left them untouched.
        EXPECT_EQ(std::memcmp(*sound + data, samples.data(), samples.size()), 0);
        DisposeHandle(parsed);
        DisposeHandle(sound);
        DisposeHandle(d);
    }
}

// A format the sound manager does not know: no failure for the placeholder, returned with bytes but
// no frames, completed in the compressed header with bytes and frames.
TEST_F(SoundFileHeaders, SndHeaderOfAnUnknownFormatIsCompletedByTheWriter) {
    // At 40 bytes a packet, the 400 bytes given below are 10 packets, the count the writer is then
    // told.
    Handle d = V2Description(FourCC("xyzw"), 16000, 1, 0, 0, 40, 320);
    Handle sound = NewHandleClear(100);
    SInt16 length = 0;
    EXPECT_EQ(SetupSndHeaderV2(sound, d, 0, 0, &length), kErrNone);
    EXPECT_EQ(GetHandleSize(sound), 84);
    // With no known packet size the frame count cannot be worked out from the bytes, so a count of
    // 0 is an error once there is data.
    EXPECT_EQ(SetupSndHeaderV2(sound, d, 400, 0, &length), kErrSoundInvalidCompression);
    ASSERT_EQ(SetupSndHeaderV2(sound, d, 400, 10, &length), kErrNone);
    // The sound header starts 20 bytes into the resource, the same offset ParseSnd reports in the
    // test above.
    const uint8_t* h = reinterpret_cast<const uint8_t*>(*sound) + 20;
    EXPECT_EQ(h[20], 0xFE);
    EXPECT_EQ(LoadBE32(h + 22), 10u);
    EXPECT_EQ(LoadBE32(h + 40), FourCC("xyzw"));
    EXPECT_EQ(LoadBES16(h + 56), kSoundFixedCompression);
    // The description gives 0 bits for this compressed format, and the header must still say 16.
    EXPECT_EQ(LoadBE16(h + 62), 16u);
    EXPECT_EQ(SetupSndHeaderV2(sound, d, SInt64{1} << 32, 1, &length), kErrValueTooLargeFor32);
    // No samples were appended, so the handle is still just the header, also after the refused
    // call. The 400 bytes given earlier were only recorded and did not resize it.
    EXPECT_EQ(GetHandleSize(sound), 84);
    DisposeHandle(sound);
    DisposeHandle(d);
}

}  // namespace
