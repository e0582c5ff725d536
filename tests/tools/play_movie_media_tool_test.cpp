// `vistrel play --framemd5` of parents of movie tracks: the 'raw ' child ffmpeg made, drawn through a
// parent whose track box is the child's size, is the child ffmpeg decodes, frame for frame at the
// child's time: placed later in the track, cut by 'clpb' and 'clpd', and slowed to fill a longer sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::MovieMediaSample;

const std::string kData = std::string(VISTREL_TEST_DATA "/moviemedia/");
constexpr TimeValue kSecond = 600;  // the parent's time scale
constexpr double kChildFrameSeconds = 0.2;  // ffmpeg's time base for the child, 1/5 s

struct Frame {
    double seconds;
    std::string hash;
};

// ffmpeg's checksums kept beside the child (tests/data/moviemedia/make_raw_children.sh): "pts,hash" in
// fifths of a second; the slowed child's are already at the parent's pace.
std::vector<Frame> ReferenceFrames(const std::string& name) {
    std::vector<Frame> out;
    std::ifstream in(kData + name);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        out.push_back({std::stod(line.substr(0, comma)) * kChildFrameSeconds, line.substr(comma + 1)});
    }
    return out;
}

// The tool's framemd5 lines: stream, dts, pts, duration, size, hash; times in the parent's scale.
std::vector<Frame> ToolFrames(const std::string& text) {
    std::vector<Frame> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        int stream = 0, dts = 0, pts = 0, duration = 0;
        size_t size = 0;
        char hash[64] = {};
        if (std::sscanf(line.c_str(), "%d, %d, %d, %d, %zu, %63s", &stream, &dts, &pts, &duration, &size, hash) ==
            6)
            out.push_back({static_cast<double>(pts) / kSecond, hash});
    }
    return out;
}

// The reference frame shown at child time t (the last one starting at or before it).
const Frame* FrameAt(const std::vector<Frame>& frames, double t) {
    const Frame* shown = nullptr;
    for (const Frame& f : frames)
        if (f.seconds <= t + 1e-9) shown = &f;
    return shown;
}

struct Case {
    const char* name;
    TimeValue trackStart;   // the sample's place in the parent's track
    TimeValue sampleSeconds;
    bool clip;  // 'clpb' 2 s, 'clpd' 5 s
    const char* reference;
    int frames;  // at least this many drawn (a step draws a frame once the sample has begun)
};

TEST(PlayMovieMedia, ChildThroughItsParentIsTheChildFfmpegDecodes) {
    const Case cases[] = {
        {"slaved child from track time 1 s", kSecond, 8, false, "rawchild.framemd5", 80},
        {"clpb 2 s and clpd 5 s", 0, 5, true, "rawchild_clip.framemd5", 50},
        {"an 8 s child in a 16 s sample", 0, 16, false, "rawchild_slow.framemd5", 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir dir;
        std::filesystem::copy_file(kData + "rawchild.mov", dir.Join("rawchild.mov"));
        MovieMediaSample s;
        s.URL(1, "rawchild.mov").Byte(FourCC("slti"), 1);
        if (c.clip) s.Clip(FourCC("clpb"), 2 * kSecond, kSecond).Clip(FourCC("clpd"), 5 * kSecond, kSecond);
        const std::string parent = dir.Join("parent.mov");
        ASSERT_TRUE(vistrel::test::WriteMovieMediaMovie(parent, {{s.Bytes(), c.sampleSeconds * kSecond}}, 32, 24, {},
                                                        c.trackStart));
        // Ten steps a second: each falls inside one of the child's frames (five a second, or two and a
        // half when it is slowed). The parent may name its child by reference only when asked.
        const ToolRun run = RunVistrel("--follow-data-references play " + ShellQuoted(parent) + " --framemd5 --fps 10");
        ASSERT_EQ(run.status, 0);
        const std::vector<Frame> drawn = ToolFrames(run.out);
        const std::vector<Frame> want = ReferenceFrames(c.reference);
        ASSERT_FALSE(want.empty());
        EXPECT_GE(static_cast<int>(drawn.size()), c.frames);
        const double start = static_cast<double>(c.trackStart) / kSecond;
        int compared = 0;
        for (const Frame& f : drawn) {
            // Nothing is drawn before the sample begins.
            ASSERT_GE(f.seconds, start) << f.hash;
            const Frame* ref = FrameAt(want, f.seconds - start);
            ASSERT_NE(ref, nullptr) << f.seconds;
            EXPECT_EQ(f.hash, ref->hash) << "parent time " << f.seconds;
            ++compared;
        }
        EXPECT_EQ(compared, static_cast<int>(drawn.size()));
    }
}

}  // namespace
