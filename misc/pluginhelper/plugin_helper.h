// The browser plug-in's MIME helper ('plug'/'helo'): the component the plug-in and its preference
// panel open to read and change the MIME preferences (misc/pluginhelper/mime_store.h), list them,
// push them into the MIME-preferences updaters ('bwak') and look up importers. Its calls are in
// host/interfaces/pluginhelper_glue.h; its own groups, records and strings in helper_resources.h.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/files/file_manager.h"
#include "host/interfaces/pluginhelper_glue.h"
#include "misc/pluginhelper/mime_store.h"

namespace misc {

inline constexpr OSType kVYPluginHelperType = FourCC("plug");
inline constexpr OSType kVYPluginHelperSubType = FourCC("helo");
inline constexpr UInt32 kVYPluginHelperVersion = 0x00010007;

// Info selectors.
inline constexpr OSType kVYHelperAnyUpdaterAppRunning = FourCC("run ");   // get: a byte
inline constexpr OSType kVYHelperMoviePropertyAtom = FourCC("gmpr");      // get: movie, container out
inline constexpr OSType kVYHelperSetMoviePropertyAtom = FourCC("smpr");   // get and set: movie, container
inline constexpr OSType kVYHelperOpenHelpers = FourCC("popn");            // get: 32-bit count
inline constexpr OSType kVYHelperIdleManager = FourCC("idle");            // set: the data is an idle manager
inline constexpr OSType kVYHelperOpenControlPanel = FourCC("hack");       // set: opens the framework's panel
inline constexpr OSType kVYHelperVolumes = FourCC("voli");                // set: folder ID, two volumes
inline constexpr OSType kVYUpdaterFolderQuery = FourCC("fold");           // asked of updaters: a 64-byte name

// What 'run ' keeps per updater: the application's signature, 4 bytes 0, its folder's name.
struct VYUpdaterApplication {
    OSType signature;
    UInt32 reserved;
    uint8_t folderName[64];
};
static_assert(sizeof(VYUpdaterApplication) == 72);

struct PluginHelperGlobals {
    ComponentInstance self;
    ComponentInstance target;
    VYPluginHelperStore store;   // the component (its own resources) and the working preferences
    Handle updaterApplications;  // VYUpdaterApplication records, built at the first 'run '
    SInt32 preferencesFolderID;
    FSVolumeRefNum preferencesVolume;
    FSVolumeRefNum systemVolume;
    UInt8 enteredMovies;
};

// The selector a second name answers.
inline VYStatus PluginHelperFindPotentialImporters(ComponentInstance ci, const char* fileName, SInt16 reserved,
                                                   const char* mimeType, SInt16 mimeTypeLength,
                                                   VYAtomContainer* result) {
    return PluginHelperFindPotentialImportersForMIMEType(ci, fileName, reserved, mimeType, mimeTypeLength, result);
}

extern const ComponentRegistration kPluginHelperRegistration;
VYStatus PluginHelperComponentDispatch(ComponentParameters* params, void* storage);

}  // namespace misc
