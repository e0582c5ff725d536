// The H.264 decompressor's band operations and codec queries: Preflight and Initialize when a sequence
// starts; per frame BeginBand (the library instance made on the first frame, the frame classified as key,
// difference or droppable), DecodeBand (the frame pushed into the library), DrawBand (its picture pulled
// into the destination: '2vuy' or 'y420', or 32-bit ARGB through a staging picture, with the stream's alpha
// plane when it carries one, else opaque) and EndBand (a decoded frame that was never drawn released).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/common/codec_info_resource.h"
#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/component/deco_globals.h"
#include "codecs/h264/component/media_keys.h"
#include "codecs/h264/decode/memory.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_frame_options.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace jvt {

namespace {

constexpr OSType k2vuy = FourCC("2vuy");
constexpr OSType kY420 = FourCC("y420");
constexpr VYStatus kErrEndOfData = -39;
constexpr int32_t kDataStep = 32768;
constexpr uint8_t kComplexityLevelUUID[16] = {0x6b, 0x68, 0x40, 0xf2, 0x5f, 0x24, 0x4f, 0xc5,
                                              0xba, 0x39, 0xa5, 0x1b, 0xcf, 0x03, 0x23, 0xf3};
// Q15 coefficients: c0 luma, c1 Cb to G, c2 Cr to G, c3 Cb to B, c4 Cr to R.
constexpr int32_t kS_YUV601_2_RGB[5] = {38155, -12836, -26638, 66101, 52299};
constexpr int32_t kS_YUV709_2_RGB[5] = {38155, -6987, -17461, 69219, 58745};

bool DataPresent(const void* p) {
    return p != nullptr && p != reinterpret_cast<const void*>(intptr_t{-1});
}

H264FrameRecord* FrameOf(BaseCodecBandRecord* band) {
    return band != nullptr ? static_cast<H264FrameRecord*>(band->frameStorage) : nullptr;
}

// The parameter sets of a description and its first SPS's overview.
struct DescriptionSets {
    uint8_t sps[h264::kAVCSpsBufferBytes];
    uint32_t spsLengths[h264::kAVCMaxSps];
    int32_t spsCount = 0;
    uint8_t pps[h264::kAVCPpsBufferBytes];
    uint32_t ppsLengths[h264::kAVCMaxPps];
    int32_t ppsCount = 0;
    int32_t nalLayout = 0;
    h264::VideoOverview overview{};
};

void MeasureProcessor(JVTDecoGlobals* g) {
    g->cpuType = h264::GetCPUType();
    g->hasVectorUnit = g->cpuType == 2 || g->cpuType == 9 ? 1 : 0;
    g->cpuCount = h264::GetNumberOfCPU();
    g->cpuSpeedMHz = h264::ProcessorSpeedMHz();
}

// The complexity level of the description's 'uuid' extensions, or -1.
int32_t ComplexityLevel(ImageDescriptionHandle desc) {
    for (long index = 1; index < 1000; ++index) {
        Handle h = nullptr;
        if (GetImageDescriptionExtension(desc, &h, FourCC("uuid"), index) != kErrNone || h == nullptr) return -1;
        int32_t level = -1;
        bool found = false;
        if (GetHandleSize(h) >= 20) {
            const auto* b = reinterpret_cast<const uint8_t*>(*h);
            if (std::memcmp(b, kComplexityLevelUUID, 16) == 0) {
                level = static_cast<int32_t>(LoadBE32(b + 16));
                found = true;
            }
        }
        DisposeHandle(h);
        if (found) return level;
    }
    return -1;
}

void BuildGammaTable(JVTDecoGlobals* g) {
    const double power = g->gammaRatio / 65536.0;
    for (int i = 0; i < 256; ++i) {
        const float x = g->fullRange ? static_cast<float>(i) / 255.0f : static_cast<float>(i - 16) / 219.0f;
        float y;
        if (x >= 0)
            y = static_cast<float>(std::pow(static_cast<double>(x), power));
        else
            y = -0.25f * static_cast<float>(std::pow(static_cast<double>(-4.0f * x), power));
        const int v = static_cast<int>(219.0f * y + 16.0f + 0.5f);
        g->lumaGammaTable[i] = static_cast<uint8_t>(std::clamp(v, 1, 254));
    }
}

// The staging picture ('2vuy', width x height) as ARGB into the destination: with its alpha plane (after
// the picture) when it has one, else opaque.
void StagingToARGB(const JVTDecoGlobals* g, const uint8_t* staging, bool hasAlpha, uint8_t* dst,
                   int32_t rowBytes, int32_t width, int32_t height, int32_t dstRows) {
    const int32_t* c = g->sourceGammaLevel == kGamma709 ? kS_YUV709_2_RGB : kS_YUV601_2_RGB;
    const uint8_t* alpha = hasAlpha ? staging + static_cast<size_t>(2 * width) * height : nullptr;
    const int32_t rows = std::min(height, dstRows);
    const int32_t columns = std::min(width, rowBytes / 4);
    const int32_t pairs = (width + 1) / 2;
    std::vector<int32_t> cb(static_cast<size_t>(pairs)), cr(static_cast<size_t>(pairs));
    auto clamp8 = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v >> 15, 0, 255)); };
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = staging + static_cast<size_t>(2 * width) * y;
        const bool own = (y & 1) == 0 || y == height - 1;
        const uint8_t* above = own ? row : row - 2 * width;
        const uint8_t* below = own ? row : row + 2 * width;
        for (int32_t k = 0; k < pairs; ++k) {
            cb[k] = own ? row[4 * k] : (above[4 * k] + below[4 * k]) >> 1;
            cr[k] = own ? row[4 * k + 2] : (above[4 * k + 2] + below[4 * k + 2]) >> 1;
        }
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int32_t x = 0; x < columns; ++x) {
            const int32_t k = x / 2;
            int32_t u = cb[k], v = cr[k];
            if ((x & 1) && k + 1 < pairs) {
                u = (cb[k] + cb[k + 1]) >> 1;
                v = (cr[k] + cr[k + 1]) >> 1;
            }
            const int32_t luma = row[2 * x + 1];
            const int32_t yy = (luma - 16) * c[0], uu = u - 128, vv = v - 128;
            out[4 * x] = alpha != nullptr ? alpha[static_cast<size_t>(width) * y + x] : 0xFF;
            out[4 * x + 1] = clamp8(yy + c[4] * vv);
            out[4 * x + 2] = clamp8(yy + c[1] * uu + c[2] * vv);
            out[4 * x + 3] = clamp8(yy + c[3] * uu);
        }
    }
}

