// SGGrabPict over scripted channels that paint a known image: the temporary channel of a grabber
// without channels, the current image reused while previewing, the offscreen depths, and the picture
// drawn back compared pixel for pixel with the channel's image and with ImageMagick's reading of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/tool_run.h"

namespace {

constexpr OSType kVideo = FourCC("vide");
constexpr int32_t kVisualDiscrete = kSGChannelInfoVisual | kSGChannelInfoDiscreteSamples;

// The picture drawn into a new 32-bit world of its frame's size: the A, R, G, B bytes of each pixel.
std::vector<uint8_t> DrawBack(PicHandle pict, int* width, int* height) {
    Rect frame{};
    EXPECT_TRUE(VYGetPictureFrame(pict, &frame));
    *width = frame.right - frame.left;
    *height = frame.bottom - frame.top;
    const Rect r{0, 0, static_cast<int16_t>(*height), static_cast<int16_t>(*width)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    DrawPicture(pict, &r);
    SetGWorld(port, device);
    PixMapHandle pm = GetGWorldPixMap(world);
    std::vector<uint8_t> out;
    for (int y = 0; y < *height; ++y) {
        const uint8_t* row = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm);
        out.insert(out.end(), row, row + *width * 4);
    }
    DisposeGWorld(world);
    return out;
}

// The channel's image over a width x height rectangle from its corner, as R, G, B bytes.
std::vector<uint8_t> ExpectedRGB(int width, int height) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGBColor c = SGTestCellColour(x / 8, y / 8);
            out.insert(out.end(), {static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                                   static_cast<uint8_t>(c.blue >> 8)});
        }
    return out;
}
std::vector<uint8_t> RGBOf(const std::vector<uint8_t>& argb) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 3 < argb.size(); i += 4)
        out.insert(out.end(), {argb[i + 1], argb[i + 2], argb[i + 3]});
    return out;
}

class GrabPicture : public SGFixture {
  protected:
    void SetUp() override {
        SGFixture::SetUp();
        const Rect r{0, 0, 120, 160};
        ASSERT_EQ(NewGWorld(&port, 32, &r, nullptr, nullptr, 0), kErrNone);
        ASSERT_EQ(StatusOf(SGSetGWorld(grabber, port, nullptr)), kErrNone);
    }
    void TearDown() override {
        SGFixture::TearDown();
        DisposeGWorld(port);
    }
    GWorldPtr port = nullptr;
};

TEST_F(GrabPicture, NoChannelsUsesATemporaryVideoChannel) {
    RegisteredSGTestChannel video(FourCC("test"), kVideo);
    video.SetDefaultInfo(kVisualDiscrete);
    PicHandle pict = nullptr;
    ASSERT_EQ(StatusOf(SGGrabPict(grabber, &pict, nullptr, 0, 0)), kErrNone);
    ASSERT_NE(pict, nullptr);
    SGChannel left = nullptr;
    EXPECT_EQ(StatusOf(SGGetIndChannel(grabber, 1, &left, nullptr)), kErrParam);  // disposed again
    int w = 0, h = 0;
    const std::vector<uint8_t> pixels = DrawBack(pict, &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(RGBOf(pixels), ExpectedRGB(160, 120));
    KillPicture(pict);
}

// The picture drawn back is the channel's image, pixel for pixel, and ImageMagick reads the same
// pixels from it as a picture file.
TEST_F(GrabPicture, PictureDrawsBackAsTheChannelsImage) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    s->info = kVisualDiscrete;
    s->bounds = {0, 0, 120, 160};
    PicHandle pict = nullptr;
    ASSERT_EQ(StatusOf(SGGrabPict(grabber, &pict, nullptr, 0, 0)), kErrNone);
    ASSERT_NE(pict, nullptr);
    EXPECT_EQ(s->framesDrawn, 2);  // a discrete channel previews two frames
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = RGBOf(DrawBack(pict, &w, &h));
    ASSERT_EQ(w, 160);
    EXPECT_EQ(rgb, ExpectedRGB(160, 120));

    const std::string path = dir.Join("grab.pict");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<uint8_t> header(512);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(*reinterpret_cast<Handle>(pict), 1,
                static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(pict))), f);
    std::fclose(f);
    const ToolRun run = RunCommand("convert pict:" + ShellQuoted(path) + " -depth 8 rgb:-");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.end()), rgb);
    KillPicture(pict);
}

