// What the TIFF decompressor's tests share: a writer of small TIFF files entry by entry (in any order, any
// form, either byte order), LZW code streams of literal codes, a description of a file as a graphics
// importer makes it, and one decode through the codec's own calls into a buffer of a chosen pixel format.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codecs/image/tiff/tiff_decompressor.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace tifftest {

using Bytes = std::vector<uint8_t>;

// One directory entry: either values (written as `type`, inline when they fit) or raw value bytes.
struct Entry {
    // Tag and type are written as given. A type that ValueSize does not know takes one byte per
    // value.
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
    // A nonzero count is stored in the entry even when it disagrees with values, which lets a test
    // claim more or fewer values than it supplies.
    uint32_t count = 0;  // 0: values.size()
};

// A file to be laid out by Build. Nothing here is checked for consistency, so a test can describe
// a malformed file by setting one field wrong and keeping the others.
struct TiffFile {
    bool bigEndian = false;
    // Replaces just the two characters at the start. The numbers that follow still use the order
    // chosen by bigEndian, so the mark and the real byte order can be made to disagree.
    const char* mark = nullptr;  // replaces "II"/"MM"
    uint16_t magic = 42;
    std::vector<Entry> entries;
    // An odd length gets one zero byte after it, so what follows starts at an even offset.
    Bytes strip;               // written after the header; offset 8
    // Has no effect when secondImage is set, because Build then overwrites this link with the
    // offset of the second directory.
    uint32_t nextIFD = 0;      // the directory's next offset
    bool secondImage = false;  // append a copy of the directory as a second image
};

// Writes header, strip bytes, out-of-line values, then the directory (entries in the order given).
inline Bytes Build(const TiffFile& f);
// Equals the length of the header that Build writes. Basic uses it as the strip offset, so the two
// must change together.
inline constexpr uint32_t kStripAt = 8;

// The common entries of an uncompressed one-strip image.
inline std::vector<Entry> Basic(uint32_t width, uint32_t height, std::vector<uint32_t> bits,
                                uint32_t photometric, uint32_t compression, uint32_t stripBytes);

// LZW codes: Clear, then each byte as a literal code (a Clear after every 3,000 codes), then
// EndOfInformation; widths as the decoder's table grows.
inline Bytes LZWLiterals(const Bytes& bytes);
// Codes of the given widths packed most significant bit first.
inline Bytes PackCodes(const std::vector<std::pair<uint32_t, int>>& codes);

// A description of image `index` of the file as the tool's reader makes it.
struct Description {
    // The defaults are also what Describe returns for a file whose header or directory cannot be
    // read: a size of 0 x 0 at depth 32.
    int16_t width = 0, height = 0, depth = 32;
    OSType colorSpace = 0;  // 0: no 'cspc'
    // Nonzero adds a 'plnr' extension. Describe sets it to 1 only for planar configuration 2 with
    // more than one sample per pixel.
    uint32_t planar = 0;
    // A tileWidth of 0 means no 'tile' extension, whatever tileHeight holds.
    uint32_t tileWidth = 0, tileHeight = 0;
    // 0 means no 'strp' extension. Describe also forces it to 0 for tiled images.
    uint32_t rowsPerStrip = 0;
    int64_t index = -1;  // -1: no 'indx'
};
inline Description Describe(const Bytes& file, uint32_t index = 1);
inline ImageDescriptionHandle NewDescription(const Description& d);

// Holds the status of the first call that failed, or of the last band. The pixels are returned in
// either case, so a test can also look at what a failed decode left behind.
struct DecodeResult {
    VYStatus status = 0;
    Bytes pixels;  // rows of the destination buffer, rowBytes each
    int32_t rowBytes = 0;
    CodecCapabilities caps{};
};
// The defaults decode the whole image in one band into a 32-bit buffer of exactly the image's
// size, with the complete file in memory.
struct DecodeOptions {
    OSType format = 32;  // the destination's pixel format
    int16_t pixelSize = 32;
    // Enlarges the buffer and its bounds but not the destination rectangle, so the added rows and
    // columns should still hold fill afterwards.
    int16_t extraRows = 0, extraColumns = 0;  // destination larger than the image
    int16_t bandHeight = 0;                   // 0: one band
    // When set, the codec is given a buffer size of 0, as with noBufferSize.
    ICMDataProcRecord* dataProc = nullptr;
    ICMProgressProcRecord* progress = nullptr;
    bool noBufferSize = false;
    // The value of each buffer byte before decoding. Bytes that the codec does not write keep it.
    uint8_t fill = 0xA5;
};
// PreDecompress then BandDecompress for each band, through the component's calls.
inline DecodeResult Decode(const Bytes& file, const Description& d, const DecodeOptions& o = {});