// The right-edge luma of a picture whose crop does not end on a macroblock: column cropRight takes the
// luma of cropRight - 2, on the rows above cropBottom that the destination holds.
void FixRightEdge(uint8_t* dst, int32_t rowBytes, int32_t destinationRows, const h264::PixelData& pd) {
    const int32_t right = pd.cropRight;
    if (right % 16 == 0 || right < 2 || dst == nullptr) return;
    const int64_t at = 2 * int64_t{right} + 1;
    if (at >= rowBytes) return;
    const int32_t rows = std::min(pd.cropBottom, destinationRows);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = dst + static_cast<ptrdiff_t>(y) * rowBytes;
        row[at] = row[at - 4];
    }
}

// A library status as the component reports it: out of memory and valid features the library does not decode
// as they are, bad codec data for everything else it refuses (its -1, -100, -88, a full table of parameter
// sets).
VYStatus FrameStatus(int status) {
    if (status == 0) return kErrNone;
    if (status == kErrMemFull || status == kErrFeatureUnsupported || status == kErrCodecUnsupportedSampling)
        return static_cast<VYStatus>(status);
    return kErrCodecBadData;
}

std::atomic<unsigned> gDecodeThreads{0};

VYStatus EnsureLibrary(JVTDecoGlobals* g, CodecDecompressParams* p, bool vector) {
    auto sets = std::make_unique<DescriptionSets>();
    const bool changed = g->library != nullptr && p->imageDescription != g->currentImageDescription;
    if (g->library != nullptr && !changed) return kErrNone;
    VYStatus err = SeqAndPicParamSetFromImageDescExt(p->imageDescription, &sets->nalLayout, sets->sps,
                                                  sets->spsLengths, &sets->spsCount, sets->pps,
                                                  sets->ppsLengths, &sets->ppsCount, &sets->overview);
    if (err != kErrNone) return err == kErrH264Invalid ? kErrCodecBadData : err;
    if (g->library != nullptr) {
        // The instance's frames are sized for its first sequence parameter set: another geometry needs
        // a new instance.
        const bool same = sets->overview.width == g->libraryWidth &&
                          sets->overview.height == g->libraryHeight && sets->nalLayout == g->nalLayout;
        if (same) return kErrNone;
        std::lock_guard<std::mutex> hold(g->libraryLock);
        h264::JVTLibDecoDispose(g->library);
        g->library = nullptr;
        g->undrawnCount = 0;  // their pictures went with the instance
        // The staging picture was sized for the old geometry.
        h264::jvtDisposePTR(g->argbStaging);
        g->argbStaging = nullptr;
        g->argbStagingBytes = 0;
    }
    g->width = sets->overview.width;
    g->height = sets->overview.height;
    g->nalLayout = sets->nalLayout;
    g->usage = 0;
    if (p->frameOptions != nullptr) {
        uint32_t usage = 0;
        ByteCount used = 0;
        if (ICMDecompressionFrameOptionsGetProperty(p->frameOptions, kH264StartCodeCodecType, FourCC("usag"),
                                                    sizeof usage, &usage, &used) == kErrNone &&
            used == sizeof usage)
            g->usage = static_cast<int32_t>(usage);
    }
    uint32_t options = 0;
    if (g->usage == 1 || g->usage == 3) {
        h264::SetReportRefreshedSlices(&options);
        h264::SetReportSkippedSlices(&options);
    }
    if (!vector) h264::SetForceScalar(&options);
    if (g->cpuSpeedMHz == 777) MeasureProcessor(g);
    if (g->complexityLevel == 1 && (g->cpuType == 1 || (g->cpuType == 2 && g->cpuSpeedMHz < 1250)))
        h264::SetForceDisablePostProcessing(&options);
    h264::ThreadingOptions threading{};
    threading.words[0] = DecodeThreads();  // 0: the library's one a processor
    threading.words[8] = 1;
    threading.words[9] = 2;
    threading.words[10] = 0xFFFFFFFFu;
    std::lock_guard<std::mutex> hold(g->libraryLock);
    const int status =
        h264::JVTLibDecoNew(&g->library, sets->sps, sets->spsLengths, sets->spsCount, sets->pps,
                            sets->ppsLengths, sets->ppsCount, 0, &threading, options, 0);
    if (status != 0) return FrameStatus(status);
    g->libraryWidth = sets->overview.width;
    g->libraryHeight = sets->overview.height;
    return kErrNone;
}

void Release(JVTDecoGlobals* g, int32_t frameNumber);

