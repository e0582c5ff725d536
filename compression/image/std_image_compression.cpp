// The standard image compression component ('scdi'/'imag'): its selector table, registrations and
// dispatch entry. The routines are in the folder's other files (std_image_internal.h).
#include "compression/image/std_image_compression.h"

#include "compression/image/dialog/size/std_size_dialog.h"
#include "compression/image/dialog/std_dialog_resources.h"
#include "compression/image/std_image_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

using namespace stdimage;

// clang-format off
constexpr SelectorEntry kStdCSelectors[] = {
    ROW(ComponentTarget, StdCTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, StdCVersion),
    CANDO,
    ROW(ComponentClose, StdCClose),
    ROW(ComponentOpen, StdCOpen),
    ROW(SCGetCompressionExtended, StdCGetCompressionExtended),
    ROW(SCPositionRect, StdCPositionRect),
    ROW(SCPositionDialog, StdCPositionDialog),
    ROW(SCSetTestImagePictHandle, StdCSetTestImagePictHandle),
    ROW(SCSetTestImagePictFile, StdCSetTestImagePictFile),
    ROW(SCSetTestImagePixMap, StdCSetTestImagePixMap),
    ROW(SCGetBestDeviceRect, StdCGetBestDeviceRect),
    ROW(SCAddSpecial, StdCAddSpecial),
    ROW(SCRequestImageSettings, StdCRequestImageSettings),
    ROW(SCCompressImage, StdCCompressImage),
    ROW(SCCompressPicture, StdCCompressPicture),
    ROW(SCCompressPictureFile, StdCCompressPictureFile),
    ROW(SCRequestSequenceSettings, StdCRequestSequenceSettings),
    ROW(SCCompressSequenceBegin, StdCCompressSequenceBegin),
    ROW(SCCompressSequenceFrame, StdCCompressSequenceFrame),
    ROW(SCCompressSequenceEnd, StdCCompressSequenceEnd),
    ROW(SCDefaultPictHandleSettings, StdCDefaultPictHandleSettings),
    ROW(SCDefaultPictFileSettings, StdCDefaultPictFileSettings),
    ROW(SCDefaultPixMapSettings, StdCDefaultPixMapSettings),
    ROW(SCGetInfo, StdCGetInfo),
    ROW(SCSetInfo, StdCSetInfo),
    ROW(SCNewGWorld, StdCNewGWorld),
    ROW(SCSetCompressFlags, StdCSetCompressFlags),
    ROW(SCGetCompressFlags, StdCGetCompressFlags),
    ROW(SCGetSettingsAsText, StdCGetSettingsAsText),
    ROW(SCGetSettingsAsAtomContainer, StdCGetSettingsAsAtomContainer),
    ROW(SCSetSettingsFromAtomContainer, StdCSetSettingsFromAtomContainer),
    ROW(SCCompressSequenceFrameAsync, StdCCompressSequenceFrameAsync),
    ROW(SCAsyncIdle, StdCAsyncIdle),
    ROW(SCCopyCompressionSessionOptions, StdCCopyCompressionSessionOptions),
    ROW(SCVideoConductSizeDialog, size::StdCVideoConductSizeDialog),
    ROW(SCPanelGetDitl, StdCPanelGetDitl),
    ROW(SCPanelCanRun, StdCPanelCanRun),
    ROW(SCPanelInstall, StdCPanelInstall),
    ROW(SCEvent, StdCEvent),
    ROW(SCItem, StdCItem),
    ROW(SCRemove, StdCRemove),
    ROW(SCPanelGetSettings, StdCPanelGetSettings),
    ROW(SCPanelSetSettings, StdCPanelSetSettings),
    ROW(SCPanelValidateInput, StdCPanelValidateInput),
    ROW(SCPanelGetDITLForSize, StdCPanelGetDITLForSize),
};
// clang-format on

// Ranges of 128: 0x0-0x1f, 0x80, two empty ranges, 0x200-0x20d; every other selector is refused.
constexpr SelectorRange kStdCRanges[] = {
    {0x20, kSelectorRefuse}, {0x01, kSelectorRefuse}, {0, kSelectorRefuse}, {0, kSelectorRefuse},
    {0x0e, kSelectorRefuse},
};
// The first six rows of the selector list, down to ComponentOpen, serve the requests common to all
// components, and the 6 here equals their count. The 128 is the width of a range: 0x200 divided by
// 128 is 4, the fifth range, whose count of 0x0e ends it at 0x20d. A routine added at 0x20e needs
// that count raised to 0x0f as well as a row of its own, or it stays refused.
constexpr SelectorTable kStdCTable{kStdCSelectors, 6, kStdCRanges, 128};

