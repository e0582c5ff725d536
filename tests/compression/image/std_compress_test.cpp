// One-shot compression, SCNewGWorld, the session options and the test image of the standard image
// compression component, with the test copy compressor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/std_image_internal.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/test_compressors.h"
#include "tests/support/tool_run.h"

namespace {

using namespace stdimage;
using vistrel::test::kCopyCodecType;

// Sets up the registered test compressors, an open component and a 32-bit world to compress from.
// The compressors are the first member, so they are registered before the component opens and,
// since members are destroyed after the destructor's body, are still there when it is closed. The
// src handle belongs to the world and must not be disposed on its own.
struct Instance {
    vistrel::test::RegisteredTestCompressors compressors;
    ComponentInstance ci = nullptr;
    GWorldPtr world = nullptr;
    PixMapHandle src = nullptr;
    Instance() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        // A Rect runs top, left, bottom, right, so this world is 20 wide and 12 high. The sizes
        // expected in the tests below rest on that.
        const Rect bounds{0, 0, 12, 20};
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        src = GetGWorldPixMap(world);
    }
    ~Instance() {
        CloseComponent(ci);
        DisposeGWorld(world);
    }
    // Reaches the component's own storage, so tests can read and preset fields that have no
    // selector. The pointer holds until the destructor closes the component.
    StdCGlobals* G() const { return static_cast<StdCGlobals*>(GetComponentInstanceStorage(ci)); }
    // Stores a complete spatial item in one call. With codec left null no particular compressor is
    // named, and the component has to find one from the type.
    void Spatial(CodecType type, int16_t depth, CodecComponent codec = nullptr, CodecQ quality = 0x200) {
        SCSpatialSettings spatial{type, codec, depth, quality};
        EXPECT_EQ(SCSetInfo(ci, kSCSpatialSettingsType, &spatial), kErrNone);
    }
};

TEST(StdImageCompress, CompressImageHandsOutDescriptionAndData) {
    Instance s;
    s.Spatial(kCopyCodecType, 32);
    // Width 14 - 4 = 10 and height 10 - 2 = 8, so the data should be 10 * 8 * 4 = 320 bytes. The
    // null rectangle tried first stands for the whole 20 by 12 source, 960 bytes.
    const Rect part{2, 4, 10, 14};
    ImageDescriptionHandle desc = nullptr;
    Handle data = nullptr;
    for (const Rect* r : {static_cast<const Rect*>(nullptr), &part}) {
        ASSERT_EQ(SCCompressImage(s.ci, s.src, r, &desc, &data), kErrNone);
        const int w = r ? 10 : 20, h = r ? 8 : 12;
        EXPECT_EQ(LoadBE32(*desc + kIDCodecType), kCopyCodecType);
        EXPECT_EQ(LoadBE16(*desc + kIDWidth), w);
        EXPECT_EQ(LoadBE16(*desc + kIDHeight), h);
        EXPECT_EQ(GetHandleSize(data), w * h * 4);
        EXPECT_EQ(LoadBE32(*desc + kIDDataSize), static_cast<uint32_t>(w * h * 4));
        // Both handles belong to the caller. They go before the next pass, which stores new ones
        // in the same variables.
        DisposeHandle(desc);
        DisposeHandle(data);
    }
    // Settings already there: no dialog, the settings state untouched.
    EXPECT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, nullptr), kErrNone);
    // A failing compression hands out nothing.
    s.Spatial(FourCC("none"), 32);
    // Non-null markers that are never followed. They show that the failing call itself clears both
    // results, which null starting values could not prove.
    desc = reinterpret_cast<ImageDescriptionHandle>(1);
    data = reinterpret_cast<Handle>(1);
    EXPECT_NE(SCCompressImage(s.ci, s.src, nullptr, &desc, &data), kErrNone);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(data, nullptr);
}

// With the key frame similarity as the one stored item there are no spatial settings, so the call
// turns to the dialog. That ends as cancelled here, and its status comes back as the call's own.
TEST(StdImageCompress, MissingSettingsAskTheCancelledDialog) {
    Instance s;
    int32_t ksim = 5;
    ASSERT_EQ(SCSetInfo(s.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(1);
    Handle data = reinterpret_cast<Handle>(1);
    EXPECT_EQ(SCCompressImage(s.ci, s.src, nullptr, &desc, &data), kSCCancelled);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(data, nullptr);
    // The defaults made for the dialog serve that call only: the settings state is emptied, and the
    // test image removed.
    EXPECT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, nullptr), kErrSCNoSettingsItem);
    // This item was stored by the test before the call, not made as a default. Its absence shows
    // that the whole settings state is emptied, not just what the dialog's defaults added.
    EXPECT_EQ(SCGetInfo(s.ci, kSCKeyFrameSimilarityType, nullptr), kErrSCNoSettingsItem);
    EXPECT_EQ(s.G()->testImageKind, 0);
}

