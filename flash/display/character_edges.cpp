/*
 * Keeps one edge builder per character kind in a table of atomics and sends an object to the
 * builder for its character's kind. The object being built is noted on the display list for the
 * length of that call.
 */
#include "flash/display/character_edges.h"

#include <atomic>

#include "flash/display/display_list.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

std::atomic<CharacterEdgesProc> gBuilders[kVYCharacterKinds];

}  // namespace

void SetCharacterEdges(int kind, CharacterEdgesProc proc) {
    if (kind >= 0 && kind < kVYCharacterKinds) gBuilders[kind].store(proc, std::memory_order_release);
}

CharacterEdgesProc GetCharacterEdges(int kind) {
    if (kind < 0 || kind >= kVYCharacterKinds) return nullptr;
    return gBuilders[kind].load(std::memory_order_acquire);
}

int BuildEdges(DisplayList* display, SObject* obj, const MATRIX* m, const ColorTransform* cx, REdge** edges,
               RColor** colors) {
    if (!obj || !obj->character) return 0;
    CharacterEdgesProc proc = GetCharacterEdges(obj->character->type);
    if (!proc) return 0;
    // The previous build object is put back afterwards, so a build started inside another leaves
    // the outer one's object in force.
    SObject* outer = display->buildObject;
    display->buildObject = obj;
    const int made = proc(display, obj->character, obj->ratio, m, cx, edges, colors);
    display->buildObject = outer;
    return made;
}

}  // namespace flash
