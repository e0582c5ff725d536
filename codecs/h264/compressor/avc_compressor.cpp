// The H.264 compressor: selector table, codec information, registration, settings and properties, and
// the compression-sequence path over the encoder library.
#include "codecs/h264/compressor/avc_compressor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "codecs/common/codec_info_resource.h"
#include "codecs/common/codec_settings.h"
#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/multipass/pass_calls.h"
#include "codecs/h264/encoder/multipass/pass_control.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using namespace h264;

constexpr OSType kClassH264 = FourCC("h264");
constexpr OSType kClassAVC1 = FourCC("avc1");
constexpr OSType kLong = FourCC("long");
constexpr OSType kSettingsRoot = FourCC("sean");
constexpr OSType k2vuy = FourCC("2vuy");
// The library's frame-type hint that asks for an IDR picture.
constexpr uint32_t kIDRRequest = 1;
// A difference frame's similarity (any non-zero value marks it as not a key frame).
constexpr Fixed kDifferenceSimilarity = 128 << 16;

// The option text's tokens, split on white space (no quoting, no expansion).
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// The scenario letter of the parser's "-101" option for a usage number, 0 for none.
char UsageLetter(int32_t usage) {
    switch (usage) {
        case 1: return kConferencingScenarioLetter;
        case 2: return 'b';
        case 3: return 'c';
        case 4: return 's';
        case 5: return 'm';
        default: return 0;
    }
}

bool ValidProfile(int32_t profile) {
    switch (profile) {
        case 0: case 66: case 77: case 88: case 100: return true;
        default: return false;
    }
}

bool ValidUsage(int32_t usage) {
    return usage == -1 || (usage >= 0 && usage <= 5);
}

// One row of 32-bit ARGB pixels into '2vuy' groups by the host's integer video-range conversion of
// the picture's matrix (BT.601 or BT.709): Y' per pixel, Cb and Cr from each pair's sums. A last
// pixel of an odd row is taken twice.
void ARGBRowTo2vuy(const uint8_t* src, uint8_t* dst, int32_t width, bool bt709) {
    // Luma, Cb and Cr weights of R, G and B in 1/256 (each chroma row sums to 0).
    static constexpr int kBT601[3][3] = {{65, 129, 25}, {-37, -74, 112}, {112, -94, -18}};
    static constexpr int kBT709[3][3] = {{47, 157, 16}, {-26, -86, 112}, {112, -102, -10}};
    const int(&m)[3][3] = bt709 ? kBT709 : kBT601;
    for (int32_t x = 0; x < width; x += 2, src += 8, dst += 4) {
        const uint8_t* second = x + 1 < width ? src + 4 : src;
        const int r0 = src[1], g0 = src[2], b0 = src[3], r1 = second[1], g1 = second[2], b1 = second[3];
        dst[0] = static_cast<uint8_t>(
            (m[1][0] * (r0 + r1) + m[1][1] * (g0 + g1) + m[1][2] * (b0 + b1) + 65536) >> 9);
        dst[1] = static_cast<uint8_t>((m[0][0] * r0 + m[0][1] * g0 + m[0][2] * b0 + 4096) >> 8);
        dst[2] = static_cast<uint8_t>(
            (m[2][0] * (r0 + r1) + m[2][1] * (g0 + g1) + m[2][2] * (b0 + b1) + 65536) >> 9);
        dst[3] = static_cast<uint8_t>((m[0][0] * r1 + m[0][1] * g1 + m[0][2] * b1 + 4096) >> 8);
    }
}

// Whether the encoder's pictures take the BT.709 matrix: the one its colour fields name, else by the
// picture's height, as a decoder of the stream reads it (untagged SD BT.601, HD BT.709).
bool CodesBT709(const JVTLibCompParams& p) {
    ImageDescriptionColour colour;
    colour.tagged = p.colourPrimaries != 2 || p.transferCharacteristics != 2 || p.matrixCoefficients != 2;
    colour.matrix = static_cast<uint16_t>(p.matrixCoefficients <= 0xFFFF ? p.matrixCoefficients : 2);
    return ICMColourIsBT709(colour, p.height);
}

// Pictures converted here from ARGB carry the matrix the conversion used, so that a decoder that
// takes untagged pictures otherwise (BT.601 at every size, as some do) converts them back the same.
void TagConvertedMatrix(JVTLibCompParams* p) {
    if (p->colourPrimaries == 2 && p->transferCharacteristics == 2 && p->matrixCoefficients == 2)
        p->matrixCoefficients = CodesBT709(*p) ? 1 : 6;
}

void ReleaseSequence(AVCCompressorGlobals* g) {
    JVTLibCompDispose(g->encoder);
    g->encoder = nullptr;
    delete g->params;
    g->params = nullptr;
    JVTLibCompDispose(g->alphaEncoder);
    g->alphaEncoder = nullptr;
    delete g->alphaParams;
    g->alphaParams = nullptr;
    if (g->alphaPlane) DisposePtr(reinterpret_cast<Ptr>(g->alphaPlane));
    g->alphaPlane = nullptr;
    if (g->alphaCoded) DisposePtr(reinterpret_cast<Ptr>(g->alphaCoded));
    g->alphaCoded = nullptr;
    g->alphaCapacity = 0;
    g->session = nullptr;
    g->flushed = false;
    g->allKeys = false;
    g->passes = false;
    g->passType = 0;
    g->given.clear();
    ICMMultiPassStorageRelease(g->storage);
    g->storage = nullptr;
    if (g->coded) DisposePtr(reinterpret_cast<Ptr>(g->coded));
    g->coded = nullptr;
    if (g->picture) DisposePtr(reinterpret_cast<Ptr>(g->picture));
    g->picture = nullptr;
    g->codedCapacity = 0;
    g->width = g->height = 0;
}

VYStatus LibraryStatus(int status) {
    if (status == 0) return kErrNone;
    if (status == -108) return kErrMemFull;
    if (status == -50 || status == -1) return kErrParam;
    return static_cast<VYStatus>(status < 0 ? status : kErrCodecBadData);
}

VYStatus AVC_COpen(AVCCompressorGlobals*, ComponentInstance self) {
    if (GetComponentInstanceStorage(self) != nullptr) return kErrNone;
    AVCCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    return kErrNone;
}