// Stores a table of 256 colours, then asks for the table at several depths. The colours stay at
// zero because the checks look at whether a table comes back, not at what is in it.
TEST(StdImageCompress, ColourTableGoesOnlyWithDepthsItFits) {
    Instance s;
    std::vector<RGBColor> colours(256);
    CTabHandle table = NewColorTable(colours.data(), 256);
    Handle asHandle = reinterpret_cast<Handle>(table);
    ASSERT_EQ(SCSetInfo(s.ci, kSCColorTableType, &asHandle), kErrNone);
    // The test gives up its own table before the loop, so the answers below must come from what
    // the component keeps.
    DisposeCTable(table);
    struct Case {
        int16_t depth;
        bool passed;
    };
    // The answer does not follow the size of the depth: 8, 16, 24 and the unset 0 get the table,
    // while 4, 32 and 40 get null. Depth 40 means 8-bit grey, which has a table of its own, as the
    // first case of the next test shows.
    const Case cases[] = {{0, true}, {8, true}, {4, false}, {16, true}, {24, true}, {32, false}, {40, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ColourTableFor(s.G(), c.depth) != nullptr, c.passed) << "depth " << c.depth;
}

// Follows a stored depth into the world made for it. The stored value is not always the pixel
// size: 40 gives an 8-bit world whose table has seed 40, and both 24 and 0 give 32-bit pixels.
// Depth 32 differs from 24 in the component count, which must be 4.
TEST(StdImageCompress, NewGWorldDepthsAndTables) {
    Instance s;
    struct Case {
        int16_t settingsDepth;
        int16_t worldDepth;
        int16_t componentCount;  // 0: the host's own at 32 bits, -1: not checked
        int32_t tableSeed;       // 0: none checked
    };
    const Case cases[] = {{40, 8, -1, 40}, {32, 32, 4, 0}, {24, 32, 0, 0}, {0, 32, 0, 0}, {16, 16, -1, 0}};
    const Rect r{0, 0, 10, 10};
    // A plain 32-bit world tells how many components the host reports by itself, so the cases
    // marked 0 compare with that instead of a fixed number.
    GWorldPtr plain = nullptr;
    ASSERT_EQ(NewGWorld(&plain, 32, &r, nullptr, nullptr, 0), kErrNone);
    const int16_t hostCount = (*GetGWorldPixMap(plain))->cmpCount;
    DisposeGWorld(plain);
    for (const Case& c : cases) {
        s.Spatial(kCopyCodecType, c.settingsDepth);
        GWorldPtr world = nullptr;
        // The call takes a pointer it could write through, so each case gets a fresh copy of the
        // rectangle.
        Rect rect = r;
        ASSERT_EQ(SCNewGWorld(s.ci, &world, &rect, 0), kErrNone) << c.settingsDepth;
        PixMapHandle pm = GetGWorldPixMap(world);
        EXPECT_EQ((*pm)->pixelSize, c.worldDepth) << c.settingsDepth;
        if (c.componentCount >= 0) {
            EXPECT_EQ((*pm)->cmpCount, c.componentCount ? c.componentCount : hostCount) << c.settingsDepth;
        }
        if (c.tableSeed) {
            ASSERT_NE((*pm)->pmTable, nullptr);
            EXPECT_EQ((*(*pm)->pmTable)->ctSeed, c.tableSeed);
        }
        DisposeGWorld(world);
    }
    // No rectangle: the test image's frame, or -50 without one.
    GWorldPtr world = reinterpret_cast<GWorldPtr>(1);
    // This has to run before a test image is named, because afterwards a null rectangle is
    // answered from that image. The marker in world shows that the refusal also clears the result.
    EXPECT_EQ(SCNewGWorld(s.ci, &world, nullptr, 0), kErrParam);
    EXPECT_EQ(world, nullptr);
    // Names the 20 by 12 source as the test image, so the next call with no rectangle succeeds and
    // its world has a right edge of 20.
    ASSERT_EQ(SCSetTestImagePixMap(s.ci, s.src, nullptr, 0), kErrNone);
    ASSERT_EQ(SCNewGWorld(s.ci, &world, nullptr, 0), kErrNone);
    EXPECT_EQ((*GetGWorldPixMap(world))->bounds.right, 20);
    DisposeGWorld(world);
    // A missing place for the world is still an error, even though the test image could now supply
    // the rectangle.
    EXPECT_EQ(SCNewGWorld(s.ci, nullptr, nullptr, 0), kErrParam);
}

// ---- Session options ----

struct Options {
    // Owns the options reference and releases it at the end of the scope, so a failed assertion
    // does not leak it. In the refusal test the reference is still null when it is released.
    ICMCompressionSessionOptionsRef ref = nullptr;
    ~Options() { ICMCompressionSessionOptionsRelease(ref); }
    // The size passed on is that of T, so the type picks how many bytes are asked for. The tests
    // read the depth as int32_t for this reason, although the spatial settings hold it as int16_t.
    template <class T>
    VYStatus Get(OSType id, T* value, ByteCount* used = nullptr) {
        return ICMCompressionSessionOptionsGetProperty(ref, kVYSessionOptionsClass, id,
                                                       sizeof(T), value, used);
    }
};

// Session options are refused with kErrParam until this bit is in the preference flags, so each
// test that wants them calls this first.
void AllowSessions(ComponentInstance ci) {
    uint32_t pref = 0x30 | kSCCompressionSessionItems;
    EXPECT_EQ(SCSetInfo(ci, kSCPreferenceFlagsType, &pref), kErrNone);
}

// The spatial settings are complete before the first call, which leaves the missing preference as
// the cause of the refusal. Once it is set, the same status comes from the null result pointer.
TEST(StdImageSessionOptions, RefusedWithoutThePreference) {
    Instance s;
    s.Spatial(kCopyCodecType, 32);
    Options o;
    EXPECT_EQ(SCCopyCompressionSessionOptions(s.ci, &o.ref), kErrParam);
    EXPECT_EQ(o.ref, nullptr);
    AllowSessions(s.ci);
    EXPECT_EQ(SCCopyCompressionSessionOptions(s.ci, nullptr), kErrParam);
}

// Stores one item of each kind and reads every one back as a session option. Each case opens its
// own component, so no setting is carried over from the case before.
TEST(StdImageSessionOptions, SettingsBecomeOptions) {
    struct Case {
        CodecQ temporalQuality;
        uint32_t hardCount;
        int32_t compressFlags;
        ByteCount hardBytes;
    };
    // Each hard limit takes 8 bytes: a count of 1 gives 8 and a count of 2 gives 16. A count of 7
    // also gives 16, as no more than two limits are handed on. The first row, with zero temporal
    // quality and no limits, covers the options that stay off.
    const Case cases[] = {{0, 0, 0, 0}, {0x200, 1, 1, 8}, {0x300, 2, 0, 16}, {0x300, 7, 0, 16}};
    for (const Case& c : cases) {
        Instance s;
        AllowSessions(s.ci);
        s.Spatial(kCopyCodecType, 24);
        SCTemporalSettings temporal{c.temporalQuality, 25 << 16, 12};
        SCDataRateSettings rate{64000, 0, 0, 0};
        SCDataRateLimits limits{c.hardCount, {{1000, 1.0f}, {3000, 2.5f}}};
        int32_t psfr = 3;
        uint8_t bfra = 1;
        uint8_t ends[2] = {1, 0};
        ASSERT_EQ(SCSetInfo(s.ci, kSCTemporalSettingsType, &temporal), kErrNone);
        ASSERT_EQ(SCSetInfo(s.ci, kSCDataRateSettingsType, &rate), kErrNone);
        ASSERT_EQ(SCSetInfo(s.ci, kSCDataRateLimitsType, &limits), kErrNone);
        ASSERT_EQ(SCSetInfo(s.ci, kSCPartialSyncIntervalType, &psfr), kErrNone);
        ASSERT_EQ(SCSetInfo(s.ci, kSCFrameReorderingType, &bfra), kErrNone);
        ASSERT_EQ(SCSetInfo(s.ci, kSCStartEndFlagsType, ends), kErrNone);
        ASSERT_EQ(SCSetCompressFlags(s.ci, c.compressFlags), kErrNone);
        Options o;
        ASSERT_EQ(SCCopyCompressionSessionOptions(s.ci, &o.ref), kErrNone);
        Component compressor = nullptr;
        EXPECT_EQ(o.Get(kVYSessionOptionCompressor, &compressor), kErrNone);
        // The spatial settings name no codec, so this compressor was found through the copy type.
        EXPECT_EQ(compressor, s.compressors.copy);
        int32_t value = 0;
        EXPECT_EQ(o.Get(kVYSessionOptionDepth, &value), kErrNone);
        EXPECT_EQ(value, 24);
        EXPECT_EQ(o.Get(kVYSessionOptionSpatialQuality, &value), kErrNone);
        EXPECT_EQ(value, 0x200);
        EXPECT_EQ(o.Get(kVYSessionOptionDataRate, &value), kErrNone);
        EXPECT_EQ(value, 64000);
        EXPECT_EQ(o.Get(kVYSessionOptionFrameRate, &value), kErrNone);
        EXPECT_EQ(value, 25 << 16);
        EXPECT_EQ(o.Get(kVYSessionOptionPartialSyncInterval, &value), kErrNone);
        EXPECT_EQ(value, 3);
        EXPECT_EQ(o.Get(kVYSessionOptionKeyFrameRate, &value), kErrNone);
        // The stored key frame rate of 12 is passed on when there is a temporal quality. At
        // quality 0 the option reads 0, in step with temporal compression being disallowed on the
        // next line.
        EXPECT_EQ(value, c.temporalQuality ? 12 : 0);
        EXPECT_EQ(ICMCompressionSessionOptionsGetAllowTemporalCompression(o.ref), c.temporalQuality != 0);
        EXPECT_TRUE(ICMCompressionSessionOptionsGetAllowFrameReordering(o.ref));
        // Changes to frame times are allowed in the one case whose compress flags are 1, the
        // second row.
        EXPECT_EQ(ICMCompressionSessionOptionsGetAllowFrameTimeChanges(o.ref), c.compressFlags == 1);
        EXPECT_TRUE(ICMCompressionSessionOptionsGetDurationsNeeded(o.ref));
        // Neither 9 is an expected value, so both bytes must have been written for the checks to
        // pass. A zero start would hide a missing second byte.
        uint8_t outside[2] = {9, 9};
        EXPECT_EQ(ICMCompressionSessionOptionsGetProperty(o.ref, kVYSessionOptionsClass,
                                                          kVYSessionOptionFramesBeyondEnds,
                                                          2, outside, nullptr),
                  kErrNone);
        EXPECT_EQ(outside[0], 1);
        EXPECT_EQ(outside[1], 0);
        // Room for four limits, more than any case yields, so the byte count in used comes from
        // the stored limits and not from the size of the buffer.
        ICMDataRateLimit hard[4]{};
        ByteCount used = 0;
        EXPECT_EQ(ICMCompressionSessionOptionsGetProperty(o.ref, kVYSessionOptionsClass,
                                                          kVYSessionOptionRateLimits,
                                                          sizeof hard, hard, &used),
                  kErrNone);
        EXPECT_EQ(used, c.hardBytes) << c.hardCount;
        // Without limits the array keeps its zeros and there is no first entry to compare.
        if (c.hardBytes) {
            EXPECT_EQ(hard[0].dataSize, 1000);
        }
    }
}

TEST(StdImageSessionOptions, CompressorChoiceAndMultiPassFolder) {
    Instance s;
    AllowSessions(s.ci);
    s.Spatial(kCopyCodecType, 32);
    // A maker that offers no compressor of the type is dropped: the first of any maker is chosen.
    OSType maker = FourCC("nobo");
    // Storing the unknown maker succeeds. It is when the options are made that the maker is found
    // to offer nothing and is passed over.
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecManufacturerType, &maker), kErrNone);
    uint8_t multiPass[2] = {1, 0};
    ASSERT_EQ(SCSetInfo(s.ci, kSCMultiPassEncodingType, multiPass), kErrNone);
    // The folder must be absent at this point, or finding it after the call would not prove that
    // making the options stored it.
    EXPECT_EQ(SCGetInfo(s.ci, kSCMultiPassFolderType, nullptr), kErrSCNoSettingsItem);
    Options o;
    ASSERT_EQ(SCCopyCompressionSessionOptions(s.ci, &o.ref), kErrNone);
    Component compressor = nullptr;
    EXPECT_EQ(o.Get(kVYSessionOptionCompressor, &compressor), kErrNone);
    EXPECT_EQ(compressor, s.compressors.copy);
    ICMMultiPassStorageRef storage = nullptr;
    EXPECT_EQ(o.Get(kVYSessionOptionMultiPassStorage, &storage), kErrNone);
    EXPECT_NE(storage, nullptr);
    // The folder chosen is written back.
    FSRef folder{};
    ASSERT_EQ(SCGetInfo(s.ci, kSCMultiPassFolderType, &folder), kErrNone);
    FSRef temporary{};
    // With no folder in the settings the temporary folder serves for the multi-pass storage, and
    // its path must match the one written back.
    ASSERT_EQ(FSFindFolder(0, kTemporaryFolderType, false, &temporary), kErrNone);
    EXPECT_STREQ(folder.path, temporary.path);
}

