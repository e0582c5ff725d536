/*
 * Holds the process-wide settings the host is asked for: overrides of machine values, debug keys,
 * user defaults, process properties and framework preferences. They live in one Store behind one
 * plain mutex, which the functions reading or changing it take for themselves, so code that holds
 * it must not call another of them. Gestalt and VYGetHardwareValue look for an override first and
 * only then fall back to built-in values or the facts kept by Machine. The VYApply functions parse
 * text and pass it to the same setters, and VYDescribeHostSettings prints settings as lines of
 * text.
 */
#include "host/settings/settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <unistd.h>
#include <mutex>
#include <utility>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/processor.h"
#include "host/core/status.h"
#include "host/threads/time.h"

namespace {

// ---- Machine facts, read once ------------------------------------------------------

// The clock of the first processor in Hz from the kernel's processor description,
// or -1 when it has none.
SInt64 ReadProcessorClock() {
    // The file gives kilohertz, hence the factor: 3600000 becomes 3600000000 Hz. When it is
    // missing or has no positive number, the "cpu MHz" line of /proc/cpuinfo is tried instead.
    if (FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "r")) {
        long long kHz = 0;
        const bool ok = std::fscanf(f, "%lld", &kHz) == 1 && kHz > 0;
        std::fclose(f);
        if (ok) return kHz * 1000;
    }
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (f == nullptr) return -1;
    char line[512];
    SInt64 hz = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        double mhz = 0;
        if (std::strncmp(line, "cpu MHz", 7) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon != nullptr && std::sscanf(colon + 1, "%lf", &mhz) == 1 && mhz > 0) {
                hz = static_cast<SInt64>(mhz * 1e6);
                break;
            }
        }
    }
    std::fclose(f);
    return hz;
}

// A field of the first processor's entry in the kernel's processor description, or -1.
SInt64 ReadProcessorInfoField(const char* field) {
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (f == nullptr) return -1;
    char line[512];
    SInt64 value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // strncmp compares only n characters, so the one after them is checked too, or a longer
        // word starting with the same letters would pass. line[n] is within the buffer, as the n
        // characters before it matched and none ended the string.
        if (std::strncmp(line, field, n) != 0 || (line[n] != ' ' && line[n] != '\t' && line[n] != ':'))
            continue;
        const char* colon = std::strchr(line, ':');
        long long v = 0;
        if (colon != nullptr && std::sscanf(colon + 1, "%lld", &v) == 1 && v >= 0) value = v;
        break;
    }
    std::fclose(f);
    return value;
}

// The first-level data cache's line length in bytes, or -1.
SInt64 ReadCacheLineSize() {
    if (FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cache/index0/coherency_line_size", "r")) {
        long long bytes = 0;
        const bool ok = std::fscanf(f, "%lld", &bytes) == 1 && bytes > 0;
        std::fclose(f);
        if (ok) return bytes;
    }
    // sysconf may answer 0 or -1 when the size is unknown; both become -1, which
    // VYGetHardwareValue turns into an error.
    const long bytes = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    return bytes > 0 ? bytes : -1;
}

struct MachineFacts {
    SInt64 clockHz;
    SInt64 processorsOnline;
    SInt64 processorFamily;
    SInt64 cacheLineSize;
};

// A local static is initialised once even when threads race, so the first caller reads the files,
// and later changes, such as a processor going offline, do not show.
const MachineFacts& Machine() {
    static const MachineFacts facts{ReadProcessorClock(), sysconf(_SC_NPROCESSORS_ONLN),
                                    ReadProcessorInfoField("cpu family"), ReadCacheLineSize()};
    return facts;
}

// ---- The settings store -------------------------------------------------------------

using DebugKeyId = std::pair<std::string, std::string>;  // section ("" = none), key
using PropertyId = std::pair<OSType, OSType>;

