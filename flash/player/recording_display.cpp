/*
 * Implements the engine's display by logging its calls as text, passing tree changes on to the
 * player and painting a flat colour over dirty areas. Hit tests are answered from rectangles
 * handed in beforehand. Placing a sprite draws its first frame, which can come back into
 * PlaceObject; removing one whose unload handler is to run only moves it aside until
 * RemoveUnloadedThreads. Dirty areas gather in dirtyBounds until Update takes and clears them.
 * Display and player point at each other, so whichever goes first must detach.
 */
#include "flash/player/recording_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flash/bits/bit_buffer.h"

namespace flash {

namespace {

void Sink(void* data, const char* line) { static_cast<RecordingDisplay*>(data)->Add(line); }
void RanSink(void* data, const ActionEntry& e) { static_cast<RecordingDisplay*>(data)->ran.push_back(e); }

std::string RectText(const SRECT& r) {
    if (RectIsEmpty(&r)) return "(empty)";
    char b[96];
    std::snprintf(b, sizeof b, "(%d,%d)-(%d,%d)", r.xmin, r.ymin, r.xmax, r.ymax);
    return b;
}

}  // namespace

RecordingDisplay::RecordingDisplay(HeadlessPlayer* player) : player_(player), headless_(player) {
    player_->display = this;
    headless_->logSink = Sink;
    headless_->logData = this;
    headless_->actionSink = RanSink;
}

RecordingDisplay::RecordingDisplay(SPlayer* player) : player_(player) { player_->display = this; }

// Takes back only what still points here: a display installed later on the same player keeps its
// place.
RecordingDisplay::~RecordingDisplay() {
    if (!player_) return;
    if (player_->display == this) player_->display = nullptr;
    if (headless_ && headless_->logData == this) {
        headless_->logSink = nullptr;
        headless_->logData = nullptr;
        headless_->actionSink = nullptr;
    }
}

void RecordingDisplay::PlayerGone() {
    // Called from the player's own destructor: its headless part (and the log hooks in it) is
    // already gone.
    if (!player_) return;
    if (player_->display == this) player_->display = nullptr;
    player_ = nullptr;
    headless_ = nullptr;
}

// Places through the player's tree, then starts a new sprite or loaded movie at once, so one call
// can build a whole subtree before it returns.
SObject* RecordingDisplay::PlaceObject(SObject* parent, const FlashPlaceInfo& info) {
    if (!parent) return nullptr;
    // The bounds the display list keeps: the nesting below the root, and what one outermost
    // placement's first frames may place.
    int nesting = 0;
    for (SObject* o = parent; o && o != &player_->displayRoot; o = o->parent) {
        if (++nesting > kVYPlaceNestingMax) return nullptr;
    }
    // A call made while a first frame is drawn shares the budget its outermost placement set; a
    // call from outside refills it. Depth alone would not bound the work well: two sprites in
    // every first frame make 1024 objects ten levels down.
    if (placeNesting_ > 0) {
        if (nestedPlaceLeft_ <= 0) return nullptr;
        --nestedPlaceLeft_;
    } else {
        nestedPlaceLeft_ = kVYNestedPlaceMax;
    }
    // Set by TreePlace when an object already there stays; such an object must not get its load
    // event or first frame a second time.
    int kept = 0;
    SObject* obj = player_->TreePlace(parent, info, &kept);
    char b[160];
    std::snprintf(b, sizeof b, "PlaceObject depth %d char 0x%04X type %d flags 0x%02X%s%s", info.depth,
                  info.character, info.characterType, info.flags,
                  MatrixIsIdentity(&info.matrix) && info.identityColorTransform ? " identity" : "", kept ? " kept" : "");
    log.push_back(b);
    // Sprites and loaded movies take their clip actions and raise load, then start at frame 0.
    if (obj && !kept && obj->thread && (obj->charType == kVYCharSprite || obj->charType == kVYCharLoadedMovie)) {
        ScriptThread* t = obj->thread;
        if (obj->clipActions) {
            t->behaviors.AddStaticActions(obj->clipActions, obj->clipActionsEnd);
            if (t->behaviors.DoEvent(kVYEventLoad)) log.push_back("Event load depth " + std::to_string(obj->depth));
        }
        t->InitGeometry(obj);
        // Marks the PlaceObject calls that frame 0 makes as nested ones, for the limits above.
        ++placeNesting_;
        if (t->movie) t->DrawFrame(0, 0);
        --placeNesting_;
    }
    return obj;
}

void RecordingDisplay::MoveObject(SObject* parent, const FlashPlaceInfo& info) {
    char b[96];
    std::snprintf(b, sizeof b, "MoveObject depth %d flags 0x%02X", info.depth, info.flags);
    log.push_back(b);
    player_->TreeMove(parent, info);
}

void RecordingDisplay::RemoveObject(SObject* parent, int depth) {
    log.push_back("RemoveObject depth " + std::to_string(depth));
    if (SObject* obj = SPlayer::ChildAt(parent, depth)) DoRemove(obj);
}

// Removes at once what has no timeline, or whatever comes while forceRemove is set. A timeline
// first raises its unload event: unhandled, it goes at once too; handled, it stays in the tree at
// a negative depth until RemoveUnloadedThreads takes it.
void RecordingDisplay::DoRemove(SObject* obj) {
    ScriptThread* t = obj->thread;
    const bool timeline = t && (obj->charType == kVYCharSprite || obj->charType == kVYCharLoadedMovie);
    if (!timeline || forceRemove) {
        player_->RemoveObject(obj);
        return;
    }
    // A second removal must not raise unload again or complement the depth once more, which would
    // turn it positive.
    if (t->unloading) return;
    const int handled = t->behaviors.DoEvent(kVYEventUnload);
    t->unloading = 1;
    if (handled) log.push_back("Event unload depth " + std::to_string(obj->depth));
    // The timeline's queued blocks go, but for its load and unload handlers when it waits for them.
    ActionList& list = player_->actionList;
    // Compacts the queue in place and keeps its order. With an unload handler queued, entries {t
    // frame, other, t unload} become {other, t unload} and the count falls from 3 to 2.
    int kept = 0;
    for (int i = 0; i < list.count; ++i) {
        const ActionEntry& e = list.entries[i];
        if (e.thread == t && !(handled && t->behaviors.IsLoadUnload(const_cast<unsigned char*>(e.code)))) continue;
        list.entries[kept++] = e;
    }
    list.count = kept;
    if (!handled) {
        player_->RemoveObject(obj);
        return;
    }
    // Waits below every timeline depth, still shown, for its handlers to run.
    SObject* parent = obj->parent;
    // The walk has no end test: the object must be in its parent's child list.
    SObject** link = &parent->firstChild;
    while (*link != obj) link = &(*link)->next;
    *link = obj->next;
    // The complement is negative for every depth from 0 up: 5 becomes -6 and 0 becomes -1. The
    // object then goes in before the first child whose depth is not smaller, which keeps the list
    // in rising order.
    obj->depth = ~obj->depth;
    link = &parent->firstChild;
    while (*link && (*link)->depth < obj->depth) link = &(*link)->next;
    obj->next = *link;
    *link = obj;
    unloadPending = 1;
}

// To be called after the queued unload handlers have run, since the waiting objects go here.
void RecordingDisplay::RemoveUnloadedThreads() {
    if (!unloadPending) return;
    // Deepest first, so that no object is removed after an ancestor took it along.
    std::vector<SObject*> waiting;
    std::vector<SObject*> work{&player_->displayRoot};
    // A parent is popped before its children are pushed, so it enters the waiting list ahead of
    // its descendants and the backward walk below meets them first.
    while (!work.empty()) {
        SObject* o = work.back();
        work.pop_back();
        if (o != &player_->displayRoot && o->thread && o->thread->unloading) waiting.push_back(o);
        for (SObject* c = o->firstChild; c; c = c->next) work.push_back(c);
    }
    // Makes DoRemove calls that come in during these removals take effect at once instead of
    // raising unload.
    forceRemove = 1;
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
        log.push_back("RemoveUnloaded depth " + std::to_string((*it)->depth));
        player_->RemoveObject(*it);
    }
    forceRemove = 0;
    unloadPending = 0;
}

