// HTML fields from untrusted bytes: the first byte picks the field's flags (word wrap, multiline,
// a font or none), the rest is the HTML text, set through SetBuffer from a block of its exact size.
// The field's invariants are checked (at least one line, the length the sum of the lines, a line
// break only last), then its HTML is written and read back into an empty field: the characters
// come back the same, carriage returns as line feeds and a last paragraph closed by a line feed.
// Then the input's bytes drive keys and mouse events on the field, the invariants checked after
// each (pastes only while the text is short: copy and paste would double it each time), and its
// HTML is read back once more. The stage's camera maps 20 twips to a pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flash/core/engine_strings.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/swf/script_player.h"
#include "host/text/scrap.h"

namespace {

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

std::vector<uint16_t> Codes(flash::RichEdit* e) {
    std::vector<uint16_t> out;
    for (int i = 0; i < e->lineCount; ++i) {
        for (int k = 0; k < e->lines[i]->length; ++k) out.push_back(e->lines[i]->chars[k].code);
    }
    return out;
}

// The field's HTML into an empty field and back: the same characters.
void RoundTrip(flash::RichEdit* e) {
    std::vector<uint16_t> expect = Codes(e);
    for (uint16_t& c : expect) c = c == 13 ? 10 : c;
    if (!expect.empty() && expect.back() != 10) expect.push_back(10);
    char* html = e->GetBuffer();
    if (!html) return;
    e->SetBuffer("");
    e->SetBuffer(html);
    flash::FreeStr(html);
    Check(e);
    if (Codes(e) != expect) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    using namespace flash;
    if (size < 1 || size > (1 << 14)) return 0;
    const int pick = input[0];
    // The record after the id and bounds: flags (HTML, word wrap and multiline by the first byte,
    // a font when asked), the font and its height, and an empty variable name.
    std::vector<uint8_t> record;
    const int flags = kVYEditHTML | ((pick & 1) ? kVYEditWordWrap : 0) | ((pick & 2) ? kVYEditMultiline : 0) |
                      ((pick & 4) ? kVYEditHasFont : 0);
    record.push_back(static_cast<uint8_t>(flags & 0xFF));
    record.push_back(static_cast<uint8_t>(flags >> 8));
    if (flags & kVYEditHasFont) record.insert(record.end(), {1, 0, 240, 0});
    record.push_back(0);

    // What one input leaves in process-wide state does not reach the next: the insert mode and
    // the host scrap.
    RichEdit::m_insertMode = 1;
    ClearCurrentScrap();
    HeadlessPlayer player;
    DisplayList display(&player);
    display.SetCamera(SRECT{0, 4000, 0, 4000}, SRECT{0, 200, 0, 200}, 0, 2, 0);
    ScriptPlayer* movie = player.Level0();
    if (!movie) return 0;
    SCharacter edit;
    edit.player = movie;
    edit.tag = 2;
    edit.type = kVYCharKindEditText;
    edit.data = record.data();
    edit.dataEnd = record.data() + record.size();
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

    // The text in a block of its own size, so that a read past its end is seen.
    const size_t n = size - 1;
    std::vector<char> text(input + 1, input + size);
    text.push_back(0);
    e->SetBuffer(text.data());
    Check(e);
    RoundTrip(e);

    // The same bytes as keys and mouse events.
    for (size_t at = 0; at + 2 < n; at += 3) {
        const uint8_t a = input[1 + at], b = input[2 + at], c = input[3 + at];
        const int key = b % 18 == 0 ? b : b % 18;
        // Select all, copy and paste double the text each round: pastes stop at 8,192 characters.
        if (a & 1) {
            if (key != kVYEditKeyPaste || e->length < 8192) e->HandleKeyDown(key, c & 0x0B);
        } else {
            e->DoMouse(b * 8 - 64, c * 4 - 64, a % 6);
        }
        Check(e);
    }
    RoundTrip(e);
    return 0;
}