// The members are read and written with lock held. The two override maps know three cases: no
// entry leaves the built-in answer, an entry with a value replaces it, and an empty optional makes
// the query fail.
struct Store {
    std::mutex lock;
    std::map<OSType, std::optional<SInt32>> gestaltOverrides;  // nullopt: made undefined
    std::map<DebugKeyId, std::string> debugKeys;
    std::map<std::string, std::string> userDefaults;
    std::map<PropertyId, std::vector<unsigned char>> processProperties;
    std::map<std::string, std::optional<SInt64>> hardwareOverrides;  // nullopt: made unknown
    std::map<OSType, SInt32> frameworkPreferences;
    std::map<OSType, std::vector<uint8_t>> frameworkPreferenceData;
    UInt32 soundManagerVersion = kVYSoundManagerVersion;
    std::string bundleIdentifier, bundleVersion;
    std::map<std::string, std::vector<std::string>> productIdentifiers;

    // No lock is needed here, as no other thread can reach the store until Settings has finished
    // building it.
    Store() { ResetLocked(); }
    // The caller holds lock. A member added to Store needs a line here as well, or it outlives
    // VYResetHostSettings.
    void ResetLocked() {
        gestaltOverrides.clear();
        soundManagerVersion = kVYSoundManagerVersion;
        hardwareOverrides.clear();
        debugKeys.clear();
        userDefaults.clear();
        processProperties.clear();
        frameworkPreferences.clear();
        frameworkPreferenceData.clear();
        bundleIdentifier.clear();
        bundleVersion.clear();
        productIdentifiers.clear();
        // Has to come after the clear above: this one property exists from the start, as a single
        // byte of value 1.
        processProperties[{kVYProcessPropertyClass, FourCC("ciok")}] = {1};
    }
};

Store& Settings() {
    static Store* store = new Store;  // kept to the end: threads may still read it at exit
    return *store;
}

std::string Text(const char* s) {
    return s != nullptr ? s : "";
}

// The value of a debug key under the lookup rule of the header.
std::optional<std::string> FindDebugKey(const char* section, const char* key) {
    if (key == nullptr || *key == '\0') return std::nullopt;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    // A key set for the section wins over one set without a section: for "video" and "level" the
    // pairs tried are {"video", "level"} and then {"", "level"}.
    if (section != nullptr && *section != '\0') {
        const auto exact = s.debugKeys.find({section, key});
        if (exact != s.debugKeys.end()) return exact->second;
    }
    const auto bare = s.debugKeys.find({"", key});
    if (bare != s.debugKeys.end()) return bare->second;
    return std::nullopt;
}

// Lengths are compared first, which keeps a[i] in range. tolower is undefined for negative values
// other than EOF, hence the casts to unsigned char.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A whole decimal or 0x-hexadecimal number that fits 32 bits (hexadecimal may use
// all 32 bits, as flag words do).
std::optional<SInt32> ParseInteger(const std::string& raw) {
    const std::string s = Trimmed(raw);
    if (s.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    int base = 10;
    // Needs at least one character after the prefix, so a bare "0x" stays decimal and fails below,
    // where strtoull stops at the x.
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(s.c_str() + i, &end, base);
    // The whole text has to be used up, which refuses "12ab". The first character is tested as
    // well because strtoull would skip blanks and take a second sign, as in "- 5" or "--5".
    if (errno != 0 || end != s.c_str() + s.size() || !std::isxdigit(static_cast<unsigned char>(s[i])))
        return std::nullopt;
    // Hexadecimal without a minus may fill the sign bit: "0xFFFFFFFF" gives -1, while decimal
    // 4294967295 is refused by the next line.
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) return static_cast<SInt32>(magnitude);
    // The negative side reaches one further, so "-2147483648" passes and "2147483648" does not.
    // The negation is done in long long, where it can't overflow.
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return std::nullopt;
    return static_cast<SInt32>(negative ? -static_cast<long long>(magnitude)
                                        : static_cast<long long>(magnitude));
}

// Words are tried first, then numbers, so "2" is true and "0x0" is false. Other text, such as
// "maybe", gives no value and leaves the choice to the caller.
std::optional<bool> ParseBoolean(const std::string& raw) {
    const std::string s = Trimmed(raw);
    for (const char* t : {"1", "yes", "true", "on"}) {
        if (EqualsIgnoringCase(s, t)) return true;
    }
    for (const char* f : {"0", "no", "false", "off"}) {
        if (EqualsIgnoringCase(s, f)) return false;
    }
    if (const auto n = ParseInteger(s)) return *n != 0;
    return std::nullopt;
}

}  // namespace

