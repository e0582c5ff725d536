// The graphics importer stand-in and the still describers it shares with vistrel decode.
#include "host/icm/graphics_importer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"

// Recognises a still image by its leading bytes and turns its header into an image description,
// without decoding pixels. Opening an importer follows the data reference to the data handle and
// passes its bytes to VYDescribeStillBytes, which picks a describer by signature. The description,
// with the offset and size of the compressed stretch, is then kept in this record until
// CloseGraphicsImporter frees it. A describer that fails after making a description goes through
// Fail, so the caller gets a null handle. PNG goes through one process-wide function pointer,
// which has to be installed before PNG bytes can be described.
struct GraphicsImporterRecord {
    ImageDescriptionHandle description;
    UInt32 offset;
    UInt32 size;
};

namespace {

// Atomic, so VYSetPNGStillDescriber may store it while another thread is describing a file. While
// it is null, PNG bytes give kErrCodecBadData.
std::atomic<VYStillDescriber> gPNGDescriber{nullptr};

// The fields every still's description shares: one frame of the kind's codec at 72 dpi, no colour table by
// ID.
ImageDescriptionFields StillFields(OSType cType, int width, int height, int depth, size_t dataSize) {
    ImageDescriptionFields f{};
    f.cType = cType;
    // The narrowing loses nothing as long as callers have limited both sides to 0x7FFF, which the
    // describers here do before calling.
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    // Resolutions are 16.16 fixed point, so 72 dpi is stored as 0x00480000.
    f.hRes = f.vRes = 72 << 16;
    // The field is a signed 32-bit count, so a larger size is pinned to the maximum instead of
    // turning negative.
    f.dataSize = static_cast<int32_t>(dataSize > 0x7FFFFFFF ? 0x7FFFFFFF : dataSize);
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(depth);
    // Any value but 0 says that no colour table is stored inline. SetPalette later switches this
    // to 0 when it adds one.
    f.clutID = -1;
    return f;
}

// AddImageDescriptionExtension copies the data into the description, so the temporary handle is
// disposed whether or not the call succeeded.
VYStatus AddExtension(ImageDescriptionHandle desc, OSType type, const UInt8* bytes, size_t n) {
    Handle h = NewHandle(static_cast<Size>(n));
    if (h == nullptr) return kErrMemFull;
    if (n) std::memcpy(*h, bytes, n);
    const VYStatus err = AddImageDescriptionExtension(desc, h, type);
    DisposeHandle(h);
    return err;
}

// Works only for descriptions of an indexed depth (1 to 8 or 33 to 40), since
// SetImageDescriptionCTable refuses a table for others. The entries are copied into the
// description, so the table made here is disposed either way.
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

// The top byte is widened before its shift: as a promoted int, a value of 0x80 or more would run
// into the sign bit. The caller must have checked that four bytes are there.
UInt32 LE32(const UInt8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<UInt32>(p[3]) << 24; }
UInt16 LE16(const UInt8* p) { return static_cast<UInt16>(p[0] | p[1] << 8); }

// The frame's size from the first frame header of a JPEG stream; false when there is none.
bool JPEGSize(const UInt8* d, size_t size, int* width, int* height, int* components) {
    // Segments begin after the two-byte start-of-image marker.
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (d[pos] != 0xFF) return false;
        const UInt8 code = d[pos + 1];
        // A marker may be preceded by extra FF fill bytes. Stepping one byte at a time lets the
        // last FF pair up with the marker code.
        if (code == 0xFF) {
            ++pos;
            continue;
        }
        // The length counts its own two bytes but not the two marker bytes before it.
        const size_t length = LoadBE16(d + pos + 2);
        // C0 to C2 are the baseline, extended and progressive frame headers. Height, width and
        // component count sit at 5, 7 and 9 from the marker, so ten bytes must be present.
        if ((code >= 0xC0 && code <= 0xC2) && pos + 10 <= size) {
            *height = LoadBE16(d + pos + 5);
            *width = LoadBE16(d + pos + 7);
            *components = d[pos + 9];
            return *width > 0 && *height > 0;
        }
        // After a start of scan comes entropy-coded data that cannot be walked by segment lengths,
        // and a length below 2 does not even cover its own field.
        if (code == 0xDA || length < 2) return false;
        // For example, a segment at 2 with length 16 is followed by the next marker at 20.
        pos += 2 + length;
    }
    return false;
}

