// libFuzzer target of the component video codec's field combining with any sizes: byte 0 the field
// flags, 1-2 the width and height of every description (1-64), 3 the codec type of the second frame's
// description (even: 'yuv2'), 4-5 how many bytes short of a frame the two inputs are; the rest fills
// the frames. Every buffer holds exactly what it says, so a copy past one is a finding.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/field_combine /tmp/field_combine
//     build/asan/fuzz/field_combine_fuzz -max_total_time=60 /tmp/field_combine
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

ImageDescriptionHandle Description(int width, int height, OSType type) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    NewImageDescription(f, &d);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    static ComponentInstance codec = [] {
        ComponentInstance ci = nullptr;
        if (VistrelInitialize() == kErrNone)
            OpenADefaultComponent(kImageDecompressorComponentType, yuv2::kComponentVideoCodecType, &ci);
        return ci;
    }();
    if (codec == nullptr) return 0;
    const int32_t flags = data[0];
    const int width = data[1] % 64 + 1, height = data[2] % 64 + 1;
    const OSType second = (data[3] & 1) ? FourCC("2vuy") : yuv2::kComponentVideoCodecType;
    const int64_t frame = yuv2::RowBytes(width) * height;
    const int64_t short1 = data[4] % 8, short2 = data[5] % 8;
    std::vector<uint8_t> one(static_cast<size_t>(frame - short1 > 0 ? frame - short1 : 0)),
        two(static_cast<size_t>(frame - short2 > 0 ? frame - short2 : 0)), out(static_cast<size_t>(frame));
    for (size_t i = 6; i < size; ++i) {
        const size_t at = i - 6;
        if (at < one.size()) one[at] = data[i];
        if (at < two.size()) two[at] = data[i] ^ 0x5A;
    }
    ImageDescriptionHandle d1 = Description(width, height, yuv2::kComponentVideoCodecType);
    ImageDescriptionHandle d2 = Description(width, height, second);
    ImageDescriptionHandle dOut = Description(width, height, yuv2::kComponentVideoCodecType);
    ImageCodecExtractAndCombineFields(codec, flags, one.data(), static_cast<int32_t>(one.size()), d1, two.data(),
                                      static_cast<int32_t>(two.size()), d2, out.data(), nullptr, dOut);
    DisposeHandle(reinterpret_cast<Handle>(d1));
    DisposeHandle(reinterpret_cast<Handle>(d2));
    DisposeHandle(reinterpret_cast<Handle>(dOut));
    return 0;
}
