// The synthesizer's knob tables and lookups (see synth_knobs.h).
#include "music/synth/synth_knobs.h"

#include <algorithm>
#include <cstring>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

namespace music {

namespace {

constexpr const char kBuiltInName[] = "Vistrel Music Synthesizer";

SSSharedGlobals* Record(Handle globals) {
    return globals && *globals && GetHandleSize(globals) >= static_cast<Size>(sizeof(SSSharedGlobals))
               ? reinterpret_cast<SSSharedGlobals*>(*globals)
               : nullptr;
}

// The entry count a list's handle holds (its stored count, as far as the handle reaches).
int32_t ListCount(Handle list) {
    if (!list || !*list) return 0;
    const Size size = GetHandleSize(list);
    if (size < 4) return 0;
    const int32_t stored = LoadBES16(*list);
    return std::clamp<int32_t>(stored, 0, static_cast<int32_t>((size - 4) / kSSKnobEntrySize));
}

SSKnobEntry ListEntry(Handle list, int32_t position) {  // 1-based, inside ListCount
    const auto* p = reinterpret_cast<const uint8_t*>(*list) + 4 + kSSKnobEntrySize * static_cast<size_t>(position - 1);
    return {LoadBES32(p), LoadBES32(p + 4), LoadBES32(p + 8), LoadBES32(p + 12), LoadBES32(p + 16)};
}

Handle LoadDetached(OSType type, SInt16 id) {
    Handle h = Get1Resource(type, id);
    if (h) DetachResource(h);
    return h;
}

// Records the defaults and positions of one list; false when an ID outside the list's class stops it.
bool IndexList(Handle list, int32_t cls, int limit, int32_t* defaults, int32_t* positions, bool skipClass) {
    const int32_t count = ListCount(list);
    for (int32_t k = 1; k <= count; ++k) {
        const SSKnobEntry e = ListEntry(list, k);
        if (e.id <= 0) continue;
        const int32_t entryClass = e.id & static_cast<int32_t>(0xFF000000);
        if (skipClass && entryClass == kSSSkippedKnobClass) continue;
        const int32_t n = e.id & 0x00FFFFFF;
        if (entryClass != cls || n >= limit) return false;
        defaults[n] = e.defaultValue;
        positions[n] = k;
    }
    return true;
}

// The name under knob ID `id` in a 'SSks' handle, as a short string of at most 63 characters; false
// when there is none.
bool FindName(Handle names, int32_t id, UInt8 out[64]) {
    if (!names || !*names) return false;
    const Size size = GetHandleSize(names);
    if (size < 2) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*names);
    const int32_t count = LoadBES16(p);
    Size at = 2;
    for (int32_t i = 0; i < count; ++i) {
        if (size - at < 5) return false;
        const int32_t recordID = LoadBES32(p + at);
        const uint8_t length = p[at + 4];
        if (size - at - 5 < length) return false;
        if (recordID == id) {
            const uint8_t cut = std::min<uint8_t>(length, 63);
            std::memset(out, 0, 64);
            out[0] = cut;
            std::memcpy(out + 1, p + at + 5, cut);
            return true;
        }
        at += 5 + length;
    }
    return false;
}

}  // namespace

VYStatus InitializeSharedGlobals(ComponentInstance self, Handle* globals) {
    if (!globals) return kErrParam;
    if (!*globals) {
        Handle h = NewHandleClear(sizeof(SSSharedGlobals));
        if (!h) return kErrMemFull;
        HLockHi(h);
        *globals = h;
        SSSharedGlobals* g = Record(h);
        const SInt16 saved = CurResFile();
        const SInt16 file = OpenComponentResFile(self);
        if (file != kResFileNotOpened) {
            g->nameList = LoadDetached(FourCC("STR#"), kSSNameListID);
            g->instrumentKnobs = LoadDetached(kSSKnobListType, kSSInstrumentKnobsID);
            g->globalKnobs = LoadDetached(kSSKnobListType, kSSGlobalKnobsID);
            CloseComponentResFile(file);
        }
        UseResFile(saved);
    }
    SSSharedGlobals* g = Record(*globals);
    if (!g) return kErrMemFull;
    if (!g->nameList || !g->instrumentKnobs || !g->globalKnobs) return kErrMemFull;
    if (!g->parsed) {
        if (!IndexList(g->globalKnobs, kSSGlobalKnobClass, kSSGlobalKnobCount, g->globalDefault, g->globalPosition,
                       true))
            return kErrNone;  // an ID outside the class: the record stays unparsed
        std::fill(std::begin(g->instrumentDefault), std::end(g->instrumentDefault), kSSInstrumentKnobAbsent);
        if (!IndexList(g->instrumentKnobs, kSSInstrumentKnobClass, kSSInstrumentKnobCount, g->instrumentDefault,
                       g->instrumentPosition, false))
            return kErrNone;
        g->parsed = 1;
    }
    return kErrNone;
}

void DisposeSharedGlobals(Handle globals) {
    if (SSSharedGlobals* g = Record(globals)) {
        DisposeHandle(g->globalKnobs);
        DisposeHandle(g->globalNames);
        DisposeHandle(g->instrumentKnobs);
        DisposeHandle(g->instrumentNames);
        DisposeHandle(g->nameList);
    }
    DisposeHandle(globals);
}

