/*
 * Keeps the tree of placed objects, turns changes to it into dirty rectangles, repaints those
 * through the rasterizer, and answers hit tests and button tracking on the same geometry. Placing,
 * moving and removing mark objects; CalcUpdate turns the marks into device bounds and dirty
 * rectangles, and Update splits these and paints them with UpdateRect. Siblings form a singly
 * linked list sorted by depth, on which drawing order, clip layers and the matching after a hold
 * depend. Objects, edges and colours come from three pools. DrawingOf keeps an object's built
 * edges for painting and hit tests until the object changes.
 */
#include "flash/display/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/display/char_maps.h"
#include "flash/display/character_edges.h"
#include "flash/display/character_parser.h"
#include "flash/display/object_queries.h"
#include "flash/edittext/rich_edit.h"
#include "flash/geom/fixed.h"
#include "flash/geom/interpolate.h"
#include "flash/player/splayer.h"
#include "flash/raster/colors.h"
#include "flash/raster/edge_adder.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

bool IsTimelineKind(int type) { return type == kVYCharSprite || type == kVYCharLoadedMovie; }

int32_t Saturate(int64_t v) {
    // The result cannot be INT32_MIN, which becomes INT32_MIN + 1, so it can be negated without
    // overflow.
    return v > INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN + 1 : static_cast<int32_t>(v);
}

void TakeTransform(SObject* obj, const FlashPlaceInfo& info) {
    obj->matrix = info.matrix;
    // With the identity flag set, info.cxform is not looked at. Otherwise the flags are worked out
    // again from the copied values, because later code uses them to decide whether the transform
    // does anything.
    if (info.identityColorTransform) {
        obj->cxform.Clear();
    } else {
        obj->cxform = info.cxform;
        obj->cxform.CalcFlags();
    }
}

// True when a is b or lies under it.
bool Within(const SObject* a, const SObject* b) {
    // The number of steps is bounded as well, so the climb ends even on a chain longer than
    // placement allows.
    for (int i = 0; a && i <= kVYPlaceNestingMax + 1; ++i, a = a->parent) {
        if (a == b) return true;
    }
    return false;
}

}  // namespace

// ---- Rectangles ----

int64_t RectArea(const SRECT* r) {
    if (RectIsEmpty(r)) return 0;
    // The sides are widened before they are subtracted and multiplied: 100000 by 100000 is 10^10,
    // which does not fit in 32 bits.
    return (int64_t{r->xmax} - r->xmin) * (int64_t{r->ymax} - r->ymin);
}

int RectTestOverlap(const SRECT* a, const SRECT* b) {
    if (RectIsEmpty(a) || RectIsEmpty(b)) return 0;
    // The comparisons are strict, so rectangles that share just an edge, such as x 0..10 and x
    // 10..20, do not overlap.
    return a->xmin < b->xmax && b->xmin < a->xmax && a->ymin < b->ymax && b->ymin < a->ymax ? 1 : 0;
}

// Replaces two overlapping rectangles by two that cover both without overlapping. Their four y
// values cut the area into three bands, and the middle band joins the neighbour that costs less
// extra area. For x 0..10, y 0..10 and x 5..15, y 5..15 the bands have areas 50, 75 and 50. Both
// joins cost 25, and a tie joins the lower pair: a becomes x 0..10, y 0..5 and b becomes x 0..15,
// y 5..15. The two must overlap in y, or the middle band is inverted.
void DecomposeRect(SRECT* a, SRECT* b) {
    const SRECT* upper = a->ymin <= b->ymin ? a : b;  // starts higher
    const SRECT* lower = a->ymax >= b->ymax ? a : b;  // ends lower
    const int32_t y0 = std::min(a->ymin, b->ymin), y1 = std::max(a->ymin, b->ymin);
    const int32_t y2 = std::min(a->ymax, b->ymax), y3 = std::max(a->ymax, b->ymax);
    SRECT top{upper->xmin, upper->xmax, y0, y1};
    SRECT middle{std::min(a->xmin, b->xmin), std::max(a->xmax, b->xmax), y1, y2};
    SRECT bottom{lower->xmin, lower->xmax, y2, y3};
    // Empty bands (zero height) carry no area and no bounds.
    const auto bounds = [](const SRECT& p, const SRECT& q) {
        if (p.ymin == p.ymax) return q;
        if (q.ymin == q.ymax) return p;
        SRECT u;
        RectUnion(&p, &q, &u);
        return u;
    };
    const SRECT tm = bounds(top, middle), mb = bounds(middle, bottom);
    // Each saving is the two areas less the area of their common bounds, so it is zero or negative
    // and the larger one wastes less.
    const int64_t saveTop = RectArea(&top) + RectArea(&middle) - RectArea(&tm);
    const int64_t saveBottom = RectArea(&middle) + RectArea(&bottom) - RectArea(&mb);
    if (saveTop > saveBottom) {
        *a = tm;
        *b = bottom;
    } else {
        *a = top;
        *b = mb;
    }
    // Two rectangles that start or end at the same y leave a band without height. It becomes the
    // empty rectangle, which the paint loop skips.
    if (a->ymin == a->ymax) RectSetEmpty(a);
    if (b->ymin == b->ymax) RectSetEmpty(b);
}

// ---- Construction ----

DisplayList::DisplayList(SPlayer* player) : player_(player) {
    edgeAlloc.Init(sizeof(REdge), kVYEdgesPerChunk, 0, 0x22222222);
    objectAlloc.Init(sizeof(SObject), kVYObjectsPerChunk, 0, 0x55555555);
    colorAlloc.Init(sizeof(RColor), kVYColorsPerChunk, 0, 0x44444444);
    root = &player_->displayRoot;
    actionList = &player_->actionList;
    UpdateDevViewRect();
    // The player points back at its list; PlayerGone takes this away again.
    player_->display = this;
}

DisplayList::~DisplayList() {
    // Runs first, because it returns objects to pools that must still exist. It does nothing when
    // the player has already gone.
    PlayerGone();
    // The kept drawings go before the pools they came from.
    while (kept_) FreeKept(kept_);
    delete savedEditFocus;
}

void DisplayList::PlayerGone() {
    if (!player_) return;
    // The objects the list placed live in its pool and go with it (without unload handlers),
    // wherever they are: held for a rebuild, or anywhere in the tree, under the player's own
    // records (level roots), which stay with the player.
    while (SObject* o = holdList) {
        // The object leaves the list before it is freed, so the loop does not read a freed link.
        holdList = o->next;
        o->next = nullptr;
        ForgetObject(o);
        FreeObject(o);
    }
    holdParent = nullptr;
    FreeOwnObjects(root);
    // Every timeline left is detached from the list.
    for (ScriptThread* t = threads; t;) {
        ScriptThread* next = t->nextThread;
        t->nextThread = nullptr;
        t->threadLink = nullptr;
        t = next;
    }
    threads = nullptr;
    // If another list has become the player's display meanwhile, that one is left in place.
    if (player_->display == this) player_->display = nullptr;
    player_ = nullptr;
    root = nullptr;
    actionList = nullptr;
    button = nullptr;
}

void DisplayList::FreeOwnObjects(SObject* top) {
    // Down through the player's records only (a pool object goes with its whole subtree); a
    // walk without recursion, each level's link kept in place of a stack.
    SObject* parent = top;
    // link is the address of the pointer that leads to the current object, so an object is taken
    // out by writing through it, without a search for its predecessor.
    SObject** link = top ? &top->firstChild : nullptr;
    while (link) {
        if (SObject* o = *link) {
            if (o->pool == &objectAlloc) {
                *link = o->next;
                o->next = nullptr;
                ForgetObject(o);
                FreeObject(o);
            } else if (o->firstChild) {
                parent = o;
                link = &o->firstChild;
            } else {
                link = &o->next;
            }
            continue;
        }
        // The end of parent's children: on with parent's next sibling.
        if (parent == top) break;
        SObject* up = parent->parent;
        link = &parent->next;
        parent = up;
    }
}

void DisplayList::EditTextMouse(SObject* obj, SPOINT* p, int buttonDown) { ::flash::EditTextMouse(this, obj, p, buttonDown); }

void DisplayList::SaveFocus() {
    // The record is made at the first call and used again after that; if it cannot be made, the
    // focus is simply not saved.
    if (!savedEditFocus) savedEditFocus = EngineNew<flash::SaveFocus>();
    if (savedEditFocus) savedEditFocus->Save(player_);
}

void DisplayList::ClearSavedFocus() {
    if (savedEditFocus) savedEditFocus->Clear();
}

// ---- Timelines ----

void DisplayList::AddThread(ScriptThread* thread) {
    // Each timeline knows the link leading to it: joining and leaving take constant time (a first
    // frame may place tens of thousands of sprites).
    if (!thread || thread->threadLink) return;
    // The old head's back link has to move to the new thread's next field. Otherwise RemoveThread
    // would later write through the list head and drop the wrong timeline.
    thread->nextThread = threads;
    if (threads) threads->threadLink = &thread->nextThread;
    threads = thread;
    thread->threadLink = &threads;
}

// Clears the places that may hold the thread's address: queued actions, the action contexts now
// running with any lists of their own, and the chain of timelines. The contexts matter because a
// running action can remove the very timeline it runs in.
void DisplayList::RemoveThread(ScriptThread* thread) {
    if (!thread) return;
    actionList->RemoveThread(thread, 0);
    for (ActionContext* c = player_->actionContext; c; c = c->enclosing) {
        if (c->targetThread == thread) {
            c->targetThread = nullptr;
            c->targetInForce = 0;
        }
        if (c->thisThread == thread) c->thisThread = nullptr;
        if (c->actionList && c->actionList != actionList) c->actionList->RemoveThread(thread, 0);
    }
    // The link is null for a timeline that is not in the chain, so a second call leaves the chain
    // alone.
    if (ScriptThread** link = thread->threadLink) {
        *link = thread->nextThread;
        if (thread->nextThread) thread->nextThread->threadLink = link;
        thread->nextThread = nullptr;
        thread->threadLink = nullptr;
    }
}

// ---- The tree ----

SObject** DisplayList::LinkAt(SObject* parent, int depth) {
    if (!parent) return nullptr;
    // Depths ascend, so the walk can stop at the first deeper sibling. The address of the link is
    // returned, not the object, so that the caller can unlink or replace it in place.
    for (SObject** link = &parent->firstChild; *link && (*link)->depth <= depth; link = &(*link)->next) {
        if ((*link)->depth == depth) return link;
    }
    return nullptr;
}

void DisplayList::Insert(SObject* parent, SObject* obj) {
    // Working on links instead of objects covers an empty list, the front and the middle in the
    // same way.
    SObject** link = &parent->firstChild;
    while (*link && (*link)->depth < obj->depth) link = &(*link)->next;
    obj->next = *link;
    *link = obj;
    obj->parent = parent;
}

