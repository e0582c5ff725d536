// The vistrel command on MP3 files, which it opens through the MP3 importer: `probe` against
// ffprobe (rate, channels, duration, the trim, the frames, the tags as annotations), `samples`
// against ffprobe's packets, and `play --wav` against mpg123's and ffmpeg's decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wav_bytes.h"

namespace {

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/mp3/" + name;
}

JsonValue ProbeOf(const std::string& name) {
    return ReadJsonFile(Fixture(name.substr(0, name.rfind('.')) + ".probe.json"));
}

// The samples of a 32-bit float WAVE file.
std::vector<float> WavFloats(const std::vector<uint8_t>& b) {
    const std::vector<uint8_t> d = WavData(b);
    std::vector<float> s(d.size() / 4);
    for (size_t i = 0; i < s.size(); ++i) {
        const UInt32 bits = LoadLE32(&d[4 * i]);
        std::memcpy(&s[i], &bits, 4);
    }
    return s;
}

// The files played and probed: lame's constant and variable rates with and without the
// encoder's info frame ("Info"/"Xing" with its delay and padding), lower rates, tags, junk.
const char* const kFiles[] = {
    "cbr128_44k.mp3",       "cbr128_info.mp3",      "vbr_xing.mp3",          "vbr_noinfo.mp3",
    "mpeg2_22k.mp3",        "import/mono_11k.mp3", "import/tags_both.mp3", "import/junk_start.mp3",
};

// The movie's rate, channels and frames are ffprobe's; every file lists one sample per frame at
// ffprobe's packet offsets and sizes (an info frame, which is no audio, is no sample); the movie
// lasts as long as ffmpeg's decode, which trims what the encoder's delay and padding say.
TEST(Mp3Tool, ProbeAndSamplesMatchFfprobe) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const JsonValue probe = ProbeOf(name);
        const ToolRun run = RunVistrel("probe --json " + ShellQuoted(Fixture(name)));
        ASSERT_EQ(run.status, 0) << run.out;
        const JsonValue ours = ParseJson(run.out);
        ASSERT_EQ(ours["tracks"].size(), 1u);
        const JsonValue& track = ours["tracks"][0];
        EXPECT_EQ(track["mediaType"].asString(), "soun");
        const long long rate = probe["sample_rate"].asInt();
        EXPECT_EQ(track["timeScale"].asInt(), rate);
        ASSERT_EQ(track["sampleDescriptions"].size(), 1u);
        EXPECT_EQ(track["sampleDescriptions"][0]["channels"].asInt(), probe["channels"].asInt());
        const long long spf = rate > 24000 ? 1152 : 576;
        const long long packets = static_cast<long long>(probe["packets"].size());
        EXPECT_EQ(track["duration"].asInt(), packets * spf);
        // The edit starts where ffmpeg's decode does.
        const ToolRun decoded = RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=start_pts "
                                           "-of default=nw=1 " +
                                           ShellQuoted(Fixture(name)));
        ASSERT_EQ(decoded.status, 0);
        ASSERT_EQ(track["edits"].size(), 1u);
        const JsonValue& edit = track["edits"][0];
        // ffprobe's start time (in its time base of 1/14112000 s) is the delay ffmpeg skips.
        const size_t at = decoded.out.find("start_pts=");
        ASSERT_NE(at, std::string::npos) << decoded.out;
        const long long startPts = std::atoll(decoded.out.c_str() + at + 10);
        EXPECT_EQ(edit["mediaTime"].asInt(), startPts * rate / 14112000);

        const ToolRun samples = RunVistrel("samples " + ShellQuoted(Fixture(name)));
        ASSERT_EQ(samples.status, 0) << samples.out;
        std::istringstream lines(samples.out);
        std::string line;
        std::getline(lines, line);                          // the header
        std::vector<std::pair<long long, long long>> rows;  // offset, size
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            long long t, n, dt, pt, dur, size, offset;
            f >> t >> n >> dt >> pt >> dur >> size >> offset;
            EXPECT_EQ(dur, spf);
            rows.push_back({offset, size});
        }
        ASSERT_EQ(static_cast<long long>(rows.size()), packets);
        for (long long i = 0; i < packets; ++i) {
            EXPECT_EQ(rows[i].first, probe["packets"][i][0].asInt()) << i;
            EXPECT_EQ(rows[i].second, probe["packets"][i][1].asInt()) << i;
        }
    }
}

