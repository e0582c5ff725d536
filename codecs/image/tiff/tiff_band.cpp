// The TIFF decompressor's BandDecompress: reads the header and the wanted directory again through a fresh
// spooler, resolves how the file's samples map onto destination pixels (the pixel layout), reads the strip
// or tile offsets and calls a strip decoder for each strip or tile (and each plane) the band covers.
#include <algorithm>
#include <cstring>

#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "codecs/image/tiff/tiff_format.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// How the band hands the file's samples to the strip decoders.
struct TIFFLayout {
    // Null until the band has read the directory and chosen a decoder by compression.
    TIFFStripDecoder decoder = nullptr;
    // The file's value, except for a palette image with alpha, where ResolveLayout puts
    // kTIFFPaletteWithAlpha here so that the decoder can tell the two apart.
    uint32_t photometric = 0;
    // Either bits per pixel as stored in the file (three 8-bit samples give 24, four 4-bit samples
    // give 16) or one of the named depth constants for 12-bit and 16-bit samples.
    uint32_t depth = 0;
    uint32_t flags = 0;
    // While this is false the decoder is given a null table.
    bool hasFields = false;
    SampleFieldTable fields[2] = {};  // one table, or one per plane
    StripDecodeInfo info = {};
    // One walk over the strips or tiles for interleaved samples, or one for each plane stored
    // separately.
    uint32_t passes = 1;
    // Distance between neighbouring samples of one plane in the destination pixel; it stays 0 for
    // interleaved samples.
    uint32_t stride = 0;
    // Set when three colour planes go into four-byte pixels: no plane writes the alpha byte, so
    // the band has to clear it first.
    bool resetAlpha = false;
};

// The caller makes sure that the field has the right type and that `bits` has room for n values.
VYStatus ReadBits(TIFFSpooler* s, const TIFFImageDirectory& d, uint32_t n, uint32_t* bits) {
    return ReadTIFFValues(s, d, d.bitsPerSample, 0, n, bits);
}

// Passes when the field is absent or holds exactly one value inside the directory entry itself.
// The value is not looked at, so every kind of extra sample is treated alike.
bool ExtraSamplesOk(const TIFFImageDirectory& d) {
    return !d.extraSamples.present || (d.extraSamples.isInline && d.extraSamples.count == 1);
}

// The tables are indexed by sample width. Multiplying a sample by its entry spreads it over the
// full 8 bits of its channels: for 4 bits, 0xA * 0x111111 = 0xAAAAAA in the grey table and 0xF *
// 0x11000000 = 0xFF000000 in the alpha table. The zero entries are widths that ResolveLayout turns
// away before it calls this.
void GreyAlphaTables(TIFFLayout* l, uint32_t photometric, uint32_t bits, bool planar) {
    static constexpr uint32_t kGrey[9] = {0, 0xFFFFFF, 0x555555, 0, 0x111111, 0, 0, 0, 0x010101};
    static constexpr uint32_t kAlpha[9] = {0, 0xFF000000, 0x55000000, 0, 0x11000000, 0, 0, 0, 0x01000000};
    // For white-is-zero images the mask covers the three colour bytes and leaves out the top one.
    // It goes only into the grey field; the alpha field has 0 in that place, so alpha is not
    // inverted along with the grey.
    const uint32_t x = photometric == kTIFFWhiteIsZero ? 0x00FFFFFF : 0;
    l->hasFields = true;
    // Interleaved samples are described by one table with two fields. Separate planes get one
    // table each, grey first, and the band picks the table by the pass number.
    if (!planar) {
        l->fields[0].count = 2;
        l->fields[0].fields[0] = {bits, kGrey[bits], x, 0, 0};
        l->fields[0].fields[1] = {bits, kAlpha[bits], 0, 0x00FFFFFF, 1};
    } else {
        l->fields[0].count = 1;
        l->fields[0].fields[0] = {bits, kGrey[bits], x, 0, 1};
        l->fields[1].count = 1;
        l->fields[1].fields[0] = {bits, kAlpha[bits], 0, 0x00FFFFFF, 1};
    }
}

