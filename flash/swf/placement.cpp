// The placement tags, the sprite operations scripts use on a timeline's children, and a
// timeline's scripted geometry (scales, rotation, width and height turned into its root object's
// matrix, keeping the skew between its axes).
#include <cmath>
#include <cstdint>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/geom/fixed.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

// Turns placement tags and script requests into FlashPlaceInfo records, whose flags say which
// fields count, and passes them to the player's display calls with a timeline's root object as the
// parent. Cloning and replacing a sprite build the same record from an existing object instead of
// a tag. The geometry half keeps scales in percent and angles in 16.16 degrees on the timeline:
// InitGeometry derives them from the object's matrix, and SetGeometryProperty changes one and
// rebuilds the matrix from them, so it relies on InitGeometry having run.
enum : int32_t {
    kVYTagRemoveObject = 5,
    kVYEmptySpriteId = 0xFFFC,
    kVYCloneRatio = 0xFFFF,
    kVYPropXScale = 2,
    kVYPropYScale = 3,
    kVYPropWidth = 8,
    kVYPropHeight = 9,
    kVYPropRotation = 10,
    kVYFullTurn = 360 << 16,
};

// v truncated to 32 bits, saturating; NaN gives 0.
int32_t Saturate32(double v) {
    // The tests come before the cast because converting NaN or an out-of-range double to an
    // integer is undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// An angle (16.16 degrees) brought into one turn, for the sine and cosine.
int32_t Turn(int64_t angle) {
    int64_t a = angle % kVYFullTurn;
    // The remainder keeps the sign of the angle, so -90 degrees is moved up to 270.
    if (a < 0) a += kVYFullTurn;
    return static_cast<int32_t>(a);
}

double PixelWidth(const SRECT& r) {
    // Coordinates are 20 to the pixel, so a span of 2,000 is 100 pixels. The subtraction is done
    // in double, where extreme edges cannot overflow.
    return RectIsEmpty(&r) ? 0 : (static_cast<double>(r.xmax) - r.xmin) / 20;
}
double PixelHeight(const SRECT& r) {
    return RectIsEmpty(&r) ? 0 : (static_cast<double>(r.ymax) - r.ymin) / 20;
}

// r turns the x axis and r + k the y axis, so k is the skew between them. With sx 2, sy 1, r 90
// degrees and k 0, the result is a = 0, b = 2, c = -1, d = 0. The translation is left alone, so
// callers can rebuild a placed object's matrix without moving its origin.
void BuildMatrix(MATRIX* m, int32_t sx, int32_t sy, int32_t r, int32_t k) {
    const int32_t rk = Turn(int64_t{r} + k);
    const int32_t rr = Turn(r);
    m->a = FixedMul(sx, _FPCos(rr, 16, 16));
    m->b = FixedMul(sx, _FPSin(rr, 16, 16));
    m->c = -FixedMul(sy, _FPSin(rk, 16, 16));
    m->d = FixedMul(sy, _FPCos(rk, 16, 16));
}

void CopyTransform(const SObject* o, FlashPlaceInfo* info) {
    info->matrix = o->matrix;
    if (o->cxform.flags) {
        info->cxform = o->cxform;
        info->identityColorTransform = 0;
        info->flags |= kVYPlaceColorTransform;
    }
}

}  // namespace

void ScriptThread::PlaceObject() {
    if (!movie || !player) return;
    FlashPlaceInfo info;
    info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    info.character = GetWord();
    info.depth = GetWord();
    SCharacter* ch = movie->FindCharacter(info.character);
    if (!ch) return;
    info.characterEntry = ch;
    info.characterType = ch->type;
    GetMatrix(&info.matrix);
    // This tag has no flags byte; bytes left after the matrix are the only sign that a colour
    // transform follows.
    if (position < tagEnd) {
        GetColorTransform(&info.cxform, 0);
        info.identityColorTransform = 0;
        info.flags |= kVYPlaceColorTransform;
    }
    player->DisplayPlace(rootObject, info);
}

