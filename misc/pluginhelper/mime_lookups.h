// Questions the browser plug-in and its panel ask of the MIME preferences: the MIME types,
// extension lists and descriptions the plug-in takes, and the importers for a file name and MIME
// type or for a type name. During a build (the store's working preferences) they read the tree
// being built; otherwise they load the stored preferences.
#pragma once

#include <cstddef>

#include "misc/pluginhelper/mime_store.h"

namespace misc {

// Listing flag: also the records whose default is the plug-in, even where the user turned it off.
inline constexpr UInt32 kVYMIMEListPluginDefaults = 0x20;

// Two string lists (a 16-bit count, then length-prefixed strings): per MIME type of every record
// the plug-in takes, the MIME type and the extension list in *types, the description in
// *descriptions. `flags` also goes to the load (kVYMIMEFullRescan rescans).
VYStatus GetVYMIMEMappingStrings(VYPluginHelperStore* store, Handle* types, Handle* descriptions, UInt32 flags);

// A new container holding a copy of every record whose extension list holds the file name's
// extension (its last four characters at most, letters folded) or whose MIME types hold the MIME
// type (may be null), each a 'data' atom whose ID is the record atom in the preferences.
VYStatus FindPotentialImportersForMIMEType(VYPluginHelperStore* store, const char* fileName, const char* mimeType,
                                           VYAtomContainer* result);
// A new container with a 'comp' atom (ID: the component) for each record with a synonym identical
// to the name whose importer is registered.
VYStatus FindPotentialImportersForVYMediaType(VYPluginHelperStore* store, const char* typeName, size_t length,
                                              VYAtomContainer* result);
// The search extension of a file name ("a.b.abcdef" gives ".ABCD"; no '.' gives ".").
std::string VYMIMESearchExtension(const char* fileName);

}  // namespace misc
