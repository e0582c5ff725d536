// The video channel: its selector table, registration, Open, Close, Target, SGInitChannel and
// SGSetGWorld, and the helpers the other files share.
#include "SeqGrab/video/sg_video.h"

#include <cstring>
#include <new>

#include "SeqGrab/video/panel/sg_video_panel.h"
#include "SeqGrab/video/panel/sg_video_panel_resources.h"
#include "SeqGrab/video/sg_video_internal.h"
#include "host/capture/video_input.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/dialogs/dialogs.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

// The stride of the digitizer's compression list in bytes; each entry's compression type is read
// at offset 4.
constexpr size_t kCompressionEntrySize = 148;

// The record is value-initialised, so each handle and world starts null and VideoClose can tell
// which ones were made. The target starts as the instance itself, so calls sent through r->target
// come back here until VideoTarget redirects them.
VYStatus VideoOpen(SGVideoRecord*, ComponentInstance self) {
    auto* r = new (std::nothrow) SGVideoRecord{};
    if (r == nullptr) return kErrMemFull;
    r->target = self;
    r->self = self;
    SetComponentInstanceStorage(self, r);
    return kErrNone;
}

VYStatus VideoClose(SGVideoRecord* r, ComponentInstance self) {
    // Storage is set only once VideoOpen has its record, so a null record means there is nothing
    // to free.
    if (r == nullptr) return kErrNone;
    // The release goes through the target while the record, the digitizer and the buffers still
    // exist. Only after it and the preparation's disposal is the digitizer closed.
    SGRelease(r->target);
    SGVideoDisposePreparation(r);
    if (r->digitizer) CloseComponent(r->digitizer);
    SGVideoDisposeDrawing(r);
    if (r->drawingMaskRegion) DisposeRgn(r->drawingMaskRegion);
    if (r->drawingMaskGWorld) DisposeGWorld(r->drawingMaskGWorld);
    if (r->videoClip) DisposeRgn(r->videoClip);
    if (r->userClip) DisposeRgn(r->userClip);
    if (r->lastVideoClip) DisposeRgn(r->lastVideoClip);
    DisposeHandle(r->userCompressorList);
    DisposeHandle(r->codecSettings);
    if (r->panelVideoGWorld) DisposeGWorld(r->panelVideoGWorld);
    if (r->panelScopeGWorld) DisposeGWorld(r->panelScopeGWorld);
    DisposeMenu(r->panelViewMenu);
    // The instance's storage is cleared before the delete, so it doesn't keep a pointer to a freed
    // record.
    SetComponentInstanceStorage(self, nullptr);
    delete r;
    return kErrNone;
}

VYStatus VideoVersion(SGVideoRecord*) { return static_cast<VYStatus>(kSGVideoVersion); }

// The channel makes calls such as SGPrepare and SGRelease on r->target, so a component set here
// sees them first. Passing null returns them to the channel itself.
VYStatus VideoTarget(SGVideoRecord* r, ComponentInstance target) {
    r->target = target ? target : r->self;
    return kErrNone;
}

VYStatus VideoInitChannel(SGVideoRecord* r, SeqGrabComponent owner) {
    r->grabber = owner;
    r->videoClip = NewRgn();
    r->lastVideoClip = NewRgn();
    // When only one region could be made it stays in the record, and VideoClose disposes of it.
    if (r->videoClip == nullptr || r->lastVideoClip == nullptr) return kErrMemFull;
    SetIdentityMatrix(&r->channelMatrix);
    SGGetTimeBase(r->grabber, &r->timeBase);
    // A null component is passed for the digitizer, and this call's status becomes the result of
    // the whole initialisation. It comes last, when the regions, matrix and time base are already
    // in the record.
    return SGSetVideoDigitizerComponent(r->target, nullptr);
}

