/*
 * Converts Motion-JPEG samples of one or two fields between format A, a JPEG stream with markers
 * and stuffed scan data, and format B, which has neither and finds its parts by offsets in a
 * header. The measuring functions check a segment and return its length, or 0 to reject it. Going
 * from A to B, marker_detect first maps the field and the parts are then copied; going from B to
 * A, the header offsets are followed instead. Both directions write zeros for the header and patch
 * in offsets as positions become known. A caller must size the format A buffer with MaxAFromB.
 */
#include "compression/transcoders/mjpeg_format.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace mjpeg_transcode {

namespace {

constexpr uint32_t kMJPGTag = 0x6D6A7067;  // 'mjpg'

// The segment's length word when the whole segment lies inside `available` bytes, else 0.
size_t SegmentLength(const uint8_t* segment, size_t available) {
    if (available < 2) return 0;
    const size_t length = LoadBE16(segment);
    // The length counts its own two bytes but not the marker before it, so a value below 2 is
    // invalid and 0 is free to mean failure.
    return length >= 2 && length <= available ? length : 0;
}

}  // namespace

// The pointer stands on the length word, just after the marker code. Accepts 8-bit samples with
// one or three components, each taking three bytes after the first eight, so the length must be 11
// or 17.
size_t read_SOF(const uint8_t* s, size_t available) {
    const size_t length = SegmentLength(s, available);
    if (length < 8 || s[2] != 8) return 0;
    const size_t components = s[7];
    if ((components != 1 && components != 3) || length != 8 + 3 * components) return 0;
    for (size_t c = 0; c < components; ++c) {
        const uint8_t sampling = s[8 + 3 * c + 1];
        const uint8_t table = s[8 + 3 * c + 2];
        if (table > 3) return 0;
        // The high and low halves of the byte are the horizontal and vertical sampling factors,
        // and with three components each must be 1 or 2. With a single component the value is not
        // checked.
        if (components == 3 && sampling != 0x11 && sampling != 0x12 && sampling != 0x21 && sampling != 0x22)
            return 0;
    }
    return length;
}

// Accepts only a scan that covers all 64 coefficients in one pass: the three closing bytes must be
// 0, 63 and 0. The length must be 6 plus 2 per component, for example 12 for three, and this is
// tested before those bytes are read.
size_t read_SOS(const uint8_t* s, size_t available) {
    const size_t length = SegmentLength(s, available);
    if (length < 6) return 0;
    const size_t components = s[2];
    if (components < 1 || components > 4 || length != 6 + 2 * components) return 0;
    const uint8_t* tail = s + 3 + 2 * components;
    return tail[0] == 0 && tail[1] == 63 && tail[2] == 0 ? length : 0;
}

size_t getQTableSize(const uint8_t* s, size_t available) {
    const size_t length = SegmentLength(s, available);
    if (length < 2) return 0;
    size_t at = 2;
    while (at < length) {
        const uint8_t precision = s[at] >> 4, selector = s[at] & 15;
        if (precision > 1 || selector > 3) return 0;
        // A table is one selector byte and 64 values of one or two bytes. Two 8-bit tables give 2
        // + 65 + 65 = 132. A cut-off table carries the position past the length, and the equality
        // test after the loop then rejects it.
        at += precision ? 129 : 65;
    }
    return at == length ? length : 0;
}

size_t getHuffmanTableSize(const uint8_t* s, size_t available) {
    const size_t length = SegmentLength(s, available);
    if (length < 2) return 0;
    size_t at = 2;
    while (at < length) {
        const uint8_t kind = s[at];
        if (kind != 0x00 && kind != 0x01 && kind != 0x10 && kind != 0x11) return 0;
        // The kind byte and the 16 code counts must lie inside the segment before the counts are
        // read. Their sum is the number of symbol bytes that follow, so a table with 12 codes
        // takes 29 bytes and a segment holding it alone has length 31.
        if (length - at < 17) return 0;
        size_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += s[at + i];
        at += 17 + codes;
    }
    return at == length ? length : 0;
}

