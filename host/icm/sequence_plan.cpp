// Decompression sequences: the registry of sequence identifiers, opening the codecs, and the plan of the
// road a frame takes (straight, through an image buffer, or through a chain's transfer codec).
#include <algorithm>
#include <cstring>
#include <map>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_internal.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/icm/sequence_internal.h"
#include "host/memory/memory.h"

namespace icm_detail {

namespace {

struct RegistryEntry {
    std::shared_ptr<Sequence> seq;
    std::shared_ptr<Stage> stage;
};

struct Registry {
    std::mutex lock;
    std::map<ImageSequence, RegistryEntry> entries;
    ImageSequence next = 1;
};

Registry& R() {
    static Registry* registry = new Registry;
    return *registry;
}

constexpr Fixed kDisplayGamma = 0x23333;  // 2.2

bool IsChoice(Component c) {
    return c == AnyCodec() || c == BestSpeedCodec() || c == BestFidelityCodec() ||
           c == BestCompressionCodec();
}

bool ScaleIsOne(Fixed f) {
    return f == 0x10000 || f == -0x10000;
}

int16_t PixelSizeOf(OSType format) {
    const int16_t size = VYGetPixelSize(format);
    return size > 0 ? size : 32;
}

// A pixel map value describing a buffer of the format (no pixels yet).
PixMap BufferMap(OSType format, const Rect& bounds) {
    PixMap pm{};
    pm.bounds = bounds;
    pm.pixelFormat = format;
    pm.pixelSize = PixelSizeOf(format);
    pm.pixelType = pm.pixelSize > 8 ? 16 : 0;
    pm.hRes = pm.vRes = 72 << 16;
    return pm;
}

// Whether a destination format holds Y'CbCr samples, which are drawn in their source's own colour.
bool YCbCrFormat(OSType format) {
    for (OSType f : {FourCC("2vuy"), FourCC("yuvs"), FourCC("yuvu"), FourCC("y420"), FourCC("j420"),
                     FourCC("v408"), FourCC("r408")})
        if (format == f) return true;
    return false;
}

// Tells a codec that knows its source's gamma level (and with it, the BT.709 level 2.2222) what the
// destination takes: an RGB destination the display's 2.2, a Y'CbCr destination the source's own level
// (no conversion). Codecs that do not know their source's level are not asked.
void RequestGamma(Stage* s, OSType destFormat) {
    Fixed source = 0;
    if (ImageCodecGetSourceDataGammaLevel(s->codec, &source) != kErrNone || source == 0) return;
    int32_t canMatch = 0;
    ImageCodecRequestGammaLevel(s->codec, source, YCbCrFormat(destFormat) ? source : kDisplayGamma, &canMatch);
}

// The mask region drawn through, as the 1-bit map over the destination rectangle that codecs that mask
// read (bit j of row i: destination pixel (left + j, top + i)). Rows are whole 32-bit words, as the
// codecs read them.
VYStatus MaskBitsFor(Stage* s, RgnHandle mask, const Rect& dstRect) {
    s->maskStore.clear();
    s->maskMap = PixMap{};
    if (mask == nullptr) return kErrNone;
    const int32_t width = std::max(0, dstRect.right - dstRect.left);
    const int32_t height = std::max(0, dstRect.bottom - dstRect.top);
    const int32_t rowBytes = std::max(4, (width + 31) / 32 * 4);
    s->maskStore.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(std::max(height, 1)), 0);
    if (width > 0 && height > 0) {
        if (VYStatus err = VYRegionToBitMap(mask, &dstRect, s->maskStore.data(), rowBytes)) return err;
    }
    PixMap& m = s->maskMap;
    m.baseAddr = reinterpret_cast<Ptr>(s->maskStore.data());
    m.rowBytes = rowBytes;
    m.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    m.pixelSize = 1;
    m.cmpCount = 1;
    m.cmpSize = 1;
    m.pixelFormat = k1MonochromePixelFormat;
    m.hRes = m.vRes = 72 << 16;
    return kErrNone;
}

// Prepares the member's codec for a destination; the parameters and capabilities stay in the member.
VYStatus Prepare(Stage* s, const PixMap& dstMap, CGrafPtr port, const Rect& dstRect, const MatrixRecord& matrix,
              int16_t mode, RgnHandle mask, PixMapHandle matte, CodecQ accuracy, Ptr data, int32_t dataSize,
              const Destination* pool) {
    Sequence* seq = s->owner;
    CodecDecompressParams& p = s->params;
    OSType** wanted = p.wantedDestinationPixelTypes;  // the codec's own; it keeps it across preparations
    p = CodecDecompressParams{};
    p.wantedDestinationPixelTypes = wanted;
    s->caps = CodecCapabilities{};
    s->caps.bandMin = s->imageHeight;
    s->caps.bandInc = s->imageHeight;
    s->codecMatrix = matrix;
    p.sequenceID = s->id;
    p.imageDescription = s->desc;
    p.data = data;
    p.bufferSize = dataSize;
    p.startLine = 0;
    p.stopLine = s->imageHeight;
    p.conditionFlags = kCodecConditionNewDestination | kCodecConditionNewDepth | kCodecConditionNewColorTable;
    p.capabilities = &s->caps;
    p.port = port;
    p.dstPixMap = dstMap;
    if (VYStatus err = MaskBitsFor(s, mask, dstRect)) return err;
    p.maskBits = mask != nullptr ? &s->maskMap : nullptr;
    p.mattePixMap = matte != nullptr ? *matte : nullptr;
    p.srcRect = s->srcRect;
    p.matrix = &s->codecMatrix;
    p.accuracy = accuracy;
    p.transferMode = mode;
    p.matrixType = static_cast<SInt8>(GetMatrixType(&matrix));
    if (matrix.matrix[0][0] == 0x10000 && matrix.matrix[1][1] == 0x10000) {
        p.matrixFlags = kCodecMatrixSameSize;
    } else if (matrix.matrix[0][0] == 0x20000 && matrix.matrix[1][1] == 0x20000) {
        p.matrixFlags = kCodecMatrixDoubleSize;
    } else if (matrix.matrix[0][0] == 0x8000 && matrix.matrix[1][1] == 0x8000) {
        p.matrixFlags = kCodecMatrixHalfSize;
    }
    p.dstRect = dstRect;
    p.majorSourceChangeSeed = seq->majorSeed;
    p.minorSourceChangeSeed = seq->minorSeed;
    p.sourceData = s->index == 0 ? seq->sources : nullptr;
    p.maskRegion = mask;
    p.requestedBufferWidth = s->requestedWidth;
    p.requestedBufferHeight = s->requestedHeight;
    {
        std::lock_guard<std::mutex> state(seq->stateLock);
        p.singleFieldRequested = seq->fieldMode == 1 || (seq->sequenceFlags & kDSequenceSingleField) != 0;
        p.deinterlaceRequested = (seq->sequenceFlags & kDSequenceDeinterlace) != 0;
    }
    if (pool != nullptr && pool->pool != nullptr) {
        p.destinationBufferPool = pool->pool;
        p.destinationPoolPixelFormat = pool->poolFormat;
    }
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    const VYStatus err = ImageCodecPreDecompress(s->codec, &p);
    s->deinterlaced = p.deinterlaceAcknowledged ? 1 : 0;
    SetDrawsInto(s, p.dstPixMap);
    if (err == kErrNone) RequestGamma(s, PixMapFormat(p.dstPixMap));
    return err;
}

// The range of a Y'CbCr format's samples as the transfer codecs read them: video range for '2vuy', 'yuvs'
// and 'y420', full range for 'yuvu' (signed chroma) and 'j420'; 0 for any other format.
int YCbCrRange(OSType format) {
    for (OSType f : {FourCC("2vuy"), FourCC("yuvs"), FourCC("y420")})
        if (format == f) return 1;
    for (OSType f : {FourCC("yuvu"), FourCC("j420")})
        if (format == f) return 2;
    return 0;
}

// The formats the codec can draw into, most wanted first.
std::vector<OSType> WantedFormats(const Stage& s, OSType destFormat) {
    std::vector<OSType> formats;
    OSType** list = s.params.wantedDestinationPixelTypes;
    if (list != nullptr && IsValidHandle(reinterpret_cast<Handle>(list)) && *list != nullptr) {
        const size_t n = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(list))) / sizeof(OSType);
        for (size_t k = 0; k < n && (*list)[k] != 0; ++k)
            formats.push_back((*list)[k]);
    }
    if (formats.empty() && s.caps.wantedPixelSize != 0)
        formats.push_back(static_cast<OSType>(s.caps.wantedPixelSize));
    if (formats.empty()) formats.push_back(VYPixelFormatIsDrawable(destFormat) ? destFormat : OSType{32});
    return formats;
}