void DisplayList::Unlink(SObject* obj) {
    // The player's remembered child is dropped here, as in the other methods that relink children,
    // since it may no longer be where it was.
    player_->lastChild = nullptr;
    if (!obj->parent) return;
    for (SObject** link = &obj->parent->firstChild; *link; link = &(*link)->next) {
        if (*link == obj) {
            *link = obj->next;
            break;
        }
    }
    // The parent field is left as it was; Insert sets it when the object goes back into the tree.
    obj->next = nullptr;
}

// Goes through the limits, the allocation, the name, the link into the parent and then the set-up
// of the kind. The object is in the tree before its button records or first frame run, because
// these place children under it through this same method. Null means refused. An object whose
// timeline or edit text could not be made is still placed and returned.
SObject* DisplayList::PlaceObject(SObject* parent, const FlashPlaceInfo& info) {
    if (!parent) return nullptr;
    // A spent budget, or a full list, refuses before the walk up (a hostile movie asks for many more).
    if (placeNesting > 0 && nestedPlaceLeft <= 0) return nullptr;
    if (objectAlloc.itemsInUse >= kVYDisplayObjectsMax) return nullptr;
    // Nesting: a movie whose sprites place each other ends here. Inside the first frame or records
    // of the object being placed, its own levels are known (it stays in the tree meanwhile).
    int nesting = 0;
    if (parent == placingObject) {
        nesting = placingLevels;
        if (nesting > kVYPlaceNestingMax) return nullptr;
    } else {
        for (SObject* o = parent; o && o != root; o = o->parent) {
            if (++nesting > kVYPlaceNestingMax) return nullptr;
        }
    }
    // Inside another placement or button update: from the outermost one's budget (not spent: above).
    if (placeNesting > 0) {
        --nestedPlaceLeft;
    } else {
        nestedPlaceLeft = kVYNestedPlaceMax;
    }
    // From the list's pool: an exhausted pool (allocFailed raised) places nothing.
    static_assert(alignof(SObject) <= 16, "pool slots are 16-byte aligned");
    void* slot = objectAlloc.Alloc();
    if (!slot) return nullptr;
    SObject* obj = ::new (slot) SObject();
    // FreeOwnObjects tells the list's objects from the player's own records by this field.
    obj->pool = &objectAlloc;
    const int type = info.characterType;
    if (!info.name && (type == kVYCharButton || type == kVYCharSprite)) {
        char text[32];
        // A sprite or button placed without a name gets a numbered one: with the counter at 6 it
        // is called instance7.
        std::snprintf(text, sizeof text, "instance%d", ++instanceCount);
        obj->name = CreateStr(text);
    } else if (info.name) {
        obj->name = CreateStr(info.name);
    }
    if ((info.name || type == kVYCharButton || type == kVYCharSprite) && !obj->name) {
        // The name was wanted but could not be made. The object is not in the tree yet, so
        // deleting it undoes the whole placement.
        delete obj;
        return nullptr;
    }
    obj->depth = info.depth;
    obj->charType = type;
    obj->characterId = info.character;
    obj->character = info.characterEntry;
    TakeTransform(obj, info);
    obj->ratio = info.ratio;
    obj->scripted = info.scripted;
    // A depth other than zero makes this a clip layer for the siblings that follow it, up to that
    // depth.
    obj->clipDepth = (info.flags & kVYPlaceClipDepth) ? info.clipDepth : 0;
    obj->clipActions = info.clipActions;
    obj->clipActionsEnd = info.clipActionsEnd;
    // Before the first child not below the depth: an object already there comes after it.
    Insert(parent, obj);
    player_->lastChild = nullptr;
    Modify(obj);

    SCharacter* ch = info.characterEntry;
    // What the object places itself (its first frame, its records) is nested in this placement.
    ++placeNesting;
    SObject* const outerPlacing = placingObject;
    const int32_t outerLevels = placingLevels;
    placingObject = obj;
    // This is the count the walk above would reach for obj as a parent: an object placed on the
    // root gets 1.
    placingLevels = nesting + 1;
    if (type == kVYCharButton) {
        // A button placed again where the tracked one stood, with the same character and ratio,
        // takes over the tracking. It shows the state the mouse had left, so a frame that replaces
        // its button under the pointer does not reset it to idle.
        if (buttonState != 0 && obj->depth == buttonDepth && parent == buttonParent && ch == buttonCharacter &&
            obj->ratio == buttonRatio && buttonCharacter) {
            button = obj;
            UpdateButton(obj, buttonState);
        } else {
            UpdateButton(obj, kVYButtonIdle);
        }
    } else if (IsTimelineKind(type)) {
        // A loaded movie placed as itself is the object's timeline.
        if (ch && type == kVYCharLoadedMovie && ch->player && ch->player->player == player_ &&
            !(info.flags & kVYPlaceMovieCopy) && ch->player->rootObject == nullptr) {
            // Taken over only while no other object shows this movie, since rootObject holds a
            // single owner. Otherwise, or when a copy is asked for, the object gets a new
            // timeline.
            obj->thread = ch->player;
            ch->player->rootObject = obj;
        } else {
            obj->thread = EngineNew<ScriptThread>(player_, parent->thread ? parent->thread->layerDepth : obj->depth);
            // A timeline that came up without its object is given up, and the placed object stays
            // without one.
            if (obj->thread && !obj->thread->object) {
                delete obj->thread;
                obj->thread = nullptr;
            }
            if (obj->thread) obj->thread->rootObject = obj;
        }
        ScriptThread* t = obj->thread;
        if (t && ch && ch->type == kVYCharKindSprite && ch->player && ch->player->data && ch->data) {
            // The sprite's tags inside its movie's data, bounded by the sprite's own length.
            t->movie = ch->player;
            t->data = ch->player->data;
            t->startOfTags = static_cast<int32_t>(ch->data - ch->player->data);
            t->position = t->startOfTags;
            // dataLength is an end position counted from the start of the movie's data: tags
            // starting at 1000 with a sprite length of 200 give 1200.
            t->dataLength = t->startOfTags + ch->spriteLength;
            t->frameCount = ch->spriteFrameCount;
        }
        if (t) {
            AddThread(t);
            if (info.clipActions) {
                // The handlers must be attached before the load event, which would otherwise find
                // none.
                t->behaviors.AddStaticActions(info.clipActions, info.clipActionsEnd);
                t->behaviors.DoEvent(kVYEventLoad);
            }
            // The geometry is set before the first frame, whose tags may place children and so
            // enter PlaceObject again.
            t->InitGeometry(obj);
            if (t->movie) t->DrawFrame(0, 0);
        }
    } else if (type == kVYCharEditText) {
        // Filled from its variable now, or when the hold under which it was placed finishes.
        CreateEditText(obj);
        if (obj->editText) {
            if (holdParent && Within(obj, holdParent)) holdEditTextPending = 1;
            else UpdateEditTextTree(obj);
        }
    }
    // Put back so that the enclosing object's next children again take the short way to their
    // nesting count.
    placingObject = outerPlacing;
    placingLevels = outerLevels;
    --placeNesting;
    return obj;
}

void DisplayList::MoveObject(SObject* parent, const FlashPlaceInfo& info) { MoveObjectAt(parent, info); }

SObject* DisplayList::MoveObjectAt(SObject* parent, const FlashPlaceInfo& info) {
    SObject** link = LinkAt(parent, info.depth);
    if (!link) return nullptr;
    SObject* obj = *link;
    // An object marked scripted no longer follows placement records. The caller gets the same null
    // as for an empty depth.
    if (obj->scripted) return nullptr;
    Modify(obj);
    if (info.flags & kVYPlaceCharacter) {
        // Sprites and buttons carry a timeline or shown records that new character fields would
        // not replace, so a change from or to either kind leaves the character as it is. The
        // matrix, colour and ratio below still apply.
        const bool keeps = obj->charType == kVYCharSprite || obj->charType == kVYCharButton ||
                           info.characterType == kVYCharSprite || info.characterType == kVYCharButton;
        if (!keeps) {
            obj->characterId = info.character;
            obj->character = info.characterEntry;
            obj->charType = info.characterType;
        }
    }
    // The flags say which fields of info hold something; the rest of the object keeps its values.
    if (info.flags & kVYPlaceMatrix) {
        obj->matrix = info.matrix;
        if (obj->thread && IsTimelineKind(obj->charType)) obj->thread->InitGeometry(obj);
    }
    if (info.flags & kVYPlaceColorTransform) {
        if (info.identityColorTransform) {
            obj->cxform.Clear();
        } else {
            obj->cxform = info.cxform;
            obj->cxform.CalcFlags();
        }
    }
    if (info.flags & kVYPlaceRatio) obj->ratio = info.ratio;
    return obj;
}

void DisplayList::RemoveObject(SObject* parent, int depth) {
    if (SObject** link = LinkAt(parent, depth)) DoRemove(link);
}

void DisplayList::ForgetObject(SObject* obj) {
    // The player's references (focus, focused edit text, drag, tab stops) let go of the object
    // and its descendants; it tells the list through ObjectRemoved.
    player_->ForgetObject(obj);
    ObjectRemoved(obj);
}

void DisplayList::ObjectRemoved(SObject* obj) {
    if (!obj) return;
    // Pointers into the removed subtree are dropped. When just the tracked button goes, its
    // parent, character, depth and ratio stay on record, and PlaceObject uses them to recognise
    // its replacement.
    if (button && Within(button, obj)) button = nullptr;
    // The tracked button's parent is remembered by address too: an object made later in its slot
    // must not pass for it.
    if (buttonParent && Within(buttonParent, obj)) {
        buttonParent = nullptr;
        buttonCharacter = nullptr;
    }
    if (holdParent && Within(holdParent, obj)) holdParent = nullptr;
    player_->lastChild = nullptr;
}

void DisplayList::FreeObject(SObject* obj) {
    // The mixer's callback walks timelines' objects up through their parents for the sounds'
    // transforms: not while a subtree is taken apart (a parent goes before its children).
    std::unique_lock<std::recursive_mutex> soundLock;
    if (player_ && player_->soundMix) soundLock = std::unique_lock<std::recursive_mutex>(player_->soundMix->lock);
    // A level root's timeline belongs to the player's chain of layers.
    if (obj->charType == kVYCharLevelRoot && obj->thread) {
        // Both links are cut so that deleting the object does not take the timeline with it.
        obj->thread->rootObject = nullptr;
        obj->thread = nullptr;
    }
    obj->parent = nullptr;
    obj->next = nullptr;
    delete obj;
}

