// The lists the video settings dialog shows: the installed compressors sorted by name, and for the
// chosen one the depths it compresses from with the index of each depth's name.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "compression/image/legacy_codecs.h"
#include "compression/video/std_video_internal.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/text_utils.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/imagecodec_glue.h"

namespace stdvideo {

namespace {

// Gathers a record from each listable image compressor, filters the records and sorts them by
// name, and separately turns a compressor's format flags into depths with name indexes.
// stdVideo_BuildCodecInfoList calls stdVideo_GetCodecInfoList, which has doGetCodecInfo fetch the
// records into an atom container and makes one fixed-size entry from each record it keeps. The
// finished list is a handle the caller owns and gives back through stdVideo_DisposeCodecInfoList.
// An entry's formatFlags is the input for stdVideo_GetCodecDepthList, whose arrays the caller
// frees.
constexpr OSType kCodecInfoResource = FourCC("cdci");
constexpr OSType kCodecOptionsResource = FourCC("ccop");
constexpr OSType kComponentListAtom = FourCC("comp");
// Components the host marks as not to be listed.
constexpr UInt32 kHiddenComponentFlag = 0x20000000;

// Zero subtype and manufacturer match any. The flag value is 0 while its mask holds the hidden
// bit, so only components with that bit clear are found.
ComponentDescription AllCompressors() {
    return {kImageCompressorComponentType, 0, 0, 0, kHiddenComponentFlag};
}

// A null or empty filter admits every type. Types are read in native byte order, and a trailing
// part shorter than 4 bytes is ignored: 10 bytes hold 2 types.
bool TypeAllowed(Handle filter, OSType type) {
    const size_t count = filter && *filter ? static_cast<size_t>(GetHandleSize(filter)) / 4 : 0;
    if (count == 0) return true;
    for (size_t i = 0; i < count; ++i) {
        OSType t;
        std::memcpy(&t, *filter + 4 * i, 4);
        if (t == type) return true;
    }
    return false;
}

// Searches all unhidden compressors, not just those that pass the caller's filter, so a subtype
// can count as shared though the other component is never listed.
bool SubtypeShared(Component component, OSType subtype) {
    const ComponentDescription looking = AllCompressors();
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        if (c == component) continue;
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) == kErrNone && d.componentSubType == subtype)
            return true;
    }
    return false;
}

// The first word of the public 'ccop' resource; 0 without one, or with one too short for it.
uint32_t OptionsWord(Component component) {
    Handle resource = nullptr;
    if (GetComponentPublicResource(component, kCodecOptionsResource, 1, &resource) != kErrNone || !resource)
        return 0;
    const uint32_t word = GetHandleSize(resource) >= 4 ? LoadBE32(*resource) : 0;
    DisposeHandle(resource);
    return word;
}

// Copies a Pascal string and cuts its length byte to what was really copied: with 5 bytes
// available and a length byte of 9, the length becomes 4. Unused bytes stay zero.
void CopyName(uint8_t name[32], const uint8_t* source, size_t available) {
    std::memset(name, 0, 32);
    if (available == 0) return;
    const size_t n = std::min<size_t>(available, 32);
    std::memcpy(name, source, n);
    uint8_t length = name[0];
    if (length > 31) length = 31;
    if (length > n - 1) length = static_cast<uint8_t>(n - 1);
    name[0] = length;
}

// Frees what the entries own but not the list itself, so it has to run while the list is still
// valid.
void DisposeEntries(Handle list) {
    const size_t count = CodecInfoListCount(list);
    for (size_t i = 0; i < count; ++i) {
        StdVideoCodecInfoEntry e;
        std::memcpy(&e, *list + i * sizeof e, sizeof e);
        DisposeHandle(e.extra);
    }
}

}  // namespace

// Failures return kErrNone with a null resource, so one compressor that cannot open or answer does
// not end the whole collection.
VYStatus doGetCodecInfo(Component component, OSType, SInt16, void*, Handle* resource) {
    *resource = nullptr;
    ComponentInstance codec = nullptr;
    if (OpenAComponent(component, &codec) != kErrNone || !codec) return kErrNone;
    CodecInfo info{};
    const VYStatus got = ImageCodecGetCodecInfo(codec, &info);
    CloseComponent(codec);
    if (got != kErrNone) return kErrNone;  // skipped: no record to list
    return PtrToHand(info.bytes, resource, static_cast<Size>(sizeof info.bytes));
}

