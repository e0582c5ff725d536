// The parser and renderer framework: registries, the flat entry points and the base renderer's
// properties.
#include <gtest/gtest.h>

#include "host/bedrock/bkdata.h"
#include "media/captions/cea608_parser.h"
#include "media/captions/tx3g_parser.h"
#include "tests/support/caption_movies.h"

namespace {

// Fails for any time and leaves the out parameters alone. Creating a parser does not need a
// sample, so this is enough to test the registries.
VYStatus NoSamples(SInt64, SInt64*, SInt64*, BKMutableDataRef, BKMutableDataRef, void*) {
    return -2010;
}

TEST(TextParserFramework, ParsersByMediaTypeAndFormat) {
    struct Case {
        OSType type, format;
        bool made;
    };
    // The media type and the format are looked up together: each format is known under one type,
    // and under the other type, or under "text", no parser comes back. The null results then go
    // through TextParserDestroy, which has to accept them.
    const Case cases[] = {{kCaptionMediaType, kCEA608Format, true},
                          {kSubtitleMediaType, kTx3gFormat, true},
                          {kCaptionMediaType, kTx3gFormat, false},
                          {kSubtitleMediaType, kCEA608Format, false},
                          {FourCC("text"), kTx3gFormat, false}};
    for (const Case& c : cases) {
        TextParserBase* p = TextParserCreate(c.type, c.format, 600, NoSamples, nullptr, nullptr);
        EXPECT_EQ(p != nullptr, c.made) << FourCCString(c.type) << "/" << FourCCString(c.format);
        TextParserDestroy(p);
    }
    TextParserDestroy(nullptr);
    TextRendererDestroy(nullptr);
    EXPECT_EQ(TextParserAdvanceToTime(nullptr, 0, 0), kErrParam);
    EXPECT_EQ(TextRendererSetProperty(nullptr, kTextRendererPropertyKey_DoDisplay, kBKBooleanTrue), kErrParam);
}

// A parser is made even when it is handed a renderer of the wrong class; Renderer() is then null,
// so the parser has to check it before use. The -2010 is the callback's own error passed through.
TEST(TextParserFramework, ARendererOfAnotherClassLeavesTheParserWithout) {
    auto* p = static_cast<CEA608Parser*>(
        TextParserCreate(kCaptionMediaType, kCEA608Format, 600, NoSamples, nullptr, new QuietTx3gRenderer));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Renderer(), nullptr);
    EXPECT_EQ(TextParserAdvanceToTime(p, 100, 0), -2010);  // drives nothing, reports the load
    TextParserDestroy(p);
    auto* t = static_cast<Tx3gParser*>(
        TextParserCreate(kSubtitleMediaType, kTx3gFormat, 600, NoSamples, nullptr, new QuietCEA608Renderer));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Renderer(), nullptr);
    TextParserDestroy(t);
}

TextRendererBase* MakeQuietCaption() {
    return new QuietCEA608Renderer;
}
TextRendererBase* MakeQuietSubtitle() {
    return new QuietTx3gRenderer;
}
// Both subtitle factories make the same class, so the count is what tells which of them ran.
int gSecondFactoryCalls = 0;
TextRendererBase* MakeSecondSubtitle() {
    ++gSecondFactoryCalls;
    return new QuietTx3gRenderer;
}

