// The definition tags: every entry of the kit movies and av.swf against dictionary.txt (yaswfp's
// ids and bounds, data offsets from a checked tag walk), the short-form bitmap header, buttons'
// attachments, the font table's keys, exports, edit texts' device-font flag and the asset import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::MovieBytes;
using testing::ReadMovieFile;
using testing::Text;

struct CharLine {
    int frame, id, kind, code;
    bool empty;
    int32_t bounds[4];
    int32_t data;
};

struct MovieDictionary {
    std::vector<CharLine> chars;
    std::map<int, int> buttonFlags;
    std::map<std::string, int> exports;
};

std::map<std::string, MovieDictionary> ReadDictionary() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/swf/dictionary.txt");
    std::map<std::string, MovieDictionary> out;
    MovieDictionary* cur = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "movie") {
            std::string name;
            s >> name;
            cur = &out[name];
        } else if (word == "char" && cur) {
            CharLine c{};
            s >> c.frame >> c.id >> c.kind >> c.code;
            std::string b;
            s >> b;
            c.empty = b == "empty";
            if (!c.empty) {
                c.bounds[0] = std::stoi(b);
                s >> c.bounds[1] >> c.bounds[2] >> c.bounds[3];
            }
            s >> c.data;
            cur->chars.push_back(c);
        } else if (word == "button" && cur) {
            int id, flags;
            s >> id >> flags;
            cur->buttonFlags[id] = flags;
        } else if (word == "export" && cur) {
            std::string name;
            int id;
            s >> name >> id;
            cur->exports[name] = id;
        }
    }
    return out;
}

struct Loaded {
    explicit Loaded(const std::vector<uint8_t>& b) : display(&player), bytes(b) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    }
    HeadlessPlayer player;
    RecordingDisplay display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

TEST(FlashDefinitions, EveryEntryAsYaswfpDecodesItsTag) {
    const auto all = ReadDictionary();
    ASSERT_EQ(all.size(), 8u);
    const auto library = ReadMovieFile("library.swf");
    for (const auto& [name, dict] : all) {
        Loaded l(ReadMovieFile(name));
        if (name == "kit-actions.swf") {
            // The library it imports from, whole: the import resolves at its tag.
            ScriptPlayer* lib = l.player.OpenAssetPlayer(l.player.LoadAssets("lib.swf"));
            lib->url = CreateStr("lib.swf");
            lib->PushDataBuf(library.data(), static_cast<long>(library.size()));
            lib->SetDataComplete(1);
        }
        int lastFrame = 0;
        for (const CharLine& c : dict.chars) lastFrame = std::max(lastFrame, c.frame);
        for (int f = 0; f <= lastFrame; ++f) {
            ASSERT_EQ(l.movie->DrawFrame(f, 0), 0) << name;
            // The last definition of each id in this frame (av.swf frees and redefines id 0).
            std::map<int, const CharLine*> now;
            for (const CharLine& c : dict.chars) {
                if (c.frame == f) now[c.id] = &c;
            }
            for (const auto& [id, c] : now) {
                SCharacter* ch = l.movie->FindCharacter(static_cast<uint16_t>(id));
                ASSERT_NE(ch, nullptr) << name << " id " << id;
                EXPECT_EQ(ch->type, c->kind) << name << " id " << id;
                EXPECT_EQ(ch->tagCode, c->code) << name << " id " << id;
                EXPECT_EQ(ch->data - l.movie->data, c->data) << name << " id " << id;
                if (c->empty) {
                    EXPECT_TRUE(RectIsEmpty(&ch->bounds)) << name << " id " << id;
                } else {
                    const int32_t got[4] = {ch->bounds.xmin, ch->bounds.xmax, ch->bounds.ymin, ch->bounds.ymax};
                    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c->bounds[i]) << name << " id " << id << " field " << i;
                }
            }
        }
        for (const auto& [id, flags] : dict.buttonFlags) {
            SCharacter* ch = l.movie->FindCharacter(static_cast<uint16_t>(id));
            ASSERT_NE(ch, nullptr);
            EXPECT_EQ(ch->buttonFlags, flags) << name;
        }
        for (const auto& [ename, id] : dict.exports) {
            SCharacter* ch = l.movie->FindAsset(ename.c_str());
            ASSERT_NE(ch, nullptr) << name << " " << ename;
            EXPECT_EQ(ch->tag, id);
            EXPECT_STREQ(ch->exportName, ename.c_str());
        }
        if (name == "kit-dictionary.swf") {
            EXPECT_EQ(l.movie->FindAsset("nothing"), nullptr);  // an id never defined
            // A short-form bitmap: the entry designates its own 2-byte header.
            SCharacter* bm = l.movie->FindCharacter(5);
            SParser p;
            p.Attach(l.movie->data, static_cast<int32_t>(bm->data - l.movie->data), l.movie->dataLength);
            EXPECT_EQ(p.GetTag(l.movie->dataLength), 20);
            EXPECT_EQ(p.GetWord(), 5);
            EXPECT_EQ(bm->bitmap.pixels, nullptr);
            EXPECT_EQ(bm->bitmap.width, 0);
            // The sprite ending after its id, and a one-frame sprite.
            EXPECT_EQ(l.movie->FindCharacter(6)->spriteFrameCount, 0);
            EXPECT_EQ(l.movie->FindCharacter(6)->spriteLength, 0);
            EXPECT_EQ(l.movie->FindCharacter(7)->spriteFrameCount, 1);
            EXPECT_EQ(l.movie->FindCharacter(7)->spriteLength, 4);  // ShowFrame and End
            // The morph shape's end bounds.
            const SRECT& e = l.movie->FindCharacter(2)->endBounds;
            EXPECT_EQ(e.xmin, -50);
            EXPECT_EQ(e.xmax, 150);
            EXPECT_EQ(e.ymin, -60);
            EXPECT_EQ(e.ymax, 260);
            // DefineFont2: its word, glyph count and the name's span.
            SCharacter* font = l.movie->FindCharacter(4);
            EXPECT_EQ(font->fontFlags, 0x0147);
            EXPECT_EQ(font->glyphCount, 0);
            EXPECT_EQ(font->fontNameOffset, 1 + 5 + 2);
            EXPECT_EQ(l.movie->FindFont("Arial", 0x43), font);
            EXPECT_EQ(l.movie->FindFont("Arial", 0x03), nullptr);
            EXPECT_EQ(l.display.editTextDefined, 1);
        }
    }
}

