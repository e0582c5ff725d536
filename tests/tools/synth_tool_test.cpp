// vistrel synth: notes rendered into a WAVE file that ffprobe and ffmpeg read back (its shape, and
// each note's onset at its start), the bank's list, and refusals in words with the status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Drives the synth command through RunVistrel and judges it by exit status, printed text and the
// file it leaves. The rendering tests take one path: write a WAVE file into a temporary directory,
// have ffprobe confirm its declared shape, then scan the samples from Decoded for the first one
// above a noise floor. Expected positions are seconds times the 22050 Hz rate. In the refusal
// tables, status 2 goes with arguments that are rejected and 1 with a well-formed request that its
// bank or instrument cannot serve. The tests share only constant paths, so their order does not
// matter.
const std::string kBank = std::string(VISTREL_TEST_DATA "/music/bank.sf2");

// The WAVE file decoded by ffmpeg into mono float samples.
std::vector<float> Decoded(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -ac 1 -f f32le -");
    // Four bytes make one float, and a trailing partial sample is dropped. The status of ffmpeg is
    // not checked here: a failed decode gives too few samples, which the callers' size assertions
    // report.
    std::vector<float> v(run.out.size() / 4);
    std::memcpy(v.data(), run.out.data(), v.size() * 4);
    return v;
}

TEST(SynthTool, RendersNotesAtTheirStarts) {
    ScopedTempDir dir;
    const std::string wav = dir.Join("notes.wav");
    const ToolRun run =
        RunVistrel("synth " + ShellQuoted(kBank) + " --notes 1:60:100:0.1:0.3,0:69:90:0.6:0.2 --rate 22050 "
                   "--channels 1 --wav " + ShellQuoted(wav));
    ASSERT_EQ(run.status, 0) << run.out;
    // ffprobe prints fields in its own order, not the requested one, so bits_per_sample comes
    // before duration_ts in the expected text.
    const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts,"
                                     "bits_per_sample -of compact=p=0:nk=1 " + ShellQuoted(wav));
    // The last note ends at 0.6 + 0.2 = 0.8 s and the file runs one second beyond it: 1.8 * 22050
    // = 39690 frames.
    EXPECT_EQ(probe.out, "22050|1|16|" + std::to_string(std::lround(1.8 * 22050)) + "\n");
    const std::vector<float> pcm = Decoded(wav);
    // Has to be an ASSERT: the loops below index up to 14999 without a bounds check.
    ASSERT_EQ(pcm.size(), static_cast<size_t>(std::lround(1.8 * 22050)));
    size_t first = 0;
    while (first < pcm.size() && std::fabs(pcm[first]) < 1e-4f) ++first;
    // The note at 0.1 s starts on frame 2205. The 64 frames of slack are about 3 ms; an entirely
    // silent file leaves first at 39690 and fails the upper bound.
    EXPECT_GE(first, 2205u);
    EXPECT_LT(first, 2205u + 64);
    // The saw is released at 0.4 s: silence before the sine at 0.6 s.
    double quiet = 0;
    // Frames 12000 to 13000 are 0.544 s to 0.590 s, well after the release and before the second
    // note begins at frame 13230.
    for (size_t i = 12000; i < 13000; ++i) quiet = std::max(quiet, std::fabs(double(pcm[i])));
    EXPECT_LT(quiet, 1e-3);
    double sine = 0;
    // Starts 70 frames after the sine's onset and stops at 0.68 s, while the note is still held.
    // The notes are given out of time order on the command line, so this also shows that START
    // places them, not their position in the list.
    for (size_t i = 13300; i < 15000; ++i) sine = std::max(sine, std::fabs(double(pcm[i])));
    EXPECT_GT(sine, 0.05);
}

