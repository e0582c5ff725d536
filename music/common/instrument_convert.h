// Instrument records, the older form of a tune header's instrument (general event subtype 3), converted
// into atomic instruments: a 'tone' atom, the instrument-wide knob list, a key range ('sinf') per sample
// entry with its sample description and samples, and the 'ntrq' note request information.
//
// Every field is read inside the bytes given: a record too short for its body, a key-range count past
// its end, or a sound whose header or samples lie outside it is refused (kErrParam). A sample entry whose
// sound is given as a handle gets no atoms: a handle word read from stored bytes is never used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/types.h"

namespace music {

// The event data: 8 bytes of note request information, the 76-byte tone description, 4 bytes not read,
// then the instrument body. Answers 1 with the container (its root 'ssai'), or the error and null.
VYStatus ConvertInstrumentWithNoteRequest(const uint8_t* data, size_t size, int32_t flags,
                                          VYAtomContainer* instrument);
// The record from its tone description: `size` bytes from there.
VYStatus ConvertInstrument(const uint8_t* record, size_t size, int32_t flags, VYAtomContainer* instrument);

}  // namespace music
