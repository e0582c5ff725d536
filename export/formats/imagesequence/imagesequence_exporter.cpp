// The image sequence exporter's selector table, registration and dispatch entry. The routines are in
// the folder's other files.
#include "export/formats/imagesequence/imagesequence_exporter.h"

#include "export/formats/imagesequence/imagesequence_internal.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace imagesequence {

// Connects the image sequence exporter to the component system. A call arrives at the dispatch
// entry with its parameters and storage, and DispatchFromTable uses the selector table to reach
// the matching routine. The registration record publishes that entry together with the type,
// capability flags, version, dialog resources and rate strings. The table, the resources and the
// registration are constant data, so a change to the dialog or the selectors is a change to these
// initialisers.
VYStatus SpitImageSequenceOpen(SpitImageSequenceInstance* g, ComponentInstance self);
VYStatus SpitImageSequenceClose(SpitImageSequenceInstance* g, ComponentInstance self);
VYStatus SpitImageSequenceVersion(SpitImageSequenceInstance* g);
// These declarations let the table name routines defined elsewhere. The parameter lists must agree
// with the definitions: a differing one declares another overload, and the table would then refer
// to a function that does not exist at link time.
VYStatus SpitImageSequenceSetProgressProc(SpitImageSequenceInstance* g, MovieProgressProcPtr proc, RefConType refCon);
VYStatus SpitImageSequenceAddDataSource(SpitImageSequenceInstance* g, OSType trackType, VYTimeScale scale,
                                        SInt32* trackID, SourcePropertyProc getPropertyProc,
                                        SourceDataProc getDataProc, void* refCon);
VYStatus SpitImageSequenceToDataRef(SpitImageSequenceInstance* g, Handle dataRef, OSType dataRefType, Movie movie,
                                    Track track, TimeValue start, TimeValue duration);
VYStatus SpitImageSequenceToFile(SpitImageSequenceInstance* g, const FSSpec* file, Movie movie, Track track,
                                 TimeValue start, TimeValue duration);
VYStatus SpitImageSequenceValidate(SpitImageSequenceInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitImageSequenceGetSettingsAsAtomContainer(SpitImageSequenceInstance* g, VYAtomContainer* settings);
VYStatus SpitImageSequenceSetSettingsFromAtomContainer(SpitImageSequenceInstance* g, VYAtomContainer settings);
VYStatus SpitImageSequenceGetSourceMediaType(SpitImageSequenceInstance* g, OSType* mediaType);
// Hands out the two procedures and a refCon for a movie or track; the dispose routine below takes
// the same three values back.
VYStatus SpitImageSequenceNewGetDataAndPropertiesProcs(SpitImageSequenceInstance* g, OSType trackType,
                                                       VYTimeScale* scale, Movie movie, Track track, TimeValue start,
                                                       TimeValue duration, SourcePropertyProc* getPropertyProc,
                                                       SourceDataProc* getDataProc, void** refCon);
VYStatus SpitImageSequenceDisposeGetDataAndPropertiesProcs(SpitImageSequenceInstance* g,
                                                           SourcePropertyProc getPropertyProc,
                                                           SourceDataProc getDataProc, void* refCon);
VYStatus SpitImageSequenceGetComponentPropertyInfo(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ComponentValueType* type,
                                                   ByteCount* size, UInt32* flags);
VYStatus SpitImageSequenceGetComponentProperty(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, void* value,
                                               ByteCount* sizeUsed);
VYStatus SpitImageSequenceSetComponentProperty(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, const void* value);

}  // namespace imagesequence

