// The MIME preferences: which MIME types and file extensions the framework's browser plug-in takes
// over. They are a tree kept as the framework preference 'mima':
//
//   'mima' ID 1          children only
//     'vers'             32-bit version, 4 in the current layout
//     'flag'             32-bit global flags: the OR of every merged record's flags (less 0x10),
//                        plus 0x40 once a full rescan was made
//     'mgrp' ID = group  'mnam' and 'mdsc' (length-prefixed name and description) and one 'data'
//                        atom per configuration record
//     'over'             a 16-byte application-override record (12 bytes of 'mapl' entry, value V)
//
// A configuration record (a 'data' atom, big-endian): group ID, flags, file type, file creator,
// importer type, subtype, manufacturer, flags and mask (offsets 0-35), 8 bytes carried unchanged,
// the signed MIME-type count M at 44, then five length-prefixed strings (description, extension
// list, creator application name, two carried unchanged), M MIME types, and synonyms up to the end.
//
// The records come from the plug-in helper's own 'mgrp' and 'mcfg' resources (ID -18479) and from
// the public 'mgrp'/'mcfg' resources (ID 1) of the movie and graphics importers; 'syrp' components'
// public 'mapl' resources override them once each. Everything read from a stored preference or a
// resource is checked against its size: a record whose counts or strings run past its atom is passed
// over by every visitor and dropped by the next rescan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

namespace misc {

inline constexpr OSType kVYMIMEPrefsType = FourCC("mima");         // the preference and its top atom
inline constexpr OSType kVYMIMEVersionAtom = FourCC("vers");
inline constexpr OSType kVYMIMEFlagAtom = FourCC("flag");
inline constexpr OSType kVYMIMEGroupAtom = FourCC("mgrp");         // also the groups resource
inline constexpr OSType kVYMIMEGroupNameAtom = FourCC("mnam");
inline constexpr OSType kVYMIMEGroupDescriptionAtom = FourCC("mdsc");
inline constexpr OSType kVYMIMERecordAtom = FourCC("data");
inline constexpr OSType kVYMIMEOverrideAtom = FourCC("over");
inline constexpr OSType kVYMIMEConfigResource = FourCC("mcfg");
inline constexpr OSType kVYMIMEAppConfigResource = FourCC("mapl");
inline constexpr OSType kVYEarlierMIMEPrefsType = FourCC("pmim");  // the earlier form of the choices
inline constexpr OSType kVYEarlierMIMETypesAtom = FourCC("type");
inline constexpr OSType kVYApplicationConfigType = FourCC("syrp");  // components publishing 'mapl'
inline constexpr OSType kVYMovieImporterType = FourCC("eat ");
inline constexpr OSType kVYGraphicsImporterType = FourCC("grip");

inline constexpr SInt32 kVYMIMEPrefsVersion = 4;
inline constexpr SInt16 kVYPluginHelperResourceID = -18479;  // the helper's own resources
inline constexpr SInt16 kVYPublishedMIMEResourceID = 1;      // importers' public resources

// Record flags.
inline constexpr UInt32 kVYMIMEListChanged = 0x00000002;
inline constexpr UInt32 kVYMIMERecordNew = 0x00000004;
inline constexpr UInt32 kVYMIMEKeepWithoutImporter = 0x00000008;
inline constexpr UInt32 kVYMIMESeenInScan = 0x00000010;
inline constexpr UInt32 kVYMIMEUserSetting = 0x00002000;
inline constexpr UInt32 kVYMIMEUserOption = 0x00008000;
inline constexpr UInt32 kVYMIMEHelperApplication = 0x00010000;
inline constexpr UInt32 kVYMIMEPluginEnabled = 0x00020000;
inline constexpr UInt32 kVYMIMENoOverrides = 0x00200000;
inline constexpr UInt32 kVYMIMEForceUserOption = 0x00400000;
inline constexpr UInt32 kVYMIMEBinaryTransfer = 0x00800000;
inline constexpr UInt32 kVYMIMEResourceFork = 0x01000000;
inline constexpr UInt32 kVYMIMEImporterPresent = 0x04000000;
inline constexpr UInt32 kVYMIMEDefaultUserOption = 0x08000000;
inline constexpr UInt32 kVYMIMEDefaultHelper = 0x10000000;
inline constexpr UInt32 kVYMIMEDefaultPlugin = 0x20000000;
// Global flag: a full rescan was made.
inline constexpr UInt32 kVYMIMEFullScanMade = 0x00000040;
// GetVYMIMEMappingPrefs flag: rescan every publisher.
inline constexpr UInt32 kVYMIMEFullRescan = 0x00000010;

inline constexpr size_t kVYMIMERecordFixedSize = 44;  // through the 8 carried bytes
inline constexpr size_t kVYMIMEExtensionMax = 63;     // one extension element, its '.' included

// The part of the plug-in helper's instance the store uses: the component (its own resources) and
// the working-preferences slot, which holds the container while GetVYMIMEMappingPrefs builds it so
// that lookups made meanwhile see it.
struct VYPluginHelperStore {
    Component self = nullptr;
    VYAtomContainer workingPrefs = nullptr;
};

// A configuration record read from its bytes (the strings as text without their length bytes).
struct VYMIMERecord {
    UInt32 groupID = 0;
    UInt32 flags = 0;
    OSType fileType = 0;
    OSType fileCreator = 0;
    ComponentDescription importer{};
    uint8_t carried[8] = {};
    std::string strings[5];  // description, extension list, creator application, two carried
    std::vector<std::string> mimeTypes;
    std::vector<std::string> synonyms;

