// `vistrel probe` run as a program on the ffmpeg-made fixtures: its JSON document against
// ffprobe's reports, and its one-line failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/movies/");

ToolRun run(const std::string& args, bool wantStderr = false) {
    return RunVistrel(args, wantStderr);
}

// The entry count of each track's chunk-offset table, in track order, from the size of its
// 'stco' or 'co64' atom in ffprobe's trace ("type:'stco' parent:'stbl' sz: 212 ...").
std::vector<uint64_t> ChunkCountsFromTrace(const std::string& path) {
    std::ifstream in(path);
    std::vector<uint64_t> counts;
    std::string line;
    while (std::getline(in, line)) {
        for (const char* kind : {"stco", "co64"}) {
            const std::string tag = std::string("type:'") + kind + "' parent:'stbl' sz: ";
            if (line.rfind(tag, 0) != 0) continue;
            const uint64_t size = std::stoull(line.substr(tag.size()));
            counts.push_back((size - 16) / (kind[0] == 's' ? 4 : 8));  // header, version/flags, count
        }
    }
    return counts;
}

class ProbeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    }
};

TEST_F(ProbeTool, JsonMatchesFfprobe) {
    for (const char* name :
         {"avc_aac.mov", "avc_aac_offset.mov", "avc_aac_noedit.mp4", "pcm.mov", "multidesc.mov"}) {
        SCOPED_TRACE(name);
        std::string base = kDir + std::string(name).substr(0, std::string(name).rfind('.'));
        JsonValue ff = ReadJsonFile(base + ".probe.json");
        const JsonValue packets = ReadJsonFile(base + ".packets.json")["packets"];
        const std::vector<uint64_t> chunkCounts = ChunkCountsFromTrace(base + ".trace.txt");
        ToolRun r = run("probe --json " + ShellQuoted(kDir + name));
        ASSERT_EQ(r.status, 0);
        JsonValue doc = ParseJson(r.out);
        EXPECT_EQ(doc["version"].asInt(), 1);
        EXPECT_EQ(doc["file"].asString(), kDir + name);
        const JsonValue& movie = doc["movie"];
        EXPECT_NEAR(movie["duration"].asDouble() / movie["timeScale"].asDouble(),
                    ff["format"]["duration"].asDouble(), 1e-6);
        EXPECT_NEAR(movie["durationSeconds"].asDouble(), ff["format"]["duration"].asDouble(), 1e-6);
        const JsonValue& tracks = doc["tracks"];
        ASSERT_EQ(tracks.size(), ff["streams"].size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            const JsonValue& t = tracks[i];
            const JsonValue& s = ff["streams"][i];
            EXPECT_EQ(t["id"].asInt(), s["id"].asInt());
            EXPECT_EQ(t["mediaType"].asString(), s["codec_type"].asString() == "video" ? "vide" : "soun");
            EXPECT_EQ("1/" + std::to_string(t["timeScale"].asInt()), s["time_base"].asString());
            EXPECT_EQ(t["sampleCount"].asInt(), s["nb_frames"].asInt());
            ASSERT_LT(i, chunkCounts.size());
            EXPECT_EQ(t["chunkCount"].asInt(), static_cast<long long>(chunkCounts[i]));
            long long streamPackets = 0, keyPackets = 0;
            bool reordered = false;
            for (size_t p = 0; p < packets.size(); ++p) {
                const JsonValue& pk = packets[p];
                if (pk["stream_index"].asInt() != static_cast<long long>(i)) continue;
                ++streamPackets;
                keyPackets += pk["flags"].asString()[0] == 'K';
                reordered |= pk["pts"].asInt() != pk["dts"].asInt();
            }
            // ffprobe hands out constant-size sound samples many to a packet; such packets are
            // all key packets, and every sample in them is a sync sample.
            if (streamPackets == t["sampleCount"].asInt()) {
                EXPECT_EQ(t["syncSampleCount"].asInt(), keyPackets);
            } else {
                EXPECT_EQ(keyPackets, streamPackets);
                EXPECT_EQ(t["syncSampleCount"].asInt(), t["sampleCount"].asInt());
            }
            EXPECT_EQ(t["hasDisplayOffsets"].boolean, reordered);
            // Sound and video media get their own handlers.
            EXPECT_EQ(t["handler"].asString(),
                      t["mediaType"].asString() == "soun" ? "Sound Media Handler" : "Video Media Handler");
            ASSERT_GE(t["edits"].size(), 1u);
            const JsonValue& d = t["sampleDescriptions"][0];
            if (t["mediaType"].asString() == "vide") {
                EXPECT_EQ(d["width"].asInt(), s["width"].asInt());
                EXPECT_EQ(d["height"].asInt(), s["height"].asInt());
                // ffmpeg's 'vmhd' (flags 1, mode 0, colour 0) as the video handler reads it.
                EXPECT_EQ(t["graphicsMode"].asInt(), 0x40);
                ASSERT_EQ(t["opColor"].size(), 3u);
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_EQ(t["opColor"][c].asInt(), 0x8000);
                EXPECT_EQ(t["videoFlags"].asInt(), 1);
                EXPECT_TRUE(t.has("playbackAbility"));  // the H.264 decompressor answers for its speed
            } else {
                EXPECT_EQ(d["sampleRate"].asDouble(), s["sample_rate"].asDouble());
            }
        }
    }
    // The empty edits of the offset movie, as ffmpeg's trace has them ("time=-1").
    JsonValue doc = ParseJson(run("probe " + ShellQuoted(kDir + "avc_aac_offset.mov") + " --json").out);
    const JsonValue& edits = doc["tracks"][0]["edits"];
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0]["mediaTime"].asInt(), -1);
    EXPECT_EQ(edits[0]["trackDuration"].asInt(), 500);
    EXPECT_EQ(edits[1]["mediaTime"].asInt(), 1024);
    EXPECT_EQ(edits[1]["trackStart"].asInt(), 500);
    // Each tick count beside its seconds: track times in the movie's scale, media times in the media's.
    EXPECT_EQ(doc["movie"]["timeScale"].asInt(), 1000);
    EXPECT_EQ(doc["tracks"][0]["timeScale"].asInt(), 12800);
    EXPECT_DOUBLE_EQ(edits[0]["trackDurationSeconds"].asDouble(), 0.5);
    EXPECT_FALSE(edits[0].has("mediaTimeSeconds"));
    EXPECT_DOUBLE_EQ(edits[1]["trackStartSeconds"].asDouble(), 0.5);
    EXPECT_DOUBLE_EQ(edits[1]["mediaTimeSeconds"].asDouble(), 0.08);
}

