// vistrel audio-settings: settings saved by one process and read by another give the same setup,
// its text included; refusals exit 1 (a property's status) or 2 (usage) and name the cause.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// The lines of the setup that a saved container carries: the output, its layout, quality and text.
std::string Carried(const std::string& out) {
    // The scan goes line by line and writes a newline after each line it keeps, so two outputs
    // that differ just in a missing final newline still compare equal.
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        // When no newline is left, end is npos and the rest of the output is the last line. The
        // break below then ends the loop, because end + 1 would wrap to 0 and start the scan
        // again.
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // rfind with position 0 can match at the start of the line alone, which makes it a prefix
        // test. The space that ends each head keeps out longer words that begin the same way. The
        // heads differ from one another, so a line is added at most once.
        for (const char* head : {"osbd ", "clay ", "qlty ", "reco ", "text "})
            if (line.rfind(head, 0) == 0) kept += line + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return kept;
}

// The first run's exit status is asserted before its file is read back. The cases share one path,
// so a save that failed would otherwise let the second run load the previous case's container.
TEST(StdAudioTool, AContainerSavedInOneProcessIsReadInAnother) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string saved = dir.Join("settings.ac");
    struct Case {
        const char* what;
        std::string sets;
    } cases[] = {
        {"IMA 4:1 mono at 22.05 kHz", "--set isbd=lpcm/22050/1/16 --set osbd=ima4/22050/1 --set clay=0x00640001 --set qlty=0x20"},
        {"AAC stereo with the rate left to the codec", "--set isbd=lpcm/48000/2/16 --set osbd=aac/0/2"},
        {"24-bit little-endian linear PCM", "--set isbd=lpcm/44100/2/16 --set osbd=lpcm/44100/2/24/0x4"},
    };
    for (const Case& k : cases) {
        const ToolRun first = RunVistrel("audio-settings " + k.sets + " --text --save " + ShellQuoted(saved));
        ASSERT_EQ(first.status, 0) << k.what << "\n" << first.out;
        // The second process has only the source and the saved container.
        const std::string source = k.sets.substr(0, k.sets.find(" --set osbd"));
        // For the IMA case source is "--set isbd=lpcm/22050/1/16", so osbd, clay and qlty can
        // reach this run through the container alone. The cut needs isbd to come first in sets and
        // osbd right after it.
        const ToolRun second = RunVistrel("audio-settings " + source + " --load " + ShellQuoted(saved) + " --text");
        ASSERT_EQ(second.status, 0) << k.what << "\n" << second.out;
        EXPECT_EQ(Carried(second.out), Carried(first.out)) << k.what;
        // Two empty strings would pass the comparison above, so at least one text line has to be
        // present.
        EXPECT_NE(Carried(first.out).find("text "), std::string::npos) << k.what;
    }
}

TEST(StdAudioTool, TranscodeEncodesThroughSavedSettingsAsFfprobeReadsThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* movie;
        std::string sets;
        const char* probe;  // what ffprobe reports of the new movie's sound
    } cases[] = {
        // AAC stereo at 48 kHz to IMA mono at 22.05 kHz: the source converter, the mixer, a resample.
        {"aac_stereo.mov", "--set osbd=ima4/22050/1 --set clay=0x00640001", "adpcm_ima_qt|22050|1"},
        // 16-bit 5.1 to 24-bit little-endian stereo.
        {"pcm_s16le_51.mov", "--set osbd=lpcm/8000/2/24/0x4", "pcm_s24le|8000|2"},
    };
    for (const Case& k : cases) {
        const std::string movie = TestDataPath("/sound/", k.movie), saved = dir.Join("settings.ac"),
                          out = dir.Join("out.mov");
        // The source format is taken from the movie here, so the cases give no isbd. The container
        // is written first because the transcode below reads it.
        const ToolRun save = RunVistrel("audio-settings --source " + ShellQuoted(movie) + " " + k.sets + " --save " +
                                        ShellQuoted(saved));
        ASSERT_EQ(save.status, 0) << k.movie << "\n" << save.out;
        const ToolRun run = RunVistrel("transcode " + ShellQuoted(movie) + " " + ShellQuoted(out) +
                                           " --audio-settings " + ShellQuoted(saved),
                                       true);
        ASSERT_EQ(run.status, 0) << k.movie << "\n" << run.out;
        // The csv options drop the section name and put a bar between the fields, so the first
        // audio stream comes out as one line such as "pcm_s24le|8000|2". The bar is in single
        // quotes because the shell would take it for a pipe.
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                         "stream=codec_name,sample_rate,channels -of csv=p=0:s='|' " +
                                         ShellQuoted(out));
        ASSERT_EQ(probe.status, 0);
        EXPECT_EQ(probe.out, std::string(k.probe) + "\n") << k.movie;
    }
}

TEST(StdAudioTool, RefusalsNameTheirCause) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--set qlty=0x41", 1, "set 'qlty': -50"},
        {"--set isbd=lpcm/44100/2/16 --set clay=0x00710003", 1, "set 'clay': -2209"},
        {"--set osbd=lpcm", 2, "--set osbd=lpcm"},
        {"--list everything", 2, "--list is formats"},
        {"--load /nonexistent/settings.ac", 1, "/nonexistent/settings.ac"},
    };
    // EXPECT is used instead of ASSERT, so one refusal that differs does not hide the cases after
    // it. The cause is looked for as a substring, which leaves room for other text around it.
    for (const Case& k : cases) {
        const ToolRun run = RunVistrel("audio-settings " + k.args, true);
        EXPECT_EQ(run.status, k.status) << k.args;
        EXPECT_NE(run.out.find(k.says), std::string::npos) << k.args << "\n" << run.out;
    }
}

}  // namespace
