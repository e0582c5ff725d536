#include "tools/still_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bundle/still_images.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/graphics_importer.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tools/file_bytes.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"

namespace {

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
    if (VYStatus err = VistrelDescribePNGFile(file.data(), file.size(), &d)) return err;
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

// Draws frames 1 to `last` (of a GIF or FLI/FLC file, or of a movie whose frames build on earlier ones) in
// turn into one world (cleared to 0 first), through one decompression sequence, so that each frame lands
// on what the ones before it left; `after` is called after each with its number.
VYStatus drawInTurn(const std::vector<FileView>& frames, Handle desc, int last, GWorldPtr world,
                 const std::function<VYStatus(int)>& after, std::string* why) {
    ImageSequence seq = 0;
    VYStatus err = DecompressSequenceBeginS(&seq, desc, frames[0].Bytes(), static_cast<int32_t>(frames[0].size()),
                                         world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                         kCodecNormalQuality, nullptr);
    if (err) *why = "cannot start the decompressor: " + CodecStatusText(err);
    for (int n = 0; err == kErrNone && n < last; ++n) {
        const FileView& data = frames[static_cast<size_t>(n)];
        err = DecompressSequenceFrameS(seq, data.Bytes(), static_cast<int32_t>(data.size()), 0, nullptr,
                                       nullptr);
        if (err) {
            *why = "frame " + std::to_string(n + 1) + " failed: " + CodecStatusText(err);
            break;
        }
        if ((err = after(n + 1)) != kErrNone) break;
    }
    if (seq != 0) CDSequenceEnd(seq);
    return err;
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
        *why = "JPEG-compressed TIFF images (Compression " + std::to_string(compression) +
               ") are not decoded: " + StatusText(kErrCodecBadColorSpace);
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

// An FLI or FLC file as the frames of the FLC decompressor ('flc '): the 128-byte file header gives the
// size, and the frames follow it one after another, each as long as its own header says. False when the
// file is not one or its frames do not hold together.
bool fliFrames(const FileView& file, std::vector<FileView>* frames, Handle* desc) {
    if (file.size() < 128) return false;
    const UInt32 magic = file[4] | file[5] << 8;
    if (magic != 0xAF11 && magic != 0xAF12) return false;
    const int width = file[8] | file[9] << 8, height = file[10] | file[11] << 8;
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return false;
    for (size_t at = 128; file.size() - at >= 16;) {
        const UInt32 size = le32(file, at);
        if (size < 16 || size > file.size() - at) return false;
        frames->emplace_back(file.begin() + at, file.begin() + at + size);
        at += size;
    }
    if (frames->empty()) return false;
    ImageDescriptionFields f = stillFields(FourCC("flc "), width, height, 24, 0);
    f.vendor = FourCC("brnk");
    return NewImageDescription(f, desc) == kErrNone;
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
    std::vector<UInt32> seen;
    UInt32 ifd = u32(4);
    while (ifd != 0 && seen.size() < 65536) {
        if (ifd > file.size() - 2 || std::find(seen.begin(), seen.end(), ifd) != seen.end()) break;
        const size_t entries = u16(ifd);
        if (entries * 12 + 4 > file.size() - ifd - 2) break;
        seen.push_back(ifd);
        ifd = u32(ifd + 2 + 12 * entries);
    }
    return static_cast<int>(seen.size());
}

// What a file's header claims against what the data can hold, before anything is made that size:
// every frame fits a world, and where the pixels are stored as they are (uncompressed BMP, Targa,
// SGI and Photoshop data), the file must hold them.
VYStatus checkClaims(ToolStill kind, const FileView& file, int width, int height, std::string* why) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || int64_t{width} * height > kGWorldMaxPixels) {
        *why = "its header claims " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels: a world holds 1 to 65535 a side and " + std::to_string(kGWorldMaxPixels) + " in all";
        return kErrCodecBadData;
    }
    uint64_t needed = 0, held = 0;
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    if (kind == ToolStill::kBMP && file.size() >= 54) {
        const UInt32 compression = le32(file, 30), offset = le32(file, 10);
        const uint64_t bits = file[28] | file[29] << 8;
        if ((compression == 0 || compression == 3) && offset <= file.size()) {
            needed = (w * bits + 31) / 32 * 4 * h;
            held = file.size() - offset;
        }
    } else if (kind == ToolStill::kTarga && file.size() >= 18 && (file[2] & 8) == 0) {
        const uint64_t bytes = (uint64_t{file[16]} + 7) / 8;
        needed = w * h * bytes;
        held = file.size() - 18;
    } else if (kind == ToolStill::kSGI && file.size() >= 512) {
        const uint64_t channels = LoadBE16(&file[10]);
        // Verbatim: every byte of every channel; run-length: the two tables of a word a row.
        needed = file[2] == 0 ? w * h * channels : 8 * h * channels;
        held = file.size() - 512;
    }
    if (needed > held) {
        *why = "its header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
               std::to_string(needed) + " bytes of data, and the file holds " + std::to_string(held);
        return kErrCodecBadData;
    }
    return kErrNone;
}

