// vistrel transcode: a video track rewritten by an image transcoder into a new movie, which ffmpeg reads
// back to the source's frames (Motion-JPEG A to B and back; 'raw ' to 'WRAW' and back); a sound track
// through the audio converter into each sound format, which ffprobe and ffmpeg read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/json_lite.h"

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/signal_compare.h"

namespace {

const std::string kData = VISTREL_TEST_DATA;

std::string FrameMD5s(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f framemd5 -");
    EXPECT_EQ(run.status, 0) << run.out;
    std::string hashes;
    for (size_t at = 0; at < run.out.size();) {
        const size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end - at);
        if (!line.empty() && line[0] != '#') hashes += line.substr(line.rfind(',') + 1) + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return hashes;
}

std::string Tag(const std::string& path) {
    return RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

TEST(TranscodeTool, RoundTripsKeepEveryFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        std::string source;
        const char* to;
        const char* back;
        const char* tag;
    } cases[] = {
        {kData + "/codecs/jpeg/movie_mjpa.mov", "mjpb", "mjpa", "mjpb"},
        {kData + "/codecs/jpeg/fields_mjpa.mov", "mjpb", "mjpa", "mjpb"},
        {kData + "/raw/rgb24_33x9.mov", "WRAW", "raw", "WRAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string there = dir.Join("there.mov"), back = dir.Join("back.mov");
        ASSERT_EQ(RunVistrel("transcode " + ShellQuoted(c.source) + " " + ShellQuoted(there) + " --track 1 --to " +
                             c.to).status,
                  0);
        EXPECT_EQ(Tag(there), std::string(c.tag) + "\n");
        ASSERT_EQ(RunVistrel("transcode " + ShellQuoted(there) + " " + ShellQuoted(back) + " --track 1 --to " +
                             c.back).status,
                  0);
        const std::string expected = FrameMD5s(c.source);
        EXPECT_FALSE(expected.empty());
        if (std::string(c.to) != "WRAW") {
            EXPECT_EQ(FrameMD5s(there), expected);  // ffmpeg reads 'mjpb'
        }
        EXPECT_EQ(FrameMD5s(back), expected);
    }
}

// 16-bit samples of every channel, interleaved, as ffmpeg decodes the movie's sound.
std::vector<int16_t> Samples(const std::string& path) {
    const ToolRun run =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f s16le -c:a pcm_s16le - 2>/dev/null");
    EXPECT_EQ(run.status, 0) << path;
    std::vector<int16_t> v(run.out.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(static_cast<uint8_t>(run.out[2 * i]) | static_cast<uint8_t>(run.out[2 * i + 1]) << 8);
    return v;
}


// Each sound format from a 16-bit movie ffmpeg made: ffprobe names the codec, rate, channels and
// each packet's size and frames as written, and ffmpeg's decoders make the source of it, from
// its first frame (AAC's priming is cut by the track's edit): exactly for the lossless formats,
// mu-law and A-law as ffmpeg's own encoders of the source decode, the others at the SNR measured
// (1 dB under: IMA 4:1 40.8 dB, AAC at its 128 kbit/s 29.7 dB, PureVoice 5.1 dB: a speech coder
// keeps the sound rather than the wave; AMR's decode of speech is no measure of it, its packets are
// checked against the library's own in the host's tests). PureVoice made back into 16-bit samples
// by vistrel (the PureVoice decompressor) is the source at 6.7 dB.
TEST(TranscodeTool, SoundTracksIntoEachFormatAsFfmpegReadsThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string speech = dir.Join("speech.mov"), tone = dir.Join("tone.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f s16le -ar 8000 -ac 1 -i " +
                         ShellQuoted(kData + "/purevoice/speech.s16") + " -c:a pcm_s16be " + ShellQuoted(speech))
                  .status,
              0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i sine=f=440:r=44100:d=2 -f lavfi -i "
                         "sine=f=1000:r=44100:d=2 -filter_complex amerge -c:a pcm_s16be " + ShellQuoted(tone))
                  .status,
              0);
    struct Case {
        const std::string* source;
        const char* format;
        const char* codec;  // ffprobe's name
        int rate, channels;
        int packetBytes;    // every packet's (0: not one size)
        int packetFrames;   // every packet's but the last (0: not checked)
        const char* same;   // ffmpeg's encoder whose output decodes alike (null: compared with the source)
        double snr;         // against the source (0: equal; below 0: not compared)
        size_t lag;         // the decoder's own delay, in frames
    } cases[] = {
        {&speech, "Qclp", "qcelp", 8000, 1, 35, 160, nullptr, 4.1, 0},
        {&speech, "samr", "amr_nb", 8000, 1, 32, 160, nullptr, -1, 0},
        {&speech, "ulaw", "pcm_mulaw", 8000, 1, 0, 0, "pcm_mulaw", 0, 0},
        {&tone, "alaw", "pcm_alaw", 44100, 2, 0, 0, "pcm_alaw", 0, 0},
        {&tone, "ima4", "adpcm_ima_qt", 44100, 2, 0, 0, nullptr, 39.8, 0},
        {&tone, "aac", "aac", 44100, 2, 0, 1024, nullptr, 28.7, 0},
        {&tone, "alac", "alac", 44100, 2, 0, 0, nullptr, 0, 0},
        {&tone, "flac", "flac", 44100, 2, 0, 0, nullptr, 0, 0},
        {&tone, "sowt", "pcm_s16le", 44100, 2, 0, 0, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = dir.Join(std::string(c.format) + ".mov");
        const ToolRun run = RunVistrel("transcode " + ShellQuoted(*c.source) + " " + ShellQuoted(out) + " --audio " +
                                       c.format, true);
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun probe = RunCommand("ffprobe -v error -show_streams -show_packets -of json " + ShellQuoted(out));
        ASSERT_EQ(probe.status, 0);
        const JsonValue json = ParseJson(probe.out);
        EXPECT_EQ(json["streams"][0]["codec_name"].asString(), c.codec);
        EXPECT_EQ(json["streams"][0]["sample_rate"].asInt(), c.rate);
        EXPECT_EQ(json["streams"][0]["channels"].asInt(), c.channels);
        if (std::string(c.format) == "Qclp") {
            // The track ends with the source (its last packet's silence left out by its edit).
            const ToolRun formats = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuoted(out));
            EXPECT_NEAR(std::stod(formats.out), ReadBinaryFile(kData + "/purevoice/speech.s16").size() / 2 / 8000.0, 0.001);
        }
        const JsonValue& packets = json["packets"];
        ASSERT_GT(packets.size(), 0u);
        for (size_t i = 0; i < packets.size(); ++i) {
            if (c.packetBytes) {
                EXPECT_EQ(packets[i]["size"].asInt(), c.packetBytes) << i;
            }
            if (c.packetFrames && i + 1 < packets.size()) {
                EXPECT_EQ(packets[i]["duration"].asInt(), c.packetFrames) << i;
            }
        }
        const std::vector<int16_t> source = Samples(*c.source), all = Samples(out);
        ASSERT_GE(all.size(), source.size() + c.lag * c.channels);
        const std::vector<int16_t> decoded(all.begin() + static_cast<ptrdiff_t>(c.lag * c.channels), all.end());
        if (c.same) {
            const std::string theirs = dir.Join(std::string(c.format) + "_ffmpeg.mov");
            ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(*c.source) + " -c:a " + c.same + " " +
                                 ShellQuoted(theirs))
                          .status,
                      0);
            const std::vector<int16_t> want = Samples(theirs);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), decoded.begin()));
        } else if (c.snr == 0) {
            EXPECT_TRUE(std::equal(source.begin(), source.end(), decoded.begin()));
        } else if (c.snr > 0) {
            // From the source's first frame, leaving out the coders' start and the filled-out end.
            const size_t skip = 320 * static_cast<size_t>(c.channels);
            EXPECT_GE(SNR(source, decoded, skip, source.size() - skip), c.snr);
        }
    }
    // PureVoice back into 16-bit samples through the host.
    const std::string back = dir.Join("back.mov");
    ASSERT_EQ(RunVistrel("transcode " + ShellQuoted(dir.Join("Qclp.mov")) + " " + ShellQuoted(back) + " --audio twos")
                  .status,
              0);
    const std::vector<int16_t> source = Samples(speech), decoded = Samples(back);
    ASSERT_GE(decoded.size(), source.size());
    EXPECT_GE(SNR(source, decoded, 320, source.size() - 320), 5.7);
}

