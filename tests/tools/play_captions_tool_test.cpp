// vistrel play --caption-log over the ffmpeg-made caption movies: the rows drawn at each caption
// equal ffmpeg's decoding, erases come only for rows that changed, subtitles as ffmpeg's cues; and
// --captions on|off decides whether closed captions reach the log at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/caption_movies.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

struct Line {
    double time = 0;
    std::string message, text;
    int row = 0, column = 0;
};

std::vector<Line> Parse(const std::string& out) {
    std::vector<Line> lines;
    std::istringstream in(out);
    for (std::string s; std::getline(in, s);) {
        std::vector<std::string> f;
        std::istringstream fields(s);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        f.resize(6);
        lines.push_back({std::stod(f[0]), f[1], f[4], std::stoi(f[2]), std::stoi(f[3])});
    }
    return lines;
}

std::string Lines(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}

TEST(PlayCaptionsTool, ClosedCaptionRowsAsFfmpegShowsThem) {
    for (const char* name : {"pop", "painton"}) {
        SCOPED_TRACE(name);
        const std::string movie = TestDataPath("/captions/", name, ".mov");
        // Off by default: nothing but empty frames.
        ToolRun off = RunVistrel("play " + ShellQuoted(movie) + " --caption-log -");
        ASSERT_EQ(off.status, 0);
        for (const Line& l : Parse(off.out)) EXPECT_NE(l.message, "3");
        ToolRun run = RunVistrel("play " + ShellQuoted(movie) + " --captions on --caption-log -");
        ASSERT_EQ(run.status, 0);
        std::vector<std::string> rows(16), screens;
        for (const Line& l : Parse(run.out)) {
            if (l.message == "2") {
                EXPECT_FALSE(rows.at(static_cast<size_t>(l.row)).empty()) << "an erase of an empty row " << l.row;
                rows[static_cast<size_t>(l.row)].clear();
            } else if (l.message == "3") {
                std::string& row = rows.at(static_cast<size_t>(l.row));
                row.resize(std::max<size_t>(row.size(), static_cast<size_t>(l.column - 1)), ' ');
                row = row.substr(0, static_cast<size_t>(l.column - 1)) + l.text;
            } else if (l.message == "1") {
                std::string screen;
                for (const std::string& r : rows) {
                    const std::string t = r.substr(0, r.find_last_not_of(' ') + 1);
                    const size_t lead = t.find_first_not_of(' ');
                    if (lead != std::string::npos) screen += (screen.empty() ? "" : "\n") + t.substr(lead);
                }
                screens.push_back(screen);
            }
        }
        size_t at = 0;
        for (const SrtCue& cue : ReadSrt(TestDataPath("/captions/", name, ".srt"))) {
            const std::string want = Lines(cue.text);
            while (at < screens.size() && screens[at] != want) ++at;
            EXPECT_LT(at, screens.size()) << "never shown: " << want;
        }
    }
}

TEST(PlayCaptionsTool, SubtitleCuesAsFfmpegShowsThem) {
    ToolRun run = RunVistrel("play " + ShellQuoted(TestDataPath("/captions/styled.mp4")) + " --caption-log -");
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> shown, want;
    for (const Line& l : Parse(run.out))
        if (l.message == "subtitle" && !l.text.empty()) shown.push_back(l.text);
    for (const SrtCue& cue : ReadSrt(TestDataPath("/captions/styled.srt"))) {
        std::string t = cue.text;
        for (char& c : t)
            if (c == '\n') c = '|';
        want.push_back(t);
    }
    EXPECT_EQ(shown, want);
    ToolRun hidden =
        RunVistrel("play " + ShellQuoted(TestDataPath("/captions/styled.mp4")) + " --captions off --caption-log -");
    ASSERT_EQ(hidden.status, 0);
    for (const Line& l : Parse(hidden.out)) EXPECT_TRUE(l.text.empty()) << l.text;
}