// ---- Attribute queries -----------------------------------------------------------

VYStatus Gestalt(OSType selector, SInt32* response) {
    if (response == nullptr) return kErrParam;
    {
        // The lock ends with this block. The 'ppcf' case below calls VYDebugKeysGetBoolean, which
        // takes the same mutex, and one thread can't lock a std::mutex twice.
        Store& s = Settings();
        std::lock_guard<std::mutex> hold(s.lock);
        const auto o = s.gestaltOverrides.find(selector);
        if (o != s.gestaltOverrides.end()) {
            if (!o->second) return kErrGestaltUndefSelector;
            *response = *o->second;
            return kErrNone;
        }
    }
    switch (selector) {
        case FourCC("os  "):
            *response = 0x20;
            return kErrNone;
        case FourCC("powr"):
            *response = 0;
            return kErrNone;
        case FourCC("fs  "):
            *response = 0x20000;
            return kErrNone;
        case FourCC("sysv"):
            *response = 0x1049;
            return kErrNone;
        case FourCC("vyim"):
            *response = 0x07008000;
            return kErrNone;
        case FourCC("snd "):
            *response = 0xC;
            return kErrNone;
        case FourCC("pw  "):
            *response = 0x0200;
            return kErrNone;
        case FourCC("cmtc"):  // colour management (host/colour/colour_management.h), version 2.0
            *response = 0x0200;
            return kErrNone;
        case FourCC("cmta"):  // bit 0: present
            *response = 1;
            return kErrNone;
        case FourCC("ppcf"):
            // The same detection the codecs' kernel tables are chosen from; the debug key
            // sends every codec down its plain path, those that ask per instance included.
            *response = (VYProcessorFeatures() & kVYProcessorSSE2) &&
                                !VYDebugKeysGetBoolean(kVYPlainKernelsSection, kVYPlainKernelsKey, false)
                            ? 0x10
                            : 0;
            return kErrNone;
        case FourCC("pclk"):
            // The response is 32 bits wide, so a faster clock is capped: 3600000000 Hz is reported
            // as 2147483647. VYGetHardwareValue gives the full number under hw.cpufrequency_max.
            if (Machine().clockHz <= 0) return kErrGestaltUndefSelector;
            *response = static_cast<SInt32>(std::min<SInt64>(Machine().clockHz, INT32_MAX));
            return kErrNone;
        default:
            return kErrGestaltUndefSelector;
    }
}

void VYSetGestalt(OSType selector, SInt32 value) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.gestaltOverrides[selector] = value;
}

void VYUndefineGestalt(OSType selector) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    // Keeps an entry without a value rather than erasing it, since erasing would bring the
    // built-in answer back.
    s.gestaltOverrides[selector] = std::nullopt;
}

// ---- Hardware values by name ------------------------------------------------------

namespace {
constexpr const char* kHardwareValueNames[] = {"hw.activecpu", "hw.cpusubtype", "hw.cpufrequency_max",
                                               "hw.cachelinesize", "hw.vectorunit"};
}  // namespace

// An override is looked up before the name is compared, so VYSetHardwareValue can also define
// names the chain below does not know.
VYStatus VYGetHardwareValue(const char* name, SInt64* value) {
    if (name == nullptr || value == nullptr) return kErrParam;
    {
        Store& s = Settings();
        std::lock_guard<std::mutex> hold(s.lock);
        const auto o = s.hardwareOverrides.find(name);
        if (o != s.hardwareOverrides.end()) {
            if (!o->second) return kErrGestaltUndefSelector;
            *value = *o->second;
            return kErrNone;
        }
    }
    // Stays negative for an unknown name and for a fact that could not be read, so both end in the
    // same error.
    SInt64 v = -1;
    if (std::strcmp(name, "hw.activecpu") == 0) {
        v = Machine().processorsOnline;
    } else if (std::strcmp(name, "hw.cpusubtype") == 0) {
        v = Machine().processorFamily;
    } else if (std::strcmp(name, "hw.cpufrequency_max") == 0) {
        v = Machine().clockHz;
    } else if (std::strcmp(name, "hw.cachelinesize") == 0) {
        v = Machine().cacheLineSize;
    } else if (std::strcmp(name, "hw.vectorunit") == 0) {
        SInt32 features = 0;
        // Asked through Gestalt, so an override of 'ppcf' and the plain-kernels debug key change
        // this answer too; an undefined selector counts as 0, not as an error. That call locks the
        // store, which is why the block above has ended.
        v = Gestalt(FourCC("ppcf"), &features) == kErrNone && (features & 0x10) ? 1 : 0;
    }
    if (v < 0) return kErrGestaltUndefSelector;
    *value = v;
    return kErrNone;
}

