// `vistrel music FILE --dump`: the notes it lists (the header parts' channels and instruments, each
// note's media time, duration, pitch and velocity) against mido's parse of the same files (the .notes
// files), with and without the lead-in setting; a karaoke file's name, copyright and lyric samples; the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

struct Note {
    long start, duration;
    int pitch, velocity, channel, instrument;
    bool operator==(const Note&) const = default;
    bool operator<(const Note& o) const {
        return std::tie(start, duration, pitch, velocity, channel, instrument) <
               std::tie(o.start, o.duration, o.pitch, o.velocity, o.channel, o.instrument);
    }
};
std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << n.start << " " << n.duration << " " << n.pitch << " " << n.velocity << " " << n.channel << " "
              << n.instrument;
}

// The notes of a dump: each note line with its part's channel (from 0, as mido counts) and instrument.
std::vector<Note> DumpNotes(const std::string& dump, long shift) {
    static const std::regex kPart(R"(^    part \d+: header part (\d+), MIDI channel (\d+), instrument (\d+) )");
    static const std::regex kNote(R"(^    (\d+) note part (\d+) pitch (\d+) velocity (\d+) duration (\d+)$)");
    std::map<int, std::pair<int, int>> parts;
    std::vector<Note> notes;
    std::vector<std::tuple<long, int, int, int, long>> raw;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, kPart)) parts[std::stoi(m[1])] = {std::stoi(m[2]) - 1, std::stoi(m[3])};
        if (std::regex_search(line, m, kNote) && std::stoi(m[4]) > 0)
            raw.emplace_back(std::stol(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stol(m[5]));
    }
    for (const auto& [start, part, pitch, velocity, duration] : raw) {
        const auto p = parts.find(part);
        notes.push_back({start - shift, duration, pitch, velocity, p == parts.end() ? -1 : p->second.first,
                         p == parts.end() ? -1 : p->second.second});
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

std::vector<Note> MidoNotes(const std::string& path) {
    std::vector<Note> want;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.rfind("end ", 0) == 0) continue;
        std::istringstream s(line);
        Note n{};
        s >> n.start >> n.duration >> n.pitch >> n.velocity >> n.channel >> n.instrument;
        want.push_back(n);
    }
    std::sort(want.begin(), want.end());
    return want;
}

}  // namespace

TEST(MusicDumpTool, NotesAsMidoReadsThem) {
    const struct {
        const char* file;
        const char* settings;  // --settings, or null for the glue's import
        long shift;            // media units the notes start later
    } cases[] = {
        {"smf_format0.mid", nullptr, 0},
        {"smf_format1.mid", nullptr, 0},
        {"smf_format1.mid", "", 0},
        {"smf_format1.mid", "lead-in", 600},  // one second at 600 a second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.settings ? c.settings : "(glue)"));
        const std::string path = std::string(VISTREL_TEST_DATA "/music/") + c.file;
        std::string line = "music " + ShellQuoted(path) + " --dump";
        if (c.settings) line += " --settings " + ShellQuoted(c.settings);
        const ToolRun run = RunVistrel(line);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(DumpNotes(run.out, c.shift), MidoNotes(path + ".notes"));
        if (std::string(c.file) == "smf_format1.mid") {
            EXPECT_NE(run.out.find("name \"Tempo map\", copyright \"(c) fixtures\""), std::string::npos) << run.out;
        }
        EXPECT_NE(run.out.find(" end\n"), std::string::npos);
    }
}

// A karaoke file: the lyric track's samples, their texts and highlight entries (times from the
// sample's start: nothing lit at 0, then each syllable as the next arrives), and the samples' times.
TEST(MusicDumpTool, KaraokeLyrics) {
    ScopedTempDir dir;
    const std::string kar = dir.Join("song.kar");
    // One note of 2880 ticks at 480 a beat (3 s); lyrics "\Hel" "lo " "/world" "\Next" 0.5 s apart.
    std::vector<uint8_t> music = {0x00, 0xFF, 0x03, 4, 'S', 'o', 'n', 'g', 0x00, 0x90, 60, 100,
                                  0x96, 0x40, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> words;
    for (const std::string l : {"@KMIDI KARAOKE FILE", "@TTitle", "\\Hel", "lo ", "/world", "\\Next"}) {
        const uint8_t delta = l[0] == '@' ? 0 : 0x83;
        words.insert(words.end(), {delta});
        if (delta) words.push_back(0x60);
        words.insert(words.end(), {0xFF, 0x01, static_cast<uint8_t>(l.size())});
        words.insert(words.end(), l.begin(), l.end());
    }
    words.insert(words.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::string file = std::string("MThd\0\0\0\6\0\1\0\2\1\xE0", 14);
    for (const auto* t : {&music, &words}) {
        file += "MTrk";
        for (int s = 24; s >= 0; s -= 8) file += static_cast<char>(t->size() >> s);
        file.append(t->begin(), t->end());
    }
    std::ofstream(kar, std::ios::binary) << file;
    const ToolRun run = RunVistrel("music " + ShellQuoted(kar) + " --dump");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("movie " + kar + ": name \"Song\", copyright none\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("text track 2: time scale 600, duration 1800, 3 samples\n"
                           "  sample 1: media time 0, duration 300, 7 bytes: \"Title\"\n"
                           "  sample 2: media time 300, duration 900, 58 bytes: \"Hello \\rworld\"; highlights 0 0-0 "
                           "300 0-3 600 3-5 900 6-12\n"
                           "  sample 3: media time 1200, duration 600, 34 bytes: \"Next\"; highlights 0 0-0 600 0-4\n"),
              std::string::npos)
        << run.out;
}

TEST(MusicDumpTool, Refusals) {
    const std::string mid = VISTREL_TEST_DATA "/music/smf_format0.mid";
    const struct {
        std::string line;
        int status;
        const char* message;
    } cases[] = {
        {"music " + ShellQuoted(mid) + " --dump --settings lead-in,loud", 2, "--settings takes"},
        {"music " + ShellQuoted(mid) + " --dump --wav x.wav", 2, "exclude each other"},
        {"music " + ShellQuoted(VISTREL_TEST_DATA "/mp3/cbr128_info.mp3") + " --dump", 1, "no music or text track"},
        {"music " + ShellQuoted(VISTREL_TEST_DATA "/mp3/cbr128_info.mp3") + " --dump --settings plain", 1,
         "no MIDI importer takes the file's name: -2003"},
        {"music /nonexistent.mid --dump", 1, "-43"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ToolRun run = RunVistrel(c.line, true);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}
