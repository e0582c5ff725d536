// The FLC exporter's selector table, registration and dispatch entry. The routines are in the
// folder's other files (flc_internal.h and the declarations below).
#include "export/formats/flc/flc_exporter.h"

#include "export/formats/flc/flc_internal.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace spitflc {

// These routines are declared here because flc_internal.h leaves them out and the selector table
// below needs their names. SpitFLCDoUserDialog and SpitFLCFromProceduresToDataRef, also in the
// table, come from that header. Each routine takes the instance as its first parameter, followed
// by the arguments of its selector.
VYStatus SpitFLCOpen(SpitFLCInstance* g, ComponentInstance self);
VYStatus SpitFLCClose(SpitFLCInstance* g, ComponentInstance self);
VYStatus SpitFLCVersion(SpitFLCInstance* g);
// The file writer calls this procedure with refCon while it exports, and a nonzero result from an
// update ends the export with that error. With no procedure set, the writer reports nothing.
VYStatus SpitFLCSetProgressProc(SpitFLCInstance* g, MovieProgressProcPtr proc, RefConType refCon);
// Sources end up in the instance's list, newest first, and the writer exports the first one whose
// type is 'vide'. It asks getPropertyProc for size, frame rate and duration and getDataProc for
// the frames, handing refCon back on each call, so all three must stay valid until the export is
// over.
VYStatus SpitFLCAddDataSource(SpitFLCInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                              SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon);
VYStatus SpitFLCToDataRef(SpitFLCInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration);
VYStatus SpitFLCToFile(SpitFLCInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration);
VYStatus SpitFLCValidate(SpitFLCInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitFLCGetSettingsAsAtomContainer(SpitFLCInstance* g, VYAtomContainer* settings);
VYStatus SpitFLCSetSettingsFromAtomContainer(SpitFLCInstance* g, VYAtomContainer settings);
VYStatus SpitFLCGetFileNameExtension(SpitFLCInstance* g, OSType* extension);
VYStatus SpitFLCGetShortFileTypeString(SpitFLCInstance* g, StringPtr typeString);
VYStatus SpitFLCGetSourceMediaType(SpitFLCInstance* g, OSType* mediaType);
// The scale, the two procedures and refCon are results, passed back through pointers. The
// procedures and refCon go to SpitFLCDisposeGetDataAndPropertiesProcs when the caller is finished
// with them.
VYStatus SpitFLCNewGetDataAndPropertiesProcs(SpitFLCInstance* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                             Track track, TimeValue start, TimeValue duration,
                                             SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                             void** refCon);
VYStatus SpitFLCDisposeGetDataAndPropertiesProcs(SpitFLCInstance* g, SourcePropertyProc getPropertyProc,
                                                 SourceDataProc getDataProc, void* refCon);
VYStatus SpitFLCGetComponentPropertyInfo(SpitFLCInstance* g, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                         UInt32* flags);
VYStatus SpitFLCGetComponentProperty(SpitFLCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus SpitFLCSetComponentProperty(SpitFLCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, const void* value);

}  // namespace spitflc

namespace {

using namespace spitflc;

// clang-format off
constexpr SelectorEntry kSpitFLCSelectors[] = {
    ROW(ComponentSetComponentProperty, SpitFLCSetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitFLCGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitFLCGetComponentPropertyInfo),
    ROW(ComponentVersion, SpitFLCVersion),
    CANDO,
    ROW(ComponentClose, SpitFLCClose),
    ROW(ComponentOpen, SpitFLCOpen),
    ROW(MovieExportToFile, SpitFLCToFile),
    ROW(MovieExportSetProgressProc, SpitFLCSetProgressProc),
    ROW(MovieExportDoUserDialog, SpitFLCDoUserDialog),
    ROW(MovieExportToDataRef, SpitFLCToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitFLCFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitFLCAddDataSource),
    ROW(MovieExportValidate, SpitFLCValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitFLCGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitFLCSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitFLCGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitFLCGetShortFileTypeString),
    ROW(MovieExportGetSourceMediaType, SpitFLCGetSourceMediaType),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitFLCNewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitFLCDisposeGetDataAndPropertiesProcs),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x80-0x90, 0x100-0x101.
constexpr SelectorRange kSpitFLCRanges[] = {{0x00}, {0x11}, {0x02}};
// The 13 matches the negative selectors -13 to -1, and 128 is the distance between the starts of
// the ranges: none from 0, 0x11 = 17 from 0x80 (up to 0x90), and 2 from 0x100. A new selector
// outside these spans needs the ranges changed as well as a row.
constexpr SelectorTable kSpitFLCTable{kSpitFLCSelectors, 13, kSpitFLCRanges, 128};

// Entry 12 is the short file type string.
constexpr const char* kSpitFLCStrings[] = {"", "", "", "", "", "", "", "", "", "", "", "FLC"};
// The dialog's menu of common frame rates.
constexpr const char* kFrameRates[] = {"1", "5", "6", "8", "10", "12", "23.976", "24", "25", "29.97", "30"};
// The list IDs must agree with flc_internal.h. Entries are counted from 1, so kFLCShortTypeIndex =
// 12 is the last element of kSpitFLCStrings, at array index 11; the empty strings before it hold
// its place and cannot be removed.
constexpr ComponentStringListSpec kStringLists[] = {{kFLCStringList, kSpitFLCStrings},
                                                    {kFLCFrameRateList, kFrameRates}};

// The settings dialog: OK and Cancel; the three palettes under their title (3) in a frame (7); the
// frame rate under its title (8), typed (10) or chosen from the menu (11), in a frame (12).
constexpr auto kDialog = DialogTemplateBytes(0, 0, 236, 320, kFLCDialogID, "FLC Settings");
// An item's number is its position here, counted from 1, and the kFLCItem constants depend on it:
// the edit field is the tenth call, kFLCItemRate. Inserting or moving an item means renumbering
// those constants and the leading count of 12. Rectangles are given as top, left, bottom, right,
// so OK is 20 high and 74 wide. The whole resource is built at compile time by calling the lambda
// on the spot.
constexpr auto kItems = [] {
    DialogResourceBytes<512> b;
    b.I16(12);
    b.Item(kDialogItemButton, 200, 230, 220, 304, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 200, 146, 220, 220, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemStaticText, 8, 20, 24, 120, 0, 0, 0, 0, "Palette");
    b.Item(kDialogItemRadioButton, 30, 28, 48, 290, 0, 0, 1, 0, "Computed from the movie");
    b.Item(kDialogItemRadioButton, 52, 28, 70, 290, 0, 0, 1, 0, "Standard 256 colours");
    b.Item(kDialogItemRadioButton, 74, 28, 92, 290, 0, 0, 1, 0, "System colours");
    b.Item(kDialogItemUser, 16, 12, 100, 308, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 110, 20, 126, 140, 0, 0, 0, 0, "Frame rate");
    b.Item(kDialogItemStaticText, 140, 100, 156, 200, 0, 0, 0, 0, "frames a second");
    b.Item(kDialogItemEditText, 140, 28, 156, 90, 0, 0, 0, 0, "");
    b.Item(kDialogItemPopUp, 138, 210, 158, 300, 0, 0, 0, kFLCFramesMenuID, "");
    b.Item(kDialogItemUser, 118, 12, 180, 308, 0, 0, 0, 0, "");
    return b;
}();
// Left without entries on purpose: AdjustFramesMenu fills the menu from the kFLCFrameRateList
// strings, so the rates are listed in one place.
constexpr auto kMenu = MenuBytes(kFLCFramesMenuID, {});

// The stored palette, read with GetComponentResource when the stored choice is made.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("clut"), kFLCPaletteID, kStoredPalette.data(), kStoredPalette.size()},
    {FourCC("DLOG"), kFLCDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kFLCDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("MENU"), kFLCFramesMenuID, kMenu.bytes.data(), kMenu.size},
};

}  // namespace

// The single entry point for all selectors of the component. The table is a template argument, so
// it has to remain a compile-time constant.
VYStatus SpitFLCComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitFLCTable>(params, storage);
}

// constinit makes the compiler reject any initialiser that would run at startup, so the record is
// complete before other static objects are constructed. The `extern` declaration in the header
// gives this const object external linkage. The three flags promise a dialog, export from
// procedures and validation, so they must stay in step with the MovieExportDoUserDialog,
// MovieExportFromProceduresToDataRef and MovieExportValidate rows of the table.
constinit const ComponentRegistration kSpitFLCRegistration{
    .description = {kMovieExportType, kSpitFLCSubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportFromProcedures | kMovieExportValidatesMovies, 0},
    .entry = SpitFLCComponentDispatch,
    .name = "FLC",
    .info = "Exports the video of a movie as an FLC animation of 256 colours",
    .version = kSpitFLCVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/formats/flc",
};