// ffmpeg's subtitle files (-c:s mov_text: an 'sbtl' track in an .mp4, a 'text' one in a .mov, of
// 0 x 0 or sized with -s:s, and a movie of subtitles alone) list as text tracks: a line for each of
// ffprobe's packets at its time and for its duration, with the text ffmpeg decodes from it (once
// "no text track" for the .mp4s, and a subtitle-only movie did not open).
TEST(PlayCaptionsTool, SubtitleFilesListAsFfprobeReadsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    ScopedTempDir dir;
    for (const char* name : {"subtitles.mp4", "subtitles_sized.mp4", "subtitles.mov", "subtitles_sized.mov",
                             "subtitles_only.mp4"}) {
        SCOPED_TRACE(name);
        const std::string movie = TestDataPath("/captions/", name);
        const ToolRun run = RunVistrel("text " + ShellQuoted(movie));
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun packets = RunCommand("ffprobe -v error -select_streams s:0 -show_entries "
                                           "packet=pts_time,duration_time -of csv=p=0 " + ShellQuoted(movie));
        ASSERT_EQ(packets.status, 0);
        const std::string srt = dir.Join("cues.srt");
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuoted(movie) + " -map 0:s:0 -f srt " +
                             ShellQuoted(srt))
                      .status,
                  0);
        std::vector<std::string> texts;
        for (const SrtCue& cue : ReadSrt(srt)) texts.push_back(cue.text);
        std::istringstream ours(run.out), theirs(packets.out);
        std::string line, packet;
        size_t cue = 0, lines = 0;
        while (std::getline(ours, line)) {
            ++lines;
            ASSERT_TRUE(std::getline(theirs, packet)) << "more samples than packets: " << line;
            const size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            double at = 0, duration = 0, pts = 0, length = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &at, &duration), 2) << line;
            ASSERT_EQ(std::sscanf(packet.c_str(), "%lf,%lf", &pts, &length), 2) << packet;
            EXPECT_NEAR(at, pts, 1e-6) << line;
            EXPECT_NEAR(duration, length, 1e-6) << line;
            const std::string text = line.substr(tab + 1);
            if (text.empty()) continue;  // a gap between cues
            ASSERT_LT(cue, texts.size()) << text;
            EXPECT_EQ(text, texts[cue++]);
        }
        EXPECT_FALSE(std::getline(theirs, packet)) << "a packet not listed: " << packet;
        EXPECT_EQ(cue, texts.size());
        EXPECT_EQ(lines, 4u);
    }
}

