// The video channel's instance record and the routines its files share. The record holds what
// every stage of the channel keeps, in one place: the grabber's side, the digitizer and its
// information, geometry, compression, buffers, pacing, the settings panel's and the drawing
// operations' fields. Native fields of this host's memory.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgvideo_types.h"
#include "host/interfaces/timecode_types.h"
#include "host/interfaces/videodigitizer_types.h"

inline constexpr UInt32 kSGVideoVersion = 0x0003001C;
inline constexpr int kSGVideoBufferCount = 4;
// The grabber's flags the video channel reads: grab only when asked, and pixel maps other than RGB.
inline constexpr int32_t kSGFlagControlledGrab = 1;
inline constexpr int32_t kSGFlagAllowNonRGB = 2;
// The preview frame-rate property.
inline constexpr ComponentPropertyClass kSGVideoPropertyClass = FourCC("barg");
inline constexpr ComponentPropertyID kSGVideoPreviewFrameRate = FourCC("pfrt");
// The default input names, one per input format 0-7.
inline constexpr int16_t kSGVideoInputNameStrings = -19196;

// The kinds of capture buffer and who owns what a buffer holds: a copy of the screen's pixel map
// header and a copy of the digitizer's auxiliary pixel map (the buffer's), an offscreen world (the
// buffer's), the image world (the record's) and the destination port's own pixel map (the port's).
enum : int16_t {
    kSGVideoBufferScreen = 0,
    kSGVideoBufferAux = 1,
    kSGVideoBufferWorld = 2,
    kSGVideoBufferImage = 3,
    kSGVideoBufferPort = 4,
};

// What one capture buffer holds.
struct SGVideoBuffer {
    int16_t kind;  // 0 screen pixel map, 1 auxiliary buffer part, 2 offscreen world, 3 image world, 4 the port's
    int16_t pixelFormat;
    PixMapHandle pixMap;
    Rect bounds;
    GWorldPtr gworld;
    int32_t grabTime;
    Rect compressRect;
    GWorldPtr compressGWorld;
};

struct VYMenuRecord;

// What a client's drawing over the video carries: the port drawn into, the pixel bits and value a
// blend digitizer wants for the blend level, the key colour's index.
struct SGVideoDrawingRecord {
    CGrafPtr port;
    int32_t mask;
    int32_t value;
    int32_t keyColorIndex;
};
// The drawing modes.
inline constexpr int16_t kSGVideoDrawingMask = 0;
inline constexpr int16_t kSGVideoDrawingBlend = 1;
inline constexpr int16_t kSGVideoDrawingKeyColor = 3;

