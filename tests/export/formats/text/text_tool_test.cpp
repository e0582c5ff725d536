// vistrel export into OUT.txt picks the text exporter by its extension. Outside truth: ffmpeg's timed
// text made from timed.srt exports to the .srt's texts and times (descriptor lines with absolute and
// relative stamps, and text only), and ffmpeg's chapters to what ffprobe -show_chapters reports.
// Settings come as a container file; a hostile one is refused with its status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/text/text_descriptors.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using spit_text::GetEatSpitTextString;

// One timed text: its start and end in thousandths and its text.
struct Cue {
    long start = 0, end = 0;
    std::string text;
};

long Millis(const std::string& hhmmss, char separator) {
    int h = 0, m = 0, s = 0, ms = 0;
    const std::string format = std::string("%d:%d:%d") + separator + "%d";
    if (std::sscanf(hhmmss.c_str(), format.c_str(), &h, &m, &s, &ms) != 4) return -1;
    return ((h * 60L + m) * 60 + s) * 1000 + ms;
}

std::vector<Cue> ReadSrt(const std::string& path) {
    std::ifstream in(path);
    std::vector<Cue> cues;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("-->") == std::string::npos) continue;
        Cue c;
        c.start = Millis(line.substr(0, 12), ',');
        c.end = Millis(line.substr(17, 12), ',');
        std::getline(in, c.text);
        cues.push_back(c);
    }
    return cues;
}

// ffprobe's compact chapter lines: start_time, end_time and the title.
std::vector<Cue> ReadChapters(const std::string& path) {
    std::ifstream in(path);
    std::vector<Cue> cues;
    std::string line;
    auto field = [](const std::string& l, const std::string& key) {
        const size_t at = l.find("|" + key + "=");
        if (at == std::string::npos) return std::string();
        const size_t from = at + key.size() + 2;
        return l.substr(from, l.find('|', from) == std::string::npos ? std::string::npos : l.find('|', from) - from);
    };
    while (std::getline(in, line)) {
        Cue c;
        c.start = std::lround(std::atof(field(line, "start_time").c_str()) * 1000);
        c.end = std::lround(std::atof(field(line, "end_time").c_str()) * 1000);
        c.text = field(line, "tag:title");
        cues.push_back(c);
    }
    return cues;
}

// The samples a track of these cues holds: an empty one fills each gap before a cue.
std::vector<Cue> WithGaps(const std::vector<Cue>& cues) {
    std::vector<Cue> samples;
    long at = 0;
    for (const Cue& c : cues) {
        if (c.start > at) samples.push_back({at, c.start, ""});
        samples.push_back(c);
        at = c.end;
    }
    return samples;
}

std::string Stamp(long ms) {
    char b[32];
    std::snprintf(b, sizeof b, "[%02ld:%02ld:%02ld.%03ld]", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t cr; (cr = s.find('\r', pos)) != std::string::npos; pos = cr + 1) lines.push_back(s.substr(pos, cr - pos));
    if (pos < s.size()) lines.push_back(s.substr(pos));
    return lines;
}

// A settings container of the text exporter: 'text' with 'sttg' (and 'timf' when not 0), each of
// `size` bytes (4 when well formed).
std::string SettingsFile(const ScopedTempDir& dir, SInt32 setting, SInt32 fraction, SInt32 sttgSize = 4) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    OwnedAtomContainer c;
    EXPECT_EQ(VYNewAtomContainer(c.out()), kErrNone);
    VYAtom text = 0;
    EXPECT_EQ(VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("text"), 1, 0, 0, nullptr, &text), kErrNone);
    UInt8 v[8] = {};
    StoreBE32(v, static_cast<UInt32>(setting));
    EXPECT_EQ(VYInsertChild(c.get(), text, FourCC("sttg"), 1, 0, sttgSize, v, nullptr), kErrNone);
    StoreBE32(v, static_cast<UInt32>(fraction));
    if (fraction) {
        EXPECT_EQ(VYInsertChild(c.get(), text, FourCC("timf"), 1, 0, 4, v, nullptr), kErrNone);
    }
    const std::string path = dir.Join("settings-" + std::to_string(setting) + "-" + std::to_string(sttgSize));
    WriteFileBytes(path, std::string(*c.get(), static_cast<size_t>(GetHandleSize(c.get()))));
    return path;
}

// The sample lines of a descriptor export: {text, stamp} per sample after the header and first stamp.
struct Exported {
    std::string header, firstStamp;
    std::vector<std::pair<std::string, std::string>> samples;
};
Exported Parse(const std::string& out) {
    Exported e;
    std::vector<std::string> lines = Lines(out);
    if (lines.size() < 2) return e;
    e.header = lines[0];
    e.firstStamp = lines[1];
    for (size_t i = 2; i + 1 < lines.size(); i += 2) {
        const std::string& t = lines[i];
        const size_t close = t.rfind('}');
        e.samples.emplace_back(close == std::string::npos ? t : t.substr(close + 1), lines[i + 1]);
    }
    return e;
}

class TextExportTool : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built"); }
    std::string Export(const std::string& in, const std::string& extra, int* status) {
        const std::string out = dir.Join("out" + std::to_string(++n) + ".txt");
        *status = RunVistrel("export " + ShellQuoted(TestDataPath(in)) + " " + ShellQuoted(out) + " " + extra).status;
        return ReadFileBytes(out);
    }
    ScopedTempDir dir;
    int n = 0;
};