// The colour map of a palette image with alpha: red, green and blue high bytes for each index.
VYStatus BuildColorMap(TIFFDecompressorGlobals* g, TIFFSpooler* s, const TIFFImageDirectory& d) {
    // The loop below ORs each component in, and the map belongs to the instance, so entries left
    // by an earlier band would mix with the new ones if it were not cleared.
    std::memset(g->colorMap, 0, sizeof g->colorMap);
    // The file stores all 256 reds, then all greens, then all blues, hence the start at 256 * c.
    // Reading 256 of each is right because the caller gets here only with 8-bit indices.
    for (int c = 0; c < 3; ++c) {
        uint32_t v[256];
        if (VYStatus err = ReadTIFFValues(s, d, d.colorMap, 256u * c, 256, v)) return err;
        // Colour map values are 16 bits wide and the high byte is kept: a green value of 0xABCD (c
        // = 1) gives 0xAB shifted left by 8, or 0x00AB00. The top byte of the entry stays zero.
        for (int i = 0; i < 256; ++i)
            g->colorMap[i] |= ((v[i] >> 8) & 255) << (16 - 8 * c);
    }
    return kErrNone;
}

// ResolveLayout must have checked the types and counts of the coefficient and subsampling fields
// first; nothing is checked again here.
VYStatus FillYCbCrInfo(TIFFSpooler* s, const TIFFImageDirectory& d, StripDecodeInfo* info) {
    if (d.yCbCrCoefficients.present) {
        Ptr c = nullptr;
        if (VYStatus err = SpoolerSeek(s, &c, d.yCbCrCoefficients.location)) return err;
        // Three rationals of eight bytes each.
        if (VYStatus err = SpoolerRead(s, &c, 24)) return err;
        const auto* b = reinterpret_cast<const uint8_t*>(c);
        Fixed luma[3];
        // Each rational is a 32-bit numerator followed by its denominator, in the file's byte
        // order. FixDiv turns the pair into a 16.16 fraction: 299 over 1000 becomes about 0x4C8B.
        for (int i = 0; i < 3; ++i)
            luma[i] = FixDiv(static_cast<Fixed>(TIFFLoad32(b + 8 * i, d.bigEndian)),
                             static_cast<Fixed>(TIFFLoad32(b + 8 * i + 4, d.bigEndian)));
        info->lumaRed = luma[0];
        info->lumaGreen = luma[1];
        info->lumaBlue = luma[2];
    } else {
        // Without the field the usual video luma weights apply; they add up to 1.
        info->lumaRed = FixRatio(299, 1000);
        info->lumaGreen = FixRatio(587, 1000);
        info->lumaBlue = FixRatio(114, 1000);
    }
    // 0x20000 is 2.0 in 16.16, so these are 2 - 2 * weight: a red weight of 0.299 gives 1.402 for
    // Cr, and a blue weight of 0.114 gives 1.772 for Cb.
    info->crToRed = 0x20000 - 2 * info->lumaRed;
    info->cbToBlue = 0x20000 - 2 * info->lumaBlue;
    // Luma is the weighted sum of red, green and blue, so green can be found by taking off the red
    // and blue shares; these ratios are those shares already divided by the green weight.
    info->redToGreen = FixDiv(info->lumaRed, info->lumaGreen);
    info->blueToGreen = FixDiv(info->lumaBlue, info->lumaGreen);
    // Chroma is halved in both directions when the file does not say otherwise, which is the TIFF
    // default.
    info->subsamplingH = info->subsamplingV = 2;
    if (d.yCbCrSubSampling.present) {
        uint32_t v[2];
        if (VYStatus err = ReadTIFFValues(s, d, d.yCbCrSubSampling, 0, 2, v)) return err;
        info->subsamplingH = v[0];
        info->subsamplingV = v[1];
    }
    info->positioning = d.yCbCrPositioning;
    return kErrNone;
}