// Removes the object that link leads to. A timeline with unload handlers is not freed here: it
// goes back into its parent's list at a complemented depth until RemoveUnloadedThreads collects
// it. With forceRemove set, that wait is skipped.
void DisplayList::DoRemove(SObject** link) {
    SObject* o = link ? *link : nullptr;
    if (!o) return;
    ScriptThread* t = o->thread;
    if (t && IsTimelineKind(o->charType) && !forceRemove) {
        // Already removed once and waiting for its handlers; a second removal must not run the
        // unload event again.
        if (t->unloading) return;
        const int handled = t->behaviors.DoEvent(kVYEventUnload);
        t->unloading = 1;
        actionList->RemoveThread(t, handled);
        if (handled) {
            // Waits below every timeline depth, still shown, for its handlers to run.
            SObject* parent = o->parent;
            *link = o->next;
            player_->lastChild = nullptr;
            // Depth 5 becomes -6, below the depths from 0 up, so the place is free for a new
            // object. Complementing again gives 5 back.
            o->depth = ~o->depth;
            if (parent) Insert(parent, o);
            unloadPending = 1;
            return;
        }
    }
    // The device bounds go with the object, so the area it covered is marked before it is freed.
    // An object not drawn yet has left nothing on the screen.
    if (o->drawn && !RectIsEmpty(&o->deviceBounds)) InvalidateRect(&o->deviceBounds);
    // Done while the object is still linked to its parent and children, since the tests for what
    // lies under it climb the parent links.
    ForgetObject(o);
    *link = o->next;
    // The player's frame loop learns that timelines may have gone with it.
    ++player_->removals;
    FreeObject(o);
}

void DisplayList::SwapObjects(SObject* parent1, int depth1, SObject* parent2, int depth2) {
    if (!parent1 || !parent2 || depth1 == depth2) return;
    // Without an object at the first depth nothing happens, while an empty second depth turns the
    // swap into a move.
    SObject** link1 = LinkAt(parent1, depth1);
    if (!link1) return;
    SObject* a = *link1;
    player_->lastChild = nullptr;
    if (SObject** link2 = LinkAt(parent2, depth2)) {
        SObject* b = *link2;
        // Each takes the other's place and depth.
        if (a->next == b) {
            // For neighbours link2 is a's own next field, and the plain exchange below would leave
            // both objects linked to themselves. So they are relinked by hand, and likewise when b
            // comes first.
            a->next = b->next;
            b->next = a;
            *link1 = b;
        } else if (b->next == a) {
            b->next = a->next;
            a->next = b;
            *link2 = a;
        } else {
            std::swap(a->next, b->next);
            *link1 = b;
            *link2 = a;
        }
        // The exchanged depths keep both sibling lists sorted, since each object now stands
        // exactly where the other stood.
        std::swap(a->depth, b->depth);
        std::swap(a->parent, b->parent);
        Modify(a);
        Modify(b);
        return;
    }
    *link1 = a->next;
    a->depth = depth2;
    Insert(parent2, a);
    Modify(a);
}

void DisplayList::MoveUnloadedObject(SObject* parent, SObject* object) {
    if (!parent || !object) return;
    Unlink(object);
    // Undoes the complement that DoRemove applied: -6 becomes 5, and Insert then finds the place
    // for it.
    object->depth = ~object->depth;
    Insert(parent, object);
}

void DisplayList::RemoveUnloadedThreads() {
    if (!unloadPending) return;
    // Makes DoRemove free the objects at once, without asking for unload handlers again.
    forceRemove = 1;
    // One removal at a time, the walk begun again after each: a removal frees the timelines of the
    // removed object's descendants, which may be the next ones in the chain.
    for (bool again = true; again;) {
        again = false;
        for (ScriptThread* t = threads; t; t = t->nextThread) {
            SObject* o = t->rootObject;
            // The timeline counts only when its object still holds it and has a parent. The search
            // below also passes over an object that is not in its parent's list, such as one held
            // by BeginHold.
            if (!t->unloading || !o || !o->parent || o->thread != t) continue;
            SObject** link = &o->parent->firstChild;
            while (*link && *link != o) link = &(*link)->next;
            if (!*link) continue;
            DoRemove(link);
            again = true;
            break;
        }
    }
    unloadPending = 0;
    forceRemove = 0;
}

// Takes the parent's children off the tree so that its frame can be built again into an empty
// list; FinishHold then matches the two sets. The held objects keep their parent pointer. One hold
// can be open at a time, and a second call meanwhile does nothing.
void DisplayList::BeginHold(SObject* parent) {
    if (!parent || holdParent) return;
    holdList = parent->firstChild;
    parent->firstChild = nullptr;
    holdParent = parent;
    holdEditTextPending = 0;
    player_->lastChild = nullptr;
}

void DisplayList::DropHeld(SObject* obj) {
    if (!obj) return;
    for (SObject** link = &holdList; *link; link = &(*link)->next) {
        if (*link != obj) continue;
        // Gone with its entry: no unload wait.
        const int32_t savedForce = forceRemove;
        forceRemove = 1;
        DoRemove(link);
        forceRemove = savedForce;
        return;
    }
}

void DisplayList::CharacterFreed(const SCharacter* ch) {
    // The tracked button's identity: a button placed later from an entry made at the same address
    // must not take its state.
    if (ch && buttonCharacter == ch) {
        buttonCharacter = nullptr;
        buttonParent = nullptr;
    }
}

// Merges the held children with the newly placed ones, both sorted by depth. Where an old and a
// new object match, the old one stays, with its timeline and state, and the new one is removed. An
// old object without a match goes if its depth lies in 0..kVYHoldDepthMax and is otherwise put
// back in order. It works only for the parent that BeginHold was given.
void DisplayList::FinishHold(SObject* parent) {
    if (!holdParent || parent != holdParent) return;
    SObject* old = holdList;
    holdList = nullptr;
    player_->lastChild = nullptr;
    // Removes an old object that is in no list (it may come back at its complemented depth).
    const auto removeOld = [this](SObject* o) {
        // DoRemove needs a link to write through, so a local pointer stands in for the list. The
        // object's parent is still set, which lets an object with unload handlers go back into the
        // tree.
        o->next = nullptr;
        SObject* single = o;
        DoRemove(&single);
    };
    SObject** link = &parent->firstChild;
    while (old) {
        SObject* cur = *link;
        if (!cur || old->depth < cur->depth) {
            SObject* o = old;
            // Advanced before the removal, which may free o.
            old = old->next;
            if (o->depth >= 0 && o->depth <= kVYHoldDepthMax) {
                removeOld(o);
                // A removal waiting for its handlers went back into the list, before cur.
                while (*link && *link != cur) link = &(*link)->next;
            } else {
                o->next = cur;
                *link = o;
                // Steps past the object just put back, so the next held one is placed after it.
                link = &o->next;
            }
        } else if (old->depth > cur->depth) {
            // The new object has no held counterpart at its depth and stays.
            link = &cur->next;
        } else {
            const bool timelines = IsTimelineKind(old->charType) && IsTimelineKind(cur->charType);
            bool match = old->ratio == cur->ratio &&
                         ((old->character == cur->character && old->characterId == cur->characterId &&
                           old->charType == cur->charType && old->clipDepth == cur->clipDepth) ||
                          (old->character != cur->character && timelines));
            const bool sameTransform =
                MatrixEqual(&old->matrix, &cur->matrix, 0) && Equal(&old->cxform, &cur->cxform);
            // Objects other than timelines have little state to save, so a different matrix or
            // colour transform means the new one is used. A timeline is kept and takes the new
            // transform below, unless it is marked scripted.
            if (match && !sameTransform && !timelines) match = false;
            SObject* o = old;
            old = old->next;
            if (!match) {
                removeOld(o);
                while (*link && *link != cur) link = &(*link)->next;
                // cur stays where it is and is compared with the next held object.
                continue;
            }
            if (timelines && !sameTransform && !o->scripted) {
                o->matrix = cur->matrix;
                o->cxform = cur->cxform;
                Modify(o);
                if (o->thread) o->thread->InitGeometry(o);
            }
            // PlaceObject may have handed the button tracking to the new object. Removing that
            // object clears the pointer, so the tracking is passed on to the object that stays.
            const bool tracked = button == cur;
            const int saved = forceRemove;
            // The new copy goes at once, without waiting for unload handlers that belong to the
            // same timeline kept in its place.
            forceRemove = 1;
            DoRemove(link);
            forceRemove = saved;
            if (tracked) button = o;
            // link now leads to whatever followed cur, so o takes exactly its place.
            o->next = *link;
            *link = o;
            link = &o->next;
        }
    }
    // Edit texts placed during the hold were left unfilled, as the objects around them could still
    // be exchanged.
    if (holdEditTextPending) UpdateEditTextTree(parent);
    holdParent = nullptr;
    holdEditTextPending = 0;
}

void DisplayList::GetBoundingBox(SObject* obj, SRECT* out) { ::flash::GetBoundingBox(obj, out); }

SObject* DisplayList::FindObjectWithTag(SObject* start, uint16_t id) { return ::flash::FindObjectWithTag(start ? start : root, id); }

// ---- Stage, camera and bits ----

void DisplayList::SetBackgroundColor(SRGB color, int priority) {
    // The first colour set at a priority stays: a second one at the same level is ignored. The
    // level rises even if the colour is the same.
    if (priority <= backgroundPriority) return;
    if (color.all != backgroundColor.all) {
        InvalidateRect(&devViewRect);
        backgroundColor = color;
        savedBackgroundColor = color;
    }
    backgroundPriority = priority;
}

void DisplayList::Reset() {
    // A background set with a priority above 1 survives the reset.
    if (backgroundPriority > 1) return;
    backgroundColor.all = 0xFFFFFFFFu;
    savedBackgroundColor.all = 0xFFFFFFFFu;
    backgroundPriority = 0;
    InvalidateRect(&devViewRect);
}