void VYSetHardwareValue(const char* name, SInt64 value) {
    if (name == nullptr) return;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.hardwareOverrides[name] = value;
}

void VYUndefineHardwareValue(const char* name) {
    if (name == nullptr) return;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.hardwareOverrides[name] = std::nullopt;
}

// ---- Debug keys ------------------------------------------------------------------

Boolean VYDebugKeysGetBoolean(const char* section, const char* key, Boolean defaultValue, UInt32) {
    const auto value = FindDebugKey(section, key);
    if (!value) return defaultValue;
    const auto b = ParseBoolean(*value);
    // Text that is not a boolean counts as if the key were not set.
    return b ? Boolean(*b) : defaultValue;
}

// A number is taken before the names are looked at, so a name that reads as an integer can't be
// chosen. Otherwise the first entry equal but for case wins, and text that matches nothing gives
// defaultValue.
SInt32 VYDebugKeysGetInteger(const char* section, const char* key, SInt32 defaultValue, UInt32,
                             const VYDebugKeyName* names, size_t nameCount) {
    const auto value = FindDebugKey(section, key);
    if (!value) return defaultValue;
    if (const auto n = ParseInteger(*value)) return *n;
    const std::string name = Trimmed(*value);
    for (size_t i = 0; names != nullptr && i < nameCount; ++i) {
        if (names[i].name != nullptr && EqualsIgnoringCase(name, names[i].name)) return names[i].value;
    }
    return defaultValue;
}