// The pixel layout by PhotometricInterpretation; the first failing requirement gives the status.
VYStatus ResolveLayout(TIFFDecompressorGlobals* g, TIFFSpooler* s, const TIFFImageDirectory& d, OSType dstFormat,
                    TIFFLayout* l) {
    // The switch checks the samples for one kind of image and sets the depth; the checks after it
    // apply to every kind. On an error `l` may be partly filled, so the caller must not decode
    // with it.
    const uint32_t spp = d.samplesPerPixel;
    const uint32_t photometric = d.photometric;
    const TIFFField& bps = d.bitsPerSample;
    l->photometric = photometric;
    // Marks grey with alpha at 1, 2, 4 or 8 bits a sample. Such images need the sample field
    // tables and, unlike the 16-bit kind, may be stored in separate planes.
    bool greyAlphaSmall = false;
    switch (photometric) {
        case kTIFFWhiteIsZero:
        case kTIFFBlackIsZero:
            if (spp == 1) {
                // The width is taken straight from the directory entry, so it has to be stored
                // there and not elsewhere in the file.
                if (!bps.present || !bps.isInline) return kErrCodecBadData;
                const uint32_t b = bps.value;
                if (b == 1 || b == 2 || b == 4 || b == 8) {
                    l->depth = b;
                } else if (b == 12) {
                    // Twelve-bit grey is accepted uncompressed only.
                    if (d.compression != kTIFFCompressionNone) return kErrCodecBadColorSpace;
                    l->depth = kTIFFDepthGrey12;
                    if (dstFormat == kTIFFDeepGrey) l->flags |= kTIFFFlagDeep;
                } else if (b == 16) {
                    // The same constants serve as depth and as destination pixel format. The deep
                    // flag is set only when the destination has the matching format; the band
                    // later refuses a deep destination without the flag.
                    l->depth = kTIFFDeepGrey;
                    if (dstFormat == kTIFFDeepGrey) l->flags |= kTIFFFlagDeep;
                } else {
                    return kErrCodecBadColorSpace;
                }
            } else if (spp == 2) {
                if (!ExtraSamplesOk(d)) return kErrCodecBadColorSpace;
                if (bps.type != kTIFFShort) return kErrCodecBadData;
                uint32_t b[2];
                if (VYStatus err = ReadBits(s, d, 2, b)) return err;
                // A single depth describes the whole pixel, so samples of different widths cannot
                // be expressed.
                if (b[0] != b[1]) return kErrCodecBadColorSpace;
                if (b[0] == 16) {
                    l->depth = kTIFFDeepGreyAlpha;
                    if (dstFormat == kTIFFDeepGreyAlpha) l->flags |= kTIFFFlagDeep;
                } else if (b[0] == 1 || b[0] == 2 || b[0] == 4 || b[0] == 8) {
                    l->depth = b[0];
                    greyAlphaSmall = true;
                } else {
                    return kErrCodecBadColorSpace;
                }
            } else {
                return kErrCodecBadColorSpace;
            }
            break;
        case kTIFFRGB: {
            if (spp != 3 && spp != 4) return kErrCodecBadColorSpace;
            // A single width is accepted for all three or four samples. The comparison loop below
            // then has nothing to do, and b[0] alone decides.
            if (bps.count != spp && bps.count != 1) return kErrCodecBadData;
            if (spp == 4 && !ExtraSamplesOk(d)) return kErrCodecBadColorSpace;
            if (bps.type != kTIFFShort) return kErrCodecBadData;
            uint32_t b[4] = {};
            if (VYStatus err = ReadBits(s, d, bps.count, b)) return err;
            if (b[0] != 4 && b[0] != 8 && b[0] != 16) return kErrCodecBadColorSpace;
            for (uint32_t i = 1; i < bps.count; ++i)
                if (b[i] != b[0]) return kErrCodecBadColorSpace;
            // Small samples give the packed pixel size: 3 * 8 = 24, 4 * 8 = 32, 3 * 4 = 12, 4 * 4
            // = 16. Sixteen-bit samples use the deep constants instead.
            if (b[0] == 8) {
                l->depth = spp == 3 ? 24 : 32;
            } else if (b[0] == 4) {
                l->depth = spp == 3 ? 12 : 16;
            } else {
                l->depth = spp == 3 ? kTIFFDeepRGB : kTIFFDeepARGB;
                if (dstFormat == l->depth) l->flags |= kTIFFFlagDeep;
            }
            break;
        }
        case kTIFFPalette:
            if (d.colorMap.type != kTIFFShort && d.colorMap.type != kTIFFLong) return kErrCodecBadData;
            if (spp == 1) {
                if (!bps.present || !bps.isInline) return kErrCodecBadData;
                const uint32_t b = bps.value;
                if (b != 1 && b != 2 && b != 4 && b != 8) return kErrCodecBadColorSpace;
                l->depth = b;
            } else if (spp == 2) {
                if (!ExtraSamplesOk(d)) return kErrCodecBadColorSpace;
                // As with RGB, one width may stand for both samples. With two, they are read from
                // the file and each must be 8, since the colour map is built for 8-bit indices.
                if (bps.count == 1) {
                    if (bps.value != 8) return kErrCodecBadColorSpace;
                } else if (bps.count == 2) {
                    if (bps.type != kTIFFShort) return kErrCodecBadData;
                    uint32_t b[2];
                    if (VYStatus err = ReadBits(s, d, 2, b)) return err;
                    if (b[0] != 8 || b[1] != 8) return kErrCodecBadColorSpace;
                } else {
                    return kErrCodecBadColorSpace;
                }
                if (d.compression != kTIFFCompressionNone) return kErrCodecBadColorSpace;
                // Only the layout's copy changes. The local `photometric` still says palette, so
                // the planar check after the switch also refuses this kind when its samples are in
                // separate planes.
                l->photometric = kTIFFPaletteWithAlpha;
                l->depth = 32;
                if (VYStatus err = BuildColorMap(g, s, d)) return err;
            } else {
                return kErrCodecBadColorSpace;
            }
            break;
        case kTIFFSeparated: {
            if (spp != 4) return kErrCodecBadColorSpace;
            // Ink set 1 is CMYK in the TIFF standard; other ink sets are refused.
            if (d.inkSet != 1) return kErrCodecBadColorSpace;
            if (bps.type != kTIFFShort) return kErrCodecBadData;
            uint32_t b[4];
            if (VYStatus err = ReadBits(s, d, 4, b)) return err;
            for (uint32_t v : b)
                if (v != 8) return kErrCodecBadColorSpace;
            l->depth = 32;
            break;
        }
        case kTIFFYCbCr: {
            if (d.compression != kTIFFCompressionNone) return kErrCodecBadColorSpace;
            if (spp != 3) return kErrCodecBadColorSpace;
            if (bps.type != kTIFFShort) return kErrCodecBadData;
            uint32_t b[3];
            if (VYStatus err = ReadBits(s, d, 3, b)) return err;
            for (uint32_t v : b)
                if (v != 8) return kErrCodecBadColorSpace;
            // FillYCbCrInfo reads 24 bytes without looking at the field again, so three rationals
            // have to be guaranteed here.
            if (d.yCbCrCoefficients.present &&
                (d.yCbCrCoefficients.type != kTIFFRational || d.yCbCrCoefficients.count != 3))
                return kErrCodecBadData;
            if (d.yCbCrSubSampling.present) {
                if (d.yCbCrSubSampling.type != kTIFFShort && d.yCbCrSubSampling.type != kTIFFLong)
                    return kErrCodecBadData;
                if (d.yCbCrSubSampling.count != 2) return kErrCodecBadData;
                // The factors are read here just to be checked; FillYCbCrInfo reads them again to
                // store them.
                uint32_t v[2];
                if (VYStatus err = ReadTIFFValues(s, d, d.yCbCrSubSampling, 0, 2, v)) return err;
                for (uint32_t x : v)
                    if (x != 1 && x != 2 && x != 4) return kErrCodecBadColorSpace;
            }
            if (d.planarConfiguration != 1) return kErrCodecBadColorSpace;
            l->depth = 24;
            if (VYStatus err = FillYCbCrInfo(s, d, &l->info)) return err;
            break;
        }
        default:
            return kErrCodecBadColorSpace;
    }
    // Separate planes are supported for RGB, for separated inks and for grey with alpha up to 8
    // bits; anything else would reach a decoder that is given no way to place its planes.
    if (d.planarConfiguration == 2 && photometric != kTIFFRGB && photometric != kTIFFSeparated &&
        !greyAlphaSmall)
        return kErrCodecBadColorSpace;
    if (d.sampleFormat.present) {
        if (d.sampleFormat.type != kTIFFShort) return kErrCodecBadData;
        // The count comes from the file, so at most 1024 values are looked at, in batches that fit
        // the array: a count of 100 is read as 64 and then 36. In TIFF, 1 means unsigned and 4
        // undefined; signed and floating-point samples are refused.
        const uint32_t n = std::min<uint32_t>(d.sampleFormat.count, 1024);
        uint32_t v[64];
        for (uint32_t i = 0; i < n; i += 64) {
            const uint32_t k = std::min<uint32_t>(64, n - i);
            if (VYStatus err = ReadTIFFValues(s, d, d.sampleFormat, i, k, v)) return err;
            for (uint32_t j = 0; j < k; ++j)
                if (v[j] != 1 && v[j] != 4) return kErrCodecBadColorSpace;
        }
    }
    if (greyAlphaSmall) GreyAlphaTables(l, photometric, l->depth, d.planarConfiguration == 2);
    if (d.predictor) l->flags |= kTIFFFlagPredictor;
    // Normally there is one pass for each sample, and the stride equals the sample count. RGB of 4
    // or 8 bits without alpha is the exception: its pixels take four bytes in the destination, so
    // three passes step by four and leave byte 0 to the alpha reset.
    if (d.planarConfiguration == 2) {
        l->passes = spp;
        l->stride = spp;
        if (photometric == kTIFFRGB && (l->depth == 24 || l->depth == 12)) {
            l->resetAlpha = true;
            l->passes = 3;
            l->stride = 4;
        }
    }
    return kErrNone;
}

