#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/text/port_text.h"
#include "host/text/text_edit.h"

namespace {

// Two threads measure and draw the same faces at the same sizes (sharing the shaping fonts and the
// glyph cache) each into its own world; every drawing equals the one made before the threads ran.
TEST(FontsThreads, MeasureAndDrawOnSharedFaces) {
    const char* text = "Shared faces, drawn twice: fig. 1234 \xC0 la carte";
    const Rect bounds{0, 0, 40, 300};
    auto draw = [&](SInt16 family, StyleField face, std::vector<uint8_t>* pixels, SInt16* width) {
        GWorldPtr world = nullptr;
        if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone) return;
        SetGWorld(world, nullptr);
        TextFont(family);
        TextFace(face);
        TextSize(18);
        *width = TextWidth(text, 0, static_cast<SInt16>(std::strlen(text)));
        MoveTo(2, 24);
        DrawText(text, 0, static_cast<SInt16>(std::strlen(text)));
        const Rect box{0, 0, 40, 120};
        TETextBox(text, static_cast<SInt32>(std::strlen(text)), &box, kVYTEJustCenter);
        PixMapHandle pm = GetGWorldPixMap(world);
        const auto* base = reinterpret_cast<const uint8_t*>((*pm)->baseAddr);
        pixels->assign(base, base + static_cast<size_t>((*pm)->rowBytes) * 40);
        DisposeGWorld(world);
    };
    struct Style {
        SInt16 family;
        StyleField face;
    };
    const Style styles[] = {{kVYSansSerifFont, 0}, {kVYSerifFont, kVYFaceBold}, {kVYMonospaceFont, kVYFaceUnderline}};
    std::vector<std::vector<uint8_t>> want(3);
    SInt16 wantWidth[3];
    // The references are drawn at a size the threads do not use first, so the threads fill the caches.
    for (int i = 0; i < 3; ++i) draw(styles[i].family, styles[i].face, &want[i], &wantWidth[i]);
    std::atomic<int> mismatches{0};
    auto work = [&](int offset) {
        for (int round = 0; round < 12; ++round) {
            const int i = (round + offset) % 3;
            std::vector<uint8_t> got;
            SInt16 width = 0;
            draw(styles[i].family, styles[i].face, &got, &width);
            if (got != want[i] || width != wantWidth[i]) ++mismatches;
            const Rect dest{0, 0, 100, 90};
            TEHandle te = TEStyleNew(&dest, &dest);
            if (te == nullptr || TEStyleInsert(text, static_cast<SInt32>(std::strlen(text)), nullptr, te) != kErrNone)
                ++mismatches;
            TEDispose(te);
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Two threads measure at more sizes than the shaping fonts kept, in opposite orders, so each drops
// fonts the other may be shaping with: every width equals the one measured before they ran.
TEST(FontsThreads, MeasuresWhileTheCacheDropsFonts) {
    const char* text = "Evicted while in use? 0123";
    const SInt16 length = static_cast<SInt16>(std::strlen(text));
    constexpr int kSizes = 160;
    auto width = [&](int size) {
        TextFont(kVYSansSerifFont);
        TextSize(static_cast<SInt16>(size));
        return TextWidth(text, 0, length);
    };
    const Rect bounds{0, 0, 8, 8};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    SetGWorld(world, nullptr);
    std::vector<SInt16> want(kSizes);
    for (int i = 0; i < kSizes; ++i) want[i] = width(8 + i);
    DisposeGWorld(world);
    std::atomic<int> mismatches{0};
    auto work = [&](bool down) {
        GWorldPtr own = nullptr;
        if (NewGWorld(&own, 32, &bounds, nullptr, nullptr, 0) != kErrNone) {
            ++mismatches;
            return;
        }
        SetGWorld(own, nullptr);
        for (int round = 0; round < 3; ++round)
            for (int k = 0; k < kSizes; ++k) {
                const int i = down ? kSizes - 1 - k : k;
                if (width(8 + i) != want[i]) ++mismatches;
            }
        DisposeGWorld(own);
    };
    std::thread a(work, false), b(work, true);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
