/*
 * Turns the fills of a text-form paths block into rasterizer input: one solid color per fill, plus
 * its curves as edges in device space. The builder is reached through the table that
 * SetCharacterEdges fills, and it pushes onto the caller's edge and color lists.
 */
#include "flash/display/paths_characters.h"

#include <string>

#include "flash/display/character_edges.h"
#include "flash/display/display_list.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/paths_text.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

// Returns the number of fills added; missing or unparsable data gives 0 and leaves both lists
// alone.
int PathsEdges(DisplayList* display, SCharacter* ch, int, const MATRIX* m, const ColorTransform* cx, REdge** edges,
               RColor** colors) {
    if (!ch->data || !ch->dataEnd || ch->dataEnd <= ch->data) return 0;
    PathsScene scene;
    std::string why;
    if (!ParsePathsText(reinterpret_cast<const char*>(ch->data), static_cast<size_t>(ch->dataEnd - ch->data), &scene,
                        &why)) {
        return 0;
    }
    int made = 0;
    for (size_t i = 0; i < scene.fills.size(); ++i) {
        const PathsFill& f = scene.fills[i];
        // The fill's own transform first, then the object's.
        ColorTransform t = *cx;
        t.Concat(&f.transform);
        RColor* c = display->NewSolidColor(t.Apply(f.color));
        // If no color can be had, the fills already added stay in the lists and are counted.
        if (!c) break;
        // Colors are pushed on the front, so the list runs backwards; order keeps the sequence of
        // the fills.
        c->order = static_cast<uint32_t>(i & 0xFFFF);
        c->next = *colors;
        *colors = c;
        ++made;
        MATRIX full;
        MatrixConcat(&f.matrix, m, &full);
        REdgeAdder adder;
        adder.edgeAlloc = &display->edgeAlloc;
        adder.color1 = c;
        adder.fillRule = f.fillRule;
        adder.edges = edges;
        for (const CURVE& s : f.segments) {
            CURVE d;
            MatrixTransformPoint(&full, &s.anchor1, &d.anchor1);
            MatrixTransformPoint(&full, &s.control, &d.control);
            MatrixTransformPoint(&full, &s.anchor2, &d.anchor2);
            d.isLine = s.isLine;
            adder.AddCurve(&d);
        }
    }
    return made;
}

}  // namespace

void InstallPathsCharacters() { SetCharacterEdges(0, PathsEdges); }

}  // namespace flash
