// `vistrel export` to the sound resource forms, by the standard sound exporters and (under 'snda' bit
// 0x2) their classic-sound twins: 'sfil' writes a sound resource file, which the host's resource
// manager opens, and 'snd ' a file of the resource's bytes, which ParseSnd reads; each resource's
// samples are ffmpeg's decoding of the source. Before, the tool handed both a file URL, which they
// cannot write through: no file was made and the export answered 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/sound/snd_resource.h"
#include "host/core/endian.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSource = TestDataPath("/export/sources/", "pcm8_22k.mov");  // 'raw ' 8-bit mono 22.05 kHz

// The shape a 'snd ' resource gives its samples.
struct SndShape {
    OSType format = 0;
    int channels = 0, bits = 0, rate = 0;
};

// The sample bytes of a 'snd ' resource, and its frame count (and shape).
std::string SndSamples(Handle h, SInt32* frames, SndShape* shape = nullptr) {
    SoundDescriptionHandle d = NewHandle(0);
    SInt32 header = 0, data = 0, bytesPerPacket = 0, framesPerPacket = 0;
    const VYStatus err = ParseSnd(h, d, &header, &data, frames, &bytesPerPacket, &framesPerPacket, false);
    if (err == kErrNone && shape && GetHandleSize(d) >= 36) {
        const auto* p = reinterpret_cast<const UInt8*>(*d);
        shape->format = LoadBE32(p + 4);
        shape->channels = LoadBE16(p + 24);
        shape->bits = LoadBE16(p + 26);
        shape->rate = static_cast<int>(LoadBE32(p + 32) >> 16);
    }
    DisposeHandle(d);
    EXPECT_EQ(kErrNone, err);
    if (err || data <= 0 || data > GetHandleSize(h)) return {};
    return std::string(*h + data, *h + GetHandleSize(h));
}

// 'snd ' 128 of a sound resource file, its name and its samples.
std::string ResourceFileSamples(const std::string& path, std::string* name, SInt32* frames, SndShape* shape = nullptr) {
    FSRef ref{};
    FSSpec spec{};
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != kErrNone ||
        FSMakeFSSpecFromRef(&ref, &spec) != kErrNone)
        return {};
    const SInt16 file = FSpOpenResFile(&spec, 1);
    if (file == kResFileNotOpened) return {};
    const SInt16 keep = CurResFile();
    UseResFile(file);
    std::string samples;
    if (Handle r = Get1Resource(FourCC("snd "), 128)) {
        SInt16 id = 0;
        OSType type = 0;
        Str255 resourceName{};
        GetResInfo(r, &id, &type, resourceName);
        *name = std::string(reinterpret_cast<char*>(resourceName + 1), resourceName[0]);
        samples = SndSamples(r, frames, shape);
    }
    CloseResFile(file);
    UseResFile(keep);
    return samples;
}

struct ResourceExport {
    const char* name;
    const char* before;  // before the command
    const char* format;  // --format
    const char* out;
};
const ResourceExport kExports[] = {
    {"sound resource file", "", "sfil", "tone.sfil"},
    {"sound resource file, classic sound path", "--process-property snda=2 ", "sfil", "tone.sfil"},
    {"sound resource", "", "snd ", "tone.snd"},
    {"sound resource, classic sound path", "--process-property snda=2 ", "snd ", "tone.snd"},
};

TEST(SoundResourceTool, EachFormWrittenAndReadBack) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const ToolRun decoded = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(kSource) + " -f u8 - 2>/dev/null");
    ASSERT_EQ(0, decoded.status);
    ASSERT_FALSE(decoded.out.empty());
    for (const ResourceExport& e : kExports) {
        SCOPED_TRACE(e.name);
        ScopedTempDir dir;
        const std::string out = dir.Join(e.out);
        const ToolRun run = RunVistrel(std::string(e.before) + "export " + ShellQuoted(kSource) + " " +
                                           ShellQuoted(out) + " --format " + ShellQuoted(e.format),
                                       true);
        ASSERT_EQ(0, run.status) << run.out;
        SInt32 frames = 0;
        std::string samples;
        if (std::string(e.format) == "sfil") {
            std::string name;
            samples = ResourceFileSamples(out, &name, &frames);
            EXPECT_EQ(e.out, name);
        } else {
            const std::string bytes = ReadFileBytes(out);
            ASSERT_FALSE(bytes.empty());
            Handle h = NewHandle(static_cast<Size>(bytes.size()));
            ASSERT_NE(nullptr, h);
            BlockMoveData(bytes.data(), *h, static_cast<Size>(bytes.size()));
            samples = SndSamples(h, &frames);
            DisposeHandle(h);
        }
        EXPECT_EQ(static_cast<size_t>(frames), decoded.out.size());
        EXPECT_TRUE(samples == decoded.out) << samples.size() << " bytes against ffmpeg's " << decoded.out.size();
        // Nothing beside the output.
        EXPECT_EQ(std::string(e.out) + "\n", RunCommand("ls -A " + ShellQuoted(dir.path())).out);
    }
}

