// The MIME-preferences updater for browsers that read the Internet configuration ('bwak' 'icfg'):
// it rewrites the entries of the configuration preference "Mapping" (signature 'vypl') for the
// MIME types and extensions the plug-in helper hands it, tags each with the browser's handler block
// and registers the framework's URL scheme as a helper protocol.
//
// "Mapping" is a run of big-endian entries: 0 total length (signed 16), 2 fixed length 22,
// 4 version 0, 6 file type, 10 file creator, 14 post-processing creator, 18 flags (0x1 binary,
// 0x2 resource fork, 0x4 data fork, 0x8 post-process), 22 five length-prefixed strings (extension
// with its dot, creator application, post-processing application, MIME type, entry name), then
// blocks up to the total length (type, length with its 8-byte header, data). The handler block
// 'msft' is 50 bytes: 'msft', 50, 16-bit 2, 16-bit kind (2 plug-in, 3 helper application, 6 none,
// 1 the entry's creator), a 32-byte name (length byte and 31 characters), 16-bit 0, 32-bit 2 or 4.
//
// A stored table is read only as far as its entries are whole: an entry shorter than its fixed
// part and five length bytes, whose strings or blocks run past it, or with a block shorter than
// 8 bytes, ends the table there; the entries before it are kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/files/internet_config.h"

namespace misc {

inline constexpr OSType kVYMIMEUpdaterType = FourCC("bwak");
inline constexpr OSType kVYInternetConfigUpdaterSubType = FourCC("icfg");
inline constexpr UInt32 kVYInternetConfigUpdaterVersion = 0x00010007;
inline constexpr OSType kVYUpdaterSignatureQuery = FourCC("brnk");
inline constexpr OSType kVYInternetConfigBrowserSignature = FourCC("MSIE");
inline constexpr OSType kVYPluginConfigSignature = FourCC("vypl");
inline constexpr OSType kVYHandlerBlockType = FourCC("msft");
inline constexpr size_t kVYHandlerBlockSize = 50;
inline constexpr SInt16 kVYUpdaterProtocolKeysID = -18478;  // the three key prefixes of Add protocol
inline constexpr char kVYMappingPrefKey[] = "Mapping";
inline constexpr char kVYPluginName[] = "Vistrel Plugin";
inline constexpr UInt16 kVYHandlerPlugin = 2;
inline constexpr UInt16 kVYHandlerHelper = 3;
inline constexpr UInt16 kVYHandlerNone = 6;
inline constexpr UInt16 kVYHandlerCreator = 1;

// One entry of the table.
struct VYICMapping {
    uint8_t fixed[22] = {};
    std::string strings[5];  // extension, creator application, post-processing application, MIME type, name
    std::vector<std::vector<uint8_t>> blocks;  // each with its 8-byte header
    const std::string& Extension() const { return strings[0]; }
    const std::string& MIMEType() const { return strings[3]; }
};

// The whole entries of a table, in order, up to the first that is not whole.
std::vector<VYICMapping> VYReadICMappings(const void* bytes, size_t size);
std::vector<uint8_t> VYWriteICMapping(const VYICMapping& entry);

struct ICUpdaterGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ICInstance session;
    std::vector<VYICMapping>* existing;  // null outside an update
    std::vector<VYICMapping>* fresh;
    UInt8 begun;
};

extern const ComponentRegistration kICUpdaterRegistration;
VYStatus ICUpdaterComponentDispatch(ComponentParameters* params, void* storage);

}  // namespace misc