inline std::string Fixture(const std::string& name);

// The bytes per pixel of the destination formats the tests use (0 for 1- to 8-bit).
inline int PixelSizeOf(OSType format);

// ---- Implementations ----

inline uint32_t ValueSize(uint16_t type) {
    // Gives the bytes per value for a TIFF field type. Unlisted types, unknown ones included,
    // count as one byte, so an entry of an invalid type can still be laid out.
    switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 1;
    }
}

// Stores the low size bytes of v at an offset that must already exist in b, since nothing is grown
// here. For example v = 42 with size 2 gives 00 2A in big-endian order and 2A 00 in little-endian
// order.
inline void Put(Bytes& b, size_t at, uint32_t v, uint32_t size, bool be) {
    for (uint32_t i = 0; i < size; ++i)
        b[at + i] = static_cast<uint8_t>(be ? v >> (8 * (size - 1 - i)) : v >> (8 * i));
}

// The directory goes last because its entries need the offsets of the out-of-line values. The
// header's directory offset is therefore filled in at the end.
inline Bytes Build(const TiffFile& f) {
    const bool be = f.bigEndian;
    Bytes out(8, 0);
    out[0] = out[1] = be ? 'M' : 'I';
    if (f.mark) {
        out[0] = static_cast<uint8_t>(f.mark[0]);
        out[1] = static_cast<uint8_t>(f.mark[1]);
    }
    // The magic number follows the chosen byte order. Bytes 4 to 7 stay zero until the directory's
    // place is known.
    Put(out, 2, f.magic, 2, be);
    out.insert(out.end(), f.strip.begin(), f.strip.end());
    if (out.size() & 1) out.push_back(0);
    // Values that do not fit in the entry go before the directory.
    std::vector<uint32_t> where(f.entries.size(), 0);
    // First pass over the entries: it places the large values and remembers their offsets in
    // where. writeIFD makes the second pass and must use the same size test, or an entry would
    // point at offset 0.
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const Entry& e = f.entries[i];
        const uint32_t size = ValueSize(e.type);
        const uint32_t count = e.count ? e.count : static_cast<uint32_t>(e.values.size());
        // Four bytes or fewer fit in the entry itself. Three 16-bit values take 6 bytes and go out
        // of line, while two take 4 and stay inline.
        if (count * size <= 4) continue;
        where[i] = static_cast<uint32_t>(out.size());
        // Room is made for the larger of the claimed count and the values given. Claimed but
        // missing values read as zeros, and surplus values are still written.
        const size_t n = std::max<size_t>(count, e.values.size());
        const size_t at = out.size();
        out.resize(at + n * (size == 8 ? 8 : size), 0);
        for (size_t k = 0; k < e.values.size(); ++k) {
            // For 8-byte types the 32-bit value fills the first half of its slot, and the second
            // half stays zero.
            if (size == 8) {
                Put(out, at + 8 * k, e.values[k], 4, be);
            } else {
                Put(out, at + size * k, e.values[k], size, be);
            }
        }
        if (out.size() & 1) out.push_back(0);
    }
    // Appends one directory and returns its offset. It can run twice, because both copies refer to
    // the same strip and the same out-of-line values.
    const auto writeIFD = [&](uint32_t next) {
        const uint32_t ifd = static_cast<uint32_t>(out.size());
        const size_t at = out.size();
        out.resize(at + 2 + 12 * f.entries.size() + 4, 0);
        Put(out, at, static_cast<uint32_t>(f.entries.size()), 2, be);
        for (size_t i = 0; i < f.entries.size(); ++i) {
            const Entry& e = f.entries[i];
            const size_t ent = at + 2 + 12 * i;
            const uint32_t size = ValueSize(e.type);
            const uint32_t count = e.count ? e.count : static_cast<uint32_t>(e.values.size());
            Put(out, ent, e.tag, 2, be);
            Put(out, ent + 2, e.type, 2, be);
            Put(out, ent + 4, count, 4, be);
            if (count * size <= 4) {
                // The second condition keeps surplus values from running over the four-byte field
                // into the next entry.
                for (size_t k = 0; k < e.values.size() && (k + 1) * size <= 4; ++k)
                    Put(out, ent + 8 + size * k, e.values[k], size, be);
            } else {
                // The value field holds the offset recorded by the first pass.
                Put(out, ent + 8, where[i], 4, be);
            }
        }
        Put(out, at + 2 + 12 * f.entries.size(), next, 4, be);
        return ifd;
    };
    const uint32_t first = writeIFD(f.nextIFD);
    Put(out, 4, first, 4, be);
    // The second directory can be written only after the first, so the first one's link is patched
    // afterwards. It sits behind the 2-byte entry count and the 12-byte entries. The second
    // directory's own link is 0, which ends the chain.
    if (f.secondImage) {
        const uint32_t second = writeIFD(0);
        Put(out, first + 2 + 12 * static_cast<uint32_t>(f.entries.size()), second, 4, be);
    }
    return out;
}