void ScriptThread::PlaceObject2() {
    if (!movie || !player) return;
    FlashPlaceInfo info;
    // The tag's flags serve directly as the record's flags. The optional fields follow in a fixed
    // order with nothing to mark them, so the reads below must keep that order.
    info.flags = GetByte();
    info.depth = GetWord();
    info.placer = this;
    if (info.flags & kVYPlaceCharacter) {
        info.character = GetWord();
        SCharacter* ch = movie->FindCharacter(info.character);
        if (!ch) return;
        info.characterEntry = ch;
        info.characterType = ch->type;
    }
    if (info.flags & kVYPlaceMatrix) GetMatrix(&info.matrix);
    if (info.flags & kVYPlaceColorTransform) {
        GetColorTransform(&info.cxform, 1);
        info.identityColorTransform = 0;
    }
    if (info.flags & kVYPlaceRatio) info.ratio = GetWord();
    // A name without a terminator before the tag end reads as empty.
    if (info.flags & kVYPlaceName) info.name = GetStringP();
    if (info.flags & kVYPlaceClipDepth) info.clipDepth = GetWord();
    if (info.flags & kVYPlaceClipActions) {
        // The actions are not parsed here: the record only points into the movie's data.
        info.clipActions = data + position;
        info.clipActionsEnd = data + tagEnd;
    }
    if (info.flags & kVYPlaceMove) {
        player->DisplayMove(rootObject, info);
    } else {
        player->DisplayPlace(rootObject, info);
    }
}

void ScriptThread::RemoveObject() {
    if (!player) return;
    // The older tag carries a character id before the depth. It is read only to get past it, as
    // the depth alone picks the object.
    if (tagCode == kVYTagRemoveObject) GetWord();
    const int depth = GetWord();
    player->DisplayRemove(rootObject, depth);
}

// Runs on the timeline that is to hold the copy; source may have a different parent. The copy
// takes the source's character, transform, clip depth and clip actions, but its name and depth
// come from the caller.
void ScriptThread::CloneSprite(ScriptThread* source, const char* name, int depth) {
    if (!player || !source || !rootObject) return;
    SObject* o = source->rootObject;
    if (!o) return;
    FlashPlaceInfo info;
    info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    info.depth = depth;
    info.ratio = kVYCloneRatio;
    info.flags |= kVYPlaceRatio;
    info.character = o->characterId;
    info.characterType = o->charType;
    info.characterEntry = o->character;
    SCharacter* copy = nullptr;
    if (o->character && o->character->type == kVYCharKindLoadedMovie && (o->character->player || movie)) {
        // A loaded movie's entry is copied: the display makes a second player over its data.
        ScriptPlayer* owner = o->character->player ? o->character->player : movie;
        void* mem = owner->characterAlloc.Alloc();
        if (!mem) return;
        copy = new (mem) SCharacter();
        copy->sound.Init();
        copy->player = owner;
        copy->tag = o->character->tag;
        copy->type = o->character->type;
        copy->tagCode = o->character->tagCode;
        copy->bounds = o->character->bounds;
        copy->data = source->data;
        info.characterEntry = copy;
        info.flags |= kVYPlaceMovieCopy;
    }
    CopyTransform(o, &info);
    if (name) {
        info.name = name;
        info.flags |= kVYPlaceName;
    }
    info.clipDepth = o->clipDepth;
    if (info.clipDepth) info.flags |= kVYPlaceClipDepth;
    if (o->clipActions) {
        info.clipActions = o->clipActions;
        info.clipActionsEnd = o->clipActionsEnd;
        info.flags |= kVYPlaceClipActions;
    }
    // Only now, with everything taken from o, is the depth cleared: the source may itself be
    // sitting there.
    player->DisplayRemove(rootObject, depth);
    SObject* placed = player->DisplayPlace(rootObject, info);
    if (copy) {
        // The copied entry has exactly one owner: the placed object if the display really used it,
        // otherwise this method, which frees it.
        if (placed && placed->character == copy) {
            placed->ownsCharacter = 1;
        } else {
            FreeObjectCharacter(copy);
        }
    }
}

