// The still-image files' describers: one routine a format, over the file's bytes.
#include "host/graphicsimport/still_describers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

UInt32 LE32(const UInt8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<UInt32>(p[3]) << 24; }
UInt16 LE16(const UInt8* p) { return static_cast<UInt16>(p[0] | p[1] << 8); }

VYStatus AddExtension(ImageDescriptionHandle desc, OSType type, const UInt8* bytes, size_t n) {
    Handle h = NewHandle(static_cast<Size>(n));
    if (h == nullptr) return kErrMemFull;
    if (n) std::memcpy(*h, bytes, n);
    const VYStatus err = AddImageDescriptionExtension(desc, h, type);
    DisposeHandle(h);
    return err;
}

VYStatus SetPalette(ImageDescriptionHandle desc, const std::vector<RGBColor>& colors) {
    CTabHandle table = NewColorTable(colors.data(), static_cast<int16_t>(colors.size()));
    if (table == nullptr) return kErrMemFull;
    const VYStatus err = SetImageDescriptionCTable(desc, table);
    DisposeCTable(table);
    return err;
}

// Disposes a description made before a failure.
VYStatus Fail(ImageDescriptionHandle* desc, VYStatus err) {
    DisposeHandle(reinterpret_cast<Handle>(*desc));
    *desc = nullptr;
    return err;
}

// What the markers before a JPEG stream's first scan say: the first frame's size and components, the JFIF
// density, and the APP2 "ICC_PROFILE" pieces in the order they come. Standalone markers (a start or end of
// image, restarts) and fill bytes are passed over, so a stream behind an empty SOI EOI pair, or with
// markers blanked to FF bytes, is read as the image it holds.
struct JPEGHeader {
    int width = 0, height = 0, components = 0;
    int densityUnits = 0, xDensity = 0, yDensity = 0;
    struct Piece {
        int sequence, count;
        size_t at, size;
    };
    std::vector<Piece> pieces;
};

bool ScanJPEG(const UInt8* d, size_t size, JPEGHeader* h) {
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (d[pos] != 0xFF) return false;
        const UInt8 code = d[pos + 1];
        if (code == 0xFF) {
            ++pos;
            continue;
        }
        if (code == 0xD8 || code == 0xD9 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t length = LoadBE16(d + pos + 2);
        if (length < 2 || length > size - pos - 2) return false;
        const UInt8* seg = d + pos + 4;
        const size_t n = length - 2;
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            if (n < 6) return false;
            h->height = LoadBE16(seg + 1);
            h->width = LoadBE16(seg + 3);
            h->components = seg[5];
            return h->width > 0 && h->height > 0;
        }
        if (code == 0xE0 && n >= 12 && std::memcmp(seg, "JFIF", 5) == 0 && h->densityUnits == 0) {
            h->densityUnits = seg[7];
            h->xDensity = LoadBE16(seg + 8);
            h->yDensity = LoadBE16(seg + 10);
        }
        if (code == 0xE2 && n >= 14 && std::memcmp(seg, "ICC_PROFILE", 12) == 0)
            h->pieces.push_back({seg[12], seg[13], static_cast<size_t>(seg + 14 - d), n - 14});
        if (code == 0xDA) return false;
        pos += 2 + length;
    }
    return false;
}

// A density as 16.16 dots per inch: units 1 per inch, 2 per centimetre; 0 for none (an aspect only).
Fixed DensityAsDPI(int units, int density) {
    if (density <= 0) return 0;
    if (units == 1) return static_cast<Fixed>(density) << 16;
    if (units == 2) return static_cast<Fixed>((static_cast<int64_t>(density) * 254 * 65536 + 50) / 100);
    return 0;
}

// PNG's chunk names and colour types.
constexpr UInt8 kPNGSignatureBytes[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr UInt32 kChunkIHDR = FourCC("IHDR"), kChunkIDAT = FourCC("IDAT"),
                 kChunkPHYS = FourCC("pHYs"), kChunkICCP = FourCC("iCCP");
std::atomic<VYStillDescriber> gPNGDescriber{nullptr};

bool IsPNG(const UInt8* bytes, size_t size) {
    return bytes && size >= 33 && std::memcmp(bytes, kPNGSignatureBytes, 8) == 0 && LoadBE32(bytes + 8) == 13 &&
           LoadBE32(bytes + 12) == kChunkIHDR;
}

// Calls `each(type, data, length)` for every whole chunk after IHDR and before the first IDAT.
template <class F>
void PNGChunksBeforeData(const UInt8* bytes, size_t size, F each) {
    for (size_t pos = 33; pos <= size && size - pos >= 12;) {
        const uint32_t length = LoadBE32(bytes + pos);
        const uint32_t type = LoadBE32(bytes + pos + 4);
        if (length > size - pos - 12 || type == kChunkIDAT) break;
        each(type, bytes + pos + 8, length);
        pos += 12 + size_t{length};
    }
}


// The fields every still's description shares: one frame of the kind's codec at 72 dpi, no colour
// table by ID. The caller sets what its kind adds (vendor, qualities, version) before making it.
ImageDescriptionFields stillFields(OSType cType, int width, int height, int depth, size_t dataSize) {
    ImageDescriptionFields f{};
    f.cType = cType;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(dataSize);
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    return f;
}

// A stretch of the file's bytes, handed to a decompressor in place.
struct FileView {
    UInt8* p = nullptr;
    size_t n = 0;
    FileView() = default;
    FileView(UInt8* at, size_t bytes) : p(at), n(bytes) {}
    FileView(const UInt8* from, const UInt8* to) : p(const_cast<UInt8*>(from)), n(static_cast<size_t>(to - from)) {}
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    const UInt8* data() const { return p; }
    const UInt8* begin() const { return p; }
    const UInt8* end() const { return p + n; }
    const UInt8& operator[](size_t i) const { return p[i]; }
    // The bytes from `at` to the end.
    FileView From(size_t at) const { return {p + at, n - at}; }
    Ptr Bytes() const { return reinterpret_cast<Ptr>(p); }
};

bool deepFormat(OSType format) {
    return format == FourCC("b64a") || format == FourCC("b48r") || format == FourCC("b32a") ||
           format == FourCC("b16g");
}

// A PNG file as one frame of the PNG decompressor: the whole file, described from its header chunk; a
// 16-bit-per-component destination is named in the description's 'cspc' extension.
VYStatus pngFrame(const FileView& file, OSType format, FileView* data, Handle* desc) {
    ImageDescriptionHandle d = nullptr;
    if (VYStatus err = VYDescribePNGStill(file.data(), file.size(), &d)) return err;
    *desc = reinterpret_cast<Handle>(d);
    *data = file;
    if (!deepFormat(format)) return kErrNone;
    Handle space = NewHandle(4);
    if (space == nullptr) return kErrMemFull;
    StoreBE32(reinterpret_cast<UInt8*>(*space), format);
    const VYStatus err = AddImageDescriptionExtension(d, space, FourCC("cspc"));
    DisposeHandle(space);
    return err;
}

// A still JPEG file as one frame: its bytes and the importer's 'jpeg' description of its size.
VYStatus stillFrame(const FileView& file, FileView* data, Handle* desc) {
    ImageDescriptionHandle d = nullptr;
    if (VYStatus err = VYDescribeJPEGStill(file.data(), file.size(), &d)) return err;
    *desc = reinterpret_cast<Handle>(d);
    *data = file;
    return kErrNone;
}

UInt32 le32(const FileView& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<UInt32>(d[at + 3]) << 24;
}

VYStatus addExtension(Handle desc, OSType type, const std::vector<UInt8>& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h == nullptr) return kErrMemFull;
    std::memcpy(*h, bytes.data(), bytes.size());
    const VYStatus err = AddImageDescriptionExtension(desc, h, type);
    DisposeHandle(h);
    return err;
}