// Reports whether the key is set, not whether the text fitted, and a null buffer makes it a plain
// test for the key.
Boolean VYDebugKeysGetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             size_t bufferSize, UInt32) {
    const auto value = FindDebugKey(section, key);
    if (buffer != nullptr && bufferSize > 0) {
        const std::string text = value ? *value : Text(defaultValue);
        // bufferSize is at least 1 here, so the subtraction can't wrap; one byte is left for the
        // terminator. "verbose-log" in 8 bytes becomes "verbose".
        const size_t n = std::min(text.size(), bufferSize - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return value.has_value();
}

// A null section is stored as "", the entry FindDebugKey falls back to from other sections. A null
// value is stored as empty text, which still counts as set.
void VYSetDebugKey(const char* section, const char* key, const char* value) {
    if (key == nullptr || *key == '\0') return;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.debugKeys[{Text(section), key}] = Text(value);
}

void VYRemoveDebugKey(const char* section, const char* key) {
    if (key == nullptr) return;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.debugKeys.erase({Text(section), key});
}

// ---- User defaults ---------------------------------------------------------------

std::optional<std::string> VYGetUserDefault(const char* key) {
    if (key == nullptr) return std::nullopt;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto found = s.userDefaults.find(key);
    if (found == s.userDefaults.end()) return std::nullopt;
    return found->second;
}

// Exact and case-sensitive, unlike ParseBoolean: "yes" or " YES" returns false and leaves *value
// as it was, so a caller can preset a default.
Boolean VYGetUserDefaultYesNo(const char* key, Boolean* value) {
    const auto text = VYGetUserDefault(key);
    if (!text || (*text != "YES" && *text != "NO")) return false;
    if (value != nullptr) *value = *text == "YES";
    return true;
}

SInt32 VYGetUserDefaultInteger(const char* key, SInt32 defaultValue) {
    const auto text = VYGetUserDefault(key);
    if (!text) return defaultValue;
    const std::string t = Trimmed(*text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return defaultValue;  // decimal only
    const auto n = ParseInteger(t);
    return n ? *n : defaultValue;
}

namespace {
// An atomic beside the Store, so that VYUserDefaultsGeneration can be polled without the lock.
std::atomic<UInt32> gUserDefaultsGeneration{0};
}  // namespace

void VYSetUserDefault(const char* key, const char* value) {
    if (key == nullptr || *key == '\0') return;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.userDefaults[key] = Text(value);
    // Counted up after the change and with the lock still held. The release pairs with the acquire
    // in VYUserDefaultsGeneration: whoever sees the new count and then reads the key finds this
    // change or a later one. Setting the same text again counts as well.
    gUserDefaultsGeneration.fetch_add(1, std::memory_order_release);
}

void VYRemoveUserDefault(const char* key) {
    if (key == nullptr) return;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.userDefaults.erase(key);
    gUserDefaultsGeneration.fetch_add(1, std::memory_order_release);
}

UInt32 VYUserDefaultsGeneration() {
    return gUserDefaultsGeneration.load(std::memory_order_acquire);
}

// A value outside 0 to kVYNoLanguagePreference - 1 comes back as kVYNoLanguagePreference, just
// like a missing or unreadable one.
SInt16 VYGetLanguagePreference() {
    const SInt32 v = VYGetUserDefaultInteger(kVYLanguagePreferenceKey, kVYNoLanguagePreference);
    return v >= 0 && v < kVYNoLanguagePreference ? static_cast<SInt16>(v) : kVYNoLanguagePreference;
}

// 0 is the answer for a script without an entry, which VYGetScriptSetting uses to refuse such
// scripts.
SInt16 VYScriptLanguage(SInt16 script) {
    switch (script) {
        case 1:
            return 11;
        case 2:
            return 19;
        case 3:
            return 23;
        case 25:
            return 33;
    }
    return 0;
}

SInt16 VYGetScriptSetting() {
    const SInt32 v = VYGetUserDefaultInteger(kVYScriptKey, 0);
    // The range is checked before the cast, as 65537 would otherwise narrow to 1 and pass. "25" is
    // accepted because it maps to 33; "4" has no language and gives 0.
    return v > 0 && v <= 0x7FFF && VYScriptLanguage(static_cast<SInt16>(v)) ? static_cast<SInt16>(v) : 0;
}

SInt16 VYGetScriptLanguage() {
    return VYScriptLanguage(VYGetScriptSetting());
}

// ---- Process properties ----------------------------------------------------------

VYStatus VYGetProcessProperty(OSType propertyClass, OSType propertyID, UInt32 bufferSize, UInt32* actualSize,
                           void* buffer) {
    if (buffer == nullptr) return kErrParam;
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto found = s.processProperties.find({propertyClass, propertyID});
    if (found == s.processProperties.end()) return kErrPropertyNotSupported;
    const auto& bytes = found->second;
    // Set before the size test, so a caller with the wrong size gets the right one along with
    // kErrPropertySizeMismatch. The match must be exact: a 4-byte buffer for a 1-byte value is
    // refused, not partly filled.
    if (actualSize != nullptr) *actualSize = static_cast<UInt32>(bytes.size());
    if (bufferSize != bytes.size()) return kErrPropertySizeMismatch;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return kErrNone;
}

VYStatus VYSetProcessProperty(OSType propertyClass, OSType propertyID, UInt32 size, const void* value) {
    if (size == 0 || value == nullptr) return kErrParam;
    const auto* bytes = static_cast<const unsigned char*>(value);
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.processProperties[{propertyClass, propertyID}].assign(bytes, bytes + size);
    return kErrNone;
}

void VYRemoveProcessProperty(OSType propertyClass, OSType propertyID) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.processProperties.erase({propertyClass, propertyID});
}

// The size VYApplyProcessPropertyText uses when the text names none; VYSetProcessProperty does not
// check against it.
UInt32 VYProcessPropertyNaturalSize(OSType propertyID) {
    return propertyID == FourCC("ciok") || propertyID == FourCC("spot") ? 1 : 4;
}

UInt32 SndSoundManagerVersion() {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.soundManagerVersion;
}

// Kept apart from Gestalt's 'snd ' answer: changing one does not change the other.
void VYSetSoundManagerVersion(UInt32 version) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.soundManagerVersion = version;
}

// ---- Framework preferences ---------------------------------------------------------

void VYSetFrameworkPreference(OSType type, SInt32 value) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.frameworkPreferences[type] = value;
}

