// The media-link exporter component ('spit' 'vylk'): its selector table and registration. The
// routines are in spit_embed_export.cpp and the dialog's in spit_embed_dialog.cpp.
#include "misc/medialink/spit_embed.h"

#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "misc/medialink/eat_embed.h"
#include "misc/medialink/spit_embed_routines.h"

namespace {

using namespace misc;

// Binds the exporter component to the host: a table maps the selectors a caller sends to the misc
// routines, and a registration record makes the component findable. A call enters through
// SpitEmbedComponentDispatch, which looks up the selector and runs the matching routine on the
// instance's storage. The dialog, its item list and its two menus are built here as constant byte
// blocks and handed over as the component's resources. The dialog code later loads them by ID and
// addresses the items by position, so the item order here and the item numbers there must agree.
constexpr SelectorEntry kSpitEmbedSelectors[] = {
    ROW(ComponentVersion, SpitEmbedVersion),
    CANDO,
    ROW(ComponentClose, SpitEmbedClose),
    ROW(ComponentOpen, SpitEmbedOpen),
    ROW(MovieExportToFile, SpitEmbedToFile),
    ROW(MovieExportDoUserDialog, SpitEmbedDoUserDialog),
    ROW(MovieExportToDataRef, SpitEmbedToDataRef),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitEmbedGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitEmbedSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitEmbedGetFileNameExtension),
};
constexpr SelectorRange kSpitEmbedRanges[] = {{0x00}, {0x0f}};
constexpr SelectorTable kSpitEmbedTable{kSpitEmbedSelectors, 4, kSpitEmbedRanges, 128};

// The settings dialog: the movie's URL, MIME type, name and ID; the playback frame (volume,
// full screen, loop and the check boxes); the next movie's URL, the link's URL and write all,
// each group in a frame under its title (group boxes, which pass clicks on to the items inside).
constexpr auto kDialog = DialogTemplateBytes(0, 0, 420, 460, kVYMediaLinkDialogID, "Media Link Settings");
// Each Item call takes its rectangle as top, left, bottom, right, then value, minimum and maximum.
// The slider's 100, 0, 100 therefore starts it at full volume in a range of 0 to 100.
constexpr auto kItems = [] {
    DialogResourceBytes<1400> b;
    // This 32 equals the number of Item calls below, so adding or removing an item means changing
    // it too.
    b.I16(32);
    b.Item(kDialogItemButton, 386, 370, 406, 444, 0, 0, 1, 0, "OK");                   // 1
    // An item's number is its place in this sequence, shown at the end of each line. The dialog
    // code refers to these numbers, so a new item is best added at the end; one put in the middle
    // shifts every number after it.
    b.Item(kDialogItemButton, 386, 286, 406, 360, 0, 0, 1, 0, "Cancel");               // 2
    b.Item(kDialogItemStaticText, 12, 16, 28, 120, 0, 0, 0, 0, "Movie URL:");          // 3
    b.Item(kDialogItemEditText, 12, 124, 28, 444, 0, 0, 0, 0, "");                     // 4
    b.Item(kDialogItemStaticText, 36, 16, 52, 120, 0, 0, 0, 0, "MIME type:");          // 5
    b.Item(kDialogItemEditText, 36, 124, 52, 444, 0, 0, 0, 0, "");                     // 6
    b.Item(kDialogItemStaticText, 60, 16, 76, 120, 0, 0, 0, 0, "Movie name:");         // 7
    b.Item(kDialogItemEditText, 60, 124, 76, 290, 0, 0, 0, 0, "");                     // 8
    b.Item(kDialogItemStaticText, 60, 300, 76, 360, 0, 0, 0, 0, "Movie ID:");          // 9
    b.Item(kDialogItemEditText, 60, 364, 76, 444, 0, 0, 0, 0, "");                     // 10
    // The title's rectangle, 88 to 104, straddles the top edge of the frame that follows at 96, so
    // the words sit on the frame's line. The other three groups are laid out the same way.
    b.Item(kDialogItemStaticText, 88, 24, 104, 100, 0, 0, 0, 0, "Playback");           // 11
    b.Item(kDialogItemGroupBox, 96, 12, 236, 448, 0, 0, 0, 0, "");                     // 12
    b.Item(kDialogItemStaticText, 112, 24, 128, 90, 0, 0, 0, 0, "Volume:");            // 13
    b.Item(kDialogItemSlider, 112, 94, 128, 260, 100, 0, 100, 0, "");                  // 14
    // The maximum of 6 matches the six entries of the full-screen menu, and the 3 of the next
    // pop-up matches the loop menu. The dialog code sets the maximum again from the menu it loads.
    b.Item(kDialogItemPopUp, 136, 24, 156, 220, 1, 1, 6, kVYMediaLinkFullScreenMenuID, "");  // 15
    b.Item(kDialogItemPopUp, 136, 230, 156, 440, 1, 1, 3, kVYMediaLinkLoopMenuID, "");       // 16
    b.Item(kDialogItemCheckBox, 164, 24, 180, 220, 0, 0, 1, 0, "Play automatically");  // 17
    b.Item(kDialogItemCheckBox, 164, 230, 180, 440, 0, 0, 1, 0, "Show the controller");  // 18
    b.Item(kDialogItemCheckBox, 186, 24, 202, 220, 0, 0, 1, 0, "Play every frame");    // 19
    b.Item(kDialogItemCheckBox, 186, 230, 202, 440, 0, 0, 1, 0, "Quit when done");     // 20
    b.Item(kDialogItemCheckBox, 208, 24, 224, 220, 0, 0, 1, 0, "Kiosk mode");          // 21
    b.Item(kDialogItemStaticText, 244, 24, 260, 120, 0, 0, 0, 0, "Next movie");        // 22
    b.Item(kDialogItemGroupBox, 252, 12, 290, 448, 0, 0, 0, 0, "");                    // 23
    b.Item(kDialogItemStaticText, 264, 24, 280, 100, 0, 0, 0, 0, "URL:");              // 24
    b.Item(kDialogItemEditText, 264, 104, 280, 440, 0, 0, 0, 0, "");                   // 25
    b.Item(kDialogItemStaticText, 298, 24, 314, 120, 0, 0, 0, 0, "Link");              // 26
    b.Item(kDialogItemGroupBox, 306, 12, 344, 448, 0, 0, 0, 0, "");                    // 27
    b.Item(kDialogItemStaticText, 318, 24, 334, 100, 0, 0, 0, 0, "URL:");              // 28
    b.Item(kDialogItemEditText, 318, 104, 334, 440, 0, 0, 0, 0, "");                   // 29
    b.Item(kDialogItemStaticText, 352, 24, 368, 120, 0, 0, 0, 0, "Output");            // 30
    b.Item(kDialogItemGroupBox, 360, 12, 380, 270, 0, 0, 0, 0, "");                    // 31
    b.Item(kDialogItemCheckBox, 362, 24, 378, 260, 0, 0, 1, 0, "Write every attribute");  // 32
    return b;
}();
// Entry order carries meaning: the dialog stores the chosen entry's number less 1 as the
// full-screen mode, so "None" is 0 and "Current size" is 5. Reordering entries would change what
// gets written to the file.
constexpr auto kFullScreenMenu = MenuBytes(kVYMediaLinkFullScreenMenuID,
                                           {"None", "Normal", "Double size", "Half size", "Full screen", "Current size"});
