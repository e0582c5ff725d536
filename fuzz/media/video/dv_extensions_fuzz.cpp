// DV frames of any length and content read for their facts and turned into the extensions of a
// stored DV image description: byte 0 picks which extensions the description has already.
#include <cstddef>
#include <cstdint>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "media/video/dv_extensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 600001) return 0;
    DVFrameFacts facts;
    ReadDVFrameFacts(size > 1 ? data + 1 : nullptr, size - 1, &facts);

    Handle frame = NewHandle(static_cast<Size>(size - 1));
    Handle desc = NewHandleClear(86);
    if (!frame || !desc) {
        DisposeHandle(frame);
        DisposeHandle(desc);
        return 0;
    }
    if (size > 1) BlockMoveData(data + 1, *frame, static_cast<Size>(size - 1));
    auto* p = reinterpret_cast<uint8_t*>(*desc);
    StoreBE32(p, 86);
    StoreBE32(p + 4, FourCC("dvc "));
    StoreBE16(p + 32, 720);
    StoreBE16(p + 34, 480);
    StoreBE16(p + 84, 0xFFFF);
    const uint8_t have = data[0];
    const OSType types[4] = {FourCC("pasp"), FourCC("clap"), FourCC("fiel"), FourCC("colr")};
    const uint8_t bytes[4] = {8, 32, 2, 10};
    for (int i = 0; i < 4; ++i) {
        if (!(have & (1 << i))) continue;
        Handle ext = NewHandleClear(bytes[i]);
        if (ext) AddImageDescriptionExtension(desc, ext, types[i]);
        DisposeHandle(ext);
    }
    DVAddImageDescriptionExtensions(frame, desc);
    DisposeHandle(frame);
    DisposeHandle(desc);
    return 0;
}