// Without replace the object is just removed. With it, an empty sprite takes over its depth,
// transform, ratio, clip actions and name. An object without a parent is left alone.
void ScriptThread::RemoveSprite(ScriptThread* sprite, int replace) {
    if (!player || !sprite || !sprite->rootObject) return;
    SObject* o = sprite->rootObject;
    SObject* parent = o->parent;
    if (!parent) return;
    if (!replace) {
        player->DisplayRemove(parent, o->depth);
        return;
    }
    if (!movie) return;
    void* mem = movie->characterAlloc.Alloc();
    if (!mem) return;
    SCharacter* empty = new (mem) SCharacter();
    empty->sound.Init();
    empty->tag = kVYEmptySpriteId;
    empty->type = kVYCharKindSprite;
    empty->tagCode = 0;
    empty->player = movie;
    empty->data = data;
    empty->dataEnd = data;
    empty->spriteFrameCount = 0;
    empty->spriteLength = 0;
    if (o->character) empty->bounds = o->character->bounds;
    FlashPlaceInfo info;
    info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    info.depth = o->depth;
    info.character = kVYEmptySpriteId;
    info.characterType = kVYCharKindSprite;
    info.characterEntry = empty;
    CopyTransform(o, &info);
    info.scripted = o->scripted;
    info.ratio = o->ratio;
    if (o->ratio) info.flags |= kVYPlaceRatio;
    if (o->clipActions) {
        info.clipActions = o->clipActions;
        info.clipActionsEnd = o->clipActionsEnd;
        info.flags |= kVYPlaceClipActions;
    }
    char* name = nullptr;
    if (o->name) {
        // The name is copied because the old object is removed before the new one is placed. A
        // failed copy returns while the old sprite is still in place.
        name = CreateStr(o->name);
        if (!name) {
            FreeObjectCharacter(empty);
            return;
        }
        info.name = name;
        info.flags |= kVYPlaceName;
    }
    player->DisplayRemove(parent, info.depth);  // o and sprite are gone after this
    SObject* placed = player->DisplayPlace(parent, info);
    if (placed && placed->character == empty) {
        placed->ownsCharacter = 1;
    } else {
        FreeObjectCharacter(empty);
    }
    FreeStr(name);
}

void ScriptThread::InitGeometry(SObject* object) {
    if (!object || object != rootObject) return;
    const MATRIX& m = object->matrix;
    const SPOINT x{m.a, m.b};
    const SPOINT y{m.c, m.d};
    // A length of 1.0 in 16.16 is 100 percent, so an x axis of (2.0, 0) gives an xScale of 200.
    xScale = Saturate32(static_cast<double>(PointLength(&x)) * 100) / 65536.0;
    yScale = Saturate32(static_cast<double>(PointLength(&y)) * 100) / 65536.0;
    xAxisAngle = _FPATan2(m.b, m.a, 16, 16);
    // c is negated to match BuildMatrix, which stores minus the sine there; an unskewed object
    // then has the same angle for both axes.
    yAxisAngle = _FPATan2(-m.c, m.d, 16, 16);
    rotation = xAxisAngle / 65536.0;
}

void ScriptThread::SetGeometryProperty(int property, double value) {
    SObject* o = rootObject;
    if (!o) return;
    // Rotating does not update the two stored angles, so the skew survives repeated changes. Axes
    // at 30 and 45 degrees give 15, and a rotation set to 90 puts the y axis at 105.
    const int32_t k = static_cast<int32_t>(int64_t{yAxisAngle} - xAxisAngle);
    switch (property) {
        case kVYPropXScale:
            xScale = value;
            break;
        case kVYPropYScale:
            yScale = value;
            break;
        case kVYPropRotation:
            rotation = value;
            break;
        case kVYPropWidth:
        case kVYPropHeight: {
            if (!player) return;
            SRECT box;
            player->BoundingBox(o, &box);
            const double w1 = PixelWidth(box);
            const double h1 = PixelHeight(box);
            // The matrix is set for a moment to 100 percent at the current rotation and skew, to
            // measure the unscaled box. The final BuildMatrix below replaces it.
            BuildMatrix(&o->matrix, 0x10000, 0x10000, Saturate32(rotation * 65536), k);
            player->BoundingBox(o, &box);
            const double w0 = PixelWidth(box);
            const double h0 = PixelHeight(box);
            // An unscaled size of 0 leaves its scale as it was.
            const double wanted = property == kVYPropWidth ? value : w1;
            const double hWanted = property == kVYPropHeight ? value : h1;
            // With an unscaled width of 50 pixels, a wanted 100 gives 200 percent. Both scales are
            // worked out again, the untouched side from the size measured before the change.
            if (w0 != 0) xScale = wanted / w0 * 100;
            if (h0 != 0) yScale = hWanted / h0 * 100;
            break;
        }
        default:
            return;
    }
    // Percent becomes 16.16: 150 turns into 98,304. Values too large for that saturate.
    BuildMatrix(&o->matrix, Saturate32(xScale / 100 * 65536), Saturate32(yScale / 100 * 65536),
                Saturate32(rotation * 65536), k);
}

}  // namespace flash
