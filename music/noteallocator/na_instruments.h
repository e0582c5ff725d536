// Instrument lists: the general list of the standard instrument numbers (from the note allocator's
// resources), the generic list used when nothing better exists, and each device's own list read through
// its properties. A list is a handle holding a header and 16-byte entries (native); its names are a
// string list ('STR#' layout: a big-endian 16-bit count, then length-prefixed strings).
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/interfaces/music_types.h"
#include "music/noteallocator/note_allocator.h"

namespace music {

inline constexpr SInt16 kNAInstrumentResourceID = -19039;
inline constexpr int32_t kNAInstrumentDrumFlag = 1;
inline constexpr int32_t kNAFirstDrumKit = 16385, kNALastInstrument = 16512;
inline constexpr UInt32 kNAPropertyInstrumentCount = 1000, kNAPropertyInstrumentNumber = 1998,
                        kNAPropertyInstrumentNameRef = 1004, kNAPropertyInstrumentName = 1001;
// A device claiming more instruments than there are instrument numbers gets the generic list.
inline constexpr int32_t kNAMaxDeviceInstruments = kNALastInstrument;

struct InstrumentInfoRecord {
    int32_t number;      // 0 for a group header
    int32_t flags;       // kNAInstrumentDrumFlag for a drum kit
    int32_t nameNumber;  // 1-based in the list's names; -256 and -512 mark entries the picker skips
    int32_t infoID;      // its low 16 bits name an 'itxt' atom of the information texts
};
struct InstrumentInfoListHeader {
    int32_t count;
    int32_t unused;
    Handle names;
    VYAtomContainer info;
};
inline constexpr size_t kNAListEntries = sizeof(InstrumentInfoListHeader);

inline InstrumentInfoListHeader* ListHeader(Handle list) {
    return list && *list ? reinterpret_cast<InstrumentInfoListHeader*>(*list) : nullptr;
}
inline InstrumentInfoRecord* ListEntries(Handle list) {
    return reinterpret_cast<InstrumentInfoRecord*>(*list + kNAListEntries);
}

// The name of entry number `nameNumber` (1-based) of a string list into a short string; false when
// the list has no such string.
bool NAListString(Handle names, int32_t nameNumber, uint8_t out[256]);

// Loads the general list once per storage (and builds the generic list); the first failure is answered.
VYStatus NALoadGeneralList(NAProcessStorage& ps);
// The generic list: 16 groups of 8 unnamed instruments (null without strings 29 and 30).
Handle NABuildGenericList(const NAProcessStorage& ps);
// A device's list, built on first need and kept in the device record (null when none can be built).
Handle NADeviceInstrumentList(NAProcessStorage& ps, MusicDevice& device);
// Appends an entry (creating the list when *list is null); a failure leaves the list as it was.
VYStatus NAAppendInstrument(Handle* list, const uint8_t* name, int32_t number, int32_t flags);
void NADisposeInstrumentList(Handle* list);

// The number of the general list's first entry with a nonzero number named `name` (a short string), 0.
int32_t NAGeneralNumberNamed(const NAProcessStorage& ps, const uint8_t* name);
VYStatus NAStuffTone(NAProcessStorage& ps, SInt32 number, ToneDescription* tone);
// The standard number of an instrument number, as the picker shows it.
int32_t NAStandardNumber(NAProcessStorage& ps, int32_t number);

}  // namespace music