// Works out the matrix from frame units to raster sub-pixels. The low four bits of mode choose the
// scaling and the next four the alignment. The view is first enlarged by the supersampling factor,
// so the result is in sub-pixels already.
void DisplayList::SetCamera(const SRECT& frame, const SRECT& viewRect, int quality, int mode, int animating) {
    noBitmapSmoothing = animating ? 1 : 0;
    // Quality 0, 1 or 2 gives 1, 2 or 4 sub-pixels along each side of a pixel; other values are
    // clamped.
    const int factor = 1 << std::clamp(quality, 0, 2);
    const SRECT d{Saturate(int64_t{viewRect.xmin} * factor), Saturate(int64_t{viewRect.xmax} * factor),
                  Saturate(int64_t{viewRect.ymin} * factor), Saturate(int64_t{viewRect.ymax} * factor)};
    const auto span = [](int32_t lo, int32_t hi) {
        const int64_t v = int64_t{hi} - lo;
        // At least 16, so an empty or inverted rectangle does not lead to a division by zero.
        return Saturate(std::max<int64_t>(16, v));
    };
    int32_t sx = FixedDiv(span(d.xmin, d.xmax), span(frame.xmin, frame.xmax));
    int32_t sy = FixedDiv(span(d.ymin, d.ymax), span(frame.ymin, frame.ymax));
    MATRIX m{0x10000, 0, 0, 0x10000, 0, 0};
    // For a frame of 11000 x 8000 and a view of 1100 x 400 at factor 1 the scales are 0.1 and
    // 0.05. Mode 0 uses 0.05 for both and shows the whole frame. Mode 1 uses 0.1 and fills the
    // view, cutting the height. Modes outside 0..3 keep the two scales apart.
    switch (mode & 15) {
        case 0: sx = sy = std::min(sx, sy); break;
        case 1: sx = sy = std::max(sx, sy); break;
        case 2:
            MatrixMap(&frame, &d, &m);
            sx = m.a;
            sy = m.d;
            break;
        // One pixel for 20 units whatever the view's size: 65536 / 20 = 3276 at factor 1, and
        // 13107 at factor 4.
        case 3: sx = sy = factor * 65536 / 20; break;
        default: break;
    }
    m.a = sx;
    m.d = sy;
    m.b = m.c = 0;
    const auto anchor = [](int32_t lo, int32_t hi, int low, int high) {
        // The low side wins if both bits are set; with neither, the middle is used.
        if (low) return int64_t{lo};
        if (high) return int64_t{hi};
        return (int64_t{lo} + hi) / 2;
    };
    // Puts the frame's anchor on the view's anchor. In the example above, mode 0 centred takes the
    // frame's middle, 5500, to about 275; the view's middle is 550, so tx is about 275.
    m.tx = Saturate(anchor(d.xmin, d.xmax, mode & 0x10, mode & 0x20) -
                    FixedMul(Saturate(anchor(frame.xmin, frame.xmax, mode & 0x10, mode & 0x20)), sx));
    m.ty = Saturate(anchor(d.ymin, d.ymax, mode & 0x40, mode & 0x80) -
                    FixedMul(Saturate(anchor(frame.ymin, frame.ymax, mode & 0x40, mode & 0x80)), sy));
    const int smooth = factor > 1 && !noBitmapSmoothing ? 1 : 0;
    raster.ditherMode = factor == 1 ? 1 : 2;
    // An unchanged camera returns before the whole view is marked, so calling this for every frame
    // does not force a full repaint.
    if (MatrixEqual(&m, &camera, 0) && raster.factor == factor && raster.smoothBitmaps == smooth) return;
    camera = m;
    raster.factor = factor;
    raster.smoothBitmaps = smooth;
    UpdateDevViewRect();
    InvalidateRect(&devViewRect);
    // The camera is a factor in every object's matrix, so the mark on the root makes CalcUpdate
    // work out all bounds again.
    Modify(root);
}

void DisplayList::UpdateDevViewRect() {
    // The view rectangle is in sub-pixels, as are the dirty rectangles clipped to it; it must be
    // set again whenever the factor or the bits change.
    const int f = raster.factor;
    if (bits && bits->BitsValid()) {
        devViewRect = SRECT{0, Saturate(int64_t{bits->width} * f), 0, Saturate(int64_t{bits->height} * f)};
    } else {
        devViewRect = SRECT{0, kVYDefaultViewPixels * f, 0, kVYDefaultViewPixels * f};
    }
}

void DisplayList::ModifyCamera() {
    UpdateDevViewRect();
    InvalidateRect(&devViewRect);
    Modify(root);
}

void DisplayList::SetTheBits(CBitBuffer* newBits) {
    bits = newBits;
    UpdateDevViewRect();
    // The camera has not changed, so the objects' bounds still hold and only the painted area is
    // marked.
    InvalidateRect(&devViewRect);
}

void DisplayList::GetCameraMatrix(MATRIX* out) { raster.RemoveSuperSampleFactor(&camera, out); }

void DisplayList::FreeBuffer() { InvalidateRect(&devViewRect); }

void DisplayList::FreeCache() {
    while (kept_) FreeKept(kept_);
    // The kept drawings are gone by now; their edges, colours and records would otherwise hold
    // pool chunks in use.
    edgeAlloc.FreeEmpties();
    objectAlloc.FreeEmpties();
    colorAlloc.FreeEmpties();
    raster.FreeEmpties();
}

// ---- Dirty areas ----

void DisplayList::Modify(SObject* obj) {
    if (obj) obj->modified = 1;
    // Set even without an object, because CalcUpdate looks at the tree only when this flag is up.
    objectsChanged = 1;
}

void DisplayList::InvalidateRect(const SRECT* in) {
    if (!in || RectIsEmpty(in)) return;
    // The rectangle grows by two whole pixels on each side: 8 sub-pixels at factor 4.
    const int64_t g = 2 * int64_t{raster.factor};
    SRECT r{Saturate(in->xmin - g), Saturate(in->xmax + g), Saturate(in->ymin - g), Saturate(in->ymax + g)};
    if (!RectTestIntersect(&r, &devViewRect)) return;
    SRECT clipped;
    RectIntersect(&r, &devViewRect, &clipped);
    if (RectIsEmpty(&clipped)) return;
    // A full list (left so only by a failed merge) first makes room.
    while (dirtyCount >= kVYDirtyRectsMax && MergeDirtyList(1)) {
    }
    if (dirtyCount >= kVYDirtyRectsMax) return;
    dirtyRects[dirtyCount] = clipped;
    RectUnion(&dirtyBounds, &clipped, &dirtyBounds);
    dirtyAreas[dirtyCount] = RectArea(&clipped);
    ++dirtyCount;
    // A list that has just become full is forced to merge a pair, which leaves a slot for the next
    // rectangle.
    MergeDirtyList(dirtyCount == kVYDirtyRectsMax ? 1 : 0);
}

// Joins the pair whose common bounds add the least area. Unforced, a pair must save area: two 10 x
// 10 squares side by side cost 200 - 100 - 100 = 0 and stay apart, while squares at x 0..10 and
// 5..15 cost 150 - 200 = -50 and are joined. Forced, the cheapest pair is joined even at a loss.
// Returns 0 when nothing was joined.
int DisplayList::MergeDirtyList(int force) {
    if (dirtyCount < 2) return 0;
    int64_t best = force ? INT64_MAX : 0;
    int bi = -1, bj = -1;
    for (int i = 0; i < dirtyCount; ++i) {
        for (int j = i + 1; j < dirtyCount; ++j) {
            SRECT u;
            RectUnion(&dirtyRects[i], &dirtyRects[j], &u);
            const int64_t cost = RectArea(&u) - dirtyAreas[i] - dirtyAreas[j];
            if (cost < best) {
                best = cost;
                bi = i;
                bj = j;
            }
        }
    }
    if (bi < 0) return 0;
    RectUnion(&dirtyRects[bi], &dirtyRects[bj], &dirtyRects[bi]);
    dirtyAreas[bi] = RectArea(&dirtyRects[bi]);
    // The joined rectangle sits in the lower slot, so closing the gap at bj leaves it in place.
    for (int k = bj; k + 1 < dirtyCount; ++k) {
        dirtyRects[k] = dirtyRects[k + 1];
        dirtyAreas[k] = dirtyAreas[k + 1];
    }
    --dirtyCount;
    return 1;
}

void DisplayList::DecomposeDirtyList() {
    // One pass over the pairs can leave an overlap behind: the middle band of a decomposed pair
    // spans both x ranges and may reach a rectangle an earlier pair was cleared of. A pair still
    // overlapping after the pass is merged and the whole is done again; the list shrinks each
    // time, so this ends within four rounds with no pixel in two rectangles.
    for (int round = 0; round <= kVYDirtyRectsMax; ++round) {
        // Joins as long as that saves area, so that just the overlaps worth splitting remain for
        // the pass below.
        while (MergeDirtyList(0)) {
        }
        for (int i = 0; i < dirtyCount; ++i) {
            for (int j = i + 1; j < dirtyCount; ++j) {
                if (RectTestOverlap(&dirtyRects[i], &dirtyRects[j])) {
                    DecomposeRect(&dirtyRects[i], &dirtyRects[j]);
                    dirtyAreas[i] = RectArea(&dirtyRects[i]);
                    dirtyAreas[j] = RectArea(&dirtyRects[j]);
                }
            }
        }
        int oi = -1, oj = -1;
        for (int i = 0; i < dirtyCount && oi < 0; ++i) {
            for (int j = i + 1; j < dirtyCount; ++j) {
                if (RectTestOverlap(&dirtyRects[i], &dirtyRects[j])) {
                    oi = i;
                    oj = j;
                    break;
                }
            }
        }
        if (oi < 0) break;
        RectUnion(&dirtyRects[oi], &dirtyRects[oj], &dirtyRects[oi]);
        dirtyAreas[oi] = RectArea(&dirtyRects[oi]);
        for (int k = oj; k + 1 < dirtyCount; ++k) {
            dirtyRects[k] = dirtyRects[k + 1];
            dirtyAreas[k] = dirtyAreas[k + 1];
        }
        --dirtyCount;
    }
}

namespace {

// The character's bounds as the object shows them (a morph's at its ratio).
bool CharacterBounds(const SObject* o, SRECT* out) {
    const SCharacter* ch = o->character;
    if (!ch || RectIsEmpty(&ch->bounds)) return false;
    if (ch->type == kVYCharKindMorphShape && !RectIsEmpty(&ch->endBounds)) {
        // The ratio runs from 0 to 65535 and is stretched to 16.16 fixed point, so 65535 gives
        // exactly 65536 and the end bounds are reached.
        Interpolate(&ch->bounds, &ch->endBounds, static_cast<int32_t>(int64_t{o->ratio} * 65536 / 65535), out);
    } else {
        *out = ch->bounds;
    }
    return true;
}

}  // namespace

// Walks the whole tree once after a change and works out new device bounds for the objects that
// were marked or lie under a marked one. Unmarked objects still have their matrix multiplied out,
// because their children need it.
void DisplayList::CalcUpdate() {
    if (!objectsChanged) return;
    objectsChanged = 0;
    // Depth first over an explicit stack: (object, its parent's product, forced by an ancestor).
    struct Item {
        SObject* obj;
        MATRIX parent;
        int force;
    };
    std::vector<Item> work;
    for (SObject* c = root->firstChild; c; c = c->next) work.push_back({c, camera, root->modified});
    root->modified = 0;
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        SObject* o = it.obj;
        MATRIX m;
        MatrixConcat(&o->matrix, &it.parent, &m);
        const int force = it.force || o->modified;
        if (force) {
            // The kept edges were built under the old matrix and colours.
            FreeObjectCache(o);
            // The old area is marked before the bounds are replaced and the new one after, so a
            // moved object is both erased and drawn.
            if (!RectIsEmpty(&o->deviceBounds)) InvalidateRect(&o->deviceBounds);
            SRECT b;
            RectSetEmpty(&o->deviceBounds);
            if (CharacterBounds(o, &b)) MatrixTransformRect(&m, &b, &o->deviceBounds);
            InvalidateRect(&o->deviceBounds);
            o->modified = 0;
        }
        // The force is handed down, as a changed matrix moves all descendants even when they are
        // not marked themselves.
        for (SObject* c = o->firstChild; c; c = c->next) work.push_back({c, m, force});
    }
}

void DisplayList::CalcBitsDirty(const SRECT* in, SRECT* out) {
    *out = *in;
    // The dirty areas are in sub-pixels and the bits in whole pixels, which are the same at factor
    // 1.
    if (raster.factor != 1 && !RectIsEmpty(out)) raster.RemoveSuperSampleFactor(out);
}

}  // namespace flash

