// What the bundle offers its tools of the browser plug-in's MIME preferences: the records of a
// preferences container or of a lookup's answer, and the entries of an Internet-configuration
// "Mapping" table, read as the plug-in helper and the updaters read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/types.h"

struct VistrelMIMERecordInfo {
    UInt32 groupID = 0;
    UInt32 flags = 0;
    OSType importerType = 0;
    OSType importerSubType = 0;
    std::string description, extensions;
    std::vector<std::string> mimeTypes, synonyms;
};

// Every well-formed record of a preferences container ('mima') in walk order, or, with atRoot, the
// 'data' atoms at the root of a lookup's answer.
std::vector<VistrelMIMERecordInfo> VistrelMIMERecords(VYAtomContainer container, bool atRoot);

struct VistrelMIMEMapping {
    std::string extension, mimeType, name;
    int handlerKind = -1;  // the first handler block's kind (2 plug-in, 3 helper, 6 none, 1 creator); -1 none
};

// The whole entries of a stored "Mapping" table.
std::vector<VistrelMIMEMapping> VistrelMIMEMappings(const void* bytes, size_t size);
