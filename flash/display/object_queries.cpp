/*
 * Answers questions about the display tree by walking SObject links and concatenating matrices on
 * the way: down through firstChild and next for boxes and searches, up through parent for a
 * button's place on the device. One parser reads button records and hands them to a callback, and
 * both functions that measure buttons go through it. The recursive walks carry a depth budget that
 * shrinks by one per level. Nothing is kept between calls; results go into the caller's rectangle.
 */
#include "flash/display/object_queries.h"

#include "flash/display/display_list.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"
#include "flash/swf/sparser.h"

namespace flash {

namespace {

constexpr int kVYTagDefineButton2 = 34;
constexpr int kVYButtonHitTestState = 0x08;

// Grows out rather than replacing it, so callers empty it first. An empty r returns early, before
// its coordinates could be transformed into a box that looks real.
void Union(const SRECT* r, const MATRIX* m, SRECT* out) {
    if (RectIsEmpty(r)) return;
    SRECT b;
    MatrixTransformRect(m, r, &b);
    RectUnion(out, &b, out);
}

// The character's bounds under m, then each child's box under its matrix then m.
void BoxOf(const SObject* obj, const MATRIX* m, SRECT* out, int depthLeft) {
    if (obj->character) Union(&obj->character->bounds, m, out);
    // At the limit the object has still added its own bounds; only its children are left out.
    if (depthLeft <= 0) return;
    for (const SObject* c = obj->firstChild; c; c = c->next) {
        MATRIX cm;
        MatrixConcat(&c->matrix, m, &cm);
        BoxOf(c, &cm, out, depthLeft - 1);
    }
}

void DevBoundsOf(const SObject* obj, const MATRIX* t, uint16_t buttonId, SRECT* out, int* found, int depthLeft);

}  // namespace

void ForEachButtonRecord(const SCharacter* ch, const std::function<bool(int, SCharacter*, const MATRIX&)>& f) {
    // The parser takes the length as a 32-bit integer, hence the upper limit.
    if (!ch->data || !ch->dataEnd || ch->dataEnd <= ch->data || ch->dataEnd - ch->data > INT32_MAX) return;
    SParser p;
    p.Attach(ch->data, 0, static_cast<int32_t>(ch->dataEnd - ch->data));
    const bool second = ch->tagCode == kVYTagDefineButton2;
    if (second) p.GetWord();
    while (p.position < p.tagEnd) {
        const int states = p.GetByte();
        // A zero states byte ends the record list.
        if (states == 0) break;
        const uint16_t id = p.GetWord();
        // The record's depth has no use here but must be read to reach the matrix.
        p.GetWord();
        MATRIX m;
        p.GetMatrix(&m);
        if (second) {
            ColorTransform skipped;
            // Read only to move the position on to the next record.
            p.GetColorTransform(&skipped, 1);
        }
        // Tested after the reads, so f never sees a record that ran over the end; one that ends
        // exactly at tagEnd still counts.
        if (p.position > p.tagEnd) break;
        SCharacter* rc = ch->player ? ch->player->FindCharacter(id) : nullptr;
        if (!f(states, rc, m)) break;
    }
}

void GetBoundingBox(const SObject* obj, const MATRIX* m, SRECT* out) {
    // Emptied before the null test, so a null object gives an empty box.
    RectSetEmpty(out);
    if (!obj) return;
    MATRIX full;
    MatrixConcat(&obj->matrix, m, &full);
    BoxOf(obj, &full, out, kVYBoundsNestingMax);
}

void GetBoundingBox(const SObject* obj, SRECT* out) {
    // Matrix scales are 16.16 fixed point, so 0x10000 is 1.
    const MATRIX identity{0x10000, 0, 0, 0x10000, 0, 0};
    GetBoundingBox(obj, &identity, out);
}

// The caller must set *found to 0 first. When nothing is found, out keeps what it held.
void GetDevBounds(const SObject* obj, const MATRIX* t, uint16_t buttonId, SRECT* out, int* found) {
    if (obj && !*found) DevBoundsOf(obj, t, buttonId, out, found, kVYBoundsNestingMax);
}

namespace {

void DevBoundsOf(const SObject* obj, const MATRIX* t, uint16_t buttonId, SRECT* out, int* found, int depthLeft) {
    MATRIX m;
    MatrixConcat(&obj->matrix, t, &m);
    const SCharacter* ch = obj->character;
    if (ch && ch->type == kVYCharKindButton && ch->tag == buttonId) {
        ForEachButtonRecord(ch, [&](int, SCharacter* rc, const MATRIX& rm) {
            if (rc) {
                MATRIX full;
                MatrixConcat(&rm, &m, &full);
                // GetDevBounds does not empty out, so it is done here, just before the only write.
                RectSetEmpty(out);
                Union(&rc->bounds, &full, out);
                *found = 1;
            }
            return false;  // the first record only
        });
    }
    // Also reached by a matching button whose first record has no character: the search then goes
    // on below it and among its siblings.
    if (depthLeft <= 0) return;
    for (const SObject* c = obj->firstChild; c && !*found; c = c->next) DevBoundsOf(c, &m, buttonId, out, found, depthLeft - 1);
}

}  // namespace

void CalcButtonBounds(const DisplayList* display, const SObject* obj, SRECT* out) {
    RectSetEmpty(out);
    if (!obj || !obj->character) return;
    MATRIX m = obj->matrix;
    int guard = 0;
    // The root's own matrix is left out, and guard ends the climb if the parent chain is longer
    // than nesting allows.
    for (const SObject* o = obj->parent; o && o != display->root && guard < kVYPlaceNestingMax + 2; o = o->parent, ++guard) {
        MATRIX next;
        MatrixConcat(&m, &o->matrix, &next);
        m = next;
    }
    MATRIX withCamera;
    MatrixConcat(&m, &display->camera, &withCamera);
    const SCharacter* ch = obj->character;
    if (ch->type == kVYCharKindButton) {
        ForEachButtonRecord(ch, [&](int states, SCharacter* rc, const MATRIX& rm) {
            // Records for other states are skipped, and the callback answers true so that every
            // hit-test record joins the union.
            if ((states & kVYButtonHitTestState) && rc) {
                MATRIX full;
                MatrixConcat(&rm, &withCamera, &full);
                Union(&rc->bounds, &full, out);
            }
            return true;
        });
    } else if (ch->type == kVYCharKindEditText) {
        Union(&ch->bounds, &withCamera, out);
    }
}

SObject* FindObjectWithTag(SObject* obj, uint16_t id) {
    // Depth first without recursion: down to the first child, else on to the next sibling of the
    // nearest ancestor that has one (never above obj).
    for (SObject* o = obj; o;) {
        const SCharacter* ch = o->character;
        // An object with this id but of another kind is no match; its children are still searched.
        if (ch && ch->tag == id && (ch->type == kVYCharKindButton || ch->type == kVYCharKindEditText)) return o;
        if (o->firstChild) {
            o = o->firstChild;
            continue;
        }
        while (o && o != obj && !o->next) o = o->parent;
        // Back at obj the whole subtree is done; stopping here keeps the walk off obj's own
        // siblings.
        if (!o || o == obj) break;
        o = o->next;
    }
    return nullptr;
}

}  // namespace flash
