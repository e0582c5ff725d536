// What the player core asks of the display half: the edit texts' scroll lines, variable binding,
// text buffer, selection and keys, and the display list's placement, hold, background, camera,
// saved focus, hit tests and button tracking.
// The display implements them; the tests and the headless tool install a recording double.
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"
#include "flash/raster/color_transform.h"
#include "flash/raster/rgb.h"

namespace flash {

struct SObject;

class FlashEditText {
public:
    virtual ~FlashEditText() = default;
    // The first visible line (0-based).
    virtual int ScrollLine() = 0;
    virtual void SetScrollLine(int line) = 0;
    // The largest first visible line.
    virtual int CalcMaxVScrollIndex() = 0;
    // Re-registers the field's variable name (its canonical name follows its clip's path).
    virtual void SetVarName() = 0;
    virtual void SetBuffer(const char* text) = 0;
    // Marks the field's display object changed.
    virtual void Modify() = 0;

    // ---- Keyboard and mouse ----
    // The variable the field is bound to (may carry a target path), or null.
    virtual const char* VariableName() { return nullptr; }
    // The characters of the text.
    virtual int TextLength() { return 0; }
    // A new engine string with the text (FreeStr), or null.
    virtual char* GetBuffer() { return nullptr; }
    // Selects from begin to end (the caret at end).
    virtual void SetSel(int begin, int end, int) {
        selAnchor = begin;
        selCaret = end;
    }
    // Nonzero when (x, y) lies on a link (url, when given, receives the field's own string).
    virtual int AnchorFromPos(int, int, char** url) {
        if (url) *url = nullptr;
        return 0;
    }
    // A press (1), a move while pressed, or a release (2 or 3) at (x, y).
    virtual void DoMouse(int, int, int) {}
    // Scrolls the caret into view.
    virtual void AutoScroll() {}
    // 1 when the key edited the text.
    virtual int HandleKeyDown(int, int) { return 0; }

