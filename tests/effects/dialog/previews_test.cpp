// The parameter dialog's preview, through an effect that records what the sequence gives it: the sources
// by 'srcs', the frame times (a fraction's frame for action 13, 119 followed by 0), a generator drawn
// over a fresh copy of its background, the preview item set and removed by action 5, pictures of one
// compressed image used as they are; the dissolve's preview between the two sample pictures.
#include "effects/dialog/previews.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/components/dissolve/dissolve_effect.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/parameter_values.h"
#include "effects/framework/effect_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alerts.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/picture_compression.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/recording_effect.h"

namespace {

using namespace vistrel::test;
using Bytes = std::vector<uint8_t>;

Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// A description of the effect's type with a source count (negative: none) and one static text.
VYAtomContainer Describe(OSType what, int sources) {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    const Bytes w = BE32(what);
    VYInsertChild(c, 0, kVYParamWhatAtom, 1, 0, 4, w.data(), nullptr);
    if (sources >= 0) {
        const Bytes s = BE32(uint32_t(sources));
        VYInsertChild(c, 0, kVYParamSourcesAtom, 1, 0, 4, s.data(), nullptr);
    }
    Bytes t = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 'T', 'e', 'x', 't'};
    std::memcpy(t.data(), "none", 4);
    t.resize(kVYParamItemTypeBytes, 0);
    VYInsertChild(c, 0, kVYParamTypeAtom, 1, 0, int32_t(t.size()), t.data(), nullptr);
    Bytes b = BE32(kVYParamKindStatic);
    const Bytes zero = BE32(0);
    b.insert(b.end(), zero.begin(), zero.end());
    VYInsertChild(c, 0, kVYParamBehaviourAtom, 1, 0, int32_t(b.size()), b.data(), nullptr);
    return c;
}

std::vector<const RecordedEffectCall*> Begins() {
    std::vector<const RecordedEffectCall*> out;
    for (const RecordedEffectCall& c : RecordingEffects().calls)
        if (c.call == EffectCall::kBegin) out.push_back(&c);
    return out;
}
size_t FirstLevelSources(const RecordedEffectCall& c) {
    size_t n = 0;
    for (const RecordedSource& s : c.sources) n += s.depth == 0;
    return n;
}

class Previews : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        RecordingEffectComponent();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        ASSERT_NE(base, nullptr);
        const Rect bounds{0, 0, 60, 80};
        ASSERT_EQ(NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        // The first dialog and preview of a process load the resources they use, which stay loaded.
        static const bool warmed = [this] {
            VYAtomContainer d = Describe(kRecordingEffectSubType, 2);
            VYParameterDialog warm = nullptr;
            bool built = ImageCodecCreateStandardParameterDialog(base, d, nullptr, 0, nullptr, 0, &warm) == kErrNone;
            VYParamPreviewRequest request{port, 0};
            built = built && ImageCodecStandardParameterDialogDoAction(base, warm, kVYParamActionDrawPreview, &request) ==
                                 kErrNone;
            if (warm) ImageCodecDismissStandardParameterDialog(base, warm);
            VYDisposeAtomContainer(d);
            return built;
        }();
        ASSERT_TRUE(warmed);
        RecordingEffects().Clear();
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
    }
    void TearDown() override {
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
        VYDisposeAtomContainer(description);
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        DisposeGWorld(port);
        CloseComponent(base);
        VYResetHostSettings();
    }
    void Build(OSType what, int sources) {
        VYDisposeAtomContainer(description);
        description = Describe(what, sources);
        ASSERT_EQ(ImageCodecCreateStandardParameterDialog(base, description, nullptr, 0, nullptr, 0, &record), kErrNone);
    }
    VYStatus DrawAt(Fixed fraction) {
        VYParamPreviewRequest request{port, fraction};
        return ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionDrawPreview, &request);
    }
    // The port's pixel as (r, g, b).
    std::vector<uint8_t> Pixel(int x, int y) const {
        PixMapHandle pm = GetGWorldPixMap(port);
        const auto* p = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + y * (*pm)->rowBytes + x * 4;
        return {p[1], p[2], p[3]};
    }

    ComponentInstance base = nullptr;
    VYParameterDialog record = nullptr;
    VYAtomContainer description = nullptr;
    GWorldPtr port = nullptr;
    size_t handles = 0, ptrs = 0;
};

