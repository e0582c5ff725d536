// `vistrel samples` run as a program on the ffmpeg-made movies: every sample it lists against
// the packets ffprobe reports for the same file (-show_packets with edit lists ignored, so the
// times are the media's own), and its failures on bad files and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/movies/");

const std::vector<std::string> kColumns = {"track", "sample", "decode_time", "display_time", "duration",
                                           "size",  "offset", "sync",        "description"};

struct Row {
    int64_t track, sample, decode, display, duration, size, offset, sync, description;
    bool operator==(const Row&) const = default;
};

// The listing's header and rows; fails the test on any line that is not nine integers.
std::vector<Row> ParseListing(const std::string& text, std::vector<std::string>* header = nullptr) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        if (first) {
            first = false;
            if (header) *header = fields;
            continue;
        }
        EXPECT_EQ(fields.size(), kColumns.size()) << line;
        if (fields.size() != kColumns.size()) break;
        int64_t v[9];
        for (size_t i = 0; i < 9; ++i) {
            size_t used = 0;
            v[i] = std::stoll(fields[i], &used);
            EXPECT_EQ(used, fields[i].size()) << line;
        }
        rows.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]});
    }
    return rows;
}

struct MovieCase {
    const char* name;
    // ffprobe drops composition offsets it finds too large ("CTTS invalid" in its trace: more
    // than 2^28 ticks, as in the 2,000,000,000 time scale movie), so its pts are the dts there.
    bool ffprobeKeepsOffsets = true;
};

class SamplesMatchFfprobe : public ::testing::TestWithParam<MovieCase> {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    }
};

