// The JPEG 2000 decompressor's routines: preparation, the two decoding modes and their band calls.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/common/codec_info_resource.h"
#include "codecs/jpeg2000/jp2_deco_globals.h"
#include "codecs/jpeg2000/jp2_keys.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// A loading procedure is asked for this many bytes per call, the last one included, even when
// fewer are left to copy.
constexpr int32_t kDataStep = 32768;
// MakeMyDataHandler lets this result pass, since its last request may reach past the end of the
// data.
constexpr VYStatus kErrEndOfData = -39;
constexpr int32_t kCodeStreamFlags = 0x08800040;
constexpr int32_t kFileModeFlags = 0x08000000;
constexpr int32_t kAssembledHeaderSize = 40;  // signature, file type and header box header
// The largest frame data the decompressor copies (a sample is one coded picture).
constexpr int64_t kMaxFrameData = int64_t{1} << 30;

// Two pointer values count as no data: null and the one with every bit set, the pointer form of
// -1. Callers test this before they read through a frame pointer.
bool DataPresent(Ptr data) {
    return data != nullptr && data != reinterpret_cast<Ptr>(intptr_t{-1});
}

// The description's 'jp2h' extension, or null.
Handle HeaderExtension(ImageDescriptionHandle desc, VYStatus* status = nullptr) {
    // Stays null when the lookup fails. A handle that is returned belongs to the caller: both
    // callers dispose of it once they have read or copied its contents.
    Handle h = nullptr;
    const VYStatus err = GetImageDescriptionExtension(desc, &h, FourCC("jp2h"), 1);
    if (status != nullptr) *status = err;
    return err == kErrNone ? h : nullptr;
}

// Reads the user's setting through the media key interface. A lookup that fails counts as level 0,
// whatever it may have left in the variable.
int32_t DiscardLevelKey() {
    unsigned char name[256];
    JP2KeyName(kJP2DiscardLevelKey, name);
    int32_t level = 0;
    if (MyGetMediaKeyValue(name, &level) != kErrNone) level = 0;
    return level;
}

// The mode a frame's header and the JP2 header box's contents (none: a bare code-stream) call for,
// or undecided.
int32_t DecideMode(const JP2MainHeader& h, const UInt8* b, size_t n) {
    // Without a header box there is nothing to compare or to apply, so the code-stream alone
    // describes the picture.
    if (b == nullptr) return kJP2ModeCodeStream;
    JP2ImageHeader ihdr;
    if (!FindJP2ImageHeader(b, n, &ihdr)) return kJP2ModeUndecided;
    // The header box must describe the same picture as the code-stream. If the component count or
    // a dimension differs, the mode stays undecided, and the caller leaves the instance's mode as
    // it was.
    if (ihdr.components != h.csiz || ihdr.width != h.xsiz || ihdr.height != h.ysiz) return kJP2ModeUndecided;
    // The box stores the bit depth minus one, with the sign in the top bit, so 7 means unsigned
    // 8-bit samples. Other depths go to the file reader.
    if (ihdr.bitsPerComponent != 7) return kJP2ModeFile;
    // A palette maps the code-stream's indices to colours: only the file reader applies it; sYCC
    // samples are turned into RGB after it.
    if (JP2HeaderHasBox(b, n, FourCC("pclr"))) return kJP2ModeFile;
    if (JP2HeaderEnumeratedColour(b, n) == kJP2ColourSYCC) return kJP2ModeFile;
    // Components 1 and 2 must share component 0's sampling steps. Steps of 1, 2, 2, as with halved
    // chroma, choose file mode, whose drawing routine maps a pixel to each channel's own grid.
    if (h.csiz == 3 && (h.dx[1] != h.dx[0] || h.dy[1] != h.dy[0] || h.dx[2] != h.dx[0] || h.dy[2] != h.dy[0]))
        return kJP2ModeFile;
    return kJP2ModeCodeStream;
}

int32_t WantedPixelSize(int16_t depth) {
    return depth == 8 || depth == 40 ? 40 : 32;
}

// An 8-bit value of a decoded sample of the precision and signedness.
inline int32_t ToByte(int32_t v, int precision, bool isSigned) {
    // Moves the signed range up to start at zero: with 8 bits, -128 becomes 0 and 127 becomes 255.
    // The scaling below relies on this.
    if (isSigned) v += 1 << (precision - 1);
    if (precision > 8) {
        // Adds half of the dropped range before shifting, so the result is rounded. For 12 bits,
        // 4095 + 8 shifted right by 4 gives 256, one too many, which the clamp at the end brings
        // back to 255.
        v = (v + (1 << (precision - 9))) >> (precision - 8);
    } else if (precision < 8) {
        // Stretches short samples over the full byte, so that the largest value becomes 255: with
        // 4 bits, 15 gives 255 and 8 gives 136. A plain shift would leave white at 240.
        v = v * 255 / ((1 << precision) - 1);
    }
    return std::clamp(v, 0, 255);
}

// Releases the decoder's objects, then the memory sources the stream was attached to, so the
// stream goes before what it reads from. Pointers are nulled as they are freed, which allows a
// second call or a call after a half-finished open.
void CloseKit(JP2DecoGlobals* g) {
    if (g->image != nullptr) opj_image_destroy(g->image);
    g->image = nullptr;
    if (g->codeStream != nullptr) opj_destroy_codec(g->codeStream);
    g->codeStream = nullptr;
    if (g->stream != nullptr) opj_stream_destroy(g->stream);
    g->stream = nullptr;
    g->codeStreamSource.reset();
    g->fileSource.reset();
    g->codeStreamOpen = 0;
}

void FreeFrame(JP2DecoGlobals* g) {
    // The kit goes first: its sources hold pointers into the frame block disposed of next. Closing
    // it also clears codeStreamOpen, so the next JP2DecoBeginBand loads a frame afresh.
    CloseKit(g);
    DisposePtr(g->data);
    g->data = nullptr;
    g->dataSize = 0;
}

