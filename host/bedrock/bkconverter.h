// Bedrock's text converter: every encoding the host's strings and text services read and write,
// taken one character at a time. Bedrock strings (bkstring.cpp) and the host's text encoding
// services (host/text/) both convert through here, so they agree byte for byte. Private to the host.
//
// The script encodings have these stand-ins, whose mappings come from ICU's converters (the
// tables are built from them once per process, the first time an encoding is used):
//
//   encoding   script                 stand-in     ICU converter
//   1          Japanese               Shift-JIS    ibm-943_P15A-2003 (the Windows code page 932 set)
//   2          traditional Chinese    Big5         windows-950-2000
//   3          Korean                 EUC-KR       ibm-970_P110_P110-2006_U2
//   25         simplified Chinese     GB 2312      ibm-1383_P110-1999 (EUC-CN)
//
// In all four, bytes 0x00-0x7F are ASCII (ICU's Japanese table swaps three control codes, which is
// undone). A character is one byte below 0x80 (and, in Shift-JIS, 0xA1-0xDF for half-width
// katakana) or a lead byte followed by a trail byte; every other byte is malformed.
//
// Malformed input is read as the C library's iconv reads it: an invalid sequence is one bad
// element at its first byte (code unit, for UTF-16 and UTF-32), after which reading resumes at the
// next byte (unit); a sequence cut short by the end of the text is one bad element for all its
// bytes. UTF-8 takes only the shortest forms of U+0000-U+10FFFF outside the surrogates; a lead
// byte of the old five- and six-byte forms (0xF5-0xFD), followed only by continuation bytes up to
// the end, also counts as a sequence cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "host/bedrock/bkstring.h"