TEST_P(SamplesMatchFfprobe, SampleForSample) {
    const MovieCase& mc = GetParam();
    std::string base = mc.name;
    base = kDir + base.substr(0, base.rfind('.'));
    const JsonValue packets = ReadJsonFile(base + ".packets.json")["packets"];
    const JsonValue streams = ReadJsonFile(base + ".probe.json")["streams"];
    ToolRun r = RunVistrel("samples " + ShellQuoted(kDir + mc.name));
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> header;
    const std::vector<Row> rows = ParseListing(r.out, &header);
    EXPECT_EQ(header, kColumns);

    // The rows of each track, tracks in movie order, which is ffprobe's stream order.
    std::vector<std::vector<Row>> tracks;
    for (const Row& row : rows) {
        if (tracks.empty() || tracks.back().front().track != row.track) tracks.push_back({});
        tracks.back().push_back(row);
    }
    ASSERT_EQ(tracks.size(), streams.size());

    for (size_t t = 0; t < tracks.size(); ++t) {
        SCOPED_TRACE("stream " + std::to_string(t));
        const std::vector<Row>& samples = tracks[t];
        EXPECT_EQ(samples.front().track, streams[t]["id"].asInt());
        ASSERT_EQ(static_cast<long long>(samples.size()), streams[t]["nb_frames"].asInt());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i].sample, static_cast<int64_t>(i + 1));
        // Where display offsets are negative, ffprobe moves its dts back by the most negative
        // one, so that no sample is shown before it is decoded; its pts stay as stored.
        int64_t dtsShift = 0;
        for (const Row& s : samples)
            dtsShift = std::max(dtsShift, s.decode - s.display);

        // ffprobe hands constant-size sound samples out many to a packet (PCM: up to a chunk's
        // worth), so each packet is matched with the run of samples its duration covers: they
        // must lie end to end from the packet's position and add up to its size.
        size_t next = 0;
        int64_t description = 1;
        for (size_t p = 0; p < packets.size(); ++p) {
            const JsonValue& pk = packets[p];
            if (pk["stream_index"].asInt() != static_cast<long long>(t)) continue;
            SCOPED_TRACE("packet at sample " + std::to_string(next + 1));
            ASSERT_LT(next, samples.size());
            // A new sample description shows in ffprobe as new codec configuration data.
            const JsonValue& side = pk["side_data_list"];
            for (size_t k = 0; k < side.size(); ++k)
                description += side[k]["side_data_type"].asString() == "New Extradata";

            const Row& first = samples[next];
            EXPECT_EQ(first.decode - dtsShift, pk["dts"].asInt());
            EXPECT_EQ(first.offset, pk["pos"].asInt());
            EXPECT_EQ(first.sync, pk["flags"].asString()[0] == 'K' ? 1 : 0);
            int64_t duration = 0, size = 0, end = first.offset;
            size_t n = 0;
            while (duration < pk["duration"].asInt() && next + n < samples.size()) {
                const Row& s = samples[next + n];
                EXPECT_EQ(s.offset, end) << "samples of a packet lie end to end";
                EXPECT_EQ(s.decode, first.decode + duration);
                EXPECT_EQ(s.description, description);
                duration += s.duration;
                size += s.size;
                end += s.size;
                ++n;
            }
            EXPECT_EQ(duration, pk["duration"].asInt());
            EXPECT_EQ(size, pk["size"].asInt());
            if (n == 1 && mc.ffprobeKeepsOffsets) {
                EXPECT_EQ(first.display, pk["pts"].asInt());
            } else if (n > 1) {
                EXPECT_EQ(pk["pts"].asInt(), pk["dts"].asInt());
                for (size_t k = 0; k < n; ++k)
                    EXPECT_EQ(samples[next + k].display, samples[next + k].decode);
            }
            next += n;
        }
        EXPECT_EQ(next, samples.size()) << "every sample is in some packet";

        if (!mc.ffprobeKeepsOffsets) {
            // Without ffprobe's word for them, the display times must at least show each sample
            // once, at the decode times shifted by the first one shown.
            std::vector<int64_t> shown, decoded;
            for (const Row& s : samples) {
                shown.push_back(s.display);
                decoded.push_back(s.decode);
            }
            std::sort(shown.begin(), shown.end());
            const int64_t shift = shown.front() - decoded.front();
            for (int64_t& v : shown)
                v -= shift;
            EXPECT_EQ(shown, decoded);
            EXPECT_NE(samples.front().display, samples.front().decode) << "the offsets were read";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, SamplesMatchFfprobe,
                         ::testing::Values(MovieCase{"avc_aac.mov"}, MovieCase{"avc_aac_faststart.mp4"},
                                           MovieCase{"avc_aac_noedit.mp4"}, MovieCase{"avc_aac_offset.mov"},
                                           MovieCase{"multidesc.mov"}, MovieCase{"pcm.mov"},
                                           MovieCase{"sample.mov"}, MovieCase{"v1_times.mov", false},
                                           // From the wild: negative composition offsets in 'ctts'
                                           // of version 1, and sound of every sample format.
                                           MovieCase{"wild/tiny.mov"}, MovieCase{"wild/ctts_v1.mp4"},
                                           MovieCase{"wild/pcm_s24.mov"}, MovieCase{"wild/pcm_s32.mov"},
                                           MovieCase{"wild/pcm_f32.mov"}, MovieCase{"wild/pcm_f64.mov"},
                                           MovieCase{"wild/alaw.mov"}, MovieCase{"wild/ulaw.mov"},
                                           MovieCase{"wild/lpcm_96k.mov"}, MovieCase{"wild/aac_mono.mp4"},
                                           MovieCase{"wild/aac_6ch.mp4"}),
                         [](const ::testing::TestParamInfo<MovieCase>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             std::replace(n.begin(), n.end(), '/', '_');
                             return n;
                         });

class SamplesTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    }
};

TEST_F(SamplesTool, TrackOptionListsOneTrack) {
    const std::string movie = ShellQuoted(kDir + "sample.mov");
    const ToolRun all = RunVistrel("samples " + movie);
    ASSERT_EQ(all.status, 0);
    const std::vector<Row> every = ParseListing(all.out);
    for (int64_t id : {1, 2}) {
        SCOPED_TRACE(id);
        const ToolRun one = RunVistrel("samples --track " + std::to_string(id) + " " + movie);
        ASSERT_EQ(one.status, 0);
        std::vector<std::string> header;
        const std::vector<Row> rows = ParseListing(one.out, &header);
        EXPECT_EQ(header, kColumns);
        std::vector<Row> expected;
        std::copy_if(every.begin(), every.end(), std::back_inserter(expected),
                     [id](const Row& r) { return r.track == id; });
        ASSERT_EQ(rows.size(), expected.size());
        ASSERT_FALSE(rows.empty());
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(rows[i] == expected[i]) << "row " << i;
    }
}