void RecordingDisplay::GetBoundingBox(SObject* obj, SRECT* out) { player_->TreeBoundingBox(obj, out); }

void RecordingDisplay::SwapObjects(SObject* parent1, int depth1, SObject* parent2, int depth2) {
    log.push_back("SwapObjects depth " + std::to_string(depth1) + " and " + std::to_string(depth2) +
                  (parent1 == parent2 ? "" : " across parents"));
    player_->TreeSwap(parent1, depth1, parent2, depth2);
}

// Marks the root's direct children as candidates for removal; those still marked at FinishHold go.
// The count rises even for a null root, so the two calls belong in pairs.
void RecordingDisplay::BeginHold(SObject* root) {
    ++holds;
    log.push_back("BeginHold");
    if (root) {
        // Timeline depths only: objects waiting for unload and those above 16383 stay as they are.
    for (SObject* c = root->firstChild; c; c = c->next) c->held = c->depth >= 0 && c->depth <= kVYTimelineDepthMax;
    }
}

void RecordingDisplay::FinishHold(SObject* root) {
    if (holds > 0) --holds;
    log.push_back("FinishHold");
    if (!root) return;
    // What the rebuilt frame did not place again goes.
    for (SObject* c = root->firstChild; c;) {
        // Read before DoRemove, which may free the child or relink it near the front of the list.
        SObject* next = c->next;
        if (c->held) {
            c->held = 0;
            DoRemove(c);
        }
        c = next;
    }
}