struct SGVideoRecord {
    ComponentInstance target;
    ComponentInstance self;
    SeqGrabComponent grabber;
    uint32_t usage;
    uint8_t previewing, recording;
    uint8_t preparedForPreview, preparedForRecord;
    uint8_t lastPrepareForPreview, lastPrepareForRecord;
    uint8_t paused;
    uint8_t drawsToScreen;
    uint8_t shieldCursor;
    uint8_t cursorHideCount;
    uint8_t temporalFromBuffers;
    uint8_t liveGrab;
    uint8_t grabsStopped;
    uint8_t screenBufferFirst;
    uint8_t asyncGrabs;
    uint8_t asyncGrabsAllowed;
    uint8_t grabPending;
    uint8_t useCompressBuffer;
    uint8_t inactive;
    uint8_t dontUseScreenBuffer;
    uint8_t digitizerCompresses;
    uint8_t previewFromCompressed;
    uint8_t playThroughWhileCompressing;
    uint8_t useDigitizerCompression;
    uint8_t playThroughOn;
    uint8_t pausedByCursorShield;
    int16_t grabsOutstanding;
    GWorldPtr imageGWorld;
    uint8_t imageCurrent;
    uint8_t shieldingNow;
    uint8_t compressBufferHeld;
    uint8_t allowNonRGBImage;
    OSType digitizerCodecType;
    ImageSequence imageDecompressSequence;
    uint32_t playFlags;
    int32_t maxFrames;
    TimeBase timeBase;
    int32_t timeScale;
    CGrafPtr destPort;
    GDHandle destDevice;
    GDHandle screenDevice;
    Rect channelBounds;
    Rect drawRect;
    Rect globalBounds;
    RgnHandle userClip;
    RgnHandle videoClip;
    RgnHandle playThroughMask;
    RgnHandle trackClip;
    RgnHandle lastVideoClip;
    uint32_t bytesRecorded;
    int32_t compressionTime;
    Rect videoRect;
    Component compressor;
    ComponentInstance settingsCompressor;
    OSType compressorType;
    CodecQ spatialQuality, temporalQuality;
    int32_t digitizerKeyFrameRate;
    int32_t keyFrameRate;
    int16_t compressDepth;
    ImageDescriptionHandle sampleDescription;
    ImageSequence compressSequence;
    int16_t slotBuffer[2];
    Ptr slotData[2];
    int32_t slotSize[2];
    uint8_t slotSimilarity[2];
    Ptr lastCompressedData;
    int32_t lastCompressedSize;
    uint8_t lastCompressedSimilarity;
    OSType digitizerImageType;
    int16_t digitizerImageDepth;
    uint8_t digitizerCompressionOn;
    ImageSequence previewDecompressSequence;
    void* cursorNotify;
    ImageSequence displayDecompressSequence;
    MatrixRecord channelMatrix;
    MatrixRecord baseMatrix;
    MatrixRecord playThroughMatrix;
    int16_t compressSlot;
    int16_t compressionsOutstanding;
    ImageDescriptionHandle digitizerImageDescription;
    int32_t requestedDataRate;
    Rect compressBufferRect;
    int16_t compressBufferDepth;
    uint8_t previewSequenceNeedsSetup;
    ComponentInstance digitizer;
    Component digitizerComponent;
    DigitizerInfo digitizerInfo;
    Rect sourceVideoBounds;
    Rect digitizerRect;
    uint8_t drawsDirect;
    uint8_t mustDrawFrames;
    int16_t nextGrabBuffer;
    int32_t framesAdded;
    uint32_t previewDelay;
    uint32_t previewInterval;
    uint8_t previewRateSet;
    int32_t previewRate;
    int32_t digitizerError;
    SGVideoBottleneckProc bottlenecks[kSGVideoBottleneckCount];
    int32_t refCon;
    SGVideoBuffer buffers[kSGVideoBufferCount];
    int16_t bufferCount;
    int32_t bufferDepth;
    Rect bufferBounds;
    Rect freeAuxArea;
    int16_t portToPixelsV, portToPixelsH;
    Rect cachedBounds;
    PixMapHandle cachedDevicePixMap;
    Rect cachedDeviceBounds;
    int16_t cachedDeviceDepth;
    int32_t cachedDeviceSeed;
    Fixed frameRate;
    int32_t nextFrameTime;
    int32_t frameInterval;
    int32_t previousFrameTime, thisFrameTime;
    uint32_t settingsChanging;
    int16_t panelInputStandard;
    uint32_t panelSavedUsage;
    uint8_t panelLayoutStale;
    uint8_t panelDrawsOffscreen;
    uint8_t panelNotedDigitizerCompression;
    int32_t panelView;
    GWorldPtr panelVideoGWorld, panelScopeGWorld;
    Rect panelVideoRect, panelScopeRect;
    OSType panelNotedCompressorType;
    VYMenuRecord* panelViewMenu;  // the view menu made at install, disposed at remove or close
    uint8_t hasTimeCode;
    // The digitizer's time code at the first frame added: the time it holds at, how it counts and
    // the code itself (stored forms).
    TimeRecord timeCodeTime;
    TimeCodeDef timeCodeDef;
    TimeCodeRecord timeCodeRecord;
    int16_t dataSourceScript;
    uint8_t dataSourceName[256];
    uint8_t drawingEnabled, drawingActive, drawingVideo, drawingGraphics;
    uint32_t drawingRequest, drawingFlags;
    GWorldPtr drawingMaskGWorld;
    RgnHandle drawingMaskRegion;
    Rect drawingMaskChannelBounds;  // the channel bounds the mask world was made for
    int16_t drawingMode;
    uint8_t drawingPausedChannel;
    uint8_t digitizerIsM3tv;
    Handle suspendedDevices;  // the devices a video bracket took attribute 15 from (GDHandles)
    SGVideoDrawingRecord drawingRecord;
    int32_t preferredPacketSize;
    Point globalOrigin;
    Handle userCompressorList;
    Handle rateWindow;
    int32_t rateWindowDuration, rateWindowBytes, rateWindowCount;
    Handle codecSettings;
    int32_t preferredChunkSize;
    uint8_t reprepareInProgress;
    uint8_t imageDescriptionChanged;
};

