// The AVI movie exporter ('spit'/'VfW '): its selector table, registration and dispatch entry.
// The routines are in the folder's other files (avi_internal.h).
#include "export/formats/avi/avi_exporter.h"

#include "export/formats/avi/avi_internal.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace {

using namespace avi;

// clang-format off
constexpr SelectorEntry kSpitAVISelectors[] = {
    ROW(ComponentSetComponentProperty, SpitAVISetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitAVIGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitAVIGetComponentPropertyInfo),
    ROW(ComponentVersion, SpitAVIVersion),
    CANDO,
    ROW(ComponentClose, SpitAVIClose),
    ROW(ComponentOpen, SpitAVIOpen),
    ROW(MovieExportToFile, SpitAVIToFile),
    ROW(MovieExportSetProgressProc, SpitAVISetProgressProc),
    ROW(MovieExportDoUserDialog, SpitAVIDoUserDialog),
    ROW(MovieExportToDataRef, SpitAVIToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitAVIFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitAVIAddDataSource),
    ROW(MovieExportValidate, SpitAVIValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitAVIGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitAVISetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitAVIGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitAVIGetShortFileTypeString),
    ROW(MovieExportGetSourceMediaType, SpitAVIGetSourceMediaType),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitAVINewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitAVIDisposeGetDataAndPropertiesProcs),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x80-0x90 and 0x100-0x101.
constexpr SelectorRange kSpitAVIRanges[] = {{0x00}, {0x11}, {0x02}};
// The 13 is the number of negative selectors and 128 the span of each range. Selector 0x101 is 2 x
// 128 + 1, so it falls in the third range, whose count of 2 just admits it. A selector beyond a
// range's count needs that count raised as well as a new row.
constexpr SelectorTable kSpitAVITable{kSpitAVISelectors, 13, kSpitAVIRanges, 128};

// Entry 11 is the short file type string.
constexpr const char* kSpitAVIStrings[] = {"", "", "", "", "", "", "", "", "", "", "AVI"};
// Strings are found by position, counting from 1, so the ten entries before "AVI" keep it at
// kSpitAVIShortTypeString.
constexpr ComponentStringListSpec kStringLists[] = {{kSpitAVIStringList, kSpitAVIStrings}};

// The settings dialog: OK and Cancel; the video and sound check boxes with their settings buttons,
// each group's settings as text (7, 8) inside a frame (9, 10).
constexpr auto kDialog = DialogTemplateBytes(0, 0, 250, 420, kSpitAVIDialogID, "AVI Settings");
// Items are numbered by their order here, from 1, and the dialog's drawing routines go by those
// numbers, so a new item belongs at the end. Rectangles run top, left, bottom, right: OK is 20
// high and 74 wide.
constexpr auto kItems = [] {
    DialogResourceBytes<512> b;
    b.I16(10);
    b.Item(kDialogItemButton, 216, 330, 236, 404, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 216, 246, 236, 320, 0, 0, 1, 0, "Cancel");
    // The sound group repeats the video group 96 units lower: check box 12 to 108, button 40 to
    // 136, frame 20 to 116. Move both together.
    b.Item(kDialogItemCheckBox, 12, 20, 30, 120, 0, 0, 1, 0, "Video");
    b.Item(kDialogItemCheckBox, 108, 20, 126, 120, 0, 0, 1, 0, "Sound");
    b.Item(kDialogItemButton, 40, 300, 60, 396, 0, 0, 1, 0, "Settings...");
    b.Item(kDialogItemButton, 136, 300, 156, 396, 0, 0, 1, 0, "Settings...");
    // User items have no look of their own: spitAVIDrawSettings fills this one and the next. They
    // end at 290, clear of the buttons that begin at 300.
    b.Item(kDialogItemUser, 40, 28, 96, 290, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 136, 28, 192, 290, 0, 0, 0, 0, "");
    // The frame's top edge, at 20, runs behind the check box, which spans 12 to 30.
    b.Item(kDialogItemUser, 20, 12, 102, 408, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 116, 12, 198, 408, 0, 0, 0, 0, "");
    return b;
}();
// The dialog template names its item list by ID, so both resources carry kSpitAVIDialogID.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DLOG"), kSpitAVIDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kSpitAVIDialogID, kItems.bytes.data(), kItems.size},
};

}  // namespace

// The table is a template argument and so fixed at compile time. A routine becomes reachable only
// through its row there.
VYStatus SpitAVIComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitAVITable>(params, storage);
}

// Constant-initialized, so it is complete before any dynamic initializer could read it. The flags
// must agree with the selector table: the dialog, procedure export, validation and source media
// type that they announce each have a row.
constinit const ComponentRegistration kSpitAVIRegistration{
    .description = {kMovieExportType, kMovieExportAVISubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportFromProcedures | kMovieExportValidatesMovies |
                        kMovieExportMustGetSourceMediaType,
                    0},
    .entry = SpitAVIComponentDispatch,
    .name = "AVI",
    .info = "Exports movies as AVI files, video and sound interleaved frame by frame",
    .version = kSpitAVIVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/formats/avi",
};