// The undrawn frames decoded ahead (the library lock held): frame n taken off the list, *held saying
// whether its picture was held in the library.
bool TakeUndrawn(JVTDecoGlobals* g, int32_t frameNumber, bool* held = nullptr) {
    for (int32_t i = 0; i < g->undrawnCount; ++i) {
        if (g->undrawn[i] != frameNumber) continue;
        if (held != nullptr) *held = g->undrawnHeld[i];
        std::copy(g->undrawn + i + 1, g->undrawn + g->undrawnCount, g->undrawn + i);
        std::copy(g->undrawnHeld + i + 1, g->undrawnHeld + g->undrawnCount, g->undrawnHeld + i);
        --g->undrawnCount;
        return true;
    }
    return false;
}

// The list forgotten: the pictures it held are let go.
void ForgetUndrawn(JVTDecoGlobals* g) {
    for (int32_t i = 0; i < g->undrawnCount; ++i)
        if (g->undrawnHeld[i]) Release(g, g->undrawn[i]);
    g->undrawnCount = 0;
}

void KeepUndrawn(JVTDecoGlobals* g, int32_t frameNumber, bool hold) {
    bool held = false;
    if (TakeUndrawn(g, frameNumber, &held) && held) Release(g, frameNumber);
    if (g->undrawnCount == JVTDecoGlobals::kUndrawnFrames) {
        if (g->undrawnHeld[0]) Release(g, g->undrawn[0]);
        std::copy(g->undrawn + 1, g->undrawn + g->undrawnCount, g->undrawn);
        std::copy(g->undrawnHeld + 1, g->undrawnHeld + g->undrawnCount, g->undrawnHeld);
        --g->undrawnCount;
    }
    g->undrawn[g->undrawnCount] = frameNumber;
    g->undrawnHeld[g->undrawnCount] = hold;
    ++g->undrawnCount;
}

// Whether the frame is one decoded ahead that the host now hands over to be shown: its picture is
// brought back for DrawBand to pull by its number. A frame that is not (it starts a decode run, or is
// decoded now) makes the list forget what a new run of decoding may replace.
void ReinstateDecodedAhead(JVTDecoGlobals* g, CodecDecompressParams* p, H264FrameRecord* f) {
    const int32_t n = f->frameNumber;
    std::lock_guard<std::mutex> hold(g->libraryLock);
    // A frame handed over as a difference frame goes on from the frames before it: one decoded ahead is
    // drawn from its picture, a key frame among them too (an IDR picture in a sample not marked sync).
    const bool continues = (p->callerFlags & kCodecFlagDifferenceFrame) != 0;
    const bool difference = continues && f->frameType != kCodecFrameTypeKey;
    if (n > 0 && continues && !f->notDisplayable && TakeUndrawn(g, n)) {
        // Held undrawn, it is there; pushed out of the library since (no longer a reference): decoded
        // again, as any frame.
        if (h264::JVTLibDecoReinstatePossiblyAlreadyDisplayedFrame(g->library, n) == 0) {
            f->decoded = 1;
            return;
        }
    }
    if (n <= 0 || !(difference || (continues && f->notDisplayable)) || n <= g->lastDecodeBegun)
        ForgetUndrawn(g);
    // Decoded anew under its number: a picture held under it goes first.
    bool held = false;
    if (TakeUndrawn(g, n, &held) && held) Release(g, n);
    g->lastDecodeBegun = n;
}

void Statistics(JVTDecoGlobals* g, const H264FrameRecord* f) {
    report_frame_statistics(nullptr, f, g->usage, g->library);
}

VYStatus Fail(H264FrameRecord* f, VYStatus status) {
    f->failed = 1;
    f->status = status;
    return status;
}

// Lets the pictures of a sample go without drawing them (the library lock held).
void Release(JVTDecoGlobals* g, int32_t frameNumber) {
    for (int32_t second = 0; second < 2; ++second)
        h264::JVTLibDecoPullDecodedPicture2(g->library, frameNumber, frameNumber > 0, nullptr, 0, nullptr,
                                            g->usage, nullptr, 0, g->alphaMode, 0, nullptr, second, 1);
    if (g->alphaMode)
        h264::JVTLibDecoPullDecodedPicture2(g->library, frameNumber, frameNumber > 0, nullptr, 0, nullptr,
                                            g->usage, nullptr, 0, g->alphaMode, 1, nullptr, 0, 0);
}

// After a sample other than the one whose lone first field was kept has been pushed: a field it did not
// pair is let go (a sample that paired it took the pair, so nothing is left under the old number).
void ReleaseLoneField(JVTDecoGlobals* g, int32_t frameNumber) {
    if (g->loneField == 0 || g->loneField == frameNumber) return;
    Release(g, g->loneField);
    g->loneField = 0;
}

// Decodes the frame in compressedCopy (the library lock held).
int Decode(JVTDecoGlobals* g, BaseCodecBandRecord* band, H264FrameRecord* f) {
    if (f->compressedSize <= 0) return kErrCodecBadData;
    if (band->deadline > 0) f->playbackHint.deadline = band->deadline;
    f->playbackHint.rate = f->rate;
    h264::InstanceDecoStruct* lib = g->library;
    if (g->alphaMode) {
        int s = h264::JVTLibDecoPushCompressedPicture(f->frameNumber, g->nalLayout, f->compressedSize,
                                                      &f->playbackHint, g->compressedCopy, lib, g->usage,
                                                      nullptr, 3, 0, 0);
        if (s == 0)
            s = h264::JVTLibDecoPushCompressedPicture(f->frameNumber, g->nalLayout, f->compressedSize,
                                                      &f->playbackHint, g->compressedCopy, lib, g->usage,
                                                      nullptr, 3, 1, 1);
        return s;
    }
    if (h264::JVTLibDecoIsFrameOnlyPic(lib))
        return h264::JVTLibDecoPushCompressedPicture(f->frameNumber, g->nalLayout, f->compressedSize,
                                                     &f->playbackHint, g->compressedCopy, lib, g->usage,
                                                     nullptr, 0, 0, 0);
    const int status = h264::JVTLibCallDecodeAndDrawPictureDVD(
        f->frameNumber, g->nalLayout, f->compressedSize, &f->playbackHint, g->compressedCopy, lib, g->usage);
    ReleaseLoneField(g, f->frameNumber);
    return status;
}

}  // namespace

