// What the bundle offers its tools of compound files (structured storage): the storage tree and one
// stream's bytes, read through the FlashPix reader's compound-file classes over a memory spooler
// (codecs/image/flashpix/compound_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"

struct VistrelStorageItem {
    std::string path;  // names from the root joined by '/', as decoded (the character 5 kept); "" for the root
    int type = 0;      // 1 storage, 2 stream, 5 the root
    uint32_t size = 0;                 // a stream's bytes
    uint8_t clsid[16] = {};            // as stored
    uint64_t ctime = 0, mtime = 0;     // 100-nanosecond units since 1601; 0 when not given
};

// The root, then every storage and stream below it, each storage's children in name order. On failure the
// reader's status, with *why saying where.
VYStatus VistrelListCompoundFile(const uint8_t* bytes, size_t size, std::vector<VistrelStorageItem>* items,
                                 std::string* why);
// The bytes of the stream at path (names joined by '/').
VYStatus VistrelReadCompoundStream(const uint8_t* bytes, size_t size, const std::string& path,
                                   std::vector<uint8_t>* out, std::string* why);
// The class identifier as text, 8-4-4-4-12 upper-case hexadecimal digits, or "" when it is all zero.
std::string VistrelFormatCLSID(const uint8_t clsid[16]);
// Words for the compound-file reader's own statuses (the others are the host's).
const char* VistrelCompoundStatusName(VYStatus status);

// The property set in the stream at path, as text: its section's format identifier, then each property's ID,
// type, size and value (numbers; strings as text; BLOBs and clipboard data as their size and first bytes;
// class identifiers; vectors element by element), or the same as one JSON object.
VYStatus VistrelDumpPropertySet(const uint8_t* bytes, size_t size, const std::string& path, bool json,
                                std::string* dump, std::string* why);

// The FlashPix image object 'Data Object Store 000001' of the file, described as text (or one JSON object): the
// full size, resolutions, colour, display size and unit, and per resolution its size, colour and the counts of
// its tile table by compression (single colour, uncompressed, JPEG; "not stored" without its storage), and
// whether the image-info set is there.
VYStatus VistrelDescribeFlashPixImage(const uint8_t* bytes, size_t size, bool json, std::string* text,
                                      std::string* why);
// One resolution's pixels as the tile reader leaves them, before any colour operation: rows of width 32-bit
// pixels (alpha first in memory), or one byte a pixel for grey and alpha-only images.
VYStatus VistrelReadFlashPixResolution(const uint8_t* bytes, size_t size, uint32_t index, std::vector<uint8_t>* pixels,
                                       uint32_t* width, uint32_t* height, std::string* why);
