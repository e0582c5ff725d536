// 3GPP timed text against ffmpeg: a styled .ass made into mov_text by ffmpeg
// (tests/data/captions/make_fixtures.sh). Each sample's attributed string must hold ffmpeg's plain
// text, and its runs the bold, italic, underline and size that ffmpeg's .ass decoding gives by tags.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "media/captions/subtitle_attributes.h"
#include "media/captions/tx3g_parser.h"
#include "tests/support/caption_movies.h"
#include "tests/support/test_data.h"

namespace {

// Checks the caption parser against ffmpeg's own reading of the same movie. Plain text comes from
// the .srt, styles from the .ass and samples from the .mp4, matched by cue order. ReadAss expands
// a Dialogue line into text plus one CharStyle per UTF-16 unit, so the test can compare it index
// by index with the attributes on the parser's string. One parser is advanced through the cues in
// time order, and its renderer is asked for the current string after each advance.
struct CharStyle {
    bool bold = false, italic = false, underline = false;
    int size = 18;
    bool operator==(const CharStyle&) const = default;
};

struct AssCue {
    std::u16string text;
    std::vector<CharStyle> styles;  // one per UTF-16 unit
};

// Input must be whole, well-formed UTF-8, as the bytes are not checked. Above U+FFFF a character
// becomes two units: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        UInt32 v;
        int n;
        if (c < 0x80) v = c, n = 1;
        else if (c < 0xE0) v = c & 0x1F, n = 2;
        else if (c < 0xF0) v = c & 0x0F, n = 3;
        else v = c & 0x07, n = 4;
        // Each continuation byte adds six bits: for C3 A9, v starts as 3 and becomes (3 << 6) |
        // 0x29 = 0xE9.
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (v >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(v);
        }
    }
    return out;
}

// ffmpeg's Dialogue texts, read through their override tags ({\b1}, {\i1}, {\u1}, {\fsN}, {\r}).
std::vector<AssCue> ReadAss(const std::string& path) {
    std::ifstream in(path);
    std::vector<AssCue> cues;
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF ending, which would otherwise count as one
        // more styled character of the cue.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Dialogue:", 0) != 0) continue;
        size_t p = 0;
        // The text is the tenth field. Stopping after nine commas keeps the commas inside the
        // text.
        for (int commas = 0; commas < 9; ++commas) p = line.find(',', p) + 1;
        const std::string body = line.substr(p);
        AssCue cue;
        // Declared inside the line loop, so tags of one cue do not carry over to the next.
        CharStyle style;
        for (size_t i = 0; i < body.size();) {
            if (body[i] == '{') {
                const size_t close = body.find('}', i);
                std::string tags = body.substr(i + 1, close - i - 1);
                for (size_t t = 0; (t = tags.find('\\', t)) != std::string::npos; ++t) {
                    // For the last tag the inner find gives npos; the count is then huge and
                    // substr cuts it to the end of the string.
                    const std::string tag = tags.substr(t + 1, tags.find('\\', t + 1) - t - 1);
                    if (tag == "r") style = CharStyle{};
                    else if (tag.rfind("fs", 0) == 0) style.size = std::stoi(tag.substr(2));
                    else if (tag[0] == 'b') style.bold = tag[1] == '1';
                    else if (tag[0] == 'i') style.italic = tag[1] == '1';
                    else if (tag[0] == 'u') style.underline = tag[1] == '1';
                }
                i = close + 1;
            } else if (body.compare(i, 2, "\\N") == 0) {
                // The two characters \N stand for one line feed, so they take one style entry.
                cue.text += u'\n';
                cue.styles.push_back(style);
                i += 2;
            } else {
                // Gathers the continuation bytes so that Utf16 gets a whole character. One that
                // becomes a surrogate pair gets two style entries, which keeps text and styles the
                // same length.
                size_t n = 1;
                while (i + n < body.size() && (static_cast<unsigned char>(body[i + n]) & 0xC0) == 0x80) ++n;
                for (char16_t u : Utf16(body.substr(i, n))) {
                    cue.text += u;
                    cue.styles.push_back(style);
                }
                i += n;
            }
        }
        cues.push_back(cue);
    }
    return cues;
}

