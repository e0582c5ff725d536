// The text encoding services against outside readers: the fixtures of tests/data/text (made by
// make_fixtures.py from iconv, uconv and Python) both ways, malformed input against iconv(3) itself,
// and the script encodings' byte structure against ICU's own classification.
#include "host/text/text_encodings.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/unicode.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/guarded_pages.h"
#include "tests/support/text_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes HandleBytes(Handle h) {
    return Bytes(*h, *h + GetHandleSize(h));
}

struct OwnedHandle {
    Handle h = NewHandle(0);
    ~OwnedHandle() { DisposeHandle(h); }
};

// VYTextConvertBufferToHandle's result, or the status as a one-byte marker the test prints.
VYStatus Convert(const Bytes& in, TextEncoding from, TextEncoding to, Bytes* out) {
    OwnedHandle h;
    const VYStatus err = VYTextConvertBufferToHandle(in.data(), in.size(), from, to, h.h);
    *out = HandleBytes(h.h);
    return err;
}

// A Bedrock string of the bytes, and its bytes in another encoding (empty and false when either
// step fails).
bool ThroughBedrock(const Bytes& in, BKStringEncoding from, bool external, BKStringEncoding to, Bytes* out) {
    out->clear();
    BKStringRef s = BKStringCreateWithBytes(kBKAllocatorDefault, in.data(), static_cast<BKIndex>(in.size()), from,
                                            external);
    if (!s) return false;
    const BKIndex length = BKStringGetLength(s);
    BKIndex used = 0;
    out->resize(in.size() * 4 + 16);
    const BKIndex converted = BKStringGetBytes(s, BKRangeMake(0, length), to, 0, false, out->data(),
                                               static_cast<BKIndex>(out->size()), &used);
    out->resize(static_cast<size_t>(used));
    BKRelease(s);
    return converted == length;
}

struct ScriptFixture {
    const char* name;
    TextEncoding encoding;
    const char* icu;  // ICU's converter, for the classification test
};
const ScriptFixture kScripts[] = {
    {"japanese", kBKStringEncodingOrvaneJapanese, "ibm-943_P15A-2003"},
    {"chinese_trad", kBKStringEncodingOrvaneChineseTrad, "windows-950-2000"},
    {"korean", kBKStringEncodingOrvaneKorean, "ibm-970_P110_P110-2006_U2"},
    {"chinese_simp", kBKStringEncodingOrvaneChineseSimp, "ibm-1383_P110-1999"},
};

// Each script encoding read as iconv reads it and written as iconv writes it, by the handle
// conversion and by Bedrock strings alike.
TEST(TextEncodings, ScriptEncodingsAgreeWithIconvBothWays) {
    for (const ScriptFixture& f : kScripts) {
        SCOPED_TRACE(f.name);
        const Bytes encoded = ReadTextFixture(std::string(f.name) + ".txt");
        const Bytes utf8 = ReadTextFixture(std::string(f.name) + ".utf8");
        ASSERT_FALSE(encoded.empty());
        Bytes out;
        ASSERT_EQ(Convert(encoded, f.encoding, kBKStringEncodingUTF8, &out), kErrNone);
        EXPECT_EQ(out, utf8);
        ASSERT_EQ(Convert(utf8, kBKStringEncodingUTF8, f.encoding, &out), kErrNone);
        EXPECT_EQ(out, encoded);
        ASSERT_TRUE(ThroughBedrock(encoded, f.encoding, false, kBKStringEncodingUTF8, &out));
        EXPECT_EQ(out, utf8);
        ASSERT_TRUE(ThroughBedrock(utf8, kBKStringEncodingUTF8, false, f.encoding, &out));
        EXPECT_EQ(out, encoded);
        // Through UTF-16, as the text media handler reads its samples.
        Bytes utf16;
        ASSERT_EQ(Convert(encoded, f.encoding, kBKStringEncodingUTF16BE, &utf16), kErrNone);
        ASSERT_EQ(Convert(utf16, kBKStringEncodingUTF16BE, f.encoding, &out), kErrNone);
        EXPECT_EQ(out, encoded);
    }
}

