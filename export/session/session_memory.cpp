// The exporter settings memory of the export save dialog: identity records, the export
// preferences ('expc', 'exp#' of 'expo' atoms with 'expc', 'whic', 'pset', 'sttg'), the lookup and
// the recording, the presets an exporter carries as public resources ('stgp', 'stg#') and the
// classification of settings made in an exporter's own dialog.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "export/session/session_dialog.h"
#include "host/bedrock/text_utils.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace exse {

namespace {

// Carries the settings an exporter was last used with between the stored preferences, the settings
// menu and an open exporter instance. getLastExporterSettings reads the preferences once per
// format table entry and then answers from that entry, so menu choices and dialog results written
// to the entry are what later calls see. setupPresets has to run for the current format before a
// preset can be chosen, matched or applied, because it fills the slots those steps share.
// RecordExporterChoice writes the entry back to the preferences, and DisposeSaveAsGlobals frees
// what entries and slots own.
constexpr OSType kLastExporter = FourCC("expc");
constexpr OSType kExporterList = FourCC("exp#");
constexpr OSType kExporterRecord = FourCC("expo");
constexpr OSType kWhich = FourCC("whic");
constexpr OSType kPresetKey = FourCC("pset");
constexpr OSType kSettings = FourCC("sttg");
constexpr OSType kPlatformPresets = FourCC("stgp");
constexpr OSType kPresetList = FourCC("stg#");
constexpr OSType kSystemArchitecture = FourCC("sysa");
// The sizes here and below are byte lengths of big-endian resource layouts, which are read by
// offset and not by casting to a struct; a change to one must go with the offsets used in
// LoadPresetList and setupPresets.
constexpr size_t kPresetListHeader = 12;
constexpr size_t kPresetDescriptorSize = 24;
constexpr size_t kPlatformHeader = 12;
constexpr size_t kPlatformEntrySize = 12;
constexpr size_t kMostPreferencesBytes = 16 << 20;

// The process's export preferences; the dialog runs on one thread at a time, the lock keeps a
// copy and a replacement from meeting.
std::mutex gPreferencesLock;
// Owned here and reached only under the lock; callers get and give copies. Null means nothing has
// been recorded in memory yet, and it stays unused while a preferences file is named.
VYAtomContainer gPreferences = nullptr;

// The file the preferences are kept in when the user default names one (the tool's); none: in
// memory, for the process alone.
std::string PreferencesFile() {
    return VYGetUserDefault(kExportPreferencesFileDefault).value_or(std::string());
}

// The kept preferences: a missing file, or one that is not a sound atom container (or larger than
// any preferences grow), gives empty preferences, which the next recording replaces.
VYStatus ReadPreferencesFile(const std::string& path, VYAtomContainer* prefs) {
    std::vector<char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t n = 0;
        // The size test lets the buffer pass the limit by at most one chunk, 16777216 + 65536
        // bytes, which is enough for the check after the loop to tell an oversized file from one
        // that just fits.
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kMostPreferencesBytes)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    if (!bytes.empty() && bytes.size() <= kMostPreferencesBytes) {
        Handle h = nullptr;
        // Running out of memory is reported and not turned into empty preferences:
        // RecordExporterChoice gives up on an error, whereas an empty container would be filled
        // and written over the good file.
        if (PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())) != kErrNone || !h) return kErrMemFull;
        if (VYValidateAtomContainer(h) == kErrNone) {
            *prefs = h;
            return kErrNone;
        }
        DisposeHandle(h);
    }
    return VYNewAtomContainer(prefs);
}

// Written beside the file and renamed over it, so that a reader never meets half a file.
VYStatus WritePreferencesFile(const std::string& path, VYAtomContainer prefs) {
    const std::string temporary = path + ".new";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return kErrIO;
    // Null preferences write an empty file, which ReadPreferencesFile later turns into a new empty
    // container, so clearing works the same with a file as in memory.
    const size_t size = prefs ? static_cast<size_t>(GetHandleSize(prefs)) : 0;
    bool ok = size == 0 || std::fwrite(*prefs, 1, size, f) == size;
    // Buffered bytes may reach the disk only at the close, so its result counts too. The close
    // stands first in the expression so that it runs even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return kErrIO;
    }
    return kErrNone;
}

