// The instrument information dialog through the note allocator's call and the scripted responder: the
// picture fitted into its box and drawn there, the texts in theirs (empty ones left out), and what ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/memory/memory.h"
#include "music/noteallocator/picker/instrument_info.h"

using music::picker::FitInstrumentPicture;
using music::picker::LastInstrumentInfoDrawing;

namespace {

// A version-1 picture of w x h: a white ground with a black square in its middle third.
PicHandle MakePicture(int w, int h) {
    std::vector<uint8_t> b = {0,          0,    0,   0, 0, 0, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                              uint8_t(w), 0x11, 0x01};
    auto rect = [&](int op, int t, int l, int bo, int r) {
        b.push_back(uint8_t(op));
        for (int v : {t, l, bo, r}) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        }
    };
    rect(0x32, 0, 0, h, w);
    rect(0x31, h / 3, w / 3, 2 * h / 3, 2 * w / 3);
    b.push_back(0xFF);
    b[1] = uint8_t(b.size());
    Handle hnd = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*hnd, b.data(), b.size());
    return reinterpret_cast<PicHandle>(hnd);
}

std::vector<unsigned char> P(const std::string& s) {
    std::vector<unsigned char> out{static_cast<unsigned char>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

struct Seen {
    DialogRef dialog = nullptr;
    uint32_t centre = 1;  // the pixel at the fitted picture's centre, after the update
    std::string title;
    std::vector<Rect> content;  // the window's place after each step
    static void Observe(DialogRef d, size_t, void* self) {
        auto* s = static_cast<Seen*>(self);
        s->dialog = d;
        Rect place{};
        GetWindowBounds(GetDialogWindow(d), kWindowContentRgn, &place);
        s->content.push_back(place);
        Str255 t;
        GetWTitle(GetDialogWindow(d), t);
        s->title.assign(reinterpret_cast<const char*>(t + 1), t[0]);
        const auto& drawn = LastInstrumentInfoDrawing();
        if (!drawn.picture) return;
        const Rect& r = drawn.pictureRect;
        PixMapHandle pm = GetPortPixMap(GetDialogPort(d));
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
        s->centre = uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
};

int gClientEvents = 0;
Boolean ClientFilter(DialogRef, EventRecord*, int16_t*) {
    ++gClientEvents;
    return false;
}

struct Shown {
    VYStatus answer;
    size_t taken;
    Seen seen;
};
Shown Show(const std::string& script, PicHandle picture, const std::string& t1, const std::string& t2,
           const std::string& t3, ModalFilterProcPtr filter) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentDescription looking{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = OpenComponent(FindNextComponent(nullptr, &looking));
    EXPECT_NE(na, nullptr);
    VYDialogScript* s = nullptr;
    std::string error;
    EXPECT_EQ(VYParseDialogScript(script, &s, &error), kErrNone) << error;
    Shown run{};
    VYSetDialogScript(s);
    VYSetDialogScriptObserver(&Seen::Observe, &run.seen);
    const auto a = P(t1), b = P(t2), c = P(t3), title = P("Grand Piano");
    run.answer = NAShowInstrumentInfo(na, picture, a.data(), b.data(), c.data(), title.data(), filter, 0);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    run.taken = VYDialogScriptStepsTaken(s);
    VYDisposeDialogScript(s);
    CloseComponent(na);
    return run;
}

}  // namespace

TEST(InstrumentInfo, PictureFittedKeepingItsProportions) {
    const Rect box{15, 15, 105, 105};  // item 2 (10, 10, 110, 110) inset 5: 90 x 90
    struct Case {
        int w, h;
        Rect expected;
    };
    const Case cases[] = {
        {32, 32, {44, 44, 76, 76}},                                // smaller: centred, not scaled up
        {200, 100, {37, 15, 82, 105}},                             // wider: 90 x 45
        {50, 300, {15, 52, 105, 67}},                              // taller: 15 x 90
        {90, 90, {15, 15, 105, 105}},  {0, 10, {15, 15, 15, 15}},  // an empty frame: nothing
    };
    for (const Case& c : cases) {
        const Rect frame{0, 0, static_cast<int16_t>(c.h), static_cast<int16_t>(c.w)};
        const Rect r = FitInstrumentPicture(frame, box);
        EXPECT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
        EXPECT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
    }
}

TEST(InstrumentInfo, DrawsThePictureAndTheTextsGiven) {
    PicHandle picture = MakePicture(200, 100);
    const Shown run =
        Show("update\nkey return\n", picture, "Acoustic Grand Piano", "", "Sampled in 2026", nullptr);
    EXPECT_EQ(run.answer, kErrNone);
    EXPECT_EQ(run.taken, 2u);
    EXPECT_EQ(run.seen.title, "Grand Piano");
    const auto& drawn = LastInstrumentInfoDrawing();
    EXPECT_GE(drawn.draws, 1);
    ASSERT_TRUE(drawn.picture);
    EXPECT_EQ(drawn.pictureRect.top, 37);
    EXPECT_EQ(drawn.pictureRect.left, 15);
    EXPECT_EQ(drawn.pictureRect.bottom, 82);
    EXPECT_EQ(drawn.pictureRect.right, 105);
    EXPECT_EQ(run.seen.centre, 0u);  // the picture's black square, drawn in the dialog's world
    EXPECT_TRUE(drawn.text[0]);
    EXPECT_EQ(drawn.texts[0], "Acoustic Grand Piano");
    EXPECT_EQ(drawn.textBoxes[0].top, 14);  // item 3 (10, 120, 110, 290) inset 4
    EXPECT_EQ(drawn.textBoxes[0].left, 124);
    EXPECT_EQ(drawn.textBoxes[0].bottom, 106);
    EXPECT_EQ(drawn.textBoxes[0].right, 286);
    EXPECT_FALSE(drawn.text[1]);  // empty: left out
    EXPECT_TRUE(drawn.text[2]);
    EXPECT_EQ(drawn.texts[2], "Sampled in 2026");
    KillPicture(picture);

    // Without a picture nothing is drawn in its box.
    const Shown none = Show("update\nkey enter\n", nullptr, "", "Only text", "", nullptr);
    EXPECT_EQ(none.answer, kErrNone);
    EXPECT_FALSE(LastInstrumentInfoDrawing().picture);
    EXPECT_TRUE(LastInstrumentInfoDrawing().text[1]);
}

// Return, Enter and a click on any item end it; other keys do not. With the caller's filter, the
// filter sees the events first.
TEST(InstrumentInfo, WhatEndsIt) {
    struct Case {
        const char* script;
        size_t taken;
    };
    const Case cases[] = {
        {"key return\nkey x\n", 1},
        {"key enter\nkey x\n", 1},
        {"key escape\nkey x\nkey return\n", 3},
        {"down item 4\nup\nkey x\n", 2},  // the down and its up
        {"key x\ndown item 2\nup\nkey x\n", 3},
        {"key x\n", 1},  // the steps run out: it ends too
    };
    for (const Case& c : cases) {
        const Shown run = Show(c.script, nullptr, "a", "b", "c", nullptr);
        EXPECT_EQ(run.answer, kErrNone) << c.script;
        EXPECT_EQ(run.taken, c.taken) << c.script;
    }
    gClientEvents = 0;
    const Shown filtered = Show("key x\nkey return\n", nullptr, "a", "b", "c", ClientFilter);
    EXPECT_EQ(filtered.answer, kErrNone);
    EXPECT_EQ(filtered.taken, 2u);
    EXPECT_EQ(gClientEvents, 2);
}

// With a client filter the window is dragged by its title; a press there does not end the dialog.
// Without one the window stays where it is.
TEST(InstrumentInfo, TitleDragWithAClientFilter) {
    struct Case {
        ModalFilterProcPtr filter;
        int dv, dh;
    } const cases[] = {{ClientFilter, 30, 40}, {nullptr, 0, 0}};
    for (const Case& c : cases) {
        FlushEvents(-1, 0);
        const Shown run = Show("ticks 1\ndown 40 -5\nup 80 25\nkey return\n", nullptr, "a", "b", "c", c.filter);
        EXPECT_EQ(run.answer, kErrNone);
        EXPECT_EQ(run.taken, 4u);
        ASSERT_EQ(run.seen.content.size(), 3u);  // the ticks, the press with its release, the key
        const Rect& before = run.seen.content.front();
        const Rect& after = run.seen.content.back();
        EXPECT_EQ(after.top - before.top, c.dv);
        EXPECT_EQ(after.left - before.left, c.dh);
    }
}