// The sources come from 'srcs' (2 without one, at most 10); action 13's fraction picks the frame (of 120,
// truncated).
TEST_F(Previews, SourcesAndTheFractionsFrame) {
    struct Case {
        int srcs;
        size_t sources;
        Fixed fraction;
        TimeValue64 frame;
    };
    const std::vector<Case> cases = {
        {-1, 2, 0x8000, 59}, {12, 10, 0, 0}, {1, 1, 0x10000, 119}, {3, 3, 0x4000, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "srcs " << c.srcs);
        Build(kRecordingEffectSubType, c.srcs);
        RecordingEffects().Clear();
        ASSERT_EQ(DrawAt(c.fraction), kErrNone);
        const auto begins = Begins();
        ASSERT_EQ(begins.size(), 1u);
        EXPECT_EQ(FirstLevelSources(*begins[0]), c.sources);
        EXPECT_EQ(begins[0]->frame.frameTimeScale, kVYPreviewFrames);
        EXPECT_EQ(begins[0]->frame.frameTimeValue, c.frame);
        EXPECT_EQ(begins[0]->frame.virtualDuration, kVYPreviewFrames);
        EXPECT_EQ(begins[0]->frame.virtualStartTime, 0);
        // The preview is gone again, and its frame number with it.
        EXPECT_EQ(record->preview, nullptr);
        EXPECT_EQ(record->previewFrame, 0);
        ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
}

// The animation runs from the dialog's frame number, forced or when its time has come, and 119 is followed
// by 0.
TEST_F(Previews, FramesWrapAfter119) {
    Build(kRecordingEffectSubType, 2);
    VYAtomContainer parameters = nullptr;
    ASSERT_EQ(VYMakePreviewParameters(record->dialog, record, &parameters), kErrNone);
    record->previewFrame = 118;
    VYParamPreviewRecord* p = nullptr;
    const Rect rect{0, 0, 60, 80};
    ASSERT_EQ(CreatePreviewRecord(port, record, &rect, parameters, false, &p), kErrNone);
    RecordingEffects().Clear();
    std::vector<TimeValue64> frames;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(DrawOnePreview(record, port, p, true), kErrNone);
        frames.push_back(Begins().back()->frame.frameTimeValue);
    }
    EXPECT_EQ(frames, (std::vector<TimeValue64>{118, 119, 0}));
    EXPECT_EQ(p->frame, 1);
    // Unforced, nothing is drawn before the next draw time.
    const size_t before = Begins().size();
    p->nextDraw = TickCount() + 1000;
    ASSERT_EQ(DrawOnePreview(record, port, p, false), kErrNone);
    EXPECT_EQ(Begins().size(), before);
    DisposePreviewRecord(p);
}