// Walks the markers up to the scan and records where each segment's length word lies, relative to
// p. Table segments may occur several times and are all kept in order, while a repeated frame or
// header replaces the earlier one. Success needs a scan and an 'mjpg' header; whether there was a
// frame is left for the caller to check.
bool marker_detect(const uint8_t* p, size_t size, FieldSegments* out) {
    *out = FieldSegments{};
    if (size > 0 && p[0] == 0xDA) return false;
    size_t i = 0;
    for (;;) {
        while (i < size && p[i] != 0xFF) ++i;
        while (i < size && p[i] == 0xFF) ++i;
        if (i >= size) return false;  // the field ended before its scan
        const uint8_t code = p[i++];
        const size_t available = size - i;
        // FF 00 is a stuffed data byte, which has no place before the scan.
        if (code == 0x00) return false;
        if (code == 0xC0) {
            const size_t length = read_SOF(p + i, available);
            if (!length) return false;
            out->frame = i;
            out->frameLength = length;
            i += length;
        } else if (code == 0xDB) {
            const size_t length = getQTableSize(p + i, available);
            if (!length) return false;
            out->quant.push_back({i, length});
            i += length;
        } else if (code == 0xC4) {
            const size_t length = getHuffmanTableSize(p + i, available);
            if (!length) return false;
            out->huffman.push_back({i, length});
            i += length;
        } else if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE || (code >= 0xF0 && code <= 0xFD)) {
            const size_t length = SegmentLength(p + i, available);
            if (!length) return false;
            // Other data may also use this application marker, so the payload must be long enough
            // for the header and carry the tag in its second word. Anything else is skipped by its
            // length.
            if (code == 0xE1 && length - 2 >= kHeaderSize && LoadBE32(p + i + 2 + 4) == kMJPGTag) {
                std::memcpy(out->header, p + i + 2, kHeaderSize);
                out->haveHeader = true;
            }
            i += length;
        } else if (code == 0xDD || code == 0xDC) {
            // Both of these segments consist of a two-byte length and a two-byte value, so a fixed
            // four bytes are stepped over.
            if (available < 4) return false;
            i += 4;
        } else if ((code >= 0xD0 && code <= 0xD9) || code == 0x01) {
            // no length
        } else if (code == 0xDA) {
            const size_t length = read_SOS(p + i, available);
            if (!length) return false;
            out->scan = i;
            out->scanLength = length;
            return out->haveHeader;
        } else {
            return false;  // other frame types, DE, DF, reserved codes
        }
    }
}

// Turns FF 00 back into FF and drops any other marker pair, restart markers and the end marker
// included. For example 12 FF 00 34 FF D9 becomes 12 FF 34. An FF at the very end is dropped as
// well.
void unstuffBytes(const uint8_t* src, size_t size, FieldWriter& out) {
    for (size_t i = 0; i < size && !out.Failed(); ++i) {
        if (src[i] != 0xFF) {
            out.Byte(src[i]);
            continue;
        }
        if (i + 1 < size && src[i + 1] == 0x00) out.Byte(0xFF);
        ++i;  // the byte after FF is consumed either way
    }
}

// The reverse step: 12 FF 34 becomes 12 FF 00 34, so a decoder does not take data for a marker.
// Input made up of FF bytes doubles in size, which is the case MaxAFromB allows for.
void stuffBytes(const uint8_t* src, size_t size, FieldWriter& out) {
    for (size_t i = 0; i < size && !out.Failed(); ++i) {
        out.Byte(src[i]);
        if (src[i] == 0xFF) out.Byte(0x00);
    }
}