// Where the planes of RGB go in an ARGB pixel: red, green and blue to bytes 1 to 3, alpha to byte 0.
constexpr uint32_t kRGBComponents[4] = {1, 2, 3, 0};

// The callback's answer is dropped, so the open and close messages cannot stop the band. The
// percentage calls in the decode loops test it themselves.
void Progress(const CodecDecompressParams* p, int16_t message, Fixed done) {
    if (p->progressProcRecord.progressProc)
        p->progressProcRecord.progressProc(message, done, p->progressProcRecord.progressRefCon);
}

// A size that is not listed counts as 8 bits, and the row limit and all horizontal offsets are
// worked out from that.
int32_t BitsOfDestination(int16_t pixelSize) {
    switch (pixelSize) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
        case 48:
        case 64:
            return pixelSize;
        default:
            return 8;
    }
}

// The strip or tile offsets and byte counts: from the band's table, or read from the file one at a time.
struct OffsetsTable {
    // Stays null when there is no memory for the table; `entry` then reads each value from the
    // file when it is needed.
    Handle handle = nullptr;
    // The n offsets come first and the m byte counts follow them in the same block.
    uint32_t n = 0, m = 0;  // values held
    // Call this only when the handle is not null, as it is dereferenced at once.
    const uint32_t* Values() const { return reinterpret_cast<const uint32_t*>(*handle); }
};