// IMA ADPCM whose table counts packets (ffmpeg's layout) or sample frames (the classic layout): both
// are listed a packet of 64 frames in 34 bytes a line, the packets ffprobe reports (several to one of
// its packets) lying end to end, and the two listings differ only in their sample numbers.
TEST_F(SamplesTool, PacketsOfFramesAreListedAsFfprobeReadsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    std::vector<Row> layouts[2];
    const char* const names[] = {"ima4.mov", "ima4_frames.mov"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        const std::string movie = ShellQuoted(std::string(VISTREL_TEST_DATA "/tools/") + names[k]);
        const ToolRun listed = RunVistrel("samples " + movie);
        ASSERT_EQ(listed.status, 0);
        const std::vector<Row> rows = ParseListing(listed.out);
        const ToolRun probed =
            RunCommand("ffprobe -v error -show_entries packet=pts,duration,size,pos -of csv=p=0 " + movie);
        ASSERT_EQ(probed.status, 0);
        std::istringstream in(probed.out);
        size_t next = 0;
        for (std::string line; std::getline(in, line);) {
            SCOPED_TRACE(line);
            long long pts = 0, duration = 0, size = 0, pos = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%lld,%lld", &pts, &duration, &size, &pos), 4);
            ASSERT_LT(next, rows.size());
            EXPECT_EQ(rows[next].decode, pts);
            int64_t covered = 0, bytes = 0, end = pos;
            for (; covered < duration && next < rows.size(); ++next) {
                const Row& r = rows[next];
                EXPECT_EQ(r.offset, end);
                EXPECT_EQ(r.decode, pts + covered);
                EXPECT_EQ(r.sample, k == 0 ? static_cast<int64_t>(next + 1) : r.decode + 1);
                EXPECT_EQ(r.size, 34);
                EXPECT_EQ(r.duration, 64);
                covered += r.duration;
                bytes += r.size;
                end += r.size;
            }
            EXPECT_EQ(covered, duration);
            EXPECT_EQ(bytes, size);
        }
        EXPECT_EQ(next, rows.size());
        layouts[k] = rows;
    }
    ASSERT_EQ(layouts[0].size(), layouts[1].size());
    for (size_t i = 0; i < layouts[0].size(); ++i) {
        Row classic = layouts[1][i];
        classic.sample = layouts[0][i].sample;
        EXPECT_TRUE(classic == layouts[0][i]) << "row " << i;
    }
    // Their bytes too, as every reader gets them.
    const auto digests = [](const char* name) {
        return RunVistrel("samples --hash md5 " + ShellQuoted(std::string(VISTREL_TEST_DATA "/tools/") + name));
    };
    const ToolRun a = digests(names[0]), b = digests(names[1]);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    const auto md5s = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(line.rfind('\t') + 1));
        return out;
    };
    EXPECT_EQ(md5s(a.out), md5s(b.out));
}