std::vector<uint8_t> Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<uint8_t> FontInfo(int id, const std::string& name, int flags) {
    return Cat({Le16(id), {static_cast<uint8_t>(name.size())}, Text(name, false), {static_cast<uint8_t>(flags)}});
}

TEST(FlashDefinitions, FontTableKeysAndTheFirstFontWins) {
    MovieBytes mb;
    // DefineFont2 "Arial" with flags 0x07: style 3, the 0x04 bit not part of the key.
    mb.Tag(48, Cat({Le16(1), {0x07, 0}, {5}, Text("Arial", false), Le16(0), Le16(0)}));
    // Its DefineFontInfo registers "Info" with DefineFont2's style, not the info's flags (0x24).
    mb.Tag(13, FontInfo(1, "Info", 0x24));
    // A name length 0: the info is stored and nothing registered.
    mb.Tag(10, Le16(2));
    mb.Tag(13, FontInfo(2, "", 0x02));
    // Two fonts of the same name and style (bold, and 0x20 the third bit): the first stays.
    mb.Tag(10, Le16(3));
    const int32_t info3 = mb.Tag(13, FontInfo(3, "Same", 0x22));
    mb.Tag(10, Le16(5));
    mb.Tag(13, FontInfo(5, "Same", 0x22));
    // A second info for font 3 is ignored; an info for an id that is not a font does nothing.
    mb.Tag(13, FontInfo(3, "Other", 0));
    mb.Tag(13, FontInfo(9, "Ghost", 0));
    // A name running past its tag is cut at the tag's end (the info flags then read 0).
    mb.Tag(10, Le16(6));
    mb.Tag(13, Cat({Le16(6), {200}, Text("Cut", false)}));
    mb.Show();
    mb.End();
    Loaded l(mb.Bytes());
    ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
    ScriptPlayer* m = l.movie;
    SCharacter* f1 = m->FindCharacter(1);
    void* v = nullptr;
    EXPECT_TRUE(m->fonts.LookupItem(const_cast<char*>("\x23" "Arial"), &v));
    EXPECT_EQ(v, f1);
    EXPECT_EQ(m->FindFont("Info", 3), f1);
    EXPECT_EQ(m->FindFont("Info", 0x42), nullptr);
    EXPECT_NE(f1->fontInfo, nullptr);
    EXPECT_NE(m->FindCharacter(2)->fontInfo, nullptr);
    EXPECT_EQ(m->FindFont("", 1), nullptr);
    EXPECT_EQ(m->FindFont("Same", 0x41), m->FindCharacter(3));
    EXPECT_EQ(m->FindCharacter(3)->fontInfo - m->data, info3 + 2);
    EXPECT_EQ(m->FindFont("Other", 0), nullptr);
    EXPECT_EQ(m->FindFont("Ghost", 0), nullptr);
    EXPECT_EQ(m->FindFont("Cut", 0), m->FindCharacter(6));
    EXPECT_EQ(m->fonts.count, 4);
}