// Re-preparation after a setting changed: release, prepare as last time, restart.
VYStatus SGVideoReprepare(SGVideoRecord* r);
// The compression list of the digitizer (148-byte entries) with the maker's rule applied: the first
// 'jpeg' entry of the 'brnk' 'kvd1'-'kvd4' digitizers is taken out. A new handle or null.
Handle SGVideoDigitizerCompressionTypes(SGVideoRecord* r);
// Whether the channel has a digitizer whose component is the maker's 'kvd1'-'kvd4'.
bool SGVideoDigitizerIsKVD(const SGVideoRecord* r);
// The input standard for the source bounds: 2, 1 or 0 from the current input flags.
int16_t SGVideoInputStandard(SGVideoRecord* r);
// Turns play-through off when it is on (the switch's status).
VYStatus SGVideoPlayThroughOff(SGVideoRecord* r);
// Turns play-through on: the digitizer's switch when it has one to make; the flag follows the status.
VYStatus SGVideoPlayThroughOn(SGVideoRecord* r);
// The preview pacing of the play flags, usage and preview rate (only while prepared).
void SGVideoComputePreviewPacing(SGVideoRecord* r);

// sg_video_buffers.cpp: the capture buffers. Each allocator reports by the count it made; a short
// count is for the caller to judge. depth is handed in and back (grey depths as their pixel size).
int16_t SGVideoAllocateBuffers(SGVideoRecord* r, int16_t count, PixMapHandle screen, int32_t* depth, const Rect* rect);
int16_t SGVideoTryToAllocateBuffers(SGVideoRecord* r, int16_t count, PixMapHandle screen, int32_t* depth,
                                    const Rect* rect);
bool SGVideoAllocateScreenBuffer(SGVideoRecord* r, PixMapHandle screen, const Rect* rect);
bool SGVideoAllocateGWorld(SGVideoRecord* r, int32_t depth, const Rect* rect);
VYStatus SGVideoAllocateCompressedImageBuffer(SGVideoRecord* r);
VYStatus SGVideoUpdateCompressedImageBuffer(SGVideoRecord* r);
void SGVideoResetAllocations(SGVideoRecord* r);
// Points the digitizer at buffer 0 (a rectangle for a simple play-through matrix, else the matrix).
VYStatus SGVideoPointDigitizerAtBuffer0(SGVideoRecord* r, RgnHandle mask);
// Buffer 0 given up (it becomes the live destination): what it owns is disposed and the others move down.
void SGVideoRemoveBuffer0(SGVideoRecord* r);
// The buffers, the image world and its sequence let go of (the channel's close).
void SGVideoDisposeBuffers(SGVideoRecord* r);
// Points the digitizer at a buffer's pixels by the play-through rule, its matrix starting the
// picture at bounds' top-left.
VYStatus SGVideoPointDigitizerAt(SGVideoRecord* r, PixMapHandle pm, const Rect& bounds, RgnHandle mask);