void SharedGlobalsSynthName(Handle globals, UInt8 name[32]) {
    std::memset(name, 0, 32);
    const SSSharedGlobals* g = Record(globals);
    if (!g || !g->nameList) {
        name[0] = sizeof kBuiltInName - 1;
        std::memcpy(name + 1, kBuiltInName, sizeof kBuiltInName - 1);
        return;
    }
    const Size size = *g->nameList ? GetHandleSize(g->nameList) : 0;
    const auto* p = reinterpret_cast<const uint8_t*>(*g->nameList);
    if (size < 3 || LoadBES16(p) < 1) {
        name[0] = 1;
        name[1] = '.';
        return;
    }
    const uint8_t length = static_cast<uint8_t>(std::min<Size>({p[2], 31, size - 3}));
    name[0] = length;
    std::memcpy(name + 1, p + 3, length);
}

int32_t KnobListCount(Handle globals, bool global) {
    const SSSharedGlobals* g = Record(globals);
    if (!g) return 0;
    return ListCount(global ? g->globalKnobs : g->instrumentKnobs);
}

void loadKnobStringList(ComponentInstance self, Handle globals, bool global) {
    SSSharedGlobals* g = Record(globals);
    if (!g) return;
    Handle& names = global ? g->globalNames : g->instrumentNames;
    if (names) return;
    const SInt16 saved = CurResFile();
    const SInt16 file = OpenComponentResFile(self);
    if (file != kResFileNotOpened) {
        names = LoadDetached(kSSKnobNamesType, global ? kSSGlobalKnobsID : kSSInstrumentKnobsID);
        CloseComponentResFile(file);
    }
    UseResFile(saved);
}

VYStatus CheckKnobFromKnobList(ComponentInstance self, Handle globals, int32_t knob, int32_t* outID, bool set,
                               int32_t* value, KnobDescription* description, int32_t listFlags,
                               SSKnobEntry* outEntry) {
    if (outID) *outID = 0;
    if (description) std::memset(description->bytes, 0, sizeof description->bytes);
    const bool global = (listFlags & kSSKnobListGlobal) != 0;
    if (!global && !(listFlags & kSSKnobListInstrument)) return kErrParam;
    const SSSharedGlobals* g = Record(globals);
    if (!g) return kErrMusicBadKnob;
    Handle list = global ? g->globalKnobs : g->instrumentKnobs;
    const int32_t cls = global ? kSSGlobalKnobClass : kSSInstrumentKnobClass;
    const int limit = global ? kSSGlobalKnobCount : kSSInstrumentKnobCount;
    const int32_t count = ListCount(list);
    int32_t position = 0;
    if ((knob & static_cast<int32_t>(0xFF000000)) == cls) {
        const int32_t n = knob & 0x00FFFFFF;
        if (n >= limit) return kErrMusicBadKnob;
        position = global ? g->globalPosition[n] : g->instrumentPosition[n];
        if (position <= 0 || position > count) return kErrMusicBadKnob;
    } else {
        if (knob < 1 || knob > count) return kErrMusicBadKnob;
        position = knob;
    }
    const SSKnobEntry e = ListEntry(list, position);
    if (set && value && (*value < e.low || *value > e.high)) {
        if (!(listFlags & kSSKnobUseDefault)) return kErrMusicKnobRange;
        *value = e.defaultValue;
    }
    if (outID) *outID = std::max(e.id, 0);
    if (outEntry) *outEntry = e;
    if (description) {
        uint8_t* d = description->bytes;
        SetStoredWord(d, kKDLowValue, e.low);
        SetStoredWord(d, kKDHighValue, e.high);
        SetStoredWord(d, kKDDefaultValue, e.defaultValue);
        SetStoredWord(d, kKDFlags, e.flags);
        SetStoredWord(d, kKDKnobID, std::max(e.id, 0));
        if (listFlags & kSSKnobWithName) {
            loadKnobStringList(self, globals, global);
            g = Record(globals);
            if (!FindName(global ? g->globalNames : g->instrumentNames, e.id, d + kKDName)) {
                d[kKDName] = 1;
                d[kKDName + 1] = '.';
            }
        }
    }
    return kErrNone;
}

SInt16 KnobSettingStringsID(int32_t id) {
    switch (static_cast<uint32_t>(id)) {
        case 0x01000008: case 0x0F000001: case 0x0F00001E: case 0x0F00001F: case 0x0F000020: return -19029;
        case 0x01000009: case 0x0F000002: return -19026;
        case 0x0100000A: case 0x0F000022: return -19023;
        case 0x0100000B: case 0x0F000003: return -19025;
        case 0x0100000C: case 0x0F000004: return -19024;
        case 0x01000010: case 0x01000011: return -19022;
        case 0x0100001E: case 0x0F000005: return -19020;
        case 0x0200000A: case 0x02000016: return -19031;
        case 0x02000026: case 0x0200002D: case 0x02000034: return -19019;
        default: return 0;
    }
}

}  // namespace music