TEST(FlashDefinitions, ButtonAttachmentsFirstOnlyAndOnlyToButtons) {
    MovieBytes mb;
    mb.Tag(17, Cat({Le16(4), {1, 2}}));  // before its button: nothing
    mb.Tag(7, Cat({Le16(4), {0}}));
    const int32_t sound = mb.Tag(17, Cat({Le16(4), {3}}));
    mb.Tag(17, Cat({Le16(4), {4}}));
    const int32_t cx = mb.Tag(23, Cat({Le16(4), {5}}));
    mb.Tag(23, Cat({Le16(4), {6}}));
    mb.Tag(10, Le16(8));
    mb.Tag(23, Cat({Le16(8), {7}}));  // a font, not a button
    mb.Tag(34, Cat({Le16(9), {0x01}, Le16(0), {0}}));
    mb.Tag(7, Cat({Le16(9), {0xEE}}));  // id 9 again: skipped whole
    mb.Show();
    mb.End();
    Loaded l(mb.Bytes());
    ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
    SCharacter* b = l.movie->FindCharacter(4);
    EXPECT_EQ(b->buttonSound - l.movie->data, sound + 2);
    EXPECT_EQ(b->buttonCxform - l.movie->data, cx + 2);
    EXPECT_EQ(b->buttonFlags, 0);
    EXPECT_EQ(l.movie->FindCharacter(8)->buttonCxform, nullptr);
    SCharacter* b2 = l.movie->FindCharacter(9);
    EXPECT_EQ(b2->tagCode, 34);
    EXPECT_EQ(b2->buttonFlags, 1);
}

TEST(FlashDefinitions, EditTextDeviceFontFlag) {
    struct Case {
        const char* what;
        std::vector<uint8_t> afterBounds;
        int defined;
    } cases[] = {
        {"outlines", {0x00, 0x01}, 0},
        {"no outlines", {0x00, 0x00}, 1},
        {"flags cut short", {0x00}, 1},
        {"no flags", {}, 1},
    };
    for (const Case& c : cases) {
        MovieBytes mb;
        mb.Tag(37, Cat({Le16(1), {0x00}, c.afterBounds}));  // an empty 0-bit rectangle
        mb.Show();
        mb.End();
        Loaded l(mb.Bytes());
        ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
        EXPECT_EQ(l.display.editTextDefined, c.defined) << c.what;
        EXPECT_EQ(l.movie->FindCharacter(1)->type, kVYCharKindEditText) << c.what;
    }
}

// An importer waits at its tag steps until the library it asked for, pushed in pieces, is ready;
// its aliases then resolve, and it may export an alias again.
TEST(FlashDefinitions, ImportWaitsForTheLibraryThenExportsAnAlias) {
    MovieBytes mb(2);
    mb.Tag(57, Cat({Text("library.swf"), Le16(1), Le16(5), Text("box")}));
    mb.Tag(56, Cat({Le16(1), Le16(5), Text("again")}));
    mb.Show();
    mb.Show();
    mb.End();
    Loaded l(mb.Bytes());
    l.display.Take();
    EXPECT_EQ(l.movie->DrawFrame(0, 0), 1);
    const auto log = l.display.Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "GetURL library.swf _level0 0x100"), log.end());
    const int layer = l.movie->importLayer;
    ASSERT_EQ(layer, 0);
    ScriptPlayer* lib = l.player.OpenAssetPlayer(layer);
    lib->url = CreateStr("library.swf");
    const auto lb = ReadMovieFile("library.swf");
    for (size_t at = 0; at < lb.size(); at += 7) {
        lib->PushDataBuf(lb.data() + at, static_cast<long>(std::min<size_t>(7, lb.size() - at)));
        EXPECT_EQ(l.movie->DoTag(), 1);
    }
    lib->SetDataComplete(1);
    EXPECT_EQ(l.movie->DrawFrame(0, 0), 0);
    SCharacter* box = lib->FindCharacter(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(l.movie->FindCharacter(5), box);
    EXPECT_EQ(l.movie->FindAsset("again"), box);

    // A second importer of the same, complete, library resolves at its tag.
    ScriptPlayer* other = l.player.OpenAssetPlayer(l.player.LoadAssets("other.swf"));
    MovieBytes ob;
    ob.Tag(57, Cat({Text("library.swf"), Le16(1), Le16(3), Text("box")}));
    ob.Show();
    ob.End();
    const auto obb = ob.Bytes();
    other->PushDataBuf(obb.data(), static_cast<long>(obb.size()));
    other->SetDataComplete(1);
    EXPECT_EQ(other->importLayer, -1);
    EXPECT_EQ(other->FindCharacter(3), box);
}

