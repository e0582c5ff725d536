// Host settings: attribute queries (Gestalt), debug keys, the framework's user
// defaults and per-process properties.
//
// Nothing here reads environment variables or files. Debug keys, user defaults and
// process properties start out as listed below and change only through the Set*
// calls, which tests and the vistrel tool's global options use. Every call is safe
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/types.h"

// ---- Attribute queries -----------------------------------------------------------
//
// Gestalt answers these selectors (anything else is kErrGestaltUndefSelector):
//   'os  '  0x20: bit 5, temporary memory is real (the handle manager serves it).
//   'powr'  0: no power manager, so media handlers never report user activity.
//   'fs  '  0x20000: bit 17, the file layer may run several positioned reads of one
//           file at once.
//   'sysv'  0x1049: the system version 10.4.9 in BCD, newer than every version
//           test the components make.
//   'vyim'  0x07008000: the framework version 7.0.0 (final) in BCD.
//   'pclk'  the processor clock in Hz, read once from the kernel's processor
//           description, capped at 0x7FFFFFFF; undefined when it cannot be read.
//   'ppcf'  0x10 (vector unit) when the processor has SSE2 (VYProcessorFeatures) and
//           the debug key "Codecs":"PlainKernels" is not true, else 0. Codecs choose
//           their vector kernels by this answer, so a test that sets it with
//           VYSetGestalt gets the plain ones.
//   'snd '  0xC: bit 2, sound compressors and the sound converter are available; bit 3,
//           the sound manager is present (its version: SndSoundManagerVersion).
//   'pw  '  0x0200: the 2-D graphics library's version (2.0), which draws ports, worlds and
//           the dialogs' controls.
//   'cmtc'  0x0200: colour management's version (host/colour/colour_management.h), and
//   'cmta'  1: bit 0, colour management is present.
// The appearance services ('appr') are undefined: dialogs that ask draw their plain forms (a
// test or the tool may set it with VYSetGestalt). Drag services are not part of this host
// either ('drag', ...).
VYStatus Gestalt(OSType selector, SInt32* response);

// For tests and the tool: answer a selector with a value, or make it undefined
// (VYUndefineGestalt), until VYResetHostSettings.
void VYSetGestalt(OSType selector, SInt32 value);
void VYUndefineGestalt(OSType selector);

// The sound manager's version as its four BCD bytes (major, minor and bug-fix, stage, release):
// 3.6 final. Tests may set another until VYResetHostSettings.
inline constexpr UInt32 kVYSoundManagerVersion = 0x03608000;
UInt32 SndSoundManagerVersion();
void VYSetSoundManagerVersion(UInt32 version);

// ---- Hardware values by name ------------------------------------------------------
//
// What the kernel tells of the machine, as 64-bit integers:
//   "hw.activecpu"         the number of processors online
//   "hw.cpusubtype"        the processor's family number, from the kernel's processor
//                          description ("cpu family")
//   "hw.cpufrequency_max"  the highest processor clock in Hz (as for 'pclk', uncapped)
//   "hw.cachelinesize"     the line length of the first-level data cache in bytes
//   "hw.vectorunit"        1 when Gestalt 'ppcf' reports the vector unit (SSE2), else 0
// Any other name, or a value the kernel does not tell, is kErrGestaltUndefSelector.
VYStatus VYGetHardwareValue(const char* name, SInt64* value);

// For tests and the tool: answer a name with a value, or make it unknown
// (VYUndefineHardwareValue), until VYResetHostSettings.
void VYSetHardwareValue(const char* name, SInt64 value);
void VYUndefineHardwareValue(const char* name);

// The debug key that makes every codec use its plain C++ kernels (for tests and for
// debugging a vector kernel): `vistrel --debug-key Codecs:PlainKernels=1 ...`.
inline constexpr char kVYPlainKernelsSection[] = "Codecs";
inline constexpr char kVYPlainKernelsKey[] = "PlainKernels";

// ---- Debug keys ------------------------------------------------------------------
//
// A debug key is a (section, key) pair with a text value. A lookup with a section
// first looks for that exact pair, then for the key set without a section; a null
// or empty section looks only for the key without a section. There are no keys
// until one is set. The lookup flags are accepted and not used.
//
// Booleans: "1", "YES", "TRUE", "ON" (any case) or a non-zero integer are true;
// "0", "NO", "FALSE", "OFF" are false; anything else gives the default.
// Integers: decimal or 0x hexadecimal with an optional sign, or one of the names
// of the caller's table; anything else gives the default.

