// The hostile fixtures: every file under tests/data/hostile/ with what reading it must give. The files
// come from fuzzing and mutation campaigns (and the scripts beside them); each row says how the file is
// read and what that reading answers, so a fault once mended stays mended.
//
// Adding a row is one line in kRows:
//     {"FILE", "COMMAND", EXIT, "SAYS"},
//   FILE     the fixture, relative to tests/data/hostile/ (one of the other fixtures as ../FOLDER/NAME);
//   COMMAND  a vistrel command line, with FILE standing for the fixture and OUT for a path in a fresh
//            folder ("decode FILE --framemd5", "play FILE --wav OUT"); or "fuzz TARGET" for an input of
//            the fuzz target TARGET (fuzz/**/TARGET_fuzz.cpp), run through that target's harness
//            (kHarnesses below names those the table runs);
//   EXIT     the command's exit status; for a fuzz input, 0 when its harness answers kErrNone, else 1;
//   SAYS     for a command, what follows "vistrel COMMAND: FILE: " on its one line of standard error
//            ("" when it must print nothing there); for a fuzz input, the status in the tool's words,
//            as "-50 (param)".
// Under the sanitizer tree a report ends the program, so a row there also says the reading stays
// inside its memory and arithmetic; elsewhere the command runs with a 4 GB address-space limit, so a
// row also says that nothing is allocated from a size the file only claims.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "fuzz/audio/soundcomponents/sound_decompressor_input.h"
#include "fuzz/codecs/codec_fuzz.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kHostile = std::string(VISTREL_TEST_DATA "/hostile/");

// The shell's limit on the tool's address space; none under the address sanitizer, whose shadow
// memory needs far more address space than the program uses.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
const std::string kMemoryLimit = kAddressSanitizer ? "" : "ulimit -v 4194304; ";

struct Row {
    const char* file;
    const char* command;
    int exit;
    const char* says;
};

