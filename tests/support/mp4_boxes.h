// Reading committed movie and MPEG-4 files in tests: the first sample description of the first
// track ('moov' 'trak' 'mdia' 'minf' 'stbl' 'stsd'), the child atoms of an entry, and the codec
// configuration bytes ffprobe prints with -show_data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "tests/support/temp_dir.h"  // ReadBinaryFile

// The first sample entry of the first track's 'stsd', whole (its size first); empty when the file
// holds none.
std::vector<uint8_t> FirstSampleEntry(const std::vector<uint8_t>& file);
// The first atom of `type` (whole) in the atom list at bytes [from, to); empty when there is none.
std::vector<uint8_t> FindChildAtom(const std::vector<uint8_t>& bytes, size_t from, size_t to, OSType type);
// The bytes of a hex dump as ffprobe prints them ("00000000: 0000 01b0 ...  ................").
std::vector<uint8_t> ParseFfprobeHexDump(const std::string& dump);
// The extradata of the first stream of an ffprobe JSON report.
std::vector<uint8_t> FfprobeExtradata(const std::string& jsonPath);
// A new handle holding the bytes; the caller disposes it.
Handle HandleWithBytes(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BytesOfHandle(Handle h);