// ---- Test image and placement ----

TEST(StdImageTestImage, NamingAndItsEdges) {
    // Naming an image sets its kind, rectangle, frame and flags together. An empty rectangle or a
    // null pixel map is no error but leaves the kind at 0, whereas a picture that cannot be used
    // answers -1 and also leaves 0.
    Instance s;
    StdCGlobals* g = s.G();
    // Top and bottom are both 5, so the height is 0 although the rectangle is 4 wide.
    const Rect empty{5, 5, 5, 9};
    EXPECT_EQ(SCSetTestImagePixMap(s.ci, s.src, const_cast<Rect*>(&empty), 1), kErrNone);
    EXPECT_EQ(g->testImageKind, 0);
    EXPECT_EQ(SCSetTestImagePixMap(s.ci, nullptr, nullptr, 1), kErrNone);
    EXPECT_EQ(g->testImageKind, 0);
    Rect test{1, 2, 3, 4};
    // The rectangle given and the image's whole frame are kept apart: the first has its right edge
    // at 4, the second at 20.
    EXPECT_EQ(SCSetTestImagePixMap(s.ci, s.src, &test, 2), kErrNone);
    EXPECT_EQ(g->testImageKind, 3);
    EXPECT_EQ(g->testImageRect.right, 4);
    EXPECT_EQ(g->testImageFrame.right, 20);
    EXPECT_EQ(g->testImageFlags, 2);
    EXPECT_EQ(g->testImageChanged, 1);
    // A picture: its frame; a purged one -1; an empty frame -1.
    PicHandle pic = reinterpret_cast<PicHandle>(NewHandleClear(12));
    // The picture frame is stored big-endian as top, left, bottom, right, so offset 4 is the
    // bottom and offset 6 the right. The cleared handle leaves top and left at 0, which makes the
    // frame 40 wide and 30 high.
    StoreBE16((*pic)->picFrame + 4, 30);
    StoreBE16((*pic)->picFrame + 6, 40);
    EXPECT_EQ(SCSetTestImagePictHandle(s.ci, pic, nullptr, 0), kErrNone);
    EXPECT_EQ(g->testImageKind, 1);
    EXPECT_EQ(g->testImageFrame.bottom, 30);
    // A right edge of 0 leaves no width. The picture named just before is given up as well: the
    // kind falls from 1 to 0.
    StoreBE16((*pic)->picFrame + 6, 0);
    EXPECT_EQ(SCSetTestImagePictHandle(s.ci, pic, nullptr, 0), -1);
    EXPECT_EQ(g->testImageKind, 0);
    // Purges the block but keeps the handle, so the frame can no longer be read through it. The
    // handle itself still has to be disposed below.
    EmptyHandle(reinterpret_cast<Handle>(pic));
    EXPECT_EQ(SCSetTestImagePictHandle(s.ci, pic, nullptr, 0), -1);
    DisposeHandle(reinterpret_cast<Handle>(pic));
}