const Row kRows[] = {
    // A sample-to-chunk entry of 2^31 - 1 samples a chunk over a media of 8000: the chunk holds the
    // media's samples, and the sound plays (ffmpeg decodes the same 8000).
    {"stsc-samples-per-chunk-7fffffff.mov", "play FILE --wav OUT", 0, ""},
    // Frames of no bytes: the image compression manager refuses them before a codec reads one.
    {"fuzz/codec_24BG-0c468274", "fuzz codec_24BG", 1, "-50 (param)"},
    {"fuzz/codec_abgr-1cea1f0b", "fuzz codec_abgr", 1, "-50 (param)"},
    {"fuzz/codec_bgra-1c240fa3", "fuzz codec_bgra", 1, "-50 (param)"},
    {"fuzz/codec_rgba-2c2790c3", "fuzz codec_rgba", 1, "-50 (param)"},
    {"fuzz/codec_raw-23b13fb3", "fuzz codec_raw", 1, "-50 (param)"},
    {"fuzz/codec_flc-1f65b8f6", "fuzz codec_flc", 1, "-50 (param)"},
    // A three-component JPEG whose Adobe segment says transform 0: RGB, drawn as such.
    {"jpeg-rgb-adobe-transform0.jpg", "decode FILE --out OUT", 0, ""},
    // A JPEG 2000 code-stream claiming a width of 0x7ffffff0: the buffer it asks for is held to the
    // largest side, and the host refuses one that large.
    {"fuzz/codec_mjp2-2774aaea", "fuzz codec_mjp2", 1, "-50 (param)"},
    // A TIFF frame claiming a picture of gigabytes: the harness sized its own destination from the claim
    // and ran out of memory; it now draws such pictures through the sequence only, which finds the data
    // bad.
    {"fuzz/codec_tiff-75450a64", "fuzz codec_tiff", 1, "-8969 (codec bad data)"},
    // H.264 (tests/data/hostile/make_h264_inputs.py): a High 4:4:4 Predictive frame, once drawn as
    // uniform green, is refused as not supported; an IDR picture whose slice is cut short fails with
    // bad data instead of being drawn with kErrNone.
    {"fuzz/codec_avc1-high444", "fuzz codec_avc1", 1, "-666 (feature unsupported)"},
    {"fuzz/codec_avc1-slice-cut", "fuzz codec_avc1", 1, "-8969 (codec bad data)"},
    // The movies: the High 4:4:4 one refused in words that name the profile, and a sample of garbage
    // named with its status, the frame decoded before it written.
    {"h264-high444.mov", "decode FILE --framemd5", 1,
     "track 1: sample 1: the 'avc1' decompressor cannot draw these frames: -666 (feature unsupported): H.264 "
     "High 4:4:4 Predictive profile with 4:4:4 chroma is not supported (only 8-bit 4:2:0 and 4:0:0 video is "
     "decoded)"},
    {"h264-damaged-sample.mov", "decode FILE --framemd5", 1,
     "track 1: sample 2 (frame 4 in display order) cannot be decoded: -8969 (codec bad data); the 1 frame "
     "before it is written"},
    // Played, the sample of garbage ends the play where the video handler meets it (the frames after it
    // were once drawn from a broken reference with status 0).
    {"h264-damaged-sample.mov", "play FILE --framemd5", 1,
     "track 1: sample 2 cannot be decoded: -8969 (codec bad data); the 1 frame before it is written"},
    // Compressed sound in a record that gives no byte count: the host's sound source refuses it.
    {"fuzz/sound_decompressor_dv-62fefa45", "fuzz sound_decompressor", 1, "-50 (param)"},
    {"fuzz/sound_decompressor_ima-48105e1e", "fuzz sound_decompressor", 1, "-50 (param)"},
    {"fuzz/sound_decompressor_msadpcm-c2820735", "fuzz sound_decompressor", 1, "-50 (param)"},
    // Headers that claim 32767 x 32767 pixels in 54 and 1024 bytes: refused before anything that size is
    // made (a world holds 2^26 pixels).
    {"claims-32767x32767.bmp", "decode FILE --out OUT", 1,
     "its header claims 32767 x 32767 pixels: a world holds 1 to 65535 a side and 67108864 in all; OUT is not "
     "written"},
    {"claims-32767x32767.sgi", "decode FILE --out OUT", 1,
     "its header claims 32767 x 32767 pixels: a world holds 1 to 65535 a side and 67108864 in all; OUT is not "
     "written"},
    // A movie's image description claiming 65535 x 65535 (make_refused_inputs.sh): its sides read unsigned,
    // as the claim stands, not as -1 x -1.
    {"description-claims-65535x65535.mov", "decode FILE --framemd5", 1,
     "track 1: its frames would be 65535 x 65535 pixels: a world holds 1 to 32767 a side and 67108864 in "
     "all"},
    // A JPEG sampled 1 across and 4 down (make_refused_inputs.sh): refused naming the factors.
    {"jpeg-sampling-1x4.jpg", "decode FILE --out OUT", 1,
     "decoding failed: -8960 (codec error: data or a destination it does not handle): JPEG sampling factors 1x4,1x1,1x1 (across x "
     "down) are not supported: MCUs of at most 4 x 2 blocks, 10 in all, every component's factors dividing "
     "the largest, are drawn; OUT is not written"},
    // A movie header that claims 2^31 - 1 ticks beside 25 frames: the play stops after the last sample.
    {"movie-duration-7fffffff.mov", "play FILE --framemd5", 0, ""},
    {"movie-duration-7fffffff-scale1.mov", "play FILE --framemd5", 0, ""},
    // Movies whose frames lie past 32-bit movie times (tests/data/movies/): a play to them is refused, where
    // it once wrapped its time and never stopped; one within them plays.
    {"../movies/v1_times.mov", "play FILE --framemd5", 1,
     "the play would run to 2.900 s, past the 2147483647 units of the movie's time scale (2000000000 a "
     "second) its clock counts: -2125 (value above 32 bits in a 32-bit call) (--start and --duration "
     "choose a stretch within them)"},
    {"../movies/v1_times.mov", "play FILE --framemd5 --duration 1", 0, ""},
    {"../movies/wild/empty_edit_u32.mov", "play FILE --framemd5", 1,
     "the play would run to 4294902.760 s, past the 2147483647 units of the movie's time scale (1000 a "
     "second) its clock counts: -2125 (value above 32 bits in a 32-bit call) (--start and --duration "
     "choose a stretch within them)"},
    // An empty edit of 2^30 units (12 days at 1000 a second) within them: crossed at once, where the play
    // once stepped through it a frame at a time for hours; the second of frames after it is drawn.
    {"../movies/wild/empty_edit_2e30.mov", "play FILE --framemd5", 0, ""},
    // Media data cut at 60% of the file: the reads that reach the cut end the run, saying where.
    {"data-cut-at-60-percent.mp4", "play FILE --wav OUT", 1,
     "track 2: sample 21 (chunk 13): the sample runs past the end of its data: -2002 (malformed atom); OUT is "
     "not written"},
    {"data-cut-at-60-percent.mp4", "play FILE --framemd5", 1,
     "track 1: sample 14 (chunk 13): the sample runs past the end of its data: -2002 (malformed atom); the 12 "
     "frames before it are written"},
    {"data-cut-at-60-percent.mp4", "decode FILE --framemd5", 1,
     "track 1: sample 14 (chunk 13): the sample runs past the end of its data: -2002 (malformed atom); the 13 "
     "frames before it are written"},
    // Sound whose data reference the security policy refuses, and sound whose description no reader takes:
    // no silence with status 0.
    {"refused-data-reference.mov", "play FILE --wav OUT", 1,
     "track 1: sample 1 (chunk 1): the chunk's data reference is not followed: 'file:///etc/hostname' leaves "
     "the movie's file (vistrel --follow-data-references follows it): -54 (permission denied); OUT is not "
     "written"},
    {"sound-65535-channels.mov", "play FILE --wav OUT", 1,
     "track 1: sample 1 (chunk 1): sample size: -50 (param); OUT is not written"},
    // A media header's duration of 0 beside 25 samples: the media lasts as its samples do.
    {"media-duration-0.mov", "play FILE --framemd5", 0, ""},
    {"media-duration-0.mov", "decode FILE --framemd5", 0, ""},
    // A TIFF file is a still image, listed as one frame.
    {"tiff-framemd5.tif", "decode FILE --framemd5", 0, ""},
    // One frame of an H.264 movie with B pictures, chosen in display order.
    {"h264-bframes-one-frame.mov", "decode FILE --frame 2 --out OUT", 0, ""},
    // DV frames exported at another size than the decoded picture (a 160 x 120 buffer for a 360 x 240
    // picture, 720 x 480 for 576 rows): the decompressor draws within the buffer the band call describes
    // (it once copied the whole picture into it and wrecked the heap).
    {"dv-export-mp4-drawband.mov", "export FILE OUT.mp4", 0, ""},
    {"dv5p-export-dv-drawband.mov", "export FILE OUT.dv", 0, ""},
    // H.263 and H.261 exported at the MPEG-4 exporter's 480 x 360 fit and to DV: drawn through the host's
    // buffer and scaled, where the decompressor was once handed the export's buffer and refused it (-8972).
    {"h263-export-mp4-nothing-to-blit.mov", "export FILE OUT.mp4", 0, ""},
    {"h263-export-mp4-nothing-to-blit.mov", "export FILE OUT.dv", 0, ""},
    {"../codecs/h26x/h261/testsrc2_qcif.mov", "export FILE OUT.mp4", 0, ""},
    {"../codecs/h26x/h261/testsrc2_qcif.mov", "export FILE OUT.dv", 0, ""},
    // Pictures 320 wide whose YUV walk once read its folded dither past the table (16 rows of '2vuy',
    // SVQ1 at 320 x 240).
    {"2vuy-320x16-dither-overread.mov", "decode FILE --framemd5", 0, ""},
    {"svq1-320x240-dither-overread.mov", "decode FILE --framemd5", 0, ""},
    {"svq1-320x240-dither-overread.mov", "play FILE --framemd5", 0, ""},
    // A video track's edit list of no entries: the media as it is, its 15 frames played (once none, with
    // status 0).
    {"elst-zero-entries-play-silent.mov", "play FILE --framemd5", 0, ""},
    // A sprite track whose description names no data decompressor there is: the play fails naming the
    // track, where it once played no frame with status 0.
    {"sprite-bad-decompressor-play-silent.mov", "play FILE --framemd5", 1,
     "track 1: sample 1 cannot be drawn: -3000 (no component matches or instance invalid)"},
    // A 29.97 fps track 201 ms long over 200.2 ms of media, exported to AVI: read to the media's end
    // (once -2015, time outside the media).
    {"avi-export-2997-time-outside-media.mov", "export FILE OUT.avi", 0, ""},
    // ffmpeg's .mov text, 'text' descriptions in the 3GPP layout, exported as text (once -50).
    {"text-export-mov-3gpp-layout.mov", "export FILE OUT.txt --format TEXT", 0, ""},
    // Pictures in a movie whose box is 320 x 32767 (mutated sizes): each frame is drawn and summed whole,
    // its fills held to the port; half a second of it.
    {"pict-fill-large-rect-slow.mov", "play FILE --framemd5 --duration 0.5", 0, ""},
    // A presentation cut short inside a tag: malformed, where its parser's number for "the text ends before
    // an expected construct" was once told as -43, file not found.
    {"smil-cut-in-an-attribute.smil", "probe FILE", 1, "its movie importer failed: -2158 (malformed construct)"},
    // One video repeated 2,000 times in a <par> (635 KB): imported in time and memory growing with the
    // count, where its time entries once grew with its square (23 s and 555 MB).
    {"smil-video-x2000-par-slow.smil", "import FILE OUT.mov", 0, ""},
    // A caption track whose sample size table claims 1 GB a sample in a 57 KB file: the size is refused
    // before a buffer of it is made (once 1 GB allocated), and the movie plays.
    {"c608-stsz-1gb-sample.mov", "play FILE --framemd5 --captions on", 0, ""},
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.file << " by '" << row.command << "'";
}

