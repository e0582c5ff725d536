// SCGetInfo and SCSetInfo of the standard sound compression component, the settings state ('ssta')
// and the compressor lists ('avai' and the compressors the 'cvbr' and 'rcok' flags rule out).
#include <algorithm>
#include <cstring>

#include "compression/sound/std_sound_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/interfaces/sound_types.h"

namespace stdsound {

namespace {

// The rate is 16.16 fixed point: the upper half, 0xAC44, is 44100 and the lower half is a zero
// fraction.
constexpr UnsignedFixed kDefaultRate = 0xAC440000;  // 44100 Hz
// A record opens with two big-endian 32-bit words, its size and its type. The size counts these
// eight bytes too, so a two-byte value makes a record of size 10.
constexpr size_t kRecordHeader = 8;

// Zero in a field of the search description matches anything, so this finds sound compressors of
// every subtype and manufacturer.
ComponentDescription AllCompressors() {
    return {kSoundCompressorComponentType, 0, 0, 0, 0};
}

// Copies the value out byte by byte, so the caller's buffer needs no alignment but must have room
// for sizeof(T). The callers below name T explicitly, because the type deduced from an expression
// such as a conditional with an int could write too many bytes.
template <typename T>
VYStatus Put(void* info, T value) {
    std::memcpy(info, &value, sizeof value);
    return kErrNone;
}

// Reads sizeof(T) bytes in native byte order from a pointer that may be unaligned. The null check
// is the caller's.
template <typename T>
T Take(const void* info) {
    T value{};
    std::memcpy(&value, info, sizeof value);
    return value;
}

bool InstalledCompressor(OSType subtype) {
    const ComponentDescription looking{kSoundCompressorComponentType, subtype, 0, 0, 0};
    return FindNextComponent(nullptr, &looking) != nullptr;
}

// A copy of a handle's bytes (nil for nil), with the memory status.
VYStatus CopyHandle(Handle source, Handle* copy) {
    *copy = nullptr;
    if (!source) return kErrNone;
    // HandToHand replaces the handle it is given with the new copy, so it works on a local
    // variable and the source handle stays known to its owner.
    Handle h = source;
    if (VYStatus err = HandToHand(&h)) return err;
    *copy = h;
    return kErrNone;
}

// Appends the header and then the data, growing the handle twice. If the second append fails, the
// header stays behind without its data, so a caller must drop the whole state on an error, as
// GetSettingsState does.
VYStatus AppendRecord(Handle state, OSType type, const void* data, size_t size) {
    uint8_t header[kRecordHeader];
    StoreBE32(header, static_cast<UInt32>(kRecordHeader + size));
    StoreBE32(header + 4, type);
    if (VYStatus err = PtrAndHand(header, state, sizeof header)) return err;
    return size ? PtrAndHand(data, state, static_cast<Size>(size)) : kErrNone;
}

// Builds the state from the answers of SCGetInfo, not from the raw fields, so unset values are
// stored as their defaults. With no input rate and no codec settings the records take 12 + 10 + 10
// + 12 bytes and the closing zero word 4, which makes 48. On any error the owned handles are freed
// and the result stays nil.
VYStatus GetSettingsState(StdSoundGlobals* g, Handle* out) {
    *out = nullptr;
    OwnedHandle state(NewHandle(0));
    if (!state.get()) return MemErrorOr(kErrMemFull);
    UnsignedFixed rate = 0, input = 0;
    UInt16 size = 0, channels = 0;
    OSType format = 0;
    OwnedHandle wave;
    if (VYStatus err = SCGetInfo(g->self, kSCSoundSampleRateType, &rate)) return err;
    if (VYStatus err = SCGetInfo(g->self, kSCSoundInputSampleRateType, &input)) return err;
    if (VYStatus err = SCGetInfo(g->self, kSCSoundSampleSizeType, &size)) return err;
    if (VYStatus err = SCGetInfo(g->self, kSCSoundChannelCountType, &channels)) return err;
    if (VYStatus err = SCGetInfo(g->self, kSCSoundCompressionType, &format)) return err;
    if (VYStatus err = SCGetInfo(g->self, kSCCodecSettingsType, wave.out())) return err;
    uint8_t word[4];
    StoreBE32(word, rate);
    if (VYStatus err = AppendRecord(state.get(), kSCSoundSampleRateType, word, 4)) return err;
    // SCGetInfo compares the input rate with the raw description rate, which may still be 0. An
    // input rate of 44100 then comes back as it is while the output rate comes back as the default
    // 44100, so the two are compared again here and no record is written.
    if (input != 0 && input != rate) {
        StoreBE32(word, input);
        if (VYStatus err = AppendRecord(state.get(), kSCSoundInputSampleRateType, word, 4)) return err;
    }
    // The two-byte values use the first half of the word buffer, and the length 2 keeps the stale
    // second half out of the record.
    StoreBE16(word, size);
    if (VYStatus err = AppendRecord(state.get(), kSCSoundSampleSizeType, word, 2)) return err;
    StoreBE16(word, channels);
    if (VYStatus err = AppendRecord(state.get(), kSCSoundChannelCountType, word, 2)) return err;
    StoreBE32(word, format);
    if (VYStatus err = AppendRecord(state.get(), kSCSoundCompressionType, word, 4)) return err;
    if (wave.get()) {
        const Size n = GetHandleSize(wave.get());
        // Appending to the state can move memory, and the data pointer points straight into this
        // handle's block, so the block is locked for the duration of the call.
        HLock(wave.get());
        const VYStatus err = AppendRecord(state.get(), kSCCodecSettingsType, *wave.get(), static_cast<size_t>(n));
        HUnlock(wave.get());
        if (err) return err;
    }
    // A zero size word closes the list. SetSettingsState stops at it, since no real record has a
    // size below 8.
    StoreBE32(word, 0);
    if (VYStatus err = PtrAndHand(word, state.get(), 4)) return err;
    *out = state.release();
    return kErrNone;
}

// One record of a settings state applied through the component's own SCSetInfo. Only the items
// that are plain values are taken from the bytes: a handle, procedure, window or list item written
// into a state by someone else would be taken for an address.
VYStatus ApplyRecord(StdSoundGlobals* g, OSType type, const uint8_t* data, size_t size, bool* formatRejected) {
    // The data arrives in big-endian order and is turned into a native value before SCSetInfo sees
    // it. A record too short for its type is skipped without an error, and a refused value leaves
    // that setting as it was while the walk goes on.
    switch (type) {
        case kSCSoundSampleRateType:
        case kSCSoundInputSampleRateType:
        case kSCPreferenceFlagsType: {
            if (size < 4) return kErrNone;
            UInt32 value = LoadBE32(data);
            SCSetInfo(g->self, type, &value);
            return kErrNone;
        }
        case kSCSoundCompressionType: {
            if (size < 4) return kErrNone;
            OSType value = LoadBE32(data);
            // A refused format is remembered because the codec settings in the same state belong
            // to it, and their record may come later in the walk.
            if (SCSetInfo(g->self, type, &value) != kErrNone) *formatRejected = true;
            return kErrNone;
        }
        case kSCSoundSampleSizeType:
        case kSCSoundChannelCountType: {
            if (size < 2) return kErrNone;
            UInt16 value = LoadBE16(data);
            SCSetInfo(g->self, type, &value);
            return kErrNone;
        }
        case kSCAllowVariableBitRateType:
        case kSCAllowRateChangeType: {
            if (size < 1) return kErrNone;
            UInt8 value = data[0];
            SCSetInfo(g->self, type, &value);
            return kErrNone;
        }
        case kSCCodecSettingsType: {
            Handle h = nullptr;
            // The bytes are wrapped in a temporary handle because SCSetInfo expects the address of
            // a handle for this item. The handle is disposed here whatever SCSetInfo answers.
            // Failing to allocate it is the one error that ends the walk.
            if (VYStatus err = PtrToHand(data, &h, static_cast<Size>(size))) return err;
            SCSetInfo(g->self, type, &h);
            DisposeHandle(h);
            return kErrNone;
        }
        default:
            return kErrNone;
    }
}

// Starts from a cleared description and then applies the records, so a setting the state does not
// mention returns to its default instead of keeping its old value. The allow flags and the
// preference flags are not reset and change only if a record names them.
VYStatus SetSettingsState(StdSoundGlobals* g, Handle* info) {
    // The input rate is held outside the sound description, so clearing the description would not
    // reset it.
    g->inputRate = 0;
    DisposeHandle(g->settingsDescription);
    if (!(g->settingsDescription = NewClearedSoundDescription())) return MemErrorOr(kErrMemFull);
    // Without a state this is a plain reset, which also drops the caller's list of permitted
    // compressors. With a state that list is kept.
    if (!info || !*info) {
        DisposeHandle(g->compressorTypeList);
        g->compressorTypeList = nullptr;
        return kErrNone;
    }
    Handle state = *info;
    // The handle belongs to the caller, who may already have locked it, so its earlier state is
    // saved and put back instead of simply unlocking it.
    const SInt8 saved = HGetState(state);
    HLock(state);
    const size_t total = static_cast<size_t>(GetHandleSize(state));
    bool formatRejected = false;
    VYStatus result = kErrNone;
    // Each record must hold its header and lie inside the handle; the first that does not ends the walk.
    for (size_t at = 0; at + 4 <= total;) {
        const auto* p = reinterpret_cast<const uint8_t*>(*state) + at;
        const UInt32 size = LoadBE32(p);
        // The size is compared with what is left, not added to the offset, so a huge value cannot
        // wrap round. With 48 bytes in total and the walk at 44, only 4 are left, and any size of
        // 8 or more ends it.
        if (size == 0 || size < kRecordHeader || size > total - at) break;
        // A call below may move the handle's block: none does while it is locked.
        if (VYStatus err = ApplyRecord(g, LoadBE32(p + 4), p + kRecordHeader, size - kRecordHeader, &formatRejected)) {
            result = err;
            break;
        }
        at += size;
    }
    // Refusing the format has already removed the codec settings, but a later record can have
    // added them again. They are removed once more after the walk so that they do not stay beside
    // a format they were not made for.
    if (result == kErrNone && formatRejected) SCSetInfo(g->self, kSCCodecSettingsType, nullptr);
    HSetState(state, saved);
    return result;
}

// Lists the subtypes that pass both the caller's list and the two allow flags, in native byte
// order. On an error the partial list is freed and the result is nil.
VYStatus AvailableCompressors(StdSoundGlobals* g, Handle* out) {
    *out = nullptr;
    // The list of ruled-out compressors depends on the current allow flags, so it is rebuilt on
    // each request, before IsUnusableCompressor is asked.
    if (VYStatus err = buildUnusableCompressorList(g)) return err;
    OwnedHandle list;
    const ComponentDescription looking = AllCompressors();
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        if (VYStatus err = GetComponentInfo(c, &d, nullptr, nullptr, nullptr)) return err;
        const OSType subtype = d.componentSubType;
        // These two are uncompressed 16-bit samples in big-endian and little-endian order, so they
        // are not offered as compressors.
        if (subtype == kSoundFormatTwos || subtype == kSoundFormatSowt) continue;
        if (!CompressorTypeListAllows(g, subtype) || IsUnusableCompressor(g, subtype)) continue;
        // The handle is created at the first match, so a search in which nothing passes gives nil
        // and not an empty handle.
        if (!list.get() && !(list = OwnedHandle(NewHandle(0))).get()) return MemErrorOr(kErrMemFull);
        if (VYStatus err = PtrAndHand(&subtype, list.get(), sizeof subtype)) return err;
    }
    *out = list.release();
    return kErrNone;
}

}  // namespace

