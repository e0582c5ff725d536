// What the compressors tell the standard compression dialogs about themselves: the dialogs offer key
// frames, temporal quality and data-rate limits only to compressors whose information says they code
// frames against earlier frames and keep to a data rate.
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"

namespace {

constexpr uint32_t kTemporal = 0x400;
constexpr uint32_t kRateLimit = 0x800000;

struct Case {
    OSType subtype;
    bool temporal;
    bool rateLimit;
};

TEST(CompressorFlags, TemporalAndRateLimitingCompressorsSaySo) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const Case cases[] = {
        {FourCC("h263"), true, true},  {FourCC("H261"), true, true},   {FourCC("SVQ1"), true, true},
        {FourCC("cvid"), true, true},  {FourCC("rle "), true, false},  {FourCC("rpza"), true, false}, {FourCC("smc "), true, false},
        {FourCC("jpeg"), false, false}, {FourCC("png "), false, false}, {FourCC("tiff"), false, false}, {FourCC("raw "), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.subtype));
        ComponentInstance ci = OpenDefaultComponent(kImageCompressorComponentType, c.subtype);
        ASSERT_NE(ci, nullptr);
        CodecInfo info{};
        ASSERT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
        EXPECT_EQ((CodecInfoCompressFlags(info) & kTemporal) != 0, c.temporal);
        EXPECT_EQ((CodecInfoCompressFlags(info) & kRateLimit) != 0, c.rateLimit);
        CloseComponent(ci);
    }
}

}  // namespace