// Every entry records the end of its defining tag, short or long header, so the readers of its
// record can stop there; an entry made twice keeps the first tag's end.
TEST(FlashDefinitions, EntriesRecordTheirTagsEnd) {
    MovieBytes mb;
    std::map<int, int32_t> ends;
    auto define = [&](int code, int id, std::vector<uint8_t> rest, bool longForm = false) {
        const std::vector<uint8_t> body = Cat({Le16(id), rest});
        const int32_t at = mb.Tag(code, body, longForm);
        if (!ends.count(id)) ends[id] = at + static_cast<int32_t>(body.size());
    };
    define(2, 1, {0x00, 0, 0, 0});                  // DefineShape: an empty RECT and no styles
    define(20, 2, {3, 1, 0, 1, 0, 0}, false);       // a short-form bitmap
    define(36, 3, {5, 1, 0, 1, 0, 0x78, 0x9C}, true);
    define(39, 4, Cat({Le16(0), {0, 0}}));          // a sprite of one End tag
    define(14, 5, {0x0E, 4, 0, 0, 0});              // DefineSound
    define(2, 1, std::vector<uint8_t>(40, 0));      // the same id again: skipped
    mb.Show();
    mb.End();
    Loaded l(mb.Bytes());
    ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
    for (const auto& [id, end] : ends) {
        SCharacter* ch = l.movie->FindCharacter(static_cast<uint16_t>(id));
        ASSERT_NE(ch, nullptr) << id;
        EXPECT_EQ(ch->dataEnd - l.movie->data, end) << id;
    }
}

// ---- Entries freed under other movies ----

std::vector<uint8_t> Shape(int id) {
    return {static_cast<uint8_t>(id), 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0};
}

// A library of shape 1 ("box"), font 2 ("font", DefineFont2 "Arial" of style 3), shape 3 ("keep")
// and sprite 4 ("clip", shape 1 at depth 1), complete, under the importer's player.
ScriptPlayer* OpenLibrary(Loaded& l, std::vector<uint8_t>& bytes) {
    MovieBytes lb;
    lb.Tag(2, Shape(1));
    lb.Tag(48, Cat({Le16(2), {0x07, 0}, {5}, Text("Arial", false), Le16(0), Le16(0)}));
    lb.Tag(2, Shape(3));
    lb.Tag(39, {4, 0, 1, 0, 0x85, 0x06, 0x02, 1, 0, 1, 0, 0x40, 0x00, 0x00, 0x00});
    lb.Tag(56, Cat({Le16(4), Le16(1), Text("box"), Le16(2), Text("font"), Le16(3), Text("keep"), Le16(4), Text("clip")}));
    lb.Show();
    lb.End();
    bytes = lb.Bytes();
    ScriptPlayer* lib = l.player.OpenAssetPlayer(l.player.LoadAssets("lib.swf"));
    lib->url = CreateStr("lib.swf");
    lib->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    lib->SetDataComplete(1);
    return lib;
}

// The importer: aliases 5 (box), 6 (font), 7 (keep) and 8 (clip); alias 5 exported again as
// "again"; a DefineFontInfo naming alias 6 "Info"; 5, 7 and 8 placed at depths 1-3 and its own
// shape 9 at depth 4.
std::vector<uint8_t> Importer() {
    MovieBytes mb;
    mb.Tag(57, Cat({Text("lib.swf"), Le16(4), Le16(5), Text("box"), Le16(6), Text("font"), Le16(7), Text("keep"),
                    Le16(8), Text("clip")}));
    mb.Tag(56, Cat({Le16(1), Le16(5), Text("again")}));
    mb.Tag(13, FontInfo(6, "Info", 0));
    mb.Tag(2, Shape(9));
    mb.Tag(26, {0x02, 1, 0, 5, 0});
    mb.Tag(26, {0x02, 2, 0, 7, 0});
    mb.Tag(26, {0x02, 3, 0, 8, 0});
    mb.Tag(26, {0x02, 4, 0, 9, 0});
    mb.Show();
    mb.End();
    return mb.Bytes();
}