// A generator (no sources) draws over a copy of the first background made before every frame.
TEST_F(Previews, AGeneratorDrawsOverAFreshBackground) {
    Build(kRecordingEffectSubType, 0);
    VYAtomContainer parameters = nullptr;
    ASSERT_EQ(VYMakePreviewParameters(record->dialog, record, &parameters), kErrNone);
    VYParamPreviewRecord* p = nullptr;
    const Rect rect{0, 0, 60, 80};
    ASSERT_EQ(CreatePreviewRecord(port, record, &rect, parameters, false, &p), kErrNone);
    ASSERT_EQ(p->sourceCount, 0);
    ASSERT_EQ(p->pictureCount, 2);
    ASSERT_NE(p->worlds[0], nullptr);
    ASSERT_NE(p->worlds[1], nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        // Dirty the work buffer: the next frame starts from the background again. (The recording effect
        // stands on the base, which draws nothing without a source list: what the port shows is the copy.)
        PixMapHandle work = GetGWorldPixMap(p->worlds[1]);
        std::memset((*work)->baseAddr, 0x5A, size_t((*work)->rowBytes) * 4);
        EXPECT_EQ(DrawOnePreview(record, port, p, true), kErrEffectNoSourceList);
        PixMapHandle bg = GetGWorldPixMap(p->worlds[0]);
        for (int y : {0, 2, 30, 59}) {
            const auto* b = reinterpret_cast<const uint8_t*>((*bg)->baseAddr) + y * (*bg)->rowBytes;
            for (int x : {0, 10, 79}) EXPECT_EQ(Pixel(x, y), (std::vector<uint8_t>{b[4 * x + 1], b[4 * x + 2], b[4 * x + 3]}));
        }
    }
    DisposePreviewRecord(p);
}

// The dissolve's preview: a constant percentage of 0 shows the first sample picture and 1.0 the second at any
// frame; a tween from 0 to 1 shows the first at frame 0 and nearly all the second at frame 119 of 120.
TEST_F(Previews, TheDissolveBetweenTheSamples) {
    struct Case {
        bool tween;        // the default a tween from 0 to 1, else the constant percent
        uint32_t percent;
        Fixed fraction;
        std::vector<uint8_t> pixel;  // at (5, 30): the first sample's left band, the second's third band
    };
    const std::vector<uint8_t> a{0xFF, 0x20, 0x20}, b{0xC0, 0x40, 0xC0};
    for (const Case& c : {Case{false, 0, 0x8000, a}, Case{false, 0x10000, 0x8000, b}, Case{true, 0, 0, a},
                          Case{true, 0, 0x10000, {0xC1, 0x40, 0xBF}}}) {
        SCOPED_TRACE(testing::Message() << (c.tween ? "tween" : "constant") << " " << c.percent << " at " << c.fraction);
        ComponentInstance dissolve = OpenDefaultComponent(kImageDecompressorComponentType, kDissolveEffectType);
        ASSERT_NE(dissolve, nullptr);
        VYDisposeAtomContainer(description);
        description = nullptr;
        ASSERT_EQ(ImageCodecGetParameterList(dissolve, &description), kErrNone);
        if (VYAtom dflt = VYFindChildByID(description, 0, kVYParamDefaultAtom, 1, nullptr)) VYRemoveAtom(description, dflt);
        if (c.tween) {
            VYAtom tween = 0;
            ASSERT_EQ(VYInsertChild(description, 0, kVYParamDefaultAtom, 1, 0, 0, nullptr, &tween), kErrNone);
            const Bytes type = BE32(kVYParamDataFixed);
            Bytes ends = BE32(0);
            const Bytes one = BE32(0x10000);
            ends.insert(ends.end(), one.begin(), one.end());
            ASSERT_EQ(VYInsertChild(description, tween, kVYParamTweenTypeAtom, 1, 0, 4, type.data(), nullptr), kErrNone);
            ASSERT_EQ(VYInsertChild(description, tween, kVYParamDataAtom, 1, 0, 8, ends.data(), nullptr), kErrNone);
        } else {
            const Bytes percent = BE32(c.percent);
            ASSERT_EQ(VYInsertChild(description, 0, kVYParamDefaultAtom, 1, 0, 4, percent.data(), nullptr), kErrNone);
        }
        // Shown in its own slider from an application's empty set, which the defaults fill; the percentage's
        // start and end both shown, so that a tween stays one.
        VYAtomContainer values = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&values), kErrNone);
        VYParameterDialog d = nullptr;
        ASSERT_EQ(ImageCodecCreateStandardParameterDialog(dissolve, description, values, kVYParamDialogShowOptional,
                                                          nullptr, 0, &d),
                  kErrNone);
        VYParamPreviewRequest request{port, c.fraction};
        EXPECT_EQ(ImageCodecStandardParameterDialogDoAction(dissolve, d, kVYParamActionDrawPreview, &request), kErrNone);
        const std::vector<uint8_t> got = Pixel(5, 30);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.pixel[k], 4) << k;
        ImageCodecDismissStandardParameterDialog(dissolve, d);
        VYDisposeAtomContainer(values);
        CloseComponent(dissolve);
    }
}

