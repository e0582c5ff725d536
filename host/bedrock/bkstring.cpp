/*
 * Implements strings stored as UTF-16 code units, with their conversion, comparison, search and
 * editing, and the predefined character sets. References are checked with Cast before use, so a
 * null or wrong object gives a null, false or zero answer. Bytes come in through Decode and go out
 * one character at a time through EncodeCharacter, with CodecFor choosing the codec in both
 * directions. Lengths, ranges and limits count code units, not characters, so a range may cut a
 * surrogate pair in two. Edits first pass Mutable, and those that can lengthen the text also pass
 * FitsLimit; a refused edit leaves the string as it was.
 */
#include "host/bedrock/bkstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/bedrock/bkconverter.h"
#include "host/bedrock/bkstring_internal.h"
#include "host/core/status.h"
#include "host/core/unicode.h"

using bedrock::Cast;

namespace {

bool IsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The length is compared with what remains after the location, because adding the two could
// overflow. An empty range at the very end is inside: location 5, length 0 in a string of 5 units.
bool RangeInside(const std::u16string& s, BKRange r) {
    return r.location >= 0 && r.length >= 0 && static_cast<size_t>(r.location) <= s.size() &&
           static_cast<size_t>(r.length) <= s.size() - static_cast<size_t>(r.location);
}

// Characters above 0xFFFF become a surrogate pair. For 0x1F600 the offset is 0xF600: its upper
// bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
void AppendUnits(std::u16string* out, uint32_t cp) {
    if (cp <= 0xFFFF) {
        out->push_back(static_cast<char16_t>(cp));
    } else {
        out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
}

// Bytes of an encoding as UTF-16 units; false when they are not well formed or the encoding is
// not the converter's.
bool Decode(const UInt8* bytes, size_t n, BKStringEncoding e, bool external, std::u16string* out) {
    // On failure `out` may hold the part decoded so far, so callers pass a scratch string and drop
    // it.
    out->clear();
    bedrock::Codec codec;
    if (!bedrock::CodecFor(e, &codec)) return false;
    bedrock::DecodeOptions o;
    o.consumeMark = external;
    o.markFreeBigEndian = external;
    o.rawUTF16 = true;
    // Only an estimate to save reallocations: two bytes per unit for UTF-16, otherwise no more
    // than one unit per byte.
    out->reserve(codec.kind == bedrock::CodecKind::kUTF16 ? n / 2 : n);
    struct Append {
        std::u16string* out;
        bool operator()(uint32_t cp) {
            AppendUnits(out, cp);
            return true;
        }
    } append{out};
    const bedrock::DecodeResult r = bedrock::Decode(codec, bytes, n, o, append);
    return !r.malformed;
}

// The gate for every edit: null for a null reference, another type or an immutable string.
BKString* Mutable(BKMutableStringRef str) {
    BKString* s = Cast<BKString>(str);
    return (s && s->isMutable) ? s : nullptr;
}

// A maxLength of 0 means no limit.
bool FitsLimit(const BKString* s, size_t newLength) {
    return s->maxLength <= 0 || newLength <= static_cast<size_t>(s->maxLength);
}

// Simple one-to-one case folding, enough for file names and keys: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic capitals to their small letters.
char16_t FoldCase(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    // In this block capitals and small letters alternate. Capitals are even here and from 0x14A,
    // but odd from 0x139 to 0x148, so each range tests its own parity.
    if (c >= 0x100 && c <= 0x137 && !(c & 1)) return static_cast<char16_t>(c + 1);
    if (c >= 0x139 && c <= 0x148 && (c & 1)) return static_cast<char16_t>(c + 1);
    if (c >= 0x14A && c <= 0x177 && !(c & 1)) return static_cast<char16_t>(c + 1);
    if (c == 0x178) return 0xFF;
    if ((c == 0x179 || c == 0x17B || c == 0x17D)) return static_cast<char16_t>(c + 1);
    // 0x3A2 is an unassigned gap in the Greek capitals.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
    // These Cyrillic capitals lie 80 below their small letters, not 32: 0x401 folds to 0x451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

// Folding maps one unit to one unit, so a match has the length of the text sought whatever the
// options.
bool SameUnit(char16_t a, char16_t b, bool fold) {
    return a == b || (fold && FoldCase(a) == FoldCase(b));
}

bool IsWhitespace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
           c == 0xA0 || c == 0x2028 || c == 0x2029 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

}  // namespace

namespace bedrock {

BKStringRef MakeString(std::u16string chars) {
    return new (std::nothrow) BKString(std::move(chars));
}

}  // namespace bedrock

// --- Creation -----------------------------------------------------------------------------------------

BKTypeID BKStringGetTypeID() {
    return kBKStringTypeID;
}

// An external representation may begin with a byte order mark, which Decode is then told to
// consume. Malformed bytes fail the whole call; no partial string is made.
BKStringRef BKStringCreateWithBytes(BKAllocatorRef, const UInt8* bytes, BKIndex numBytes,
                                    BKStringEncoding encoding, Boolean isExternalRepresentation) {
    if (numBytes < 0 || (numBytes > 0 && !bytes)) return nullptr;
    std::u16string chars;
    if (!Decode(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation, &chars))
        return nullptr;
    return bedrock::MakeString(std::move(chars));
}

BKStringRef BKStringCreateWithCString(BKAllocatorRef alloc, const char* cString, BKStringEncoding encoding) {
    if (!cString) return nullptr;
    return BKStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cString),
                                   static_cast<BKIndex>(std::strlen(cString)), encoding, false);
}

