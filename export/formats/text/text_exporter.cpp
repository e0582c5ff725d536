// The text exporter's selector table, resources, registration and dispatch entry. The routines are in
// text_component.cpp and text_dialog.cpp.
#include "export/formats/text/text_exporter.h"

#include "export/formats/text/text_exporter_internal.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/textexport_glue.h"

namespace spit_text {

// These routines are defined elsewhere and declared here so that the selector table can name them.
// The dialog and the four settings and time fraction calls come from the internal header instead,
// because the dialog or settings code shares them.
VYStatus SpitTextOpen(SpitTextInstance* g, ComponentInstance self);
VYStatus SpitTextClose(SpitTextInstance* g, ComponentInstance self);
VYStatus SpitTextVersion(SpitTextInstance* g);
VYStatus SpitTextToHandle(SpitTextInstance* g, Handle dataH, Movie movie, Track track, TimeValue start,
                          TimeValue duration);
VYStatus SpitTextToFile(SpitTextInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                        TimeValue duration);
VYStatus SpitTextGetAuxiliaryData(SpitTextInstance* g, Handle dataH, OSType* handleType);
VYStatus SpitTextToDataRef(SpitTextInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                           TimeValue start, TimeValue duration);
VYStatus SpitTextValidate(SpitTextInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitTextGetSettingsAsAtomContainer(SpitTextInstance* g, VYAtomContainer* settings);
VYStatus SpitTextSetSettingsFromAtomContainer(SpitTextInstance* g, VYAtomContainer settings);
VYStatus SpitTextGetFileNameExtension(SpitTextInstance* g, OSType* extension);
VYStatus SpitTextGetShortFileTypeString(SpitTextInstance* g, StringPtr typeString);
VYStatus SpitTextGetDisplayData(SpitTextInstance* g, void* displayData);

}  // namespace spit_text

namespace {

using namespace spit_text;

// clang-format off
constexpr SelectorEntry kSpitTextSelectors[] = {
    ROW(ComponentVersion, SpitTextVersion),
    CANDO,
    ROW(ComponentClose, SpitTextClose),
    ROW(ComponentOpen, SpitTextOpen),
    ROW(MovieExportToHandle, SpitTextToHandle),
    ROW(MovieExportToFile, SpitTextToFile),
    ROW(MovieExportGetAuxiliaryData, SpitTextGetAuxiliaryData),
    ROW(MovieExportDoUserDialog, SpitTextDoUserDialog),
    ROW(MovieExportToDataRef, SpitTextToDataRef),
    ROW(MovieExportValidate, SpitTextValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitTextGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitTextSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitTextGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitTextGetShortFileTypeString),
    ROW(TextExportGetDisplayData, SpitTextGetDisplayData),
    ROW(TextExportGetTimeFraction, SpitTextGetTimeFraction),
    ROW(TextExportSetTimeFraction, SpitTextSetTimeFraction),
    ROW(TextExportGetSettings, SpitTextGetSettings),
    ROW(TextExportSetSettings, SpitTextSetSettings),
};
// clang-format on

// Negative selectors -4..-1; ranges of 128: 0x80-0x8f, 0x180-0x184 (0x100-0x17f answer the
// bad-selector status: the source procedures and settings dictionaries are not this exporter's).
constexpr SelectorRange kSpitTextRanges[] = {{0x00}, {0x10}, {0x00}, {0x05}};
constexpr SelectorTable kSpitTextTable{kSpitTextSelectors, 4, kSpitTextRanges, 128};

// Entry 8 is the short file type string.
constexpr const char* kSpitTextStrings[] = {"", "", "", "", "", "", "", "Text"};
// The descriptor keywords and values the export writes.
constexpr ComponentStringListSpec kStringLists[] = {{kTextStringList, kSpitTextStrings},
                                                    {kDescriptorStringListID, kDescriptorStrings}};

// The settings dialog: OK and Cancel; text only (3) or with descriptors (4); for descriptors, the
// time stamps under their title (5) in a frame (6), relative (7) or absolute (8), and the time
// scale under its title (9), typed (10) or chosen from the presets (11).
constexpr auto kDialog = DialogTemplateBytes(0, 0, 230, 320, kTextDialogID, "Text Export Settings");
// An item's number is its place in this list, and the dialog code addresses items by the kTextItem
// constants, so an item added or moved here means renumbering those. Each rectangle is given as
// top, left, bottom, right. The list is built by a lambda called on the spot, so the finished
// bytes are a compile-time constant.
constexpr auto kItems = [] {
    DialogResourceBytes<512> b;
    b.I16(11);
    b.Item(kDialogItemButton, 196, 230, 216, 304, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 196, 146, 216, 220, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemRadioButton, 10, 20, 28, 290, 0, 0, 1, 0, "Text only");
    b.Item(kDialogItemRadioButton, 32, 20, 50, 290, 0, 0, 1, 0, "Text with descriptors and time stamps");
    b.Item(kDialogItemStaticText, 62, 28, 78, 160, 0, 0, 0, 0, "Time stamps");
    // Spans 70 to 184 down and 12 to 308 across, which encloses items 7 to 11. The title above it,
    // at 62 to 78, straddles the frame's top edge.
    b.Item(kDialogItemUser, 70, 12, 184, 308, 0, 0, 0, 0, "");
    b.Item(kDialogItemRadioButton, 84, 36, 102, 290, 0, 0, 1, 0, "Relative to the text before");
    b.Item(kDialogItemRadioButton, 106, 36, 124, 290, 0, 0, 1, 0, "From the start of the movie");
    b.Item(kDialogItemStaticText, 138, 28, 154, 200, 0, 0, 0, 0, "Parts of a second");
    // Starts empty; the dialog writes the current time fraction into it before the window is
    // shown.
    b.Item(kDialogItemEditText, 158, 36, 174, 110, 0, 0, 0, 0, "");
    // Names the preset menu by its ID. At run time the dialog loads that menu itself and attaches
    // it to this control, so that it can add a number the presets lack.
    b.Item(kDialogItemPopUp, 156, 120, 176, 220, 0, 0, 0, kTextFractionMenuID, "");
    return b;
}();
// The text of a chosen item is copied into the edit field and later parsed as a number, so a
// preset must consist of digits alone and lie from 1 to 4999 to be accepted on OK. The item that
// follows the last preset, when there is one, is a divider added by the dialog.
constexpr auto kMenu =
    MenuBytes(kTextFractionMenuID, {"10", "24", "25", "30", "60", "100", "600", "1000"});

// The IDs here are the ones the dialog code asks for when it loads the dialog and the menu. The
// entries point into the constant byte arrays above rather than holding copies, so those arrays
// must have static lifetime.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DLOG"), kTextDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kTextDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("MENU"), kTextFractionMenuID, kMenu.bytes.data(), kMenu.size},
};

}  // namespace

// Routes a component request through the table above, so a routine can be reached once it has a
// row there and its selector lies inside the table's ranges.
VYStatus SpitTextComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitTextTable>(params, storage);
}

// Initialised at compile time, so it can be read before other static objects are constructed. The
// two flags promise a settings dialog and movie validation, which the MovieExportDoUserDialog and
// MovieExportValidate rows provide; flags and rows have to be changed together.
constinit const ComponentRegistration kSpitTextRegistration{
    .description = {kMovieExportType, kSpitTextSubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportValidatesMovies, 0},
    .entry = SpitTextComponentDispatch,
    .name = "Text",
    .info = "Exports the text track of a movie as text, with or without descriptors and time stamps",
    .version = kSpitTextVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/formats/text",
};