VYStatus AVC_CClose(AVCCompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        ReleaseSequence(g);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus AVC_CVersion(AVCCompressorGlobals*) {
    return static_cast<VYStatus>(kAVCCompressorVersion);
}

VYStatus AVC_CTarget(AVCCompressorGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus AVC_CGetCodecInfo(AVCCompressorGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return GetCodecInfoResource(g->self, kAVCCompressorInfoID, info);
}

VYStatus AVC_CGetCompressionTime(AVCCompressorGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ*,
                                 CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    if (temporalQuality != nullptr) *temporalQuality = kCodecNormalQuality;
    return kErrNone;
}

bool SizeOf(const Rect* rect, int32_t* width, int32_t* height) {
    if (rect == nullptr) return false;
    *width = static_cast<int32_t>(rect->right) - rect->left;
    *height = static_cast<int32_t>(rect->bottom) - rect->top;
    return *width >= 1 && *height >= 1 && *width <= 8192 && *height <= 8192;
}

// The size a picture is coded at: 4:2:0 crops in pairs of samples and lines, so an odd side is coded one
// longer, its last column or row repeated (the frame crop takes off the rest of the macroblock padding).
int32_t CodedSide(int32_t side) {
    return (side + 1) & ~1;
}

// The source picture as the library reads it: '2vuy' in place where it has the coded size's rows, else
// copied (or converted from 32-bit ARGB with the stream's matrix) into the instance's picture, an odd
// last row repeated.
void SourcePicture(AVCCompressorGlobals* g, const uint8_t* source, int32_t rowBytes, bool yuv,
                   JVTLibCompPixelData* pixels) {
    const int32_t codedWidth = CodedSide(g->width), codedHeight = CodedSide(g->height);
    pixels->pixelFormat = kPixelFormat2vuy;
    pixels->width = codedWidth;
    pixels->height = codedHeight;
    if (yuv && codedHeight == g->height) {
        pixels->baseAddress = const_cast<uint8_t*>(source);
        pixels->rowBytes = rowBytes;
        return;
    }
    const bool bt709 = CodesBT709(*JVTLibCompGetParams(g->encoder));
    for (int32_t y = 0; y < g->height; ++y) {
        const uint8_t* row = source + static_cast<ptrdiff_t>(rowBytes) * y;
        uint8_t* out = g->picture + static_cast<ptrdiff_t>(g->pictureRowBytes) * y;
        if (yuv)
            std::memcpy(out, row, static_cast<size_t>(codedWidth) * 2);
        else
            ARGBRowTo2vuy(row, out, g->width, bt709);
    }
    if (codedHeight != g->height)
        std::memcpy(g->picture + static_cast<ptrdiff_t>(g->pictureRowBytes) * g->height,
                    g->picture + static_cast<ptrdiff_t>(g->pictureRowBytes) * (g->height - 1),
                    static_cast<size_t>(g->pictureRowBytes));
    pixels->baseAddress = g->picture;
    pixels->rowBytes = g->pictureRowBytes;
}

// The largest access unit of an encoder made for the picture (one is made and disposed to ask it).
VYStatus AVC_CGetMaxCompressionSize(AVCCompressorGlobals* g, PixMapHandle, const Rect* rect, int16_t, CodecQ quality,
                                    int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = 0;
    int32_t width = 0, height = 0;
    if (!SizeOf(rect, &width, &height)) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    JVTLibCompParams params{};
    if (VYStatus err = AVCCompressorParams(*g, CodedSide(width), CodedSide(height), quality, &params))
        return err;
    JVTLibCompGlobalsStruct* probe = nullptr;
    const int status = JVTLibCompNew(1, &params, &probe);
    const uint32_t most = status == 0 && probe != nullptr ? JVTLibCompGetMaxAccessUnitSize(probe) : 0;
    JVTLibCompDispose(probe);
    if (status != 0) return LibraryStatus(status);
    if (most == 0 || most > 0x7FFFFFFF) return kErrCodecBadData;
    *size = static_cast<int32_t>(most);
    return kErrNone;
}

VYStatus AVC_CBusy(AVCCompressorGlobals*, ImageSequence) {
    return 0;
}

// The 'avcC' record of the encoder's SPS and PPS (fetched in start-code form) into the description;
// with alpha coding the record's alpha form, the SPS extension right after the SPS, and depth 32.
VYStatus AddConfiguration(JVTLibCompGlobalsStruct* encoder, ImageDescriptionHandle desc, bool alpha = false) {
    std::vector<uint8_t> sps(kAVCMaxSpsBytes * 2), ext(kAVCMaxSpsBytes), pps(kAVCPpsBufferBytes);
    uint32_t spsSize = static_cast<uint32_t>(sps.size()), extSize = static_cast<uint32_t>(ext.size()),
             ppsSize = static_cast<uint32_t>(pps.size());
    const int spsStatus = alpha ? JVTLibCompEncodeSPSandSPSextension(encoder, kJVTLayoutStartCode, &spsSize,
                                                                     sps.data(), &extSize, ext.data())
                                : JVTLibCompEncodeSPS(encoder, kJVTLayoutStartCode, &spsSize, sps.data());
    if (spsStatus != 0) return LibraryStatus(spsStatus);
    if (!alpha) extSize = 0;
    if (int status = JVTLibCompEncodePPS(encoder, kJVTLayoutStartCode, &ppsSize, pps.data()))
        return LibraryStatus(status);
    if (spsSize > sps.size() || extSize > ext.size() || ppsSize > pps.size()) return kErrCodecBadData;
    std::vector<uint8_t> record(11 + spsSize + extSize + ppsSize + 16);
    int32_t length = 0;
    const int written =
        alpha ? JVTLibCompEncodeAVCDecoderConfigurationRecordWhenAlphaIsPresent(
                    kJVTLayoutStartCode, sps.data(), static_cast<int32_t>(spsSize), ext.data(),
                    static_cast<int32_t>(extSize), pps.data(), static_cast<int32_t>(ppsSize), kJVTLayoutLength4,
                    record.data(), &length)
              : JVTLibCompEncodeAVCDecoderConfigurationRecord(kJVTLayoutStartCode, sps.data(),
                                                              static_cast<int32_t>(spsSize), pps.data(),
                                                              static_cast<int32_t>(ppsSize), kJVTLayoutLength4,
                                                              record.data(), &length);
    if (written != 0 || length <= 0 || static_cast<size_t>(length) > record.size()) return kErrCodecBadData;
    if (alpha) {
        if (VYStatus err = ImageDescriptionValidate(desc)) return err;
        StoreBE16(*desc + kIDDepth, 32);
    }
    return SetDataToImageDescExt(record.data(), length, FourCC("avcC"), true, desc);
}

// The sample aspect ratio of an aspect_ratio_idc (255: the encoder's own pair); false when it says none.
bool SampleAspect(const JVTLibCompParams& p, uint32_t* h, uint32_t* v) {
    static constexpr uint16_t kRatios[17][2] = {{0, 0},    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                                {24, 11},  {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                                {64, 33},  {160, 99}, {4, 3},  {3, 2},   {2, 1}};
    if (p.aspectRatioIdc == 255) {
        *h = p.sarWidth;
        *v = p.sarHeight;
    } else if (p.aspectRatioIdc >= 1 && p.aspectRatioIdc <= 16) {
        *h = kRatios[p.aspectRatioIdc][0];
        *v = kRatios[p.aspectRatioIdc][1];
    } else {
        return false;
    }
    return *h != 0 && *v != 0;
}

// The description's 'pasp' and 'colr' ('nclc') from the encoder's aspect and colour fields; a 'pasp' the
// description already has (the session's) stays.
VYStatus AddPictureExtensions(const JVTLibCompParams& p, ImageDescriptionHandle desc) {
    ImageDescriptionPixelAspectRatio ratio{};
    if (SampleAspect(p, &ratio.hSpacing, &ratio.vSpacing) &&
        ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, FourCC("pasp"), sizeof ratio, &ratio,
                                       nullptr) != kErrNone) {
        SampleAspect(p, &ratio.hSpacing, &ratio.vSpacing);
        if (VYStatus err = ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("pasp"),
                                                          sizeof ratio, &ratio))
            return err;
    }
    // 2 is unspecified in both numberings: a description says nothing rather than that.
    if (p.colourPrimaries != 2 || p.transferCharacteristics != 2 || p.matrixCoefficients != 2) {
        if (p.colourPrimaries > 0xFFFF || p.transferCharacteristics > 0xFFFF || p.matrixCoefficients > 0xFFFF)
            return kErrParam;
        ImageDescriptionNCLCColor colour{FourCC("nclc"), static_cast<uint16_t>(p.colourPrimaries),
                                         static_cast<uint16_t>(p.transferCharacteristics),
                                         static_cast<uint16_t>(p.matrixCoefficients)};
        if (VYStatus err = ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("nclc"),
                                                          sizeof colour, &colour))
            return err;
    }
    return kErrNone;
}

