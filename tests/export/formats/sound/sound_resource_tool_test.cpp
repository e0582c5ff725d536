// `vistrel export` to the sound resource forms, by the standard sound exporters and (under 'snda' bit
// 0x2) their classic-sound twins: 'sfil' writes a sound resource file, which the host's resource
// manager opens, and 'snd ' a file of the resource's bytes, which ParseSnd reads; each resource's
// samples are ffmpeg's decoding of the source. Before, the tool handed both a file URL, which they
// cannot write through: no file was made and the export answered 0.
#include <gtest/gtest.h>

#include <string>

#include "bundle/bundle.h"
#include "export/formats/sound/snd_resource.h"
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

// The sample bytes of a 'snd ' resource, and its frame count.
std::string SndSamples(Handle h, SInt32* frames) {
    SoundDescriptionHandle d = NewHandle(0);
    SInt32 header = 0, data = 0, bytesPerPacket = 0, framesPerPacket = 0;
    const VYStatus err = ParseSnd(h, d, &header, &data, frames, &bytesPerPacket, &framesPerPacket, false);
    DisposeHandle(d);
    EXPECT_EQ(kErrNone, err);
    if (err || data <= 0 || data > GetHandleSize(h)) return {};
    return std::string(*h + data, *h + GetHandleSize(h));
}

// 'snd ' 128 of a sound resource file, its name and its samples.
std::string ResourceFileSamples(const std::string& path, std::string* name, SInt32* frames) {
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
        samples = SndSamples(r, frames);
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

}  // namespace