BKStringRef BKStringCreateWithPascalString(BKAllocatorRef alloc, ConstStringPtr pString,
                                           BKStringEncoding encoding) {
    if (!pString) return nullptr;
    // The first byte is the length, 0 to 255, and the text follows without a terminator: 3, 'a',
    // 'b', 'c' gives "abc".
    return BKStringCreateWithBytes(alloc, pString + 1, pString[0], encoding, false);
}

// The units are taken as they are, so a lone surrogate can enter a string here.
BKStringRef BKStringCreateWithCharacters(BKAllocatorRef, const UniChar* chars, BKIndex numChars) {
    if (numChars < 0 || (numChars > 0 && !chars)) return nullptr;
    return bedrock::MakeString(
        std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(numChars)));
}

BKStringRef BKStringCreateWithSubstring(BKAllocatorRef, BKStringRef str, BKRange range) {
    const BKString* s = Cast<BKString>(str);
    if (!s || !RangeInside(s->chars, range)) return nullptr;
    return bedrock::MakeString(
        s->chars.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length)));
}

// The caller owns one reference either way. A mutable source is duplicated, so that later edits to
// it don't show in the copy.
BKStringRef BKStringCreateCopy(BKAllocatorRef, BKStringRef str) {
    const BKString* s = Cast<BKString>(str);
    if (!s) return nullptr;
    if (!s->isMutable) return static_cast<BKStringRef>(BKRetain(s));  // immutable: the same object serves
    return bedrock::MakeString(s->chars);
}

BKMutableStringRef BKStringCreateMutable(BKAllocatorRef, BKIndex maxLength) {
    if (maxLength < 0) return nullptr;
    return new (std::nothrow) BKString(std::u16string(), true, maxLength);
}

BKMutableStringRef BKStringCreateMutableCopy(BKAllocatorRef, BKIndex maxLength, BKStringRef str) {
    const BKString* s = Cast<BKString>(str);
    // Text longer than the limit is refused, not cut.
    if (!s || maxLength < 0 || (maxLength > 0 && s->chars.size() > static_cast<size_t>(maxLength)))
        return nullptr;
    return new (std::nothrow) BKString(s->chars, true, maxLength);
}