// A JPEG 2000 file as one frame of the JPEG 2000 decompressor ('mjp2'), as a movie keeps it: a bare
// code-stream as it stands, described from its SIZ segment; a JP2 file's contiguous code-stream box, with
// its header box's contents as the description's 'jp2h' extension and its size from the 'ihdr' box.
VYStatus jp2Frame(const FileView& file, FileView* data, Handle* desc) {
    UInt32 width = 0, height = 0, components = 0;
    std::vector<UInt8> header;
    if (file.size() >= 4 && file[0] == 0xFF && file[1] == 0x4F) {
        // SIZ follows SOC: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, ..., Csiz at byte 38 of the segment.
        if (file.size() < 2 + 40 || LoadBE16(file.data() + 2) != 0xFF51) return kErrCodecBadData;
        width = LoadBE32(file.data() + 8) - LoadBE32(file.data() + 16);
        height = LoadBE32(file.data() + 12) - LoadBE32(file.data() + 20);
        components = LoadBE16(file.data() + 40);
        *data = file;
    } else {
        size_t at = 0;
        bool found = false;
        while (!found && file.size() - at >= 8) {
            const UInt32 length = LoadBE32(file.data() + at);
            const UInt32 type = LoadBE32(file.data() + at + 4);
            if (length != 0 && (length < 8 || length > file.size() - at)) return kErrCodecBadData;
            const size_t end = length == 0 ? file.size() : at + length;
            if (type == FourCC("jp2h"))
                header.assign(file.begin() + static_cast<long>(at) + 8,
                              file.begin() + static_cast<long>(end));
            if (type == FourCC("jp2c")) {
                *data = file.From(at);
                found = true;
            }
            at = end;
        }
        // 'ihdr' is the header box's first box: length, type, HEIGHT, WIDTH, NC.
        if (!found || header.size() < 8 + 10 || LoadBE32(header.data() + 4) != FourCC("ihdr"))
            return kErrCodecBadData;
        height = LoadBE32(header.data() + 8);
        width = LoadBE32(header.data() + 12);
        components = LoadBE16(header.data() + 16);
        // A palette gives colours to a single component of indices.
        for (size_t box = 0; header.size() - box >= 8;) {
            const UInt32 length = LoadBE32(header.data() + box);
            if (LoadBE32(header.data() + box + 4) == FourCC("pclr")) components = 3;
            if (length < 8 || length > header.size() - box) break;
            box += length;
        }
    }
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF || components == 0)
        return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC("mjp2"), width, height,
                                           components == 1   ? 40
                                           : components >= 4 ? 32
                                                             : 24,
                                           data->size());
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    return header.empty() ? kErrNone : addExtension(*desc, FourCC("jp2h"), header);
}

// A BMP file as one frame of the BMP decompressor ('WRLE'): its pixel array, and a description of its
// size, depth and palette with the compression ('bmp '), row order ('bmp1') and, for bit fields, the
// masks ('bmp2') its headers give.
VYStatus bmpFrame(const FileView& file, FileView* data, Handle* desc) {
    ImageDescriptionHandle d = nullptr;
    size_t offset = 0;
    if (VYStatus err = VYDescribeBMPStill(file.data(), file.size(), &d, &offset)) return err;
    *desc = reinterpret_cast<Handle>(d);
    *data = file.From(offset);
    return kErrNone;
}

// A picture file (known by its .pict or .pct name): a 512-byte header the picture-data decompressor
// ('pwrw') never sees, then the picture, described at its frame's size in 32 bits.
VYStatus pictFrame(const FileView& file, FileView* data, Handle* desc) {
    constexpr size_t kHeader = 512;
    if (file.size() < kHeader + 12) return kErrCodecBadData;
    const UInt8* p = file.data() + kHeader;
    const int height = static_cast<int16_t>(LoadBE16(p + 6)) - static_cast<int16_t>(LoadBE16(p + 2));
    const int width = static_cast<int16_t>(LoadBE16(p + 8)) - static_cast<int16_t>(LoadBE16(p + 4));
    if (width <= 0 || width > 0x7FFF || height <= 0 || height > 0x7FFF) return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC("pwrw"), width, height, 32, file.size() - kHeader);
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    *data = file.From(kHeader);
    return kErrNone;
}

// A paint file (known by its .mac or .pnt name): the 720 packed rows of a 576 x 720 page after the format's
// 512-byte header, or after 640 bytes when a 128-byte file wrapper comes first (a name length at byte 1) or
// the 128 bytes after the header are all zero (no row of a page starts with 64 two-byte literals of 0).
VYStatus paintFrame(const FileView& file, FileView* data, Handle* desc) {
    if (file.size() <= 512) return kErrCodecBadData;
    size_t prefix = 512;
    if (file.size() > 640) {
        const bool wrapped = file[0] == 0 && file[1] >= 1 && file[1] <= 63;
        const bool zeros =
            std::all_of(file.begin() + 512, file.begin() + 640, [](UInt8 b) { return b == 0; });
        if (wrapped || zeros) prefix = 640;
    }
    ImageDescriptionFields f = stillFields(FourCC("opnt"), 576, 720, 1, file.size() - prefix);
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    *data = file.From(prefix);
    return kErrNone;
}

// A Targa file as one frame of the Targa decompressor ('tga '): the whole file, and a description of the
// size and depth its header gives (40 for grey levels, 32 for grey levels with alpha: 16 bits a pixel) with
// the colour map as the colour table of a colour-mapped image.
VYStatus targaFrame(const FileView& file, FileView* data, Handle* desc) {
    if (file.size() < 18) return kErrCodecBadData;
    const int width = file[12] | file[13] << 8, height = file[14] | file[15] << 8;
    const int type = file[2] & 7;
    if (width <= 0 || width > 0x7FFF || height <= 0 || height > 0x7FFF || type < 1 || type > 3)
        return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC("tga "), width, height,
                                           type == 3        ? (file[16] == 16 ? 32 : 40)
                                           : file[16] == 15 ? 16
                                                            : file[16],
                                           file.size());
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    *data = file;
    if (type != 1) return kErrNone;
    const size_t length = file[5] | file[6] << 8, bits = file[7], bytes = (bits + 7) / 8;
    const size_t at = 18 + size_t{file[0]};
    if (length == 0 || length > 256 || (bytes != 2 && bytes != 3 && bytes != 4) ||
        file.size() < at + length * bytes)
        return kErrCodecBadData;
    std::vector<RGBColor> colors;
    for (size_t i = 0; i < length; ++i) {
        const UInt8* e = &file[at + i * bytes];
        if (bytes == 2) {
            const int v = e[0] | e[1] << 8;
            auto widen = [](int q) { return static_cast<UInt16>(((q << 3) | (q >> 2)) * 0x101); };
            colors.push_back({widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)});
        } else {
            colors.push_back({static_cast<UInt16>(e[2] * 0x101), static_cast<UInt16>(e[1] * 0x101),
                              static_cast<UInt16>(e[0] * 0x101)});
        }
    }
    CTabHandle table = NewColorTable(colors.data(), static_cast<int16_t>(colors.size()));
    const VYStatus err = table != nullptr ? SetImageDescriptionCTable(*desc, table) : kErrMemFull;
    if (table != nullptr) DisposeCTable(table);
    return err;
}

