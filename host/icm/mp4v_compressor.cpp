// The host's MPEG-4 visual compressor ('imco'/'mp4v'): the system's codec library's mpeg4 encoder
// behind the image compressor interface, as the host's audio encoders sit behind theirs. One
// picture is coded per BandCompress, synchronously: no B pictures, so each picture in gives its
// coded picture out. The stream's configuration (the visual object sequence and object layer
// headers) is the encoder's global header, put into the description as its 'esds' extension (an
// ES descriptor of object type 0x20, visual stream) when the sequence is prepared.
//
// Sources come as 32-bit ARGB and are converted here to 4:2:0 (video-range BT.601). The data rate
// of the sequence (bytes per second) sets the encoder's bit rate; without one the spatial quality
// picks a fixed quantiser. A compression session hands the rate over with each frame, after the
// sequence was prepared: the first frame with a rate the encoder was not opened with opens it again
// for that rate (its headers, already in the description, stay as they were). Settings containers
// (the MPEG-4 video options the MPEG-4 exporter makes) are taken and kept; of them the profile and
// level indication ('m4pl') or, without one, the profile alone ('prof': 0 simple, 1 advanced
// simple) is what the stream's visual object sequence header then says. A profile given alone
// takes the lowest of its levels that the picture size, the frame rate and the data rate the
// sequence is prepared with fit.
#include "host/icm/mp4v_compressor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/system_library.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace {

#define VY_MP4V_FUNCTIONS(X)                                                                                 \
    X(avcodec_find_encoder)                                                                                  \
    X(avcodec_alloc_context3) X(avcodec_open2) X(avcodec_free_context) X(avcodec_send_frame)                 \
        X(avcodec_receive_packet) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_frame_alloc) \
            X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable) X(av_log_set_level)

struct Mp4vLibrary {
    VY_MP4V_FUNCTIONS(VY_LIBRARY_MEMBER)
};

#define VY_MP4V_TEXT(x) #x
#define VY_MP4V_SONAME(lib, major) "lib" lib ".so." VY_MP4V_TEXT(major)

const Mp4vLibrary* Library() {
    static Mp4vLibrary t;
    static const bool loaded = [] {
        const char* const libraries[] = {VY_MP4V_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                         VY_MP4V_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR)};
        const VYLibraryFunction functions[] = {VY_MP4V_FUNCTIONS(VY_LIBRARY_ROW)};
        if (!VYLoadSystemLibrary(libraries, std::size(libraries), functions, std::size(functions))) return false;
        t.av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    return loaded ? &t : nullptr;
}

constexpr OSType kMP4VisualType = FourCC("mp4v");
constexpr UInt32 kVersion = 0x00010000;
constexpr int32_t kMostSide = 4096;
constexpr Fixed kDifferenceSimilarity = 1 << 16;
constexpr int kLambdaPerQuantiser = 118;  // the library's FF_QP2LAMBDA
constexpr CodecQ kMaxQuality = 1023;

// The stream's profile and level from the settings: the indication as the visual object sequence
// header carries it (0: the encoder's own), or a profile alone whose level the picture picks.
struct Mp4vProfileLevel {
    UInt8 indication = 0;
    int profileOnly = -1;  // 0 simple, 1 advanced simple; -1 none
};

// The library's profile numbers are the indication's high nibble.
constexpr int kSimpleProfile = 0x0, kAdvancedSimpleProfile = 0xF;
constexpr OSType kProfileLevelAtom = FourCC("m4pl"), kProfileAtom = FourCC("prof");

// The levels the encoder writes, lowest first in each profile, with their limits: macroblocks a
// frame, macroblocks a second and kbit/s. The levels 0 (0x08, 0xF0) are taken only when asked for:
// their limits are level 1's, with more constraints beside them.
struct Mp4vLevel {
    UInt8 indication;
    int32_t frameMacroblocks, secondMacroblocks, kbps;
};
constexpr Mp4vLevel kLevels[] = {
    {0x08, 99, 1485, 64},     {0x01, 99, 1485, 64},      {0x02, 396, 5940, 128}, {0x03, 396, 11880, 384},
    {0xF0, 99, 2970, 128},    {0xF1, 99, 2970, 128},     {0xF2, 396, 5940, 384}, {0xF3, 396, 11880, 768},
    {0xF4, 792, 23760, 3000}, {0xF5, 1620, 48600, 8000},
};

bool KnownIndication(UInt8 indication) {
    return std::any_of(std::begin(kLevels), std::end(kLevels),
                       [&](const Mp4vLevel& l) { return l.indication == indication; });
}