// Builds the list of sizes at which an image can be shown, from full size down to the one that
// fits the preview, and checks which step is chosen first.
TEST(StdImageTestImage, ZoomSteps) {
    struct Case {
        int16_t w, h, previewW, previewH, flags;
        std::vector<std::pair<int16_t, int16_t>> steps;  // width, height
        int16_t start;
    };
    // Sizes halve and round down, 375 to 187, and the last one fits the preview: 148 * 2000 / 1500
    // = 197. For 430 by 300 the half, 215 by 150, is so near the fitted 200 by 139 that it gets no
    // step. An image that already fits has one step. The start counts from 1: with five steps,
    // flags 0 give the middle, 1 the full size and 3 the fitted size.
    const Case cases[] = {
        {2000, 1500, 198, 148, 0, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {197, 148}}, 3},
        {2000, 1500, 198, 148, 1, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {197, 148}}, 1},
        {2000, 1500, 198, 148, 3, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {197, 148}}, 5},
        {430, 300, 200, 148, 0, {{430, 300}, {200, 139}}, 1},
        {210, 150, 200, 148, 0, {{210, 150}, {200, 142}}, 1},
        {100, 80, 200, 148, 0, {{100, 80}}, 1},
    };
    for (const Case& c : cases) {
        Instance s;
        GWorldPtr image = nullptr;
        const Rect bounds{0, 0, c.h, c.w};
        ASSERT_EQ(NewGWorld(&image, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        ASSERT_EQ(SCSetTestImagePixMap(s.ci, GetGWorldPixMap(image), nullptr, c.flags), kErrNone);
        StdCGlobals* g = s.G();
        // The item is two pixels larger each way than the preview, one for the border on each
        // side.
        g->previewItemRect = Rect{10, 20, static_cast<int16_t>(10 + c.previewH + 2),
                                  static_cast<int16_t>(20 + c.previewW + 2)};
        EXPECT_EQ(PositionTestImage(g), kErrNone);
        // Stops the test on a wrong count, since the loop below indexes the sizes by the expected
        // number of steps.
        ASSERT_EQ(g->zoomCount, static_cast<int16_t>(c.steps.size())) << c.w << "x" << c.h;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(g->zoomSizes[i].width, c.steps[i].first) << c.w << " step " << i;
            EXPECT_EQ(g->zoomSizes[i].height, c.steps[i].second) << c.w << " step " << i;
        }
        EXPECT_EQ(g->zoomIndex, c.start) << c.w << " flags " << c.flags;
        // The world is at most three times the preview and the preview shows a part of the image.
        EXPECT_LE(g->worldWidth, 3 * c.previewW);
        EXPECT_LE(g->worldHeight, 3 * c.previewH);
        EXPECT_NE(g->testWorld, nullptr);
        EXPECT_FALSE(EmptyRect(&g->shownRect));
        // The component is told to forget the image first, then its worlds go, and the image's own
        // world last, so it never keeps naming a pixel map that is gone.
        EXPECT_EQ(SCSetTestImagePixMap(s.ci, nullptr, nullptr, 0), kErrNone);
        DisposeTestImageWorlds(g);
        DisposeGWorld(image);
    }
}