// Whether the codec draws the matrix, mask, mode and destination itself.
bool CanGoStraight(const Stage& s, const Sequence& seq, const MatrixRecord& m, OSType destFormat) {
    if (seq.dest.openGL) return true;
    if ((seq.beginFlags & kCodecFlagUseImageBuffer) || seq.forceBuffer) return false;
    if (s.requestedWidth > 0 && s.requestedHeight > 0) return false;
    const int16_t type = GetMatrixType(&m);
    if (type >= kLinearMatrixType) return false;
    const int32_t flags = s.caps.flags;
    const bool scaled = !ScaleIsOne(m.matrix[0][0]) || !ScaleIsOne(m.matrix[1][1]);
    const bool flipped = m.matrix[0][0] < 0 || m.matrix[1][1] < 0;
    if (scaled && !(flags & kCodecCanScale)) return false;
    if (flipped && !(flags & kCodecCanFlip)) return false;
    if (seq.mask != nullptr && !(flags & kCodecCanMask)) return false;
    if (seq.mode != kSrcCopyMode && seq.mode != kDitherCopyMode && !(flags & kCodecCanTransferMode))
        return false;
    if (seq.matte != nullptr) return false;
    if (StageTakesFormat(s, destFormat)) return true;
    // An 8-bit destination with the standard 8-bit grey table is what codecs name as 8-bit grey (40).
    const PixMap& pm = seq.dest.map;
    const bool standardGrey = destFormat == 8 && pm.pmTable != nullptr && *pm.pmTable != nullptr &&
                              (*pm.pmTable)->ctSeed == k8IndexedGrayPixelFormat;
    return standardGrey && StageTakesFormat(s, k8IndexedGrayPixelFormat);
}

