// The movie the host writes from a karaoke file (`vistrel import SONG.kar OUT.mov`), read back by
// ffprobe: the name and copyright as the movie's user data, the music and lyric tracks' durations,
// each lyric sample's start and length, and its text, read from the file's own media data (the
// samples once lay in memory references inlined in the movie, which ffprobe did not follow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wav_bytes.h"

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

// The texts of the lyric samples as ffprobe dumps their bytes: each packet's 16-bit length and the
// text it counts.
std::vector<std::string> LyricTexts(const std::string& movie) {
    const ToolRun run = RunCommand("ffprobe -v error -select_streams s -show_packets -show_data " + ShellQuoted(movie));
    EXPECT_EQ(run.status, 0);
    std::vector<Bytes> packets;
    std::istringstream lines(run.out);
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        if (line == "data=") {
            packets.emplace_back();
            inData = true;
            continue;
        }
        // "00000000: 000d 5469 746c 650d 2041 7274 6973 74    ..Title. Artist"
        const size_t colon = line.find(": ");
        if (!inData || colon != 8) {
            inData = false;
            continue;
        }
        const size_t end = line.find("  ", colon + 2);
        std::istringstream groups(line.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2));
        std::string group;
        while (groups >> group)
            for (size_t i = 0; i + 1 < group.size(); i += 2)
                packets.back().push_back(static_cast<uint8_t>(std::stoi(group.substr(i, 2), nullptr, 16)));
    }
    std::vector<std::string> texts;
    for (const Bytes& p : packets) {
        const size_t length = p.size() >= 2 ? (size_t{p[0]} << 8 | p[1]) : 0;
        EXPECT_LE(length + 2, p.size());
        texts.emplace_back(p.begin() + 2, p.begin() + static_cast<std::ptrdiff_t>(std::min(p.size(), length + 2)));
    }
    return texts;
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
    // Their texts: the title and artist on two lines, "Hel" "lo " "/world" with the '/' a line
    // break, and "Next".
    EXPECT_EQ(LyricTexts(movie), (std::vector<std::string>{"Title\r Artist", "Hello \rworld", "Next"}));
}

