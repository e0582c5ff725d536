// vistrel music devices and vistrel midi ports: the registry after the configured devices open, with a
// bank folder set through --default, a General MIDI device on a virtual port, the preferred choice and
// the refusals; the virtual ports listed.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kBank = std::string(VISTREL_TEST_DATA "/music/bank.sf2");

}  // namespace

TEST(MusicTool, DevicesWithABankFolderAndAGeneralMIDIDevice) {
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.Join("one.sf2"), ReadFileBytes(kBank)));
    const ToolRun run = RunVistrel("--default folder.bank.local=" + ShellQuoted(dir.path()) +
                                   " music devices --register 'gm  ::1' --prefer 1025");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "1 id 1024 'ss  ' \"Vistrel Music Synthesizer\" flags 0x5039 connections 0 0 0 0 0x10000000 0 open\n"
              "2 id 1025 'ss  ' \"Vistrel test bank\" flags 0x5039 connections 0 0 0 1 0xC0000000 2 preferred open\n"
              "3 id 1026 'gm  ' \"General MIDI\" flags 0x4082 connections 1 1 0 1 0x00000002 0 open\n");
}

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
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << c.args << ": " << run.out;
    }
}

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