namespace flash {

// ---- Buttons ----

const uint8_t btnStateMap[5] = {0x00, 0x01, 0x02, 0x04, 0x02};

namespace {

enum : int32_t {
    kVYButtonFormat2Tag = 34,
    kVYButtonShowFlags = kVYPlaceCharacter | kVYPlaceMatrix | kVYPlaceColorTransform,
    kVYButtonSoundSlots = 4,
};

// Gives the bits of the records that a state shows. States 2 and 4 share the mask 0x02, so a
// change between them finds the same records in both masks and replaces nothing. A state outside
// 0..4 shows none.
int StateMask(int state) { return state >= 0 && state <= 4 ? btnStateMap[state] : 0; }

bool SecondFormat(const SCharacter* ch) { return ch->tagCode == kVYButtonFormat2Tag; }

// A reader over [start, end) of the character's data; false when there is none.
bool Over(SParser* p, uint8_t* start, uint8_t* end) {
    // The length is checked against INT32_MAX because the reader's positions are 32-bit.
    if (!start || !end || end <= start || end - start > INT32_MAX) return false;
    p->Attach(start, 0, static_cast<int32_t>(end - start));
    return true;
}

int TrackAsMenu(const SObject* b) {
    // Only the second button format carries this flag; buttons of the first are tracked as push
    // buttons.
    return b && b->character && SecondFormat(b->character) ? (b->character->buttonFlags & 1) : 0;
}

// The timeline a button's blocks run in: the nearest timeline at or above it.
ScriptThread* TimelineOf(SObject* o) {
    for (int i = 0; o && i <= kVYPlaceNestingMax + 2; ++i, o = o->parent) {
        if (o->thread) return o->thread;
    }
    return nullptr;
}

}  // namespace

namespace {

bool OnButtonChain(const SObject* button, const SCharacter* ch) {
    for (int i = 0; button && i <= kVYPlaceNestingMax + 2; ++i, button = button->parent) {
        if (button->charType == kVYCharButton && button->character == ch) return true;
    }
    return false;
}

}  // namespace

// Goes through the button's records once. With place 0 it removes those shown in the old state but
// not in the new; with place 1 it adds those in the new but not in the old. A record in both masks
// is left alone, so its object keeps its timeline and state.
void DisplayList::ButtonPass(SObject* button, int oldMask, int newMask, int place) {
    SCharacter* ch = button->character;
    SParser p;
    if (!Over(&p, ch->data, ch->dataEnd)) return;
    const bool second = SecondFormat(ch);
    if (second) p.GetWord();  // the offset of the condition actions
    SParser cx;
    const bool withCx = !second && Over(&cx, ch->buttonCxform, ch->buttonCxformEnd);
    ScriptPlayer* movie = ch->player;
    while (p.position < p.tagEnd) {
        const int flags = p.GetByte();
        if (flags == 0) break;
        FlashPlaceInfo info;
        info.flags = kVYButtonShowFlags;
        info.character = p.GetWord();
        const int layer = p.GetWord();
        p.GetMatrix(&info.matrix);
        if (second) {
            p.GetColorTransform(&info.cxform, 1);
            info.identityColorTransform = 0;
        } else if (withCx) {
            // The first format keeps the colour transforms in a separate stream. One is read for
            // each record, shown or not, or the two readers would fall out of step.
            cx.GetColorTransform(&info.cxform, 0);
            info.identityColorTransform = 0;
        }
        // A record cut off by the end of the data is not used.
        if (p.position > p.tagEnd) break;
        // The removal pass uses the same sum, so it finds what an earlier pass placed: a button at
        // depth 10 puts its layer 3 at depth 13.
        info.depth = static_cast<int32_t>(std::clamp<int64_t>(int64_t{button->depth} + layer, INT32_MIN, INT32_MAX));
        const bool inOld = (flags & oldMask) != 0, inNew = (flags & newMask) != 0;
        if (!place && inOld && !inNew) {
            RemoveObject(button, info.depth);
        } else if (place && inNew && !inOld && movie) {
            SCharacter* child = movie->FindCharacter(info.character);
            if (!child) continue;
            // A button inside itself (its own record, or one of a button it placed) would place
            // records without end: a button already on the chain above places nothing here.
            if (child->type == kVYCharKindButton && OnButtonChain(button, child)) continue;
            // The update's bound on objects placed (the outermost button's, shared by those inside).
            if (buttonPlaceLeft <= 0) break;
            --buttonPlaceLeft;
            info.characterEntry = child;
            info.characterType = child->type;
            PlaceObject(button, info);
        }
    }
}

void DisplayList::UpdateButton(SObject* button, int state) {
    if (!button || button->charType != kVYCharButton || !button->character) return;
    // Repeating the state already shown costs nothing and does not restart the objects in it.
    if (state == button->shownState) return;
    const int oldMask = StateMask(button->shownState), newMask = StateMask(state);
    // The outermost update fills the budget, and updates of buttons placed inside it draw on the
    // same one.
    if (buttonUpdates++ == 0) buttonPlaceLeft = kVYButtonPlaceMax;
    // Counted as a placement, so PlaceObject charges the records to the shared budget instead of
    // starting a new one for each.
    if (placeNesting++ == 0) nestedPlaceLeft = kVYNestedPlaceMax;
    // The removals must come first. A new object goes in front of an old one at the same depth, so
    // with the order reversed RemoveObject would take away the new one.
    ButtonPass(button, oldMask, newMask, 0);
    ButtonPass(button, oldMask, newMask, 1);
    --placeNesting;
    --buttonUpdates;
    button->shownState = static_cast<uint8_t>(state);
    Modify(button);
}

void DisplayList::DoButtonAction(SObject* button, int transition) {
    if (!button || button->charType != kVYCharButton || !button->character) return;
    if (transition < 0 || transition > kVYTransDownToIdle) return;
    SCharacter* ch = button->character;
    // The search starts at the parent, so the actions run in the timeline that holds the button.
    ScriptThread* timeline = TimelineOf(button->parent);
    SParser p;
    if (Over(&p, ch->data, ch->dataEnd)) {
        const int32_t end = p.tagEnd;
        if (SecondFormat(ch)) {
            // Condition-action records, each offset counted from the field that holds it; an
            // offset that does not lead forward inside the character ends the list.
            int64_t at = p.GetWord();
            while (at > 0 && at + 4 <= end) {
                p.position = static_cast<int32_t>(at);
                const int next = p.GetWord();
                const int conditions = p.GetWord();
                // A next of 0 marks the last record, whose actions run to the end of the data.
                const int64_t blockEnd = next ? at + next : end;
                // The record's two words take 4 bytes, so a smaller step would land inside its own
                // header. With steps of at least 4 the loop moves forward and ends.
                if (next && (next < 4 || blockEnd > end)) break;
                // Each transition has its own bit: transition 3 runs the blocks whose conditions
                // contain 0x0008. More than one block can match.
                if (conditions & (1 << transition)) {
                    actionList->PushAction(ch->data + at + 4, ch->data + blockEnd, timeline);
                }
                if (!next) break;
                at = blockEnd;
            }
        } else if (transition == kVYTransDownToOver) {
            // The block after the records' terminator; a list without one has no block.
            bool terminated = false;
            while (p.position < end) {
                if (p.GetByte() == 0) {
                    terminated = true;
                    break;
                }
                // The record's other fields are read only to get past them, since the matrix has
                // no fixed length.
                p.GetWord();
                p.GetWord();
                MATRIX m;
                p.GetMatrix(&m);
            }
            if (terminated && p.position < end) {
                actionList->PushAction(ch->data + p.position, ch->data + end, timeline);
            }
        }
    }
    // The transition's sound.
    static const int8_t kSlot[9] = {1, 0, 2, 3, -1, -1, 0, 1, 0};
    // The nine transitions share four sounds: 1, 6 and 8 use slot 0, while 4 and 5 have none.
    const int slot = kSlot[transition];
    SParser s;
    CSoundMix* mix = player_->soundMix;
    if (slot < 0 || !mix || !ch->player || !Over(&s, ch->buttonSound, ch->buttonSoundEnd)) return;
    for (int i = 0; i < slot; ++i) {
        // A slot is an id followed by its sound settings, which are absent when the id is 0. Slots
        // thus vary in length, and the earlier ones have to be read to reach this one.
        if (s.GetWord()) s.GetSoundInfo(nullptr);
    }
    const uint16_t id = s.GetWord();
    if (!id) return;
    SCharacter* sound = ch->player->FindCharacter(id);
    if (!sound || sound->type != kVYCharKindSound) return;
    // The mixer's callback uses the same lock, so it does not see the channel half set up.
    std::lock_guard<std::recursive_mutex> lock(mix->lock);
    auto* channel = EngineNew<CSoundChannel>();
    if (!channel) return;
    channel->tag = reinterpret_cast<uintptr_t>(this);
    channel->sound = &sound->sound;
    channel->character = sound;
    channel->xformTimeline = timeline;
    // A reference held by this method keeps the channel alive while it is filled and handed to the
    // mixer; it is given up at the end.
    ++channel->refCount;
    s.GetSoundInfo(channel);
    mix->AddSound(channel);
    CSoundChannel::Release(channel);
}

// Makes the tracked button follow the mouse through a table of states, where hit is the button
// under the mouse or null. A second round lets the mouse go from one button straight to another:
// the first is taken to idle, then the second to over. Returns 1 if a transition was made, else 0.
int DisplayList::SetButton(SObject* hit, int mouseDown) {
    for (int round = 0; round < 2; ++round) {
        // The tracked button was removed, so tracking starts again from idle.
        if (!button) {
            buttonParent = nullptr;
            buttonCharacter = nullptr;
            buttonDepth = 0;
            buttonRatio = 0;
            buttonState = kVYButtonIdle;
        }
        SObject* cur = button;
        SObject* target = nullptr;
        int show = 0, transition = -1;
        switch (buttonState) {
            case kVYButtonIdle:
                if (!hit) return round;
                if (mouseDown) {
                    // When the mouse is already pressed as it comes onto a button, just a button
                    // tracked as a menu reacts; a push button ignores it.
                    if (!TrackAsMenu(hit)) return round;
                    target = hit, show = kVYButtonDown, transition = kVYTransIdleToDown;
                } else {
                    target = hit, show = kVYButtonOver, transition = kVYTransIdleToOver;
                }
                break;
            case kVYButtonOver:
                if (hit != cur) {
                    target = cur, show = kVYButtonIdle, transition = kVYTransOverToIdle;
                } else if (!mouseDown) {
                    return round;
                } else {
                    target = cur, show = kVYButtonDown, transition = kVYTransOverToDown;
                }
                break;
            case kVYButtonDown:
                if (hit != cur) {
                    // Dragged off while pressed, a menu button lets go at once. A push button
                    // stays tracked, so coming back with the mouse still down shows it pressed
                    // again.
                    if (TrackAsMenu(cur)) {
                        target = cur, show = kVYButtonIdle, transition = kVYTransDownToIdle;
                    } else {
                        target = cur, show = kVYButtonOutDown, transition = kVYTransDownToOutDown;
                    }
                } else if (mouseDown) {
                    return round;
                } else {
                    target = cur, show = kVYButtonOver, transition = kVYTransDownToOver;
                }
                break;
            case kVYButtonOutDown:
                if (hit == cur) {
                    target = cur, show = kVYButtonDown, transition = kVYTransOutDownToDown;
                } else if (mouseDown) {
                    return round;
                } else {
                    target = cur, show = kVYButtonIdle, transition = kVYTransOutDownToIdle;
                }
                break;
            default: return round;
        }
        buttonState = show;
        if (target) {
            UpdateButton(target, show);
            DoButtonAction(target, transition);
        }
        if (show != kVYButtonIdle) {
            // The parent, character, depth and ratio are noted beside the pointer. They let
            // PlaceObject find the button again after the frame has replaced it.
            button = target;
            buttonParent = target ? target->parent : nullptr;
            buttonCharacter = target ? target->character : nullptr;
            buttonDepth = target ? target->depth : 0;
            buttonRatio = target ? target->ratio : 0;
            return 1;
        }
        button = nullptr;
        // The button under the mouse enters at once (a second round of the table).
        if (!hit || hit == target) return 1;
    }
    return 1;
}

void DisplayList::DoButtonStateTransition(SObject* obj, int transition) {
    // The state each transition ends in, by transition number: 2, 5 and 7 all lead to state 3. A
    // number outside the table leaves the state as it is and runs no action.
    static const int8_t kState[9] = {2, 1, 3, 2, 4, 3, 1, 3, 1};
    if (transition >= 0 && transition <= kVYTransDownToIdle) buttonState = kState[transition];
    UpdateButton(obj, buttonState);
    DoButtonAction(obj, transition);
    if (buttonState != kVYButtonIdle && obj) {
        button = obj;
        buttonParent = obj->parent;
        buttonCharacter = obj->character;
        buttonDepth = obj->depth;
        buttonRatio = obj->ratio;
    } else {
        button = nullptr;
        buttonParent = nullptr;
        buttonCharacter = nullptr;
    }
}

}  // namespace flash