VYStatus VideoSetGWorld(SGVideoRecord* r, CGrafPtr port, GDHandle device) {
    r->destPort = port;
    r->destDevice = device;
    // The cached depth belonged to the former destination, so it is dropped with it.
    r->cachedDeviceDepth = 0;
    // An offscreen port given without a device takes the device of its own world; an onscreen port
    // without one keeps a null device.
    if (device == nullptr && port != nullptr && IsPortOffscreen(port)) r->destDevice = GetGWorldDevice(port);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kVideoSelectors[] = {
    ROW(ComponentSetComponentProperty, SGVideoSetComponentProperty),
    ROW(ComponentGetComponentProperty, SGVideoGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SGVideoGetComponentPropertyInfo),
    ROW(ComponentTarget, VideoTarget),
    ROW(ComponentVersion, VideoVersion),
    CANDO,
    ROW(ComponentClose, VideoClose),
    ROW(ComponentOpen, VideoOpen),
    ROW(SGSetGWorld, VideoSetGWorld),
    ROW(SGStartPreview, SGVideoStartPreview),
    ROW(SGStartRecord, SGVideoStartRecord),
    ROW(SGIdle, SGVideoIdle),
    ROW(SGStop, SGVideoStop),
    ROW(SGPause, SGVideoPause),
    ROW(SGPrepare, SGVideoPrepare),
    ROW(SGRelease, SGVideoRelease),
    ROW(SGUpdate, SGVideoUpdate),
    ROW(SGSetChannelUsage, SGVideoSetChannelUsage),
    ROW(SGGetChannelUsage, SGVideoGetChannelUsage),
    ROW(SGSetChannelBounds, SGVideoSetChannelBounds),
    ROW(SGGetChannelBounds, SGVideoGetChannelBounds),
    ROW(SGGetChannelInfo, SGVideoGetChannelInfo),
    ROW(SGSetChannelPlayFlags, SGVideoSetChannelPlayFlags),
    ROW(SGGetChannelPlayFlags, SGVideoGetChannelPlayFlags),
    ROW(SGSetChannelMaxFrames, SGVideoSetChannelMaxFrames),
    ROW(SGGetChannelMaxFrames, SGVideoGetChannelMaxFrames),
    ROW(SGSetChannelRefCon, SGVideoSetChannelRefCon),
    ROW(SGSetChannelClip, SGVideoSetChannelClip),
    ROW(SGGetChannelClip, SGVideoGetChannelClip),
    ROW(SGGetChannelSampleDescription, SGVideoGetChannelSampleDescription),
    ROW(SGGetChannelDeviceList, SGVideoGetChannelDeviceList),
    ROW(SGSetChannelDevice, SGVideoSetChannelDevice),
    ROW(SGSetChannelMatrix, SGVideoSetChannelMatrix),
    ROW(SGGetChannelMatrix, SGVideoGetChannelMatrix),
    ROW(SGGetChannelTimeScale, SGVideoGetChannelTimeScale),
    ROW(SGChannelPutPicture, SGVideoChannelPutPicture),
    ROW(SGChannelSetRequestedDataRate, SGVideoChannelSetRequestedDataRate),
    ROW(SGChannelGetRequestedDataRate, SGVideoChannelGetRequestedDataRate),
    ROW(SGChannelSetDataSourceName, SGVideoChannelSetDataSourceName),
    ROW(SGChannelGetDataSourceName, SGVideoChannelGetDataSourceName),
    ROW(SGChannelSetCodecSettings, SGVideoChannelSetCodecSettings),
    ROW(SGChannelGetCodecSettings, SGVideoChannelGetCodecSettings),
    ROW(SGGetChannelRefCon, SGVideoGetChannelRefCon),
    ROW(SGGetChannelDeviceAndInputNames, SGVideoGetChannelDeviceAndInputNames),
    ROW(SGSetChannelDeviceInput, SGVideoSetChannelDeviceInput),
    ROW(SGSetChannelSettingsStateChanging, SGVideoSetChannelSettingsStateChanging),
    ROW(SGGetSrcVideoBounds, SGVideoGetSrcVideoBounds),
    ROW(SGSetVideoRect, SGVideoSetVideoRect),
    ROW(SGGetVideoRect, SGVideoGetVideoRect),
    ROW(SGGetVideoCompressorType, SGVideoGetVideoCompressorType),
    ROW(SGSetVideoCompressorType, SGVideoSetVideoCompressorType),
    ROW(SGSetVideoCompressor, SGVideoSetVideoCompressor),
    ROW(SGGetVideoCompressor, SGVideoGetVideoCompressor),
    ROW(SGGetVideoDigitizerComponent, SGVideoGetVideoDigitizerComponent),
    ROW(SGSetVideoDigitizerComponent, SGVideoSetVideoDigitizerComponent),
    ROW(SGVideoDigitizerChanged, SGVideoVideoDigitizerChanged),
    ROW(SGSetVideoBottlenecks, SGVideoSetVideoBottlenecks),
    ROW(SGGetVideoBottlenecks, SGVideoGetVideoBottlenecks),
    ROW(SGGrabFrame, SGVideoGrabFrame),
    ROW(SGGrabFrameComplete, SGVideoGrabFrameComplete),
    ROW(SGDisplayFrame, SGVideoDisplayFrame),
    ROW(SGCompressFrame, SGVideoCompressFrame),
    ROW(SGCompressFrameComplete, SGVideoCompressFrameComplete),
    ROW(SGAddFrame, SGVideoAddFrame),
    ROW(SGTransferFrameForCompress, SGVideoTransferFrameForCompress),
    ROW(SGSetCompressBuffer, SGVideoSetCompressBuffer),
    ROW(SGGetCompressBuffer, SGVideoGetCompressBuffer),
    ROW(SGGetBufferInfo, SGVideoGetBufferInfo),
    ROW(SGSetUseScreenBuffer, SGVideoSetUseScreenBuffer),
    ROW(SGGetUseScreenBuffer, SGVideoGetUseScreenBuffer),
    ROW(SGGrabCompressComplete, SGVideoGrabCompressComplete),
    ROW(SGDisplayCompress, SGVideoDisplayCompress),
    ROW(SGSetFrameRate, SGVideoSetFrameRate),
    ROW(SGGetFrameRate, SGVideoGetFrameRate),
    ROW(SGVideoEnableDrawing, SGVideoDrawingEnable),
    ROW(SGVideoDisableDrawing, SGVideoDrawingDisable),
    ROW(SGVideoDrawGraphics, SGVideoDrawingGraphics),
    ROW(SGVideoDrawVideo, SGVideoDrawingVideo),
    ROW(SGVideoStopDrawing, SGVideoDrawingStop),
    ROW(SGSetPreferredPacketSize, SGVideoSetPreferredPacketSize),
    ROW(SGGetPreferredPacketSize, SGVideoGetPreferredPacketSize),
    ROW(SGSetUserVideoCompressorList, SGVideoSetUserVideoCompressorList),
    ROW(SGGetUserVideoCompressorList, SGVideoGetUserVideoCompressorList),
    ROW(SGDisplayCompressS, SGVideoDisplayCompressS),
    ROW(SGInitChannel, VideoInitChannel),
    ROW(SGWriteSamples, SGVideoWriteSamples),
    ROW(SGGetDataRate, SGVideoGetDataRate),
    ROW(SGAlignChannelRect, SGVideoAlignChannelRect),
    ROW(SGPanelGetDitl, SGVideoPanelGetDitl),
    ROW(SGPanelCanRun, SGVideoPanelCanRun),
    ROW(SGPanelInstall, SGVideoPanelInstall),
    ROW(SGPanelEvent, SGVideoPanelEvent),
    ROW(SGPanelItem, SGVideoPanelItem),
    ROW(SGPanelRemove, SGVideoPanelRemove),
    ROW(SGPanelGetSettings, SGVideoPanelGetSettings),
    ROW(SGPanelSetSettings, SGVideoPanelSetSettings),
    ROW(SGPanelGetDITLForSize, SGVideoPanelGetDITLForSize),
};
// clang-format on
// Five ranges of 128: 0x000-0x027 (the grabber's run-cycle calls), 0x080-0x09F (the channel calls),
// 0x100-0x125 (the video calls), 0x180-0x183 (grabber to channel), 0x200-0x20D (the settings
// panel). Every slot no row lists is refused.
constexpr SelectorRange kVideoRanges[] = {
    {40, kSelectorRefuse}, {32, kSelectorRefuse}, {38, kSelectorRefuse}, {4, kSelectorRefuse}, {14, kSelectorRefuse}};
constexpr SelectorTable kVideoTable{kVideoSelectors, 13, kVideoRanges, 128};

}  // namespace

