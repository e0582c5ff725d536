/*
 * Builds the answers that both sound components give alike and parses 'wave' atom lists handed to
 * them. Each builder allocates a new handle and passes it out only on success, so a failed call
 * leaves the output as it was. The reader accepts the layout that PVNewWaveAtoms writes, and steps
 * over other atoms between 'frma' and the options.
 */
#include "audio/purevoice/pv_shell.h"

#include <cstring>
#include <iterator>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

VYStatus PVComponentName(ComponentInstance self, void* info) {
    if (!info) return kErrParam;
    Handle h = nullptr;
    if (GetComponentResource(self, FourCC("STR#"), kPVStringListID, &h) != kErrNone || !h)
        return kErrResNotFound;
    *static_cast<Handle*>(info) = h;
    return kErrNone;
}

VYStatus PVNewFormatList(PVSoundInfoList* list) {
    Handle h = NewHandle(sizeof kPVListedFormats);
    if (!h) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, kPVListedFormats, sizeof kPVListedFormats);
    list->count = static_cast<SInt16>(std::size(kPVListedFormats));
    list->infoHandle = h;
    return kErrNone;
}

VYStatus PVNewWaveAtoms(const tagPureVoiceOptions& options, Handle* out) {
    // 40 bytes are the 12 of 'frma', the 20 of the options atom and the 8 of the terminator.
    Handle h = NewHandleClear(40);
    if (!h) return MemErrorOr(kErrMemFull);
    auto* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, 12);
    StoreBE32(p + 4, FourCC("frma"));
    StoreBE32(p + 8, kPVFormatQclp);
    StoreBE32(p + 12, 20);
    StoreBE32(p + 16, kPVFormatQclp);
    StorePureVoiceOptions(options, p + 20);
    StoreBE32(p + 32, 8);
    StoreBE32(p + 36, 0);
    *out = h;
    return kErrNone;
}

VYStatus PVReadWaveOptions(const void* info, PVWaveOptions* kind, tagPureVoiceOptions* options) {
    if (!info) return kErrParam;
    const auto* at = static_cast<const UInt8*>(info);
    const UInt32 first = LoadBE32(at);
    if (first < 12 || LoadBE32(at + 4) != FourCC("frma")) return kErrParam;
    if (LoadBE32(at + 8) != kPVFormatQclp) {
        *kind = PVWaveOptions::kForeign;
        return kErrNone;
    }
    *kind = PVWaveOptions::kNone;
    if (first > kMaxWaveAtomBytes) return kErrParam;
    size_t offset = first;
    while (offset + 8 <= kMaxWaveAtomBytes) {
        const UInt32 size = LoadBE32(at + offset);
        const OSType type = LoadBE32(at + offset + 4);
        // This ends the walk at the terminator, and a size below 8 can never stall it by failing
        // to move offset on.
        if (size < 8 || type == 0) return kErrNone;
        if (size > kMaxWaveAtomBytes - offset) return kErrParam;
        // 20 is the 8-byte atom header plus the 12-byte record; a shorter 'Qclp' atom is stepped
        // over.
        if (size >= 20 && type == kPVFormatQclp) {
            *options = LoadPureVoiceOptions(at + offset + 8);
            *kind = PVWaveOptions::kFound;
            return kErrNone;
        }
        offset += size;
    }
    return kErrNone;
}