BKStringRef BKStringCreateWithFormat(BKAllocatorRef alloc, BKTypeRef formatOptions, BKStringRef format, ...) {
    va_list arguments;
    va_start(arguments, format);
    BKStringRef result = BKStringCreateWithFormatAndArguments(alloc, formatOptions, format, arguments);
    va_end(arguments);
    return result;
}

// Supports %%, %@ (strings only), %s, %d, %i and %u, the last three also with one `l`. Anything
// else, widths and flags included, fails the whole call: in "%5d" the '5' already reaches the
// default case. The format options are ignored. The arguments must match the conversions in type
// and order, since nothing here can check them.
BKStringRef BKStringCreateWithFormatAndArguments(BKAllocatorRef, BKTypeRef, BKStringRef format,
                                                 va_list arguments) {
    const BKString* f = Cast<BKString>(format);
    if (!f) return nullptr;
    va_list args;
    // Reading from a copy leaves the caller's list where it was.
    va_copy(args, arguments);
    std::u16string out;
    bool ok = true;
    const std::u16string& in = f->chars;
    for (size_t i = 0; ok && i < in.size(); ++i) {
        if (in[i] != u'%') {
            out.push_back(in[i]);
            continue;
        }
        // A format that ends in a lone '%' is an error.
        if (++i >= in.size()) {
            ok = false;
            break;
        }
        bool isLong = false;
        if (in[i] == u'l') {
            isLong = true;
            if (++i >= in.size()) {
                ok = false;
                break;
            }
        }
        const char16_t c = in[i];
        // `l` is accepted only before the integer conversions.
        if (isLong && c != u'd' && c != u'i' && c != u'u') {
            ok = false;
            break;
        }
        switch (c) {
            case u'%':
                out.push_back(u'%');
                break;
            case u'@': {
                const BKString* s = Cast<BKString>(static_cast<BKTypeRef>(va_arg(args, const void*)));
                // A null argument or an object that is not a string fails the call.
                if (!s) ok = false;
                else out += s->chars;
                break;
            }
            case u's': {
                const char* text = va_arg(args, const char*);
                std::u16string chars;
                // C strings in the arguments are read as kBKStringEncodingOrvaneRoman, whatever
                // the host's locale.
                if (!text || !Decode(reinterpret_cast<const UInt8*>(text), std::strlen(text),
                                     kBKStringEncodingOrvaneRoman, false, &chars))
                    ok = false;
                else out += chars;
                break;
            }
            case u'd':
            case u'i':
            case u'u': {
                char digits[32];
                if (c == u'u') {
                    // The `l` decides which type is read from the list; the value is then widened
                    // so that one print format serves both.
                    const unsigned long v = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                    std::snprintf(digits, sizeof digits, "%lu", v);
                } else {
                    const long v = isLong ? va_arg(args, long) : va_arg(args, int);
                    std::snprintf(digits, sizeof digits, "%ld", v);
                }
                for (const char* d = digits; *d; ++d)
                    out.push_back(static_cast<char16_t>(*d));
                break;
            }
            default:
                ok = false;
                break;
        }
    }
    va_end(args);
    // Errors only leave the loop, so that va_end above runs on every path.
    if (!ok) return nullptr;
    return bedrock::MakeString(std::move(out));
}

// --- Access and conversion ----------------------------------------------------------------------------

BKIndex BKStringGetLength(BKStringRef str) {
    const BKString* s = Cast<BKString>(str);
    return s ? static_cast<BKIndex>(s->chars.size()) : 0;
}

// Zero answers a bad index, but it can also be a real unit of the string; check the length to tell
// them apart.
UniChar BKStringGetCharacterAtIndex(BKStringRef str, BKIndex index) {
    const BKString* s = Cast<BKString>(str);
    if (!s || index < 0 || static_cast<size_t>(index) >= s->chars.size()) return 0;
    return s->chars[static_cast<size_t>(index)];
}

Boolean BKStringGetCharacters(BKStringRef str, BKRange range, UniChar* buffer) {
    const BKString* s = Cast<BKString>(str);
    if (!s || !RangeInside(s->chars, range) || (range.length > 0 && !buffer)) return false;
    std::copy_n(s->chars.data() + range.location, range.length, reinterpret_cast<char16_t*>(buffer));
    return true;
}

