// vistrel music devices and vistrel midi ports: the registry after the configured devices open, with a
// bank folder set through --default, a General MIDI device on a virtual port, the preferred choice and
// the refusals; the virtual ports listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Copied by the devices test into a folder of its own, so that the bank folder it names holds this
// one file.
const std::string kBank = std::string(VISTREL_TEST_DATA "/music/bank.sf2");

}  // namespace

// Ids run from 1024 in listing order, the synthesizer first, then the bank, then the registered
// device, so 1025 can be given to --prefer before anything is listed. The preferred mark has to
// land on the bank's line and on no other.
TEST(MusicTool, DevicesWithABankFolderAndAGeneralMIDIDevice) {
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.Join("one.sf2"), ReadFileBytes(kBank)));
    // The type is four characters with two trailing spaces, so the quotes must stay or the shell
    // would split the argument. NAME is left empty between the colons and the listing shows
    // "General MIDI"; the last field, 1, is the port.
    const ToolRun run = RunVistrel("--default folder.bank.local=" + ShellQuoted(dir.path()) +
                                   " music devices --register 'gm  ::1' --prefer 1025");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "1 id 1024 'ss  ' \"Vistrel Music Synthesizer\" flags 0x5039 connections 0 0 0 0 0x10000000 0 open\n"
              "2 id 1025 'ss  ' \"Vistrel test bank\" flags 0x5039 connections 0 0 0 1 0xC0000000 2 preferred open\n"
              "3 id 1026 'gm  ' \"General MIDI\" flags 0x4082 connections 1 1 0 1 0x00000002 0 open\n");
}

// Usage errors exit with 2, where a well-formed request that fails exits with 1, as a missing
// device does further down. The second case has a type but no name, the third a port number that
// no virtual port has.
TEST(MusicTool, Refusals) {
    struct Case {
        const char* args;
        int status;
        const char* words;
    } cases[] = {
        {"music", 2, "the sub-command is devices"},
        {"music devices --register gm", 2, "--register takes TYPE:NAME[:PORT]"},
        {"music devices --register 'gm  :x:99'", 2, "PORT is a virtual port's number"},
        {"midi lists", 2, "the sub-command is ports"},
    };
    for (const Case& c : cases) {
        // The second argument adds standard error to the output, which is where the refusals are
        // looked for.
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << c.args << ": " << run.out;
    }
}

// The number of ports comes from the default: 3 lists three lines numbered from 1, and the last
// run, without it, must print nothing at all.
TEST(MidiTool, VirtualPorts) {
    const ToolRun run = RunVistrel("--default music.virtualPorts=3 midi ports");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "'virt' 1 \"Vistrel Virtual MIDI 1\" client 1 port 1 flags 0x2\n"
              "'virt' 2 \"Vistrel Virtual MIDI 2\" client 1 port 2 flags 0x2\n"
              "'virt' 3 \"Vistrel Virtual MIDI 3\" client 1 port 3 flags 0x2\n");
    // Nothing on standard error: the sequencer that is missing is no error of the run.
    EXPECT_EQ(RunVistrel("midi ports", true).out, "");
}

