// The H.264 compressor component: its parameter record over the encoder's defaults and option text, its
// properties and settings (the profile and usage a settings maker sets, then the container it asks for),
// the refusals of hostile settings, and movies that `vistrel encode --codec avc1` writes, which ffmpeg
// decodes strictly to pictures close to the source, one sample a frame with key frames where asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/h264/compressor/avc_compressor.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/params.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

struct Opened {
    ComponentInstance ci = nullptr;
    Opened() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci), kErrNone);
    }
    ~Opened() {
        if (ci) CloseComponent(ci);
    }
};

TEST(AVCCompressor, ParametersMakeAnEncoder) {
    struct Case {
        const char* options;
        int32_t profile, usage;
        CodecQ quality;
        int wantQp;  // the I picture's QP, or -1 for a rate
        uint8_t wantProfile;
    };
    const Case cases[] = {
        {"", 0, -1, kCodecNormalQuality, 26, 77},
        {"", 0, -1, kCodecMaxQuality, 7, 77},
        {"", 0, -1, 0x7FFF, 7, 77},  // above the largest quality: capped
        {"", 100, -1, kCodecNormalQuality, 26, 100},
        {"-20 300000 -30 2", 66, -1, kCodecNormalQuality, -1, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        AVCCompressorGlobals g;
        g.options = c.options;
        g.profile = c.profile;
        g.usage = c.usage;
        JVTLibCompParams p{};
        ASSERT_EQ(AVCCompressorParams(g, 176, 144, c.quality, &p), kErrNone);
        EXPECT_EQ(p.numBFrames, 0);
        EXPECT_EQ(p.lookAheadFrames, 0);
        if (c.wantQp >= 0) {
            EXPECT_EQ(p.bitRate, 0u);
            EXPECT_EQ(p.pictureQp[1], c.wantQp);
        } else {
            EXPECT_EQ(p.bitRate, 300000u);
            EXPECT_EQ(p.rateControlMode, 2);
        }
        JVTLibCompGlobalsStruct* h = nullptr;
        EXPECT_EQ(JVTLibCompNew(1, &p, &h), 0);
        EXPECT_EQ(p.profileLevel.profileIdc, c.wantProfile);
        JVTLibCompDispose(h);
    }
}

}  // namespace