// ---- Small members ------------------------------------------------------------------------------------

VYStatus Version(JVTDecoGlobals*) {
    return static_cast<VYStatus>(kH264DecompressorVersion);
}

VYStatus Target(JVTDecoGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus GetCodecInfo(JVTDecoGlobals* g, CodecInfo* info) {
    return GetCodecInfoResource(g->self, kH264CodecInfoID, info);
}

// The data need not be a block of the memory manager: the buffer's size stands for the frame.
VYStatus GetCompressedImageSize(JVTDecoGlobals*, ImageDescriptionHandle, Ptr data, int32_t bufferSize,
                                       ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    *dataSize = DataPresent(data) && bufferSize > 0 ? bufferSize : 0;
    return kErrNone;
}

VYStatus GetSourceDataGammaLevel(JVTDecoGlobals* g, Fixed* level) {
    if (level == nullptr) return kErrParam;
    *level = g->sourceGammaLevel;
    return kErrNone;
}

VYStatus RequestGammaLevel(JVTDecoGlobals* g, Fixed source, Fixed destination, int32_t* canMatch) {
    // Each request says anew whether the pictures are converted: a later one for a BT.709 destination
    // draws them as they are.
    g->convert709To601 = source == kGamma709 && destination != kGamma709 ? 1 : 0;
    if (source == kGamma709) source = kGamma22;
    if (destination == kGamma709) destination = kGamma22;
    int64_t ratio = destination != 0 ? (int64_t{source} << 16) / destination : 0x10000;
    g->gammaRatio = static_cast<Fixed>(std::clamp<int64_t>(ratio, 0x4000, 0x40000));
    if (canMatch != nullptr) *canMatch = 1;
    return kErrNone;
}

VYStatus Initialize(JVTDecoGlobals*, BaseCodecCapabilities* caps) {
    if (caps == nullptr) return kErrParam;
    caps->frameStorageSize = kH264FrameRecordSize;
    caps->canQueue = 1;
    caps->drawsIntoPoolBuffers = 1;
    caps->decodesOutOfOrder = 1;
    caps->handlesBackwardsDifferences = 1;
    caps->decodeBandForAllFrames = 0;
    caps->drawsInDecodeOrder = 1;
    // Every draw is finished through draw-complete when the frame has a completion: a draw that puts
    // nothing in the destination (the first field of a pair carried in two samples) says so.
    caps->callsDrawBandComplete = 1;
    if (caps->recordSize > 26) caps->decodeSmoothing = 1;
    return kErrNone;
}

VYStatus SeqAndPicParamSetFromImageDescExt(ImageDescriptionHandle desc, int32_t* nalLayout, uint8_t* spsBytes,
                                        uint32_t* spsLengths, int32_t* spsCount, uint8_t* ppsBytes,
                                        uint32_t* ppsLengths, int32_t* ppsCount,
                                        h264::VideoOverview* overview) {
    if (nalLayout == nullptr || spsBytes == nullptr || ppsBytes == nullptr) return kErrMemFull;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(desc, &fields)) return err;
    Handle avcC = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(desc, &avcC, FourCC("avcC"), 1)) return err;
    int32_t lengthSize = 0;
    HLock(avcC);
    const int status = h264::JVTLibCompDecodeAVCDecoderConfigurationRecord(
        reinterpret_cast<const uint8_t*>(*avcC), static_cast<int32_t>(GetHandleSize(avcC)), &lengthSize,
        spsBytes, spsLengths, spsCount, ppsBytes, ppsLengths, ppsCount, overview);
    DisposeHandle(avcC);
    if (status != 0) return static_cast<VYStatus>(status);
    switch (lengthSize) {
        case 1:
            *nalLayout = h264::kNALULayoutLength1;
            break;
        case 2:
            *nalLayout = h264::kNALULayoutLength2;
            break;
        case 4:
            *nalLayout = h264::kNALULayoutLength4;
            break;
        default:
            return kErrH264Invalid;
    }
    if (fields.cType == kH264StartCodeCodecType) *nalLayout = h264::kNALULayoutStartCodes;
    return kErrNone;
}