void RecordingDisplay::SetBackgroundColor(SRGB color, int priority) {
    background = color;
    backgroundColor = color;
    savedBackgroundColor = color;
    char b[96];
    // The text runs from the lowest byte up: 0xFF332211 is logged as 112233 alpha 255.
    std::snprintf(b, sizeof b, "SetBackgroundColor %02X%02X%02X alpha %u priority %d", color.all & 0xFF,
                  (color.all >> 8) & 0xFF, (color.all >> 16) & 0xFF, color.all >> 24, priority);
    log.push_back(b);
}

void RecordingDisplay::SetCamera(const SRECT& source, const SRECT& client, int quality, int scaleMode, int animating) {
    cameraSource = source;
    cameraClient = client;
    cameraQuality = quality;
    cameraScaleMode = scaleMode;
    cameraAnimating = animating;
    log.push_back("SetCamera " + RectText(source) + " in " + RectText(client) + " quality " + std::to_string(quality) +
                  " mode " + std::to_string(scaleMode) + " animating " + std::to_string(animating));
}

void RecordingDisplay::SaveFocus() { log.push_back("SaveFocus"); }
void RecordingDisplay::ClearSavedFocus() { log.push_back("ClearSavedFocus"); }
void RecordingDisplay::FreeBuffer() { log.push_back("FreeBuffer"); }
void RecordingDisplay::SetEditTextDefined() {
    editTextDefined = 1;
    log.push_back("EditTextDefined");
}

namespace {

// The union of the events of a clip-action block: its reserved word, then the event word.
int ClipEvents(const SObject* o) {
    // A block too short for both words has no events. The event word is little-endian at bytes 2
    // and 3: 01 02 there gives 0x0201.
    if (!o->clipActions || !o->clipActionsEnd || o->clipActionsEnd - o->clipActions < 4) return 0;
    return o->clipActions[2] | o->clipActions[3] << 8;
}

void TreeLines(const SObject* parent, int indent, std::vector<std::string>& out) {
    // Iterative over a stack of (object, indent): sprites nest as deep as a movie makes them.
    std::vector<std::pair<const SObject*, int>> work;
    for (const SObject* c = parent->firstChild; c; c = c->next) work.emplace_back(c, indent);
    // The stack pops from its end, so siblings go on reversed and the lines come out in list
    // order, a parent ahead of its children.
    std::reverse(work.begin(), work.end());
    while (!work.empty()) {
        auto [o, in] = work.back();
        work.pop_back();
        const MATRIX& m = o->matrix;
        const ColorTransform& x = o->cxform;
        char b[400];
        std::snprintf(b, sizeof b,
                      "%*sdepth %d char %d kind %d name %s matrix %d %d %d %d %d %d cxform %d %d %d %d %d %d %d %d "
                      "ratio %d clip %d events 0x%X",
                      2 * in, "", o->depth, o->characterId, o->charType, o->name ? o->name : "-", m.a, m.b, m.c, m.d,
                      m.tx, m.ty, x.redMul, x.greenMul, x.blueMul, x.alphaMul, x.redAdd, x.greenAdd, x.blueAdd,
                      x.alphaAdd, o->ratio, o->clipDepth, ClipEvents(o));
        out.push_back(b);
        std::vector<std::pair<const SObject*, int>> kids;
        for (const SObject* c = o->firstChild; c; c = c->next) kids.emplace_back(c, in + 1);
        work.insert(work.end(), kids.rbegin(), kids.rend());
    }
}

}  // namespace

std::vector<std::string> RecordingDisplay::Tree(const SObject* root) {
    std::vector<std::string> out;
    if (root) TreeLines(root, 0, out);
    return out;
}

std::vector<std::string> RecordingDisplay::Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
}

// ---- Hit tests and buttons ----

namespace {

// One hidden ancestor hides the object. The step limit ends the walk if the parent links ever form
// a loop.
bool Shown(const SObject* o) {
    for (int i = 0; o && i < (1 << 20); ++i, o = o->parent) {
        if (!o->visible) return false;
    }
    return true;
}

}  // namespace