// Reads in groups of 100, so 250 values take calls for 100, 100 and 50. A count of zero reads
// nothing and succeeds. `out` must have room for all of them.
VYStatus ReadGroups(TIFFSpooler* s, const TIFFImageDirectory& d, const TIFFField& f, uint32_t count,
                 uint32_t* out) {
    for (uint32_t i = 0; i < count; i += 100) {
        if (VYStatus err = ReadTIFFValues(s, d, f, i, std::min<uint32_t>(100, count - i), out + i)) return err;
    }
    return kErrNone;
}

}  // namespace

// The strip decoders' work area stays with the instance from band to band up to this size.
constexpr Size kKeptScratch = 1 << 20;

// After the null check there is no early return: a failure is kept in `err`, the later steps are
// skipped, and control still reaches the clean-up at the end. New steps should follow the same
// pattern, or the spooler, the table and the closing progress message are missed.
VYStatus TIFF_DBandDecompress(TIFFDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    Progress(p, kCodecProgressOpen, 0);
    PixMap& pm = p->dstPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int32_t dstBits = BitsOfDestination(pm.pixelSize);
    // The rectangle and bounds are widened before subtracting, so extreme coordinates cannot
    // overflow.
    const int64_t topRows = int64_t{p->dstRect.top} - pm.bounds.top;
    const int64_t leftPixels = int64_t{p->dstRect.left} - pm.bounds.left;
    const int64_t boundsRows = int64_t{pm.bounds.bottom} - pm.bounds.top;
    const int64_t boundsPixels = int64_t{pm.bounds.right} - pm.bounds.left;
    // Each row may be written up to the pixel map's right edge, and never past its row bytes.
    const int64_t rowLimit = std::min<int64_t>(rowBytes, (boundsPixels * dstBits + 7) / 8);
    // A left offset of 10 pixels at 32 bits is 40 bytes.
    const int64_t leftBytes = leftPixels * dstBits >> 3;
    VYStatus err = kErrNone;
    // A negative offset would put the band's first byte before the start of the pixel map.
    if (!pm.baseAddr || rowBytes <= 0 || topRows < 0 || leftPixels < 0) err = kErrParam;

    TIFFSpooler spooler;
    SpoolerInit(&spooler, p);
    TIFFImageDirectory d;
    TIFFLayout layout;
    OffsetsTable table;
    ImageDescriptionFields fields{};
    if (err == kErrNone) err = GetImageDescriptionFields(p->imageDescription, &fields);
    if (err == kErrNone) err = ReadTIFFDirectory(g, &spooler, fields.width, fields.height, &d);
    if (err == kErrNone) {
        switch (d.compression) {
            case kTIFFCompressionNone:
                layout.decoder = DecompressStrip_NoCompression;
                break;
            case kTIFFCompressionLZW:
                layout.decoder = DecompressStrip_LZW;
                break;
            case kTIFFCompressionPackBits:
                layout.decoder = DecompressStrip_PackBits;
                break;
            case kTIFFCompressionDeflate:
            case kTIFFCompressionDeflateOld:
                layout.decoder = DecompressStrip_Deflate;
                break;
            default:
                layout.decoder = DecompressStrip_Fax;
                // Compressions not named above use the fax decoder. The kind is 0 for CCITT RLE
                // and 3 for T.6; for the rest, bit 0 of the T.4 options, which marks
                // two-dimensional coding, chooses 1, and its absence 2.
                layout.info.faxKind = d.compression == kTIFFCompressionCCITTRLE ? 0
                                      : d.compression == kTIFFCompressionCCITTT6
                                          ? 3
                                          : ((d.t4Options & 1) ? 1 : 2);
                break;
        }
        layout.info.fillOrderReversed = d.fillOrder == 2 ? 1 : 0;
        err = ResolveLayout(g, &spooler, d, pm.pixelFormat, &layout);
        // Fax data is one bit a pixel whatever depth the layout arrived at. This has to come after
        // ResolveLayout, which would overwrite it.
        if (layout.decoder == DecompressStrip_Fax) layout.depth = 1;
        // A 16-bit-per-component destination is written only in its own layout, which only an image of
        // that layout (or 12-bit grey into 'b16g') gives: other rows there would be pixels of another size.
        const bool deepDestination = pm.pixelFormat == kTIFFDeepGrey || pm.pixelFormat == kTIFFDeepGreyAlpha ||
                                     pm.pixelFormat == kTIFFDeepRGB || pm.pixelFormat == kTIFFDeepARGB;
        if (err == kErrNone && deepDestination && !(layout.flags & kTIFFFlagDeep)) err = kErrParam;
    }
    // A negative start counts as row 0. When stopLine is not beyond the start, the loops below do
    // not run and nothing is decoded.
    const int32_t startLine = std::max<int32_t>(p->startLine, 0);
    const int32_t stopLine = p->stopLine;
    // The host hands every band the whole destination: the band's rows start startLine rows down.
    const Ptr bandStart = pm.baseAddr + rowBytes * (topRows + startLine) + leftBytes;
    const int64_t bandRow = topRows + startLine;  // of the pixel map
    // This has to happen before decoding: the three planes fill bytes 1 to 3 of each pixel, and
    // byte 0 would otherwise keep whatever the destination held.
    if (err == kErrNone && layout.resetAlpha) {
        const int64_t bytes = std::min<int64_t>(int64_t{d.width} * 4, rowLimit - leftBytes);
        // The rows stop at the band's end or the pixel map's bottom, whichever comes first. The
        // inner test leaves out a last pixel that is cut off: with 10 bytes available, only the
        // pixels at 0 and 4 are touched.
        for (int64_t r = 0; r < stopLine - startLine && bandRow + r < boundsRows && bytes > 0; ++r) {
            uint8_t* row = reinterpret_cast<uint8_t*>(bandStart) + r * rowBytes;
            for (int64_t x = 0; x + 4 <= bytes; x += 4)
                row[x] = 0;
        }
    }
    const TIFFField& offsets = d.tiled ? d.tileOffsets : d.stripOffsets;
    const TIFFField& counts = d.tiled ? d.tileByteCounts : d.stripByteCounts;
    const uint32_t perPlane = d.tiled ? d.tilesPerImage : d.stripsPerImage;
    // Ten strips in each of three planes make 30 entries. The figure caps the table and is also
    // the total against which progress is measured.
    const uint64_t needed = uint64_t{perPlane} * layout.passes;
    if (err == kErrNone) {
        const uint64_t n = offsets.count, m = d.madeByteCount ? 1 : counts.count;
        // Keeps four bytes for each value within 32 bits: 0x3FFFFFFF * 4 = 0xFFFFFFFC. The file's
        // own counts are tested, before they are cut down.
        if (n + m > 0x3FFFFFFF) err = kErrCodecBadData;
        // Values past the strips or tiles of the image are never used: the table holds at most those.
        table.n = static_cast<uint32_t>(std::min<uint64_t>(n, needed));
        table.m = static_cast<uint32_t>(d.madeByteCount ? 1 : std::min<uint64_t>(m, needed));
        if (err == kErrNone) {
            // A failed allocation is not an error, as the values can also be read one by one.
            table.handle = NewHandle(static_cast<Size>(4) * (table.n + table.m));
            if (table.handle) {
                // `v` points into the block while the spooler is reading, so the block must not
                // move in the meantime.
                VYHLock(table.handle);
                auto* v = reinterpret_cast<uint32_t*>(*table.handle);
                err = ReadGroups(&spooler, d, offsets, table.n, v);
                if (err == kErrNone) {
                    if (d.madeByteCount) {
                        // A byte count made up for the image is stored once, right after the
                        // offsets, and is used for every index.
                        v[table.n] = d.madeByteCountValue;
                    } else {
                        err = ReadGroups(&spooler, d, counts, table.m, v + table.n);
                    }
                }
            }
        }
    }
    // The offset and byte count of strip or tile `index`.
    const auto entry = [&](uint32_t index, uint32_t* offset, uint32_t* count) -> VYStatus {
        // The index is tested against what the file really lists, so a file with too few offsets
        // or counts fails when a missing strip is asked for and not before.
        if (index >= offsets.count || (!d.madeByteCount && index >= counts.count)) return kErrCodecBadData;
        if (table.handle) {
            if (index >= table.n || (!d.madeByteCount && index >= table.m)) return kErrCodecBadData;
            *offset = table.Values()[index];
            *count = table.Values()[table.n + (d.madeByteCount ? 0 : index)];
        } else {
            if (VYStatus e = ReadTIFFValues(&spooler, d, offsets, index, 1, offset)) return e;
            if (d.madeByteCount) {
                *count = d.madeByteCountValue;
            } else if (VYStatus e = ReadTIFFValues(&spooler, d, counts, index, 1, count)) {
                return e;
            }
        }
        // Tests that offset + count stays within 32 bits without computing a sum that could wrap:
        // with offset 0xFFFFFFF0 and count 0x20 the limit is 0xFFFFFFDF, so the entry is refused.
        if (*offset > 0xFFFFFFFFu - *count) return kErrCodecBadData;
        // Without a data procedure the buffer is all the data there is, so a strip larger than it
        // cannot be complete. A size of 0 skips the test, and a negative size allows only empty
        // strips.
        if (!p->dataProcRecord.dataProc && p->bufferSize != 0 &&
            *count > static_cast<uint32_t>(std::max(p->bufferSize, 0)))
            return kErrCodecBadData;
        return kErrNone;
    };
    // Decodes one strip or tile whose first row is `row` rows below the band's start and whose first pixel
    // is `leftEdge` pixels right of it.
    const auto decode = [&](uint32_t pass, uint32_t offset, uint32_t count, uint32_t width, uint32_t rows,
                            int64_t row, uint32_t leftEdge) -> VYStatus {
        const int64_t pmRow = bandRow + row;
        const int64_t edgeBytes = int64_t{leftEdge} * dstBits / 8;
        const int64_t rowsLeft = boundsRows - pmRow;
        const int64_t bytesLeft = rowLimit - leftBytes - edgeBytes;
        // A strip or tile wholly outside the pixel map is skipped as a success, so the loops go on
        // to the next one.
        if (rowsLeft <= 0 || bytesLeft <= 0) return kErrNone;
        // The clip is kept in the instance and depends on where the strip or tile lands, so it is
        // set anew before each decoder call. Tiles are passed at full size even at the image's
        // edges, which can reach past the destination.
        g->clip.rows = static_cast<int32_t>(std::min<int64_t>(rowsLeft, 0x7FFFFFFF));
        g->clip.bytes = static_cast<int32_t>(bytesLeft);
        // The stride goes into the upper 16 bits and the sample's position in the pixel into the
        // lower 16. For the green plane of 8-bit RGB, stride 4 and position 2 give 0x00040002.
        // Interleaved data gives 0.
        const uint32_t planeStep =
            d.planarConfiguration == 2
                ? (layout.stride << 16) | (d.photometric == kTIFFRGB ? kRGBComponents[pass & 3] : pass)
                : 0;
        const SampleFieldTable* fields =
            layout.hasFields ? &layout.fields[d.planarConfiguration == 2 ? pass & 1 : 0] : nullptr;
        return layout.decoder(g, &spooler, d.bigEndian ? 1 : 0, planeStep, layout.photometric, layout.depth,
                              layout.flags, fields, &layout.info, offset, count, width, rows,
                              bandStart + row * rowBytes + edgeBytes, rowBytes);
    };
    // In planar files the second plane's strips or tiles are numbered after all those of the
    // first, hence the pass * per-image term in both index formulas.
    for (uint32_t pass = 0; err == kErrNone && pass < layout.passes; ++pass) {
        if (!d.tiled) {
            int64_t row = startLine;
            // With 16 rows a strip, 10 strips a plane and a band from row 32, pass 1 begins at
            // strip 2 + 10 = 12. Strips are decoded from their first row, so a band has to start
            // on a strip boundary.
            uint32_t strip = static_cast<uint32_t>(row / d.rowsPerStrip) + pass * d.stripsPerImage;
            while (err == kErrNone && row < stopLine) {
                // The last strip may be short: 100 rows in strips of 16 leave 4 for the seventh.
                const auto rows = static_cast<uint32_t>(std::min<int64_t>(d.rowsPerStrip, stopLine - row));
                uint32_t offset = 0, count = 0;
                err = entry(strip, &offset, &count);
                if (err == kErrNone) err = decode(pass, offset, count, d.width, rows, row - startLine, 0);
                row += rows;
                // Progress is the share of the whole image, not of the band: strip 14 of 30
                // reports 15/30, or 0x8000. A nonzero answer from the callback ends the band with
                // the abort status.
                if (err == kErrNone && p->progressProcRecord.progressProc &&
                    p->progressProcRecord.progressProc(
                        kCodecProgressUpdatePercent,
                        FixDiv(static_cast<Fixed>(strip + 1), static_cast<Fixed>(needed)),
                        p->progressProcRecord.progressRefCon))
                    err = kErrCodecProgressAbort;
                ++strip;
            }
        } else {
            // Rounded up, so a partly filled tile at the right edge counts: 1000 pixels in tiles
            // of 256 make 4 across.
            const auto across = static_cast<uint32_t>((uint64_t{d.width} + d.tileWidth - 1) / d.tileWidth);
            for (int64_t row = startLine; err == kErrNone && row < stopLine; row += d.tileLength) {
                for (uint32_t left = 0; err == kErrNone && left < d.width; left += d.tileWidth) {
                    // Tiles run left to right, then down. With 256 by 256 tiles, 4 across, row 256
                    // and left 512 give 1 * 4 + 2 = 6 in the first plane.
                    const uint32_t index = static_cast<uint32_t>(row / d.tileLength) * across +
                                           left / d.tileWidth + pass * d.tilesPerImage;
                    uint32_t offset = 0, count = 0;
                    err = entry(index, &offset, &count);
                    if (err == kErrNone)
                        err = decode(pass, offset, count, d.tileWidth, d.tileLength, row - startLine, left);
                    if (err == kErrNone && p->progressProcRecord.progressProc &&
                        p->progressProcRecord.progressProc(
                            kCodecProgressUpdatePercent,
                            FixDiv(static_cast<Fixed>(index + 1), static_cast<Fixed>(needed)),
                            p->progressProcRecord.progressRefCon))
                        err = kErrCodecProgressAbort;
                }
            }
        }
    }
    // If rows remain below this band, the data is wound back to the start, because the next band
    // reads the header and directory again. This is tried even after a failure, but its own status
    // counts only when nothing failed earlier.
    if (d.length > static_cast<uint32_t>(std::max(stopLine, 0))) {
        Ptr c = nullptr;
        const VYStatus seek = SpoolerSeek(&spooler, &c, 0);
        if (err == kErrNone) err = seek;
    }
    SpoolerDispose(&spooler);
    DisposeHandle(table.handle);
    // Scratch memory above the limit is given back here, so one large image does not keep it tied
    // up in the instance.
    TIFFReleaseScratch(g, kKeptScratch);
    Progress(p, kCodecProgressClose, 0);
    return err;
}