TEST(MusicTool, NotesToTheGeneralMIDIDeviceAsText) {
    // A named MIDI channel 3 with controller values in 8.8 (12800 is 50), then a kit, which takes the drum
    // channel 10: the messages at the port are those python3-mido encodes
    // (tests/data/music/make_note_channel_midi.py wrote note_channel_messages.txt).
    const std::string expected = ReadFileBytes(VISTREL_TEST_DATA "/music/note_channel_messages.txt");
    // The expected file holds both runs, each after a six-character heading line. With the second
    // heading at 206, run one is the 200 bytes from 6 and run two starts at 212. The check must
    // come first: npos + 6 wraps round to 5 and would quietly select the wrong text.
    const size_t second = expected.find("run 2\n");
    ASSERT_NE(second, std::string::npos);
    const std::string runs[] = {expected.substr(6, second - 6), expected.substr(second + 6)};
    const std::string args[] = {"60:100:0:500,cc:1:12800:100,64:90:500:300 --channel 3", "36:100:0:100 --instrument 16385"};
    // A note counts as two events, its start and its end, and a controller change as one: 2 + 1 +
    // 2 = 5 for the first run, 2 for the second.
    const char* const summaries[] = {": 5 events to virtual port 1\n", ": 2 events to virtual port 1\n"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(args[i]);
        // A new folder for each run, so a capture left by the first cannot pass for the second's.
        ScopedTempDir dir;
        const std::string out = dir.Join("capture.txt");
        const ToolRun run = RunVistrel("music notes " + args[i] + " --port 1 --capture " + ShellQuoted(out));
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, out + summaries[i]);
        EXPECT_EQ(ReadFileBytes(out), runs[i]);
    }
}

// Notes are written pitch:velocity:start:duration in milliseconds, so the second one ends at 250 +
// 500 = 750, and (0.75 + 1) * 44100 = 77175 frames.
TEST(MusicTool, NotesToTheSynthesizerAsWaveAndToneDescriptions) {
    ScopedTempDir dir;
    const std::string out = dir.Join("notes.wav");
    const ToolRun run = RunVistrel("music notes 60:100:0:500,67:100:250:500 --gm 1 --wav " + ShellQuoted(out));
    ASSERT_EQ(run.status, 0) << run.out;
    // A second after the last event (750 ms) at the virtual device's 44100 Hz.
    EXPECT_EQ(run.out, out + ": 77175 frames at 44100 Hz, 4 events\n");
    const std::string bytes = ReadFileBytes(out);
    const auto* wav = reinterpret_cast<const uint8_t*>(bytes.data());
    // A 44-byte header, then 4 bytes a frame (two 16-bit channels). This has to stop the test on a
    // short file, since the loop below indexes the bytes without checking the size.
    ASSERT_EQ(bytes.size(), 44u + 77175u * 4u);
    double sum = 0;
    // The first half second, 22050 frames or 44100 samples, while the first note is held; the
    // silent tail would pull the mean down.
    for (size_t i = 44; i + 1 < 44 + 22050 * 4; i += 2) {
        // Low byte first; the bytes are read unsigned so that a low byte above 127 does not spread
        // its sign into the high one.
        const double v = static_cast<int16_t>(static_cast<uint16_t>(wav[i] | wav[i + 1] << 8));
        sum += v * v;
    }
    // The mean square is compared with 1000 squared, which spares the root.
    EXPECT_GT(sum / (22050 * 2), 1000.0 * 1000.0);  // the notes sound (RMS above 1000)

    const ToolRun kit = RunVistrel("music instruments --stuff 16385");
    EXPECT_EQ(kit.out, "type 'ss  ' synthesizer \"Vistrel Music Synthesizer\" instrument \"Standard Kit\" number 16385 "
                       "general MIDI 16385\n");
    // The general list: 16 groups of 8 programs, then the kits' header and the 7 kits.
    const ToolRun general = RunVistrel("music instruments");
    ASSERT_EQ(general.status, 0) << general.out;
    // Cut at the first "3 ", which begins program 3's line, leaving the first group's header and
    // two programs.
    EXPECT_EQ(general.out.substr(0, general.out.find("3 ")),
              "header \"Piano\"\n1 \"Acoustic Grand Piano\"\n2 \"Bright Acoustic Piano\"\n");
    EXPECT_NE(general.out.find("\n128 \"Gunshot\"\nheader drums \"Drum Kits\"\n16385 drums \"Standard Kit\"\n"),
              std::string::npos);
    // 16 group headers + 128 programs + 1 kit header + 7 kits = 152 lines.
    EXPECT_EQ(std::count(general.out.begin(), general.out.end(), '\n'), 152);
    const ToolRun missing = RunVistrel("music instruments --device 9", true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("device 9's list"), std::string::npos) << missing.out;
    const ToolRun none = RunVistrel("music instruments --stuff 0", true);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("filling the tone description"), std::string::npos) << none.out;
    // In turn: a velocity of 0, no output named, a controller change lacking its time, and a
    // capture without a port.
    for (const char* bad : {"music notes 60:0:0:10 --wav x.wav", "music notes 60:100:0:10", "music notes cc:7:1 --wav x.wav",
                            "music notes 60:100:0:10 --capture x.txt"}) {
        const ToolRun r = RunVistrel(bad, true);
        EXPECT_EQ(r.status, 2) << bad << ": " << r.out;
    }
}

