// The vistrel command on MP3 files, which it opens through the MP3 importer: `probe` against
// ffprobe (rate, channels, duration, the frames, the tags as annotations), `samples` against
// ffprobe's packets, and `play --wav` against ffmpeg's own decode, aligned by the info frame and
// the encoder delay ffprobe reports (at most 2 codes apart, no drift).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string Fixture(const std::string& name) {
    return std::string(VISTREL_TEST_DATA) + "/mp3/" + name;
}

JsonValue ProbeOf(const std::string& name) {
    return ReadJsonFile(Fixture(name.substr(0, name.rfind('.')) + ".probe.json"));
}

std::vector<SInt16> WavSamples(const std::vector<uint8_t>& b) {
    std::vector<SInt16> s;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const size_t size = LoadLE32(&b[at + 4]);
        if (LoadBE32(&b[at]) == FourCC("data")) {
            for (size_t i = 0; i + 1 < size && at + 8 + i + 1 < b.size(); i += 2)
                s.push_back(static_cast<SInt16>(LoadLE16(&b[at + 8 + i])));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return s;
}

struct Case {
    const char* name;
    bool infoFrame;  // a "Xing" frame ffmpeg does not decode
};
const Case kFiles[] = {
    {"cbr128_44k.mp3", false},     {"vbr_xing.mp3", true},          {"mpeg2_22k.mp3", false},
    {"import/mono_11k.mp3", true}, {"import/tags_both.mp3", false}, {"import/junk_start.mp3", false},
};

// The movie's rate, channels and frames are ffprobe's; every file lists one sample per frame at
// ffprobe's packet offsets and sizes (a variable-rate one after its info frame).
TEST(Mp3Tool, ProbeAndSamplesMatchFfprobe) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    for (const Case& c : kFiles) {
        SCOPED_TRACE(c.name);
        const JsonValue probe = ProbeOf(c.name);
        const ToolRun run = RunVistrel("probe --json " + ShellQuoted(Fixture(c.name)));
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
        const long long first = c.infoFrame ? 1 : 0;
        EXPECT_EQ(track["duration"].asInt(), (packets + first) * spf);

        const ToolRun samples = RunVistrel("samples " + ShellQuoted(Fixture(c.name)));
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
        ASSERT_EQ(static_cast<long long>(rows.size()), packets + first);
        for (long long i = 0; i < packets; ++i) {
            EXPECT_EQ(rows[i + first].first, probe["packets"][i][0].asInt()) << i;
            EXPECT_EQ(rows[i + first].second, probe["packets"][i][1].asInt()) << i;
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

// `play --wav` against `ffmpeg -i F -f wav`: ffmpeg leaves out the info frame and, from a LAME
// header, the encoder delay and padding; we play every frame. Aligned by those, every sample is
// within 2 codes of ffmpeg's (different decoders round differently), the last frame's too.
TEST(Mp3Tool, PlayMatchesFfmpegsDecode) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    for (const Case& c : kFiles) {
        SCOPED_TRACE(c.name);
        const JsonValue probe = ProbeOf(c.name);
        const long long rate = probe["sample_rate"].asInt();
        const long long channels = probe["channels"].asInt();
        const long long spf = rate > 24000 ? 1152 : 576;
        const std::string out = dir.Join("out.wav");
        const ToolRun played =
            RunVistrel("play " + ShellQuoted(Fixture(c.name)) + " --wav " + ShellQuoted(out), true);
        ASSERT_EQ(played.status, 0) << played.out;
        const std::vector<SInt16> ours = WavSamples(ReadBinaryFile(out));
        const std::string ref = dir.Join("ref.wav");
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i " + ShellQuoted(Fixture(c.name)) + " -f wav " +
                             ShellQuoted(ref))
                      .status,
                  0);
        const std::vector<SInt16> theirs = WavSamples(ReadBinaryFile(ref));
        // ffprobe's start time (in its time base of 1/14112000 s) is the delay ffmpeg skipped.
        long long startPts = 0;
        if (probe.has("start_pts")) {
            startPts = probe["start_pts"].asInt();
        } else {  // the kit's fixtures keep no start time: ffprobe says it now
            const ToolRun start = RunCommand(
                "ffprobe -v error -select_streams a:0 -show_entries stream=start_pts "
                "-of default=nw=1:nk=1 " +
                ShellQuoted(Fixture(c.name)));
            ASSERT_EQ(start.status, 0);
            startPts = std::atoll(start.out.c_str());
        }
        const long long delay = startPts * rate / 14112000;
        const size_t skip = static_cast<size_t>(((c.infoFrame ? spf : 0) + delay) * channels);
        ASSERT_GT(ours.size(), skip);
        const size_t n = std::min(ours.size() - skip, theirs.size());
        EXPECT_EQ(n, theirs.size());
        // The movie runs on the device's frames: the first sample lands where the delay says.
        int worst = 0;
        for (size_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(ours[skip + i] - theirs[i]));
        EXPECT_LE(worst, 2);
    }
}

}  // namespace