TEST(SynthTool, ListsTheBank) {
    const ToolRun run = RunVistrel("synth " + ShellQuoted(kBank) + " --list");
    ASSERT_EQ(run.status, 0) << run.out;
    // rfind with position 0 matches only at the very beginning, so the instrument count has to be
    // the first line.
    EXPECT_EQ(run.out.rfind("instruments: 7\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("drums\tbank 0:0\tprogram 0\tregions 3\tKit"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("melodic\tbank 8:0\tprogram 1\tregions 3\tSaw variation"), std::string::npos) << run.out;
    // The synthesizer's indexes (note16 on), the regions as the script wrote them, the INFO texts.
    for (const char* line : {"5\tindex 524289\tmelodic", "6\tindex 256\tdrums",
                             "\tregion 0: keys 24-47\tvelocities 0-127\twave 1\tunity 40\tloop 0+96\tkey group 0\n",
                             "\tregion 1: keys 0-127\tvelocities 64-127\twave 6\tunity 60\tloop 8+32\tkey group 0\n",
                             "\tregion 2: keys 46-46\tvelocities 0-127\twave 8\tunity 46\tno loop\tkey group 1\n",
                             "info INAM: Vistrel test bank\n", "info ICOP: Public domain test bank\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST(SynthTool, RefusalsInWords) {
    ScopedTempDir dir;
    const std::string wav = dir.Join("x.wav");
    // Each row holds the arguments after the bank, the exit status and a fragment of the message.
    // Program 1 plays as a melodic instrument in the first test, yet is refused with --drums, so
    // the two kinds are looked up separately.
    const struct {
        std::string args;
        int status;
        const char* words;
    } cases[] = {
        {"--notes 1:60 --wav " + wav, 2, "a note is PROGRAM:KEY:VELOCITY:START:DURATION"},
        {"--notes 1:60:0:0:1 --wav " + wav, 2, "out of range"},
        {"--notes 1:60:100:0:1", 2, "no --wav OUT given"},
        {"--notes 9:60:100:0:1 --wav " + wav, 1, "program 9 of the bank: -10873"},
        {"--notes 1:60:100:0:1 --drums --wav " + wav, 1, "program 1 of the bank: -10873"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel("synth " + ShellQuoted(kBank) + " " + c.args, true);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    }
    // The rows that name an output share this path, so one check after the loop covers them.
    EXPECT_EQ(std::fopen(wav.c_str(), "rb"), nullptr);  // nothing written
}

}  // namespace

namespace {

const std::string kSine = std::string(VISTREL_TEST_DATA "/../../fuzz/corpus/atomic_instrument/sine_sowt");

TEST(SynthTool, PlaysAnAtomicInstrument) {
    struct Case {
        int channels, bits;
        const char* codec;
    };
    // One run (each loads the built-in bank): the formats themselves are the component tests'.
    for (const Case c : {Case{2, 8, "pcm_u8"}}) {
        ScopedTempDir dir;
        const std::string wav = dir.Join("ai.wav");
        // With --instrument a note has four fields and no program: key 69, velocity 100, from 0.2
        // s for 0.3 s.
        const ToolRun run = RunVistrel("synth --instrument " + ShellQuoted(kSine) +
                                       " --notes 69:100:0.2:0.3 --rate 22050 --channels " + std::to_string(c.channels) +
                                       " --bits " + std::to_string(c.bits) + " --wav " + ShellQuoted(wav));
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,"
                                         "duration_ts -of compact=p=0:nk=1 " + ShellQuoted(wav));
        // The note ends at 0.5 s and one second follows: 1.5 * 22050 = 33075 frames.
        EXPECT_EQ(probe.out, std::string(c.codec) + "|22050|" + std::to_string(c.channels) + "|" +
                                 std::to_string(std::lround(1.5 * 22050)) + "\n");
        const std::vector<float> pcm = Decoded(wav);
        // Decoded mixes down to mono, so the count is in frames and does not double with two
        // channels.
        ASSERT_EQ(pcm.size(), static_cast<size_t>(std::lround(1.5 * 22050)));
        // One 8-bit step is 1/128, so a floor of 1.5 steps keeps a sample that is one step off
        // silence from passing as the onset.
        const float floor = c.bits == 8 ? 1.5f / 128 : 1e-4f;
        size_t first = 0;
        while (first < pcm.size() && std::fabs(pcm[first]) < floor) ++first;
        // 0.2 s is frame 4410; the upper bound, 6615, is 0.3 s.
        EXPECT_GE(first, 4410u);
        EXPECT_LT(first, 4410u + 2205);  // within the instrument's 100 ms attack
    }
}

TEST(SynthTool, ListsTheKnobsAndRefuses) {
    const ToolRun run = RunVistrel("synth --knobs");
    ASSERT_EQ(run.status, 0) << run.out;
    // The fragments that begin with a heading run on into the row numbered 1, which pins the first
    // knob of each group and shows that numbering restarts for the instrument knobs.
    for (const char* line : {"global knobs\n1\t0x01000001\tMaster Volume\t0 to 65536\tdefault 65536\tflags 0x3000\n",
                             "2\t0x01000008\tReverb\t0 to 5\tdefault 0\tflags 0x6000\tsettings: \"Off\", \"Room\"",
                             "instrument knobs\n1\t0x02000001\tAttack Time\t0 to 20000\tdefault 0\tflags 0x1000\n",
                             "36\t0x02000024\tVibrato Pitch Depth\t"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    ScopedTempDir dir;
    const std::string wav = dir.Join("x.wav");
    const std::string junk = dir.Join("junk");
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not an atom container at all, but long enough to look like one", f);
    // Closing flushes the text to disk, which must happen before the tool opens the file.
    std::fclose(f);
    // The first row's note has three fields where four are needed. The junk file is the only row
    // with status 1, since its arguments are valid and only the content fails.
    const struct {
        std::string args;
        int status;
        const char* words;
    } cases[] = {
        {"--instrument " + kSine + " --notes 69:100:0 --wav " + wav, 2, "a note is KEY:VELOCITY:START:DURATION"},
        {"--instrument " + kSine + " --notes 69:100:0:1 --bits 24 --wav " + wav, 2, "bits"},
        {"--instrument " + junk + " --notes 69:100:0:1 --wav " + wav, 1, "not an atomic instrument"},
        {"--knobs --wav " + wav, 2, "--knobs lists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = RunVistrel("synth " + c.args, true);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.words), std::string::npos) << r.out;
    }
    EXPECT_EQ(std::fopen(wav.c_str(), "rb"), nullptr);
}

}  // namespace