// The kit's decoder over the instance's stream; its header read. -8969 when the kit fails.
VYStatus OpenDecoder(JP2DecoGlobals* g, OPJ_CODEC_FORMAT format, int reduction) {
    // Needs g->stream to be attached already. On failure the partly built objects stay in the
    // globals, where JP2DecoBeginBand's call to FreeFrame releases them.
    g->codeStream = opj_create_decompress(format);
    if (g->codeStream == nullptr) return kErrMemFull;
    g->errors.reset();
    // Installed before setup and header reading, so that messages from those steps reach the
    // instance's error and warning sinks too.
    InstallMessageHandlers(g->codeStream, &g->errors, &g->warnings);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    // The number of highest resolution levels to leave out; each one halves the width and height.
    // Code-stream mode passes the reduction chosen earlier, file mode passes 0.
    dp.cp_reduce = static_cast<OPJ_UINT32>(reduction);
    if (!opj_setup_decoder(g->codeStream, &dp)) return kErrCodecBadData;
    if (!opj_read_header(g->stream, g->codeStream, &g->image) || g->image == nullptr) return kErrCodecBadData;
    const opj_image_t* im = g->image;
    // The corners are unsigned, so their order is tested before subtracting. Later code also
    // relies on there being at least one component when it reads comps[0].
    if (im->numcomps == 0 || im->x1 <= im->x0 || im->y1 <= im->y0) return kErrCodecBadData;
    // The host's cap on pixels, checked before the kit allocates the decoded image.
    const int64_t w = int64_t{im->x1} - im->x0, h = int64_t{im->y1} - im->y0;
    // The sides are tested before the product, and both are 64-bit, so the multiplication cannot
    // overflow.
    if (w > kGWorldMaxSide || h > kGWorldMaxSide || w * h > kGWorldMaxPixels) return kErrCodecBadData;
    return kErrNone;
}

// The pixels a band's destination can take from its first pixel.
void NoteDestination(JP2DecoGlobals* g, const CodecDecompressParams* p, const BaseCodecBandRecord* band) {
    // Both drawing routines take their address, row step and limits from these fields, so this has
    // to run before JP2DecoDrawBand.
    g->destination = reinterpret_cast<UInt8*>(band->baseAddr);
    g->destinationRowBytes = band->rowBytes;
    g->destinationPixelSize = p->dstPixMap.pixelSize;
    const Rect& r = band->destRect;
    const Rect& bounds = p->dstPixMap.bounds;
    int32_t w = r.right - r.left, h = r.bottom - r.top;
    // An empty band rectangle gives no size; the whole destination rectangle is used in its place.
    if (w <= 0 || h <= 0) {
        w = p->dstRect.right - p->dstRect.left;
        h = p->dstRect.bottom - p->dstRect.top;
    }
    // Never past the pixel map: its bounds from the rectangle's corner.
    if (bounds.right > bounds.left && bounds.bottom > bounds.top) {
        // The clipping starts from the corner of the same rectangle that gave the width. With a
        // left edge of 10 in a map spanning 0 to 100, at most 90 columns can be drawn.
        const Rect& corner = (r.right > r.left) ? r : p->dstRect;
        w = std::min<int32_t>(w, bounds.right - std::max<int32_t>(corner.left, bounds.left));
        h = std::min<int32_t>(h, bounds.bottom - std::max<int32_t>(corner.top, bounds.top));
    }
    // A rectangle wholly outside the map gives a negative size here. Zero makes the drawing loops
    // write nothing.
    g->drawableWidth = std::max<int32_t>(w, 0);
    g->drawableHeight = std::max<int32_t>(h, 0);
}

// Y, Cb, Cr (8-bit, full range) to R, G, B in place: R = Y + 1.402 Cr', G = Y - 0.344136 Cb' -
// 0.714136 Cr', B = Y + 1.772 Cb' (Cb' and Cr' centred on 0), in 16.16 fixed point, rounded.
inline void SYCCToRGB(int32_t* v) {
    // The three inputs are copied out first, because v is overwritten while later channels still
    // need the old values. The offset of 128 assumes that ToByte has already scaled the samples to
    // 8 bits.
    const int32_t y = v[0], cb = v[1] - 128, cr = v[2] - 128;
    // With y = 128 and cr = 228, Cr' is 100: the product shifts down to 140, the sum is 268 and
    // the clamp gives 255. Saturated colours do leave the byte range, so the clamp is needed.
    v[0] = std::clamp(y + ((91881 * cr + 32768) >> 16), 0, 255);
    // Both chroma terms are summed before the single rounding. For the same pixel with cb = 128
    // the term is 71, so green becomes 57.
    v[1] = std::clamp(y - ((22554 * cb + 46802 * cr + 32768) >> 16), 0, 255);
    v[2] = std::clamp(y + ((116130 * cb + 32768) >> 16), 0, 255);
}

// Writes one pixel of up to four 8-bit channel values.
inline void PutPixel(UInt8* d, int pixelSize, int channels, const int32_t* v) {
    // The 32-bit layout is alpha, red, green, blue in memory order. Alpha is 0xFF unless a fourth
    // channel supplies it, and a single channel is repeated as grey. A pixel size other than 32 or
    // 8 writes nothing.
    if (pixelSize == 32) {
        if (channels >= 3) {
            d[0] = channels == 4 ? static_cast<UInt8>(v[3]) : 0xFF;
            d[1] = static_cast<UInt8>(v[0]);
            d[2] = static_cast<UInt8>(v[1]);
            d[3] = static_cast<UInt8>(v[2]);
        } else {
            d[0] = 0xFF;
            d[1] = d[2] = d[3] = static_cast<UInt8>(v[0]);
        }
    } else if (pixelSize == 8) {
        // The 8-bit grey format holds 0 for white. A colour image gives its blue channel.
        d[0] = static_cast<UInt8>(255 - (channels >= 3 ? v[2] : v[0]));
    }
}

// ---- Code-stream mode: tile by tile ------------------------------------------------------------------