VYStatus AVC_CPreCompress(AVCCompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const Rect rect{0, 0, f.height, f.width};
    int32_t width = 0, height = 0;
    if (!SizeOf(&rect, &width, &height)) return kErrCodecUnsupportedSampling;
    CodecCapabilities* caps = p->capabilities;
    // The library reads '2vuy' in place; other sources come as 32-bit ARGB and are converted here.
    if (p->srcPixMap.pixelFormat == k2vuy)
        p->wantedSourcePixelType = k2vuy;
    else
        caps->wantedPixelSize = 32;
    caps->flags = 0;
    caps->bandMin = caps->bandInc = static_cast<int16_t>(height);
    caps->extendWidth = caps->extendHeight = 0;
    caps->time = 0;

    std::lock_guard<std::mutex> hold(g->lock);
    ReleaseSequence(g);
    JVTLibCompParams params{};
    if (VYStatus err =
            AVCCompressorParams(*g, CodedSide(width), CodedSide(height), p->spatialQuality, &params))
        return err;
    if (p->srcPixMap.pixelFormat != k2vuy) TagConvertedMatrix(&params);
    if (int status = JVTLibCompNew(0, &params, &g->encoder)) {
        ReleaseSequence(g);
        return LibraryStatus(status);
    }
    g->width = width;
    g->height = height;
    g->frameNumber = 0;
    g->codedCapacity = JVTLibCompGetMaxAccessUnitSize(g->encoder);
    g->coded = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(g->codedCapacity)));
    g->pictureRowBytes = CodedSide(width) * 2;
    g->picture =
        reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(g->pictureRowBytes) * CodedSide(height)));
    if (g->coded == nullptr || g->picture == nullptr) {
        ReleaseSequence(g);
        return kErrMemFull;
    }
    VYStatus err = AddConfiguration(g->encoder, p->imageDescription);
    if (err == kErrNone) err = AddPictureExtensions(*JVTLibCompGetParams(g->encoder), p->imageDescription);
    if (err != kErrNone) {
        ReleaseSequence(g);
        return err;
    }
    return kErrNone;
}

VYStatus AVC_CBandCompress(AVCCompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->data == nullptr || p->bufferSize < 0) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->encoder == nullptr) return kErrParam;
    const PixMap& pm = p->srcPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int32_t width = static_cast<int32_t>(pm.bounds.right) - pm.bounds.left;
    const int32_t height = static_cast<int32_t>(pm.bounds.bottom) - pm.bounds.top;
    // The source must be the picture the sequence was made for, in full: the library reads it all.
    const bool yuv = pm.pixelFormat == k2vuy;
    if (pm.baseAddr == nullptr || width != g->width || height != g->height || (!yuv && pm.pixelSize != 32) ||
        rowBytes < (yuv ? CodedSide(width) * 2 : width * 4))
        return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc != nullptr) progress.progressProc(0, 0, progress.progressRefCon);
    JVTLibCompPixelData pixels{};
    SourcePicture(g, reinterpret_cast<const uint8_t*>(pm.baseAddr), rowBytes, yuv, &pixels);
    pixels.duration = 1;
    pixels.timeScale = 30;
    pixels.displayIndex = g->frameNumber;
    JVTLibCompDataRateParams control{};
    JVTLibCompDataRateParametersDefault(&control);
    control.frameNumber = g->frameNumber;
    // A key frame: the sequence's own (no temporal quality) or one the caller forces.
    const bool key = p->temporalQuality == 0 || (p->callerFlags & 0x80) != 0;
    control.frameTypeHint = key ? kIDRRequest : 0;
    uint32_t size = g->codedCapacity, metaSize = 0, pending = 0, idr = 0;
    FrameMetaData meta{};
    const int status = JVTLibCompEncodeFrame(g->encoder, &control, &pixels, kJVTLayoutLength4, &size, g->coded,
                                             &metaSize, &meta, nullptr, &pending, &idr, 0);
    VYStatus err = LibraryStatus(status);
    if (err == kErrNone && (size == 0 || size > g->codedCapacity)) err = kErrCodecBadData;
    if (err == kErrNone && size > static_cast<uint32_t>(p->bufferSize)) err = kErrParam;
    if (err == kErrNone) {
        std::memcpy(p->data, g->coded, size);
        ++g->frameNumber;
        p->similarity = idr != 0 ? 0 : kDifferenceSimilarity;
        if (ImageDescriptionValidate(p->imageDescription) == kErrNone)
            StoreBES32(*p->imageDescription + kIDDataSize, static_cast<int32_t>(size));
    }
    if (progress.progressProc != nullptr) progress.progressProc(2, 0, progress.progressRefCon);
    return err;
}

// --- Compression sessions ------------------------------------------------------------------------

// The session's options as the encoder takes them.
VYStatus SessionValuesOf(ICMCompressionSessionOptionsRef options, AVCSessionValues* v, CodecQ* quality) {
    *quality = kCodecNormalQuality;
    if (options == nullptr) return kErrNone;
    auto get = [&](OSType id, ByteCount size, void* value) {
        return ICMCompressionSessionOptionsGetProperty(options, kVYSessionOptionsClass, id, size,
                                                       value, nullptr);
    };
    CodecQ q = 0;
    if (get(kVYSessionOptionSpatialQuality, sizeof q, &q) == kErrNone && q != 0) *quality = q;
    get(kVYSessionOptionDataRate, sizeof v->averageDataRate, &v->averageDataRate);
    get(kVYSessionOptionKeyFrameRate, sizeof v->maxKeyFrameInterval,
        &v->maxKeyFrameInterval);
    get(kVYSessionOptionFrameRate, sizeof v->frameRate, &v->frameRate);
    get(kVYSessionOptionFrameCount, sizeof v->frameCount, &v->frameCount);
    ICMDataRateLimit limits[kVYRateLimitsMax]{};
    ByteCount used = 0;
    if (ICMCompressionSessionOptionsGetProperty(options, kVYSessionOptionsClass,
                                                kVYSessionOptionRateLimits, sizeof limits,
                                                limits, &used) == kErrNone) {
        const size_t count = used / sizeof(ICMDataRateLimit);
        // The library keeps at most eight; the first eight are its.
        for (size_t i = 0; i < count && i < kVYRateLimitsMax && v->dataRateLimits.size() < 8; ++i)
            v->dataRateLimits.emplace_back(limits[i].dataSize, limits[i].dataDuration);
    }
    ICMMultiPassStorageRef storage = nullptr;
    v->multiPass = get(kVYSessionOptionMultiPassStorage, sizeof storage, &storage) == kErrNone &&
                   storage != nullptr;
    v->storage = v->multiPass ? storage : nullptr;
    int32_t depth = 0;
    v->alpha = get(kVYSessionOptionDepth, sizeof depth, &depth) == kErrNone && depth == 32;
    v->temporal = ICMCompressionSessionOptionsGetAllowTemporalCompression(options);
    v->reordering = ICMCompressionSessionOptionsGetAllowFrameReordering(options);
    return kErrNone;
}