struct VYDebugKeyName {
    const char* name;
    SInt32 value;
};

Boolean VYDebugKeysGetBoolean(const char* section, const char* key, Boolean defaultValue,
                              UInt32 lookupFlags = 0);
SInt32 VYDebugKeysGetInteger(const char* section, const char* key, SInt32 defaultValue,
                             UInt32 lookupFlags = 0, const VYDebugKeyName* names = nullptr,
                             size_t nameCount = 0);
// Copies the value, or the default when the key is not set, into buffer (cut to
// bufferSize - 1 bytes, always terminated). True when the key was set.
Boolean VYDebugKeysGetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             size_t bufferSize, UInt32 lookupFlags = 0);

void VYSetDebugKey(const char* section, const char* key, const char* value);
void VYRemoveDebugKey(const char* section, const char* key);

// ---- User defaults of the framework's preference domain ---------------------------
//
// Text values ("YES", "NO", numbers as text). None are set at start.

std::optional<std::string> VYGetUserDefault(const char* key);
// True with the value set only for "YES" or "NO" (exactly); false when absent or
// anything else.
Boolean VYGetUserDefaultYesNo(const char* key, Boolean* value);
// A decimal integer value, else the default.
SInt32 VYGetUserDefaultInteger(const char* key, SInt32 defaultValue);

// The connection speed the user gave (bits per second as the host counts them): the user default
// "VYConnectionSpeed", 0 when it is not set.
VYStatus VYGetConnectionSpeedFromPrefs(SInt32* speed);
void VYSetUserDefault(const char* key, const char* value);
void VYRemoveUserDefault(const char* key);
// A count that changes whenever a user default is set or removed (and at VYResetHostSettings), so
// that a reader of defaults can tell cheaply that it must read them again.
UInt32 VYUserDefaultsGeneration();

// The language the user prefers for names and text (a language code: 0 English, 1 French, ...):
// the user default "lang", a decimal number from 0 to 32766. When it is not set (or holds
// anything else) the language is that of the current script.
inline constexpr char kVYLanguagePreferenceKey[] = "lang";
inline constexpr SInt16 kVYNoLanguagePreference = 0x7FFF;  // the user default is not set
// The preference, or kVYNoLanguagePreference when there is none.
SInt16 VYGetLanguagePreference();

// The script the application and the system run (host/text/script_manager.h): the user default
// "script", one of 0 Roman, 1 Japanese, 2 traditional Chinese, 3 Korean, 25 simplified Chinese;
// Roman when it is not set or holds anything else.
inline constexpr char kVYScriptKey[] = "script";
SInt16 VYGetScriptSetting();
// The language of a double-byte script: 1 gives 11 (Japanese), 2 gives 19 (traditional Chinese), 3
// gives 23 (Korean), 25 gives 33 (simplified Chinese); 0 (English) for Roman and any other script.
SInt16 VYScriptLanguage(SInt16 script);
// The language of the current script: VYScriptLanguage(VYGetScriptSetting()).
SInt16 VYGetScriptLanguage();

// ---- Process properties ----------------------------------------------------------
//
// Byte values by (class, id); the components use class 'wplx'. At start one is set:
// 'wplx'/'ciok' = 1 (one byte): the host's image filters (host/visual/filters) are
// there, so visual units may draw with them. 'snda', 'spot' and 'flsc' are not set.

inline constexpr OSType kVYProcessPropertyClass = FourCC("wplx");

// Copies the value into buffer. kErrPropertyNotSupported when it is not set,
// kErrPropertySizeMismatch when bufferSize differs from the value's size (the
// actual size is still reported), kErrParam for a null buffer.
VYStatus VYGetProcessProperty(OSType propertyClass, OSType propertyID, UInt32 bufferSize, UInt32* actualSize,
                           void* buffer);

VYStatus VYSetProcessProperty(OSType propertyClass, OSType propertyID, UInt32 size, const void* value);
void VYRemoveProcessProperty(OSType propertyClass, OSType propertyID);
// The size the tool uses for a property given as a number: 1 for 'ciok' and 'spot',
// 4 for every other id.
UInt32 VYProcessPropertyNaturalSize(OSType propertyID);