void VYRemoveFrameworkPreference(OSType type) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.frameworkPreferences.erase(type);
}

// A copy taken under the lock, ordered by type since std::map iterates in key order.
std::vector<std::pair<OSType, SInt32>> VYFrameworkPreferences() {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    return {s.frameworkPreferences.begin(), s.frameworkPreferences.end()};
}

void VYSetFrameworkPreferenceData(OSType type, const void* data, size_t size) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data counts as size 0 whatever size says. The entry then exists without bytes and
    // VYFrameworkPreferenceData still lists it; taking it out needs
    // VYRemoveFrameworkPreferenceData.
    s.frameworkPreferenceData[type].assign(bytes, bytes + (bytes ? size : 0));
}

void VYRemoveFrameworkPreferenceData(OSType type) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.frameworkPreferenceData.erase(type);
}

std::vector<std::pair<OSType, std::vector<uint8_t>>> VYFrameworkPreferenceData() {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    return {s.frameworkPreferenceData.begin(), s.frameworkPreferenceData.end()};
}

// Fixes are on unless a debug key turns them off. The lookup falls back to a key without a
// section, so a bare key named fixName works as well as one under kVYCompatibilityFixSection.
Boolean VYCheckCompatibilityFix(const char* fixName) {
    return VYDebugKeysGetBoolean(kVYCompatibilityFixSection, fixName, true);
}

void VYSetMainBundleInfo(const char* identifier, const char* version) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.bundleIdentifier = Text(identifier);
    s.bundleVersion = Text(version);
}

std::string VYGetMainBundleIdentifier() {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.bundleIdentifier;
}

std::string VYGetMainBundleVersion() {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.bundleVersion;
}

void VYSetProductIdentifiers(const char* purpose, const std::vector<std::string>& identifiers) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.productIdentifiers[Text(purpose)] = identifiers;
}

// An unknown purpose and one set to an empty list look the same to the caller.
std::vector<std::string> VYGetProductIdentifiers(const char* purpose) {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto found = s.productIdentifiers.find(Text(purpose));
    return found != s.productIdentifiers.end() ? found->second : std::vector<std::string>{};
}

void VYResetHostSettings() {
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.ResetLocked();
    // Advanced, not set back to 0, so a caller holding an older count notices that the defaults
    // have gone.
    gUserDefaultsGeneration.fetch_add(1, std::memory_order_release);
}

// ---- Text forms -------------------------------------------------------------------

namespace {
bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}
}  // namespace

bool VYApplyDebugKeyText(const std::string& text, std::string* error) {
    // The first '=' splits, and the colon is looked for only left of it, so the value may hold
    // both: "video:level=a=b:c" sets key "level" of section "video" to "a=b:c". ":level=1" has an
    // empty section and sets the bare key.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return Fail(error, "expected [SECTION:]KEY=VALUE, got '" + text + "'");
    const std::string name = text.substr(0, equals);
    const size_t colon = name.find(':');
    const std::string section = colon == std::string::npos ? "" : name.substr(0, colon);
    const std::string key = colon == std::string::npos ? name : name.substr(colon + 1);
    if (key.empty()) return Fail(error, "debug key without a name in '" + text + "'");
    VYSetDebugKey(section.c_str(), key.c_str(), text.substr(equals + 1).c_str());
    return true;
}

bool VYApplyUserDefaultText(const std::string& text, std::string* error) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return Fail(error, "expected KEY=VALUE, got '" + text + "'");
    const std::string key = text.substr(0, equals);
    VYSetUserDefault(key.c_str(), text.substr(equals + 1).c_str());
    // The defaults locationOffset (seconds east of UTC) and daylightSaving (YES or NO) also set the
    // machine location (host/threads/time.h) for the run.
    constexpr char kVYLocationOffsetKey[] = "locationOffset";
    constexpr char kVYDaylightSavingKey[] = "daylightSaving";
    if (key == kVYLocationOffsetKey || key == kVYDaylightSavingKey) {
        // Both defaults are read back from the store whichever was just set, so their order does
        // not matter: locationOffset=3600 followed by daylightSaving=YES calls VYSetLocation with
        // (3600, false) and then (3600, true). A missing or malformed one counts as 0 or false.
        Boolean daylight = false;
        VYGetUserDefaultYesNo(kVYDaylightSavingKey, &daylight);
        VYSetLocation(VYGetUserDefaultInteger(kVYLocationOffsetKey, 0), daylight);
    }
    return true;
}