// The forms of one text, with and without byte-order marks, as iconv wrote them: identified and
// converted, and read by Bedrock as external representations.
TEST(TextEncodings, UnicodeFormsWithAndWithoutMarks) {
    const Bytes utf8 = ReadTextFixture("unicode.utf8");
    struct Case {
        const char* file;
        UInt32 form;         // what identification answers
        ByteCount offset;    // where it says the text starts
        TextEncoding plain;  // the form's own encoding
        TextEncoding generic;  // the generic form that reads the file's mark, 0 when it has none
    };
    const Case cases[] = {
        {"unicode.utf16be", kVYUnicodeUTF16BEForm, 0, kBKStringEncodingUTF16BE, 0},
        {"unicode.utf16le", kVYUnicodeUTF16LEForm, 0, kBKStringEncodingUTF16LE, 0},
        {"unicode.bom.utf16be", kVYUnicodeUTF16BEForm, 2, kBKStringEncodingUTF16BE, kBKStringEncodingUnicode},
        {"unicode.bom.utf16le", kVYUnicodeUTF16LEForm, 2, kBKStringEncodingUTF16LE, kBKStringEncodingUnicode},
        // Without a mark, UTF-32 is not told from UTF-16 by content.
        {"unicode.utf32be", kVYUnicodeUTF16BEForm, 0, kBKStringEncodingUTF32BE, 0},
        {"unicode.utf32le", kVYUnicodeUTF16LEForm, 0, kBKStringEncodingUTF32LE, 0},
        {"unicode.bom.utf32be", kVYUnicodeUTF32BEForm, 4, kBKStringEncodingUTF32BE, kBKStringEncodingUTF32},
        {"unicode.bom.utf32le", kVYUnicodeUTF32LEForm, 4, kBKStringEncodingUTF32LE, kBKStringEncodingUTF32},
        {"unicode.utf8", kVYUnicodeUTF8Form, 0, kBKStringEncodingUTF8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes data = ReadTextFixture(c.file);
        UInt32 form = 99;
        ByteCount offset = 99, length = 0;
        ASSERT_EQ(VYIdentifyTextBufferFormat(data.data(), data.size(), &form, &offset, &length), kErrNone);
        EXPECT_EQ(form, c.form);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(length, data.size() - c.offset);
        const Bytes text(data.begin() + static_cast<long>(c.offset), data.end());
        Bytes out;
        ASSERT_EQ(Convert(text, c.plain, kBKStringEncodingUTF8, &out), kErrNone);
        EXPECT_EQ(out, utf8);
        ASSERT_EQ(Convert(utf8, kBKStringEncodingUTF8, c.plain, &out), kErrNone);
        EXPECT_EQ(out, text);
        ASSERT_TRUE(ThroughBedrock(text, c.plain, false, kBKStringEncodingUTF8, &out));
        EXPECT_EQ(out, utf8);
        if (c.generic) {
            // The mark is read and dropped, by the conversion and by Bedrock's external form.
            ASSERT_EQ(Convert(data, c.generic, kBKStringEncodingUTF8, &out), kErrNone);
            EXPECT_EQ(out, utf8);
            ASSERT_TRUE(ThroughBedrock(data, c.generic, true, kBKStringEncodingUTF8, &out));
            EXPECT_EQ(out, utf8);
        }
    }
    // Bedrock writes the external forms big-endian after a mark, and reads them so without one.
    BKStringRef s = BKStringCreateWithBytes(kBKAllocatorDefault, utf8.data(), static_cast<BKIndex>(utf8.size()),
                                            kBKStringEncodingUTF8, false);
    ASSERT_NE(s, nullptr);
    for (auto [generic, file] : {std::pair{kBKStringEncodingUnicode, "unicode.bom.utf16be"},
                                 std::pair{kBKStringEncodingUTF32, "unicode.bom.utf32be"}}) {
        SCOPED_TRACE(file);
        const Bytes want = ReadTextFixture(file);
        Bytes out(want.size() + 8);
        BKIndex used = 0;
        BKStringGetBytes(s, BKRangeMake(0, BKStringGetLength(s)), generic, 0, true, out.data(),
                         static_cast<BKIndex>(out.size()), &used);
        out.resize(static_cast<size_t>(used));
        EXPECT_EQ(out, want);
        const Bytes markless(want.begin() + (generic == kBKStringEncodingUTF32 ? 4 : 2), want.end());
        ASSERT_TRUE(ThroughBedrock(markless, generic, true, kBKStringEncodingUTF8, &out));
        EXPECT_EQ(out, utf8);
    }
    BKRelease(s);
}

// What iconv(3) makes of bytes, read as the lossy conversion reads them: UTF-8 out, '?' for every
// element iconv refuses (EILSEQ: skip one unit and go on; EINVAL, cut short: one for the rest).
// iconv writes UTF-32 (its UTF-8 writer would pass code points past U+10FFFF through), which the test
// turns into UTF-8 itself.
Bytes IconvLossy(const char* iconvName, size_t unit, const Bytes& in) {
    iconv_t cd = iconv_open("UTF-32BE", iconvName);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << iconvName;
    Bytes out;
    auto put = [&](const char* from, const char* to) {
        for (const char* p = from; p + 4 <= to; p += 4) {
            const uint32_t cp = LoadBE32(p);
            char utf8[4];
            const size_t n = VYPutUTF8(cp, utf8);
            EXPECT_GT(n, 0u);
            out.insert(out.end(), utf8, utf8 + n);
        }
    };
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    size_t il = in.size();
    while (il > 0) {
        char buf[64];
        char* op = buf;
        size_t ol = sizeof buf;
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        put(buf, op);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out.push_back('?');
        if (errno == EINVAL) break;
        ip += unit;
        il -= unit;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// Malformed input: the lossy conversion writes '?' where iconv stops, element for element, and a
// Bedrock string refuses the bytes (but for UTF-16, whose units it keeps as they are).
TEST(TextEncodings, MalformedInputAsIconvReadsIt) {
    struct Case {
        const char* iconvName;
        size_t unit;
        TextEncoding encoding;
        Bytes bytes;
    };
    const Case cases[] = {
        // UTF-8: stray continuation bytes, overlong forms, surrogates, past U+10FFFF, old long forms,
        // sequences broken by ASCII and cut short at the end.
        {"UTF-8", 1, kBKStringEncodingUTF8, {'a', 0x80, 'b', 0xBF}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {0xC0, 0x80, 'x', 0xC1, 0xBF}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {0xE0, 0x80, 0x80, 0xE0, 0x9F, 0xBF, 'x'}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {0xED, 0xA0, 0x80, 0xED, 0x9F, 0xBF}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {0xF4, 0x90, 0x80, 0x80, 0xF0, 0x8F, 0xBF, 0xBF, 'x'}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {0xF8, 0x88, 0x80, 0x80, 0x80, 0xFE, 0xFF}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {0xE3, 0x81, 'A', 0xE3, 'B'}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {'a', 0xE3, 0x81}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {'a', 0xE0, 0x80}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {'a', 0xF5, 0x80}},
        {"UTF-8", 1, kBKStringEncodingUTF8, {'a', 0xF0, 0x90, 0x80}},
        // UTF-16 and UTF-32: lone surrogates, a high one cut short, an odd byte, past U+10FFFF.
        {"UTF-16BE", 2, kBKStringEncodingUTF16BE, {0xD8, 0x00, 0x00, 'A', 0xDC, 0x00, 0x00, 'B'}},
        {"UTF-16LE", 2, kBKStringEncodingUTF16LE, {'A', 0x00, 0x00, 0xD8, 'B', 0x00, 0x00, 0xDC}},
        {"UTF-16BE", 2, kBKStringEncodingUTF16BE, {0x00, 'A', 0xD8, 0x00, 0xDC}},
        {"UTF-16BE", 2, kBKStringEncodingUTF16BE, {0x00, 'A', 0x00}},
        {"UTF-32BE", 4, kBKStringEncodingUTF32BE, {0, 0x11, 0, 0, 0, 0, 0, 'A', 0, 0, 0xD8, 0, 0, 0}},
        {"UTF-32LE", 4, kBKStringEncodingUTF32LE, {'A', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'B', 0}},
        // Script encodings: a lead byte before a byte that cannot trail it, a byte of no character,
        // an unassigned pair, a lead byte cut short.
        {"CP932", 1, kBKStringEncodingOrvaneJapanese, {0x81, ' ', 0x81, 0x7F, 0x80, 0xA0, 0x85, 0x40, 0xFD}},
        {"CP932", 1, kBKStringEncodingOrvaneJapanese, {0x82, 0xA0, 0xEB, 0x40, 0xFC, 0xFC}},
        {"CP932", 1, kBKStringEncodingOrvaneJapanese, {'a', 0x88}},
        {"BIG5", 1, kBKStringEncodingOrvaneChineseTrad, {0xA4, 0x20, 0xA4, 0x40, 0xA4, 0x7F, 0xA4, 0xA0}},
        {"BIG5", 1, kBKStringEncodingOrvaneChineseTrad, {'a', 0xB0}},
        {"EUC-KR", 1, kBKStringEncodingOrvaneKorean, {0xB0, 0x41, 0xB0, 0xA1, 0xA1, 0xFF, 0xA2, 0xE9, 0xFE}},
        {"GB2312", 1, kBKStringEncodingOrvaneChineseSimp, {0xB0, 0x41, 0xB0, 0xA1, 0xA1, 0xFF, 0xFF, 0xA1, 0xD7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " in " + c.iconvName);
        const Bytes want = IconvLossy(c.iconvName, c.unit, c.bytes);
        Bytes out;
        ASSERT_EQ(Convert(c.bytes, c.encoding, kBKStringEncodingUTF8, &out), kErrNone);
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(want.begin(), want.end()));
        BKStringRef s = BKStringCreateWithBytes(kBKAllocatorDefault, c.bytes.data(),
                                                static_cast<BKIndex>(c.bytes.size()), c.encoding, false);
        const bool oddUTF16 = c.unit == 2 && c.bytes.size() % 2;
        EXPECT_EQ(s == nullptr, c.unit != 2 || oddUTF16);
        BKRelease(s);
    }
}

// Characters an encoding has no bytes for become '?', one per character (a pair of surrogates is
// one), as BKStringGetBytes writes its loss byte.
TEST(TextEncodings, UnmappableCharactersBecomeQuestionMarks) {
    // "Aé😀中" in UTF-8: neither é nor the emoji is in the Korean set; 中 is (iconv: F1 E9).
    const Bytes utf8 = {'A', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0xE4, 0xB8, 0xAD};
    Bytes out;
    ASSERT_EQ(Convert(utf8, kBKStringEncodingUTF8, kBKStringEncodingOrvaneKorean, &out), kErrNone);
    EXPECT_EQ(out, (Bytes{'A', '?', '?', 0xF1, 0xE9}));
    ASSERT_EQ(Convert(utf8, kBKStringEncodingUTF8, kBKStringEncodingOrvaneRoman, &out), kErrNone);
    EXPECT_EQ(out, (Bytes{'A', 0x8E, '?', '?'}));
}

// The conversion reads nothing past the caller's bytes, whatever the last byte begins.
TEST(TextEncodings, ConversionAndIdentificationStayInsideTheText) {
    struct Case {
        TextEncoding encoding;
        Bytes tail;
    };
    const Case cases[] = {
        {kBKStringEncodingUTF8, {'a', 0xF0}},
        {kBKStringEncodingUTF8, {'a', 0xF0, 0x90, 0x80}},
        {kBKStringEncodingUTF16BE, {0x00, 'a', 0xD8}},
        {kBKStringEncodingUTF16LE, {'a', 0x00, 0x00, 0xD8}},
        {kBKStringEncodingUnicode, {0xFE}},
        {kBKStringEncodingUTF32, {0x00, 0x00, 0xFE}},
        {kBKStringEncodingOrvaneJapanese, {'a', 0x81}},
        {kBKStringEncodingOrvaneChineseTrad, {0xA4}},
        {kBKStringEncodingOrvaneKorean, {0xB0}},
        {kBKStringEncodingOrvaneChineseSimp, {0xB0}},
    };
    GuardedPages pages(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tail));
        uint8_t* at = pages.Tail(c.tail.size());
        std::copy(c.tail.begin(), c.tail.end(), at);
        OwnedHandle h;
        EXPECT_EQ(VYTextConvertBufferToHandle(at, c.tail.size(), c.encoding, kBKStringEncodingUTF16BE, h.h), kErrNone);
        UInt32 form;
        ByteCount offset, length;
        EXPECT_EQ(VYIdentifyTextBufferFormat(at, c.tail.size(), &form, &offset, &length), kErrNone);
        BKRelease(BKStringCreateWithBytes(kBKAllocatorDefault, at, static_cast<BKIndex>(c.tail.size()), c.encoding, true));
        CharacterByteType(at, static_cast<SInt16>(c.tail.size() - 1), kVYScriptJapanese);
    }
}

// A conversion whose result would pass 2^31 - 1 bytes is refused before anything is read or
// allocated: the text here is address space that may not be read at all.
TEST(TextEncodings, ResultsPastTwoGigabytesAreRefusedUnread) {
    const size_t n = (size_t{1} << 29) + 4;  // Latin-1 to UTF-32: four bytes a byte
    void* text = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(text, MAP_FAILED);
    OwnedHandle h;
    const Bytes before = {1, 2, 3};
    SetHandleSize(h.h, 3);
    std::copy(before.begin(), before.end(), *h.h);
    EXPECT_EQ(VYTextConvertBufferToHandle(text, n, kBKStringEncodingISOLatin1, kBKStringEncodingUTF32BE, h.h),
              kErrMemFull);
    EXPECT_EQ(HandleBytes(h.h), before);
    munmap(text, n);
}

TEST(TextEncodings, ConversionArgumentsAndEncodings) {
    OwnedHandle h;
    const char text[] = "abc";
    EXPECT_EQ(VYTextConvertBufferToHandle(text, 3, 0x0A01, kBKStringEncodingUTF8, h.h), kErrTextUnsupportedEncoding);
    EXPECT_EQ(VYTextConvertBufferToHandle(text, 3, kBKStringEncodingUTF8, 7, h.h), kErrTextUnsupportedEncoding);
    EXPECT_EQ(VYTextConvertBufferToHandle(nullptr, 3, kBKStringEncodingUTF8, kBKStringEncodingUTF8, h.h), kErrParam);
    EXPECT_EQ(VYTextConvertBufferToHandle(text, 3, kBKStringEncodingUTF8, kBKStringEncodingUTF8, nullptr), kErrParam);
    ASSERT_EQ(VYTextConvertBufferToHandle(nullptr, 0, kBKStringEncodingUTF8, kBKStringEncodingUnicode, h.h), kErrNone);
    EXPECT_EQ(GetHandleSize(h.h), 0);
    // The generic UTF-16 form is written in the host's order, without a mark.
    ASSERT_EQ(VYTextConvertBufferToHandle(text, 3, kBKStringEncodingUTF8, kBKStringEncodingUnicode, h.h), kErrNone);
    ASSERT_EQ(GetHandleSize(h.h), 6);
    const uint16_t* units = reinterpret_cast<const uint16_t*>(*h.h);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[2], 'c');
}