// Settings-text templates (the first "^0" after the first character takes the value), quality words
// and depth names.
constexpr const char* kTextStrings[] = {
    "Compressor: ^0", "Quality: ^0", "Frame rate: ^0", "Key frame every ^0 frames",
    "Data rate: ^0 KBytes/sec", "Data rate: ^0 kbits/sec", "Depth: ^0",
    // The dialog's: slider labels (dialog, panel), key-frame and data-rate labels, the options button,
    // the frame-rate label.
    "Temporal quality:", "Quality:", "Temporal:", "Quality:", "frames", "KBytes/sec", "kbits/sec", "Options...",
    "Frames per second:",
    "Frame reordering", "Multi-pass encoding",
    // The frame-rate menu: the own value, the zero rate, then the offered rates up to an empty string.
    "Custom", "Best", "8", "10", "12", "15", "23.976", "24", "25", "29.97", "30", "",
};
// A single string is still held as an array, because kStringLists registers arrays and strings are
// fetched from them by position.
constexpr const char* kHelpAnchorStrings[] = {"compression_settings"};
// The two empty entries hold places, so that "Least" is the third string and "Best" the seventh.
// Dropping them would shift each quality word by two positions.
constexpr const char* kQualityStrings[] = {"", "", "Least", "Low", "Medium", "High", "Best"};
// Positions count from one and are written as plain numbers in GetCodecDepthList and kDepthFlags:
// 1 and 2 are the special entries, 3 and 4 the short names for a codec with a single depth or one
// colour and one grey depth, and 5 to 14 the exact depths. Depth 16, for example, has name 12,
// "Thousands of Colors". A string inserted anywhere but at the end renames the depths after it.
constexpr const char* kDepthStrings[] = {
    "Best Depth", "-", "Color", "Grayscale", "Black & White", "4 Grays", "4 Colors", "16 Grays",
    "16 Colors", "256 Grays", "256 Colors", "Thousands of Colors", "Millions of Colors",
    "Millions of Colors+",
};
// Pairs each list number with its strings. NameEntry, for instance, passes kSCDepthStrings to
// GetComponentIndString and so reaches kDepthStrings. Both registrations below use this table, so
// a change to a text shows in the image component and in the capture panel alike.
constexpr ComponentStringListSpec kStringLists[] = {
    {stdimage::kSCSettingsTextStrings, kTextStrings},
    {stdimage::kSCQualityStrings, kQualityStrings},
    {stdimage::kSCDepthStrings, kDepthStrings},
    {stdimage::dialog::kHelpStrings, kHelpAnchorStrings},
    {stdimage::size::kSizeStrings, stdimage::size::kSizeSummaryStrings},
};

}  // namespace

// The table is a template argument, which is why it and the arrays behind it are constexpr. The
// storage pointer is what the routines receive as their StdCGlobals; it is null until StdCOpen has
// made the globals, a case StdCClose also allows for.
VYStatus StdCComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kStdCTable>(params, storage);
}

// With constinit the record is complete before any code runs, so reading it cannot depend on the
// order in which source files are initialised. Its version is the same constant StdCVersion
// returns, which keeps the registered number and the one an open instance reports in step.
constinit const ComponentRegistration kStdImageCompressionRegistration{
    .description = {kStandardCompressionType, kStandardCompressionSubType, kVistrelManufacturer, 0, 0},
    .entry = StdCComponentDispatch,
    .name = "Standard Image Compression",
    .info = "Chooses, keeps and restores image and sequence compression settings",
    .version = stdimage::kStdImageCompressionVersion,
    .resources = stdimage::dialog::kDialogResources,
    .stringLists = kStringLists,
    .sourceFolder = "compression/image",
};

// Registers the same code a second time under the panel type, so that a search for capture panels
// finds it. Only the type, subtype, name and info differ. Both kinds of instance go through one
// dispatch entry and one selector table, which therefore has to hold the panel routines next to
// the SC ones. Each instance still gets its own globals from StdCOpen, so a panel and an image
// component share no settings.
constinit const ComponentRegistration kStdImageCompressionPanelRegistration{
    .description = {kStandardCompressionPanelType, kStandardVideoCompressionSubType, kVistrelManufacturer, 0, 0},
    .entry = StdCComponentDispatch,
    .name = "Compression",
    .info = "The compression settings panel of video capture",
    .version = stdimage::kStdImageCompressionVersion,
    .resources = stdimage::dialog::kDialogResources,
    .stringLists = kStringLists,
    .sourceFolder = "compression/image",
};
