// libFuzzer target of the graphics exporter base's input services: the fuzzer's bytes choose a codec, a
// size, a depth, an input offset and limit, and the rest is the image data, given as a pointer, a 'hndl'
// reference and a file reference (streamed through the window); each is read at a few offsets, asked its
// depth and drawn. Nothing may be read outside the bytes.
//
//     build/asan/fuzz/export_input_fuzz -max_total_time=60 fuzz/corpus/export_input
//
// Layout: byte 0 the codec (index into kCodecs), 1-4 offset, 5-8 limit (big-endian), 9 width, 10 height,
// 11 depth, then the data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kCodecs[] = {FourCC("jpeg"), FourCC("png "), FourCC("tiff"), FourCC("raw "), FourCC("tga "),
                              FourCC("WRLE"), FourCC("8BPS"), FourCC(".SGI")};
constexpr size_t kHeader = 12;

void Exercise(ComponentInstance ex, UInt32 offset, UInt32 limit, int width, int height, size_t size) {
    GraphicsExportSetInputOffsetAndLimit(ex, offset, limit);
    UInt32 dataSize = 0;
    GraphicsExportGetInputDataSize(ex, &dataSize);
    UInt8 buffer[64];
    for (UInt32 at : {UInt32{0}, dataSize / 2, dataSize, static_cast<UInt32>(size), 0xFFFFFFF0u})
        GraphicsExportReadInputData(ex, buffer, at, sizeof buffer);
    SInt32 depth = 0;
    GraphicsExportGetInputImageDepth(ex, &depth);
    const Rect bounds{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    GWorldPtr world = nullptr;
    if (VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone) return;
    GraphicsExportDrawInputImage(ex, world, nullptr, nullptr, &bounds);
    DisposeGWorld(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = VistrelInitialize() == kErrNone;
    if (!started || size < kHeader || size > (1u << 20)) return 0;
    const OSType codec = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
    const UInt32 offset = LoadBE32(data + 1), limit = LoadBE32(data + 5);
    const int width = 1 + data[9], height = 1 + data[10];
    static const SInt16 depths[] = {1, 8, 16, 24, 32, 36, 40};
    ImageDescriptionFields f{};
    f.cType = codec;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = depths[data[11] % (sizeof depths / sizeof depths[0])];
    f.clutID = -1;
    f.dataSize = static_cast<int32_t>(size - kHeader);
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(f, &desc) != kErrNone) return 0;
    const uint8_t* image = data + kHeader;
    const size_t imageSize = size - kHeader;
    ComponentInstance ex = nullptr;
    if (OpenADefaultComponent(FourCC("grex"), FourCC("base"), &ex) == kErrNone) {
        // Pointer (the copy is exactly the image's bytes, so the sanitizer sees any read past them).
        Ptr copy = imageSize ? NewPtr(static_cast<Size>(imageSize)) : nullptr;
        if (copy != nullptr) {
            std::memcpy(copy, image, imageSize);
            if (GraphicsExportSetInputPtr(ex, copy, static_cast<UInt32>(imageSize), desc) == kErrNone)
                Exercise(ex, offset, limit, width, height, imageSize);
        }
        // Handle.
        Handle h = nullptr;
        if (PtrToHand(image, &h, static_cast<Size>(imageSize)) == kErrNone) {
            if (GraphicsExportSetInputHandle(ex, h, desc) == kErrNone) Exercise(ex, offset, limit, width, height, imageSize);
        }
        // File, streamed through the window.
        static const std::string path = "/tmp/export_input_fuzz." + std::to_string(getpid());
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(image, 1, imageSize, file);
            std::fclose(file);
            FSRef ref{};
            FSSpec spec{};
            if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == kErrNone &&
                FSMakeFSSpecFromRef(&ref, &spec) == kErrNone && GraphicsExportSetInputFile(ex, &spec, desc) == kErrNone)
                Exercise(ex, offset, limit, width, height, imageSize);
        }
        CloseComponent(ex);  // drops the input before the bytes go
        DisposeHandle(h);
        DisposePtr(copy);
    }
    DisposeHandle(desc);
    return 0;
}
