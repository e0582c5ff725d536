// The standard progress component's frame: the selector table, the dispatch entry, its resources
// (the two dialogs and the prompts of the movie operations) and the registration. The routines are in
// std_progress_dialog.cpp.
#include "compression/progress/std_progress.h"

#include "compression/progress/std_progress_internal.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/progress_glue.h"

namespace stdprogress {

namespace {

VYStatus ProgressVersion(StdProgressHandle) {
    return static_cast<VYStatus>(kStdProgressVersion);
}

// clang-format off
constexpr SelectorEntry kStdProgressSelectors[] = {
    ROW(ComponentVersion, ProgressVersion),
    CANDO,
    ROW(ComponentClose, ProgressClose),
    ROW(ComponentOpen, ProgressOpen),
    ROW(ProgressGetICMProc, ProgressGetICMProc),
    ROW(ProgressGetMovieProc, ProgressGetMovieProc),
    ROW(ProgressOpenMessage, ProgressOpenMessage),
    ROW(ProgressUpdateMessage, ProgressUpdateMessage),
    ROW(ProgressCloseMessage, ProgressCloseMessage),
    ROW(ProgressSetPrompt, ProgressSetPrompt),
    ROW(ProgressSetCenterPort, ProgressSetCenterPort),
    ROW(ProgressSetCenterDevice, ProgressSetCenterDevice),
};
// clang-format on

// -4..-1 and one range of 256 (0x1-0x8); every other selector is refused.
constexpr SelectorRange kStdProgressRanges[] = {{0x09, kSelectorRefuse}};
constexpr SelectorTable kStdProgressTable{kStdProgressSelectors, 4, kStdProgressRanges};

// The dialogs: the same layout in both forms, a prompt above the bar and Cancel below at the right.
constexpr auto kPlainDialog = DialogTemplateBytes(0, 0, 92, 340, kStdProgressDialogID, "Progress");
constexpr auto kAppearanceDialog =
    DialogTemplateBytes(0, 0, 92, 340, kStdProgressAppearanceDialogID, "Progress");
constexpr auto kItems = [] {
    DialogResourceBytes<128> b;
    b.I16(3);
    b.Item(kDialogItemButton, 60, 250, 80, 326, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemStaticText, 10, 14, 28, 326, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 34, 14, 46, 326, 0, 0, 0, 0, "");
    return b;
}();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DLOG"), kStdProgressDialogID, kPlainDialog.bytes.data(), kPlainDialog.size},
    {FourCC("DITL"), kStdProgressDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("DLOG"), kStdProgressAppearanceDialogID, kAppearanceDialog.bytes.data(), kAppearanceDialog.size},
    {FourCC("DITL"), kStdProgressAppearanceDialogID, kItems.bytes.data(), kItems.size},
};

// The prompts of the movie operations, by operation number.
constexpr const char* kPrompts[] = {
    "Flattening the movie", "Inserting a track segment", "Inserting a movie segment", "Pasting",
    "Adding the selection", "Copying", "Cutting", "Loading the movie into memory",
    "Loading the track into memory", "Loading the media into memory", "Importing the movie",
    "Exporting the movie",
};
constexpr ComponentStringListSpec kStringLists[] = {{kStdProgressPromptStrings, kPrompts}};

}  // namespace

}  // namespace stdprogress

VYStatus StdProgressComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<stdprogress::kStdProgressTable>(params, storage);
}

constinit const ComponentRegistration kStdProgressRegistration{
    .description = {kProgressComponentType, 0, kVistrelManufacturer, 0, 0},
    .entry = StdProgressComponentDispatch,
    .name = "Standard Progress",
    .info = "Shows the progress of a long operation and lets the user cancel it",
    .version = kStdProgressVersion,
    .resources = stdprogress::kResources,
    .stringLists = stdprogress::kStringLists,
    .sourceFolder = "compression/progress",
};