inline std::vector<Entry> Basic(uint32_t width, uint32_t height, std::vector<uint32_t> bits,
                                uint32_t photometric, uint32_t compression, uint32_t stripBytes) {
    // The number of samples is taken before bits is moved into its entry below, since the vector
    // may be empty after that.
    const auto spp = static_cast<uint32_t>(bits.size());
    // The entries are in ascending tag order, as TIFF asks. The height serves also as the rows per
    // strip, which makes the image a single strip.
    return {
        {256, 4, {width}},       {257, 4, {height}},      {258, 3, std::move(bits)},
        {259, 3, {compression}}, {262, 3, {photometric}}, {273, 4, {kStripAt}},
        {277, 3, {spp}},         {278, 4, {height}},      {279, 4, {stripBytes}},
    };
}

// Each code must fit in its width. For example the 9-bit codes 256 and 65 become the bytes 80 10
// 40, the last one filled up with zero bits.
inline Bytes PackCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    for (const auto& [code, width] : codes) {
        // Bits already written are not masked off. They move up and out of the 64-bit word, and
        // the cast to a byte below drops whatever is above the byte wanted.
        acc = acc << width | code;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    // The bits left over go to the top of a last byte, with zeros below them.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

// No strings are matched, so the stream is larger than the input, but its code widths must still
// follow the table that a decoder builds from it.
inline Bytes LZWLiterals(const Bytes& bytes) {
    std::vector<std::pair<uint32_t, int>> codes{{256, 9}};
    int width = 9;
    // Codes 256 and 257 are Clear and EndOfInformation, so the first free table entry is 258.
    uint32_t next = 258;
    bool first = true;
    int sinceClear = 0;
    for (uint8_t b : bytes) {
        // Clearing after 3,000 literals keeps the table below 4,096 entries: 258 + 2,999 = 3,257.
        // The Clear itself still has the old width, and the codes after it start again at 9 bits.
        if (sinceClear == 3000) {
            codes.push_back({256, width});
            width = 9;
            next = 258;
            first = true;
            sinceClear = 0;
        }
        codes.push_back({b, width});
        ++sinceClear;
        if (first) {
            first = false;
            continue;
        }
        // The decoder adds an entry for every code after the first.
        ++next;
        // The width grows one entry early, as TIFF's LZW does. At 9 bits it changes when next
        // reaches 511, so the first 254 literals take 9 bits and the 255th takes 10.
        if (next >= (1u << width) - 1 && width < 12) ++width;
    }
    codes.push_back({257, width});
    return PackCodes(codes);
}

// Index 1 is the first directory, and higher numbers follow the links between directories. If the
// directory is not wholly inside the file, the default description comes back.
inline Description Describe(const Bytes& file, uint32_t index) {
    Description d;
    const bool be = file.size() > 1 && file[0] == 'M';
    // Written as a subtraction after the first test, so that a huge offset or length from the file
    // cannot wrap around and pass.
    const auto in = [&](size_t at, size_t n) { return at <= file.size() && n <= file.size() - at; };
    const auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(be ? file[at] << 8 | file[at + 1] : file[at + 1] << 8 | file[at]);
    };
    const auto u32 = [&](size_t at) {
        return be ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    };
    if (!in(0, 8)) return d;
    uint32_t ifd = u32(4);
    // Each step also needs the 4-byte link after the entries to be in the file. If it is not, the
    // loop stops at that directory and the next check decides.
    for (uint32_t i = 1; i < index && in(ifd, 2) && in(ifd + 2, 12u * u16(ifd) + 4); ++i)
        ifd = u32(ifd + 2 + 12u * u16(ifd));
    if (!in(ifd, 2) || !in(ifd + 2, 12u * u16(ifd))) return d;
    // The values assumed when a tag is absent.
    uint32_t photometric = 1, spp = 1, bits = 1, planar = 1;
    bool tiled = false, hasRps = false;
    for (uint32_t e = 0; e < u16(ifd); ++e) {
        const size_t at = ifd + 2 + 12u * e;
        const uint32_t tag = u16(at), type = u16(at + 2), n = u32(at + 4);
        const bool inl = n * ValueSize(static_cast<uint16_t>(type)) <= 4;
        // Inline values are read by type: 16 bits for type 3, 32 bits for type 4, otherwise one
        // byte. A value stored out of line gives 0 here.
        const uint32_t v = !inl ? 0 : type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : file[at + 8];
        switch (tag) {
            case 256:
                d.width = static_cast<int16_t>(v);
                break;
            case 257:
                d.height = static_cast<int16_t>(v);
                break;
            case 258:
                // With several samples the depths lie out of line, and the first one stands for
                // all of them.
                bits = inl ? v : u16(u32(at + 8));
                break;
            case 262:
                photometric = v;
                break;
            case 277:
                spp = v;
                break;
            case 278:
                d.rowsPerStrip = v;
                hasRps = true;
                break;
            case 284:
                planar = v;
                break;
            case 322:
                d.tileWidth = v;
                tiled = true;
                break;
            case 323:
                d.tileHeight = v;
                break;
            default:
                break;
        }
    }
    // Done after the loop because the height may come later than the rows per strip. With a height
    // of 10, both 0 and 0xFFFFFFFF become 10.
    if (hasRps && (d.rowsPerStrip == 0 || d.rowsPerStrip > static_cast<uint32_t>(d.height)))
        d.rowsPerStrip = static_cast<uint32_t>(d.height);
    if (tiled) d.rowsPerStrip = 0;
    if (planar == 2 && spp > 1) d.planar = 1;
    if (index != 1) d.index = index;
    switch (photometric) {
        case 0:
        case 1:
            // Grey without alpha gets depth 1 for one bit, and 34, 36 or 40 for 2, 4 or 8 bits.
            // 16-bit grey also gets 40 and is told apart by its colour space.
            d.depth = spp >= 2 ? 32 : bits == 1 ? 1 : bits == 2 ? 34 : bits == 4 ? 36 : 40;
            if (bits == 16) d.colorSpace = spp >= 2 ? FourCC("b32a") : FourCC("b16g");
            break;
        case 3:
            d.depth = static_cast<int16_t>(spp >= 2 ? 32 : bits);
            break;
        case 5:
            d.depth = 32;
            d.colorSpace = FourCC("cmyk");
            break;
        default:
            d.depth = spp >= 4 ? 32 : 24;
            if (bits == 16) d.colorSpace = spp >= 4 ? FourCC("b64a") : FourCC("b48r");
            break;
    }
    return d;
}