// A grey ramp: index i is the grey level i (0 black), as SGI and Photoshop store grey levels.
VYStatus setGreyRamp(Handle desc) {
    std::vector<RGBColor> colors;
    for (int i = 0; i < 256; ++i)
        colors.push_back(
            {static_cast<UInt16>(i * 0x101), static_cast<UInt16>(i * 0x101), static_cast<UInt16>(i * 0x101)});
    CTabHandle table = NewColorTable(colors.data(), 256);
    const VYStatus err = table != nullptr ? SetImageDescriptionCTable(desc, table) : kErrMemFull;
    if (table != nullptr) DisposeCTable(table);
    return err;
}

// An SGI file as one frame of the SGI decompressor ('.SGI'): the file after its 512-byte header, and a
// description of the size, the channels as the depth (grey levels as 8-bit indices of a grey ramp) and
// the storage as the version's bit 0. Only one byte a channel is drawn.
VYStatus sgiFrame(const FileView& file, FileView* data, Handle* desc) {
    if (file.size() < 512 || LoadBE16(file.data()) != 474) return kErrCodecBadData;
    const int storage = file[2], bytes = file[3];
    const int width = LoadBE16(&file[6]), height = LoadBE16(&file[8]), channels = LoadBE16(&file[10]);
    if (storage > 1 || bytes != 1 || width <= 0 || width > 0x7FFF || height <= 0 || height > 0x7FFF)
        return kErrCodecBadData;
    const int16_t depth = channels == 1 ? 8 : channels == 3 ? 24 : channels == 4 ? 32 : 0;
    if (depth == 0) return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC(".SGI"), width, height, depth, file.size() - 512);
    f.version = static_cast<int16_t>(storage);
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    *data = file.From(512);
    return depth == 8 ? setGreyRamp(*desc) : kErrNone;
}

// A Photoshop document as one frame of the Photoshop decompressor ('8BPS'): its image data (after the
// header, the colour mode data, the image resources, the layer and mask information and the compression
// word), described by the header: the depth by mode and channels, the compression word as the version's
// bit 0, 'chct' the channels, 'rgbs' the bits a sample and 'cspc' the colour space of CMYK and 16-bit
// images; indexed images take their colour mode data as the colour table, grey ones a grey ramp.
VYStatus psdFrame(const FileView& file, FileView* data, Handle* desc) {
    if (file.size() < 26 || std::memcmp(file.data(), "8BPS", 4) != 0 || LoadBE16(&file[4]) != 1)
        return kErrCodecBadData;
    const int channels = LoadBE16(&file[12]);
    const uint32_t height = LoadBE32(&file[14]), width = LoadBE32(&file[18]);
    const int bits = LoadBE16(&file[22]), mode = LoadBE16(&file[24]);
    if (channels < 1 || channels > 56 || height == 0 || height > 0x7FFF || width == 0 || width > 0x7FFF)
        return kErrCodecBadData;
    size_t at = 26;
    size_t sections[3] = {};
    for (size_t& section : sections) {
        if (file.size() - at < 4) return kErrCodecBadData;
        const uint32_t n = LoadBE32(&file[at]);
        if (n > file.size() - at - 4) return kErrCodecBadData;
        section = at + 4;
        at += 4 + size_t{n};
    }
    if (file.size() - at < 2) return kErrCodecBadData;
    const int compression = LoadBE16(&file[at]);
    if (compression > 1) return kErrCodecBadData;  // ZIP-coded data is not drawn
    int16_t depth = 0;
    OSType space = 0;
    switch (mode) {
        case 0:  // bitmap
            if (bits == 1) depth = 1;
            break;
        case 1:  // grey
        case 2:  // indexed
            if (bits == 8 || (mode == 1 && bits == 16)) depth = 8;
            if (bits == 16) space = channels >= 2 ? FourCC("b32a") : FourCC("b16g");
            break;
        case 3:  // RGB
            if (channels >= 3 && (bits == 8 || bits == 16)) depth = channels >= 4 ? 32 : 24;
            if (bits == 16) space = channels >= 4 ? FourCC("b64a") : FourCC("b48r");
            break;
        case 4:  // CMYK
            if (channels >= 4 && bits == 8) depth = 32, space = FourCC("cmyk");
            break;
        default:
            break;
    }
    if (depth == 0) return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC("8BPS"), width, height, depth, file.size() - at - 2);
    f.version = static_cast<int16_t>(compression);
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    const UInt8 count[2] = {static_cast<UInt8>(channels >> 8), static_cast<UInt8>(channels)};
    if (VYStatus err = addExtension(*desc, FourCC("chct"), {count[0], count[1]})) return err;
    if (bits == 16)
        if (VYStatus err = addExtension(*desc, FourCC("rgbs"), {0, 16})) return err;
    if (space != 0) {
        std::vector<UInt8> v(4);
        StoreBE32(v.data(), space);
        if (VYStatus err = addExtension(*desc, FourCC("cspc"), v)) return err;
    }
    *data = file.From(at + 2);
    if (mode == 1) return setGreyRamp(*desc);
    if (mode == 2) {
        // The colour mode data: 256 reds, then 256 greens, then 256 blues.
        const size_t n = LoadBE32(&file[sections[0] - 4]);
        if (n < 768) return kErrCodecBadData;
        const UInt8* planes = &file[sections[0]];
        std::vector<RGBColor> colors;
        for (int i = 0; i < 256; ++i)
            colors.push_back({static_cast<UInt16>(planes[i] * 0x101),
                              static_cast<UInt16>(planes[256 + i] * 0x101),
                              static_cast<UInt16>(planes[512 + i] * 0x101)});
        CTabHandle table = NewColorTable(colors.data(), 256);
        const VYStatus err = table != nullptr ? SetImageDescriptionCTable(*desc, table) : kErrMemFull;
        if (table != nullptr) DisposeCTable(table);
        return err;
    }
    return kErrNone;
}