VYStatus IsImageDescriptionEquivalent(JVTDecoGlobals* g, ImageDescriptionHandle newDesc,
                                             Boolean* equivalent) {
    if (equivalent != nullptr) *equivalent = 0;
    if (g == nullptr || equivalent == nullptr || newDesc == nullptr ||
        g->currentImageDescription == nullptr || *newDesc == nullptr ||
        *g->currentImageDescription == nullptr)
        return kErrParam;
    ImageDescriptionFields a{}, b{};
    if (GetImageDescriptionFields(newDesc, &a) != kErrNone ||
        GetImageDescriptionFields(g->currentImageDescription, &b))
        return kErrNone;
    const bool sameSize = a.width == b.width && a.height == b.height;
    // The complexity extension: both or neither (the levels are not compared).
    bool complexity = false;
    {
        Handle ha = nullptr, hb = nullptr;
        const VYStatus ea = GetImageDescriptionExtension(newDesc, &ha, FourCC("uuid"), 1);
        const VYStatus eb = GetImageDescriptionExtension(g->currentImageDescription, &hb, FourCC("uuid"), 1);
        auto isLevel = [](Handle h) {
            return h != nullptr && GetHandleSize(h) >= 16 && std::memcmp(*h, kComplexityLevelUUID, 16) == 0;
        };
        const bool missingA = ea == kErrAtomNotFound, missingB = eb == kErrAtomNotFound;
        if ((ea == kErrNone || missingA) && (eb == kErrNone || missingB)) {
            if (missingA && missingB)
                complexity = true;
            else if (!missingA && !missingB)
                complexity = isLevel(ha) == isLevel(hb);
        }
        DisposeHandle(ha);
        DisposeHandle(hb);
    }
    bool sets = false;
    {
        auto x = std::make_unique<DescriptionSets>(), y = std::make_unique<DescriptionSets>();
        if (SeqAndPicParamSetFromImageDescExt(newDesc, &x->nalLayout, x->sps, x->spsLengths, &x->spsCount,
                                              x->pps, x->ppsLengths, &x->ppsCount, nullptr) == kErrNone &&
            SeqAndPicParamSetFromImageDescExt(g->currentImageDescription, &y->nalLayout, y->sps,
                                              y->spsLengths, &y->spsCount, y->pps, y->ppsLengths,
                                              &y->ppsCount, nullptr) == kErrNone) {
            auto same = [](const uint8_t* p, const uint32_t* pl, int32_t pn, const uint8_t* q,
                           const uint32_t* ql, int32_t qn) {
                if (pn != qn) return false;
                size_t at = 0;
                for (int32_t i = 0; i < pn; ++i) {
                    if (pl[i] != ql[i] || std::memcmp(p + at, q + at, pl[i]) != 0) return false;
                    at += pl[i];
                }
                return true;
            };
            sets = same(x->sps, x->spsLengths, x->spsCount, y->sps, y->spsLengths, y->spsCount) &&
                   same(x->pps, x->ppsLengths, x->ppsCount, y->pps, y->ppsLengths, y->ppsCount);
        }
    }
    *equivalent = sameSize && complexity && sets ? 1 : 0;
    return kErrNone;
}

// ---- Preflight -----------------------------------------------------------------------------------------

VYStatus Preflight(JVTDecoGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    if (g->wantedPixelTypes == nullptr) {
        g->wantedPixelTypes = NewHandleClear(16);
        if (g->wantedPixelTypes == nullptr) return kErrMemFull;
    }
    // '2vuy' first, then the planes themselves ('y420').
    auto* types = reinterpret_cast<OSType*>(*g->wantedPixelTypes);
    types[0] = k2vuy;
    types[1] = kY420;
    types[2] = 0;
    CodecCapabilities* caps = p->capabilities;
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->wantedPixelTypes);
    if (caps != nullptr) caps->wantedPixelSize = 0;

    Handle avcC = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(p->imageDescription, &avcC, FourCC("avcC"), 1)) return err;
    const unsigned char key[] = "\013decodeAlpha";
    const unsigned char yes[] = "\003yes";
    uint32_t alpha = static_cast<uint32_t>(h264::CheckMediaKeyState(key, yes));
    auto sets = std::make_unique<DescriptionSets>();
    int32_t lengthSize = 0;
    HLock(avcC);
    const int status = h264::JVTLibCompDecodeAVCDecoderConfigurationRecordAndCheckIfAlphaPresent(
        reinterpret_cast<const uint8_t*>(*avcC), static_cast<int32_t>(GetHandleSize(avcC)), &lengthSize,
        sets->sps, sets->spsLengths, &sets->spsCount, sets->pps, sets->ppsLengths, &sets->ppsCount,
        &sets->overview, &alpha);
    DisposeHandle(avcC);
    if (status != 0) return FrameStatus(status);
    g->alphaMode = alpha == 1 || alpha == 3 ? static_cast<uint8_t>(alpha) : 0;
    const h264::VideoOverview& o = sets->overview;
    g->width = o.width;
    g->height = o.height;
    g->fullRange = o.fullRange;
    if (g->alphaMode) {
        p->wantedDestinationPixelTypes = nullptr;
        if (caps != nullptr) caps->wantedPixelSize = 32;
    }
    // What the description's colour atom leaves unsaid (the matrix without an atom, the range without an
    // 'nclx') comes from the stream's sequence parameter set, and is kept on the description, so that what
    // draws the pictures later knows their matrix and range.
    const ImageDescriptionColour atom = ICMImageDescriptionColour(p->imageDescription);
    ImageDescriptionColour colour = atom;
    if (!atom.tagged && o.colourDescriptionPresent) {
        colour.tagged = true;
        colour.primaries = static_cast<uint16_t>(o.colourPrimaries);
        colour.transferFunction = static_cast<uint16_t>(o.transferCharacteristics);
        colour.matrix = static_cast<uint16_t>(o.matrixCoefficients);
    }
    if (!atom.rangeTagged && o.fullRange) {
        colour.tagged = colour.rangeTagged = colour.fullRange = true;
    }
    if (colour.tagged != atom.tagged || colour.fullRange != atom.fullRange)
        ICMImageDescriptionSetColour(p->imageDescription, colour);
    g->sourceGammaLevel =
        ICMColourIsBT709(ICMImageDescriptionColour(p->imageDescription), o.height) ? kGamma709 : kGamma22;
    // The pictures are drawn cropped, from the destination's first pixel: no buffer of the coded size is
    // asked for (the host would draw every frame through one and its transfer codec).
    ImageDescriptionFields f{};
    GetImageDescriptionFields(p->imageDescription, &f);
    if (caps != nullptr) {
        caps->flags = o.cropTop == 0 && o.cropLeft == 0 ? 0x12000 : 0x812000;
        caps->extendWidth = static_cast<int16_t>(g->width - f.width);
        caps->extendHeight = static_cast<int16_t>(g->height - f.height);
        caps->bandMin = caps->bandInc = static_cast<int16_t>(g->height);
    }
    g->complexityLevel = ComplexityLevel(p->imageDescription);
    h264::jvtDisposePTR(g->argbStaging);
    g->argbStaging = nullptr;
    g->argbStagingBytes = 0;
    return kErrNone;
}