using Harness = std::function<VYStatus(const std::vector<uint8_t>&)>;

Harness Codec(OSType subtype) {
    return [subtype](const std::vector<uint8_t>& input) {
        if (VYStatus err = VistrelInitialize()) return err;
        CodecFuzzFrame frame;
        if (!ReadCodecFuzzFrame(subtype, input.data(), input.size(), &frame)) return kErrNone;
        return CodecFuzzDecodeFrame(frame);
    };
}

// The fuzz targets whose inputs rows may name (the codec targets' subtypes as
// VISTREL_CODEC_FUZZ_SUBTYPES gives them).
const std::map<std::string, Harness>& Harnesses() {
    static const std::map<std::string, Harness> kHarnesses = {
        {"codec_24BG", Codec(FourCC("24BG"))},
        {"codec_abgr", Codec(FourCC("ABGR"))},
        {"codec_bgra", Codec(FourCC("BGRA"))},
        {"codec_rgba", Codec(FourCC("RGBA"))},
        {"codec_raw", Codec(FourCC("raw "))},
        {"codec_flc", Codec(FourCC("flc "))},
        {"codec_mjp2", Codec(FourCC("mjp2"))},
        {"codec_avc1", Codec(FourCC("avc1"))},
        {"codec_tiff", Codec(FourCC("tiff"))},
        {"sound_decompressor",
         [](const std::vector<uint8_t>& input) { return RunSoundDecompressorInput(input.data(), input.size()); }},
    };
    return kHarnesses;
}