// ffmpeg's 3GPP timed text (from an .ass script) to text samples and back: ffmpeg decodes the result
// to the events and style tags it decodes the source to.
TEST(TranscodeTool, TimedTextThroughTextDecodesToTheSourcesEvents) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string source = kData + "/text_export/styled.mp4";
    const std::string text = dir.Join("text.mov"), back = dir.Join("back.mov");
    ASSERT_EQ(RunVistrel("transcode " + ShellQuoted(source) + " " + ShellQuoted(text) + " --track 1 --to text").status, 0);
    ASSERT_EQ(RunVistrel("transcode " + ShellQuoted(text) + " " + ShellQuoted(back) + " --track 1 --to tx3g").status, 0);
    auto events = [](const std::string& path) {
        const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f ass - | grep ^Dialogue");
        return run.out;
    };
    const std::string expected = events(kData + "/text_export/styled.decoded.ass");
    EXPECT_NE(expected.find("{\\b1}bold"), std::string::npos);
    EXPECT_EQ(events(back), expected);
    // A video track is refused by the text transcoders, in words.
    const ToolRun refused = RunVistrel("transcode " + ShellQuoted(kData + "/raw/rgb24_33x9.mov") + " " +
                                           ShellQuoted(dir.Join("no.mov")) + " --track 1 --to tx3g",
                                       true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("is not a text or 3GPP timed text track"), std::string::npos) << refused.out;
}

