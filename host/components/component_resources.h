// Components registered from 'thng' resources of a resource file.
//
// A 'thng' resource describes one component (big-endian):
//   0  4  component type         4  4  subtype          8  4  manufacturer
//   12 4  component flags        16 4  flags mask       20 4  version
//   24    the dispatch entry's name, then the component's name, then its info, each a length byte and
//         that many characters
// The entry is never loaded from the resource: its name is looked up among the entries registered
// bundles expose (VYRegisterBundleEntry), and a 'thng' naming no such entry registers nothing.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

// Registration flags.
inline constexpr SInt16 kVYRegisterGlobally = 1;
// With kVYRegisterGlobally: a component whose type, subtype and manufacturer are already registered
// is not registered again.
inline constexpr SInt16 kVYRegisterNoDuplicates = 2;

inline constexpr OSType kVYComponentResourceType = FourCC("thng");

// Makes a dispatch entry available by name to 'thng' resources, for the bundle `bundle` (a registered
// bundle's identifier). Registering a name again replaces its entry. kErrParam for a null or empty
// name or bundle, or a null entry.
VYStatus VYRegisterBundleEntry(const char* bundle, const char* entryName, ComponentRoutineProcPtr entry);
// The entry of that name among every bundle's, or null.
ComponentRoutineProcPtr VYFindBundleEntry(const char* entryName);

// Registers the component a 'thng' resource handle describes; null when the resource is malformed, its
// entry is unknown, or (with kVYRegisterNoDuplicates) the component is registered already.
Component RegisterComponentResource(Handle thng, SInt16 global);
// Registers the component of every 'thng' resource of the open resource file, in index order; the
// number registered, or a negative status (kErrParam for a file not open). The current resource file
// is kept.
long RegisterComponentResourceFile(SInt16 resRefNum, SInt16 global);
