// The DV stream exporter ('spit'/'dv  '): its selector table, resources, registration and dispatch
// entry. The routines are in the folder's other files (dv_internal.h).
#include "export/formats/dv/dv_exporter.h"

#include "export/formats/dv/dv_internal.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace {

using namespace dvexport;

// clang-format off
constexpr SelectorEntry kSpitDVCSelectors[] = {
    ROW(ComponentSetComponentProperty, SpitDVCSetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitDVCGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitDVCGetComponentPropertyInfo),
    ROW(ComponentVersion, SpitDVCVersion),
    CANDO,
    ROW(ComponentClose, SpitDVCClose),
    ROW(ComponentOpen, SpitDVCOpen),
    ROW(MovieExportToFile, SpitDVCToFile),
    ROW(MovieExportSetProgressProc, SpitDVCSetProgressProc),
    ROW(MovieExportDoUserDialog, SpitDVCDoUserDialog),
    ROW(MovieExportToDataRef, SpitDVCToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitDVCFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitDVCAddDataSource),
    ROW(MovieExportValidate, SpitDVCValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitDVCGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitDVCSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitDVCGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitDVCGetShortFileTypeString),
    ROW(MovieExportGetSourceMediaType, SpitDVCGetSourceMediaType),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitDVCNewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitDVCDisposeGetDataAndPropertiesProcs),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x80-0x90 and 0x100-0x101.
constexpr SelectorRange kSpitDVCRanges[] = {{0x00}, {0x11}, {0x02}};
// The 13 counts the negative selectors and 128 is the width of a range. The entries of
// kSpitDVCRanges are lengths: 0x11 covers the 17 selectors from 0x80 to 0x90, and 0x02 covers
// 0x100 and 0x101. A selector beyond these needs the matching length raised.
constexpr SelectorTable kSpitDVCTable{kSpitDVCSelectors, 13, kSpitDVCRanges, 128};

// Entry 5 is the short file type string.
constexpr const char* kSpitDVCStrings[] = {"", "", "", "", "DV Stream"};
// Entries count from one, so the short file type string is found by its place in the array, and an
// entry added or removed before it would move it.
constexpr ComponentStringListSpec kStringLists[] = {{kSpitDVCStringList, kSpitDVCStrings}};

// The settings dialog: OK and Cancel; the system (4, 5); locked audio (7) and the rate (8); the
// format (10); scanning (12) and aspect (13); the scaling method (14) and its check box (15).
constexpr auto kDialog = DialogTemplateBytes(0, 0, 300, 380, kSpitDVCDialogID, "DV Export Settings");
// An item's number is its place in this list, and the dialog code finds controls by that number. A
// new item therefore belongs at the end, unless the item constants are renumbered with it. The
// labels take numbers too: the text Format is item 9 and its pop-up item 10.
constexpr auto kItems = [] {
    DialogResourceBytes<1024> b;
    b.I16(15);
    b.Item(kDialogItemButton, 264, 290, 284, 364, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 264, 206, 284, 280, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemStaticText, 12, 16, 28, 140, 0, 0, 0, 0, "Video system");
    b.Item(kDialogItemRadioButton, 32, 28, 50, 180, 1, 0, 1, 0, "525/60 (NTSC)");
    b.Item(kDialogItemRadioButton, 32, 190, 50, 360, 0, 0, 1, 0, "625/50 (PAL)");
    b.Item(kDialogItemStaticText, 62, 16, 78, 140, 0, 0, 0, 0, "Audio");
    b.Item(kDialogItemCheckBox, 82, 28, 100, 180, 0, 0, 1, 0, "Locked audio");
    // Value, minimum and maximum stand before the menu ID, so this pop-up starts on item 1 and
    // ends at 3, the number of entries in kRateMenu. A longer menu needs a higher maximum here.
    b.Item(kDialogItemPopUp, 80, 190, 100, 360, 1, 0, 3, kDVRateMenuID, "");
    b.Item(kDialogItemStaticText, 112, 16, 128, 140, 0, 0, 0, 0, "Format");
    // The maximum of 3 is for the full menu; the dialog lowers it when the DVCPRO50 entry is taken
    // out.
    b.Item(kDialogItemPopUp, 130, 28, 150, 200, 1, 0, 3, kDVFormatMenuID, "");
    b.Item(kDialogItemStaticText, 162, 16, 178, 140, 0, 0, 0, 0, "Picture");
    b.Item(kDialogItemPopUp, 180, 28, 200, 180, 1, 0, 2, kDVScanMenuID, "");
    b.Item(kDialogItemPopUp, 180, 190, 200, 360, 1, 0, 2, kDVAspectMenuID, "");
    // Numbered before its check box although it is drawn to the right of it, at 190 against 28.
    b.Item(kDialogItemPopUp, 220, 190, 240, 360, 1, 0, 2, kDVScalingMenuID, "");
    b.Item(kDialogItemCheckBox, 222, 28, 240, 180, 0, 0, 1, 0, "Scale to fit");
    return b;
}();
constexpr auto kRateMenu = MenuBytes(kDVRateMenuID, {"32 kHz", "44.1 kHz", "48 kHz"});
// DVCPRO50 has to stay last, because the dialog deletes it by position and the entries after it
// would be renumbered.
constexpr auto kFormatMenu = MenuBytes(kDVFormatMenuID, {"DV", "DVCPRO", "DVCPRO50"});
// The dialog stores progressive when item 2 is chosen, so the order of the entries carries the
// meaning; the aspect and scaling menus work the same way.
constexpr auto kScanMenu = MenuBytes(kDVScanMenuID, {"Interlaced", "Progressive"});
constexpr auto kAspectMenu = MenuBytes(kDVAspectMenuID, {"4:3", "16:9"});
constexpr auto kScalingMenu = MenuBytes(kDVScalingMenuID, {"Letterbox", "Trim"});
// The dialog and its item list share one ID. The menu IDs are those named in the pop-up items
// above and loaded by PopUps::Attach, so all three places must agree.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DLOG"), kSpitDVCDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kSpitDVCDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("MENU"), kDVRateMenuID, kRateMenu.bytes.data(), kRateMenu.size},
    {FourCC("MENU"), kDVFormatMenuID, kFormatMenu.bytes.data(), kFormatMenu.size},
    {FourCC("MENU"), kDVScanMenuID, kScanMenu.bytes.data(), kScanMenu.size},
    {FourCC("MENU"), kDVAspectMenuID, kAspectMenu.bytes.data(), kAspectMenu.size},
    {FourCC("MENU"), kDVScalingMenuID, kScalingMenu.bytes.data(), kScalingMenu.size},
};

}  // namespace

// The table is a template argument, so it is fixed at compile time and nothing has to be set up
// before the first call.
VYStatus SpitDVCComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitDVCTable>(params, storage);
}

// Being constinit, the record is complete before any dynamic initializer runs, so start-up code in
// other files can read it in any order. The flags have to agree with the selector table: the
// dialog, procedure and validation flags each have their row there.
constinit const ComponentRegistration kSpitDVCRegistration{
    .description = {kMovieExportType, kMovieExportDVSubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportFromProcedures | kMovieExportValidatesMovies, 0},
    .entry = SpitDVCComponentDispatch,
    .name = "DV Stream",
    .info = "Exports movies as raw DV streams: 525/60 or 625/50 frames with their sound",
    .version = kSpitDVCVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/formats/dv",
};
