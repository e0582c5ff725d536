// The host's DV importer over DV files of ffmpeg's (tests/data/capture/make_fixtures.sh; ntsc44k.dv
// is ntsc.dv with its source packs rewritten to unlocked 44.1 kHz by dv_44k_unlocked.py): one sound
// track whose samples refer to the frames where they lie, each lasting the frame's sample count as
// ffprobe's audio packets give it (bytes / 4 of 16-bit stereo), at ffprobe's rate; the importer's
// properties; the offset and limit; and frames the checks refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/files/aliases.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/dv_import.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// What one import left behind, copied out so that it outlives the importer and the movie. After a
// failed import only the status is set; the rest keeps the defaults below.
struct Import {
    VYStatus status = kErrNone;
    std::vector<STSampleReference> samples;  // one per sample
    VYTimeScale scale = 0;
    UInt8 ntsc = 0, locked = 0;
    std::vector<UInt32> cycle;
    // Starts at a value the tests don't expect, so a property call that wrote nothing can't pass
    // for the index 0.
    UInt32 firstIndex = 99;
};

// The path is made absolute first because the alias is built from a full path. The caller owns the
// handle and disposes of it.
Handle AliasOf(const std::string& path) {
    const std::string full = std::filesystem::absolute(path).string();
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(full.size()), full.c_str(), nullptr, nullptr, &alias);
    return reinterpret_cast<Handle>(alias);
}

// Runs a whole import with a fresh importer and movie and reads everything back before closing
// both. Its checks are EXPECTs because ASSERT needs a function returning void; a refused file is
// no failure here, as the status goes back to the caller.
Import ImportDV(const std::string& path, SInt64 offset = 0, SInt64 limit = 0) {
    Import out;
    ComponentInstance importer = nullptr;
    EXPECT_EQ(VYRegisterDVMovieImporter(), kErrNone);
    EXPECT_EQ(OpenADefaultComponent(kMovieImportType, kVYDVImporterSubType, &importer), kErrNone);
    Movie movie = NewMovie(0);
    Handle alias = AliasOf(path);
    // With both at zero the call is left out, so the importer runs with its own defaults. A limit
    // alone is enough to make it, with offset 0.
    if (offset || limit) {
        const wide o = Int64ToWide(offset), l = Int64ToWide(limit);
        EXPECT_EQ(MovieImportSetOffsetAndLimit64(importer, &o, &l), kErrNone);
    }
    Track used = nullptr;
    SInt32 flags = 0;
    out.status = MovieImportDataRef(importer, alias, FourCC("alis"), movie, nullptr, &used, 0, nullptr, 0, &flags);
    if (out.status == kErrNone) {
        EXPECT_EQ(flags, kMovieImportResultTrackCreated);
        EXPECT_EQ(used, GetMovieIndTrackType(movie, 1, FourCC("soun"), kMovieTrackMediaType));
        Media media = GetTrackMedia(used);
        out.scale = GetMediaTimeScale(media);
        // Room for 64 references, the same number passed as the maximum in the call below; the two
        // must change together.
        std::vector<UInt8> records(64 * kSTSampleReference64Size);
        // Walks the media by time, one batch of references per pass. With frames of 1600 and 1602
        // samples the duration is 3202, and t reaches 1600, then 3202, which ends the loop.
        for (TimeValue t = 0; t < GetMediaDuration(media);) {
            TimeValue at = 0;
            SInt32 n = 0;
            EXPECT_EQ(GetMediaSampleReferences64(media, t, &at, nullptr, nullptr, 64, &n, records.data()), kErrNone);
            // Without this a call that returned no references would leave t where it is and the
            // loop would never end.
            if (n <= 0) break;
            for (SInt32 i = 0; i < n; ++i) {
                const STSampleReference r = STLoadSampleReference64(records.data(), static_cast<size_t>(i));
                // One reference may stand for a run of equal samples, so it is spread into single
                // ones: a run of two 120000-byte samples at offset 0 becomes offsets 0 and 120000.
                // Tests can then compare frame by frame, however the media groups them.
                for (UInt32 k = 0; k < r.numberOfSamples; ++k) {
                    out.samples.push_back({r.dataOffset + SInt64(k) * r.dataSize, r.dataSize, r.durationPerSample, 1, 0});
                    // Moves both times past this sample, so the next batch is asked for where this
                    // one ended.
                    t = at += r.durationPerSample;
                }
            }
        }
        EXPECT_EQ(VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertyNTSC, 1, &out.ntsc, nullptr),
                  kErrNone);
        EXPECT_EQ(VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertyLocked, 1, &out.locked, nullptr),
                  kErrNone);
        // The cycle's length varies, so its size in bytes is asked for first and the vector sized
        // from it, at 4 bytes a count.
        ByteCount size = 0;
        UInt32 info = 0;
        EXPECT_EQ(VYGetComponentPropertyInfo(importer, kVYDVImporterPropertyClass, kVYDVPropertySampleCycle, nullptr,
                                             &size, &info),
                  kErrNone);
        EXPECT_TRUE(info & kComponentPropertyFlagCanGetNow);
        out.cycle.resize(size / 4);
        EXPECT_EQ(VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertySampleCycle, size,
                                         out.cycle.data(), nullptr),
                  kErrNone);
        EXPECT_EQ(VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertyFirstIndex, 4,
                                         &out.firstIndex, nullptr),
                  kErrNone);
    }
    DisposeHandle(alias);
    DisposeMovie(movie);
    CloseComponent(importer);
    return out;
}

