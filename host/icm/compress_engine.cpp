// The compression engine: the compressor a codec argument names, the description of a compression, the
// codec's preparation and one frame's bands.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_internal.h"
#include "host/icm/decompression_session.h"
#include "host/icm/default_progress.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace icm_compress {

namespace {

// Extensions past this many pixels are a codec's mistake, not a block size.
constexpr int32_t kMaxExtension = 256;

// A pixel map without a format code is known by its depth, since the plain depths double as format
// codes: pixelFormat 0 with pixelSize 32 gives 32.
OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// Turns the depth a codec asks for in its capabilities into a format. A depth outside the list,
// such as 12, gives 0, which Prepare rejects with kErrCodecNothingToBlit.
OSType FormatForPixelSize(int16_t size) {
    switch (size) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
        case 33:
        case 34:
        case 36:
        case 40:
            return static_cast<OSType>(size);
        case 24:
            return k32ARGBPixelFormat;  // 24-bit sources are held in 32-bit pixels
        default:
            return 0;
    }
}

// A format whose information cannot be had counts as not planar. The size field is filled in
// before the call because it tells ICMGetPixelFormatInfo how large a record it may write.
bool IsPlanar(OSType format) {
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    return ICMGetPixelFormatInfo(format, &info) == kErrNone &&
           (info.formatFlags & kVYFormatInfoPlaneMask);
}

bool IsIndexedDepth(int16_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

// The tests run from the handle inwards, and each makes the next dereference possible, so their
// order matters. The bounds are not looked at; SourceRect does that.
bool ValidPixMap(PixMapHandle pm) {
    return pm != nullptr && IsValidHandle(reinterpret_cast<Handle>(pm)) && *pm != nullptr &&
           static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(pm))) >= sizeof(PixMap) &&
           (*pm)->baseAddr != nullptr && (*pm)->rowBytes > 0;
}

// The pixel map of one band of a frame held in pm: rows [start, stop) of width columns.
PixMap Band(const PixMap& pm, int32_t start, int32_t stop, int32_t width, bool planar) {
    PixMap b = pm;
    // The base moves down to the band's first row while rowBytes stays that of the whole frame. A
    // planar base is left alone, which works because Prepare gives planar formats a single band,
    // so start is 0.
    if (!planar) b.baseAddr = pm.baseAddr + static_cast<ptrdiff_t>(start) * pm.rowBytes;
    b.bounds = Rect{0, 0, static_cast<int16_t>(stop - start), static_cast<int16_t>(width)};
    return b;
}

// The host's check between a codec and the caller's flush procedure: a piece must lie inside the buffer.
struct FlushCheck {
    // The caller's own record, which Compress puts back after the bands. start and size describe
    // the codec's output buffer, and refused stays set once a piece has failed.
    ICMFlushProcRecord caller;
    Ptr start;
    int32_t size;
    bool refused;
};

VYStatus CheckedFlush(Ptr data, int32_t bytes, RefConType refCon) {
    auto* check = reinterpret_cast<FlushCheck*>(refCon);
    if (data != nullptr) {
        // The offset is compared with size before it is narrowed to 32 bits, and the length is
        // compared with the room left instead of being added to the offset, so nothing overflows.
        // With a size of 1000, a piece at offset 900 may hold 100 bytes but not 101.
        const bool inside = bytes >= 0 && data >= check->start && data - check->start <= check->size &&
                            bytes <= check->size - static_cast<int32_t>(data - check->start);
        if (!inside) {
            check->refused = true;
            return kErrCodecBadData;
        }
    } else if (bytes < 0) {
        // A null pointer names no piece of the buffer, so only a negative count is refused; any
        // other count goes on to the caller's procedure.
        check->refused = true;
        return kErrCodecBadData;
    }
    return check->caller.flushProc(data, bytes, check->caller.flushRefCon);
}

}  // namespace

// --- The compressor, the description ---------------------------------------------------------------

void Compressor::Close() {
    // Only an instance that OpenCompressor opened is closed; one passed in by the caller stays
    // open. Clearing both fields makes a second Close do nothing.
    if (owned) CloseComponent(instance);
    instance = nullptr;
    owned = false;
}