// Points into the string itself, so it holds only until the string is changed or freed.
const UniChar* BKStringGetCharactersPtr(BKStringRef str) {
    const BKString* s = Cast<BKString>(str);
    return s ? reinterpret_cast<const UniChar*>(s->chars.data()) : nullptr;
}

Boolean BKStringIsEncodingAvailable(BKStringEncoding e) {
    bedrock::Codec codec;
    return bedrock::CodecFor(e, &codec);
}

// An upper bound for sizing buffers. In UTF-8 one unit needs at most 3 bytes, and a pair needs 4
// for its two units, which stays under 2 * 3.
BKIndex BKStringGetMaximumSizeForEncoding(BKIndex length, BKStringEncoding encoding) {
    bedrock::Codec codec;
    if (length < 0 || !bedrock::CodecFor(encoding, &codec)) return kBKNotFound;
    // Per UTF-16 unit: a surrogate pair is two units and one character of at most four bytes.
    BKIndex per = 1;
    switch (codec.kind) {
        case bedrock::CodecKind::kSingleByte:
            per = 1;
            break;
        case bedrock::CodecKind::kUTF8:
            per = 3;
            break;
        case bedrock::CodecKind::kUTF16:
        case bedrock::CodecKind::kDoubleByte:
            per = 2;
            break;
        case bedrock::CodecKind::kUTF32:
            per = 4;
            break;
    }
    // Tested by division, as the product itself could overflow.
    if (length > INTPTR_MAX / per) return kBKNotFound;
    return length * per;
}

