/*
 * Builds the picker's menus and the entry list behind two of them. Each fill function empties its
 * menu and writes a parallel vector in step with it, so a chosen item leads back to a device slot
 * or an entry index, with -1 where there is none. MakePickerList copies a device's instrument list
 * into a flat sequence in which a header's instruments follow it; the category menu, the
 * instrument menu and InitialPickerEntry all work by index into that sequence. Those indices
 * therefore hold only for the PickerList they were made from.
 */
#include "music/noteallocator/picker/picker_menus.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/music_types.h"

namespace music::picker {

namespace {

constexpr OSType kSoftSynthType = FourCC("ss  ");
// Name numbers that stand for a marker rather than a string; MakePickerList gives such entries the
// name "." without looking one up.
constexpr int32_t kMarkerNames[] = {-256, -512};

// Reads a length-prefixed string, cutting the length byte to limit so that a bad one cannot run
// past a short name field: with the default, a length of 200 still reads 31 characters.
std::string ShortString(const uint8_t* s, size_t limit = 31) {
    return std::string(reinterpret_cast<const char*>(s + 1), std::min<size_t>(s[0], limit));
}

std::string PickerString(const NAProcessStorage& ps, int number) {
    uint8_t s[256];
    return NAGetString(ps, number, s) ? ShortString(s, 255) : std::string();
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Inserts the text with metacharacters ignored, so a name holding '(' or ';' appears as it is
// written. Text beyond 255 bytes is cut, because the length must fit the string's first byte.
void Append(VYMenuHandle menu, const std::string& text) {
    Str255 s;
    s[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
    std::memcpy(s + 1, text.data(), s[0]);
    VYInsertMenuItemText(menu, s, CountMenuItems(menu), kMenuItemAttrIgnoreMeta, 0);
}

void AppendSeparator(VYMenuHandle menu) {
    // Unlike Append, this relies on AppendMenu interpreting metacharacters: "(-" makes a disabled
    // dividing line.
    static const uint8_t kSeparator[] = {2, '(', '-'};
    AppendMenu(menu, kSeparator);
}

uint32_t ConnectionFlags(const MusicDevice& d) {
    return LoadBE32(d.connections.bytes + kSCFlags);
}
bool IsBank(const MusicDevice& d) {
    return ConnectionFlags(d) & kSynthConnectionSoundBank;
}
OSType DeviceType(const MusicDevice& d) {
    return LoadBE32(d.description.bytes + kSDSynthesizerType);
}

std::string DeviceName(const MusicDevice& d) {
    return d.name[0] ? ShortString(d.name) : ShortString(d.description.bytes + kSDName);
}

// Null stands for a slot out of range, a missing device table and an empty slot alike, so callers
// need one test only.
const MusicDevice* DeviceAt(const NAProcessStorage& ps, int32_t slot) {
    if (slot < 0 || slot >= ps.deviceSlots || !ps.devices) return nullptr;
    return ps.devices[slot];
}

}  // namespace

bool IsKitNumber(int32_t number) {
    return number >= 16384 && number <= 16512;
}

// Works from the low seven bits, with 0 standing for the last program. Number 1 gives p = 0, the
// top bit of word 0; number 128 gives low = 0, so p = 127, the bottom bit of word 3. Number 129
// tests the same bit as 1, and 16385 tests the first bit of the drum bitmap.
bool DeviceHasInstrument(const SynthesizerDescription& description, int32_t number) {
    const size_t bitmap = number < 16384 ? kSDInstrumentBitmap : kSDDrumBitmap;
    const int32_t low = number & 0x7F;
    const int32_t p = low == 0 ? 127 : low - 1;
    const uint32_t word = LoadBE32(description.bytes + bitmap + 4 * static_cast<size_t>(p / 32));
    return (word >> (31 - p % 32)) & 1;
}

void FillDeviceMenu(const NAProcessStorage& ps, VYMenuHandle menu, const uint8_t* tone, UInt32 flags,
                    std::vector<int32_t>* slots, SInt16* selected) {
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    slots->clear();
    *selected = 1;
    if (ps.deviceCount <= 0) {
        Append(menu, PickerString(ps, kVYPickerNoDeviceString));
        SetItemStyle(menu, 1, kVYMenuItalic);
        slots->push_back(-1);
        return;
    }
    Append(menu, PickerString(ps, kVYPickerPreferredString));
    slots->push_back(-1);
    // The preferred item stays in place even when no such device exists, so that item 1 has the
    // same meaning in every menu with devices.
    if (!DeviceAt(ps, ps.preferredIndex)) {
        SetItemStyle(menu, 1, kVYMenuItalic);
        DisableMenuItem(menu, 1);
    }
    const OSType toneType = LoadBE32(tone + kTDSynthesizerType);
    const std::string toneName = ShortString(tone + kTDSynthesizerName);
    const int32_t last = std::min(ps.deviceSlots, kVYPickerDeviceSlots);
    // The first pass lists the devices that are not sound banks, the second the banks, in italics.
    // Each group puts its separator in only when its first device turns up, so an empty group
    // leaves no stray line.
    for (int pass = 0; pass < 2; ++pass) {
        bool first = true;
        for (int32_t slot = 0; slot < last; ++slot) {
            const MusicDevice* d = DeviceAt(ps, slot);
            if (!d || IsBank(*d) != (pass == 1)) continue;
            if (first) {
                AppendSeparator(menu);
                slots->push_back(-1);
                first = false;
            }
            Append(menu, DeviceName(*d));
            slots->push_back(slot);
            const SInt16 item = CountMenuItems(menu);
            if (pass == 1) SetItemStyle(menu, item, kVYMenuItalic);
            // The test for 1 makes the first match win, since a matched device always sits below
            // item 1. A tone type of 0 matches nothing and leaves the preferred item selected.
            if (*selected == 1 && toneType != 0 && DeviceType(*d) == toneType &&
                (toneType != kSoftSynthType || SameIgnoringCase(DeviceName(*d), toneName)))
                *selected = item;
        }
    }
    if (flags & kVYPickCurrentDevice) {
        for (SInt16 item = 1; item <= CountMenuItems(menu); ++item)
            if (item != *selected) DisableMenuItem(menu, item);
    }
}

VYStatus MakePickerList(NAProcessStorage& ps, int32_t slot, PickerList* out) {
    *out = PickerList{};
    if (slot < 0) slot = ps.preferredIndex;
    MusicDevice* device = const_cast<MusicDevice*>(DeviceAt(ps, slot));
    // The result is looked at only if the general list turns out to be needed; a failed load does
    // not stop a sound bank or the generic list from being used.
    const VYStatus loaded = NALoadGeneralList(ps);
    Handle source = nullptr;
    if (device) {
        const bool bank = IsBank(*device);
        out->softSynth = !bank && DeviceType(*device) == kSoftSynthType;
        const bool general =
            (LoadBE32(device->description.bytes + kSDFlags) & kSynthGeneralMIDI) || out->softSynth;
        if (general) {
            if (loaded != kErrNone) return loaded;
            source = ps.gmList;
            out->kind = PickerListKind::kGeneral;
        } else if (bank) {
            source = NADeviceInstrumentList(ps, *device);
            if (!source) return kErrMemFull;
            out->kind = PickerListKind::kDevice;
        }
    }
    // Reached without a source when the slot has no device, or when the device is neither general
    // nor a bank.
    if (!source) {
        source = ps.undefinedList;
        out->kind = PickerListKind::kGeneric;
    }
    const InstrumentInfoListHeader* h = ListHeader(source);
    if (!h) return kErrMemFull;
    out->info = h->info;
    PickerEntry none;
    none.kind = PickerEntry::kHeader;
    none.name = PickerString(ps, kVYPickerNoCategoryString);
    out->entries.push_back(none);
    const InstrumentInfoRecord* e = ListEntries(source);
    bool drums = false;
    for (int32_t i = 0; i < h->count; ++i) {
        PickerEntry entry;
        entry.number = e[i].number;
        entry.flags = e[i].flags;
        entry.infoID = e[i].infoID;
        const bool marker = std::find(std::begin(kMarkerNames), std::end(kMarkerNames), e[i].nameNumber) !=
                            std::end(kMarkerNames);
        uint8_t name[256];
        if (marker) {
            entry.kind = PickerEntry::kMarker;
            entry.name = ".";
        } else {
            // In the source list an entry numbered 0 opens a category; the entries after it belong
            // to it until the next such entry.
            entry.kind = e[i].number == 0 ? PickerEntry::kHeader : PickerEntry::kInstrument;
            entry.name =
                NAListString(h->names, e[i].nameNumber, name) ? ShortString(name, 255) : std::string();
        }
        const bool isDrum = (e[i].flags & kNAInstrumentDrumFlag) != 0;
        // Only the first drum entry gets a separator before it. It also ends the instrument run of
        // the last melodic category, as FillInstrumentMenu stops there.
        if (isDrum && !drums) {
            PickerEntry separator;
            separator.kind = PickerEntry::kSeparator;
            out->entries.push_back(separator);
            drums = true;
        }
        out->entries.push_back(entry);
    }
    return kErrNone;
}

void FillCategoryMenu(const PickerList& list, VYMenuHandle menu, std::vector<int32_t>* categories) {
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    categories->clear();
    // Instruments and markers are passed over, but i still counts them, so the stored value
    // indexes the full entry list and can be given to FillInstrumentMenu as header.
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const PickerEntry& e = list.entries[i];
        if (e.kind == PickerEntry::kHeader) {
            Append(menu, e.name.empty() ? std::string(".") : e.name);
            categories->push_back(static_cast<int32_t>(i));
        } else if (e.kind == PickerEntry::kSeparator) {
            AppendSeparator(menu);
            categories->push_back(-1);
        }
    }
}

void FillInstrumentMenu(const PickerList& list, int32_t header, const SynthesizerDescription* description,
                        UInt32 flags, bool sameKindKits, VYMenuHandle menu, std::vector<int32_t>* items) {
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    items->clear();
    // The -1 of a separator ends here too, leaving the menu and items empty.
    if (header < 0 || static_cast<size_t>(header) >= list.entries.size()) return;
    const bool drumCategory = list.entries[static_cast<size_t>(header)].flags & kNAInstrumentDrumFlag;
    const int firstItems = drumCategory ? 1 : 8;
    const bool general = list.kind == PickerListKind::kGeneral;
    int shown = 0;
    for (size_t i = static_cast<size_t>(header) + 1; i < list.entries.size(); ++i) {
        const PickerEntry& e = list.entries[i];
        if (e.kind == PickerEntry::kHeader || e.kind == PickerEntry::kSeparator) break;
        if (e.kind != PickerEntry::kInstrument) continue;
        // Tested before an instrument is added, so a category of exactly 8 gets no trailing
        // separator. With 10 melodic instruments the software synthesizer shows 8, a separator and
        // 2 more; shown then moves past 8, so the separator is not repeated.
        if (general && shown == firstItems) {
            if (!list.softSynth) break;
            AppendSeparator(menu);
            items->push_back(-1);
        }
        Append(menu, e.name);
        items->push_back(static_cast<int32_t>(i));
        ++shown;
        const SInt16 item = CountMenuItems(menu);
        if (description && !DeviceHasInstrument(*description, e.number))
            SetItemStyle(menu, item, kVYMenuItalic);
        if ((flags & kVYPickSameKind) && IsKitNumber(e.number) != sameKindKits) DisableMenuItem(menu, item);
    }
}

int32_t InitialPickerEntry(NAProcessStorage& ps, const PickerList& list, const uint8_t* tone, bool gmOnly) {
    int32_t number = ToneInstrumentNumber(tone);
    if (gmOnly) number = NAStandardNumber(ps, number);
    const std::string name = ShortString(tone + kTDInstrumentName);
    auto find = [&](int32_t n, bool byName) {
        for (size_t i = 0; i < list.entries.size(); ++i) {
            const PickerEntry& e = list.entries[i];
            if (e.kind != PickerEntry::kInstrument) continue;
            if (byName ? SameIgnoringCase(e.name, name) : e.number == n) return static_cast<int32_t>(i);
        }
        return int32_t{-1};
    };
    int32_t at = find(number, number >= 65536 && number <= 131071);
    // Folds a variation onto its base program: 130 becomes ((130 - 1) % 128) + 1 = 2, while 128
    // stays 128.
    if (at < 0 && number >= 1 && number <= 16383) at = find(((number - 1) % 128) + 1, false);
    if (at < 0) {
        for (size_t i = 0; i < list.entries.size(); ++i)
            if (list.entries[i].kind == PickerEntry::kInstrument) return static_cast<int32_t>(i);
    }
    return at;
}

}  // namespace music::picker