// The imported movie stands alone: with the karaoke file gone, `vistrel music` plays it frame for
// frame as it plays the file.
TEST(MIDIImportReadBack, TheImportedMoviePlaysAsTheFile) {
    ScopedTempDir dir;
    const std::string kar = dir.Join("song.kar"), movie = dir.Join("song.mov");
    const Bytes file = KaraokeFile();
    std::ofstream(kar, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const std::string fromFile = dir.Join("file.wav"), fromMovie = dir.Join("movie.wav");
    ToolRun run = RunVistrel("music " + ShellQuoted(kar) + " --wav " + ShellQuoted(fromFile), true);
    ASSERT_EQ(run.status, 0) << run.out;
    run = RunVistrel("import " + ShellQuoted(kar) + " " + ShellQuoted(movie), true);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(std::remove(kar.c_str()), 0);
    run = RunVistrel("music " + ShellQuoted(movie) + " --wav " + ShellQuoted(fromMovie), true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<SInt16> played = WavSamples(ReadBinaryFile(fromMovie));
    EXPECT_GE(played.size(), 3u * 44100 * 2);  // three seconds of stereo and the last note's release
    EXPECT_TRUE(played == WavSamples(ReadBinaryFile(fromFile)));
}

// The lyric track takes its look from the host's text importer through the MIDI importer's settings
// container: a 'text' atom of size 18 in a box 400 wide, given with the settings word (lead-in), makes
// a lyric track 400 wide whose samples' style is size 18, and the container read back holds both;
// ffprobe reads the width from the flattened movie.
TEST(MIDIImportReadBack, LyricStyleFromTheTextSettings) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "ffprobe missing (scripts/setup-deps.sh installs ffmpeg)");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string kar = dir.Join("song.kar"), out = dir.Join("song.mov");
    const Bytes file = KaraokeFile();
    std::ofstream(kar, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    uint8_t text[34] = {};
    StoreBE16(text, 1);
    StoreBE16(text + 4, 18);
    for (int i = 6; i < 12; ++i) text[i] = 0xFF;
    StoreBE32(text + 18, 1);
    StoreBE16(text + 32, 400);
    uint8_t word[4];
    StoreBE32(word, 1);  // lead-in
    VYAtomContainer settings = nullptr;
    VYAtom midi = 0;
    ASSERT_EQ(VYNewAtomContainer(&settings), kErrNone);
    ASSERT_EQ(VYInsertChild(settings, kParentAtomIsContainer, FourCC("text"), 1, 0, sizeof text, text, nullptr), kErrNone);
    ASSERT_EQ(VYInsertChild(settings, kParentAtomIsContainer, FourCC("MIDI"), 1, 0, 0, nullptr, &midi), kErrNone);
    ASSERT_EQ(VYInsertChild(settings, midi, FourCC("sttg"), 1, 0, 4, word, nullptr), kErrNone);
    const ComponentDescription d{kMovieImportType, FourCC("KAR "), FourCC("musi"), 0, 0};
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &ci), kErrNone);
    ASSERT_EQ(MovieImportSetSettingsFromAtomContainer(ci, settings), kErrNone);
    // Read back: the four flags (lyrics on for 'KAR ' after the first import) and the text atom.
    VYAtomContainer back = nullptr;
    ASSERT_EQ(MovieImportGetSettingsAsAtomContainer(ci, &back), kErrNone);
    uint8_t got[34] = {}, gotWord[4] = {};
    const VYAtom backMidi = VYFindChildByID(back, kParentAtomIsContainer, FourCC("MIDI"), 1, nullptr);
    ASSERT_EQ(VYCopyAtomDataToPtr(back, VYFindChildByID(back, backMidi, FourCC("sttg"), 1, nullptr), false, 4, gotWord,
                                  nullptr),
              kErrNone);
    EXPECT_EQ(LoadBE32(gotWord), 1u);
    ASSERT_EQ(VYCopyAtomDataToPtr(back, VYFindChildByID(back, kParentAtomIsContainer, FourCC("text"), 1, nullptr), false,
                                  sizeof got, got, nullptr),
              kErrNone);
    EXPECT_EQ(std::memcmp(got, text, sizeof text), 0);
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(kar.c_str(), &ref), kErrNone);
    Movie movie = NewMovie(0);
    Track used = nullptr;
    ASSERT_EQ(MovieImportDataRef(ci, ref, FourCC("url "), movie, nullptr, &used, 0, nullptr, kMovieImportCreateTrack,
                                 nullptr),
              kErrNone);
    Track lyrics = GetMovieIndTrackType(movie, 1, kTextMediaType);
    ASSERT_TRUE(lyrics);
    Fixed width = 0, height = 0;
    GetTrackDimensions(lyrics, &width, &height);
    EXPECT_EQ(width, 400 << 16);
    Handle desc = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(lyrics), 1, desc);
    ASSERT_GE(GetHandleSize(desc), static_cast<Size>(kTextDescFixedSize));
    EXPECT_EQ(LoadBE16(reinterpret_cast<const uint8_t*>(*desc) + kTextDescDefaultStyle + kScrpSTSize), 18);
    Handle outRef = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(out.c_str(), &outRef), kErrNone);
    Movie flat = FlattenMovieDataToDataRef(movie, kFlattenForceMovieResourceBeforeMovieData, outRef, FourCC("url "), 0, -1,
                                           kCreateMovieStorageDeleteCurrent);
    ASSERT_TRUE(flat) << GetMoviesError();
    EXPECT_EQ(Probe(out, "-select_streams s -show_entries stream=width"), "400\n");
    // The lead-in: the lyrics come a second later than without it (0.5 s and 2 s), the title from 0.
    EXPECT_EQ(Probe(out, "-select_streams s -show_entries packet=pts_time"), "0.000000\n1.500000\n3.000000\n");
    EXPECT_EQ(LyricTexts(out).at(0), "Title\r Artist");
    DisposeMovie(flat);
    DisposeMovie(movie);
    CloseComponent(ci);
    for (Handle h : {settings, back, ref, desc, outRef}) DisposeHandle(h);
}