// A track whose decompressor is registered has a playback ability.
TEST_F(ProbeTool, VideoTrackLineNamesModeColourFlagsAndAbility) {
    const std::string movie = std::string(VISTREL_TEST_DATA "/codecs/jpeg/fields_mjpa.mov");
    ToolRun r = run("probe " + ShellQuoted(movie));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(
        r.out.find("  graphics mode 0x40, op colour 32768 32768 32768, video flags 0x1, playback ability "),
        std::string::npos)
        << r.out;
    JsonValue doc = ParseJson(run("probe --json " + ShellQuoted(movie)).out);
    EXPECT_GT(doc["tracks"][0]["playbackAbility"].asDouble(), 0.0);
}

// File names with quotes, backslashes and UTF-8 ("café") come back as they are: the UTF-8 bytes
// written as they stand, not as one escape a byte.
TEST_F(ProbeTool, NamesWithQuotesBackslashesAndUtf8StayAsTheyAre) {
    char tmpl[] = "/tmp/vistrel-probe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    for (const char* name : {"/a \"b\\c\".mov", "/caf\xC3\xA9 \xE6\x98\xA0\xE7\x94\xBB.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(tmpl) + name;
        std::filesystem::copy_file(kDir + "pcm.mov", path);
        ToolRun r = run("probe --json " + ShellQuoted(path));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ParseJson(r.out)["file"].asString(), path);
        EXPECT_EQ(r.out.find("\\u00"), std::string::npos) << r.out;
    }
    std::filesystem::remove_all(tmpl);
}

TEST_F(ProbeTool, BrokenFilesGiveOneLineAndStatusOne) {
    struct Case {
        const char* file;
        const char* status;
    } cases[] = {
        {"truncated.mov", "-2002"},
        {"corrupt_trak.mov", "-2002"},
        {"corrupt_elst.mov", "-2002"},
        {"make_fixtures.sh", "text, not a movie"},
        {"missing.mov", "no such file or directory: -43 (file not found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = kDir + c.file;
        for (const char* mode : {"", " --json"}) {
            ToolRun r = run("probe " + ShellQuoted(path) + mode, true);
            EXPECT_EQ(r.status, 1);
            ASSERT_FALSE(r.out.empty());
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
            EXPECT_NE(r.out.find(path), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.status), std::string::npos) << r.out;
            EXPECT_TRUE(run("probe " + ShellQuoted(path) + mode).out.empty()) << "nothing on standard output";
        }
    }
    EXPECT_EQ(run("probe").status, 2);
    EXPECT_EQ(run("probe a b c").status, 2);
}

