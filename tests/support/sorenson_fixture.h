// The Sorenson Video decompressors called the way the image codec base calls them: Initialize, Preflight
// with a description of the movie's, and BeginBand, DrawBand and EndBand per frame, with a band record of
// the codec's own. Shared by the Sorenson tests and their threads tests.
#pragma once

#include <cstdint>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"
#include "tests/support/anim_fixtures.h"

namespace vistrel::test::sorenson {

std::string FixturePath(const std::string& name);

struct DirectDecoder {
    ComponentInstance ci = nullptr;
    Handle desc = nullptr;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    std::vector<uint8_t> record;  // the codec's band record, as large as Initialize asks
    BaseCodecBandRecord band{};
    std::vector<uint8_t> dest;    // the destination the base would hand over (32-bit)

    // Opens the decompressor of `subtype` and initializes it; the description is copied.
    DirectDecoder(OSType subtype, const Bytes& description);
    ~DirectDecoder();
    DirectDecoder(const DirectDecoder&) = delete;
    DirectDecoder& operator=(const DirectDecoder&) = delete;

    VYStatus Preflight();
    VYStatus Begin(Bytes* frame, int32_t conditions = 0);
    VYStatus Draw();
    VYStatus End(VYStatus result, int16_t flags = 0);
    // Begin, Draw and End of one frame: the first failing status.
    VYStatus Frame(Bytes* frame, int32_t conditions = 0);
};

// The packed 4:1:0 planes (Y, Cb, Cr: width x height and a quarter of each, rounded up) of a 'syv9' frame.
Bytes Syv9Planes(const uint8_t* frame, int width, int height);

}  // namespace vistrel::test::sorenson
