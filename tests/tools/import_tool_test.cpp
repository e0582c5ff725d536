// `vistrel import` run as a program: a presentation whose media ffmpeg made, written as a movie
// file that ffprobe reads back (its streams, durations and the meta data as format tags) and that
// the tool itself opens again; a playlist; the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wav_bytes.h"

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kData = VISTREL_TEST_DATA "/smil/import/";

TEST(ImportTool, PresentationReadByFFprobe) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("show.mov");
    ToolRun run = RunVistrel("import " + ShellQuoted(kData + "show.smil") + " " + ShellQuoted(out), true);
    ASSERT_EQ(run.status, 0) << run.out;
    run = RunCommand("ffprobe -v error -show_entries stream=index,codec_type,codec_tag_string,duration:format=nb_streams,"
                     "duration:format_tags=title,artist,copyright,comment -of compact " + ShellQuoted(out));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, FileText(kData + "show.ffprobe"));
    // The written movie stands alone: its samples are read from the movie's own references.
    run = RunVistrel("samples " + ShellQuoted(out));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1\t1\t0\t0\t6000\t"), std::string::npos) << run.out;
    run = RunVistrel("probe " + ShellQuoted(out));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("'mmdp' id 1"), std::string::npos) << run.out;
}

// The movie a presentation imports as: its tracks, layers, matrices, durations, user data and the
// media element array of the first movie track, against the stored report (checked by hand).
TEST(ImportTool, PresentationProbe) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    const ToolRun run = RunVistrel("probe " + ShellQuoted(kData + "show.smil"));
    ASSERT_EQ(run.status, 0);
    const size_t firstLine = run.out.find('\n');  // names the file
    ASSERT_NE(firstLine, std::string::npos);
    // A child's alias holds the path of the checkout it was imported in, so its size is not compared.
    const auto sizeless = [](const std::string& report) {
        static const std::regex kAlias("'alis' \\([0-9]+ bytes\\)");
        return std::regex_replace(report, kAlias, "'alis' (N bytes)");
    };
    EXPECT_EQ(sizeless(run.out.substr(firstLine + 1)), sizeless(FileText(kData + "show.probe")));
}

TEST(ImportTool, PlaylistAndRefusals) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    ScopedTempDir dir;
    const std::string list = dir.Join("list.m3u");
    ASSERT_TRUE(WriteFileBytes(list, "one.mp3\n#EXTINF:1,x\ntwo \"quoted\" <name>.mp3\n"));
    // The entries name files beside the playlist (what they hold is read when they play).
    ASSERT_TRUE(WriteFileBytes(dir.Join("one.mp3"), ""));
    ASSERT_TRUE(WriteFileBytes(dir.Join("two \"quoted\" <name>.mp3"), ""));
    ToolRun run = RunVistrel("probe " + ShellQuoted(list));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("2 tracks"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("track 2: moov"), std::string::npos) << run.out;
    const std::string out = dir.Join("list.mov");
    run = RunVistrel("import " + ShellQuoted(list) + " " + ShellQuoted(out), true);
    EXPECT_EQ(run.status, 0) << run.out;
    // An output that is the input is refused before anything is written.
    run = RunVistrel("import " + ShellQuoted(list) + " " + ShellQuoted(list), true);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_EQ(ReadFileBytes(list).substr(0, 8), "one.mp3\n");
    // A presentation that does not parse: the status named, no output left behind.
    const std::string bad = dir.Join("bad.smil");
    ASSERT_TRUE(WriteFileBytes(bad, "<smil><body><video src=x/></body></smil>"));
    const std::string none = dir.Join("none.mov");
    run = RunVistrel("import " + ShellQuoted(bad) + " " + ShellQuoted(none), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("-2158"), std::string::npos) << run.out;
    EXPECT_TRUE(ReadFileBytes(none).empty());
    run = RunVistrel("import " + ShellQuoted(bad), true);
    EXPECT_EQ(run.status, 2) << run.out;
}