// Returns the number of UTF-16 units converted and puts the bytes written in usedBufLen. A null
// buffer only measures. For "A", U+1F600, "B" (4 units) in UTF-8, measuring gives 4 units and 6
// bytes; a 3-byte buffer gives 1 unit and 1 byte, because a character is never split.
BKIndex BKStringGetBytes(BKStringRef str, BKRange range, BKStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, BKIndex maxBufLen,
                         BKIndex* usedBufLen) {
    if (usedBufLen) *usedBufLen = 0;
    const BKString* s = Cast<BKString>(str);
    bedrock::Codec codec;
    if (!s || !RangeInside(s->chars, range) || !bedrock::CodecFor(encoding, &codec)) return 0;
    const size_t limit = buffer ? static_cast<size_t>(std::max<BKIndex>(maxBufLen, 0)) : SIZE_MAX;
    size_t used = 0;
    auto put = [&](const uint8_t* bytes, size_t n) {
        // `used` never exceeds `limit`, so the subtraction cannot wrap.
        if (n > limit - used) return false;
        if (buffer) std::memcpy(buffer + used, bytes, n);
        used += n;
        return true;
    };
    const bool unicode = codec.kind == bedrock::CodecKind::kUTF16 || codec.kind == bedrock::CodecKind::kUTF32;
    // External output in an encoding that names no byte order is written big-endian, after a byte
    // order mark unless the range is empty. The mark counts in usedBufLen but not in the returned
    // units.
    if (codec.generic && isExternalRepresentation) codec.bigEndian = true;
    size_t i = static_cast<size_t>(range.location);
    const size_t end = i + static_cast<size_t>(range.length);
    if (unicode && codec.generic && isExternalRepresentation && range.length > 0) {
        uint8_t mark[4];
        const size_t n = bedrock::EncodeCharacter(codec, 0xFEFF, mark);
        if (!put(mark, n)) return 0;
    }
    while (i < end) {
        uint8_t out[4];
        size_t units = 1;
        uint32_t cp = s->chars[i];
        // The second half must lie inside the range too; a range that ends between the halves
        // leaves a lone surrogate.
        if (IsHighSurrogate(cp) && i + 1 < end && IsLowSurrogate(s->chars[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s->chars[i + 1] - 0xDC00);
            units = 2;
        }
        size_t n = bedrock::EncodeCharacter(codec, cp, out);  // 0 for a lone surrogate but in UTF-16
        if (n == 0) {
            // Without a loss byte the conversion stops at the first character the encoding lacks,
            // and the return value tells where. With one, a whole character, even a pair, becomes
            // that single byte.
            if (!lossByte) break;
            out[0] = lossByte;
            n = 1;
        }
        if (!put(out, n)) break;
        i += units;
    }
    if (usedBufLen) *usedBufLen = static_cast<BKIndex>(used);
    return static_cast<BKIndex>(i - static_cast<size_t>(range.location));
}

// All or nothing: the buffer must hold the whole text and its terminator. "abcd" in a single-byte
// encoding needs 5 bytes; with 4, only 3 units convert, the buffer is emptied and the answer is
// false.
Boolean BKStringGetCString(BKStringRef str, char* buffer, BKIndex bufferSize, BKStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    // Failures from here on leave an empty C string in the buffer.
    buffer[0] = 0;
    const BKIndex length = BKStringGetLength(str);
    bedrock::Codec codec;
    // UTF-16 and UTF-32 are refused because their characters contain zero bytes, which would end a
    // C string early.
    if (!Cast<BKString>(str) || !bedrock::CodecFor(encoding, &codec) ||
        codec.kind == bedrock::CodecKind::kUTF16 || codec.kind == bedrock::CodecKind::kUTF32)
        return false;
    BKIndex used = 0;
    // The loss byte is 0, so a character the encoding lacks shortens the count and fails the call.
    const BKIndex converted = BKStringGetBytes(str, BKRangeMake(0, length), encoding, 0, false,
                                               reinterpret_cast<UInt8*>(buffer), bufferSize - 1, &used);
    if (converted != length) {
        buffer[0] = 0;
        return false;
    }
    buffer[used] = 0;
    return true;
}

// --- Comparison and search ----------------------------------------------------------------------------

BKComparisonResult BKStringCompare(BKStringRef a, BKStringRef b, BKOptionFlags options) {
    const BKString* x = Cast<BKString>(a);
    const BKString* y = Cast<BKString>(b);
    if (!x || !y) return x ? kBKCompareGreaterThan : (y ? kBKCompareLessThan : kBKCompareEqualTo);
    const bool fold = options & kBKCompareCaseInsensitive;
    const size_t n = std::min(x->chars.size(), y->chars.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t p = x->chars[i], q = y->chars[i];
        if (fold) {
            p = FoldCase(p);
            q = FoldCase(q);
        }
        if (p != q) return p < q ? kBKCompareLessThan : kBKCompareGreaterThan;
    }
    if (x->chars.size() == y->chars.size()) return kBKCompareEqualTo;
    return x->chars.size() < y->chars.size() ? kBKCompareLessThan : kBKCompareGreaterThan;
}

// Searches for the whole of `find` within the range. In "banana", "ana" has possible starts 0 to
// 3: forwards it is found at 1, backwards at 3. An empty `find` never matches, and `result` is
// written only on success.
Boolean BKStringFindWithOptions(BKStringRef str, BKStringRef find, BKRange range, BKOptionFlags options,
                                BKRange* result) {
    const BKString* s = Cast<BKString>(str);
    const BKString* f = Cast<BKString>(find);
    if (!s || !f || !RangeInside(s->chars, range) || f->chars.empty()) return false;
    const size_t n = f->chars.size();
    // Must come before `last` is computed, which would wrap for a text longer than the range.
    if (n > static_cast<size_t>(range.length)) return false;
    const bool fold = options & kBKCompareCaseInsensitive;
    const bool backwards = options & kBKCompareBackwards;
    const bool anchored = options & kBKCompareAnchored;
    const size_t first = static_cast<size_t>(range.location);
    const size_t last = first + static_cast<size_t>(range.length) - n;  // last start that fits
    auto matchesAt = [&](size_t at) {
        for (size_t k = 0; k < n; ++k)
            if (!SameUnit(s->chars[at + k], f->chars[k], fold)) return false;
        return true;
    };
    for (size_t step = 0; step <= last - first; ++step) {
        const size_t at = backwards ? last - step : first + step;
        if (matchesAt(at)) {
            if (result) *result = BKRangeMake(static_cast<BKIndex>(at), static_cast<BKIndex>(n));
            return true;
        }
        // An anchored search tries a single start: the range's first position, or the last that
        // fits when going backwards.
        if (anchored) break;
    }
    return false;
}

Boolean BKStringHasPrefix(BKStringRef str, BKStringRef prefix) {
    return BKStringFindWithOptions(str, prefix, BKRangeMake(0, BKStringGetLength(str)), kBKCompareAnchored,
                                   nullptr);
}

// Backwards and anchored together test only the last start that fits: for ".png" in "photo.png",
// position 9 - 4 = 5.
Boolean BKStringHasSuffix(BKStringRef str, BKStringRef suffix) {
    return BKStringFindWithOptions(str, suffix, BKRangeMake(0, BKStringGetLength(str)),
                                   kBKCompareAnchored | kBKCompareBackwards, nullptr);
}

// --- Changes ------------------------------------------------------------------------------------------

Boolean BKStringAppendCharacters(BKMutableStringRef str, const UniChar* chars, BKIndex numChars) {
    BKString* s = Mutable(str);
    // The sign is tested before the sum is formed. Text that would pass the limit is refused
    // whole: a string of 3 units with limit 5 doesn't take 3 more.
    if (!s || numChars < 0 || (numChars > 0 && !chars) || !FitsLimit(s, s->chars.size() + numChars))
        return false;
    s->chars.append(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(numChars));
    return true;
}

Boolean BKStringAppend(BKMutableStringRef str, BKStringRef appended) {
    const BKString* a = Cast<BKString>(appended);
    if (!a) return false;
    const std::u16string copy = a->chars;  // the string may be appended to itself
    return BKStringAppendCharacters(str, reinterpret_cast<const UniChar*>(copy.data()),
                                    static_cast<BKIndex>(copy.size()));
}

Boolean BKStringAppendCString(BKMutableStringRef str, const char* cString, BKStringEncoding encoding) {
    // Tested first to spare the decoding. The limit is applied later to the decoded units, not to
    // the bytes given.
    if (!Mutable(str) || !cString) return false;
    std::u16string chars;
    if (!Decode(reinterpret_cast<const UInt8*>(cString), std::strlen(cString), encoding, false, &chars))
        return false;
    return BKStringAppendCharacters(str, reinterpret_cast<const UniChar*>(chars.data()),
                                    static_cast<BKIndex>(chars.size()));
}

Boolean BKStringReplace(BKMutableStringRef str, BKRange range, BKStringRef replacement) {
    BKString* s = Mutable(str);
    const BKString* r = Cast<BKString>(replacement);
    if (!s || !r || !RangeInside(s->chars, range)) return false;
    // The removed part is subtracted first, which cannot wrap because the range is inside. With 10
    // units and limit 12, replacing 3 by 5 gives 12 and passes.
    if (!FitsLimit(s, s->chars.size() - static_cast<size_t>(range.length) + r->chars.size())) return false;
    // The replacement may be the string being changed.
    const std::u16string copy = r->chars;
    s->chars.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), copy);
    return true;
}

