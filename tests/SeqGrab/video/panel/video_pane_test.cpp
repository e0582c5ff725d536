// The video channel's own pane in a dialog made from its item list: the preview it takes over and gives
// back, the views drawn off screen and copied into both areas, and its device and geometry settings.
#include "SeqGrab/video/panel/sg_video_panel.h"

#include <cstring>

#include "SeqGrab/video/panel/sg_video_scopes.h"
#include "host/capture/capture_clock.h"
#include "host/core/endian.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "tests/SeqGrab/video/video_fixture.h"

namespace {

class VideoPaneTest : public VideoChannelTest {
  protected:
    void SetUp() override {
        VYCaptureClockSetHandStepped(true);
        VideoChannelTest::SetUp();
    }
    void TearDown() override {
        if (dialog) VYCloseDialog(dialog);
        VideoChannelTest::TearDown();
        VYCaptureClockSetHandStepped(false);
    }
    // The pane's item list made a dialog of its own (item offset 0).
    DialogRef Dialog(SGChannel c) {
        Handle ditl = nullptr;
        EXPECT_EQ(SGPanelGetDitl(c, &ditl), kErrNone);
        dialog = VYNewDialogFromItems(ditl);
        DisposeHandle(ditl);
        return dialog;
    }
    void Choose(SGChannel c, int32_t view) {
        VYControlHandle menu = nullptr;
        ASSERT_EQ(GetDialogItemAsControl(dialog, kSGVideoPanelViewMenuItem, &menu), kErrNone);
        SetControlValue(menu, static_cast<SInt16>(view + 1));
        EXPECT_EQ(SGPanelItem(c, c, dialog, 0, kSGVideoPanelViewMenuItem), kErrNone);
    }
    // A frame's time passes and the dialog hands the pane a null event.
    void Null(SGChannel c) {
        VYCaptureClockStep(40000);
        EventRecord e{};
        int16_t hit = 0;
        Boolean handled = false;
        EXPECT_EQ(SGPanelEvent(c, c, dialog, 0, &e, &hit, &handled), kErrNone);
    }
    // Whether the dialog port's pixels in `at` are the world's.
    bool Shows(GWorldPtr world, const Rect& at) {
        PixMapHandle src = GetGWorldPixMap(world), dst = GetPortPixMap(GetDialogPort(dialog));
        const auto* s = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(src));
        const auto* d = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(dst));
        for (int y = 0; y < at.bottom - at.top; ++y)
            if (std::memcmp(s + y * GetPixRowBytes(src) + 0, d + (at.top + y) * GetPixRowBytes(dst) + at.left * 4,
                            size_t(at.right - at.left) * 4) != 0)
                return false;
        return true;
    }
    DialogRef dialog = nullptr;
};

TEST_F(VideoPaneTest, ARecordingChannelPreviewsWhileShownAndGetsItsUsageBack) {
    AddCamera("pattern:320x240@30,format=32");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetChannelUsage(c, kSGUsageRecord), kErrNone);
    ASSERT_NE(Dialog(c), nullptr);
    ASSERT_EQ(SGPanelInstall(c, c, dialog, 0), kErrNone);
    int32_t usage = 0;
    SGGetChannelUsage(c, &usage);
    EXPECT_EQ(usage, kSGUsagePreview);
    EXPECT_TRUE(R(c)->previewing);
    EXPECT_EQ(R(c)->destPort, GetDialogPort(dialog));
    EXPECT_FALSE(R(c)->panelDrawsOffscreen);
    EXPECT_EQ(SGPanelRemove(c, c, dialog, 0), kErrNone);
    SGGetChannelUsage(c, &usage);
    EXPECT_EQ(usage, kSGUsageRecord);
    EXPECT_FALSE(R(c)->previewing);
}

