// The software synthesizer's knobs: two knob lists in the component's own resources, a global list
// (knob IDs 0x01000000 + n) and an instrument list (0x02000000 + n), with their names and lists of
// setting names, indexed once per instance into the shared globals record.
//
// Resources (big-endian):
//   'SSkn' knob list: signed 16-bit count, 2 bytes unused, then count entries of 20 bytes: low, high,
//          default, flags, knob ID (signed 32 each); an ID of 0 or below marks an entry without ID.
//   'SSks' knob names: signed 16-bit count, then packed records of a 32-bit knob ID and a
//          length-prefixed name.
//   'STR#' -19033: the synthesizer's name first; the setting-name lists of SSGetKnobSettingStrings.
//   'PICT' -19038: the picture of the instrument about information.
#pragma once

#include <cstdint>
#include <span>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/music_types.h"

namespace music {

inline constexpr SInt16 kSSNameListID = -19033;
inline constexpr SInt16 kSSGlobalKnobsID = -19038;
inline constexpr SInt16 kSSInstrumentKnobsID = -19039;
inline constexpr SInt16 kSSPictureID = -19038;
inline constexpr OSType kSSKnobListType = FourCC("SSkn");
inline constexpr OSType kSSKnobNamesType = FourCC("SSks");

inline constexpr int32_t kSSGlobalKnobClass = 0x01000000;
inline constexpr int32_t kSSInstrumentKnobClass = 0x02000000;
inline constexpr int32_t kSSSkippedKnobClass = 0x0F000000;  // skipped when the global list is indexed
inline constexpr int kSSGlobalKnobCount = 33;
inline constexpr int kSSInstrumentKnobCount = 64;
inline constexpr int32_t kSSInstrumentKnobAbsent = 0x7FFFFFFF;
inline constexpr size_t kSSKnobEntrySize = 20;
// The part knob that sets the part's note mode.
inline constexpr int32_t kSSNoteModeKnob = 0x10000;

// Flags of a knob entry: its kind in bits 12-15.
inline constexpr int32_t kVYKnobKindMask = 0xF000;
inline constexpr int32_t kVYKnobKindNumber = 0x0000;
inline constexpr int32_t kVYKnobKindTime = 0x1000;      // milliseconds
inline constexpr int32_t kVYKnobKindOnOff = 0x2000;     // needs no setting names
inline constexpr int32_t kVYKnobKindLevel = 0x3000;
inline constexpr int32_t kVYKnobKindPan = 0x4000;
inline constexpr int32_t kVYKnobKindPitch = 0x5000;
inline constexpr int32_t kVYKnobKindSetting = 0x6000;   // named settings, a list of its own or none

// The lookup's list flags.
inline constexpr int32_t kSSKnobListGlobal = 1;
inline constexpr int32_t kSSKnobListInstrument = 2;
inline constexpr int32_t kSSKnobUseDefault = 8;  // an out-of-range value becomes the default
inline constexpr int32_t kSSKnobWithName = 0x10;

// The shared globals record: a cleared, locked handle.
struct SSSharedGlobals {
    Handle globalKnobs;
    int32_t globalDefault[kSSGlobalKnobCount];
    int32_t globalPosition[kSSGlobalKnobCount];
    Handle globalNames;
    Handle instrumentKnobs;
    Handle instrumentNames;
    int32_t instrumentDefault[kSSInstrumentKnobCount];
    int32_t instrumentPosition[kSSInstrumentKnobCount];
    int32_t parsed;
    Handle nameList;
};

// One entry of a knob list.
struct SSKnobEntry {
    int32_t low, high, defaultValue, flags, id;
};

// Builds the record for `self` (an instance of the synthesizer) into *globals when it is null:
// -108 when memory is short or one of 'STR#' -19033, 'SSkn' -19038 and 'SSkn' -19039 is missing
// (the record is kept with what was found).
VYStatus InitializeSharedGlobals(ComponentInstance self, Handle* globals);
void DisposeSharedGlobals(Handle globals);
// The record's name list's first string as a short string in `name` (at most 31 characters): the
// built-in name without the list, "." when the list holds no data.
void SharedGlobalsSynthName(Handle globals, UInt8 name[32]);

// The knob lookup every knob call makes. `knob` is a knob ID of the list's class or a 1-based entry
// position; `set` checks *value against the entry's range (with kSSKnobUseDefault replacing it by the
// default). outID (may be null) gets the entry's ID (0 for IDs below 0), description (may be null) the
// entry, cleared on failure.
VYStatus CheckKnobFromKnobList(ComponentInstance self, Handle globals, int32_t knob, int32_t* outID, bool set,
                               int32_t* value, KnobDescription* description, int32_t listFlags,
                               SSKnobEntry* outEntry = nullptr);
// The entry count of the global or instrument list (0 without it).
int32_t KnobListCount(Handle globals, bool global);
// Loads 'SSks' of the list (global or instrument) into the record when it is not loaded yet.
void loadKnobStringList(ComponentInstance self, Handle globals, bool global);
// The 'STR#' of a knob ID's setting names; 0 when it has none.
SInt16 KnobSettingStringsID(int32_t knobID);

}  // namespace music