// The index is a shortcut: a position counts only if it is in range and still names the object,
// else a scan finds the entry and repairs the index. The pointer returned holds until hitRects
// next changes size.
const RecordingDisplay::HitRect* RecordingDisplay::FindBounds(const SObject* obj) {
    auto it = boundsIndex_.find(obj);
    if (it != boundsIndex_.end() && it->second < hitRects.size() && hitRects[it->second].object == obj) {
        return &hitRects[it->second];
    }
    for (size_t i = 0; i < hitRects.size(); ++i) {
        if (hitRects[i].object == obj) {
            boundsIndex_[obj] = i;
            return &hitRects[i];
        }
    }
    return nullptr;
}

// A new rectangle for a known object replaces the old one in its position, so the object's rank in
// overlapping hits stays as first set.
void RecordingDisplay::SetBounds(SObject* obj, const SRECT& bounds) {
    if (const HitRect* h = FindBounds(obj)) {
        const_cast<HitRect*>(h)->bounds = bounds;
        return;
    }
    boundsIndex_[obj] = hitRects.size();
    hitRects.push_back(HitRect{obj, bounds});
}

void RecordingDisplay::ClearBounds() {
    hitRects.clear();
    boundsIndex_.clear();
}

// Later entries lie on top, so the scan runs to the end and the last match wins: with two
// overlapping buttons, the one whose bounds were first set later is hit.
SObject* RecordingDisplay::HitButton(SPOINT* p) {
    SObject* hit = nullptr;
    for (const HitRect& h : hitRects) {
        const int type = h.object->charType;
        if ((type == kVYCharButton || type == kVYCharEditText) && RectPointIn(&h.bounds, p) && Shown(h.object)) {
            hit = h.object;
        }
    }
    return hit;
}

SObject* RecordingDisplay::HitTest(SPOINT* p) {
    SObject* hit = nullptr;
    for (const HitRect& h : hitRects) {
        if (RectPointIn(&h.bounds, p) && Shown(h.object)) hit = h.object;
    }
    log.push_back(std::string("HitTest ") + (hit ? "depth " + std::to_string(hit->depth) : "none"));
    return hit;
}

int RecordingDisplay::SetButton(SObject* b, int down) {
    down = down ? 1 : 0;
    if (b == button && (!b || down == buttonDown)) return 0;
    // Worked out before the state is overwritten. Down then up on the same button is a release and
    // queues its blocks; down on one and up on another is not.
    const bool release = b && b == button && buttonDown && !down;
    button = b;
    buttonDown = down;
    log.push_back(std::string("SetButton ") + (b ? "depth " + std::to_string(b->depth) : "none") + " down " +
                  std::to_string(down));
    if (release) {
        for (const ReleaseBlock& r : releaseBlocks) {
            if (r.button == b) player_->actionList.PushAction(r.code, r.end, b->parent ? b->parent->thread : nullptr);
        }
    }
    return 1;
}

void RecordingDisplay::CalcButtonBounds(SObject* obj, SRECT* out) {
    RectSetEmpty(out);
    if (const HitRect* h = FindBounds(obj)) *out = h->bounds;
}