TEST_F(VideoPaneTest, AnalysisViewsDrawOffscreenAndCopyBothAreasAtEachNullEvent) {
    AddCamera("pattern:320x240@30,format=32");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(Dialog(c), nullptr);
    ASSERT_EQ(SGPanelInstall(c, c, dialog, 0), kErrNone);
    SGVideoRecord* r = R(c);
    // The preview fills the top of the frame: 320 x 240 into 158 x 118 scales by 118 / 240.
    const Rect want = SGVideoPanelPreviewPlace({1, 1, 119, 159}, {0, 0, 240, 320}, {0, 0, 240, 320});
    EXPECT_EQ(want.top, 1);
    EXPECT_EQ(want.bottom - want.top, 118);
    EXPECT_EQ(want.right - want.left, 157);  // 320 x 118 / 240 truncated
    for (int32_t view : {kSGVideoViewVectorscope, kSGVideoViewLumaWaveform, kSGVideoViewRGBParade,
                         kSGVideoViewLumaHistogram, kSGVideoViewRGBHistogram, kSGVideoViewCompressed}) {
        SCOPED_TRACE(view);
        Choose(c, view);
        EXPECT_TRUE(r->panelDrawsOffscreen);
        EXPECT_EQ(r->destPort, r->panelVideoGWorld);
        EXPECT_TRUE(EqualRect(&r->panelVideoRect, &want));
        Rect scope = want;
        OffsetRect(&scope, 168, 0);
        EXPECT_TRUE(EqualRect(&r->panelScopeRect, &scope));
        for (int i = 0; i < 2; ++i) {
            Null(c);
            EXPECT_TRUE(Shows(r->panelVideoGWorld, r->panelVideoRect));
            EXPECT_TRUE(Shows(r->panelScopeGWorld, r->panelScopeRect));
        }
        // The video world holds the camera's bars, not only the blue behind them.
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(r->panelVideoGWorld)));
        EXPECT_FALSE(p[1] == 0 && p[2] == 0 && p[3] == 0xFF);
    }
    // Back to live: the dialog's port again.
    Choose(c, kSGVideoViewLive);
    EXPECT_FALSE(r->panelDrawsOffscreen);
    EXPECT_EQ(r->destPort, GetDialogPort(dialog));
    EXPECT_EQ(SGPanelRemove(c, c, dialog, 0), kErrNone);
}

TEST_F(VideoPaneTest, ItemListsAtTheTwoSizes) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    for (auto [h, v, ok] : {std::tuple{-1, -1, true}, std::tuple{-2, -2, true}, std::tuple{300, 200, false}}) {
        Point size{static_cast<int16_t>(v), static_cast<int16_t>(h)};
        Handle list = nullptr;
        const VYStatus err = SGPanelGetDITLForSize(c, &list, &size);
        EXPECT_EQ(err, ok ? kErrNone : kErrBadComponentSelector) << h;
        if (ok) {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(LoadBE16(*list), 3);
        }
        DisposeHandle(list);
    }
    EXPECT_EQ(SGPanelCanRun(c, c), kErrNone);
}

// ---- Settings ----

Handle Item(UserData ud, OSType type) {
    Handle h = NewHandle(0);
    if (GetUserData(ud, h, type, 1) != kErrNone) {
        DisposeHandle(h);
        return nullptr;
    }
    return h;
}
void Put(UserData ud, OSType type, const void* data, Size size) { ASSERT_EQ(SetUserDataItem(ud, data, size, type, 1), kErrNone); }

TEST_F(VideoPaneTest, SettingsFindTheDigitizerAgainWhenItsMakerChanged) {
    const std::string longName(70, 'n');
    Component first = AddCamera("pattern:320x240@30");
    VYVideoInput in;
    in.name = "In";
    auto second = AddShaped(longName, {in});
    ASSERT_NE(first, nullptr);
    Component secondComponent = VYVideoDigitizerOfDevice(second->Info().uid);
    SGChannel c = ChannelOn(secondComponent);
    ASSERT_NE(c, nullptr);
    UserData ud = nullptr;
    ASSERT_EQ(SGPanelGetSettings(c, c, &ud, 0), kErrNone);
    // Both names are kept cut to 63.
    for (OSType t : {FourCC("name"), FourCC("dnam")}) {
        Handle h = Item(ud, t);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetHandleSize(h), 64);
        EXPECT_EQ(static_cast<uint8_t>((*h)[0]), 63);
        DisposeHandle(h);
    }
    // The settings of another machine, whose digitizer has another maker and flags.
    Handle desc = Item(ud, FourCC("vdig"));
    ASSERT_NE(desc, nullptr);
    StoreBE32(*desc + 8, FourCC("else"));
    StoreBE32(*desc + 12, 0x55);
    Put(ud, FourCC("vdig"), *desc, 20);
    DisposeHandle(desc);
    // Now on the other camera: the saved names and device pick the shaped one again.
    ComponentInstance d = nullptr;
    ASSERT_EQ(OpenAComponent(first, &d), kErrNone);
    ASSERT_EQ(SGSetVideoDigitizerComponent(c, d), kErrNone);
    EXPECT_EQ(SGPanelSetSettings(c, c, ud, 0), kErrNone);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), secondComponent);
    // A description no digitizer has, even relaxed: -2003.
    uint8_t none[20]{};
    StoreBE32(none, FourCC("vdig"));
    StoreBE32(none + 4, FourCC("none"));
    Put(ud, FourCC("vdig"), none, 20);
    EXPECT_EQ(SGPanelSetSettings(c, c, ud, 0), -2003);
    DisposeUserData(ud);
}