// The table is a template argument, so kVideoTable and the rows and ranges it refers to have to be
// compile-time constants.
VYStatus SGVideoComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVideoTable>(params, storage);
}

namespace {
const char* const kInputNames[] = {"Composite", "S-Video", "RGB", "Component", "Composite", "S-Video",
                                   "SDI", "Digital"};
constexpr ComponentStringListSpec kVideoStrings[] = {{kSGVideoInputNameStrings, kInputNames},
                                                    {kSGVideoPanelResourceID, kSGVideoPanelStrings}};
}  // namespace

// With constinit the registration is complete before any dynamic initialiser runs, so it doesn't
// depend on the order in which source files are initialised.
constinit const ComponentRegistration kSGVideoChannelRegistration{
    .description = {kSeqGrabChannelType, kSGVideoChannelSubType, kVistrelManufacturer, 0, 0},
    .entry = SGVideoComponentDispatch,
    .name = "Video",
    .info = "Captures video from a video digitizer",
    .version = kSGVideoVersion,
    .resources = kSGVideoPanelResources,
    .stringLists = kVideoStrings,
    .sourceFolder = "SeqGrab/video",
};

// ---- Shared helpers ----

bool SGVideoDigitizerIsKVD(const SGVideoRecord* r) {
    // No digitizer, or one whose description can't be read, counts as a plain no. Manufacturer and
    // subtype both have to match, so another maker's component with the same subtype is not taken
    // for one of these.
    if (r->digitizer == nullptr) return false;
    ComponentDescription d{};
    if (GetComponentInfo(r->digitizer, &d, nullptr, nullptr, nullptr)) return false;
    if (d.componentManufacturer != kVistrelManufacturer) return false;
    return d.componentSubType == FourCC("kvd1") || d.componentSubType == FourCC("kvd2") ||
           d.componentSubType == FourCC("kvd3") || d.componentSubType == FourCC("kvd4");
}