// The one-byte atom of the type at the container's root: *found false without one; kErrParam for
// a size other than one byte.
VYStatus ReadOptionByte(VYAtomContainer c, OSType type, bool* found, UInt8* value) {
    *found = false;
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    if (!atom) return kErrNone;
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(c, atom, &size, &data)) return err;
    if (size != 1 || !data) return kErrParam;
    *value = static_cast<UInt8>(*data);
    *found = true;
    return kErrNone;
}

// The profile and level of a settings container; kErrParam for a container that is not one, or an
// indication or profile the encoder does not write. An empty handle holds no options.
VYStatus ParseProfileLevel(Handle settings, Mp4vProfileLevel* out) {
    *out = {};
    if (!settings || GetHandleSize(settings) == 0) return kErrNone;
    if (VYValidateAtomContainer(settings) != kErrNone) return kErrParam;
    bool found = false;
    UInt8 value = 0;
    if (VYStatus err = ReadOptionByte(settings, kProfileLevelAtom, &found, &value)) return err;
    if (found) {
        if (!KnownIndication(value)) return kErrParam;
        out->indication = value;
        return kErrNone;
    }
    if (VYStatus err = ReadOptionByte(settings, kProfileAtom, &found, &value)) return err;
    if (found) {
        if (value > 1) return kErrParam;
        out->profileOnly = value;
    }
    return kErrNone;
}

// The lowest level of the profile that the picture fits (the highest when it fits none); a data
// rate of 0 (a fixed quantiser) is not compared.
UInt8 LevelForPicture(int profile, int32_t width, int32_t height, int rate, int64_t bitRate) {
    const int64_t frame = static_cast<int64_t>((width + 15) / 16) * ((height + 15) / 16);
    const int64_t second = frame * rate;
    const int64_t kbps = (bitRate + 999) / 1000;
    UInt8 highest = 0;
    for (const Mp4vLevel& l : kLevels) {
        const bool advanced = (l.indication >> 4) == kAdvancedSimpleProfile;
        if (advanced != (profile == 1) || l.indication == 0x08 || l.indication == 0xF0) continue;
        highest = l.indication;
        if (frame <= l.frameMacroblocks && second <= l.secondMacroblocks && kbps <= l.kbps)
            return l.indication;
    }
    return highest;
}

struct Mp4vGlobals {
    ComponentInstance self = nullptr;
    std::mutex lock;                 // one sequence's calls at a time
    AVCodecContext* encoder = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    int32_t width = 0, height = 0;
    int64_t frameNumber = 0;
    int timeBaseRate = 30;          // the pictures a second the headers announce
    int gopSize = 300;
    CodecQ spatialQuality = 0;
    int32_t openedDataRate = 0;     // bytes per second the encoder was opened with; 0: a fixed quantiser
    std::vector<UInt8> headers;     // the encoder's global header, as put into the description
    UInt8 indication = 0;           // the profile and level the headers say; 0: the encoder's own
    Handle settings = nullptr;  // the last settings container given, kept as it came
};

void ReleaseSequence(Mp4vGlobals* g) {
    const Mp4vLibrary* lib = Library();
    if (lib == nullptr) return;
    if (g->encoder) lib->avcodec_free_context(&g->encoder);
    if (g->picture) lib->av_frame_free(&g->picture);
    if (g->packet) lib->av_packet_free(&g->packet);
    g->encoder = nullptr;
    g->picture = nullptr;
    g->packet = nullptr;
}

// An MPEG-4 descriptor's header: its tag and its size in as few 7-bit bytes as it needs.
void PutDescriptor(std::vector<UInt8>& out, UInt8 tag, size_t size) {
    out.push_back(tag);
    UInt8 bytes[4];
    int n = 0;
    do {
        bytes[n++] = static_cast<UInt8>(size & 0x7F);
        size >>= 7;
    } while (size != 0 && n < 4);
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<UInt8>(bytes[i] | (i > 0 ? 0x80 : 0)));
}