TEST(StdImageTestImage, PositionRectAndScaling) {
    Instance s;
    VYScreenSpec screen{{0, 0, 768, 1024}, 0x20};
    ASSERT_EQ(VYSetScreens(&screen, 1), kErrNone);
    ASSERT_EQ(VYSetMenuBarHeight(22), kErrNone);
    Rect r{0, 0, 200, 300};
    Point where{-1, -1};
    // A point of -1, -1 asks for placement: h is (1024 - 300) / 2 = 362. The answer is written to
    // the point and the rectangle is moved there with its size kept.
    ASSERT_EQ(SCPositionRect(s.ci, &r, &where), kErrNone);
    const int16_t menuBar = GetMBarHeight();
    EXPECT_EQ(where.h, 362);
    EXPECT_EQ(where.v, 204);  // 22 + (746 - 200) / 3
    EXPECT_EQ(r.left, 362);
    EXPECT_EQ(r.bottom - r.top, 200);
    // Any other point is where the rectangle goes; the point is unchanged.
    Rect q{0, 0, 10, 10};
    // A Point holds v before h, so this is v -1 and h 7. One coordinate of -1 is an ordinary
    // position; both must be -1 to ask for placement.
    Point at{-1, 7};
    ASSERT_EQ(SCPositionRect(s.ci, &q, &at), kErrNone);
    EXPECT_EQ(q.left, 7);
    EXPECT_EQ(q.top, -1);
    EXPECT_EQ(at.h, 7);
    EXPECT_EQ(SCPositionRect(s.ci, &q, nullptr), kErrParam);
    EXPECT_EQ(SCPositionDialog(s.ci, -4040, nullptr), kErrParam);
    Point p{-1, -1};
    EXPECT_EQ(SCPositionDialog(s.ci, -4040, &p), -1);
    Rect best{};
    EXPECT_EQ(SCGetBestDeviceRect(s.ci, &best), kErrNone);
    EXPECT_EQ(best.top, menuBar);
    EXPECT_EQ(best.right, 1024);
    // The screens and menu bar are host state that outlasts this test, so later tests get a 640 by
    // 480 screen and a bar of 20 again.
    VYScreenSpec original{{0, 0, 480, 640}, 0x20};
    VYSetScreens(&original, 1);
    VYSetMenuBarHeight(20);

    Rect wide{0, 0, 50, 100};
    const Rect square{0, 0, 50, 50};
    // Fitting 100 by 50 into a 50 by 50 square halves it to 50 by 25. Centring leaves 12.5 above,
    // which becomes 13, and the bottom is expected at 37.
    ScaleRectangleWithAspect(&wide, &square);
    EXPECT_EQ(wide.left, 0);
    EXPECT_EQ(wide.right, 50);
    EXPECT_EQ(wide.top, 13);
    EXPECT_EQ(wide.bottom, 37);
}