// A sound track's facts against ffprobe's: the codec's name, the channels the decoder gives (a
// one-channel MP3 stream in an .mp4, whose entry says two, has one) and their layout (5.1 in an
// .mp4 without a 'chan' atom too), the rate and the bit rate; an MP3 file's movie lasts as long
// as ffmpeg's decode of it, without the encoder's delay and padding.
TEST_F(ProbeTool, SoundFactsMatchFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string data = std::string(VISTREL_TEST_DATA "/");
    for (const char* name : {"sound/aac_51.mp4", "sound/ac3_51.mp4", "sound/aac_mono.mov", "sound/pcm_s16le_51.mov",
                             "sound/alac.mov", "sound/ulaw.mov", "sound/pcm_u8.mov", "sound/pcm_f32le.mov",
                             "sound/ima4.mov", "sound/play/mp3_mono.mp4", "mp3/vbr_xing.mp3", "mp3/cbr128_info.mp3"}) {
        SCOPED_TRACE(name);
        const std::string path = data + name;
        const ToolRun ff = RunCommand(
            "ffprobe -v error -select_streams a:0 -show_entries "
            "stream=codec_name,channels,channel_layout,sample_rate,bit_rate -of json " +
            ShellQuoted(path));
        ASSERT_EQ(ff.status, 0);
        const JsonValue want = ParseJson(ff.out)["streams"][0];
        const ToolRun r = run("probe --json " + ShellQuoted(path));
        ASSERT_EQ(r.status, 0) << r.out;
        const JsonValue doc = ParseJson(r.out);
        const JsonValue& sound = doc["tracks"][0]["sound"];
        EXPECT_EQ(sound["codec"].asString(), want["codec_name"].asString());
        EXPECT_EQ(sound["channels"].asInt(), want["channels"].asInt());
        EXPECT_EQ(sound["layout"].asString(), want["channel_layout"].asString());
        EXPECT_EQ(sound["sampleRate"].asInt(), std::stoll(want["sample_rate"].asString()));
        const double bitRate = std::stod(want["bit_rate"].asString());
        EXPECT_NEAR(sound["bitRate"].asDouble(), bitRate, bitRate * 0.03);
        if (std::string(name).rfind("mp3/", 0) == 0) {
            const ToolRun decoded =
                RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f s16le - 2>/dev/null | wc -c");
            ASSERT_EQ(decoded.status, 0);
            const double seconds = std::stod(decoded.out) / (2.0 * want["channels"].asInt()) /
                                   std::stod(want["sample_rate"].asString());
            const JsonValue& movie = doc["movie"];
            EXPECT_NEAR(movie["duration"].asDouble() / movie["timeScale"].asDouble(), seconds, 1.0 / 600);
        }
    }
}

}  // namespace

namespace {

// ffprobe's "N/D" or "N" as a number.
double Rational(const std::string& s) {
    const size_t slash = s.find('/');
    return slash == std::string::npos ? std::stod(s) : std::stod(s.substr(0, slash)) / std::stod(s.substr(slash + 1));
}

}  // namespace

