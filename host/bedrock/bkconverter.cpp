/*
 * Describes each encoding as a Codec and turns single code points into that encoding's bytes.
 * CodecFor fills in the kind, the byte order and a table pointer where one is needed;
 * EncodeCharacter and the two size functions then work from the kind. The single-byte tables are
 * built once and shared by all codecs that point into them. Encoding searches the same
 * byte-to-character tables that DecodeInto indexes, so the two directions agree.
 */
#include "host/bedrock/bkconverter.h"

#include <cstring>

#include "host/bedrock/bkencoding_tables.h"
#include "host/core/unicode.h"

namespace bedrock {

namespace {

struct SingleByteTables {
    uint16_t ascii[256], latin1[256], windowsLatin1[256], roman[256];
    SingleByteTables() {
        for (int b = 0; b < 256; ++b) {
            const uint16_t low = b < 0x80 ? static_cast<uint16_t>(b) : kNoCharacter;
            ascii[b] = low;
            latin1[b] = static_cast<uint16_t>(b);
            roman[b] = b < 0x80 ? low : kOrvaneRomanHigh[b - 0x80];
            if (b < 0x80 || b >= 0xA0) {
                windowsLatin1[b] = static_cast<uint16_t>(b);
            } else {
                // Entry 0 in the source table means the byte has no character. It is turned into
                // kNoCharacter, since otherwise the byte would decode as U+0000.
                const uint16_t u = kWindowsLatin1C1[b - 0x80];
                windowsLatin1[b] = u ? u : kNoCharacter;
            }
        }
    }
};

// A function-local static is built on the first call, once even with several threads, and lasts
// until exit, so the table pointers kept in a Codec stay valid.
const SingleByteTables& Singles() {
    static const SingleByteTables t;
    return t;
}

}  // namespace

bool HostIsBigEndian() {
    const uint16_t probe = 0x0102;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0x01;
}

bool CodecFor(BKStringEncoding e, Codec* out) {
    // Filled locally, so *out is left untouched when the encoding is not found.
    Codec c;
    switch (e) {
        case kBKStringEncodingASCII:
            c.single = Singles().ascii;
            break;
        case kBKStringEncodingISOLatin1:
            c.single = Singles().latin1;
            break;
        case kBKStringEncodingWindowsLatin1:
            c.single = Singles().windowsLatin1;
            break;
        case kBKStringEncodingOrvaneRoman:
            c.single = Singles().roman;
            break;
        case kBKStringEncodingUTF8:
            c.kind = CodecKind::kUTF8;
            break;
        case kBKStringEncodingUnicode:
        case kBKStringEncodingUTF16BE:
        case kBKStringEncodingUTF16LE:
            c.kind = CodecKind::kUTF16;
            c.generic = e == kBKStringEncodingUnicode;
            // A generic form is written in the machine's order. DecodeInto does not use this value
            // for generic text: it takes the order from its options or from a mark.
            c.bigEndian = e == kBKStringEncodingUTF16BE || (c.generic && HostIsBigEndian());
            break;
        case kBKStringEncodingUTF32:
        case kBKStringEncodingUTF32BE:
        case kBKStringEncodingUTF32LE:
            c.kind = CodecKind::kUTF32;
            c.generic = e == kBKStringEncodingUTF32;
            c.bigEndian = e == kBKStringEncodingUTF32BE || (c.generic && HostIsBigEndian());
            break;
        default:
            c.table = ScriptTable(e);
            if (!c.table) return false;
            c.kind = CodecKind::kDoubleByte;
            break;
    }
    *out = c;
    return true;
}

size_t EncodeCharacter(const Codec& c, uint32_t cp, uint8_t* out) {
    switch (c.kind) {
        case CodecKind::kSingleByte:
            if (cp < 0x100 && c.single[cp] == cp) {
                out[0] = static_cast<uint8_t>(cp);
                return 1;
            }
            // kNoCharacter marks the holes in the tables, so without this test U+FFFF would match
            // the first hole; in ASCII it would come out as byte 0x80.
            if (cp > 0xFFFF || cp == kNoCharacter) return 0;
            // Bytes below 0x80 map to themselves in all four tables, so only the upper half needs
            // searching. The lowest matching byte wins.
            for (int b = 0x80; b < 0x100; ++b) {
                if (c.single[b] == cp) {
                    out[0] = static_cast<uint8_t>(b);
                    return 1;
                }
            }
            return 0;
        case CodecKind::kUTF8:
            return VYPutUTF8(cp, reinterpret_cast<char*>(out));
        case CodecKind::kUTF16: {
            if (cp > 0x10FFFF) return 0;
            auto unit = [&](uint32_t u, uint8_t* o) {
                o[0] = static_cast<uint8_t>(c.bigEndian ? u >> 8 : u);
                o[1] = static_cast<uint8_t>(c.bigEndian ? u : u >> 8);
            };
            if (cp <= 0xFFFF) {
                unit(cp, out);
                return 2;
            }
            // U+1F600 less 0x10000 is 0xF600: its top bits, 0x3D, give the unit 0xD83D and its low
            // ten bits, 0x200, give 0xDE00.
            unit(0xD800 + ((cp - 0x10000) >> 10), out);
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF), out + 2);
            return 4;
        }
        case CodecKind::kUTF32:
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<uint8_t>(cp >> (c.bigEndian ? 24 - 8 * i : 8 * i));
            return 4;
        case CodecKind::kDoubleByte: {
            // The encode table uses 0 for no character, so U+0000 has to be answered before the
            // lookup.
            if (cp == 0) {
                out[0] = 0;
                return 1;
            }
            if (cp > 0xFFFF) return 0;
            const uint16_t code = c.table->encode[cp];
            if (code == 0) return 0;
            // The size of the code tells its length: 0x41 is one byte, while 0x82A0 is written as
            // 0x82, then 0xA0.
            if (code < 0x100) {
                out[0] = static_cast<uint8_t>(code);
                return 1;
            }
            out[0] = static_cast<uint8_t>(code >> 8);
            out[1] = static_cast<uint8_t>(code);
            return 2;
        }
    }
    return 0;
}

size_t MaxBytesPerCharacter(const Codec& c) {
    switch (c.kind) {
        case CodecKind::kSingleByte:
            return 1;
        case CodecKind::kDoubleByte:
            return 2;
        default:
            return 4;
    }
}

size_t MinBytesPerCharacter(const Codec& c) {
    switch (c.kind) {
        case CodecKind::kUTF16:
            return 2;
        case CodecKind::kUTF32:
            return 4;
        default:
            return 1;
    }
}

}  // namespace bedrock