// A handle's own text converted into it: read from a copy, however the block moves as it grows.
TEST(TextEncodings, TextInsideTheResultHandle) {
    const Bytes sjis = ReadTextFixture("japanese.txt");
    const Bytes utf8 = ReadTextFixture("japanese.utf8");
    OwnedHandle h;
    ASSERT_EQ(PtrToXHand(sjis.data(), h.h, static_cast<Size>(sjis.size())), kErrNone);
    ASSERT_EQ(VYTextConvertBufferToHandle(*h.h, sjis.size(), kBKStringEncodingOrvaneJapanese, kBKStringEncodingUTF32BE,
                                          h.h),
              kErrNone);
    Bytes out;
    ASSERT_EQ(Convert(HandleBytes(h.h), kBKStringEncodingUTF32BE, kBKStringEncodingUTF8, &out), kErrNone);
    EXPECT_EQ(out, utf8);
}

TEST(TextEncodings, IdentificationByMarksAndContent) {
    struct Case {
        Bytes text;
        UInt32 form;
        ByteCount offset;
    };
    const Case cases[] = {
        {{}, kVYUnicodeUTF8Form, 0},
        {{'a'}, kVYUnicodeUTF8Form, 0},
        {{0xFE, 0xFF}, kVYUnicodeUTF16BEForm, 2},
        {{0xFF, 0xFE, 'a', 0}, kVYUnicodeUTF16LEForm, 2},
        {{0xFF, 0xFE, 0, 0}, kVYUnicodeUTF32LEForm, 4},
        {{0, 0, 0xFE, 0xFF, 0, 0, 0, 'a'}, kVYUnicodeUTF32BEForm, 4},
        {{0xEF, 0xBB, 0xBF, 'a'}, kVYUnicodeUTF8Form, 3},
        {{0xEF, 0xBB}, kVYUnicodeUTF8Form, 0},
        {{'a', 'b', 'c', 0}, kVYUnicodeUTF8Form, 0},  // a terminator, not UTF-16
        {{0, 'a', 0, 'b', 0, 0}, kVYUnicodeUTF16BEForm, 0},
        {{'a', 0, 'b', 0, 0, 0}, kVYUnicodeUTF16LEForm, 0},
        {{0x30, 0x42, 0, 'a'}, kVYUnicodeUTF16BEForm, 0},
        {{'a', 0, 'b'}, kVYUnicodeUTF8Form, 0},  // odd: not UTF-16
        {{0x82, 0xA0, 0x88, 0x9F}, kVYUnicodeUTF8Form, 0},  // no zero byte: the content says UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        UInt32 form = 99;
        ByteCount offset = 99, length = 99;
        ASSERT_EQ(VYIdentifyTextBufferFormat(c.text.data(), c.text.size(), &form, &offset, &length), kErrNone);
        EXPECT_EQ(form, c.form);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(length, c.text.size() - c.offset);
    }
    UInt32 form;
    ByteCount offset, length;
    EXPECT_EQ(VYIdentifyTextBufferFormat(nullptr, 2, &form, &offset, &length), kErrParam);
    EXPECT_EQ(VYIdentifyTextBufferFormat("ab", 2, nullptr, &offset, &length), kErrParam);
    EXPECT_EQ(VYUnicodeEncodingOfForm(kVYUnicodeUTF8Form), kBKStringEncodingUTF8);
    EXPECT_EQ(VYUnicodeEncodingOfForm(kVYUnicodeUTF16LEForm), kBKStringEncodingUTF16LE);
    EXPECT_EQ(VYUnicodeEncodingOfForm(kVYUnicodeUTF32BEForm), kBKStringEncodingUTF32BE);
    EXPECT_EQ(VYUnicodeEncodingOfForm(kVYUnicodeDefaultForm), kBKStringEncodingUnicode);
}