// ---- The running program ------------------------------------------------------------

// The running program's name as a length-prefixed string (at most 31 characters): the user default
// "process.name" when it is set, else the program's file name (empty when the process has none). The
// string belongs to the host and stays as it is until the calling thread asks again.
inline constexpr char kVYProcessNameKey[] = "process.name";
ConstStringPtr LMGetCurApName();

// The process a call comes from. The host runs one process, kVYHostProcess; a thread may act as
// another process (tests of per-process state do) until it sets {0, 0} again.
struct ProcessSerialNumber {
    UInt32 highLongOfPSN = 0;
    UInt32 lowLongOfPSN = 0;
    bool operator==(const ProcessSerialNumber&) const = default;
};
inline constexpr ProcessSerialNumber kVYHostProcess{0, 2};
// The calling thread's process; kErrParam for a null output.
VYStatus GetCurrentProcess(ProcessSerialNumber* psn);
void VYSetProcessForThread(ProcessSerialNumber psn);

// ---- Compatibility fixes and the main bundle ----------------------------------------
//
// A compatibility fix is a behaviour kept for older clients, named by its number as text (such as
// "4120863"). It is in force for this process unless the debug key
// kVYCompatibilityFixSection:NAME is set false (`vistrel --debug-key CompatibilityFixes:NAME=0`).
inline constexpr char kVYCompatibilityFixSection[] = "CompatibilityFixes";
Boolean VYCheckCompatibilityFix(const char* fixName);

// The process's main bundle: its identifier and its version string. A command-line program has
// none, so both are empty until VYSetMainBundleInfo (tests and embedding applications set them).
void VYSetMainBundleInfo(const char* identifier, const char* version);
std::string VYGetMainBundleIdentifier();
std::string VYGetMainBundleVersion();

// Product identifiers: lists of bundle identifiers, named by what they are for, that components
// compare with the main bundle to keep a behaviour for those products. Every list is empty until
// VYSetProductIdentifiers.
void VYSetProductIdentifiers(const char* purpose, const std::vector<std::string>& identifiers);
std::vector<std::string> VYGetProductIdentifiers(const char* purpose);

// ---- Framework preferences ---------------------------------------------------------
//
// The framework's per-user preferences: 32-bit values named by four-char types ('legc': legacy
// codecs are offered). The host keeps them for the process (tests and the tool's --preference set
// them); GetVistrelPreferences (host/atoms/framework_preferences.h) hands them out as an atom
// container.
void VYSetFrameworkPreference(OSType type, SInt32 value);
void VYRemoveFrameworkPreference(OSType type);
std::vector<std::pair<OSType, SInt32>> VYFrameworkPreferences();  // in type order
// Preferences that hold bytes of their own (the saved music configuration 'musi'), kept apart from the
// 32-bit values and handed out in the same container.
void VYSetFrameworkPreferenceData(OSType type, const void* data, size_t size);
void VYRemoveFrameworkPreferenceData(OSType type);
std::vector<std::pair<OSType, std::vector<uint8_t>>> VYFrameworkPreferenceData();  // in type order

// ---- Text forms -------------------------------------------------------------------
//
// The forms the vistrel tool's global options take. Each returns false, with a
// message in *error and nothing changed, when the text is malformed.
//   debug key:         [SECTION:]KEY=VALUE
//   user default:      KEY=VALUE
//   process property:  ID=INTEGER[:SIZE]  of class 'wplx'; ID is four characters;
//                      SIZE is 1, 2 or 4 (default VYProcessPropertyNaturalSize)
//   preference:        TYPE=INTEGER  a framework preference; TYPE is four characters
bool VYApplyDebugKeyText(const std::string& text, std::string* error);
bool VYApplyUserDefaultText(const std::string& text, std::string* error);
bool VYApplyProcessPropertyText(const std::string& text, std::string* error);
bool VYApplyFrameworkPreferenceText(const std::string& text, std::string* error);

// ---- All of them -----------------------------------------------------------------

// One line per Gestalt answer, hardware value, debug key, user default, process property and
// framework preference, in the text forms above (for the vistrel tool's "settings" command).
std::vector<std::string> VYDescribeHostSettings();

// Back to the start-up state: every debug key, user default and override removed,
// the process properties as listed above.
void VYResetHostSettings();
