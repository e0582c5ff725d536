// The standard image compression component bound to a video channel (the tests' channel,
// tests/support/test_sg_channel.h): settings filled from the channel, the pushes of each stored
// spatial, temporal and data-rate item and of a restored settings state, and a channel whose answers
// fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/std_image_internal.h"
#include "host/core/status.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/test_sg_channel.h"

namespace {

using namespace stdimage;

struct Bound {
    RegisteredTestChannel registered;
    ComponentInstance ci = nullptr;
    ComponentInstance channel = nullptr;
    TestChannelState* state = nullptr;
    Bound() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        channel = registered.Open();
        state = RegisteredTestChannel::State(channel);
    }
    ~Bound() {
        CloseComponent(ci);
        CloseComponent(channel);
    }
    StdCGlobals* g() const { return static_cast<StdCGlobals*>(GetComponentInstanceStorage(ci)); }
    // The channel starts from a state of its own; then the settings are filled from it and bound.
    void Fill() {
        state->compressorType = FourCC("jpeg");
        state->compressor = FirstCompressor(FourCC("jpeg"), 0);
        state->depth = 24;
        state->spatialQuality = 0x300;
        state->temporalQuality = 0x100;
        state->keyFrameRate = 30;
        state->frameRate = 15 << 16;
        state->dataRate = 50000;
        ASSERT_EQ(PtrToHand("abc", &state->codecSettings, 3), kErrNone);
        ASSERT_EQ(StdCFillInSettingsFromChannel(g(), channel), kErrNone);
        state->calls.clear();
    }
    int Calls(int16_t selector) const {
        return static_cast<int>(std::count(state->calls.begin(), state->calls.end(), selector));
    }
};

