// The browser plug-in's property list: "com.brannick.vistrel.plugin.preferences.plist" in the
// user's preferences folder, a dictionary whose "WebPluginMIMETypes" maps each MIME type of the
// preferences to its extensions, description and whether the plug-in takes it, with
// "WebPluginLocalizationName" beside it when the host reports a localisation (the user default
// "Localization"). Other keys already in the file stay; a file that is not a dictionary is replaced.
#pragma once

#include "misc/pluginhelper/mime_store.h"

namespace misc {

inline constexpr char kVYPluginPreferencesFileName[] = "com.brannick.vistrel.plugin.preferences.plist";
inline constexpr char kVYPluginBundleName[] = "Vistrel Plugin.plugin";  // in the Internet plug-ins folder
inline constexpr char kVYLocalizationDefault[] = "Localization";

// Without a container the preferences are loaded with a full rescan first. After a good write the
// plug-in's modification time is moved to now, so browsers read its MIME list again; a failed write
// removes the file and returns the error.
VYStatus CreateMIMETypesPreferencesPList(VYPluginHelperStore* store, VYAtomContainer container);

}  // namespace misc
