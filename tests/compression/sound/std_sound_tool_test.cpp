// vistrel dialog sound: the sound compression dialog answered by a script, its settings printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

TEST(StdSoundTool, TheDialogRunByAScriptPrintsTheChosenSettings) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    struct Case {
        const char* what;
        const char* script;
        int status;
        const char* text;
    } cases[] = {
        // The rate typed, then IMA 4:1 chosen (item 5 after "None", the separator and "8-bit Offset
        // Binary", "A-law 2:1"): the host's compressors take stereo, so the two channels stay.
        {"a rate and a compressor", "type 8\npopup 13 5\nok\n", 0,
         "Compressor: IMA 4:1\nRate: 8 kHz\nSample size: 16 bits\nChannels: 2\n\n"},
        // Letters and commas are refused as they are typed: 441 kHz is no rate, so OK does nothing and
        // the script runs out: Cancel, the settings as they were.
        {"refused keys", "type 4a4,1\nok\n", 1,
         "Compressor: None\nRate: 44.1 kHz\nSample size: 16 bits\nChannels: 2\n\n"},
        {"no script", "", 1, "Compressor: None\nRate: 44.1 kHz\nSample size: 16 bits\nChannels: 2\n\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string script = dir.Join("script.txt"), png = dir.Join("steps");
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(k.script, f);
        std::fclose(f);
        const ToolRun run =
            RunVistrel("dialog sound --script " + ShellQuoted(script) + " --png " + ShellQuoted(png));
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(run.out, k.text);
        if (k.script[0]) {
            EXPECT_TRUE(std::filesystem::exists(png + "/step_001.png"));
        }
        std::filesystem::remove_all(png);
    }
    const ToolRun refused = RunVistrel("dialog sound --codec jpeg", true);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find("--codec is for image, sequence and video"), std::string::npos) << refused.out;
}

}  // namespace