// A GIF file as the frames of the GIF decompressor ('gif '): the first frame with the file's header, each
// later one split off as its extensions and images (no header), with each frame's delay, and a description of
// the logical screen's size with the global colour table as its colours. False when the file's blocks do not
// hold together.
bool gifFrames(const FileView& file, std::vector<FileView>* frames, Handle* desc, std::vector<int>* delays) {
    if (file.size() < 13 || std::memcmp(file.data(), "GIF8", 4) != 0) return false;
    const int width = file[6] | file[7] << 8, height = file[8] | file[9] << 8;
    const UInt8 screenFlags = file[10];
    size_t at = 13;
    std::vector<RGBColor> colors;
    if (screenFlags & 0x80) {
        const size_t n = size_t{2} << (screenFlags & 7);
        if (file.size() - at < 3 * n) return false;
        for (size_t i = 0; i < n; ++i, at += 3)
            colors.push_back({static_cast<UInt16>(file[at] * 0x101),
                              static_cast<UInt16>(file[at + 1] * 0x101),
                              static_cast<UInt16>(file[at + 2] * 0x101)});
    }
    // Skips data sub-blocks from `at` through the zero-length one.
    auto skipBlocks = [&](size_t* pos) {
        while (*pos < file.size() && file[*pos] != 0)
            *pos += size_t{file[*pos]} + 1;
        if (*pos >= file.size()) return false;
        ++*pos;
        return true;
    };
    // The images, each with the stretch of the file from the end of the image before it through its
    // data (its extensions first), its graphic control extension's facts and its rectangle.
    struct Image {
        size_t start, end;
        bool control, ownColours;
        int delay, disposal;
        int left, top, right, bottom;
    };
    std::vector<Image> images;
    bool control = false;
    int delay = 0, disposal = 0;
    size_t stretch = 0;
    while (at < file.size() && file[at] != 0x3B) {
        if (file[at] == 0x21) {
            if (file.size() - at >= 2 && file[at + 1] == 0xF9) control = true;
            // A graphic control extension: its image's disposal, and the delay after it in hundredths of
            // a second.
            if (file.size() - at >= 8 && file[at + 1] == 0xF9 && file[at + 2] == 4) {
                disposal = (file[at + 3] >> 2) & 7;
                delay = file[at + 4] | file[at + 5] << 8;
            }
            at += 2;
            if (at > file.size() || !skipBlocks(&at)) return false;
        } else if (file[at] == 0x2C) {
            if (file.size() - at < 11) return false;
            const int left = file[at + 1] | file[at + 2] << 8, top = file[at + 3] | file[at + 4] << 8;
            Image image{stretch,
                        0,
                        control,
                        (file[at + 9] & 0x80) != 0,
                        delay,
                        disposal,
                        left,
                        top,
                        left + (file[at + 5] | file[at + 6] << 8),
                        top + (file[at + 7] | file[at + 8] << 8)};
            const UInt8 flags = file[at + 9];
            at += 10;
            if (flags & 0x80) at += 3 * (size_t{2} << (flags & 7));
            ++at;  // the minimum code size
            if (at > file.size() || !skipBlocks(&at)) return false;
            image.end = stretch = at;
            images.push_back(image);
            control = false;
            delay = 0;
            disposal = 0;
        } else {
            return false;
        }
    }
    // Which images make one frame. A file that gives any image a delay is timed: there a frame ends with
    // each image shown for some time (a delay above 0), and an image shown for no time (a delay of 0, or
    // no graphic control extension) is drawn with the images after it, at once. In a file of no delays
    // every image is a frame of an animation, as browsers and ffmpeg show it, except the parts of one
    // picture: an image without a graphic control extension that covers no pixel an earlier image
    // covered, and a tile, an image in colours of its own after an image kept (disposal 0 or 1) and shown
    // for no time that covers no pixel an earlier image covered (as files of more than 256 colours carry
    // their tiles, which ImageMagick's coalesced picture shows together). The stretches follow one
    // another, so a frame is one stretch of the file, its time that of its last graphic control extension.
    const bool timed =
        std::any_of(images.begin(), images.end(), [](const Image& m) { return m.control && m.delay > 0; });
    int frameDelay = 0;  // of the frame so far
    size_t compared = 0;
    constexpr size_t kMostComparisons = size_t{1} << 26;
    for (size_t k = 0; k < images.size(); ++k) {
        const Image& m = images[k];
        bool joins = false;
        if (k > 0) {
            const Image& before = images[k - 1];
            // Against every earlier image (an image over an earlier frame's is the next frame of an
            // animation); past a bound on the comparisons of the whole file (a hostile file of many small
            // images) an image is taken to cover one.
            compared += k;
            const bool covers =
                compared > kMostComparisons ||
                std::any_of(images.begin(), images.begin() + static_cast<ptrdiff_t>(k), [&](const Image& a) {
                    return m.left < a.right && a.left < m.right && m.top < a.bottom && a.top < m.bottom;
                });
            const bool tile = before.delay == 0 && before.disposal <= 1 && m.ownColours && !covers;
            joins = (timed && frameDelay == 0) || tile || (!timed && !m.control && !covers);
        }
        if (!joins) {
            frames->emplace_back(file.begin() + m.start, file.begin() + m.start);
            delays->push_back(0);
            frameDelay = 0;
        }
        frameDelay = delays->back() = m.control ? m.delay : 0;  // a frame lasts as long as its last image
        frames->back().n += m.end - m.start;
    }
    if (frames->empty() || width <= 0 || height <= 0) return false;
    ImageDescriptionFields f = stillFields(FourCC("gif "), width, height, 8, 0);
    if (NewImageDescription(f, desc) != kErrNone) return false;
    if (colors.empty()) return true;
    CTabHandle table = NewColorTable(colors.data(), static_cast<int16_t>(colors.size()));
    const VYStatus err = table != nullptr ? SetImageDescriptionCTable(*desc, table) : kErrMemFull;
    if (table != nullptr) DisposeCTable(table);
    return err == kErrNone;
}

