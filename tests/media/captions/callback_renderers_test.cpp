// The callback renderers: the messages a client receives for the caption memory (frames, erased and
// drawn rows, runs with their styles) and for subtitles (shown, forced, removed), by hand and over
// the caption movies against ffmpeg's decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "media/captions/callback_renderers.h"
#include "media/captions/cea608_parser.h"
#include "media/captions/subtitle_attributes.h"
#include "media/captions/tx3g_parser.h"
#include "tests/support/caption_movies.h"
#include "tests/support/test_data.h"

namespace {

// One callback message flattened for comparison. x and y are filled for erase and draw messages
// only, text and the two style flags for draws only; a frame's begin and end keep the defaults.
struct Message {
    UInt32 what = 0;
    int x = 0, y = 0;
    std::string text;
    bool italic = false, green = false;
};

// A missing key reads as 0, the same as a stored zero, so the expectations on these values use
// nonzero numbers.
SInt32 Int(BKDictionaryRef d, BKStringRef key) {
    SInt32 v = 0;
    if (BKTypeRef n = BKDictionaryGetValue(d, key)) BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &v);
    return v;
}

// The render callback under test. refCon is the test's vector, and everything needed is copied out
// of info, so the log can be read after the call returns.
void Log(UInt32 message, BKDictionaryRef info, void* refCon) {
    auto* log = static_cast<std::vector<Message>*>(refCon);
    Message m;
    m.what = message;
    if (message == kClosedCaptionMessageEraseRow || message == kClosedCaptionMessageDrawString) {
        auto at = static_cast<BKDictionaryRef>(BKDictionaryGetValue(info, kVYClosedCaptionLocationKey));
        m.x = Int(at, kVYClosedCaptionLocation_XKey);
        m.y = Int(at, kVYClosedCaptionLocation_YKey);
        EXPECT_EQ(Utf8(static_cast<BKStringRef>(BKDictionaryGetValue(info, kVYClosedCaptionUnitsKey))), "cells");
        auto bounds = static_cast<BKDictionaryRef>(BKDictionaryGetValue(info, kVYClosedCaptionBoundsKey));
        EXPECT_EQ(Int(bounds, kVYClosedCaptionBounds_WidthKey), 32);
    }
    if (message == kClosedCaptionMessageBeginFrame) {
        EXPECT_EQ(Utf8(static_cast<BKStringRef>(BKDictionaryGetValue(info, kVYClosedCaptionFormatKey))), "c608");
    }
    if (message == kClosedCaptionMessageDrawString) {
        auto s = static_cast<VYBKAttributedStringRef>(BKDictionaryGetValue(info, kVYClosedCaptionStringKey));
        m.text = Utf8(VYBKAttributedStringGetString(s));
        // Attributes are read at index 0 only, so a message's flags describe the style its string
        // starts with.
        BKDictionaryRef a = VYBKAttributedStringGetAttributes(s, 0, nullptr);
        // Identity with the shared boolean object is enough here; an absent italic attribute gives
        // null and so counts as not italic.
        m.italic = BKDictionaryGetValue(a, kVYClosedCaptionStringAttributeItalic) == kBKBooleanTrue;
        ZGFloat c[4] = {};
        ZGColorGetRGBA(VYClosedCaptionColorGetColor(BKDictionaryGetValue(a, kVYClosedCaptionStringAttributeTextColor)), c);
        m.green = c[0] == 0 && c[1] == 1 && c[2] == 0;
    }
    log->push_back(m);
}

// Packs the property's value: the procedure pointer first, then the refCon, copied as raw bytes
// with no padding. The caller releases the data, and whatever refCon points to must outlive the
// renderer's use of it.
BKDataRef CallbackData(void* proc, void* refCon) {
    UInt8 bytes[2 * sizeof(void*)];
    std::memcpy(bytes, &proc, sizeof(void*));
    std::memcpy(bytes + sizeof(void*), &refCon, sizeof(void*));
    return BKDataCreate(kBKAllocatorDefault, bytes, sizeof bytes);
}

