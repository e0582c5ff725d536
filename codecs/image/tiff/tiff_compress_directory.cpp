// The TIFF compressor's directories: the fields of IFD0 (and of the Exif, GPS and thumbnail directories)
// from the image, the settings and the metadata; their layout in the file; and the writer of the header,
// the directories with their values and the trailing thumbnail bytes.
#include <cstring>
#include <ctime>
#include <new>

#include "codecs/image/tiff/tiff_compress_routines.h"
#include "codecs/image/tiff/tiff_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace {

// A tag table row: the tag, its type (0: SHORT for a 2-byte item, LONG for a 4-byte one) and its count
// (0: any whole number of elements).
struct TagRule {
    // The tag is also the low half of the metadata item's type: Orientation, 274 or 0x0112, is
    // looked up as 0x74690112.
    uint16_t tag;
    uint16_t type;
    uint32_t count;
};
// TIFF numbers its field types from 1, so 0 is free to mean that the item's size decides.
constexpr uint16_t kShortOrLong = 0;

// Rows for IFD0. An item whose size does not fit its row is left out: 33550 takes three 8-byte
// doubles, so exactly 24 bytes. Item bytes are taken as big-endian, since StoreValue swaps them
// for a little-endian file.
constexpr TagRule sBinaryFields[] = {
    {33550, kTIFFDouble, 3}, {34264, kTIFFDouble, 16}, {33922, kTIFFDouble, 0}, {34735, kTIFFShort, 0},
    {34736, kTIFFDouble, 0}, {34737, kTIFFAscii, 0},   {33920, kTIFFDouble, 0}, {274, kTIFFShort, 1},
    {301, kTIFFShort, 0},    {318, kTIFFRational, 2},  {319, kTIFFRational, 6}, {342, kTIFFShort, 6},
    {532, kTIFFLong, 0},
};

// Row order does not matter, because NewField sorts by tag. Tag 36864, the Exif version, is not
// listed since AddMetadata writes it itself. Adding a row is enough to carry a further tag.
constexpr TagRule sExifFields[] = {
    {40960, kTIFFUndefined, 4}, {40961, kTIFFShort, 1},     {37121, kTIFFUndefined, 4},
    {37122, kTIFFRational, 1},  {40962, kShortOrLong, 1},   {40963, kShortOrLong, 1},
    {37500, kTIFFUndefined, 0}, {37510, kTIFFUndefined, 0}, {40964, kTIFFAscii, 13},
    {36867, kTIFFAscii, 20},    {36868, kTIFFAscii, 20},    {37520, kTIFFAscii, 0},
    {37521, kTIFFAscii, 0},     {37522, kTIFFAscii, 0},     {33434, kTIFFRational, 1},
    {33437, kTIFFRational, 1},  {34850, kTIFFShort, 1},     {34852, kTIFFAscii, 0},
    {34855, kTIFFShort, 0},     {37377, kTIFFSRational, 1}, {37378, kTIFFRational, 1},
    {37379, kTIFFSRational, 1}, {37380, kTIFFSRational, 1}, {37381, kTIFFRational, 1},
    {37382, kTIFFRational, 1},  {37383, kTIFFShort, 1},     {37384, kTIFFShort, 1},
    {37385, kTIFFShort, 1},     {37386, kTIFFRational, 1},  {41483, kTIFFRational, 1},
    {41486, kTIFFRational, 1},  {41487, kTIFFRational, 1},  {41488, kTIFFShort, 1},
    {41492, kTIFFShort, 1},     {41493, kTIFFRational, 1},  {41495, kTIFFShort, 1},
    {41728, kTIFFUndefined, 1}, {41729, kTIFFUndefined, 1}, {41985, kTIFFShort, 1},
    {41986, kTIFFShort, 1},     {41987, kTIFFShort, 1},     {41988, kTIFFRational, 1},
    {41989, kTIFFShort, 1},     {41990, kTIFFShort, 1},     {41991, kTIFFRational, 1},
    {41992, kTIFFShort, 1},     {41993, kTIFFShort, 1},     {41994, kTIFFShort, 1},
    {41996, kTIFFShort, 1},     {37396, kTIFFShort, 0},     {42016, kTIFFAscii, 33},
};

// GPS tags are numbered from 0 and make sense only inside their own directory, which is why they
// have a separate table and item prefix.
constexpr TagRule sGPSFields[] = {
    {0, kTIFFByte, 4},      {1, kTIFFAscii, 2},     {2, kTIFFRational, 3},  {3, kTIFFAscii, 2},
    {4, kTIFFRational, 3},  {5, kTIFFByte, 1},      {6, kTIFFRational, 1},  {7, kTIFFRational, 3},
    {8, kTIFFAscii, 0},     {9, kTIFFAscii, 2},     {10, kTIFFAscii, 2},    {11, kTIFFRational, 1},
    {12, kTIFFAscii, 2},    {13, kTIFFRational, 1}, {14, kTIFFAscii, 2},    {15, kTIFFRational, 1},
    {16, kTIFFAscii, 2},    {17, kTIFFRational, 1}, {18, kTIFFAscii, 0},    {19, kTIFFAscii, 2},
    {20, kTIFFRational, 3}, {21, kTIFFAscii, 2},    {22, kTIFFRational, 3}, {23, kTIFFAscii, 2},
    {24, kTIFFRational, 1}, {25, kTIFFAscii, 2},    {26, kTIFFRational, 1},
};

// Metadata texts and the ASCII tags they become.
struct TextRule {
    OSType type;
    uint16_t tag;
};
// These texts go through GetUserDataText and get a zero byte added, unlike the table items above,
// whose bytes are used as they are.
constexpr TextRule kTextTags[] = {
    {0xA96E616D, 269},    // (c)nam DocumentName
    {0xA9696E66, 270},    // (c)inf ImageDescription
    {0xA96D616B, 271},    // (c)mak Make
    {0xA96D6F64, 272},    // (c)mod Model
    {0xA9415254, 315},    // (c)ART Artist
    {0xA9637079, 33432},  // (c)cpy Copyright
};