// The 'esds' extension's bytes: version and flags, then the ES descriptor with the decoder
// configuration (MPEG-4 visual, a visual stream), the encoder's headers and the SL configuration.
std::vector<UInt8> ElementaryStreamDescriptor(const UInt8* config, size_t configSize, UInt32 bitRate) {
    std::vector<UInt8> specific;
    PutDescriptor(specific, 0x05, configSize);
    specific.insert(specific.end(), config, config + configSize);
    std::vector<UInt8> decoder;
    PutDescriptor(decoder, 0x04, 13 + specific.size());
    const UInt8 fixed[13] = {0x20,
                             0x11,  // visual stream, upstream 0, reserved 1
                             0,    0, 0,
                             UInt8(bitRate >> 24), UInt8(bitRate >> 16), UInt8(bitRate >> 8), UInt8(bitRate),
                             UInt8(bitRate >> 24), UInt8(bitRate >> 16), UInt8(bitRate >> 8), UInt8(bitRate)};
    decoder.insert(decoder.end(), fixed, fixed + 13);
    decoder.insert(decoder.end(), specific.begin(), specific.end());
    const UInt8 sl[3] = {0x06, 0x01, 0x02};
    std::vector<UInt8> es;
    PutDescriptor(es, 0x03, 3 + decoder.size() + sizeof sl);
    es.push_back(0);  // ES ID
    es.push_back(0);
    es.push_back(0);  // flags, stream priority
    es.insert(es.end(), decoder.begin(), decoder.end());
    es.insert(es.end(), sl, sl + sizeof sl);
    std::vector<UInt8> payload(4, 0);
    payload.insert(payload.end(), es.begin(), es.end());
    return payload;
}

// One ARGB row pair into the picture's planes (video-range BT.601, chroma of each 2 x 2 block).
void ConvertARGB(const UInt8* src, int32_t rowBytes, int32_t width, int32_t height, AVFrame* f) {
    for (int32_t y = 0; y < height; ++y) {
        const UInt8* s = src + static_cast<ptrdiff_t>(rowBytes) * y;
        UInt8* luma = f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * y;
        for (int32_t x = 0; x < width; ++x) {
            const int r = s[4 * x + 1], g = s[4 * x + 2], b = s[4 * x + 3];
            luma[x] = static_cast<UInt8>((66 * r + 129 * g + 25 * b + 128 + (16 << 8)) >> 8);
        }
    }
    for (int32_t y = 0; y < (height + 1) / 2; ++y) {
        UInt8* cb = f->data[1] + static_cast<ptrdiff_t>(f->linesize[1]) * y;
        UInt8* cr = f->data[2] + static_cast<ptrdiff_t>(f->linesize[2]) * y;
        const int32_t y0 = 2 * y, y1 = std::min(2 * y + 1, height - 1);
        for (int32_t x = 0; x < (width + 1) / 2; ++x) {
            const int32_t x0 = 2 * x, x1 = std::min(2 * x + 1, width - 1);
            int r = 0, g = 0, b = 0;
            for (int32_t yy : {y0, y1})
                for (int32_t xx : {x0, x1}) {
                    const UInt8* p = src + static_cast<ptrdiff_t>(rowBytes) * yy + 4 * xx;
                    r += p[1];
                    g += p[2];
                    b += p[3];
                }
            cb[x] = static_cast<UInt8>(std::clamp((-38 * r - 74 * g + 112 * b + 512) / 1024 + 128, 0, 255));
            cr[x] = static_cast<UInt8>(std::clamp((112 * r - 94 * g - 18 * b + 512) / 1024 + 128, 0, 255));
        }
    }
}

// Opens the sequence's encoder (g's size, time base, key-frame interval and quality): at bitRate bits a
// second of the time base, within tolerance bits, when it is positive, else at the fixed quantiser of the
// spatial quality.
VYStatus OpenEncoder(Mp4vGlobals* g, const Mp4vLibrary* lib, const AVCodec* codec, int64_t bitRate,
                     int64_t tolerance) {
    ReleaseSequence(g);
    AVCodecContext* c = lib->avcodec_alloc_context3(codec);
    if (!c) return kErrMemFull;
    g->encoder = c;
    c->width = g->width;
    c->height = g->height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, g->timeBaseRate};
    c->framerate = AVRational{g->timeBaseRate, 1};
    c->max_b_frames = 0;
    c->thread_count = 1;
    c->gop_size = g->gopSize;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (g->indication != 0) {
        c->profile = (g->indication >> 4) == kAdvancedSimpleProfile ? kAdvancedSimpleProfile : kSimpleProfile;
        c->level = g->indication & 0x0F;
    }
    if (bitRate > 0) {
        // An average rate alone (the library takes a buffer size only with a maximum rate beside it),
        // held to within a second of it: the library's own tolerance, a fixed 4 Mbit, would let a short
        // or low-rate sequence overshoot by its whole length.
        c->bit_rate = bitRate;
        c->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(tolerance, INT32_MAX));
    } else {
        // The quantiser from the spatial quality: 2 at the best, 31 at the least.
        const CodecQ q = std::min<CodecQ>(g->spatialQuality, kMaxQuality);
        const int quantiser = 31 - static_cast<int>(q) * 29 / static_cast<int>(kMaxQuality);
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = quantiser * kLambdaPerQuantiser;
    }
    if (lib->avcodec_open2(c, codec, nullptr) < 0) {
        ReleaseSequence(g);
        return kErrCodecUnsupportedSampling;
    }
    g->picture = lib->av_frame_alloc();
    g->packet = lib->av_packet_alloc();
    if (!g->picture || !g->packet) {
        ReleaseSequence(g);
        return kErrMemFull;
    }
    g->picture->format = AV_PIX_FMT_YUV420P;
    g->picture->width = g->width;
    g->picture->height = g->height;
    if (lib->av_frame_get_buffer(g->picture, 0) < 0) {
        ReleaseSequence(g);
        return kErrMemFull;
    }
    if (!c->extradata || c->extradata_size <= 0) {
        ReleaseSequence(g);
        return kErrCodecBadData;
    }
    return kErrNone;
}