VYStatus OpenCompressor(CodecType cType, CompressorComponent codec, Compressor* out) {
    *out = Compressor{};
    // codec may be an open instance as well as a component or a choice, so it is tried as an
    // instance first. Such an instance is borrowed: owned stays false and its closing is left to
    // the caller.
    auto* asInstance = reinterpret_cast<ComponentInstance>(codec);
    if (codec != nullptr && IsValidComponentInstance(asInstance)) {
        ComponentDescription d{};
        if (GetComponentInfo(asInstance, &d, nullptr, nullptr, nullptr) != kErrNone ||
            d.componentType != kImageCompressorComponentType || (cType != 0 && d.componentSubType != cType))
            return kErrNoCodec;
        out->instance = asInstance;
        return kErrNone;
    }
    CompressorComponent chosen = nullptr;
    if (VYStatus err = FindCodec(cType, codec, &chosen, nullptr)) return err;
    // FindCodec also succeeds for a type that has just a decompressor, so a null compressor needs
    // a test of its own.
    if (chosen == nullptr) return kErrNoCodec;
    if (VYStatus err = OpenAComponent(chosen, &out->instance)) return err;
    out->owned = true;
    return kErrNone;
}

// No record, or one without a procedure, gives an empty record; a procedure of -1 stands for the
// default progress; anything else is passed on unchanged.
ICMProgressProcRecord ProgressFor(const ICMProgressProcRecord* record) {
    if (record == nullptr || record->progressProc == nullptr) return ICMProgressProcRecord{};
    if (reinterpret_cast<intptr_t>(record->progressProc) == -1) return VYDefaultICMProgressRecord();
    return *record;
}

// A colorDepth of 0 asks for the source's own depth. The answer is 0 again when the source is not
// a valid pixel map, so callers can still meet that value.
int16_t DepthFor(PixMapHandle src, int16_t colorDepth) {
    if (colorDepth != 0) return colorDepth;
    if (!ValidPixMap(src)) return 0;
    return (*src)->pixelSize;
}

// Without a given rectangle the whole bounds are used. A given one must have an area and lie
// inside the bounds, and it is never clipped: with bounds from 0 to 640, a right edge of 641 is
// kErrParam.
VYStatus SourceRect(PixMapHandle src, const Rect* given, Rect* out) {
    if (!ValidPixMap(src)) return kErrParam;
    const Rect bounds = (*src)->bounds;
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return kErrParam;
    if (given == nullptr) {
        *out = bounds;
        return kErrNone;
    }
    if (given->right <= given->left || given->bottom <= given->top || given->left < bounds.left ||
        given->top < bounds.top || given->right > bounds.right || given->bottom > bounds.bottom)
        return kErrParam;
    *out = *given;
    return kErrNone;
}

