// The JPEG 2000 compressor's routines and its coding flow over OpenJPEG.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <openjpeg.h>

#include "codecs/common/codec_info_resource.h"
#include "codecs/jpeg2000/jp2_comp_globals.h"
#include "codecs/jpeg2000/jp2_deco_globals.h"
#include "codecs/jpeg2000/jp2_keys.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Codes a frame into a complete JP2 file and then cuts that file down to what a sample keeps.
// JP2CompBandCompress checks the source pixels, gathers the instance's settings into a job and
// passes it to JP2K_Compress, which works out tiles, resolutions and layer rates before feeding
// OpenJPEG. A lossless result is decoded again and compared with the source. The band routine then
// walks the file's boxes, puts the header's contents in the image description and moves the
// code-stream box to the front of the output buffer. Quality and settings persist in the instance
// between frames.
constexpr int32_t kWantsRequestedSource = 0x00800000;
// Room for the file's boxes and the code-stream's headers beside the coded data.
constexpr int32_t kBoxAllowance = 64 * 1024;
constexpr int kDefaultLayers = 8;
constexpr int kMaxLayers = 16;

// A caller without a progress procedure is normal and counts as success.
VYStatus Progress(const CodecCompressParams* p, int16_t message) {
    const ICMProgressProcRecord& r = p->progressProcRecord;
    if (r.progressProc == nullptr) return kErrNone;
    return r.progressProc(message, 0, r.progressRefCon);
}

// A key that can't be read gives 0, which JP2K_Compress takes as no tiling.
int32_t KeyNumber(const char* key) {
    unsigned char name[256];
    JP2KeyName(key, name);
    int32_t v = 0;
    // Resets the number after a failure, so that nothing the failed call may have left in it is
    // used.
    if (MyGetMediaKeyValue(name, &v) != kErrNone) v = 0;
    return v;
}

// The 4-byte value of a root atom of ID 1, when there is one.
VYStatus ReadSetting(Handle settings, OSType type, int32_t* value, bool* present) {
    *present = false;
    const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, type, 1, nullptr);
    // A missing atom is not an error: present stays false and the caller's value is untouched, so
    // JP2CompSetSettings keeps the current setting.
    if (atom == 0) return kErrNone;
    uint8_t bytes[4] = {};
    if (VYStatus err = VYCopyAtomDataToPtr(settings, atom, false, 4, bytes, nullptr)) return err;
    *value = static_cast<int32_t>(LoadBE32(bytes));
    *present = true;
    return kErrNone;
}

// Owns the OpenJPEG objects of one coding or decoding and frees them on every return path,
// whichever of them exist by then. It must not be copied, since both copies would free the same
// objects.
struct CodecHolder {
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    opj_stream_t* stream = nullptr;
    ~CodecHolder() {
        if (stream != nullptr) opj_stream_destroy(stream);
        if (codec != nullptr) opj_destroy_codec(codec);
        if (image != nullptr) opj_image_destroy(image);
    }
};

// Replaces or adds the description's 'jp2h' extension when it differs from the contents.
VYStatus UpdateHeaderExtension(ImageDescriptionHandle desc, const uint8_t* contents, size_t size) {
    Handle existing = nullptr;
    // The handle returned here is this function's to dispose of, which it does before any later
    // return.
    const bool has =
        GetImageDescriptionExtension(desc, &existing, FourCC("jp2h"), 1) == kErrNone && existing != nullptr;
    if (has) {
        // The sizes are compared first, so memcmp never runs past the shorter block. The result
        // has to be taken before the handle is disposed of.
        const bool same = static_cast<size_t>(GetHandleSize(existing)) == size &&
                          std::memcmp(*existing, contents, size) == 0;
        DisposeHandle(existing);
        if (same) return kErrNone;
        // The old extension goes first, so the description doesn't end up with two 'jp2h' entries.
        if (VYStatus err = RemoveImageDescriptionExtension(desc, FourCC("jp2h"), 1)) return err;
    }
    Handle h = NewHandle(static_cast<Size>(size));
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, contents, size);
    const VYStatus err = AddImageDescriptionExtension(desc, h, FourCC("jp2h"));
    // Disposed of whether or not the extension was added; only the status is kept.
    DisposeHandle(h);
    return err;
}

}  // namespace