// The prefixes fill the upper 16 bits and leave the lower 16 for the tag: Exif tag 36867 (0x9003)
// is item 0x65789003.
constexpr OSType kTagItemPrefix = 0x74690000;   // 't' 'i'
constexpr OSType kExifItemPrefix = 0x65780000;  // 'e' 'x'
constexpr OSType kGPSItemPrefix = 0x67700000;   // 'g' 'p'
constexpr OSType kAlphaModeItem = FourCC("almo");

// The first item of a type, or false when the list has none.
bool ItemOf(UserData ud, OSType type, std::vector<uint8_t>* out) {
    // A null list counts as a list without items, so callers need not test g->metadata first.
    if (!ud || CountUserDataType(ud, type) < 1) return false;
    Handle h = NewHandle(0);
    if (!h) return false;
    const bool ok = GetUserData(ud, h, type, 1) == kErrNone;
    // The bytes are copied out because the handle is disposed of before returning. On failure *out
    // is left as it was.
    if (ok) out->assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return ok;
}

// The type and count an item of the table row takes, or false when its size does not fit the row.
bool FitsRule(const TagRule& rule, size_t size, uint16_t* type, uint32_t* count) {
    uint16_t t = rule.type;
    // Exif tag 40962, for example, becomes SHORT for a 2-byte item and LONG for a 4-byte one;
    // other sizes are refused.
    if (t == kShortOrLong) {
        if (size == 2)
            t = kTIFFShort;
        else if (size == 4)
            t = kTIFFLong;
        else
            return false;
    }
    const uint32_t unit = TIFFValueSize(t);
    // An empty item is refused, so no field with count 0 comes from the tables.
    if (size == 0 || size > 0x7FFFFFFF) return false;
    if (rule.count == 0) {
        // The size must be a whole number of elements: for 33922, in 8-byte doubles, 48 bytes give
        // count 6 and 50 bytes are refused.
        if (size % unit != 0) return false;
        *count = static_cast<uint32_t>(size / unit);
    } else {
        if (size != uint64_t{rule.count} * unit) return false;
        *count = rule.count;
    }
    *type = t;
    // Both outputs are set on this path alone; after false the caller must not read them.
    return true;
}

// The value of a field with a tag table's item.
VYStatus AddTableItem(TIFFCompressorGlobals* g, TIFFDirectory* dir, const TagRule& rule,
                   const std::vector<uint8_t>& item) {
    uint16_t type = 0;
    uint32_t count = 0;
    if (!FitsRule(rule, item.size(), &type, &count)) return kErrNone;  // skipped without error
    return NewField(g, dir, rule.tag, type, count, item.data());
}

// Two BCD digits without a leading zero.
void AppendBCD(std::vector<uint8_t>* text, uint32_t byte) {
    // 0x10 gives "10", 0x07 gives "7" and 0x00 gives "0".
    const uint32_t high = byte >> 4 & 0xF, low = byte & 0xF;
    if (high) text->push_back(static_cast<uint8_t>('0' + high));
    text->push_back(static_cast<uint8_t>('0' + low));
}
void AppendText(std::vector<uint8_t>* text, const char* s) {
    // The closing zero byte is not copied; the text builders add one at the very end.
    text->insert(text->end(), s, s + std::strlen(s));
}

VYStatus NewDirectory(TIFFCompressorGlobals* g, TIFFDirectory** out) {
    auto* dir = new (std::nothrow) TIFFDirectory;
    if (!dir) return kErrMemFull;
    // Appending at the tail makes the chain the order of the directories in the file, which Layout
    // and WriteHeaderAndDirectories both follow. The chain owns the directory from here on, so a
    // later failure is cleaned up by DisposeDirectories.
    TIFFDirectory** link = &g->directoryChain;
    while (*link)
        link = &(*link)->chainLink;
    *link = dir;
    *out = dir;
    return kErrNone;
}

VYStatus NewShort(TIFFCompressorGlobals* g, TIFFDirectory* dir, uint16_t tag, uint32_t value) {
    // Field values are held big-endian whatever the file's byte order is; StoreValue swaps them on
    // the way out.
    uint8_t v[2];
    StoreBE16(v, static_cast<uint16_t>(value));
    return NewField(g, dir, tag, kTIFFShort, 1, v);
}
VYStatus NewLong(TIFFCompressorGlobals* g, TIFFDirectory* dir, uint16_t tag, uint32_t value) {
    uint8_t v[4];
    StoreBE32(v, value);
    return NewField(g, dir, tag, kTIFFLong, 1, v);
}
VYStatus NewRational(TIFFCompressorGlobals* g, TIFFDirectory* dir, uint16_t tag, uint32_t numerator,
                  uint32_t denominator) {
    uint8_t v[8];
    // A rational is two 4-byte numbers, numerator first.
    StoreBE32(v, numerator);
    StoreBE32(v + 4, denominator);
    return NewField(g, dir, tag, kTIFFRational, 1, v);
}
VYStatus NewAscii(TIFFCompressorGlobals* g, TIFFDirectory* dir, uint16_t tag, const std::vector<uint8_t>& text) {
    // The count of an ASCII field includes the zero byte, so the text must already end with one.
    return NewField(g, dir, tag, kTIFFAscii, static_cast<uint32_t>(text.size()), text.data());
}

// The current local time as "YYYY:MM:DD HH:MM:SS" and its zero byte.
std::vector<uint8_t> DateTimeText() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    // The remainders bound the width of the fields, as the copy below takes exactly 19 characters;
    // with the zero byte that makes the 20 bytes of a TIFF DateTime.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", (local.tm_year + 1900) % 10000,
                  (local.tm_mon + 1) % 100, local.tm_mday % 100, local.tm_hour % 100, local.tm_min % 100,
                  local.tm_sec % 100);
    std::vector<uint8_t> out(text, text + 19);
    out.push_back(0);
    return out;
}