    const std::string& Description() const { return strings[0]; }
    const std::string& Extensions() const { return strings[1]; }
};

// Reads a record; false when its count or strings run past `size` (or the count is negative).
bool VYReadMIMERecord(const void* bytes, size_t size, VYMIMERecord* record);
// Reads the record a 'data' atom of the container holds; false as VYReadMIMERecord, or when the atom
// has no data.
bool VYReadMIMERecordAtom(VYAtomContainer container, VYAtom atom, VYMIMERecord* record);
// The record's bytes (strings longer than 255 characters are cut).
std::vector<uint8_t> VYWriteMIMERecord(const VYMIMERecord& record);

// The elements of an extension list: split at ',', each with a '.' in front when it lacks one and
// cut to 63 characters; the first empty element ends the list.
std::vector<std::string> VYMIMEExtensionElements(const std::string& list);
// Equality with only the ASCII letters a-z folded to upper case.
bool VYMIMETextEqual(const std::string& a, const std::string& b);
// The counterpart rule: equal texts, or as many elements and every one of `entry`'s in `stored`.
bool VYMIMEExtensionListsMatch(const std::string& entry, const std::string& stored);

// Called for each well-formed record; return 0 to stop the walk. The atoms are valid until the
// callback changes the container.
using VYMIMEConfigCallback = SInt32 (*)(VYAtomContainer container, UInt32 groupID, VYAtom mima, VYAtom group,
                                        VYAtom record, SInt16 recordIndex, void* refcon);
// -50 without a 'mima' atom, else 0.
VYStatus CallForEachMediaConfigSetting(VYAtomContainer container, VYMIMEConfigCallback callback, void* refcon);
// Walks the 'comp' children of a public-resource list (GetComponentPublicResourceList), calling the
// callback with the data of each one's child of `resourceType` (ID 1); a non-zero result stops the
// walk and is returned. This host registers no component aliases, so includeAliases changes nothing.
using VYPublicResourceCallback = SInt32 (*)(const void* data, size_t size, Component component, void* refcon);
SInt32 CallForEachPublicResourceOfType(VYAtomContainer list, OSType resourceType, bool includeAliases,
                                       VYPublicResourceCallback callback, void* refcon);

// Visitors.
SInt32 SetupForImporterScanCB(VYAtomContainer, UInt32, VYAtom, VYAtom, VYAtom, SInt16, void*);
struct VYFindMIMETypeRefcon {
    std::string mimeType;  // in: the type looked for
    VYAtom record = 0;     // out: the first record listing it (0 when none)
    SInt16 recordIndex = 0;
    UInt32 groupID = 0;
};
SInt32 FindMIMETypeInPrefsContainerCB(VYAtomContainer, UInt32, VYAtom, VYAtom, VYAtom, SInt16, void*);

// The merges: each needs the data and a container with 'mima', and the resource's version.
VYStatus InsertMIMEGroupRSRCIntoPrefs(const void* data, size_t size, VYAtomContainer container);
VYStatus InsertMIMEConfigRSRCIntoPrefs(const void* data, size_t size, VYAtomContainer container);
VYStatus InsertAppConfigRSRCIntoPrefs(const void* data, size_t size, VYAtomContainer container);

// Loads the stored preferences, rebuilding them when absent or not current, rescanning every
// publisher with kVYMIMEFullRescan; a rebuilt or rescanned tree is saved. *result is the caller's.
VYStatus GetVYMIMEMappingPrefs(VYPluginHelperStore* store, VYAtomContainer* result, bool writePropertyList,
                               UInt32 flags);
// Stores a copy of the container as the 'mima' preference.
VYStatus SetVYMIMEPrefs(VYPluginHelperStore* store, VYAtomContainer container, bool writePropertyList);
// The global 'flag' atom becomes (value | set) & ~clear. Without a container the stored preferences
// are loaded and the change is made on that copy only.
VYStatus SetorClearVYMIMConfigFlags(VYPluginHelperStore* store, VYAtomContainer container, UInt32 set, UInt32 clear);
// The global flags (0 without a 'flag' atom).
UInt32 VYMIMEGlobalFlags(VYAtomContainer container);

// Every well-formed record in walk order (for listings and tests).
std::vector<VYMIMERecord> VYMIMEListRecords(VYAtomContainer container);

}  // namespace misc