// No list means no restriction, whereas a list of zero length permits nothing. The count is
// rounded down, so a list of 10 bytes holds two entries and its last two bytes are ignored.
bool CompressorTypeListAllows(const StdSoundGlobals* g, OSType subtype) {
    if (!g->compressorTypeList) return true;
    const size_t count = static_cast<size_t>(GetHandleSize(g->compressorTypeList)) / sizeof(OSType);
    for (size_t i = 0; i < count; ++i)
        if (Take<OSType>(*g->compressorTypeList + i * sizeof(OSType)) == subtype) return true;
    return false;
}

// Matches by subtype alone, so one ruled-out component hides every compressor that shares its
// subtype.
bool IsUnusableCompressor(const StdSoundGlobals* g, OSType subtype) {
    if (!g->unusableCompressors) return false;
    const size_t held = static_cast<size_t>(GetHandleSize(g->unusableCompressors)) / sizeof(UnusableCompressor);
    // The count is limited both by what the handle really holds and by zero from below, so the
    // loop stays inside the block even if the two fields disagree.
    const size_t count = std::min(held, static_cast<size_t>(std::max<SInt32>(g->unusableCount, 0)));
    for (size_t i = 0; i < count; ++i)
        if (Take<UnusableCompressor>(*g->unusableCompressors + i * sizeof(UnusableCompressor)).subtype == subtype)
            return true;
    return false;
}