// Accepts either an open instance or a component, since the format table holds components while
// callers often have only an instance. Values up to kFormatDivider are menu codes and not
// pointers, so they give null before any cast.
Component ComponentOf(uintptr_t exporter) {
    if (exporter <= kFormatDivider) return nullptr;
    const auto ci = reinterpret_cast<ComponentInstance>(exporter);
    if (IsValidComponentInstance(ci)) return GetComponentOfInstance(ci);
    return reinterpret_cast<Component>(exporter);
}

// Compares the stored bytes and not their meaning: two containers holding the same atoms in a
// different order count as different. The sizes are compared first, so memcmp never runs past the
// shorter one.
bool SameBytes(Handle a, Handle b) {
    const Size n = GetHandleSize(a);
    return n == GetHandleSize(b) && (n == 0 || std::memcmp(*a, *b, size_t(n)) == 0);
}

// kNoSettings is a marker for "looked for, none found" and not a handle, so it must not be
// dereferenced or disposed. Null means "not looked for yet"; neither counts as a container.
bool IsContainer(VYAtomContainer c) {
    return c && c != kNoSettings;
}

void DisposeSettings(VYAtomContainer c) {
    if (IsContainer(c)) VYDisposeAtomContainer(c);
}

// The 'expo' atom of the exporter, or 0.
VYAtom FindRecord(VYAtomContainer prefs, VYAtom list, const IdentityRecord& id) {
    const int16_t n = VYCountChildrenOfType(prefs, list, kExporterRecord);
    for (int16_t i = 1; i <= n; ++i) {
        const VYAtom expo = VYFindChildByIndex(prefs, list, kExporterRecord, i, nullptr);
        const VYAtom expc = expo ? VYFindChildByID(prefs, expo, kLastExporter, 1, nullptr) : 0;
        int32_t size = 0;
        Ptr data = nullptr;
        if (expc && VYGetAtomDataPtr(prefs, expc, &size, &data) == kErrNone && size > 0 &&
            IdentityMatches(reinterpret_cast<const UInt8*>(data), size_t(size), id, false))
            return expo;
    }
    return 0;
}

// The preset list resource of the component: the 'stgp' entry for this platform, else its header's
// choice, else 'stg#' 1.
VYStatus LoadPresetList(Component c, Handle* list) {
    *list = nullptr;
    OSType type = kPresetList;
    SInt16 id = 1;
    Handle platforms = nullptr;
    if (GetComponentPublicResource(c, kPlatformPresets, 1, &platforms) == kErrNone && platforms) {
        const Size size = GetHandleSize(platforms);
        const auto* p = reinterpret_cast<const UInt8*>(*platforms);
        // A resource too short for its header is ignored, which leaves the starting choice of
        // 'stg#' 1 in force.
        if (size >= static_cast<Size>(kPlatformHeader)) {
            type = LoadBE32(p + 4);
            id = static_cast<SInt16>(LoadBE16(p + 8));
            SInt32 arch = 1;
            if (Gestalt(kSystemArchitecture, &arch) != kErrNone) arch = 1;
            // The stored count is capped by what the resource can hold, so a wrong count cannot
            // lead the loop past its end. With 36 bytes and a stored count of 5, (36 - 12) / 12
            // gives 2 entries.
            const size_t count = std::min<size_t>(LoadBE16(p + 10), (size_t(size) - kPlatformHeader) / kPlatformEntrySize);
            for (size_t i = 0; i < count; ++i) {
                const UInt8* e = p + kPlatformHeader + i * kPlatformEntrySize;
                if (static_cast<SInt16>(LoadBE16(e + 10)) == static_cast<SInt16>(arch)) {
                    type = LoadBE32(e + 4);
                    id = static_cast<SInt16>(LoadBE16(e + 8));
                    break;
                }
            }
        }
        DisposeHandle(platforms);
    }
    return GetComponentPublicResource(c, type, id, list);
}