// A set the effect refuses with a message (-50) shows the message in a stop alert, which the scripted
// responder answers, and makes no preview; accepted again, the preview is made without an alert. An alert
// nobody answers is dismissed (2).
TEST_F(Previews, ARefusedSetShowsItsMessageInAStopAlert) {
    // The dialog of the recording effect's own instance, which validates the sets.
    ComponentInstance effect = OpenDefaultComponent(kImageDecompressorComponentType, kRecordingEffectSubType);
    ASSERT_NE(effect, nullptr);
    description = Describe(kRecordingEffectSubType, 2);
    ASSERT_EQ(ImageCodecCreateStandardParameterDialog(effect, description, nullptr, 0, nullptr, 0, &record), kErrNone);
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(effect, record, kVYParamActionSetPreviewItem,
                                                        reinterpret_cast<void*>(intptr_t(kVYParamDialogPreview))),
              kErrNone);
    VYClearRecordedAlerts();
    RecordingEffects().Clear();
    RecordingEffects().validationMessage = "Too bright";
    VYDialogScript* script = nullptr;
    std::string error;
    ASSERT_EQ(VYParseDialogScript("ok\n", &script, &error), kErrNone) << error;
    VYSetDialogScript(script);
    // The values changed: the preview is dropped and made again when the item is drawn.
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(effect, record, kVYParamActionSetPreviewItem,
                                                        reinterpret_cast<void*>(intptr_t(-1))),
              kErrNone);
    PreviewUserItem(record->dialog, kVYParamDialogPreview);
    EXPECT_EQ(VYRecordedAlerts(), std::vector<std::string>{"Too bright"});
    EXPECT_EQ(record->preview, nullptr);
    EXPECT_EQ(Begins().size(), 0u);
    EXPECT_EQ(record->previewChanged, 0);
    EventRecord e{};
    SInt16 answer = 0;
    EXPECT_FALSE(VYNextDialogScriptEvent(record->dialog, &e, &answer));  // the alert took the "ok"
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    RecordingEffects().validationMessage.clear();
    record->previewChanged = 1;
    PreviewUserItem(record->dialog, kVYParamDialogPreview);
    EXPECT_NE(record->preview, nullptr);
    EXPECT_EQ(Begins().size(), 1u);
    EXPECT_EQ(VYRecordedAlerts().size(), 1u);
    EXPECT_EQ(VYStopAlert(reinterpret_cast<const unsigned char*>("\x03Hey")), 2);
    EXPECT_EQ(VYRecordedAlerts().back(), "Hey");
    VYClearRecordedAlerts();
    ImageCodecDismissStandardParameterDialog(effect, record);
    record = nullptr;
    CloseComponent(effect);
}

