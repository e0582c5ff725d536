// Hostile top-level atom sequences through SpitMP4_FinishFileAtoms on the handle data handler: the
// file is the input's bytes in a handle of exactly that size (the rewriting writes only inside atoms
// whose headers it read). The first byte picks the brand row; the rest is the file. Seeds: the heads
// of the MPEG-4 fixtures (make_seeds.sh in the corpus folder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_finish.h"
#include "host/components/components.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) std::abort();
    if (size < 1 || size > (1u << 20)) return 0;
    const MP4FileTypeAtomInfo* info = &gMP4FileTypeAtomInfoList[data[0] % kMP4MediaBrandModeCount];
    Handle file = NewHandle(static_cast<Size>(size - 1));
    if (!file) return 0;
    if (size > 1) std::memcpy(*file, data + 1, size - 1);
    Handle ref = NewHandle(sizeof(Handle));
    std::memcpy(*ref, &file, sizeof(Handle));
    Component c = GetDataHandler(ref, kHandleDataRefType, kDataHCanWrite);
    DataHandler dh = nullptr;
    if (c && OpenAComponent(c, &dh) == kErrNone) {
        if (DataHSetDataRef(dh, ref) == kErrNone && DataHOpenForWrite(dh) == kErrNone) {
            (void)SpitMP4_FinishFileAtoms(dh, info);
            const wide location{0, 8};
            (void)SpitMP4_PatchMediaDataSize(dh, &location);
            DataHCloseForWrite(dh);
        }
        CloseComponent(dh);
    }
    if (GetHandleSize(file) != static_cast<Size>(size - 1)) std::abort();  // rewritten in place only
    DisposeHandle(ref);
    DisposeHandle(file);
    return 0;
}
