// Button characters from untrusted bytes through the display list: the input's first byte picks
// the format (bit 0: the second) and track-as-menu (bit 1); two length bytes then split the rest
// into the button's record data, its sound data and its colour-transform data, each copied into a
// heap block of exactly its size. The button is placed, shown in every state, asked for the
// blocks and sounds of every transition, driven through SetButton and hit-tested, then removed.
// No read may leave the blocks; every queued block lies inside the record data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "flash/display/display_list.h"
#include "flash/display/paths_characters.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"

namespace {

std::unique_ptr<uint8_t[]> Block(const uint8_t* from, size_t n) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(b.get(), from, n);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    using namespace flash;
    if (size < 3 || size > (1 << 16)) return 0;
    const int mode = input[0];
    size_t rest = size - 3;
    const size_t soundBytes = std::min<size_t>(input[1], rest);
    rest -= soundBytes;
    const size_t cxBytes = std::min<size_t>(input[2], rest);
    rest -= cxBytes;
    const uint8_t* p = input + 3;
    auto records = Block(p, rest);
    auto sound = Block(p + rest, soundBytes);
    auto cx = Block(p + rest + soundBytes, cxBytes);

    InstallPathsCharacters();
    HeadlessPlayer player;
    DisplayList display(&player);
    CSoundMix mix;
    mix.player = &player;
    mix.deviceOpen = 1;  // no device: channels stay listed, none played
    player.soundMix = &mix;
    ScriptPlayer* movie = player.Level0();
    if (!movie) return 0;
    // Characters the records may name: a paths shape (1) and a sound (2).
    static const char kSquare[] = "stage 1 1\nfill FF0000FF evenodd\nmove 0 0\nline 400 0\nline 400 400\nline 0 400\nclose\n";
    if (SCharacter* shape = movie->CreateCharacter(1)) {
        shape->type = kVYCharKindShape;
        shape->data = reinterpret_cast<uint8_t*>(const_cast<char*>(kSquare));
        shape->dataEnd = shape->data + sizeof kSquare - 1;
        shape->bounds = SRECT{0, 400, 0, 400};
    }
    if (SCharacter* s = movie->CreateCharacter(2)) s->type = kVYCharKindSound;

    SCharacter button;
    button.player = movie;
    button.tag = 3;
    button.type = kVYCharKindButton;
    button.tagCode = (mode & 1) ? 34 : 7;
    button.buttonFlags = (mode >> 1) & 1;
    button.data = records.get();
    button.dataEnd = records.get() + rest;
    button.buttonSound = soundBytes ? sound.get() : nullptr;
    button.buttonSoundEnd = sound.get() + soundBytes;
    button.buttonCxform = cxBytes ? cx.get() : nullptr;
    button.buttonCxformEnd = cx.get() + cxBytes;

    FlashPlaceInfo info;
    info.depth = 5;
    info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    info.character = 3;
    info.characterEntry = &button;
    info.characterType = kVYCharButton;
    SObject* b = display.PlaceObject(&player.displayRoot, info);
    if (!b) return 0;
    for (int state : {2, 3, 4, 1, 3, 0, 2}) display.UpdateButton(b, state);
    const int before = player.actionList.count;
    for (int t = -1; t <= 9; ++t) display.DoButtonAction(b, t);
    for (int i = before; i < player.actionList.count; ++i) {
        const ActionEntry& e = player.actionList.entries[i];
        if (e.code && (e.code < button.data || e.end > button.dataEnd || e.code > e.end)) std::abort();
    }
    const SPOINT points[] = {{1, 1}, {10, 10}, {5000, 5000}, {-3, 7}};
    for (int round = 0; round < 3; ++round) {
        for (const SPOINT& pt : points) {
            SPOINT q = pt;
            SObject* hit = display.HitButton(&q);
            display.SetButton(hit, round & 1);
            q = pt;
            display.HitTest(&q);
        }
    }
    display.SetButton(b, 1);
    display.SetButton(nullptr, 0);
    display.RemoveObject(&player.displayRoot, 5);
    mix.RemoveAll();
    player.soundMix = nullptr;
    return 0;
}
