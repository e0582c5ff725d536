// The recording display: the display seam of the headless player. It places objects in the
// player's own tree and writes every call of the display, and of the headless player's host
// slots, to one log in order, one line each.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "flash/core/display_seam.h"
#include "flash/player/splayer.h"

namespace flash {

class RecordingDisplay : public FlashDisplay {
public:
    // Attaches itself to the player (display seam and log) until destroyed.
    explicit RecordingDisplay(HeadlessPlayer* player);
    // Attaches itself as the display seam of any player (the player's own calls are not logged).
    explicit RecordingDisplay(SPlayer* player);
    ~RecordingDisplay() override;
    RecordingDisplay(const RecordingDisplay&) = delete;
    RecordingDisplay& operator=(const RecordingDisplay&) = delete;

    SObject* PlaceObject(SObject* parent, const FlashPlaceInfo& info) override;
    void MoveObject(SObject* parent, const FlashPlaceInfo& info) override;
    void RemoveObject(SObject* parent, int depth) override;
    void GetBoundingBox(SObject* obj, SRECT* out) override;
    // Logged, then swapped in the player's tree.
    void SwapObjects(SObject* parent1, int depth1, SObject* parent2, int depth2) override;
    void BeginHold(SObject* root) override;
    void FinishHold(SObject* root) override;
    void SetBackgroundColor(SRGB color, int priority) override;
    void SetCamera(const SRECT& source, const SRECT& client, int quality, int scaleMode, int animating) override;
    void SaveFocus() override;
    void ClearSavedFocus() override;
    void FreeBuffer() override;
    void SetEditTextDefined() override;
    void RemoveUnloadedThreads() override;

    // Hit tests and buttons answer from the scripted rectangles below (the last one containing
    // the point wins; an object under an invisible one is not hit).
    SObject* HitButton(SPOINT* p) override;
    SObject* HitTest(SPOINT* p) override;
    // Tracks (button, down); a change is logged and answered 1. A release over the button
    // that was pressed queues its release block, if it has one.
    int SetButton(SObject* button, int down) override;
    void CalcButtonBounds(SObject* obj, SRECT* out) override;
    // Depth first below start (null: the player's root), an object before its children: the first
    // button or edit text of that character id.
    SObject* FindObjectWithTag(SObject* start, uint16_t id) override;
    void EditTextMouse(SObject* obj, SPOINT* p, int down) override;
    void InvalidateRect(const SRECT* r) override;
    void ApplySuperSampleFactor(SPOINT* p) override;
    // Logged; answers from the scripted shape areas below (the last one of obj's subtree that
    // holds the point).
    SObject* HitTestShape(SObject* obj, SPOINT* p) override;
    uint16_t MapSingleChar(uint16_t ch, int toPlayer) override;
    void ObjectRemoved(SObject* obj) override;
    // The player goes first: the display lets go of it (the objects are the player's own).
    void PlayerGone() override;

    // ---- Drawing: the dirty area painted in one colour ----
    // The invalidated rectangles (supersampled device units) make the dirty area; Update paints it,
    // as whole device pixels within the bits, in paintColor (32-bit bits only) and logs
    // "Update (XMIN,YMIN)-(XMAX,YMAX)".
    void SetTheBits(CBitBuffer* bits) override;
    void ModifyCamera() override;
    void CalcBitsDirty(const SRECT* in, SRECT* out) override;
    void Update(SObject* start = nullptr) override;
    void FreeCache() override;
    CBitBuffer* bits = nullptr;
    uint32_t paintColor = 0xFF00FF00u;  // A, R, G, B from the high byte down
    int freeCaches = 0;

    struct HitRect {
        SObject* object;
        SRECT bounds;  // device twips
    };
    std::vector<HitRect> hitRects;
    // The areas (supersampled device units) HitTestShape finds an object's shapes in.
    std::vector<HitRect> shapeRects;
    // The device bounds of obj (replacing any it had); ClearBounds forgets them all.
    void SetBounds(SObject* obj, const SRECT& bounds);
    void ClearBounds();
    struct ReleaseBlock {
        SObject* button;
        const unsigned char* code;
        const unsigned char* end;
    };
    std::vector<ReleaseBlock> releaseBlocks;
    int buttonDown = 0;
    int superSample = 1;
    int mapCharDelta = 0;  // MapSingleChar adds it

    void Add(const std::string& line) { log.push_back(line); }
    // The lines logged since the last call, and the log emptied.
    std::vector<std::string> Take();
    // The objects under root, by depth, one line each (children indented under their parent):
    // depth, character id and kind, instance name, matrix, colour transform, ratio, clip depth and
    // the clip events of its clip actions.
    static std::vector<std::string> Tree(const SObject* root);

    std::vector<std::string> log;
    // The blocks the player's DoActions took, in order.
    std::vector<ActionEntry> ran;
    // The last camera the display was given.
    SRECT cameraSource{kVYRectEmpty, 0, 0, 0};
    SRECT cameraClient{kVYRectEmpty, 0, 0, 0};
    int cameraQuality = -1;
    int cameraScaleMode = -1;
    int cameraAnimating = -1;
    SRGB background{0};
    int holds = 0;
    int editTextDefined = 0;  // BeginHold calls not yet finished

    int unloadPending = 0;

private:
    // Placements under way (nested through first frames) and what the outermost one may still
    // have placed inside it (kVYNestedPlaceMax).
    int placeNesting_ = 0;
    int nestedPlaceLeft_ = 0;
    // The entry of each object in hitRects (checked before use: hitRects may be changed directly).
    std::unordered_map<const SObject*, size_t> boundsIndex_;
    const HitRect* FindBounds(const SObject* obj);
    // Removes obj: a sprite or loaded movie first gets its unload event, and with an unload
    // handler waits at its complemented depth until RemoveUnloadedThreads.
    void DoRemove(SObject* obj);

    SPlayer* player_;
    HeadlessPlayer* headless_ = nullptr;  // the player whose log this is, or null
};

}  // namespace flash
