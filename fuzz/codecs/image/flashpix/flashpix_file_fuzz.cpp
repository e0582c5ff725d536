// libFuzzer target of the FlashPix importer and decompressor: the input is a whole file, handed to the
// importer ('grip'/'FPix') in a handle, validated, described, its metadata read, and its current image drawn
// into a 256 x 256 world (through the generic importer, the host's decompression and the FlashPix
// decompressor), once for image 1 and once for the last image. Seeds: the view fixtures of
// tests/data/flashpix/ (make_views.py).
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/fpx && cp tests/data/flashpix/view_*.fpx /tmp/fpx
//     build/asan/fuzz/flashpix_file_fuzz -max_total_time=60 /tmp/fpx
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_importer.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    ComponentInstance gi = nullptr;
    if (OpenADefaultComponent(kGraphicsImporterComponentType, kVYFPXFileType, &gi) != kErrNone) return 0;
    Handle h = NewHandle(static_cast<Size>(size));
    if (h == nullptr) {
        CloseComponent(gi);
        return 0;
    }
    if (size) std::memcpy(*h, data, size);
    static GWorldPtr world = [] {
        GWorldPtr w = nullptr;
        const Rect bounds{0, 0, 256, 256};
        NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0);
        return w;
    }();
    Boolean valid = 0;
    if (GraphicsImportSetDataHandle(gi, h) == kErrNone && GraphicsImportValidate(gi, &valid) == kErrNone && valid) {
        UserData ud = nullptr;
        if (NewUserData(&ud) == kErrNone) {
            GraphicsImportGetMetaData(gi, ud);
            DisposeUserData(ud);
        }
        UInt32 count = 0;
        GraphicsImportGetImageCount(gi, &count);
        for (UInt32 index : {UInt32{1}, count}) {
            if (index < 1 || GraphicsImportSetImageIndex(gi, index) != kErrNone) continue;
            ImageDescriptionHandle desc = nullptr;
            if (GraphicsImportGetImageDescription(gi, &desc) == kErrNone) DisposeHandle(reinterpret_cast<Handle>(desc));
            Handle profile = nullptr;
            if (GraphicsImportGetHuelinkProfile(gi, &profile) == kErrNone) DisposeHandle(profile);
            MatrixRecord m;
            GraphicsImportGetDefaultMatrix(gi, &m);
            Rect r{};
            GraphicsImportGetDefaultSourceRect(gi, &r);
            if (world && GraphicsImportSetGWorld(gi, world, nullptr) == kErrNone) {
                // Drawn at the world's size: the decompressor picks the resolution for it.
                const Rect dest{0, 0, 256, 256};
                GraphicsImportSetBoundsRect(gi, &dest);
                GraphicsImportDraw(gi);
            }
        }
    }
    CloseComponent(gi);
    DisposeHandle(h);
    return 0;
}