void DisposeChainMemory(Ptr memory, void* refCon) {
    // The transfer codec took its memory back: the next frame makes the road again.
    auto* seq = static_cast<Sequence*>(refCon);
    if (seq != nullptr && seq->head.chainMemory == memory) {
        seq->head.chainMemory = nullptr;
        seq->planDirty = true;
    }
}

// The matrix from buffer coordinates to the destination: the shown part of the buffer onto the source
// rectangle, then the sequence's matrix.
MatrixRecord BufferMatrix(const Rect& shown, const Rect& srcRect, const MatrixRecord& seqMatrix) {
    MatrixRecord m;
    RectMatrix(&m, &shown, &srcRect);
    ConcatMatrix(&seqMatrix, &m);
    return m;
}

// Plans one member for the destination; the first member may end in a chain.
VYStatus PlanStage(Sequence* seq, Stage* s, const MatrixRecord& matrix, Ptr data, int32_t dataSize,
                bool mayChain) {
    Destination& d = seq->dest;
    const OSType destFormat = PixMapFormat(d.map);
    Rect dstRect = s->srcRect;
    TransformRect(&matrix, &dstRect, nullptr);
    VYStatus err = Prepare(s, d.map, d.port, dstRect, matrix, seq->mode, seq->mask, seq->matte, seq->accuracy,
                        data, dataSize, &d);
    if (err) return err;
    if (s->params.requestedBufferWidth > 0 && s->params.requestedBufferHeight > 0) {
        s->requestedWidth = s->params.requestedBufferWidth;
        s->requestedHeight = s->params.requestedBufferHeight;
    }
    if (CanGoStraight(*s, *seq, matrix, destFormat)) {
        s->road = Road::kDirect;
        return kErrNone;
    }
    // An image buffer: its size, the part shown, and its format.
    Rect bounds{0, 0, static_cast<int16_t>(s->srcRect.bottom - s->srcRect.top),
                static_cast<int16_t>(s->srcRect.right - s->srcRect.left)};
    Rect shown = bounds;
    if (s->requestedWidth > 0 && s->requestedHeight > 0) {
        if (!VYWorldHolds(s->requestedWidth, s->requestedHeight)) return kErrParam;
        bounds =
            Rect{0, 0, static_cast<int16_t>(s->requestedHeight), static_cast<int16_t>(s->requestedWidth)};
        Rect area = s->params.displayableAreaOfRequestedBuffer;
        shown = EmptyRect(&area) ? bounds : area;
        SectRect(&shown, &bounds, &shown);
        if (EmptyRect(&shown)) shown = bounds;
    }
    OSType format = 0;
    Component transfer = nullptr;
    // Into a Y'CbCr destination, the wanted formats whose samples are of the destination's range go
    // first: the codec's picture in 'yuvs' is its picture in '2vuy', and the transfer codec only moves
    // the bytes. Through a format of the other range the transfer codec maps the range again, which a
    // codec that draws its own video-range luma into 'yuvu' (as the H.261 and H.263 ones do, beside
    // 'yuvs') would have rescaled.
    std::vector<OSType> wanted = WantedFormats(*s, destFormat);
    if (const int range = YCbCrRange(destFormat); range != 0)
        std::stable_partition(wanted.begin(), wanted.end(), [range](OSType f) { return YCbCrRange(f) == range; });
    for (OSType f : wanted) {
        if (VYPixelFormatIsDrawable(f)) {
            format = f;
            break;
        }
        DecompressorComponent t = nullptr;
        if (mayChain && FindCodec(f, AnyCodec(), nullptr, &t) == kErrNone && t != nullptr &&
            t != GetComponentOfInstance(s->codec)) {
            format = f;
            transfer = t;
            break;
        }
    }
    if (format == 0) return kErrNoCodec;
    // A buffer is drawn on to the destination with CopyBits, which draws only the formats it knows: into
    // any other (the 16-bit-per-component formats, say) only a codec that writes it can draw.
    if (transfer == nullptr && !d.openGL && !VYPixelFormatIsDrawable(destFormat)) return kErrParam;
    s->showRect = shown;
    s->bufferToDest = BufferMatrix(shown, s->srcRect, matrix);
    s->bufferNew = true;
    if (transfer == nullptr) {
        CTabHandle ctab = nullptr;
        if (PixelSizeOf(format) <= 8) GetImageDescriptionCTable(s->desc, &ctab);
        err = VYNewGWorld(&s->buffer, format, &bounds, ctab, nullptr, 0);
        if (ctab != nullptr) DisposeCTable(ctab);
        if (err) return err;
        s->road = Road::kBuffer;
    } else {
        // The chain's second member: the transfer codec of the format, drawing the buffer into the
        // destination.
        auto child = std::make_shared<Stage>();
        child->owner = seq;
        child->index = 1;
        child->id = NewSequenceID();
        child->imageWidth = bounds.right;
        child->imageHeight = bounds.bottom;
        child->imageBounds = bounds;
        child->srcRect = shown;
        ImageDescriptionFields fields{};
        fields.cType = format;
        fields.width = bounds.right;
        fields.height = bounds.bottom;
        fields.hRes = fields.vRes = 72 << 16;
        fields.depth = 24;
        fields.clutID = -1;
        fields.version = 2;
        if (VYStatus e = NewImageDescription(fields, &child->desc)) {
            UnregisterStage(child->id);
            return e;
        }
        // The buffer holds the source's samples: its description keeps the source's colour.
        const ImageDescriptionColour colour = ICMImageDescriptionColour(s->desc);
        if (colour.tagged) {
            if (VYStatus e = ICMImageDescriptionSetColour(child->desc, colour)) {
                DisposeHandle(child->desc);
                child->desc = nullptr;
                UnregisterStage(child->id);
                return e;
            }
        }
        {
            std::lock_guard<std::mutex> members(seq->membersLock);
            seq->child = child;
        }
        Stage* c = child.get();
        RegisterStage(c->id, seq->shared_from_this(), child);
        if ((err = OpenStageCodec(c, format, transfer))) return err;
        if ((err = PlanStage(seq, c, s->bufferToDest, nullptr, 0, false))) return err;
        // Its memory for the buffer, described as the buffer it is to be.
        CodecDecompressParams mp = c->params;
        mp.dstPixMap = BufferMap(format, bounds);
        {
            std::lock_guard<std::recursive_mutex> hold(c->lock);
            err = ImageCodecNewImageBufferMemory(c->codec, &mp, 0, DisposeChainMemory, seq);
        }
        if (err) return err;
        const int32_t rowBytes = VYGetPixMapPtrRowBytes(&mp.dstPixMap);
        // A planar buffer starts with a header that places its planes (its readers bound each plane by
        // row bytes x height): only a packed one must hold a row of the width.
        ICMPixelFormatInfo formatInfo{};
        formatInfo.size = sizeof formatInfo;
        const bool planar = ICMGetPixelFormatInfo(format, &formatInfo) == kErrNone &&
                            (formatInfo.formatFlags & kVYFormatInfoPlaneMask) > 1;
        const int64_t least = planar ? 1 : (int64_t{bounds.right} * PixelSizeOf(format) + 7) / 8;
        if (mp.dstPixMap.baseAddr == nullptr || rowBytes < least) {
            if (mp.dstPixMap.baseAddr != nullptr) {
                std::lock_guard<std::recursive_mutex> hold(c->lock);
                ImageCodecDisposeMemory(c->codec, mp.dstPixMap.baseAddr);
            }
            return kErrParam;
        }
        // The transfer codec reads its source rows from the description's data size (size / height).
        StoreBE32(reinterpret_cast<uint8_t*>(*c->desc) + kIDDataSize,
                  static_cast<uint32_t>(int64_t{rowBytes} * bounds.bottom));
        s->chainMemory = mp.dstPixMap.baseAddr;
        if ((err = VYNewGWorldFromPtr(&s->buffer, format, &bounds, nullptr, nullptr, 0, s->chainMemory,
                                      rowBytes)))
            return err;
        s->road = Road::kChain;
    }
    // The member decodes into the buffer: its own coordinates, no mask, plain copy.
    MatrixRecord toBuffer;
    RectMatrix(&toBuffer, &s->srcRect, &shown);
    PixMapHandle bpm = GetGWorldPixMap(s->buffer);
    return Prepare(s, **bpm, s->buffer, shown, toBuffer, kSrcCopyMode, nullptr, nullptr, seq->accuracy, data,
                   dataSize, nullptr);
}