// The tags ffprobe reads come out as the movie's annotations: ISO 8859-1 text as user data and
// metadata, UTF-16 and UTF-8 text as metadata, a comment's language as its locale.
TEST(Mp3Tool, ProbeListsTheTagsAsAnnotations) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Want {
        const char* file;
        const char* kind;
        const char* key;
        const char* tag;  // ffprobe's tag with the same text
        const char* locale;
    };
    const Want wants[] = {
        {"id3v23.mp3", "metadata", "name", "title", ""},
        {"id3v23.mp3", "text", "\\xA9ART", "artist", ""},
        {"id3v24.mp3", "metadata", "albm", "album", ""},
        {"comm_plain.mp3", "metadata", "cmmt", "comment", "eng"},
        {"id3v1_track.mp3", "text", "\\xA9nam", "title", ""},
        {"import/tags_both.mp3", "metadata", "name", "title", ""},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(std::string(w.file) + " " + w.key);
        const ToolRun run = RunVistrel("probe --json " + ShellQuoted(Fixture(w.file)));
        ASSERT_EQ(run.status, 0) << run.out;
        const JsonValue ours = ParseJson(run.out);
        const std::string want = ProbeOf(w.file)["tags"][w.tag].asString();
        ASSERT_FALSE(want.empty());
        bool found = false;
        for (const JsonValue& a : ours["annotations"].items) {
            if (a["kind"].asString() != w.kind || a["key"].asString() != w.key) continue;
            found = true;
            EXPECT_EQ(a["text"].asString(), want);
            EXPECT_EQ(a["locale"].asString(), w.locale);
        }
        EXPECT_TRUE(found);
    }
}

// `play --wav` plays what mpg123 decodes, bit for bit and as long (its trim of an info frame's
// delay and padding is the movie's edit), and what `ffmpeg -i F -f wav` decodes within one
// 16-bit step (another decoder rounds otherwise), as long; `--float` plays the decoder's own floats, as
// `mpg123 --float` decodes them.
TEST(Mp3Tool, PlayMatchesMpg123AndFfmpeg) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("mpg123"), "no mpg123 on the PATH");
    ScopedTempDir dir;
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::string out = dir.Join("out.wav");
        const ToolRun played = RunVistrel("play " + ShellQuoted(Fixture(name)) + " --wav " + ShellQuoted(out), true);
        ASSERT_EQ(played.status, 0) << played.out;
        const std::vector<SInt16> ours = WavSamples(ReadBinaryFile(out));
        const ToolRun mpg123 = RunCommand("mpg123 -q -e s16 -s " + ShellQuoted(Fixture(name)) + " 2>/dev/null");
        ASSERT_EQ(mpg123.status, 0);
        ASSERT_EQ(ours.size() * 2, mpg123.out.size());
        size_t differ = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            SInt16 v;
            std::memcpy(&v, mpg123.out.data() + 2 * i, 2);
            differ += ours[i] != v;
        }
        EXPECT_EQ(differ, 0u);

        const std::string ref = dir.Join("ref.wav");
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i " + ShellQuoted(Fixture(name)) + " -f wav " +
                             ShellQuoted(ref))
                      .status,
                  0);
        const std::vector<SInt16> theirs = WavSamples(ReadBinaryFile(ref));
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - theirs[i]));
        EXPECT_LE(worst, 1);

        const ToolRun floats = RunVistrel(
            "play " + ShellQuoted(Fixture(name)) + " --wav " + ShellQuoted(out) + " --float", true);
        ASSERT_EQ(floats.status, 0) << floats.out;
        // With --float, the decoder's own floats, as mpg123 --float gives them.
        const std::vector<float> f = WavFloats(ReadBinaryFile(out));
        ASSERT_EQ(f.size(), ours.size());
        const ToolRun mpg123Floats =
            RunCommand("mpg123 -q --float -s " + ShellQuoted(Fixture(name)) + " 2>/dev/null");
        ASSERT_EQ(mpg123Floats.status, 0);
        ASSERT_EQ(mpg123Floats.out.size(), 4 * f.size());
        size_t off = 0;
        for (size_t i = 0; i < f.size(); ++i) {
            float v;
            std::memcpy(&v, mpg123Floats.out.data() + 4 * i, 4);
            off += std::fabs(f[i] - v) > 1e-6f;
        }
        EXPECT_EQ(off, 0u);
    }
}

}  // namespace
