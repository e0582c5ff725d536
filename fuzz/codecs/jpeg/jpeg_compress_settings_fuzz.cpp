// libFuzzer target of the JPEG compressor's two parsers of outside bytes: its settings containers and
// the Motion-JPEG frames it combines fields from. The first byte chooses:
//   0-127: the rest is a settings container given to a 'jpeg' (even) or 'mjpa' (odd) compressor,
//          which then reports its settings, their text, and compresses a small picture with them;
//   128-255: the rest is a frame of 'mjpa' (even) or 'mjpb' (odd) data, in a block of its own size,
//          whose fields are combined by the flag byte that follows the choice byte.
//
//     make fuzz
//     python3 fuzz/make_jpeg_compress_settings_corpus.py
//     build/asan/fuzz/jpeg_compress_settings_fuzz -max_total_time=60 fuzz/corpus/jpeg_compress_settings
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

ComponentInstance Open(OSType type) {
    ComponentInstance ci = nullptr;
    return OpenADefaultComponent(FourCC("imco"), type, &ci) == kErrNone ? ci : nullptr;
}

void Settings(OSType type, const uint8_t* data, size_t size) {
    ComponentInstance ci = Open(type);
    if (ci == nullptr) return;
    Handle settings = NewHandle(static_cast<Size>(size));
    if (settings != nullptr) {
        if (size > 0) std::memcpy(*settings, data, size);
        (void)ImageCodecSetSettings(ci, settings);
        (void)ImageCodecGetSettings(ci, settings);
        Handle text = nullptr;
        if (ImageCodecGetSettingsAsText(ci, &text) == kErrNone) DisposeHandle(text);
        DisposeHandle(settings);
    }
    // A 24 x 17 picture with whatever tables and metadata the settings left.
    std::vector<uint8_t> pixels(24 * 17 * 4, 0x80);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 17, 24};
    if (VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                           reinterpret_cast<Ptr>(pixels.data()), 24 * 4) == kErrNone) {
        int32_t max = 0;
        if (ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(world), &bounds, 32, 512, &max) == kErrNone &&
            max > 0 && max < (1 << 22)) {
            std::vector<uint8_t> out(static_cast<size_t>(max));
            Handle desc = NewHandle(0);
            (void)FCompressImage(GetGWorldPixMap(world), nullptr, 32, 512, type,
                                 reinterpret_cast<CompressorComponent>(ci), nullptr, 0, max, nullptr, nullptr,
                                 desc, reinterpret_cast<Ptr>(out.data()));
            DisposeHandle(desc);
        }
        DisposeGWorld(world);
    }
    CloseComponent(ci);
}

Handle Description(OSType type) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.width = 32;
    f.height = 32;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    return NewImageDescription(f, &desc) == kErrNone ? desc : nullptr;
}

void Combine(OSType type, int32_t flags, const uint8_t* data, size_t size) {
    ComponentInstance ci = Open(type);
    Handle desc = Description(type);
    if (ci != nullptr && desc != nullptr) {
        // The frame in a block of exactly its size, so that a read past it is caught; the output as big
        // as both inputs.
        std::unique_ptr<uint8_t[]> frame(new uint8_t[size > 0 ? size : 1]);
        if (size > 0) std::memcpy(frame.get(), data, size);
        std::unique_ptr<uint8_t[]> out(new uint8_t[2 * size + 1]);
        int32_t outSize = 0;
        (void)ImageCodecExtractAndCombineFields(ci, flags, frame.get(), static_cast<int32_t>(size), desc,
                                                frame.get(), static_cast<int32_t>(size), desc, out.get(),
                                                &outSize, desc);
    }
    DisposeHandle(desc);
    CloseComponent(ci);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 2) return 0;
    const uint8_t choice = data[0];
    if (choice < 128) {
        Settings(choice & 1 ? FourCC("mjpa") : FourCC("jpeg"), data + 1, size - 1);
    } else {
        Combine(choice & 1 ? FourCC("mjpb") : FourCC("mjpa"), data[1], data + 2, size - 2);
    }
    return 0;
}