// ---- Frames --------------------------------------------------------------------------------------------

VYStatus GetAllCompressedData(BaseCodecBandRecord* band, const H264FrameRecord* f, uint8_t** buffer,
                           int64_t* capacity) {
    const int64_t size = f->compressedSize;
    if (size < 1) return kErrNone;
    if (size > kH264MaxFrameBytes) return kErrMemFull;
    if (*buffer == nullptr || *capacity < size) {
        h264::jvtDisposePTR(*buffer);
        *buffer = nullptr;
        *capacity = 0;
        const int64_t want = std::min<int64_t>(5 * size, kH264MaxFrameBytes);
        *buffer = static_cast<uint8_t*>(h264::jvtNewPtr(static_cast<UInt32>(want)));
        if (*buffer == nullptr) return kErrMemFull;
        *capacity = want;
    }
    ICMDataProcRecord& proc = band->dataProcRecord;
    if (proc.dataProc == nullptr) {
        if (!DataPresent(band->codecData)) return kErrCodecBadData;
        std::memcpy(*buffer, band->codecData, static_cast<size_t>(size));
        return kErrNone;
    }
    Ptr from = band->codecData;
    int64_t done = 0, loaded = 0;
    int pieces = 0;
    while (done < size) {
        if (loaded < 16384) {
            const VYStatus err = proc.dataProc(&from, kDataStep, proc.dataRefCon);
            if (err != kErrNone && err != kErrEndOfData) return err;
            if (!DataPresent(from)) return kErrCodecBadData;
            loaded = kDataStep;
        }
        const int64_t step = std::min<int64_t>({loaded, size - done, kDataStep});
        std::memcpy(*buffer + done, from, static_cast<size_t>(step));
        from += step;
        done += step;
        loaded -= step;
        ++pieces;
    }
    if (pieces > 1) {
        VYStatus err = proc.dataProc(&from, 0, proc.dataRefCon);
        if (err != kErrNone && err != kErrEndOfData) return err;
        err = proc.dataProc(nullptr, -static_cast<int32_t>(done), proc.dataRefCon);
        if (err != kErrNone && err != kErrEndOfData) return err;
        Ptr at = band->codecData;
        err = proc.dataProc(&at, kDataStep, proc.dataRefCon);
        if (err != kErrNone && err != kErrEndOfData) return err;
        band->codecData = at;
    }
    return kErrNone;
}

VYStatus BeginBand(JVTDecoGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                          uint32_t flags, bool vector) {
    H264FrameRecord* f = FrameOf(band);
    if (p == nullptr || f == nullptr) return kErrParam;
    // The host's frame-time flag 0x2 says the frame needs no decode of its own; it does not say that the
    // library holds the frame already, so a frame starts undecoded unless it is one this instance decoded
    // ahead and did not draw (below).
    f->decoded = 0;
    f->notDisplayable = (flags & 1) != 0 ? 1 : 0;
    f->rate = p->frameTime != nullptr && p->frameTime->rate != 0 ? p->frameTime->rate : 0x10000;
    f->drawn = 0;
    f->failed = 0;
    f->status = kErrNone;
    f->pushed = f->decodeBandRan = f->awaitsSecondField = 0;
    if ((p->conditionFlags & kCodecConditionNewDestination) && g->gammaRatio != 0x10000) BuildGammaTable(g);
    if (VYStatus err = EnsureLibrary(g, p, vector)) return err;
    g->dstPixFormat = p->dstPixMap.pixelFormat != 0 ? p->dstPixMap.pixelFormat
                                                    : static_cast<OSType>(p->dstPixMap.pixelSize);
    g->currentImageDescription = p->imageDescription;
    // The frame's size: the buffer's when the frame is in memory (a description's data size may be a
    // stale one of another frame), the description's when a data-loading procedure brings the bytes.
    ImageDescriptionFields fields{};
    GetImageDescriptionFields(p->imageDescription, &fields);
    f->compressedSize =
        p->dataProcRecord.dataProc != nullptr && fields.dataSize > 0 ? fields.dataSize : p->bufferSize;
    f->frameNumber = p->frameNumber;
    f->frameOptions = p->frameOptions;
    {
        // A frame in memory is classified where it lies (the classification only reads it); one that a
        // data-loading procedure brings is gathered first.
        uint8_t* scratch = nullptr;
        int64_t capacity = 0;
        VYStatus err = kErrNone;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(band->codecData);
        if (band->dataProcRecord.dataProc != nullptr || !DataPresent(bytes)) {
            err = GetAllCompressedData(band, f, &scratch, &capacity);
            bytes = scratch;
        }
        if (err == kErrNone) {
            int32_t isIdr = 0, refIdc = 0;
            std::lock_guard<std::mutex> hold(g->libraryLock);
            err = static_cast<VYStatus>(h264::JVTLibDecoCheckFrameType(
                h264::GlobGetWidthInMBs(g->library), h264::GlobGetPictHeightInMBs(g->library), g->nalLayout,
                f->compressedSize, bytes, &isIdr, &refIdc));
            if (err == kErrNone) {
                f->frameType = isIdr         ? kCodecFrameTypeKey
                               : refIdc != 0 ? kCodecFrameTypeDifference
                                             : kCodecFrameTypeDroppableDifference;
                band->frameType = f->frameType;
            }
        }
        h264::jvtDisposePTR(scratch);
        if (err != kErrNone) return Fail(f, err == kErrH264Invalid ? kErrCodecBadData : err);
    }
    ReinstateDecodedAhead(g, p, f);
    h264::JVTLibDecoDefaultPlaybackHint(&f->playbackHint);
    if (p->accuracy <= 0x2FF) f->playbackHint.fullQuality = 0;
    // A 32-bit destination is drawn through the staging picture: the alpha path's, and a pool's buffers,
    // whose format the host takes for the destination's whatever the formats offered.
    if (g->dstPixFormat == 32 && g->argbStaging == nullptr) {
        const int64_t bytes = int64_t{g->width} * g->height * 3;
        g->argbStaging = bytes > 0 && bytes < kH264MaxFrameBytes
                             ? static_cast<uint8_t*>(h264::jvtNewPtrClear(static_cast<UInt32>(bytes)))
                             : nullptr;
        if (g->argbStaging == nullptr) return kErrCodecUnsupportedSampling;
        g->argbStagingBytes = static_cast<int32_t>(bytes);
    }
    return kErrNone;
}

