/*
 * Draws one paragraph at two sizes, first on the main thread for reference and then on two threads
 * at once, and requires the same pixels each time. Each call to Draw makes its own styles, layout,
 * context and bitmap, so what the threads have in common lies behind the text calls. The round's
 * parity picks the size, and so which of the two reference pictures a result must match.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/text/glyphery.h"
#include "host/text/script_manager.h"

namespace {

// Lays out, wraps and draws a paragraph in two faces into its own bitmap; answers its bytes.
std::vector<uint8_t> Draw(int round) {
    static const char16_t kText[] =
        u"Layouts on two threads share the registry's faces and glyph images: 共有された書体 and more text";
    const UniCharCount n = static_cast<UniCharCount>(std::char_traits<char16_t>::length(kText));
    GYFontID sans = 0, droid = 0;
    EXPECT_EQ(GYUFONDtoFontID(kVYSansSerifFont, 0, &sans), kErrNone);
    EXPECT_EQ(GYUFONDtoFontID(kVYFontJapanese, 0, &droid), kErrNone);
    GYUStyle styles[2] = {};
    // Sizes are 16.16 fixed point: even rounds give 14 << 16 and odd rounds 15 << 16.
    const Fixed size = (14 + round % 2) << 16;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GYUCreateStyle(&styles[i]), kErrNone);
        const GYFontID font = i == 0 ? sans : droid;
        const GYUAttributeTag tags[] = {kGYUFontTag, kGYUSizeTag};
        // Byte counts of the values pointed to below, in the same order as the tags.
        const ByteCount sizes[] = {4, 4};
        const ConstGYUAttributeValuePtr values[] = {&font, &size};
        EXPECT_EQ(GYUSetAttributes(styles[i], 2, tags, sizes, values), kErrNone);
    }
    // The first 40 characters take the sans face and the rest the Japanese one. The change falls
    // inside a word: "registr" ends the first run and "y's" begins the second.
    const UniCharCount runs[] = {40, kGYUToTextEnd};
    GYUTextLayout layout = nullptr;
    EXPECT_EQ(GYUCreateTextLayoutWithTextPtr(reinterpret_cast<const UniChar*>(kText), 0, n, n, 2, runs, styles,
                                             &layout),
              kErrNone);
    GYUSetTransientFontMatching(layout, true);
    // 160 by 120 pixels at 4 bytes each, all 0xFF to begin with. The context draws straight into
    // this vector, which must keep its storage until the context is released.
    std::vector<uint8_t> pixels(160 * 4 * 120, 0xFF);
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef ctx = ZGBitmapContextCreate(pixels.data(), 160, 120, 8, 160 * 4, space, kZGImageAlphaPremultipliedFirst);
    ZGColorSpaceRelease(space);
    const GYUAttributeTag tag = kGYUZGContextTag;
    const ByteCount csize = sizeof ctx;
    const ConstGYUAttributeValuePtr value = &ctx;
    EXPECT_EQ(GYUSetLayoutControls(layout, 1, &tag, &csize, &value), kErrNone);
    UniCharArrayOffset start = 0;
    // Baselines are fixed point too and step down by 18 for each line: 110, 92, 74.
    Fixed y = 110 << 16;
    while (start < n) {
        UniCharArrayOffset end = 0;
        // A break inside a word is a valid answer when no better one fits the width of 150. The
        // loop relies on each break lying beyond start, as that is what brings it to n.
        const VYStatus err = GYUBreakLine(layout, start, 150 << 16, true, &end);
        EXPECT_TRUE(err == kErrNone || err == kErrGYULineBreakInWord);
        EXPECT_EQ(GYUDrawText(layout, start, end - start, 5 << 16, y), kErrNone);
        y -= 18 << 16;
        start = end;
    }
    // The layout goes first, while the context and styles it was given still exist.
    GYUDisposeTextLayout(layout);
    ZGContextRelease(ctx);
    for (GYUStyle s : styles) GYUDisposeStyle(s);
    return pixels;
}

TEST(TextLayoutThreads, LayoutsBuiltAndDrawnOnTwoThreadsShareFaces) {
    const std::vector<uint8_t> even = Draw(0), odd = Draw(1);
    // If both sizes gave the same picture, a result drawn at the wrong size would go unnoticed.
    ASSERT_NE(even, odd);
    // All twelve slots exist before the threads start, so neither thread resizes the outer vector.
    // Thread 1 in round 2 fills slot 8 with Draw(3), which must equal the odd picture.
    std::vector<std::vector<uint8_t>> results(2 * 6);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Adding t gives the threads opposite parities in the same round, so both sizes tend
            // to be in use at once.
            for (int round = 0; round < 6; ++round) results[static_cast<size_t>(t * 6 + round)] = Draw(round + t);
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 2; ++t)
        for (int round = 0; round < 6; ++round)
            EXPECT_EQ(results[static_cast<size_t>(t * 6 + round)], (round + t) % 2 == 0 ? even : odd) << t << " " << round;
}

}  // namespace