// Timed text is UTF-8; a text sample holds the classic encoding of its track's language. Japanese
// cues of a Japanese track become Shift-JIS (iconv's bytes) that read back as the cues; in a track
// whose language's encoding cannot hold them the transcode fails naming the sample (it wrote
// question marks and exited 0).
TEST(TranscodeTool, TimedTextInTheEncodingOfItsLanguage) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("iconv"), "no iconv on the PATH");
    ScopedTempDir dir;
    const std::string text = dir.Join("text.mov");
    ToolRun run = RunVistrel("transcode " + ShellQuoted(kData + "/text_export/japanese.mp4") + " " + ShellQuoted(text) +
                                 " --track 1 --to text",
                             true);
    ASSERT_EQ(run.status, 0) << run.out;
    const ToolRun sjis = RunCommand("printf '\343\201\223\343\202\223\343\201\253\343\201\241\343\201\257"
                                    "\344\270\226\347\225\214' | iconv -f UTF-8 -t SHIFT_JIS");
    ASSERT_EQ(sjis.status, 0);
    ASSERT_EQ(sjis.out.size(), 14u);
    EXPECT_NE(ReadFileBytes(text).find(sjis.out), std::string::npos);
    run = RunVistrel("text " + ShellQuoted(text));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\t\343\201\223\343\202\223\343\201\253\343\201\241\343\201\257\344\270\226"
                           "\347\225\214\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\tplain ascii?\n"), std::string::npos) << run.out;
    const std::string none = dir.Join("none.mov");
    run = RunVistrel("transcode " + ShellQuoted(kData + "/text_export/japanese_eng.mp4") + " " + ShellQuoted(none) +
                         " --track 1 --to text",
                     true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("track 1: sample 1: its text has characters the encoding of the track's language (0) "
                           "cannot hold: -8738"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(ReadFileBytes(none).empty());
}

TEST(TranscodeTool, RefusalsInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string mjpa = ShellQuoted(kData + "/codecs/jpeg/movie_mjpa.mov");
    const std::string out = ShellQuoted(dir.Join("out.mov"));
    const std::string ima4 = ShellQuoted(kData + "/sound/ima4.mov");
    struct Case {
        std::string args;
        int status;
        const char* said;
    } cases[] = {
        {"transcode " + mjpa + " " + out + " --track 1", 2, "--to is needed"},
        {"transcode " + mjpa + " " + out + " --to mjpb", 2, "--track is needed"},
        {"transcode " + mjpa + " " + out + " --track 9 --to mjpb", 1, "no track with ID 9"},
        {"transcode " + ShellQuoted(kData + "/codecs/jpeg/movie_jpeg.mov") + " " + out + " --track 1 --to mjpb", 1,
         "no transcoder from 'jpeg' to 'mjpb'"},
        {"transcode " + mjpa + " " + mjpa + " --track 1 --to mjpb", 2, ""},
        {"transcode " + mjpa + " " + out + " --audio Qclp", 1, "no sound track"},
        {"transcode " + mjpa + " " + out + " --track 1 --audio Qclp", 1, "track 1 is not a sound track"},
        {"transcode " + mjpa + " " + out + " --audio mp3", 2, "mp3"},
        {"transcode " + mjpa + " " + out + " --audio aac --to mjpb", 2, "--to is for video tracks"},
        {"transcode " + ima4 + " " + out + " --audio Qclp --rate 16000", 1,
         "no converter from 'ima4' to 'Qclp' at 16000 Hz, 1 channel"},
        {"transcode " + ima4 + " " + out + " --audio samr --bitrate 12000", 1, "the bit rate 12000 for samr"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    }
    EXPECT_TRUE(ReadBinaryFile(dir.Join("out.mov")).empty());  // nothing written by a failed run
}

}  // namespace