// Action 5: a positive item becomes the preview item and is drawn (a preview set up), -1 drops the set-up
// preview, 0 removes the item; every value change leaves the set-up preview to be made again.
TEST_F(Previews, ThePreviewItem) {
    Build(kRecordingEffectSubType, 2);
    RecordingEffects().Clear();
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSetPreviewItem,
                                                        reinterpret_cast<void*>(intptr_t(kVYParamDialogPreview))),
              kErrNone);
    EXPECT_EQ(record->previewItem, kVYParamDialogPreview);
    EXPECT_NE(record->preview, nullptr);
    EXPECT_EQ(Begins().size(), 1u);
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSetPreviewItem,
                                                        reinterpret_cast<void*>(intptr_t(-1))),
              kErrNone);
    EXPECT_EQ(record->preview, nullptr);
    EXPECT_EQ(record->previewChanged, 1);
    EXPECT_EQ(record->previewItem, kVYParamDialogPreview);
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSetPreviewItem,
                                                        reinterpret_cast<void*>(intptr_t(-kVYParamDialogPreview))),
              kErrNone);
    EXPECT_NE(record->preview, nullptr);
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSetPreviewItem, nullptr), kErrNone);
    EXPECT_EQ(record->preview, nullptr);
    EXPECT_EQ(record->previewItem, 0);
    // Set up again, the preview is left for the teardown.
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSetPreviewItem,
                                                        reinterpret_cast<void*>(intptr_t(kVYParamDialogPreview))),
              kErrNone);
    EXPECT_NE(record->preview, nullptr);
}

// Watching: a picture of one compressed image is used as it is; one with any other drawing is rendered.
TEST_F(Previews, PicturesOfOneCompressedImage) {
    PicHandle sample = GetPicture(-18911);
    ASSERT_EQ(sample, nullptr);  // the framework's pictures are the component's, not open here
    Handle plain = nullptr;
    ASSERT_EQ(PtrToHand(paramdialog::kSamplePictureA.bytes.data(), &plain, Size(paramdialog::kSamplePictureA.size)),
              kErrNone);
    // One pixel image of the sample (recorded from a world), then compressed: one compressed image.
    const Rect frame{0, 0, 60, 80};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &frame, nullptr, nullptr, 0), kErrNone);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    DrawPicture(reinterpret_cast<PicHandle>(plain), &frame);
    const OpenCPicParams params{frame, 72 << 16, 72 << 16, -2, 0, 0};
    PicHandle image = OpenCPicture(&params);
    ASSERT_NE(image, nullptr);
    CopyBits(GetGWorldPixMap(world), GetGWorldPixMap(world), &frame, &frame, kSrcCopyMode, nullptr);
    ClosePicture();
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    PicHandle compressed = reinterpret_cast<PicHandle>(NewHandle(0));
    ASSERT_EQ(FCompressPicture(image, compressed, 32, nullptr, 0x200, false, false, nullptr, FourCC("raw "), nullptr),
              kErrNone);
    KillPicture(image);
    struct Case {
        const char* name;
        PicHandle picture;
        bool direct;
    };
    for (const Case& c : {Case{"painted", reinterpret_cast<PicHandle>(plain), false}, Case{"compressed", compressed, true}}) {
        SCOPED_TRACE(c.name);
        VYPictureWatch watch;
        ASSERT_EQ(VYWatchPicture(c.picture, &watch), kErrNone);
        EXPECT_EQ(watch.Direct(), c.direct);
        VYDisposePictureWatch(&watch);
    }
    // As the application's picture of source 1, the compressed one is a source without a world.
    Build(kRecordingEffectSubType, 2);
    VYParamPreviewPictureRecord pictureOne{1, reinterpret_cast<Handle>(compressed)};
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSetPreviewPicture, &pictureOne),
              kErrNone);
    VYAtomContainer parameters = nullptr;
    ASSERT_EQ(VYMakePreviewParameters(record->dialog, record, &parameters), kErrNone);
    VYParamPreviewRecord* p = nullptr;
    const Rect rect{0, 0, 60, 80};
    ASSERT_EQ(CreatePreviewRecord(port, record, &rect, parameters, false, &p), kErrNone);
    EXPECT_EQ(p->worlds[0], nullptr);
    EXPECT_NE(p->extracted[0], nullptr);
    EXPECT_NE(p->worlds[1], nullptr);  // the second sample, rendered
    EXPECT_EQ(DrawOnePreview(record, port, p, true), kErrNone);
    DisposePreviewRecord(p);
    ImageCodecDismissStandardParameterDialog(base, record);
    record = nullptr;
    DisposeHandle(plain);
    KillPicture(compressed);
}

}  // namespace
