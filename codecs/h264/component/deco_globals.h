// The H.264 decompressor's instance record, its per-frame record, and the operations of its entry
// families (band operations, codec queries, component properties and extended frame options), which
// both exported families (jvt_families.cpp) call with their processor choice.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "codecs/h264/component/library_interface.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kH264DecompressorVersion = 0x40004;
inline constexpr SInt16 kH264CodecInfoID = -18060;
inline constexpr OSType kH264CodecType = FourCC("avc1");
inline constexpr OSType kH264StartCodeCodecType = FourCC("h264");
inline constexpr Fixed kGamma22 = 0x23333;
inline constexpr Fixed kGamma709 = 0x238e4;  // also marks a stream coded for BT.709
inline constexpr int32_t kH264FrameRecordSize = 72;
// The largest frame the decompressor gathers (a sample is one coded picture).
inline constexpr int64_t kH264MaxFrameBytes = int64_t{1} << 28;

// The band operations' slots in the instance record.
enum JVTBandEntry { kEntryBeginBand = 0, kEntryDecodeBand, kEntryDrawBand, kEntryEndBand, kBandEntries };

struct JVTDecoGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    ImageDescriptionHandle currentImageDescription = nullptr;
    Handle wantedPixelTypes = nullptr;  // four-char codes ended by 0
    OSType dstPixFormat = 0;            // '2vuy', 'y420', or 32 on the alpha path
    int32_t fullRange = 0;
    int32_t width = 0, height = 0;  // coded
    Fixed sourceGammaLevel = kGamma22;
    int32_t convert709To601 = 0;
    Fixed gammaRatio = 0x10000;
    uint8_t lumaGammaTable[256] = {};
    uint32_t cpuType = 0, hasVectorUnit = 0, cpuCount = 0, cpuSpeedMHz = 777;  // 777: not measured
    h264::InstanceDecoStruct* library = nullptr;
    int32_t complexityLevel = -1;
    int32_t nalLayout = 0;
    int32_t usage = 0;
    uint8_t alphaMode = 0;
    uint8_t* argbStaging = nullptr;
    int32_t argbStagingBytes = 0;
    // Written by whichever thread resolves first; every writer writes the same address.
    std::atomic<void*> bandEntries[kBandEntries] = {};
    uint8_t* compressedCopy = nullptr;
    int64_t compressedCopyCapacity = 0;
    // The coded size and crop the library instance was made for (a description whose first sequence
    // parameter set changes them makes a new instance).
    int32_t libraryWidth = 0, libraryHeight = 0;
    // One caller at a time in the library instance: the codec base may begin a frame while an earlier
    // frame's draw runs on the decode task.
    std::mutex libraryLock;
    // The frame numbers of difference frames decoded ahead without being shown (begun not displayable,
    // ended undrawn), oldest first: when the host hands one of them over again to be shown, its picture
    // is drawn by its number instead of being decoded a second time. Forgotten at every frame that
    // starts a decode run (a sync sample, or a frame number not above the last one decoded). Under
    // libraryLock.
    // A frame-only stream's pictures decoded ahead are held in the library undrawn (not marked output
    // done) while they are on the list, so that a picture no later one refers to is not recycled before
    // it is drawn; each is let go when it leaves the list undrawn (`held`, by place).
    static constexpr int32_t kUndrawnFrames = 16;
    int32_t undrawn[kUndrawnFrames] = {};
    bool undrawnHeld[kUndrawnFrames] = {};
    int32_t undrawnCount = 0;
    int32_t lastDecodeBegun = 0;  // the frame number of the last frame begun for a decode of its own
    // The frame number of a sample whose picture was a lone first field when its frame ended: the
    // library keeps it for the next sample's second field, and lets it go when another picture comes
    // instead. 0 for none. Under libraryLock.
    int32_t loneField = 0;
};

// The per-frame record the codec base keeps for every queued frame (at most 72 bytes).
struct H264FrameRecord {
    int32_t frameNumber;
    uint8_t frameType;
    uint8_t decoded;
    uint8_t drawn;
    uint8_t failed;
    uint8_t notDisplayable;  // begun as a frame that will not be displayed
    Fixed rate;
    int32_t compressedSize;
    h264::PlaybackHint playbackHint;
    ICMDecompressionFrameOptionsRef frameOptions;
    VYStatus status;               // why the frame failed (failed set): what its band calls return
    uint8_t pushed;             // handed to the library (decoded or not): EndBand lets its picture go
    uint8_t decodeBandRan;      // decoded ahead by DecodeBand rather than with its draw
    uint8_t awaitsSecondField;  // drew nothing: its picture is a first field waiting for the next sample
};
static_assert(sizeof(H264FrameRecord) <= kH264FrameRecordSize, "the frame record fits the base's 72 bytes");