// The description is built in a handle of its own and copied into desc at the end, so desc keeps
// its old contents when a step before that fails. src is dereferenced without a test and has to be
// valid already, as SourceRect establishes.
VYStatus FillDescription(ImageDescriptionHandle desc, ComponentInstance codec, CodecType cType, PixMapHandle src,
                      const Rect& rect, int16_t depth, CodecQ spatialQuality, CTabHandle ctable) {
    if (desc == nullptr || !IsValidHandle(desc)) return kErrParam;
    CodecInfo info{};
    // A codec whose information cannot be read does not stop the description; the version and
    // revision are then 0 and the name is empty.
    if (GetCodecInfo(&info, cType, GetComponentOfInstance(codec)) != kErrNone) info = CodecInfo{};
    ImageDescriptionFields f{};
    f.cType = cType;
    f.version = static_cast<int16_t>(LoadBE16(info.bytes + kCodecInfoVersion));
    f.revisionLevel = static_cast<int16_t>(LoadBE16(info.bytes + kCodecInfoRevisionLevel));
    f.vendor = CodecInfoVendor(info);
    f.spatialQuality = spatialQuality;
    f.width = static_cast<int16_t>(rect.right - rect.left);
    f.height = static_cast<int16_t>(rect.bottom - rect.top);
    // Resolutions are 16.16 fixed-point numbers, so 72 << 16 is 72 dots per inch, used where the
    // source states none.
    f.hRes = (*src)->hRes != 0 ? (*src)->hRes : 72 << 16;
    f.vRes = (*src)->vRes != 0 ? (*src)->vRes : 72 << 16;
    f.frameCount = 1;
    const size_t nameLength = std::min<size_t>(CodecInfoTypeName(info)[0], 31);
    f.name[0] = static_cast<unsigned char>(nameLength);
    std::memcpy(f.name + 1, CodecInfoTypeName(info) + 1, nameLength);
    f.depth = depth;
    // Depth 8 gives a clutID of 8, and depth 32 gives -1, which means no colour table.
    f.clutID = IsIndexedDepth(depth) ? depth : -1;
    ImageDescriptionHandle made = nullptr;
    if (VYStatus err = NewImageDescription(f, &made)) return err;
    VYStatus err = kErrNone;
    if (IsIndexedDepth(depth)) {
        CTabHandle table = ctable;
        // The source's own table stands in only when its indexes mean the same in the compressed
        // image, that is at equal depth and with indexed pixels (pixelType 0). A 32-bit source
        // compressed at depth 8 without a ctable gets none attached here.
        if (table == nullptr && (*src)->pixelSize == depth && (*src)->pixelType == 0) table = (*src)->pmTable;
        if (table != nullptr) err = SetImageDescriptionCTable(made, table);
    }
    if (err == kErrNone) {
        const Size size = GetHandleSize(made);
        // Resizing may move the handle's block, so *desc is read only after it.
        err = VYSetHandleSize(desc, size);
        if (err == kErrNone) std::memcpy(*desc, *made, static_cast<size_t>(size));
    }
    DisposeHandle(made);
    return err;
}

// --- Pixels of other formats and sizes --------------------------------------------------------------

PixelRoad::~PixelRoad() {
    // The helpers and worlds are kept between frames so that frames of the same shape can share
    // them, and they are released only here or when the shape changes.
    ICMDisposePixelConversionHelper(first_.helper);
    ICMDisposePixelConversionHelper(last_.helper);
    DisposeGWorld(converted_);
    DisposeGWorld(scaled_);
}

VYStatus PixelRoad::World(GWorldPtr* world, OSType format, int32_t width, int32_t height) {
    // A world is reused while its format and both sides match. Otherwise *world is nulled before a
    // new one is made, so that a failure cannot leave a pointer to the disposed world.
    if (*world != nullptr) {
        const PixMap& pm = **GetGWorldPixMap(*world);
        if (FormatOf(pm) == format && pm.bounds.right - pm.bounds.left == width &&
            pm.bounds.bottom - pm.bounds.top == height)
            return kErrNone;
        DisposeGWorld(*world);
        *world = nullptr;
    }
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    return VYNewGWorld(world, format, &bounds, nullptr, nullptr, 0);
}