// A TIFF file as one frame of the TIFF decompressor ('tiff'): the whole file, and a description of image
// `index` made from its directory: size and depth, the colour map of a palette image, and the colour space
// ('cspc': 'cmyk' for separated images, the 16-bit-per-component format for 16-bit samples), planar storage
// ('plnr'), tile size ('tile'), rows per strip ('strp') and the image's index ('indx'). JPEG-compressed
// images are refused with *why saying so.
VYStatus tiffFrame(const FileView& file, SInt32 index, FileView* data, Handle* desc,
                std::string* why) {
    if (file.size() < 8) return kErrCodecBadData;
    const bool be = file[0] == 'M';
    const auto in = [&](size_t at, size_t n) { return at <= file.size() && n <= file.size() - at; };
    const auto u16 = [&](size_t at) {
        return static_cast<UInt32>(be ? file[at] << 8 | file[at + 1] : file[at + 1] << 8 | file[at]);
    };
    const auto u32 = [&](size_t at) {
        return be ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    };
    // Field types' value sizes: SHORT 2; LONG, SLONG, FLOAT 4; RATIONAL, SRATIONAL, DOUBLE 8; others 1.
    const auto valueSize = [](UInt32 type) -> UInt32 {
        return type == 3 || type == 8                  ? 2
               : type == 4 || type == 9 || type == 11  ? 4
               : type == 5 || type == 10 || type == 12 ? 8
                                                       : 1;
    };
    UInt32 ifd = u32(4);
    for (SInt32 i = 1; i < index; ++i) {
        if (!in(ifd, 2) || !in(ifd + 2, 12u * u16(ifd) + 4)) return kErrCodecBadData;
        ifd = u32(ifd + 2 + 12u * u16(ifd));
        if (ifd == 0) return kErrCodecBadData;
    }
    if (!in(ifd, 2)) return kErrCodecBadData;
    const UInt32 count = u16(ifd);
    if (!in(ifd + 2, 12u * count)) return kErrCodecBadData;
    UInt32 width = 0, height = 0, photometric = 1, spp = 1, planar = 1, tileW = 0, tileH = 0, rps = 0;
    UInt32 bits = 1, mapAt = 0, mapType = 0, mapCount = 0, compression = 1;
    bool hasRps = false, tiled = false;
    for (UInt32 e = 0; e < count; ++e) {
        const size_t at = ifd + 2 + 12u * e;
        const UInt32 tag = u16(at), type = u16(at + 2), n = u32(at + 4);
        const bool inl = static_cast<UInt32>(n * valueSize(type)) <= 4;
        const UInt32 v = !inl                   ? 0
                         : valueSize(type) == 1 ? file[at + 8]
                         : valueSize(type) == 2 ? u16(at + 8)
                                                : u32(at + 8);
        const UInt32 where = inl ? static_cast<UInt32>(at + 8) : u32(at + 8);
        switch (tag) {
            case 256:  // ImageWidth
                width = v;
                break;
            case 257:  // ImageLength
                height = v;
                break;
            case 258:  // BitsPerSample: the first value
                bits = inl ? v : (in(where, 2) && type == 3 ? u16(where) : 0);
                break;
            case 259:  // Compression
                compression = v;
                break;
            case 262:  // PhotometricInterpretation
                photometric = v;
                break;
            case 277:  // SamplesPerPixel
                spp = v;
                break;
            case 284:  // PlanarConfiguration
                planar = v;
                break;
            case 278:  // RowsPerStrip
                rps = v;
                hasRps = true;
                break;
            case 322:  // TileWidth
                tileW = v;
                tiled = true;
                break;
            case 323:  // TileLength
                tileH = v;
                break;
            case 320:  // ColorMap
                mapAt = where;
                mapType = type;
                mapCount = n;
                break;
            default:
                break;
        }
    }
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return kErrCodecBadData;
    if (compression == 6 || compression == 7) {
        if (why) *why = "JPEG-compressed TIFF images (Compression " + std::to_string(compression) + ") are not decoded";
        return kErrCodecBadColorSpace;
    }
    ImageDescriptionFields f = stillFields(FourCC("tiff"), width, height, 0, file.size());
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    OSType space = FourCC("rgb ");
    switch (photometric) {
        case 0:  // WhiteIsZero
        case 1:  // BlackIsZero
            if (spp >= 2) {
                f.depth = 32;
                if (bits == 16) space = FourCC("b32a");
            } else if (bits == 1) {
                f.depth = 1;
            } else {
                f.depth = bits == 2 ? 34 : bits == 4 ? 36 : 40;
                if (bits == 16) space = FourCC("b16g");
            }
            break;
        case 3:  // palette
            f.depth = static_cast<int16_t>(spp >= 2 ? 32 : bits);
            if (spp < 2) f.clutID = 0;
            break;
        case 5:  // separated
            f.depth = 32;
            space = FourCC("cmyk");
            break;
        default:
            f.depth = spp >= 4 ? 32 : 24;
            if (bits == 16) space = spp >= 4 ? FourCC("b64a") : FourCC("b48r");
            break;
    }
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    if (f.clutID == 0) {
        const UInt32 entries = std::min<UInt32>(1u << std::min<UInt32>(bits, 8), mapCount / 3);
        const size_t size = mapType == 4 ? 4 : 2;
        std::vector<RGBColor> palette;
        if (entries == 0 || !in(mapAt, size * 3 * entries)) return kErrCodecBadData;
        for (UInt32 i = 0; i < entries; ++i) {
            const auto at = [&](UInt32 c) {
                const size_t where = mapAt + size * (c * entries + i);
                return static_cast<uint16_t>(size == 4 ? u32(where) : u16(where));
            };
            palette.push_back({at(0), at(1), at(2)});
        }
        CTabHandle table = NewColorTable(palette.data(), static_cast<int16_t>(palette.size()));
        if (table == nullptr) return kErrMemFull;
        const VYStatus err = SetImageDescriptionCTable(*desc, table);
        DisposeHandle(reinterpret_cast<Handle>(table));
        if (err) return err;
    }
    std::vector<UInt8> value(4);
    const auto add32 = [&](OSType type, UInt32 v) {
        StoreBE32(value.data(), v);
        return addExtension(*desc, type, value);
    };
    if (space != FourCC("rgb ")) {
        if (VYStatus err = add32(FourCC("cspc"), space)) return err;
    }
    if (planar == 2 && spp > 1) {
        if (VYStatus err = add32(FourCC("plnr"), 1)) return err;
    }
    if (tiled) {
        std::vector<UInt8> tile(8);
        StoreBE32(tile.data(), tileW);
        StoreBE32(tile.data() + 4, tileH);
        if (VYStatus err = addExtension(*desc, FourCC("tile"), tile)) return err;
    } else if (hasRps) {
        if (VYStatus err = add32(FourCC("strp"), rps == 0 || rps > height ? height : rps)) return err;
    }
    if (VYStatus err = add32(FourCC("indx"), static_cast<UInt32>(index))) return err;
    *data = file;
    return kErrNone;
}

// The images of a TIFF file: its chain of directories, followed while each lies in the file and
// none comes back (at most 65536).
int tiffImageCount(const FileView& file) {
    if (file.size() < 8) return 0;
    const bool be = file[0] == 'M';
    const auto u16 = [&](size_t at) {
        return static_cast<UInt32>(be ? file[at] << 8 | file[at + 1] : file[at + 1] << 8 | file[at]);
    };
    const auto u32 = [&](size_t at) {
        return be ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    };
    // A directory takes at least its count and its link (6 bytes), so a file holds at most size / 6.
    std::unordered_set<UInt32> seen;
    const size_t most = std::min<size_t>(65536, file.size() / 6);
    UInt32 ifd = u32(4);
    while (ifd != 0 && seen.size() < most) {
        if (ifd > file.size() - 2 || seen.count(ifd) != 0) break;
        const size_t entries = u16(ifd);
        if (file.size() - ifd - 2 < 4 || entries > (file.size() - ifd - 6) / 12) break;
        seen.insert(ifd);
        ifd = u32(ifd + 2 + 12 * entries);
    }
    return static_cast<int>(seen.size());
}

// What a file's header claims against what the data can hold, before anything is made that size:
// every frame fits a world, and where the pixels are stored as they are (uncompressed BMP, Targa,
// SGI and Photoshop data), the file must hold them.
VYStatus checkClaims(OSType kind, const FileView& file, int width, int height, std::string* why) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || int64_t{width} * height > kGWorldMaxPixels) {
        if (why) *why = "its header claims " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels: a world holds 1 to 65535 a side and " + std::to_string(kGWorldMaxPixels) + " in all";
        return kErrCodecBadData;
    }
    uint64_t needed = 0, held = 0;
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    if (kind == kVYBMPFileType && file.size() >= 54) {
        const UInt32 compression = le32(file, 30), offset = le32(file, 10);
        const uint64_t bits = file[28] | file[29] << 8;
        if ((compression == 0 || compression == 3) && offset <= file.size()) {
            needed = (w * bits + 31) / 32 * 4 * h;
            held = file.size() - offset;
        }
    } else if (kind == kVYTargaFileType && file.size() >= 18 && (file[2] & 8) == 0) {
        const uint64_t bytes = (uint64_t{file[16]} + 7) / 8;
        needed = w * h * bytes;
        held = file.size() - 18;
    } else if (kind == kVYSGIFileType && file.size() >= 512) {
        const uint64_t channels = LoadBE16(&file[10]);
        // Verbatim: every byte of every channel; run-length: the two tables of a word a row.
        needed = file[2] == 0 ? w * h * channels : 8 * h * channels;
        held = file.size() - 512;
    }
    if (needed > held) {
        if (why) *why = "its header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
               std::to_string(needed) + " bytes of data, and the file holds " + std::to_string(held);
        return kErrCodecBadData;
    }
    return kErrNone;
}

// A Photo CD image pack: "PCD_IPI" in the information sector at 0x800; its images are the five
// resolutions, described over the whole file.
constexpr size_t kPhotoCDSignatureAt = 0x800;
bool IsPhotoCD(const UInt8* d, size_t size) {
    return size >= kPhotoCDSignatureAt + 7 && std::memcmp(d + kPhotoCDSignatureAt, "PCD_IPI", 7) == 0;
}