// A presentation's child plays in its region over the root layout's background: play draws at a time
// what control draws there (the background, on the back layer, was drawn over the child at each
// step, so every frame but the last showed the background alone), and a whole play shows each of
// the child's frames.
TEST(ImportTool, PresentationPlaysItsChildInItsRegion) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    ScopedTempDir dir;
    ASSERT_EQ(RunCommand("cp " + ShellQuoted(kData + "clip.mov") + " " + ShellQuoted(dir.path())).status, 0);
    const std::string smil = dir.Join("region.smil");
    ASSERT_TRUE(WriteFileBytes(smil, "<smil><head><layout><root-layout width=\"320\" height=\"240\" "
                                     "background-color=\"blue\"/><region id=\"r\" left=\"40\" top=\"30\" "
                                     "width=\"160\" height=\"120\"/></layout></head><body>"
                                     "<video src=\"clip.mov\" region=\"r\"/></body></smil>"));
    for (const int units : {30, 210, 450}) {  // in the movie's 600 a second: inside frames 0, 3 and 7
        SCOPED_TRACE(units);
        const std::string played = dir.Join("played"), controlled = dir.Join("controlled");
        ASSERT_EQ(RunCommand("rm -rf " + ShellQuoted(played) + " " + ShellQuoted(controlled) + " && mkdir " +
                             ShellQuoted(played) + " " + ShellQuoted(controlled))
                      .status,
                  0);
        ToolRun run = RunVistrel("play " + ShellQuoted(smil) + " --png " + ShellQuoted(played) + " --start " +
                                     std::to_string(units / 600.0) + " --duration 0",
                                 true);
        ASSERT_EQ(run.status, 0) << run.out;
        ASSERT_TRUE(WriteFileBytes(dir.Join("steps"), "action 12 " + std::to_string(units) + "\nidle 1\n"));
        run = RunVistrel("control " + ShellQuoted(smil) + " --script " + ShellQuoted(dir.Join("steps")) + " --png " +
                         ShellQuoted(controlled));
        ASSERT_EQ(run.status, 0) << run.out;
        vistrel::test::RgbaImage ours, theirs;
        ASSERT_TRUE(vistrel::test::ReadPng(played + "/frame_0001.png", &ours));
        ASSERT_TRUE(vistrel::test::ReadPng(controlled + "/step_0002.png", &theirs));
        ASSERT_EQ(ours.width, 320);
        ASSERT_EQ(ours.height, 240);
        ASSERT_EQ(theirs.width, 320);
        ASSERT_GE(theirs.height, 240);  // the bar below the movie
        const size_t rowBytes = 320 * 4;
        EXPECT_TRUE(std::equal(ours.rgba.begin(), ours.rgba.end(), theirs.rgba.begin()));
        // The region holds the child, not the background.
        const auto at = [&](int x, int y) { return ours.rgba.data() + static_cast<size_t>(y) * rowBytes + x * 4; };
        EXPECT_NE(std::vector<uint8_t>(at(120, 90), at(120, 90) + 3), (std::vector<uint8_t>{0, 0, 255}));
        EXPECT_EQ(std::vector<uint8_t>(at(300, 220), at(300, 220) + 3), (std::vector<uint8_t>{0, 0, 255}));
    }
    const ToolRun run = RunVistrel("play " + ShellQuoted(smil) + " --framemd5");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    std::set<std::string> pictures;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') pictures.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_GE(pictures.size(), 10u);  // the child's ten frames
}

// An MP3 file, which its importer references in place, imported: the movie holds the file's frames
// in its own media data (ffprobe reads the same packets, size and MD5, from both), and with the MP3
// gone it plays as the MP3 did.
TEST(ImportTool, AnImportedMP3StandsAlone) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string mp3 = dir.Join("tone.mp3"), movie = dir.Join("tone.mov");
    ASSERT_EQ(RunCommand("cp " + ShellQuoted(VISTREL_TEST_DATA "/mp3/cbr128_info.mp3") + " " + ShellQuoted(mp3)).status, 0);
    const auto packets = [](const std::string& path) {
        const ToolRun run = RunCommand("ffprobe -v error -select_streams a -show_entries packet=size,data_hash "
                                       "-show_data_hash md5 -of csv=p=0 " + ShellQuoted(path));
        EXPECT_EQ(run.status, 0);
        // Side data ffprobe finds in a packet put its hash on a line of its own.
        static const std::regex kPacket("([0-9]+),[\\s,]*MD5:([0-9a-f]+)");
        std::vector<std::string> found;
        for (std::sregex_iterator it(run.out.begin(), run.out.end(), kPacket), end; it != end; ++it)
            found.push_back(it->str(1) + " " + it->str(2));
        return found;
    };
    const std::string before = dir.Join("before.wav"), after = dir.Join("after.wav");
    ToolRun run = RunVistrel("play " + ShellQuoted(mp3) + " --wav " + ShellQuoted(before), true);
    ASSERT_EQ(run.status, 0) << run.out;
    run = RunVistrel("import " + ShellQuoted(mp3) + " " + ShellQuoted(movie), true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> fromFile = packets(mp3);
    EXPECT_GT(fromFile.size(), 30u);
    EXPECT_EQ(packets(movie), fromFile);
    ASSERT_EQ(std::remove(mp3.c_str()), 0);
    run = RunVistrel("play " + ShellQuoted(movie) + " --wav " + ShellQuoted(after), true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<SInt16> ours = WavSamples(ReadBinaryFile(after));
    EXPECT_FALSE(ours.empty());
    EXPECT_TRUE(ours == WavSamples(ReadBinaryFile(before)));
}

// A presentation or playlist that names itself, directly or through another, is refused when the
// child would be imported inside its own import, with a message naming both files; every command
// that opens it fails the same way (once it crashed on the thread's stack).
TEST(ImportTool, CyclesRefusedNamingBothFiles) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    ScopedTempDir dir;
    const std::string self = dir.Join("self.smil"), a = dir.Join("a.smil"), b = dir.Join("b.smil");
    const std::string m3u = dir.Join("self.m3u"), url = dir.Join("url.m3u");
    ASSERT_TRUE(WriteFileBytes(self, "<smil><body><video src=\"self.smil\"/></body></smil>"));
    ASSERT_TRUE(WriteFileBytes(a, "<smil><body><video src=\"b.smil\"/></body></smil>"));
    ASSERT_TRUE(WriteFileBytes(b, "<smil><body><seq><video src=\"./a.smil\"/></seq></body></smil>"));
    ASSERT_TRUE(WriteFileBytes(m3u, "# itself\nself.m3u\n"));
    ASSERT_TRUE(WriteFileBytes(url, "file://" + url + "\n"));
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"a presentation naming itself", self, self + " names itself"},
        {"two naming each other", a, b + " names " + a + ", which is already being opened"},
        {"a playlist naming itself by a relative path", m3u, m3u + " names itself"},
        {"a playlist naming itself by a file URL", url, url + " names itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string commands[] = {"probe %", "play % --wav " + ShellQuoted(dir.Join("out.wav")),
                                        "import % " + ShellQuoted(dir.Join("out.mov")), "control %"};
        for (std::string line : commands) {
            SCOPED_TRACE(line);
            line.replace(line.find('%'), 1, ShellQuoted(c.file));
            const ToolRun run = RunVistrel(line, true);
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_NE(run.out.find(c.message + ": -2000"), std::string::npos) << run.out;
        }
        EXPECT_TRUE(ReadFileBytes(dir.Join("out.mov")).empty());
        EXPECT_TRUE(ReadFileBytes(dir.Join("out.wav")).empty());
    }
}