// Converts rect of s into the top-left of dst, at the rect's size.
VYStatus PixelRoad::Convert(Converter* c, const PixMap& s, const Rect& rect, PixMapHandle dst, OSType to) {
    const OSType from = FormatOf(s);
    const int32_t bits = VYGetPixelSize(from);
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    // The start address below counts whole bytes per pixel, so depths that do not fill bytes are
    // turned away.
    if (bits <= 0 || bits % 8 != 0) return kErrCodecNothingToBlit;
    // A helper serves one pair of formats at one size. The converter is emptied before a new
    // helper is made, so a failed creation leaves it null and the next frame tries again.
    if (c->helper == nullptr || c->from != from || c->to != to || c->width != width || c->height != height) {
        ICMDisposePixelConversionHelper(c->helper);
        *c = Converter{};
        // A pair the converters do not serve is one graphics cannot draw either.
        ICMPixelConversionHelper* made = nullptr;
        if (ICMCreatePixelConversionHelper(from, to, width, height, &made) != kErrNone) return kErrCodecNothingToBlit;
        *c = Converter{made, from, to, width, height};
    }
    const int32_t srcRowBytes = VYGetPixMapPtrRowBytes(&s);
    const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(*dst);
    // rect is in the coordinates of s.bounds. With bounds starting at top 10, left 10, a 16-bit
    // rectangle from top 14, left 12 begins four rows and four bytes in.
    const Ptr from0 = s.baseAddr + static_cast<ptrdiff_t>(rect.top - s.bounds.top) * srcRowBytes +
                      static_cast<ptrdiff_t>(rect.left - s.bounds.left) * (bits / 8);
    FWPixelBufferRef in = nullptr, out = nullptr;
    // Both buffers wrap pixels that already exist, so the conversion writes straight into dst, and
    // releasing the buffers afterwards does not free those pixels.
    VYStatus err = FWPixelBufferCreateWithBytes(nullptr, static_cast<size_t>(width), static_cast<size_t>(height),
                                                from, from0, static_cast<size_t>(srcRowBytes), nullptr, nullptr,
                                                nullptr, &in);
    if (err == kErrNone)
        err = FWPixelBufferCreateWithBytes(nullptr, static_cast<size_t>(width), static_cast<size_t>(height), to,
                                           (*dst)->baseAddr, static_cast<size_t>(dstRowBytes), nullptr, nullptr,
                                           nullptr, &out);
    if (err == kErrNone) err = ICMCopyFromPixelBufferToPixelBufferWithHelper(c->helper, in, out);
    FWBufferRelease(in);
    FWBufferRelease(out);
    return err;
}