// A kept picture's record, as the pass that coded it stored it (the library asks for it while it
// codes, under the instance's lock).
int StoredRecord(void* refCon, uint32_t displayIndex, FrameMetaData* record) {
    auto* g = static_cast<AVCCompressorGlobals*>(refCon);
    BKDataRef data = nullptr;
    VYStatus err = VYMultiPassStorageCopyData(g->storage, displayIndex, kAVCStoredRecord, &data);
    if (err == kErrNone && BKDataGetLength(data) != static_cast<BKIndex>(sizeof record->bytes)) err = kErrCodecBadData;
    if (err == kErrNone) std::memcpy(record->bytes, BKDataGetBytePtr(data), sizeof record->bytes);
    BKRelease(data);
    return err;
}

// An encoder that codes in passes keeps its pictures in the session's storage, not in its frame cache.
VYStatus UseStorage(AVCCompressorGlobals* g) {
    if (g->encoder == nullptr || g->params == nullptr || g->params->multipassPasses <= 0) return kErrNone;
    if (g->storage == nullptr) return kErrParam;
    return LibraryStatus(JVTLibMultipassSetKeptRecordProc(g->encoder, &StoredRecord, g));
}

// A coded picture's record and units, kept by its display index for the passes after this one.
VYStatus StorePicture(AVCCompressorGlobals* g, uint32_t displayIndex, const FrameMetaData& meta, uint32_t size) {
    BKDataRef record = BKDataCreate(nullptr, meta.bytes, static_cast<BKIndex>(sizeof meta.bytes));
    BKDataRef units = BKDataCreate(nullptr, g->coded, static_cast<BKIndex>(size));
    VYStatus err = record != nullptr && units != nullptr ? kErrNone : kErrMemFull;
    if (err == kErrNone) err = VYMultiPassStorageSetData(g->storage, displayIndex, kAVCStoredUnits, units);
    if (err == kErrNone) err = VYMultiPassStorageSetData(g->storage, displayIndex, kAVCStoredRecord, record);
    BKRelease(record);
    BKRelease(units);
    return err;
}

// A kept picture's units into the access-unit buffer; their size.
VYStatus LoadUnits(AVCCompressorGlobals* g, uint32_t displayIndex, uint32_t* size) {
    BKDataRef units = nullptr;
    VYStatus err = VYMultiPassStorageCopyData(g->storage, displayIndex, kAVCStoredUnits, &units);
    // Never more than the buffer holds (a stored picture was coded into it, and it only grows).
    if (err == kErrNone &&
        (BKDataGetLength(units) <= 0 || static_cast<uint64_t>(BKDataGetLength(units)) > g->codedCapacity))
        err = kErrCodecBadData;
    if (err == kErrNone) {
        *size = static_cast<uint32_t>(BKDataGetLength(units));
        std::memcpy(g->coded, BKDataGetBytePtr(units), *size);
    }
    BKRelease(units);
    return err;
}

VYStatus AVC_CPrepareToCompressFrames(AVCCompressorGlobals* g, ICMCompressionSessionRef session,
                                      ICMCompressionSessionOptionsRef options, ImageDescriptionHandle desc,
                                      VYFrameCompressorInfo* info) {
    if (session == nullptr || info == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    const Rect rect{0, 0, f.height, f.width};
    int32_t width = 0, height = 0;
    if (!SizeOf(&rect, &width, &height)) return kErrCodecUnsupportedSampling;
    AVCSessionValues values;
    CodecQ quality = kCodecNormalQuality;
    if (VYStatus err = SessionValuesOf(options, &values, &quality)) return err;
    // The alpha plane is coded at the picture's own size.
    if (values.alpha && (width != CodedSide(width) || height != CodedSide(height)))
        return kErrCodecUnsupportedSampling;
    if (values.alpha) {
        // Each alpha picture is numbered as its colour picture only in display order, and the pair is
        // coded in one pass: no B pictures, no passes.
        values.reordering = false;
        values.multiPass = false;
    }
    const VYTimeScale scale = ICMCompressionSessionGetTimeScale(session);

    std::lock_guard<std::mutex> hold(g->lock);
    ReleaseSequence(g);
    auto* params = new (std::nothrow) JVTLibCompParams{};
    if (params == nullptr) return kErrMemFull;
    g->params = params;
    if (VYStatus err =
            AVCCompressorParams(*g, CodedSide(width), CodedSide(height), quality, params, &values)) {
        ReleaseSequence(g);
        return err;
    }
    if (info->sourcePixelFormat != k2vuy || values.alpha) TagConvertedMatrix(params);
    g->frameCount = values.frameCount > 0 && values.frameCount < 0x7FFFFFFF ? static_cast<uint32_t>(values.frameCount)
                                                                            : 0;
    JVTLibCompParams run = *params;
    if (int status = JVTLibCompNew(g->frameCount, &run, &g->encoder)) {
        ReleaseSequence(g);
        return LibraryStatus(status);
    }
    if (values.alpha) {
        // The alpha encoder: the colour encoder's parameters, luma only (a High profile's 4:0:0).
        auto* alphaParams = new (std::nothrow) JVTLibCompParams{*params};
        if (alphaParams == nullptr) {
            ReleaseSequence(g);
            return kErrMemFull;
        }
        g->alphaParams = alphaParams;
        alphaParams->monochrome = 1;
        alphaParams->profileRequest = 100;
        JVTLibCompParams alphaRun = *alphaParams;
        if (int status = JVTLibCompNew(g->frameCount, &alphaRun, &g->alphaEncoder)) {
            ReleaseSequence(g);
            return LibraryStatus(status);
        }
        *alphaParams = alphaRun;
        g->alphaCapacity = JVTLibCompGetMaxAccessUnitSize(g->alphaEncoder);
        g->alphaCoded = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(g->alphaCapacity)));
        g->alphaPlane = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(width) * height));
        if (g->alphaCoded == nullptr || g->alphaPlane == nullptr) {
            ReleaseSequence(g);
            return kErrMemFull;
        }
    }
    *params = run;  // with the profile and level the library completed
    if (params->multipassPasses > 0) {
        g->storage = ICMMultiPassStorageRetain(values.storage);
        if (VYStatus err = UseStorage(g)) {
            ReleaseSequence(g);
            return err;
        }
    }
    g->width = width;
    g->height = height;
    g->frameNumber = 0;
    g->timeScale = scale;
    g->allKeys = !values.temporal;
    g->passes = params->multipassPasses > 0;
    g->passType = kPassSingle;
    if (g->passes) JVTLibCompGetPassType(g->encoder, &g->passType);
    g->codedCapacity = JVTLibCompGetMaxAccessUnitSize(g->encoder);
    // With alpha coding a sample holds the colour units, then the alpha picture's.
    g->coded = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(g->codedCapacity) + g->alphaCapacity));
    g->pictureRowBytes = CodedSide(width) * 2;
    g->picture =
        reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(g->pictureRowBytes) * CodedSide(height)));
    if (g->coded == nullptr || g->picture == nullptr) {
        ReleaseSequence(g);
        return kErrMemFull;
    }
    VYStatus err = AddConfiguration(g->encoder, desc, values.alpha);
    if (err == kErrNone) err = AddPictureExtensions(*JVTLibCompGetParams(g->encoder), desc);
    if (err != kErrNone) {
        ReleaseSequence(g);
        return err;
    }
    const JVTLibCompParams* used = JVTLibCompGetParams(g->encoder);
    // '2vuy' is read in place; anything else comes as 32-bit ARGB (always, for its alpha, with alpha coding).
    info->sourcePixelFormat =
        info->sourcePixelFormat == k2vuy && !values.alpha ? k2vuy : k32ARGBPixelFormat;
    // A run of B pictures is coded after the reference that follows it: one frame ahead, or as many as
    // the run is long when the run is coded as a hierarchy.
    const int32_t b = used->numBFrames;
    info->reorderingDelay = b == 0 ? 0 : used->numHierarchyLevels == 0 ? 1 : b;
    g->session = session;
    return kErrNone;
}

