// The 3GPP timed text parser on hand-built descriptions and samples: the encoding rule, the font table,
// each modifier box and the malformed sizes that must end a walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "media/captions/subtitle_attributes.h"
#include "media/captions/tx3g_parser.h"
#include "tests/support/caption_movies.h"

namespace {

using Bytes = std::vector<UInt8>;

// Builds descriptions and samples byte by byte, runs them through a parser and checks the
// attributes on the resulting string. Put16 and Put32 write big-endian fields, which Box,
// FontTable, Description and Sample nest into the layouts the parser reads. Parse hands both byte
// blocks over through OneSample's callback, keeps the string beyond the parser's life and confirms
// that a second advance inside the sample does not call back. The last test calls the modifier
// parsers directly, to see the status a payload gets.
void Put16(Bytes& b, UInt32 v) {
    b.push_back(static_cast<UInt8>(v >> 8));
    b.push_back(static_cast<UInt8>(v));
}
void Put32(Bytes& b, UInt32 v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
// The size counts the 8 header bytes, so a one-byte payload gives 9. A size of 0 or more is
// written as given, whatever the payload, which is how the malformed boxes are made; the default
// is -1 because 0 is itself a tested size. The type must have at least four characters.
Bytes Box(const char* type, const Bytes& payload, SInt64 size = -1) {
    Bytes b;
    Put32(b, size >= 0 ? static_cast<UInt32>(size) : static_cast<UInt32>(payload.size() + 8));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// An entry is the id, a one-byte length and the name without a terminator, so a name may have at
// most 255 bytes.
Bytes FontTable(const std::vector<std::pair<UInt16, std::string>>& fonts) {
    Bytes p;
    Put16(p, static_cast<UInt32>(fonts.size()));
    for (const auto& [id, name] : fonts) {
        Put16(p, id);
        p.push_back(static_cast<UInt8>(name.size()));
        p.insert(p.end(), name.begin(), name.end());
    }
    return Box("ftab", p);
}

// A description: flags, justifications, background, box, default style (font 1, face, size 24, colour).
Bytes Description(UInt32 flags, UInt8 face, const Bytes& boxes) {
    Bytes d;
    // Holds the place of the total length, which is known only once the boxes are appended.
    // Without boxes it comes to 46.
    Put32(d, 0);
    d.insert(d.end(), {'t', 'x', '3', 'g', 0, 0, 0, 0, 0, 0, 0, 1});
    Put32(d, flags);
    d.push_back(1);     // centred
    // A signed byte: 0xFF is read back as -1 in the defaults test.
    d.push_back(0xFF);  // bottom
    d.insert(d.end(), {0, 0, 0, 0x80});
    // The order is top, left, bottom, right, so 320 is the right edge that the tests read.
    Put16(d, 0), Put16(d, 0), Put16(d, 60), Put16(d, 320);
    Put16(d, 0), Put16(d, 0), Put16(d, 1);
    // The face is a set of bits: 1 bold, 2 italic, 4 underline.
    d.push_back(face);
    d.push_back(24);
    d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    d.insert(d.end(), boxes.begin(), boxes.end());
    const UInt32 n = static_cast<UInt32>(d.size());
    d[0] = static_cast<UInt8>(n >> 24), d[1] = static_cast<UInt8>(n >> 16), d[2] = static_cast<UInt8>(n >> 8),
    d[3] = static_cast<UInt8>(n);
    return d;
}
// The leading count is in bytes, not characters, and the boxes start right after the text:
// "caf\xc3\xa9" counts as 5.
Bytes Sample(const Bytes& text, const Bytes& boxes) {
    Bytes s;
    Put16(s, static_cast<UInt32>(text.size()));
    s.insert(s.end(), text.begin(), text.end());
    s.insert(s.end(), boxes.begin(), boxes.end());
    return s;
}
// Keeps the boxes in the order written, which the tests of the box walk depend on.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Utf8Bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Answers any requested time with the same sample, starting at 100 and lasting 50. The parser
// holds only a pointer to this object, so it must outlive the parser.
struct OneSample {
    Bytes sample, description;
    int calls = 0;
    static VYStatus Data(SInt64, SInt64* st, SInt64* dur, BKMutableDataRef data, BKMutableDataRef desc, void* refCon) {
        auto* self = static_cast<OneSample*>(refCon);
        ++self->calls;
        *st = 100;
        *dur = 50;
        // Emptied before the append, so the buffer ends up with exactly this sample whatever it
        // held before.
        BKDataSetLength(data, 0);
        BKDataAppendBytes(data, self->sample.data(), static_cast<BKIndex>(self->sample.size()));
        BKDataSetLength(desc, 0);
        BKDataAppendBytes(desc, self->description.data(), static_cast<BKIndex>(self->description.size()));
        return kErrNone;
    }
};

// Owns one reference to the string. A copy would release it a second time, so it is handed to
// Parse by pointer. At needs a string that is not null and an index inside it.
struct Parsed {
    VYStatus status = kErrNone;
    std::string text;
    VYBKAttributedStringRef string = nullptr;  // retained
    ~Parsed() { BKRelease(string); }
    BKDictionaryRef At(BKIndex i) const { return VYBKAttributedStringGetAttributes(string, i, nullptr); }
};

// Returns nothing because ASSERT_NE needs a void function; results go through out. A failed
// assertion leaves only this function, and the calling test goes on.
void Parse(const Bytes& sample, const Bytes& description, Parsed* out) {
    OneSample source{sample, description};
    auto* renderer = new QuietTx3gRenderer;
    TextParserBase* p = TextParserCreate(kSubtitleMediaType, kTx3gFormat, 600, OneSample::Data, &source, renderer);
    ASSERT_NE(p, nullptr);
    out->status = TextParserAdvanceToTime(p, 120, 0);
    // The caller reads the string after the parser is destroyed, so it needs a reference of its
    // own.
    out->string = static_cast<VYBKAttributedStringRef>(BKRetain(renderer->AttributedString()));
    if (out->string) out->text = Utf8(VYBKAttributedStringGetString(out->string));
    // Inside the sample: the quick path.
    EXPECT_EQ(TextParserAdvanceToTime(p, 149, 0), kErrNone);
    // One call for two advances: 149 is the last unit before 100 + 50. This must hold for the
    // refused samples too, whose second advance returns kErrNone.
    EXPECT_EQ(source.calls, 1);
    TextParserDestroy(p);
}

// A missing key reads as false, so EXPECT_FALSE also passes when the attribute was never set.
bool Flag(BKDictionaryRef d, BKStringRef key) {
    BKTypeRef v = BKDictionaryGetValue(d, key);
    return v && BKBooleanGetValue(static_cast<BKBooleanRef>(v));
}
// With inner, the outer value must itself be a dictionary, as colours and boxes are. A missing
// number gives -999, since 0 and -1 are values the tests expect.
SInt32 Int(BKDictionaryRef d, BKStringRef key, BKStringRef inner = nullptr) {
    BKTypeRef v = BKDictionaryGetValue(d, key);
    if (inner) v = BKDictionaryGetValue(static_cast<BKDictionaryRef>(v), inner);
    SInt32 n = -999;
    if (v) BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, &n);
    return n;
}

TEST(Tx3gParser, TextEncodings) {
    // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, FF FE, so the longer
    // mark has to be recognised first for "z" to come out right.
    const struct {
        const char* name;
        Bytes text;
        std::string want;
    } cases[] = {
        {"UTF-8", Utf8Bytes("caf\xc3\xa9"), "caf\xc3\xa9"},
        {"UTF-16 big-endian with its mark", {0xFE, 0xFF, 0x00, 'h', 0x00, 'i', 0x26, 0x03}, "hi\xe2\x98\x83"},
        {"UTF-16 little-endian with its mark", {0xFF, 0xFE, 'o', 0x00, 'k', 0x00}, "ok"},
        {"UTF-32 big-endian with its mark", {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x01, 0xF6, 0x00}, "\xf0\x9f\x98\x80"},
        {"UTF-32 little-endian with its mark", {0xFF, 0xFE, 0x00, 0x00, 'z', 0x00, 0x00, 0x00}, "z"},
        {"invalid UTF-8 gives an empty subtitle", {0xC3, 0x28, 'x'}, ""},
        {"no text", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p;
        Parse(Sample(c.text, {}), Description(0, 0, {}), &p);
        EXPECT_EQ(p.status, kErrNone);
        // Empty text still makes a string. In the invalid case 0x28 cannot continue 0xC3, and the
        // whole text is dropped, the valid 'x' included, without an error status.
        ASSERT_NE(p.string, nullptr);
        EXPECT_EQ(p.text, c.want);
    }
}

TEST(Tx3gParser, DescriptionDefaultsAndFontTable) {
    Parsed p;
    // 0x60000 sets two flags at once, 0x20000 and 0x40000, seen below as vertical text and a
    // filled region.
    Parse(Sample(Utf8Bytes("abc"), {}),
          Description(0x60000, 1 | 4, FontTable({{1, "Serif,Sans"}, {2, "Mono"}})), &p);
    ASSERT_EQ(p.status, kErrNone);
    BKDictionaryRef a = p.At(1);
    EXPECT_TRUE(Flag(a, kVYSubtitleAttributeDisplayTextVerticallyKey));
    EXPECT_TRUE(Flag(a, kVYSubtitleAttributeFillTextRegionKey));
    EXPECT_EQ(Int(a, kVYSubtitleAttributeHorizontalJustificationKey), 1);
    EXPECT_EQ(Int(a, kVYSubtitleAttributeVerticalJustificationKey), -1);
    EXPECT_EQ(Int(a, kVYSubtitleAttributeBackgroundColorKey, kVYSubtitleAttributeColorAlphaComponentKey), 0x80);
    EXPECT_EQ(Int(a, kVYSubtitleAttributeTextBoxKey, kVYSubtitleAttributeBoxRightKey), 320);
    EXPECT_TRUE(Flag(a, kVYSubtitleAttributeFaceStyleBoldKey));
    EXPECT_FALSE(Flag(a, kVYSubtitleAttributeFaceStyleItalicKey));
    EXPECT_TRUE(Flag(a, kVYSubtitleAttributeFaceStyleUnderlineKey));
    EXPECT_EQ(Int(a, kVYSubtitleAttributeFontSizeKey), 24);
    EXPECT_EQ(Int(a, kVYSubtitleAttributeTextColorKey, kVYSubtitleAttributeColorRedComponentKey), 255);
    auto fonts = static_cast<BKArrayRef>(BKDictionaryGetValue(a, kVYSubtitleAttributeFontListKey));
    // One table entry gives both fonts, its name being split at the comma. "Mono" is not among
    // them because the default style names font 1.
    ASSERT_EQ(BKArrayGetCount(fonts), 2);
    EXPECT_EQ(Utf8(static_cast<BKStringRef>(BKArrayGetValueAtIndex(fonts, 0))), "Serif");
    EXPECT_EQ(Utf8(static_cast<BKStringRef>(BKArrayGetValueAtIndex(fonts, 1))), "Sans");
    BKRange r;
    VYBKAttributedStringGetAttributesAndLongestEffectiveRange(p.string, 0, BKRangeMake(0, 3), &r);
    // The default style is a single run over all three characters, although its own start and end
    // in the description are both 0.
    EXPECT_EQ(r.length, 3);
}

TEST(Tx3gParser, ModifierBoxes) {
    Bytes styl;
    // A record takes 12 bytes: start, end and font of two bytes each, face and size of one, and
    // four of colour.
    Put16(styl, 2);
    // [1, 3) bold, font 2, size 30, red; [2, 99) italic, cut to the text.
    Put16(styl, 1), Put16(styl, 3), Put16(styl, 2), styl.push_back(1), styl.push_back(30);
    styl.insert(styl.end(), {0xFF, 0, 0, 0xFF});
    // Overlaps the first record at character 2, where its face replaces bold instead of adding to
    // it. Font 9 is not in the table, yet the face and size still apply.
    Put16(styl, 2), Put16(styl, 99), Put16(styl, 9), styl.push_back(2), styl.push_back(12);
    styl.insert(styl.end(), {0, 0, 0xFF, 0xFF});
    // One byte short of four 16-bit edges, and all zeros, so wrongly accepting it would show as a
    // right edge of 0.
    Bytes tbox7(7, 0), tbox;
    Put16(tbox, 10), Put16(tbox, 20), Put16(tbox, 30), Put16(tbox, 40);
    // The unknown "xxxx" and the short 'tbox' come before boxes that must still take effect, so
    // the walk has to step over both by their sizes.
    const Bytes boxes = Box("xxxx", {1, 2, 3}) + Box("styl", styl) + Box("tbox", tbox7) + Box("twrp", {1}) +
                        Box("frcd", {}) + Box("hlit", {0, 0, 0, 1});
    Parsed p;
    Parse(Sample(Utf8Bytes("abcd"), boxes), Description(0, 0, FontTable({{1, "Serif"}, {2, "Mono"}})), &p);
    ASSERT_EQ(p.status, kErrNone);
    EXPECT_EQ(p.text, "abcd");
    EXPECT_FALSE(Flag(p.At(0), kVYSubtitleAttributeFaceStyleBoldKey));
    EXPECT_TRUE(Flag(p.At(1), kVYSubtitleAttributeFaceStyleBoldKey));
    EXPECT_EQ(Int(p.At(1), kVYSubtitleAttributeFontSizeKey), 30);
    // Red has no green, while the default white has 255, so 0 shows that the record's colour won.
    EXPECT_EQ(Int(p.At(1), kVYSubtitleAttributeTextColorKey, kVYSubtitleAttributeColorGreenComponentKey), 0);
    auto fonts = static_cast<BKArrayRef>(BKDictionaryGetValue(p.At(1), kVYSubtitleAttributeFontListKey));
    EXPECT_EQ(Utf8(static_cast<BKStringRef>(BKArrayGetValueAtIndex(fonts, 0))), "Mono");
    // The second record: italic and not bold from character 2 to the end of the text.
    EXPECT_TRUE(Flag(p.At(2), kVYSubtitleAttributeFaceStyleItalicKey));
    EXPECT_FALSE(Flag(p.At(2), kVYSubtitleAttributeFaceStyleBoldKey));
    EXPECT_TRUE(Flag(p.At(3), kVYSubtitleAttributeFaceStyleItalicKey));
    EXPECT_EQ(Int(p.At(3), kVYSubtitleAttributeFontSizeKey), 12);
    // A 'tbox' of 7 bytes changes nothing: the description's box stays.
    EXPECT_EQ(Int(p.At(0), kVYSubtitleAttributeTextBoxKey, kVYSubtitleAttributeBoxRightKey), 320);
    // 'frcd' and 'twrp' carry no character range: they apply to the whole text, whatever runs
    // 'styl' made.
    for (BKIndex i = 0; i < 4; ++i) {
        EXPECT_TRUE(Flag(p.At(i), kVYSubtitleAttributeForcedKey)) << i;
        EXPECT_EQ(Int(p.At(i), kVYSubtitleAttributeTextWrapKey), 1) << i;
    }
    // A good 'tbox' replaces it over the whole text.
    Parsed q;
    Parse(Sample(Utf8Bytes("ab"), Box("tbox", tbox)), Description(0, 0, {}), &q);
    EXPECT_EQ(Int(q.At(1), kVYSubtitleAttributeTextBoxKey, kVYSubtitleAttributeBoxTopKey), 10);
    EXPECT_EQ(Int(q.At(1), kVYSubtitleAttributeTextBoxKey, kVYSubtitleAttributeBoxRightKey), 40);
}

TEST(Tx3gParser, MalformedSizesEndTheWalks) {
    Bytes styl;
    Put16(styl, 3);  // three records announced, one present
    // This record is complete and would make character 0 bold. Three records need 2 + 36 bytes and
    // the payload has 14, so the bold check below shows that even the record present is not used.
    Put16(styl, 0), Put16(styl, 1), Put16(styl, 1), styl.push_back(1), styl.push_back(30);
    styl.insert(styl.end(), {0, 0, 0, 0});
    // The text case claims 0x40 = 64 bytes with two present. The font table claims 9 entries, and
    // its first name 200 bytes with one left. The short description has 45 bytes, one less than
    // Description makes without boxes.
    const struct {
        const char* name;
        Bytes sample, description;
        VYStatus status;
    } cases[] = {
        {"a 'styl' shorter than its count says sets nothing", Sample(Utf8Bytes("ab"), Box("styl", styl)),
         Description(0, 0, {}), kErrNone},
        {"a box larger than the sample is cut to it", Sample(Utf8Bytes("ab"), Box("frcd", {}, 4000)),
         Description(0, 0, {}), kErrNone},
        {"a box of size 0 ends the walk", Sample(Utf8Bytes("ab"), Box("frcd", {}, 0) + Box("frcd", {})),
         Description(0, 0, {}), kErrNone},
        {"a text length past the sample is cut", Bytes{0x00, 0x40, 'h', 'i'}, Description(0, 0, {}), kErrNone},
        {"a font table larger than the description", Sample(Utf8Bytes("ab"), {}),
         Description(0, 0, Box("ftab", {0, 9, 0, 1, 200, 'x'}, 70000)), kErrNone},
        {"a one-byte sample", Bytes{0x00}, Description(0, 0, {}), kErrCodecBadData},
        {"a short description", Sample(Utf8Bytes("ab"), {}), Bytes(45, 0), kErrCodecBadData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p;
        Parse(c.sample, c.description, &p);
        EXPECT_EQ(p.status, c.status);
        // After an error status nothing is expected of the string, and At must not be called on a
        // null one.
        if (c.status == kErrNone) {
            ASSERT_NE(p.string, nullptr);
            EXPECT_FALSE(Flag(p.At(0), kVYSubtitleAttributeFaceStyleBoldKey));
        }
    }
    // Forced after a box of size 0 did not take effect; the cut one did.
    Parsed cut;
    Parse(Sample(Utf8Bytes("ab"), Box("frcd", {}, 4000)), Description(0, 0, {}), &cut);
    EXPECT_TRUE(Flag(cut.At(0), kVYSubtitleAttributeForcedKey));
    Parsed zero;
    // The second 'frcd' is well formed, but a size of 0 gives no step to reach it. Forced staying
    // false shows that neither box was applied.
    Parse(Sample(Utf8Bytes("ab"), Box("frcd", {}, 0) + Box("frcd", {})), Description(0, 0, {}), &zero);
    EXPECT_FALSE(Flag(zero.At(0), kVYSubtitleAttributeForcedKey));
}

TEST(Tx3gParser, ModifierParsersAnswerForTheirPayloads) {
    // No callback or renderer is needed, because the parser is never advanced. The cast relies on
    // this media type and format giving a Tx3gParser.
    auto* p = static_cast<Tx3gParser*>(TextParserCreate(kSubtitleMediaType, kTx3gFormat, 600, nullptr, nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    VYBKMutableAttributedStringRef s = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    const UInt8 bytes[12] = {};
    // An unknown type is an error here, but not for the sample: ModifierBoxes has the same type
    // first and still ends with kErrNone.
    EXPECT_EQ(p->ParseSampleModifier(FourCC("xxxx"), bytes, 0, s), kErrParam);
    EXPECT_EQ(p->ParseSampleModifier(FourCC("tbox"), bytes, 7, s), kErrParam);
    // One byte is the length accepted in ModifierBoxes; a longer payload is refused, not cut.
    EXPECT_EQ(p->ParseSampleModifier(FourCC("twrp"), bytes, 2, s), kErrParam);
    // One byte cannot hold the 16-bit record count, while the two zero bytes below are a complete,
    // empty list.
    EXPECT_EQ(p->ParseSampleModifier(FourCC("styl"), bytes, 1, s), kErrParam);
    EXPECT_EQ(p->ParseSampleModifier(FourCC("styl"), bytes, 2, s), kErrNone);  // a count of 0
    EXPECT_EQ(p->ParseSampleModifier(FourCC("krok"), bytes, 12, s), kErrNone);
    BKRelease(s);
    TextParserDestroy(p);
}

}  // namespace