// Controller values in the trace are 8.8 fixed point (25600 is 100, 32512 is 127), and a
// NAPlayNote with velocity 0 ends the note. The length is (4.5 + 1) * 44100 = 242550 frames.
TEST(MusicTool, ATuneToTheSynthesizerWithItsTrace) {
    ScopedTempDir dir;
    const std::string out = dir.Join("tune.wav");
    const ToolRun run = RunVistrel("music tune " + ShellQuoted(VISTREL_TEST_DATA "/music/tune_notes.txt") +
                                   " --scale 1000 --trace --wav " + ShellQuoted(out));
    ASSERT_EQ(run.status, 0) << run.out;
    // Every call the tune player made, at its tune time, in order; a second after the tune's 4.5 s.
    EXPECT_EQ(run.out,
              "0 NASetController 1 7 25600\n0 NASetController 1 11 32512\n0 NASetController 2 7 25600\n"
              "0 NASetController 2 11 32512\n200 NAPlayNote 1 60 100\n800 NAPlayNote 1 60 0\n"
              "1000 NAPlayNote 2 67 90\n1600 NAPlayNote 2 67 0\n2000 NAPlayNote 1 64 110\n2400 NAPlayNote 1 64 0\n"
              "2800 NAPlayNote 2 72 100\n3500 NAPlayNote 2 72 0\n" +
                  out + ": 242550 frames at 44100 Hz\n");
    // Must be read before the next run, which writes to the same path.
    EXPECT_EQ(ReadFileBytes(out).size(), 44u + 242550u * 4u);
    // At rate 2 the tune takes half the time.
    const ToolRun fast = RunVistrel("music tune " + ShellQuoted(VISTREL_TEST_DATA "/music/tune_notes.txt") +
                                    " --scale 1000 --rate 2 --wav " + ShellQuoted(out));
    ASSERT_EQ(fast.status, 0) << fast.out;
    // The rate halves the tune but not the second after it: (2.25 + 1) * 44100 = 143325.
    EXPECT_EQ(fast.out, out + ": 143325 frames at 44100 Hz\n");
    ScopedTempDir bad;
    const std::string text = bad.Join("bad.txt");
    FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("header\nF0010017 nothex\n", f);
    // Closing flushes the text to disk before the tool opens it.
    std::fclose(f);
    struct Case {
        std::string args;
        int status;
        const char* words;
    } cases[] = {
        {"music tune " + ShellQuoted(text) + " --wav " + ShellQuoted(out), 1, "line 2: not a 32-bit hexadecimal word"},
        {"music tune " + ShellQuoted(text), 2, "tune takes --wav OUT"},
        {"music tune " + ShellQuoted(text) + " --rate 0 --wav " + ShellQuoted(out), 2, "--rate takes a number"},
        {"music tune " + ShellQuoted(text) + " --wav " + ShellQuoted(text), 2, ""},
    };
    // Status 1 for the first case shows its arguments were accepted and reading the tune failed;
    // the others are refused as usage errors, the last for naming the tune file itself as the
    // output.
    for (const Case& c : cases) {
        const ToolRun r = RunVistrel(c.args, true);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.words), std::string::npos) << c.args << ": " << r.out;
    }
}