// The loaded settings of the preset with that key (loading them when needed); null when absent.
VYAtomContainer PresetSettings(SaveAsGlobals* g, UInt32 key) {
    const Component c = ComponentOf(g->table[size_t(g->currentFormatItem) - 1].value);
    for (size_t i = 0; i < g->presets.size() && i < g->presetDescriptors.size(); ++i) {
        const PresetDescriptor& d = g->presetDescriptors[i];
        PresetSlot& slot = g->presets[i];
        // Dividers occupy slots as well but have no settings, so a divider whose key happens to
        // equal the wanted one is skipped.
        if (slot.key != key || (d.flags & kPresetIsDivider)) continue;
        if (!slot.settings) {
            Handle h = nullptr;
            // A failed load is kept as kNoSettings, so the resource is asked for once and not
            // again at each lookup.
            slot.settings = c && GetComponentPublicResource(c, d.settingsType, d.settingsID, &h) == kErrNone && h
                                ? h
                                : kNoSettings;
        }
        return IsContainer(slot.settings) ? slot.settings : nullptr;
    }
    return nullptr;
}

// The two lists run in parallel by index, so they are emptied together.
void ClearPresets(SaveAsGlobals* g) {
    for (PresetSlot& s : g->presets) DisposeSettings(s.settings);
    g->presets.clear();
    g->presetDescriptors.clear();
}

}  // namespace

// Layout: subtype at byte 0, manufacturer at 4, flags at 8, all big-endian, then the name from
// byte 12 as a length byte and its text. The rest stays zero, so an exporter without a name gets
// length 0. On an error the record is left as it was.
VYStatus MakeIdentityRecord(Component exporter, IdentityRecord* record) {
    ComponentDescription d{};
    Handle name = NewHandle(0);
    if (!name) return kErrMemFull;
    const VYStatus err = GetComponentInfo(exporter, &d, name, nullptr, nullptr);
    if (!err) {
        record->assign(kIdentityRecordSize, 0);
        StoreBE32(record->data(), d.componentSubType);
        StoreBE32(record->data() + 4, d.componentManufacturer);
        StoreBE32(record->data() + 8, d.componentFlags);
        const Size n = std::min<Size>(GetHandleSize(name), 256);
        if (n > 0) std::memcpy(record->data() + 12, *name, size_t(n));
    }
    DisposeHandle(name);
    return err;
}

// Both records must have the full fixed size, which keeps a name of up to 255 bytes after its
// length byte inside the data. Names are compared as text and not byte for byte.
bool IdentityMatches(const UInt8* stored, size_t size, const IdentityRecord& exporter, bool allFlags) {
    if (size < kIdentityRecordSize || exporter.size() < kIdentityRecordSize) return false;
    // Without allFlags the top byte is left out: flags 0x81000012 and 0x02000012 differ by
    // 0x83000000, which the mask turns into 0, so they match. With allFlags they do not.
    const UInt32 mask = allFlags ? 0xFFFFFFFFu : 0x00FFFFFFu;
    if (LoadBE32(stored) != LoadBE32(exporter.data()) || LoadBE32(stored + 4) != LoadBE32(exporter.data() + 4) ||
        ((LoadBE32(stored + 8) ^ LoadBE32(exporter.data() + 8)) & mask) != 0)
        return false;
    const UInt8* a = stored + 12;
    const UInt8* b = exporter.data() + 12;
    return IdenticalText(a + 1, b + 1, a[0], b[0], nullptr) == 0;
}

// The caller owns the container it gets and must dispose it; changing it has no effect on the kept
// preferences until it is handed to SetExportPreferences.
VYStatus CopyExportPreferences(VYAtomContainer* prefs) {
    std::lock_guard<std::mutex> guard(gPreferencesLock);
    *prefs = nullptr;
    const std::string file = PreferencesFile();
    if (!file.empty()) return ReadPreferencesFile(file, prefs);
    if (!gPreferences) return VYNewAtomContainer(prefs);
    return VYrHandToHand(gPreferences, prefs);
}

// Checks and copies before taking the lock, so a bad container or a failed copy leaves the kept
// preferences as they were. The caller keeps its own container, and null clears what is kept.
VYStatus SetExportPreferences(VYAtomContainer prefs) {
    VYAtomContainer copy = nullptr;
    if (prefs) {
        if (VYStatus err = VYValidateAtomContainer(prefs)) return err;
        if (VYStatus err = VYrHandToHand(prefs, &copy)) return err;
    }
    std::lock_guard<std::mutex> guard(gPreferencesLock);
    const std::string file = PreferencesFile();
    if (!file.empty()) {
        const VYStatus err = WritePreferencesFile(file, copy);
        VYDisposeAtomContainer(copy);
        return err;
    }
    VYDisposeAtomContainer(gPreferences);
    gPreferences = copy;
    return kErrNone;
}

