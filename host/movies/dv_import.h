// The host's DV movie importer ('eat '/'dvc!'/'brnk'): the sound inside a run of DV frames as one
// sound track. Each frame's DIF header block is checked and its size known from it (120000 bytes
// for 525/60, 144000 for 625/50, twice that at 50 Mb/s); the first frame's AAUX source pack gives
// the track's one 'dvca' description (32, 44.1 or 48 kHz, 2 or 4 channels, 12 or 16 bits), and every
// frame becomes one sample reference into the data reference, lasting the frame's sample count.
// MovieImportSetOffsetAndLimit (or its 64-bit form) limits the import to the bytes from the offset
// to the limit (an offset in the data, not a length; 0 for the end).
//
// After an import the importer answers its component properties of class 'eat ': 'ntsc' (1 byte,
// 1 for 525/60), 'lock' (1 byte, 1 for locked audio), 'dvst' (the cycle of per-frame sample
// counts, 32-bit values in the host's order, at most kVYDVCycleLimit of them: the shortest run that
// the imported frames' counts repeat, else all of them; information flags 8) and 'fidx' (4 bytes:
// the first frame's place in that cycle, 0).
#pragma once

#include <cstddef>

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kVYDVImporterSubType = FourCC("dvc!");
inline constexpr OSType kVYDVImporterPropertyClass = FourCC("eat ");
inline constexpr OSType kVYDVPropertyNTSC = FourCC("ntsc");
inline constexpr OSType kVYDVPropertyLocked = FourCC("lock");
inline constexpr OSType kVYDVPropertySampleCycle = FourCC("dvst");
inline constexpr OSType kVYDVPropertyFirstIndex = FourCC("fidx");
inline constexpr size_t kVYDVCycleLimit = 4 * 1024;
inline constexpr UInt32 kVYDVFrameSize525 = 120000;
inline constexpr UInt32 kVYDVFrameSize625 = 144000;

// What one frame's header block and AAUX source pack say.
struct VYDVFrameAudio {
    UInt32 frameSize = 0;  // 120000, 144000, 240000 or 288000
    bool ntsc = false;     // 525/60
    bool locked = false;
    UInt32 sampleRate = 0;  // 32000, 44100 or 48000
    UInt32 channels = 0;    // 2 or 4
    UInt32 bits = 0;        // 12 or 16
    UInt32 samples = 0;     // sample frames in this frame
};

// Reads a frame of `length` bytes (the whole frame must be there). kErrParam for a frame whose
// header block or size does not check out, kErrFormatUnsupported for one without a usable source
// pack (no audio, or a rate or quantization the pack does not name).
VYStatus VYReadDVFrameAudio(const UInt8* frame, size_t length, VYDVFrameAudio* audio);

// Registers the importer (once; later calls answer as the first).
VYStatus VYRegisterDVMovieImporter();