// A track's stream facts and tags against ffprobe's (tests/data/movies/tags/make_fixtures.sh):
// codec and profile from the codec record and the 'avcC', pixel format (full-range ones too), an AAC
// track's profile from its 'esds', frame rate, bit rate, the
// matrix's rotation, the media header's language (classic codes in .mov, packed letters in .mp4)
// and the movie's and media's creation dates.
TEST_F(ProbeTool, StreamFactsAndTagsMatchFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string dir = std::string(VISTREL_TEST_DATA "/movies/tags/");
    for (const char* name : {"high_rot90.mov", "high422_10_rot270.mp4", "baseline_rot180.mp4", "high444.mov",
                             "full420.mov", "full444.mp4", "full420_10.mp4", "gray.mp4", "aac_main.mp4",
                             "aac_ltp.mov", "items.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + name;
        const ToolRun ff = RunCommand("ffprobe -v error -show_streams -show_format -of json " + ShellQuoted(path));
        ASSERT_EQ(ff.status, 0);
        const JsonValue want = ParseJson(ff.out);
        const ToolRun r = run("probe --json " + ShellQuoted(path));
        ASSERT_EQ(r.status, 0) << r.out;
        const JsonValue doc = ParseJson(r.out);
        const JsonValue& formatTags = want["format"]["tags"];
        if (formatTags.has("creation_time"))
            EXPECT_EQ(doc["movie"]["creationTime"].asString(), formatTags["creation_time"].asString().substr(0, 19) + "Z");
        else
            EXPECT_FALSE(doc["movie"].has("creationTime"));
        const JsonValue& tracks = doc["tracks"];
        ASSERT_EQ(tracks.size(), want["streams"].size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            const JsonValue& t = tracks[i];
            const JsonValue& s = want["streams"][i];
            const JsonValue& tags = s["tags"];
            EXPECT_EQ(t["language"].asString(), tags.has("language") ? tags["language"].asString() : "und");
            if (tags.has("creation_time"))
                EXPECT_EQ(t["creationTime"].asString(), tags["creation_time"].asString().substr(0, 19) + "Z");
            else
                EXPECT_FALSE(t.has("creationTime"));
            if (s["codec_type"].asString() != "video") {
                EXPECT_FALSE(t.has("video"));
                if (s["codec_name"].asString() == "aac") {
                    EXPECT_EQ(t["sound"]["profile"].asString(), s["profile"].asString());
                }
                continue;
            }
            const JsonValue& v = t["video"];
            EXPECT_EQ(s["codec_name"].asString(), "h264");
            EXPECT_EQ(v["codec"].asString(), "H.264");
            EXPECT_EQ(v["profile"].asString(), s["profile"].asString());
            EXPECT_EQ(v["pixelFormat"].asString(), s["pix_fmt"].asString());
            EXPECT_NEAR(v["frameRate"].asDouble(), Rational(s["avg_frame_rate"].asString()), 1e-6);
            EXPECT_EQ(v["bitRate"].asInt(), std::stoll(s["bit_rate"].asString()));
            double rotation = 0;
            if (s.has("side_data_list"))
                for (size_t k = 0; k < s["side_data_list"].size(); ++k)
                    if (s["side_data_list"][k].has("rotation")) rotation = s["side_data_list"][k]["rotation"].asDouble();
            EXPECT_NEAR(v["rotation"].asDouble(), rotation, 1e-9);
        }
    }
    // The text form says the same in a line a track.
    const ToolRun text = run("probe " + ShellQuoted(dir + "high_rot90.mov"));
    EXPECT_NE(text.out.find("  video H.264, High, yuv420p, 25.000 fps, 35 kbit/s, rotation 90\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  language fra, created 2024-05-06T07:08:09Z\n"), std::string::npos) << text.out;
}

// The items of an .mp4's 'meta' list as ffprobe reads them (its tag names for the item types),
// their UTF-8 kept.
TEST_F(ProbeTool, ListItemsMatchFfprobesTags) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string path = std::string(VISTREL_TEST_DATA "/movies/tags/items.mp4");
    const ToolRun ff = RunCommand("ffprobe -v error -show_entries format_tags -of json " + ShellQuoted(path));
    ASSERT_EQ(ff.status, 0);
    const JsonValue tags = ParseJson(ff.out)["format"]["tags"];
    const ToolRun r = run("probe --json " + ShellQuoted(path));
    ASSERT_EQ(r.status, 0) << r.out;
    const JsonValue notes = ParseJson(r.out)["annotations"];
    const std::vector<std::pair<std::string, std::string>> names = {
        {"\\xA9nam", "title"}, {"\\xA9ART", "artist"}, {"\\xA9alb", "album"}, {"\\xA9cmt", "comment"}, {"\\xA9day", "date"}};
    size_t seen = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const JsonValue& n = notes[i];
        ASSERT_EQ(n["kind"].asString(), "item");
        for (const auto& [key, tag] : names) {
            if (n["key"].asString() != key) continue;
            ++seen;
            EXPECT_EQ(n["text"].asString(), tags[tag].asString()) << tag;
        }
    }
    EXPECT_EQ(seen, names.size());
    EXPECT_NE(run("probe " + ShellQuoted(path)).out.find("    item '\\xA9nam' \"Caf\xC3\xA9 \xE2\x98\x95\"\n"),
              std::string::npos);
}

namespace {

// A 3GPP timed-text description's fields, as the text listing prints them, are those of the
// bytes ffprobe dumps for the stream (justification 1 and -1, background alpha 255, size 18, the
// font table's one name).
TEST(ProbeToolText, TimedTextDescriptionFieldsMatchFfprobesBytes) {
    const std::string file = std::string(VISTREL_TEST_DATA "/text/timed_styled.mp4");
    const ToolRun r = RunVistrel("probe '" + file + "'", false);
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream dump(file + ".extradata.txt");
    std::string all((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    ASSERT_NE(all.find("0000 0000 01ff 0000 00ff"), std::string::npos);  // flags 0, 1, -1, background
    ASSERT_NE(all.find("0001 0012 ffff ffff"), std::string::npos);        // font 1, face 0, size 18, white
    EXPECT_NE(r.out.find("3GPP: display flags 0x0, justification 1 horizontal, -1 vertical, background 0 0 0 255, "
                         "box 0 0 0 0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("default style: characters 0-0, font 1, face 0x0, size 18, colour 255 255 255 255"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("font table: 1 \"DejaVu Sans\""), std::string::npos) << r.out;
}

}  // namespace