// The extended frame options record ("h264ExtOptionsPtr"), 52 bytes.
inline constexpr int32_t kMaxNumSlicesForTolvix = 8;
struct H264ExtOptions {
    int32_t nRefreshedSlices;
    int32_t nSkippedSlices;
    uint32_t usage;
    uint16_t firstMbInRefreshedSlices[kMaxNumSlicesForTolvix];
    uint16_t firstMbInSkippedSlices[kMaxNumSlicesForTolvix];
    uint32_t pstp;
    uint32_t hdcr;
};
static_assert(sizeof(H264ExtOptions) == 52, "the extended frame options record is 52 bytes");

// The members, by the family's processor choice (vector: the library may use its vector kernels).
namespace jvt {

VYStatus Version(JVTDecoGlobals* g);
VYStatus Target(JVTDecoGlobals* g, ComponentInstance target);
VYStatus GetCodecInfo(JVTDecoGlobals* g, CodecInfo* info);
VYStatus GetCompressedImageSize(JVTDecoGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                       int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus IsImageDescriptionEquivalent(JVTDecoGlobals* g, ImageDescriptionHandle newDesc,
                                             Boolean* equivalent);
VYStatus RequestGammaLevel(JVTDecoGlobals* g, Fixed source, Fixed destination, int32_t* canMatch);
VYStatus GetSourceDataGammaLevel(JVTDecoGlobals* g, Fixed* level);
VYStatus Initialize(JVTDecoGlobals* g, BaseCodecCapabilities* caps);
VYStatus Preflight(JVTDecoGlobals* g, CodecDecompressParams* p);
VYStatus BeginBand(JVTDecoGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                          uint32_t flags, bool vector);
VYStatus DecodeBand(JVTDecoGlobals* g, BaseCodecBandRecord* band, uint32_t flags);
VYStatus DrawBand(JVTDecoGlobals* g, BaseCodecBandRecord* band);
VYStatus EndBand(JVTDecoGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus LibDecoDispose(h264::InstanceDecoStruct* library);

// The threads each library instance made from now on decodes on (slices, reconstruction behind the parse
// and the loop filter's tasks): 0 one a processor (the default), 1 every picture on the calling thread
// alone; at most 64. Answers the count set before. Instances already made keep theirs.
unsigned SetDecodeThreads(unsigned threads);
unsigned DecodeThreads();

VYStatus GetComponentPropertyInfo(JVTDecoGlobals* g, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type,
                                         ByteCount* size, UInt32* flags);
VYStatus GetComponentProperty(JVTDecoGlobals* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount bufferSize, void* value,
                                     ByteCount* sizeUsed);
VYStatus NewExtendedFrameOptions(JVTDecoGlobals* g, void** options);
VYStatus DisposeExtendedFrameOptions(JVTDecoGlobals* g, void* options);
VYStatus CopyExtendedFrameOptions(JVTDecoGlobals* g, void* source, void* destination);
VYStatus ExtendedFrameOptionsGetPropertyInfo(JVTDecoGlobals* g, void* options, OSType propClass,
                                                    OSType propID, OSType* type, ByteCount* size,
                                                    UInt32* flags);
VYStatus ExtendedFrameOptionsGetProperty(JVTDecoGlobals* g, void* options, OSType propClass,
                                                OSType propID, ByteCount bufferSize, void* value,
                                                ByteCount* sizeUsed);
VYStatus ExtendedFrameOptionsSetProperty(JVTDecoGlobals* g, void* options, OSType propClass,
                                                OSType propID, ByteCount size, const void* value);

// Writes the slice lists of the frame just decoded into the frame's options (nothing without them).
VYStatus report_frame_statistics(void* ignored, const H264FrameRecord* frame, int32_t usage,
                              const h264::InstanceDecoStruct* library);

// Copies the frame's compressedSize bytes into *buffer (grown to 5 x the size, capped): 0, -108, or the
// data-loading procedure's error (its -39, end of data, is accepted).
VYStatus GetAllCompressedData(BaseCodecBandRecord* band, const H264FrameRecord* frame, uint8_t** buffer,
                           int64_t* capacity);
// The description's parameter sets and sample layout ('h264' descriptions: start codes).
VYStatus SeqAndPicParamSetFromImageDescExt(ImageDescriptionHandle desc, int32_t* nalLayout, uint8_t* spsBytes,
                                        uint32_t* spsLengths, int32_t* spsCount, uint8_t* ppsBytes,
                                        uint32_t* ppsLengths, int32_t* ppsCount,
                                        h264::VideoOverview* overview);

}  // namespace jvt
