// The tools on movies from the wild (tests/data/movies/wild/make_wild.py): files a reader must
// refuse, saying where and why in its one error line; fragments; what sound descriptions mean;
// data references that lead out of the movie's file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kMovies = std::string(VISTREL_TEST_DATA "/movies/");
const std::string kWild = kMovies + "wild/";

class WildTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    }
};

// Each broken file is refused by both tools with one line that names the track, the atom (and
// the entry where one is at fault) and what the status means there. Where ffprobe refuses the
// file too, its verdict is in ffprobe_verdicts.json.
TEST_F(WildTool, MalformedMoviesSayWhere) {
    const JsonValue verdicts = ReadJsonFile(kWild + "ffprobe_verdicts.json");
    const struct Case {
        std::string file;
        const char* line;  // what follows "vistrel TOOL: FILE: "
        bool ffprobeRefuses;
    } cases[] = {
        {kWild + "stts_empty.mov", "track 1: 'stts': no time-to-sample entries beside 10 sample sizes: -2010",
         false},
        {kWild + "stsc_empty.mov",
         "track 1: 'stsc': no sample-to-chunk entries beside 10 sample sizes: -2010", false},
        {kWild + "stco_empty.mov", "track 1: 'stco': no chunk offsets beside 10 sample sizes: -2010", false},
        {kWild + "stsd_empty.mov", "track 1: 'stsd': no sample descriptions beside 10 sample sizes: -2010",
         true},
        {kWild + "stsc_description_2.mov",
         "track 1: 'stsc' entry 5: names sample description 2; 'stsd' holds 1: -2002", false},
        {kWild + "two_stsd.mov", "track 1: 'stsd': a second 'stsd' in one 'stbl': -2002", true},
        {kWild + "two_minf.mov", "track 1: 'minf': a second 'minf' in one 'mdia': -2002", true},
        {kWild + "two_stbl.mov", "track 1: 'stbl': a second 'stbl' in one 'minf': -2002", true},
        {kWild + "nested_udta.mov", "'udta': containers nested more than 32 deep in the movie atom: -2002",
         true},
        {kMovies + "truncated.mov", "an atom at the top of the file runs past its end: -2002", true},
        {kMovies + "corrupt_trak.mov", "'moov': an atom inside it does not fit in it: -2002", true},
        {kMovies + "corrupt_elst.mov",
         "track 1: 'elst': 1073741825 entries do not fit in its 20 bytes: -2002", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = c.file.substr(c.file.rfind('/') + 1);
        if (c.file.rfind(kWild, 0) == 0) {
            EXPECT_EQ(verdicts[name]["status"].asInt() != 0, c.ffprobeRefuses);
        }
        for (const char* command : {"probe", "probe --json", "samples", "samples --hash md5"}) {
            SCOPED_TRACE(command);
            const ToolRun r = RunVistrel(std::string(command) + " " + ShellQuoted(c.file), true);
            EXPECT_EQ(r.status, 1);
            const std::string tool = std::string(command).substr(0, std::string(command).find(' '));
            EXPECT_EQ(r.out, "vistrel " + tool + ": " + c.file + ": " + c.line + "\n");
            EXPECT_TRUE(RunVistrel(std::string(command) + " " + ShellQuoted(c.file)).out.empty())
                << "nothing on standard output";
        }
    }
}

// The probe reports what a sound description means, field by field against ffprobe: the real
// sample size of 24- and 32-bit, floating-point, A-law and mu-law samples (stored as 16 bits in
// the version-0 fields), and the channel count of MPEG-4 sound from its decoder configuration
// (stored as 2 in the MPEG-4 files).
TEST_F(WildTool, SoundDescriptionsSayWhatTheirSamplesAre) {
    for (const std::string name :
         {"wild/pcm_s24.mov", "wild/pcm_s32.mov", "wild/pcm_f32.mov", "wild/pcm_f64.mov", "wild/alaw.mov",
          "wild/ulaw.mov", "wild/lpcm_96k.mov", "wild/aac_mono.mp4", "wild/aac_6ch.mp4", "pcm.mov",
          "avc_aac.mov", "avc_aac_faststart.mp4"}) {
        SCOPED_TRACE(name);
        const JsonValue streams =
            ReadJsonFile(kMovies + name.substr(0, name.rfind('.')) + ".probe.json")["streams"];
        const JsonValue tracks =
            ParseJson(RunVistrel("probe --json " + ShellQuoted(kMovies + name)).out)["tracks"];
        ASSERT_EQ(tracks.size(), streams.size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i]["mediaType"].asString() != "soun") continue;
            const JsonValue& d = tracks[i]["sampleDescriptions"][0];
            const JsonValue& s = streams[i];
            const std::string codec = s["codec_name"].asString();
            EXPECT_EQ(d["channels"].asInt(), s["channels"].asInt());
            EXPECT_EQ(d["sampleRate"].asDouble(), s["sample_rate"].asDouble());
            const std::string format = d["sampleFormat"].asString();
            if (codec == "aac") {
                EXPECT_EQ(format, "compressed");
                continue;
            }
            EXPECT_EQ(d["sampleSize"].asInt(), s["bits_per_sample"].asInt());
            const std::string want = codec == "pcm_alaw"            ? "alaw"
                                     : codec == "pcm_mulaw"         ? "ulaw"
                                     : codec.rfind("pcm_f", 0) == 0 ? "float"
                                                                    : "integer";
            EXPECT_EQ(format, want);
        }
    }
    // The text says the same.
    EXPECT_NE(RunVistrel("probe " + ShellQuoted(kWild + "pcm_f32.mov"))
                  .out.find("1 channel, 32-bit float, 8000 Hz"),
              std::string::npos);
    EXPECT_NE(
        RunVistrel("probe " + ShellQuoted(kWild + "alaw.mov")).out.find("1 channel, 8-bit A-law, 8000 Hz"),
        std::string::npos);
    EXPECT_NE(
        RunVistrel("probe " + ShellQuoted(kWild + "aac_6ch.mp4")).out.find("6 channels, 16 bits, 8000 Hz"),
        std::string::npos);
}

