// Driving a sound decompressor as the sound manager does: a WAVE file's 'fmt ' chunk becomes
// the 'wave' atom list of its sound description, the host's sound source hands the data chunk
// in records, and the component's output is gathered record by record.
#pragma once

#include <string>
#include <vector>

#include "host/interfaces/sound_types.h"

struct WavFile {
    UInt16 formatTag = 0;
    UInt16 channels = 0;
    UInt32 sampleRate = 0;
    UInt16 blockAlign = 0;
    UInt16 bitsPerSample = 0;
    std::vector<UInt8> fmt;   // the chunk's bytes
    std::vector<UInt8> data;  // the data chunk's bytes
};
// Throws when the file cannot be read or is no WAVE file.
WavFile ReadWavFile(const std::string& path);
std::string AdpcmFixturePath(const std::string& name);  // tests/data/sound/adpcm/NAME

// 'frma' naming `format`, an atom of type `format` holding the 'fmt ' chunk, the terminator.
std::vector<UInt8> WaveAtomsForFmt(const std::vector<UInt8>& fmt, OSType format);

// What a source hands: records cut from `data`, each of at most `packetsPerRecord` packets
// (0: the whole data in one record), each packet `packetBytes` bytes and `packetFrames` frames.
struct ChainInput {
    OSType format = 0;
    SInt16 channels = 1;
    UInt32 sampleRate = 8000;
    const std::vector<UInt8>* data = nullptr;
    size_t packetBytes = 0;
    SInt32 packetFrames = 0;
    size_t packetsPerRecord = 0;
    UInt32 extraFlags = 0;  // e.g. kSoundDataFromEnd
};

struct ChainResult {
    VYStatus err = kErrNone;
    std::vector<UInt8> bytes;          // every output record's samples, in order
    std::vector<SInt32> recordCounts;  // sampleCount of each record handed out (0 at the end)
    std::vector<OSType> formats;
};

// Opens the 'sdec' of `subtype`, gives it `wave` (when not empty) and a host source over the
// input, and pulls until a record of sampleCount 0 (or `maxPulls`). `outputBytesPerFrame`
// converts counts to bytes.
ChainResult PullThroughDecompressor(OSType subtype, const std::vector<UInt8>& wave, const ChainInput& input,
                                    size_t outputBytesPerFrame, size_t maxPulls = 100000);
