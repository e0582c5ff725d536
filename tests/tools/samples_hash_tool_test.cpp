// `vistrel samples --hash md5` on the ffmpeg-made movies: the md5 column of every sample
// against the MD5 ffprobe reports for its packet (-show_packets -show_data_hash md5, edit
// lists ignored).
//
// ffprobe hands constant-size sound samples out many to a packet (PCM: a chunk's worth), so
// such a packet's MD5 covers several listed samples. For those the samples' bytes are taken
// from the file at the listed offsets and sizes: their concatenation must have the packet's
// MD5, and each sample's own bytes the listed MD5.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/md5.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

// Ends in a slash because movie names are appended directly, and some of them carry a
// subdirectory, as in "wild/tiny.mov".
const std::string kDir = std::string(VISTREL_TEST_DATA "/movies/");

// The member order matters: ParseHashedListing fills a row by position, not by name.
struct HashedRow {
    int64_t track = 0, decode = 0, duration = 0, size = 0, offset = 0;
    std::string md5;
};

// The first line goes to *header without a check of its length, so callers compare it themselves;
// empty text leaves *header as it was. A later line without ten cells records a failure and ends
// the parse, and the rows before it are still returned.
std::vector<HashedRow> ParseHashedListing(const std::string& text, std::vector<std::string>* header) {
    std::vector<HashedRow> rows;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        std::string cell;
        // getline yields no cell after a trailing tab, so a row whose md5 is empty splits into
        // nine cells and fails the count below.
        while (std::getline(cells, cell, '\t'))
            f.push_back(cell);
        if (first) {
            *header = f;
            first = false;
            continue;
        }
        EXPECT_EQ(f.size(), 10u) << line;
        if (f.size() != 10) break;
        rows.push_back(
            {std::stoll(f[0]), std::stoll(f[2]), std::stoll(f[4]), std::stoll(f[5]), std::stoll(f[6]), f[9]});
    }
    return rows;
}

// A file that can't be opened gives an empty string, which the caller must check for.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SamplesHash : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    }
};

TEST_P(SamplesHash, EverySampleHasFfprobesMd5) {
    const std::string name = GetParam();
    // The packet list lies beside its movie: "wild/tiny.mov" is checked against
    // "wild/tiny.packets.json".
    const std::string base = kDir + name.substr(0, name.rfind('.'));
    const JsonValue packets = ReadJsonFile(base + ".packets.json")["packets"];
    const std::string file = FileBytes(kDir + name);
    ASSERT_FALSE(file.empty());
    const ToolRun r = RunVistrel("samples --hash md5 " + ShellQuoted(kDir + name));
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> header;
    const std::vector<HashedRow> rows = ParseHashedListing(r.out, &header);
    ASSERT_EQ(header.size(), 10u);
    EXPECT_EQ(header.back(), "md5");

    // Rows by track, in movie order (ffprobe's stream order).
    std::vector<std::vector<HashedRow>> tracks;
    for (const HashedRow& row : rows) {
        // Only neighbouring rows are grouped, so a track's rows must be contiguous. front() is
        // valid because each new group gets its first row at once.
        if (tracks.empty() || tracks.back().front().track != row.track) tracks.push_back({});
        tracks.back().push_back(row);
    }
    // Counted over all streams, so that packets of a stream with no listed track show up as a
    // shortfall at the end.
    size_t packetsSeen = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        SCOPED_TRACE("stream " + std::to_string(t));
        // The first sample of this track that no packet has covered yet.
        size_t next = 0;
        for (size_t p = 0; p < packets.size(); ++p) {
            const JsonValue& pk = packets[p];
            if (pk["stream_index"].asInt() != static_cast<long long>(t)) continue;
            ++packetsSeen;
            const std::string expected = pk["data_hash"].asString().substr(4);  // "MD5:"
            ASSERT_LT(next, tracks[t].size());
            std::string joined;
            int64_t covered = 0;
            size_t n = 0;
            // Takes rows until their durations reach the packet's: a packet of 1024 takes one
            // sample of 1024, or 1024 samples of 1. Both sides must count in the same time units.
            while (covered < pk["duration"].asInt() && next + n < tracks[t].size()) {
                const HashedRow& s = tracks[t][next + n];
                // Must come before substr, which throws for an offset past the end and silently
                // shortens a size that runs over it.
                ASSERT_LE(static_cast<size_t>(s.offset + s.size), file.size());
                const std::string own =
                    file.substr(static_cast<size_t>(s.offset), static_cast<size_t>(s.size));
                EXPECT_EQ(s.md5, MD5::Hex(own.data(), own.size())) << "sample " << next + n + 1;
                joined += own;
                covered += s.duration;
                ++n;
            }
            // A packet of one sample lets the listed md5 be compared with ffprobe's directly,
            // without MD5::Hex in between. With more samples, ffprobe's digest covers the whole
            // run and matches no single row.
            if (n == 1) {
                EXPECT_EQ(tracks[t][next].md5, expected) << "sample " << next + 1;
            }
            EXPECT_EQ(MD5::Hex(joined.data(), joined.size()), expected) << "packet " << p;
            next += n;
        }
        // Fails if samples are left over that no packet covers.
        EXPECT_EQ(next, tracks[t].size());
    }
    EXPECT_EQ(packetsSeen, packets.size());
}

INSTANTIATE_TEST_SUITE_P(Movies, SamplesHash,
                         ::testing::Values("avc_aac.mov", "avc_aac_faststart.mp4", "avc_aac_noedit.mp4",
                                           "avc_aac_offset.mov", "multidesc.mov", "pcm.mov", "sample.mov",
                                           "v1_times.mov", "wild/tiny.mov", "wild/ctts_v1.mp4",
                                           "wild/pcm_s24.mov", "wild/lpcm_96k.mov", "wild/aac_6ch.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores here, and
                             // names must be unique: "wild/tiny.mov" becomes "wild_tiny_mov".
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             std::replace(n.begin(), n.end(), '/', '_');
                             return n;
                         });

TEST(SamplesHashOptions, OnlyOneMd5HashIsAccepted) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const std::string movie = ShellQuoted(kDir + "sample.mov");
    // In turn: the path standing where the hash name belongs, the option given twice, the name in
    // capitals, and the option last with no value.
    for (const std::string& args : {"samples --hash " + movie, "samples --hash md5 --hash md5 " + movie,
                                    "samples --hash MD5 " + movie, "samples " + movie + " --hash"}) {
        SCOPED_TRACE(args);
        const ToolRun err = RunVistrel(args, true);
        EXPECT_EQ(err.status, 2);
        EXPECT_NE(err.out.find("usage"), std::string::npos) << err.out;
    }
    // The option may come anywhere, with --track.
    const ToolRun one = RunVistrel("samples " + movie + " --hash md5 --track 2");
    ASSERT_EQ(one.status, 0);
    // Comparing the raw header line pins the column order as well as the names, with md5 after the
    // nine usual columns.
    EXPECT_EQ(one.out.substr(0, one.out.find('\n')),
              "track\tsample\tdecode_time\tdisplay_time\tduration\tsize\toffset\tsync\tdescription\tmd5");
}

}  // namespace
