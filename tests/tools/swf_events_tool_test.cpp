// `vistrel swf --events`: a kit-made movie of buttons (tests/data/flash/player/input.swf, read
// back by yaswfp when written) driven by an event script: the tab order over the buttons' stage
// bounds, a DefineButton2 key condition, pointer tracking in and outside the movie's frame, and the
// refusals in words.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string Movie() { return std::string(VISTREL_TEST_DATA "/flash/player/input.swf"); }

std::string Script(const ScopedTempDir& dir, const std::string& text) {
    const std::string path = dir.Join("events.txt");
    std::ofstream(path) << text;
    return path;
}

TEST(SwfEventsTool, TabsKeysAndThePointer) {
    ASSERT_FALSE(VistrelToolPath().empty());
    ScopedTempDir dir;
    const std::string events = Script(dir,
                                      "# three Tabs: ok (1000, 1000), no (4000, 1000), then form.inner (1000, 3000)\n"
                                      "key 18 9\nkey 18 9\nkey 18 9\n"
                                      "key 18 9 1\n"          // Shift-Tab: back to no
                                      "key 13 13\n"          // ok's key condition
                                      "move 1500 1500\n"     // over ok: the mouse takes over
                                      "down 1500 1500\n"
                                      "move 20000 1500\n"    // outside the frame
                                      "frame\n");
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Movie()) + " --events " + ShellQuoted(events) + " --get /:key");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string expected =
        "key 18 9\n  focus _level0 depth 1\n  edit none\n  tracked _level0 depth 1\n  cursor 0\n  mouse -1\n"
        "  /:key not found\n"
        "key 18 9\n  focus _level0 depth 2\n  edit none\n  tracked _level0 depth 2\n  cursor 0\n  mouse -1\n"
        "  /:key not found\n"
        "key 18 9\n  focus _level0.form depth 1\n  edit none\n  tracked _level0.form depth 1\n  cursor 0\n"
        "  mouse -1\n  /:key not found\n"
        "key 18 9 1\n  focus _level0 depth 2\n  edit none\n  tracked _level0 depth 2\n  cursor 0\n  mouse -1\n"
        "  /:key not found\n"
        "key 13 13\n  focus _level0 depth 2\n  edit none\n  tracked _level0 depth 2\n  cursor 0\n  mouse -1\n"
        "  /:key string enter\n"
        "move 1500 1500\n  focus _level0 depth 2\n  edit none\n  tracked _level0 depth 1\n  cursor 0\n  mouse 0\n"
        "  /:key string enter\n"
        "down 1500 1500\n  focus _level0 depth 2\n  edit none\n  tracked _level0 depth 1\n  cursor 0\n  mouse 1\n"
        "  /:key string enter\n"
        // Pressed and moved off: the recording display tracks nothing there.
        "move 20000 1500\n  focus _level0 depth 2\n  edit none\n  tracked none\n  cursor 0\n  mouse -1\n"
        "  /:key string enter\n"
        "frame\n  focus _level0 depth 2\n  edit none\n  tracked none\n  cursor 0\n  mouse -1\n"
        "  /:key string enter\n";
    EXPECT_EQ(run.out, expected);
}

TEST(SwfEventsTool, Refusals) {
    ASSERT_FALSE(VistrelToolPath().empty());
    ScopedTempDir dir;
    const ToolRun bad = RunVistrel("swf " + ShellQuoted(Movie()) + " --events " +
                                       ShellQuoted(Script(dir, "key 18 9\nmove 10\n")),
                                   true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("event line 2 does not read: move 10: -50 (param)"), std::string::npos) << bad.out;
    const ToolRun missing = RunVistrel("swf " + ShellQuoted(Movie()) + " --events " + ShellQuoted(dir.Join("none")), true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("vistrel swf: "), std::string::npos) << missing.out;
    const ToolRun mixed = RunVistrel("swf " + ShellQuoted(Movie()) + " --events x --frames", true);
    EXPECT_EQ(mixed.status, 2);  // a usage error
    EXPECT_NE(mixed.out.find("--events prints only the events and variables"), std::string::npos) << mixed.out;
}

}  // namespace