VYStatus photoCDFrame(const FileView& file, UInt32 index, FileView* data, Handle* desc) {
    static constexpr int kSizes[5][2] = {{192, 128}, {384, 256}, {768, 512}, {1536, 1024}, {3072, 2048}};
    if (!IsPhotoCD(file.data(), file.size()) || index < 1 || index > 5 || file.size() > 0x7FFFFFFF)
        return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC("pcd "), kSizes[index - 1][0], kSizes[index - 1][1], 24,
                                           file.size());
    *data = file;
    return NewImageDescription(f, reinterpret_cast<ImageDescriptionHandle*>(desc));
}

// The framework's image file: a flat run of atoms ('idsc' the description, 'idat' the image data, 'iicc'
// the profile), found by type. Every atom must lie in the file; the first of each type counts.
struct ImageFileAtoms {
    FileView idsc, idat, iicc;
    bool hasIdsc = false, hasIdat = false, hasIicc = false;
    size_t idatAt = 0;
};

bool ReadImageFileAtoms(const FileView& file, ImageFileAtoms* a) {
    size_t at = 0;
    int atoms = 0;
    while (file.size() - at >= 8) {
        const UInt32 length = LoadBE32(file.data() + at);
        const UInt32 type = LoadBE32(file.data() + at + 4);
        if (length < 8 || length > file.size() - at) return false;
        const FileView content{file.data() + at + 8, file.data() + at + length};
        if (type == FourCC("idsc") && !a->hasIdsc) a->idsc = content, a->hasIdsc = true;
        if (type == FourCC("idat") && !a->hasIdat) a->idat = content, a->hasIdat = true, a->idatAt = at + 8;
        if (type == FourCC("iicc") && !a->hasIicc) a->iicc = content, a->hasIicc = true;
        at += length;
        ++atoms;
    }
    return at == file.size() && a->hasIdsc && a->hasIdat && atoms > 0;
}

VYStatus imageFileFrame(const FileView& file, FileView* data, Handle* desc) {
    ImageFileAtoms a;
    if (!ReadImageFileAtoms(file, &a) || a.idsc.size() < kImageDescriptionFixedSize || a.idsc.size() > 0x7FFFFFFF ||
        LoadBE32(a.idsc.data()) != a.idsc.size())
        return kErrCodecBadData;
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(a.idsc.data(), &h, static_cast<Size>(a.idsc.size()))) return err;
    auto d = reinterpret_cast<ImageDescriptionHandle>(h);
    if (ImageDescriptionValidate(d) != kErrNone) {
        DisposeHandle(h);
        return kErrCodecBadData;
    }
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(d, &f) != kErrNone || f.width <= 0 || f.height <= 0) {
        DisposeHandle(h);
        return kErrCodecBadData;
    }
    *desc = h;
    *data = a.idat;
    return kErrNone;
}

// The frame and description of image n of a still file of the kind (the formats with one image ignore n).
VYStatus frameOf(OSType kind, const FileView& file, OSType format, int n, FileView* data,
              Handle* desc, std::string* why) {
    switch (kind) {
        case kVYJPEGFileType:
            return stillFrame(file, data, desc);
        case kVYBMPFileType:
            return bmpFrame(file, data, desc);
        case kVYPNGFileType:
            return pngFrame(file, format, data, desc);
        case kVYTIFFFileType:
            return tiffFrame(file, n, data, desc, why);
        case kVYJPEG2000FileType:
            return jp2Frame(file, data, desc);
        case kVYSGIFileType:
            return sgiFrame(file, data, desc);
        case kVYPhotoshopFileType:
            return psdFrame(file, data, desc);
        case kVYTargaFileType:
            return targaFrame(file, data, desc);
        case kVYPictureFileType:
            return pictFrame(file, data, desc);
        case kVYPaintFileType:
            return paintFrame(file, data, desc);
        case kVYPhotoCDFileType:
            return photoCDFrame(file, static_cast<UInt32>(n), data, desc);
        case kVYImageFileType:
            return imageFileFrame(file, data, desc);
        default:
            return kErrParam;
    }
}

// What is said of a file of the kind whose frame cannot be made.
const char* refusalOf(OSType kind) {
    switch (kind) {
        case kVYJPEGFileType:
            return "not a JPEG frame we can size";
        case kVYBMPFileType:
            return "not a BMP file we can read";
        case kVYPNGFileType:
            return "not a PNG file we can describe";
        case kVYTIFFFileType:
            return "not a TIFF image we can describe";
        case kVYJPEG2000FileType:
            return "not a JPEG 2000 file we can describe";
        case kVYSGIFileType:
            return "not an SGI file we can read";
        case kVYPhotoshopFileType:
            return "not a Photoshop document we can read";
        case kVYTargaFileType:
            return "not a Targa file we can read";
        case kVYPictureFileType:
            return "not a picture file we can size";
        case kVYPaintFileType:
            return "not a paint file we can read";
        case kVYPhotoCDFileType:
            return "not a Photo CD image pack we can read";
        case kVYImageFileType:
            return "not a Vistrel image file we can read";
        case kVYGIFFileType:
            return "not a GIF file we can read";
        default:
            return "not a still image file";
    }
}

}  // namespace

VYStatus VYDescribePNGStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc) {
    if (!desc) return kErrParam;
    *desc = nullptr;
    const VYStillDescriber png = gPNGDescriber.load();
    if (png == nullptr || !IsPNG(bytes, size)) return kErrCodecBadData;
    if (VYStatus err = png(bytes, size, desc)) return err;
    // pHYs: pixels a unit each way; unit 1 is the metre (0: an aspect ratio only).
    Fixed hRes = 0, vRes = 0;
    PNGChunksBeforeData(bytes, size, [&](UInt32 type, const UInt8* d, UInt32 length) {
        if (type != kChunkPHYS || length != 9 || d[8] != 1) return;
        const UInt32 x = LoadBE32(d), y = LoadBE32(d + 4);
        if (x > 0 && y > 0 && x < 0x7FFFFFFF / 254 && y < 0x7FFFFFFF / 254) {
            hRes = DensityAsDPI(2, static_cast<int>((x + 50) / 100));
            vRes = DensityAsDPI(2, static_cast<int>((y + 50) / 100));
        }
    });
    if (hRes > 0 && vRes > 0 && GetHandleSize(reinterpret_cast<Handle>(*desc)) >= static_cast<Size>(kImageDescriptionFixedSize)) {
        StoreBE32(reinterpret_cast<UInt8*>(**desc) + kIDHRes, static_cast<UInt32>(hRes));
        StoreBE32(reinterpret_cast<UInt8*>(**desc) + kIDVRes, static_cast<UInt32>(vRes));
    }
    return kErrNone;
}

void VYSetPNGStillDescriber(VYStillDescriber describer) { gPNGDescriber.store(describer); }

bool VYPNGCompressedProfile(const UInt8* bytes, size_t size, VYStillFrame* stretch) {
    if (!IsPNG(bytes, size)) return false;
    bool found = false;
    PNGChunksBeforeData(bytes, size, [&](UInt32 type, const UInt8* d, UInt32 length) {
        if (type != kChunkICCP || found) return;
        // A name of 1 to 79 bytes, its terminator, the method (0: zlib), then the compressed profile.
        const UInt8* end = static_cast<const UInt8*>(std::memchr(d, 0, std::min<UInt32>(length, 80)));
        if (end == nullptr || end == d) return;
        const size_t at = static_cast<size_t>(end - d) + 2;
        if (at > length || end[1] != 0) return;
        stretch->offset = static_cast<size_t>(d - bytes) + at;
        stretch->size = length - at;
        found = stretch->size > 0;
    });
    return found;
}

