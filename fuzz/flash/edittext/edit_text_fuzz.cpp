// Edit-text fields from untrusted bytes: two length bytes split the input into an edit-text record
// (after the id and bounds), an embedded font (a DefineFont2 body from its glyph count on, named
// "f", with a flags byte before it) and a script of editing steps. The field is placed on a display
// list with the font defined as character 1 (HasFont fields name it), then each step inserts (typed
// or not, bytes or codes), deletes, selects, changes the bounds, scrolls, refreshes from the
// variable, handles a key (pasting only while the text is short) or the mouse or draws (into a
// small world, through the device or the outlines), checking the field's invariants after each: at
// least one line, the length the sum of the lines, a line break only last. No read may leave the
// record's or the font's block. The stage's camera maps 20 twips to a pixel, as a movie's does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "flash/core/engine_strings.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/swf/script_player.h"
#include "host/graphics/graphics.h"

namespace {

std::unique_ptr<uint8_t[]> Block(const uint8_t* from, size_t n) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(b.get(), from, n);
    return b;
}

void Check(flash::RichEdit* e) {
    if (e->lineCount < 1) std::abort();
    int64_t sum = 0;
    for (int i = 0; i < e->lineCount; ++i) {
        const flash::ELine* l = e->lines[i];
        sum += l->length;
        for (int k = 0; k + 1 < l->length; ++k) {
            if (l->chars[k].code == 10 || l->chars[k].code == 13) std::abort();
        }
    }
    if (sum != e->length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    using namespace flash;
    if (size < 3 || size > (1 << 14)) return 0;
    size_t rest = size - 3;
    const size_t recordBytes = std::min<size_t>(input[0], rest);
    rest -= recordBytes;
    const size_t fontBytes = std::min<size_t>(input[1], rest);
    rest -= fontBytes;
    const int fontFlags = input[2];
    const uint8_t* p = input + 3;
    auto record = Block(p, recordBytes);
    // The font block: name length, name "f", then the body (glyph count first).
    std::unique_ptr<uint8_t[]> font(new uint8_t[fontBytes + 2]);
    font[0] = 1;
    font[1] = 'f';
    if (fontBytes) std::memcpy(font.get() + 2, p + recordBytes, fontBytes);
    const uint8_t* script = p + recordBytes + fontBytes;
    const size_t scriptBytes = rest;

    HeadlessPlayer player;
    DisplayList display(&player);
    // A stage's camera, 20 twips a pixel: a record's largest font (65,535 twips) is 3,276 pixels.
    display.SetCamera(SRECT{0, 4000, 0, 4000}, SRECT{0, 200, 0, 200}, 0, 2, 0);
    ScriptPlayer* movie = player.Level0();
    if (!movie) return 0;
    if (SCharacter* f = movie->CreateCharacter(1)) {
        f->type = kVYCharKindFont;
        f->tagCode = 48;
        f->fontFlags = static_cast<uint16_t>(fontFlags);
        f->glyphCount = fontBytes >= 2 ? (font[2] | font[3] << 8) : 0;
        f->data = font.get() + std::min<size_t>(fontBytes, 2) + 2;
        f->dataEnd = font.get() + fontBytes + 2;
        f->fontNameOffset = static_cast<int32_t>(f->data - font.get());
        char* key = CreateStr(" f");
        if (key && !movie->fonts.InsertItem(key, f)) FreeStr(key);
    }
    SCharacter edit;
    edit.player = movie;
    edit.tag = 2;
    edit.type = kVYCharKindEditText;
    edit.data = record.get();
    edit.dataEnd = record.get() + recordBytes;
    edit.bounds = SRECT{0, 2000, 0, 1000};

    FlashPlaceInfo info;
    info.depth = 5;
    info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    info.character = 2;
    info.characterEntry = &edit;
    info.characterType = kVYCharEditText;
    SObject* o = display.PlaceObject(movie->rootObject ? movie->rootObject : &player.displayRoot, info);
    RichEdit* e = o ? dynamic_cast<RichEdit*>(o->editText) : nullptr;
    if (!e) return 0;
    Check(e);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 60, 120};
    NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
    size_t at = 0;
    auto next = [&]() -> int { return at < scriptBytes ? script[at++] : 0; };
    auto word = [&]() -> int { return static_cast<int16_t>(next() | next() << 8); };
    while (at < scriptBytes) {
        switch (next() % 11) {
        case 0: {
            const int n = std::min<int>(next(), static_cast<int>(scriptBytes - at));
            e->Insert(reinterpret_cast<const char*>(script + at), n, next() & 1);
            at += static_cast<size_t>(n);
            break;
        }
        case 1: {
            uint16_t codes[16];
            const int n = next() % 16;
            for (int i = 0; i < n; ++i) codes[i] = static_cast<uint16_t>(word());
            e->Insert(codes, n, next() & 1);
            break;
        }
        case 2: {
            const int a = word(), b = word();
            e->Delete(a, b);
            e->SetSel(e->selAnchor, e->selCaret, 1);
            break;
        }
        case 3: {
            const int a = word(), b = word();
            e->SetSel(a, b, next() & 1);
            break;
        }
        case 4: {
            SRECT r;
            r.xmin = word();
            r.xmax = r.xmin + (next() << 4);
            r.ymin = word();
            r.ymax = r.ymin + (next() << 2);
            e->SetBounds(&r);
            break;
        }
        case 5:
            e->LineScroll(word());
            e->SetVScroll(word());
            e->FindCursor();
            break;
        case 6:
            RichEdit::m_insertMode = next() & 1;
            break;
        case 7:
            player.SetVariable(movie, e->varName && e->varName[0] ? e->varName : "v", "x\ry\nz", 1);
            e->UpdateFromVariable();
            break;
        case 9:
            e->DoMouse(word(), word(), next() % 6);
            e->AutoScroll();
            break;
        case 8: {
            // Select all, copy and paste double the text each round: pastes stop at 8,192 characters.
            const int key = next();
            const int mods = next() & 0x0B;
            if (key != kVYEditKeyPaste || e->length < 8192) e->HandleKeyDown(key, mods);
            break;
        }
        default:
            e->Draw(world);
            e->FreeCache();
            break;
        }
        Check(e);
        int row, col;
        e->IndexToRowCol(e->selCaret, row, col);
        e->PosToRowCol(word(), word(), row, col);
        char* text = e->GetBuffer();
        FreeStr(text);
    }
    RichEdit::m_insertMode = 1;
    DisposeGWorld(world);
    return 0;
}