SObject* RecordingDisplay::FindObjectWithTag(SObject* start, uint16_t id) {
    std::vector<SObject*> stack{start ? start : &player_->displayRoot};
    std::vector<SObject*> kids;
    while (!stack.empty()) {
        SObject* o = stack.back();
        stack.pop_back();
        // A start object passed in is itself skipped; the search is for what lies below it.
        if (o != start && o->characterId == id && (o->charType == kVYCharButton || o->charType == kVYCharEditText))
            return o;
        kids.clear();
        for (SObject* c = o->firstChild; c; c = c->next) kids.push_back(c);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return nullptr;
}

void RecordingDisplay::EditTextMouse(SObject* obj, SPOINT* p, int down) {
    char b[96];
    std::snprintf(b, sizeof b, "EditTextMouse depth %d at %d,%d down %d", obj ? obj->depth : 0, p->x, p->y, down);
    log.push_back(b);
}

void RecordingDisplay::InvalidateRect(const SRECT* r) {
    log.push_back("InvalidateRect " + RectText(*r));
    if (r && !RectIsEmpty(r)) RectUnion(&dirtyBounds, r, &dirtyBounds);
}

void RecordingDisplay::SetTheBits(CBitBuffer* newBits) {
    bits = newBits;
    ModifyCamera();
}

void RecordingDisplay::ModifyCamera() {
    if (!bits) return;
    // Dirty bounds are kept in sub-pixels: a bitmap 100 wide at factor 4 is marked from 0 to 400.
    const SRECT all{0, bits->width * superSample, 0, bits->height * superSample};
    RectUnion(&dirtyBounds, &all, &dirtyBounds);
}

void RecordingDisplay::CalcBitsDirty(const SRECT* in, SRECT* out) {
    *out = *in;
    if (RectIsEmpty(in) || superSample <= 1) return;
    // The far edges round up so that a partly covered pixel is repainted: at factor 4, 5 to 9
    // becomes 1 to 3.
    const int f = superSample;
    *out = SRECT{in->xmin / f, (in->xmax + f - 1) / f, in->ymin / f, (in->ymax + f - 1) / f};
}

void RecordingDisplay::Update(SObject*) {
    SRECT r;
    CalcBitsDirty(&dirtyBounds, &r);
    RectSetEmpty(&dirtyBounds);
    // The lock is the last test, so the early return is never taken with the bitmap locked, and
    // the path past it ends at UnlockBits.
    if (RectIsEmpty(&r) || !bits || !bits->LockBits()) return;
    const SRECT area{0, bits->width, 0, bits->height};
    SRECT paint;
    if (RectTestIntersect(&r, &area)) {
        RectIntersect(&r, &area, &paint);
        if (!RectIsEmpty(&paint)) {
            log.push_back("Update " + RectText(paint));
            if (bits->depth == 32) {
                // Split into bytes so that the memory order does not depend on the host's
                // endianness: 0xFF102030 is stored as FF 10 20 30.
                const uint8_t argb[4] = {static_cast<uint8_t>(paintColor >> 24), static_cast<uint8_t>(paintColor >> 16),
                                         static_cast<uint8_t>(paintColor >> 8), static_cast<uint8_t>(paintColor)};
                for (int y = paint.ymin; y < paint.ymax; ++y) {
                    uint8_t* row = bits->bits + static_cast<ptrdiff_t>(y) * bits->rowBytes;
                    for (int x = paint.xmin; x < paint.xmax; ++x) std::memcpy(row + 4 * x, argb, 4);
                }
            }
            RectUnion(&screenDirtyRect, &paint, &screenDirtyRect);
        }
    }
    bits->UnlockBits();
}

void RecordingDisplay::FreeCache() {
    ++freeCaches;
    log.push_back("FreeCache");
}

void RecordingDisplay::ApplySuperSampleFactor(SPOINT* p) {
    p->x *= superSample;
    p->y *= superSample;
}

// Gives the last rectangle that contains the point and belongs to obj or to an object below it,
// found by walking up from the entry. A null obj hits nothing.
SObject* RecordingDisplay::HitTestShape(SObject* obj, SPOINT* p) {
    SObject* hit = nullptr;
    for (const HitRect& h : shapeRects) {
        const SObject* o = h.object;
        for (int i = 0; o && o != obj && i < (1 << 20); ++i) o = o->parent;
        if (o == obj && obj && RectPointIn(&h.bounds, p)) hit = h.object;
    }
    char b[96];
    std::snprintf(b, sizeof b, "HitTestShape depth %d at %d,%d %s", obj ? obj->depth : 0, p->x, p->y,
                  hit ? "hit" : "none");
    log.push_back(b);
    return hit;
}

// Forgets the entries of the object and of those below it, so that no pointer to them is left
// here. The parent links must still be whole when this is called, as the test climbs them.
void RecordingDisplay::ObjectRemoved(SObject* obj) {
    const auto below = [obj](const SObject* o) {
        for (int i = 0; o && i < (1 << 20); ++i, o = o->parent) {
            if (o == obj) return true;
        }
        return false;
    };
    hitRects.erase(std::remove_if(hitRects.begin(), hitRects.end(), [&](const HitRect& h) { return below(h.object); }),
                   hitRects.end());
    shapeRects.erase(
        std::remove_if(shapeRects.begin(), shapeRects.end(), [&](const HitRect& h) { return below(h.object); }),
        shapeRects.end());
    // Erasing shifts the positions the index holds; FindBounds fills it again on demand.
    boundsIndex_.clear();
    releaseBlocks.erase(std::remove_if(releaseBlocks.begin(), releaseBlocks.end(),
                                       [&](const ReleaseBlock& r) { return below(r.button); }),
                        releaseBlocks.end());
}

// The sum wraps at 16 bits: 0xFFFF with a delta of 1 gives 0.
uint16_t RecordingDisplay::MapSingleChar(uint16_t ch, int) { return static_cast<uint16_t>(ch + mapCharDelta); }

}  // namespace flash
