// The movie clip native: attaching an exported symbol, swapping depths, converting points between
// a clip's space and the global one, hit tests, bounds and load progress. Every method finds its
// clip from the path this converts to, searched from the calling timeline's root object.
#include <cmath>
#include <cstdint>

#include "flash/core/engine_strings.h"
#include "flash/geom/geometry.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"
#include "flash/script/script_convert.h"
#include "flash/swf/script_player.h"

namespace flash {
namespace {

constexpr int32_t kScriptDepthOffset = 0x4000;  // script depth d is display depth d + 16384
constexpr double kTwipsPerPixel = 20.0;

// The timeline a path names from the calling timeline's root object, or null.
ScriptThread* FindClip(NativeInfo& info, ScriptAtom& path) {
    char* text = info.player->ToString(path);
    if (!text) return nullptr;
    ScriptThread* t = info.player->FindTarget(info.thread ? info.thread->rootObject : nullptr, text);
    FreeStr(text);
    // A timeline without a root object counts as not found, so the callers use rootObject without
    // a test.
    return t && t->rootObject ? t : nullptr;
}

ScriptThread* ThisClip(NativeInfo& info) { return FindClip(info, info.thisAtom); }

// A truncated number plus the depth offset, held within 32 bits.
int32_t DisplayDepth(double d) {
    // The sum is made in 64 bits because 2147483647 + 16384 would overflow 32. Only the top needs
    // a clamp, since adding a positive offset can't pass the bottom. Depth -16384 gives 0, and
    // lower ones come out negative.
    const int64_t depth = int64_t{ScriptDoubleToInt(d)} + kScriptDepthOffset;
    return depth > INT32_MAX ? INT32_MAX : static_cast<int32_t>(depth);
}

// Pixels to twips, truncated and saturated.
int32_t Twips(double pixels) { return ScriptDoubleToInt(pixels * kTwipsPerPixel); }

void AttachMovie(NativeInfo& info) {
    SPlayer* p = info.player;
    if (info.numArgs < 3 || !info.args) return;
    char* id = p->ToString(info.args[0]);
    char* name = p->ToString(info.args[1]);
    const int32_t depth = DisplayDepth(p->ToNumber(info.args[2], 0));
    // The clip is looked up only if both strings were made, and the symbol only in a clip with a
    // movie; a miss ends at the two frees with nothing placed.
    ScriptThread* clip = id && name ? ThisClip(info) : nullptr;
    SCharacter* symbol = clip && clip->movie ? clip->movie->FindAsset(id) : nullptr;
    if (symbol) {
        SObject* parent = clip->rootObject;
        FlashPlaceInfo place;
        MatrixIdentity(&place.matrix);
        place.cxform.Clear();
        place.identityColorTransform = 1;
        place.flags = kVYPlaceCharacter | kVYPlaceName;
        place.character = symbol->tag;
        place.characterType = symbol->type;
        place.characterEntry = symbol;
        place.depth = depth;
        place.ratio = 0xFFFF;
        // place borrows this string, so name is freed only after DisplayPlace has returned.
        place.name = name;
        if (parent->clipDepth) {
            place.flags |= kVYPlaceClipDepth;
            place.clipDepth = parent->clipDepth;
        }
        // The depth is emptied first, so the new object replaces whatever lay there.
        p->DisplayRemove(parent, depth);
        p->DisplayPlace(parent, place);
    }
    FreeStr(id);
    FreeStr(name);
}

void SwapDepths(NativeInfo& info) {
    SPlayer* p = info.player;
    if (info.numArgs < 1 || !info.args) return;
    ScriptThread* clip1 = ThisClip(info);
    if (!clip1) return;
    SObject* obj1 = clip1->rootObject;
    const int32_t depth1 = obj1->depth;
    SObject* parent = obj1->parent;
    int32_t depth2 = 0;
    // Only an atom of number kind is a depth; a string such as "5" is searched as a path. The
    // number 5 means display depth 16389.
    if (info.args[0].kind == kVYAtomNumber) {
        depth2 = DisplayDepth(info.args[0].value.number);
    } else {
        ScriptThread* clip2 = FindClip(info, info.args[0]);
        if (!clip2 || clip2->rootObject->parent != parent) return;
        depth2 = clip2->rootObject->depth;
    }
    // depth2 is negative for script depths below -16384. The parent test also covers two
    // parentless clips, which pass the comparison above as equal.
    if (depth1 < 0 || depth2 < 0 || !parent) return;
    // Looked up before the swap, after which this depth holds the other object. It is null when a
    // number names an empty depth, which the loop below allows for.
    SObject* obj2 = SPlayer::ChildAt(parent, depth2);
    p->DisplaySwap(parent, depth1, parent, depth2);
    for (SObject* o : {obj1, obj2}) {
        if (!o) continue;
        o->modified = 1;
        o->scripted = 1;
    }
}

// localToGlobal (toLocal 0) and globalToLocal (1) of the point object's "x" and "y".
void TranslateCoordinateSpace(NativeInfo& info, int toLocal) {
    SPlayer* p = info.player;
    if (info.numArgs != 1 || !info.args) return;
    ScriptThread* clip = ThisClip(info);
    if (!clip) return;
    ScriptObject* pt = p->ToObject(info.args[0]);
    if (!pt) return;
    ScriptVariable* x = pt->FindSlot("x");
    ScriptVariable* y = pt->FindSlot("y");
    // Both slots must already hold numbers; nothing is converted, and otherwise the point stays
    // untouched.
    if (!x || !y || x->value.kind != kVYAtomNumber || y->value.kind != kVYAtomNumber) return;
    // Twips are whole numbers, so the way through them rounds towards zero: 10.26 becomes 205
    // twips, and 205 would be written back as 10.25.
    SPOINT point{Twips(x->value.value.number), Twips(y->value.value.number)};
    if (toLocal) {
        p->GlobalToLocalPt(clip->rootObject, &point, 0);
    } else {
        p->LocalToGlobalPt(clip->rootObject, &point, 0);
    }
    x->value.SetNumber(static_cast<double>(point.x) / kTwipsPerPixel);
    y->value.SetNumber(static_cast<double>(point.y) / kTwipsPerPixel);
}

void HitTest(NativeInfo& info) {
    SPlayer* p = info.player;
    // Set first, so that every early return below answers false.
    info.result.SetBoolean(0);
    if (info.numArgs < 1 || !info.args) return;
    ScriptThread* clip = ThisClip(info);
    if (!clip) return;
    SObject* obj = clip->rootObject;
    if (info.numArgs >= 2) {
        SPOINT point{Twips(p->ToNumber(info.args[0], 0)), Twips(p->ToNumber(info.args[1], 0))};
        const int shapeFlag = info.numArgs >= 3 ? p->ToBoolean(info.args[2]) : 0;
        ScriptThread* level0 = p->FindLayer(0);
        SObject* root = level0 ? level0->rootObject : nullptr;
        if (!root) return;
        if (!shapeFlag) {
            // The arguments are in the space of level 0's root. Point and box are both taken to
            // global space with the same last argument, 0, so that they can be compared.
            p->LocalToGlobalPt(root, &point, 0);
            SRECT box;
            p->LocalToGlobalBoundingBox(obj, &box, 0);
            info.result.SetBoolean(RectPointIn(&box, &point));
            return;
        }
        if (!p->display) return;
        p->LocalToGlobalPt(root, &point, 1);
        p->display->ApplySuperSampleFactor(&point);
        info.result.SetBoolean(p->display->HitTestShape(obj, &point) ? 1 : 0);
        return;
    }
    ScriptThread* other = FindClip(info, info.args[0]);
    if (!other) return;
    SRECT a, b;
    p->LocalToGlobalBoundingBox(obj, &a, 0);
    p->LocalToGlobalBoundingBox(other->rootObject, &b, 0);
    info.result.SetBoolean(RectTestIntersect(&a, &b));
}

void GetBounds(NativeInfo& info) {
    SPlayer* p = info.player;
    ScriptThread* clipA = ThisClip(info);
    ScriptThread* clipB = info.numArgs >= 1 && info.args ? FindClip(info, info.args[0]) : clipA;
    if (!clipA || !clipB) return;
    SObject* a = clipA->rootObject;
    SObject* b = clipB->rootObject;
    // The clip's matrix is set aside so that the box is measured in its own space. It must be back
    // before LocalToGlobalPt below, which needs the real placement.
    const MATRIX saved = a->matrix;
    MatrixIdentity(&a->matrix);
    SRECT box;
    p->BoundingBox(a, &box);
    a->matrix = saved;
    // An empty box stays empty: its marker is no corner to convert.
    if (b != a && !RectIsEmpty(&box)) {
        SRECT converted;
        RectSetEmpty(&converted);
        // All four corners are needed because a turned box reaches past two opposite ones. A box
        // of 100 by 40 turned by 45 degrees is about 99 wide, while its corners (0,0) and (100,40)
        // span just 42.
        for (int corner = 0; corner < 4; ++corner) {
            SPOINT pt;
            RectGetPoint(&box, corner, &pt);
            p->LocalToGlobalPt(a, &pt, 0);
            p->GlobalToLocalPt(b, &pt, 0);
            RectUnionPoint(&pt, &converted);
        }
        box = converted;
    }
    if (!info.result.NewObject(p, -1)) return;
    // The result atom holds the reference; o is only borrowed from it.
    ScriptObject* o = info.result.value.object;
    o->SetNumber("xMin", static_cast<double>(box.xmin) / kTwipsPerPixel, 0);
    o->SetNumber("xMax", static_cast<double>(box.xmax) / kTwipsPerPixel, 0);
    o->SetNumber("yMin", static_cast<double>(box.ymin) / kTwipsPerPixel, 0);
    o->SetNumber("yMax", static_cast<double>(box.ymax) / kTwipsPerPixel, 0);
}

// getBytesTotal (loaded 0) and getBytesLoaded (1): a movie's root timeline counts its file, a
// sprite its definition's data.
void Bytes(NativeInfo& info, int loaded) {
    ScriptThread* clip = ThisClip(info);
    if (!clip) return;
    // A root timeline is the movie itself, so the two pointers are equal just there.
    if (clip->movie && clip == clip->movie) {
        ScriptPlayer* movie = clip->movie;
        info.result.SetNumber(loaded ? movie->dataLength : movie->scriptLength);
        return;
    }
    const SCharacter* ch = clip->rootObject->character;
    const int32_t total = ch && ch->type == kVYCharKindSprite ? ch->spriteLength : 0;
    if (!loaded) {
        info.result.SetNumber(total);
        return;
    }
    const int32_t arrived = clip->dataLength - clip->startOfTags;
    // Held between 0 and total: with startOfTags 100, dataLength 620 and total 500, 520 is cut to
    // 500.
    info.result.SetNumber(arrived < 0 ? 0 : arrived > total ? total : arrived);
}

}  // namespace

void MovieDispatchProc(NativeInfo& info) {
    // The one test of player for the functions above, which use it unchecked.
    if (!info.player) return;
    switch (info.data) {
    case 0:
        AttachMovie(info);
        break;
    case 1:
        SwapDepths(info);
        break;
    case 2:
    case 3:
        TranslateCoordinateSpace(info, info.data == 3 ? 1 : 0);
        break;
    case 4:
        HitTest(info);
        break;
    case 5:
        GetBounds(info);
        break;
    case 6:
    case 7:
        Bytes(info, info.data == 7 ? 1 : 0);
        break;
    default:
        break;
    }
}

}  // namespace flash