// The handle made here is temporary and is disposed of here. A failure to add the extension is
// reported but does not stop the test.
inline void AddExtension(ImageDescriptionHandle desc, OSType type, const Bytes& data) {
    Handle h = NewHandle(static_cast<Size>(data.size()));
    std::memcpy(*h, data.data(), data.size());
    EXPECT_EQ(kErrNone, AddImageDescriptionExtension(desc, h, type));
    DisposeHandle(h);
}

// Extension data is big-endian whatever the byte order of the TIFF file.
inline Bytes BE32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Fields of Description that hold their "absent" value add no extension. The caller must dispose
// of the returned handle, as Decode does.
inline ImageDescriptionHandle NewDescription(const Description& d) {
    ImageDescriptionFields f{};
    f.cType = kTIFFCodecSubType;
    f.width = d.width;
    f.height = d.height;
    f.depth = d.depth;
    f.clutID = -1;
    f.hRes = f.vRes = 0x00480000;
    f.frameCount = 1;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    if (d.colorSpace) AddExtension(desc, FourCC("cspc"), BE32(d.colorSpace));
    if (d.planar) AddExtension(desc, FourCC("plnr"), BE32(d.planar));
    if (d.tileWidth) {
        // One extension holds both numbers, the width first and then the height, 8 bytes in all.
        Bytes t = BE32(d.tileWidth);
        const Bytes h = BE32(d.tileHeight);
        t.insert(t.end(), h.begin(), h.end());
        AddExtension(desc, FourCC("tile"), t);
    }
    if (d.rowsPerStrip) AddExtension(desc, FourCC("strp"), BE32(d.rowsPerStrip));
    if (d.index >= 0) AddExtension(desc, FourCC("indx"), BE32(static_cast<uint32_t>(d.index)));
    return desc;
}

