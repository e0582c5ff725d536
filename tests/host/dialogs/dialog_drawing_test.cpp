// Dialogs drawn without a screen: each item's words in the system font, exactly where DrawString (or
// TETextBox, for static text) puts them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends one item record: the kind byte, eight 16-bit words with the high byte first, then a
// length byte and the text. "Play" takes 1 + 16 + 1 + 4 = 22 bytes. The text must be at most 255
// characters, since one byte holds its length.
void Item(Bytes* b, uint8_t kind, Rect r, int16_t value, const char* text) {
    b->push_back(kind);
    for (int16_t v : {r.top, r.left, r.bottom, r.right, value, int16_t{0}, int16_t{1}, int16_t{0}}) {
        b->push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        b->push_back(static_cast<uint8_t>(v));
    }
    b->push_back(static_cast<uint8_t>(std::strlen(text)));
    b->insert(b->end(), text, text + std::strlen(text));
}

// Masks off the top byte, so only the colour is compared. h and v count from the first stored
// pixel, with no allowance for a bounds rectangle that starts elsewhere.
uint32_t Pixel(PixMapHandle pm, int h, int v) {
    return LoadBE32(reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + v * (*pm)->rowBytes + 4 * h) & 0xFFFFFF;
}

// The pixels of area in the dialog against a white world of the same size where draw() made the words.
template <typename F>
void ExpectSamePixels(PixMapHandle dialogPixels, const Rect& area, F draw, const char* what) {
    // The same bounds let one pair of coordinates name the same place in both images.
    const Rect bounds = (*dialogPixels)->bounds;
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    CGrafPtr saved;
    GDHandle device;
    GetGWorld(&saved, &device);
    SetGWorld(world, nullptr);
    draw();
    SetGWorld(saved, device);
    PixMapHandle want = GetGWorldPixMap(world);
    int inked = 0, differ = 0;
    for (int v = area.top; v < area.bottom; ++v)
        for (int h = area.left; h < area.right; ++h) {
            inked += Pixel(want, h, v) != 0xFFFFFF;
            differ += Pixel(want, h, v) != Pixel(dialogPixels, h, v);
        }
    // Two blank images would also have no differing pixels, so the expected one must first show
    // that draw() put down some ink.
    EXPECT_GT(inked, 20) << what;  // the words are there
    EXPECT_EQ(differ, 0) << what;
    DisposeGWorld(world);
}

TEST(DialogDrawing, TitlesAndStaticTextAreTheFontsWords) {
    const Rect button{10, 10, 30, 90}, check{40, 10, 60, 150}, text{70, 10, 110, 190};
    // These two bytes are 3 as a big-endian word, matching the three items appended below; keep
    // them in step.
    Bytes b = {0, 3};
    Item(&b, kDialogItemButton, button, 0, "Play");
    Item(&b, kDialogItemCheckBox, check, 1, "Loop forever");
    Item(&b, kDialogItemStaticText, text, 0, "Plays the speech from the start, again and again.");
    Handle list = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*list, b.data(), b.size());
    DialogRef d = VYNewDialogFromItems(list);
    // The list is gone before the dialog is drawn, so the drawing must not depend on this handle.
    DisposeHandle(list);
    ASSERT_NE(d, nullptr);
    DrawDialog(d);
    PixMapHandle pixels = GetPortPixMap(GetWindowPort(GetDialogWindow(d)));
    ASSERT_NE(pixels, nullptr);
    auto title = [](const Rect& r, ConstStringPtr s, bool centred) {
        ClipRect(&r);
        TextFont(kVYSystemFont);
        TextSize(kVYControlTitleSize);
        FontInfo fi;
        GetFontInfo(&fi);
        // A check box title starts 16 pixels in, at h 26 here. MoveTo sets the baseline, so the
        // ascent is added to the centred top: with an ascent of 9 and a descent of 3, a 20-pixel
        // box at top 10 gives 10 + 4 + 9 = 23.
        const int16_t h = centred ? static_cast<int16_t>(r.left + (r.right - r.left - StringWidth(s)) / 2)
                                  : static_cast<int16_t>(r.left + 12 + 4);
        MoveTo(h, static_cast<int16_t>(r.top + (r.bottom - r.top - fi.ascent - fi.descent) / 2 + fi.ascent));
        DrawString(s);
    };
    // Inside the button's frame; right of the check box's box.
    ExpectSamePixels(pixels, Rect{11, 11, 29, 89}, [&] { title(button, reinterpret_cast<ConstStringPtr>("\x04Play"), true); },
                     "button");
    // Starts at h 22, past the 12-pixel square, which title() does not draw. The \x0C is the
    // length of "Loop forever".
    ExpectSamePixels(pixels, Rect{40, 22, 60, 150},
                     [&] { title(check, reinterpret_cast<ConstStringPtr>("\x0CLoop forever"), false); }, "check box");
    // Static text is compared over its whole rectangle, so a frame drawn around it would count as
    // a difference.
    ExpectSamePixels(pixels, text,
                     [&] {
                         TextFont(kVYSystemFont);
                         TextSize(kVYControlTitleSize);
                         const char* s = "Plays the speech from the start, again and again.";
                         TETextBox(s, static_cast<SInt32>(std::strlen(s)), &text, kVYTEJustLeft);
                     },
                     "static text");
    // Closed after the last comparison, since the pixmap being read belongs to the dialog's port.
    VYCloseDialog(d);
}

}  // namespace