VYStatus DrawTiles(JP2DecoGlobals* g) {
    // Decodes one tile at a time and writes it straight to the destination, so no full picture is
    // held. A tile takes the fast copy when its samples are plain bytes of equal layout, and
    // otherwise the pixel-by-pixel path through ToByte and PutPixel.
    const opj_image_t* im = g->image;
    const int components = static_cast<int>(std::min<OPJ_UINT32>(im->numcomps, kJP2MaxComponents));
    if (components == 2) return kErrNone;  // no pixel format holds two channels
    const int pixelSize = g->destinationPixelSize;
    const int bytesPerPixel = pixelSize == 32 ? 4 : pixelSize == 8 ? 1 : 0;
    // An unsupported pixel size or a missing destination returns success with nothing decoded or
    // drawn.
    if (bytesPerPixel == 0 || g->destination == nullptr) return kErrNone;
    const int r = g->reduction;
    auto reduce = [r](int64_t v, uint32_t step) {
        // Rounds up twice, first for the component's sampling step and then for the dropped
        // resolution levels. With v = 101, step 2 and r = 1, c is 51 and the result 26. Plain
        // division would give 25 and disagree with the kit's tile sizes.
        const int64_t c = (v + step - 1) / step;  // on the component's grid
        return (c + (int64_t{1} << r) - 1) >> r;
    };
    const opj_image_comp_t& c0 = im->comps[0];
    // The picture need not start at 0 on the canvas. Subtracting this origin from a tile's
    // position gives its column and row in the destination.
    const int64_t originX = reduce(im->x0, c0.dx), originY = reduce(im->y0, c0.dy);
    // Declared outside the loop so that its storage is reused from tile to tile.
    std::vector<OPJ_BYTE> tile;
    for (;;) {
        OPJ_UINT32 index = 0, size = 0, count = 0;
        OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        OPJ_BOOL goOn = OPJ_FALSE;
        // The kit reports the next tile's index, byte count and corners on the full-size canvas.
        // The corners still need reduce before they can be compared with the decoded samples.
        if (!opj_read_tile_header(g->codeStream, g->stream, &index, &size, &x0, &y0, &x1, &y1, &count, &goOn))
            return kErrCodecBadData;
        // A cleared flag, not an error, marks the end of the tiles.
        if (!goOn) break;
        // Each component's extent in the tile, and the bytes the kit's data holds for it.
        int64_t cx0[kJP2MaxComponents], cy0[kJP2MaxComponents], cw[kJP2MaxComponents], ch[kJP2MaxComponents];
        int bytes[kJP2MaxComponents];
        size_t offset[kJP2MaxComponents];
        uint64_t expected = 0;
        // Runs over all components, though details are kept for the first kJP2MaxComponents,
        // because the kit's byte count covers the others as well.
        for (OPJ_UINT32 c = 0; c < im->numcomps; ++c) {
            const opj_image_comp_t& comp = im->comps[c];
            const int64_t a = reduce(x0, comp.dx), b = reduce(y0, comp.dy);
            const int64_t w = reduce(x1, comp.dx) - a, h = reduce(y1, comp.dy) - b;
            // The kit packs a sample in one, two or four bytes; a 24-bit sample takes four, not
            // three.
            const int n = comp.prec <= 8 ? 1 : comp.prec <= 16 ? 2 : 4;
            if (c < kJP2MaxComponents) {
                cx0[c] = a;
                cy0[c] = b;
                cw[c] = w;
                ch[c] = h;
                bytes[c] = n;
                // Components lie one after another in the tile's data, so a component starts where
                // the sum of the earlier sizes ends. It must be stored before this component's own
                // size is added.
                offset[c] = static_cast<size_t>(expected);
            }
            expected += static_cast<uint64_t>(std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0)) * n;
        }
        // The offsets hold only if the kit's layout is the one computed here, so a differing total
        // is refused before a sample is read. The upper limit is tested before the buffer grows.
        if (expected != size || size == 0 || size > uint64_t{kGWorldMaxPixels} * 16) return kErrCodecBadData;
        tile.resize(size);
        if (!opj_decode_tile_data(g->codeStream, index, tile.data(), size, g->stream))
            return kErrCodecBadData;
        // The common tile: 8-bit unsigned components of one size, three or four of them, or one.
        bool plain = components != 2;
        // Starts false for two components. Equal width and height matter because the fast path
        // uses one index for all planes; one byte and unsigned 8 bits mean that values can be
        // copied unchanged.
        for (int c = 0; c < components && plain; ++c)
            plain = cw[c] == cw[0] && ch[c] == ch[0] && bytes[c] == 1 && im->comps[c].prec == 8 &&
                    !im->comps[c].sgnd;
        if (plain) {
            // Cuts the tile to the drawable area, in destination coordinates. A tile covering
            // columns 256 to 512 with a drawable width of 300 gives x0 = 256, x1 = 300 and 44
            // pixels per row.
            const int64_t x0 = std::max<int64_t>(cx0[0] - originX, 0),
                          y0 = std::max<int64_t>(cy0[0] - originY, 0);
            const int64_t x1 = std::min<int64_t>(cx0[0] - originX + cw[0], g->drawableWidth);
            const int64_t y1 = std::min<int64_t>(cy0[0] - originY + ch[0], g->drawableHeight);
            for (int64_t row = y0; row < y1; ++row) {
                const int64_t sy = row - (cy0[0] - originY);
                // Index of the first visible sample of this row within a plane. The part of the
                // tile cut off at the left is skipped here, so the inner loops need no test per
                // pixel.
                const size_t at = static_cast<size_t>(sy * cw[0] + (x0 - (cx0[0] - originX)));
                const OPJ_BYTE* s0 = tile.data() + offset[0] + at;
                UInt8* d = g->destination + row * g->destinationRowBytes + x0 * bytesPerPixel;
                const int64_t n = x1 - x0;
                if (components == 1) {
                    if (pixelSize == 8) {
                        // This format counts from white, so grey values are inverted, as PutPixel
                        // does.
                        for (int64_t x = 0; x < n; ++x)
                            d[x] = static_cast<UInt8>(255 - s0[x]);
                    } else {
                        for (int64_t x = 0; x < n; ++x, d += 4) {
                            d[0] = 0xFF;
                            d[1] = d[2] = d[3] = s0[x];
                        }
                    }
                    continue;
                }
                const OPJ_BYTE* s1 = tile.data() + offset[1] + at;
                const OPJ_BYTE* s2 = tile.data() + offset[2] + at;
                // The 8-bit result uses the third component alone, in line with PutPixel's rule
                // for colour images.
                if (pixelSize == 8) {
                    for (int64_t x = 0; x < n; ++x)
                        d[x] = static_cast<UInt8>(255 - s2[x]);
                } else if (components == 4) {
                    // The fourth component is stored as the pixel's alpha, which leads the other
                    // three in memory.
                    const OPJ_BYTE* s3 = tile.data() + offset[3] + at;
                    for (int64_t x = 0; x < n; ++x, d += 4) {
                        d[0] = s3[x];
                        d[1] = s0[x];
                        d[2] = s1[x];
                        d[3] = s2[x];
                    }
                } else {
                    for (int64_t x = 0; x < n; ++x, d += 4) {
                        d[0] = 0xFF;
                        d[1] = s0[x];
                        d[2] = s1[x];
                        d[3] = s2[x];
                    }
                }
            }
            continue;
        }
        // The general path walks the first component's grid and clips pixel by pixel. The other
        // components are looked up by proportion, so they may be smaller.
        for (int64_t y = 0; y < ch[0]; ++y) {
            const int64_t row = cy0[0] - originY + y;
            if (row < 0 || row >= g->drawableHeight) continue;
            UInt8* line = g->destination + row * g->destinationRowBytes;
            for (int64_t x = 0; x < cw[0]; ++x) {
                const int64_t column = cx0[0] - originX + x;
                if (column < 0 || column >= g->drawableWidth) continue;
                int32_t v[kJP2MaxComponents] = {};
                for (int c = 0; c < components; ++c) {
                    const opj_image_comp_t& comp = im->comps[c];
                    // A sub-sampled component's sample that covers the pixel.
                    const int64_t sx = cw[c] == cw[0] ? x : std::min(cw[c] - 1, x * cw[c] / cw[0]);
                    // With 5 rows in the first component and 3 in this one, row 4 reads 4 * 3 / 5
                    // = row 2. The minimum keeps the index on the last row.
                    const int64_t sy = ch[c] == ch[0] ? y : std::min(ch[c] - 1, y * ch[c] / ch[0]);
                    const size_t at = offset[c] + static_cast<size_t>((sy * cw[c] + sx) * bytes[c]);
                    const OPJ_BYTE* s = tile.data() + at;
                    int32_t sample;
                    if (bytes[c] == 1) {
                        // The bytes are unsigned in the buffer, so a signed sample is
                        // reinterpreted first to extend its sign: 0xFF becomes -1, which ToByte
                        // then shifts to 127.
                        sample = comp.sgnd ? static_cast<int8_t>(*s) : *s;
                    } else if (bytes[c] == 2) {
                        uint16_t u;
                        // Copied rather than read through a cast pointer, since the offset need
                        // not be aligned for a 16-bit value.
                        std::memcpy(&u, s, 2);
                        sample = comp.sgnd ? static_cast<int16_t>(u) : u;
                    } else {
                        std::memcpy(&sample, s, 4);
                    }
                    v[c] = ToByte(sample, static_cast<int>(comp.prec), comp.sgnd != 0);
                }
                PutPixel(line + column * bytesPerPixel, pixelSize, components, v);
            }
        }
    }
    // Runs after the last tile header has been read, to let the kit finish the code-stream. Its
    // failure fails the band even though the pixels are already written.
    if (!opj_end_decompress(g->codeStream, g->stream)) return kErrCodecBadData;
    return kErrNone;
}