VYStatus VYDescribeJPEGStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc) {
    if (desc == nullptr) return kErrParam;
    *desc = nullptr;
    JPEGHeader h;
    if (bytes == nullptr || !ScanJPEG(bytes, size, &h) || h.width > 0x7FFF || h.height > 0x7FFF)
        return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC("jpeg"), h.width, h.height, h.components == 1 ? 40 : 24, size);
    f.dataSize = static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.temporalQuality = 512;
    const Fixed x = DensityAsDPI(h.densityUnits, h.xDensity), y = DensityAsDPI(h.densityUnits, h.yDensity);
    if (x > 0 && y > 0) f.hRes = x, f.vRes = y;
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    if (h.components != 4) return kErrNone;
    // Four components: a YCCK (or CMYK) picture, drawn as 'cmyk'.
    UInt8 space[4];
    StoreBE32(space, FourCC("cmyk"));
    if (VYStatus err = AddExtension(*desc, FourCC("cspc"), space, 4)) return Fail(desc, err);
    return kErrNone;
}

VYStatus VYDescribeBMPStill(const UInt8* d, size_t size, ImageDescriptionHandle* desc, size_t* pixelsAt) {
    if (desc == nullptr || pixelsAt == nullptr) return kErrParam;
    *desc = nullptr;
    if (d == nullptr || size < 54) return kErrCodecBadData;
    const UInt32 offset = LE32(d + 10);
    const UInt32 headerSize = LE32(d + 14);
    if (headerSize < 40 || headerSize > size - 14 || offset > size || offset < 14 + headerSize)
        return kErrCodecBadData;
    const auto width = static_cast<SInt32>(LE32(d + 18));
    const auto height = static_cast<SInt32>(LE32(d + 22));
    const int bits = LE16(d + 28);
    const UInt32 compression = LE32(d + 30);
    if (width <= 0 || width > 0x7FFF || height == 0 || height < -0x7FFF || height > 0x7FFF) return kErrCodecBadData;
    ImageDescriptionFields f = stillFields(FourCC("WRLE"), width, height > 0 ? height : -height, bits, size - offset);
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    size_t at = 14 + headerSize;
    std::vector<UInt8> masks;
    if (compression == 3) {
        const size_t maskAt = headerSize >= 52 ? 54 : at;
        if (maskAt > size || size - maskAt < 12) return Fail(desc, kErrCodecBadData);
        masks.assign(d + maskAt, d + maskAt + 12);
        if (headerSize < 52) at += 12;
    }
    if (bits <= 8) {
        UInt32 colours = LE32(d + 46);
        if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
        std::vector<RGBColor> palette;
        for (UInt32 i = 0; i < colours && at + 4 <= offset; ++i, at += 4)
            palette.push_back({static_cast<uint16_t>(d[at + 2] * 257), static_cast<uint16_t>(d[at + 1] * 257),
                               static_cast<uint16_t>(d[at] * 257)});
        if (palette.empty()) return Fail(desc, kErrCodecBadData);
        if (VYStatus err = SetPalette(*desc, palette)) return Fail(desc, err);
    }
    UInt8 value[4];
    StoreBE32(value, compression);
    if (VYStatus err = AddExtension(*desc, FourCC("bmp "), value, 4)) return Fail(desc, err);
    const UInt8 bottomUp = height > 0 ? 1 : 0;
    if (VYStatus err = AddExtension(*desc, FourCC("bmp1"), &bottomUp, 1)) return Fail(desc, err);
    if (!masks.empty()) {
        UInt8 stored[16] = {};
        for (int i = 0; i < 3; ++i) StoreBE32(stored + 4 * i, LE32(masks.data() + 4 * i));
        if (VYStatus err = AddExtension(*desc, FourCC("bmp2"), stored, 16)) return Fail(desc, err);
    }
    *pixelsAt = offset;
    return kErrNone;
}

namespace {

// Validation beyond a signature, for the formats that have none or a weak one: the header's fields are
// those the format allows and the image can be described.
bool ValidTarga(const UInt8* d, size_t size) {
    if (size < 18) return false;
    const int mapType = d[1], type = d[2], bits = d[16];
    const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    if (!known || mapType > 1 || ((type & 7) == 1 && mapType != 1)) return false;
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    return (d[17] & 0xC0) == 0;
}

// A picture after its 512-byte header: the version opcode (0x1101, or 0x0011 0x02FF) follows its size
// and frame.
bool ValidPicture(const UInt8* d, size_t size) {
    if (size < 512 + 14) return false;
    const UInt8* p = d + 512 + 10;
    return (p[0] == 0x11 && p[1] == 0x01) || (p[0] == 0x00 && p[1] == 0x11 && p[2] == 0x02 && p[3] == 0xFF);
}

// A paint file: a version of 0 to 3, and a page that unpacks into whole rows of 72 bytes.
bool ValidPaint(const UInt8* d, size_t size) {
    if (size <= 512) return false;
    size_t prefix = 512;
    if (size > 640) {
        const bool wrapped = d[0] == 0 && d[1] >= 1 && d[1] <= 63;
        const bool zeros = std::all_of(d + 512, d + 640, [](UInt8 b) { return b == 0; });
        if (wrapped || zeros) prefix = 640;
    }
    const UInt8* v = d + prefix - 512;
    if (v[0] != 0 || v[1] != 0 || v[2] != 0 || v[3] > 3) return false;
    // PackBits: every run stays within its row.
    size_t at = prefix, rows = 0, inRow = 0;
    while (at < size && rows < 720) {
        const auto n = static_cast<int8_t>(d[at++]);
        size_t count = 0;
        if (n >= 0) {
            count = static_cast<size_t>(n) + 1;
            if (count > size - at) return false;
            at += count;
        } else if (n != -128) {
            count = static_cast<size_t>(1 - n);
            if (at >= size) return false;
            ++at;
        }
        inRow += count;
        if (inRow > 72) return false;
        if (inRow == 72) ++rows, inRow = 0;
    }
    return rows >= 1;
}

bool ValidSGI(const UInt8* d, size_t size) {
    return size >= 512 && LoadBE16(d) == 474 && d[2] <= 1 && (d[3] == 1 || d[3] == 2);
}

bool ValidJPEG2000(const UInt8* d, size_t size) {
    static const UInt8 kJP2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (size >= 12 && std::memcmp(d, kJP2, 12) == 0) || (size >= 4 && d[0] == 0xFF && d[1] == 0x4F &&
                                                             d[2] == 0xFF && d[3] == 0x51);
}

}  // namespace

VYStatus VYDescribeStillFile(OSType fileType, const UInt8* bytes, size_t size, UInt32 index, OSType pixelFormat,
                             ImageDescriptionHandle* desc, VYStillFrame* frame, std::string* why) {
    if (desc == nullptr || frame == nullptr) return kErrParam;
    *desc = nullptr;
    *frame = VYStillFrame{};
    if (bytes == nullptr || size == 0) return kErrCodecBadData;
    const FileView file{bytes, bytes + size};
    FileView data;
    Handle h = nullptr;
    VYStatus err = kErrNone;
    if (fileType == kVYGIFFileType) {
        std::vector<VYStillFrame> frames;
        std::vector<int> delays;
        if (!VYSplitGIFFrames(bytes, size, &frames, desc, &delays)) return kErrCodecBadData;
        if (index < 1 || index > frames.size()) {
            DisposeHandle(reinterpret_cast<Handle>(*desc));
            *desc = nullptr;
            return kErrCodecBadData;
        }
        *frame = frames[index - 1];
        return kErrNone;
    }
    if (fileType == kVYTIFFFileType && (index < 1 || index > static_cast<UInt32>(tiffImageCount(file))))
        return kErrCodecBadData;
    if (index < 1 || index > 0x7FFFFFFF) return kErrCodecBadData;
    err = frameOf(fileType, file, pixelFormat, static_cast<int>(index), &data, &h, why);
    if (err) {
        DisposeHandle(h);
        return err;
    }
    if (data.data() < bytes || data.size() > size - static_cast<size_t>(data.data() - bytes)) {
        DisposeHandle(h);
        return kErrCodecBadData;
    }
    *desc = reinterpret_cast<ImageDescriptionHandle>(h);
    frame->offset = static_cast<size_t>(data.data() - bytes);
    frame->size = data.size();
    return kErrNone;
}