// A frame's data rate the encoder was not opened with: the encoder opened again at that rate, with the
// time base of the headers in the description. Its rate control spends bit rate / time base rate on a
// picture, so the rate is scaled by the frames' own duration to give each its share of the bytes a
// second asked for. The new encoder's headers must be the description's.
VYStatus FollowDataRate(Mp4vGlobals* g, const Mp4vLibrary* lib, const DataRateParams* dr) {
    if (!dr || dr->dataRate <= 0 || dr->dataRate == g->openedDataRate) return kErrNone;
    const AVCodec* codec = lib->avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return kErrNoCodec;
    const int64_t perSecond = static_cast<int64_t>(dr->dataRate) * 8;
    const int64_t bitRate = dr->frameDuration > 0
                                ? perSecond * dr->frameDuration * g->timeBaseRate / 1000
                                : perSecond;
    if (dr->keyFrameRate > 0) g->gopSize = dr->keyFrameRate;
    if (VYStatus err = OpenEncoder(g, lib, codec, std::max<int64_t>(bitRate, 1), perSecond)) return err;
    const AVCodecContext* c = g->encoder;
    if (!std::equal(g->headers.begin(), g->headers.end(), c->extradata, c->extradata + c->extradata_size)) {
        ReleaseSequence(g);
        return kErrCodecBadData;
    }
    g->openedDataRate = dr->dataRate;
    return kErrNone;
}