// The pixel description of a depth code; false for a code the writer does not take.
bool DescribePixels(TIFFCompressorGlobals* g, uint32_t code) {
    // The globals are set after the switch, so an unknown code leaves the previous description
    // untouched.
    uint32_t bpp = 0, spp = 1, bps = 0, photometric = 0;
    switch (code) {
        case 1:
        case 33:
            bpp = bps = 1;
            photometric = kTIFFWhiteIsZero;
            break;
        case 2:
        case 4:
        case 8:
            bpp = bps = code;
            // The pixel values are palette indexes, and PrepareTIFF adds a ColorMap for this
            // photometric value.
            photometric = kTIFFPalette;
            break;
        case 34:
        case 36:
        case 40:
            // Grey codes are the bit depth plus 32, so 36 is 4 bits. WhiteIsZero states that pixel
            // value 0 is white, and no ColorMap is written.
            bpp = bps = code - 32;
            photometric = kTIFFWhiteIsZero;
            break;
        case 24:
            bpp = 24, spp = 3, bps = 8, photometric = kTIFFRGB;
            break;
        case 32:
            // The fourth sample is alpha, for which PrepareTIFF adds an ExtraSamples field.
            bpp = 32, spp = 4, bps = 8, photometric = kTIFFRGB;
            break;
        case kTIFFDepthB16G:
            // The deep formats have 16-bit samples, which PreparePixels leaves uncompressed.
            bpp = 16, spp = 1, bps = 16, photometric = kTIFFBlackIsZero;
            break;
        case kTIFFDepthB32A:
            // Two samples, grey and alpha, so this code also gets an ExtraSamples field.
            bpp = 32, spp = 2, bps = 16, photometric = kTIFFBlackIsZero;
            break;
        case kTIFFDepthB48R:
            bpp = 48, spp = 3, bps = 16, photometric = kTIFFRGB;
            break;
        case kTIFFDepthB64A:
            bpp = 64, spp = 4, bps = 16, photometric = kTIFFRGB;
            break;
        default:
            return false;
    }
    g->depthCode = code;
    g->bitsPerPixel = bpp;
    g->samplesPerPixel = spp;
    g->bitsPerSample = bps;
    g->photometric = photometric;
    return true;
}

// A buffer kept between images, reallocated when its size changes.
bool Reserve(uint8_t** buffer, uint32_t* size, uint32_t wanted) {
    // Images of equal row size share one buffer, whose old contents remain in it.
    if (*buffer && *size == wanted) return true;
    // The old block is released before the new one is requested, and its contents are not carried
    // over. If the request fails, the pointer is null and the size 0, so a later call tries again.
    DisposePtr(reinterpret_cast<Ptr>(*buffer));
    *buffer = reinterpret_cast<uint8_t*>(NewPtr(static_cast<Size>(wanted)));
    *size = *buffer ? wanted : 0;
    return *buffer != nullptr;
}

// Pixel description, strip geometry, compression, buffers and output mode of the image.
VYStatus PreparePixels(TIFFCompressorGlobals* g, const ImageDescriptionFields& f, uint32_t depthCode,
                    bool flushPresent, bool notLastBand) {
    if (!DescribePixels(g, depthCode)) return kErrCodecNothingToBlit;
    // Checked before the divisions below; a width of 0 would make rowBytes 0.
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    g->width = static_cast<uint32_t>(f.width);
    g->height = static_cast<uint32_t>(f.height);
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes.
    g->rowBytes = (g->bitsPerPixel * g->width + 7) / 8;
    // Strips hold about 8 KB of unpacked rows: 300-byte rows give 27 per strip. A 10000-byte row
    // gives 0, raised to 1 below, and a low image is cut to a single strip.
    g->rowsPerStrip = 8192 / g->rowBytes;
    if (g->rowsPerStrip == 0) g->rowsPerStrip = 1;
    if (g->rowsPerStrip > g->height) g->rowsPerStrip = g->height;
    // Rounded up so that a partial last strip counts: 100 rows at 27 per strip make 4.
    g->stripsPerImage = (g->height + g->rowsPerStrip - 1) / g->rowsPerStrip;
    if (g->compressionSetting != kTIFFCompressionNone && g->compressionSetting != kTIFFCompressionPackBits)
        return kErrParam;
    // Images with 16-bit samples are written uncompressed whatever the setting says. The setting
    // itself is kept, so the next 8-bit image uses it again.
    g->compression = g->bitsPerSample == 16 ? kTIFFCompressionNone : g->compressionSetting;
    if (!Reserve(&g->rowBuffer, &g->rowBufferSize, g->rowBytes + 4)) return kErrMemFull;
    if (g->compression == kTIFFCompressionPackBits) {
        const uint32_t base = g->rowBytes + 4;
        // PackBits adds at most one byte per 128 bytes of a row. For a 300-byte row that is 3, and
        // the buffer has 304 + 4 = 308 bytes.
        if (!Reserve(&g->packedBuffer, &g->packedBufferSize, base + base / 64)) return kErrMemFull;
    }
    // Without compression, strip offsets are plain arithmetic and the header can go first. Mode 1
    // reads the same rows twice and so needs the whole image in one band; mode 2 goes back to
    // write the header at the end.
    if (g->compression == kTIFFCompressionNone)
        g->outputMode = 0;
    else
        g->outputMode = flushPresent && !notLastBand ? 1 : 2;
    return kErrNone;
}