bool Flag(BKDictionaryRef d, BKStringRef key) {
    BKTypeRef v = BKDictionaryGetValue(d, key);
    return v && BKBooleanGetValue(static_cast<BKBooleanRef>(v));
}

// A missing number reads as -1, which cannot pass for the default size of 18.
int Integer(BKDictionaryRef d, BKStringRef key) {
    SInt32 v = -1;
    if (BKTypeRef n = BKDictionaryGetValue(d, key)) BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &v);
    return v;
}

TEST(Tx3gMovies, TextsAndRunsAsFfmpegDecodesThem) {
    VistrelInitialize();
    CaptionMovie movie(TestDataPath("/captions/styled.mp4"));
    ASSERT_TRUE(movie.IsOpen());
    auto* renderer = new QuietTx3gRenderer;
    TextParserBase* parser = TextParserCreate(kSubtitleMediaType, kTx3gFormat, movie.TimeScale(),
                                              CaptionMovie::SampleData, &movie, renderer);
    ASSERT_NE(parser, nullptr);
    const std::vector<SrtCue> texts = ReadSrt(TestDataPath("/captions/styled.srt"));
    const std::vector<AssCue> styled = ReadAss(TestDataPath("/captions/styled.ass"));
    ASSERT_EQ(texts.size(), 3u);
    // The loop uses one index for both lists, so their sizes must agree before it starts.
    ASSERT_EQ(styled.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].text);
        // Slightly past the start, so that rounding to media time does not decide which sample is
        // found.
        ASSERT_EQ(TextParserAdvanceToTime(parser, movie.MediaTime(texts[i].start + 0.01), 0), kErrNone);
        VYBKAttributedStringRef s = renderer->AttributedString();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Utf8(VYBKAttributedStringGetString(s)), texts[i].text);
        // Must stop the test on a mismatch, because the loop below indexes styles by the string's
        // positions.
        ASSERT_EQ(static_cast<size_t>(VYBKAttributedStringGetLength(s)), styled[i].styles.size());
        for (BKIndex c = 0; c < VYBKAttributedStringGetLength(s); ++c) {
            BKDictionaryRef a = VYBKAttributedStringGetAttributes(s, c, nullptr);
            const CharStyle ours{Flag(a, kVYSubtitleAttributeFaceStyleBoldKey), Flag(a, kVYSubtitleAttributeFaceStyleItalicKey),
                                 Flag(a, kVYSubtitleAttributeFaceStyleUnderlineKey),
                                 Integer(a, kVYSubtitleAttributeFontSizeKey)};
            EXPECT_EQ(ours, styled[i].styles[static_cast<size_t>(c)]) << "character " << c;
            BKArrayRef fonts = static_cast<BKArrayRef>(BKDictionaryGetValue(a, kVYSubtitleAttributeFontListKey));
            ASSERT_EQ(BKArrayGetCount(fonts), 1);
            EXPECT_EQ(Utf8(static_cast<BKStringRef>(BKArrayGetValueAtIndex(fonts, 0))), "DejaVu Sans");
        }
        // Advancing inside the sample takes the quick path: the callback is not called.
        const int calls = movie.calls;
        EXPECT_EQ(TextParserAdvanceToTime(parser, movie.MediaTime(texts[i].start + 0.2), 0), kErrNone);
        EXPECT_EQ(movie.calls, calls);
        // Compares pointers, not contents: the renderer must still hold the very string of the
        // first advance.
        EXPECT_EQ(renderer->AttributedString(), s);
    }
    // Starts at 0, so the -1 expected below can only have been written by the call.
    SInt64 next = 0;
    EXPECT_EQ(TextParserNextInterestingTime(parser, 5, &next, 1), kErrNone);
    EXPECT_EQ(next, -1);
    TextParserDestroy(parser);
}

}  // namespace