// The result is in bits: 34, 36 and 40 are grey formats of 2, 4 and 8 bits, and a 1-bit format
// gives 1. Decode relies on this when it works out the row length.
inline int PixelSizeOf(OSType format) {
    switch (format) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            return static_cast<int>(format);
        case 34:
            return 2;
        case 36:
            return 4;
        case 40:
            return 8;
        default:
            break;
    }
    if (format == FourCC("b16g")) return 16;
    if (format == FourCC("b48r")) return 48;
    if (format == FourCC("b64a")) return 64;
    return 32;  // 'cmyk', 'b32a'
}

// Opens a new decompressor for each call, so nothing carries over from one decode to the next.
inline DecodeResult Decode(const Bytes& file, const Description& d, const DecodeOptions& o) {
    DecodeResult r;
    ImageDescriptionHandle desc = NewDescription(d);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kTIFFCodecSubType, &ci));
    const int bits = PixelSizeOf(o.format);
    const int width = d.width + o.extraColumns, height = d.height + o.extraRows;
    // Rounded up to whole bytes: 17 pixels of 1 bit take 3 bytes.
    r.rowBytes = (width * bits + 7) / 8;
    r.pixels.assign(static_cast<size_t>(r.rowBytes) * height, o.fill);
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &r.caps;
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(r.pixels.data());
    p.dstPixMap.rowBytes = r.rowBytes;
    p.dstPixMap.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    p.dstPixMap.pixelSize = static_cast<int16_t>(bits);
    p.dstPixMap.pixelFormat = o.format;
    // Only the image's own size, even when the buffer is larger.
    p.dstRect = {0, 0, d.height, d.width};
    // Called before the data pointer and size are set, so at this point the codec has just the
    // description and the destination to go by.
    r.status = ImageCodecPreDecompress(ci, &p);
    // A copy, because the codec takes a pointer to non-const data.
    Bytes data = file;
    p.data = reinterpret_cast<Ptr>(data.data());
    p.bufferSize = o.noBufferSize || o.dataProc ? 0 : static_cast<int32_t>(data.size());
    if (o.dataProc) p.dataProcRecord = *o.dataProc;
    if (o.progress) p.progressProcRecord = *o.progress;
    const int band = o.bandHeight > 0 ? o.bandHeight : d.height;
    // A failed PreDecompress means no band is decoded, and a failed band ends the loop.
    for (int top = 0; r.status == kErrNone && top < d.height; top += band) {
        p.startLine = top;
        p.stopLine = std::min<int>(top + band, d.height);
        // A single band covering the image carries both the first and the last flag.
        p.conditionFlags = (top == 0 ? kCodecConditionFirstBand : 0) |
                           (p.stopLine == d.height ? kCodecConditionLastBand : 0);
        r.status = ImageCodecBandDecompress(ci, &p);
    }
    // The component is closed before the description it was given is disposed of.
    CloseComponent(ci);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return r;
}

inline std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/tiff/" + name;
}

}  // namespace tifftest