// The pointer goes into the table and holds only while the table is not resized. Menu codes and
// exporters not in the table give null.
ExporterMenuEntry* EntryFor(SaveAsGlobals* g, uintptr_t exporter) {
    const Component c = ComponentOf(exporter);
    if (!c) return nullptr;
    for (ExporterMenuEntry& e : g->table)
        if (e.value == reinterpret_cast<uintptr_t>(c)) return &e;
    return nullptr;
}

// Returns 1 when the exporter has a table entry, else 0 with the outputs at their defaults. The
// settings handed out still belong to the entry. A caller that already holds the preferences
// passes them in; with null a copy is fetched and released here.
int getLastExporterSettings(uintptr_t exporter, SaveAsGlobals* g, VYAtomContainer prefs, UInt8* which,
                            VYAtomContainer* settings, UInt32* presetKey) {
    *which = kWhichDefault;
    *settings = nullptr;
    *presetKey = 0;
    if (exporter < kFormatDivider) return 0;
    ExporterMenuEntry* e = EntryFor(g, exporter);
    if (!e) return 0;
    // Null marks an entry not yet looked up. Setting kNoSettings before the search makes this a
    // one-time step even when nothing is found, which also keeps a later lookup from overwriting a
    // choice the user has made since.
    if (!e->remembered) {
        e->which = kWhichDefault;
        e->presetKey = 0;
        e->remembered = kNoSettings;
        IdentityRecord id;
        VYAtomContainer own = nullptr;
        if (!prefs && CopyExportPreferences(&own) == kErrNone) prefs = own;
        if (prefs && MakeIdentityRecord(ComponentOf(exporter), &id) == kErrNone) {
            const VYAtom list = VYFindChildByID(prefs, kParentAtomIsContainer, kExporterList, 1, nullptr);
            const VYAtom expo = list ? FindRecord(prefs, list, id) : 0;
            if (expo) {
                UInt8 w = kWhichDefault;
                UInt8 key[4] = {};
                // A stored value above kWhichPreset is one this code does not know and becomes the
                // default. A missing atom leaves the default set earlier in place.
                if (VYCopyAtomDataToPtr(prefs, VYFindChildByID(prefs, expo, kWhich, 1, nullptr), false, 1, &w,
                                        nullptr) == kErrNone)
                    e->which = w <= kWhichPreset ? w : kWhichDefault;
                if (VYCopyAtomDataToPtr(prefs, VYFindChildByID(prefs, expo, kPresetKey, 1, nullptr), false, 4, key,
                                        nullptr) == kErrNone)
                    e->presetKey = LoadBE32(key);
                const VYAtom sttg = VYFindChildByID(prefs, expo, kSettings, 1, nullptr);
                int32_t size = 0;
                Ptr data = nullptr;
                VYAtomContainer copy = nullptr;
                // The bytes as they were kept: the exporter checks its own settings when it takes them.
                if (sttg && VYGetAtomDataPtr(prefs, sttg, &size, &data) == kErrNone && size > 0 &&
                    PtrToHand(data, &copy, size) == kErrNone && copy)
                    e->remembered = copy;
            }
        }
        VYDisposeAtomContainer(own);
    }
    *which = e->which;
    *presetKey = e->presetKey;
    *settings = IsContainer(e->remembered) ? e->remembered : nullptr;
    return 1;
}

// Falls back from preset to remembered settings to defaults when the wanted ones are missing. Only
// the local choice changes; the entry keeps what the user picked.
void configureExporterSettings(ComponentInstance* instance, SaveAsGlobals* g) {
    if (!g->settingsShown || !*instance) return;
    UInt8 which = 0;
    VYAtomContainer settings = nullptr;
    UInt32 key = 0;
    getLastExporterSettings(reinterpret_cast<uintptr_t>(*instance), g, nullptr, &which, &settings, &key);
    if (which == kWhichPreset) {
        // The lookup returned the remembered settings along with the key, so when the preset
        // cannot be loaded they are already in hand for the fallback.
        if (VYAtomContainer preset = PresetSettings(g, key))
            settings = preset;
        else
            which = kWhichRemembered;
    }
    if (which == kWhichRemembered && !settings) which = kWhichDefault;
    if (which == kWhichDefault) {
        // There is no call here to undo settings, so defaults are restored by opening a new
        // instance. One that was never configured still has them and is kept. The component is
        // read first because the closed instance can no longer be asked.
        if (g->exporterConfigured) {
            const Component c = GetComponentOfInstance(*instance);
            CloseComponent(*instance);
            *instance = OpenConfiguredExporter(c, g->movie, g->onlyTrack);
            g->exporterConfigured = false;
        }
        return;
    }
    if (MovieExportSetSettingsFromAtomContainer(*instance, settings) == kErrNone) g->exporterConfigured = true;
}

