// What the edit-text tests share: edit_text.swf (tests/data/flash/text/make_edit_text_fixtures.py)
// on the headless player with a display list, its fields by instance name, and the model's
// invariants.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash/core/engine_strings.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/swf/script_player.h"

namespace flash::testing {

inline std::vector<uint8_t> ReadTextFile(const std::string& name) {
    std::ifstream f(std::string(VISTREL_TEST_DATA "/flash/text/") + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct TextStage {
    explicit TextStage(const char* file = "edit_text.swf") : display(&player), bytes(ReadTextFile(file)) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        movie->DrawFrame(0, 0);
    }
    SObject* Named(const char* name) {
        for (SObject* o = movie->rootObject ? movie->rootObject->firstChild : nullptr; o; o = o->next) {
            if (o->name && std::string(o->name) == name) return o;
        }
        return nullptr;
    }
    RichEdit* Field(const char* name) {
        SObject* o = Named(name);
        return o ? dynamic_cast<RichEdit*>(o->editText) : nullptr;
    }
    HeadlessPlayer player;
    DisplayList display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

// The text as it is stored (line feeds kept).
inline std::string TextOf(RichEdit* e) {
    char* s = e->GetText(0, e->TextLength(), "\n", 0);
    std::string out = s ? s : "";
    FreeStr(s);
    return out;
}

// At least one line; length the sum of the lines; a line holds a line break only as its last
// character.
inline void ExpectInvariants(RichEdit* e, const std::string& where) {
    ASSERT_GE(e->lineCount, 1) << where;
    int64_t sum = 0;
    for (int i = 0; i < e->lineCount; ++i) {
        const ELine* l = e->lines[i];
        sum += l->length;
        for (int k = 0; k + 1 < l->length; ++k) {
            ASSERT_FALSE(l->chars[k].code == 10 || l->chars[k].code == 13) << where << ": line " << i << " col " << k;
        }
    }
    EXPECT_EQ(sum, e->length) << where;
}

}  // namespace flash::testing