TEST(StdChannel, SettingsFilledFromTheChannel) {
    Bound b;
    b.state->calls.clear();
    b.Fill();
    ASSERT_NE(b.state->compressor, nullptr);
    SCSpatialSettings spatial{};
    SCTemporalSettings temporal{};
    SCDataRateSettings rate{};
    ASSERT_EQ(SCGetInfo(b.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    ASSERT_EQ(SCGetInfo(b.ci, kSCTemporalSettingsType, &temporal), kErrNone);
    ASSERT_EQ(SCGetInfo(b.ci, kSCDataRateSettingsType, &rate), kErrNone);
    EXPECT_EQ(spatial.codecType, FourCC("jpeg"));
    EXPECT_EQ(spatial.codec, b.state->compressor);
    EXPECT_EQ(spatial.depth, 24);
    EXPECT_EQ(spatial.spatialQuality, 0x300u);
    EXPECT_EQ(temporal.temporalQuality, 0x100u);
    EXPECT_EQ(temporal.frameRate, 15 << 16);
    EXPECT_EQ(temporal.keyFrameRate, 30);
    EXPECT_EQ(rate.dataRate, 50000);
    EXPECT_EQ(rate.frameDuration, 1);
    EXPECT_EQ(rate.minSpatialQuality, 0x300u);
    EXPECT_EQ(rate.minTemporalQuality, 0x100u);
    Handle cdec = nullptr;
    ASSERT_EQ(SCGetInfo(b.ci, kSCCodecSettingsType, &cdec), kErrNone);
    ASSERT_EQ(GetHandleSize(cdec), 3);
    EXPECT_EQ(std::memcmp(*cdec, "abc", 3), 0);
    DisposeHandle(cdec);
    ComponentDescription cd{};
    ASSERT_EQ(GetComponentInfo(b.state->compressor, &cd, nullptr, nullptr, nullptr), kErrNone);
    OSType manufacturer = 0;
    ASSERT_EQ(SCGetInfo(b.ci, kSCCodecManufacturerType, &manufacturer), kErrNone);
    EXPECT_EQ(manufacturer, cd.componentManufacturer);
    EXPECT_EQ(b.g()->filledFromChannel, 1);
    EXPECT_EQ(b.g()->channel, b.channel);
}

TEST(StdChannel, FillingOnlyReadsTheChannel) {
    Bound b;
    ASSERT_EQ(StdCFillInSettingsFromChannel(b.g(), b.channel), kErrNone);
    for (int16_t selector : b.state->calls) {
        SCOPED_TRACE(selector);
        EXPECT_TRUE(selector == kSGGetVideoCompressorSelect || selector == kSGGetVideoCompressorTypeSelect ||
                    selector == kSGGetFrameRateSelect || selector == kSGChannelGetRequestedDataRateSelect ||
                    selector == kSGChannelGetCodecSettingsSelect);
    }
}

TEST(StdChannel, EachStoredItemIsPushed) {
    Bound b;
    b.Fill();
    CompressorComponent const compressor = b.state->compressor;
    // 'tprl': frame rate, key frame rate and temporal quality; depth, codec and spatial quality kept.
    SCTemporalSettings temporal{0x200, 25 << 16, 12};
    ASSERT_EQ(SCSetInfo(b.ci, kSCTemporalSettingsType, &temporal), kErrNone);
    EXPECT_EQ(b.state->frameRate, 25 << 16);
    EXPECT_EQ(b.state->keyFrameRate, 12);
    EXPECT_EQ(b.state->temporalQuality, 0x200u);
    EXPECT_EQ(b.state->depth, 24);
    EXPECT_EQ(b.state->compressor, compressor);
    EXPECT_EQ(b.state->spatialQuality, 0x300u);
    EXPECT_EQ(b.state->compressorType, FourCC("jpeg"));
    // 'sptl': type, codec, depth and spatial quality; the temporal values kept (the compressor type set
    // first, which resets them in the channel, then the merged compressor over it).
    SCSpatialSettings spatial{FourCC("rpza"), nullptr, 16, 0x100};
    ASSERT_EQ(SCSetInfo(b.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    EXPECT_EQ(b.state->compressorType, FourCC("rpza"));
    EXPECT_EQ(b.state->depth, 16);
    EXPECT_EQ(b.state->compressor, nullptr);
    EXPECT_EQ(b.state->spatialQuality, 0x100u);
    EXPECT_EQ(b.state->temporalQuality, 0x200u);
    EXPECT_EQ(b.state->keyFrameRate, 12);
    EXPECT_EQ(b.state->frameRate, 25 << 16);
    // 'drat': the requested data rate.
    SCDataRateSettings rate{70000, 0, 0, 0};
    ASSERT_EQ(SCSetInfo(b.ci, kSCDataRateSettingsType, &rate), kErrNone);
    EXPECT_EQ(b.state->dataRate, 70000);
    // Other items are not told.
    b.state->calls.clear();
    Handle cdec = nullptr;
    ASSERT_EQ(PtrToHand("xy", &cdec, 2), kErrNone);
    ASSERT_EQ(SCSetInfo(b.ci, kSCCodecSettingsType, &cdec), kErrNone);
    DisposeHandle(cdec);
    int32_t ksim = 5;
    ASSERT_EQ(SCSetInfo(b.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
    EXPECT_TRUE(b.state->calls.empty());
}

TEST(StdChannel, ARestoredStateIsPushedWhole) {
    Bound b;
    b.Fill();
    Handle saved = nullptr;
    ASSERT_EQ(SCGetInfo(b.ci, kSCSettingsStateType, &saved), kErrNone);
    // The channel drifts away; the restored state brings it back.
    b.state->compressorType = FourCC("tcpy");
    b.state->depth = 8;
    b.state->frameRate = 1 << 16;
    b.state->dataRate = 1;
    DisposeHandle(b.state->codecSettings);
    b.state->codecSettings = nullptr;
    ASSERT_EQ(SCSetInfo(b.ci, kSCSettingsStateType, &saved), kErrNone);
    EXPECT_EQ(b.state->compressorType, FourCC("jpeg"));
    EXPECT_EQ(b.state->depth, 24);
    EXPECT_EQ(b.state->frameRate, 15 << 16);
    EXPECT_EQ(b.state->dataRate, 50000);
    ASSERT_NE(b.state->codecSettings, nullptr);
    EXPECT_EQ(std::memcmp(*b.state->codecSettings, "abc", 3), 0);
    DisposeHandle(saved);

    // A state without 'tprl' tells the channel nothing and still succeeds.
    Bound c;
    SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 32, 0x200};
    ASSERT_EQ(SCSetInfo(c.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    ASSERT_EQ(SCGetInfo(c.ci, kSCSettingsStateType, &saved), kErrNone);
    c.Fill();
    ASSERT_EQ(SCSetInfo(c.ci, kSCSettingsStateType, &saved), kErrNone);
    EXPECT_EQ(c.Calls(kSGSetVideoCompressorSelect), 0);
    DisposeHandle(saved);
}

TEST(StdChannel, TheChannelsFailuresAreNotReported) {
    Bound b;
    b.Fill();
    b.state->recording = true;  // the channel now refuses a new type, depth or compressor
    SCSpatialSettings spatial{FourCC("rpza"), nullptr, 16, 0x100};
    ASSERT_EQ(SCSetInfo(b.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    SCSpatialSettings stored{};
    ASSERT_EQ(SCGetInfo(b.ci, kSCSpatialSettingsType, &stored), kErrNone);
    EXPECT_EQ(stored.codecType, FourCC("rpza"));
    EXPECT_EQ(b.state->compressorType, FourCC("jpeg"));
    SCTemporalSettings temporal{0, -(1 << 16), 0};  // a negative frame rate the channel refuses
    EXPECT_EQ(SCSetInfo(b.ci, kSCTemporalSettingsType, &temporal), kErrNone);
    EXPECT_EQ(b.state->frameRate, 15 << 16);
}

}  // namespace