VYStatus BeginCodeStream(JP2DecoGlobals* g) {
    // The source starts behind whatever precedes the code-stream, a box header or the earlier
    // boxes of a file. JP2DecoBeginBand must have filled g->data and checked that the offset lies
    // inside it.
    g->codeStreamSource = std::make_unique<jp2c_mem_source>(
        reinterpret_cast<const uint8_t*>(g->data) + g->dataOffset, g->dataSize - g->dataOffset);
    g->stream = AttachStream(g->codeStreamSource.get());
    if (g->stream == nullptr) return kErrMemFull;
    // Opened as a bare code-stream: no box reader is involved, so palettes and colour boxes have
    // no effect in this mode.
    return OpenDecoder(g, OPJ_CODEC_J2K, g->reduction);
}

// ---- JP2 mode: a file assembled in memory ------------------------------------------------------------

VYStatus BeginFile(JP2DecoGlobals* g, const CodecDecompressParams* p, Ptr data, int32_t dataSize,
                const ICMDataProcRecord* proc) {
    // Set when the mode was decided from a sample that carried its own header box and the
    // description had none. Nothing has to be assembled then.
    if (g->wholeFileSamples) {
        // The sample is the file.
        g->data = NewPtr(dataSize);
        if (g->data == nullptr) return MemErrorOr(kErrMemFull);
        g->dataSize = dataSize;
        g->jp2HeaderLength = 0;
        // An early return leaves the new block in g->data; JP2DecoBeginBand frees it along with
        // the kit's objects.
        if (VYStatus err = MakeMyDataHandler(g->data, dataSize, data, proc)) return err;
        g->fileSource =
            std::make_unique<kdm_simple_mem_source>(reinterpret_cast<const UInt8*>(g->data), g->dataSize);
        g->stream = AttachStream(g->fileSource.get());
        if (g->stream == nullptr) return kErrMemFull;
        // File mode decodes at full size, with no resolution levels dropped.
        return OpenDecoder(g, OPJ_CODEC_JP2, 0);
    }
    VYStatus status = kErrNone;
    Handle jp2h = HeaderExtension(p->imageDescription, &status);
    // No extension is -108; a description that cannot be read gives its own failure.
    if (jp2h == nullptr) return status != kErrNone && status != kErrAtomNotFound ? status : kErrMemFull;
    const int64_t n = GetHandleSize(jp2h);
    // Added in 64 bits, so a large extension and a large frame cannot wrap before the limit is
    // tested.
    const int64_t total = n + kAssembledHeaderSize + dataSize;
    // The last test keeps the header box's length within its 32-bit field. From here until the
    // copy below, the exits must dispose of the handle themselves.
    if (n <= 0 || total > kMaxFrameData || n + 8 > 0xFFFFFFFF) {
        DisposeHandle(jp2h);
        return kErrCodecBadData;
    }
    g->data = NewPtr(static_cast<Size>(total));
    if (g->data == nullptr) {
        DisposeHandle(jp2h);
        return MemErrorOr(kErrMemFull);
    }
    UInt8* b = reinterpret_cast<UInt8*>(g->data);
    // A box starts with its length, which counts itself, and its type. The signature box takes 12
    // bytes, the file type box 20 and the header box's own start 8, which together make the 40 of
    // kAssembledHeaderSize.
    StoreBE32(b, 12);
    StoreBE32(b + 4, FourCC("jP  "));
    // The fixed contents of the JP2 signature box; a reader refuses the file without them.
    StoreBE32(b + 8, 0x0D0A870A);
    StoreBE32(b + 12, 20);
    StoreBE32(b + 16, FourCC("ftyp"));
    StoreBE32(b + 20, FourCC("jp2 "));
    StoreBE32(b + 24, 0);
    StoreBE32(b + 28, FourCC("jp2 "));
    // The extension holds the box's contents without its length and type, hence the 8 added. An
    // extension of 37 bytes gives a box of 45 bytes, and the frame's data starts at 77.
    StoreBE32(b + 32, static_cast<uint32_t>(n + 8));
    StoreBE32(b + 36, FourCC("jp2h"));
    std::memcpy(b + kAssembledHeaderSize, *jp2h, static_cast<size_t>(n));
    // The contents have been copied, so the handle can go before the frame is loaded and the later
    // returns need not care about it.
    DisposeHandle(jp2h);
    g->jp2HeaderLength = static_cast<int32_t>(n + kAssembledHeaderSize);
    g->dataSize = static_cast<int32_t>(total);
    // The frame goes right behind the header box, its first 8 bytes included: the file reader
    // needs the code-stream's box start, which code-stream mode skips through dataOffset.
    if (VYStatus err = MakeMyDataHandler(g->data + g->jp2HeaderLength, dataSize, data, proc)) return err;
    g->fileSource = std::make_unique<kdm_simple_mem_source>(b, g->dataSize);
    g->stream = AttachStream(g->fileSource.get());
    if (g->stream == nullptr) return kErrMemFull;
    return OpenDecoder(g, OPJ_CODEC_JP2, 0);
}

}  // namespace