// Turns a log into one comparable line: the message number, then column, row and text for numbers
// from 2 up. In the expected strings 0 opens a frame, 1 closes it, 2 erases a row and 3 draws, so
// "3@1,14:AB" is AB drawn at column 1 of row 14.
std::string Kinds(const std::vector<Message>& log) {
    std::string out;
    for (const Message& m : log) {
        out += std::to_string(m.what);
        if (m.what >= 2) out += "@" + std::to_string(m.x) + "," + std::to_string(m.y) + (m.text.empty() ? "" : ":" + m.text);
        out += " ";
    }
    return out;
}

void Chars(CEA608Renderer& r, const char* s) {
    for (; *s; ++s) r.Character(0, static_cast<UniChar>(*s), false);
}

TEST(CEA608CustomRenderer, RowsErasedAndDrawnAsTheyChange) {
    std::vector<Message> log;
    CEA608CustomRenderer r;
    BKDataRef cb = CallbackData(reinterpret_cast<void*>(&Log), &log);
    ASSERT_EQ(r.SetProperty(kTextRendererPropertyKey_RenderCallback, cb), kErrNone);
    // Eight bytes hold only one of the two 8-byte pointers, so the size is refused. The callback
    // set before stays in force, as the messages logged below show.
    BKDataRef shortData = BKDataCreate(kBKAllocatorDefault, reinterpret_cast<const UInt8*>("12345678"), 8);
    EXPECT_EQ(r.SetProperty(kTextRendererPropertyKey_RenderCallback, shortData), kErrPropertySizeMismatch);

    // Pop-on loading: what follows is written to the hidden caption memory and reaches the display
    // only when EndOfCaption swaps the two memories.
    r.ResumeCaptionLoading(1);
    r.PreambleAddressCode(1, 14, &cea608::kPreambleAddressCodes[2].style, 0);  // green
    Chars(r, "AB");
    // AB fills columns 1 and 2 and leaves the cursor at 3; the tab moves it to 5. The mid-row code
    // takes cell 5 as a space, so the second run starts at column 5 and reads " CD".
    r.TabOffset(1, 2);
    r.MidRowCode(1, &cea608::kMidRowCodes[14]);  // italics
    Chars(r, "CD");
    r.PreambleAddressCode(1, 15, &kCaptionDefaultStyle, 0);
    Chars(r, "LOW");
    r.EndOfCaption(1);
    ASSERT_TRUE(r.IsDisplayDirty());
    EXPECT_EQ(r.Render(nullptr, {}, {}), kErrNone);
    // Two stretches on row 14 (a gap of two cells, then the mid-row code's space and "CD").
    EXPECT_EQ(Kinds(log), "0 3@1,14:AB 3@5,14: CD 3@1,15:LOW 1 ");
    EXPECT_TRUE(log[1].green);
    EXPECT_FALSE(log[1].italic);
    EXPECT_TRUE(log[2].italic);
    EXPECT_FALSE(r.IsDisplayDirty());

    // A new caption on row 15 only: row 14 is erased (it changed to empty), row 15 erased and redrawn.
    log.clear();
    // No new ResumeCaptionLoading is needed, as the mode survives the swap. The hidden memory is
    // now the one that was empty on display before, so it holds nothing on row 14.
    r.PreambleAddressCode(1, 15, &kCaptionDefaultStyle, 0);
    Chars(r, "NEW");
    r.EndOfCaption(1);
    r.Render(nullptr, {}, {});
    EXPECT_EQ(Kinds(log), "0 2@1,14 2@1,15 3@1,15:NEW 1 ");

    // Display off: nothing is sent; on again, only the dirty rows.
    log.clear();
    // Changing the display property alone makes the renderer dirty. The render that follows sends
    // no message, not even an empty frame, yet still clears the dirty state.
    r.SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanFalse);
    ASSERT_TRUE(r.IsDisplayDirty());
    r.Render(nullptr, {}, {});
    EXPECT_EQ(Kinds(log), "");
    EXPECT_FALSE(r.IsDisplayDirty());
    r.SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanTrue);
    r.Render(nullptr, {}, {});
    // No row changed while the display was off, so the frame opens and closes with no rows in it.
    EXPECT_EQ(Kinds(log), "0 1 ");
    BKRelease(cb);
    BKRelease(shortData);
}