// Here the stored loop value is the entry's number less 2: "No loop" gives -1, "Loop" gives 0 and
// "Back and forth" gives 1.
constexpr auto kLoopMenu = MenuBytes(kVYMediaLinkLoopMenuID, {"No loop", "Loop", "Back and forth"});

// Resources are told apart by type and ID together, so the dialog, its item list and the
// full-screen menu can share one number. The entries point into the constants above, which have
// static storage and so outlive any use of the table.
constexpr ComponentResourceSpec kSpitEmbedResources[] = {
    {FourCC("DLOG"), kVYMediaLinkDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kVYMediaLinkDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("MENU"), kVYMediaLinkFullScreenMenuID, kFullScreenMenu.bytes.data(), kFullScreenMenu.size},
    {FourCC("MENU"), kVYMediaLinkLoopMenuID, kLoopMenu.bytes.data(), kLoopMenu.size},
};

}  // namespace

// The table is a template argument, which is why it has to be a constant expression.
VYStatus SpitEmbedComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitEmbedTable>(params, storage);
}

// constinit makes the compiler reject the record unless it is initialised at compile time, so code
// running during static initialisation can already read it. The extern declaration in the header
// gives this const object external linkage.
constinit const ComponentRegistration kMediaLinkExporterRegistration{
    {kMovieExportType, misc::kVYMediaLinkSubType, kVistrelManufacturer, kMovieExportHasDialog, 0},
    SpitEmbedComponentDispatch,
    "Media Link",
    "Writes a media-link file naming the movie with its presentation settings",
    misc::kVYMediaLinkExporterVersion,
    kSpitEmbedResources,
    {},
    "misc/medialink",
};