    SObject* object = nullptr;  // its display object
    int32_t flags = 0;      // kVYEditReadOnly, kVYEditNoSelect
    int32_t selecting = 0;  // the user drags a selection
    int32_t pressed = 0;    // the field's own press flag
    int32_t selAnchor = 0;
    int32_t selCaret = 0;
};

enum : int32_t {
    kVYEditReadOnly = 0x0008,
    kVYEditNoSelect = 0x1000,
};

// Place-record flags.
enum : int32_t {
    kVYPlaceMove = 0x01,
    kVYPlaceCharacter = 0x02,
    kVYPlaceMatrix = 0x04,
    kVYPlaceColorTransform = 0x08,
    kVYPlaceRatio = 0x10,
    kVYPlaceName = 0x20,
    kVYPlaceClipDepth = 0x40,
    kVYPlaceClipActions = 0x80,
    // The character is a copy of a loaded movie's entry (the display makes a second player over
    // the same data and frees the copy with the object).
    kVYPlaceMovieCopy = 0x100,
};

// Bounds both displays keep on placements made while another is under way (a sprite's first
// frame, a button's records).
enum : int32_t {
    // A placement nested deeper than this below the root places nothing (a sprite placing itself
    // in its first frame would recurse for ever).
    kVYPlaceNestingMax = 256,
    // The objects placed inside one outermost placement or button update (the first frames of the
    // sprites it places, and theirs; the records of the buttons among them) number at most this
    // many: sprites placing each other through distinct ids would otherwise grow as the placements
    // a frame to the power of the nesting. Placements past it place nothing, as past the nesting
    // bound; a placement made later (a later frame, a script) starts afresh.
    kVYNestedPlaceMax = 65536,
    // The objects a display list holds at once: past it placements place nothing, so many
    // outermost placements of such sprites (each with a fresh budget) cannot grow without end.
    kVYDisplayObjectsMax = 1 << 18,
};

struct SCharacter;
class ScriptThread;
class CBitBuffer;

// What a placement carries. Fields a placement does not give keep these values.
struct FlashPlaceInfo {
    int32_t depth = 0;
    int32_t flags = 0;
    uint16_t character = 0;   // the character's id
    int32_t characterType = 0;
    SCharacter* characterEntry = nullptr;  // the dictionary entry, when there is one
    MATRIX matrix{0x10000, 0, 0, 0x10000, 0, 0};
    int32_t identityColorTransform = 1;
    ColorTransform cxform{0, 256, 0, 256, 0, 256, 0, 256, 0};
    ScriptThread* placer = nullptr;  // the placing timeline (PlaceObject2), or null
    int32_t ratio = 0;
    int32_t clipDepth = 0;
    int32_t scripted = 0;
    const char* name = nullptr;
    // The clip-action records and the end of the data that holds them.
    unsigned char* clipActions = nullptr;
    unsigned char* clipActionsEnd = nullptr;
};

class FlashDisplay {
public:
    virtual ~FlashDisplay() = default;
    // Places an object under parent (replacing what is at the depth); null when it cannot.
    virtual SObject* PlaceObject(SObject* parent, const FlashPlaceInfo& info) = 0;
    // Changes the object at info's depth under parent: a new matrix, colour transform, ratio,
    // name or clip depth as info's flags give (a new character replaces it). Nothing when the
    // depth is empty.
    virtual void MoveObject(SObject* parent, const FlashPlaceInfo& info) = 0;
    // Removes the object at depth under parent, if any.
    virtual void RemoveObject(SObject* parent, int depth) = 0;
    // The object's bounding box in its parent's twips (empty when it draws nothing).
    virtual void GetBoundingBox(SObject* obj, SRECT* out) = 0;
    // The object at depth1 under parent1 takes depth2 under parent2 and the one there (if any)
    // takes its place. The base leaves the placing to the player's own tree (see SPlayer).
    virtual void SwapObjects(SObject* parent1, int depth1, SObject* parent2, int depth2) {
        (void)parent1;
        (void)depth1;
        (void)parent2;
        (void)depth2;
    }
    // Holds the objects under root while a timeline is rebuilt; FinishHold keeps those the rebuilt
    // frame placed identically and removes the others.
    virtual void BeginHold(SObject* root) = 0;
    virtual void FinishHold(SObject* root) = 0;
    // The objects a hold keeps out of the tree while the rebuild runs, linked by next (null: none
    // or a display whose hold keeps them in the tree), and the removal of one of them (with its
    // subtree) that must not come back, such as one placed from a character being freed.
    virtual SObject* HeldObjects() { return nullptr; }
    virtual void DropHeld(SObject* obj) { (void)obj; }
    // A dictionary entry is being freed (its objects already removed): whatever the display
    // remembers of it by address lets go, since a later entry may be made at the same address.
    virtual void CharacterFreed(const SCharacter* ch) { (void)ch; }
    // The background colour (alpha in the top byte) of the given priority.
    virtual void SetBackgroundColor(SRGB color, int priority) = 0;
    // The camera: the source rectangle (twips) shown in the client rectangle (device pixels).
    virtual void SetCamera(const SRECT& source, const SRECT& client, int quality, int scaleMode,
                           int animating) = 0;
    // Saves the focused edit text's selection before a rebuild; clears the saved record after.
    virtual void SaveFocus() = 0;
    virtual void ClearSavedFocus() = 0;
    // Frees the offscreen bits and invalidates the whole display.
    virtual void FreeBuffer() = 0;
    // An edit text without outline fonts was defined: redraws take the device-font path.
    virtual void SetEditTextDefined() {}
    // Finishes the removals that waited for unload handlers (after the queued actions ran).
    virtual void RemoveUnloadedThreads() {}
    // The chain of timelines: a timeline joins it when made and leaves it when destroyed (its
    // queued blocks and the running contexts' references to it go).
    virtual void AddThread(ScriptThread*) {}
    virtual void RemoveThread(ScriptThread*) {}
    // Queues a button's blocks and starts its sound for a transition code (0-8).
    virtual void DoButtonAction(SObject*, int) {}
    // While set, removals free objects at once, without their unload handlers.
    int32_t forceRemove = 0;

