// One input of the sound decompressor fuzz target, run through the decompressor it names. The
// target and the hostile-fixture table share it.
//
// Input: a byte choosing the decompressor (Microsoft ADPCM, IMA ADPCM, DV audio, QDesign Music 1
// and 2), a byte of record flags (bit 0: from the end, bit 1: 8-bit output asked, bit 2: the record
// gives no valid byte count), a channel count byte, a 16-bit big-endian length of 'wave' atoms and
// the atoms, a 32-bit big-endian frame count, then the data. The data is handed in one record of
// exactly its size, so a read past it is caught; the atoms lie in a zero-filled area as long as the
// walk may read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

// The first status other than kErrNone that a pull of decoded sound answered (the decoding ends
// there), or kErrNone; kErrNone too for an input too short to name a decompressor and its data.
VYStatus RunSoundDecompressorInput(const uint8_t* data, size_t size);
