// The raw decompressor's answer to Preflight and its BeginBand: the band record, the drawing path and
// what each path needs set up before DrawBand.
#include <algorithm>
#include <cstring>

#include "codecs/base/raw/aarim.h"
#include "codecs/base/raw/mask_clipper.h"
#include "codecs/base/raw/raw_codec_routines.h"
#include "codecs/base/raw/rect_copy_select.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace raw {

namespace {

// The starting set already holds kCanTransferModes and kCanDrawIndirect but not kCanTransform, so
// RAW_CDPreflight adds the transform bit when the matrix calls for it and takes the others away
// where they don't apply.
constexpr int32_t kRawPreflightFlags = 0x2203AA13;
constexpr int32_t kCanTransform = 0x8;
constexpr int32_t kCanTransferModes = 0x10;
constexpr int32_t kCanDrawIndirect = 0x02000000;
// Upper limit in bytes on one request to the data-loading procedure while step 16 of
// RAW_CDBeginBand gathers the whole source.
constexpr int32_t kWholeSourcePiece = 32768;
constexpr int32_t kFrameTimeFlagCanDrawLate = 0x4;

// A map without a pixelFormat is known by its depth. The cast through uint16_t stops a negative
// pixelSize from being sign-extended into the upper half of the result.
uint32_t DestinationFormat(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<uint32_t>(static_cast<uint16_t>(pm.pixelSize));
}

// Masking keeps a real seed within 0 to 65535, so -1 can't be mistaken for one. A seed of 0x10028
// gives 40.
int32_t LowSeed(CTabHandle table) {
    return table != nullptr && *table != nullptr ? ((*table)->ctSeed & 0xFFFF) : -1;
}

// The current device's colour table seed (low 16 bits), -1 without one.
int32_t DeviceSeed() {
    GDHandle device = LMGetTheGDevice();
    // Each level of the handle chain is tested before the next is read, because a device record or
    // its pixel map can be absent.
    if (device == nullptr || *device == nullptr || (*device)->gdPMap == nullptr ||
        *(*device)->gdPMap == nullptr)
        return -1;
    return LowSeed((*(*device)->gdPMap)->pmTable);
}

// Proves that the header, with ctSeed and ctSize, lies inside the handle. It says nothing about
// the entries, so NearestEntry still bounds its loop by the handle's size.
bool TableHoldsData(CTabHandle table) {
    return table != nullptr && *table != nullptr &&
           GetHandleSize(reinterpret_cast<Handle>(table)) >= static_cast<Size>(offsetof(ColorTable, ctTable));
}

Rect Sect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
           std::min(a.right, b.right)};
    // Rectangles that don't meet collapse to zero extent instead of turning inside out: rows 10 to
    // 20 against 30 to 40 give top 30 and bottom 20, and bottom is then raised to 30.
    if (r.bottom < r.top) r.bottom = r.top;
    if (r.right < r.left) r.right = r.left;
    return r;
}

