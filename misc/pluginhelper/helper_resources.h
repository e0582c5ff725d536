// The plug-in helper's own MIME configuration: the framework's groups ('mgrp' -18479) and one
// configuration record per kind of file the framework reads ('mcfg' -18479), built at compile time
// from the table below, which follows the host's MIME table (host/files/internet_config.h) row for
// row; and the helper's string list -18479.
//
// The string list: 1 the application name the updaters are given ("7.5" is put after it), 3 the
// plug-in's name, 8 the description of the framework's URL scheme, 9 the application that takes
// it, 10 that application's signature (its first four characters).
#pragma once

#include "host/components/components.h"

namespace misc {

inline constexpr SInt16 kVYHelperStringsID = -18479;

// The 'mgrp' and 'mcfg' resources (ID -18479).
extern const ComponentResourceSpec kVYPluginHelperResources[2];
// The string list -18479.
extern const ComponentStringListSpec kVYPluginHelperStringLists[1];

}  // namespace misc