TEST(CEA608CustomRenderer, RollUpSendsAFrameEveryDrawing) {
    std::vector<Message> log;
    CEA608CustomRenderer r;
    BKDataRef cb = CallbackData(reinterpret_cast<void*>(&Log), &log);
    r.SetProperty(kTextRendererPropertyKey_RenderCallback, cb);
    // Roll-up text goes straight to the displayed memory, so it can be rendered without
    // EndOfCaption.
    r.RollUpCaptions(1, 2);
    Chars(r, "one");
    r.Render(nullptr, {}, {});
    r.SetCurrentTime(100000);
    EXPECT_TRUE(r.IsDisplayDirty());  // no render time is kept
    r.Render(nullptr, {}, {});
    // The first frame draws row 15 with no erase before it, because the row was empty. The second
    // is still sent, but carries no rows since none changed.
    EXPECT_EQ(Kinds(log), "0 3@1,15:one 1 0 1 ");
    BKRelease(cb);
}

TEST(CEA608CustomRenderer, CaptionLogOfTheMoviesAsFfmpegShowsThem) {
    VistrelInitialize();
    for (const char* name : {"pop", "painton"}) {
        SCOPED_TRACE(name);
        CaptionMovie movie(TestDataPath("/captions/", name, ".mov"));
        ASSERT_TRUE(movie.IsOpen());
        std::vector<Message> log;
        BKMutableDictionaryRef props = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        BKDataRef cb = CallbackData(reinterpret_cast<void*>(&Log), &log);
        // Here the callback is handed over in the creation properties rather than by SetProperty,
        // which covers the factory's route as well.
        BKDictionarySetValue(props, kTextRendererPropertyKey_RenderCallback, cb);
        TextRendererBase* renderer = TextRendererCreate(kCaptionMediaType, kCEA608Format, kTextRendererKindCallback, props);
        ASSERT_NE(dynamic_cast<CEA608CustomRenderer*>(renderer), nullptr);
        TextParserBase* parser =
            TextParserCreate(kCaptionMediaType, kCEA608Format, movie.TimeScale(), CaptionMovie::SampleData, &movie, renderer);
        ASSERT_NE(parser, nullptr);
        // The client's screen, rebuilt from the messages after every frame.
        std::vector<std::string> rows(16);
        std::vector<std::string> screens;
        // One step is an NTSC frame, 1001/30000 s or about 33.4 ms, so ten seconds take 300 steps.
        for (double s = 0; s < 10; s += 1001.0 / 30000) {
            TextParserAdvanceToTime(parser, movie.MediaTime(s), 0);
            if (!TextRendererIsDisplayDirty(renderer)) continue;
            // Only the log is emptied for each frame. The rows must persist, because a frame
            // carries just the rows that changed.
            log.clear();
            TextRendererDoRender(renderer, nullptr, {}, {});
            for (const Message& m : log) {
                if (m.what == kClosedCaptionMessageEraseRow) rows[static_cast<size_t>(m.y)].clear();
                if (m.what == kClosedCaptionMessageDrawString) {
                    std::string& row = rows[static_cast<size_t>(m.y)];
                    // Columns count from 1, so text at column x starts at index x - 1. With "AB"
                    // in the row and " CD" arriving at column 5, the row is padded to 4 characters
                    // and becomes "AB   CD".
                    if (row.size() < static_cast<size_t>(m.x - 1)) row.resize(static_cast<size_t>(m.x - 1), ' ');
                    // Anything from the new run's column onwards is dropped, so this relies on a
                    // row's runs arriving from left to right.
                    row = row.substr(0, static_cast<size_t>(m.x - 1)) + m.text;
                }
            }
            std::string screen;
            for (const std::string& row : rows) {
                // For a blank row the search gives npos, and npos + 1 wraps to 0, which leaves an
                // empty string that is skipped below.
                std::string trimmed = row.substr(0, row.find_last_not_of(' ') + 1);
                const size_t lead = trimmed.find_first_not_of(' ');
                if (lead == std::string::npos) continue;
                screen += (screen.empty() ? "" : "\n") + trimmed.substr(lead);
            }
            screens.push_back(screen);
        }
        // The position is kept from cue to cue, so the cues must appear in file order; screens in
        // between that match no cue are passed over.
        size_t at = 0;
        for (const SrtCue& cue : ReadSrt(TestDataPath("/captions/", name, ".srt"))) {
            std::string want;
            for (size_t from = 0;;) {
                const size_t nl = cue.text.find('\n', from);
                std::string line = cue.text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
                // Indentation is removed as it is for the screens. On a line of spaces the search
                // gives npos, and the minimum with the line's size turns that into an empty line.
                line = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
                want += (want.empty() ? "" : "\n") + line;
                if (nl == std::string::npos) break;
                from = nl + 1;
            }
            while (at < screens.size() && screens[at] != want) ++at;
            EXPECT_LT(at, screens.size()) << "never shown: " << want;
        }
        TextParserDestroy(parser);
        BKRelease(cb);
        BKRelease(props);
    }
}

