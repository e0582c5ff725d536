// `vistrel --process-property snda=2 export` (the classic sound path) of 16-bit sound in both byte
// orders, of AAC and of MP3, to the movie, AVI, MPEG-4, DV stream, AIFF, WAVE and AU exporters. Each
// output's sound, decoded by ffmpeg, is held against ffmpeg's decoding of the source at the output's
// rate and channels.
// Before, 'sowt' sound came out byte-swapped (correlation about 0.1: its classic resource was read as
// 'twos'), and a DV stream had no sound at all on this path while the export answered 0. AAC and
// MP3, which the classic sound exporter cannot read, failed with -206 and left nothing: the sound
// source (and the sound file exporters, from it) now decode them through the audio converter.
// 96 kHz sound (PCM or AAC) came out as a file with no sound and exit 0 from the movie, AVI, MPEG-4
// and DV exporters (the sound file exporters failed -2009), and 5.1 sound failed -50 everywhere:
// the classic sound exporter cannot mix either down, so both are decoded, resampled to at most
// 64 kHz and mixed down to stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::vector<int16_t> Decoded(const std::string& path, const std::string& rate, const std::string& channels) {
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -map 0:a:0 -ar " + rate +
                                 " -ac " + channels + " -f s16le - 2>/dev/null");
    std::vector<int16_t> samples(r.out.size() / 2);
    std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
    return samples;
}

// The normalised correlation of the two over their common length (0 when either is silent).
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

const char* const kSources[] = {
    "sowt_av.mov",  // 'sowt' stereo 48 kHz
    "av2s.mov",     // 'twos' mono 8 kHz
    "aac_av.mov",   // AAC stereo 48 kHz
    "mp3_av.mov",   // MP3 stereo 48 kHz
    "pcm96_av.mov", // 'twos' stereo 96 kHz (a version-2 description)
    "aac96_av.mov", // AAC stereo 96 kHz
    "aac51_av.mov", // AAC 5.1 at 48 kHz
};
const char* const kOutputs[] = {"out.mov", "out.avi", "out.mp4", "out.dv", "out.aif", "out.wav", "out.au"};

TEST(ClassicSoundSources, EachExporterKeepsTheSound) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* file : kSources) {
        const std::string in = TestDataPath("/export/sources/", file);
        for (const char* name : kOutputs) {
            SCOPED_TRACE(std::string(file) + " to " + name);
            ScopedTempDir dir;
            const std::string out = dir.Join(name);
            const ToolRun run = RunVistrel("--process-property snda=2 export " + ShellQuoted(in) + " " + ShellQuoted(out), true);
            ASSERT_EQ(0, run.status) << run.out;
            std::string format = RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels "
                                            "-of csv=p=0 " + ShellQuoted(out))
                                     .out;
            const size_t comma = format.find(',');
            ASSERT_NE(std::string::npos, comma) << "no sound: " << format;
            const std::string rate = format.substr(0, comma), channels = format.substr(comma + 1, 1);
            const std::vector<int16_t> ours = Decoded(out, rate, channels), source = Decoded(in, rate, channels);
            ASSERT_GT(ours.size(), source.size() / 2);
            EXPECT_GT(Correlation(ours, source), 0.99) << "at " << rate << " Hz, " << channels << " channels";
        }
    }
}

}  // namespace