// Leaves the list in the order of the container. On an error *out stays null and the owned handles
// clean up; a compressor that fails a check is skipped without an error.
VYStatus stdVideo_GetCodecInfoList(ComponentInstance settings, Handle typeFilter, StdVideoCodecInfoList* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    const bool legacyEnabled = StdCmp_AreLegacyCodecsEnabled();
    OwnedHandle list(NewHandle(0));
    if (!list.get()) return MemErrorOr(kErrMemFull);
    OwnedHandle name(NewHandle(0));
    if (!name.get()) return MemErrorOr(kErrMemFull);
    const ComponentDescription looking = AllCompressors();
    Handle container = nullptr;
    if (VYStatus err = GetComponentPublicResourceList(kCodecInfoResource, 1, 0, &looking, doGetCodecInfo, nullptr,
                                                      &container)) {
        return err;
    }
    OwnedAtomContainer components(container);
    const int16_t count = VYCountChildrenOfType(container, kParentAtomIsContainer, kComponentListAtom);
    for (int16_t i = 1; i <= count; ++i) {
        VYAtomID id = 0;
        const VYAtom atom = VYFindChildByIndex(container, kParentAtomIsContainer, kComponentListAtom, i, &id);
        if (!atom) continue;
        // The atom's ID is the component reference itself. Going through uint32_t keeps an ID with
        // its top bit set from being sign-extended when pointers are wider.
        const Component component = reinterpret_cast<Component>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
        ComponentDescription d{};
        if (GetComponentInfo(component, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        if (!legacyEnabled && StdCmp_IsLegacyCodecToFilter(settings, component, kImageCompressorComponentType))
            continue;
        if (!TypeAllowed(typeFilter, d.componentSubType)) continue;
        const bool shared = SubtypeShared(component, d.componentSubType);
        const uint32_t options = OptionsWord(component);
        const VYAtom infoAtom = VYFindChildByID(container, atom, kCodecInfoResource, 1, nullptr);
        CodecInfo info{};
        if (!infoAtom ||
            VYCopyAtomDataToPtr(container, infoAtom, false, sizeof info.bytes, info.bytes, nullptr) != kErrNone)
            continue;
        StdVideoCodecInfoEntry e{};
        e.component = component;
        e.codecType = d.componentSubType;
        e.formatFlags = LoadBE32(info.bytes + kCodecInfoFormatFlags);
        e.compressFlags = LoadBE32(info.bytes + kCodecInfoCompressFlags);
        e.manufacturer = d.componentManufacturer;
        e.options = options;
        // Compressors of one subtype could carry the same type name, so those with a shared
        // subtype are listed under their component name instead.
        if (!shared) {
            CopyName(e.name, info.bytes + kCodecInfoTypeName, 32);
        } else {
            // The scratch handle is reused for each component; emptying it keeps the previous name
            // from showing up here if no new one is delivered.
            SetHandleSize(name.get(), 0);
            GetComponentInfo(component, nullptr, name.get(), nullptr, nullptr);
            const Size size = GetHandleSize(name.get());
            if (size > 0) CopyName(e.name, reinterpret_cast<const uint8_t*>(*name.get()), static_cast<size_t>(size));
        }
        PtrAndHand(&e, list.get(), static_cast<Size>(sizeof e));  // an entry that cannot be added is left out
    }
    *out = list.release();
    return kErrNone;
}

VYStatus stdVideo_BuildCodecInfoList(ComponentInstance settings, Handle typeFilter, StdVideoCodecInfoList* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    Handle list = nullptr;
    if (VYStatus err = stdVideo_GetCodecInfoList(settings, typeFilter, &list)) return err;
    const size_t count = CodecInfoListCount(list);
    // This pointer goes straight into the handle's block, so nothing in the sort may resize or
    // dispose the list.
    auto* entries = reinterpret_cast<StdVideoCodecInfoEntry*>(*list);
    // Adjacent exchanges until a pass changes nothing: names that compare equal keep their order.
    for (bool exchanged = count > 1; exchanged;) {
        exchanged = false;
        for (size_t i = 0; i + 1 < count; ++i) {
            // Case is ignored but accents count. C, A, B becomes A, B, C in the first pass, and a
            // second pass without exchanges ends the loop.
            if (RelString(entries[i].name, entries[i + 1].name, false, true) > 0) {
                std::swap(entries[i], entries[i + 1]);
                exchanged = true;
            }
        }
    }
    *out = list;
    return kErrNone;
}

void stdVideo_DisposeCodecInfoList(StdVideoCodecInfoList list) {
    if (!list) return;
    DisposeEntries(list);
    DisposeHandle(list);
}

// Any output may be null, but not all four. The outputs are written only on success, and each
// array handed out came from calloc, so the caller must free it. Flags without a known depth bit
// give a count of 0 and default 0.
VYStatus stdVideo_GetCodecDepthList(uint32_t formatFlags, Boolean includeSpecial, uint32_t** depthsOut,
                                    uint32_t** indexesOut, uint32_t* countOut, uint32_t* defaultOut) {
    if (!depthsOut && !indexesOut && !countOut && !defaultOut) return kErrParam;
    // The mask admits exactly the ten bits of kOrder. A bit added to one must be added to the
    // other, since the count sizes the arrays that the loop over kOrder fills.
    constexpr uint32_t kDepthMask = 0x77F;
    constexpr uint32_t kColourBits = 0x7E;
    const uint32_t f = formatFlags & kDepthMask;
    uint32_t count = static_cast<uint32_t>(std::popcount(f));
    // Room for "Best Depth" and the divider, which are added only when there is more than one
    // depth to choose from.
    if (includeSpecial && count > 1) count += 2;
    // At least one element is allocated, so a null result means lack of memory even when the count
    // is 0.
    auto* depths = static_cast<uint32_t*>(std::calloc(count ? count : 1, sizeof(uint32_t)));
    auto* indexes = static_cast<uint32_t*>(std::calloc(count ? count : 1, sizeof(uint32_t)));
    if (!depths || !indexes) {
        std::free(depths);
        std::free(indexes);
        return kErrMemFull;
    }
    struct Bit {
        uint32_t bit, index, depth;
    };
    // The menu's order: each grey depth after the colour depth of its size.
    constexpr Bit kOrder[] = {
        {0x1, 5, 1},    {0x100, 6, 34}, {0x2, 7, 2},   {0x200, 8, 36}, {0x4, 9, 4},
        {0x400, 10, 40}, {0x8, 11, 8},   {0x10, 12, 16}, {0x40, 13, 24}, {0x20, 14, 32},
    };
    auto depthOf = [&](uint32_t bit) {
        for (const Bit& b : kOrder)
            if (b.bit == bit) return b.depth;
        return 0u;
    };
    uint32_t defaultDepth = 0;
    const uint32_t colour = f & kColourBits, mono = f & ~kColourBits;
    if (count == 1) {
        depths[0] = depthOf(f);
        indexes[0] = colour ? 3 : 4;
        defaultDepth = colour ? depths[0] : 0;
    } else if (count > 1) {
        uint32_t n = 0;
        if (includeSpecial) {
            // The depths beside these two indexes keep the 0 from calloc.
            indexes[n++] = 1;
            indexes[n++] = 2;
        }
        // One colour and one grey depth are named simply "Color" and "Grayscale": 0x420 gives
        // depths 32 and 40 with indexes 3 and 4, and default 32.
        if (std::popcount(colour) == 1 && std::popcount(mono) == 1) {
            depths[n] = defaultDepth = depthOf(colour);
            indexes[n++] = 3;
            depths[n] = depthOf(mono);
            indexes[n++] = 4;
            count = n;
        } else {
            for (const Bit& b : kOrder) {
                if (!(f & b.bit)) continue;
                depths[n] = b.depth;
                indexes[n++] = b.index;
                // The last colour depth in table order wins: 0x68 lists 8, 24 and 32 and defaults
                // to 32. With grey depths alone the default stays 0.
                if (b.bit & kColourBits) defaultDepth = b.depth;
            }
        }
    }
    if (depthsOut) *depthsOut = depths;
    else std::free(depths);
    if (indexesOut) *indexesOut = indexes;
    else std::free(indexes);
    if (countOut) *countOut = count;
    if (defaultOut) *defaultOut = defaultDepth;
    return kErrNone;
}

}  // namespace stdvideo