TEST_F(GrabPicture, CurrentImageReusedWithoutStoppingThePreview) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    s->info = kVisualDiscrete;
    s->bounds = {0, 0, 64, 64};
    ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
    s->calls.clear();
    const Rect same{0, 0, 64, 64};
    PicHandle pict = nullptr;
    ASSERT_EQ(StatusOf(SGGrabPict(grabber, &pict, &same, 0, 0x4)), kErrNone);
    EXPECT_EQ(s->calls, std::vector<std::string>{"PutPicture"});
    Boolean preview = false;
    SGGetMode(grabber, &preview, nullptr);
    EXPECT_TRUE(preview);
    int w = 0, h = 0;
    EXPECT_EQ(RGBOf(DrawBack(pict, &w, &h)), ExpectedRGB(64, 64));
    KillPicture(pict);
    SGStop(grabber);
}

// A grab that is not reusing stops the preview, grabs at the target rectangle (the channel's bounds
// mapped onto it) and previews again, paused as it was.
TEST_F(GrabPicture, GrabStopsAndRestoresThePreview) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    s->info = kVisualDiscrete;
    s->bounds = {0, 0, 64, 64};
    ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
    ASSERT_EQ(StatusOf(SGPause(grabber, 1)), kErrNone);
    s->calls.clear();
    const Rect half{0, 0, 32, 32};
    PicHandle pict = nullptr;
    ASSERT_EQ(StatusOf(SGGrabPict(grabber, &pict, &half, 0, 0)), kErrNone);
    const std::vector<std::string>& c = s->calls;
    const auto has = [&](const std::string& call) { return std::find(c.begin(), c.end(), call) != c.end(); };
    EXPECT_TRUE(has("SetBounds 0,0,32,32"));
    EXPECT_TRUE(has("SetUsage 2"));
    EXPECT_TRUE(has("SetMaxFrames 2"));
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(c.end() - 3, c.end()),
              (std::vector<std::string>{"Prepare 10", "StartPreview", "Pause 1"}));
    int w = 0, h = 0;
    EXPECT_EQ(RGBOf(DrawBack(pict, &w, &h)), ExpectedRGB(32, 32));
    KillPicture(pict);
    SGStop(grabber);
}

// With flag 0x1 the channels draw into an offscreen world of the asked depth (0 and 24 as 32), and the
// picture is of its pixels; the channel gets the grabber's port back after.
TEST_F(GrabPicture, OffscreenDepths) {
    struct Case {
        int16_t depth;
        int16_t used;
    };
    for (const Case& c : {Case{0, 32}, Case{24, 32}, Case{32, 32}, Case{16, 16}}) {
        SCOPED_TRACE(c.depth);
        SGTestChannelState* s = nullptr;
        SGChannel ch = AddChannel(&s);
        s->info = kVisualDiscrete;
        s->bounds = {0, 0, 16, 16};
        s->portDepths.clear();
        PicHandle pict = nullptr;
        ASSERT_EQ(StatusOf(SGGrabPict(grabber, &pict, nullptr, c.depth, 0x1)), kErrNone);
        EXPECT_EQ(s->portDepths, (std::vector<int16_t>{c.used, 32}));
        int w = 0, h = 0;
        const std::vector<uint8_t> rgb = RGBOf(DrawBack(pict, &w, &h));
        // 16-bit pixels keep 5 bits of each component.
        if (c.used == 32)
            EXPECT_EQ(rgb, ExpectedRGB(16, 16));
        else
            for (size_t i = 0; i < rgb.size(); ++i)
                EXPECT_NEAR(rgb[i], ExpectedRGB(16, 16)[i], 8) << i;
        KillPicture(pict);
        SGDisposeChannel(grabber, ch);
    }
}

TEST_F(GrabPicture, Refusals) {
    PicHandle pict = reinterpret_cast<PicHandle>(1);
    EXPECT_EQ(StatusOf(SGGrabPict(grabber, nullptr, nullptr, 0, 0)), kErrParam);
    // Channels, none of them visual: the union is empty.
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    EXPECT_EQ(StatusOf(SGGrabPict(grabber, &pict, nullptr, 0, 0)), kErrParam);
    EXPECT_EQ(pict, nullptr);
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    const Rect r{0, 0, 10, 10};
    EXPECT_EQ(StatusOf(SGGrabPict(grabber, &pict, &r, 0, 0)), kErrSGWrongMode);
    SGStop(grabber);
}

}  // namespace