TEST_F(VideoPaneTest, OtherSourceBoundsScaleTheRectangleIntoTheNewSource) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    UserData ud = nullptr;
    ASSERT_EQ(SGPanelGetSettings(c, c, &ud, 0), kErrNone);
    // Saved on a 640 x 480 source: the right half's top, moved 10 across by the matrix.
    uint8_t rects[16];
    const Rect saved[2] = {{0, 0, 480, 640}, {0, 320, 240, 640}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
            StoreBE16(rects + 8 * i + 2 * k, static_cast<uint16_t>((&saved[i].top)[k]));
    Put(ud, FourCC("vrct"), rects, 16);
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    m.matrix[2][0] = 10 << 16;
    uint8_t mb[36];
    for (int i = 0; i < 9; ++i)
        StoreBE32(mb + 4 * i, static_cast<uint32_t>(m.matrix[i / 3][i % 3]));
    Put(ud, FourCC("mtrx"), mb, 36);
    ASSERT_EQ(SGPanelSetSettings(c, c, ud, 0), kErrNone);
    Rect video{}, bounds{};
    SGGetVideoRect(c, &video);
    SGGetChannelBounds(c, &bounds);
    EXPECT_EQ(video.left, 160);
    EXPECT_EQ(video.right, 320);
    EXPECT_EQ(video.bottom, 120);
    EXPECT_EQ(bounds.left, 330);
    EXPECT_EQ(bounds.right, 650);
    // The saved matrix is not kept: the channel maps the new rectangle onto the bounds alone.
    MatrixRecord now{}, mapping{};
    SGGetChannelMatrix(c, &now);
    RectMatrix(&mapping, &video, &bounds);
    EXPECT_EQ(std::memcmp(&now, &mapping, sizeof now), 0);
    EXPECT_EQ(now.matrix[0][0], 2 << 16);
    DisposeUserData(ud);
}

// Panel settings come from outside: items of the wrong size count as missing, a damaged clip region is
// refused before the channel sees it.
TEST_F(VideoPaneTest, DamagedSettingsItemsAreRefused) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* what;
        OSType type;
        std::vector<uint8_t> bytes;
        VYStatus status;  // of the confirmed restore (flags 1) or the full one
        int32_t flags;
    } const cases[] = {
        {"short matrix", FourCC("mtrx"), std::vector<uint8_t>(35, 0), kErrUserDataItemNotFound, 0},
        {"long description", FourCC("vdig"), std::vector<uint8_t>(21, 0), kErrUserDataItemNotFound, 0},
        {"clip of garbage", FourCC("clip"), {0, 12, 0x7F, 0, 0, 0, 0x10, 0, 0x20, 0, 0xFF, 0xFF}, kErrRegionOverflow, 1},
        {"clip shorter than a region", FourCC("clip"), {0, 10, 0}, kErrRegionOverflow, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        UserData ud = nullptr;
        ASSERT_EQ(SGPanelGetSettings(c, c, &ud, 0), kErrNone);
        Put(ud, k.type, k.bytes.data(), static_cast<Size>(k.bytes.size()));
        RgnHandle before = nullptr;
        SGGetChannelClip(c, &before);
        EXPECT_EQ(SGPanelSetSettings(c, c, ud, k.flags), k.status);
        RgnHandle after = nullptr;
        SGGetChannelClip(c, &after);
        EXPECT_EQ(before == nullptr, after == nullptr);
        if (before) DisposeRgn(before);
        if (after) DisposeRgn(after);
        DisposeUserData(ud);
    }
}

}  // namespace