// A GIF file's first frame: the logical screen's size, 8 bits, the global palette.
VYStatus DescribeGIF(const UInt8* d, size_t size, ImageDescriptionHandle* desc) {
    // Six signature bytes and the seven-byte logical screen descriptor.
    if (size < 13) return kErrCodecBadData;
    const int width = LE16(d + 6), height = LE16(d + 8);
    // The file can state up to 65535, but the description's sides are signed 16-bit.
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return kErrCodecBadData;
    std::vector<RGBColor> colors;
    // Bit 7 says a global palette follows, and the low three bits give its size: 0xF7 means 2 << 7
    // = 256 entries, or 768 bytes.
    if (d[10] & 0x80) {
        const size_t n = size_t{2} << (d[10] & 7);
        // Checked once for the whole palette, so the loop can read without further tests.
        // Multiplying a byte by 0x101 then spreads it over 16 bits, taking 0xFF to 0xFFFF.
        if ((size - 13) / 3 < n) return kErrCodecBadData;
        for (size_t i = 0; i < n; ++i)
            colors.push_back({static_cast<UInt16>(d[13 + 3 * i] * 0x101), static_cast<UInt16>(d[14 + 3 * i] * 0x101),
                              static_cast<UInt16>(d[15 + 3 * i] * 0x101)});
    }
    if (VYStatus err = NewImageDescription(StillFields(FourCC("gif "), width, height, 8, 0), desc)) return err;
    // Without a global palette the description stays valid and simply holds no inline table.
    if (colors.empty()) return kErrNone;
    if (VYStatus err = SetPalette(*desc, colors)) return Fail(desc, err);
    return kErrNone;
}

// A TIFF file's first image: its width and height from the first directory, 24 bits, the whole file.
VYStatus DescribeTIFF(const UInt8* d, size_t size, ImageDescriptionHandle* desc) {
    if (size < 8) return kErrCodecBadData;
    // VYDescribeStillBytes has already matched the byte-order mark, so anything but 'I' is
    // big-endian here.
    const bool little = d[0] == 'I';
    auto u16 = [&](size_t at) { return little ? LE16(d + at) : LoadBE16(d + at); };
    auto u32 = [&](size_t at) { return little ? LE32(d + at) : LoadBE32(d + at); };
    const UInt32 ifd = u32(4);
    // The directory may not overlap the 8-byte header, and its two-byte entry count must lie
    // within the file.
    if (ifd < 8 || ifd > size - 2) return kErrCodecBadData;
    const UInt16 entries = u16(ifd);
    // Guarantees that each 12-byte entry is readable. With 200 bytes and a directory at 8, at most
    // (200 - 10) / 12 = 15 entries pass.
    if (entries > (size - ifd - 2) / 12) return kErrCodecBadData;
    UInt32 width = 0, height = 0;
    for (UInt16 i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + size_t{i} * 12;
        const UInt16 tag = u16(e), type = u16(e + 2);
        // A 16-bit value (type 3) fills only the first half of the four-byte value field. Read as
        // 32 bits in a big-endian file, a width of 640 would come out as 0x02800000.
        const UInt32 value = type == 3 ? u16(e + 8) : u32(e + 8);
        // Tags 256 and 257 are the image's width and length. If one is repeated, the last entry
        // counts.
        if (tag == 256) width = value;
        if (tag == 257) height = value;
    }
    // A missing tag leaves its side at 0 and is refused here too.
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return kErrCodecBadData;
    return NewImageDescription(StillFields(FourCC("tiff"), static_cast<int>(width), static_cast<int>(height), 24,
                                           size),
                               desc);
}

}  // namespace

// Replaces whatever describer was set before; null takes PNG support away again.
void VYSetPNGStillDescriber(VYStillDescriber describer) { gPNGDescriber.store(describer); }

VYStatus VYDescribeJPEGStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc) {
    if (desc == nullptr) return kErrParam;
    *desc = nullptr;
    int width = 0, height = 0, components = 0;
    if (bytes == nullptr || !JPEGSize(bytes, size, &width, &height, &components) || width > 0x7FFF ||
        height > 0x7FFF)
        return kErrCodecBadData;
    // A single component is described with depth 40, which is 8-bit grey; other counts get 24.
    ImageDescriptionFields f = StillFields(FourCC("jpeg"), width, height, components == 1 ? 40 : 24, size);
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.temporalQuality = 512;
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    if (components != 4) return kErrNone;
    // Four components: a YCCK (or CMYK) picture, drawn as 'cmyk'.
    UInt8 space[4];
    StoreBE32(space, FourCC("cmyk"));
    if (VYStatus err = AddExtension(*desc, FourCC("cspc"), space, 4)) return Fail(desc, err);
    return kErrNone;
}