// Reads the public 'snfo' resources of the compressors and records those whose flags conflict with
// the allow settings. Failures are not reported: if the resources cannot be had the list stays
// nil, and a compressor whose information cannot be read is left out of it and so remains offered.
VYStatus buildUnusableCompressorList(StdSoundGlobals* g) {
    DisposeHandle(g->unusableCompressors);
    g->unusableCompressors = nullptr;
    g->unusableCount = 0;
    const ComponentDescription looking = AllCompressors();
    Handle container = nullptr;
    if (GetComponentPublicResourceList(FourCC("snfo"), 1, 0, &looking, nullptr, nullptr, &container) != kErrNone)
        return kErrNone;
    OwnedAtomContainer owned(container);
    const int16_t count = VYCountChildrenOfType(container, kParentAtomIsContainer, FourCC("comp"));
    for (int16_t i = 1; i <= count; ++i) {
        VYAtomID id = 0;
        const VYAtom comp = VYFindChildByIndex(container, kParentAtomIsContainer, FourCC("comp"), i, &id);
        if (!comp) continue;
        const VYAtom info = VYFindChildByID(container, comp, FourCC("snfo"), 1, nullptr);
        uint8_t bytes[8];
        if (!info || VYCopyAtomDataToPtr(container, info, false, sizeof bytes, bytes, nullptr) != kErrNone) continue;
        const UInt32 flags = LoadBE32(bytes + 4);
        // The variable bit rate field is compared under its mask because it must equal one
        // particular value, while the rate change flag is a plain bit test.
        const bool unusable = (!g->allowVariableBitRate &&
                               (flags & kSoundInfoVariableBitRateMask) == kSoundInfoVariableBitRate) ||
                              (!g->allowRateChange && (flags & kSoundInfoRateChange));
        if (!unusable) continue;
        // The atom's ID carries the component reference. It goes through an unsigned 32-bit type
        // first, so that an ID with its top bit set is widened with zeros and not with its sign.
        const Component component = reinterpret_cast<Component>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
        ComponentDescription d{};
        if (GetComponentInfo(component, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        const UnusableCompressor entry{d.componentSubType, component, flags};
        if (!g->unusableCompressors && !(g->unusableCompressors = NewHandle(0))) continue;
        // The count rises only after the entry is really in the handle, which keeps the two in
        // step when memory runs out.
        if (PtrAndHand(&entry, g->unusableCompressors, sizeof entry) == kErrNone) ++g->unusableCount;
    }
    return kErrNone;
}

// Answers one item by copying it into the caller's buffer, whose size must fit the item. Zero in
// the description means not set and is reported as a default: 'twos', 44100 Hz, 16 bits, 2
// channels.
VYStatus StdSound1GetInfo(StdSoundGlobals* g, OSType infoType, void* info) {
    if (!info) return kErrParam;
    SoundDescriptionHandle d = g->settingsDescription;
    switch (infoType) {
        case kSCSoundCompressionType: {
            const OSType format = DescriptionFormat(d);
            return Put<OSType>(info, format ? format : kSoundFormatTwos);
        }
        case kSCSoundSampleRateType: {
            const UnsignedFixed rate = DescriptionRate(d);
            return Put<UnsignedFixed>(info, rate ? rate : kDefaultRate);
        }
        case kSCSoundSampleSizeType: {
            const UInt16 size = DescriptionSampleSize(d);
            return Put<UInt16>(info, size ? size : 16);
        }
        case kSCSoundChannelCountType: {
            const UInt16 channels = DescriptionChannels(d);
            return Put<UInt16>(info, channels ? channels : 2);
        }
        case kSCSoundInputSampleRateType:
            // Zero tells the caller that the input rate is no different from the output rate.
            return Put<UnsignedFixed>(info, g->inputRate != DescriptionRate(d) ? g->inputRate : 0);
        case kSCCodecSettingsType:
            return Put<Handle>(info, CopyWaveExtension(d));
        case kSCSettingsStateType: {
            Handle state = nullptr;
            const VYStatus err = GetSettingsState(g, &state);
            // The handle is stored on failure too, as nil, so the caller's variable never keeps an
            // old value. The same holds for the two lists below.
            Put<Handle>(info, state);
            return err;
        }
        case kSCCodecTypeListType: {
            Handle copy = nullptr;
            const VYStatus err = CopyHandle(g->compressorTypeList, &copy);
            Put<Handle>(info, copy);
            return err;
        }
        case kSCAvailableCompressorListType: {
            Handle list = nullptr;
            const VYStatus err = AvailableCompressors(g, &list);
            Put<Handle>(info, list);
            return err;
        }
        case kSCAllowVariableBitRateType:
            return Put<UInt8>(info, g->allowVariableBitRate);
        case kSCAllowRateChangeType:
            return Put<UInt8>(info, g->allowRateChange);
        case kSCPreferenceFlagsType:
            return Put<UInt32>(info, g->preferenceFlags);
        case kSCExtendedProcsType:
            return Put<SCExtendedProcs>(info, g->extendedProcs);
        case kSCSheetInfoType:
            return Put<SCSheetInfo>(info, g->sheetInfo);
        default:
            return kErrSCNoSettingsItem;
    }
}

VYStatus StdSound1SetInfo(StdSoundGlobals* g, OSType infoType, void* info) {
    // Fetched anew on each call, because applying a settings state replaces this handle and then
    // calls back in here for each record.
    SoundDescriptionHandle d = g->settingsDescription;
    switch (infoType) {
        case kSCSoundCompressionType: {
            if (!info) return kErrParam;
            OSType format = Take<OSType>(info);
            // Both names for uncompressed sound are stored as one, so the tests below need to
            // handle only the raw format.
            if (format == kSoundFormatNone) format = kSoundFormatRaw;
            // With compression unavailable only the raw format is accepted. Otherwise a format
            // needs an installed compressor, except raw and 0, which stands for not set. A refusal
            // keeps the earlier format but removes the codec settings.
            if (!g->compressionAvailable) {
                if (format != kSoundFormatRaw) {
                    SetWaveExtension(d, nullptr);
                    return kErrParam;
                }
            } else if (format != 0 && format != kSoundFormatRaw && !InstalledCompressor(format)) {
                SetWaveExtension(d, nullptr);
                return kErrCantFindHandler;
            }
            SetDescriptionFormat(d, format);
            return kErrNone;
        }
        case kSCSoundSampleRateType:
            if (!info) return kErrParam;
            SetDescriptionRate(d, Take<UnsignedFixed>(info));
            return kErrNone;
        case kSCSoundSampleSizeType: {
            if (!info) return kErrParam;
            const UInt16 size = Take<UInt16>(info);
            // Zero is accepted and clears the setting, after which SCGetInfo reports 16. Channels
            // below work alike: 0 is stored and read back as 2.
            if (size != 0 && size != 8 && size != 16) return kErrParam;
            SetDescriptionSampleSize(d, size);
            return kErrNone;
        }
        case kSCSoundChannelCountType: {
            if (!info) return kErrParam;
            const UInt16 channels = Take<UInt16>(info);
            if (channels > 2) return kErrParam;
            SetDescriptionChannels(d, channels);
            return kErrNone;
        }
        case kSCSoundInputSampleRateType:
            if (!info) return kErrParam;
            g->inputRate = Take<UnsignedFixed>(info);
            return kErrNone;
        case kSCCodecSettingsType: {
            const Handle wave = info ? Take<Handle>(info) : nullptr;
            // The old extension goes first so that there is never more than one. Finding none to
            // remove is no error, and a null pointer or a nil handle stops after the removal.
            const VYStatus removed = RemoveSoundDescriptionExtension(d, kSoundExtensionWave);
            if (removed != kErrNone && removed != kErrAtomNotFound) return removed;
            if (!wave) return kErrNone;
            return AddSoundDescriptionExtension(d, wave, kSoundExtensionWave);
        }
        case kSCSettingsStateType:
            return SetSettingsState(g, static_cast<Handle*>(info));
        case kSCCodecTypeListType: {
            // The old list is gone before the copy is made, so if copying fails the list is nil
            // and every compressor is permitted. The component keeps its own copy, and the caller
            // still owns the handle passed in.
            DisposeHandle(g->compressorTypeList);
            g->compressorTypeList = nullptr;
            if (!info) return kErrNone;
            return CopyHandle(Take<Handle>(info), &g->compressorTypeList);
        }
        case kSCAllowVariableBitRateType:
            g->allowVariableBitRate = info ? Take<UInt8>(info) : 0;
            return kErrNone;
        case kSCAllowRateChangeType:
            g->allowRateChange = info ? Take<UInt8>(info) : 0;
            return kErrNone;
        case kSCPreferenceFlagsType:
            if (!info) return kErrParam;
            g->preferenceFlags = Take<UInt32>(info);
            return kErrNone;
        case kSCExtendedProcsType:
            if (!info) {
                g->extendedProcs.filterProc = nullptr;
                g->extendedProcs.hookProc = nullptr;
                g->extendedProcs.refCon = 0;
                // Clearing the first byte is enough to make the name empty, whether it is read as
                // a counted or as a terminated string.
                g->extendedProcs.customName[0] = 0;
            } else {
                g->extendedProcs = Take<SCExtendedProcs>(info);
            }
            return kErrNone;
        case kSCSheetInfoType:
            if (!info) return kErrParam;
            g->sheetInfo = Take<SCSheetInfo>(info);
            return kErrNone;
        default:
            return kErrSCNoSettingsItem;
    }
}

}  // namespace stdsound