// The display number the session gave the picture of a library display index.
bool TakeGiven(AVCCompressorGlobals* g, uint32_t displayIndex, int64_t* number) {
    for (auto it = g->given.begin(); it != g->given.end(); ++it)
        if (static_cast<uint32_t>(*it) == displayIndex) {
            *number = *it;
            g->given.erase(it);
            return true;
        }
    return false;
}

// One call of the pair (pixels null: a flush step of both): the colour access unit, then the alpha
// picture's auxiliary units, as one sample.
VYStatus EncodePairAndEmit(AVCCompressorGlobals* g, JVTLibCompDataRateParams* control,
                           const JVTLibCompPixelData* pixels, const JVTLibCompPixelData* alphaPixels,
                           uint32_t* pending) {
    uint32_t colourSize = g->codedCapacity, alphaSize = g->alphaCapacity, colourMeta = 0, alphaMeta = 0;
    *pending = 0;
    FrameMetaData meta{}, alphaMetaData{};
    const int status = JVTLibCompEncodeFrameWithAlpha(
        g->encoder, g->alphaEncoder, control, pixels, pixels != nullptr ? alphaPixels : nullptr, kJVTLayoutLength4,
        &colourSize, &alphaSize, g->coded, g->alphaCoded, &colourMeta, &alphaMeta, &meta, &alphaMetaData, nullptr,
        pending);
    if (status != 0) return LibraryStatus(status);
    if (colourSize == 0 && alphaSize == 0) return kErrNone;
    if (colourSize == 0 || alphaSize == 0 || colourSize > g->codedCapacity || alphaSize > g->alphaCapacity ||
        colourMeta != sizeof(FrameMetaData))
        return kErrCodecBadData;
    std::memcpy(g->coded + colourSize, g->alphaCoded, alphaSize);
    int64_t number = 0;
    if (!TakeGiven(g, meta.U32(FrameMetaData::kDisplayIndex), &number)) return kErrCodecBadData;
    VYCompressorFrameFlags flags = 0;
    if (meta.U8(FrameMetaData::kIsIdr) != 0) flags |= kVYCompressorFrameSync;
    if (meta.U8(FrameMetaData::kIsReference) == 0) flags |= kVYCompressorFrameDroppable;
    return VYCompressorSessionEmitFrame(g->session, g->coded, colourSize + alphaSize, number, flags);
}

// One call of the library (pixels null: a flush step), its access unit handed to the session.
VYStatus EncodeAndEmit(AVCCompressorGlobals* g, JVTLibCompDataRateParams* control, const JVTLibCompPixelData* pixels,
                       uint32_t* pending, const JVTLibCompPixelData* alphaPixels = nullptr) {
    if (g->alphaEncoder != nullptr) return EncodePairAndEmit(g, control, pixels, alphaPixels, pending);
    uint32_t size = g->codedCapacity, metaSize = 0, idr = 0, skipped = 0;
    *pending = 0;
    FrameMetaData meta{};
    const int status = JVTLibCompEncodeFrame(g->encoder, control, pixels, kJVTLayoutLength4, &size, g->coded,
                                             &metaSize, &meta, &skipped, pending, &idr, 0);
    if (status != 0) return LibraryStatus(status);
    const uint32_t display = meta.U32(FrameMetaData::kDisplayIndex);
    if (skipped != 0) {
        // A picture this pass keeps from an earlier one (its record came from the storage): its units
        // as the pass that coded it stored them.
        if (!g->passes || g->storage == nullptr) return kErrCodecBadData;
        if (VYStatus err = LoadUnits(g, display, &size)) return err;
        idr = meta.U8(FrameMetaData::kIsIdr);
    } else if (metaSize == sizeof(FrameMetaData) && size == 0) {
        // A picture a pass only measured: nothing of it leaves.
        int64_t number = 0;
        if (!TakeGiven(g, display, &number)) return kErrCodecBadData;
        return VYCompressorSessionDropFrame(g->session, number);
    } else if (size == 0) {
        return kErrNone;
    } else if (size > g->codedCapacity || metaSize != sizeof(FrameMetaData)) {
        return kErrCodecBadData;
    } else if (g->passes && g->passType != kPassSingle && g->passType != kPassOutput) {
        // Kept for the passes to come (the output pass is the last).
        if (VYStatus err = StorePicture(g, display, meta, size)) return err;
    }
    int64_t number = 0;
    if (!TakeGiven(g, display, &number)) return kErrCodecBadData;
    VYCompressorFrameFlags flags = 0;
    if (idr != 0) flags |= kVYCompressorFrameSync;
    if (meta.U8(FrameMetaData::kIsReference) == 0) flags |= kVYCompressorFrameDroppable;
    return VYCompressorSessionEmitFrame(g->session, g->coded, size, number, flags);
}

VYStatus Flush(AVCCompressorGlobals* g) {
    uint32_t pending = 1;
    // Each call gives at most one access unit; the library holds no more than its window and look-ahead.
    for (int guard = 0; pending != 0 && guard < 1024; ++guard) {
        if (VYStatus err = EncodeAndEmit(g, nullptr, nullptr, &pending)) return err;
    }
    if (pending != 0) return kErrCodecBadData;
    g->flushed = true;
    return kErrNone;
}