// The frame and description of image n of a still file of the kind (the formats with one image ignore n).
VYStatus frameOf(ToolStill kind, const FileView& file, OSType format, int n, FileView* data,
              Handle* desc, std::string* why) {
    switch (kind) {
        case ToolStill::kJPEG:
            return stillFrame(file, data, desc);
        case ToolStill::kBMP:
            return bmpFrame(file, data, desc);
        case ToolStill::kPNG:
            return pngFrame(file, format, data, desc);
        case ToolStill::kTIFF:
            return tiffFrame(file, n, data, desc, why);
        case ToolStill::kJPEG2000:
            return jp2Frame(file, data, desc);
        case ToolStill::kSGI:
            return sgiFrame(file, data, desc);
        case ToolStill::kPhotoshop:
            return psdFrame(file, data, desc);
        case ToolStill::kTarga:
            return targaFrame(file, data, desc);
        case ToolStill::kPicture:
            return pictFrame(file, data, desc);
        case ToolStill::kPaint:
            return paintFrame(file, data, desc);
        default:
            return kErrParam;
    }
}

// What is said of a file of the kind whose frame cannot be made.
const char* refusalOf(ToolStill kind) {
    switch (kind) {
        case ToolStill::kJPEG:
            return "not a JPEG frame we can size";
        case ToolStill::kBMP:
            return "not a BMP file we can read";
        case ToolStill::kPNG:
            return "not a PNG file we can describe";
        case ToolStill::kTIFF:
            return "not a TIFF image we can describe";
        case ToolStill::kJPEG2000:
            return "not a JPEG 2000 file we can describe";
        case ToolStill::kSGI:
            return "not an SGI file we can read";
        case ToolStill::kPhotoshop:
            return "not a Photoshop document we can read";
        case ToolStill::kTarga:
            return "not a Targa file we can read";
        case ToolStill::kPicture:
            return "not a picture file we can size";
        case ToolStill::kPaint:
            return "not a paint file we can read";
        default:
            return "not a still image file";
    }
}

}  // namespace

ToolBlock ToolKeepStillPixels(const StillImage& image) {
    if (image.block != nullptr) return std::move(*image.block);
    ToolBlock copy(image.size);
    if (image.size) std::memcpy(copy.data(), image.pixels, image.size);
    return copy;
}

