// The instrument picker's menus: the device menu over the registered devices, and the category and
// instrument menus over a working copy of the instrument list the chosen device offers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/dialogs/dialogs.h"
#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/note_allocator.h"

namespace music::picker {

// The picker's strings of the note allocator's string list.
inline constexpr int kVYPickerPreferredString = 1;   // the first device item: the preferred device
inline constexpr int kVYPickerNoCategoryString = 2;  // the first category, holding no instruments
inline constexpr int kVYPickerNoDeviceString = 21;   // the only device item without devices
inline constexpr int kVYPickerAnyChannelString = 32;
inline constexpr UInt8 kVYMenuItalic = 0x02;
inline constexpr int32_t kVYPickerDeviceSlots = 32;

// Call flags.
inline constexpr UInt32 kVYPickSameKind = 0x1;       // only the given instrument's kind (kits or not)
inline constexpr UInt32 kVYPickCurrentDevice = 0x2;  // only the current device

// Which list a device offers.
enum class PickerListKind : uint8_t { kGeneral, kGeneric, kDevice };

struct PickerEntry {
    enum Kind : uint8_t { kInstrument, kHeader, kSeparator, kMarker };
    Kind kind = kInstrument;
    int32_t number = 0;
    int32_t flags = 0;
    int32_t infoID = 0;
    std::string name;
};

struct PickerList {
    PickerListKind kind = PickerListKind::kGeneric;
    bool softSynth = false;  // the (non-bank) software synthesizer
    std::vector<PickerEntry> entries;
    VYAtomContainer info = nullptr;  // the source list's information texts (not owned)
};

// Fills menu (emptied first) with the device items; slots[i] is the device slot behind item i + 1 (-1
// for the preferred item, a separator or the no-device item). *selected is the item of the tone's
// synthesizer type (and, for 'ss  ', its synthesizer name ignoring case), else 1. With kVYPickCurrentDevice
// every other item is disabled.
void FillDeviceMenu(const NAProcessStorage& ps, VYMenuHandle menu, const uint8_t* tone, UInt32 flags,
                    std::vector<int32_t>* slots, SInt16* selected);

// The working copy of the list the device of slot offers (the preferred device for -1): the general list
// for a general-MIDI device (description flag 0x4000) and the software synthesizer, the device's own for
// a sound bank (kErrMemFull when it cannot be built), the generic list otherwise; a first category named by
// string 2 goes before its own, and a separator between the melodic and the drum entries.
VYStatus MakePickerList(NAProcessStorage& ps, int32_t slot, PickerList* out);

// The category menu: one item per header entry (a separator for each separator entry); categories[i] is
// the entry index behind item i + 1 (-1 for a separator).
void FillCategoryMenu(const PickerList& list, VYMenuHandle menu, std::vector<int32_t>* categories);

// The instrument menu of the category whose header is entry `header`: its entries up to the next header;
// with the general list, the first 8 items of a melodic category (1 of a drum category) then, on the
// software synthesizer, a separator and the rest (on other devices only those first items). Items the
// device lacks (by its description's bitmaps) are italic; with kVYPickSameKind the other kind is
// disabled (sameKindKits: the given instrument is a kit). items[i] is the entry index behind item i + 1
// (-1 for a separator).
void FillInstrumentMenu(const PickerList& list, int32_t header, const SynthesizerDescription* description,
                        UInt32 flags, bool sameKindKits, VYMenuHandle menu, std::vector<int32_t>* items);

// Whether the description's bitmaps say the device has the instrument number (most significant bit
// first: program p is bit 31 - (p mod 32) of word p div 32).
bool DeviceHasInstrument(const SynthesizerDescription& description, int32_t number);
// Whether a number (or, when it is 0, the general-MIDI number) names a drum kit.
bool IsKitNumber(int32_t number);

// The entry first selected for a tone: the entry with its instrument number (by name, ignoring case,
// for 65536-131071); else, for 1-128, its program; else the first instrument. On a general-MIDI-only
// device the number is first taken through the standard-number check. -1 for a list without instruments.
int32_t InitialPickerEntry(NAProcessStorage& ps, const PickerList& list, const uint8_t* tone, bool gmOnly);

}  // namespace music::picker