// ffmpeg's subtitle tracks draw their cue where players draw it: a .mov track sized with -s:s
// (160 x 40 over the top of the picture) in its own box, its description giving none (0 0 0 0); a
// track of 0 x 0 ('sbtl' in .mp4, 'text' in .mov) across the bottom fifth of the movie's box. At 0.7 s
// the band holds the cue's white glyphs; the picture outside it is the video frame as decode draws it.
// At 0.2 s, before the first cue, a track of 0 x 0 leaves the whole picture as decode draws it.
TEST(PlayCaptionsTool, SubtitleCueDrawnWherePlayersDrawIt) {
    const struct {
        const char* name;
        int top, bottom;  // the band's rows
        bool sizeless;
    } cases[] = {{"subtitles_sized.mov", 0, 40, false},
                 {"subtitles_h264.mp4", 96, 120, true},
                 {"subtitles.mov", 96, 120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir dir;
        const std::string movie = TestDataPath("/captions/", c.name);
        const std::string played = dir.Join("played"), before = dir.Join("before"), decoded = dir.Join("decoded");
        ASSERT_EQ(RunCommand("mkdir " + ShellQuoted(played) + " " + ShellQuoted(before) + " " + ShellQuoted(decoded))
                      .status,
                  0);
        ToolRun run =
            RunVistrel("play " + ShellQuoted(movie) + " --png " + ShellQuoted(played) + " --start 0.7 --duration 0");
        ASSERT_EQ(run.status, 0) << run.out;
        run = RunVistrel("play " + ShellQuoted(movie) + " --png " + ShellQuoted(before) + " --start 0.2 --duration 0");
        ASSERT_EQ(run.status, 0) << run.out;
        run = RunVistrel("decode " + ShellQuoted(movie) + " --png " + ShellQuoted(decoded));
        ASSERT_EQ(run.status, 0) << run.out;
        vistrel::test::RgbaImage withCue, frame, withoutCue, frameBefore;
        ASSERT_TRUE(vistrel::test::ReadPng(played + "/frame_0001.png", &withCue));
        ASSERT_TRUE(vistrel::test::ReadPng(decoded + "/frame_0008.png", &frame));  // 0.7 s at 10 frames a second
        ASSERT_TRUE(vistrel::test::ReadPng(before + "/frame_0001.png", &withoutCue));
        ASSERT_TRUE(vistrel::test::ReadPng(decoded + "/frame_0003.png", &frameBefore));
        ASSERT_EQ(withCue.width, 160);
        ASSERT_EQ(withCue.height, 120);
        ASSERT_EQ(frame.rgba.size(), withCue.rgba.size());
        const size_t row = 160 * 4, bandStart = c.top * row, bandEnd = c.bottom * row;
        EXPECT_TRUE(std::equal(withCue.rgba.begin(), withCue.rgba.begin() + bandStart, frame.rgba.begin()));
        EXPECT_TRUE(std::equal(withCue.rgba.begin() + bandEnd, withCue.rgba.end(), frame.rgba.begin() + bandEnd));
        size_t white = 0, changed = 0;
        for (size_t i = bandStart; i < bandEnd; i += 4) {
            if (withCue.rgba[i] > 200 && withCue.rgba[i + 1] > 200 && withCue.rgba[i + 2] > 200) ++white;
            if (!std::equal(withCue.rgba.begin() + i, withCue.rgba.begin() + i + 3, frame.rgba.begin() + i)) ++changed;
        }
        EXPECT_GE(white, 30u);     // the glyphs of "Hello there"
        EXPECT_GE(changed, 500u);  // the band drawn over the picture
        if (c.sizeless) {
            EXPECT_TRUE(withoutCue.rgba == frameBefore.rgba);
        }
    }
}

// A movie of a subtitle track alone (ffmpeg's .mp4 and .mov of -c:s mov_text, 0 x 0 with no box in
// its description) plays in the text handler's 300 x 100: the picture is the same wherever no cue
// shows (before and between the cues) and changes at each cue's time, where the cue is drawn.
TEST(PlayCaptionsTool, SubtitleOnlyMoviePlays) {
    for (const char* name : {"subtitles_only.mp4", "subtitles_only.mov"}) {
        SCOPED_TRACE(name);
        const std::string movie = TestDataPath("/captions/", name);
        std::vector<vistrel::test::RgbaImage> frames;
        for (const char* at : {"0.2", "0.7", "1.3", "2.0", "2.45"}) {
            SCOPED_TRACE(at);
            ScopedTempDir dir;
            const std::string played = dir.Join("played");
            ASSERT_EQ(RunCommand("mkdir " + ShellQuoted(played)).status, 0);
            ToolRun run = RunVistrel("play " + ShellQuoted(movie) + " --png " + ShellQuoted(played) + " --start " + at +
                                     " --duration 0");
            ASSERT_EQ(run.status, 0) << run.out;
            frames.emplace_back();
            ASSERT_TRUE(vistrel::test::ReadPng(played + "/frame_0001.png", &frames.back()));
            ASSERT_EQ(frames.back().width, 300);
            ASSERT_EQ(frames.back().height, 100);
        }
        EXPECT_TRUE(frames[2].rgba == frames[0].rgba);  // between the cues
        for (const size_t cue : {1u, 3u, 4u}) {
            SCOPED_TRACE(cue);
            size_t changed = 0;
            for (size_t i = 0; i < frames[cue].rgba.size(); i += 4)
                if (!std::equal(frames[cue].rgba.begin() + i, frames[cue].rgba.begin() + i + 3, frames[0].rgba.begin() + i))
                    ++changed;
            EXPECT_GE(changed, 100u);
        }
    }
}

TEST(PlayCaptionsTool, NoCaptionTrackFails) {
    ToolRun run = RunVistrel("play " + ShellQuoted(TestDataPath("/captions/pop.srt")) + " --caption-log -");
    EXPECT_NE(run.status, 0);
}

}  // namespace
