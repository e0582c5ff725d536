// The export save dialog's model and the exporter settings memory: the format list (the plain
// movie-save modes and every movie exporter that fits the movie), the proposed name's extension
// following the chosen format, and what the dialog remembers per exporter in the framework's export
// preferences (default settings, remembered settings or a preset).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/nav_put_file.h"
#include "host/movies/movies.h"

namespace exse {

// The built-in format values (table values up to 3 are never components).
inline constexpr uintptr_t kFormatReferenceMovie = 1;
inline constexpr uintptr_t kFormatSelfContainedMovie = 2;
inline constexpr uintptr_t kFormatDivider = 3;

// Which settings an exporter is remembered with.
inline constexpr UInt8 kWhichDefault = 0;
inline constexpr UInt8 kWhichRemembered = 1;
inline constexpr UInt8 kWhichPreset = 2;

// The remembered settings of an entry that has been looked up and has none.
inline const VYAtomContainer kNoSettings = reinterpret_cast<VYAtomContainer>(intptr_t{-1});

struct ExporterMenuEntry {
    uintptr_t value;              // a Component, or a built-in format value 1 to 3
    VYAtomContainer remembered;   // 0 = not looked up yet, kNoSettings = none
    UInt32 presetKey;
    UInt8 which;                  // kWhichDefault, kWhichRemembered or kWhichPreset
};

// One preset of an exporter's preset list (24 bytes each in the resource).
struct PresetDescriptor {
    UInt32 key;
    UInt32 flags;  // bit 0: a divider line, no settings
    OSType settingsType;
    SInt16 settingsID;
    SInt16 nameListID;
    SInt16 nameIndex;
};
inline constexpr UInt32 kPresetIsDivider = 0x1;

struct PresetSlot {
    UInt32 key;
    VYAtomContainer settings;  // 0 = not loaded, kNoSettings = loading failed
};

// The dialog's state (one per running dialog).
struct SaveAsGlobals {
    std::vector<std::string> formatItems;  // item n is formatItems[n-1]
    std::vector<ExporterMenuEntry> table;  // entry n-1 for item n
    std::vector<std::string> settingsItems;
    Movie movie = nullptr;
    Track onlyTrack = nullptr;
    uintptr_t currentExporter = 0;  // the entry's value, or an instance the dialog opened
    SInt16 currentFormatItem = 1;
    SInt16 currentSettingsItem = 1;
    SInt16 fixedSettingsItems = 3;
    bool exporterGiven = false;
    bool exporterIsInstance = false;  // currentExporter is an instance the dialog opened
    bool exporterConfigured = false;
    bool settingsShown = true;
    bool rememberedEnabled = false;  // settings item 2 enabled
    std::vector<PresetDescriptor> presetDescriptors;
    std::vector<PresetSlot> presets;
    std::string name;                 // the current (proposed) file name, UTF-8
    size_t extensionAt = 0, extensionLength = 0;  // the name's extension, after its "."
    // The put-file dialog while it runs.
    NavDialogRef nav = nullptr;
    SInt16 firstCustomItem = 0;  // the custom items are this plus kOptionsItem...kSettingsPopUpItem
    VYControlHandle optionsButton = nullptr, formatPopUp = nullptr, settingsPopUp = nullptr;
    VYMenuHandle formatMenu = nullptr, settingsMenu = nullptr;
    uintptr_t givenExporter = 0;   // the instance the caller imposed
    bool optionsAccepted = false;  // the last Options press ended with new settings
    std::string nameRead;          // the dialog's name as last read, before a hook call
    std::string defaultName;       // in: the session's default name
    const FSRef* defaultLocation = nullptr;  // in: the session's default folder
    bool saved = false;
    bool replyStored = false;
    NavReplyRecord reply{};
};

// The custom area's items, after the dialog's first custom item number, and what the hook answers
// when it changed the name (which the dialog then shows).
inline constexpr SInt16 kOptionsItem = 1;
inline constexpr SInt16 kFormatPopUpItem = 2;
inline constexpr SInt16 kSettingsPopUpItem = 3;
inline constexpr SInt16 kHookNameChanged = 110;
inline constexpr SInt16 kCustomAreaWidth = 500;
inline constexpr SInt16 kCustomAreaHeight = 55;
inline constexpr SInt16 kHookStart = -1;

// The dialog's hook: one custom item hit (kHookStart at the start); the item, or kHookNameChanged.
SInt16 ExportDlgHook8(SInt16 item, SaveAsGlobals* g);
// The put-file dialog's event procedure (userData: the SaveAsGlobals).
void NavEventProc(NavEventCallbackMessage selector, NavCBRec* parameters, void* userData);

// The fixed texts of the dialog (the framework's own resources, in this library's words).
inline constexpr const char* kBuiltInFormatNames[] = {"Movie", "Movie, self-contained", "-"};
inline constexpr const char* kExporterItemTemplate = "^1 (^0)";
inline constexpr const char* kWholeMovieSourceName = "Movie";
inline constexpr const char* kSettingsItemNames[] = {"Default Settings", "Most Recent Settings", "-"};

// ---- The format list ----------------------------------------------------------------------

// Fills the format items and table: the built-in items when movie modes are allowed and nothing
// is imposed, then the imposed exporter alone or every exporter both searches find that fits the
// movie, sorted by name. kErrCantFindHandler when nothing can be offered.
VYStatus BuildFormatMenu(SaveAsGlobals* g, const ComponentDescription& search, Component imposed,
                         bool movieModesAllowed);
// Appends the exporter's item when it fits the movie (a media handler of its source media type
// exists and the movie, or the only-track, has such media).
void addExportComponentToMenu(SaveAsGlobals* g, Component exporter);

// ---- Names --------------------------------------------------------------------------------

// The name's extension (the characters after its last ".", none when the name has no "." or ends
// with one) as a position and length.
void ParseNameExtension(const std::string& name, size_t* at, size_t* length);
// The name with "." and the extension (its four characters without trailing blanks) in place of
// its old extension, or appended; held to 255 bytes by shortening the base.
std::string UpdateNameExtension(const std::string& name, OSType extension);
// The extension a format gives the name: 'mov ' (upper case 'MOV ' when upper) for the built-in
// formats; an exporter's own (MovieExportGetFileNameExtension, opening the component to ask),
// upper-cased when upper; 0 when it has none.
OSType FormatExtension(uintptr_t value, bool upper);
// The current name with the current format's extension, as the dialog shows it after a format
// change; true when the name changed.
bool FollowFormatExtension(SaveAsGlobals* g);

// ---- Exporter settings memory ------------------------------------------------------------

// The 268-byte exporter identity record: subtype, manufacturer, flags (big-endian), name (a length
// byte and the characters, the rest zero).
inline constexpr size_t kIdentityRecordSize = 268;
using IdentityRecord = std::vector<UInt8>;
VYStatus MakeIdentityRecord(Component exporter, IdentityRecord* record);
// Whether a stored record names the exporter: long enough, subtype and manufacturer equal, flags
// equal in their low 24 bits (all 32 when allFlags), names identical texts.
bool IdentityMatches(const UInt8* stored, size_t size, const IdentityRecord& exporter, bool allFlags);

// The process's export preferences ('expc', 'exp#'): a copy to read, and a replacement to keep. They
// live in memory, or, when the user default kExportPreferencesFileDefault names a file (the tool's
// --default), in that file as the container's bytes.
inline constexpr const char* kExportPreferencesFileDefault = "VYExportPreferencesFile";
VYStatus CopyExportPreferences(VYAtomContainer* prefs);
VYStatus SetExportPreferences(VYAtomContainer prefs);  // copied; null empties them

// The exporter's remembered choice: 1 when the exporter has a table entry (its which, preset key
// and settings out), else 0. prefs null: the process's preferences.
int getLastExporterSettings(uintptr_t exporter, SaveAsGlobals* g, VYAtomContainer prefs, UInt8* which,
                            VYAtomContainer* settings, UInt32* presetKey);
// Puts the current exporter instance's remembered settings in force.
void configureExporterSettings(ComponentInstance* instance, SaveAsGlobals* g);
// Fills the settings items for the current format item.
void setupPresets(SaveAsGlobals* g);
// The settings item chosen (1 default, 2 remembered, above 3 a preset).
void ChooseSettingsItem(SaveAsGlobals* g, SInt16 item);
// After the exporter's own settings dialog: its settings classified as a preset, the defaults or
// remembered settings.
void ClassifyExporterSettings(SaveAsGlobals* g, ComponentInstance instance);
// Records the chosen exporter's settings choice in the preferences.
void RecordExporterChoice(SaveAsGlobals* g, ComponentInstance instance);
// Releases every loaded container of the table and the presets.
void DisposeSaveAsGlobals(SaveAsGlobals* g);

// The table entry of an exporter (a Component or an instance of one); null when none.
ExporterMenuEntry* EntryFor(SaveAsGlobals* g, uintptr_t exporter);
// A new instance of the component, told 'hrau' 1, the movie and the only-track; null on failure.
ComponentInstance OpenConfiguredExporter(Component c, Movie movie, Track onlyTrack);

}  // namespace exse

