// The display list: the stage of one player. It places, moves, swaps and removes the objects of the
// player's tree (ordered by depth under each parent), holds a timeline's objects while the timeline
// is rebuilt at an earlier frame, keeps the camera that maps stage twips to raster sub-pixels,
// the dirty rectangles of the next redraw (at most four, merged by least waste), and the tracked
// button with its states, transitions, queued action blocks and sounds.
//
// It is the player's display seam: the timelines and scripts reach it through FlashDisplay (whose
// fields devViewRect, cursorState and button, the tracked button, it uses as its own). The
// tree's root is the player's display root. The objects the list places come from its own pool
// (objectAlloc) and go back there whoever deletes them (the list, the player removing a subtree
// itself, a parent); when the list goes before the player it frees them first, and when the
// player goes first it tells the list (PlayerGone) while it still can.
#pragma once

#include <cstdint>

#include "flash/core/display_seam.h"
#include "flash/geom/geometry.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/raster/color_transform.h"
#include "flash/raster/raster.h"
#include "flash/raster/rgb.h"

namespace flash {

class CBitBuffer;
class SPlayer;
struct SObjectCache;
class ActionList;
struct SaveFocus;

enum : int32_t {
    kVYDirtyRectsMax = 4,
    kVYEdgesPerChunk = 600,
    kVYObjectsPerChunk = 32,
    kVYColorsPerChunk = 64,
    // One update of a button's state places at most this many objects under it, the records of
    // the buttons it places (and of theirs) counted with its own: buttons placing each other
    // through distinct ids would otherwise grow as the records' count to the power of the
    // nesting. Records past the bound are not placed in that update.
    kVYButtonPlaceMax = 4096,
    // The device area without valid bits, in pixels a side.
    kVYDefaultViewPixels = 2000,
    // Depths a timeline removes when it is rebuilt: 0..16383.
    kVYHoldDepthMax = 16383,
};

// Button states and the mask of the records each state shows.
enum : int32_t {
    kVYButtonIdle = 1,
    kVYButtonOver = 2,
    kVYButtonDown = 3,
    kVYButtonOutDown = 4,
};
extern const uint8_t btnStateMap[5];

// Transition codes: the bit numbers of the button-condition flags.
enum : int32_t {
    kVYTransIdleToOver = 0,
    kVYTransOverToIdle = 1,
    kVYTransOverToDown = 2,
    kVYTransDownToOver = 3,
    kVYTransDownToOutDown = 4,
    kVYTransOutDownToDown = 5,
    kVYTransOutDownToIdle = 6,
    kVYTransIdleToDown = 7,
    kVYTransDownToIdle = 8,
};

// (xmax - xmin) x (ymax - ymin) in 64 bits; 0 for an empty rectangle.
int64_t RectArea(const SRECT* r);
// 1 when the two overlap with some area.
int RectTestOverlap(const SRECT* a, const SRECT* b);
// Whether pt lies inside edges by their fill rules (crossings left of pt counted in the colours'
// counters, which are reset after); points on an edge's top count, on its bottom not.
int EdgesContain(REdge* edges, const SPOINT* pt);
// Two overlapping rectangles become two that do not overlap and cover the same union, by the
// split into three bands that saves the most.
void DecomposeRect(SRECT* a, SRECT* b);

// The transform the drawing and hit-test walks hand down: the matrix (stage twips to raster
// sub-pixels), then the colour transform. Each level concatenates its object into its own copy.
struct STransform {
    MATRIX matrix{0x10000, 0, 0, 0x10000, 0, 0};
    ColorTransform colorTransform{0, 256, 0, 256, 0, 256, 0, 256, 0};

    // obj's matrix and colour transform acting first, then these.
    STransform Concat(const SObject* obj) const;
};

// The list's kept drawing of one object: its character's edges and colours under the transform
// they were built with (defined with the list).
struct ObjectEdges;

// One object's edges and colours for a paint or a hit test: kept with the object (kept set), or
// built for that one use and freed by the user.
struct ObjectDrawing {
    REdge* edges = nullptr;
    RColor* colors = nullptr;
    RColor* clip = nullptr;  // a clip layer's one colour
    ObjectEdges* kept = nullptr;
    int cutShort = 0;  // the pools cut the build short: nothing to draw
};

class DisplayList : public FlashDisplay {
public:
    // Attaches itself to the player as its display until destroyed.
    explicit DisplayList(SPlayer* player);
    ~DisplayList() override;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // ---- The tree ----
    SObject* PlaceObject(SObject* parent, const FlashPlaceInfo& info) override;
    void MoveObject(SObject* parent, const FlashPlaceInfo& info) override;
    // The object MoveObject changed, or null (no object at the depth, or a scripted one).
    SObject* MoveObjectAt(SObject* parent, const FlashPlaceInfo& info);
    void RemoveObject(SObject* parent, int depth) override;
    // Removes *link's object (its unload handlers first, unless forced); the link then holds the
    // next sibling.
    void DoRemove(SObject** link);
    void SwapObjects(SObject* parent1, int depth1, SObject* parent2, int depth2) override;
    void MoveUnloadedObject(SObject* parent, SObject* object);
    void RemoveUnloadedThreads() override;
    void BeginHold(SObject* parent) override;
    void FinishHold(SObject* parent) override;
    SObject* HeldObjects() override { return holdList; }
    void DropHeld(SObject* obj) override;
    void CharacterFreed(const SCharacter* ch) override;
    void GetBoundingBox(SObject* obj, SRECT* out) override;
    SObject* FindObjectWithTag(SObject* start, uint16_t id) override;
    void AddThread(ScriptThread* thread) override;
    void RemoveThread(ScriptThread* thread) override;

