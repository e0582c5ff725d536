// The definition tags: each makes a dictionary entry (or attaches a record to one) pointing into
// the movie's data; the readers of shapes, text, buttons, bitmaps and sounds parse the records
// later from there. Every definition is silent on failure: an id already defined, a full
// allocator, a missing target or an export of an undefined id change nothing.
#include <cstdint>
#include <cstring>

#include "flash/core/engine_strings.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

enum : int32_t {
    kVYTagDefineButton2 = 34,
    kVYTagDefineFont2 = 48,
    kVYFontInfoBold = 0x02,
    kVYFontInfoItalic = 0x04,
    kVYFontInfoThirdStyle = 0x20,
    kVYFontStyleMask = 0x43,
    kVYEditTextOutlines = 0x0100,
};

}  // namespace

SCharacter::~SCharacter() {
    if (type == kVYCharKindBitmap) bitmap.PIFree();
}

namespace {

// The entry of the tag's id, made with the given kind; null (the tag to be skipped) when the id
// exists or no entry can be made.
SCharacter* NewCharacter(ScriptThread* t, uint8_t kind) {
    if (!t->movie) return nullptr;
    const uint16_t id = t->GetWord();
    SCharacter* ch = t->movie->CreateCharacter(id);
    if (!ch) return nullptr;
    ch->type = kind;
    ch->tagCode = static_cast<uint8_t>(t->tagCode);
    ch->dataEnd = t->data + t->tagEnd;
    return ch;
}

// The id's character of the given kind (through import aliases), or null.
SCharacter* Existing(ScriptThread* t, uint8_t kind) {
    if (!t->movie) return nullptr;
    SCharacter* ch = t->movie->FindCharacter(t->GetWord());
    return ch && ch->type == kind ? ch : nullptr;
}

}  // namespace

void ScriptThread::DefineShape() {
    SCharacter* ch = NewCharacter(this, kVYCharKindShape);
    if (!ch) return;
    GetRect(&ch->bounds);
    ch->data = data + position;
}

void ScriptThread::DefineMorphShape() {
    SCharacter* ch = NewCharacter(this, kVYCharKindMorphShape);
    if (!ch) return;
    GetRect(&ch->bounds);
    GetRect(&ch->endBounds);
    ch->data = data + position;
}

void ScriptThread::DefineBits() {
    SCharacter* ch = NewCharacter(this, kVYCharKindBitmap);
    if (!ch) return;
    ch->bitmap.PIInit();
    // The tag's own header, short or long: the bitmap reader parses the tag again from there.
    ch->data = data + tagStart;
}

void ScriptThread::DefineButton() {
    SCharacter* ch = NewCharacter(this, kVYCharKindButton);
    if (!ch) return;
    ch->buttonSound = nullptr;
    ch->buttonCxform = nullptr;
    ch->buttonFlags = tagCode == kVYTagDefineButton2 ? GetByte() : 0;
    ch->data = data + position;
}

void ScriptThread::DefineButtonExtra(int which) {
    SCharacter* ch = Existing(this, kVYCharKindButton);
    if (!ch) return;
    uint8_t*& slot = which == 0 ? ch->buttonSound : ch->buttonCxform;
    if (!slot) {
        slot = data + position;
        (which == 0 ? ch->buttonSoundEnd : ch->buttonCxformEnd) = data + tagEnd;
    }
}

void ScriptThread::DefineFont() {
    SCharacter* ch = NewCharacter(this, kVYCharKindFont);
    if (!ch) return;
    ch->fontInfo = nullptr;
    ch->fontFlags = 0;
    ch->glyphCount = 0;
    ch->fontNameOffset = 0;
    ch->data = data + position;
}

void ScriptThread::DefineFontInfo() {
    SCharacter* ch = Existing(this, kVYCharKindFont);
    if (!ch || ch->fontInfo) return;
    ch->fontInfo = data + position;
    AddToFontTable(ch);
}

void ScriptThread::DefineFont2() {
    SCharacter* ch = NewCharacter(this, kVYCharKindFont);
    if (!ch) return;
    ch->fontFlags = GetWord();
    const int32_t nameAt = position;
    AddToFontTable(ch);
    ch->glyphCount = GetWord();
    ch->fontNameOffset = position - nameAt;
    ch->data = data + position;
}

void ScriptThread::AddToFontTable(SCharacter* font) {
    if (!movie || !font) return;
    int n = GetByte();
    if (n == 0) return;
    if (n > tagEnd - position) n = tagEnd - position;
    const char* name = reinterpret_cast<const char*>(data + position);
    position += n;
    int style;
    if (font->tagCode == kVYTagDefineFont2) {
        style = font->fontFlags & kVYFontStyleMask;
    } else {
        const int f = GetByte();
        style = ((f & kVYFontInfoBold) ? 1 : 0) | ((f & kVYFontInfoItalic) ? 2 : 0) |
                ((f & kVYFontInfoThirdStyle) ? 0x40 : 0);
    }
    // The key: the style character, then the name (to its first NUL, as names compare).
    char text[2 + 255];
    text[0] = static_cast<char>(32 + style);
    std::memcpy(text + 1, name, static_cast<size_t>(n));
    text[n + 1] = 0;
    char* key = CreateStr(text);
    if (!key) return;
    if (movie->fonts.LookupItem(key, nullptr) || !movie->fonts.InsertItem(key, font)) FreeStr(key);
}

void ScriptThread::DefineText() {
    SCharacter* ch = NewCharacter(this, kVYCharKindText);
    if (!ch) return;
    GetRect(&ch->bounds);
    ch->data = data + position;
}

void ScriptThread::DefineEditText() {
    SCharacter* ch = NewCharacter(this, kVYCharKindEditText);
    if (!ch) return;
    GetRect(&ch->bounds);
    ch->data = data + position;
    const bool readable = static_cast<int64_t>(position) + 2 <= tagEnd;
    const int flags = GetWord();
    if ((!readable || !(flags & kVYEditTextOutlines)) && player && player->display) player->display->SetEditTextDefined();
}

void ScriptThread::DefineSprite() {
    SCharacter* ch = NewCharacter(this, kVYCharKindSprite);
    if (!ch) return;
    ch->spriteFrameCount = GetWord();
    ch->spriteLength = tagEnd - position;
    ch->data = data + position;
}

void ScriptThread::ExportAssets() {
    if (!movie) return;
    const int count = GetWord();
    for (int i = 0; i < count && position < tagEnd; ++i) {
        const uint16_t id = GetWord();
        const char* name = GetStringP();
        SCharacter* ch = movie->FindCharacter(id);
        if (!ch) continue;
        ch->exportName = name;
        movie->exports.InsertItem(const_cast<char*>(name), ch);
    }
}

void ScriptThread::ImportAssets() {
    ScriptPlayer* m = movie;
    if (!m || !player) return;
    m->importRecord = data + position;
    m->importEnd = data + tagEnd;
    const char* url = GetStringP();
    ScriptPlayer* library = player->FindAssetPlayer(url);
    if (!library) {
        m->importLayer = player->LoadAssets(url);
    } else if (library->scriptLength >= 0 && library->dataLength >= library->scriptLength) {
        m->ResolveAssets(library);
    } else {
        m->importLayer = library->layerDepth;
    }
}

}  // namespace flash