TEST(StdImageTestImage, PreviewThroughBothPaths) {
    for (bool session : {false, true}) {
        Instance s;
        StdCGlobals* g = s.G();
        AllowSessions(s.ci);
        s.Spatial(FourCC("raw "), 32);
        // A gradient.
        PixMapHandle pm = s.src;
        for (int v = 0; v < 12; ++v)
            for (int h = 0; h < 20; ++h) {
                // Rows are stepped by rowBytes, which may be more than the 80 bytes the 20 pixels
                // need.
                uint8_t* p = reinterpret_cast<uint8_t*>((*pm)->baseAddr) + v * (*pm)->rowBytes + h * 4;
                p[0] = 0xFF;
                // Red follows the column and green the row, up to 228 and 220, so neither wraps in
                // its byte. Every pixel has its own colour, and a shifted or flipped preview could
                // not match.
                p[1] = static_cast<uint8_t>(h * 12);
                p[2] = static_cast<uint8_t>(v * 20);
                p[3] = 0x40;
            }
        ASSERT_EQ(SCSetTestImagePixMap(s.ci, pm, nullptr, 1), kErrNone);
        // Inside the border 40 by 40 pixels remain, so the 20 by 12 image is shown whole and
        // unscaled.
        g->previewItemRect = Rect{0, 0, 42, 42};
        ASSERT_EQ(PositionTestImage(g), kErrNone);
        // No dialog is opened here, so the current settings and flags it would hold are put in by
        // hand. The session bit in the flags picks the compression path for this pass.
        g->curSpatial = SCSpatialSettings{FourCC("raw "), nullptr, 32, 0x200};
        g->dialogFlags = session ? kSCCompressionSessionItems : 0;
        GWorldPtr window = nullptr;
        const Rect windowRect{0, 0, 42, 42};
        ASSERT_EQ(NewGWorld(&window, 32, &windowRect, nullptr, nullptr, 0), kErrNone);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        // The preview is drawn into the current port. The old port and device are kept and set
        // again right after the drawing, before the checks.
        GetGWorld(&port, &device);
        SetGWorld(window, nullptr);
        DrawTestImage(g);
        SetGWorld(port, device);
        EXPECT_TRUE(g->previewReady) << session;
        EXPECT_EQ(SCGetInfo(s.ci, kSCMultiPassEncodingType, nullptr), kErrSCNoSettingsItem);
        // 'raw ' is lossless: the preview shows the image's pixels where it lies.
        PixMapHandle shown = GetGWorldPixMap(window);
        int same = 0;
        for (int v = 0; v < 12; ++v)
            for (int h = 0; h < 20; ++h) {
                const uint8_t* a = reinterpret_cast<uint8_t*>((*pm)->baseAddr) + v * (*pm)->rowBytes + h * 4;
                // Moves a source pixel to its place in the window by adding the offsets of the
                // destination and of the image.
                const int dv = v + g->destRect.top + g->imageRect.top, dh = h + g->destRect.left + g->imageRect.left;
                // Pixels on the border or outside the item are passed over without being counted,
                // so an image that lies partly outside fails the total of 240 below.
                if (dv < 1 || dh < 1 || dv >= 41 || dh >= 41) continue;
                const uint8_t* b = reinterpret_cast<uint8_t*>((*shown)->baseAddr) + dv * (*shown)->rowBytes + dh * 4;
                // Compares red, green and blue, leaving out the alpha byte at the front.
                same += std::memcmp(a + 1, b + 1, 3) == 0;
            }
        EXPECT_EQ(same, 12 * 20) << session;
        DisposeGWorld(window);
    }
}