// Checks the headers first, then makes the description and adds palette and extensions to it.
// *pixelsAt is written only on success.
VYStatus VYDescribeBMPStill(const UInt8* d, size_t size, ImageDescriptionHandle* desc, size_t* pixelsAt) {
    if (desc == nullptr || pixelsAt == nullptr) return kErrParam;
    *desc = nullptr;
    // 14 bytes of file header and 40 of the smallest accepted info header. The fixed fields read
    // below all lie within these 54 bytes.
    if (d == nullptr || size < 54) return kErrCodecBadData;
    const UInt32 offset = LE32(d + 10);
    const UInt32 headerSize = LE32(d + 14);
    // Pixels may not begin inside the headers, and both headers and offset must lie within the
    // file.
    if (headerSize < 40 || headerSize > size - 14 || offset > size || offset < 14 + headerSize)
        return kErrCodecBadData;
    const auto width = static_cast<SInt32>(LE32(d + 18));
    const auto height = static_cast<SInt32>(LE32(d + 22));
    const int bits = LE16(d + 28);
    const UInt32 compression = LE32(d + 30);
    // A negative height marks rows stored top-down. Bounding it on both sides keeps the negation
    // below within 16 bits.
    if (width <= 0 || width > 0x7FFF || height == 0 || height < -0x7FFF || height > 0x7FFF) return kErrCodecBadData;
    ImageDescriptionFields f = StillFields(FourCC("WRLE"), width, height > 0 ? height : -height, bits, size - offset);
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    // Cursor behind the info header, where separate masks and then the palette are found.
    size_t at = 14 + headerSize;
    std::vector<UInt8> masks;
    if (compression == 3) {
        // Compression 3 supplies red, green and blue bit masks. Headers of 52 bytes or more
        // contain them at 54; shorter ones are followed by them, and the cursor then has to skip
        // 12 bytes to reach any palette.
        const size_t maskAt = headerSize >= 52 ? 54 : at;
        if (maskAt + 12 > size) return Fail(desc, kErrCodecBadData);
        masks.assign(d + maskAt, d + maskAt + 12);
        if (headerSize < 52) at += 12;
    }
    if (bits <= 8) {
        UInt32 colours = LE32(d + 46);
        // A count of 0 means the full palette, so 4 bits give 16 entries. Larger counts are cut to
        // what the depth can index.
        if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
        std::vector<RGBColor> palette;
        // Stops at the pixel data even if the header promises more entries. Each entry is stored
        // blue, green, red and a spare byte, hence the reversed indices.
        for (UInt32 i = 0; i < colours && at + 4 <= offset; ++i, at += 4)
            palette.push_back({static_cast<uint16_t>(d[at + 2] * 257), static_cast<uint16_t>(d[at + 1] * 257),
                               static_cast<uint16_t>(d[at] * 257)});
        if (palette.empty()) return Fail(desc, kErrCodecBadData);
        if (VYStatus err = SetPalette(*desc, palette)) return Fail(desc, err);
    }
    UInt8 value[4];
    StoreBE32(value, compression);
    if (VYStatus err = AddExtension(*desc, FourCC("bmp "), value, 4)) return Fail(desc, err);
    // The description holds only the absolute height, so this byte is what keeps the row order.
    const UInt8 bottomUp = height > 0 ? 1 : 0;
    if (VYStatus err = AddExtension(*desc, FourCC("bmp1"), &bottomUp, 1)) return Fail(desc, err);
    if (!masks.empty()) {
        // The masks are turned from little-endian to big-endian, so 00 7C 00 00 becomes 00 00 7C
        // 00. The fourth word stays 0.
        UInt8 stored[16] = {};
        for (int i = 0; i < 3; ++i) StoreBE32(stored + 4 * i, LE32(masks.data() + 4 * i));
        if (VYStatus err = AddExtension(*desc, FourCC("bmp2"), stored, 16)) return Fail(desc, err);
    }
    *pixelsAt = offset;
    return kErrNone;
}