// The palette of the image description as ColorMap: all reds, all greens, all blues.
VYStatus AddColorMap(TIFFCompressorGlobals* g, ImageDescriptionHandle desc) {
    const uint32_t entries = 1u << g->bitsPerSample;
    // Starts as zeros, so entries without a colour in the table come out black. For 8 bits it has
    // 256 * 6 = 1536 bytes.
    std::vector<uint8_t> map(size_t{entries} * 6, 0);
    CTabHandle table = nullptr;
    if (GetImageDescriptionCTable(desc, &table) == kErrNone && table && *table) {
        // ctSize is the last index, one less than the number of colours.
        const int32_t have = (*table)->ctSize + 1;
        // The table may be longer or shorter than the map; the smaller count wins.
        for (int32_t i = 0; i < have && static_cast<uint32_t>(i) < entries; ++i) {
            const RGBColor& c = (*table)->ctTable[i].rgb;
            // With 4 bits and i = 3, red goes to byte 6, green to byte 38 and blue to byte 70.
            StoreBE16(&map[size_t{static_cast<uint32_t>(i)} * 2], c.red);
            StoreBE16(&map[(size_t{entries} + static_cast<uint32_t>(i)) * 2], c.green);
            StoreBE16(&map[(size_t{2} * entries + static_cast<uint32_t>(i)) * 2], c.blue);
        }
    }
    if (table) DisposeCTable(table);
    // Three values per entry, so the count is 768 for an 8-bit image.
    return NewField(g, g->mainDirectory, kTIFFTagColorMap, kTIFFShort, entries * 3, map.data());
}