int ImportAliases(ScriptPlayer* m) {
    int n = 0;
    for (SCharacter* head : m->dictionary) {
        for (SCharacter* ch = head; ch; ch = ch->next) n += ch->type == kVYCharKindImportAlias;
    }
    return n;
}

// FreeCharacter of library entries: the library's export and font names of them go, and so does
// everything the importer took of them (the alias, the name it exported the alias under, the
// font name its DefineFontInfo gave the alias, the object placed through it). The other entries,
// their aliases and objects stay, and the freed ids are free again in the importer.
TEST(FlashDefinitions, FreedEntriesLeaveNoNamesOrAliases) {
    Loaded l(Importer());
    std::vector<uint8_t> libBytes;
    ScriptPlayer* lib = OpenLibrary(l, libBytes);
    ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
    ScriptPlayer* m = l.movie;
    SCharacter* font = lib->FindCharacter(2);
    SCharacter* keep = lib->FindCharacter(3);
    ASSERT_TRUE(lib->FindCharacter(1) && font && keep);
    ASSERT_EQ(m->FindCharacter(5), lib->FindCharacter(1));
    ASSERT_EQ(m->FindAsset("again"), lib->FindCharacter(1));
    ASSERT_EQ(m->FindFont("Info", 3), font);
    ASSERT_EQ(lib->FindFont("Arial", 3), font);
    ASSERT_NE(SPlayer::ChildAt(m->rootObject, 1), nullptr);

    lib->FreeCharacter(1);
    lib->FreeCharacter(2);
    EXPECT_EQ(lib->FindAsset("box"), nullptr);
    EXPECT_EQ(lib->FindAsset("font"), nullptr);
    EXPECT_EQ(lib->FindFont("Arial", 3), nullptr);
    EXPECT_EQ(lib->exports.count, 2);
    EXPECT_EQ(lib->fonts.count, 0);
    EXPECT_EQ(m->FindCharacter(5), nullptr);
    EXPECT_EQ(m->FindCharacter(6), nullptr);
    EXPECT_EQ(m->FindAsset("again"), nullptr);
    EXPECT_EQ(m->FindFont("Info", 3), nullptr);
    EXPECT_EQ(m->fonts.count, 0);
    EXPECT_EQ(SPlayer::ChildAt(m->rootObject, 1), nullptr);
    EXPECT_EQ(lib->FindAsset("keep"), keep);
    EXPECT_EQ(m->FindCharacter(7), keep);
    EXPECT_NE(SPlayer::ChildAt(m->rootObject, 2), nullptr);
    EXPECT_EQ(ImportAliases(m), 2);
    SCharacter* again = m->CreateCharacter(5);
    ASSERT_NE(again, nullptr);
    again->type = kVYCharKindShape;
    EXPECT_EQ(m->FindCharacter(5), again);
}

// A library emptied (FreeAll) while its importer plays: the objects placed through the aliases go
// first (the sprite's timeline with its tags in the library's data among them), then the aliases
// and the names leading into the library. The importer's own shape stays.
TEST(FlashDefinitions, ALibraryEmptiedUnderItsImporter) {
    Loaded l(Importer());
    std::vector<uint8_t> libBytes;
    ScriptPlayer* lib = OpenLibrary(l, libBytes);
    ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
    ScriptPlayer* m = l.movie;
    SObject* root = m->rootObject;
    SObject* clip = SPlayer::ChildAt(root, 3);
    ASSERT_TRUE(clip && clip->thread && clip->firstChild);
    ASSERT_EQ(clip->thread->movie, lib);
    ASSERT_EQ(ImportAliases(m), 4);

    lib->FreeAll();
    for (int depth : {1, 2, 3}) EXPECT_EQ(SPlayer::ChildAt(root, depth), nullptr) << depth;
    ASSERT_NE(SPlayer::ChildAt(root, 4), nullptr);
    EXPECT_EQ(SPlayer::ChildAt(root, 4)->character, m->FindCharacter(9));
    for (uint16_t id : {5, 6, 7, 8}) EXPECT_EQ(m->FindCharacter(id), nullptr) << id;
    EXPECT_EQ(ImportAliases(m), 0);
    EXPECT_EQ(m->FindAsset("again"), nullptr);
    EXPECT_EQ(m->FindFont("Info", 3), nullptr);
}

}  // namespace
}  // namespace flash