TEST_F(TextExportTool, TimedTextFromAnSrtHasItsTextsAndTimes) {
    const std::vector<Cue> samples = WithGaps(ReadSrt(TestDataPath("/text_export/timed.srt")));
    ASSERT_EQ(samples.size(), 6u);
    for (SInt32 setting : {1, 2}) {
        SCOPED_TRACE(setting);
        int status = -1;
        const Exported e = Parse(Export("/text_export/timed.mp4", "--settings " + SettingsFile(dir, setting, 1000), &status));
        ASSERT_EQ(status, 0);
        EXPECT_EQ(e.header.rfind("{" + GetEatSpitTextString(spit_text::kDescHeader, false) + "}", 0), 0u);
        EXPECT_NE(e.header.find(GetEatSpitTextString(setting == 2 ? spit_text::kDescRelative : spit_text::kDescAbsolute,
                                                     false)),
                  std::string::npos);
        EXPECT_EQ(e.firstStamp, Stamp(0));
        ASSERT_EQ(e.samples.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(e.samples[i].first, samples[i].text) << i;
            EXPECT_EQ(e.samples[i].second, Stamp(setting == 2 ? samples[i].end - samples[i].start : samples[i].end)) << i;
        }
    }
    // Text only (the default): the texts joined by CR.
    std::string joined;
    for (const Cue& c : samples) joined += c.text + "\r";
    int status = -1;
    EXPECT_EQ(Export("/text_export/timed.mp4", "", &status), joined);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Export("/text_export/timed.mp4", "--settings " + SettingsFile(dir, 0, 0), &status), joined);
}

TEST_F(TextExportTool, ChaptersAreWhatFfprobeReports) {
    const std::vector<Cue> chapters = ReadChapters(TestDataPath("/text_export/chapters.ffprobe.txt"));
    ASSERT_EQ(chapters.size(), 3u);
    // The chapter track (2) is not enabled: the export names it.
    int status = -1;
    const Exported e = Parse(Export("/text_export/chapters.mov", "--track 2 --settings " + SettingsFile(dir, 1, 1000), &status));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(e.firstStamp, Stamp(chapters[0].start));
    // ffmpeg stores the titles as Unicode ('encd' 0x100): the header says so of the first.
    EXPECT_NE(e.header.find("{" + GetEatSpitTextString(spit_text::kDescTextEncoding, false) + ":256}"),
              std::string::npos)
        << e.header;
    ASSERT_EQ(e.samples.size(), chapters.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
        EXPECT_EQ(e.samples[i].first, chapters[i].text) << i;
        EXPECT_EQ(e.samples[i].second, Stamp(chapters[i].end)) << i;
    }
    std::string joined;
    for (const Cue& c : chapters) joined += c.text + "\r";
    EXPECT_EQ(Export("/text_export/chapters.mov", "--track 2", &status), joined);
    EXPECT_EQ(status, 0);
    // Without a track the movie has no enabled text track.
    const ToolRun none = RunVistrel("export " + ShellQuoted(TestDataPath("/text_export/chapters.mov")) + " " +
                                        ShellQuoted(dir.Join("none.txt")),
                                    true);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("-2009"), std::string::npos) << none.out;
}

// ffmpeg's .mov text ('text' descriptions in the 3GPP layout, tests/data/hostile/; it once failed with -50):
// its two cues as ffmpeg's srt of it gives them (0 to 0.3 s "Hello <b>bold</b> world", 0.3 to 0.5 s a
// second cue of two lines), text alone and with descriptors.
TEST_F(TextExportTool, MovTextIn3gppLayoutHasItsTextsAndTimes) {
    int status = -1;
    const std::string text = Export("/hostile/text-export-mov-3gpp-layout.mov", "--format TEXT", &status);
    ASSERT_EQ(status, 0);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_EQ(lines[0], "Hello bold world");
    EXPECT_EQ(lines[1].rfind("Zweite Zeile ", 0), 0u);
    EXPECT_NE(lines[1].find("\nsecond line"), std::string::npos);
    const std::string described = Export("/hostile/text-export-mov-3gpp-layout.mov",
                                         "--format TEXT --settings " + SettingsFile(dir, 1, 1000), &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(described.find("Hello {regular}{strong}bold"), std::string::npos) << described;
    const Exported e = Parse(described);
    EXPECT_EQ(e.firstStamp, Stamp(0));
    ASSERT_EQ(e.samples.size(), 2u);
    EXPECT_EQ(e.samples[0].second, Stamp(300));
    EXPECT_EQ(e.samples[1].second, Stamp(500));
}

TEST_F(TextExportTool, SettingsRoundTripAndHostileSettings) {
    // Saved back as the same container.
    const std::string saved = dir.Join("saved");
    ASSERT_EQ(RunVistrel("export --settings-only --format TEXT --settings " + SettingsFile(dir, 2, 30) +
                         " --save-settings " + ShellQuoted(saved))
                  .status,
              0);
    EXPECT_EQ(ReadFileBytes(saved), ReadFileBytes(SettingsFile(dir, 2, 30)));
    // A settings value of two bytes, and bytes that are no atom container.
    WriteFileBytes(dir.Join("junk"), std::string("\0\0\0\x20text\0\0\0\x01", 12));
    const std::pair<std::string, const char*> hostile[] = {
        {SettingsFile(dir, 1, 0, 2), "the settings it holds: -50"},
        {dir.Join("junk"), "not a settings atom container"},
    };
    for (const auto& [settings, says] : hostile) {
        const ToolRun run = RunVistrel("export " + ShellQuoted(TestDataPath("/text_export/timed.mp4")) + " " +
                                           ShellQuoted(dir.Join("h.txt")) + " --settings " + ShellQuoted(settings),
                                       true);
        EXPECT_EQ(run.status, 1) << settings;
        EXPECT_NE(run.out.find(says), std::string::npos) << run.out;
    }
}

}  // namespace