TEST(TextParserFramework, RenderersByKindAndTheirProperties) {
    EXPECT_EQ(TextRendererCreate(kCaptionMediaType, kCEA608Format, FourCC("none"), nullptr), nullptr);
    // Registrations last beyond this test. The subtitle one goes under the callback kind, so it
    // does not replace the factory for the drawing kind that tx3g_drawing_test.cpp looks up.
    TextRendererBase::RegisterRendererFactory(kCaptionMediaType, kCEA608Format, kTextRendererKindDrawing, MakeQuietCaption);
    TextRendererBase::RegisterRendererFactory(kSubtitleMediaType, kTx3gFormat, kTextRendererKindCallback, MakeQuietSubtitle);

    BKMutableDictionaryRef empty = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    TextRendererBase* caption = TextRendererCreate(kCaptionMediaType, kCEA608Format, kTextRendererKindDrawing, empty);
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->DoesDisplay());
    // Starts at -1 so that a call that writes nothing would be noticed.
    SInt32 scale = -1;
    TextRendererGetCurrentTime(caption, &scale);
    EXPECT_EQ(scale, 30000);
    EXPECT_EQ(TextRendererGetCurrentTime(caption, nullptr), 0);

    BKMutableDictionaryRef off = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    BKDictionarySetValue(off, kTextRendererPropertyKey_DoDisplay, kBKBooleanFalse);
    BKStringRef other = BKStringCreateWithCString(kBKAllocatorDefault, "Other", kBKStringEncodingUTF8);
    BKDictionarySetValue(off, other, kBKBooleanTrue);  // ignored among the pairs
    TextRendererBase* subtitle = TextRendererCreate(kSubtitleMediaType, kTx3gFormat, kTextRendererKindCallback, off);
    ASSERT_NE(subtitle, nullptr);
    EXPECT_FALSE(subtitle->DoesDisplay());
    TextRendererGetCurrentTime(subtitle, &scale);
    EXPECT_EQ(scale, 0);  // the media's own
    // An unknown key is an error when set directly, though the same key was passed over among the
    // creation properties.
    EXPECT_EQ(TextRendererSetProperty(subtitle, other, kBKBooleanTrue), kErrPropertyNotSupported);
    EXPECT_EQ(TextRendererSetProperty(subtitle, kTextRendererPropertyKey_DoDisplay, kBKBooleanTrue), kErrNone);
    EXPECT_TRUE(subtitle->DoesDisplay());
    EXPECT_TRUE(TextRendererIsDisplayDirty(subtitle));  // any property asks for a drawing
    EXPECT_EQ(TextRendererDoRender(subtitle, nullptr, {}, {}), kErrNone);
    EXPECT_FALSE(TextRendererIsDisplayDirty(subtitle));

    // A later factory under the same keys replaces the earlier.
    TextRendererBase::RegisterRendererFactory(kSubtitleMediaType, kTx3gFormat, kTextRendererKindCallback, MakeSecondSubtitle);
    TextRendererBase* second = TextRendererCreate(kSubtitleMediaType, kTx3gFormat, kTextRendererKindCallback, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(gSecondFactoryCalls, 1);

    // A parser takes its renderer over.
    TextParserBase* parser = TextParserCreate(kCaptionMediaType, kCEA608Format, 600, NoSamples, nullptr, caption);
    ASSERT_NE(parser, nullptr);
    // The caption renderer belongs to the parser by now and goes with it, so it is not destroyed
    // below; subtitle and second were handed to no parser and have to be.
    TextParserDestroy(parser);
    TextRendererDestroy(subtitle);
    TextRendererDestroy(second);
    BKRelease(other);
    BKRelease(off);
    BKRelease(empty);
}

int gReplacementCalls = 0;
// Makes a Tx3gParser although it is registered for CEA-608, so the class of the result shows which
// factory was used.
TextParserBase* ReplacementParser(SInt32 scale, TextParserSampleDataProc cb, void* refCon, TextRendererBase* r) {
    ++gReplacementCalls;
    return Tx3gParser::CreateParser(scale, cb, refCon, r);
}

TEST(TextParserFramework, ALaterParserFactoryReplacesTheEarlier) {
    TextParserBase::RegisterParserFactory(kCaptionMediaType, kCEA608Format, ReplacementParser);
    TextParserBase* p = TextParserCreate(kCaptionMediaType, kCEA608Format, 600, NoSamples, nullptr, nullptr);
    EXPECT_EQ(gReplacementCalls, 1);
    EXPECT_NE(dynamic_cast<Tx3gParser*>(p), nullptr);
    TextParserDestroy(p);
    // The registry outlives the test, so the usual factory must go back: code that casts the
    // result to CEA608Parser without a check would otherwise get a Tx3gParser. The checks above
    // are EXPECTs, which do not leave the test early, so this line is reached even when one fails.
    TextParserBase::RegisterParserFactory(kCaptionMediaType, kCEA608Format, CEA608Parser::CreateParser);
}

}  // namespace
