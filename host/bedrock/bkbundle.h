// Bundles: the host's table of the frameworks whose functions a component looks up by name, and the
// running program's own bundle identifier.
//
// A framework's functions are entered by the host layer that provides them (the display model enters the
// window server's); a lookup finds a bundle by its identifier and in it a function by its name. The
// program's bundle identifier and the list of the maker's own media players are host settings: they start
// as below and change through the Set calls (for tests and the tool). Every call may be made on any thread.
#pragma once

#include <string>
#include <vector>

#include "host/bedrock/bkstring.h"

struct BKBundle;
using BKBundleRef = BKBundle*;

// The bundle of that identifier, or null when no function of it was ever entered.
BKBundleRef BKBundleGetBundleWithIdentifier(BKStringRef identifier);
// The function of that name in the bundle, or null.
void* BKBundleGetFunctionPointerForName(BKBundleRef bundle, BKStringRef name);

// Enters (or, with a null function, removes) a function of a bundle.
void BKBundleSetFunction(const char* identifier, const char* name, void* function);

// The running program's bundle identifier (a new string the caller releases). "com.orvane.vistrel" until
// set otherwise.
BKStringRef BKBundleCopyMainBundleIdentifier();
inline constexpr char kVYDefaultMainBundleIdentifier[] = "com.orvane.vistrel";
void VYSetMainBundleIdentifier(const char* identifier);

// The bundle identifiers of the maker's own media players, which some components treat as trusted
// clients (hardware decoding allowed by default).
std::vector<std::string> VYGetMediaPlayerBundleIdentifiers();
void VYSetMediaPlayerBundleIdentifiers(const std::vector<std::string>& identifiers);
// Back to the identifiers above.
void VYResetBundleSettings();