// The resource exported from a file of the tool's making: 'sfil' through the resource manager, 'snd ' from
// the file's bytes.
std::string ExportedSamples(const std::string& format, const std::string& out, SInt32* frames, SndShape* shape) {
    if (format == "sfil") {
        std::string name;
        return ResourceFileSamples(out, &name, frames, shape);
    }
    const std::string bytes = ReadFileBytes(out);
    if (bytes.empty()) return {};
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return {};
    BlockMoveData(bytes.data(), *h, static_cast<Size>(bytes.size()));
    std::string samples = SndSamples(h, frames, shape);
    DisposeHandle(h);
    return samples;
}

// Big-endian 16-bit samples as numbers.
std::vector<int16_t> Samples16(const std::string& bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>((static_cast<UInt8>(bytes[2 * i]) << 8) | static_cast<UInt8>(bytes[2 * i + 1]));
    return v;
}

double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Sound the classic sound exporter cannot read or mix down (AAC, MP3, 96 kHz, 5.1) in each resource form
// on the classic sound path: decoded through the audio converter as the classic sound files are, into
// 16-bit 'twos' at most 64 kHz and two channels, and held against ffmpeg's decoding of the source at the
// resource's rate and channels. Before, both forms failed -206 and wrote nothing.
TEST(SoundResourceTool, SoundToDecodeOnTheClassicPath) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    struct Case {
        const char* source;
        int rate, channels;  // the resource's
    };
    const Case cases[] = {
        {"aac_av.mov", 48000, 2},    // AAC stereo 48 kHz
        {"mp3_av.mov", 48000, 2},    // MP3 stereo 48 kHz
        {"aac96_av.mov", 48000, 2},  // AAC at 96 kHz: halved
        {"pcm96_av.mov", 48000, 2},  // 'twos' at 96 kHz (a version-2 description)
        {"aac51_av.mov", 48000, 2},  // AAC 5.1: mixed down
    };
    for (const Case& c : cases) {
        const std::string in = TestDataPath("/export/sources/", c.source);
        for (const char* format : {"sfil", "snd "}) {
            SCOPED_TRACE(std::string(c.source) + " as '" + format + "'");
            ScopedTempDir dir;
            const std::string out = dir.Join(std::string(format) == "sfil" ? "out.sfil" : "out.snd");
            const ToolRun run = RunVistrel("--process-property snda=2 export " + ShellQuoted(in) + " " +
                                               ShellQuoted(out) + " --format " + ShellQuoted(format),
                                           true);
            ASSERT_EQ(0, run.status) << run.out;
            SInt32 frames = 0;
            SndShape shape;
            const std::string bytes = ExportedSamples(format, out, &frames, &shape);
            EXPECT_EQ(FourCC("twos"), shape.format);
            EXPECT_EQ(16, shape.bits);
            EXPECT_EQ(c.rate, shape.rate);
            EXPECT_EQ(c.channels, shape.channels);
            EXPECT_EQ(static_cast<size_t>(frames) * 2 * static_cast<size_t>(c.channels), bytes.size());
            const ToolRun theirs = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(in) + " -map 0:a:0 -ar " +
                                              std::to_string(c.rate) + " -ac " + std::to_string(c.channels) +
                                              " -f s16be - 2>/dev/null");
            const std::vector<int16_t> ours = Samples16(bytes), source = Samples16(theirs.out);
            ASSERT_FALSE(source.empty());
            EXPECT_GT(ours.size(), source.size() / 2);
            EXPECT_LE(ours.size(), source.size() + 4096u);
            EXPECT_GT(Correlation(ours, source), 0.99);
        }
    }
}

}  // namespace