TEST_F(SamplesTool, BadFilesAndArgumentsFailWithOneLine) {
    struct Case {
        std::string args;
        int status;
        const char* message;  // part of the one line on standard error
    } cases[] = {
        {"samples", 2, "usage"},
        {"samples --track", 2, "usage"},
        {"samples --track 0 " + kDir + "sample.mov", 2, "usage"},
        {"samples --track x1 " + kDir + "sample.mov", 2, "usage"},
        {"samples --track 4294967297 " + kDir + "sample.mov", 2, "usage"},
        {"samples --track 1 --track 2 " + kDir + "sample.mov", 2, "usage"},
        {"samples --hash md4 " + kDir + "sample.mov", 2, "usage"},
        {"samples " + kDir + "sample.mov " + kDir + "pcm.mov", 2, "usage"},
        {"samples --track 3 " + kDir + "sample.mov", 1, "no track with ID 3"},
        {"samples " + kDir + "missing.mov", 1, "no such file or directory: -43 (file not found)"},
        {"samples " + kDir + "truncated.mov", 1, "-2002"},
        {"samples " + kDir + "corrupt_trak.mov", 1, "-2002"},
        {"samples " + kDir + "make_fixtures.sh", 1, "text, not a movie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun err = RunVistrel(c.args, true);
        EXPECT_EQ(err.status, c.status);
        ASSERT_FALSE(err.out.empty());
        EXPECT_EQ(err.out.find('\n'), err.out.size() - 1) << err.out;
        EXPECT_NE(err.out.find(c.message), std::string::npos) << err.out;
        EXPECT_TRUE(RunVistrel(c.args).out.empty()) << "nothing on standard output";
    }
}

// A movie whose sample table is broken in one place. Each copy of the ffmpeg movie changes a
// few bytes of one child of its video 'stbl'; the tool must refuse it with the malformed-atom
// status and name the track, never list samples that are not there.
TEST_F(SamplesTool, BrokenSampleTablesAreRefused) {
    const std::string original = ReadFileBytes(kDir + "sample.mov");
    ASSERT_FALSE(original.empty());
    // The movie atom, found by walking the top-level atoms (the sample bytes come first).
    size_t moov = 0;
    while (moov + 8 <= original.size() && original.compare(moov + 4, 4, "moov") != 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(original.data() + moov);
        const size_t size = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
        ASSERT_GE(size, 8u);
        moov += size;
    }
    ASSERT_LT(moov + 8, original.size());
    auto at = [&](const char* type) {
        size_t p = original.find(type, moov);
        EXPECT_NE(p, std::string::npos) << type;
        return p - 4;  // the atom's size field
    };
    auto put32 = [](std::string* s, size_t pos, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            (*s)[pos + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    struct Case {
        const char* name;
        const char* atom;
        size_t field;  // byte offset in the atom
        uint32_t value;
    } cases[] = {
        {"sample sizes beyond the atom", "stsz", 16, 0x00FFFFFF},
        {"sample count near 2^32", "stsz", 16, 0xFFFFFFFF},
        {"chunk offsets beyond the atom", "stco", 12, 1000},
        {"chunk offset count near 2^32", "stco", 12, 0xFFFFFFF0},
        {"time runs near 2^32", "stts", 12, 0xFFFFFFFF},
        {"sample-to-chunk runs beyond the atom", "stsc", 12, 100},
        {"composition offsets beyond the atom", "ctts", 12, 0x10000},
        {"sync samples beyond the atom", "stss", 12, 7},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = original;
        put32(&bytes, at(c.atom) + c.field, c.value);
        const std::string path = dir.Join("broken.mov");
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        const ToolRun err = RunVistrel("samples " + ShellQuoted(path), true);
        EXPECT_EQ(err.status, 1);
        EXPECT_NE(err.out.find("-2002"), std::string::npos) << err.out;
        // The generic media handler reads the table when the movie opens, so the movie itself is
        // refused; the message names the file.
        EXPECT_NE(err.out.find("broken.mov"), std::string::npos) << err.out;
    }
}

// The samples are found through the movie's own data reference, opened by the file data
// handler: a movie whose sample bytes were cut short lists the samples that are there and
// refuses the first one that is not.
TEST_F(SamplesTool, SamplesPastTheEndOfTheirDataAreRefused) {
    const std::string original = ReadFileBytes(kDir + "avc_aac_faststart.mp4");  // the movie atom first
    const std::vector<Row> rows =
        ParseListing(RunVistrel("samples " + ShellQuoted(kDir + "avc_aac_faststart.mp4")).out);
    ASSERT_FALSE(rows.empty());
    // Cut inside the last sample in the file.
    const Row last = *std::max_element(rows.begin(), rows.end(),
                                       [](const Row& a, const Row& b) { return a.offset < b.offset; });
    ASSERT_EQ(static_cast<size_t>(last.offset + last.size), original.size());
    ScopedTempDir dir;
    const std::string path = dir.Join("cut.mp4");
    ASSERT_TRUE(WriteFileBytes(path, original.substr(0, static_cast<size_t>(last.offset + 1))));
    const ToolRun err = RunVistrel("samples " + ShellQuoted(path), true);
    EXPECT_EQ(err.status, 1);
    EXPECT_NE(err.out.find("track " + std::to_string(last.track) + ": sample " + std::to_string(last.sample)),
              std::string::npos)
        << err.out;
    EXPECT_NE(err.out.find("past the end of its data: -2002"), std::string::npos) << err.out;
    EXPECT_EQ(
        RunVistrel("samples --track " + std::to_string(3 - last.track) + " " + ShellQuoted(path)).status, 0)
        << "the other track is whole";
}

}  // namespace
