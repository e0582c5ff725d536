// The standard image compression component bound to this video channel, as the capture settings
// dialog binds them: its settings filled from the channel and each stored item pushed back in the
// order the component makes its calls, read back through the channel's own getters.
#include "tests/SeqGrab/video/video_fixture.h"

#include <cstring>

#include "compression/image/std_image_internal.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace {

using namespace stdimage;

TEST_F(VideoChannelTest, TheCompressionPanelReadsAndPushesTheChannel) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    ComponentInstance sc = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &sc), kErrNone);
    auto* g = static_cast<StdCGlobals*>(GetComponentInstanceStorage(sc));
    CompressorComponent jpeg = nullptr, rpza = nullptr;
    ASSERT_EQ(FindCodec(FourCC("jpeg"), AnyCodec(), &jpeg, nullptr), kErrNone);
    ASSERT_EQ(FindCodec(FourCC("rpza"), AnyCodec(), &rpza, nullptr), kErrNone);
    // The channel's state, set through its own calls.
    ASSERT_EQ(SGSetVideoCompressor(c, 24, jpeg, 0x300, 0, 30), kErrNone);
    ASSERT_EQ(SGSetFrameRate(c, 15 << 16), kErrNone);
    ASSERT_EQ(SGChannelSetRequestedDataRate(c, 50000), kErrNone);
    Handle abc = nullptr;
    ASSERT_EQ(PtrToHand("abc", &abc, 3), kErrNone);
    ASSERT_EQ(SGChannelSetCodecSettings(c, abc), kErrNone);
    DisposeHandle(abc);
    ASSERT_EQ(StdCFillInSettingsFromChannel(g, c), kErrNone);
    SCSpatialSettings spatial{};
    SCTemporalSettings temporal{};
    SCDataRateSettings rate{};
    ASSERT_EQ(SCGetInfo(sc, kSCSpatialSettingsType, &spatial), kErrNone);
    ASSERT_EQ(SCGetInfo(sc, kSCTemporalSettingsType, &temporal), kErrNone);
    ASSERT_EQ(SCGetInfo(sc, kSCDataRateSettingsType, &rate), kErrNone);
    EXPECT_EQ(spatial.codecType, FourCC("jpeg"));
    EXPECT_EQ(spatial.codec, jpeg);
    EXPECT_EQ(spatial.depth, 24);
    EXPECT_EQ(spatial.spatialQuality, 0x300u);
    EXPECT_EQ(temporal.frameRate, 15 << 16);
    EXPECT_EQ(temporal.keyFrameRate, 30);
    EXPECT_EQ(rate.dataRate, 50000);
    Handle cdec = nullptr;
    ASSERT_EQ(SCGetInfo(sc, kSCCodecSettingsType, &cdec), kErrNone);
    ASSERT_EQ(GetHandleSize(cdec), 3);
    EXPECT_EQ(std::memcmp(*cdec, "abc", 3), 0);
    DisposeHandle(cdec);

    // Temporal: frame rate and key frame rate reach the channel; the JPEG codec has no temporal
    // compression, so the channel keeps temporal quality 0.
    SCTemporalSettings t{0x200, 25 << 16, 12};
    ASSERT_EQ(SCSetInfo(sc, kSCTemporalSettingsType, &t), kErrNone);
    Fixed fps = 0;
    int16_t depth = 0;
    CompressorComponent comp = nullptr;
    CodecQ sq = 0, tq = 9;
    int32_t key = 0;
    SGGetFrameRate(c, &fps);
    SGGetVideoCompressor(c, &depth, &comp, &sq, &tq, &key);
    EXPECT_EQ(fps, 25 << 16);
    EXPECT_EQ(key, 12);
    EXPECT_EQ(tq, 0u);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(comp, jpeg);
    // Spatial: the type set first (which resets the qualities and drops the codec settings), then the
    // merged compressor over it.
    SCSpatialSettings s{FourCC("rpza"), nullptr, 16, 0x100};
    ASSERT_EQ(SCSetInfo(sc, kSCSpatialSettingsType, &s), kErrNone);
    OSType type = 0;
    SGGetVideoCompressorType(c, &type);
    SGGetVideoCompressor(c, &depth, &comp, &sq, &tq, &key);
    EXPECT_EQ(type, FourCC("rpza"));
    EXPECT_EQ(comp, rpza);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(sq, 0x100u);
    EXPECT_EQ(key, 12);
    Handle none = reinterpret_cast<Handle>(1);
    ASSERT_EQ(SGChannelGetCodecSettings(c, &none), kErrNone);
    EXPECT_EQ(none, nullptr);
    // Data rate.
    SCDataRateSettings r{70000, 0, 0, 0};
    ASSERT_EQ(SCSetInfo(sc, kSCDataRateSettingsType, &r), kErrNone);
    int32_t requested = 0;
    SGChannelGetRequestedDataRate(c, &requested);
    EXPECT_EQ(requested, 70000);
    EXPECT_EQ(Log(c)->dataRate, 70000);
    CloseComponent(sc);
}

}  // namespace