// ---- Open, Close, information ---------------------------------------------------------------------

VYStatus JP2DecoOpen(JP2DecoGlobals*, ComponentInstance self) {
    JP2DecoGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until JP2DecoTarget names another instance, this one is its own target.
    g->self = g->target = self;
    // The base instance is kept in the globals, where the dispatch entry finds it for selectors
    // handed on and JP2DecoClose closes it.
    return OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base);
}

VYStatus JP2DecoClose(JP2DecoGlobals* g, ComponentInstance self) {
    // Closing without globals is accepted, as happens when opening failed before they were made.
    if (g == nullptr) return kErrNone;
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    // A frame may still be open if no JP2DecoEndBand followed; it has to be freed while the
    // globals that point to it exist.
    FreeFrame(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus JP2DecoVersion(JP2DecoGlobals*) {
    return static_cast<VYStatus>(kJP2DecompressorVersion);
}

VYStatus JP2DecoTarget(JP2DecoGlobals* g, ComponentInstance target) {
    // A null target puts the instance back to being its own target.
    g->target = target != nullptr ? target : g->self;
    return kErrNone;
}

VYStatus JP2DecoGetCodecInfo(JP2DecoGlobals* g, CodecInfo* info) {
    return GetCodecInfoResource(g->self, kJP2CodecInfoID, info);
}

// The data need not be a block of the memory manager, so its size is not read from one: a 'jp2c' box
// gives its own length, anything else is the whole buffer.
VYStatus JP2DecoGetCompressedImageSize(JP2DecoGlobals*, ImageDescriptionHandle, Ptr data,
                                              int32_t bufferSize, ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = 0;
    // Missing data or an empty buffer is not an error; the size reported is 0.
    if (!DataPresent(data) || bufferSize <= 0) return kErrNone;
    *size = bufferSize;
    const UInt8* b = reinterpret_cast<const UInt8*>(data);
    if (bufferSize >= 8 && LoadBE32(b + 4) == FourCC("jp2c")) {
        const uint32_t length = LoadBE32(b);
        // Accepted only when it covers its own 8-byte start and fits the buffer. The format's
        // special lengths, 0 for a box running to the end and 1 for an extended length, fail this
        // test and leave the whole buffer as the answer.
        if (length >= 8 && length <= static_cast<uint32_t>(bufferSize)) *size = static_cast<int32_t>(length);
    }
    return kErrNone;
}

VYStatus JP2DecoInitialize(JP2DecoGlobals*, BaseCodecCapabilities* caps) {
    caps->frameStorageSize = 0;
    caps->canQueue = 0;
    return kErrNone;
}

// ---- Preflight ----------------------------------------------------------------------------------------

namespace {

// Decides the instance's mode from a frame's data (size bytes in memory): the description's 'jp2h'
// extension, or else the sample's own header box when the sample is a whole JP2 file, against the
// code-stream's main header. Left undecided when the data says too little.
void DecideFromSample(JP2DecoGlobals* g, ImageDescriptionHandle desc, const UInt8* sample, int32_t size) {
    Handle jp2h = HeaderExtension(desc);
    const size_t sampleSize = size > 0 ? static_cast<size_t>(size) : 0;
    JP2FileBoxes boxes;
    // The description's extension comes first; the sample is searched for file boxes only when
    // there is none. With neither, the header stays null and DecideMode treats the data as a bare
    // code-stream.
    const bool wholeFile = jp2h == nullptr && FindJP2FileBoxes(sample, sampleSize, &boxes);
    const UInt8* header = jp2h != nullptr ? reinterpret_cast<const UInt8*>(*jp2h)
                          : wholeFile     ? sample + boxes.headerContents
                                          : nullptr;
    const size_t headerSize = jp2h != nullptr ? static_cast<size_t>(GetHandleSize(jp2h))
                              : wholeFile     ? boxes.headerSize
                                              : 0;
    // With an extension the sample is taken to begin with the code-stream box, whose length and
    // type fill 8 bytes. In a whole file the contents' position comes from the boxes, and a bare
    // code-stream starts at 0.
    g->dataOffset = jp2h != nullptr ? 8 : wholeFile ? static_cast<int32_t>(boxes.codeStreamContents) : 0;
    g->discardLevel = DiscardLevelKey();
    JP2MainHeader h;
    // Signed 64-bit, so an offset past the end gives a negative count that the next test rejects,
    // where an unsigned one would wrap to a huge size.
    const int64_t available = int64_t{size} - g->dataOffset;
    if (available > 0 && ReadJP2MainHeader(sample + g->dataOffset, static_cast<size_t>(available), &h)) {
        const int32_t mode = DecideMode(h, header, headerSize);
        if (mode != kJP2ModeUndecided) {
            // Stored together and only once a mode is found, so the header and counts belong to
            // the frame that decided it. Callers ask again only while the mode is undecided.
            g->mode = mode;
            g->wholeFileSamples = wholeFile ? 1 : 0;
            g->header = h;
            g->components = std::min<int32_t>(h.csiz, kJP2MaxComponents);
            // Resolutions, not splits: 5 decompositions give 6 levels, the smallest picture
            // counting as one.
            g->levels = h.decompositionLevels + 1;
            g->layers = h.layers;
        }
    }
    // Comes last because header may point into this handle's block up to here.
    DisposeHandle(jp2h);
}

// The code-stream's decoded size at a reduction.
void SetReduction(JP2DecoGlobals* g, int32_t reduction) {
    // Needs the header and levels that DecideFromSample stores, so it follows a decision for
    // code-stream mode.
    g->reduction = reduction;
    const uint32_t decodedWidth = JP2ReducedWidth(g->header, g->reduction);
    const uint32_t decodedHeight = JP2ReducedHeight(g->header, g->reduction);
    g->decodedWidth = static_cast<int32_t>(std::min<uint32_t>(decodedWidth, 0x7FFFFFFF));
    g->decodedHeight = static_cast<int32_t>(std::min<uint32_t>(decodedHeight, 0x7FFFFFFF));
    // With 6 levels and a reduction of 1 this leaves 4, the number of further halvings still
    // possible.
    g->levelsKept = g->levels - (g->reduction + 1);
    // Rectangles hold 16-bit sides in the order top, left, bottom, right, so the height comes
    // before the width and both are capped.
    g->displayable = Rect{0, 0, static_cast<int16_t>(std::min<int32_t>(g->decodedHeight, kGWorldMaxSide)),
                          static_cast<int16_t>(std::min<int32_t>(g->decodedWidth, kGWorldMaxSide))};
}

}  // namespace

VYStatus JP2DecoPreflight(JP2DecoGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    // A description that cannot be read is no failure here: the call succeeds and changes nothing.
    if (GetImageDescriptionFields(p->imageDescription, &f) != kErrNone) return kErrNone;
    CodecCapabilities* caps = p->capabilities;
    // The first frame with data settles the mode for the instance. A sequence prepared without
    // data is left undecided, for JP2DecoBeginBand to settle.
    if (g->mode == kJP2ModeUndecided && DataPresent(p->data)) {
        DecideFromSample(g, p->imageDescription, reinterpret_cast<const UInt8*>(p->data), p->bufferSize);
        if (g->mode == kJP2ModeUndecided) return kErrNone;  // the base's capabilities stand
    }
    // Tested after the decision, so that the mode is still found when no capabilities are asked
    // for.
    if (caps == nullptr) return kErrNone;
    caps->wantedPixelSize = static_cast<int16_t>(WantedPixelSize(f.depth));
    if (g->mode == kJP2ModeCodeStream) {
        // The larger of the two axis scales, so a picture squeezed in one direction keeps enough
        // detail for the other. Using each row's length also handles rotation: a quarter turn has
        // zeros on the diagonal but still gives 1.0.
        double s = 1.0;
        if (p->matrix != nullptr) {
            const auto& m = p->matrix->matrix;
            const double m00 = m[0][0] / 65536.0, m01 = m[0][1] / 65536.0;
            const double m10 = m[1][0] / 65536.0, m11 = m[1][1] / 65536.0;
            s = std::max(std::sqrt(m00 * m00 + m01 * m01), std::sqrt(m10 * m10 + m11 * m11));
        }
        // The height wanted on screen, rounded. A matrix scaling by one half, 32768 in 16.16,
        // turns a height of 480 into 240, and a smaller resolution may then be enough.
        const int32_t target = static_cast<int32_t>(s * f.height + 0.5);
        SetReduction(g, ChooseJP2Reduction(g->header, g->levels, target, g->discardLevel));
        const uint32_t decodedWidth = JP2ReducedWidth(g->header, g->reduction);
        const int32_t bufferHeight = JP2BufferSide(JP2ReducedHeight(g->header, g->reduction));
        // Band size and step are the whole buffer height, capped to the 16-bit field, because
        // DrawTiles writes the picture in one go and not in strips.
        caps->bandMin = caps->bandInc = static_cast<int16_t>(std::min<int32_t>(bufferHeight, kGWorldMaxSide));
        caps->flags = kCodeStreamFlags;
        p->requestedBufferWidth = JP2BufferSide(decodedWidth);
        p->requestedBufferHeight = bufferHeight;
        // The buffer's sides come from JP2BufferSide, and this rectangle tells the host which part
        // of it holds the decoded picture.
        p->displayableAreaOfRequestedBuffer = g->displayable;
    } else {
        // Also reached when the mode is undecided for want of data. The band is the full picture
        // height here too, as file mode decodes the image whole.
        caps->bandMin = caps->bandInc = f.height;
        caps->extendWidth = caps->extendHeight = 0;
        caps->flags = kFileModeFlags;
    }
    return kErrNone;
}

// ---- Bands ---------------------------------------------------------------------------------------------

VYStatus JP2DecoBeginBand(JP2DecoGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                 uint32_t) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    g->width = f.width;
    g->height = f.height;
    // A depth of 24 is kept as 32, in line with the four-byte pixels that are drawn.
    g->depth = f.depth == 24 ? 32 : f.depth;
    g->destRect = band->destRect;
    // Done before the test for an open frame, since a later band of the same frame can have
    // another destination.
    NoteDestination(g, p, band);
    // The frame is loaded and its header read once; further calls before JP2DecoEndBand reuse the
    // open decoder.
    if (g->codeStreamOpen) return kErrNone;
    FreeFrame(g);
    const bool hasProc = p->dataProcRecord.dataProc != nullptr;
    // The frame's size is the band call's; a loading procedure's frame is the description's size
    // when it gives one.
    const int32_t dataSize = hasProc && f.dataSize > 0 ? f.dataSize : p->bufferSize;
    // The band's own data pointer is preferred over the one in the parameters.
    Ptr data = DataPresent(band->codecData) ? band->codecData : p->data;
    // The size limit also keeps the 32-bit counters in MakeMyDataHandler from overflowing.
    if (!DataPresent(data) || dataSize <= 0 || dataSize > kMaxFrameData) return kErrCodecBadData;
    // With a loading procedure the whole frame may not be in memory yet, so it is not examined.
    // The mode then stays undecided and the frame takes the file path below.
    if (g->mode == kJP2ModeUndecided && !hasProc) {
        // A sequence prepared before its first frame: the frame in memory decides, drawn at full size
        // into the destination (no preflight asked for a buffer of a reduced size).
        DecideFromSample(g, p->imageDescription, reinterpret_cast<const UInt8*>(data), dataSize);
        if (g->mode == kJP2ModeCodeStream) SetReduction(g, 0);
    }
    VYStatus err = kErrNone;
    if (g->mode == kJP2ModeCodeStream) {
        // At least one byte of code-stream must remain behind the offset, or the source's length
        // would be zero or negative.
        if (dataSize <= g->dataOffset) return kErrCodecBadData;
        g->data = NewPtr(dataSize);
        if (g->data == nullptr) return MemErrorOr(kErrMemFull);
        g->dataSize = dataSize;
        err = MakeMyDataHandler(g->data, dataSize, data, &p->dataProcRecord);
        // The offset found when the mode was decided belonged to another sample, and header boxes
        // can differ in length. It is looked up again in the copied data before BeginCodeStream
        // uses it.
        if (err == kErrNone && g->wholeFileSamples) {
            // Each file's own code-stream box.
            JP2FileBoxes boxes;
            if (!FindJP2FileBoxes(reinterpret_cast<const UInt8*>(g->data), static_cast<size_t>(dataSize),
                                  &boxes))
                err = kErrCodecBadData;
            else
                g->dataOffset = static_cast<int32_t>(boxes.codeStreamContents);
        }
        if (err == kErrNone) err = BeginCodeStream(g);
    } else {
        err = BeginFile(g, p, data, dataSize, &p->dataProcRecord);
    }
    // The one place where a failed start is cleaned up; the helpers above return early and rely on
    // it.
    if (err != kErrNone) {
        FreeFrame(g);
        return err;
    }
    // Set last, so JP2DecoDrawBand never sees a frame whose header was not read.
    g->codeStreamOpen = 1;
    return kErrNone;
}

VYStatus JP2DecoDrawBand(JP2DecoGlobals* g, BaseCodecBandRecord*) {
    // Drawing needs a successful JP2DecoBeginBand first; the mode then picks the routine that
    // matches how the decoder was opened.
    if (!g->codeStreamOpen || g->codeStream == nullptr) return kErrCodecBadData;
    if (g->mode == kJP2ModeCodeStream) return DrawTiles(g);
    if (g->data == nullptr) return kErrMemFull;
    return JP2K_RegionDecompress(g);
}

VYStatus JP2DecoEndBand(JP2DecoGlobals* g, BaseCodecBandRecord*, VYStatus, int16_t) {
    // Frees the frame whatever result is passed in, so the next JP2DecoBeginBand starts with new
    // data.
    FreeFrame(g);
    return kErrNone;
}

VYStatus MakeMyDataHandler(Ptr dst, int32_t size, Ptr data, const ICMDataProcRecord* proc) {
    // A size of zero or less copies nothing and succeeds, without looking at the pointers.
    if (size <= 0) return kErrNone;
    if (proc == nullptr || proc->dataProc == nullptr) {
        // Without a procedure the frame must lie complete in memory, at least size bytes from
        // data.
        std::memcpy(dst, data, static_cast<size_t>(size));
        return kErrNone;
    }
    Ptr from = data;
    // A frame of 70000 bytes takes three rounds, copying 32768, 32768 and 4464 bytes. The last
    // step is shortened so that the destination is not overrun.
    for (int32_t done = 0; done < size; done += kDataStep) {
        // The procedure gets the pointer's address and may move it, for instance to the start of
        // its own buffer, so from must be read again after the call.
        const VYStatus err = proc->dataProc(&from, kDataStep, proc->dataRefCon);
        if (err != kErrNone && err != kErrEndOfData) return err;
        if (!DataPresent(from)) return kErrCodecBadData;
        const int32_t step = std::min(kDataStep, size - done);
        std::memcpy(dst + done, from, static_cast<size_t>(step));
        // Moves past the bytes just used, so the next call is told where reading has got to.
        from += step;
    }
    return kErrNone;
}

// ---- JP2 mode's region decompression ---------------------------------------------------------------------

VYStatus JP2K_RegionDecompress(JP2DecoGlobals* g) {
    // Decodes the complete picture into one integer array per component before a pixel is drawn,
    // unlike the tile-wise mode.
    if (!opj_decode(g->codeStream, g->stream, g->image)) return kErrCodecBadData;
    if (!opj_end_decompress(g->codeStream, g->stream)) return kErrCodecBadData;
    const opj_image_t* im = g->image;
    // The colour channels: the components the file does not define as opacity, at most three.
    int channel[3];
    int channels = 0;
    for (OPJ_UINT32 c = 0; c < im->numcomps && channels < 3; ++c) {
        if (im->comps[c].alpha == 0 && im->comps[c].data != nullptr)
            channel[channels++] = static_cast<int>(c);
    }
    if (channels == 0) return kErrCodecBadData;
    // Two colour channels fit no pixel format, so the first is drawn as grey.
    if (channels == 2) channels = 1;
    // The reference expansion: the reference (first) channel's sub-sampling over the finest one.
    const opj_image_comp_t& ref = im->comps[channel[0]];
    // The finest sampling step among the chosen channels, in each direction, sets the grid that is
    // drawn.
    uint32_t minDx = ref.dx, minDy = ref.dy;
    for (int i = 1; i < channels; ++i) {
        minDx = std::min(minDx, im->comps[channel[i]].dx);
        minDy = std::min(minDy, im->comps[channel[i]].dy);
    }
    // How many drawn pixels one reference sample covers. A reference step of 2 beside a finest
    // step of 1 gives 2.
    uint32_t ex = ref.dx / minDx, ey = ref.dy / minDy;
    bool integral = ref.dx % minDx == 0 && ref.dy % minDy == 0;
    for (int i = 0; i < channels && integral; ++i) {
        const opj_image_comp_t& c = im->comps[channel[i]];
        // With a reference step of 2 and another of 3, ex is 1 and 3 % 2 is not 0, so the grids do
        // not line up. Steps of 1, 2 and 2 pass.
        integral = (c.dx * ex) % ref.dx == 0 && (c.dy * ey) % ref.dy == 0;
    }
    if (!integral) {
        g->warnings.put_text(
            "The supplied JP2 file contains colour channels whose sub-sampling factors are not integer "
            "multiples of one another.  Although this is legal, it makes rendering the image impossible "
            "without non-integer interpolation of one or more components.  It is highly inadvisable to "
            "construct compressed representations of this form, since few applications are likely to "
            "support them.  The current application will proceed to display only the first component, by "
            "default.");
        g->warnings.flush(true);
        // Falls back to the reference channel on its own grid, so both expansions return to 1
        // before the sizes are computed from them.
        channels = 1;
        ex = ey = 1;
    }
    // The region on the finest grid, and one row of it at a time.
    const int64_t columns = int64_t{ref.w} * ex, rows = int64_t{ref.h} * ey;
    const int64_t width = std::min<int64_t>(columns, g->drawableWidth);
    const int64_t height = std::min<int64_t>(rows, g->drawableHeight);
    if (columns <= 0 || rows <= 0 || columns * (rows + 2) > kGWorldMaxPixels) return kErrCodecBadData;
    const int pixelSize = g->destinationPixelSize;
    const int bytesPerPixel = pixelSize == 32 ? 4 : pixelSize == 8 ? 1 : 0;
    if (bytesPerPixel == 0 || g->destination == nullptr) return kErrNone;
    // sYCC (full-range YCbCr with the BT.601 matrix) is drawn as RGB.
    const bool sycc = im->color_space == OPJ_CLRSPC_SYCC && channels == 3;
    // Finest-grid step in canvas units, for mapping a pixel to each channel's sample.
    const uint32_t stepX = ref.dx / ex, stepY = ref.dy / ey;
    // Component positions are counted in samples, so multiplying by the step gives the canvas
    // position of the reference channel's first sample, the picture's top left pixel.
    const int64_t canvasX0 = int64_t{ref.x0} * ref.dx, canvasY0 = int64_t{ref.y0} * ref.dy;
    for (int64_t y = 0; y < height; ++y) {
        UInt8* line = g->destination + y * g->destinationRowBytes;
        const int64_t cy = canvasY0 + y * stepY;
        for (int64_t x = 0; x < width; ++x) {
            const int64_t cx = canvasX0 + x * stepX;
            int32_t v[kJP2MaxComponents] = {};
            for (int i = 0; i < channels; ++i) {
                const opj_image_comp_t& c = im->comps[channel[i]];
                // Finds the sample covering the canvas column: at 5 with a step of 2 and a start
                // of 0, that is sample 2. The clamp repeats edge samples where a channel starts
                // later or ends sooner than the reference.
                const int64_t sx = std::clamp<int64_t>(cx / c.dx - c.x0, 0, int64_t{c.w} - 1);
                const int64_t sy = std::clamp<int64_t>(cy / c.dy - c.y0, 0, int64_t{c.h} - 1);
                v[i] = ToByte(c.data[sy * c.w + sx], static_cast<int>(c.prec), c.sgnd != 0);
            }
            // Comes after ToByte, because the conversion expects 8-bit values centred on 128.
            if (sycc) SYCCToRGB(v);
            // There are one or three channels at this point, so 32-bit pixels get an alpha of
            // 0xFF; opacity components are not drawn.
            PutPixel(line + x * bytesPerPixel, pixelSize, channels, v);
        }
    }
    return kErrNone;
}
