// The data chunk of a WAVE file the tool writes, as bytes or as 16-bit samples.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/types.h"

// The bytes of the file's data chunk (cut at the file's end); empty without one.
std::vector<uint8_t> WavData(const std::vector<uint8_t>& file);
// The data chunk as 16-bit little-endian samples.
std::vector<SInt16> WavSamples(const std::vector<uint8_t>& file);
