// The movie the host writes from a karaoke file (`vistrel import SONG.kar OUT.mov`), read back by
// ffprobe: the name and copyright as the movie's user data, the music and lyric tracks' durations, and
// each lyric sample's start and length.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Chunk(const char* type, const Bytes& body) {
    Bytes b(type, type + 4);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(body.size() >> s));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
void Meta(Bytes* track, Bytes delta, uint8_t kind, const std::string& s) {
    track->insert(track->end(), delta.begin(), delta.end());
    track->insert(track->end(), {0xFF, kind, static_cast<uint8_t>(s.size())});
    track->insert(track->end(), s.begin(), s.end());
}

// Track 1: the name, the copyright and one note of 2880 ticks (3 s at 120 beats a minute); track 2:
// a karaoke header, then lyrics 480 ticks (0.5 s) apart.
Bytes KaraokeFile() {
    Bytes music;
    Meta(&music, {0}, 0x03, "Song");
    Meta(&music, {0}, 0x02, "(c) me");
    music.insert(music.end(), {0x00, 0x90, 60, 100, 0x96, 0x40, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    Bytes words;
    for (const char* h : {"@KMIDI KARAOKE FILE", "@TTitle", "@TArtist"}) Meta(&words, {0}, 0x01, h);
    for (const char* l : {"\\Hel", "lo ", "/world", "\\Next"}) Meta(&words, {0x83, 0x60}, 0x01, l);
    words.insert(words.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = Chunk("MThd", {0, 1, 0, 2, 0x01, 0xE0});
    for (const Bytes& t : {Chunk("MTrk", music), Chunk("MTrk", words)}) file.insert(file.end(), t.begin(), t.end());
    return file;
}

std::string Probe(const std::string& movie, const std::string& what) {
    const ToolRun run = RunCommand("ffprobe -v error -of csv=p=0 " + what + " " + ShellQuoted(movie));
    EXPECT_EQ(run.status, 0) << what;
    // Side data ffprobe finds in a packet come as an empty line or an empty field at a line's end.
    std::string out, line;
    for (const char c : run.out + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        while (!line.empty() && line.back() == ',') line.pop_back();
        if (!line.empty()) out += line + "\n";
        line.clear();
    }
    return out;
}

}  // namespace

TEST(MIDIImportReadBack, FfprobeReadsTheImportedKaraokeMovie) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "ffprobe missing (scripts/setup-deps.sh installs ffmpeg)");
    ScopedTempDir dir;
    const std::string kar = dir.Join("song.kar"), movie = dir.Join("song.mov");
    const Bytes file = KaraokeFile();
    std::ofstream(kar, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const ToolRun run = RunVistrel("import " + ShellQuoted(kar) + " " + ShellQuoted(movie), true);
    ASSERT_EQ(run.status, 0) << run.out;
    // '©nam' and '©cpy' of the movie's user data.
    EXPECT_EQ(Probe(movie, "-show_entries format_tags=title,copyright"), "Song,(c) me\n");
    // The music track and the lyric text track, both as long as the music.
    EXPECT_EQ(Probe(movie, "-show_entries stream=codec_type,codec_tag_string,duration"),
              "data,musi,3.000000\nsubtitle,text,3.000000\n");
    // The lyric samples: the title and artist until the first lyric, the two lines up to the '\',
    // the last lyric until the music ends.
    EXPECT_EQ(Probe(movie, "-select_streams s -show_entries packet=pts_time,duration_time"),
              "0.000000,0.500000\n0.500000,1.500000\n2.000000,1.000000\n");
}
