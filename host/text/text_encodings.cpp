/*
 * Tells which Unicode form a buffer is in, converts text between encodings into a handle, and maps
 * scripts, languages and fonts to encodings. A conversion finds a codec for each side, refuses
 * results that must be too large, then has Bedrock's decoder feed characters to a Writer that
 * encodes or just counts them. The handle is sized from a bound or an exact count, filled, then
 * cut to the bytes used. The byte-structure calls at the end turn the system and current script
 * codes into the application's script, then read the script's lead-byte table. Script numbers
 * double as encoding numbers, so those mappings are plain casts.
 */
#include "host/text/text_encodings.h"

#include <cstring>
#include <new>
#include <vector>

#include "host/bedrock/bkconverter.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/text/fonts.h"
#include "host/text/script_manager.h"

using bedrock::Codec;
using bedrock::CodecKind;

namespace {

// The largest converted text a handle takes.
constexpr size_t kMaxConvertedBytes = 0x7FFFFFFF;
// Below this bound the text is converted straight into the handle sized for the worst case; above
// it the converted size is counted first, so the handle is never much larger than the text.
constexpr size_t kDirectBound = size_t{64} << 20;

// Bytes a character takes in the output: ASCII, any other character of the basic plane, one past it.
size_t OutAscii(const Codec& c) {
    return c.kind == CodecKind::kUTF16 ? 2 : c.kind == CodecKind::kUTF32 ? 4 : 1;
}
size_t OutBasic(const Codec& c) {
    switch (c.kind) {
        case CodecKind::kSingleByte:
            return 1;
        case CodecKind::kUTF8:
            return 3;
        case CodecKind::kUTF32:
            return 4;
        // UTF-16 and the double-byte encodings. For the latter this is the worst case, as their
        // ASCII takes one byte.
        default:
            return 2;
    }
}

// The most output bytes `n` input bytes can give, '?' for malformed elements and unmappable
// characters included (a character past the basic plane takes four input bytes in every encoding
// that has one, and at most four output bytes).
size_t OutputBound(const Codec& from, const Codec& to, size_t n) {
    // The bound is n * num / den plus the slack. For 100 bytes of UTF-16 going to UTF-8, num is 3
    // and den 2, so it is 158: each two-byte unit may become three bytes.
    size_t num = 1, den = 1;
    switch (from.kind) {
        case CodecKind::kSingleByte:
        case CodecKind::kDoubleByte:  // a one-byte character may lie anywhere in the basic plane
            num = OutBasic(to);
            break;
        case CodecKind::kUTF8:  // ASCII (or '?') is the worst per byte
            num = OutAscii(to);
            break;
        case CodecKind::kUTF16:
            num = OutBasic(to);
            den = 2;
            break;
        case CodecKind::kUTF32:
            num = 4;
            den = 4;
            break;
    }
    const size_t slack = 8;  // a cut-short last element gives one '?'
    // Tested before multiplying, so that n * num + slack cannot wrap. SIZE_MAX lies above
    // kDirectBound, which makes the caller count the exact size instead of using the bound.
    if (n > (SIZE_MAX - slack) / num) return SIZE_MAX;
    return n * num / den + slack;
}

// The fewest output bytes `n` input bytes can give (a mark at the start gives nothing).
size_t OutputLeast(const Codec& from, const Codec& to, size_t n) {
    // Errs low: four bytes are set aside for the longest mark and the rest counts as the widest
    // characters. 104 bytes of UTF-32 going to UTF-16 give 25 characters of at least 2 bytes, so
    // 50.
    const size_t chars = (n > 4 ? n - 4 : 0) / bedrock::MaxBytesPerCharacter(from);
    return chars * bedrock::MinBytesPerCharacter(to);
}

// Writes characters in an output encoding of kind K into dst (or, kWrite false, only counts their
// bytes), '?' for those it has no bytes for.
template <CodecKind K, bool kWrite>
struct Writer {
    Codec to;
    uint8_t* dst;
    size_t used = 0;
    void Put(const uint8_t* bytes, size_t n) {
        if (kWrite)
            for (size_t i = 0; i < n; ++i)
                dst[used + i] = bytes[i];
        used += n;
    }
    bool operator()(uint32_t cp) {
        uint8_t b[4];
        // Stays 0 when the output encoding has no bytes for the character; the test after the
        // branches then writes '?'. The frequent ranges are encoded inline and the others go
        // through EncodeCharacter.
        size_t n = 0;
        if constexpr (K == CodecKind::kUTF8) {
            if (cp < 0x80) {
                b[0] = static_cast<uint8_t>(cp);
                n = 1;
            } else if (cp < 0x800) {
                // U+00E9 becomes C3 A9: the top bits give 3, the low six give 29 hexadecimal.
                b[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
                b[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
                n = 2;
            } else if (cp < 0x10000) {
                // Surrogate code points have no UTF-8 form, so n is left at 0 and they come out as
                // '?'.
                if (cp < 0xD800 || cp > 0xDFFF) {
                    b[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
                    b[1] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
                    b[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
                    n = 3;
                }
            } else {
                n = bedrock::EncodeCharacter(to, cp, b);
            }
        } else if constexpr (K == CodecKind::kUTF16) {
            if (cp <= 0xFFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                // The cast keeps the low eight bits, so U+20AC is written as 20 AC big-endian and
                // AC 20 little-endian.
                b[0] = static_cast<uint8_t>(to.bigEndian ? cp >> 8 : cp);
                b[1] = static_cast<uint8_t>(to.bigEndian ? cp : cp >> 8);
                n = 2;
            } else if (cp > 0xFFFF) {
                n = bedrock::EncodeCharacter(to, cp, b);
            }
        } else {
            // Only double-byte output takes this shortcut for ASCII; single-byte and UTF-32 output
            // go through EncodeCharacter for every character.
            if (K == CodecKind::kDoubleByte && cp < 0x80) {
                b[0] = static_cast<uint8_t>(cp);
                n = 1;
            } else {
                n = bedrock::EncodeCharacter(to, cp, b);
            }
        }
        if (n == 0) n = bedrock::EncodeCharacter(to, '?', b);
        Put(b, n);
        return true;
    }
};

// Shared by the counting and the writing pass, which must decode alike: the handle may be sized to
// exactly what the counting pass found. A leading mark is dropped, and text without one is not
// assumed to be big-endian.
const bedrock::DecodeOptions kConvertOptions = [] {
    bedrock::DecodeOptions o;
    o.consumeMark = true;
    o.markFreeBigEndian = false;
    o.replace = true;
    return o;
}();

// The converted size of the text, written into dst when kWrite.
template <bool kWrite>
size_t Run(const Codec& from, const Codec& to, const uint8_t* bytes, size_t n, uint8_t* dst) {
    // The output kind is a template argument of the writer, so its branches are settled at compile
    // time rather than for each character. The total is read back from the writer once decoding
    // ends.
    auto with = [&](auto writer) {
        bedrock::Decode(from, bytes, n, kConvertOptions, writer);
        return writer.used;
    };
    switch (to.kind) {
        case CodecKind::kUTF8:
            return with(Writer<CodecKind::kUTF8, kWrite>{to, dst});
        case CodecKind::kUTF16:
            return with(Writer<CodecKind::kUTF16, kWrite>{to, dst});
        case CodecKind::kDoubleByte:
            return with(Writer<CodecKind::kDoubleByte, kWrite>{to, dst});
        // UTF-32 shares this writer with the single-byte encodings. That works because its branch
        // leaves the encoding to EncodeCharacter, which goes by `to` and not by K.
        default:
            return with(Writer<CodecKind::kSingleByte, kWrite>{to, dst});
    }
}

ScriptCode ResolveScript(ScriptCode script) {
    return script == kVYSystemScript || script == kVYCurrentScript ? GetApplicationScript() : script;
}

const bedrock::DoubleByteTable* TableOfScript(ScriptCode script) {
    script = ResolveScript(script);
    // Null means that each byte is a character of its own, as the callers treat Roman and unknown
    // scripts alike.
    if (script == kVYScriptRoman || !VYIsKnownScript(script)) return nullptr;
    return bedrock::ScriptTable(static_cast<BKStringEncoding>(script));
}

}  // namespace

VYStatus VYIdentifyTextBufferFormat(const void* text, ByteCount length, UInt32* form, ByteCount* textOffset,
                                    ByteCount* textLength) {
    if (!form || !textOffset || !textLength || (!text && length)) return kErrParam;
    const uint8_t* p = static_cast<const uint8_t*>(text);
    auto answer = [&](UInt32 f, ByteCount skip) {
        *form = f;
        *textOffset = skip;
        *textLength = length - skip;
        return kErrNone;
    };
    // The four-byte marks must be tested first: FF FE 00 00 also begins with the UTF-16
    // little-endian mark FF FE.
    if (length >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) return answer(kVYUnicodeUTF32BEForm, 4);
    if (length >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) return answer(kVYUnicodeUTF32LEForm, 4);
    if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF) return answer(kVYUnicodeUTF16BEForm, 2);
    if (length >= 2 && p[0] == 0xFF && p[1] == 0xFE) return answer(kVYUnicodeUTF16LEForm, 2);
    if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return answer(kVYUnicodeUTF8Form, 3);
    // Answered before the search below, since a length of 0 may come with a null pointer.
    if (length == 0) return answer(kVYUnicodeUTF8Form, 0);
    const void* zero = std::memchr(p, 0, length);
    // An odd length cannot be whole UTF-16 units, and a first zero in the last byte is just a
    // terminator. Past this line the length is even and at least 2, so reading p[end - 2] and
    // pairs of bytes stays in bounds.
    if (!zero || zero == p + length - 1 || length % 2) return answer(kVYUnicodeUTF8Form, 0);
    size_t end = length;
    // Left out of the count only; *textLength still includes it. For 41 00 42 00 00 00, end
    // becomes 4, even is 0 and odd is 2, so the text is little-endian with a length of 6.
    if (p[end - 1] == 0 && p[end - 2] == 0) end -= 2;  // a terminator
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < end; i += 2) {
        even += p[i] == 0;
        odd += p[i + 1] == 0;
    }
    if (even > odd) return answer(kVYUnicodeUTF16BEForm, 0);
    if (odd > even) return answer(kVYUnicodeUTF16LEForm, 0);
    return answer(kVYUnicodeUTF8Form, 0);
}

VYStatus VYTextConvertBufferToHandle(const void* text, ByteCount length, TextEncoding fromEncoding,
                                     TextEncoding toEncoding, Handle result) {
    if ((!text && length) || !IsValidHandle(result)) return kErrParam;
    Codec from, to;
    if (!bedrock::CodecFor(fromEncoding, &from) || !bedrock::CodecFor(toEncoding, &to))
        return kErrTextUnsupportedEncoding;
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    // Refuses hopeless sizes before the copy or the handle takes any memory. Text that passes may
    // still prove too long when it is counted below.
    if (OutputLeast(from, to, length) > kMaxConvertedBytes) return kErrMemFull;
    // Text inside the result's own block is read from a copy: resizing the block may move it.
    std::vector<uint8_t> copy;
    const uint8_t* block = reinterpret_cast<const uint8_t*>(*result);
    // True when the two ranges share at least one byte, even if the text only partly overlaps the
    // block.
    if (length && block && bytes < block + GetHandleSize(result) && block < bytes + length) {
        try {
            copy.assign(bytes, bytes + length);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        bytes = copy.data();
    }
    size_t room = OutputBound(from, to, length);
    // A large text is decoded twice, once to count and once to write, in exchange for a handle of
    // the exact size. The check against the maximum also keeps the cast to Size in range.
    if (room > kDirectBound) {
        room = Run<false>(from, to, bytes, length, nullptr);
        if (room > kMaxConvertedBytes) return kErrMemFull;
    }
    if (VYStatus err = VYSetHandleSize(result, static_cast<Size>(room))) return err;
    // *result is read again here because growing the handle may have moved its block; the pointer
    // taken earlier must not be used.
    const size_t used = Run<true>(from, to, bytes, length, reinterpret_cast<uint8_t*>(*result));
    VYSetHandleSize(result, static_cast<Size>(used));  // shrinking
    return kErrNone;
}

VYStatus VYGetTextEncodingFromLangCode(LangCode language, TextEncoding* encoding) {
    if (!encoding) return kErrParam;
    const BKStringEncoding e = VYTextEncodingForLanguage(language);
    if (e == kBKStringEncodingInvalidId) return kErrParam;
    *encoding = e;
    return kErrNone;
}

bool VYIsKnownScript(ScriptCode script) {
    // VYScriptLanguage gives 0 for Roman as well as for unknown scripts, so Roman has to be named
    // separately.
    return script == kVYScriptRoman || VYScriptLanguage(script) != 0;
}

LangCode VYLanguageOfScript(ScriptCode script) {
    const SInt16 language = VYScriptLanguage(script);
    return language ? language : kVYTextNone;
}

VYStatus UpgradeScriptInfoToTextEncoding(ScriptCode script, LangCode language, RegionCode,
                                         ConstStringPtr fontName, TextEncoding* encoding) {
    if (!encoding) return kErrParam;
    if (script == kVYTextNone) {
        if (fontName && fontName[0]) {
            // The script of an installed font (host/text/fonts.h); a name not installed tells nothing.
            SInt16 family = 0;
            GetFNum(fontName, &family);
            Str255 systemName;
            GetFontName(kVYSystemFont, systemName);
            // Family 0 is what a failed lookup leaves, but it is accepted for the system font.
            // Comparing the length byte and then the characters with the system font's name tells
            // the two apart.
            const bool isSystem =
                fontName[0] == systemName[0] && std::memcmp(fontName + 1, systemName + 1, systemName[0]) == 0;
            if (family == 0 && !isSystem) return kErrParam;
            *encoding = static_cast<TextEncoding>(FontToScript(family));
            return kErrNone;
        }
        if (language != kVYTextNone) {
            const BKStringEncoding e = VYTextEncodingForLanguage(language);
            if (e == kBKStringEncodingInvalidId) return kErrParam;
            *encoding = e;
            return kErrNone;
        }
        script = GetApplicationScript();
    }
    // The system and current script codes are negative and would fail the test below if they were
    // not resolved first.
    script = ResolveScript(script);
    if (!VYIsKnownScript(script)) return kErrParam;
    *encoding = static_cast<TextEncoding>(script);
    return kErrNone;
}

VYStatus RevertTextEncodingToScriptInfo(TextEncoding encoding, ScriptCode* script, LangCode* language,
                                        StringPtr fontName) {
    // The range is tested before the cast to 16 bits. Otherwise 0x10001 would be cut down to 1 and
    // pass for Japanese.
    if (encoding > 0x7FFF || !VYIsKnownScript(static_cast<ScriptCode>(encoding))) return kErrParam;
    const ScriptCode s = static_cast<ScriptCode>(encoding);
    if (script) *script = s;
    if (language) *language = VYLanguageOfScript(s);
    if (fontName) fontName[0] = 0;
    return kErrNone;
}

TextEncoding GetApplicationTextEncoding() {
    return static_cast<TextEncoding>(GetApplicationScript());
}

SInt16 CharacterByteType(const void* textBuf, SInt16 textOffset, ScriptCode script) {
    const bedrock::DoubleByteTable* t = TableOfScript(script);
    if (!t || !textBuf || textOffset < 0) return kVYSingleByte;
    const uint8_t* p = static_cast<const uint8_t*>(textBuf);
    const size_t offset = static_cast<size_t>(textOffset);
    // A trail byte can have the same value as a lead byte, so the byte alone does not decide; the
    // character's start is found from the beginning of the text. No length is passed, so the
    // buffer must hold the byte at textOffset.
    const size_t start = bedrock::CharacterStart(*t, p, offset);
    if (start != offset) return kVYLastByte;
    return t->lead[p[offset]] ? kVYFirstByte : kVYSingleByte;
}

Boolean FillParseTable(UInt8* table, ScriptCode script) {
    script = ResolveScript(script);
    // Both failures are caught before the first write, which keeps the caller's table untouched.
    if (!table || !VYIsKnownScript(script)) return false;
    const bedrock::DoubleByteTable* t = TableOfScript(script);
    for (int b = 0; b < 256; ++b)
        table[b] = t ? t->lead[b] : 0;
    return true;
}