// Needs no limit check, as the string can only shrink.
Boolean BKStringDelete(BKMutableStringRef str, BKRange range) {
    BKString* s = Mutable(str);
    if (!s || !RangeInside(s->chars, range)) return false;
    s->chars.erase(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
    return true;
}

void BKStringTrimWhitespace(BKMutableStringRef str) {
    BKString* s = Mutable(str);
    if (!s) return;
    // `b` and `e` bound the part kept, with `e` exclusive. For two spaces, "hi" and one space they
    // end at 2 and 4. If everything is whitespace they meet and the string becomes empty.
    size_t b = 0, e = s->chars.size();
    while (b < e && IsWhitespace(s->chars[b]))
        ++b;
    while (e > b && IsWhitespace(s->chars[e - 1]))
        --e;
    s->chars = s->chars.substr(b, e - b);
}

// --- Character sets -----------------------------------------------------------------------------------

struct BKCharacterSet : bedrock::Object {
    static constexpr BKTypeID kTypeID = kBKCharacterSetTypeID;
    // The sets are static objects, so they must be immortal: a last release would otherwise try to
    // delete memory that was never allocated.
    explicit BKCharacterSet(BKIndex id) : Object(kTypeID), identifier(id) { immortal = true; }
    const BKIndex identifier;
};

namespace {
BKCharacterSet gWhitespace(kBKCharacterSetWhitespace);
BKCharacterSet gUppercase(kBKCharacterSetUppercaseLetter);
}  // namespace

BKCharacterSetRef BKCharacterSetGetPredefined(BKIndex setIdentifier) {
    switch (setIdentifier) {
        case kBKCharacterSetWhitespace:
            return &gWhitespace;
        case kBKCharacterSetUppercaseLetter:
            return &gUppercase;
    }
    // Identifiers other than these two have no set.
    return nullptr;
}

Boolean BKCharacterSetIsCharacterMember(BKCharacterSetRef set, UniChar c) {
    const BKCharacterSet* s = Cast<BKCharacterSet>(set);
    if (!s) return false;
    // The set leaves out line feed and carriage return, which BKStringTrimWhitespace does remove.
    if (s->identifier == kBKCharacterSetWhitespace) return IsWhitespace(c) && c != '\n' && c != '\r';
    // Membership thus covers just the capitals FoldCase knows; those of other scripts are not
    // members.
    return FoldCase(c) != c;  // a capital is what folds to something else
}

BKStringEncoding VYTextEncodingForLanguage(SInt16 language) {
    switch (language) {
        case 11:
            return kBKStringEncodingOrvaneJapanese;
        case 19:
            return kBKStringEncodingOrvaneChineseTrad;
        case 23:
            return kBKStringEncodingOrvaneKorean;
        case 33:
            return kBKStringEncodingOrvaneChineseSimp;
    }
    // Language codes 0-9 (English .. Norwegian), 13 Finnish, 34 Flemish, 35 Irish, 130 Catalan.
    if ((language >= 0 && language <= 9) || language == 13 || language == 34 || language == 35 ||
        language == 130)
        return kBKStringEncodingOrvaneRoman;
    // An unlisted language gets the invalid identifier and not a Roman default, so callers must
    // test for it.
    return kBKStringEncodingInvalidId;
}

// Converts one whole character, with no loss byte and no byte order mark. An unknown encoding is
// reported ahead of bad parameters. On failure the buffer is untouched and the count is 0: U+20AC
// takes 3 bytes in UTF-8, so a bufferSize of 2 gives kErrParam.
VYStatus VYConvertCharacterToBytes(UInt32 character, BKStringEncoding encoding, UInt8* buffer,
                                   BKIndex bufferSize, BKIndex* byteCount) {
    if (byteCount) *byteCount = 0;
    bedrock::Codec codec;
    if (!bedrock::CodecFor(encoding, &codec)) return kErrTextUnsupportedEncoding;
    // Surrogate values are refused in every encoding, although EncodeCharacter would write a lone
    // one in UTF-16.
    if (!buffer || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return kErrParam;
    // Encoded aside first, because the size is known only afterwards and the caller's buffer may
    // be smaller.
    uint8_t bytes[4];
    const size_t n = bedrock::EncodeCharacter(codec, character, bytes);
    if (n == 0 || bufferSize < 0 || n > static_cast<size_t>(bufferSize)) return kErrParam;
    std::memcpy(buffer, bytes, n);
    if (byteCount) *byteCount = static_cast<BKIndex>(n);
    return kErrNone;
}