// A testsrc2 frame (ffmpeg's, from the sequence fixture) as the test image through 'jpeg': the
// decompressed preview within 30 dB of the test image drawn, on both compression paths.
TEST(StdImageTestImage, JpegPreviewOfTestsrc2) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string bytes = RunCommand("ffmpeg -v error -nostdin -i " +
                                         ShellQuoted(VISTREL_TEST_DATA "/compression/image/frozen.mov") +
                                         " -frames:v 1 -pix_fmt argb -f rawvideo -")
                                  .out;
    // The frame is 64 by 48 with 4 bytes a pixel, 12288 bytes. A short or failed ffmpeg run must
    // stop here, as the world below is laid over this buffer.
    ASSERT_EQ(bytes.size(), size_t{64} * 48 * 4);
    for (bool session : {false, true}) {
        Instance s;
        StdCGlobals* g = s.G();
        AllowSessions(s.ci);
        s.Spatial(FourCC("jpeg"), 24, nullptr, 0x300);
        GWorldPtr image = nullptr;
        const Rect bounds{0, 0, 48, 64};
        ASSERT_EQ(VYNewGWorldFromPtr(&image, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                     const_cast<char*>(bytes.data()), 64 * 4),
                  kErrNone);
        ASSERT_EQ(SCSetTestImagePixMap(s.ci, GetGWorldPixMap(image), nullptr, 1), kErrNone);
        // Less the border this leaves 64 by 48, the size of the frame, so the comparison is not
        // blurred by scaling.
        g->previewItemRect = Rect{0, 0, 50, 66};
        ASSERT_EQ(PositionTestImage(g), kErrNone);
        // At quality 0x200 JPEG's 4:2:0 keeps 28.4 dB of this small, saturated picture; at 0x300, 36.
        g->curSpatial = SCSpatialSettings{FourCC("jpeg"), nullptr, 24, 0x300};
        g->dialogFlags = session ? kSCCompressionSessionItems : 0;
        GWorldPtr window = nullptr;
        const Rect windowRect{0, 0, 50, 66};
        ASSERT_EQ(NewGWorld(&window, 32, &windowRect, nullptr, nullptr, 0), kErrNone);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        SetGWorld(window, nullptr);
        DrawTestImage(g);
        SetGWorld(port, device);
        ASSERT_TRUE(g->previewReady) << session;
        // Compares the test image as drawn with its decompressed copy, both offscreen and of the
        // same world size, so the border and placement in the window play no part.
        const PixMap& drawn = **g->testPixMap;
        const PixMap& preview = **GetGWorldPixMap(g->previewWorld);
        double sum = 0;
        int n = 0;
        for (int v = 0; v < g->worldHeight; ++v)
            for (int h = 0; h < g->worldWidth; ++h)
                for (int c = 1; c < 4; ++c) {
                    const int a = reinterpret_cast<const uint8_t*>(drawn.baseAddr)[v * drawn.rowBytes + h * 4 + c];
                    const int b = reinterpret_cast<const uint8_t*>(preview.baseAddr)[v * preview.rowBytes + h * 4 + c];
                    sum += (a - b) * double(a - b);
                    ++n;
                }
        ASSERT_GT(n, 0);
        // This is 10 * log10(255² / mean square error), with sum / n as that mean. Equal pictures
        // would divide by zero and get 99 instead. The 30 dB asked for below allow a mean square
        // error of about 65.
        const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
        EXPECT_GE(psnr, 30.0) << (session ? "session" : "one-shot");
        SCSetTestImagePixMap(s.ci, nullptr, nullptr, 0);
        DisposeTestImageWorlds(g);
        DisposeGWorld(window);
        DisposeGWorld(image);
    }
}