    // ---- Stage, camera and bits ----
    void SetBackgroundColor(SRGB color, int priority) override;
    void Reset();
    void SetCamera(const SRECT& frame, const SRECT& viewRect, int quality, int mode, int animating) override;
    void ModifyCamera() override;
    void SetTheBits(CBitBuffer* newBits) override;
    void UpdateDevViewRect();
    // The camera without the supersample scale: stage twips to device pixels.
    void GetCameraMatrix(MATRIX* out);
    void SaveFocus() override;
    void ClearSavedFocus() override;
    void FreeBuffer() override;
    void SetEditTextDefined() override { editTextDefined = 1; }
    // Every object's kept edges and colours, then the empty chunks of the pools and the raster.
    void FreeCache() override;
    // Drops obj's kept edges and colours (they are built again at its next draw or hit test).
    void FreeObjectCache(SObject* obj);
    // The camera as a transform (its colour transform the identity).
    STransform CameraTransform() const { return STransform{camera, cameraColorTransform}; }

    // ---- Dirty areas ----
    // r in sub-pixels.
    void InvalidateRect(const SRECT* r) override;
    void ApplySuperSampleFactor(SPOINT* p) override { raster.ApplySuperSampleFactor(p); }
    int MergeDirtyList(int force);
    void DecomposeDirtyList();
    // Marks obj changed (its device bounds are recomputed at the next CalcUpdate).
    void Modify(SObject* obj);
    void CalcUpdate() override;
    void CalcBitsDirty(const SRECT* in, SRECT* out) override;

    // ---- Redraw ----
    // Repaints the dirty list into the bits (start null: the root); without bits the list is
    // dropped.
    void Update(SObject* start = nullptr) override;
    // Repaints r (device pixels): the background, the objects, the focus rectangle.
    void UpdateRect(const SRECT* r, SObject* start);
    // The edges of rectangle r's outline under m (corners 0-3-2-1-0), in color, on *edges.
    void AddRect(const SRECT* r, const MATRIX* m, RColor* color, REdge** edges);
    // One straight edge from a to b (sub-pixels): nothing for a horizontal one.
    void AddRectEdge(const SPOINT* a, const SPOINT* b, RColor* color, REdge** edges);
    // A clip colour from the colour pool; null when the pool is exhausted.
    RColor* CreateClipColor();
    // A solid colour from the pool, set up on the raster; null when exhausted.
    RColor* NewSolidColor(SRGB color);
    void FreeEdges(REdge* edges);
    void FreeColors(RColor* colors);

    // ---- Hit tests (device pixels) ----
    SObject* HitTest(SPOINT* pt) override;
    SObject* HitButton(SPOINT* pt) override;
    // The deepest object of obj's subtree whose shapes hold p (sub-pixels) under the camera and
    // obj's ancestors, hidden ones included; null when none does.
    SObject* HitTestShape(SObject* obj, SPOINT* pt) override;
    // The device bounds (sub-pixels) of obj and its subtree.
    void CalcButtonBounds(SObject* obj, SRECT* out) override;
    // The mouse over an edit-text object (flash/edittext/rich_edit.h, EditTextMouse).
    void EditTextMouse(SObject* obj, SPOINT* p, int buttonDown) override;
    // Between the host's set (Orvane) and the movie's (Windows; toPlayer 1: host to movie).
    uint16_t MapSingleChar(uint16_t ch, int toPlayer) override;
    // The player removed obj (and what lies below it) itself.
    void ObjectRemoved(SObject* obj) override;
    // Frees the objects the list placed and detaches its timelines; the list then serves no
    // player (its destructor does the same when the player is still there).
    void PlayerGone() override;
    // The deepest object under pt (sub-pixels) below obj, drawn under parentMatrix; hidden
    // objects only with includeHidden.
    SObject* HitTestObject(SObject* obj, const MATRIX* parentMatrix, const SPOINT* pt, int includeHidden);

    // ---- Buttons ----
    int SetButton(SObject* hit, int mouseDown) override;
    void UpdateButton(SObject* button, int state);
    void DoButtonAction(SObject* button, int transition) override;
    void DoButtonStateTransition(SObject* obj, int transition);