UInt32 VYCountStillFileImages(OSType fileType, const UInt8* bytes, size_t size) {
    if (bytes == nullptr || !VYValidateStillFile(fileType, bytes, size)) return 0;
    if (fileType == kVYTIFFFileType) return static_cast<UInt32>(tiffImageCount(FileView{bytes, bytes + size}));
    if (fileType == kVYPhotoCDFileType) return 5;
    if (fileType == kVYGIFFileType) {
        std::vector<VYStillFrame> frames;
        std::vector<int> delays;
        ImageDescriptionHandle desc = nullptr;
        if (!VYSplitGIFFrames(bytes, size, &frames, &desc, &delays)) return 0;
        DisposeHandle(reinterpret_cast<Handle>(desc));
        return static_cast<UInt32>(frames.size());
    }
    return 1;
}

bool VYValidateStillFile(OSType fileType, const UInt8* d, size_t size) {
    if (d == nullptr || size < 4) return false;
    switch (fileType) {
        case kVYJPEGFileType: {
            JPEGHeader h;
            return d[2] == 0xFF && ScanJPEG(d, size, &h);
        }
        case kVYPNGFileType:
            return IsPNG(d, size);
        case kVYBMPFileType:
            return size >= 54 && d[0] == 'B' && d[1] == 'M' && LE32(d + 14) >= 40 && LE32(d + 14) <= size - 14;
        case kVYGIFFileType:
            return size >= 13 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0);
        case kVYTIFFFileType:
            return size >= 8 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                                 (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
        case kVYTargaFileType:
            return ValidTarga(d, size);
        case kVYSGIFileType:
            return ValidSGI(d, size);
        case kVYPhotoshopFileType:
            return size >= 26 && std::memcmp(d, "8BPS", 4) == 0 && LoadBE16(d + 4) == 1;
        case kVYPictureFileType:
            return ValidPicture(d, size);
        case kVYPaintFileType:
            return ValidPaint(d, size);
        case kVYJPEG2000FileType:
            return ValidJPEG2000(d, size);
        case kVYPhotoCDFileType:
            return IsPhotoCD(d, size);
        case kVYImageFileType: {
            ImageFileAtoms a;
            return ReadImageFileAtoms(FileView{d, d + size}, &a) && a.idsc.size() >= kImageDescriptionFixedSize;
        }
        default:
            return false;
    }
}

VYStatus VYCheckStillClaims(OSType fileType, const UInt8* bytes, size_t size, int width, int height,
                            std::string* why) {
    return checkClaims(fileType, FileView{bytes, bytes + size}, width, height, why);
}

const char* VYStillRefusal(OSType fileType) { return refusalOf(fileType); }

bool VYSplitGIFFrames(const UInt8* bytes, size_t size, std::vector<VYStillFrame>* frames,
                      ImageDescriptionHandle* desc, std::vector<int>* delays) {
    if (frames == nullptr || desc == nullptr || delays == nullptr || bytes == nullptr) return false;
    *desc = nullptr;
    std::vector<FileView> views;
    Handle h = nullptr;
    if (!gifFrames(FileView{bytes, bytes + size}, &views, &h, delays)) {
        DisposeHandle(h);
        return false;
    }
    frames->clear();
    for (const FileView& v : views) frames->push_back({static_cast<size_t>(v.data() - bytes), v.size()});
    *desc = reinterpret_cast<ImageDescriptionHandle>(h);
    return true;
}

namespace {

// A JPEG file's profile: its pieces, numbered 1 to their count, each once, all there.
VYStatus JPEGProfile(const UInt8* d, size_t size, Handle* profile) {
    JPEGHeader h;
    ScanJPEG(d, size, &h);
    if (h.pieces.empty()) return kErrNone;
    const int count = h.pieces[0].count;
    if (count < 1 || static_cast<size_t>(count) != h.pieces.size()) return kErrNone;
    std::vector<const JPEGHeader::Piece*> order(static_cast<size_t>(count), nullptr);
    size_t total = 0;
    for (const JPEGHeader::Piece& p : h.pieces) {
        if (p.count != count || p.sequence < 1 || p.sequence > count || order[p.sequence - 1] != nullptr)
            return kErrNone;
        order[p.sequence - 1] = &p;
        total += p.size;
    }
    if (total == 0 || total > 0x7FFFFFFF) return kErrNone;
    Handle out = NewHandle(static_cast<Size>(total));
    if (out == nullptr) return kErrMemFull;
    size_t at = 0;
    for (const JPEGHeader::Piece* p : order) {
        std::memcpy(*out + at, d + p->at, p->size);
        at += p->size;
    }
    *profile = out;
    return kErrNone;
}

// A TIFF directory's ICC profile (tag 34675, UNDEFINED or BYTE values).
VYStatus TIFFProfile(const UInt8* d, size_t size, UInt32 index, Handle* profile) {
    const FileView file{d, d + size};
    if (index < 1 || index > static_cast<UInt32>(tiffImageCount(file))) return kErrNone;
    const bool be = d[0] == 'M';
    const auto u16 = [&](size_t at) { return be ? LoadBE16(d + at) : LE16(d + at); };
    const auto u32 = [&](size_t at) { return be ? LoadBE32(d + at) : LE32(d + at); };
    UInt32 ifd = u32(4);
    for (UInt32 i = 1; i < index; ++i) ifd = u32(ifd + 2 + 12u * u16(ifd));  // the count checked each
    const UInt32 entries = u16(ifd);
    for (UInt32 e = 0; e < entries; ++e) {
        const size_t at = ifd + 2 + 12u * e;
        if (u16(at) != 34675) continue;
        const UInt32 type = u16(at + 2), n = u32(at + 4);
        if ((type != 7 && type != 1) || n <= 4 || n > 0x7FFFFFFF) return kErrNone;
        const UInt32 where = u32(at + 8);
        if (where > size || n > size - where) return kErrNone;
        return PtrToHand(d + where, profile, static_cast<Size>(n));
    }
    return kErrNone;
}

}  // namespace

VYStatus VYStillFileProfile(OSType fileType, const UInt8* bytes, size_t size, UInt32 index, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    *profile = nullptr;
    if (bytes == nullptr || !VYValidateStillFile(fileType, bytes, size)) return kErrNone;
    if (fileType == kVYJPEGFileType) return JPEGProfile(bytes, size, profile);
    if (fileType == kVYTIFFFileType) return TIFFProfile(bytes, size, index, profile);
    if (fileType == kVYImageFileType) {
        ImageFileAtoms a;
        if (!ReadImageFileAtoms(FileView{bytes, bytes + size}, &a) || !a.hasIicc || a.iicc.empty()) return kErrNone;
        return PtrToHand(a.iicc.data(), profile, static_cast<Size>(a.iicc.size()));
    }
    return kErrNone;
}