namespace exse {

// What a person can do in the save dialog, which runs without a screen here: a responder the
// client installs is handed these controls, each of which clicks the put-file dialog's custom items
// or sets its name field, and answers save (with the folder) or cancel. Without one the dialog runs
// on the thread's put-file responder or its modal loop (a dialog script), and is otherwise cancelled.
class SaveDialogControls {
  public:
    explicit SaveDialogControls(SaveAsGlobals* g) : g_(g) {}
    const std::vector<std::string>& FormatItems() const { return g_->formatItems; }
    const std::vector<std::string>& SettingsItems() const { return g_->settingsItems; }
    SInt16 FormatItem() const { return g_->currentFormatItem; }
    SInt16 SettingsItem() const { return g_->currentSettingsItem; }
    bool SettingsShown() const { return g_->settingsShown; }
    bool RememberedSettingsEnabled() const { return g_->rememberedEnabled; }
    bool OptionsEnabled() const;
    std::string Name() const;  // the dialog's name field
    // As the dialog's hook answers each: the name follows the chosen format's extension.
    void ChooseFormat(SInt16 item);
    void ChooseSettings(SInt16 item);
    void SetName(const std::string& name);
    // The exporter's own settings dialog; false when it was cancelled or could not run.
    bool PressOptions();

  private:
    SaveAsGlobals* g_;
};

// Answers the dialog: true to save into *folder (an existing folder's path) under the dialog's
// name, false to cancel.
using SaveDialogResponder = bool (*)(SaveDialogControls* dialog, std::string* folder, void* refCon);
// The process's responder (none: every dialog is cancelled).
void SetSaveDialogResponder(SaveDialogResponder responder, void* refCon);

}  // namespace exse