VYStatus Mp4v_Open(Mp4vGlobals*, ComponentInstance self) {
    Mp4vGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus Mp4v_Close(Mp4vGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    ReleaseSequence(g);
    DisposeHandle(g->settings);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Mp4v_Version(Mp4vGlobals*) {
    return static_cast<VYStatus>(kVersion);
}

VYStatus Mp4v_GetCodecInfo(Mp4vGlobals*, CodecInfo* info) {
    if (!info) return kErrParam;
    std::memset(info->bytes, 0, sizeof info->bytes);
    static constexpr char kName[] = "MPEG-4 Video";
    info->bytes[kCodecInfoTypeName] = static_cast<UInt8>(sizeof kName - 1);
    std::memcpy(info->bytes + kCodecInfoTypeName + 1, kName, sizeof kName - 1);
    StoreBE16(info->bytes + kCodecInfoVersion, 1);
    StoreBE32(info->bytes + kCodecInfoVendor, kVistrelManufacturer);
    constexpr UInt32 kDoes32 = 1u << 5, kDoesTemporal = 1u << 10, kDoesRateLimit = 1u << 23;
    StoreBE32(info->bytes + kCodecInfoCompressFlags, kDoes32 | kDoesTemporal | kDoesRateLimit);
    StoreBE32(info->bytes + kCodecInfoFormatFlags, kDoes32);
    info->bytes[kCodecInfoCompressionAccuracy] = 128;
    StoreBE16(info->bytes + kCodecInfoCompressionSpeed, 200);
    StoreBE16(info->bytes + kCodecInfoMinimumHeight, 16);
    StoreBE16(info->bytes + kCodecInfoMinimumWidth, 16);
    return kErrNone;
}

VYStatus Mp4v_GetCompressionTime(Mp4vGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatialQuality,
                                 CodecQ* temporalQuality, uint32_t* time) {
    if (time) *time = 0;
    if (spatialQuality) *spatialQuality = std::min<CodecQ>(*spatialQuality, kMaxQuality);
    if (temporalQuality) *temporalQuality = std::min<CodecQ>(*temporalQuality, kMaxQuality);
    return kErrNone;
}

VYStatus Mp4v_GetMaxCompressionSize(Mp4vGlobals*, PixMapHandle, const Rect* rect, int16_t, CodecQ, int32_t* size) {
    if (!rect || !size) return kErrParam;
    const int64_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0 || w > kMostSide || h > kMostSide) return kErrParam;
    // An intra picture of the worst kind stays below twice its 4:2:0 bytes.
    *size = static_cast<int32_t>(w * h * 3 + 8192);
    return kErrNone;
}

VYStatus Mp4v_PreCompress(Mp4vGlobals* g, CodecCompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width < 16 || f.height < 16 || f.width > kMostSide || f.height > kMostSide || (f.width & 1) ||
        (f.height & 1))
        return kErrCodecUnsupportedSampling;
    const Mp4vLibrary* lib = Library();
    if (!lib) return kErrNoCodec;
    const AVCodec* codec = lib->avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return kErrNoCodec;
    CodecCapabilities* caps = p->capabilities;
    caps->wantedPixelSize = 32;
    caps->flags = 0;
    caps->bandMin = caps->bandInc = f.height;
    caps->extendWidth = caps->extendHeight = 0;
    caps->time = 0;

    std::lock_guard<std::mutex> hold(g->lock);
    ReleaseSequence(g);
    const DataRateParams* dr = p->dataRateParams;
    g->width = f.width;
    g->height = f.height;
    g->timeBaseRate = dr && dr->frameDuration > 0 ? std::clamp(1000 / dr->frameDuration, 1, 1000) : 30;
    g->gopSize = dr && dr->keyFrameRate > 0 ? dr->keyFrameRate : 300;
    g->spatialQuality = p->spatialQuality;
    g->openedDataRate = dr && dr->dataRate > 0 ? dr->dataRate : 0;
    const int64_t bitRate = static_cast<int64_t>(g->openedDataRate) * 8;
    Mp4vProfileLevel profileLevel;
    if (VYStatus err = ParseProfileLevel(g->settings, &profileLevel)) return err;
    g->indication = profileLevel.indication;
    if (g->indication == 0 && profileLevel.profileOnly >= 0)
        g->indication = LevelForPicture(profileLevel.profileOnly, g->width, g->height, g->timeBaseRate, bitRate);
    if (VYStatus err = OpenEncoder(g, lib, codec, bitRate, bitRate)) return err;
    g->frameNumber = 0;
    AVCodecContext* c = g->encoder;
    g->headers.assign(c->extradata, c->extradata + c->extradata_size);
    const std::vector<UInt8> esds = ElementaryStreamDescriptor(c->extradata, static_cast<size_t>(c->extradata_size),
                                                               static_cast<UInt32>(std::max<int64_t>(bitRate, 0)));
    Handle extension = NewHandle(static_cast<Size>(esds.size()));
    if (!extension) {
        ReleaseSequence(g);
        return MemErrorOr(kErrMemFull);
    }
    std::memcpy(*extension, esds.data(), esds.size());
    long count = 0;
    if (CountImageDescriptionExtensionType(p->imageDescription, FourCC("esds"), &count) == kErrNone)
        for (long i = count; i >= 1; --i) RemoveImageDescriptionExtension(p->imageDescription, FourCC("esds"), i);
    VYStatus err = AddImageDescriptionExtension(p->imageDescription, extension, FourCC("esds"));
    DisposeHandle(extension);
    if (err) ReleaseSequence(g);
    return err;
}

