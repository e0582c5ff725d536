// libFuzzer target of the graphics importers' describers: the input, as the data of a handle reference,
// goes to every format importer in turn, which validates it, counts its images and describes each of the
// first few, with the data's offset and size and the profile; nothing may be read outside the bytes.
//
//     make fuzz
//     build/asan/fuzz/grip_describe_fuzz -max_total_time=60 fuzz/corpus/grip_describe
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/graphicsimport/still_describers.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = VistrelInitialize() == kErrNone;
    if (!started || size > (1u << 20)) return 0;
    Handle bytes = nullptr;
    if (PtrToHand(data, &bytes, static_cast<Size>(size)) != kErrNone) return 0;
    for (OSType type : {kVYJPEGFileType, kVYPNGFileType, kVYGIFFileType, kVYTIFFFileType, kVYBMPFileType,
                        kVYPhotoshopFileType, kVYSGIFileType, kVYJPEG2000FileType, kVYImageFileType,
                        kVYPhotoCDFileType, kVYPictureFileType, kVYPaintFileType, kVYTargaFileType}) {
        GraphicsImportComponent gi = nullptr;
        if (OpenADefaultComponent(kGraphicsImporterComponentType, type, &gi) != kErrNone) continue;
        Boolean valid = false;
        UInt32 count = 0;
        if (GraphicsImportSetDataHandle(gi, bytes) == kErrNone && GraphicsImportValidate(gi, &valid) == kErrNone &&
            GraphicsImportGetImageCount(gi, &count) == kErrNone) {
            for (UInt32 n = 1; n <= count && n <= 4; ++n) {
                if (GraphicsImportSetImageIndex(gi, n) != kErrNone) break;
                ImageDescriptionHandle desc = nullptr;
                if (GraphicsImportGetImageDescription(gi, &desc) == kErrNone) DisposeHandle(reinterpret_cast<Handle>(desc));
                UInt32 offset = 0, length = 0;
                if (GraphicsImportGetDataOffsetAndSize(gi, &offset, &length) == kErrNone &&
                    (offset > size || length > size - offset))
                    __builtin_trap();  // the image's data must lie in the bytes
                Handle profile = nullptr;
                GraphicsImportGetHuelinkProfile(gi, &profile);
                DisposeHandle(profile);
                Rect bounds{};
                GraphicsImportGetNaturalBounds(gi, &bounds);
            }
        }
        CloseGraphicsImporter(gi);
    }
    DisposeHandle(bytes);
    return 0;
}