// A frame that fails returns its status from every band call that follows (the frame's completion
// carries it); its picture is not drawn, so the destination keeps the last picture drawn into it.
VYStatus DecodeBand(JVTDecoGlobals* g, BaseCodecBandRecord* band, uint32_t) {
    H264FrameRecord* f = FrameOf(band);
    if (f == nullptr || g->library == nullptr) return kErrNone;
    if (f->failed) return f->status;
    // The copy is the instance's one staging buffer, which a draw on another thread fills too: it is
    // filled and decoded under the one lock.
    std::lock_guard<std::mutex> hold(g->libraryLock);
    // A frame two threads reach (one draining the queue while the lock is let go) is decoded once: a
    // second push of the same picture would take a reference place of its own.
    if (f->decoded) return kErrNone;
    f->decodeBandRan = 1;
    if (VYStatus err = GetAllCompressedData(band, f, &g->compressedCopy, &g->compressedCopyCapacity))
        return Fail(f, err);
    f->pushed = 1;
    if (VYStatus err = FrameStatus(Decode(g, band, f))) return Fail(f, err);
    f->decoded = 1;
    Statistics(g, f);
    return kErrNone;
}

namespace {

// Draws the frame's picture into the destination; *drawn says whether one went there.
VYStatus DrawFrame(JVTDecoGlobals* g, BaseCodecBandRecord* band, H264FrameRecord* f, bool* drawn) {
    *drawn = false;
    if (f == nullptr || g->library == nullptr) return kErrNone;
    if (f->failed) return f->status;
    const bool alpha = g->alphaMode != 0;
    // 32-bit ARGB: the picture goes to the staging picture as '2vuy' and is converted from there.
    const bool staged = g->dstPixFormat == 32 && g->argbStaging != nullptr;
    if (alpha ? !staged : !staged && g->dstPixFormat != k2vuy && g->dstPixFormat != kY420)
        return kErrCodecBadColorSpace;
    h264::PixelData pd{}, alphaPd{};
    if (staged) {
        pd.destination = g->argbStaging;
        pd.rowBytes = 2 * g->width;
        pd.pixelFormat = h264::kPixelFormat2vuy;
    }
    if (alpha) {
        alphaPd.destination = g->argbStaging + static_cast<size_t>(2 * g->width) * g->height;
        alphaPd.rowBytes = g->width;
        alphaPd.pixelFormat = h264::kPixelFormat2vuy;
    } else if (!staged) {
        pd.destination = reinterpret_cast<uint8_t*>(band->baseAddr);
        pd.rowBytes = band->rowBytes;
        pd.pixelFormat = g->dstPixFormat;
    }
    if (pd.destination == nullptr) return kErrNone;
    // The destination's extent (the host sizes it by the description, the picture's size comes from the
    // stream): a pool buffer's size, else the band's rectangle; none known, the picture's.
    int32_t rows = band->destRect.bottom - band->destRect.top;
    int32_t columns = band->destRect.right - band->destRect.left;
    if (band->destBuffer != nullptr && FWBufferIsPixelBuffer(band->destBuffer)) {
        columns = static_cast<int32_t>(FWPixelBufferGetWidth(band->destBuffer));
        rows = static_cast<int32_t>(FWPixelBufferGetHeight(band->destBuffer));
    }
    if (rows <= 0 || columns <= 0) rows = columns = 0;
    if (!staged) {
        pd.destinationWidth = columns;
        pd.destinationHeight = rows;
    }
    if (g->cpuSpeedMHz == 777) MeasureProcessor(g);
    const uint8_t* gamma = g->gammaRatio != 0x10000 ? g->lumaGammaTable : nullptr;
    // ARGB is drawn from a staging picture kept in the source's own colour, with the source's matrix.
    const int32_t to601 = staged ? 0 : g->convert709To601;
    int32_t got = 0;
    {
        std::lock_guard<std::mutex> hold(g->libraryLock);
        h264::InstanceDecoStruct* lib = g->library;
        pd.forceConversion = 1;
        int status = 0;
        if (f->decoded) {
            status = alpha ? h264::JVTLibDecoPullDecodedFrameWithAlpha(
                                 lib, f->frameNumber, f->frameNumber > 0, &pd, &alphaPd, alphaPd.rowBytes,
                                 &got, g->usage, gamma, to601, g->alphaMode)
                           : h264::JVTLibDecoPullDecodedFrame(lib, f->frameNumber, f->frameNumber > 0, &pd,
                                                              &got, g->usage, gamma, to601, 1);
        } else {
            if (VYStatus err = GetAllCompressedData(band, f, &g->compressedCopy, &g->compressedCopyCapacity))
                return Fail(f, err);
            if (f->compressedSize <= 0) return Fail(f, kErrCodecBadData);
            if (band->deadline > 0) f->playbackHint.deadline = band->deadline;
            f->playbackHint.rate = f->rate;
            f->pushed = 1;
            if (alpha) {
                status = h264::JVTLibDecodeAndDrawPictureWithAlpha(
                    f->frameNumber, g->nalLayout, f->compressedSize, &f->playbackHint, g->compressedCopy, lib,
                    &pd, &alphaPd, &got, 1, g->usage, gamma, to601);
            } else if (h264::JVTLibDecoIsFrameOnlyPic(lib)) {
                status = h264::JVTLibDecodeAndDrawPicture(f->frameNumber, g->nalLayout, f->compressedSize,
                                                          &f->playbackHint, g->compressedCopy, lib, &pd, &got,
                                                          1, g->usage, gamma, to601);
            } else {
                status = h264::JVTLibCallDecodeAndDrawPictureDVD(f->frameNumber, g->nalLayout,
                                                                 f->compressedSize, &f->playbackHint,
                                                                 g->compressedCopy, lib, g->usage);
                ReleaseLoneField(g, f->frameNumber);
                if (status == 0)
                    status = h264::JVTLibDecoPullDecodedFrame(lib, f->frameNumber, f->frameNumber > 0, &pd,
                                                              &got, g->usage, gamma, to601, 1);
            }
            if (status == 0) {
                f->decoded = 1;
                Statistics(g, f);
            }
        }
        if (VYStatus err = FrameStatus(status)) return Fail(f, err);
        if (!got) {
            f->awaitsSecondField =
                h264::JVTLibDecoIsFrameOnlyPic(lib)
                    ? 0
                    : static_cast<uint8_t>(h264::JVTLibDecoAwaitsSecondField(lib, f->frameNumber));
            return kErrNone;
        }
        if (rows == 0) rows = pd.visibleHeight, columns = pd.visibleWidth;
        // The staging picture is the instance's one buffer, which a draw on another thread fills
        // too: it goes into the destination before the lock is let go.
        if (staged)
            StagingToARGB(g, g->argbStaging, alpha, reinterpret_cast<uint8_t*>(band->baseAddr), band->rowBytes,
                          std::min(pd.visibleWidth, columns), pd.visibleHeight, rows);
    }
    f->drawn = 1;
    *drawn = true;
    if (!staged && g->dstPixFormat == k2vuy) FixRightEdge(pd.destination, pd.rowBytes, rows, pd);
    return kErrNone;
}

}  // namespace