// sg_video_prepare.cpp: preparation, the video clip and the cursor-shield procedure.
inline constexpr VYStatus kErrSGVideoNoValidPort = -903;
VYStatus SGVideoPrepare(SGVideoRecord* r, Boolean forPreview, Boolean forRecord);
void SGVideoUpdateVideoClip(SGVideoRecord* r);
void SGVideoShieldProc(SGVideoRecord* r);
// Everything a preparation made let go of (the channel's close): buffers, sequences, slots, regions.
void SGVideoDisposePreparation(SGVideoRecord* r);

// sg_video_drawing.cpp: drawing over live video. Setting up again with reuse keeps an unchanged
// mask world (preparation's call).
VYStatus SGVideoSetUpDrawing(SGVideoRecord* r, bool reuse);
VYStatus SGVideoDrawingEnable(SGVideoRecord* r, int32_t request, int32_t* flags);
VYStatus SGVideoDrawingDisable(SGVideoRecord* r);
VYStatus SGVideoDrawingGraphics(SGVideoRecord* r);
VYStatus SGVideoDrawingVideo(SGVideoRecord* r, int32_t blendLevel);
VYStatus SGVideoDrawingStop(SGVideoRecord* r);
// The channel's close: an open bracket's devices given back, the slot emptied.
void SGVideoDisposeDrawing(SGVideoRecord* r);

// sg_video_run.cpp: the run cycle.
VYStatus SGVideoStartPreview(SGVideoRecord* r);
VYStatus SGVideoStartRecord(SGVideoRecord* r);
VYStatus SGVideoIdle(SGVideoRecord* r);
VYStatus SGVideoStop(SGVideoRecord* r);
VYStatus SGVideoPause(SGVideoRecord* r, uint8_t pause);
VYStatus SGVideoRelease(SGVideoRecord* r);
VYStatus SGVideoUpdate(SGVideoRecord* r, RgnHandle region);
// At most this many completions are asked again in one idle after the digitizer's format changed.
inline constexpr int kSGVideoFormatChangeRepeats = 3;

// sg_video_samples.cpp: the recorded frames made the channel's track of the grabber's movie.
VYStatus SGVideoWriteSamples(SGVideoRecord* r, Movie movie, Handle dataRef);

// The sound inside DV frames while the track is written: what the DV importer told of the first
// frames, where the walk is in the cycle of per-frame sample counts, and the gaps where frames were
// lost (start and length in the movie's time scale).
struct SGVideoDVSound {
    bool ntsc = false;
    bool locked = false;
    std::vector<uint32_t> cycle;
    size_t position = 0;
    int32_t frameCounter = 0;  // for the extra sample of 44.1 kHz unlocked NTSC
    double sampleRate = 0;
    int32_t movieScale = 0;
    int32_t channelScale = 0;
    int64_t accumulated = 0;  // the video time walked so far, in the channel's time scale
    std::vector<std::pair<int64_t, int64_t>> gaps;
};
// Rewrites `count` packed 64-bit sample references of video frames into the sound they carry: one
// sample each, lasting the frame's sample count (the cycle's, or from the duration of a short
// frame); a frame longer than one frame and a unit records a gap.
void SGVideoFixUpSamples(SGVideoDVSound* s, int32_t count, void* references);

// sg_video_pipeline.cpp: the per-frame steps, the frame pacing (sgUpdateFrameRate) and the
// one-second window of compressed bytes.
VYStatus SGVideoGrabFrame(SGVideoRecord* r, int16_t bufferNum);
VYStatus SGVideoGrabFrameComplete(SGVideoRecord* r, int16_t bufferNum, Boolean* done);
VYStatus SGVideoDisplayFrame(SGVideoRecord* r, int16_t bufferNum, const MatrixRecord* matrix, RgnHandle clip);
VYStatus SGVideoCompressFrame(SGVideoRecord* r, int16_t bufferNum);
VYStatus SGVideoCompressFrameComplete(SGVideoRecord* r, int16_t bufferNum, Boolean* done, SGCompressInfo* info);
VYStatus SGVideoAddFrame(SGVideoRecord* r, int16_t bufferNum, TimeValue atTime, VYTimeScale scale,
                         const SGCompressInfo* info);
