// The media element array: for every movie track of a presentation, the times its begin and end hang on
// (the begin or end of other tracks, plus an offset), kept in the media's properties as 'melm' atoms so
// that the movie-in-movie handler can lay the tracks out again whenever a media changes length.
//
// In memory the array is a handle of MediaElement records (our own, native, pointer-sized handles; the
// count is the handle size divided by sizeof(MediaElement)). A time array is a handle of 10-byte time
// entries kept exactly as the atom data holds them, big-endian, and read through the accessors below
// (the count is the handle size divided by 10):
//
//     0: u32 element index (0xFFFFFFFF: none, the time is the offset alone)
//     4: u8  reference kind (0 the element's begin, 1 its end, else the offset alone)
//     5: u8  reserved
//     6: i32 offset
//
// Atoms under the caller's parent, one 'melm' per element (ID and index = position from 1):
//     'tkID' track ID (4 bytes)            'strt' n  start entries
//     'end ' container of: 'eval' n end entries, 'scal' scale to end (1 byte), 'isdu' end is duration (1 byte)
//     'fval' n  fill entries               'sIn ', 'sOut' clip in and out (4 bytes, absent for 0xFFFFFFFF)
//     'rept' repeat count (4 bytes, always)
// Children are found by type and index, never by ID.
//
// Times are in the presentation movie's time scale and held to 32 bits; they are summed in 64 bits and
// held to the 32-bit range, so stored offsets cannot wrap. A reference to an element not in the array
// counts as no reference (the offset alone); a begin or end that comes back to itself through others
// counts as 0 where the loop closes.
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace smil {

inline constexpr OSType kMediaElementAtomType = FourCC("melm");
inline constexpr OSType kMediaElementTrackIDAtomType = FourCC("tkID");
inline constexpr OSType kMediaElementStartAtomType = FourCC("strt");
inline constexpr OSType kMediaElementEndAtomType = FourCC("end ");
inline constexpr OSType kMediaElementEndValueAtomType = FourCC("eval");
inline constexpr OSType kMediaElementScaleToEndAtomType = FourCC("scal");
inline constexpr OSType kMediaElementEndIsDurationAtomType = FourCC("isdu");
inline constexpr OSType kMediaElementFillValueAtomType = FourCC("fval");
inline constexpr OSType kMediaElementClipInAtomType = FourCC("sIn ");
inline constexpr OSType kMediaElementClipOutAtomType = FourCC("sOut");
inline constexpr OSType kMediaElementRepeatAtomType = FourCC("rept");
// The parent atom the importer writes the array under, in the movie media's property atoms.
inline constexpr OSType kMovieMediaElementArrayAtomType = FourCC("mmdp");
// The movie's private setting held while the array edits the tracks.
inline constexpr OSType kMoviePrivateDeferChanges = FourCC("dbcs");

inline constexpr uint32_t kMediaElementTimeEntrySize = 10;
inline constexpr uint32_t kNoMediaElement = 0xFFFFFFFF;
inline constexpr uint8_t kMediaElementFromBegin = 0;
inline constexpr uint8_t kMediaElementFromEnd = 1;
inline constexpr SInt32 kMediaElementNotComputed = -1;
inline constexpr UInt32 kMediaElementNoClip = 0xFFFFFFFF;

// One time entry, in its stored (big-endian) form.
inline uint32_t TimeEntryElementIndex(const uint8_t* entry) {
    return LoadBE32(entry);
}
inline uint8_t TimeEntryKind(const uint8_t* entry) {
    return entry[4];
}
inline int32_t TimeEntryOffset(const uint8_t* entry) {
    return LoadBES32(entry + 6);
}
inline void StoreTimeEntry(uint8_t* entry, uint32_t elementIndex, uint8_t kind, int32_t offset) {
    StoreBE32(entry, elementIndex);
    entry[4] = kind;
    entry[5] = 0;
    StoreBES32(entry + 6, offset);
}

struct MediaElement {
    SInt32 trackID;           // the movie track that plays this element
    Handle dependents;        // UInt32 indexes of the elements whose times refer to this one (built on reading)
    Handle startTimes;        // begin times: the element begins at the latest of them
    SInt32 start;             // computed begin; kMediaElementNotComputed
    UInt8 scaleToEnd;         // 1: the track is scaled to end at the computed end (and to its fill); 0: cut
    UInt8 endIsDuration;      // 1: the end is the begin plus the first end entry's offset
    Handle endTimes;          // end times; none: the element ends when its track's media ends
    Handle fillTimes;         // fill times
    SInt32 end;               // computed end; kMediaElementNotComputed
    SInt32 laidOutDuration;   // the track's duration after the last layout; kMediaElementNotComputed: never
    UInt32 clipIn;            // clip begin of the element's media (0: none)
    UInt32 clipOut;           // clip end, likewise
    UInt32 repeat;            // repeat count (0: indefinitely)
    UInt8 evaluating;         // our own: kEvaluatingStart / kEvaluatingEnd while that time is being computed
};
inline constexpr UInt8 kEvaluatingStart = 1;
inline constexpr UInt8 kEvaluatingEnd = 2;

using MediaElementArray = Handle;  // of MediaElement records

inline SInt32 MediaElementCount(MediaElementArray array) {
    return array ? static_cast<SInt32>(GetHandleSize(array) / static_cast<Size>(sizeof(MediaElement))) : 0;
}
inline MediaElement* MediaElements(MediaElementArray array) {
    return array ? reinterpret_cast<MediaElement*>(*array) : nullptr;
}
inline SInt32 TimeEntryCount(Handle times) {
    return times ? static_cast<SInt32>(GetHandleSize(times) / kMediaElementTimeEntrySize) : 0;
}

// Writing and reading the atoms.
VYStatus BuildAtomFromMediaElementArray(VYAtomContainer container, VYAtom parent, MediaElementArray array);
VYStatus AddMediaElementTimeArrayToAtom(Handle times, VYAtomContainer container, VYAtom parent, OSType atomType);
VYStatus BuildMediaElementArrayFromAtom(VYAtomContainer container, VYAtom parent, MediaElementArray* array);
VYStatus BuildMediaElementTimeArrayFromAtoms(Handle* times, VYAtomContainer container, VYAtom parent,
                                          OSType atomType);
void DisposeMediaElementArray(MediaElementArray array);
// When parent has exactly one child of the type, up to size bytes of its data are copied and the copy's
// status returned; otherwise 0 and nothing is copied.
VYStatus FindAndCopySingleAtomByIndex(VYAtomContainer container, VYAtom parent, OSType atomType, int32_t size,
                                   void* destination);

// The first element of a track, or -1 (also for a null or empty array).
SInt32 TrackIDToElementIndex(MediaElementArray array, SInt32 trackID);

// Element times against the movie's tracks (start and end cached in the records).
TimeValue GetStart(Movie movie, MediaElementArray array, SInt32 index);
TimeValue GetEnd(Movie movie, MediaElementArray array, SInt32 index);
TimeValue GetFill(Movie movie, MediaElementArray array, SInt32 index);
TimeValue GetMaxElementTimeArrayValue(Movie movie, Handle times, MediaElementArray array);
TimeValue GetElementTimeValue(Movie movie, const uint8_t* entry, MediaElementArray array);

// Dependents.
void MarkAllAsDependent(MediaElementArray array, SInt32 index, Handle times);
VYStatus MarkAsDependent(MediaElementArray array, SInt32 dependent, SInt32 index);
VYStatus AddDependentsToList(Handle* list, MediaElementArray array, Handle dependents);
Boolean IsDependentInList(Handle list, SInt32 index);

// Lays the tracks out again after the movie changed: the elements whose track moved or changed length,
// and every element depending on them, get their times computed again and their tracks moved, cut and
// scaled to them. *changed is 1 when anything was laid out.
VYStatus ProcessMovieChangedMessage(Movie movie, MediaElementArray array, UInt8* changed);

}  // namespace smil