// What the codec's information says of it.
void ReadCodecInfo(Stage* s) {
    ImageDescriptionFields f{};
    GetImageDescriptionFields(s->desc, &f);
    CodecInfo info{};
    s->sequenceSensitive = false;
    s->latencyMs = 0;
    if (GetCodecInfo(&info, f.cType, GetComponentOfInstance(s->codec)) == kErrNone) {
        s->sequenceSensitive = (CodecInfoFormatFlags(info) & kCodecInfoSequenceSensitive) != 0;
        s->latencyMs = static_cast<int16_t>(LoadBE16(info.bytes + kCodecInfoDecompressPipelineLatency));
    }
}

void Finalise(Stage* s) {
    s->async = (s->caps.flags & kCodecSchedulesFrames) == kCodecSchedulesFrames;
    s->decodesApart = (s->caps.flags2 & 0x100) != 0 ? 1 : 0;
    // A buffer of the codec's own size is drawn in one band. Otherwise the bands are as tall as the codec
    // takes: its minimum and as many of its increments after it as the image holds (the whole image for a
    // codec that takes any height).
    const int32_t h = s->imageHeight;
    const bool oneBand = s->requestedWidth > 0 && s->requestedHeight > 0;
    const int32_t least = s->caps.bandMin, step = s->caps.bandInc;
    s->bandHeight = !oneBand && least > 0 && least < h ? (step > 0 ? least + (h - least) / step * step : least) : h;
    s->pendingConditions |=
        kCodecConditionNewDestination | kCodecConditionNewDepth | kCodecConditionNewColorTable;
    ReadCodecInfo(s);
}

}  // namespace