VYStatus SGVideoTransferFrameForCompress(SGVideoRecord* r, int16_t bufferNum, const MatrixRecord* matrix,
                                         RgnHandle clip);
VYStatus SGVideoGrabCompressComplete(SGVideoRecord* r, uint8_t* queued, SGCompressInfo* info, TimeRecord* time);
VYStatus SGVideoDisplayCompressS(SGVideoRecord* r, Ptr data, int32_t size, ImageDescriptionHandle desc,
                                 MatrixRecord* matrix, RgnHandle clip);
VYStatus SGVideoDisplayCompress(SGVideoRecord* r, Ptr data, ImageDescriptionHandle desc, MatrixRecord* matrix,
                                RgnHandle clip);
VYStatus SGVideoChannelPutPicture(SGVideoRecord* r);
void SGVideoUpdateFrameRate(SGVideoRecord* r);
// The preview decompression sequence of a compressing digitizer's frames, begun once.
VYStatus SGVideoBeginPreviewSequence(SGVideoRecord* r);
void SGVideoUpdateRateWindow(SGVideoRecord* r, int32_t bytes);
// The cursor kept off the video: shielded over a rectangle (global coordinates of the port's
// top-left offset), hidden, shown again. Each shield or hide is balanced by one show.
void SGVideoShieldCursor(const Rect* rect, Point offset);
void SGVideoHideCursor();
void SGVideoShowCursor();

// The routines of the selector table, by file.
// sg_video_getters.cpp
VYStatus SGVideoGetChannelUsage(SGVideoRecord* r, int32_t* usage);
VYStatus SGVideoGetChannelBounds(SGVideoRecord* r, Rect* bounds);
VYStatus SGVideoGetChannelInfo(SGVideoRecord* r, int32_t* info);
VYStatus SGVideoGetChannelPlayFlags(SGVideoRecord* r, int32_t* flags);
VYStatus SGVideoSetChannelMaxFrames(SGVideoRecord* r, int32_t frames);
VYStatus SGVideoGetChannelMaxFrames(SGVideoRecord* r, int32_t* frames);
VYStatus SGVideoSetChannelRefCon(SGVideoRecord* r, int32_t refCon);
VYStatus SGVideoGetChannelClip(SGVideoRecord* r, RgnHandle* clip);
VYStatus SGVideoGetChannelSampleDescription(SGVideoRecord* r, Handle description);
VYStatus SGVideoGetChannelMatrix(SGVideoRecord* r, MatrixRecord* m);
VYStatus SGVideoGetChannelTimeScale(SGVideoRecord* r, VYTimeScale* scale);
VYStatus SGVideoChannelSetRequestedDataRate(SGVideoRecord* r, int32_t rate);
VYStatus SGVideoChannelGetRequestedDataRate(SGVideoRecord* r, int32_t* rate);
VYStatus SGVideoChannelSetDataSourceName(SGVideoRecord* r, ConstStringPtr name, int16_t script);
VYStatus SGVideoChannelGetDataSourceName(SGVideoRecord* r, StringPtr name, int16_t* script);
VYStatus SGVideoChannelSetCodecSettings(SGVideoRecord* r, Handle settings);
VYStatus SGVideoChannelGetCodecSettings(SGVideoRecord* r, Handle* settings);
VYStatus SGVideoGetChannelRefCon(SGVideoRecord* r, int32_t* refCon);
VYStatus SGVideoGetSrcVideoBounds(SGVideoRecord* r, Rect* bounds);
VYStatus SGVideoGetVideoRect(SGVideoRecord* r, Rect* rect);
VYStatus SGVideoGetVideoCompressorType(SGVideoRecord* r, OSType* type);
VYStatus SGVideoGetVideoDigitizerComponent(SGVideoRecord* r, ComponentInstance* digitizer);
VYStatus SGVideoVideoDigitizerChanged(SGVideoRecord* r);
VYStatus SGVideoGetVideoBottlenecks(SGVideoRecord* r, VideoBottles* bottlenecks);
VYStatus SGVideoGetCompressBuffer(SGVideoRecord* r, int16_t* depth, Rect* rect);
VYStatus SGVideoGetBufferInfo(SGVideoRecord* r, int16_t buffer, PixMapHandle* pixMap, Rect* bounds, GWorldPtr* world,
                              Rect* compressRect);
