// libFuzzer target of the TIFF compressor's settings: the input is a settings container as a client hands
// it over (its 'tife', 'tifc', 'iccp', 'meta', 'exif', 'titi'/'tith' and 'jpti'/'jpth' atoms, the 'meta'
// atom a flattened user-data list). Whatever SetSettings takes, the instance then writes a small image
// through a flush procedure and an Exif block, both of which must succeed inside their buffers.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/tiff_settings /tmp/tiff_settings
//     build/asan/fuzz/tiff_settings_fuzz -max_total_time=60 /tmp/tiff_settings
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

struct Written {
    std::vector<uint8_t> file;
    int64_t position = 0;
};

VYStatus Collect(Ptr data, int32_t count, RefConType refCon) {
    auto* w = reinterpret_cast<Written*>(refCon);
    if (!data) {
        w->position += count;
        return kErrNone;
    }
    if (w->file.size() < static_cast<size_t>(w->position + count))
        w->file.resize(static_cast<size_t>(w->position + count));
    std::memcpy(w->file.data() + w->position, data, static_cast<size_t>(count));
    w->position += count;
    return kErrNone;
}

void Run(const uint8_t* data, size_t size) {
    ComponentInstance codec = nullptr;
    if (OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &codec) != kErrNone) std::abort();
    Handle settings = NewHandle(static_cast<Size>(size));
    if (!settings) std::abort();
    if (size) std::memcpy(*settings, data, size);
    const VYStatus set = ImageCodecSetSettings(codec, settings);
    DisposeHandle(settings);
    if (set == kErrNone) {
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, 9, 13};
        if (VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone) std::abort();
        auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
        std::vector<uint8_t> buffer(512);
        Written out;
        ICMFlushProcRecord flush{Collect, reinterpret_cast<RefConType>(&out)};
        const VYStatus err = FCompressImage(
            GetGWorldPixMap(world), nullptr, static_cast<int16_t>(size % 2 ? 24 : 32), 512, FourCC("tiff"),
            reinterpret_cast<CompressorComponent>(codec), nullptr, 0, static_cast<int32_t>(buffer.size()),
            &flush, nullptr, desc, reinterpret_cast<Ptr>(buffer.data()));
        if (err != kErrNone) std::abort();
        Handle block = nullptr;
        if (VYTIFFBuildExifDirectory(codec, desc, &block) != kErrNone || !block) std::abort();
        DisposeHandle(block);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        DisposeGWorld(world);
    }
    CloseComponent(codec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) std::abort();
    if (size > 1 << 16) return 0;
    Run(data, size);
    return 0;
}
