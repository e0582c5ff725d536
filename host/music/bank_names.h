// Bank names and instrument lists, for the note allocator's sound-bank devices, tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/music/bank_model.h"

// The bank's own name: the INFO 'INAM' text of the DLS or SF2 file `spec` names (a Pascal string cut to
// 255 bytes), empty when it has none. Reads only the file's top-level chunk headers and its INFO list.
// kErrFileNotFound when the file cannot be opened, kErrBankMalformed when it is no RIFF bank or its
// chunks pass their parent.
VYStatus GetNameFromSoundBankFile(const FSSpec* spec, Str255 outName);
// The same for a path, and for a bank in memory.
VYStatus VYBankNameOfFile(const char* path, std::string* outName);
VYStatus VYBankNameOfMemory(const uint8_t* data, size_t size, std::string* outName);

// A bank instrument's DLS index as the synthesizer computes it with note16 factor f: the kit p at
// 128f + p, program p of bank-select MSB m at m x 32768f + p; -1 when it has none.
int64_t VYBankInstrumentIndex(const VYBankInstrument& instrument, uint32_t f);

struct VYBankListedRegion {
    uint16_t keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127;
    int32_t wave = -1;
    uint16_t unityNote = 60;
    bool looped = false;
    VYBankLoop loop;  // the first loop, when looped
    uint16_t keyGroup = 0;
};
struct VYBankListedInstrument {
    int64_t index = -1;  // VYBankInstrumentIndex
    uint32_t bank = 0, program = 0;
    bool drum = false;
    std::string name;
    std::vector<VYBankListedRegion> regions;
};
// The instruments of `bank` in its order, with factor f (1 or 2).
VYStatus VYListBankInstruments(const VYBankRef& bank, uint32_t f, std::vector<VYBankListedInstrument>* out);