VYStatus SGVideoGetUseScreenBuffer(SGVideoRecord* r, Boolean* use);
VYStatus SGVideoSetFrameRate(SGVideoRecord* r, Fixed rate);
VYStatus SGVideoGetFrameRate(SGVideoRecord* r, Fixed* rate);
VYStatus SGVideoSetPreferredPacketSize(SGVideoRecord* r, int32_t size);
VYStatus SGVideoGetPreferredPacketSize(SGVideoRecord* r, int32_t* size);
VYStatus SGVideoGetDataRate(SGVideoRecord* r, int32_t* bytesPerSecond);
VYStatus SGVideoGetComponentPropertyInfo(SGVideoRecord* r, ComponentPropertyClass c, ComponentPropertyID id,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus SGVideoGetComponentProperty(SGVideoRecord* r, ComponentPropertyClass c, ComponentPropertyID id,
                                     ByteCount size, void* value, ByteCount* used);
VYStatus SGVideoSetComponentProperty(SGVideoRecord* r, ComponentPropertyClass c, ComponentPropertyID id,
                                     ByteCount size, const void* value);
// sg_video_settings.cpp
VYStatus SGVideoSetChannelUsage(SGVideoRecord* r, int32_t usage);
VYStatus SGVideoSetChannelBounds(SGVideoRecord* r, const Rect* bounds);
VYStatus SGVideoSetChannelPlayFlags(SGVideoRecord* r, int32_t flags);
VYStatus SGVideoSetChannelClip(SGVideoRecord* r, RgnHandle clip);
VYStatus SGVideoSetChannelMatrix(SGVideoRecord* r, const MatrixRecord* m);
VYStatus SGVideoSetChannelSettingsStateChanging(SGVideoRecord* r, uint32_t flags);
VYStatus SGVideoSetVideoRect(SGVideoRecord* r, const Rect* rect);
VYStatus SGVideoSetVideoCompressorType(SGVideoRecord* r, OSType type);
VYStatus SGVideoSetVideoCompressor(SGVideoRecord* r, int16_t depth, CompressorComponent compressor, CodecQ spatial,
                                   CodecQ temporal, int32_t keyFrameRate);
VYStatus SGVideoGetVideoCompressor(SGVideoRecord* r, int16_t* depth, CompressorComponent* compressor, CodecQ* spatial,
                                   CodecQ* temporal, int32_t* keyFrameRate);
VYStatus SGVideoSetVideoBottlenecks(SGVideoRecord* r, VideoBottles* bottlenecks);
VYStatus SGVideoSetCompressBuffer(SGVideoRecord* r, int16_t depth, const Rect* rect);
VYStatus SGVideoSetUseScreenBuffer(SGVideoRecord* r, Boolean use);
VYStatus SGVideoSetUserVideoCompressorList(SGVideoRecord* r, Handle list);
VYStatus SGVideoGetUserVideoCompressorList(SGVideoRecord* r, Handle* list);
// sg_video_devices.cpp
VYStatus SGVideoSetVideoDigitizerComponent(SGVideoRecord* r, ComponentInstance digitizer);
VYStatus SGVideoGetChannelDeviceList(SGVideoRecord* r, int32_t flags, SGDeviceList* list);
VYStatus SGVideoSetChannelDevice(SGVideoRecord* r, StringPtr name);
VYStatus SGVideoSetChannelDeviceInput(SGVideoRecord* r, int16_t input);
VYStatus SGVideoGetChannelDeviceAndInputNames(SGVideoRecord* r, StringPtr device, StringPtr input, int16_t* number);
VYStatus SGVideoAlignChannelRect(SGVideoRecord* r, Rect* rect);
