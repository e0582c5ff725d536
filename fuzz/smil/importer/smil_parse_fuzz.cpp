// The SMIL document reader on untrusted text: the first byte picks the build context the system
// tests run against (bitrate, language, a MIME list or none), the rest is the document, read
// through a handle data reference into the records, which are then written out whole (every
// test and switch selection evaluated), timed as media element records (a track for every media
// object) and released.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "datahandlers/memory/data_ref_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "smil/importer/smil_dump.h"
#include "smil/importer/smil_parser.h"
#include "smil/importer/smil_timing.h"

namespace {

// A track ID for every media object, in document order.
void Number(smil::SMILContainer* list, SInt32 count, UInt32* next) {
    for (SInt32 i = 0; i < count; ++i) {
        smil::SMILContainer* c = &list[i];
        if (!c->body.any) continue;
        if (smil::IsSMILMediaElement(c->element)) c->body.mediaObject->trackID = (*next)++;
        else if (c->element == smil::kSMILElementPar) Number(c->body.par->children, c->body.par->childCount, next);
        else if (c->element == smil::kSMILElementSeq) Number(c->body.seq->children, c->body.seq->childCount, next);
        else if (c->element == smil::kSMILElementSwitch)
            Number(c->body.switchElement->children, c->body.switchElement->childCount, next);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 1) return 0;
    const uint8_t pick = data[0];
    Handle text = NewHandle(static_cast<Size>(size - 1));
    Handle ref = NewHandleClear(kRefAddressSize + 1);
    static const char kTypes[] = "video/mp4\0image/png\0";
    Handle types = (pick & 4) ? NewHandle(sizeof kTypes) : nullptr;
    if (text && ref) {
        std::memcpy(*text, data + 1, size - 1);
        StoreRefAddress(*ref, reinterpret_cast<RefConType>(text));
        if (types) std::memcpy(*types, kTypes, sizeof kTypes);
        smil::SMILFile* file = nullptr;
        if (smil::SMILParser_ReadFile(ref, FourCC("hndl"), pick >> 4, 0x7FFFFFFF, &file, pick & 8, nullptr) ==
            kErrNone) {
            const smil::SMILBuildContext context{(pick & 1) ? 38400 : 0x7FFFFFFF, (pick & 2) ? "fr-fr" : "en-us",
                                                 types, nullptr};
            (void)smil::DumpSMILFile(file, &context, pick & 1);
            // The timing of every object, then of a background after them.
            UInt32 next = 1;
            Number(file->containers, file->containerCount, &next);
            smil::MediaElementArray array = NewHandleClear(static_cast<Size>(next * sizeof(smil::MediaElement)));
            if (array) {
                for (UInt32 i = 0; i < next; ++i) smil::MediaElements(array)[i].trackID = static_cast<SInt32>(i + 1);
                if (smil::ProcessBodyDependencies(&context, file, array) == kErrNone)
                    smil::ProcessBackgroundDependencies(array, static_cast<SInt32>(next - 1));
                smil::DisposeMediaElementArray(array);
            }
            smil::SMILParse_DisposeSMILFile(file);
        }
    }
    DisposeHandle(types);
    DisposeHandle(ref);
    DisposeHandle(text);
    return 0;
}