    // ---- Fields ----
    MATRIX camera{0x10000, 0, 0, 0x10000, 0, 0};
    ColorTransform cameraColorTransform{0, 256, 0, 256, 0, 256, 0, 256, 0};
    SObject* root = nullptr;  // the player's display root
    int32_t backgroundPriority = 0;
    CBitBuffer* bits = nullptr;  // not owned
    int32_t noBitmapSmoothing = 0;
    int32_t editTextDefined = 0;
    int32_t objectsChanged = 0;
    int32_t dirtyCount = 0;
    int64_t dirtyAreas[kVYDirtyRectsMax] = {};
    SRECT dirtyRects[kVYDirtyRectsMax] = {};
    CRaster raster;
    SObject* holdList = nullptr;
    SObject* holdParent = nullptr;
    int32_t holdEditTextPending = 0;
    ScriptThread* threads = nullptr;  // linked through nextThread
    uint8_t timelineMoved = 0;
    int32_t buttonState = 0;
    SRECT tabFocusRect{kVYRectEmpty, 0, 0, 0};
    int32_t showFocusRect = 1;
    SObject* buttonParent = nullptr;
    SCharacter* buttonCharacter = nullptr;
    int32_t buttonDepth = 0;
    int32_t buttonRatio = 0;
    int32_t instanceCount = 0;
    // Button updates under way (nested through the buttons they place) and the objects the
    // outermost one may still place.
    int32_t buttonUpdates = 0;
    int32_t buttonPlaceLeft = 0;
    // Placements and button updates under way (nested through first frames and records) and the
    // objects the outermost one may still have placed inside it (kVYNestedPlaceMax).
    int32_t placeNesting = 0;
    int32_t nestedPlaceLeft = 0;
    // The object whose first frame or records are being placed, and its levels below the root.
    SObject* placingObject = nullptr;
    int32_t placingLevels = 0;
    int32_t unloadPending = 0;
    ChunkAllocBase edgeAlloc;
    ChunkAllocBase objectAlloc;
    ChunkAllocBase colorAlloc;
    ActionList* actionList = nullptr;  // the player's queue
    // The object whose character the builders are turning into edges (a clip layer builds clip
    // colours only), or null.
    SObject* buildObject = nullptr;
    // Edges the builders' strokers made (a figure for the tool and tests).
    int64_t strokeEdgesBuilt = 0;
    // Bitmap fills the builders set up (a drawing with one is not kept: its pixels may be purged).
    int64_t bitmapFillsBuilt = 0;
    flash::SaveFocus* savedEditFocus = nullptr;  // the edit focus kept across a rebuild (owned)

private:
    // The child at exactly depth, through its link; null when there is none.
    static SObject** LinkAt(SObject* parent, int depth);
    static void Insert(SObject* parent, SObject* obj);
    void Unlink(SObject* obj);
    void FreeObject(SObject* obj);
    // Frees every object of top's subtree that came from objectAlloc (with its subtree).
    void FreeOwnObjects(SObject* top);
    void ForgetObject(SObject* obj);
    // The records of a button shown in one state and not in the other: removed (pass 0) or placed
    // (pass 1).
    void ButtonPass(SObject* button, int oldMask, int newMask, int place);
    // Drawing: one object and its subtree, a parent's children, and a clip layer with its members
    // (answers the first object after the bracket).
    void DrawObject(SObject* obj, const STransform& parent, RColor* clipper, int depthLeft);
    void DrawChildren(SObject* parent, const STransform& t, RColor* clipper, int depthLeft);
    SObject* DrawClipBracket(SObject* layer, const STransform& t, RColor* clipper, int depthLeft);
    // Adds a paint's edges and colours to the raster and keeps them to be freed after it.
    void AddPaint(REdge* edges, RColor* colors, RColor* clipper);
    // obj's edges and colours under t (its own transform concatenated): the kept ones when they
    // were built from the same character, ratio, clip role and transform (and, forDrawing, with
    // the bits the paint has), else built and, when keep (obj is in the tree, not a temporary),
    // kept unless the pools refused some of it or a colour reads purgeable bitmap pixels.
    ObjectDrawing DrawingOf(SObject* obj, const STransform& t, int forDrawing, int keep);
    // A clip layer's build: every fill becomes one clip colour (*clip; null when the layer fills
    // nothing or no clip colour could be made), the only colour on *colors.
    void MakeClipLayer(REdge* edges, RColor** colors, RColor** clip);
    static void ReleaseKept(SObjectCache* cache);
    void FreeKept(ObjectEdges* kept);
    // Whether pt (sub-pixels) lies in obj's character under t; keep: obj is in the tree (its edges
    // may be kept), not a temporary.
    int HitTestOne(SObject* obj, const STransform& t, const SPOINT* pt, int keep);
    SObject* HitChildren(SObject* parent, const STransform& t, const SPOINT* pt, int includeHidden, int depthLeft);
    // nesting: the object's levels below the root, when the caller knows them (else counted).
    SObject* HitObject(SObject* obj, const STransform& parent, const SPOINT* pt, int includeHidden, int nesting = -1);
    SObject* HitButtons(SObject* parent, const STransform& t, const SPOINT* pt, int depthLeft);

    // What the paint in progress made: returned to the pools after it.
    REdge* paintEdges_ = nullptr;
    RColor* paintColors_ = nullptr;
    // Every object's kept drawing, linked through their prev and next.
    ObjectEdges* kept_ = nullptr;

    SPlayer* player_;
};

}  // namespace flash
