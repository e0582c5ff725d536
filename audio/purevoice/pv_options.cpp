/*
 * Maps between an options record, a format code and the 12 big-endian bytes a record is stored as.
 * Reading the preference looks up its name in the component's string list, fetches the bytes into
 * a temporary handle and accepts them only after checking size and format. Writing goes the same
 * way in reverse, and both functions dispose of their own handle.
 */
#include "audio/purevoice/pv_options.h"

#include "audio/purevoice/packet_layer.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/sound_preferences.h"

bool Options2Format(const tagPureVoiceOptions& options, OSType* format) {
    OSType f = options.format;
    if (!PVIsFormat(f)) return false;
    if (options.optionFlags & kPVOptionVariable) {
        // The variable step must run before the unpacked one, which works on its result: 'Hclp'
        // with only the variable flag becomes 'Qclh' here and 'Hclf' below.
        if (f == kPVFormatFclp)
            f = kPVFormatQclp;
        else if (f == kPVFormatHclp)
            f = kPVFormatQclh;
    }
    if (!(options.optionFlags & kPVOptionPacked)) {
        if (f == kPVFormatQclp)
            f = kPVFormatQclf;
        else if (f == kPVFormatQcls)
            f = kPVFormatQclv;
        else if (f == kPVFormatQclh)
            f = kPVFormatHclf;
    }
    if (format) *format = f;
    return true;
}

tagPureVoiceOptions Format2Options(OSType format, UInt32 flags) {
    // Both mapped flags are dropped first, so stale ones from the caller cannot contradict the
    // format; the branches set them again as needed.
    tagPureVoiceOptions o{kPVOptionsRecordSize, format, flags & ~(kPVOptionVariable | kPVOptionPacked)};
    if (format == kPVFormatQclh) {
        o.format = kPVFormatHclp;
        o.optionFlags |= kPVOptionVariable | kPVOptionPacked;
    } else if (format == kPVFormatHclf) {
        o.format = kPVFormatHclp;
        o.optionFlags |= kPVOptionVariable;
    } else if (format == kPVFormatQclp || format == kPVFormatQcls) {
        o.optionFlags |= kPVOptionPacked;
    }
    return o;
}

tagPureVoiceOptions LoadPureVoiceOptions(const UInt8* stored) {
    return {LoadBE32(stored), LoadBE32(stored + 4), LoadBE32(stored + 8)};
}

void StorePureVoiceOptions(const tagPureVoiceOptions& o, UInt8* stored) {
    StoreBE32(stored, o.recordSize);
    StoreBE32(stored + 4, o.format);
    StoreBE32(stored + 8, o.optionFlags);
}

namespace {

bool PreferenceName(ComponentInstance self, Str255 name) {
    name[0] = 0;
    // An empty name counts as no name, so no preference is ever read or written under one.
    return GetComponentIndString(self, name, kPVStringListID, kPVPreferenceNameIndex) == kErrNone && name[0] > 0;
}

}  // namespace

bool ReadPureVoicePreference(ComponentInstance self, tagPureVoiceOptions* options) {
    if (SndSoundManagerVersion() < 0x03000000) return false;
    Str255 name;
    if (!PreferenceName(self, name)) return false;
    Handle h = NewHandle(0);
    if (!h) return false;
    bool ok = false;
    // The size is checked before loading, because LoadPureVoiceOptions reads 12 bytes without a
    // length.
    if (GetSoundPreference(kPVPreferenceType, name, h) == kErrNone && GetHandleSize(h) >= 12) {
        const tagPureVoiceOptions o = LoadPureVoiceOptions(reinterpret_cast<const UInt8*>(*h));
        if (o.recordSize >= kPVOptionsRecordSize && PVIsFormat(o.format)) {
            if (options) *options = o;
            ok = true;
        }
    }
    DisposeHandle(h);
    return ok;
}

VYStatus WritePureVoicePreference(ComponentInstance self, const tagPureVoiceOptions& options) {
    Str255 name;
    if (!PreferenceName(self, name)) return kErrResNotFound;
    Handle h = NewHandle(12);
    if (!h) return MemErrorOr(kErrMemFull);
    StorePureVoiceOptions(options, reinterpret_cast<UInt8*>(*h));
    const VYStatus err = SetSoundPreference(kPVPreferenceType, name, h);
    DisposeHandle(h);
    return err;
}
