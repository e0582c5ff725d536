// The PNG compressor's settings: the settings atom container ('ilac', 'pngf', 'iccp' under the root
// 'sean'), their text, and the settings panel.
#include <cstring>

#include "codecs/common/codec_settings.h"
#include "codecs/image/png/png_compress_routines.h"
#include "codecs/image/png/png_compressor.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Turns the compressor's interlace, filter and colour profile settings into an atom container and
// back, and into text lines for display. PNG_CSetSettings passes a container through
// extractPNGSettings, which checks the root type and takes over the values it accepts;
// PNG_CGetSettings writes the same three atoms from the globals. PNG_CGetSettingsAsText joins
// indexed strings with substituteAndAppend. The globals are the state these calls share.
constexpr OSType kSettingsRoot = FourCC("sean");

// Takes the five PNG row filter types, 0 to 4, and the two named choices. A stored value refused
// here leaves the caller's filter unchanged.
bool FilterAccepted(OSType v) {
    return v <= 4 || v == kPNGFilterBest || v == kPNGFilterAdaptive;
}

}  // namespace

// Both strings carry their length in byte 0. The longest result is 253 kept bytes, 255 substituted
// ones and the closing return, 509 in all, which fits the 512-byte buffer.
VYStatus substituteAndAppend(const unsigned char* string, const unsigned char* substitute, Handle text) {
    unsigned char out[256 + 256];
    size_t n = 0;
    const size_t length = string[0];
    size_t i = 0;
    bool replaced = !substitute;
    while (i < length) {
        // Only the first "^0" is replaced, and not one at the very start of the string. In a
        // 10-byte string ending in "^0" the match comes at i = 8, the last index where both
        // characters lie inside.
        if (!replaced && i >= 1 && i + 1 < length && string[1 + i] == '^' && string[2 + i] == '0') {
            std::memcpy(out + n, substitute + 1, substitute[0]);
            n += substitute[0];
            i += 2;
            replaced = true;
            continue;
        }
        out[n++] = string[1 + i++];
    }
    out[n++] = 13;
    return PtrAndHand(out, text, static_cast<Size>(n));
}

// A null or empty handle is no error and changes nothing. A missing atom or a value out of range
// keeps what the caller passed in, so callers preset their defaults.
VYStatus extractPNGSettings(Handle settings, uint32_t* interlace, OSType* filter, Handle* profile) {
    if (!settings || GetHandleSize(settings) == 0) return kErrNone;
    // Bytes 16 to 19 are the root atom's type: a handle of fewer than 20 bytes cannot name it.
    if (GetHandleSize(settings) < 20 ||
        LoadBE32(reinterpret_cast<const uint8_t*>(*settings) + 16) != kSettingsRoot)
        return kErrParam;
    if (interlace) {
        const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("ilac"), 1, nullptr);
        uint8_t value[4];
        if (atom && VYCopyAtomDataToPtr(settings, atom, false, 4, value, nullptr) == kErrNone) {
            const uint32_t v = LoadBE32(value);
            if (v <= 1) *interlace = v;
        }
    }
    if (filter) {
        const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("pngf"), 1, nullptr);
        uint8_t value[4];
        if (atom && VYCopyAtomDataToPtr(settings, atom, false, 4, value, nullptr) == kErrNone) {
            const OSType v = LoadBE32(value);
            if (FilterAccepted(v)) *filter = v;
        }
    }
    if (profile) {
        const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("iccp"), 1, nullptr);
        if (atom) {
            int32_t size = 0;
            Ptr data = nullptr;
            // Only the size is used from this call; the bytes are copied into a new handle below.
            if (VYStatus err = VYGetAtomDataPtr(settings, atom, &size, &data)) return err;
            Handle copy = nullptr;
            if (size > 0) {
                copy = NewHandle(size);
                if (!copy) return MemErrorOr(kErrMemFull);
                if (VYStatus err = VYCopyAtomDataToHandle(settings, atom, copy)) {
                    DisposeHandle(copy);
                    return err;
                }
            }
            // The old profile goes only once the copy has succeeded, so a failure above keeps it.
            // An atom without data clears the profile to null.
            if (*profile) DisposeHandle(*profile);
            *profile = copy;
        }
    }
    return kErrNone;
}

VYStatus PNG_CGetSettings(PNGCompressorGlobals* g, Handle settings) {
    if (!settings) return kErrParam;
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    uint8_t value[4];
    if (err == kErrNone) {
        StoreBE32(value, g->interlace);
        err = VYInsertChild(container, kParentAtomIsContainer, FourCC("ilac"), 1, 0, 4, value, nullptr);
    }
    if (err == kErrNone) {
        StoreBE32(value, g->filterSetting);
        err = VYInsertChild(container, kParentAtomIsContainer, FourCC("pngf"), 1, 0, 4, value, nullptr);
    }
    if (err == kErrNone && g->colorProfile)
        err = InsertHandleSetting(container, FourCC("iccp"), g->colorProfile);
    return HandOverSettings(container, settings, err);
}

VYStatus PNG_CSetSettings(PNGCompressorGlobals* g, Handle settings) {
    if (!settings) return kErrNone;
    // Locals take the new values, so an error from the profile step, the last one in the
    // extraction, leaves the globals as they were.
    uint32_t interlace = g->interlace;
    OSType filter = g->filterSetting;
    if (VYStatus err = extractPNGSettings(settings, &interlace, &filter, &g->colorProfile)) return err;
    g->interlace = interlace;
    g->filterSetting = filter;
    return kErrNone;
}

VYStatus PNG_CGetSettingsAsText(PNGCompressorGlobals* g, Handle* text) {
    if (!text) return kErrParam;
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    *text = h;
    Str255 line{}, name{};
    VYStatus err = GetComponentIndString(g->self, line, kPNGSettingsStringsID, g->interlace == 0 ? 1 : 2);
    if (err == kErrNone) err = substituteAndAppend(line, nullptr, h);
    // Strings 6 to 10 name filter types 0 to 4, 5 the adaptive choice and 4 whatever is left.
    int16_t nameIndex = 4;
    if (g->filterSetting == kPNGFilterAdaptive) nameIndex = 5;
    if (g->filterSetting <= 4) nameIndex = static_cast<int16_t>(6 + g->filterSetting);
    if (err == kErrNone) err = GetComponentIndString(g->self, line, kPNGSettingsStringsID, 3);
    if (err == kErrNone) err = GetComponentIndString(g->self, name, kPNGSettingsStringsID, nameIndex);
    if (err == kErrNone) err = substituteAndAppend(line, name, h);
    if (err) {
        DisposeHandle(h);
        *text = nullptr;
    }
    return err;
}