// ffprobe's audio packets of a DV file: the sample count of each frame (16-bit stereo) and the rate.
std::vector<UInt32> ProbedCounts(const std::string& path, UInt32* rate) {
    const ToolRun packets =
        RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 " + ShellQuoted(path));
    std::vector<UInt32> counts;
    std::istringstream in(packets.out);
    // A stereo 16-bit sample takes 4 bytes, so a packet of 6408 bytes gives 1602.
    for (UInt32 size = 0; in >> size;) counts.push_back(size / 4);
    const ToolRun stream =
        RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 " + ShellQuoted(path));
    *rate = static_cast<UInt32>(std::stoul(stream.out.empty() ? "0" : stream.out));
    return counts;
}

class DVImport : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running on a host that isn't set up.
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

TEST_F(DVImport, SamplesAreTheFramesSoundAsFFprobeCountsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const struct {
        const char* file;
        UInt32 frameSize;
        UInt8 ntsc, locked;
        std::vector<UInt32> cycle;
    } cases[] = {
        {"ntsc.dv", 120000, 1, 1, {1600, 1602}},
        {"pal.dv", 144000, 0, 1, {1920}},
        {"ntsc44k.dv", 120000, 1, 0, {1471, 1472}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        UInt32 rate = 0;
        const std::vector<UInt32> counts = ProbedCounts(kData + c.file, &rate);
        // An empty list would match an import without samples and skip the loop below, so a failed
        // ffprobe run has to stop the test here.
        ASSERT_FALSE(counts.empty());
        const Import got = ImportDV(kData + c.file);
        ASSERT_EQ(got.status, kErrNone);
        EXPECT_EQ(got.scale, static_cast<VYTimeScale>(rate));
        ASSERT_EQ(got.samples.size(), counts.size());
        for (size_t i = 0; i < counts.size(); ++i) {
            // Frames lie end to end from the start of the file: in NTSC, frame 1 starts at 120000.
            EXPECT_EQ(got.samples[i].dataOffset, static_cast<SInt64>(i * c.frameSize)) << i;
            EXPECT_EQ(got.samples[i].dataSize, c.frameSize) << i;
            EXPECT_EQ(static_cast<UInt32>(got.samples[i].durationPerSample), counts[i]) << i;
        }
        EXPECT_EQ(got.ntsc, c.ntsc);
        EXPECT_EQ(got.locked, c.locked);
        EXPECT_EQ(got.cycle, c.cycle);
        EXPECT_EQ(got.firstIndex, 0u);
    }
}

TEST_F(DVImport, TakesTheFramesFromTheOffsetToTheLimit) {
    // The second NTSC frame alone: the limit is where the data end, not a length.
    const Import one = ImportDV(kData + "ntsc.dv", 120000, 240000);
    ASSERT_EQ(one.status, kErrNone);
    ASSERT_EQ(one.samples.size(), 1u);
    EXPECT_EQ(one.samples[0].dataOffset, 120000);
    // The cycle covers just the frames taken, so the 1600 of the skipped first frame isn't in it.
    EXPECT_EQ(one.cycle, (std::vector<UInt32>{1602}));
    // A limit inside the first frame leaves no whole frame.
    EXPECT_EQ(ImportDV(kData + "ntsc.dv", 0, 119999).status, kErrFormatUnsupported);
}

TEST_F(DVImport, RefusesFramesThatDoNotCheckOut) {
    std::ifstream in(kData + "ntsc.dv", std::ios::binary);
    const std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exactly two frames of 120000 bytes; the offsets and lengths in the cases rest on this.
    ASSERT_EQ(frames.size(), 240000u);
    ScopedTempDir dir;
    // Damage to the first frame refuses the file, while damage to the second still imports the
    // first. Keeping 200000 bytes leaves one whole frame and 80000 bytes over, hence one sample;
    // offset 120001 is the second frame's second byte.
    const struct {
        const char* what;
        size_t at;       // a byte changed (npos: none)
        char value;
        size_t keep;     // bytes kept
        VYStatus status;
        size_t samples;
    } cases[] = {
        {"cut inside the first frame", std::string::npos, 0, 100000, kErrFormatUnsupported, 0},
        {"cut inside the second frame", std::string::npos, 0, 200000, kErrNone, 1},
        {"no header block", 0, 0x7F, 240000, kErrFormatUnsupported, 0},
        {"the second frame's header of another sequence", 120001, 0x17, 240000, kErrNone, 1},
        {"a 625/50 header over 525/60 packs", 3, char(0xBF), 240000, kErrFormatUnsupported, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = frames.substr(0, c.keep);
        // The change comes after the cut, so a case's offset must lie below the bytes it keeps.
        if (c.at != std::string::npos) bytes[c.at] = c.value;
        const std::string path = dir.Join("f.dv");
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before the import opens it. Truncation clears the previous case's content under the same
        // name.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const Import got = ImportDV(path);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.samples.size(), c.samples);
    }
}

}  // namespace