VYStatus AddMetadata(TIFFCompressorGlobals* g, bool exifMode) {
    UserData ud = g->metadata;
    if (!ud) return kErrNone;
    TIFFDirectory* ifd0 = g->mainDirectory;
    for (const TextRule& rule : kTextTags) {
        Handle h = NewHandle(0);
        if (!h) return MemErrorOr(kErrMemFull);
        // A text that cannot be fetched is skipped, not reported; the other texts are still tried.
        if (GetUserDataText(ud, h, rule.type, 1, 0) == kErrNone) {
            std::vector<uint8_t> text(reinterpret_cast<uint8_t*>(*h),
                                      reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
            // The fetched text gets its closing zero byte here, and NewAscii counts it.
            text.push_back(0);
            if (VYStatus err = NewAscii(g, ifd0, rule.tag, text)) {
                DisposeHandle(h);
                return err;
            }
        }
        DisposeHandle(h);
    }
    for (const TagRule& rule : sBinaryFields) {
        if (rule.tag == kTIFFTagOrientation) continue;  // IFD0 has one Orientation, written below
        std::vector<uint8_t> item;
        // Items are optional, so a missing one is passed over.
        if (!ItemOf(ud, kTagItemPrefix | rule.tag, &item)) continue;
        if (VYStatus err = AddTableItem(g, ifd0, rule, item)) return err;
    }
    (void)exifMode;
    // The switch governs the Exif and GPS directories; the texts and IFD0 items above are written
    // regardless.
    if (!g->exifEnabled) return kErrNone;
    TIFFDirectory* exif = nullptr;
    for (const TagRule& rule : sExifFields) {
        std::vector<uint8_t> item;
        if (!ItemOf(ud, kExifItemPrefix | rule.tag, &item)) continue;
        uint16_t type = 0;
        uint32_t count = 0;
        // Tested before the directory is made, so metadata with nothing but ill-sized items
        // creates no empty Exif directory.
        if (!FitsRule(rule, item.size(), &type, &count)) continue;
        if (!exif) {
            // The pointer field is made with value 0, since the directory's offset is not known
            // before Layout. It must exist by then, because NewField refuses additions to a frozen
            // layout.
            if (VYStatus err = NewLong(g, ifd0, kTIFFTagExifIFD, 0)) return err;
            if (VYStatus err = NewDirectory(g, &exif)) return err;
            // Parent and tag tell Layout which field receives this directory's offset.
            exif->parent = ifd0;
            exif->parentTag = kTIFFTagExifIFD;
            // The version is four characters without a zero byte, hence type UNDEFINED and count
            // 4.
            if (VYStatus err = NewField(g, exif, 36864, kTIFFUndefined, 4, "0220")) return err;
        }
        if (VYStatus err = NewField(g, exif, rule.tag, type, count, item.data())) return err;
    }
    TIFFDirectory* gps = nullptr;
    for (const TagRule& rule : sGPSFields) {
        std::vector<uint8_t> item;
        if (!ItemOf(ud, kGPSItemPrefix | rule.tag, &item)) continue;
        uint16_t type = 0;
        uint32_t count = 0;
        if (!FitsRule(rule, item.size(), &type, &count)) continue;
        // As with Exif, the first fitting item creates the directory. Its pointer sits in IFD0,
        // beside the Exif pointer and not inside the Exif directory.
        if (!gps) {
            if (VYStatus err = NewLong(g, ifd0, kTIFFTagGPSIFD, 0)) return err;
            if (VYStatus err = NewDirectory(g, &gps)) return err;
            gps->parent = ifd0;
            gps->parentTag = kTIFFTagGPSIFD;
        }
        if (VYStatus err = NewField(g, gps, rule.tag, type, count, item.data())) return err;
    }
    return kErrNone;
}

// Orientation: the metadata's value when it holds a 2-byte one, else 1.
uint16_t OrientationOf(UserData ud) {
    std::vector<uint8_t> item;
    if (ItemOf(ud, kTagItemPrefix | kTIFFTagOrientation, &item) && item.size() == 2)
        return LoadBE16(item.data());
    return 1;
}

bool AssociatedAlpha(UserData ud) {
    std::vector<uint8_t> item;
    // A missing item or one of another size means false, which PrepareTIFF writes as ExtraSamples
    // 2, unassociated alpha.
    return ItemOf(ud, kAlphaModeItem, &item) && item.size() == 4 &&
           LoadBE32(item.data()) == kTIFFAssociatedAlphaMode;
}

VYStatus AddThumbnailDirectory(TIFFCompressorGlobals* g, Fixed hRes, Fixed vRes) {
    // One thumbnail at most is written: the uncompressed one wins, and the JPEG one also needs
    // exifEnabled.
    const bool plain = g->thumbnail != nullptr;
    const bool jpeg = !plain && g->exifEnabled && g->jpegThumbnail != nullptr;
    if (!plain && !jpeg) return kErrNone;
    TIFFDirectory* ifd1 = nullptr;
    if (VYStatus err = NewDirectory(g, &ifd1)) return err;
    // next is the link stored in the file, from IFD0 to IFD1; chainLink, set by NewDirectory, is
    // for ownership and writing order. Exif and GPS directories are in the chain but have no next.
    g->mainDirectory->next = ifd1;
    // Fixed is 16.16, so the raw value over 65536 is the resolution: 72 is 4718592 / 65536.
    const auto h = static_cast<uint32_t>(hRes), v = static_cast<uint32_t>(vRes);
    VYStatus err = kErrNone;
    if (plain) {
        const TIFFThumbnailInfo& t = g->thumbnailInfo;
        const uint8_t bits[6] = {0, 8, 0, 8, 0, 8};
        // Value 1 marks a reduced copy of another image in the file. The first error sticks in err
        // and the remaining fields are skipped.
        if (!err) err = NewLong(g, ifd1, kTIFFTagNewSubfileType, 1);
        if (!err) err = NewShort(g, ifd1, kTIFFTagImageWidth, t.width);
        if (!err) err = NewShort(g, ifd1, kTIFFTagImageLength, t.height);
        if (!err) err = NewField(g, ifd1, kTIFFTagBitsPerSample, kTIFFShort, 3, bits);
        if (!err) err = NewShort(g, ifd1, kTIFFTagCompression, kTIFFCompressionNone);
        if (!err) err = NewShort(g, ifd1, kTIFFTagPhotometric, kTIFFRGB);
        // Layout fills in the offset once it has placed the trailing bytes.
        if (!err) err = NewLong(g, ifd1, kTIFFTagStripOffsets, 0);
        if (!err) err = NewShort(g, ifd1, kTIFFTagSamplesPerPixel, 3);
        if (!err) err = NewLong(g, ifd1, kTIFFTagRowsPerStrip, t.height);
        // RowsPerStrip equals the height, so the thumbnail is one strip and its byte count the
        // whole image.
        if (!err) err = NewLong(g, ifd1, kTIFFTagStripByteCounts, t.height * t.rowBytes);
        if (!err) err = NewRational(g, ifd1, kTIFFTagXResolution, h, 65536);
        if (!err) err = NewRational(g, ifd1, kTIFFTagYResolution, v, 65536);
        if (!err) err = NewShort(g, ifd1, kTIFFTagPlanarConfiguration, 1);
        if (!err) err = NewShort(g, ifd1, kTIFFTagResolutionUnit, 2);
        // A second reference, not a copy: the handle still belongs to g->thumbnail, and
        // DisposeDirectories just clears this one.
        g->trailingData = g->thumbnail;
    } else {
        // Compression 6 is the JPEG scheme in which the two JPEGInterchangeFormat fields give the
        // place and length of the stream.
        if (!err) err = NewShort(g, ifd1, kTIFFTagCompression, 6);
        if (!err) err = NewRational(g, ifd1, kTIFFTagXResolution, h, 65536);
        if (!err) err = NewRational(g, ifd1, kTIFFTagYResolution, v, 65536);
        if (!err) err = NewShort(g, ifd1, kTIFFTagResolutionUnit, 2);
        // Set by Layout, like the strip offset of the uncompressed thumbnail.
        if (!err) err = NewLong(g, ifd1, kTIFFTagJPEGInterchangeFormat, 0);
        if (!err)
            err = NewLong(g, ifd1, kTIFFTagJPEGInterchangeFormatLength,
                          static_cast<uint32_t>(GetHandleSize(g->jpegThumbnail)));
        if (!err) err = NewShort(g, ifd1, kTIFFTagYCbCrPositioning, 1);
        g->trailingData = g->jpegThumbnail;
    }
    return err;
}

// Offsets of every directory and long value, the parents' pointers, then the trailing data.
VYStatus Layout(TIFFCompressorGlobals* g) {
    // The running offset has 64 bits, so that a sum past 2 GB is seen by the checks below and does
    // not wrap.
    uint64_t offset = kTIFFHeaderSize;
    for (TIFFDirectory* dir = g->directoryChain; dir; dir = dir->chainLink) {
        dir->entryCount = static_cast<uint16_t>(dir->entries.size());
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset: 10 entries
        // take 126 bytes, so one at offset 8 has its long values from 134 on.
        dir->size = kTIFFEntrySize * dir->entryCount + 6;
        dir->fileOffset = static_cast<uint32_t>(offset);
        offset += dir->size;
        for (TIFFField& f : dir->entries) {
            // Values of up to 4 bytes sit in the entry itself and need no room outside it.
            if (f.byteSize <= 4) continue;
            f.valueOffset = static_cast<uint32_t>(offset);
            // Rounded up to an even size so that the next item starts on a word boundary: 5 bytes
            // take 6. WriteHeaderAndDirectories must pad in the same way, or its position checks
            // fail.
            offset += (uint64_t{f.byteSize} + 1) & ~uint64_t{1};
        }
        if (offset > 0x7FFFFFFF) return kErrParam;
        if (dir->parent) {
            // Filling the pointer afterwards is possible because its size does not depend on its
            // value.
            TIFFField* pointer = FindField(dir->parent, dir->parentTag);
            if (pointer) SetFieldLong(pointer, 0, dir->fileOffset);
        }
    }
    // From here NewField refuses to add, since a new entry would shift the offsets just given out.
    // Values can still be changed through SetFieldLong.
    g->layoutFrozen = 1;
    g->layoutEnd = static_cast<uint32_t>(offset);
    g->trailingDataOffset = 0;
    if (g->trailingData) {
        // The thumbnail bytes follow the last directory, and the image strips follow them.
        g->trailingDataOffset = g->layoutEnd;
        const uint64_t end = offset + static_cast<uint64_t>(GetHandleSize(g->trailingData));
        if (end > 0x7FFFFFFF) return kErrParam;
        g->layoutEnd = static_cast<uint32_t>(end);
        for (TIFFDirectory* dir = g->directoryChain; dir; dir = dir->chainLink) {
            TIFFField* f = FindField(
                dir, g->trailingData == g->thumbnail ? kTIFFTagStripOffsets : kTIFFTagJPEGInterchangeFormat);
            // The main directory is left out because its StripOffsets belongs to the image, not to
            // the thumbnail.
            if (f && dir != g->mainDirectory) SetFieldLong(f, 0, g->trailingDataOffset);
        }
    }
    // The first strip starts right behind the directories and trailing data.
    g->stripCursor = g->layoutEnd;
    return kErrNone;
}

// A value element by element in the file's byte order.
void StoreValue(const TIFFField& f, bool bigEndian, uint8_t* out) {
    // The caller provides at least value.size() bytes. A short value is left-aligned in its entry,
    // with the zeros already there behind it.
    std::memcpy(out, f.value.data(), f.value.size());
    if (bigEndian) return;
    uint32_t unit = TIFFValueSize(f.type);
    // A rational is swapped as two 4-byte halves; swapping 8 bytes at once would exchange
    // numerator and denominator. Doubles are swapped whole.
    if (f.type == kTIFFRational || f.type == kTIFFSRational) unit = 4;
    if (unit == 1) return;
    for (size_t at = 0; at + unit <= f.value.size(); at += unit)
        for (uint32_t i = 0; i < unit / 2; ++i)
            std::swap(out[at + i], out[at + unit - 1 - i]);
}

}  // namespace