namespace flash {

// ---- Redraw ----

namespace {

// Edges hold 16-bit coordinates; clamping keeps a far point on its own side where a plain cast
// would wrap it to the other.
int16_t Coord16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -kVYEdgeCoordMax, kVYEdgeCoordMax)); }

bool Meets(const SRECT* a, const SRECT* b) { return !RectIsEmpty(a) && !RectIsEmpty(b) && RectTestIntersect(a, b); }

// The character's bounds under m (empty when it has none).
void BoundsUnder(const SObject* o, const MATRIX* m, SRECT* out) {
    RectSetEmpty(out);
    if (o->character && !RectIsEmpty(&o->character->bounds)) MatrixTransformRect(m, &o->character->bounds, out);
}

}  // namespace

RColor* DisplayList::NewSolidColor(SRGB color) {
    auto* c = static_cast<RColor*>(colorAlloc.Alloc());
    if (!c) return nullptr;
    // Zeroing also ends the next link, so the colour is a list of one that FreeColors takes as it
    // stands. It is on no list yet, and the caller has to link it or free it.
    std::memset(static_cast<void*>(c), 0, sizeof(RColor));
    c->SetUp(&raster);
    SetSolidColor(c, color);
    return c;
}

RColor* DisplayList::CreateClipColor() {
    RColor* list = nullptr;
    return ::flash::CreateClipColor(this, &list);
}

void DisplayList::FreeEdges(REdge* edges) {
    while (REdge* e = edges) {
        // The link is read before the edge goes back to the pool.
        edges = e->next;
        edgeAlloc.Free(e);
    }
}

void DisplayList::FreeColors(RColor* colors) {
    while (RColor* c = colors) {
        colors = c->next;
        // The colour's cache is separate from its pool slot and would be lost if the slot were
        // freed first.
        c->FreeCache();
        colorAlloc.Free(c);
    }
}

void DisplayList::AddRectEdge(const SPOINT* a, const SPOINT* b, RColor* color, REdge** edges) {
    // A level side crosses no row and has no influence on the fill.
    if (a->y == b->y) return;
    auto* e = static_cast<REdge*>(edgeAlloc.Alloc());
    if (!e) return;
    // Edges are stored from top to bottom, with dir remembering the way they ran: from (0,100) to
    // (0,0) the edge becomes (0,0) to (0,100) with dir -1.
    const bool down = a->y < b->y;
    const SPOINT& top = down ? *a : *b;
    const SPOINT& bottom = down ? *b : *a;
    e->anchor1 = REdgePoint{Coord16(top.x), Coord16(top.y)};
    e->anchor2 = REdgePoint{Coord16(bottom.x), Coord16(bottom.y)};
    // The middle of the line serves as control point, so code that treats the edge as a curve gets
    // the same straight line.
    e->control = REdgePoint{Coord16(static_cast<int32_t>((int64_t{top.x} + bottom.x) / 2)),
                            Coord16(static_cast<int32_t>((int64_t{top.y} + bottom.y) / 2))};
    e->isLine = 1;
    // By the winding rule, rectangles overlapping in one colour stay filled. The four bars of the
    // focus frame overlap at its corners, where even-odd would leave holes.
    e->fillRule = kVYFillWinding;
    e->dir = static_cast<int8_t>(down ? 1 : -1);
    e->order = 0;
    e->color1 = color;
    e->color2 = nullptr;
    e->nextInRow = nullptr;
    e->next = *edges;
    *edges = e;
}

void DisplayList::AddRect(const SRECT* r, const MATRIX* m, RColor* color, REdge** edges) {
    SPOINT c[4];
    for (int k = 0; k < 4; ++k) {
        SPOINT p;
        RectGetPoint(r, k, &p);
        MatrixTransformPoint(m, &p, &c[k]);
    }
    static const int kOrder[5] = {0, 3, 2, 1, 0};
    for (int k = 0; k < 4; ++k) AddRectEdge(&c[kOrder[k]], &c[kOrder[k + 1]], color, edges);
}

void DisplayList::AddPaint(REdge* edges, RColor* colors, RColor* clipper) {
    // Takes over both lists: UpdateRect frees them after the pixels are made. A kept drawing must
    // therefore go to the raster directly, or its edges would be freed while the record still
    // points at them.
    raster.AddEdges(edges, colors, clipper);
    // Kept in the paint's lists (the raster holds them by their row and active links only).
    if (edges) {
        REdge* last = edges;
        while (last->next) last = last->next;
        last->next = paintEdges_;
        paintEdges_ = edges;
    }
    if (colors) {
        RColor* last = colors;
        while (last->next) last = last->next;
        last->next = paintColors_;
        paintColors_ = colors;
    }
}

STransform STransform::Concat(const SObject* obj) const {
    STransform out;
    // The object's own matrix applies first, then its parent's.
    MatrixConcat(&obj->matrix, &matrix, &out.matrix);
    out.colorTransform = colorTransform;
    out.colorTransform.Concat(&obj->cxform);
    return out;
}

// ---- Kept drawings ----

struct ObjectEdges : SObjectCache {
    DisplayList* owner;
    SObject* object;
    // Links of the owner's kept_ list, in both directions so that a record can leave without a
    // search.
    ObjectEdges* prev;
    ObjectEdges* next;
    REdge* edges;
    RColor* colors;
    RColor* clip;  // a clip layer's one colour (its colours' only one), or null
    // What they were built from.
    SCharacter* character;
    int32_t ratio;
    int32_t clipLayer;
    int32_t factor;
    int32_t withBits;
    // The pixels its colours were set up for (the raster's as it was attached).
    int32_t pixelFormat;
    const SColorInfo* colorInfo;
    MATRIX matrix;
    ColorTransform colorTransform;
};

// The records come from the list's object pool.
static_assert(sizeof(ObjectEdges) <= sizeof(SObject));