namespace {

// One format A field at `field` (its bytes up to the sample's end) written as a format B field.
bool FieldAToB(const uint8_t* field, size_t available, FieldWriter& w, size_t* length, uint32_t* nextField) {
    FieldSegments s;
    if (!marker_detect(field, available, &s) || !s.frameLength || !s.scanLength) return false;
    const size_t origin = w.Position();
    // The header is written as zeros with just the tag filled in. Each offset is patched once its
    // part has been placed, and a kind of table that is absent keeps offset 0.
    w.Fill(0, 4);
    w.Bytes(s.header + 4, 4);  // 'mjpg'
    w.Fill(0, kHeaderSize - 8);
    // The tables of one kind as one segment: one length word, then every segment's tables in order.
    auto tables = [&](const std::vector<SegmentPlace>& parts, size_t word) -> bool {
        if (parts.empty()) return true;
        size_t length = 2;
        // Each segment gives up its own length word, and one new word covers them all. Two
        // quantization segments of 67 bytes each become one of 2 + 65 + 65 = 132. The sum must
        // still fit in 16 bits.
        for (const SegmentPlace& p : parts) length += p.length - 2;
        if (length > 0xFFFF) return false;
        w.Put32At(origin + word, static_cast<uint32_t>(w.Position() - origin));
        w.Byte(static_cast<uint8_t>(length >> 8));
        w.Byte(static_cast<uint8_t>(length));
        for (const SegmentPlace& p : parts) w.Bytes(field + p.at + 2, p.length - 2);
        return true;
    };
    auto segment = [&](size_t at, size_t len, size_t word) {
        w.Put32At(origin + word, static_cast<uint32_t>(w.Position() - origin));
        w.Bytes(field + at, len);
    };
    if (!tables(s.quant, kQuantTable) || !tables(s.huffman, kHuffmanTable)) return false;
    segment(s.frame, s.frameLength, kStartOfFrame);
    segment(s.scan, s.scanLength, kStartOfScan);
    w.PadTo16(origin, 0);
    const size_t dataOffset = w.Position() - origin;
    w.Put32At(origin + kEntropyData, static_cast<uint32_t>(dataOffset));
    // The scan data runs from the end of the scan segment to the field size the header gives, which must
    // lie inside what the sample holds.
    const size_t dataStart = s.scan + s.scanLength;
    const uint32_t fieldSize = LoadBE32(s.header + kFieldSize);
    // The lower bound keeps the subtraction in the next call from wrapping round, and the upper
    // one keeps the read inside the sample.
    if (fieldSize < dataStart || fieldSize > available) return false;
    unstuffBytes(field + dataStart, fieldSize - dataStart, w);
    if (w.Failed()) return false;
    *length = w.Position() - origin;
    // The sizes describe the field as written, not as read, since dropped markers and stuffing
    // change its length. The next-field offset is set as if another field followed, and
    // ConvertAToB clears it for the last one.
    w.Put32At(origin + kFieldSize, static_cast<uint32_t>(*length));
    w.Put32At(origin + kPaddedFieldSize, static_cast<uint32_t>(*length));
    w.Put32At(origin + kNextField, static_cast<uint32_t>(*length));
    *nextField = LoadBE32(s.header + kNextField);
    return !w.Failed();
}

// One format B field at `field` (its bytes up to the sample's end) written as a format A field.
bool FieldBToA(const uint8_t* field, size_t available, size_t trustedEnd, bool trust, bool last, FieldWriter& w,
               size_t* padded) {
    if (available < kHeaderSize || LoadBE32(field + 4) != kMJPGTag) return false;
    auto at = [&](size_t word) { return static_cast<size_t>(LoadBE32(field + word)); };
    // Offset 0 means the part is absent. An offset beyond the field or a part that fails its check
    // also gives 0, so a bad table is left out, while a bad frame or scan fails the field below.
    auto measured = [&](size_t offset, size_t (*measure)(const uint8_t*, size_t)) -> size_t {
        if (offset == 0 || offset >= available) return 0;
        return measure(field + offset, available - offset);
    };
    const size_t quant = at(kQuantTable), huffman = at(kHuffmanTable);
    const size_t frame = at(kStartOfFrame), scan = at(kStartOfScan);
    const size_t quantSize = measured(quant, getQTableSize);
    const size_t huffmanSize = measured(huffman, getHuffmanTableSize);
    const size_t frameSize = measured(frame, read_SOF);
    const size_t scanSize = measured(scan, read_SOS);
    if (!frameSize || !scanSize) return false;

    const size_t origin = w.Position();
    // Start of image, then the application marker with length 0x2A, which is 42: two length bytes
    // and the 40-byte header. It must stay in step with kHeaderSize.
    const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x2A};
    w.Bytes(start, sizeof start);
    w.Fill(0, 4);
    w.Bytes(field + 4, 4);  // 'mjpg'
    w.Fill(0, kHeaderSize - 8);
    // The header lies six bytes into the field, but the offsets stored in it are counted from the
    // field's start.
    const size_t header = origin + 6;
    auto table = [&](size_t from, size_t len, uint8_t code, size_t word) {
        if (!len) return;  // its offset stays 0
        // FF is legal fill before a marker, so the gap does not disturb a JPEG reader. In a first
        // field the header ends at 46, so the first table's marker lands at 48.
        w.PadTo16(origin, 0xFF);
        w.Put32At(header + word, static_cast<uint32_t>(w.Position() - origin));
        const uint8_t marker[] = {0xFF, code};
        w.Bytes(marker, 2);
        w.Bytes(field + from, len);
    };
    table(quant, quantSize, 0xDB, kQuantTable);
    table(huffman, huffmanSize, 0xC4, kHuffmanTable);
    auto segment = [&](size_t from, size_t len, uint8_t code, size_t word) {
        w.Put32At(header + word, static_cast<uint32_t>(w.Position() - origin));
        const uint8_t marker[] = {0xFF, code};
        w.Bytes(marker, 2);
        w.Bytes(field + from, len);
    };
    segment(frame, frameSize, 0xC0, kStartOfFrame);
    segment(scan, scanSize, 0xDA, kStartOfScan);
    w.Put32At(header + kEntropyData, static_cast<uint32_t>(w.Position() - origin));