// The md5 column of a listing, row by row.
std::vector<std::string> Md5Column(const std::string& listing) {
    std::vector<std::string> out;
    for (size_t at = listing.find('\n'); at != std::string::npos && at + 1 < listing.size();
         at = listing.find('\n', at + 1)) {
        const std::string line = listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
        out.push_back(line.substr(line.rfind('\t') + 1));
    }
    return out;
}

// ffprobe's MD5s of one stream's packets of the tiny movie.
std::vector<std::string> TinyMd5s(long long stream) {
    const JsonValue packets = ReadJsonFile(kWild + "tiny.packets.json")["packets"];
    std::vector<std::string> out;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i]["stream_index"].asInt() == stream)
            out.push_back(packets[i]["data_hash"].asString().substr(4));
    return out;
}

// A reference movie, made here: its sound media's samples are those of the tiny movie's sound,
// named by an absolute file URL to it, and its file holds nothing but the movie atom. Read from
// that file, it plays only with the setting for following data references on; the bytes listed
// are the tiny movie's, packet by packet as ffprobe hashes them.
TEST_F(WildTool, AReferenceMovieFollowsItsReferencesOnlyWhenAsked) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    const std::string path = dir.Join("reference.mov");
    {
        Movie tiny = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&tiny, (kWild + "tiny.mov").c_str(), 0));
        Handle description = NewHandle(0);
        GetMediaSampleDescription(GetTrackMedia(GetMovieIndTrack(tiny, 2)), 1, description);
        ASSERT_EQ(kErrNone, GetMoviesError());
        const VYTimeScale scale = GetMediaTimeScale(GetTrackMedia(GetMovieIndTrack(tiny, 2)));
        DisposeMovie(tiny);

        Movie movie = NewMovie(0);
        ASSERT_NE(nullptr, movie);
        Track track = NewMovieTrack(movie, 0, 0, 0x100);
        Handle ref = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef((kWild + "tiny.mov").c_str(), &ref));
        Media media = NewTrackMedia(track, FourCC("soun"), scale, ref, FourCC("url "));
        DisposeHandle(ref);
        ASSERT_NE(nullptr, media);
        const JsonValue packets = ReadJsonFile(kWild + "tiny.packets.json")["packets"];
        TimeValue64 total = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const JsonValue& p = packets[i];
            if (p["stream_index"].asInt() != 1) continue;
            TimeValue at = 0;
            ASSERT_EQ(kErrNone, MediaAddSampleReference(
                                 GetMediaHandler(media), static_cast<SInt32>(p["pos"].asInt()),
                                 static_cast<UInt32>(p["size"].asInt()),
                                 static_cast<TimeValue>(p["duration"].asInt()), description, 1, 0, &at));
            total += p["duration"].asInt();
        }
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, total, 0x10000));
        DisposeHandle(description);
        ASSERT_EQ(kErrNone, VYPutMovieIntoFile(movie, path.c_str()));
        DisposeMovie(movie);
    }
    const ToolRun refused = RunVistrel("samples --hash md5 " + ShellQuoted(path), true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.out.find("track 1: sample 1 (chunk 1): the chunk's data reference is not followed: 'file://" +
                         kWild),
        std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find(
                  "tiny.mov' leaves the movie's file (vistrel --follow-data-references follows it): -54"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(RunVistrel("samples --hash md5 " + ShellQuoted(path)).out.find("\n1\t"), std::string::npos)
        << "no sample's bytes are listed";

    const ToolRun followed = RunVistrel("--follow-data-references samples --hash md5 " + ShellQuoted(path));
    EXPECT_EQ(followed.status, 0);
    EXPECT_EQ(Md5Column(followed.out), TinyMd5s(1));
}

// References read from a movie file that name a file beside it, relatively: the committed copy
// of the tiny movie whose own media data is zeroed plays the tiny movie's bytes once following
// is on; one whose reference climbs out of its folder (even to come back) never plays.
TEST_F(WildTool, RelativeReferencesStayInTheMoviesFolder) {
    const std::string inside = ShellQuoted(kWild + "ref_inside.mov");
    const ToolRun refused = RunVistrel("samples --hash md5 " + inside, true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("'tiny.mov' leaves the movie's file"), std::string::npos) << refused.out;
    const ToolRun followed = RunVistrel("--follow-data-references samples --hash md5 --track 1 " + inside);
    EXPECT_EQ(followed.status, 0);
    EXPECT_EQ(Md5Column(followed.out), TinyMd5s(0));
    EXPECT_EQ(Md5Column(RunVistrel("--follow-data-references samples --hash md5 --track 2 " + inside).out),
              TinyMd5s(1));

    for (const char* options : {"", "--follow-data-references "}) {
        SCOPED_TRACE(options);
        const ToolRun climbs = RunVistrel(
            std::string(options) + "samples --hash md5 " + ShellQuoted(kWild + "ref_climbs_out.mov"), true);
        EXPECT_EQ(climbs.status, 1);
        EXPECT_NE(climbs.out.find("'../wild/tiny.mov' climbs out of the movie's folder: -54"),
                  std::string::npos)
            << climbs.out;
    }
}

// Fragments are not read. The probe says so; the listing holds the samples of the movie atom
// (ffprobe's first packets, none when the movie atom is empty), and then a warning names the
// fragments ffprobe walks and the tool exits 1.
TEST_F(WildTool, FragmentsAreReportedNotHidden) {
    const JsonValue fragments = ReadJsonFile(kWild + "ffprobe_fragments.json");
    for (const char* name : {"fragmented.mp4", "fragmented_moov.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = kWild + name;
        const long long count = fragments[name].asInt();
        ASSERT_GT(count, 0);
        const std::string plural = count == 1 ? "" : "s";

        const ToolRun probe = RunVistrel("probe " + ShellQuoted(path));
        EXPECT_EQ(probe.status, 0);
        EXPECT_NE(probe.out.find("  fragmented: " + std::to_string(count) + " fragment" + plural +
                                 " ('moof') not read"),
                  std::string::npos)
            << probe.out;
        const JsonValue doc = ParseJson(RunVistrel("probe --json " + ShellQuoted(path)).out);
        EXPECT_TRUE(doc["movie"]["fragmented"].boolean);
        EXPECT_EQ(doc["movie"]["fragmentsNotRead"].asInt(), count);

        const ToolRun listing = RunVistrel("samples --hash md5 " + ShellQuoted(path));
        EXPECT_EQ(listing.status, 1);
        const JsonValue packets = ReadJsonFile(
            kWild + std::string(name).substr(0, std::string(name).rfind('.')) + ".packets.json")["packets"];
        size_t row = 0;
        for (size_t at = listing.out.find('\n'); at + 1 < listing.out.size();
             at = listing.out.find('\n', at + 1)) {
            const std::string line = listing.out.substr(at + 1, listing.out.find('\n', at + 1) - at - 1);
            ASSERT_LT(row, packets.size());
            EXPECT_EQ(line.substr(line.rfind('\t') + 1), packets[row]["data_hash"].asString().substr(4))
                << line;
            ++row;
        }
        EXPECT_LT(row, packets.size()) << "the fragments' samples are missing";
        const ToolRun warning = RunVistrel("samples " + ShellQuoted(path), true);
        EXPECT_EQ(warning.out, "vistrel samples: " + path + ": warning: " + std::to_string(count) +
                                   " movie fragment" + plural +
                                   " ('moof') not read: their samples are not listed\n");
    }
    // A movie without fragments says nothing of them.
    EXPECT_EQ(RunVistrel("probe " + ShellQuoted(kWild + "tiny.mov")).out.find("fragment"), std::string::npos);
    EXPECT_FALSE(
        ParseJson(RunVistrel("probe --json " + ShellQuoted(kWild + "tiny.mov")).out)["movie"]["fragmented"]
            .boolean);
}

}  // namespace
