// What every run of the tool keeps to: a read that fails ends the run with the reason and status 1,
// never silence or missing frames with 0; an output is never an input, is written whole or not at
// all, and "-" is standard output; a file that is not a movie is named by its kind; every command
// has its help, and a value out of range says the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/tools/");
const std::string kMovies = std::string(VISTREL_TEST_DATA "/movies/");

class RunRulesTool : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built"); }
};

size_t Lines(const std::string& text, char mark) {
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += !line.empty() && line[0] == mark;
    return n;
}

// The names in a directory.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    return out;
}

// A movie whose media data ends early (its movie atom whole), one with a picture the decompressor
// refuses, and one whose samples are in fragments the reader does not read: each way of reading them
// fails with the reason, after what came before.
TEST_F(RunRulesTool, ReadsThatFailEndTheRunSayingWhere) {
    ScopedTempDir tmp;
    const std::string cut = ShellQuoted(kDir + "cut.mp4");
    const std::string fragmented = ShellQuoted(kMovies + "wild/fragmented_moov.mp4");
    const std::string wav = tmp.Join("out.wav"), raw = tmp.Join("out.raw");
    const char* const kDataEnds = "the sample runs past the end of its data: -2002 (malformed atom)";
    const std::string damaged = ShellQuoted(kDir + "damaged.mov");
    const char* const kRefused =
        "sample 9 (frame 9 in display order) cannot be decoded: -8969 (codec bad data)";
    const struct Case {
        std::string args;
        std::string message;  // in the one line on standard error
        const char* output;   // the output file the failure leaves unwritten, if any
    } cases[] = {
        {"play " + cut + " --wav " + ShellQuoted(wav),
         "track 2: sample 16 (chunk 10): " + std::string(kDataEnds), "out.wav"},
        {"play " + cut + " --framemd5", "track 1: sample 11 (chunk 10): " + std::string(kDataEnds), nullptr},
        // IMA ADPCM, its table counting packets (as ffmpeg writes it) or sample frames (the classic
        // layout): the sample where the packets run out, frame 6081 being the first of packet 96.
        {"play " + ShellQuoted(kDir + "ima4_cut.mov") + " --wav " + ShellQuoted(wav),
         "track 1: sample 96 (chunk 1): " + std::string(kDataEnds), "out.wav"},
        {"play " + ShellQuoted(kDir + "ima4_frames_cut.mov") + " --wav " + ShellQuoted(wav),
         "track 1: sample 6081 (chunk 1): " + std::string(kDataEnds), "out.wav"},
        {"decode " + cut + " --framemd5", "track 1: sample 11 (chunk 10): " + std::string(kDataEnds),
         nullptr},
        {"decode " + cut + " --raw " + ShellQuoted(raw), kDataEnds, "out.raw"},
        // A picture the decompressor refuses (its slice data zeroed) ends the run, naming its sample.
        {"decode " + damaged + " --framemd5", kRefused, nullptr},
        {"decode " + damaged + " --raw " + ShellQuoted(raw), kRefused, "out.raw"},
        {"encode " + damaged + " " + ShellQuoted(tmp.Join("out.mov")) + " --codec jpeg --depth 32", kRefused,
         "out.mov"},
        // A format no decompressor reads is named, for one frame or every frame.
        {"decode " + ShellQuoted(kDir + "hvc1.mov") + " --framemd5",
         "track 1: no decompressor for 'hvc1': none is built into this library", nullptr},
        {"play " + ShellQuoted(kDir + "hvc1.mov") + " --framemd5",
         "track 1: no decompressor for 'hvc1': none is built into this library", nullptr},
        {"decode " + ShellQuoted(kDir + "hvc1.mov") + " --frame 2 --out " + ShellQuoted(raw),
         "track 1: no decompressor for 'hvc1': none is built into this library", "out.raw"},
        {"play " + fragmented + " --framemd5", "3 movie fragments ('moof') not read", nullptr},
        {"decode " + fragmented + " --framemd5", "3 movie fragments ('moof') not read", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun err = RunVistrel(c.args, true);
        EXPECT_EQ(err.status, 1);
        EXPECT_NE(err.out.find(c.message), std::string::npos) << err.out;
        EXPECT_EQ(Lines(err.out, 'v'), 1u) << err.out;
        if (c.output) {
            EXPECT_NE(err.out.find(std::string(c.output) + " is not written"), std::string::npos) << err.out;
            EXPECT_TRUE(Names(tmp.path()).empty()) << "no output and no temporary file left";
        } else if (c.args.find("hvc1") == std::string::npos) {
            // The frames before the data ends are listed as they were drawn.
            EXPECT_GT(Lines(RunVistrel(c.args).out, '0'), 0u);
        } else {
            EXPECT_EQ(RunVistrel(c.args).out, "") << "no frame, and no listing header either";
        }
    }
}

// The same sound whole, in either layout, is not taken for cut: its packets are all there.
TEST_F(RunRulesTool, WholeSoundOfFixedPacketsIsNotTakenForCut) {
    ScopedTempDir tmp;
    for (const char* name : {"ima4.mov", "ima4_frames.mov"}) {
        const ToolRun run =
            RunVistrel("play " + ShellQuoted(kDir + name) + " --wav " + ShellQuoted(tmp.Join("out.wav")), true);
        EXPECT_EQ(run.status, 0) << name << ": " << run.out;
    }
}

TEST_F(RunRulesTool, OutputsAreNeverAnInputAndAreWrittenWholeOrNotAtAll) {
    ScopedTempDir tmp;
    const std::string movie = tmp.Join("m.mov"), image = tmp.Join("i.png");
    std::filesystem::copy_file(kDir + "av.mp4", movie);
    std::filesystem::copy_file(kDir + "kinds/image.png", image);
    const std::vector<uint8_t> movieBytes = ReadBinaryFile(movie), imageBytes = ReadBinaryFile(image);
    // An output that is the input (by another name too) is refused before anything is written.
    std::filesystem::create_symlink(movie, tmp.Join("link.mov"));
    for (const std::string& args :
         {"encode " + ShellQuoted(image) + " " + ShellQuoted(image) + " --codec png",
          "play " + ShellQuoted(movie) + " --wav " + ShellQuoted(movie),
          "decode " + ShellQuoted(movie) + " --raw " + ShellQuoted(tmp.Join("link.mov")),
          "decode " + ShellQuoted(image) + " --out " + ShellQuoted(image)}) {
        SCOPED_TRACE(args);
        const ToolRun err = RunVistrel(args, true);
        EXPECT_EQ(err.status, 2);
        EXPECT_NE(err.out.find("it would be overwritten"), std::string::npos) << err.out;
    }
    EXPECT_TRUE(ReadBinaryFile(movie) == movieBytes);
    EXPECT_TRUE(ReadBinaryFile(image) == imageBytes);
    // A run that fails part-way leaves an existing output as it was, and no new one.
    const std::string existing = tmp.Join("existing.raw");
    ASSERT_TRUE(WriteFileBytes(existing, "earlier"));
    EXPECT_EQ(
        RunVistrel("decode " + ShellQuoted(kDir + "cut.mp4") + " --raw " + ShellQuoted(existing)).status, 1);
    EXPECT_EQ(ReadFileBytes(existing), "earlier");
    EXPECT_EQ(RunVistrel("encode " + ShellQuoted(kDir + "cut.mp4") + " " + ShellQuoted(tmp.Join("new.mov")) +
                         " --codec jpeg --depth 32")
                  .status,
              1);
    EXPECT_FALSE(std::filesystem::exists(tmp.Join("new.mov")));
    EXPECT_EQ(Names(tmp.path()).size(), 4u) << "no temporary file left beside them";
}

// "-" writes to standard output the bytes the file would hold (a WAVE file's samples, no header).
TEST_F(RunRulesTool, DashIsStandardOutput) {
    ScopedTempDir tmp;
    const std::string movie = ShellQuoted(kDir + "bframes.mov"), av = ShellQuoted(kDir + "av.mp4");
    ASSERT_EQ(RunVistrel("decode " + movie + " --raw " + ShellQuoted(tmp.Join("f.raw"))).status, 0);
    EXPECT_EQ(RunVistrel("decode " + movie + " --raw -").out, ReadFileBytes(tmp.Join("f.raw")));
    ASSERT_EQ(RunVistrel("decode " + movie + " --frame 3 --out " + ShellQuoted(tmp.Join("f3.raw"))).status,
              0);
    EXPECT_EQ(RunVistrel("decode " + movie + " --frame 3 --out -").out, ReadFileBytes(tmp.Join("f3.raw")));
    ASSERT_EQ(RunVistrel("play " + av + " --wav " + ShellQuoted(tmp.Join("s.wav"))).status, 0);
    const std::string file = ReadFileBytes(tmp.Join("s.wav"));
    const std::string samples = RunVistrel("play " + av + " --wav -").out;
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(samples, file.substr(44));
}

// Files that are not movies, named by what they are, by every command that reads movies; a still image
// is pointed to vistrel decode, which draws it.
TEST_F(RunRulesTool, FilesThatAreNotMoviesAreNamedByTheirKind) {
    ScopedTempDir tmp;
    const struct Case {
        std::string file;
        const char* kind;
        bool still;
    } cases[] = {
        {kDir + "kinds/tone.wav", "a WAVE sound file, not a movie", false},
        {kDir + "kinds/tone.aiff", "an AIFF sound file, not a movie", false},
        {kDir + "kinds/tone_mp3.bin", "an MP3 sound file that no movie importer reads", false},
        {kDir + "kinds/text.txt", "text, not a movie", false},
        {kDir + "kinds/random.bin", "not a movie: no movie atom at its start", false},
        {kDir + "kinds", "is a directory", false},
        {kDir + "kinds/image.png", "a PNG image, not a movie: vistrel decode draws it", true},
        {kDir + "kinds/image.jpg", "a JPEG image, not a movie: vistrel decode draws it", true},
        {kDir + "kinds/image.gif", "a GIF image, not a movie: vistrel decode draws it", true},
        {kDir + "kinds/image.tif", "a TIFF image, not a movie: vistrel decode draws it", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const std::string& command :
             {std::string("probe "), std::string("samples "),
              std::string("play --wav ") + ShellQuoted(tmp.Join("o.wav")) + " "}) {
            const ToolRun err = RunVistrel(command + ShellQuoted(c.file), true);
            EXPECT_EQ(err.status, 1);
            EXPECT_NE(err.out.find(std::string(": ") + c.kind), std::string::npos) << err.out;
        }
        // decode draws the still images and names the others the same way.
        const ToolRun decoded = RunVistrel("decode " + ShellQuoted(c.file) + " --framemd5", true);
        EXPECT_EQ(decoded.status, c.still ? 0 : 1) << decoded.out;
        if (!c.still) {
            EXPECT_NE(decoded.out.find(c.kind), std::string::npos) << decoded.out;
        }
    }
}

// Every command that reads a file answers the same bad input in the same words: one line, "vistrel
// COMMAND: FILE: " then the cause and the status with its name, and exit 1. A PNG image is no movie to
// the commands that read movies; decode and encode draw it.
TEST_F(RunRulesTool, EveryCommandAnswersABadInputInTheSameWords) {
    ScopedTempDir tmp;
    const std::string png = kDir + "kinds/image.png";
    const std::string empty = tmp.Join("empty.mov");
    ASSERT_TRUE(WriteFileBytes(empty, ""));
    const std::string out = ShellQuoted(tmp.Join("out.mov"));
    const struct Input {
        std::string path;
        const char* says;
    } inputs[] = {
        {tmp.Join("missing.mov"), "no such file or directory: -43 (file not found)"},
        {tmp.path(), "is a directory: -1302 ("},
        {empty, "an empty file: -39 ("},
        {png + "/inside.mov", "not a directory: -120 ("},  // unreadable: a path through a file
        {png, "a PNG image, not a movie: vistrel decode draws it: -2048 (no movie atom in the file)"},
    };
    const struct Command {
        std::string name, before, after;
        bool readsMovies;  // false: a PNG is no fault of the input (it is drawn, or parsed as text)
    } commands[] = {
        {"probe", "", "", true},
        {"samples", "", "", true},
        {"play", "", " --wav " + ShellQuoted(tmp.Join("o.wav")), true},
        {"text", "", "", true},
        {"timecode", "", "", true},
        {"sprites", "", "", true},
        {"control", "", "", true},
        {"analyse", "", "", true},
        {"import", "", " " + out, true},
        {"export", "", " " + out, true},
        {"sources", "--media vide ", "", true},
        {"translate", "--to mp4 ", " " + out, true},
        {"decode", "--framemd5 ", "", false},
        {"encode", "--codec jpeg --depth 32 ", " " + out, false},
        {"smil", "", "", false},
        {"xml", "", "", false},
    };
    for (const Command& c : commands) {
        for (const Input& in : inputs) {
            if (!c.readsMovies && in.path == png) continue;
            SCOPED_TRACE(c.name + " " + in.path);
            const ToolRun run = RunVistrel(c.name + " " + c.before + ShellQuoted(in.path) + c.after, true);
            EXPECT_EQ(run.status, 1);
            const std::string head = "vistrel " + c.name + ": " + in.path + ": " + in.says;
            EXPECT_EQ(run.out.rfind(head, 0), 0u) << run.out;
            EXPECT_TRUE(run.out.size() > head.size() && run.out.compare(run.out.size() - 2, 2, ")\n") == 0) << run.out;
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        }
    }
}

// Every command prints its help from its table, each option explained; the global help fits 80 columns.
TEST_F(RunRulesTool, HelpVersionAndRanges) {
    const ToolRun global = RunVistrel("--help");
    ASSERT_EQ(global.status, 0);
    std::istringstream lines(global.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    for (const char* command :
         {"components", "decode", "encode", "play", "probe", "samples", "settings", "version"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(global.out.find(std::string("  ") + command + " "), std::string::npos);
        const ToolRun help = RunVistrel(std::string("help ") + command);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: vistrel ") + command, 0), 0u) << help.out;
        EXPECT_EQ(RunVistrel(std::string(command) + " --help").out, help.out);
    }
    // Every option of decode is explained in its help.
    const std::string decode = RunVistrel("help decode").out;
    for (const char* option : {"--framemd5", "--png DIR", "--raw OUT", "--out OUT", "--frame N",
                               "--depth FORMAT", "--scale N/D", "--progress", "--quiet"})
        EXPECT_NE(decode.find(std::string("  ") + option), std::string::npos) << option;
    EXPECT_EQ(RunVistrel("--version").out.rfind("vistrel ", 0), 0u);
    const struct Refusal {
        const char* args;
        const char* message;
    } refusals[] = {
        {"encode a b --codec jpeg --depth 32 --quality 2000", "quality is 0-1024, not '2000'"},
        {"encode a b --codec jpeg --depth=41", "depth is 1-40, not '41'"},
        {"play a --wav b --rate 9", "rate is -8 to 8, not '9'"},
        {"decode a --framemd5 --depth 12", "depth is 32, 24, 16, 8, 4, 2, 1, 40, 2vuy"},
        {"samples --track 0 a", "track is 1 or more, not '0'"},
        {"decode a --framemd5 --raw b", "one output at a time"},
        {"decode a --bogus", "unknown option '--bogus'"},
        {"probe", "no FILE given"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args);
        const ToolRun err = RunVistrel(r.args, true);
        EXPECT_EQ(err.status, 2);
        EXPECT_NE(err.out.find(r.message), std::string::npos) << err.out;
        EXPECT_EQ(Lines(err.out, 'v'), 1u) << err.out;
    }
    // --name=VALUE is --name VALUE.
    const ToolRun joined = RunVistrel("decode --out=- --frame=2 " + ShellQuoted(kDir + "bframes.mov"));
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.out, RunVistrel("decode --out - --frame 2 " + ShellQuoted(kDir + "bframes.mov")).out);
}

// Progress goes to standard error: forced with --progress, never with --quiet, and not when standard
// error is not a terminal.
TEST_F(RunRulesTool, ProgressOnlyWhereItIsWanted) {
    const std::string movie = ShellQuoted(kDir + "bframes.mov");
    EXPECT_NE(
        RunVistrel("decode " + movie + " --raw /dev/null --progress", true).out.find("frame=   24 fps="),
        std::string::npos);
    EXPECT_EQ(RunVistrel("decode " + movie + " --raw /dev/null --progress --quiet", true).out, "");
    EXPECT_EQ(RunVistrel("decode " + movie + " --raw /dev/null", true).out, "");
}

}  // namespace