    // The scan data: up to the field size, or with a trusted next-field offset up to the next field (the
    // sample's end for a second field; nothing for a single one); never past what the sample holds.
    const size_t dataOffset = at(kEntropyData);
    const size_t dataEnd = trust ? trustedEnd : at(kFieldSize);
    if (dataEnd > available) return false;
    if (dataOffset < dataEnd) stuffBytes(field + dataOffset, dataEnd - dataOffset, w);
    const uint8_t end[] = {0xFF, 0xD9};
    w.Bytes(end, 2);
    if (w.Failed()) return false;
    // The field size ends with the end marker, while the padded size runs on to the next multiple
    // of 16, where a following field begins.
    const size_t fieldSize = w.Position() - origin;
    w.PadTo16(origin, 0xFF);
    *padded = w.Position() - origin;
    w.Put32At(header + kFieldSize, static_cast<uint32_t>(fieldSize));
    w.Put32At(header + kPaddedFieldSize, static_cast<uint32_t>(*padded));
    w.Put32At(header + kNextField, last ? 0u : static_cast<uint32_t>(*padded));
    return !w.Failed();
}

}  // namespace

// Converts the first field, and a second one if the header names it. The output size stays 0
// unless everything succeeds, though the buffer may already have been written to.
int32_t ConvertAToB(const uint8_t* src, size_t size, uint8_t* out, size_t capacity, size_t* outSize) {
    *outSize = 0;
    FieldWriter w(out, capacity);
    size_t first = 0;
    uint32_t next = 0;
    if (!FieldAToB(src, size, w, &first, &next)) return kErrCodecBadData;
    size_t total = first;
    if (next != 0) {
        // The second field starts after the first one's bytes and inside the sample.
        FieldSegments s;
        // The first field is scanned again just to get its header back. The result needs no check
        // because the same scan has already succeeded inside FieldAToB.
        marker_detect(src, size, &s);
        if (next < LoadBE32(s.header + kFieldSize) || next >= size) return kErrCodecBadData;
        size_t second = 0;
        uint32_t ignored = 0;
        if (!FieldAToB(src + next, size - next, w, &second, &ignored)) return kErrCodecBadData;
        total += second;
        // The second field was written right after the first, so it starts at that length. It is
        // the last one, and whatever next-field offset its source held is ignored.
        w.Put32At(first + kNextField, 0);
    } else {
        w.Put32At(kNextField, 0);
    }
    if (w.Failed()) return kErrCodecBadData;
    *outSize = total;
    return kErrNone;
}

// Must be raised whenever FieldBToA writes more fixed bytes. Two fields of overhead are counted
// even for a single one, so 1000 bytes give 2000 + 2 x 101 = 2202.
size_t MaxAFromB(size_t size) {
    // Each field: SOI, APP1 and its header (46), padding before two tables (2 x 15), four marker codes (8),
    // EOI (2) and the final padding (15); the data at most doubles.
    return 2 * size + 2 * (46 + 30 + 8 + 2 + 15);
}

int32_t ConvertBToA(const uint8_t* src, size_t size, bool trust, uint8_t* out, size_t capacity, size_t* outSize) {
    *outSize = 0;
    if (size < kHeaderSize) return kErrCodecBadData;
    const uint32_t next = LoadBE32(src + kNextField);
    const bool single = next == 0;
    // A second field cannot begin inside the first one's header or at the sample's end. This also
    // keeps the pointer and the remaining size passed on below in range.
    if (!single && (next < kHeaderSize || next >= size)) return kErrCodecBadData;
    FieldWriter w(out, capacity);
    size_t padded = 0;
    if (!FieldBToA(src, size, next, trust, single, w, &padded)) return kErrCodecBadData;
    size_t total = padded;
    if (!single) {
        size_t second = 0;
        // The second field's own next-field offset plays no part here: what remains of the sample
        // is its limit, and it is written as the last field.
        if (!FieldBToA(src + next, size - next, size - next, trust, true, w, &second)) return kErrCodecBadData;
        total += second;
    }
    if (w.Failed()) return kErrCodecBadData;
    *outSize = total;
    return kErrNone;
}

}  // namespace mjpeg_transcode