VYStatus Mp4v_BandCompress(Mp4vGlobals* g, CodecCompressParams* p) {
    if (!p || !p->data || p->bufferSize < 0) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    const Mp4vLibrary* lib = Library();
    if (!lib || !g->encoder) return kErrParam;
    if (VYStatus err = FollowDataRate(g, lib, p->dataRateParams)) return err;
    const PixMap& pm = p->srcPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int32_t width = static_cast<int32_t>(pm.bounds.right) - pm.bounds.left;
    const int32_t height = static_cast<int32_t>(pm.bounds.bottom) - pm.bounds.top;
    // The source must be the picture the sequence was made for, in full.
    if (!pm.baseAddr || width != g->width || height != g->height || pm.pixelSize != 32 || rowBytes < width * 4)
        return kErrParam;
    if (lib->av_frame_make_writable(g->picture) < 0) return kErrMemFull;
    ConvertARGB(reinterpret_cast<const UInt8*>(pm.baseAddr), rowBytes, width, height, g->picture);
    const bool key = p->temporalQuality == 0 || (p->callerFlags & kCodecFlagForceKeyFrame) != 0;
    g->picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    g->picture->pts = g->frameNumber;
    if (lib->avcodec_send_frame(g->encoder, g->picture) < 0) return kErrCodecBadData;
    const int got = lib->avcodec_receive_packet(g->encoder, g->packet);
    if (got < 0) return got == AVERROR(ENOMEM) ? kErrMemFull : kErrCodecBadData;
    VYStatus err = kErrNone;
    if (g->packet->size <= 0 || g->packet->size > p->bufferSize) {
        err = kErrCodecBadData;
    } else {
        std::memcpy(p->data, g->packet->data, static_cast<size_t>(g->packet->size));
        p->similarity = (g->packet->flags & AV_PKT_FLAG_KEY) ? 0 : kDifferenceSimilarity;
        if (ImageDescriptionValidate(p->imageDescription) == kErrNone)
            StoreBES32(*p->imageDescription + kIDDataSize, g->packet->size);
        ++g->frameNumber;
    }
    lib->av_packet_unref(g->packet);
    return err;
}

VYStatus Mp4v_Busy(Mp4vGlobals*, ImageSequence) {
    return kErrNone;
}

VYStatus Mp4v_GetSettings(Mp4vGlobals* g, Handle settings) {
    if (!settings) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    const Size size = g->settings ? GetHandleSize(g->settings) : 0;
    SetHandleSize(settings, size);
    if (VYStatus err = MemError()) return err;
    if (size) std::memcpy(*settings, *g->settings, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus Mp4v_SetSettings(Mp4vGlobals* g, Handle settings) {
    if (!settings) return kErrParam;
    // Refused whole when the encoder cannot write the profile and level they ask for.
    Mp4vProfileLevel profileLevel;
    if (VYStatus err = ParseProfileLevel(settings, &profileLevel)) return err;
    Handle copy = settings;
    if (VYStatus err = HandToHand(&copy)) return err;
    std::lock_guard<std::mutex> hold(g->lock);
    DisposeHandle(g->settings);
    g->settings = copy;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kMp4vSelectors[] = {
    ROW(ComponentVersion, Mp4v_Version),
    CANDO,
    ROW(ComponentClose, Mp4v_Close),
    ROW(ComponentOpen, Mp4v_Open),
    ROW(ImageCodecGetCodecInfo, Mp4v_GetCodecInfo),
    ROW(ImageCodecGetCompressionTime, Mp4v_GetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, Mp4v_GetMaxCompressionSize),
    ROW(ImageCodecPreCompress, Mp4v_PreCompress),
    ROW(ImageCodecBandCompress, Mp4v_BandCompress),
    ROW(ImageCodecBusy, Mp4v_Busy),
    ROW(ImageCodecGetSettings, Mp4v_GetSettings),
    ROW(ImageCodecSetSettings, Mp4v_SetSettings),
};
// clang-format on
// -4..-1 and 0x00-0x0D; every other selector answers the bad-selector status.
constexpr SelectorRange kMp4vRanges[] = {{0x0E, kSelectorRefuse}};
constexpr SelectorTable kMp4vTable{kMp4vSelectors, 4, kMp4vRanges};

VYStatus Mp4vDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMp4vTable>(params, storage);
}

}  // namespace

VYStatus VYRegisterHostMPEG4VisualCompressor() {
    static std::mutex once;
    std::lock_guard<std::mutex> hold(once);
    const ComponentDescription looking{kImageCompressorComponentType, kMP4VisualType, 0, 0, 0};
    if (FindNextComponent(nullptr, &looking)) return kErrNone;  // served already
    if (!Library() || !Library()->avcodec_find_encoder(AV_CODEC_ID_MPEG4)) return kErrNoCodec;
    ComponentRegistration r{};
    r.description = {kImageCompressorComponentType, kMP4VisualType, kVistrelManufacturer, 0, 0};
    r.entry = Mp4vDispatch;
    r.name = "MPEG-4 Video";
    r.info = "Compresses MPEG-4 visual ('mp4v') frames through the system's codec library";
    r.version = kVersion;
    r.sourceFolder = "host/icm";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err ? err : kErrMemFull;
    return kErrNone;
}
