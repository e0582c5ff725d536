// `vistrel samples --hash md5` on the two large shapes tests/data/movies/make_large_shapes.sh
// makes with ffmpeg at test time: a million tiny video samples in a few chunks of about 1 MiB
// (every sample's place in its chunk is a sum over the sizes before it), and a minute of
// stereo PCM (2.88 million 4-byte samples). Every listed sample is checked against ffprobe's
// packet: the same bytes at the same place, with ffprobe's MD5. ffprobe hands constant-size
// sound samples out many to a packet; such a packet's MD5 must be that of its samples' bytes,
// taken from the file at the listed offsets, and each sample's own MD5 that of its bytes.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/md5.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kScript = std::string(VISTREL_TEST_DATA "/movies/make_large_shapes.sh");

// The fields of one line, split at `separator` (views into the text).
std::vector<std::string_view> Fields(std::string_view line, char separator) {
    std::vector<std::string_view> out;
    for (size_t at = 0;;) {
        const size_t end = line.find(separator, at);
        out.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return out;
        at = end + 1;
    }
}

int64_t Number(std::string_view s) {
    int64_t v = -1;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return -1;
    return v;
}

// Calls f on every line of the text (without its end).
template <class F>
void ForEachLine(const std::string& text, F&& f) {
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        f(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

struct Row {
    int64_t duration = 0, size = 0, offset = 0;
    std::string_view md5;
};

struct Packet {
    int64_t duration = 0, size = 0, pos = 0;
    std::string_view md5;
};

struct Shape {
    const char* name;
    uint32_t samples;
    bool sizeTable;  // every sample size listed (else one constant size)
};

// Named by the shape alone: test names must stay the same from run to run.
void PrintTo(const Shape& shape, std::ostream* os) {
    *os << shape.name;
}

class SamplesLargeShapes : public ::testing::TestWithParam<Shape> {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"),
                        "no ffmpeg or ffprobe on the PATH");
    }
    ScopedTempDir dir;
};

// Release tree only: under the sanitizers the two shapes took two minutes of processor time and
// reach no code the small fixtures do not.
TEST_P(SamplesLargeShapes, ReleaseOnlyEverySampleIsFfprobesPacketBytes) {
    const Shape& shape = GetParam();
    const ToolRun made = RunCommand(ShellQuoted(kScript) + " " + ShellQuoted(dir.path()) + " " + shape.name);
    ASSERT_EQ(made.status, 0) << "the fixture script failed";
    const std::string movie = dir.Join(std::string(shape.name) + ".mov");
    const std::string file = ReadFileBytes(movie);
    const std::string hashes = ReadFileBytes(dir.Join(std::string(shape.name) + ".hashes"));
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(hashes.empty());

    // The shape is what the test is about: many samples to a chunk.
    const ToolRun probe = RunVistrel("probe --json " + ShellQuoted(movie));
    ASSERT_EQ(probe.status, 0);
    const JsonValue track = ParseJson(probe.out)["tracks"][0];
    ASSERT_EQ(track["sampleCount"].asInt(), shape.samples);
    EXPECT_LE(track["chunkCount"].asInt(), 16);
    EXPECT_GE(track["sampleCount"].asInt() / track["chunkCount"].asInt(), 60000);

    std::vector<Packet> packets;
    packets.reserve(shape.samples);
    ForEachLine(hashes, [&](std::string_view line) {
        const std::vector<std::string_view> f = Fields(line, ',');
        if (f.size() != 5 || f[4].substr(0, 4) != "MD5:") {
            ADD_FAILURE() << "ffprobe line: " << line;
            return;
        }
        packets.push_back({Number(f[1]), Number(f[2]), Number(f[3]), f[4].substr(4)});
    });

    const ToolRun listing = RunVistrel("samples --hash md5 " + ShellQuoted(movie));
    ASSERT_EQ(listing.status, 0);
    std::vector<Row> rows;
    rows.reserve(shape.samples);
    bool header = true;
    ForEachLine(listing.out, [&](std::string_view line) {
        if (header) {
            header = false;
            return;
        }
        const std::vector<std::string_view> f = Fields(line, '\t');
        if (f.size() != 10) {
            ADD_FAILURE() << "listing line: " << line;
            return;
        }
        rows.push_back({Number(f[4]), Number(f[5]), Number(f[6]), f[9]});
    });
    ASSERT_EQ(rows.size(), shape.samples);

    int failures = 0;
    auto fail = [&](size_t row, const std::string& what) {
        if (++failures <= 5) ADD_FAILURE() << "sample " << row + 1 << ": " << what;
    };
    size_t next = 0;
    bool sizesDiffer = false;
    for (size_t p = 0; p < packets.size() && next < rows.size(); ++p) {
        const Packet& pk = packets[p];
        if (rows[next].offset != pk.pos) fail(next, "offset " + std::to_string(rows[next].offset));
        // The samples the packet covers, by duration.
        size_t n = 0;
        int64_t covered = 0, bytes = 0;
        while (covered < pk.duration && next + n < rows.size()) {
            const Row& r = rows[next + n];
            if (r.offset < 0 || r.size < 0 || static_cast<uint64_t>(r.offset + r.size) > file.size()) {
                fail(next + n, "outside the file");
                return;
            }
            if (next + n > 0 && r.size != rows[next + n - 1].size) sizesDiffer = true;
            covered += r.duration;
            bytes += r.size;
            ++n;
        }
        if (bytes != pk.size) fail(next, "packet " + std::to_string(p) + " has " + std::to_string(pk.size));
        if (n == 1) {
            if (rows[next].md5 != pk.md5) fail(next, "md5 " + std::string(rows[next].md5));
        } else {
            MD5 joined;
            for (size_t i = next; i < next + n; ++i) {
                const char* at = file.data() + rows[i].offset;
                joined.Update(at, static_cast<size_t>(rows[i].size));
                if (rows[i].md5 != MD5::Hex(at, static_cast<size_t>(rows[i].size))) fail(i, "own md5");
            }
            if (joined.FinalHex() != pk.md5) fail(next, "packet " + std::to_string(p) + " md5");
        }
        next += n;
        if (failures > 5) break;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(next, rows.size());
    EXPECT_EQ(sizesDiffer, shape.sizeTable);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SamplesLargeShapes,
                         ::testing::Values(Shape{"many_samples", 1000000, true},
                                           Shape{"pcm_60s", 2880000, false}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
