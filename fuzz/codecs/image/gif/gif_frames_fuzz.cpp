// libFuzzer target of the GIF decompressor: the input is a GIF stream, a whole file or an animation frame
// without the file header. It is drawn twice in a row by one instance, as two frames of an animation, into
// an 8-, 16- or 32-bit destination (by the input's size) with the host's mask, so that the restore of a
// reverting frame, the saved pixels and the kept mask meet what the first drawing left.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/gif_frames /tmp/gif_frames
//     build/asan/fuzz/gif_frames_fuzz -max_total_time=60 /tmp/gif_frames
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace {

constexpr int kMaxSide = 256;

VYStatus DrawTwice(const uint8_t* data, size_t size) {
    int width = 64, height = 48;
    if (size >= 10 && std::memcmp(data, "GIF8", 4) == 0) {
        width = std::clamp(data[6] | data[7] << 8, 1, kMaxSide);
        height = std::clamp(data[8] | data[9] << 8, 1, kMaxSide);
    }
    ImageDescriptionFields f{};
    f.cType = FourCC("gif ");
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 8;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(f, &desc) != kErrNone) return kErrMemFull;
    static constexpr OSType kFormats[] = {k8IndexedPixelFormat, k16BE555PixelFormat, k32ARGBPixelFormat};
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    CTabHandle table = GetCTable(8);
    const OSType format = kFormats[size % 3];
    VYStatus err = VYNewGWorld(&world, format, &bounds, format == 8 ? table : nullptr, nullptr, 0);
    DisposeCTable(table);
    ComponentInstance codec = nullptr;
    if (err == kErrNone) err = OpenADefaultComponent(FourCC("imdc"), FourCC("gif "), &codec);
    const int32_t maskRowBytes = ((width + 31) & ~31) / 8;
    std::vector<uint8_t> maskBits(static_cast<size_t>(maskRowBytes) * height);
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(maskBits.data());
    mask.rowBytes = maskRowBytes;
    mask.bounds = bounds;
    mask.pixelSize = 1;
    mask.pixelFormat = k1MonochromePixelFormat;
    std::vector<uint8_t> copy(data, data + size);
    for (int n = 0; err == kErrNone && n < 2; ++n) {
        CodecDecompressParams p{};
        CodecCapabilities caps{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(copy.data());
        p.bufferSize = static_cast<int32_t>(copy.size());
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | 0x8000 |
                           (n == 0 ? kCodecConditionFirstFrame | kCodecConditionNewDestination : 0);
        p.capabilities = &caps;
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = bounds;
        p.maskBits = &mask;
        err = ImageCodecPreDecompress(codec, &p);
        if (err == kErrNone) (void)ImageCodecBandDecompress(codec, &p);
    }
    if (codec) CloseComponent(codec);
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == 0;
    if (!ready) return 0;
    (void)DrawTwice(data, size);
    return 0;
}