std::string Replaced(std::string s, const std::string& word, const std::string& by) {
    for (size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + by.size()))
        s.replace(at, word.size(), by);
    return s;
}

class HostileFixture : public ::testing::TestWithParam<Row> {};

TEST_P(HostileFixture, ReadsAsItsRowSays) {
    const Row& row = GetParam();
    const std::string file = kHostile + row.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
    const std::string command = row.command;
    if (command.rfind("fuzz ", 0) == 0) {
        const auto harness = Harnesses().find(command.substr(5));
        ASSERT_NE(harness, Harnesses().end()) << "no harness for " << command;
        const VYStatus err = harness->second(ReadBinaryFile(file));
        EXPECT_EQ(err == kErrNone ? 0 : 1, row.exit) << err;
        EXPECT_EQ(std::to_string(err) + " (" + StatusName(err) + ")", row.says);
        return;
    }
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    ScopedTempDir out;
    const std::string args =
        Replaced(Replaced(command, "FILE", ShellQuoted(file)), "OUT", ShellQuoted(out.Join("out")));
    const ToolRun r = RunCommand(kMemoryLimit + ShellQuoted(VistrelToolPath()) + " " + args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, row.exit) << r.out;
    const std::string name = command.substr(0, command.find(' '));
    // The output's place in the fresh folder is OUT in what the row says.
    EXPECT_EQ(Replaced(r.out, out.Join("out"), "OUT"),
              *row.says ? "vistrel " + name + ": " + file + ": " + row.says + "\n" : "");
}

// The test's name: the file and the command, in letters, digits and underscores.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char c : std::string(info.param.file) + " " + info.param.command)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFixture, ::testing::ValuesIn(kRows), RowName);

// Every fixture has a row: a file committed without one would be read by nothing.
TEST(HostileFixtures, EveryFileHasARow) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kHostile)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(entry.path(), kHostile).string();
        if (rel.ends_with(".py") || rel.ends_with(".sh") || rel.ends_with(".md")) continue;
        bool listed = false;
        for (const Row& row : kRows)
            listed = listed || rel == row.file;
        EXPECT_TRUE(listed) << rel << " has no row in the table";
    }
}

}  // namespace
