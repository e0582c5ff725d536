// Picture recording: what a port draws while a picture is open comes back the same when the picture is
// drawn, one recording at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

struct World {
    GWorldPtr w = nullptr;
    explicit World(const Rect& r) { EXPECT_EQ(NewGWorld(&w, 32, &r, nullptr, nullptr, 0), kErrNone); }
    ~World() { DisposeGWorld(w); }
    PixMapHandle pm() const { return GetGWorldPixMap(w); }
    std::vector<uint8_t> Pixels() const {
        const PixMap& p = **pm();
        std::vector<uint8_t> out;
        for (int v = 0; v < p.bounds.bottom - p.bounds.top; ++v) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(p.baseAddr) + v * p.rowBytes;
            out.insert(out.end(), row + 0, row + (p.bounds.right - p.bounds.left) * 4);
        }
        return out;
    }
};

// Draws the scene into the current port: an erase, a fill in a colour and two images, one scaled.
void Scene(PixMapHandle image, PixMapHandle port) {
    const RGBColor back{0x2000, 0x8000, 0xC000}, fore{0xFFFF, 0x1000, 0x0000};
    RGBBackColor(&back);
    const Rect all{0, 0, 30, 40};
    EraseRect(&all);
    RGBForeColor(&fore);
    const Rect box{3, 5, 12, 20};
    PaintRect(&box);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    const Rect src{0, 0, 8, 8}, at{14, 2, 22, 10}, big{10, 20, 26, 36};
    CopyBits(image, port, &src, &at, kSrcCopyMode, nullptr);
    CopyBits(image, port, &src, &big, kSrcCopyMode, nullptr);
}

TEST(PictureRecording, DrawnBackAsItWasDrawn) {
    const Rect frame{0, 0, 30, 40};
    World image(Rect{0, 0, 8, 8});
    for (int v = 0; v < 8; ++v)
        for (int h = 0; h < 8; ++h) {
            uint8_t* p = reinterpret_cast<uint8_t*>((*image.pm())->baseAddr) + v * (*image.pm())->rowBytes + h * 4;
            p[0] = 0xFF;
            p[1] = static_cast<uint8_t>(h * 30);
            p[2] = static_cast<uint8_t>(v * 30);
            p[3] = static_cast<uint8_t>((h ^ v) * 20);
        }
    World direct(frame), recorded(frame), replay(frame);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(direct.w, nullptr);
    Scene(image.pm(), direct.pm());

    SetGWorld(recorded.w, nullptr);
    OpenCPicParams params{frame, 0, 0, -2, 0, 0};
    PicHandle pic = OpenCPicture(&params);
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(VYPictureRecording());
    // One recording at a time.
    EXPECT_EQ(OpenCPicture(&params), nullptr);
    EXPECT_EQ(PWError(), kErrParam);
    Scene(image.pm(), recorded.pm());
    ClosePicture();
    EXPECT_EQ(PWError(), kErrNone);
    EXPECT_FALSE(VYPictureRecording());
    // The recording port drew too.
    EXPECT_EQ(recorded.Pixels(), direct.Pixels());
    const Size size = GetHandleSize(reinterpret_cast<Handle>(pic));
    ASSERT_GT(size, 40);
    const auto* b = reinterpret_cast<const uint8_t*>(*pic);
    EXPECT_EQ(LoadBE16(b), static_cast<uint16_t>(size));
    EXPECT_EQ(LoadBE16(b + 10), 0x0011);
    EXPECT_EQ(LoadBE16(b + 12), 0x02FF);
    EXPECT_EQ(LoadBE16(b + size - 2), 0x00FF);

    SetGWorld(replay.w, nullptr);
    DrawPicture(pic, &frame);
    EXPECT_EQ(PWError(), kErrNone);
    EXPECT_EQ(replay.Pixels(), direct.Pixels());
    SetGWorld(port, device);
    KillPicture(pic);
    ClosePicture();
    EXPECT_EQ(PWError(), kErrParam);  // none open
}

TEST(PictureRecording, OnlyTheRecordedPortIsRecorded) {
    const Rect frame{0, 0, 10, 10};
    World a(frame), b(frame);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(a.w, nullptr);
    OpenCPicParams params{frame, 0, 0, -2, 0, 0};
    PicHandle pic = OpenCPicture(&params);
    ASSERT_NE(pic, nullptr);
    SetGWorld(b.w, nullptr);
    EXPECT_FALSE(VYPictureRecording());
    const Rect r{0, 0, 5, 5};
    PaintRect(&r);
    SetGWorld(a.w, nullptr);
    ClosePicture();
    SetGWorld(port, device);
    // Header, version, extended header, end: nothing drawn into it.
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(pic)), 10 + 4 + 26 + 2);
    KillPicture(pic);
}

// A copy recorded at widths on both sides of the row forms (counts of one and two bytes, and the widths
// where readers' count rules differ, 63 to 66, recorded with a fourth component) and read back by our
// own drawing and by ImageMagick: the same pixels. (ImageMagick misreads rows of one or two pixels in
// every form, so those widths are not asked of it.)
TEST(PictureRecording, RecordedImagesAreImageMagicksPixels) {
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick on the PATH");
    ScopedTempDir tmp;
    for (const int16_t width : {3, 40, 62, 63, 64, 66, 67, 84, 130}) {
        SCOPED_TRACE(width);
        const Rect frame{0, 0, 3, width};
        World image(frame), port(frame);
        for (int v = 0; v < 3; ++v)
            for (int h = 0; h < width; ++h) {
                uint8_t* p = reinterpret_cast<uint8_t*>((*image.pm())->baseAddr) + v * (*image.pm())->rowBytes + h * 4;
                p[0] = 0xFF;
                p[1] = static_cast<uint8_t>(h * 7 + v);
                p[2] = static_cast<uint8_t>(h < width / 2 ? 0x40 : 0xC0);  // two runs for the packer
                p[3] = static_cast<uint8_t>(v * 90);
            }
        CGrafPtr saved = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&saved, &device);
        SetGWorld(port.w, nullptr);
        OpenCPicParams params{frame, 0, 0, -2, 0, 0};
        PicHandle pic = OpenCPicture(&params);
        ASSERT_NE(pic, nullptr);
        const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&black);
        RGBBackColor(&white);
        CopyBits(image.pm(), port.pm(), &frame, &frame, kSrcCopyMode, nullptr);
        ClosePicture();
        World replay(frame);
        SetGWorld(replay.w, nullptr);
        DrawPicture(pic, &frame);
        SetGWorld(saved, device);
        EXPECT_EQ(replay.Pixels(), image.Pixels());
        const std::string path = tmp.path() + "/w" + std::to_string(width) + ".pct";
        {
            std::ofstream out(path, std::ios::binary);
            const std::vector<char> lead(512, 0);
            out.write(lead.data(), static_cast<std::streamsize>(lead.size()));
            out.write(reinterpret_cast<const char*>(*pic), GetHandleSize(reinterpret_cast<Handle>(pic)));
        }
        KillPicture(pic);
        const ToolRun read = RunCommand("convert " + ShellQuoted("pct:" + path) + " -depth 8 rgb:-");
        ASSERT_EQ(read.status, 0) << read.out;
        ASSERT_EQ(read.out.size(), static_cast<size_t>(width) * 3 * 3);
        const std::vector<uint8_t> want = image.Pixels();
        size_t wrong = 0;
        for (size_t i = 0; i < static_cast<size_t>(width) * 3; ++i)
            for (int c = 0; c < 3; ++c) wrong += static_cast<uint8_t>(read.out[i * 3 + c]) != want[i * 4 + 1 + c];
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