void SetFieldLong(TIFFField* field, uint32_t index, uint32_t value) {
    const uint32_t unit = TIFFValueSize(field->type);
    // An index past the end of the value is ignored. The field itself must not be null.
    if (size_t{index + 1} * unit > field->value.size()) return;
    // The stored size decides, so a SHORT field keeps just the low 16 bits of the value.
    if (unit == 2)
        StoreBE16(&field->value[size_t{index} * 2], static_cast<uint16_t>(value));
    else if (unit == 4)
        StoreBE32(&field->value[size_t{index} * 4], value);
}

TIFFField* FindField(TIFFDirectory* dir, uint16_t tag) {
    // The pointer is into the entries vector, so it holds only until the next NewField on the same
    // directory.
    for (TIFFField& f : dir->entries)
        if (f.tag == tag) return &f;
    return nullptr;
}

VYStatus NewField(TIFFCompressorGlobals* g, TIFFDirectory* dir, uint16_t tag, uint16_t type, uint32_t count,
               const void* data) {
    // Offsets are fixed once the layout is frozen, and a further field would make them wrong.
    if (g->layoutFrozen) return kErrParam;
    if (dir->entries.size() >= kTIFFMostEntries) return kErrParam;
    // Multiplied in 64 bits so that a large count cannot wrap past the limit below.
    const uint64_t size = uint64_t{count} * TIFFValueSize(type);
    if (size > 0x7FFFFFFF) return kErrParam;
    try {
        TIFFField f;
        f.tag = tag;
        f.type = type;
        f.count = count;
        f.byteSize = static_cast<uint32_t>(size);
        if (data)
            f.value.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        else
            f.value.assign(static_cast<size_t>(size), 0);
        // TIFF wants entries in ascending tag order, so the insertion point is searched from the
        // end. Adding 274 to 256, 257, 305 puts it before 305; an equal tag goes behind the one
        // already there.
        auto at = dir->entries.end();
        while (at != dir->entries.begin() && (at - 1)->tag > tag)
            --at;
        dir->entries.insert(at, std::move(f));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    dir->entryCount = static_cast<uint16_t>(dir->entries.size());
    return kErrNone;
}

void DisposeDirectories(TIFFCompressorGlobals* g) {
    for (TIFFDirectory* dir = g->directoryChain; dir;) {
        // The link is read before its directory is deleted.
        TIFFDirectory* next = dir->chainLink;
        delete dir;
        dir = next;
    }
    // These pointers refer into the chain just deleted and must not outlive it.
    g->directoryChain = g->firstDirectory = g->mainDirectory = nullptr;
    g->layoutFrozen = 0;
    // The reference is dropped without disposing of the handle, which the thumbnail fields still
    // own.
    g->trailingData = nullptr;
    g->trailingDataOffset = 0;
}

std::vector<uint8_t> TIFFSoftwareText() {
    std::vector<uint8_t> text;
    AppendText(&text, "Vistrel");
    SInt32 answer = 0;
    // If the version cannot be read, the text is the name alone.
    if (Gestalt(FourCC("vyim"), &answer) == kErrNone) {
        const auto v = static_cast<uint32_t>(answer);
        text.push_back(' ');
        AppendBCD(&text, v >> 24);
        text.push_back('.');
        text.push_back(static_cast<uint8_t>('0' + (v >> 20 & 0xF)));
        // A zero third digit is left out: 0x07608000 gives "7.6" and 0x07612005 gives "7.6.1d5".
        if (v >> 16 & 0xF) {
            text.push_back('.');
            text.push_back(static_cast<uint8_t>('0' + (v >> 16 & 0xF)));
        }
        // The second-lowest byte is the release stage. For 0x80 neither a letter nor the build
        // number is added.
        const uint32_t stage = v >> 8 & 0xFF;
        if (stage == 0x20) text.push_back('d');
        if (stage == 0x40) text.push_back('a');
        if (stage == 0x60) text.push_back('b');
        if (stage != 0x80) AppendBCD(&text, v & 0xFF);
    }
    text.push_back(0);
    return text;
}

std::vector<uint8_t> TIFFHostComputerText() {
    std::vector<uint8_t> text;
    AppendText(&text, "Orvanix");
    SInt32 answer = 0;
    if (Gestalt(FourCC("sysv"), &answer) == kErrNone) {
        // The low 16 bits are BCD: 0x1049 gives "10.4.9" and 0x1040 gives "10.4".
        const auto v = static_cast<uint32_t>(answer) & 0xFFFF;
        text.push_back(' ');
        AppendBCD(&text, v >> 8);
        text.push_back('.');
        text.push_back(static_cast<uint8_t>('0' + (v >> 4 & 0xF)));
        if (v & 0xF) {
            text.push_back('.');
            text.push_back(static_cast<uint8_t>('0' + (v & 0xF)));
        }
    }
    text.push_back(0);
    return text;
}

VYStatus getMaxTIFFDirectoryOverhead(TIFFCompressorGlobals* g, uint32_t* size) {
    // This is an upper estimate, not the exact size from Layout. TIFF_CBuildExifDirectory
    // allocates its output by it, so whatever PrepareTIFF adds in Exif mode has to fit.
    uint64_t total = kTIFFDirectoryOverheadBase;
    if (g->colorProfile) total += static_cast<uint64_t>(GetHandleSize(g->colorProfile));
    if (g->metadata) {
        uint64_t items = 0;
        // The walk over the item types starts from 0 and ends when 0 comes back.
        for (OSType type = GetNextUserDataType(g->metadata, 0); type;
             type = GetNextUserDataType(g->metadata, type))
            items += static_cast<uint64_t>(CountUserDataType(g->metadata, type));
        // 16 bytes per item leave room for its 12-byte entry, a closing zero byte and a padding
        // byte.
        total += 100 + uint64_t{g->metadataSize} + 16 * items;
    }
    // 200 bytes cover IFD1 beside the pixels: 14 entries make 14 * 12 + 6 = 174, the sample sizes
    // 6 and the two resolutions 16, in all 196. New fields there must be reflected here.
    if (g->thumbnail) total += 200 + static_cast<uint64_t>(GetHandleSize(g->thumbnail));
    if (g->jpegThumbnail) total += 200 + static_cast<uint64_t>(GetHandleSize(g->jpegThumbnail));
    if (total > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<uint32_t>(total);
    return kErrNone;
}

VYStatus PrepareTIFF(TIFFCompressorGlobals* g, ImageDescriptionHandle desc, uint32_t depthCode,
                  bool flushPresent, bool notLastBand, bool exifMode) {
    // A frozen layout means another image is still open; it must be finished or disposed of first.
    if (g->layoutFrozen) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    // Exif mode has no pixels, so the geometry, buffers and output mode are neither needed nor
    // changed.
    if (!exifMode)
        if (VYStatus err = PreparePixels(g, f, depthCode, flushPresent, notLastBand)) return err;
    TIFFDirectory* ifd0 = nullptr;
    if (VYStatus err = NewDirectory(g, &ifd0)) return err;
    // IFD0 is both the first directory in the file and the one that describes the image. Being
    // first in the chain, it is laid out right behind the header.
    g->mainDirectory = g->firstDirectory = ifd0;
    const auto hRes = static_cast<uint32_t>(f.hRes), vRes = static_cast<uint32_t>(f.vRes);
    VYStatus err = kErrNone;
    if (!exifMode) {
        std::vector<uint8_t> bits(size_t{g->samplesPerPixel} * 2);
        // The depth is repeated for each sample: 8-bit RGB gives 00 08 00 08 00 08.
        for (uint32_t i = 0; i < g->samplesPerPixel; ++i)
            StoreBE16(&bits[size_t{i} * 2], static_cast<uint16_t>(g->bitsPerSample));
        if (!err) err = NewShort(g, ifd0, kTIFFTagImageWidth, g->width);
        if (!err) err = NewShort(g, ifd0, kTIFFTagImageLength, g->height);
        if (!err) err = NewField(g, ifd0, kTIFFTagBitsPerSample, kTIFFShort, g->samplesPerPixel, bits.data());
        if (!err) err = NewShort(g, ifd0, kTIFFTagCompression, g->compression);
        if (!err) err = NewShort(g, ifd0, kTIFFTagPhotometric, g->photometric);
        // The number of strips is final here, so Layout can place the table before the values are
        // known. FillUncompressedStrips sets them in mode 0.
        if (!err) err = NewField(g, ifd0, kTIFFTagStripOffsets, kTIFFLong, g->stripsPerImage, nullptr);
        if (!err) err = NewShort(g, ifd0, kTIFFTagSamplesPerPixel, g->samplesPerPixel);
        if (!err) err = NewLong(g, ifd0, kTIFFTagRowsPerStrip, g->rowsPerStrip);
        if (!err) err = NewField(g, ifd0, kTIFFTagStripByteCounts, kTIFFLong, g->stripsPerImage, nullptr);
        if (!err) err = NewShort(g, ifd0, kTIFFTagPlanarConfiguration, 1);
        if (!err && g->photometric == kTIFFPalette) err = AddColorMap(g, desc);
        // Alpha beside the colour (or the grey) is an extra sample, unassociated unless the metadata says.
        const bool alpha = (g->samplesPerPixel == 4 && g->photometric == kTIFFRGB) ||
                           (g->samplesPerPixel == 2 && g->photometric == kTIFFBlackIsZero);
        if (!err && alpha)
            err = NewShort(g, ifd0, kTIFFTagExtraSamples, AssociatedAlpha(g->metadata) ? 1 : 2);
    } else {
        uint16_t positioning = 1;
        std::vector<uint8_t> item;
        // Only a 2-byte item with value 2 changes the default of 1.
        if (ItemOf(g->metadata, kTagItemPrefix | kTIFFTagYCbCrPositioning, &item) && item.size() == 2 &&
            LoadBE16(item.data()) == 2)
            positioning = 2;
        if (!err) err = NewShort(g, ifd0, kTIFFTagYCbCrPositioning, positioning);
    }
    if (!err) err = NewShort(g, ifd0, kTIFFTagOrientation, OrientationOf(g->metadata));
    // The description's resolution is 16.16 fixed point, so its raw bits over 65536 give the value
    // per inch, the unit set by ResolutionUnit 2.
    if (!err) err = NewRational(g, ifd0, kTIFFTagXResolution, hRes, 65536);
    if (!err) err = NewRational(g, ifd0, kTIFFTagYResolution, vRes, 65536);
    if (!err) err = NewShort(g, ifd0, kTIFFTagResolutionUnit, 2);
    if (!err) err = NewAscii(g, ifd0, kTIFFTagSoftware, TIFFSoftwareText());
    if (!err) err = NewAscii(g, ifd0, kTIFFTagDateTime, DateTimeText());
    if (!err) err = NewAscii(g, ifd0, kTIFFTagHostComputer, TIFFHostComputerText());
    if (!err && g->colorProfile) {
        Boolean suits = false;
        // A profile that does not suit the pixel format, or cannot be checked, is left out and the
        // image is still written.
        if (ICMCheckHuelinkProfileColorSpace(g->colorProfile, 0, exifMode ? 0 : g->depthCode, &suits) ==
                kErrNone &&
            suits) {
            // NewField allocates while copying from *g->colorProfile, so the handle is locked for
            // the call and its earlier state restored afterwards.
            const SInt8 state = HGetState(g->colorProfile);
            HLock(g->colorProfile);
            err = NewField(g, ifd0, 34675, kTIFFUndefined,
                           static_cast<uint32_t>(GetHandleSize(g->colorProfile)), *g->colorProfile);
            HSetState(g->colorProfile, state);
        }
    }
    // Exif and GPS directories are appended before IFD1, which gives the file order IFD0, Exif,
    // GPS, IFD1.
    if (!err) err = AddMetadata(g, exifMode);
    if (!err) err = AddThumbnailDirectory(g, f.hRes, f.vRes);
    // Layout comes last since it needs the complete set of fields. After an error the partial
    // chain stays, and the caller has to call DisposeDirectories.
    if (!err) err = Layout(g);
    return err;
}

VYStatus WriteHeaderAndDirectories(TIFFCompressorGlobals* g) {
    if (!g->layoutFrozen || !g->firstDirectory) return kErrParam;
    const bool be = g->bigEndian != 0;
    // Offsets count from the start of the file, so the output must stand at 0; mode 2 moves back
    // there first.
    if (g->output.position != 0) return kErrParam;
    uint8_t header[8];
    // Both bytes of either mark are the same, so the order used to store it does not matter; the
    // later numbers follow the mark.
    TIFFStore16(header, be ? kTIFFBigEndianMark : kTIFFLittleEndianMark, true);
    TIFFStore16(header + 2, kTIFFMagic, be);
    TIFFStore32(header + 4, g->firstDirectory->fileOffset, be);
    if (VYStatus err = OutputWrite(g, header, 8)) return err;
    std::vector<uint8_t> bytes;
    for (TIFFDirectory* dir = g->directoryChain; dir; dir = dir->chainLink) {
        // The output must stand where Layout placed the directory. A difference between the two
        // methods ends in an error here instead of a file with wrong offsets.
        if (g->output.position != dir->fileOffset) return kErrParam;
        try {
            // Zero filling also clears the unused bytes behind a value shorter than 4 bytes.
            bytes.assign(dir->size, 0);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        TIFFStore16(bytes.data(), dir->entryCount, be);
        uint8_t* e = bytes.data() + 2;
        for (const TIFFField& f : dir->entries) {
            TIFFStore16(e, f.tag, be);
            TIFFStore16(e + 2, f.type, be);
            TIFFStore32(e + 4, f.count, be);
            // The same limit as in Layout: up to 4 bytes go into the entry, longer values are
            // replaced by their offset.
            if (f.byteSize <= 4)
                StoreValue(f, be, e + 8);
            else
                TIFFStore32(e + 8, f.valueOffset, be);
            e += kTIFFEntrySize;
        }
        // 0 ends the list of directories. Exif and GPS directories get 0 too, as readers reach
        // them through their pointer fields in IFD0.
        TIFFStore32(e, dir->next ? dir->next->fileOffset : 0, be);
        if (VYStatus err = OutputWrite(g, bytes.data(), dir->size)) return err;
        for (const TIFFField& f : dir->entries) {
            // Long values follow their directory in entry order, the order in which Layout
            // assigned the offsets.
            if (f.byteSize <= 4) continue;
            if (g->output.position != f.valueOffset) return kErrParam;
            try {
                // An odd size gets one zero byte, matching the rounding in Layout.
                bytes.assign(f.byteSize + (f.byteSize & 1), 0);
            } catch (const std::bad_alloc&) {
                return kErrMemFull;
            }
            StoreValue(f, be, bytes.data());
            if (VYStatus err = OutputWrite(g, bytes.data(), static_cast<uint32_t>(bytes.size()))) return err;
        }
    }
    if (g->trailingData) {
        if (g->output.position != g->trailingDataOffset) return kErrParam;
        const SInt8 state = HGetState(g->trailingData);
        // Locked because OutputWrite gets the raw pointer; the former state is restored before the
        // error is looked at.
        HLock(g->trailingData);
        const VYStatus err =
            OutputWrite(g, *g->trailingData, static_cast<uint32_t>(GetHandleSize(g->trailingData)));
        HSetState(g->trailingData, state);
        if (err) return err;
    }
    // Strip offsets count from layoutEnd, so the header part has to end exactly there.
    if (g->output.position != g->layoutEnd) return kErrParam;
    return kErrNone;
}