namespace bedrock {

enum class CodecKind : uint8_t { kSingleByte, kUTF8, kUTF16, kUTF32, kDoubleByte };

struct DoubleByteTable;

// How one encoding is read and written.
struct Codec {
    CodecKind kind = CodecKind::kSingleByte;
    bool bigEndian = false;    // UTF-16 and UTF-32: the order of the units
    bool generic = false;      // UTF-16 and UTF-32 of no stated order: a byte-order mark may decide
    const uint16_t* single = nullptr;        // single-byte: 256 entries, kNoCharacter for none
    const DoubleByteTable* table = nullptr;  // double-byte
};

inline constexpr uint16_t kNoCharacter = 0xFFFF;

// The codec of an encoding; false when the converter does not have it.
bool CodecFor(BKStringEncoding encoding, Codec* out);

// The script encodings' tables (built on first use). lead[b] is 1 for a lead byte.
struct DoubleByteTable {
    uint16_t single[256];       // characters of one byte, kNoCharacter for none
    uint8_t lead[256];          // 1 for a lead byte
    const uint16_t* pairs[256]; // for a lead byte: 256 entries by trail byte, kNoCharacter for none
    const uint16_t* encode;     // 65536 entries by code unit: the byte (below 0x100) or lead << 8 |
                                // trail; 0 for none (U+0000 is byte 0, handled apart)
};
// Null when the encoding is not a script encoding of the converter.
const DoubleByteTable* ScriptTable(BKStringEncoding encoding);

// Where the character that byte `offset` of a script encoding's text belongs to starts, reading the
// text from its start: `offset` itself, or the lead byte before it.
inline size_t CharacterStart(const DoubleByteTable& t, const uint8_t* p, size_t offset) {
    size_t i = 0;
    while (i < offset) {
        const size_t next = t.lead[p[i]] ? i + 2 : i + 1;
        if (next > offset) return i;
        i = next;
    }
    return i;
}

// Where a byte-order mark at the start counts, and what order a generic form has without one.
struct DecodeOptions {
    bool consumeMark = false;  // a mark (EF BB BF for UTF-8) at the start is read and dropped
    bool markFreeBigEndian = true;  // generic UTF-16 and UTF-32 without a mark: big-endian, else
                                    // the machine's order
    bool replace = false;           // malformed input: '?' per bad element (else the decode stops)
    bool rawUTF16 = false;          // UTF-16 units are copied as they are, surrogates unchecked
};

struct DecodeResult {
    bool malformed = false;   // stopped at a bad element (without replace)
    bool stopped = false;     // the sink refused a character
    size_t replaced = 0;      // bad elements written as '?'
};


// The bytes of a code point in an encoding, into out[0..3]; 0 when the encoding has none for it (a
// surrogate code point has none anywhere, but UTF-16 writes it as its one unit).
size_t EncodeCharacter(const Codec& c, uint32_t codePoint, uint8_t* out);

// The most bytes one character takes in the encoding.
size_t MaxBytesPerCharacter(const Codec& c);
// The fewest bytes one character takes in the encoding.
size_t MinBytesPerCharacter(const Codec& c);

// The machine's order.
bool HostIsBigEndian();

template <class Sink>
[[gnu::always_inline]] inline DecodeResult DecodeInto(const Codec& c, const uint8_t* bytes, size_t n,
                                                      const DecodeOptions& o, Sink& sink) {
    DecodeResult r;
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + n;
    bool big = c.bigEndian;
    if (c.generic) big = o.markFreeBigEndian || HostIsBigEndian();
    if (o.consumeMark) {
        const size_t left = n;
        if (c.kind == CodecKind::kUTF8 && left >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            p += 3;
        } else if (c.generic && c.kind == CodecKind::kUTF16 && left >= 2) {
            if (p[0] == 0xFE && p[1] == 0xFF) {
                big = true;
                p += 2;
            } else if (p[0] == 0xFF && p[1] == 0xFE) {
                big = false;
                p += 2;
            }
        } else if (c.generic && c.kind == CodecKind::kUTF32 && left >= 4) {
            if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
                big = true;
                p += 4;
            } else if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
                big = false;
                p += 4;
            }
        }
    }
    // A bad element: '?' or the end of the decode. `cutShort`: it runs to the end of the text.
    auto bad = [&](bool cutShort) {
        if (!o.replace) {
            r.malformed = true;
            return false;
        }
        ++r.replaced;
        if (!sink(uint32_t{'?'})) {
            r.stopped = true;
            return false;
        }
        if (cutShort) p = end;
        return true;
    };
    auto put = [&](uint32_t cp) {
        if (sink(cp)) return true;
        r.stopped = true;
        return false;
    };
    switch (c.kind) {
        case CodecKind::kSingleByte:
            while (p < end) {
                const uint16_t u = c.single[*p];
                if (u == kNoCharacter) {
                    if (!bad(false)) return r;
                } else if (!put(u)) {
                    return r;
                }
                ++p;
            }
            return r;
        case CodecKind::kUTF8:
            while (p < end) {
                const uint8_t b = *p;
                if (b < 0x80) {
                    if (!put(b)) return r;
                    ++p;
                    continue;
                }
                size_t need = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : 0;
                if (need == 0) {
                    if (!bad(false)) return r;
                    ++p;
                    continue;
                }
                size_t k = 1;
                const size_t left = static_cast<size_t>(end - p);
                while (k < need && k < left && (p[k] & 0xC0) == 0x80)
                    ++k;
                if (k < need) {
                    if (!bad(k == left)) return r;
                    if (k != left) ++p;
                    continue;
                }
                uint32_t cp = b & (0x7F >> need);
                for (size_t i = 1; i < need; ++i)
                    cp = cp << 6 | (p[i] & 0x3F);
                static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
                if (need > 4 || cp < kLeast[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    if (!bad(false)) return r;
                    ++p;
                    continue;
                }
                if (!put(cp)) return r;
                p += need;
            }
            return r;
        case CodecKind::kUTF16: {
            // One loop per byte order, so the order is not asked at every unit.
            auto units = [&](auto order) {
                constexpr bool kBig = decltype(order)::value;
                auto unit = [](const uint8_t* q) -> uint32_t { return kBig ? (q[0] << 8 | q[1]) : (q[1] << 8 | q[0]); };
                while (p < end) {
                    const size_t left = static_cast<size_t>(end - p);
                    if (left < 2) {
                        bad(true);
                        return;
                    }
                    const uint32_t u = unit(p);
                    if (o.rawUTF16 || u < 0xD800 || u > 0xDFFF) {
                        if (!put(u)) return;
                        p += 2;
                        continue;
                    }
                    if (u >= 0xDC00) {  // a low surrogate alone
                        if (!bad(false)) return;
                        p += 2;
                        continue;
                    }
                    if (left < 4) {
                        bad(true);
                        return;
                    }
                    const uint32_t v = unit(p + 2);
                    if (v < 0xDC00 || v > 0xDFFF) {
                        if (!bad(false)) return;
                        p += 2;
                        continue;
                    }
                    if (!put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00))) return;
                    p += 4;
                }
            };
            if (big)
                units(std::true_type{});
            else
                units(std::false_type{});
            return r;
        }
        case CodecKind::kUTF32:
            while (p < end) {
                if (end - p < 4) {
                    bad(true);
                    return r;
                }
                const uint32_t u = big ? (uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                       : (uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]);
                if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
                    if (!bad(false)) return r;
                } else if (!put(u)) {
                    return r;
                }
                p += 4;
            }
            return r;
        case CodecKind::kDoubleByte: {
            const DoubleByteTable& t = *c.table;
            while (p < end) {
                const uint8_t b = *p;
                if (b < 0x80) {
                    if (!put(b)) return r;
                    ++p;
                    continue;
                }
                if (t.lead[b]) {
                    if (end - p < 2) {
                        bad(true);
                        return r;
                    }
                    const uint16_t u = t.pairs[b][p[1]];
                    if (u != kNoCharacter) {
                        if (!put(u)) return r;
                        p += 2;
                        continue;
                    }
                } else if (t.single[b] != kNoCharacter) {
                    if (!put(t.single[b])) return r;
                    ++p;
                    continue;
                }
                if (!bad(false)) return r;
                ++p;
            }
            return r;
        }
    }
    return r;
}

// Reads n bytes, handing each character to sink(codePoint) (true to go on). Never reads outside
// [bytes, bytes + n). The sink works on a copy of its own while the text is read (so that what it
// writes through a byte pointer cannot touch its own state), and is given back its state after.
template <class Sink>
DecodeResult Decode(const Codec& c, const uint8_t* bytes, size_t n, const DecodeOptions& o, Sink& sink) {
    Sink local(sink);
    const DecodeResult r = DecodeInto(c, bytes, n, o, local);
    sink = local;
    return r;
}

}  // namespace bedrock