VYStatus ToolDrawStill(const std::string& path, ToolStill kind, OSType format, int first, int last,
                    const StillTake& take, std::string* why, StillFacts* facts) {
    // The file is read once; every decompressor is handed its bytes in place.
    ToolFileBytes bytes;
    if (!bytes.Open(path, why)) return kErrFileNotFound;
    const FileView file{bytes.mutable_data(), bytes.size()};
    std::vector<FileView> frames;  // of an animation, drawn in turn
    std::vector<int> delays;       // a GIF's, in hundredths of a second
    const bool animation = kind == ToolStill::kGIF || kind == ToolStill::kFLI;
    const bool tiff = kind == ToolStill::kTIFF;
    int images = 1;
    Handle desc = nullptr;
    FileView data;
    VYStatus err = kErrNone;
    if (animation) {
        const bool ok = kind == ToolStill::kGIF ? gifFrames(file, &frames, &desc, &delays)
                                                : fliFrames(file, &frames, &desc);
        if (!ok) {
            DisposeHandle(desc);
            *why =
                kind == ToolStill::kGIF ? "not a GIF file we can read" : "not an FLI or FLC file we can read";
            return kErrCodecBadData;
        }
        images = static_cast<int>(frames.size());
    } else if (tiff) {
        images = tiffImageCount(file);
    }
    // A GIF's frames are timed by their delays (none given: a tenth of a second); other images count
    // one a frame.
    auto timing = [&](int index) -> std::pair<SInt64, SInt64> {
        if (kind != ToolStill::kGIF) return {index - 1, 1};
        SInt64 at = 0;
        for (int k = 0; k + 1 < index; ++k)
            at += delays[static_cast<size_t>(k)] > 0 ? delays[static_cast<size_t>(k)] : 10;
        const int d = delays[static_cast<size_t>(index - 1)];
        return {at, d > 0 ? d : 10};
    };
    if (facts) {
        facts->count = images;
        facts->timeScale = kind == ToolStill::kGIF ? 100 : 1;
        facts->timings.clear();
        for (int k = 1; k <= images; ++k)
            facts->timings.push_back(timing(k));
    }
    if (first < 1 || last < first) {
        DisposeHandle(desc);
        return kErrNone;
    }
    if (last > images) {
        DisposeHandle(desc);
        *why = std::string(tiff ? "no image " : "no frame ") + std::to_string(last) + " (the file has " +
               std::to_string(images) + ")";
        return kErrParam;
    }
    // Each image: its frame (a TIFF's image by index), then a world of its size over a block of its own,
    // drawn and handed on.
    for (int n = animation ? last : first; n <= last && err == kErrNone; ++n) {
        if (!animation) {
            DisposeHandle(desc);
            desc = nullptr;
            err = frameOf(kind, file, format, n, &data, &desc, why);
            if (err && why->empty()) *why = refusalOf(kind);
            if (err) break;
        }
        ImageDescriptionFields f{};
        if ((err = GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f)) != kErrNone) {
            *why = "its description cannot be made: " + StatusText(err);
            break;
        }
        // DecompressImage gives the codec the description's data size: it is the frame's.
        if (!animation && GetHandleSize(desc) >= static_cast<Size>(kImageDescriptionFixedSize))
            StoreBE32(reinterpret_cast<UInt8*>(*desc) + 44, static_cast<UInt32>(data.size()));
        // Sides are unsigned: a GIF screen may be 65535 pixels wide.
        const int width = static_cast<uint16_t>(f.width), height = static_cast<uint16_t>(f.height);
        if ((err = checkClaims(kind, file, width, height, why)) != kErrNone) break;
        const int bpp = ToolBytesPerPixel(format);
        if (bpp == 0) {
            *why = "a still image is not drawn in 'y420'";
            err = kErrParam;
            break;
        }
        // Rows end on a 4-byte boundary, as the host's worlds need, and hold whole pixel pairs in the
        // 4:2:2 formats; where that is the packed row (32-bit formats, most widths) the image is drawn
        // straight into the rows handed on.
        const bool pairs = format == FourCC("2vuy") || format == FourCC("yuvs") || format == FourCC("yuvu");
        const size_t packedRow = static_cast<size_t>(width) * static_cast<size_t>(bpp);
        const int32_t rowBytes = ((pairs ? (width + 1) & ~1 : width) * bpp + 3) & ~3;
        const size_t rows = static_cast<size_t>(height);
        ToolBlock block(static_cast<size_t>(rowBytes) * rows);
        ToolBlock packed;  // an animation's rows packed, when its world's rows are not
        GWorldPtr world = nullptr;
        const Rect bounds = VYImageDescriptionBounds(f);
        // 8-bit colour and grey are 8-bit worlds with the host's standard colour or grey table, which the
        // codecs draw into directly, as for every frame of a movie.
        const bool indexed = format == 8 || format == 40;
        CTabHandle table = indexed ? GetCTable(static_cast<int16_t>(format)) : nullptr;
        err = indexed && table == nullptr
                  ? kErrMemFull
                  : VYNewGWorldFromPtr(&world, indexed ? 8 : format, &bounds, table, nullptr, 0,
                                       reinterpret_cast<Ptr>(block.data()), rowBytes);
        if (table != nullptr) DisposeCTable(table);
        if (err) {
            *why = "cannot make a world of that format: " + StatusText(err);
            break;
        }
        auto handOn = [&](int index) -> VYStatus {
            if (index < first) return kErrNone;
            UInt8* pixels = block.data();
            ToolBlock* keepable = index == last || !animation ? &block : nullptr;
            if (static_cast<size_t>(rowBytes) != packedRow) {
                if (animation && index != last) {
                    // The world is drawn again for the next frame: its rows are packed elsewhere.
                    if (packed.size() == 0) packed = ToolBlock(packedRow * rows);
                    pixels = packed.data();
                    for (size_t y = 0; y < rows; ++y)
                        std::memcpy(pixels + y * packedRow, block.data() + y * static_cast<size_t>(rowBytes),
                                    packedRow);
                } else {
                    // Not drawn again: its rows are packed where they are.
                    for (size_t y = 1; y < rows; ++y)
                        std::memmove(pixels + y * packedRow, pixels + y * static_cast<size_t>(rowBytes),
                                     packedRow);
                }
            }
            const auto [time, duration] = timing(index);
            const StillImage image{pixels,   packedRow * rows, width,
                                   height,   index,            time,
                                   duration, kind == ToolStill::kGIF ? 100 : 1, keepable};
            const VYStatus e = take(image);
            if (e) why->clear();
            return e;
        };
        if (animation) {
            err = drawInTurn(frames, desc, last, world, handOn, why);
        } else {
            VYClearRefusal();
            err = DecompressImage(data.Bytes(), reinterpret_cast<ImageDescriptionHandle>(desc),
                                  GetGWorldPixMap(world), nullptr, nullptr, kSrcCopyMode, nullptr);
            if (err) {
                // A decompressor that refuses what it does not draw says what (a JPEG sampling, ...).
                const std::string words = VYTakeRefusal(err);
                *why = (tiff && images > 1 ? "image " + std::to_string(n) + ": " : std::string()) +
                       "decoding failed: " + CodecStatusText(err) + (words.empty() ? "" : ": " + words);
            } else {
                err = handOn(n);
            }
        }
        DisposeGWorld(world);
    }
    DisposeHandle(desc);
    return err;
}