// A sequence and playlists of plain paths (relative, in a folder below, absolute) play their entries'
// sound one after the other, each for its own length, as ffmpeg decodes and joins the same files;
// an entry that cannot be opened, or one leaving the playlist's folder, fails the import named.
TEST(ImportTool, SequencesAndPlaylistsPlayTheirEntries) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    ASSERT_EQ(RunCommand("mkdir " + ShellQuoted(dir.Join("sub")) + " && cp " + ShellQuoted(kData + "tone_a.mov") + " " +
                         ShellQuoted(dir.path()) + " && cp " + ShellQuoted(kData + "tone_b.mov") + " " +
                         ShellQuoted(dir.Join("sub")))
                  .status,
              0);
    const std::string a = dir.Join("tone_a.mov"), b = dir.Join("sub/tone_b.mov");
    ASSERT_TRUE(WriteFileBytes(dir.Join("seq.smil"), "<smil><body><seq><audio src=\"tone_a.mov\"/>"
                                                     "<audio src=\"sub/tone_b.mov\"/></seq></body></smil>"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("plain.m3u"), "tone_a.mov\r\n#EXTINF:1,b\r\nsub/tone_b.mov\r\n" + a + "\r\n"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("sub/up.m3u"), "tone_b.mov\n../tone_a.mov\n"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("missing.m3u"), "tone_a.mov\nnone.mov\n"));
    const struct {
        const char* name;
        const char* file;
        std::vector<std::string> entries;  // what ffmpeg joins
        const char* options;
        const char* refusal;  // the message of a refused import, or null
    } cases[] = {
        {"a sequence of two", "seq.smil", {a, b}, "", nullptr},
        {"a playlist of plain paths", "plain.m3u", {a, b, a}, "", nullptr},
        {"a playlist climbing out of its folder", "sub/up.m3u", {}, "",
         "entry 2 \"../tone_a.mov\" leaves the playlist's folder (references are not followed): -54"},
        {"the same, references followed", "sub/up.m3u", {b, a}, "--follow-data-references ", nullptr},
        {"a playlist naming a file that is not there", "missing.m3u", {}, "",
         "entry 2 \"none.mov\" cannot be opened: -43"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.Join("out.wav"), ref = dir.Join("ref.wav");
        std::remove(out.c_str());
        const ToolRun run = RunVistrel(std::string(c.options) + "play " + ShellQuoted(dir.Join(c.file)) + " --wav " +
                                           ShellQuoted(out) + " --device-rate 8000 --device-channels 1",
                                       true);
        if (c.refusal) {
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
            EXPECT_TRUE(ReadFileBytes(out).empty());
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "");  // no diagnostic line among the command's output
        std::string inputs;
        for (const std::string& e : c.entries) inputs += " -i " + ShellQuoted(e);
        ASSERT_EQ(RunCommand("ffmpeg -loglevel error -y" + inputs + " -filter_complex concat=n=" +
                             std::to_string(c.entries.size()) + ":v=0:a=1 -c:a pcm_s16le " + ShellQuoted(ref))
                      .status,
                  0);
        const std::vector<SInt16> ours = WavSamples(ReadBinaryFile(out)), theirs = WavSamples(ReadBinaryFile(ref));
        ASSERT_EQ(ours.size(), theirs.size());  // each entry for its own length, not a placeholder's
        EXPECT_TRUE(ours == theirs);
    }
}

}  // namespace