TEST(TextEncodings, LanguagesScriptsAndEncodings) {
    struct Case {
        LangCode language;
        VYStatus status;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {0, kErrNone, kBKStringEncodingOrvaneRoman},          {3, kErrNone, kBKStringEncodingOrvaneRoman},
        {130, kErrNone, kBKStringEncodingOrvaneRoman},        {11, kErrNone, kBKStringEncodingOrvaneJapanese},
        {19, kErrNone, kBKStringEncodingOrvaneChineseTrad},   {23, kErrNone, kBKStringEncodingOrvaneKorean},
        {33, kErrNone, kBKStringEncodingOrvaneChineseSimp},   {12, kErrParam, 77},  // Arabic
        {32, kErrParam, 77},                               {-1, kErrParam, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        TextEncoding e = 77;
        EXPECT_EQ(VYGetTextEncodingFromLangCode(c.language, &e), c.status);
        EXPECT_EQ(e, c.encoding);
        TextEncoding up = 77;
        EXPECT_EQ(UpgradeScriptInfoToTextEncoding(kVYTextNone, c.language, kVYTextNone, nullptr, &up), c.status);
        EXPECT_EQ(up, c.encoding);
    }
    struct ScriptCase {
        ScriptCode script;
        LangCode language;  // what the encoding reverts to
    };
    for (const ScriptCase& c : {ScriptCase{kVYScriptRoman, kVYTextNone}, ScriptCase{kVYScriptJapanese, 11},
                                ScriptCase{kVYScriptChineseTrad, 19}, ScriptCase{kVYScriptKorean, 23},
                                ScriptCase{kVYScriptChineseSimp, 33}}) {
        SCOPED_TRACE(c.script);
        TextEncoding e = 77;
        ASSERT_EQ(UpgradeScriptInfoToTextEncoding(c.script, kVYTextNone, kVYTextNone, nullptr, &e), kErrNone);
        ScriptCode script = 77;
        LangCode language = 77;
        Str255 font = {3, 'a', 'b', 'c'};
        ASSERT_EQ(RevertTextEncodingToScriptInfo(e, &script, &language, font), kErrNone);
        EXPECT_EQ(script, c.script);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(font[0], 0);
    }
    TextEncoding e = 77;
    ScriptCode script;
    EXPECT_EQ(UpgradeScriptInfoToTextEncoding(4, kVYTextNone, kVYTextNone, nullptr, &e), kErrParam);
    // A font name gives its family's script; one not installed gives nothing.
    const unsigned char font[] = {5, 'O', 's', 'a', 'k', 'a'};
    EXPECT_EQ(UpgradeScriptInfoToTextEncoding(kVYTextNone, kVYTextNone, kVYTextNone, font, &e), kErrParam);
    const unsigned char droid[] = "\x13" "Droid Sans Fallback";
    ASSERT_EQ(UpgradeScriptInfoToTextEncoding(kVYTextNone, kVYTextNone, kVYTextNone, droid, &e), kErrNone);
    EXPECT_EQ(e, static_cast<TextEncoding>(kBKStringEncodingOrvaneJapanese));
    const unsigned char system[] = "\x06System";
    ASSERT_EQ(UpgradeScriptInfoToTextEncoding(kVYTextNone, kVYTextNone, kVYTextNone, system, &e), kErrNone);
    EXPECT_EQ(e, static_cast<TextEncoding>(kBKStringEncodingOrvaneRoman));
    EXPECT_EQ(RevertTextEncodingToScriptInfo(kBKStringEncodingUTF8, &script, nullptr, nullptr), kErrParam);
    EXPECT_EQ(RevertTextEncodingToScriptInfo(kBKStringEncodingUnicode, &script, nullptr, nullptr), kErrParam);
    EXPECT_EQ(RevertTextEncodingToScriptInfo(4, &script, nullptr, nullptr), kErrParam);
}

// The application's script decides the application's encoding and the script -1 and -2 stand for.
TEST(TextEncodings, ApplicationScriptFollowsItsDefault) {
    EXPECT_EQ(GetApplicationTextEncoding(), kBKStringEncodingOrvaneRoman);
    TextEncoding e = 77;
    ASSERT_EQ(UpgradeScriptInfoToTextEncoding(kVYTextNone, kVYTextNone, kVYTextNone, nullptr, &e), kErrNone);
    EXPECT_EQ(e, kBKStringEncodingOrvaneRoman);
    const uint8_t text[] = {0x82, 0xA0};
    EXPECT_EQ(CharacterByteType(text, 0, kVYSystemScript), kVYSingleByte);
    VYSetUserDefault(kVYScriptKey, "1");
    EXPECT_EQ(GetApplicationTextEncoding(), kBKStringEncodingOrvaneJapanese);
    ASSERT_EQ(UpgradeScriptInfoToTextEncoding(kVYTextNone, kVYTextNone, kVYTextNone, nullptr, &e), kErrNone);
    EXPECT_EQ(e, kBKStringEncodingOrvaneJapanese);
    EXPECT_EQ(CharacterByteType(text, 0, kVYSystemScript), kVYFirstByte);
    EXPECT_EQ(CharacterByteType(text, 1, kVYCurrentScript), kVYLastByte);
    VYResetHostSettings();
}

// Lead and trail bytes of Shift-JIS and Big5 as ICU's converter classifies them: its lead bytes
// are the parse table's, and every pair it reads as a character is a first and a last byte.
TEST(TextEncodings, ByteTypesAndParseTablesAgreeWithIcu) {
    struct Case {
        ScriptCode script;
        const char* icu;
    };
    for (const Case& c : {Case{kVYScriptJapanese, "ibm-943_P15A-2003"}, Case{kVYScriptChineseTrad, "windows-950-2000"}}) {
        SCOPED_TRACE(c.icu);
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cv = ucnv_open(c.icu, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        UBool starters[256];
        ucnv_getStarters(cv, starters, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        UInt8 table[256];
        ASSERT_TRUE(FillParseTable(table, c.script));
        int leads = 0;
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(table[b], starters[b] ? 1 : 0) << b;
            leads += table[b];
            const uint8_t one[2] = {static_cast<uint8_t>(b), 0};
            EXPECT_EQ(CharacterByteType(one, 0, c.script), starters[b] ? kVYFirstByte : kVYSingleByte) << b;
        }
        EXPECT_GT(leads, 40);
        ucnv_setToUCallBack(cv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        int pairs = 0;
        for (int lead = 0x80; lead < 256; ++lead) {
            if (!starters[lead]) continue;
            for (int trail = 0; trail < 256; ++trail) {
                // Text "a", the pair, "b": the pair's bytes are first and last, and the bytes
                // around it single.
                const char bytes[4] = {'a', static_cast<char>(lead), static_cast<char>(trail), 'b'};
                UChar out[4];
                err = U_ZERO_ERROR;
                ucnv_reset(cv);
                if (ucnv_toUChars(cv, out, 4, bytes + 1, 2, &err) != 1 || U_FAILURE(err)) continue;
                ++pairs;
                EXPECT_EQ(CharacterByteType(bytes, 0, c.script), kVYSingleByte);
                EXPECT_EQ(CharacterByteType(bytes, 1, c.script), kVYFirstByte);
                ASSERT_EQ(CharacterByteType(bytes, 2, c.script), kVYLastByte) << lead << " " << trail;
                ASSERT_EQ(CharacterByteType(bytes, 3, c.script), kVYSingleByte) << lead << " " << trail;
            }
        }
        EXPECT_GT(pairs, 7000);
        ucnv_close(cv);
    }
    UInt8 table[256];
    std::fill(table, table + 256, 9);
    ASSERT_TRUE(FillParseTable(table, kVYScriptRoman));
    EXPECT_EQ(std::count(table, table + 256, 0), 256);
    EXPECT_FALSE(FillParseTable(table, 4));
    EXPECT_FALSE(FillParseTable(nullptr, kVYScriptJapanese));
    EXPECT_EQ(CharacterByteType("\x82\xA0", 1, kVYScriptRoman), kVYSingleByte);
    EXPECT_EQ(CharacterByteType("\x82\xA0", -1, kVYScriptJapanese), kVYSingleByte);
}

// The bytes of code points at the boundaries of each form and table, against Python's encoders
// (tests/data/text/characters.txt).
TEST(TextEncodings, CharacterBytesAgreeWithPython) {
    const struct {
        const char* name;
        BKStringEncoding encoding;
    } kEncoders[] = {
        {"utf-8", kBKStringEncodingUTF8},       {"utf-16-be", kBKStringEncodingUTF16BE},
        {"utf-16-le", kBKStringEncodingUTF16LE}, {"utf-32-be", kBKStringEncodingUTF32BE},
        {"utf-32-le", kBKStringEncodingUTF32LE}, {"cp932", kBKStringEncodingOrvaneJapanese},
        {"cp950", kBKStringEncodingOrvaneChineseTrad}, {"euc_kr", kBKStringEncodingOrvaneKorean},
        {"gb2312", kBKStringEncodingOrvaneChineseSimp}, {"orvane-roman", kBKStringEncodingOrvaneRoman},
        {"latin-1", kBKStringEncodingISOLatin1},
    };
    const Bytes file = ReadTextFixture("characters.txt");
    std::istringstream in(std::string(file.begin(), file.end()));
    std::string cpText, name, hex;
    int lines = 0;
    while (in >> cpText >> name >> hex) {
        ++lines;
        SCOPED_TRACE(cpText + " " + name);
        const UInt32 cp = static_cast<UInt32>(std::stoul(cpText, nullptr, 16));
        BKStringEncoding encoding = kBKStringEncodingInvalidId;
        for (const auto& e : kEncoders)
            if (name == e.name) encoding = e.encoding;
        ASSERT_NE(encoding, kBKStringEncodingInvalidId);
        UInt8 buf[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        BKIndex count = 99;
        const VYStatus err = VYConvertCharacterToBytes(cp, encoding, buf, 4, &count);
        if (hex == "-") {
            EXPECT_EQ(err, kErrParam);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(buf[0], 0xEE);
            continue;
        }
        ASSERT_EQ(err, kErrNone);
        char got[16] = {};
        for (BKIndex i = 0; i < count; ++i)
            std::snprintf(got + 2 * i, 3, "%02X", buf[i]);
        EXPECT_EQ(std::string(got), hex);
        // One byte too few: -50 and nothing written.
        UInt8 small[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(VYConvertCharacterToBytes(cp, encoding, small, count - 1, &count), kErrParam);
        EXPECT_EQ(small[0], 0xEE);
    }
    EXPECT_GT(lines, 400);
    UInt8 buf[4];
    BKIndex count;
    EXPECT_EQ(VYConvertCharacterToBytes('a', 0x0A01, buf, 4, &count), kErrTextUnsupportedEncoding);
}

}  // namespace