VYStatus AVC_CEncodeFrame(AVCCompressorGlobals* g, const VYCompressorSourceFrame* frame) {
    if (frame == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->encoder == nullptr || g->session == nullptr) return kErrParam;
    // The source must be the picture the session announced, in full: the library reads it all.
    const bool yuv = frame->pixelFormat == k2vuy;
    if (frame->baseAddress == nullptr || frame->width != g->width || frame->height != g->height ||
        (!yuv && frame->pixelFormat != k32ARGBPixelFormat) ||
        frame->rowBytes < (yuv ? CodedSide(g->width) * 2 : g->width * 4) || frame->displayNumber < 0 ||
        (yuv && g->alphaEncoder != nullptr))
        return kErrParam;
    if (g->flushed) {
        // Frames after everything was completed start the encoder again (the same parameter sets).
        JVTLibCompDispose(g->encoder);
        g->encoder = nullptr;
        JVTLibCompParams run = *g->params;
        if (int status = JVTLibCompNew(g->frameCount, &run, &g->encoder)) return LibraryStatus(status);
        if (VYStatus err = UseStorage(g)) return err;
        if (g->alphaEncoder != nullptr) {
            JVTLibCompDispose(g->alphaEncoder);
            g->alphaEncoder = nullptr;
            JVTLibCompParams alphaRun = *g->alphaParams;
            if (int status = JVTLibCompNew(g->frameCount, &alphaRun, &g->alphaEncoder)) return LibraryStatus(status);
        }
        g->flushed = false;
    }
    JVTLibCompPixelData pixels{};
    const auto* source = static_cast<const uint8_t*>(frame->baseAddress);
    SourcePicture(g, source, frame->rowBytes, yuv, &pixels);
    if (!yuv && g->alphaEncoder != nullptr) {
        // The alpha of each ARGB pixel (its first byte) as a plane.
        for (int32_t y = 0; y < g->height; ++y) {
            const uint8_t* row = source + static_cast<ptrdiff_t>(frame->rowBytes) * y;
            uint8_t* out = g->alphaPlane + static_cast<ptrdiff_t>(g->width) * y;
            for (int32_t x = 0; x < g->width; ++x)
                out[x] = row[static_cast<ptrdiff_t>(x) * 4];
        }
    }
    const bool timed = (frame->validTimeFlags & kVYValidDisplayDuration) != 0 &&
                       frame->displayDuration > 0 && frame->displayDuration <= 0xFFFFFFFF && g->timeScale > 0;
    pixels.duration = timed ? static_cast<uint32_t>(frame->displayDuration) : 0;
    pixels.timeScale = timed ? static_cast<uint32_t>(g->timeScale) : 0;
    pixels.displayIndex = static_cast<uint32_t>(frame->displayNumber);
    JVTLibCompDataRateParams control{};
    JVTLibCompDataRateParametersDefault(&control);
    control.frameNumber = g->frameNumber;
    // The frame's data-rate parameters: the library takes the rate its duration gives.
    if (frame->dataRateParams != nullptr && frame->dataRateParams->frameDuration > 0)
        control.frameRate = 1000.0f / static_cast<float>(frame->dataRateParams->frameDuration);
    else
        control.frameRate = g->params->frameRate;
    control.frameTypeHint = frame->forceKeyFrame || g->allKeys ? kIDRRequest : 0;
    g->given.push_back(frame->displayNumber);
    JVTLibCompPixelData alphaPixels = pixels;
    alphaPixels.baseAddress = g->alphaPlane;
    alphaPixels.rowBytes = g->width;
    alphaPixels.pixelFormat = 0;
    uint32_t pending = 0;
    const VYStatus err = EncodeAndEmit(g, &control, &pixels, &pending, &alphaPixels);
    if (err != kErrNone) {
        // A picture the library refused is not held.
        if (!g->given.empty() && g->given.back() == frame->displayNumber) g->given.pop_back();
        return err;
    }
    ++g->frameNumber;
    return kErrNone;
}

// All: the library is flushed. A picture cannot leave before the reference after it is coded, and a flush
// ends the stream, so completing up to a time gives nothing more: the frames leave as they are coded.
VYStatus AVC_CCompleteFrames(AVCCompressorGlobals* g, Boolean all, TimeValue64) {
    std::lock_guard<std::mutex> hold(g->lock);
    if (!all || g->encoder == nullptr || g->session == nullptr || g->flushed) return kErrNone;
    return Flush(g);
}

// Passes: the session's pass calls as the library's. An encoder without a controller codes each pass
// alike (the output pass starts it again).
VYStatus AVC_CBeginPass(AVCCompressorGlobals* g, uint32_t modes, ICMMultiPassStorageRef storage) {
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->encoder == nullptr || g->session == nullptr) return kErrParam;
    // The pictures of earlier passes are in the storage the session gave at the start.
    if (g->passes && storage != nullptr && storage != g->storage) return kErrParam;
    g->given.clear();
    g->frameNumber = 0;
    if (!g->passes) return kErrNone;
    // A pass the caller asks to output (it allows no more) is the output pass, whatever the
    // controller planned.
    if ((modes & kVYPassOutputsFrames) != 0 && g->passType != kPassOutput) {
        if (int status = JVTLibCompForceOutput(g->encoder)) return LibraryStatus(status);
        g->passType = kPassOutput;
    }
    if (int status = JVTLibCompBeginPass(g->encoder, 0, g->passType)) return LibraryStatus(status);
    g->flushed = false;
    // A pass at a higher level may code larger access units.
    const uint32_t most = JVTLibCompGetMaxAccessUnitSize(g->encoder);
    if (most > g->codedCapacity) {
        auto* grown = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(most)));
        if (grown == nullptr) return kErrMemFull;
        if (g->coded != nullptr) {
            std::memcpy(grown, g->coded, g->codedCapacity);
            DisposePtr(reinterpret_cast<Ptr>(g->coded));
        }
        g->coded = grown;
        g->codedCapacity = most;
    }
    return kErrNone;
}

VYStatus AVC_CEndPass(AVCCompressorGlobals* g) {
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->encoder == nullptr || g->session == nullptr) return kErrParam;
    if (!g->flushed) return Flush(g);
    return kErrNone;
}

VYStatus AVC_CProcessBetweenPasses(AVCCompressorGlobals* g, ICMMultiPassStorageRef, Boolean* done,
                                   uint32_t* nextPassModeFlags) {
    if (done == nullptr || nextPassModeFlags == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->encoder == nullptr || g->session == nullptr) return kErrParam;
    int32_t next = kPassOutput;
    if (g->passes) {
        if (int status = JVTLibCompBetweenPass(0, g->encoder, &next)) return LibraryStatus(status);
    }
    g->passType = next;
    *done = true;
    *nextPassModeFlags = next == kPassOutput
                             ? kVYPassOutputsFrames | kVYPassReadsStorage
                             : kVYPassWritesStorage |
                                   kVYPassReadsStorage |
                                   kVYPassNotReadyToOutput;
    return kErrNone;
}

// --- Settings ----------------------------------------------------------------------------------------

// A container whose root atom lies within the handle (a cut one would read as holding nothing).
bool IsSettingsContainer(Handle settings) {
    const Size size = GetHandleSize(settings);
    if (size < static_cast<Size>(kAtomContainerHeaderSize + 20)) return false;
    const auto* bytes = reinterpret_cast<const UInt8*>(*settings);
    const uint32_t root = LoadBE32(bytes + kAtomContainerHeaderSize);
    return LoadBE32(bytes + kAtomContainerHeaderSize + 4) == kSettingsRoot && root >= 20 &&
           root <= static_cast<uint64_t>(size) - kAtomContainerHeaderSize;
}

// A 4-byte setting of the container: absent leaves *value; any other size is refused.
VYStatus ReadLong(Handle settings, OSType type, int32_t* value) {
    VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, type, 1, nullptr);
    if (atom == 0) return kErrNone;
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYGetAtomDataPtr(settings, atom, &size, &data) != kErrNone || size != 4 || data == nullptr) return kErrParam;
    *value = static_cast<int32_t>(LoadBE32(reinterpret_cast<const UInt8*>(data)));
    return kErrNone;
}