// The brackets keep an empty subtitle, logged as "[]", apart from a removal, where the client gets
// a null string.
std::vector<std::string> gSubtitles;  // "none" for a removal
void LogSubtitle(VYBKAttributedStringRef s, void*) {
    gSubtitles.push_back(s ? "[" + Utf8(VYBKAttributedStringGetString(s)) + "]" : "none");
}

// Returns a string the caller must release. The forced attribute is put over the whole text, and
// is left out for empty text, which has no characters to carry it.
VYBKMutableAttributedStringRef Subtitle(const char* text, bool forced) {
    VYBKMutableAttributedStringRef s = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef t = BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingUTF8);
    VYBKAttributedStringReplaceString(s, BKRangeMake(0, 0), t);
    BKRelease(t);
    if (forced && *text) {
        BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        BKDictionarySetValue(d, kVYSubtitleAttributeForcedKey, kBKBooleanTrue);
        VYBKAttributedStringSetAttributes(s, BKRangeMake(0, VYBKAttributedStringGetLength(s)), d, false);
        BKRelease(d);
    }
    return s;
}

TEST(SubtitleTx3gCustomRenderer, ShownForcedAndRemoved) {
    // The log is a global that the callback reaches without a refCon, so it has to be emptied
    // before use.
    gSubtitles.clear();
    TextRendererBase* base = TextRendererCreate(kSubtitleMediaType, kTx3gFormat, kTextRendererKindCallback, nullptr);
    auto* r = dynamic_cast<SubtitleTx3gCustomRenderer*>(base);
    ASSERT_NE(r, nullptr);
    BKDataRef cb = CallbackData(reinterpret_cast<void*>(&LogSubtitle), nullptr);
    EXPECT_EQ(r->SetProperty(kTextRendererPropertyKey_RenderCallback, cb), kErrNone);
    // Renders only when the renderer asks for it, as a client would. A null string leaves the
    // current subtitle alone and just lets a pending change through.
    auto step = [&](VYBKAttributedStringRef s) {
        if (s) r->SetAttributedString(s);
        if (r->IsDisplayDirty()) r->Render(nullptr, {}, {});
    };
    VYBKMutableAttributedStringRef a = Subtitle("first", false), empty = Subtitle("", false),
                                   forced = Subtitle("forced", true), later = Subtitle("later", false);
    step(a);
    r->SetAttributedString(a);  // the same string again: nothing to draw
    EXPECT_FALSE(r->IsDisplayDirty());
    step(empty);  // an empty subtitle reaches the client as an empty string
    r->SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanFalse);
    step(nullptr);  // the display off: the shown subtitle is removed
    step(a);        // not forced: nothing
    step(forced);   // forced: shown with the display off
    step(later);    // the forced one leaves the client's screen
    // Six steps give five entries: the second "first" adds nothing with the display off. The empty
    // subtitle counts as shown, since turning the display off still sends a removal for it.
    EXPECT_EQ(gSubtitles, (std::vector<std::string>{"[first]", "[]", "none", "[forced]", "none"}));
    TextRendererDestroy(base);
    for (auto s : {a, empty, forced, later}) BKRelease(s);
    BKRelease(cb);
}

}  // namespace