// The quality slider's keyboard steps: command-arrow moves by the step, the lowest position keeps the
// lowest value, the maximum stops it; option moves the temporal quality.
TEST(StdImageTestImage, SliderSteps) {
    Instance s;
    StdCGlobals* g = s.G();
    // A marker that is never a real channel. It has to be null again before the component is
    // closed at the end of the test.
    g->channel = reinterpret_cast<SGChannel>(1);  // as a panel: no preview to redraw
    const Rect r{0, 0, 16, 100};
    VYControlHandle slider = NewControl(s.world, &r, nullptr, false, 0, 0, 1023, 0, 0);
    ASSERT_NE(slider, nullptr);
    g->qualitySlider = slider;
    // A 16.16 fixed-point number, so one slider position is worth 4.0 units of the 0 to 1023
    // range.
    g->sliderStep = 4 << 16;  // four quality units a slider position
    struct Case {
        int16_t value;
        uint8_t key;
        uint16_t modifiers;
        int16_t step;
        int16_t answer;
        CodecQ spatial, temporal;
    };
    // Each move is step * 4 from the slider's value: 512 + 4 = 516, 8 - 20 is held at 0, 1020 + 40
    // is held at 1023. Modifiers 0x900 are command, 0x100, with option, 0x800, so 400 + 8 = 408
    // goes to the temporal quality. Keys 0x1C and 0x1D are the left and right arrows.
    const Case cases[] = {
        {512, 0x1D, 0x100, 1, 1, 516, 0},     // one position right
        {8, 0x1C, 0x100, 5, 1, 0, 0},         // below the lowest position: the lowest value
        {1020, 0x1D, 0x100, 10, 1, 1023, 0},  // past the maximum: the maximum
        {400, 0x1D, 0x900, 2, 1, 0, 408},     // option: the temporal quality
        {400, 0x1D, 0x000, 2, 0, 0, 0},       // no command key: not ours
        {400, 0x1E, 0x100, 2, 0, 0, 0},       // another key
    };
    for (const Case& c : cases) {
        // Both qualities start at 0 while the slider holds the case's value, so a result such as
        // 516 must come from the slider, and a key that is not handled leaves two zeros.
        g->curSpatial.spatialQuality = 0;
        g->curTemporal.temporalQuality = 0;
        SetControlValue(slider, c.value);
        EventRecord e{3, c.key, 0, {0, 0}, c.modifiers};
        EXPECT_EQ(MoveSlider(g, &e, c.step), c.answer) << c.value;
        EXPECT_EQ(g->curSpatial.spatialQuality, c.spatial) << c.value;
        EXPECT_EQ(g->curTemporal.temporalQuality, c.temporal) << c.value;
    }
    // Takes the slider and the marker channel out of the storage before the control is disposed
    // and the component closed, so neither is reached through a stale pointer.
    g->qualitySlider = nullptr;
    g->channel = nullptr;
    DisposeControl(slider);
}

}  // namespace