VYStatus AVC_CGetSettings(AVCCompressorGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    std::string options;
    int32_t profile = 0, usage = -1;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        options = g->options;
        profile = g->profile;
        usage = g->usage;
    }
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    uint8_t prof[4], usag[4];
    StoreBE32(prof, static_cast<uint32_t>(profile));
    StoreBE32(usag, static_cast<uint32_t>(usage));
    if (err == kErrNone && !options.empty())
        err = VYInsertChild(container, kParentAtomIsContainer, kAVCSettingOptions, 1, 0,
                            static_cast<int32_t>(options.size()), options.data(), nullptr);
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kAVCSettingProfile, 1, 0, 4, prof, nullptr);
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kAVCSettingUsage, 1, 0, 4, usag, nullptr);
    if (container == nullptr) return err;
    return HandOverSettings(container, settings, err);
}

// An empty handle restores the defaults. Every value is checked (the option text by a trial parse)
// before any is taken: a refused container leaves the instance as it was.
VYStatus AVC_CSetSettings(AVCCompressorGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    std::string options;
    int32_t profile = 0, usage = -1;
    if (GetHandleSize(settings) != 0) {
        if (!IsSettingsContainer(settings) || VYValidateAtomContainer(settings) != kErrNone) return kErrParam;
        VYLockContainer(settings);
        VYStatus err = kErrNone;
        if (VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, kAVCSettingOptions, 1, nullptr)) {
            int32_t size = 0;
            Ptr data = nullptr;
            if (VYGetAtomDataPtr(settings, atom, &size, &data) != kErrNone || size < 0 ||
                static_cast<size_t>(size) > kAVCMostOptionBytes || (size > 0 && data == nullptr))
                err = kErrParam;
            else if (size > 0)
                options.assign(data, static_cast<size_t>(size));
        }
        if (err == kErrNone) err = ReadLong(settings, kAVCSettingProfile, &profile);
        if (err == kErrNone) err = ReadLong(settings, kAVCSettingUsage, &usage);
        VYUnlockContainer(settings);
        if (err != kErrNone) return err;
    }
    if (options.find('\0') != std::string::npos || !ValidProfile(profile) || !ValidUsage(usage)) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    AVCCompressorGlobals trial;
    trial.options = options;
    trial.profile = profile;
    trial.usage = usage;
    JVTLibCompParams params{};
    if (AVCCompressorParams(trial, 176, 144, kCodecNormalQuality, &params) != kErrNone) return kErrParam;
    g->options = std::move(options);
    g->profile = profile;
    g->usage = usage;
    return kErrNone;
}

VYStatus AVC_CGetSettingsAsText(AVCCompressorGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    std::string lines;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        lines = "Profile: " + (g->profile == 0 ? std::string("automatic") : std::to_string(g->profile)) + "\r";
        if (g->usage != -1) lines += "Usage: " + std::to_string(g->usage) + "\r";
        if (!g->options.empty()) lines += "Options: " + g->options + "\r";
    }
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(lines.data(), &h, static_cast<int32_t>(lines.size()))) return err;
    *text = h;
    return kErrNone;
}

// --- Properties --------------------------------------------------------------------------------------

bool OurClass(ComponentPropertyClass c) {
    return c == kClassH264 || c == kClassAVC1;
}

bool OurProperty(ComponentPropertyID id) {
    return id == kAVCSettingProfile || id == kAVCSettingUsage;
}

VYStatus AVC_CGetComponentPropertyInfo(AVCCompressorGlobals*, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                       UInt32* flags) {
    if (!OurClass(propClass) || !OurProperty(propID)) return kErrPropertyNotSupported;
    if (type != nullptr) *type = kLong;
    if (size != nullptr) *size = 4;
    if (flags != nullptr)
        *flags = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanGetLater |
                 kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanSetLater;
    return kErrNone;
}

VYStatus AVC_CGetComponentProperty(AVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount bufferSize, void* value,
                                   ByteCount* sizeUsed) {
    if (!OurClass(propClass) || !OurProperty(propID)) return kErrPropertyNotSupported;
    if (value == nullptr) return kErrParam;
    if (bufferSize < 4) return kErrPropertySizeMismatch;
    int32_t v = 0;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        v = propID == kAVCSettingProfile ? g->profile : g->usage;
    }
    std::memcpy(value, &v, 4);
    if (sizeUsed != nullptr) *sizeUsed = 4;
    return kErrNone;
}

VYStatus AVC_CSetComponentProperty(AVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount size, const void* value) {
    if (!OurClass(propClass) || !OurProperty(propID)) return kErrPropertyNotSupported;
    if (value == nullptr) return kErrParam;
    if (size != 4) return kErrPropertySizeMismatch;
    int32_t v = 0;
    std::memcpy(&v, value, 4);
    if (propID == kAVCSettingProfile ? !ValidProfile(v) : !ValidUsage(v)) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    (propID == kAVCSettingProfile ? g->profile : g->usage) = v;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kAVCCSelectors[] = {
    ROW(ComponentSetComponentProperty, AVC_CSetComponentProperty),
    ROW(ComponentGetComponentProperty, AVC_CGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, AVC_CGetComponentPropertyInfo),
    ROW(ComponentTarget, AVC_CTarget),
    ROW(ComponentVersion, AVC_CVersion),
    CANDO,
    ROW(ComponentClose, AVC_CClose),
    ROW(ComponentOpen, AVC_COpen),
    ROW(ImageCodecGetCodecInfo, AVC_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, AVC_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, AVC_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, AVC_CPreCompress),
    ROW(ImageCodecBandCompress, AVC_CBandCompress),
    ROW(ImageCodecBusy, AVC_CBusy),
    ROW(ImageCodecGetSettings, AVC_CGetSettings),
    ROW(ImageCodecSetSettings, AVC_CSetSettings),
    ROW(ImageCodecGetSettingsAsText, AVC_CGetSettingsAsText),
    ROW(VYImageCodecPrepareToCompressFrames, AVC_CPrepareToCompressFrames),
    ROW(VYImageCodecEncodeFrame, AVC_CEncodeFrame),
    ROW(VYImageCodecCompleteFrames, AVC_CCompleteFrames),
    ROW(VYImageCodecBeginPass, AVC_CBeginPass),
    ROW(VYImageCodecEndPass, AVC_CEndPass),
    ROW(VYImageCodecProcessBetweenPasses, AVC_CProcessBetweenPasses),
};
// clang-format on
// -15..-1, range 0 (0x00-0x45), range 1 empty, range 2 (0x200-0x20E), the frame calls (0x500-0x505);
// everything else is refused.
constexpr SelectorRange kAVCCRanges[] = {{0x46, kSelectorRefuse}, {0}, {0x0F, kSelectorRefuse}, {0}, {0},
                                         {0x06, kSelectorRefuse}};
constexpr SelectorTable kAVCCTable{kAVCCSelectors, 15, kAVCCRanges};

constexpr std::array<UInt8, 72> CodecInfoRecord() {
    CodecInfoBytes r("H.264");
    r.Be16(kCodecInfoVersion, 1);
    r.Be16(kCodecInfoRevisionLevel, 1);
    r.Be32(kCodecInfoVendor, FourCC("brnk"));
    // 32-bit sources, frames coded against the ones before them (key frames and temporal quality apply),
    // frames reordered (B pictures through a compression session), several passes.
    r.Be32(kCodecInfoCompressFlags, 0x00000020 | 0x00000400 | 0x00080000 | 0x00100000);
    r.Be32(kCodecInfoFormatFlags, 0x00000020);  // 32-bit depth
    r.bytes[kCodecInfoCompressionAccuracy] = 100;
    r.Be16(kCodecInfoCompressionSpeed, 20);
    r.Be16(kCodecInfoMinimumHeight, 16);
    r.Be16(kCodecInfoMinimumWidth, 16);
    return r.bytes;
}

constexpr auto kAVCCompressorInfo = CodecInfoRecord();
constexpr ComponentResourceSpec kAVCCompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kAVCCompressorInfo.data(), kAVCCompressorInfo.size(), true},
    {kCodecInfoResourceType, kAVCCompressorInfoID, kAVCCompressorInfo.data(), kAVCCompressorInfo.size(), false},
};

}  // namespace

