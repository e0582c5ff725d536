// The standard image compression component ('scdi'/'imag'): its instance record and the routines
// its selector table names (std_image_compression.cpp), the settings chain (std_settings.cpp), the
// settings container and text (std_persistence.cpp), the defaults and depth lists (std_defaults.cpp),
// the picture defaults (std_picture_scan.cpp) and the frame (std_frame.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "host/components/components.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/stdcompression_glue.h"

namespace stdimage {

inline constexpr UInt32 kStdImageCompressionVersion = 0x0003001C;

// The string lists of the component: settings-text templates, quality words and depth names.
inline constexpr int16_t kSCSettingsTextStrings = -19070;
inline constexpr int16_t kSCQualityStrings = -19069;
inline constexpr int16_t kSCDepthStrings = -19071;

// Statuses of the compression operations.
inline constexpr VYStatus kErrSCSequenceFrameLimit = -8960;  // a second frame of a one-frame sequence
inline constexpr VYStatus kErrSCNoImage = -1;                // an empty or purged image, a missing resource

struct SCRateWindowEntry {
    int32_t milliseconds;
    int32_t bytes;
};

struct StdCGlobals;

// The frame a sequence is compressing, in its documented order. The completions run on the
// sequence's thread: the caller's thread hands the record over by setting inFlight (release) and takes
// it back by seeing it clear (acquire), so every other field is written by one side at a time.
struct SCFrameState {
    StdCGlobals* owner;
    PixMapHandle source;
    Rect sourceRect;
    Handle* dataOut;
    int32_t* dataSizeOut;
    int16_t* notSyncOut;
    ICMCompletionProcRecord clientCompletion;
    ICMCompletionProcRecord completion;
    int32_t frameDuration;  // milliseconds, for the data-rate window
    uint8_t rateControlled;
    uint8_t isAsync;
    uint8_t hasSimilarityThreshold;
    uint8_t similarity;  // 0 a key frame, 255 identical
    int32_t dataSize;
    int32_t similarityThreshold;  // 'ksim'
    uint8_t sourceDone;
    uint8_t destinationDone;
    VYStatus result;  // the first failure of this frame
    std::atomic<uint8_t> inFlight;
};

using SCDeferredProc = void (*)(SCFrameState*);

// The zoom steps of the test image: {height, width} of each, largest first.
struct SCZoomSize {
    int16_t height;
    int16_t width;
};

// One record per open instance, fields in their documented order.
struct StdCGlobals {
    ComponentInstance self;
    SGChannel channel;  // the video channel the settings mirror; 0 when none
    int16_t itemOffset;
    int16_t testImageKind;  // 0 none, 1 picture handle, 2 picture file, 3 pixel map, 4 rendered file
    RefConType testImage;
    Rect testImageFrame;
    Rect testImageRect;
    int16_t testImageFlags;
    int16_t testImageChanged;
    uint32_t preferenceFlags;  // 'pref'; bit 0 mirrors forSequence
    uint32_t dialogFlags;
    SCSpatialSettings curSpatial;  // outside the dialog: the picture scan's codec type and depth
    SCTemporalSettings curTemporal;  // outside the dialog: the picture scan's grey mark in frameRate
    SCDataRateSettings curDataRate;
    OSType curManufacturer;
    int32_t curPartialSyncInterval;
    uint8_t curMultiPass[2];
    uint8_t curFrameReordering;
    SCDataRateLimits curDataRateLimits;
    uint8_t curStartEndFlags[2];
    Handle settingsState;  // the settings chain
    int32_t compressFlags;
    Handle sequenceData;
    ImageDescriptionHandle sequenceDescription;
    ImageSequence sequenceID;
    ComponentInstance sequenceCodec;
    SCProgressProc progress;  // 'prog'
    SCExtendedProcs extended;  // 'xprc': filterProc, hookProc, refCon, customName
    Point windowPosition;      // 'wndw'
    int16_t codecFlags;        // 'cflg'
    uint8_t firstFrame;
    CTabHandle colorTable;  // 'clut', owned
    uint32_t rateWindowCount;
    uint32_t rateWindowDuration;
    uint32_t rateWindowBytes;
    SCRateWindowEntry rateWindow[60];
    SCFrameState frameState;
    std::atomic<SCDeferredProc> deferredProc;  // left for the next SCAsyncIdle
    SCFrameState* deferredArg;
    GWorldPtr frameCopy;  // an asynchronous frame's source, kept for its recompression
    // Dialog state (std_dialog*.cpp and the frame; the fields the frame and the settings share among them).
    Handle codecList;    // SCCodecListHeader then its entries; owned
    Handle specialList;  // the same layout, entries added by SCAddSpecial; owned
    DialogRef dialog;
    int16_t depthTable[32];  // the depth of each depth-menu item (entry n for item n)
    int16_t savedDepth;
    VYControlHandle compressorPopup;
    VYMenuHandle compressorMenu;
    int32_t compressorMenuID;
    VYControlHandle depthPopup;
    VYMenuHandle depthMenu;
    int32_t depthMenuID;
    VYControlHandle frameRatePopup;
    VYMenuHandle frameRateMenu;
    int32_t frameRateMenuID;
    Handle cursors[4];  // 'CURS' -19071 to -19068, detached; owned
    uint8_t showMotion;
    uint8_t keyFramesAvailable;
    uint8_t keyFramesOn;
    uint8_t dataRateAvailable;
    uint8_t dataRateOn;
    uint8_t dataRateLimitsAvailable;
    uint8_t dataRateLimitsChoice;
    uint8_t frameReorderingLocked;
    uint8_t multiPassLocked;
    uint8_t frameReorderingAvailable;
    uint8_t frameReorderingOn;
    uint8_t multiPassAvailable;
    uint8_t multiPassOn;
    uint8_t sliderShowsTemporal;
    uint8_t showCustomButton;
    uint8_t showBestDepth;
    uint8_t rememberPosition;
    uint8_t dataRateItemsShown;
    uint8_t haveCallerParams;
    uint8_t optionsButtonAllowed;
    uint8_t customButtonIsOptions;
    Boolean codecEmbedsItems;
    ComponentInstance codecItemsInstance;
    int32_t codecItemsBase;
    int32_t codecItemsEntry;
    int32_t dialogResult;  // 0 while the dialog runs, 1 after OK, 2 after Cancel
    SCParams* callerParams;
    int16_t componentResFile;
    uint8_t settingsChanged;
    uint8_t filledFromChannel;
    int16_t codecResFile;
    Handle codecTypeList;  // 'ctyl', owned
    int16_t forSequence;
    int16_t hostResFile;
    SCSheetInfo sheetInfo;  // 'shee'
    void* helpIcon;
    ComponentInstance target;
    OSType targetSubType;
    uint8_t singleFrameOnly;
    int32_t singleFrameCount;
    // The test image's preview (std_test_image.cpp).
    GWorldPtr fileImageWorld;
    GWorldPtr testWorld;
    PixMapHandle testPixMap;
    GWorldPtr previewWorld;
    int16_t previewHeight;
    int16_t previewWidth;
    int16_t zoomIndex;  // from 1
    int16_t zoomCount;
    SCZoomSize zoomSizes[10];
    Rect imageRect;
    Rect worldRect;
    Rect visibleRect;
    Rect previewRect;
    Rect destRect;
    int16_t worldWidth;
    int16_t worldHeight;
    Rect shownRect;
    ImageDescriptionHandle previewDescription;
    Handle previewData;
    uint8_t previewReady;
    uint8_t previewNeedsErase;
    Rect previewItemRect;  // the preview item (14) in the window's coordinates
    uint32_t nextPreviewTicks;
    // The dialog's quality slider (absent outside the dialog).
    VYControlHandle qualitySlider;
    Fixed sliderStep;
    CodecQ savedSpatialQuality;
    CodecQ savedTemporalQuality;
};

// An entry of the dialog's compressor list (codecList, specialList).
struct SCCodecEntry {
    CodecComponent codec;  // 0 for an entry added by SCAddSpecial
    CodecType codecType;
    uint8_t name[32];  // length-prefixed, at most 31 characters
    uint32_t formatFlags;
    uint32_t compressFlags;
    Handle settings;  // the compressor's own settings while the dialog runs; owned by the list
    OSType manufacturer;
    int32_t special;
    uint32_t options;  // the first word of the compressor's 'ccop' 1
};
struct SCCodecListHeader {
    int32_t count;
    int32_t unused;  // keeps the entries after it on their pointers' alignment
};
static_assert(sizeof(SCCodecListHeader) % alignof(SCCodecEntry) == 0);
// The entries of a list handle (null or too short: none).
int32_t CodecListCount(Handle list);
SCCodecEntry* CodecListEntry(Handle list, int32_t index);

// ---- The dialog (dialog/) ----
VYStatus StdCGetCompressionExtended(StdCGlobals* g, SCParams* params, Point where, ModalFilterProcPtr filterProc,
                                    SCModalHookProcPtr hookProc, RefConType refCon, StringPtr customName);
VYStatus StdCRemove(StdCGlobals* g, SGChannel channel, DialogRef dialog, int16_t itemOffset);
VYStatus StdCEvent(StdCGlobals* g, SGChannel channel, DialogRef dialog, int16_t itemOffset, EventRecord* event,
                   int16_t* itemHit, Boolean* handled);
VYStatus StdCItem(StdCGlobals* g, SGChannel channel, DialogRef dialog, int16_t itemOffset, int16_t item);
// 1 when the dialog's fields are accepted (into the working settings), 0 with the rejected text selected.
Boolean FinalizeSettings(StdCGlobals* g);

// ---- Frame (std_frame.cpp) ----
VYStatus StdCOpen(StdCGlobals*, ComponentInstance self);
VYStatus StdCClose(StdCGlobals* g, ComponentInstance self);
VYStatus StdCVersion(StdCGlobals*);
VYStatus StdCTarget(StdCGlobals* g, ComponentInstance target);
VYStatus StdCSetCompressFlags(StdCGlobals* g, int32_t flags);
VYStatus StdCGetCompressFlags(StdCGlobals* g, int32_t* flags);
VYStatus StdCPanelCanRun(StdCGlobals*, SGChannel channel);
// The capture panel (dialog/std_panel.cpp).
VYStatus StdCAddSpecial(StdCGlobals* g, CodecComponent codec, CodecType codecType, ConstStringPtr typeName,
                        ConstStringPtr name, uint32_t formatFlags, uint32_t compressFlags);
VYStatus StdCPanelGetDitl(StdCGlobals* g, Handle* ditl);
VYStatus StdCPanelGetDITLForSize(StdCGlobals* g, Handle* ditl, Point* requestedSize);
VYStatus StdCPanelInstall(StdCGlobals* g, SGChannel channel, DialogRef dialog, int16_t itemOffset);
VYStatus StdCPanelGetSettings(StdCGlobals* g, SGChannel channel, UserData* settings, int32_t flags);
VYStatus StdCPanelSetSettings(StdCGlobals* g, SGChannel channel, UserData settings, int32_t flags);
VYStatus StdCPanelValidateInput(StdCGlobals* g, Boolean* ok);
// Non-zero when the codec offers a settings dialog of its own; *embedsItems (when given) = 1 when it
// shows its items in the standard dialog instead.
int16_t SettingsImplemented(ComponentInstance codec, Boolean* embedsItems);
// The host's CanDo answer for a codec: an invalid instance reads as 0, other answers as their low byte.
Boolean codecCanDoSelector(ComponentInstance codec, int16_t selector);
// Called by the host for a compressor without a public 'cdci' resource: its codec information.
VYStatus doGetCodecInfo(Component component, OSType resourceType, SInt16 resourceID, void* refCon,
                     Handle* resource);

// ---- Settings (std_settings.cpp) ----
VYStatus StdCGetInfo(StdCGlobals* g, OSType infoType, void* info);
VYStatus StdCSetInfo(StdCGlobals* g, OSType infoType, void* info);
VYStatus SetSettingsByType(StdCGlobals* g, OSType infoType, const void* data);
// Whether a codec component is a compressor ('imco') of the type (its manufacturer in *manufacturer when
// given); the first compressor of a type and manufacturer (0: any), or null.
bool IsCompressorOfType(CodecComponent codec, CodecType type, OSType* manufacturer);
CodecComponent FirstCompressor(CodecType type, OSType manufacturer);
// The chain: the first record of a type (its offset, or -1), appending and deleting records.
int32_t FindChainRecord(Handle chain, OSType type);
VYStatus AppendChainRecord(Handle chain, OSType type, uint32_t dataSize);
void DeleteChainRecord(Handle chain, OSType type);
// Fills the settings from a video channel ('sptl', 'tprl', 'drat', 'cdec', 'cmfr') and binds it: from
// then on every stored spatial, temporal or data-rate item, and every restored settings state, is pushed
// to it. The status of the first store that fails (nothing bound then).
VYStatus StdCFillInSettingsFromChannel(StdCGlobals* g, SGChannel channel);
// Whether a handle holds a well-formed chain: records of at least 8 bytes inside it, then 0.
bool IsWellFormedChain(Handle chain);

// ---- Image and picture compression, session options (std_compress.cpp) ----
VYStatus StdCCompressImage(StdCGlobals* g, PixMapHandle src, const Rect* srcRect, ImageDescriptionHandle* desc,
                           Handle* data);
VYStatus StdCCompressPicture(StdCGlobals* g, PicHandle srcPicture, PicHandle dstPicture);
VYStatus StdCCompressPictureFile(StdCGlobals* g, int16_t srcRefNum, int16_t dstRefNum);
VYStatus StdCNewGWorld(StdCGlobals* g, GWorldPtr* gworld, Rect* rect, int32_t flags);
VYStatus StdCCopyCompressionSessionOptions(StdCGlobals* g, ICMCompressionSessionOptions** options);
// The settings dialogs: answered as cancelled while the component has no dialog.
VYStatus StdCRequestImageSettings(StdCGlobals* g);
VYStatus StdCRequestSequenceSettings(StdCGlobals* g);
// The spatial settings to compress with; without any, defaults for the one source given, shown in the
// image settings dialog (1 when cancelled), used for this call only.
VYStatus DemandSpatialSettings(StdCGlobals* g, PicHandle picture, int16_t pictureFile, PixMapHandle pixMap,
                               SCSpatialSettings* spatial);
// A compressor instance opened and given the 'cdec' settings, for a spatial codec naming one compressor
// (above 0); null when there is none or it refuses them. The caller closes it.
ComponentInstance ConfigureCodecInstance(StdCGlobals* g, const SCSpatialSettings& spatial);
// The configured instance when there is one, else the settings' codec.
CompressorComponent CodecOrInstance(CodecComponent codec, ComponentInstance configured);
// The progress record 'prog' asks for: null for none, else *storage filled (the default display as -1).
ICMProgressProcRecord* ProgressRecordFor(StdCGlobals* g, ICMProgressProcRecord* storage);
// The custom colour table when it suits the depth (never at 32 or the grey depths), else null.
CTabHandle ColourTableFor(StdCGlobals* g, int16_t depth);

// ---- Sequences (std_sequence.cpp) ----
VYStatus StdCCompressSequenceBegin(StdCGlobals* g, PixMapHandle src, const Rect* srcRect,
                                   ImageDescriptionHandle* desc);
VYStatus StdCCompressSequenceFrame(StdCGlobals* g, PixMapHandle src, const Rect* srcRect, Handle* data,
                                   int32_t* dataSize, int16_t* notSyncFlag);
VYStatus StdCCompressSequenceFrameAsync(StdCGlobals* g, PixMapHandle src, const Rect* srcRect, Handle* data,
                                        int32_t* dataSize, int16_t* notSyncFlag,
                                        ICMCompletionProcRecord* asyncCompletionProc);
VYStatus StdCAsyncIdle(StdCGlobals* g);
VYStatus StdCCompressSequenceEnd(StdCGlobals* g);
// The data-rate window after a frame of d milliseconds and s bytes: appended (up to 60 entries), then
// trimmed to one second from the oldest entry.
void UpdateRateWindow(StdCGlobals* g, int32_t d, int32_t s);

// ---- Test image and placement (std_test_image.cpp) ----
VYStatus StdCSetTestImagePictHandle(StdCGlobals* g, PicHandle picture, Rect* testRect, int16_t testFlags);
VYStatus StdCSetTestImagePictFile(StdCGlobals* g, int16_t refNum, Rect* testRect, int16_t testFlags);
VYStatus StdCSetTestImagePixMap(StdCGlobals* g, PixMapHandle pixMap, Rect* testRect, int16_t testFlags);
VYStatus StdCGetBestDeviceRect(StdCGlobals* g, Rect* rect);
VYStatus StdCPositionRect(StdCGlobals* g, Rect* rect, Point* where);
VYStatus StdCPositionDialog(StdCGlobals* g, int16_t dialogID, Point* where);
// Zoom steps, worlds and rectangles for the preview item (g->previewItemRect); the status of
// CreateTestImage.
VYStatus PositionTestImage(StdCGlobals* g);
void SCZoomRects(StdCGlobals* g, Point centre);
// Keeps the image over the world on each axis (centred in a world smaller than the preview).
void ForceScaleAroundCrop(StdCGlobals* g);
VYStatus CreateTestImage(StdCGlobals* g);
// Compresses (when needed), decompresses and draws the preview into the current port.
void DrawTestImage(StdCGlobals* g);
// The session path of the preview: one frame of src's srcRect through a compression session with the
// component's own options; the result in previewDescription and previewData.
VYStatus compressTestImage(StdCGlobals* g, PixMapHandle src, CodecType codecType, const Rect* srcRect);
VYStatus TestImageProgress(int16_t message, Fixed completeness, RefConType refCon);
// Keyboard steps of the quality slider: 1 when the event was one.
int16_t MoveSlider(StdCGlobals* g, const EventRecord* event, int16_t step);
// The rectangle fitted into bounds with its proportions kept, centred.
void ScaleRectangleWithAspect(Rect* rect, const Rect* bounds);
// Releases the test worlds and the preview.
void DisposeTestImageWorlds(StdCGlobals* g);

// ---- Persistence (std_persistence.cpp) ----
VYStatus StdCGetSettingsAsAtomContainer(StdCGlobals* g, VYAtomContainer* settings);
VYStatus StdCSetSettingsFromAtomContainer(StdCGlobals* g, VYAtomContainer settings);
VYStatus StdCGetSettingsAsText(StdCGlobals* g, Handle* text);
VYStatus substituteAndAppend(ConstStringPtr templ, ConstStringPtr value, Handle text);
void stdCFixedToString(Fixed value, StringPtr text);

// ---- Defaults and depth lists (std_defaults.cpp) ----
VYStatus StdCDefaultPixMapSettings(StdCGlobals* g, PixMapHandle src, int16_t motion);
VYStatus SelectDefaults(StdCGlobals* g, CodecType codecType, int16_t depth, int16_t greyMark, Boolean motion);
// The picture defaults (std_picture_scan.cpp): the images of a picture or picture file scanned, then
// SelectDefaults with what was found. -1 for a picture handle too short for its header; a picture
// file's header failure as it stands.
VYStatus StdCDefaultPictHandleSettings(StdCGlobals* g, PicHandle picture, int16_t motion);
VYStatus StdCDefaultPictFileSettings(StdCGlobals* g, int16_t refNum, int16_t motion);
VYStatus SearchPicture(StdCGlobals* g, PicHandle picture, int16_t refNum, Boolean motion);
// The scan's bits and pixel-map procedures: they record depth, codec type, grey mark and colour table in
// the scanning instance's curSpatial, curTemporal.frameRate and colorTable.
void SCBitsProc(const PixMap* srcBits, const Rect* srcRect, const Rect* dstRect, int16_t mode, RgnHandle maskRgn);
void SCPixProc(PixMapHandle src, const Rect* srcRect, const MatrixRecord* matrix, int16_t mode, RgnHandle mask,
               PixMapHandle matte, const Rect* matteRect, int16_t flags);
// Defaults chosen before the container operations when the settings lack what they need.
VYStatus ChooseContainerDefaults(StdCGlobals* g);

// One entry of a codec depth list: the depth and its name (length-prefixed, at most 31 characters).
#pragma pack(push, 2)
struct SCCodecDepthEntry {
    int32_t depth;
    uint8_t name[34];
};
struct SCCodecDepthList {
    int32_t count;
    SCCodecDepthEntry entries[1];
};
#pragma pack(pop)
static_assert(sizeof(SCCodecDepthEntry) == 38);
// The depths a codec's format flags allow, with their names from `nameSource`'s string list -19071;
// a block from the process heap (free()). -108 when it cannot be allocated (*list then null).
VYStatus GetCodecDepthList(SCCodecDepthList** list, uint32_t formatFlags, Boolean withSpecials,
                        ComponentInstance nameSource);

}  // namespace stdimage
