// The video settings dialog against outside tools: the preview of ImageMagick's testsrc2 picture through
// 'jpeg' at quality 768 against ImageMagick's own decoding of it, and `vistrel dialog video` choosing
// 'jpeg' at quality 768 and 15 fps, its saved container read back in this process and given to
// `vistrel encode --standard --video`, whose movie ffprobe reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compression/video/dialog/std_video_dialog.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "tests/support/requirements.h"
#include "tests/support/sample_difference.h"
#include "tests/support/std_video_fixture.h"
#include "tests/support/tool_run.h"

namespace {

using namespace stdvideo;
using namespace stdvideo::dialog;
using vistrel::test::VideoInstance;

// A file that cannot be opened gives an empty vector, because its stream buffer is at the end from
// the start; the preview test checks sizes before it uses the bytes.
std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only builds the path and creates nothing. The process id keeps two runs at the same time from
// sharing files.
std::string Scratch(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vistrel_videodialog_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// The compressor pop-up's item of a codec type.
int ItemOf(ComponentInstance ci, OSType type) {
    StdVideoCodecInfoList list = nullptr;
    EXPECT_EQ(stdVideo_BuildCodecInfoList(ci, nullptr, &list), kErrNone);
    int found = 0;
    // Pop-up items count from 1, so the entry at index 0 is item 1 and a result of 0 means the
    // type is not in the list. The first match ends the loop.
    for (size_t i = 0; i < CodecInfoListCount(list) && !found; ++i)
        if (reinterpret_cast<StdVideoCodecInfoEntry*>(*list)[i].codecType == type) found = static_cast<int>(i + 1);
    stdVideo_DisposeCodecInfoList(list);
    return found;
}

// Copies the preview out while the dialog is still running, since the pixels are reached through
// the dialog's own record. The test passes its address as `self`, so it must outlive the
// observer's registration.
struct Seen {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    static void Observe(DialogRef d, size_t step, void* self) {
        auto* s = static_cast<Seen*>(self);
        StdVideoDialogRecord* r = RecordOf(d);
        // Taking a single step keeps `rgb` from being appended to twice. If the preview is not
        // ready then, width and height stay 0 and the test's size checks fail.
        if (step != 1 || !r->previewReady || !r->previewWorld) return;
        PixMapHandle pm = GetGWorldPixMap(r->previewWorld);
        // The pixels stay locked for as long as `base` is in use, as the address is only good
        // while they are.
        LockPixels(pm);
        const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
        const int rowBytes = GetPixRowBytes(pm);
        s->width = r->worldWidth;
        s->height = r->worldHeight;
        // Each pixel has four bytes, of which the first is skipped, and rows are `rowBytes` apart,
        // which may be more than 4 * width. Pixel x = 2 of row y = 1 is read from rowBytes + 9 to
        // rowBytes + 11. The copy is packed at three bytes a pixel, the layout of the .rgb file.
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                for (int c = 1; c <= 3; ++c) s->rgb.push_back(base[y * rowBytes + 4 * x + c]);
        UnlockPixels(pm);
    }
};

TEST(StdVideoDialogOutside, PreviewOfTestsrc2AgainstImageMagick) {
    VideoInstance v;
    ASSERT_EQ(SCDefaultPixMapSettings(v.ci, nullptr, 1), kErrNone);
    SCSpatialSettings s{FourCC("jpeg"), nullptr, 32, 768};
    ASSERT_EQ(SCSetInfo(v.ci, kSCSpatialSettingsType, &s), kErrNone);
    const std::vector<uint8_t> file = Read(VISTREL_TEST_DATA "/compression/image/rgb32.pict");
    const std::vector<uint8_t> truth = Read(VISTREL_TEST_DATA "/compression/image/rgb32.rgb");
    // A PICT file starts with a 512-byte header that is not part of the picture, so the handle
    // gets only what follows. A shorter file would make the subtraction below wrap around.
    ASSERT_GT(file.size(), 512u);
    ASSERT_EQ(truth.size(), 64u * 48 * 3);
    Handle pic = NewHandle(static_cast<Size>(file.size() - 512));
    std::memcpy(*pic, file.data() + 512, file.size() - 512);
    ASSERT_EQ(SCSetTestImagePictHandle(v.ci, reinterpret_cast<PicHandle>(pic), nullptr, 0), kErrNone);
    Seen seen;
    VYDialogScript* script = nullptr;
    std::string error;
    ASSERT_EQ(VYParseDialogScript("ticks 0\nok\n", &script, &error), kErrNone);
    VYSetManualTickCount(true, 0);
    VYSetDialogScript(script);
    VYSetDialogScriptObserver(&Seen::Observe, &seen);
    EXPECT_EQ(SCRequestSequenceSettings(v.ci), kErrNone);
    // The observer holds a pointer to the local `seen`, and the script is disposed of below, so
    // both are unhooked first.
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    VYDisposeDialogScript(script);
    // A picture smaller than the preview: one step, its own size, the whole of it in the world.
    ASSERT_EQ(seen.width, 64);
    ASSERT_EQ(seen.height, 48);
    // JPEG is lossy, so the pictures are compared by noise level and not byte by byte. The two
    // size checks above ensure that `rgb` holds the 64 * 48 * 3 = 9216 samples read here.
    const double psnr = SamplePSNR(seen.rgb.data(), truth.data(), truth.size());
    EXPECT_GE(psnr, 30.0);
    std::printf("preview of testsrc2 through jpeg at 768: %.1f dB\n", psnr);
    DisposeHandle(pic);
}

TEST(StdVideoDialogOutside, ChosenSettingsCompressAMovie) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    VideoInstance v;
    // The item number depends on which compressors are listed, so it is looked up and written into
    // the script.
    const int jpeg = ItemOf(v.ci, FourCC("jpeg"));
    ASSERT_GT(jpeg, 0);
    const std::string scriptFile = Scratch("script"), settings = Scratch("settings"), movie = Scratch("out.mov");
    // JPEG, 15 fps from the pop-up, the slider's thumb at 768 (35 pixels right of its centre).
    std::ofstream(scriptFile) << "popup 9 " << jpeg << "\npopup 11 6\ndown item 34 35 0\nup\nok\n";
    // The script was written through a temporary stream, which is flushed and closed by now, so
    // the tool can read all of it.
    const ToolRun chosen = RunVistrel("dialog video --script " + ShellQuoted(scriptFile) + " --save-settings " +
                                      ShellQuoted(settings));
    ASSERT_EQ(chosen.status, 0) << chosen.out;
    EXPECT_NE(chosen.out.find("Compressor: JPEG"), std::string::npos) << chosen.out;
    EXPECT_NE(chosen.out.find("Frame rate: 15"), std::string::npos) << chosen.out;
    // The container as another instance reads it.
    const std::vector<uint8_t> bytes = Read(settings);
    Handle container = NewHandle(static_cast<Size>(bytes.size()));
    std::memcpy(*container, bytes.data(), bytes.size());
    ASSERT_EQ(SCSetSettingsFromAtomContainer(v.ci, container), kErrNone);
    DisposeHandle(container);
    SCSpatialSettings s{};
    SCTemporalSettings t{};
    ASSERT_EQ(SCGetInfo(v.ci, kSCSpatialSettingsType, &s), kErrNone);
    ASSERT_EQ(SCGetInfo(v.ci, kSCTemporalSettingsType, &t), kErrNone);
    EXPECT_EQ(s.codecType, FourCC("jpeg"));
    EXPECT_EQ(s.spatialQuality, 768u);
    // The rate is 16.16 fixed point: 15 fps is 15 * 65536 = 983040.
    EXPECT_EQ(t.frameRate, X2Fix(15));
    const std::string source = VISTREL_TEST_DATA "/compression/image/frozen.mov";
    const ToolRun encoded = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(movie) +
                                       " --standard --video --load-settings " + ShellQuoted(settings),
                                       true);
    ASSERT_EQ(encoded.status, 0) << encoded.out;
    const ToolRun probed =
        RunCommand("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 " + ShellQuoted(movie));
    // ffprobe prints one line for each stream, so the exact match also requires that the movie has
    // a single stream.
    EXPECT_EQ(probed.out, "codec_name=mjpeg\n");
    for (const std::string& f : {scriptFile, settings, movie}) std::remove(f.c_str());
}

}  // namespace
