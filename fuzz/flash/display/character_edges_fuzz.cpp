// The character edge builders on hostile movies: the input is a SWF movie (seeded with the fixture
// kit's shape, morph, font and text movies) loaded into a headless player; every shape, morph and
// static text of its dictionary (at most 64) is placed on a small stage, morphs at a ratio from
// the movie's own bytes, every other one as a clip layer; the stage is drawn at factor 4 and
// hit-tested at a few points, then each character's edges are built once more under a far matrix
// (big coordinates). Counts, offsets, glyph indexes and bit widths are the movie's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/display/character_edges.h"
#include "flash/display/character_parser.h"
#include "flash/display/display_list.h"
#include "flash/swf/script_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace flash;
    if (size > (1 << 18)) return 0;
    InstallCharacterBuilders();
    std::vector<uint8_t> bytes(data, data + size);
    HeadlessPlayer player;
    DisplayList display(&player);
    ScriptPlayer* movie = player.Level0();
    if (!movie) return 0;
    movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    movie->SetDataComplete(movie->errorState ? 0 : 1);
    if (movie->errorState || !movie->gotHeader) return 0;
    movie->DrawFrame(0, 0);
    CBitBuffer bits;
    if (!bits.CreateBits(32, nullptr, 48, 36)) return 0;
    display.SetTheBits(&bits);
    const SRECT frame{0, 48 * 20, 0, 36 * 20}, view{0, 48, 0, 36};
    display.SetCamera(frame, view, 2, 2, 0);
    FlashPlaceInfo holderInfo;
    holderInfo.depth = 1;
    SObject* holder = display.PlaceObject(&player.displayRoot, holderInfo);
    if (!holder) return 0;
    std::vector<SCharacter*> chars;
    for (SCharacter* head : movie->dictionary) {
        for (SCharacter* ch = head; ch && chars.size() < 64; ch = ch->next) {
            if (ch->type == kVYCharKindShape || ch->type == kVYCharKindMorphShape || ch->type == kVYCharKindText) {
                chars.push_back(ch);
            }
        }
    }
    int depth = 1;
    for (SCharacter* ch : chars) {
        FlashPlaceInfo i;
        i.depth = depth;
        i.flags = kVYPlaceCharacter | kVYPlaceMatrix | kVYPlaceRatio | (depth % 2 ? 0 : kVYPlaceClipDepth);
        i.character = ch->tag;
        i.characterEntry = ch;
        i.characterType = ch->type;
        i.ratio = size ? data[ch->tag % size] << 8 : 0;
        i.clipDepth = depth + 1;
        display.PlaceObject(holder, i);
        depth += 1;
    }
    display.CalcUpdate();
    display.DecomposeDirtyList();
    display.Update();
    for (SPOINT p : {SPOINT{10, 10}, SPOINT{24, 18}, SPOINT{40, 30}}) display.HitTest(&p);
    // Far transforms: the builders' big-coordinate path.
    SObject temp;
    const MATRIX far{0x7FFFFFFF, 0, 0, -0x40000000, 0x7FFF0000, -0x7FFF0000};
    const ColorTransform none{0, 256, 0, 256, 0, 256, 0, 256, 0};
    for (SCharacter* ch : chars) {
        temp.character = ch;
        temp.charType = ch->type;
        REdge* edges = nullptr;
        RColor* colors = nullptr;
        BuildEdges(&display, &temp, &far, &none, &edges, &colors);
        display.FreeEdges(edges);
        display.FreeColors(colors);
    }
    temp.character = nullptr;
    return 0;
}