// ---- Open, Close, information ---------------------------------------------------------------------

VYStatus JP2CompOpen(JP2CompGlobals*, ComponentInstance self) {
    JP2CompGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until JP2CompTarget names another instance, the component is its own target.
    g->self = g->target = self;
    // The base instance takes the selectors this component's table doesn't handle, so it has to be
    // open before such calls are forwarded.
    return OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base);
}

VYStatus JP2CompClose(JP2CompGlobals* g, ComponentInstance self) {
    // There are no globals when opening failed before they were made, and then nothing is left to
    // release.
    if (g == nullptr) return kErrNone;
    // The base goes first because its instance is held in the globals that the next line frees.
    if (g->base != nullptr) CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus JP2CompVersion(JP2CompGlobals*) {
    return static_cast<VYStatus>(kJP2CompressorVersion);
}

VYStatus JP2CompTarget(JP2CompGlobals* g, ComponentInstance target) {
    // A null target puts the component back to being its own target.
    g->target = target != nullptr ? target : g->self;
    return kErrNone;
}

VYStatus JP2CompGetCodecInfo(JP2CompGlobals* g, CodecInfo* info) {
    return GetCodecInfoResource(g->self, kJP2CodecInfoID, info);
}

VYStatus JP2CompGetCompressionTime(JP2CompGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ*,
                                          CodecQ* temporalQuality, uint32_t* time) {
    // No estimate is made: the time is 0 and the spatial quality is left as the caller set it.
    // Either output may be null.
    if (time != nullptr) *time = 0;
    if (temporalQuality != nullptr) *temporalQuality = 0;
    return kErrNone;
}

VYStatus JP2CompGetMaxCompressionSize(JP2CompGlobals*, PixMapHandle, const Rect* srcRect,
                                             int16_t depth, CodecQ, int32_t* size) {
    if (size == nullptr || srcRect == nullptr) return kErrParam;
    // Worked out in 64 bits, since the product of two large sides and the bytes per pixel can pass
    // 32 bits.
    const int64_t pixels = int64_t{srcRect->right - srcRect->left} * (srcRect->bottom - srcRect->top);
    if (pixels < 0) return kErrParam;
    // An upper figure that ignores quality. A 640 by 480 source at depth 32 gives 307,200 x 16 +
    // 65,536 = 4,980,736 bytes; at depth 40 it gives 307,200 x 4 + 65,536 = 1,294,336. The result
    // is capped at the largest int32_t.
    const int64_t bytes = pixels * (depth > 32 ? 4 : 16) + kBoxAllowance;
    *size = static_cast<int32_t>(std::min<int64_t>(bytes, 0x7FFFFFFF));
    return kErrNone;
}

VYStatus JP2CompPreCompress(JP2CompGlobals*, CodecCompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    if (caps == nullptr) return kErrParam;
    // 24-bit images are asked for as 32-bit pixels because JP2CompBandCompress reads colours from
    // 4-byte pixels only. Depths 8, 32 and 40 pass unchanged.
    caps->wantedPixelSize = f.depth == 24 ? 32 : f.depth;
    caps->flags |= kWantsRequestedSource;
    // One band covers the whole height, since each call to JP2CompBandCompress writes a complete
    // file and can't continue an earlier band.
    caps->bandMin = caps->bandInc = f.height;
    p->requestedBufferWidth = f.width;
    p->requestedBufferHeight = f.height;
    return kErrNone;
}

VYStatus JP2CompGetSettings(JP2CompGlobals*, Handle settings) {
    return settings == nullptr ? kErrParam : kErrNone;
}

VYStatus JP2CompSetSettings(JP2CompGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    // An empty container restores the defaults for these three settings. Quality and layers are
    // not touched.
    if (GetHandleSize(settings) == 0) {
        g->method = 1;
        g->option = 0;
        g->targetSize = 0;
        return kErrNone;
    }
    int32_t v = 0;
    bool present = false;
    // Each setting is applied as soon as it is read, and an absent atom keeps the value from an
    // earlier call.
    if (VYStatus err = ReadSetting(settings, FourCC("jp2p"), &v, &present)) return err;
    if (present) g->option = v;
    if (VYStatus err = ReadSetting(settings, FourCC("jp2c"), &v, &present)) return err;
    // Values above 1 count as 1, the lossy method; 0 selects lossless.
    if (present) g->method = v > 1 ? 1 : v;
    if (VYStatus err = ReadSetting(settings, FourCC("jp2s"), &v, &present)) return err;
    if (present) g->targetSize = v;
    return kErrNone;
}

// ---- BandCompress ---------------------------------------------------------------------------------------

VYStatus JP2CompBandCompress(JP2CompGlobals* g, CodecCompressParams* p) {
    Progress(p, kCodecProgressOpen);
    // The file is built whole in the output buffer and then shifted within it, so there is no
    // point at which finished pieces could be handed to a flush procedure.
    if (p->flushProcRecord.flushProc != nullptr) return kErrCodecAborted;
    const PixMap& src = p->srcPixMap;
    int bytesPerPixel = 0;
    // Pixel sizes 8 and 40 are both grey with one byte per pixel.
    if (src.pixelSize == 32) {
        bytesPerPixel = 4;
    } else if (src.pixelSize == 8 || src.pixelSize == 40) {
        bytesPerPixel = 1;
    } else {
        Progress(p, kCodecProgressClose);
        return kErrCodecUnsupportedSampling;
    }
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // Quality is taken from the first frame and reused for later ones, so a sequence keeps one
    // setting. The clamp turns 0 into 64 and 2000 into 1024, and 1024 selects the reversible
    // wavelet.
    if (p->conditionFlags & kCodecConditionFirstFrame)
        g->quality = static_cast<int16_t>(std::clamp<CodecQ>(p->spatialQuality, 64, 1024));
    int quality = g->quality;
    if (g->method == 0) quality = 1024;
    const int32_t tileWidth = KeyNumber(kJP2TileWidthKey), tileHeight = KeyNumber(kJP2TileHeightKey);
    int components = 0;
    // The component count follows the description's depth, not the source's pixel size; the two
    // are checked against each other below.
    switch (f.depth) {
        case 24:
            components = 3;
            break;
        case 32:
            components = 4;
            break;
        case 8:
        case 40:
            components = 1;
            break;
        default:
            Progress(p, kCodecProgressClose);
            StoreBES32(*p->imageDescription + kIDDataSize, 0);
            return kErrNone;
    }
    // The source's pixels must be the ones the components are read from.
    if ((components == 1) != (bytesPerPixel == 1)) {
        Progress(p, kCodecProgressClose);
        return kErrCodecUnsupportedSampling;
    }
    const int32_t width = src.bounds.right - src.bounds.left, height = src.bounds.bottom - src.bounds.top;
    // A row must hold all its pixels, or the feeding loops would read past it. A 100-pixel colour
    // row needs at least 400 row bytes; the test also turns away negative row bytes.
    if (width <= 0 || height <= 0 || src.baseAddr == nullptr || p->data == nullptr ||
        int64_t{width} * bytesPerPixel > src.rowBytes) {
        Progress(p, kCodecProgressClose);
        return kErrParam;
    }
    JP2CompressJob job;
    job.components = components;
    job.source = reinterpret_cast<const uint8_t*>(src.baseAddr);
    job.rowBytes = src.rowBytes;
    job.width = width;
    job.height = height;
    job.tileWidth = tileWidth;
    job.tileHeight = tileHeight;
    job.quality = quality;
    job.lossless = g->method == 0;
    job.layers = g->layers;
    job.targetSize = g->targetSize;
    job.output = reinterpret_cast<uint8_t*>(p->data);
    job.capacity = p->bufferSize;
    int32_t length = 0;
    VYStatus err = JP2K_Compress(job, &g->errors, &g->warnings, &length);
    // The file's boxes: signature, file type, header, then the contiguous code-stream.
    uint8_t* out = job.output;
    int64_t l1 = 0, l2 = 0;
    if (err == kErrNone) {
        // The signature box takes 12 bytes, and 8 more are needed to read the next box's length
        // and type.
        if (length < 12 + 8)
            err = kErrCodecAborted;
        else
            l1 = LoadBE32(out + 12);
    }
    // The upper bound leaves 8 bytes after this box, so the next header can be read. Lengths below
    // 8, including the special values 0 and 1, are not accepted. Holding the length in 64 bits
    // keeps large values positive.
    if (err == kErrNone && (l1 < 8 || l1 > length - 12 - 8 || LoadBE32(out + 16) != FourCC("ftyp")))
        err = kErrCodecAborted;
    if (err == kErrNone) l2 = LoadBE32(out + 12 + l1);
    if (err == kErrNone &&
        (l2 < 8 || l2 > length - 12 - l1 - 8 || LoadBE32(out + 12 + l1 + 4) != FourCC("jp2h")))
        err = kErrCodecAborted;
    // With a 20-byte 'ftyp' and a 45-byte 'jp2h', the code-stream box starts at 12 + 20 + 45 = 77.
    // The bound on l2 guarantees that its 8-byte header lies within the file.
    const int64_t restAt = 12 + l1 + l2;
    if (err == kErrNone && LoadBE32(out + restAt + 4) != FourCC("jp2c")) err = kErrCodecAborted;
    if (err != kErrNone) {
        Progress(p, kCodecProgressClose);
        return err;
    }
    // Copied out before the move below overwrites it. The box's own 8-byte header is left off, so
    // a 45-byte box yields 37 bytes.
    std::vector<uint8_t> header(out + 12 + l1 + 8, out + restAt);
    const int64_t rest = length - restAt;
    // The length is set to everything from this box to the end of the file, its header included,
    // and is written before the move so that it travels with the box.
    StoreBE32(out + restAt, static_cast<uint32_t>(rest));
    // The two ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(out, out + restAt, static_cast<size_t>(rest));
    err = UpdateHeaderExtension(p->imageDescription, header.data(), header.size());
    if (err == kErrNone) {
        // The description is dereferenced again because changing its extensions may have moved the
        // block. The size is stored only once the header is in place.
        StoreBES32(*p->imageDescription + kIDDataSize, static_cast<int32_t>(rest));
        p->similarity = 0;
    }
    Progress(p, kCodecProgressClose);
    return err;
}

// ---- The coding flow ------------------------------------------------------------------------------------

void FeedBuffer_PW_To_KDU(uint8_t* line, int channel, int32_t width, const uint8_t* row, int code) {
    // For colours, pixel i starts at byte 4 x i, so channel 2 of pixel 5 is byte 22 of the row.
    // JP2FileMatchesSource uses the same routine, so a change here alters coding and checking
    // together.
    if (code == 3 || code == 4) {
        for (int32_t i = 0; i < width; ++i)
            line[i] = row[4 * i + channel];
    } else if (code == 1) {
        for (int32_t i = 0; i < width; ++i)
            line[i] = static_cast<uint8_t>(255 - row[i]);
    }
}

VYStatus JP2K_Compress(const JP2CompressJob& job, kd_core_message_collector* errors,
                    kd_message_collector* warnings, int32_t* outLength, JP2CompressChoice* choice) {
    *outLength = 0;
    // Only grey, colour, and colour with opacity are coded; a two-component job is refused.
    const int n = job.components;
    if ((n != 1 && n != 3 && n != 4) || job.width <= 0 || job.height <= 0 || job.output == nullptr ||
        int64_t{job.width} * job.height > kGWorldMaxPixels)
        return kErrParam;
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    // A tile key of 16 or less on either side leaves the frame untiled.
    const bool tiled = job.tileWidth > 16 && job.tileHeight > 16;
    // A tile is never larger than the frame. Untiled, the frame is a single tile, so the loops
    // below need no separate case.
    const int32_t tw = tiled ? std::min(job.tileWidth, job.width) : job.width;
    const int32_t th = tiled ? std::min(job.tileHeight, job.height) : job.height;
    if (tiled) {
        cp.tile_size_on = OPJ_TRUE;
        cp.cp_tdx = tw;
        cp.cp_tdy = th;
        cp.cp_tx0 = cp.cp_ty0 = 0;
    }
    int quality = job.lossless ? 1024 : job.quality;
    // Any quality of 1024 or more codes reversibly, even when the job doesn't ask for lossless.
    const bool reversible = quality >= 1024;
    cp.irreversible = reversible ? 0 : 1;
    cp.tcp_mct = n >= 3 ? 1 : 0;  // components 0 to 2 always agree here: same precision, sampling, wavelet
    // No resolution smaller than a sample in any tile, the narrower ones at the right and bottom
    // edges included: OpenJPEG refuses more levels than the tiles can take.
    const int32_t edgeWidth = job.width - (job.width - 1) / tw * tw,
                  edgeHeight = job.height - (job.height - 1) / th * th;
    // A 100-pixel width in 32-pixel tiles leaves an edge of 100 - 96 = 4. Subtracting 1 before
    // dividing makes an exact multiple such as 64 give a full 32 rather than 0.
    const int32_t smallest = std::min({tw, th, edgeWidth, edgeHeight});
    int resolutions = cp.numresolution;
    // Drops resolutions until the smallest side still has a sample at the lowest one. Starting
    // from 6 with a side of 4, it stops at 3, since 4 >> 2 is 1.
    while (resolutions > 1 && (smallest >> (resolutions - 1)) == 0)
        --resolutions;
    cp.numresolution = resolutions;
    // Small frames get a quality floor: 99 by 100 is 9,900 pixels and is raised to 150, while 100
    // by 100 keeps its own value.
    if (int64_t{job.width} * job.height < 10000 && quality < 150) quality = 150;
    const int layers = std::clamp(job.layers > 0 ? job.layers : kDefaultLayers, 1, kMaxLayers);
    // The rate r = q / 5 up to q = 0.5 (q = quality / 1024), (q - 0.5) + 0.1 above, 10 / 1024 at
    // quality 0; the last layer's limit is floor(3 r P), worked out in whole numbers (r x 10240).
    const int64_t pixels = int64_t{job.width} * job.height;
    // Quality 512 gives 1024, a rate of 0.1; quality 768 gives 256 x 10 + 1024 = 3584, a rate of
    // 0.35.
    const int64_t r10240 = quality == 0 ? 100 : quality > 512 ? (quality - 512) * 10 + 1024 : quality * 2;
    int64_t limit = 0;
    // A target size takes precedence over quality and applies to reversible coding too.
    if (job.targetSize > 0) {
        limit = job.targetSize;
    } else if (!reversible) {
        // At quality 512 a 640 by 480 frame gets 3 x 1024 x 307,200 / 10,240 = 92,160 bytes. The
        // division rounds down, so a 3-pixel frame gets 0, which counts as no limit.
        limit = 3 * r10240 * pixels / 10240;
    }
    // Per-layer sizes: the last layer the limit, each earlier one half the next (without a
    // limit the last layer keeps everything and the earlier ones halve from the raw size).
    const double raw = static_cast<double>(n) * static_cast<double>(pixels);
    cp.tcp_numlayers = layers;
    cp.cp_disto_alloc = 1;
    bool exhausted = false;
    // For three components at 640 by 480 and a limit of 92,160 bytes, raw is 921,600, so four
    // layers get the ratios 80, 40, 20 and 10. Without a limit they get 8, 4, 2 and 0.
    for (int i = 0; i < layers; ++i) {
        const int halvings = layers - 1 - i;
        double ratio;
        if (limit > 0) {
            ratio = raw / (static_cast<double>(limit) / std::ldexp(1.0, halvings));
        } else {
            ratio = i == layers - 1 ? 0.0 : std::ldexp(1.0, halvings);
        }
        // A ratio of 1 or less means the limit exceeds the raw size, so that layer simply takes
        // the rest.
        if (ratio <= 1.0 || exhausted) {
            ratio = 0.0;  // everything that is left
            exhausted = true;
        }
        cp.tcp_rates[i] = static_cast<float>(ratio);
    }
    if (choice != nullptr) {
        choice->quality = quality;
        choice->reversible = reversible;
        choice->colourTransform = cp.tcp_mct != 0;
        choice->layers = layers;
        choice->resolutions = resolutions;
        choice->lastLayerLimit = limit;
        for (int i = 0; i < layers; ++i)
            choice->ratios[i] = cp.tcp_rates[i];
    }

    opj_image_cmptparm_t parms[4] = {};
    for (int c = 0; c < n; ++c) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = static_cast<OPJ_UINT32>(job.width);
        parms[c].h = static_cast<OPJ_UINT32>(job.height);
        parms[c].prec = 8;
        parms[c].sgnd = 0;
    }
    CodecHolder k;
    // This call makes the image without sample buffers, because the samples arrive through
    // opj_write_tile.
    k.image =
        opj_image_tile_create(static_cast<OPJ_UINT32>(n), parms, n >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (k.image == nullptr) return kErrMemFull;
    // The image's extent is not set by the creation call and has to be filled in before the
    // encoder is set up.
    k.image->x0 = k.image->y0 = 0;
    k.image->x1 = static_cast<OPJ_UINT32>(job.width);
    k.image->y1 = static_cast<OPJ_UINT32>(job.height);
    if (n == 4) k.image->comps[3].alpha = 1;  // the opacity of colours 0 to 2
    k.codec = opj_create_compress(OPJ_CODEC_JP2);
    if (k.codec == nullptr) return kErrMemFull;
    if (errors != nullptr) errors->reset();
    // Installed before the setup, so that messages from a refused parameter are collected as well.
    InstallMessageHandlers(k.codec, errors, warnings);
    if (!opj_setup_encoder(k.codec, &cp, k.image)) return kErrCodecAborted;
    kdm_simple_mem_target target(job.output, job.capacity);
    k.stream = AttachStream(&target);
    if (k.stream == nullptr) return kErrMemFull;
    if (!opj_start_compress(k.codec, k.image, k.stream)) return kErrCodecAborted;

    // Tile by tile in raster order, each filled row by row from the source.
    const int32_t across = (job.width + tw - 1) / tw, down = (job.height + th - 1) / th;
    std::vector<uint8_t> tile;
    // Channel and code of each component: grey from the 1-byte pixels inverted; colours R, G, B
    // from bytes 1 to 3 of the 32-bit pixels, opacity from byte 0.
    const int channels[4] = {n == 1 ? 0 : 1, 2, 3, 0};
    const int code = n == 1 ? 1 : n;
    const int bytesPerPixel = n == 1 ? 1 : 4;
    for (int32_t ty = 0; ty < down; ++ty) {
        for (int32_t tx = 0; tx < across; ++tx) {
            const int32_t x0 = tx * tw, y0 = ty * th;
            const int32_t w = std::min(tw, job.width - x0), h = std::min(th, job.height - y0);
            const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
            // OpenJPEG wants whole component planes one after another and refuses a buffer of the
            // wrong size, so it is resized for the smaller edge tiles. With 32 by 32 tiles, row 5
            // of component 2 starts at 2 x 1024 + 5 x 32 = 2208.
            tile.resize(plane * static_cast<size_t>(n));
            for (int32_t y = 0; y < h; ++y) {
                // The offset is worked out in 64 bits, and rowBytes is used instead of the width
                // because rows may carry padding.
                const uint8_t* row =
                    job.source + static_cast<int64_t>(y0 + y) * job.rowBytes + int64_t{x0} * bytesPerPixel;
                for (int c = 0; c < n; ++c)
                    FeedBuffer_PW_To_KDU(tile.data() + plane * c + static_cast<size_t>(y) * w, channels[c], w,
                                         row, code);
            }
            const OPJ_UINT32 index = static_cast<OPJ_UINT32>(ty * across + tx);
            if (!opj_write_tile(k.codec, index, tile.data(), static_cast<OPJ_UINT32>(tile.size()), k.stream))
                return kErrCodecAborted;
        }
    }
    // Overflow is tested after the end call, since finishing the file still writes to the target.
    if (!opj_end_compress(k.codec, k.stream) || target.overflowed()) return kErrCodecAborted;
    if (target.bytes_written() > 0x7FFFFFFF) return kErrCodecAborted;
    const int32_t written = static_cast<int32_t>(target.bytes_written());
    // Lossless is checked, not trusted.
    if (reversible && limit == 0 && !JP2FileMatchesSource(job, job.output, written)) {
        if (errors != nullptr) {
            errors->put_text("The lossless coding does not decode to the source's samples.");
            errors->flush(true);
        }
        return kErrCodecAborted;
    }
    *outLength = written;
    return kErrNone;
}

// Decodes the file in full and compares every sample; a decoder failure counts as a mismatch.
bool JP2FileMatchesSource(const JP2CompressJob& job, const uint8_t* file, int64_t length) {
    const int n = job.components;
    if (file == nullptr || length <= 0 || length > 0x7FFFFFFF || (n != 1 && n != 3 && n != 4)) return false;
    kdm_simple_mem_source source(file, static_cast<int32_t>(length));
    CodecHolder d;
    d.stream = AttachStream(&source);
    d.codec = opj_create_decompress(OPJ_CODEC_JP2);
    if (d.stream == nullptr || d.codec == nullptr) return false;
    InstallMessageHandlers(d.codec, nullptr, nullptr);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    // The calls depend on each other in this order: the header read creates the image that the
    // decoding fills.
    if (!opj_setup_decoder(d.codec, &dp) || !opj_read_header(d.stream, d.codec, &d.image) ||
        d.image == nullptr || !opj_decode(d.codec, d.stream, d.image) ||
        !opj_end_decompress(d.codec, d.stream))
        return false;
    const opj_image_t* im = d.image;
    if (im->numcomps != static_cast<OPJ_UINT32>(n)) return false;
    for (int c = 0; c < n; ++c) {
        const opj_image_comp_t& comp = im->comps[c];
        // The sizes must match before any sample is compared, because the loop below indexes the
        // decoded data by the job's width.
        if (comp.data == nullptr || comp.w != static_cast<OPJ_UINT32>(job.width) ||
            comp.h != static_cast<OPJ_UINT32>(job.height) || comp.prec != 8 || comp.sgnd != 0)
            return false;
    }
    // The components as the coding fed them (FeedBuffer_PW_To_KDU): grey inverted from 1-byte pixels;
    // R, G, B from bytes 1 to 3 of 32-bit pixels, opacity from byte 0.
    const int channels[4] = {n == 1 ? 0 : 1, 2, 3, 0};
    const int code = n == 1 ? 1 : n;
    std::vector<uint8_t> line(static_cast<size_t>(job.width));
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* row = job.source + static_cast<int64_t>(y) * job.rowBytes;
        for (int c = 0; c < n; ++c) {
            FeedBuffer_PW_To_KDU(line.data(), channels[c], job.width, row, code);
            // Decoded samples are 32-bit integers in rows of exactly the image width, without the
            // source's row padding.
            const OPJ_INT32* decoded = im->comps[c].data + static_cast<int64_t>(y) * job.width;
            for (int32_t x = 0; x < job.width; ++x)
                if (decoded[x] != line[static_cast<size_t>(x)]) return false;
        }
    }
    return true;
}