bool VYApplyProcessPropertyText(const std::string& text, std::string* error) {
    const size_t equals = text.find('=');
    if (equals != 4) return Fail(error, "expected a four-character ID=INTEGER[:SIZE], got '" + text + "'");
    // The first character goes into the highest byte. Where char is signed, one above 0x7F would
    // be sign-extended over the bytes above it without the unsigned char casts.
    const OSType id = (OSType(static_cast<unsigned char>(text[0])) << 24) |
                      (OSType(static_cast<unsigned char>(text[1])) << 16) |
                      (OSType(static_cast<unsigned char>(text[2])) << 8) |
                      OSType(static_cast<unsigned char>(text[3]));
    std::string number = text.substr(equals + 1);
    UInt32 size = VYProcessPropertyNaturalSize(id);
    // A size after the colon overrides the natural one: "ciok=1" stores one byte, "ciok=1:4" four.
    if (const size_t colon = number.find(':'); colon != std::string::npos) {
        const std::string sizeText = number.substr(colon + 1);
        if (sizeText != "1" && sizeText != "2" && sizeText != "4")
            return Fail(error, "process property size must be 1, 2 or 4 in '" + text + "'");
        size = static_cast<UInt32>(sizeText[0] - '0');
        number = number.substr(0, colon);
    }
    const auto value = ParseInteger(number);
    if (!value) return Fail(error, "process property value is not an integer in '" + text + "'");
    // Stored as the native integer of that size, as a caller reading it into a
    // variable of that size expects.
    if ((size == 1 && (*value < -128 || *value > 255)) || (size == 2 && (*value < -32768 || *value > 65535)))
        return Fail(error, "value does not fit " + std::to_string(size) + " bytes in '" + text + "'");
    // The check above lets signed and unsigned readings through, -128 to 255 for one byte, and the
    // casts keep the low bits: -1 with size 1 is stored as 0xFF.
    const auto v = static_cast<UInt32>(*value);
    // Each size goes through a variable of its own type; passing the first bytes of v would pick
    // the wrong end on a big-endian machine.
    if (size == 1) {
        const UInt8 b = static_cast<UInt8>(v);
        return VYSetProcessProperty(kVYProcessPropertyClass, id, 1, &b) == kErrNone;
    }
    if (size == 2) {
        const UInt16 h = static_cast<UInt16>(v);
        return VYSetProcessProperty(kVYProcessPropertyClass, id, 2, &h) == kErrNone;
    }
    return VYSetProcessProperty(kVYProcessPropertyClass, id, 4, &v) == kErrNone;
}

bool VYApplyFrameworkPreferenceText(const std::string& text, std::string* error) {
    const size_t equals = text.find('=');
    if (equals != 4) return Fail(error, "expected a four-character TYPE=INTEGER, got '" + text + "'");
    const OSType type = (OSType(static_cast<unsigned char>(text[0])) << 24) |
                        (OSType(static_cast<unsigned char>(text[1])) << 16) |
                        (OSType(static_cast<unsigned char>(text[2])) << 8) |
                        OSType(static_cast<unsigned char>(text[3]));
    const auto value = ParseInteger(text.substr(equals + 1));
    if (!value)
        return Fail(error, "preference value is not a 32-bit integer in '" + text + "'");
    VYSetFrameworkPreference(type, static_cast<SInt32>(*value));
    return true;
}