    // ---- Hit tests and buttons (points in device twips) ----
    // The topmost button or edit text under p, or null.
    virtual SObject* HitButton(SPOINT* p) {
        (void)p;
        return nullptr;
    }
    // The topmost visible object under p, or null.
    virtual SObject* HitTest(SPOINT* p) {
        (void)p;
        return nullptr;
    }
    // Makes button the tracked button in the up/over (0) or down (1) state and queues its
    // transition actions; 1 when anything changed.
    virtual int SetButton(SObject* button, int down) {
        (void)button;
        (void)down;
        return 0;
    }
    // Depth first from start (null: the root), an object before its children: the first button or
    // edit text placed from character id, or null.
    virtual SObject* FindObjectWithTag(SObject* start, uint16_t id) {
        (void)start;
        (void)id;
        return nullptr;
    }
    // The object's bounds on the device, as focus rectangles use them.
    virtual void CalcButtonBounds(SObject* obj, SRECT* out) {
        (void)obj;
        RectSetEmpty(out);
    }
    // The selection of an edit text at p: starts (1) or extends it.
    virtual void EditTextMouse(SObject* obj, SPOINT* p, int extend) {
        (void)obj;
        (void)p;
        (void)extend;
    }
    // Invalidates a device rectangle.
    virtual void InvalidateRect(const SRECT* r) { (void)r; }
    // Scales a device point by the rasterizer's supersampling factor.
    virtual void ApplySuperSampleFactor(SPOINT* p) { (void)p; }
    // The object of obj's subtree whose shapes the supersampled device point p hits under the
    // display's camera transform, or null.
    virtual SObject* HitTestShape(SObject* obj, SPOINT* p) {
        (void)obj;
        (void)p;
        return nullptr;
    }
    // One character between the host's character set and the movie's (toPlayer 1: host to movie).
    virtual uint16_t MapSingleChar(uint16_t ch, int toPlayer) {
        (void)toPlayer;
        return ch;
    }
    // obj and what lies below it leave the tree: references to them are dropped.
    virtual void ObjectRemoved(SObject* obj) { (void)obj; }
    // The player is going before its display: the display lets go of it and of its tree.
    virtual void PlayerGone() {}
    // ---- Drawing (the host player's screen) ----
    // The bits drawn into (null: none); the whole view becomes dirty.
    virtual void SetTheBits(CBitBuffer* bits) { (void)bits; }
    // The camera or the bits' size changed: the whole view becomes dirty.
    virtual void ModifyCamera() {}
    // The changed objects' old and new areas join the dirty list (and dirtyBounds).
    virtual void CalcUpdate() {}
    // A rectangle of the dirty list's units as whole device pixels.
    virtual void CalcBitsDirty(const SRECT* in, SRECT* out) { *out = *in; }
    // Repaints the dirty list into the bits (start null: the root); what was repainted joins
    // screenDirtyRect (device pixels) and the dirty list is emptied.
    virtual void Update(SObject* start = nullptr) { (void)start; }
    // Frees the memory the display keeps to draw faster (rebuilt on demand).
    virtual void FreeCache() {}
    // The colour the background is painted in (alpha 0: none, the picture composes over the
    // pixels there), and the one the movie set (kept while the host composes over its pixels).
    SRGB backgroundColor{0xFFFFFFFFu};
    SRGB savedBackgroundColor{0xFFFFFFFFu};
    // Device pixels repainted since the host last copied them to its screen.
    SRECT screenDirtyRect{kVYRectEmpty, 0, 0, 0};
    // The union of the dirty list, in its own units.
    SRECT dirtyBounds{kVYRectEmpty, 0, 0, 0};

    // The tracked button, or null.
    SObject* button = nullptr;
    // The cursor the host shows: 0 normal or button, 1 over a link, 2 over selectable text.
    int32_t cursorState = 0;
    // The device rectangle, in supersampled device units.
    SRECT devViewRect{0, 2000, 0, 2000};
};

}  // namespace flash