// The caller owns the returned handle and disposes of it. Null stands for no digitizer, no memory
// or a digitizer that refused the call; a digitizer that lists nothing gives a handle of size 0
// instead.
Handle SGVideoDigitizerCompressionTypes(SGVideoRecord* r) {
    if (r->digitizer == nullptr) return nullptr;
    Handle list = NewHandle(0);
    if (list == nullptr) return nullptr;
    if (VDGetCompressionTypes(r->digitizer, list) != kErrNone) {
        DisposeHandle(list);
        return nullptr;
    }
    // Whole entries only: a stray tail is no entry.
    const long size = GetHandleSize(list);
    // A list of 300 bytes is cut to 296, which is two entries. The loop below depends on this when
    // it divides the size into entries.
    SetHandleSize(list, size - size % static_cast<long>(kCompressionEntrySize));
    if (SGVideoDigitizerIsKVD(r)) {
        const long n = GetHandleSize(list) / static_cast<long>(kCompressionEntrySize);
        for (long i = 0; i < n; ++i) {
            if (LoadBE32(*list + i * kCompressionEntrySize + 4) == FourCC("jpeg")) {
                // Munger gets no search bytes but a length of 148, so it replaces the whole entry
                // at this offset; the replacement length of 0 removes it. The count n is out of
                // date after that, so the loop stops at the first match.
                Munger(list, i * static_cast<long>(kCompressionEntrySize), nullptr, kCompressionEntrySize, "", 0);
                break;
            }
        }
    }
    return list;
}