Found Lookup(ImageSequence id) {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.entries.find(id);
    if (it == r.entries.end() || it->second.seq == nullptr || it->second.stage == nullptr) return {};
    return {it->second.seq, it->second.stage};
}

ImageSequence NewSequenceID() {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    for (;;) {
        ImageSequence id = r.next++;
        // Identifiers from kFirstCompressionSequenceID on are the compression sequences'.
        if (r.next <= 0 || r.next >= icm_compress::kFirstCompressionSequenceID) r.next = 1;
        // 0 is no sequence, and the codec base gives 0x33 a meaning of its own.
        if (id == 0 || id == 0x33 || r.entries.count(id)) continue;
        r.entries[id] = RegistryEntry{nullptr, nullptr};
        return id;
    }
}

void RegisterStage(ImageSequence id, const std::shared_ptr<Sequence>& seq,
                   const std::shared_ptr<Stage>& stage) {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    RegistryEntry& e = r.entries[id];
    if (seq != nullptr) e.seq = seq;
    e.stage = stage;
}

void UnregisterStage(ImageSequence id) {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    r.entries.erase(id);
}

size_t LiveSequences() {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    size_t n = 0;
    for (const auto& [id, e] : r.entries)
        if (e.stage != nullptr && e.stage->index == 0) ++n;
    return n;
}