namespace {

bool SameMatrix(const MATRIX& a, const MATRIX& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

}  // namespace

void DisplayList::MakeClipLayer(REdge* edges, RColor** colors, RColor** clip) {
    *clip = *colors ? CreateClipColor() : nullptr;
    if (*clip) {
        // The layer's shape fills the clip colour alone.
        for (REdge* e = edges; e; e = e->next) {
            e->color1 = *clip;
            if (e->color2) e->color2 = *clip;
        }
    }
    // The edges point at the clip colour by now, so the colours they had can go. When no clip
    // colour was made they still point at freed colours, and the caller must drop them.
    FreeColors(*colors);
    *colors = *clip;
}

void DisplayList::FreeKept(ObjectEdges* k) {
    FreeEdges(k->edges);
    FreeColors(k->colors);
    if (k->prev) k->prev->next = k->next;
    else kept_ = k->next;
    if (k->next) k->next->prev = k->prev;
    // Cleared only if the object still points at this record.
    if (k->object && k->object->cache == k) k->object->cache = nullptr;
    objectAlloc.Free(k);
}

void DisplayList::ReleaseKept(SObjectCache* cache) {
    // This is the form stored in the record's release field, for holders that know a cache but not
    // the list it came from; the owner is found through the record.
    auto* k = static_cast<ObjectEdges*>(cache);
    k->owner->FreeKept(k);
}

void DisplayList::FreeObjectCache(SObject* obj) {
    if (obj && obj->cache && obj->cache->release) obj->cache->release(obj->cache);
}

// Gives the object's edges and colours under t, from the kept record if everything it was built
// from still agrees, otherwise freshly built. When kept is set in the result, the record owns the
// lists. When it is null they belong to the caller, who frees them or hands them to AddPaint. An
// exhausted pool gives empty lists with cutShort set.
ObjectDrawing DisplayList::DrawingOf(SObject* o, const STransform& t, int forDrawing, int keep) {
    ObjectDrawing out;
    const int clipLayer = o->clipDepth != 0 ? 1 : 0;
    const int withBits = raster.BitsValid() ? 1 : 0;
    if (auto* k = static_cast<ObjectEdges*>(o->cache); k && keep) {
        // A hit test asks for geometry alone, so it accepts a drawing whose colours were set up
        // for other pixels. For painting the pixel format and colour table must agree, and colours
        // made without bits cannot be used once there are bits.
        if (k->owner == this && k->character == o->character && k->ratio == o->ratio && k->clipLayer == clipLayer &&
            k->factor == raster.factor &&
            (!forDrawing || ((k->withBits || !withBits) && k->pixelFormat == raster.pixelFormat &&
                             k->colorInfo == raster.colorInfo)) &&
            SameMatrix(k->matrix, t.matrix) && Equal(&k->colorTransform, &t.colorTransform)) {
            out.edges = k->edges;
            out.colors = k->colors;
            out.clip = k->clip;
            out.kept = k;
            if (forDrawing) {
                // Every paint starts with its colours outside every shape.
                for (RColor* c = k->colors; c; c = c->next) {
                    // The raster and EdgesContain both use visible as a running count, so
                    // leftovers from an earlier paint would show as fill outside the shape.
                    c->visible = 0;
                    c->nextActive = nullptr;
                }
            }
            return out;
        }
        FreeObjectCache(o);
    }
    // The pools count their failures, so a rise in the sum shows that this build ran short,
    // whatever part of it did.
    const uint32_t failures = edgeAlloc.failures + colorAlloc.failures;
    const int64_t bitmapFills = bitmapFillsBuilt;
    BuildEdges(this, o, &t.matrix, &t.colorTransform, &out.edges, &out.colors);
    if (edgeAlloc.failures + colorAlloc.failures != failures) {
        // A build the pools cut short draws nothing (allocFailed is raised): an outline without
        // some of its edges would fill on past them to the end of the row, and a clip layer
        // without some would show what it hides.
        FreeEdges(out.edges);
        FreeColors(out.colors);
        out.edges = nullptr;
        out.colors = nullptr;
        out.cutShort = 1;
        return out;
    }
    if (clipLayer) {
        MakeClipLayer(out.edges, &out.colors, &out.clip);
        if (!out.clip) {
            // Without a clip colour the edges refer to colours that were just freed.
            FreeEdges(out.edges);
            out.edges = nullptr;
        }
    }
    // An edit text's drawing follows its text, not its character: never kept.
    const bool keepIt = keep && o->charType != kVYCharEditText &&
                        edgeAlloc.failures + colorAlloc.failures == failures && bitmapFillsBuilt == bitmapFills;
    // A drawing with bitmap fills is not kept either, nor one whose clip colour failed for want of
    // space. Its lists then belong to the caller.
    if (!keepIt) return out;
    auto* k = static_cast<ObjectEdges*>(objectAlloc.Alloc());
    if (!k) return out;
    // Cleared as a whole, so prev is null as the head of the list needs.
    new (k) ObjectEdges{};
    k->release = ReleaseKept;
    k->owner = this;
    k->object = o;
    k->next = kept_;
    if (kept_) kept_->prev = k;
    kept_ = k;
    k->edges = out.edges;
    k->colors = out.colors;
    k->clip = out.clip;
    k->character = o->character;
    k->ratio = o->ratio;
    k->clipLayer = clipLayer;
    k->factor = raster.factor;
    k->withBits = withBits;
    k->pixelFormat = raster.pixelFormat;
    k->colorInfo = raster.colorInfo;
    k->matrix = t.matrix;
    k->colorTransform = t.colorTransform;
    o->cache = k;
    out.kept = k;
    return out;
}

// Draws the object's own character and then its children above it. clipper is the colour of the
// clip layer in force, or null. depthLeft falls by one per level and ends the recursion at zero.
void DisplayList::DrawObject(SObject* o, const STransform& parent, RColor* clipper, int depthLeft) {
    if (!o->visible || depthLeft <= 0) return;
    const STransform t = parent.Concat(o);
    SRECT b;
    BoundsUnder(o, &t.matrix, &b);
    EEdgeList field[3];
    if (o->charType == kVYCharEditText && o->editText && Meets(&b, &raster.edgeClip) &&
        BuildEditTextOutline(this, o, &t.colorTransform, field)) {
        // An outline field: its decorations, then its glyphs inside its clip colour (the clip's own
        // edges after what they clip, as a clip layer's).
        RColor* clip = field[2].colors;
        AddPaint(field[0].edges, field[0].colors, clipper);
        AddPaint(field[1].edges, field[1].colors, clip ? clip : clipper);
        if (clip) AddPaint(field[2].edges, clip, clipper ? clipper : kVYClipChainEnd);
        else FreeEdges(field[2].edges);
    } else if (o->charType == kVYCharEditText && editTextDefined && o->editText && Meets(&b, &raster.edgeClip)) {
        // A device-font field paints into the bits over what the raster painted below it.
        raster.Flush();
        DrawDeviceEditText(this, o, &t.colorTransform);
    } else if (o->character && Meets(&b, &raster.edgeClip)) {
        const ObjectDrawing dr = DrawingOf(o, t, 1, 1);
        // Kept edges are lent to the raster for this paint, while the others pass to the paint's
        // own lists and are freed after it.
        if (dr.kept) raster.AddEdges(dr.edges, dr.colors, clipper);
        else AddPaint(dr.edges, dr.colors, clipper);
    }
    // Set even if the object lies outside this rectangle; DoRemove marks the area of drawn objects
    // only.
    o->drawn = 1;
    DrawChildren(o, t, clipper, depthLeft - 1);
}

void DisplayList::DrawChildren(SObject* parent, const STransform& t, RColor* clipper, int depthLeft) {
    for (SObject* c = parent->firstChild; c;) {
        if (c->clipDepth) {
            // The layer also draws the siblings it clips, and returns the first one beyond them.
            c = DrawClipBracket(c, t, clipper, depthLeft);
        } else {
            DrawObject(c, t, clipper, depthLeft);
            c = c->next;
        }
    }
}

// Draws a clip layer together with the siblings it covers. A layer at depth 5 with clip depth 10
// covers depths 6 to 10, and a sibling at 11 is returned for the caller to go on with. A hidden
// layer, or one that draws nothing, leaves its members to the clip already in force.
SObject* DisplayList::DrawClipBracket(SObject* layer, const STransform& t, RColor* clipper, int depthLeft) {
    ObjectDrawing dr;
    if (layer->visible && depthLeft > 0) dr = DrawingOf(layer, t.Concat(layer), 1, 1);
    // A layer that draws nothing clips nothing: its members draw as they are; a layer whose
    // build the pools cut short hides them.
    RColor* inner = dr.clip ? dr.clip : clipper;
    SObject* c = layer->next;
    while (c && c->depth <= layer->clipDepth) {
        if (dr.cutShort) {
            // The walk goes on without drawing, so that the caller still continues after the last
            // member.
            c = c->next;
        } else if (c->clipDepth) {
            // A layer inside this one is bracketed in turn, under this layer's clip.
            c = DrawClipBracket(c, t, inner, depthLeft);
        } else {
            DrawObject(c, t, inner, depthLeft);
            c = c->next;
        }
    }
    if (dr.clip) {
        RColor* outer = clipper ? clipper : kVYClipChainEnd;
        if (dr.kept) raster.AddEdges(dr.edges, dr.clip, outer);
        else AddPaint(dr.edges, dr.clip, outer);
    } else if (!dr.kept) {
        // A drawing without a clip colour is not given to the raster, so edges that no record owns
        // are returned here.
        FreeEdges(dr.edges);
    }
    layer->drawn = 1;
    return c;
}

// Paints one rectangle, given in whole pixels: the background first, then the objects, then the
// focus frame. These steps hand edges to the raster, and PaintBits turns them into pixels. The
// edges and colours can be freed only after that. Each way out past the lock releases the bits
// again.
void DisplayList::UpdateRect(const SRECT* r, SObject* start) {
    if (!bits || !bits->LockBits()) return;
    raster.Attach(bits, r, raster.factor);
    raster.BeginPaint();
    paintEdges_ = nullptr;
    paintColors_ = nullptr;
    // A colour of all zero bits adds no fill of its own; the raster is told so through
    // getBackground.
    if (backgroundColor.all == 0) {
        raster.getBackground = 1;
    } else {
        raster.getBackground = 0;
        SRGB opaque = backgroundColor;
        // The alpha is forced to full, so what was in the rectangle before does not show through.
        opaque.all |= 0xFF000000u;
        const uint32_t failures = edgeAlloc.failures + colorAlloc.failures;
        RColor* bg = NewSolidColor(opaque);
        if (bg && !RectIsEmpty(&raster.edgeClip)) {
            const SRECT& k = raster.edgeClip;
            REdge* edges = nullptr;
            REdgeAdder adder;
            adder.edgeAlloc = &edgeAlloc;
            adder.color1 = bg;
            adder.fillRule = kVYFillEvenOdd;
            adder.edges = &edges;
            // Two upright edges, at the left and right of the clip area, are enough: the even-odd
            // rule fills what lies between them in each row.
            for (int32_t x : {k.xmin, k.xmax}) {
                const SPOINT a{x, k.ymin}, b{x, k.ymax};
                CURVE c;
                CurveSetLine(&a, &b, &c);
                adder.AddCurve(&c);
            }
            AddPaint(edges, bg, nullptr);
        } else {
            FreeColors(bg);
        }
        if (edgeAlloc.failures + colorAlloc.failures != failures) {
            // Without its background the rectangle is left as it was (allocFailed is raised):
            // painted, it would keep what the objects no longer cover.
            FreeEdges(paintEdges_);
            FreeColors(paintColors_);
            paintEdges_ = nullptr;
            paintColors_ = nullptr;
            // AddPaint may have given the raster edges that have just been freed, so the paint is
            // begun again to make it forget them.
            raster.BeginPaint();
            bits->UnlockBits();
            return;
        }
    }
    SObject* from = start ? start : root;
    if (from == root) {
        DrawChildren(root, CameraTransform(), nullptr, kVYPlaceNestingMax + 2);
    } else {
        // With another start object, only that subtree is drawn over the background, under the
        // camera alone and without its parents' matrices.
        DrawObject(from, CameraTransform(), nullptr, kVYPlaceNestingMax + 2);
    }
    if (showFocusRect && !RectIsEmpty(&tabFocusRect)) {
        RColor* yellow = NewSolidColor(SRGB{0xFF00FFFFu});
        if (yellow) {
            const SRECT& f = tabFocusRect;
            // The frame is three pixels thick: 6 sub-pixels at factor 2. It lies inside the focus
            // rectangle and is added last.
            const int32_t t = 3 * raster.factor;
            const SRECT bars[4] = {{f.xmin, f.xmin + t, f.ymin, f.ymax},
                                   {f.xmax - t, f.xmax, f.ymin, f.ymax},
                                   {f.xmin, f.xmax, f.ymin, f.ymin + t},
                                   {f.xmin, f.xmax, f.ymax - t, f.ymax}};
            const MATRIX id{0x10000, 0, 0, 0x10000, 0, 0};
            REdge* edges = nullptr;
            for (const SRECT& bar : bars) AddRect(&bar, &id, yellow, &edges);
            AddPaint(edges, yellow, nullptr);
        }
    }
    raster.PaintBits();
    FreeEdges(paintEdges_);
    FreeColors(paintColors_);
    paintEdges_ = nullptr;
    paintColors_ = nullptr;
    bits->UnlockBits();
}

void DisplayList::Update(SObject* start) {
    // Must come first, since it adds the areas of changed objects to the dirty list.
    CalcUpdate();
    if (dirtyCount > 0 && bits) {
        // After this no pixel lies in two rectangles, so nothing is painted twice.
        DecomposeDirtyList();
        for (int i = 0; i < dirtyCount; ++i) {
            SRECT r = dirtyRects[i];
            if (RectIsEmpty(&r)) continue;
            if (raster.factor != 1) {
                // Out to whole pixels: a rectangle's last sub-pixels are in the pixel that holds them.
                const int f = raster.factor;
                // At factor 4, x 5..9 becomes pixels 1..3, which cover the sub-pixels 4..12. The
                // division rounds down because dirty rectangles are clipped to a view that starts
                // at 0.
                r = SRECT{r.xmin / f, (r.xmax + f - 1) / f, r.ymin / f, (r.ymax + f - 1) / f};
            }
            RectUnion(&screenDirtyRect, &r, &screenDirtyRect);
            UpdateRect(&r, start);
        }
    }
    RectSetEmpty(&dirtyBounds);
    // The list is emptied even when there are no bits to paint into.
    dirtyCount = 0;
}

// ---- Hit tests ----

int EdgesContain(REdge* edges, const SPOINT* pt) {
    // Counts, for each colour, the edges that cross the point's row at or left of it. The colours'
    // visible field holds the count: the winding rule adds dir, the others toggle it. The field
    // must be zero on entry, and the second loop returns it to zero, because kept colours are used
    // again.
    const double px = pt->x, py = pt->y;
    for (REdge* e = edges; e; e = e->next) {
        // The top end belongs to an edge and the bottom end does not. At y 10, edges over 0..10
        // and 10..20 count once, through the second.
        if (py < e->anchor1.y || py >= e->anchor2.y) continue;
        double x;
        if (e->isLine || e->anchor1.y == e->anchor2.y) {
            x = e->anchor1.x + (e->anchor2.x - e->anchor1.x) * (py - e->anchor1.y) / (e->anchor2.y - e->anchor1.y);
        } else {
            const double y0 = e->anchor1.y, yc = e->control.y, y2 = e->anchor2.y;
            // Solves the curve's y for t as a quadratic. With y values 0, 10 and 40 and a point at
            // 15, a = 20, b = 20 and c = -15. The root is 40, so t = (-20 + 40) / 40 = 0.5.
            const double a = y0 - 2 * yc + y2, b = 2 * (yc - y0), c = y0 - py;
            double t;
            if (std::fabs(a) < 1e-9) {
                // With the control point halfway down, the equation is linear and the quadratic
                // formula would divide by zero. b is then the edge's height, which is not zero in
                // this branch.
                t = -c / b;
            } else {
                const double d = std::sqrt(std::max(0.0, b * b - 4 * a * c));
                t = (-b + d) / (2 * a);
                // The first root lies outside the edge, so the other one is meant.
                if (t < 0 || t > 1) t = (-b - d) / (2 * a);
            }
            t = std::clamp(t, 0.0, 1.0);
            const double u = 1 - t;
            x = u * u * e->anchor1.x + 2 * t * u * e->control.x + t * t * e->anchor2.x;
        }
        if (x > px) continue;
        for (RColor* c : {e->color1, e->color2}) {
            if (!c) continue;
            if (e->fillRule == kVYFillWinding) {
                c->visible += e->dir;
            } else {
                c->visible ^= 1;
            }
        }
    }
    int hit = 0;
    for (REdge* e = edges; e; e = e->next) {
        for (RColor* c : {e->color1, e->color2}) {
            if (!c) continue;
            if (c->visible) hit = 1;
            c->visible = 0;
        }
    }
    return hit;
}

// Tests one object's own character, not its children. The bounding box comes first, so edges are
// built or fetched only for points near the shape. With keep 0 the drawing is built for this test
// and freed again.
int DisplayList::HitTestOne(SObject* obj, const STransform& t, const SPOINT* pt, int keep) {
    if (!obj->character) return 0;
    SRECT b;
    BoundsUnder(obj, &t.matrix, &b);
    if (RectIsEmpty(&b) || !RectPointIn(&b, pt)) return 0;
    if (obj->charType == kVYCharEditText) {
        // By its own rectangle: the point taken back through the matrix lies inside the
        // character's bounds (a turned field's device box holds corners the field does not).
        MATRIX inverse;
        MatrixInvert(&t.matrix, &inverse);
        SPOINT local;
        MatrixTransformPoint(&inverse, pt, &local);
        return RectPointIn(&obj->character->bounds, &local);
    }
    const ObjectDrawing dr = DrawingOf(obj, t, 0, keep);
    const int hit = EdgesContain(dr.edges, pt);
    if (!dr.kept) {
        FreeEdges(dr.edges);
        FreeColors(dr.colors);
    }
    return hit;
}

SObject* DisplayList::HitChildren(SObject* parent, const STransform& t, const SPOINT* pt, int includeHidden,
                                  int depthLeft) {
    if (depthLeft <= 0) return nullptr;
    // Later siblings are drawn above earlier ones, so the search runs to the end and the last hit
    // stands.
    SObject* found = nullptr;
    for (SObject* c = parent->firstChild; c;) {
        if (c->clipDepth) {
            // A clip layer: its members count only where the layer has the point; never a result.
            const bool inside = (c->visible || includeHidden) && HitTestOne(c, t.Concat(c), pt, 1);
            // Read before moving on: when the point is outside the layer, the siblings up to this
            // depth are skipped as a group.
            const int limit = c->clipDepth;
            c = c->next;
            if (!inside) {
                while (c && c->depth <= limit) c = c->next;
            }
            continue;
        }
        if (c->visible || includeHidden) {
            // At the root depthLeft is kVYPlaceNestingMax + 2, so a child gets nesting 1 and
            // searches its own children with kVYPlaceNestingMax + 1: one less per level.
            if (SObject* h = HitObject(c, t, pt, includeHidden, kVYPlaceNestingMax + 3 - depthLeft)) found = h;
        }
        c = c->next;
    }
    return found;
}

SObject* DisplayList::HitObject(SObject* obj, const STransform& parent, const SPOINT* pt, int includeHidden,
                               int nesting) {
    if (!obj || (!obj->visible && !includeHidden)) return nullptr;
    const STransform t = parent.Concat(obj);
    SObject* found = HitTestOne(obj, t, pt, 1) ? obj : nullptr;
    // Children are drawn above their parent's own character.
    if (nesting < 0) {
        // A negative nesting means that the caller does not know the object's level, so it is
        // counted up to the root.
        nesting = 0;
        for (SObject* o = obj; o && o != root; o = o->parent) ++nesting;
    }
    if (SObject* h = HitChildren(obj, t, pt, includeHidden, kVYPlaceNestingMax + 2 - nesting)) found = h;
    return found;
}

SObject* DisplayList::HitTestObject(SObject* obj, const MATRIX* parentMatrix, const SPOINT* pt, int includeHidden) {
    if (!obj) return nullptr;
    // The colour transform the object is drawn with (its kept edges are built under it).
    STransform t{*parentMatrix, cameraColorTransform};
    SObject* chain[kVYPlaceNestingMax + 2];
    int n = 0;
    for (SObject* o = obj->parent; o && o != root && n < kVYPlaceNestingMax + 2; o = o->parent) chain[n++] = o;
    // The chain was gathered from the object upwards and is applied from the outermost ancestor
    // down, the order in which drawing combines the transforms.
    while (n > 0) {
        const SObject* o = chain[--n];
        ColorTransform cx = t.colorTransform;
        cx.Concat(&o->cxform);
        t.colorTransform = cx;
    }
    return HitObject(obj, t, pt, includeHidden);
}

SObject* DisplayList::HitTest(SPOINT* pt) {
    SPOINT p = *pt;
    // The caller's point is in whole pixels and the edges in sub-pixels; the copy leaves the
    // caller's point unchanged.
    raster.ApplySuperSampleFactor(&p);
    return HitChildren(root, CameraTransform(), &p, 0, kVYPlaceNestingMax + 2);
}

// Finds the topmost button or edit text that takes the point, or null. A hidden object hides its
// whole subtree from the search, and a button is judged by its hit records, without a look at its
// children.
SObject* DisplayList::HitButtons(SObject* parent, const STransform& t, const SPOINT* pt, int depthLeft) {
    if (depthLeft <= 0) return nullptr;
    SObject* found = nullptr;
    for (SObject* c = parent->firstChild; c; c = c->next) {
        if (!c->visible) continue;
        const STransform ct = t.Concat(c);
        if (c->charType == kVYCharEditText) {
            if (HitTestOne(c, ct, pt, 1) && EditTextTakesHit(c, pt, raster.factor)) found = c;
            continue;
        }
        if (c->charType != kVYCharButton || !c->character) {
            // Other kinds are searched for the buttons they contain.
            if (SObject* h = HitButtons(c, ct, pt, depthLeft - 1)) found = h;
            continue;
        }
        // The hit-test records, each a temporary object under the record's matrix.
        ForEachButtonRecord(c->character, [&](int states, SCharacter* rc, const MATRIX& rm) {
            // Bit 0x08 marks the records that make up the hit area, which need not be among those
            // shown.
            if (!(states & 0x08) || !rc) return true;
            SObject record;
            record.character = rc;
            record.charType = rc->type;
            // An edit-text record has a field of its own for the test, in the button's timeline;
            // the timeline is only lent (the record's destructor frees the field, not the thread).
            if (record.charType == kVYCharEditText) {
                record.thread = c->parent ? c->parent->thread : nullptr;
                CreateEditText(&record);
            }
            STransform full{ct.matrix, cameraColorTransform};
            // The record's matrix applies inside the button's.
            MatrixConcat(&rm, &ct.matrix, &full.matrix);
            // Nothing may be kept for this record, since it lives on the stack and is gone when
            // the walk moves on.
            const int hit = HitTestOne(&record, full, pt, 0);
            // Taken back on every path, before the record's destructor runs.
            record.thread = nullptr;
            if (!hit) return true;
            found = c;
            return false;  // the first hit record ends the walk
        });
    }
    return found;
}

SObject* DisplayList::HitTestShape(SObject* obj, SPOINT* pt) {
    if (!obj || !pt) return nullptr;
    SObject* chain[kVYPlaceNestingMax + 2];
    int n = 0;
    for (SObject* o = obj->parent; o && o != root && n < kVYPlaceNestingMax + 2; o = o->parent) chain[n++] = o;
    STransform t = CameraTransform();
    while (n > 0) t = t.Concat(chain[--n]);
    // Hidden objects count here as well. The point is used as given, in the raster's sub-pixels,
    // without the scaling that HitTest applies.
    return HitObject(obj, t, pt, 1);
}

SObject* DisplayList::HitButton(SPOINT* pt) {
    SPOINT p = *pt;
    raster.ApplySuperSampleFactor(&p);
    // Outside the view no button is hit, even if one reaches beyond it.
    if (!RectPointIn(&devViewRect, &p)) return nullptr;
    return HitButtons(root, CameraTransform(), &p, kVYPlaceNestingMax + 2);
}

}  // namespace flash

namespace flash {

uint16_t DisplayList::MapSingleChar(uint16_t ch, int toPlayer) { return ::flash::MapSingleChar(ch, toPlayer); }

void DisplayList::CalcButtonBounds(SObject* obj, SRECT* out) { ::flash::CalcButtonBounds(this, obj, out); }

}  // namespace flash