// Starts with the whole input as the compressed stretch; of the formats here, only BMP narrows it.
VYStatus VYDescribeStillBytes(const UInt8* d, size_t size, ImageDescriptionHandle* desc, size_t* offset,
                              size_t* length) {
    if (desc == nullptr || offset == nullptr || length == nullptr) return kErrParam;
    *desc = nullptr;
    *offset = 0;
    *length = size;
    // Four bytes cover the signature tests below, apart from PNG's, which checks for its own
    // eight.
    if (d == nullptr || size < 4) return kErrCodecBadData;
    static const UInt8 kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(d, kPNG, 8) == 0) {
        const VYStillDescriber png = gPNGDescriber.load();
        return png ? png(d, size, desc) : kErrCodecBadData;
    }
    if (d[0] == 0xFF && d[1] == 0xD8) return VYDescribeJPEGStill(d, size, desc);
    if (std::memcmp(d, "GIF8", 4) == 0) return DescribeGIF(d, size, desc);
    if (d[0] == 'B' && d[1] == 'M') {
        const VYStatus err = VYDescribeBMPStill(d, size, desc, offset);
        // The pixels are taken to run to the end: 1000 bytes with pixels at 54 give a length of
        // 946.
        if (err == kErrNone) *length = size - *offset;
        return err;
    }
    if ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) || (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42))
        return DescribeTIFF(d, size, desc);
    return kErrCodecBadData;
}

VYStatus GetGraphicsImporterForDataRefWithFlags(Handle dataRef, OSType dataRefType, GraphicsImportComponent* importer,
                                                SInt32) {
    if (importer == nullptr) return kErrParam;
    *importer = nullptr;
    if (dataRefType != kHandleDataRefType) return kErrCantFindHandler;
    // The reference must at least hold the data handle; the name and extensions behind it are not
    // read here.
    if (dataRef == nullptr || GetHandleSize(dataRef) < static_cast<Size>(sizeof(Handle))) return kErrParam;
    Handle data = nullptr;
    // Copied bytewise, so the pointer need not be aligned within the reference.
    std::memcpy(&data, *dataRef, sizeof data);
    if (data == nullptr || !IsValidHandle(data)) return kErrParam;
    const Size size = GetHandleSize(data);
    // The record keeps offset and size in 32 bits, so larger data is refused before they are
    // narrowed.
    if (size > 0xFFFFFFFF) return kErrCodecBadData;
    ImageDescriptionHandle desc = nullptr;
    size_t offset = 0, length = 0;
    if (VYStatus err = VYDescribeStillBytes(reinterpret_cast<const UInt8*>(*data), static_cast<size_t>(size), &desc,
                                            &offset, &length))
        return err;
    auto* r = new (std::nothrow) GraphicsImporterRecord{desc, static_cast<UInt32>(offset), static_cast<UInt32>(length)};
    if (r == nullptr) {
        // No record took over the description, so it has to be freed here.
        DisposeHandle(reinterpret_cast<Handle>(desc));
        return kErrMemFull;
    }
    *importer = r;
    return kErrNone;
}

VYStatus GraphicsImportGetImageDescription(GraphicsImportComponent importer, ImageDescriptionHandle* desc) {
    if (importer == nullptr || desc == nullptr) return kErrParam;
    // HandToHand replaces the handle variable it is given with the copy. Working on a local keeps
    // the importer's own description in place.
    Handle copy = reinterpret_cast<Handle>(importer->description);
    if (VYStatus err = HandToHand(&copy)) return err;
    *desc = reinterpret_cast<ImageDescriptionHandle>(copy);
    return kErrNone;
}

// Either output may be null when the caller wants only the other.
VYStatus GraphicsImportGetDataOffsetAndSize(GraphicsImportComponent importer, UInt32* offset, UInt32* size) {
    if (importer == nullptr) return kErrParam;
    if (offset) *offset = importer->offset;
    if (size) *size = importer->size;
    return kErrNone;
}

VYStatus CloseGraphicsImporter(GraphicsImportComponent importer) {
    if (importer == nullptr) return kErrNone;
    // The record owns only the description. The data handle belongs to the caller and is left
    // alone.
    DisposeHandle(reinterpret_cast<Handle>(importer->description));
    delete importer;
    return kErrNone;
}