// Takes the shortest road that serves: CopyBits alone when graphics draws both formats, a single
// conversion when the sizes agree, otherwise separate steps. Scaling is left to CopyBits, because
// a converter is made for one size.
VYStatus PixelRoad::Draw(PixMapHandle src, const Rect& rect, PixMapHandle dst, OSType to, int32_t width,
                         int32_t height) {
    const OSType from = FormatOf(**src);
    if (IsPlanar(from) || IsPlanar(to)) return kErrCodecNothingToBlit;
    const int32_t srcWidth = rect.right - rect.left, srcHeight = rect.bottom - rect.top;
    const bool fromDrawn = VYPixelFormatIsDrawable(from), toDrawn = VYPixelFormatIsDrawable(to);
    const Rect into{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    if (fromDrawn && toDrawn) {
        CopyBits(src, dst, &rect, &into, kSrcCopyMode, nullptr);
        return PWError();
    }
    if (srcWidth == width && srcHeight == height) return Convert(&first_, **src, rect, dst, to);
    // Converted at the source's size, scaled by graphics, converted again when graphics does not draw
    // the destination's format.
    PixMapHandle drawn = src;
    Rect drawnRect = rect;
    if (!fromDrawn) {
        // When graphics draws the destination's format, the source is converted to it directly and
        // the CopyBits below only has to scale.
        const OSType between = toDrawn ? to : k32ARGBPixelFormat;
        if (VYStatus err = World(&converted_, between, srcWidth, srcHeight)) return err;
        drawn = GetGWorldPixMap(converted_);
        if (VYStatus err = Convert(&first_, **src, rect, drawn, between)) return err;
        drawnRect = Rect{0, 0, static_cast<int16_t>(srcHeight), static_cast<int16_t>(srcWidth)};
    }
    if (toDrawn) {
        CopyBits(drawn, dst, &drawnRect, &into, kSrcCopyMode, nullptr);
        return PWError();
    }
    // The longest case: 2vuy at 720 x 480 going to yuvs at 360 x 240 becomes 32-bit ARGB at 720 x
    // 480, then ARGB at 360 x 240, then yuvs.
    if (VYStatus err = World(&scaled_, k32ARGBPixelFormat, width, height)) return err;
    PixMapHandle scaled = GetGWorldPixMap(scaled_);
    CopyBits(drawn, scaled, &drawnRect, &into, kSrcCopyMode, nullptr);
    if (VYStatus err = PWError()) return err;
    return Convert(&last_, **scaled, into, dst, to);
}

// --- The engine ------------------------------------------------------------------------------------

Engine::~Engine() {
    DisposeGWorld(stage_);
    DisposeGWorld(prevStage_);
    DisposeGWorld(previous_);
    if (table_ != nullptr) DisposeCTable(table_);
}

// Asks the codec what it wants and from that fixes the working size, format, band height and
// colour table. The other methods build on these, so this has to succeed before any of them runs.
// src.pixMap is dereferenced without a test and must be valid.
VYStatus Engine::Prepare(ComponentInstance codec, CodecCompressParams* params, const FrameSource& src) {
    codec_ = codec;
    caps_ = CodecCapabilities{};
    const PixMap& pm = **src.pixMap;
    const int32_t w = src.rect.right - src.rect.left, h = src.rect.bottom - src.rect.top;
    // params points at the engine's own record, which the codec fills in during the call. The
    // pointer is good only while the engine lives; Compress sets it again.
    params->capabilities = &caps_;
    params->srcPixMap = pm;
    params->prevPixMap = PixMap{};
    // These three are the codec's answers. They are cleared first, so that a value left in params
    // by an earlier use is not taken for one.
    params->wantedSourcePixelType = 0;
    params->requestedBufferWidth = 0;
    params->requestedBufferHeight = 0;
    if (VYStatus err = ImageCodecPreCompress(codec, params)) return err;

    width_ = w;
    height_ = h;
    if ((caps_.flags & kCodecWantsScaledSource) && params->requestedBufferWidth > 0 &&
        params->requestedBufferHeight > 0) {
        if (params->requestedBufferWidth > kGWorldMaxSide || params->requestedBufferHeight > kGWorldMaxSide)
            return kErrCodecBadData;
        width_ = params->requestedBufferWidth;
        height_ = params->requestedBufferHeight;
        scaled_ = width_ != w || height_ != h;
        // The codec had the description during ImageCodecPreCompress, so it is checked before the
        // raw writes at fixed offsets. It then states the size really coded: if 320 x 240 is
        // requested for a 640 x 480 rectangle, 320 x 240 is stored and scaled_ is set.
        if (ImageDescriptionValidate(params->imageDescription) != kErrNone) return kErrCodecBadData;
        StoreBES16(*params->imageDescription + kIDWidth, static_cast<int16_t>(width_));
        StoreBES16(*params->imageDescription + kIDHeight, static_cast<int16_t>(height_));
    }
    // A format named by the codec outranks a depth, and a depth outranks the source's own format.
    // For example, wantedPixelSize 24 alone gives 32-bit ARGB.
    if (params->wantedSourcePixelType != 0) {
        wanted_ = params->wantedSourcePixelType;
    } else if (caps_.wantedPixelSize != 0) {
        wanted_ = FormatForPixelSize(caps_.wantedPixelSize);
    } else {
        wanted_ = FormatOf(pm);
    }
    if (wanted_ == 0 || VYGetPixelSize(wanted_) <= 0) return kErrCodecNothingToBlit;
    if (caps_.extendWidth < 0 || caps_.extendHeight < 0 || caps_.extendWidth > kMaxExtension ||
        caps_.extendHeight > kMaxExtension)
        return kErrCodecBadData;
    // The extension is added to the working size and not counted in it: a width of 100 with an
    // extendWidth of 4 makes worlds 104 columns wide, while width_ stays 100.
    extendWidth_ = caps_.extendWidth;
    extendHeight_ = caps_.extendHeight;
    if (width_ + extendWidth_ > kGWorldMaxSide || height_ + extendHeight_ > kGWorldMaxSide)
        return kErrCodecBadData;
    const int32_t rows = height_ + extendHeight_;
    // bandMin is rounded up to a multiple of bandInc: 10 with steps of 8 becomes 16. The frame is
    // one band when the codec asks for none, when the band would reach all rows, or when the
    // format is planar.
    int32_t band = caps_.bandMin;
    if (band > 0 && caps_.bandInc > 0 && band % caps_.bandInc != 0)
        band += caps_.bandInc - band % caps_.bandInc;
    bandHeight_ = band <= 0 || band >= rows || IsPlanar(wanted_) ? rows : band;

    if (table_ != nullptr) DisposeCTable(table_);
    table_ = nullptr;
    // The second test keeps the plain depths and leaves out four-character formats, whose pixels
    // can also be 8 bits or fewer. A missing table is no error here; table_ just stays null.
    if (VYGetPixelSize(wanted_) <= 8 && wanted_ < 0x100) {
        if (GetImageDescriptionCTable(params->imageDescription, &table_) != kErrNone) table_ = nullptr;
    }
    return kErrNone;
}

VYStatus Engine::MakeWorld(GWorldPtr* world) {
    // A world that exists is kept with its contents, which lets the stages be filled anew for each
    // frame without a fresh allocation.
    if (*world != nullptr) return kErrNone;
    const Rect bounds{0, 0, static_cast<int16_t>(height_ + extendHeight_),
                      static_cast<int16_t>(width_ + extendWidth_)};
    // ctSize is the last index of the table, so a negative one means an empty table, which is
    // passed as none.
    CTabHandle table = table_ != nullptr && (*table_)->ctSize >= 0 ? table_ : nullptr;
    return VYNewGWorld(world, wanted_, &bounds, table, nullptr, 0);
}

// Fills world at the working size by the first way that serves: CopyBits, which converts and
// scales as well; a plain copy of the rows; or road_ for the rest.
VYStatus Engine::Convert(const FrameSource& src, GWorldPtr world) {
    PixMapHandle dst = GetGWorldPixMap(world);
    const PixMap& s = **src.pixMap;
    const Rect into{0, 0, static_cast<int16_t>(height_), static_cast<int16_t>(width_)};
    const int32_t bits = VYGetPixelSize(wanted_);
    if (VYPixelFormatIsDrawable(FormatOf(s)) && VYPixelFormatIsDrawable(wanted_)) {
        CopyBits(src.pixMap, dst, &src.rect, &into, kSrcCopyMode, nullptr);
        if (VYStatus err = PWError()) return err;
    } else if (FormatOf(s) == wanted_ && !scaled_ && !IsPlanar(wanted_) && bits % 8 == 0) {
        // Source and world share a format that graphics does not draw, at the same size, so the
        // bytes can be copied as they are. It goes row by row because the two maps may have
        // different rowBytes.
        const size_t rowLength = static_cast<size_t>(width_) * static_cast<size_t>(bits / 8);
        const Ptr from = s.baseAddr + static_cast<ptrdiff_t>(src.rect.top - s.bounds.top) * s.rowBytes +
                         static_cast<ptrdiff_t>(src.rect.left - s.bounds.left) * (bits / 8);
        for (int32_t v = 0; v < height_; ++v)
            std::memcpy((*dst)->baseAddr + static_cast<ptrdiff_t>(v) * (*dst)->rowBytes,
                        from + static_cast<ptrdiff_t>(v) * s.rowBytes, rowLength);
    } else {
        // A format graphics does not draw (the YCbCr ones): through the pixel-format converters.
        if (VYStatus err = road_.Draw(src.pixMap, src.rect, dst, wanted_, width_, height_)) return err;
    }
    // The extension repeats the last column and the last row.
    if ((extendWidth_ > 0 || extendHeight_ > 0) && bits % 8 == 0 && !IsPlanar(wanted_)) {
        const size_t bpp = static_cast<size_t>(bits / 8);
        const PixMap& d = **dst;
        // Columns come before rows, so that the copied last row already has its extra columns and
        // the corner is filled too. A width of 100 with 4 extra copies column 99 into 100 to 103;
        // a height of 50 with 2 extra copies row 49 into 50 and 51.
        for (int32_t v = 0; v < height_; ++v) {
            Ptr row = d.baseAddr + static_cast<ptrdiff_t>(v) * d.rowBytes;
            for (int32_t h = width_; h < width_ + extendWidth_; ++h)
                std::memcpy(row + static_cast<size_t>(h) * bpp, row + static_cast<size_t>(width_ - 1) * bpp,
                            bpp);
        }
        const size_t rowLength = static_cast<size_t>(width_ + extendWidth_) * bpp;
        for (int32_t v = height_; v < height_ + extendHeight_; ++v)
            std::memcpy(d.baseAddr + static_cast<ptrdiff_t>(v) * d.rowBytes,
                        d.baseAddr + static_cast<ptrdiff_t>(height_ - 1) * d.rowBytes, rowLength);
    }
    return kErrNone;
}

// Gives the codec's view of a frame, either onto the caller's own pixels or onto the world in
// *into. out owns nothing, so those pixels have to stay in place until the codec is done.
VYStatus Engine::Road(const FrameSource& src, GWorldPtr* into, PixMap* out) {
    if (!ValidPixMap(src.pixMap)) return kErrParam;
    const PixMap& s = **src.pixMap;
    const int32_t bits = VYGetPixelSize(wanted_);
    // A staged source already has the working format, size and extension, so it is taken as it
    // stands.
    if (src.staged) {
        *out = s;
        return kErrNone;
    }
    const bool planar = IsPlanar(wanted_);
    // Counted in bits because a column can begin inside a byte. At 4 bits a pixel, column 3 is bit
    // 12, which no base address can express, so the frame is converted; column 4 is byte 2 and can
    // be used directly.
    const int64_t leftBits = static_cast<int64_t>(src.rect.left - s.bounds.left) * bits;
    // The source's pixels are used in place only when nothing has to change. An extension rules
    // that out, as its columns and rows would be read from beyond the rectangle. A planar source
    // must also start at its own corner, since moving one base address does not move every plane.
    const bool direct = FormatOf(s) == wanted_ && !scaled_ && extendWidth_ == 0 && extendHeight_ == 0 &&
                        leftBits % 8 == 0 && (!planar || (src.rect.top == s.bounds.top && leftBits == 0));
    if (direct) {
        *out = s;
        out->baseAddr = s.baseAddr + static_cast<ptrdiff_t>(src.rect.top - s.bounds.top) * s.rowBytes +
                        static_cast<ptrdiff_t>(leftBits / 8);
        out->bounds = Rect{0, 0, static_cast<int16_t>(height_), static_cast<int16_t>(width_)};
        return kErrNone;
    }
    if (VYStatus err = MakeWorld(into)) return err;
    if (VYStatus err = Convert(src, *into)) return err;
    *out = **GetGWorldPixMap(*into);
    return kErrNone;
}

// Made at the working size on first use and kept for later frames. Null means the world could not
// be made, which KeepAsPrevious turns into a memory error.
PixMapHandle Engine::PreviousFrame() {
    if (previous_ == nullptr && MakeWorld(&previous_) != kErrNone) return nullptr;
    return GetGWorldPixMap(previous_);
}

void Engine::CopyStaged(const PixMap& s, GWorldPtr world) const {
    const PixMap& d = **GetGWorldPixMap(world);
    const size_t rows = static_cast<size_t>(height_ + extendHeight_);
    // Both maps hold the working format but may pad their rows differently; the shorter row length
    // keeps the copy inside both.
    const size_t length = static_cast<size_t>(std::min(s.rowBytes, d.rowBytes));
    for (size_t v = 0; v < rows; ++v)
        std::memcpy(d.baseAddr + v * static_cast<size_t>(d.rowBytes),
                    s.baseAddr + v * static_cast<size_t>(s.rowBytes), length);
}

// Unlike Road, this makes a new world on every call and hands it to the caller, who has to dispose
// it. Its pixels are in the form that a source marked staged must have. On failure the world is
// disposed here and *out stays null.
VYStatus Engine::Stage(const FrameSource& src, GWorldPtr* out) {
    *out = nullptr;
    if (!ValidPixMap(src.pixMap)) return kErrParam;
    GWorldPtr world = nullptr;
    if (VYStatus err = MakeWorld(&world)) return err;
    VYStatus err = kErrNone;
    if (src.staged) {
        CopyStaged(**src.pixMap, world);
    } else {
        err = Convert(src, world);
    }
    if (err != kErrNone) {
        DisposeGWorld(world);
        return err;
    }
    *out = world;
    return kErrNone;
}

VYStatus Engine::KeepAsPrevious(const FrameSource& src) {
    if (!ValidPixMap(src.pixMap)) return kErrParam;
    if (PreviousFrame() == nullptr) return MemErrorOr(kErrMemFull);
    if (src.staged) {
        // The previous frame's own map can come back as the source. It already holds the right
        // pixels then, and memcpy must not be given overlapping memory.
        if (src.pixMap != GetGWorldPixMap(previous_)) CopyStaged(**src.pixMap, previous_);
        return kErrNone;
    }
    return Convert(src, previous_);
}

VYStatus Engine::Compress(CodecCompressParams* params, const FrameSource& src, const FrameSource* prev,
                       int32_t* dataSize, Fixed* similarity) {
    *dataSize = 0;
    *similarity = 0;
    PixMap source{}, previous{};
    if (VYStatus err = Road(src, &stage_, &source)) return err;
    if (prev != nullptr && prev->pixMap != nullptr) {
        // The previous frame has a stage of its own, because both views must hold their pixels
        // through every band; sharing stage_ would overwrite the source.
        if (VYStatus err = Road(*prev, &prevStage_, &previous)) return err;
    }
    const ImageDescriptionHandle desc = params->imageDescription;
    if (ImageDescriptionValidate(desc) != kErrNone) return kErrParam;
    // Cleared so that the size read back after the bands cannot be one left from an earlier frame.
    StoreBES32(*desc + kIDDataSize, 0);

    FlushCheck check{params->flushProcRecord, params->data, params->bufferSize, false};
    const bool flushing = params->flushProcRecord.flushProc != nullptr;
    // check lives in this call's stack frame, so nothing may return between here and the line that
    // puts the caller's record back.
    if (flushing)
        params->flushProcRecord = ICMFlushProcRecord{CheckedFlush, reinterpret_cast<RefConType>(&check)};

    const bool planar = IsPlanar(wanted_);
    const int32_t rows = height_ + extendHeight_, columns = width_ + extendWidth_;
    // Of the caller's flags only the first-frame bit is kept. The band bits are worked out anew
    // for each band, and a frame of one band carries both.
    const int32_t firstFrame = params->conditionFlags & kCodecConditionFirstFrame;
    params->capabilities = &caps_;
    VYStatus err = kErrNone;
    // 40 rows in bands of 16 run as 0 to 16, 16 to 32 and 32 to 40, the last one cut short. A
    // codec's error ends the loop, but the steps after it still run.
    for (int32_t start = 0; start < rows && err == kErrNone; start += bandHeight_) {
        const int32_t stop = std::min(rows, start + bandHeight_);
        params->startLine = start;
        params->stopLine = stop;
        params->conditionFlags = firstFrame | (start == 0 ? kCodecConditionFirstBand : 0) |
                                 (stop == rows ? kCodecConditionLastBand : 0);
        params->srcPixMap = Band(source, start, stop, columns, planar);
        params->prevPixMap = prev != nullptr && prev->pixMap != nullptr
                                 ? Band(previous, start, stop, columns, planar)
                                 : PixMap{};
        err = ImageCodecBandCompress(codec_, params);
    }
    if (flushing) params->flushProcRecord = check.caller;
    // Tested ahead of err, so the frame also fails when a codec ignores the refused flush and
    // reports success.
    if (check.refused) return kErrCodecBadData;
    if (err != kErrNone) return err;
    // The codec had the description during the bands, so it is checked again before a field is
    // read from it.
    if (ImageDescriptionValidate(desc) != kErrNone) return kErrCodecBadData;
    const int32_t size = LoadBES32(*desc + kIDDataSize);
    // With a flush procedure the data leaves the buffer piece by piece, and the total may exceed
    // bufferSize. Without one the whole frame has to fit, so a larger size is refused.
    if (size < 0 || (!flushing && size > params->bufferSize)) return kErrCodecBadData;
    *dataSize = size;
    *similarity = std::clamp<Fixed>(params->similarity, 0, 255 << 16);
    return kErrNone;
}

}  // namespace icm_compress