void setupPresets(SaveAsGlobals* g) {
    const size_t item = static_cast<size_t>(g->currentFormatItem);
    // Leaves the menu and the presets as they were when no format is selected. Items count from 1,
    // table indexes from 0.
    if (item < 1 || item > g->table.size()) return;
    const uintptr_t value = g->table[item - 1].value;
    UInt8 which = 0;
    VYAtomContainer remembered = nullptr;
    UInt32 key = 0;
    getLastExporterSettings(value, g, nullptr, &which, &remembered, &key);
    g->rememberedEnabled = remembered != nullptr;
    ClearPresets(g);
    g->settingsItems.assign(std::begin(kSettingsItemNames), std::end(kSettingsItemNames));
    bool canTakeSettings = false;
    if (value > kFormatDivider) {
        ComponentInstance ci = nullptr;
        if (OpenAComponent(reinterpret_cast<Component>(value), &ci) == kErrNone && ci) {
            // Whether settings can be taken is asked of a short-lived instance, as the table holds
            // only the component. Save modes and the divider never get this far and end up with
            // the two-item menu.
            canTakeSettings = CallComponentCanDo(ci, kMovieExportSetSettingsFromAtomContainerSelect) == 1;
            CloseComponent(ci);
        }
    }
    if (!canTakeSettings) {
        g->settingsShown = false;
        g->currentSettingsItem = 1;
        g->settingsItems.resize(2);
        return;
    }
    g->settingsShown = true;
    Handle list = nullptr;
    if (LoadPresetList(reinterpret_cast<Component>(value), &list) == kErrNone && list) {
        const Size size = GetHandleSize(list);
        const auto* p = reinterpret_cast<const UInt8*>(*list);
        // Capped like the platform entries: 60 bytes hold (60 - 12) / 24 = 2 descriptors whatever
        // the stored count says.
        const size_t count = size >= static_cast<Size>(kPresetListHeader)
                                 ? std::min<size_t>(LoadBE32(p + 4), (size_t(size) - kPresetListHeader) / kPresetDescriptorSize)
                                 : 0;
        for (size_t i = 0; i < count; ++i) {
            const UInt8* d = p + kPresetListHeader + i * kPresetDescriptorSize;
            PresetDescriptor pd{LoadBE32(d), LoadBE32(d + 4), LoadBE32(d + 8), static_cast<SInt16>(LoadBE16(d + 12)),
                                static_cast<SInt16>(LoadBE16(d + 16)), static_cast<SInt16>(LoadBE16(d + 18))};
            g->presetDescriptors.push_back(pd);
            g->presets.push_back({pd.key, nullptr});
            // A divider still gets its slot and its menu item, because menu position and preset
            // index must keep a fixed distance of 4. An unreadable name becomes a blank item for
            // the same reason.
            if (pd.flags & kPresetIsDivider) {
                g->settingsItems.push_back("-");
                continue;
            }
            Str255 name{};
            if (GetComponentPublicIndString(reinterpret_cast<Component>(value), name, pd.nameListID, pd.nameIndex) !=
                    kErrNone ||
                name[0] == 0)
                g->settingsItems.push_back(" ");
            else
                g->settingsItems.push_back(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        }
        DisposeHandle(list);
    }
    if (g->presets.empty() && which == kWhichPreset) which = kWhichRemembered;
    g->currentSettingsItem = 1;
    if (which == kWhichPreset) {
        const auto at = std::find_if(g->presets.begin(), g->presets.end(),
                                     [key](const PresetSlot& s) { return s.key == key; });
        // Items 1 to 3 are defaults, remembered settings and a divider, so preset index 0 is item
        // 4 and index 2 is item 6. A key the exporter no longer offers falls back to the
        // remembered settings.
        if (at != g->presets.end())
            g->currentSettingsItem = static_cast<SInt16>(at - g->presets.begin() + 4);
        else
            which = kWhichRemembered;
    }
    // Item 2 is selected only if there is something remembered; otherwise the menu shows the
    // defaults while the entry itself stays unchanged.
    if (which == kWhichRemembered) g->currentSettingsItem = remembered ? 2 : 1;
    if (g->presets.empty()) g->settingsItems.resize(2);  // no divider without presets
}

// Updates the entry and the menu position but not the open exporter, which takes the choice in
// configureExporterSettings. Item 3, items past the last preset, and anything below 1 change
// nothing.
void ChooseSettingsItem(SaveAsGlobals* g, SInt16 item) {
    const size_t format = static_cast<size_t>(g->currentFormatItem);
    if (format < 1 || format > g->table.size()) return;
    ExporterMenuEntry& e = g->table[format - 1];
    if (item == 1) {
        e.which = kWhichDefault;
    } else if (item == 2) {
        e.which = kWhichRemembered;
    } else if (item > 3 && g->settingsShown && size_t(item - 4) < g->presets.size()) {
        e.which = kWhichPreset;
        e.presetKey = g->presets[size_t(item - 4)].key;
    } else {
        return;
    }
    g->currentSettingsItem = item;
}

// Tries presets first, then defaults, then treats the settings as the user's own. An exporter that
// cannot report its settings leaves the choice alone but still counts as configured, so that going
// back to the defaults reopens it.
void ClassifyExporterSettings(SaveAsGlobals* g, ComponentInstance instance) {
    VYAtomContainer now = nullptr;
    if (MovieExportGetSettingsAsAtomContainer(instance, &now) != kErrNone || !now) {
        g->exporterConfigured = true;
        return;
    }
    ExporterMenuEntry* e = EntryFor(g, reinterpret_cast<uintptr_t>(instance));
    bool kept = false;
    if (g->settingsShown && e) {
        bool matched = false;
        for (size_t i = 0; i < g->presets.size() && !matched; ++i) {
            VYAtomContainer preset = PresetSettings(g, g->presets[i].key);
            // Earlier remembered settings are left untouched on a match, so the user can still
            // return to them from the menu.
            if (preset && SameBytes(preset, now)) {
                matched = true;
                g->currentSettingsItem = static_cast<SInt16>(i + 4);
                e->which = kWhichPreset;
                e->presetKey = g->presets[i].key;
            }
        }
        if (!matched) {
            // The defaults: what a fresh instance of the component reports.
            VYAtomContainer defaults = nullptr;
            ComponentInstance fresh = nullptr;
            if (OpenAComponent(GetComponentOfInstance(instance), &fresh) == kErrNone && fresh)
                MovieExportGetSettingsAsAtomContainer(fresh, &defaults);
            CloseComponent(fresh);
            // If the defaults could not be obtained, the settings are kept as remembered ones, so
            // nothing the user set is lost.
            if (defaults && SameBytes(defaults, now)) {
                g->currentSettingsItem = 1;
                e->which = kWhichDefault;
            } else {
                g->currentSettingsItem = 2;
                g->rememberedEnabled = true;
                e->which = kWhichRemembered;
                // The entry takes over the container itself and not a copy; kept then stops the
                // disposal at the end. When the bytes are equal the entry keeps its old container
                // and the new one is released.
                if (!IsContainer(e->remembered) || !SameBytes(e->remembered, now)) {
                    DisposeSettings(e->remembered);
                    e->remembered = now;
                    kept = true;
                }
            }
            VYDisposeAtomContainer(defaults);
        }
    }
    if (!kept) VYDisposeAtomContainer(now);
    g->exporterConfigured = true;
}

// Works on a private copy of the preferences and stores it at the end, so an early return leaves
// the kept ones untouched.
void RecordExporterChoice(SaveAsGlobals* g, ComponentInstance instance) {
    IdentityRecord id;
    if (MakeIdentityRecord(GetComponentOfInstance(instance), &id) != kErrNone) return;
    VYAtomContainer prefs = nullptr;
    if (CopyExportPreferences(&prefs) != kErrNone || !prefs) return;
    bool changed = false;
    VYAtom list = VYFindChildByID(prefs, kParentAtomIsContainer, kExporterList, 1, nullptr);
    if (!list && VYInsertChild(prefs, kParentAtomIsContainer, kExporterList, 1, 0, 0, nullptr, &list) == kErrNone)
        changed = true;
    VYAtom expo = 0;
    // Removing a record shifts the indexes of those after it, so the scan starts over after each
    // removal until a full pass finds none to remove.
    for (bool again = list != 0; again;) {
        again = false;
        const int16_t n = VYCountChildrenOfType(prefs, list, kExporterRecord);
        for (int16_t i = 1; i <= n; ++i) {
            const VYAtom a = VYFindChildByIndex(prefs, list, kExporterRecord, i, nullptr);
            if (a && !VYFindChildByID(prefs, a, kLastExporter, 1, nullptr)) {
                VYRemoveAtom(prefs, a);  // a record that names no exporter
                changed = again = true;
                break;
            }
        }
    }
    if (list) expo = FindRecord(prefs, list, id);
    // Several of these records share one list, so they get no fixed ID, unlike the single atoms
    // with ID 1; they are told apart by the identity inside them.
    if (list && !expo && VYInsertChild(prefs, list, kExporterRecord, 0, 0, 0, nullptr, &expo) == kErrNone) {
        VYInsertChild(prefs, expo, kLastExporter, 1, 0, static_cast<int32_t>(id.size()), id.data(), nullptr);
        changed = true;
    }
    if (expo) {
        UInt8 which = 0;
        VYAtomContainer settings = nullptr;
        UInt32 key = 0;
        // Must come before the replacements below: an entry not looked up yet reads its values
        // from this very record, which would otherwise already be changed.
        getLastExporterSettings(reinterpret_cast<uintptr_t>(instance), g, prefs, &which, &settings, &key);
        auto replace = [&](OSType type, const void* data, int32_t size) {
            const VYAtom old = VYFindChildByID(prefs, expo, type, 1, nullptr);
            if (old) VYRemoveAtom(prefs, old);
            VYInsertChild(prefs, expo, type, 1, 0, size, data, nullptr);
            changed = true;
        };
        replace(kWhich, &which, 1);
        // The old key goes whatever the choice, so a key is present only when a preset is in use.
        if (const VYAtom old = VYFindChildByID(prefs, expo, kPresetKey, 1, nullptr)) {
            VYRemoveAtom(prefs, old);
            changed = true;
        }
        if (which == kWhichPreset) {
            UInt8 k[4];
            StoreBE32(k, key);
            replace(kPresetKey, k, 4);
        }
        // For the other choices the stored settings stay in the record, so switching to a preset
        // does not forget the user's own settings. The lock keeps the data pointer valid while the
        // insertion allocates memory.
        if (which == kWhichRemembered && settings) {
            VYLockContainer(settings);
            replace(kSettings, *settings, static_cast<int32_t>(GetHandleSize(settings)));
            VYUnlockContainer(settings);
        }
    }
    const VYAtom last = VYFindChildByID(prefs, kParentAtomIsContainer, kLastExporter, 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    // The last exporter is compared with all flags, stricter than FindRecord: a change in the top
    // flag byte rewrites this atom although the exporter's record is still found.
    if (!last || VYGetAtomDataPtr(prefs, last, &size, &data) != kErrNone ||
        !IdentityMatches(reinterpret_cast<const UInt8*>(data), size_t(std::max<int32_t>(size, 0)), id, true)) {
        if (last) VYRemoveAtom(prefs, last);
        VYInsertChild(prefs, kParentAtomIsContainer, kLastExporter, 1, 0, static_cast<int32_t>(id.size()), id.data(),
                      nullptr);
        changed = true;
    }
    if (changed) SetExportPreferences(prefs);
    VYDisposeAtomContainer(prefs);
}

// Pointers and flags are reset as things are released, so a second call finds nothing left to
// free. The current exporter is closed only when it is an open instance and not a menu code or a
// component.
void DisposeSaveAsGlobals(SaveAsGlobals* g) {
    for (ExporterMenuEntry& e : g->table) {
        DisposeSettings(e.remembered);
        e.remembered = nullptr;
    }
    ClearPresets(g);
    if (g->exporterIsInstance) CloseComponent(reinterpret_cast<ComponentInstance>(g->currentExporter));
    g->exporterIsInstance = false;
    if (g->replyStored) NavDisposeReply(&g->reply);
    g->replyStored = false;
}

}  // namespace exse