OSType PixMapFormat(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

bool StageTakesFormat(const Stage& s, OSType format) {
    OSType** list = s.params.wantedDestinationPixelTypes;
    if (list != nullptr && IsValidHandle(reinterpret_cast<Handle>(list)) && *list != nullptr) {
        const size_t n = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(list))) / sizeof(OSType);
        bool any = false;
        for (size_t k = 0; k < n && (*list)[k] != 0; ++k) {
            any = true;
            if ((*list)[k] == format) return true;
        }
        // A codec that names formats and no pixel size draws those formats only.
        if (any && s.caps.wantedPixelSize == 0) return false;
    }
    if (s.caps.wantedPixelSize != 0) return static_cast<OSType>(s.caps.wantedPixelSize) == format;
    return true;
}

VYStatus OpenStageCodec(Stage* s, CodecType cType, Component choice) {
    Component c = choice;
    if (c == nullptr || IsChoice(c)) {
        DecompressorComponent d = nullptr;
        if (VYStatus err = FindCodec(cType, c, nullptr, &d)) return err;
        if (d == nullptr) return kErrNoCodec;
        c = d;
    } else {
        ComponentDescription cd{};
        if (GetComponentInfo(c, &cd, nullptr, nullptr, nullptr) != kErrNone ||
            cd.componentType != kImageDecompressorComponentType)
            return kErrNoCodec;
    }
    ComponentInstance opened = nullptr;
    if (VYStatus err = OpenAComponent(c, &opened)) return err;
    std::lock_guard<std::mutex> members(s->owner->membersLock);
    s->codec = opened;
    return kErrNone;
}

void SetDrawsInto(Stage* s, const PixMap& pm) {
    std::lock_guard<std::mutex> hold(s->mapLock);
    s->drawsInto = pm;
}

void TearDownRoad(Sequence* seq) {
    Stage& h = seq->head;
    std::shared_ptr<Stage> child;
    {
        std::lock_guard<std::mutex> members(seq->membersLock);
        child = seq->child;
    }
    if (child != nullptr) {
        Stage* c = child.get();
        if (c->buffer != nullptr) DisposeGWorld(c->buffer);
        c->buffer = nullptr;
        if (h.buffer != nullptr) DisposeGWorld(h.buffer);
        h.buffer = nullptr;
        if (h.chainMemory != nullptr && c->codec != nullptr) {
            Ptr memory = h.chainMemory;
            h.chainMemory = nullptr;
            std::lock_guard<std::recursive_mutex> hold(c->lock);
            ImageCodecDisposeMemory(c->codec, memory);
        }
        UnregisterStage(c->id);
        {
            // Flushes from other threads find the codec gone from here on; a call that already took it is
            // refused by the component manager once it is closed.
            std::lock_guard<std::mutex> members(seq->membersLock);
            seq->child.reset();
        }
        CloseStage(c);
    }
    if (h.buffer != nullptr) DisposeGWorld(h.buffer);
    h.buffer = nullptr;
    h.chainMemory = nullptr;
    h.road = Road::kDirect;
}

void CloseStage(Stage* s) {
    ComponentInstance codec = nullptr;
    {
        std::lock_guard<std::mutex> members(s->owner->membersLock);
        codec = s->codec;
        s->codec = nullptr;
    }
    if (codec != nullptr) {
        std::lock_guard<std::recursive_mutex> hold(s->lock);
        CloseComponent(codec);
    }
    if (s->desc != nullptr) DisposeHandle(s->desc);
    s->desc = nullptr;
}

VYStatus PlanSequence(Sequence* seq, Ptr firstData, int32_t firstSize) {
    TearDownRoad(seq);
    if (seq->dest.pm != nullptr && seq->dest.pool == nullptr) seq->dest.map = **seq->dest.pm;
    Stage& h = seq->head;
    h.srcRect = seq->srcRect;
    VYStatus err = PlanStage(seq, &h, seq->matrix, firstData, firstSize, true);
    if (err) {
        TearDownRoad(seq);
        return err;
    }
    Finalise(&h);
    if (seq->child != nullptr) Finalise(seq->child.get());
    seq->planDirty = false;
    return kErrNone;
}

}  // namespace icm_detail

size_t ICMLiveSequenceCount() {
    return icm_detail::LiveSequences();
}