VYStatus AVCCompressorParams(const AVCCompressorGlobals& g, int32_t width, int32_t height, CodecQ quality,
                             JVTLibCompParams* p, const AVCSessionValues* session) {
    if (JVTLibCompParametersDefault(p) != 0) return kErrParam;
    p->width = static_cast<int16_t>(width);
    p->height = static_cast<int16_t>(height);
    p->codedHeight = static_cast<uint16_t>(height);
    p->frameRate = 30.0f;
    p->spatialQuality = static_cast<uint16_t>(std::min<CodecQ>(quality, kCodecMaxQuality));
    // The caller decides key frames (through the frame-type hint).
    p->idrFramePeriod = p->iFramePeriod = 1u << 30;
    // No rate unless the text asks for one.
    p->bitRate = 0;
    p->rateControlMode = 0;
    if (session != nullptr) {
        // The session's options, which the text may then change.
        const AVCSessionValues& o = *session;
        if (o.averageDataRate < 0 || o.maxKeyFrameInterval < 0 || o.frameRate < 0 || o.frameCount < 0 ||
            o.dataRateLimits.size() > 8)
            return kErrParam;
        if (o.averageDataRate > 0) {
            p->bitRate = static_cast<uint32_t>(std::min<int64_t>(int64_t{o.averageDataRate} * 8, 0xFFFFFFFF));
            p->rateControlMode = 2;
        }
        if (o.maxKeyFrameInterval > 0) p->idrFramePeriod = p->iFramePeriod = static_cast<uint32_t>(o.maxKeyFrameInterval);
        if (!o.temporal) p->idrFramePeriod = p->iFramePeriod = 1;
        if (o.frameRate > 0) p->frameRate = static_cast<float>(o.frameRate / 65536.0);
        p->numDataRateLimits = 0;
        for (const auto& [bytes, seconds] : o.dataRateLimits) {
            // A limit of no bytes or over no time is no limit (the standard settings' empty one); a
            // duration past a day is no buffer the library can model.
            if (bytes <= 0 || !(seconds >= 0.001f) || seconds > 86400.0f) continue;
            const size_t i = p->numDataRateLimits++;
            p->dataRateLimitBits[i] = static_cast<uint32_t>(std::min<int64_t>(int64_t{bytes} * 8, 0xFFFFFFFF));
            p->dataRateLimitPeriods[i] = static_cast<uint32_t>(seconds * 1000.0f + 0.5f);
            if (i == 0) p->bufferDuration = seconds;
        }
    }
    // The picture size comes first, as the parser's one positional pair; any other positional token of
    // the text is then refused.
    std::vector<std::string> tokens{std::to_string(width), std::to_string(height)};
    for (std::string& t : Tokens(g.options)) tokens.push_back(std::move(t));
    const char letter = UsageLetter(g.usage);
    if (letter != 0) {
        tokens.emplace_back("-101");
        tokens.emplace_back(1, letter);
    }
    std::vector<const char*> argv;
    argv.reserve(tokens.size() + 1);
    for (const std::string& t : tokens) argv.push_back(t.c_str());
    argv.push_back(nullptr);
    JVTLibCompFlags flags{};
    if (JVTLibCompParseArgs(0, 0, 0, static_cast<int>(tokens.size()), argv.data(), p, &flags) != 0) return kErrParam;
    // Names the parser takes from the text would point into it: the component has no files.
    p->inputName = p->outputName = nullptr;
    p->multipassExclusive = nullptr;
    p->option114 = nullptr;
    if (g.profile != 0) p->profileRequest = static_cast<uint8_t>(g.profile);
    if (p->bitRate == 0) {
        // Without a rate, constant quality from the spatial quality asked for (or the text's).
        if (flags.given[kFlag110] == 0) {
            p->spatialQuality = static_cast<uint16_t>(std::min<CodecQ>(quality, kCodecMaxQuality));
            flags.given[kFlag110] = 1;
        }
        JVTLibCompSetConstantQuality(p, &flags, ConstantQualityFormula::kSinglePass);
    }
    p->multipassPasses = 0;
    p->fieldCoding = 0;
    if (session != nullptr) {
        if (!session->reordering) p->numBFrames = p->numBPictures = 0;
        // Passes aim at a rate over a known number of frames; the coded pictures a pass keeps from an
        // earlier one come from the session's storage (the library's frame cache, in memory, stays off).
        if (session->multiPass && session->frameCount > 0 && p->bitRate > 0) {
            p->multipassPasses = kAVCMultipassPasses;
            p->cacheCodedFrames = 0;
            p->useSkippedSegments = 1;
        } else if (session->frameCount > 0 && flags.given[kFlag70] == 0) {
            // One pass over a known number of frames: the rate controller pays back what the stream
            // owes (or spends what it saved) over the frames still to come.
            p->frameLimit = static_cast<uint32_t>(std::min<int64_t>(session->frameCount, 0x7FFFFFFF));
        }
        p->width = static_cast<int16_t>(width);
        p->height = static_cast<int16_t>(height);
        p->codedHeight = static_cast<uint16_t>(height);
        return kErrNone;
    }
    // One access unit out for each frame in: no B pictures, no look-ahead, one pass.
    p->numBFrames = p->numBPictures = 0;
    p->numHierarchyLevels = 0;
    p->lookAheadFrames = 0;
    p->motionSceneDetection = 0;  // these need the look-ahead
    p->temporalMasking = 0;
    p->sceneCutIdrInsertion = 0;
    p->precompPipeDepth = 1;
    p->variableFramePattern = 0;
    p->multipassPasses = 0;
    p->fieldCoding = 0;
    p->width = static_cast<int16_t>(width);
    p->height = static_cast<int16_t>(height);
    p->codedHeight = static_cast<uint16_t>(height);
    return kErrNone;
}

constinit const ComponentRegistration kAVCCompressorRegistration{
    .description = {kImageCompressorComponentType, kAVCCompressorSubType, kVistrelManufacturer, 0, 0},
    .entry = AVC_CComponentDispatch,
    .name = "H.264",
    .info = "Compresses H.264 video",
    .version = kAVCCompressorVersion,
    .resources = kAVCCompressorResources,
    .sourceFolder = "codecs/h264/compressor",
};

VYStatus AVC_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kAVCCTable, &AVCCompressorGlobals::base>(params, storage);
}