// The answer is 2 for SECAM, 1 for PAL and 0 for neither. A missing digitizer or a failed query
// also gives 0, so callers can't tell those apart. SECAM is tested first and wins if both flags
// are set.
int16_t SGVideoInputStandard(SGVideoRecord* r) {
    int32_t in = 0, out = 0;
    if (r->digitizer == nullptr || VDGetCurrentFlags(r->digitizer, &in, &out) != kErrNone) return 0;
    if (in & kVYDigiInputSECAM) return 2;
    if (in & kVYDigiInputPAL) return 1;
    return 0;
}

void SGVideoComputePreviewPacing(SGVideoRecord* r) {
    if (!(r->usage & kSGUsagePlayDuringRecord)) {
        // Without play during record the interval keeps its former value, and only the delay says
        // that no preview is wanted.
        r->previewDelay = 0xFFFFFFFF;
        return;
    }
    r->previewDelay = 0;
    if (r->previewRateSet) {
        // The rate becomes an interval in sixtieths of a second, rounded to the nearest: 30 gives
        // 75 / 30 = 2 and 24 gives 72 / 24 = 3. Rates above 120 come out as 0, as do zero and
        // negative ones. An explicit rate returns before the play flags and the temporal check
        // below are looked at.
        r->previewInterval = r->previewRate > 0 ? static_cast<uint32_t>((60 + r->previewRate / 2) / r->previewRate) : 0;
        return;
    }
    // Flag 4 wins over flag 1 when both are set; with neither, the interval is 30, half a second.
    r->previewInterval = (r->playFlags & 4) ? 0 : (r->playFlags & 1) ? 6 : 30;
    if (!r->digitizerCompresses) {
        // The delay takes the same all-ones value as when no preview is wanted, here because of
        // the first buffer's kind or the screen buffer coming first.
        if ((r->bufferCount > 0 && r->buffers[0].kind == 0) || r->screenBufferFirst) r->previewDelay = 0xFFFFFFFF;
    } else if (r->playThroughWhileCompressing) {
        r->previewDelay = 0xFFFFFFFF;
    }
    // A temporally compressed preview shows every frame, or its differences would be lost.
    ImageDescriptionFields f{};
    // The order of the tests matters: temporalQuality is read only after the description was found
    // and its fields were filled in.
    if (r->previewFromCompressed && r->digitizerImageDescription &&
        GetImageDescriptionFields(r->digitizerImageDescription, &f) == kErrNone && f.temporalQuality != 0)
        r->previewInterval = 0;
}

VYStatus SGVideoReprepare(SGVideoRecord* r) {
    // A running recording may be torn down and prepared again only when the digitizer reported a
    // format change; otherwise nothing is touched.
    if (r->recording && r->digitizerError != kErrDigitizerFormatChanged) return kErrSGWrongMode;
    // The four states are copied before the release and written back after the prepare, so the
    // values they had on entry survive whatever either call does to them.
    const uint8_t previewing = r->previewing, recording = r->recording;
    const uint8_t lastPreview = r->lastPrepareForPreview, lastRecord = r->lastPrepareForRecord;
    // The flag stays up through release, prepare and restart. It is lowered at the bottom only, so
    // a new early return between the two would leave it set.
    r->reprepareInProgress = 1;
    SGRelease(r->target);
    VYStatus err = kErrNone;
    // A channel that was prepared for neither use is only released, and the result is success.
    if (lastPreview || lastRecord) {
        err = SGPrepare(r->target, lastPreview, lastRecord);
        // Restored even when the prepare failed, so the record still says what the channel was
        // doing.
        r->previewing = previewing;
        r->recording = recording;
        r->lastPrepareForPreview = lastPreview;
        r->lastPrepareForRecord = lastRecord;
        if (err == kErrNone) {
            // Preview is tested first, so with both states set only the preview is started.
            if (previewing) err = SGStartPreview(r->target);
            else if (recording) err = SGStartRecord(r->target);
        }
    }
    r->reprepareInProgress = 0;
    return err;
}