namespace {

using namespace imagesequence;

// clang-format off
constexpr SelectorEntry kSpitImageSequenceSelectors[] = {
    ROW(ComponentSetComponentProperty, SpitImageSequenceSetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitImageSequenceGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitImageSequenceGetComponentPropertyInfo),
    ROW(ComponentVersion, SpitImageSequenceVersion),
    CANDO,
    ROW(ComponentClose, SpitImageSequenceClose),
    ROW(ComponentOpen, SpitImageSequenceOpen),
    ROW(MovieExportToFile, SpitImageSequenceToFile),
    ROW(MovieExportSetProgressProc, SpitImageSequenceSetProgressProc),
    ROW(MovieExportDoUserDialog, SpitImageSequenceDoUserDialog),
    ROW(MovieExportToDataRef, SpitImageSequenceToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitImageSequenceFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitImageSequenceAddDataSource),
    ROW(MovieExportValidate, SpitImageSequenceValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitImageSequenceGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitImageSequenceSetSettingsFromAtomContainer),
    ROW(MovieExportGetSourceMediaType, SpitImageSequenceGetSourceMediaType),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitImageSequenceNewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitImageSequenceDisposeGetDataAndPropertiesProcs),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x80-0x90, 0x100-0x101.
constexpr SelectorRange kRanges[] = {{0x00}, {0x11}, {0x02}};
// Each range entry is the number of selectors in its block of 128: none from 0x00, 0x11 = 17 from
// 0x80 (up to 0x90), and 2 from 0x100. A new selector beyond the end of its block's run needs a
// larger entry here as well as a row above.
constexpr SelectorTable kSpitImageSequenceTable{kSpitImageSequenceSelectors, 13, kRanges, 128};

// The dialog's menu of rates; the first stands for the source's own frame timing.
constexpr const char* kRates[] = {"Every frame", "1", "5", "10", "12", "15", "24", "25", "29.97", "30"};
// String numbers start at 1, so "Every frame" is string 1 and "29.97" is string 9. Inserting a
// rate shifts the numbers after it.
constexpr ComponentStringListSpec kStringLists[] = {{kImageSequenceRateList, kRates}};

// The settings dialog: OK and Cancel; the format menu (4) and its options (5); the rate typed (7) or
// chosen (8); the space before the number (9).
constexpr auto kDialog = DialogTemplateBytes(0, 0, 180, 360, kImageSequenceDialogID, "Image Sequence Settings");
// Built at compile time. An item's number is its position in this list, counted from 1, and the
// kImageSequenceItem constants rely on it; reordering the calls means renumbering those constants.
constexpr auto kItems = [] {
    // The buffer is fixed at 512 bytes, which the items and their texts share.
    DialogResourceBytes<512> b;
    // Equals the nine Item calls below and has to change with them.
    b.I16(9);
    // The rectangle runs top, left, bottom, right inside the 180 by 360 dialog, so the right edge
    // at 344 leaves a margin of 16.
    b.Item(kDialogItemButton, 146, 270, 166, 344, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 146, 186, 166, 260, 0, 0, 1, 0, "Cancel");
    // The two labels take numbers 3 and 6, which is why the item constants skip them.
    b.Item(kDialogItemStaticText, 18, 16, 34, 80, 0, 0, 0, 0, "Format");
    b.Item(kDialogItemPopUp, 14, 84, 34, 240, 0, 0, 0, kImageSequenceFormatMenuID, "");
    b.Item(kDialogItemButton, 14, 250, 34, 344, 0, 0, 1, 0, "Options...");
    b.Item(kDialogItemStaticText, 56, 16, 72, 130, 0, 0, 0, 0, "Frames a second");
    b.Item(kDialogItemEditText, 56, 136, 72, 200, 0, 0, 0, 0, "");
    // The rate menu has the same ID, -19172, as the rate string list.
    b.Item(kDialogItemPopUp, 52, 210, 72, 344, 0, 0, 0, kImageSequenceRateMenuID, "");
    b.Item(kDialogItemCheckBox, 94, 16, 112, 300, 0, 0, 1, 0, "Space before the number");
    return b;
}();
// The dialog template was built with kImageSequenceDialogID as well, so the template and its item
// list stay under one ID.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DLOG"), kImageSequenceDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kImageSequenceDialogID, kItems.bytes.data(), kItems.size},
};

}  // namespace

// The table is a template argument, which is why it has to be constexpr.
VYStatus SpitImageSequenceComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitImageSequenceTable>(params, storage);
}

// constinit forces compile-time initialisation, so the record is complete before dynamic
// initialisers in other files run. The three flags match the rows for the user dialog, the export
// from procedures and validation; dropping such a row means dropping its flag.
constinit const ComponentRegistration kSpitImageSequenceRegistration{
    .description = {kMovieExportType, kSpitImageSequenceSubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportFromProcedures | kMovieExportValidatesMovies, 0},
    .entry = SpitImageSequenceComponentDispatch,
    .name = "Image Sequence",
    .info = "Exports the video of a movie as numbered image files, one a frame",
    .version = kSpitImageSequenceVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/formats/imagesequence",
};
