// Colour spaces made from ICC profile bytes: whatever the bytes, a space is refused or is one whose
// description, profile copy and matching cube can be read. The seeds (fuzz/corpus/colour_profile) are the
// profiles of the host's three named spaces as ZGColorSpaceCopyICCProfile gives them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/colour/colour_space.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BKDataRef bytes = BKDataCreate(nullptr, data, static_cast<BKIndex>(size));
    if (bytes == nullptr) return 0;
    ZGColorSpaceRef space = ZGColorSpaceCreateWithICCProfile(bytes);
    BKRelease(bytes);
    if (space == nullptr) return 0;
    if (BKStringRef d = ZGColorSpaceCopyProfileDescription(space)) BKRelease(d);
    if (BKDataRef p = ZGColorSpaceCopyICCProfile(space)) BKRelease(p);
    ZGColorSpaceRef srgb = ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
    std::vector<float> cube;
    ZGColorSpaceBakeCube(space, srgb, 4, &cube);
    ZGColorSpaceBakeCube(srgb, space, 4, &cube);
    BKRelease(srgb);
    BKRelease(space);
    return 0;
}