VYStatus DrawBand(JVTDecoGlobals* g, BaseCodecBandRecord* band) {
    H264FrameRecord* f = FrameOf(band);
    // Decoded with the draw unless DecodeBand decoded it ahead, as the codec base counts it.
    const bool decodedWithDraw = f != nullptr && !f->decodeBandRan && !f->failed;
    bool drawn = false;
    const VYStatus status = DrawFrame(g, band, f, &drawn);
    if (band->drawBandCompleteProc != nullptr)
        band->drawBandCompleteProc(
            band->drawBandCompleteRefCon, status,
            (drawn ? 0 : kBaseCodecDrawNotDrawn) | (decodedWithDraw ? kBaseCodecDrawDecoded : 0));
    return status;
}

VYStatus EndBand(JVTDecoGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t) {
    H264FrameRecord* f = FrameOf(band);
    if (f == nullptr || g->library == nullptr || (!f->decoded && !f->pushed) || f->drawn) return kErrNone;
    // Decoded but never drawn (decoded ahead, dropped, flushed, or failed): the library lets the
    // picture go; a reference stays in it while the stream keeps it, so a frame decoded ahead can still
    // be drawn by its number when the host hands it over to be shown. The first field of a pair whose
    // second field the next sample brings stays for that sample.
    std::lock_guard<std::mutex> hold(g->libraryLock);
    if (f->notDisplayable && result == kErrNone && f->frameNumber > 0 && !f->failed) {
        // A frame-only stream's picture stays in the library undrawn until it is drawn or forgotten (a
        // picture no later one refers to would be recycled by the next push once let go).
        const bool hold = g->alphaMode == 0 && h264::JVTLibDecoIsFrameOnlyPic(g->library) != 0;
        KeepUndrawn(g, f->frameNumber, hold);
        if (hold) {
            f->decoded = 0;
            return kErrNone;
        }
    }
    if (f->frameNumber > 0 && !f->failed && !h264::JVTLibDecoIsFrameOnlyPic(g->library) &&
        (f->awaitsSecondField || h264::JVTLibDecoAwaitsSecondField(g->library, f->frameNumber))) {
        g->loneField = f->frameNumber;
        f->decoded = 0;
        return kErrNone;
    }
    Release(g, f->frameNumber);
    f->decoded = 0;
    return kErrNone;
}

VYStatus LibDecoDispose(h264::InstanceDecoStruct* library) {
    h264::JVTLibDecoDispose(library);
    return kErrNone;
}

unsigned SetDecodeThreads(unsigned threads) {
    return gDecodeThreads.exchange(std::min(threads, 64u));
}

unsigned DecodeThreads() {
    return gDecodeThreads.load();
}

}  // namespace jvt