// Shared edges count as inside, so a rectangle equal to the outer one passes.
bool Inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Index of the colour table entry nearest to (r, g, b) by the squared differences of the high bytes; the
// entries are taken last to first and a later one wins only when strictly nearer.
uint32_t NearestEntry(CTabHandle table, uint32_t r, uint32_t g, uint32_t b) {
    if (!TableHoldsData(table)) return 0;
    const Size bytes = GetHandleSize(reinterpret_cast<Handle>(table));
    const int64_t fit =
        (bytes - static_cast<Size>(offsetof(ColorTable, ctTable))) / static_cast<Size>(sizeof(ColorSpec));
    // ctSize is the index of the last entry, hence the + 1. The count is also capped by what the
    // handle can hold: a ctSize of 255 in a handle with room for 16 entries searches 16. A count
    // of zero or less skips the loop and the answer is 0.
    const int64_t count = std::min<int64_t>(int64_t{(*table)->ctSize} + 1, fit);
    uint32_t best = 0;
    int64_t bestDist = INT64_MAX;
    for (int64_t i = count - 1; i >= 0; --i) {
        const RGBColor& c = (*table)->ctTable[i].rgb;
        const int64_t dr = (c.red >> 8) - int64_t{r}, dg = (c.green >> 8) - int64_t{g},
                      db = (c.blue >> 8) - int64_t{b};
        const int64_t dist = dr * dr + dg * dg + db * db;
        // On equal distances the higher index stays: if black stands at both 0 and 255, a black
        // request returns 255.
        if (dist < bestDist) {
            bestDist = dist;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

// The operand colour in a pixel format.
uint32_t ColourIn(uint32_t format, const RGBColor& c, CTabHandle srcTable) {
    const uint32_t r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
    switch (format) {
        case 40:
            // The weights add up to 65536, so the shift brings the sum back to 0 to 255, with
            // 32768 rounding to nearest. The final XOR inverts the scale: white gives 255 and then
            // 0, black gives 255.
            return (((r * 19589 + g * 38450 + b * 7497 + 32768) >> 16) & 0xFF) ^ 0xFF;
        case 16:
            // Keeps the top five bits of each component as 555 with the high bit clear. White
            // gives 0x7FFF and pure red 0x7C00.
            return ((r << 7) & 0x7C00) | ((g << 2) & 0x3E0) | (b >> 3);
        case 24:
        case 32:
        case FourCC("RGBA"):
            return 0xFF000000u | r << 16 | g << 8 | b;
        case FourCC("ABGR"):
        case FourCC("24BG"):
        case FourCC("BGRA"):
            // Red lands in the low byte here and blue in bits 16 to 23, the reverse of the case
            // above. Both set the top byte to 0xFF.
            return 0xFF000000u | b << 16 | g << 8 | r;
        case 8:
            // An 8-bit operand is an index, so it has meaning only together with the table it was
            // looked up in, which is the source's.
            return NearestEntry(srcTable, r, g, b);
        default:
            return 0;
    }
}

}  // namespace

// The tests run from the most restrictive to the most general and the first match decides, so
// their order is part of the rule. The Q handed back can differ from the one given, and the caller
// must go on with the returned value.
RawPathChoice RawChoosePath(const RawPathInputs& in) {
    RawPathChoice out{3, in.Q};
    const int32_t M = in.M, T = in.T, Q = in.Q, S = in.S, D = in.D;
    if (S < 8 || D < 8) return out;
    // Matrix types above 3 are settled before mode, quality and scale are looked at.
    if (T > 3) return {1, Q};
    // The exceptions below hold only for positive scales on both axes; a flipped or zero scale
    // goes on to the later tests.
    if (in.a > 0 && in.d > 0) {
        if (D == 8 && S != 24 && M == 0 && Q > 512 && !in.greyDevice) return out;
        if (D == 8 && S == 8 && M == 32) return out;
        // Among modes 1 to 63 only 32 and 36 pass on. Mode 0 and the modes from 64 up aren't
        // touched by this line.
        if (M >= 1 && M <= 63 && M != 32 && M != 36) return out;
    }
    // Without scaling to do, quality no longer matters: a rectangle copy procedure is looked for
    // first.
    if (T <= 1) return {kRawPathTryCopyProc, Q};
    // A data-loading procedure lowers the threshold from 1023 to 768. With Q at 800 it can reach
    // the resampler, and Q is then returned as 1023, which makes the scratch sizing in
    // RAW_CDBeginBand (Q above 1022) count the resampler's memory.
    if (Q >= 1023 || (Q >= 768 && in.dataProc)) {
        // The resampler reads and writes 32-bit, 24-bit, 555 and 8-bit grey pixels only.
        const bool srcReads = in.srcFormat == 16 || in.srcFormat == 24 || in.srcFormat == 32 ||
                              (S == 8 && in.srcGreyTable && (in.srcFormat == 8 || in.srcFormat == 40));
        const bool dstWrites = D > 8 || in.greyDevice;
        if (srcReads && dstWrites && M == 0 && in.a > 0 && in.d > 0 && in.width > 1 && in.height > 1)
            return {2, 1023};
    }
    if (Q > 512) return {1, Q};
    return {kRawPathTryCopyProc, Q};
}

// Packs the pixel operation into one word: quality in bits 0 and 1, the operation in bits 2 to 4,
// the flag for a bare 0x40 in bit 5 and the operand colour from bit 8 up. Mode 32 at Q 600 with
// white on a 32-bit destination gives 1 | 2 << 2 | 0xFFFFFF00, which is 0xFFFFFF09.
uint32_t RawSpanOperation(int16_t copyMode, int32_t Q, const RGBColor& opColor, uint32_t srcFormat,
                          uint32_t dstFormat, int16_t dstPixelSize, CTabHandle srcTable) {
    // The 0x40 bit is dropped when it accompanies another mode, so 0x60 is handled as 32. Standing
    // alone it is a mode of its own and has to survive.
    const int16_t mode = copyMode == 0x40 ? copyMode : static_cast<int16_t>(copyMode & ~0x40);
    uint32_t op = 0, colour = 0;
    switch (mode) {
        case 36:
            op = 1;
            colour = ColourIn(srcFormat, opColor, srcTable);
            break;
        case 32:
            op = 2;
            // The operand is expressed in the destination's format, except for 8-bit destinations,
            // where the source's format is used.
            colour = ColourIn(RawPixelSize(dstFormat) == 8 ? srcFormat : dstFormat, opColor, srcTable);
            break;
        case 262:
            op = 3;
            break;
        case 256:
            op = 4;
            break;
        case 258:
            op = 5;
            break;
        case 257:
            op = 6;
            break;
        case 260:
            op = 7;
            // Here the destination's format serves only from 32 bits up; shallower destinations
            // take the operand in the source's format.
            colour = ColourIn(dstPixelSize > 31 ? dstFormat : srcFormat, opColor, srcTable);
            break;
        case 0x40:
            op = 0;
            break;
        default:
            break;
    }
    const uint32_t quality = Q <= 512 ? 0 : Q < 1023 ? 1 : 2;
    // Shifting by 8 pushes the top byte of a 32-bit colour out of the word, so the 0xFF that
    // ColourIn puts there is lost and the three components remain.
    uint32_t word = quality | op << 2 | colour << 8;
    if (mode == 0x40) word |= 0x20;
    return word;
}

// Starts from a fixed flag set, adjusts it to the matrix, depths and mode, and stores it at the
// end. The checks up to the description's error return come before the first write, so a failed
// call leaves the capabilities untouched.
VYStatus RAW_CDPreflight(RAW_CDGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const uint32_t src = RawSourceFormat(g->componentSubType, f.cType, f.depth);
    const uint32_t dst = DestinationFormat(p->dstPixMap);
    const int32_t Sp = RawPixelSize(src), Dp = RawPixelSize(dst);
    CodecCapabilities& c = *p->capabilities;
    c.wantedPixelSize = static_cast<int16_t>(Dp);
    c.extendWidth = 0;
    c.extendHeight = 0;
    // A minimum and increment of 1 let a band have any number of lines.
    c.bandMin = 1;
    c.bandInc = 1;
    c.time = 0;
    int32_t flags = kRawPreflightFlags;
    const MatrixRecord* m = p->matrix;
    // A matrix type above 3 or a negative scale needs the transform flag, and drawing of that kind
    // gives up the indirect flag. The indirect flag stays off even if the transform flag is
    // withdrawn further down.
    if (p->matrixType > 3 || (m != nullptr && (m->matrix[0][0] < 0 || m->matrix[1][1] < 0))) {
        flags |= kCanTransform;
        flags &= ~kCanDrawIndirect;
    }
    if (flags & kCanTransform) {
        // Sources under 8 bits lose the transform again. The destination test that follows still
        // applies to them, since it sits in the same outer block.
        if (Sp < 8) flags &= ~(0x1 | kCanTransform);
        if (Dp < 8) c.wantedPixelSize = 16;
    }
    // Applies with or without a transform: a 24-bit source headed for less than 8 bits asks for a
    // 16-bit destination.
    if (Sp == 24 && Dp < 8) c.wantedPixelSize = 16;
    const int32_t mode = p->transferMode & ~0x40;
    if ((flags & kCanTransform) && mode != 0) {
        if (mode == 32) {
            // Mode 32 is refused only from 8 bits to 8 bits. Of the other non-zero modes, those
            // not listed in the next test lose the transfer flag, 262 among them.
            if (Sp == 8 && Dp == 8) flags &= ~kCanTransferModes;
        } else if (mode != 36 && mode != 256 && mode != 257 && mode != 258 && mode != 260) {
            flags &= ~kCanTransferModes;
        }
    }
    // Matrices only the projective engine draws are left to the host when it cannot draw these formats.
    if ((flags & kCanTransform) &&
        !RawProjectiveEngineDraws(src, dst, p->transferMode,
                                  p->maskBits != nullptr && p->maskBits->baseAddr != nullptr))
        flags &= ~kCanTransform;
    c.flags = flags;
    return kErrNone;
}

// Fills the frame's RawBandRecord step by step: validate, describe source and destination, choose
// the path, then gather what that path needs. The order matters, since the path depends on the
// mode settled in step 7, the scratch size on the Q returned by the path choice, and the remap
// table on the final path. Tables and scratch live in the globals and are shared with the frame by
// retained references, so later bands can replace them while this frame still holds its own.
VYStatus RAW_CDBeginBand(RAW_CDGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                uint32_t) {
    if (p == nullptr || band == nullptr || band->frameStorage == nullptr) return kErrParam;
    auto* fs = static_cast<RawFrameStorage*>(band->frameStorage);
    // A slot reused before its EndBand (never, by the base's rules) lets go of what it held.
    RawSharedReplace(&fs->scratch, nullptr);
    RawSharedReplace(&fs->colorTable, nullptr);
    RawSharedReplace(&fs->remapTable, nullptr);
    // Must come before the record is reset, which would lose the only pointer to the block.
    if (fs->record.wholeSource != nullptr) DisposePtr(reinterpret_cast<Ptr>(fs->record.wholeSource));
    fs->record = RawBandRecord{};
    fs->srcPixMap = PixMap{};
    RawBandRecord& R = fs->record;
    // Returns made through this helper mark the frame as a key frame, whether they carry an error
    // or not.
    auto done = [&](VYStatus err) {
        band->frameType = kCodecFrameTypeKey;
        return err;
    };

    // 1. The mask's bounds.
    if (p->maskBits != nullptr && (p->maskBits->bounds.left > p->maskBits->bounds.right ||
                                   p->maskBits->bounds.top > p->maskBits->bounds.bottom))
        return done(kErrCodecProgressAbort);

    // 2-3. Source format and sizes.
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return done(err);
    const uint32_t srcDepth = RawSourceFormat(g->componentSubType, f.cType, f.depth);
    const int32_t S = RawSourceBits(srcDepth);
    if (S <= 0) return done(kErrCodecUnsupportedSampling);
    R.srcDepth = srcDepth;
    R.imageWidth = f.width;
    R.imageHeight = f.height;
    R.srcRect = p->srcRect;
    const int32_t srcW = int32_t{p->srcRect.right} - p->srcRect.left;
    const int32_t srcH = int32_t{p->srcRect.bottom} - p->srcRect.top;
    int32_t Q = static_cast<int32_t>(p->accuracy);
    // A source one pixel wide or high is held to 512, which keeps it below the thresholds in
    // RawChoosePath that lead to resampling.
    if (srcW <= 1 || srcH <= 1) Q = 512;
    // Also guards the divisions by H below.
    if (R.imageWidth <= 0 || R.imageHeight <= 0) return done(kErrCodecBadData);
    if (p->srcRect.left < 0 || p->srcRect.top < 0 || p->srcRect.right > R.imageWidth ||
        p->srcRect.bottom > R.imageHeight || srcW <= 0 || srcH <= 0)
        return done(kErrParam);

    // 4. Source row bytes.
    const int64_t W = R.imageWidth, H = R.imageHeight;
    // 24-bit rows are packed, other depths are padded to four bytes. At width 5, 24 bits give 15
    // bytes, while 8 bits give 64 bits or 8 bytes.
    int64_t rowBytes = S == 24 ? 3 * W : ((S * W + 31) & ~int64_t{31}) / 8;
    const int64_t b = S == 24 ? 24 : S;
    // The bytes that really carry pixels, rounded up to a whole byte: 33 pixels of 1 bit need 5.
    const int64_t minRow = (b * W + 7) / 8;
    // The frame's size: the description's, else (a description that leaves it 0) what the caller has.
    const bool hasDataProc = band->dataProcRecord.dataProc != nullptr;
    const int64_t frameBytes = f.dataSize > 0 ? f.dataSize : hasDataProc ? 0 : std::max(p->bufferSize, 0);
    // A frame size that leaves enough per row overrides the computed padding. For 8 bits, width 5
    // and height 10, 60 bytes give 6 per row, which meets the even minimum of 6 and replaces 8; 50
    // bytes give 5 and the 8 stays.
    if (frameBytes / H >= ((minRow + 1) & ~int64_t{1})) rowBytes = frameBytes / H;
    // Dividing the cap instead of multiplying bounds rowBytes * H without risk of overflow.
    if (rowBytes > kRawAllocationCap / H) return done(kErrCodecBadData);
    R.srcRowBytes = static_cast<int32_t>(rowBytes);
    // The rows read must lie within the bytes the caller says it has (a data-loading procedure brings
    // its own): a frame of no bytes has no rows.
    int64_t availRows = H;
    if (!hasDataProc) {
        if (p->data == nullptr) return done(kErrCodecBadData);
        const int64_t have = std::max(p->bufferSize, 0);
        // The last row needs its pixels but not its padding. With rows of 8 bytes, 5 of them used,
        // 21 bytes hold (21 - 5) / 8 + 1 = 3 rows.
        availRows = have < minRow ? 0 : std::min(H, (have - minRow) / rowBytes + 1);
        // Fails only when not even the first row of the source rectangle is there. A partly
        // present frame goes on, and availRows is stored with the frame.
        if (availRows <= p->srcRect.top) return done(kErrCodecBadData);
    }

    // 5. Destination.
    R.srcAddr = reinterpret_cast<uint8_t*>(band->codecData);
    const PixMap& dpm = p->dstPixMap;
    R.dstDepth = DestinationFormat(dpm);
    R.dstPixelSize = dpm.pixelSize;
    R.dstRect = p->dstRect;
    R.width = int32_t{p->dstRect.right} - p->dstRect.left;
    R.height = int32_t{p->dstRect.bottom} - p->dstRect.top;
    R.dstRowBytes = VYGetPixMapPtrRowBytes(&dpm);
    R.dstColorTable = dpm.pmTable;
    const bool greyDevice = DeviceSeed() == 40;
    // Replaces the format only: dstPixelSize keeps the depth stated by the pixel map.
    if (greyDevice) R.dstDepth = 40;
    Rect clip = Sect(p->dstRect, dpm.bounds);
    if (p->port != nullptr) {
        Rect portBounds{};
        GetPortBounds(p->port, &portBounds);
        clip = Sect(portBounds, clip);
    }
    R.clipRect = clip;
    R.dataProc = band->dataProcRecord.dataProc;
    R.dataRefCon = band->dataProcRecord.dataRefCon;
    R.progressProc = band->progressProcRecord.progressProc;
    R.progressRefCon = band->progressProcRecord.progressRefCon;
    if (p->matrix != nullptr) {
        R.matrix = *p->matrix;
    } else {
        // An identity matrix gives positive scales, so the tests on a and d hold for callers that
        // pass no matrix.
        SetIdentityMatrix(&R.matrix);
    }
    if (p->maskBits != nullptr && p->maskBits->baseAddr != nullptr) {
        R.maskBits.baseAddr = reinterpret_cast<uint8_t*>(p->maskBits->baseAddr);
        // The top two bits of a QuickDraw rowBytes are flags, not length.
        R.maskBits.rowBytes = static_cast<int16_t>(p->maskBits->rowBytes & 0x3FFF);
        R.maskBits.bounds = p->maskBits->bounds;
    }
    const int16_t transfer = p->transferMode;
    if (p->port != nullptr) {
        // Mode 36 works against the port's background colour; the other modes take its operand
        // colour. Without a port the operand stays as the record's reset left it.
        if ((transfer & ~0x40) == 36)
            GetPortBackColor(p->port, &R.opColor);
        else
            GetPortOpColor(p->port, &R.opColor);
    }

    // 6. The source pixel map, and the colour table of indexed sources.
    PixMap& P = g->srcPixMap;
    // This map belongs to the globals and is rebuilt for each band that gets this far; the frame
    // receives its own copy in step 19.
    P = PixMap{};
    P.baseAddr = p->data;
    P.rowBytes = R.srcRowBytes;
    P.bounds = Rect{0, 0, static_cast<int16_t>(R.imageHeight), static_cast<int16_t>(R.imageWidth)};
    P.pmVersion = 4;
    P.hRes = P.vRes = 0x00480000;
    P.pixelSize = static_cast<int16_t>(S);
    P.pixelFormat = srcDepth;
    bool tablesDiffer = false;
    if (S > 8) {
        P.pixelType = 16;
        P.cmpCount = S == 24 ? 3 : S == 16 ? 3 : 4;
        P.cmpSize = S == 16 ? 5 : 8;
    } else {
        P.pixelType = 0;
        P.cmpCount = 1;
        P.cmpSize = static_cast<int16_t>(S);
        CTabHandle cached = RawSharedTable(g->colorTable);
        // The cached table is kept only when its seed equals the depth and the description names a
        // non-zero clutID. With a clutID of 0 the table is fetched again for each band.
        if (!(TableHoldsData(cached) && (*cached)->ctSeed == f.depth && f.clutID != 0)) {
            RawSharedReplace(&g->colorTable, nullptr);
            CTabHandle table = nullptr;
            if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &table)) return done(err);
            // A missing, truncated or empty table from the description is replaced by the standard
            // one for the depth.
            if (!TableHoldsData(table) || (*table)->ctSize < 0) {
                DisposeCTable(table);
                table = GetCTable(f.depth);
            }
            if (table == nullptr) return done(kErrMemFull);
            // From here the holder owns the table; if no holder could be made, it has to be
            // disposed of by hand.
            RawShared* holder = RawSharedNew(RawShared::Kind::kColorTable, table);
            if (holder == nullptr) {
                DisposeCTable(table);
                return done(kErrMemFull);
            }
            g->colorTable = holder;
        }
        P.pmTable = RawSharedTable(g->colorTable);
        // Remapping is needed when the source's colours are not the destination's own: the destination's
        // table for indexed destinations (the host does not make the destination's device current), else
        // the current device's.
        const int32_t dstSeed = dpm.pixelSize <= 8 ? LowSeed(dpm.pmTable) : DeviceSeed();
        tablesDiffer = dstSeed != LowSeed(P.pmTable);
    }

    // 7. Modes: the alpha modes on a source without alpha are a dithered copy.
    int16_t opMode = static_cast<int16_t>(transfer & ~0x40);
    int16_t copyMode = static_cast<int16_t>(transfer & ~0x8);
    if ((opMode == 256 || opMode == 257 || opMode == 258 || opMode == 260) && S < 32) {
        copyMode = 0x40;
        opMode = 0;
    }

    // 8. A data buffer must hold a row.
    if (hasDataProc && p->bufferSize < R.srcRowBytes) return done(kErrParam);

    // 9. Rows above the start line of a first band are passed over.
    if ((p->conditionFlags & kCodecConditionFirstBand) && p->startLine != 0) {
        if (hasDataProc) {
            for (int32_t i = 0; i < p->startLine; ++i) {
                // The procedure gets the address of codecData and may move it, so rows are passed
                // one at a time and the pointer advances from wherever it was left.
                if (R.dataProc(&band->codecData, R.srcRowBytes, R.dataRefCon) != kErrNone)
                    return done(kErrCodecAborted);
                band->codecData += R.srcRowBytes;
            }
        } else {
            band->codecData += static_cast<intptr_t>(p->startLine) * R.srcRowBytes;
        }
        if (R.progressProc != nullptr &&
            R.progressProc(kCodecProgressUpdatePercent, FixDiv(p->stopLine - p->startLine, p->startLine),
                           R.progressRefCon) != kErrNone)
            return done(kErrCodecProgressAbort);
    }

    // 10. The path.
    const Fixed a = R.matrix.matrix[0][0], d = R.matrix.matrix[1][1];
    const int32_t T = p->matrixType;
    // The mode passed on is the one from step 7, so an alpha mode on a source without alpha counts
    // as 0 and can still qualify for the resampler. D comes from the pixel map and isn't affected
    // by the change of dstDepth on a grey device.
    RawPathInputs in{};
    in.S = S;
    in.D = dpm.pixelSize;
    in.M = opMode;
    in.T = T;
    in.a = a;
    in.d = d;
    in.Q = Q;
    in.dataProc = hasDataProc;
    in.greyDevice = greyDevice;
    in.srcGreyTable = S <= 8 && LowSeed(P.pmTable) == 40;
    in.srcFormat = srcDepth;
    in.width = R.width;
    in.height = R.height;
    const RawPathChoice choice = RawChoosePath(in);
    Q = choice.Q;
    int16_t path = choice.path;
    const bool maskGiven = R.maskBits.baseAddr != nullptr;
    // The copy procedures and the resampler write straight into the destination's rows: a destination
    // rectangle reaching outside its pixel map is drawn by CopyBits, which clips.
    if (path != kRawPathFallback && !Inside(p->dstRect, dpm.bounds)) path = kRawPathFallback;
    if (path == kRawPathTryCopyProc) {
        // An empty answer means that no copy procedure fits, and the projective engine is tried
        // instead.
        R.copyProc = GetRectCopyProc(&R, copyMode, static_cast<int16_t>(T), tablesDiffer, maskGiven);
        path = R.copyProc != nullptr ? kRawPathCopyProc : kRawPathProjective;
    }
    // Stands after the copy procedure lookup so that it covers both a direct choice of the
    // projective path and a failed lookup.
    if (path == kRawPathProjective && !RawProjectiveEngineDraws(srcDepth, R.dstDepth, copyMode, maskGiven))
        path = kRawPathFallback;

    // 11-13. Set-up of the path.
    if (path == kRawPathFallback) {
        // A timed frame is turned down on the fallback path unless its flags allow late drawing.
        if (p->frameTime != nullptr && !(p->frameTime->flags & kFrameTimeFlagCanDrawLate))
            return done(kErrCodecCantWhen);
        // Modes above 255 aren't passed to the fallback, which draws them as a dithered copy.
        if (copyMode > 255) copyMode = 0x40;
        R.copyProc = nullptr;
    } else if (path == kRawPathProjective) {
        R.copyProc = LightningRawCodec;
        R.spanOp = RawSpanOperation(copyMode, Q, R.opColor, srcDepth, R.dstDepth, R.dstPixelSize, P.pmTable);
    } else if (path == kRawPathResample) {
        // The wrapper gives the resampler the same call form as the other procedures and drops
        // whatever it returns.
        R.copyProc = [](RawBandRecord* r) { AarimRawCodec(r); };
    }

    // 14. Scratch memory.
    int64_t scratchSize = 0;
    // Depths under 8 bits divide to 0, so one byte per pixel is the least that is counted.
    if (maskGiven)
        scratchSize = FEClipScanlinePixelwiseBufferSize(R.width, std::max(1, int32_t{R.dstPixelSize} / 8));
    const int32_t baseMode = transfer & ~0x40;
    // The tests use the caller's transfer mode, so modes above 255 are admitted for sources under
    // 32 bits. The resampler's need is added to that of the mask, as both draw on one block.
    if (Q > 1022 && (T == 2 || T == 3) && a > 0 && d > 0 && R.width > 1 && R.height > 1 &&
        (baseMode == 0 || (baseMode > 255 && RawPixelSize(srcDepth) < 32)))
        scratchSize += AarimMemoryNeeds(srcDepth, srcW, srcH, R.dstDepth, R.width, R.height, &R.matrix);
    if (scratchSize < 0 || scratchSize > kRawAllocationCap) return kErrMemFull;
    // The shared block only grows: one that is large enough is reused, a smaller one is replaced,
    // and frames that retained the old one keep it.
    if (scratchSize != 0 && (g->scratch == nullptr || g->scratch->size < scratchSize)) {
        RawSharedReplace(&g->scratch, nullptr);
        Ptr block = NewPtr(static_cast<Size>(scratchSize));
        if (block == nullptr) return kErrMemFull;
        RawShared* holder =
            RawSharedNew(RawShared::Kind::kScratch, block, static_cast<uint32_t>(scratchSize));
        if (holder == nullptr) {
            DisposePtr(block);
            return kErrMemFull;
        }
        g->scratch = holder;
    }
    if (g->scratch != nullptr) {
        fs->scratch = RawSharedRetain(g->scratch);
        R.scratch = static_cast<uint8_t*>(g->scratch->object);
        // The recorded size is that of the block, which may exceed what this band asked for.
        R.scratchSize = g->scratch->size;
    }

    // 15. The rest of the record.
    R.drawPath = path;
    R.conditionFlags = static_cast<uint32_t>(p->conditionFlags);
    R.dataPtr = reinterpret_cast<uint8_t*>(band->codecData);
    R.wholeSource = nullptr;
    R.maskRegion = p->maskRegion;
    R.bufferSize = p->bufferSize;
    R.opMode = opMode;
    R.copyMode = copyMode;
    R.lineCount = p->stopLine - p->startLine;

    // 16. The projective path gets the whole source in one block.
    if (path == kRawPathProjective && R.dataProc != nullptr) {
        const int64_t n = int64_t{R.srcRowBytes} * R.imageHeight;
        if (n > kRawAllocationCap) return done(kErrMemFull);
        auto* whole = reinterpret_cast<uint8_t*>(NewPtr(static_cast<Size>(n)));
        if (whole == nullptr) return done(kErrMemFull);
        for (int64_t at = 0; at < n;) {
            // The last request is cut to what remains: 70000 bytes arrive as 32768, 32768 and
            // 4464.
            const int32_t piece = static_cast<int32_t>(std::min<int64_t>(kWholeSourcePiece, n - at));
            Ptr data = reinterpret_cast<Ptr>(R.dataPtr);
            if (VYStatus err = R.dataProc(&data, piece, R.dataRefCon)) {
                // The record doesn't own the block yet, so it has to be freed here.
                DisposePtr(reinterpret_cast<Ptr>(whole));
                return done(err);
            }
            std::memcpy(whole + at, data, static_cast<size_t>(piece));
            R.dataPtr = reinterpret_cast<uint8_t*>(data) + piece;
            at += piece;
        }
        P.baseAddr = reinterpret_cast<Ptr>(whole);
        R.wholeSource = whole;
        R.dataPtr = whole;
        R.srcAddr = whole;
        // The source is now in memory, and clearing the procedures keeps the draw from asking for
        // the data a second time.
        R.dataProc = nullptr;
        R.progressProc = nullptr;
    }

    // 17. The remap table: kept while the colours stay; a new one when they change (frames still queued
    // keep drawing with the table they were begun with).
    // Direct colour to direct colour reads no remap table on any path: none is made for it.
    VYStatus result = kErrNone;
    const bool remapRead = S <= 8 || dpm.pixelSize <= 8;
    if (path != kRawPathFallback) {
        if (remapRead && (g->remapTable == nullptr || (p->conditionFlags & kCodecConditionNewColorTable))) {
            // The lock is undone before the reference is let go, while the table can still be
            // reached through the globals.
            if (g->remapLocked) {
                LockRemapTable(RawSharedRemap(g->remapTable), false);
                g->remapLocked = 0;
            }
            RawSharedReplace(&g->remapTable, nullptr);
            RemapTableHandle table = nullptr;
            CTabHandle dstTable = dpm.pixelSize <= 8 ? dpm.pmTable : nullptr;
            result = UpdateRemapTable(S <= 8 ? P.pmTable : nullptr, dstTable, &table, 0, nullptr);
            if (result == kErrNone) {
                g->remapTable = RawSharedNew(RawShared::Kind::kRemapTable, table);
                if (g->remapTable == nullptr) {
                    DisposeRemapTable(table);
                    result = kErrMemFull;
                }
            } else {
                // A failed update may have left a table behind, which no holder owns.
                DisposeRemapTable(table);
            }
            if (result != kErrNone) {
                // Without a remap table the band is switched to the fallback, with the same mode
                // change as in step 11. This precedes step 18, so the port and pixel map are still
                // filled in, and the error is returned all the same.
                path = kRawPathFallback;
                R.drawPath = path;
                R.copyProc = nullptr;
                if (R.copyMode > 255) R.copyMode = 0x40;
            }
        }
    } else {
        if (g->remapLocked) {
            LockRemapTable(RawSharedRemap(g->remapTable), false);
            g->remapLocked = 0;
        }
        // A fallback band discards the cached table, so the next band on another path that needs
        // one builds it anew.
        RawSharedReplace(&g->remapTable, nullptr);
    }

    // 18. The fallback draws through the destination port.
    if (path == kRawPathFallback) {
        R.port = p->port;
        R.dstPixMap = dpm;
    }

    // 19. The remap data, and what the frame keeps for its draw.
    if (g->remapTable != nullptr && path != kRawPathFallback &&
        !(path == kRawPathProjective && S == 8 && dpm.pixelSize == 8 && !tablesDiffer)) {
        // The frame's own reference keeps the table alive for remapData, which points straight
        // into it. Projective drawing from 8 bits to 8 bits with equal colours gets no remap data.
        fs->remapTable = RawSharedRetain(g->remapTable);
        R.remapData = reinterpret_cast<const uint8_t*>(*RawSharedRemap(g->remapTable));
    }
    if (S <= 8) fs->colorTable = RawSharedRetain(g->colorTable);
    fs->srcPixMap = P;
    // A gathered source holds the full height; otherwise the count from step 4 applies.
    fs->availRows = static_cast<int32_t>(R.wholeSource != nullptr ? H : availRows);
    // Must follow the copy into fs->srcPixMap, which has to keep the address.
    if (R.wholeSource != nullptr) g->srcPixMap.baseAddr = nullptr;  // the frame owns that block

    // 20. Every raw frame is a key frame.
    return done(result);
}

}  // namespace raw