std::vector<std::string> VYDescribeHostSettings() {
    std::vector<std::string> lines;
    char text[64];
    // Asked through Gestalt, so a value here already includes an override; the loop over
    // gestaltOverrides repeats those, marked (set). 'appr' has no built-in answer and shows as
    // undefined unless one is set.
    for (OSType sel : {FourCC("os  "), FourCC("powr"), FourCC("fs  "), FourCC("sysv"), FourCC("vyim"),
                       FourCC("pclk"), FourCC("ppcf"), FourCC("snd "), FourCC("pw  "), FourCC("appr")}) {
        SInt32 r = 0;
        if (Gestalt(sel, &r) == kErrNone) {
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(r));
        } else {
            std::snprintf(text, sizeof text, "undefined");
        }
        lines.push_back("gestalt '" + FourCCString(sel) + "' " + text);
    }
    for (const char* name : kHardwareValueNames) {
        SInt64 v = 0;
        if (VYGetHardwareValue(name, &v) == kErrNone) {
            lines.push_back(std::string("hardware ") + name + " " + std::to_string(v));
        } else {
            lines.push_back(std::string("hardware ") + name + " undefined");
        }
    }
    // Taken only now: Gestalt and VYGetHardwareValue above lock the same mutex, so holding it
    // earlier would hang. The entries below come from one moment, while the lines above may be
    // older.
    Store& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const auto& [sel, value] : s.gestaltOverrides) {
        if (value) {
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(*value));
            lines.push_back("gestalt '" + FourCCString(sel) + "' " + text + " (set)");
        } else {
            lines.push_back("gestalt '" + FourCCString(sel) + "' undefined (set)");
        }
    }
    for (const auto& [id, value] : s.debugKeys) {
        lines.push_back("debug-key " + (id.first.empty() ? "" : id.first + ":") + id.second + "=" + value);
    }
    for (const auto& [key, value] : s.userDefaults)
        lines.push_back("default " + key + "=" + value);
    for (const auto& [id, bytes] : s.processProperties) {
        // Integer-sized values read back as the native integer a caller would see.
        std::string shown;
        // Shown as an unsigned value and its size, so a byte holding -1 reads "255:1". Other
        // lengths appear in hexadecimal: bytes 1, 2 and 3 give "010203 (3 bytes)".
        if (bytes.size() == 1 || bytes.size() == 2 || bytes.size() == 4) {
            UInt32 v = 0;
            if (bytes.size() == 1) v = bytes[0];
            if (bytes.size() == 2) {
                UInt16 h;
                std::memcpy(&h, bytes.data(), 2);
                v = h;
            }
            if (bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
            shown = std::to_string(v) + ":" + std::to_string(bytes.size());
        } else {
            for (unsigned char b : bytes) {
                std::snprintf(text, sizeof text, "%02X", b);
                shown += text;
            }
            shown += " (" + std::to_string(bytes.size()) + " bytes)";
        }
        lines.push_back("process-property '" + FourCCString(id.first) + "'/'" + FourCCString(id.second) +
                        "' " + shown);
    }
    for (const auto& [type, value] : s.frameworkPreferences)
        lines.push_back("preference " + FourCCString(type) + "=" + std::to_string(value));
    return lines;
}

// Each thread has its own buffer, so no lock is needed for it, but the next call on the same
// thread overwrites what an earlier pointer refers to. The result is one length byte and up to 31
// characters, with no terminator.
ConstStringPtr LMGetCurApName() {
    thread_local unsigned char name[32];
    // Has to outlive the memcpy below, since text may point into it.
    const std::optional<std::string> set = VYGetUserDefault(kVYProcessNameKey);
    const char* text = set ? set->c_str() : program_invocation_short_name;
    const size_t length = text != nullptr ? std::min<size_t>(std::strlen(text), 31) : 0;
    name[0] = static_cast<unsigned char>(length);
    if (length > 0) std::memcpy(name + 1, text, length);
    return name;
}

namespace {
thread_local ProcessSerialNumber tProcessOverride;
}  // namespace

VYStatus GetCurrentProcess(ProcessSerialNumber* psn) {
    if (!psn) return kErrParam;
    *psn = tProcessOverride == ProcessSerialNumber{} ? kVYHostProcess : tProcessOverride;
    return kErrNone;
}

// Only the calling thread is affected, and psn is not checked against the listed processes.
// Passing ProcessSerialNumber{} takes the override away.
void VYSetProcessForThread(ProcessSerialNumber psn) {
    tProcessOverride = psn;
}

// A missing or unreadable preference is reported as 0 with kErrNone; only a null speed fails.
VYStatus VYGetConnectionSpeedFromPrefs(SInt32* speed) {
    if (!speed) return kErrParam;
    *speed = VYGetUserDefaultInteger("VYConnectionSpeed", 0);
    return kErrNone;
}
