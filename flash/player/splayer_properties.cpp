// The 22 properties of a movie clip (numeric and atom-level access), the conversions between an
// object's local coordinates and the stage's, and the sprite operations scripts call on a clip.
//
// Every conversion of a property value to an integer saturates to 32 bits first: a script may set
// _x to 1e300 or _alpha to -1e20.
#include <cmath>
#include <cstdint>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/geom/fixed.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

// These values double as positions in kPropertyNames, because InitPropertyNames registers each
// name with its array index. A new property must go in the same place in both, before
// kVYPropCount, which also bounds the index check in GetPropertyAtom.
enum : int {
    kVYPropX = 0,
    kVYPropY = 1,
    kVYPropXScale = 2,
    kVYPropYScale = 3,
    kVYPropCurrentFrame = 4,
    kVYPropTotalFrames = 5,
    kVYPropAlpha = 6,
    kVYPropVisible = 7,
    kVYPropWidth = 8,
    kVYPropHeight = 9,
    kVYPropRotation = 10,
    kVYPropTarget = 11,
    kVYPropFramesLoaded = 12,
    kVYPropName = 13,
    kVYPropDropTarget = 14,
    kVYPropURL = 15,
    kVYPropHighQuality = 16,
    kVYPropFocusRect = 17,
    kVYPropSoundBufTime = 18,
    kVYPropQuality = 19,
    kVYPropXMouse = 20,
    kVYPropYMouse = 21,
    kVYPropCount = 22,
};

// Compatibility forms rewrite the matrix only past this many 1/65536 units.
constexpr int32_t kVYMatrixTolerance = 16;

// Stored without the leading underscore, which GetPropertyFromName strips before its lookup.
constexpr const char* kPropertyNames[kVYPropCount] = {
    "x",      "y",    "xscale",     "yscale",   "currentframe", "totalframes",  "alpha",   "visible",
    "width",  "height", "rotation", "target",   "framesloaded", "name",         "droptarget", "url",
    "highquality", "focusrect", "soundbuftime", "quality", "xmouse", "ymouse",
};

// Multiply degrees by this to get radians; divide radians by it to get degrees.
constexpr double kRadians = 3.14159265358979323846 / 180;

// The range tests come before the cast because converting an out-of-range double to int32_t is
// undefined. NaN becomes 0, and fractions are cut toward zero, so 51.2 gives 51 and -51.2 gives
// -51.
int32_t Saturate32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The leading 1.0 moves the products into double: a matrix entry of 0x10000 squared is already
// 2^32, too big for 32 bits. The length comes out in 1/65536 units.
double ColumnLength(int32_t x, int32_t y) { return std::sqrt(double{1.0} * x * x + double{1.0} * y * y); }

// Subtracts in 64 bits so that entries at opposite ends of the 32-bit range do not overflow. A
// difference of 16 still counts as equal; 17 does not.
bool Differs(int32_t a, int32_t b) { return std::llabs(int64_t{a} - b) > kVYMatrixTolerance; }

// An object counts as inside itself, and a null object is inside nothing. The step limit ends the
// walk even if the parent links form a loop.
bool Inside(const SObject* o, const SObject* ancestor) {
    for (int i = 0; o && i < (1 << 20); ++i, o = o->parent) {
        if (o == ancestor) return true;
    }
    return false;
}

// Builds the local-to-stage matrix by appending each ancestor's matrix to the object's own. The
// walk stops at the object without a parent, whose matrix is left out, so a null or parentless
// object yields identity.
void Product(SObject* o, MATRIX* m) {
    MatrixIdentity(m);
    for (int i = 0; o && o->parent && i < (1 << 20); ++i, o = o->parent) MatrixConcat(m, &o->matrix, m);
}

}  // namespace

void SPlayer::InitPropertyNames() {
    // The names are the program's own strings: the table does not own them.
    for (int i = 0; i < kVYPropCount; ++i) {
        // The index itself is packed into the pointer value, so "x" is stored as a null pointer. A
        // lookup therefore has to test LookupItem's return value, not the pointer it delivers.
        propertyNames.InsertItem(const_cast<char*>(kPropertyNames[i]),
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
    }
}

// "_x" is looked up as "x" and gives 0. A null name, a missing underscore or an unknown name gives
// -1, which the getter rejects as out of range and the setters ignore.
int SPlayer::GetPropertyFromName(const char* name) {
    if (!name || name[0] != '_') return -1;
    void* index = nullptr;
    if (!propertyNames.LookupItem(const_cast<char*>(name + 1), &index)) return -1;
    return static_cast<int>(reinterpret_cast<uintptr_t>(index));
}

// Returns 1 when result holds the value and 0 on failure. A null thread leaves result untouched,
// while a bad index resets it.
int SPlayer::GetPropertyAtom(ScriptThread* thread, int index, ScriptAtom& result) {
    if (!thread) return 0;
    if (index < 0 || index >= kVYPropCount) {
        result.Reset();
        return 0;
    }
    SObject* o = thread->rootObject;
    // A thread without an object reads as if it had an unscaled, unrotated matrix at the origin,
    // so its position is 0.
    const MATRIX m = o ? o->matrix : MATRIX{0x10000, 0, 0, 0x10000, 0, 0};
    const bool compat = Compat();
    switch (index) {
        case kVYPropX:
            result.SetNumber(m.tx / 20.0);
            break;
        case kVYPropY:
            result.SetNumber(m.ty / 20.0);
            break;
        case kVYPropXScale:
            // In compatibility mode the scale is measured from the matrix column: a = 0x8000 and b
            // = 0 give 32768 / 65536 * 100 = 50. Otherwise the percentage kept on the thread is
            // returned, free of matrix rounding.
            result.SetNumber(compat ? ColumnLength(m.a, m.b) / 65536 * 100 : thread->xScale);
            break;
        case kVYPropYScale:
            result.SetNumber(compat ? ColumnLength(m.c, m.d) / 65536 * 100 : thread->yScale);
            break;
        case kVYPropCurrentFrame:
            // The thread counts frames from 0, scripts from 1.
            result.SetNumber(double{1.0} * thread->currentFrame + 1);
            break;
        case kVYPropTotalFrames:
            result.SetNumber(thread->frameCount);
            break;
        case kVYPropAlpha:
            // A multiplier of 256 is 100 percent. Since the setter truncates, a script that writes
            // 33 stores 84 and reads back 32.8125.
            result.SetNumber(o ? o->cxform.alphaMul * 100.0 / 256 : 100);
            break;
        case kVYPropVisible:
            result.SetBoolean(o ? (o->visible != 0) : 1);
            break;
        case kVYPropWidth:
        case kVYPropHeight: {
            SRECT r;
            RectSetEmpty(&r);
            if (o) BoundingBox(o, &r);
            double v = 0;
            if (!RectIsEmpty(&r)) {
                // The edges are subtracted in double so that a very wide rectangle cannot
                // overflow, then divided by 20 units per pixel. An empty rectangle reports 0.
                v = index == kVYPropWidth ? (double{1.0} * r.xmax - r.xmin) / 20 : (double{1.0} * r.ymax - r.ymin) / 20;
            }
            result.SetNumber(v);
            break;
        }
        case kVYPropRotation:
            if (compat) {
                result.SetNumber(std::atan2(double{1.0} * m.b, double{1.0} * m.a) / kRadians);
            } else {
                // Brings the stored angle into -180 to 180: 270 reads as -90 and -270 as 90, while
                // 180 stays as it is.
                double r = std::fmod(thread->rotation, 360);
                if (r > 180) r -= 360;
                if (r < -180) r += 360;
                result.SetNumber(r);
            }
            break;
        case kVYPropTarget: {
            char* path = GetTargetPath(thread, '/');
            // Without a path the whole read fails, and GetPropertyStr then returns null.
            if (!path) return 0;
            result.SetString(path, 0);
            break;
        }
        case kVYPropFramesLoaded:
            // Only a thread that is its own movie reports loading progress, clamped to 0 through
            // frameCount: 12 loaded of 10 reads as 10. Other clips report their full frame count.
            if (thread->movie && thread->movie == thread) {
                const int32_t loaded = thread->movie->framesLoaded;
                result.SetNumber(loaded < thread->frameCount ? (loaded < 0 ? 0 : loaded) : thread->frameCount);
            } else {
                result.SetNumber(thread->frameCount);
            }
            break;
        case kVYPropName:
            result.SetString(const_cast<char*>(o && o->name ? o->name : ""), 1);
            break;
        case kVYPropDropTarget:
            result.SetString(const_cast<char*>(o && o->dropTarget ? o->dropTarget : ""), 1);
            break;
        case kVYPropURL: {
            const char* url = nullptr;
            // An object whose character carries its own player, as OpenSprite sets up for a loaded
            // movie, reports that player's URL. The thread's movie is the fallback, then an empty
            // string.
            if (o && o->character && o->character->player) url = o->character->player->url;
            if (!url && thread->movie) url = thread->movie->url;
            result.SetString(const_cast<char*>(url ? url : ""), 1);
            break;
        }
        case kVYPropHighQuality:
            result.SetNumber(quality == 2 ? (bestQuality ? 2 : 1) : 0);
            break;
        case kVYPropFocusRect:
            result.SetNumber(focusRectEnabled ? 1 : 0);
            break;
        case kVYPropSoundBufTime:
            result.SetNumber(soundBufferTime);
            break;
        case kVYPropQuality:
            result.SetString(const_cast<char*>(GetQualityStr()), 1);
            break;
        case kVYPropXMouse:
        case kVYPropYMouse: {
            // Works on a copy because GlobalToLocalPt rewrites the point in place, and the
            // player's mouse position must stay in stage coordinates.
            SPOINT p = mouse;
            if (o) GlobalToLocalPt(o, &p, 0);
            result.SetNumber((index == kVYPropXMouse ? p.x : p.y) / 20.0);
            break;
        }
        default:
            result.Reset();
            return 0;
    }
    return 1;
}

// NaN is dropped here, so the cases below need not handle it. For position and alpha, modified is
// set only when the stored value changes, but scripted is set even for an equal value.
void SPlayer::SetProperty(ScriptThread* thread, int index, double value) {
    if (!thread || std::isnan(value)) return;
    SObject* o = thread->rootObject;
    const bool compat = Compat();
    switch (index) {
        case kVYPropX:
        case kVYPropY: {
            if (!o) return;
            int32_t& field = index == kVYPropX ? o->matrix.tx : o->matrix.ty;
            // Positions are held in twentieths of a pixel and truncated: 10.37 becomes 207 and
            // reads back as 10.35.
            const int32_t v = Saturate32(value * 20);
            if (v != field) {
                field = v;
                o->modified = 1;
            }
            o->scripted = 1;
            return;
        }
        case kVYPropXScale:
        case kVYPropYScale: {
            if (!o) return;
            if (compat) {
                MATRIX& m = o->matrix;
                const bool x = index == kVYPropXScale;
                // The percentage becomes a column length, 50 giving 32768, and the column is then
                // rebuilt at its present angle so that scaling keeps the rotation. A negative
                // percentage points the column the opposite way.
                const int32_t length = Saturate32(value / 100 * 65536);
                const double present = x ? ColumnLength(m.a, m.b) : ColumnLength(m.c, m.d);
                if (std::fabs(length - present) > double{kVYMatrixTolerance}) {
                    if (x) {
                        const double t = std::atan2(double{1.0} * m.b, double{1.0} * m.a);
                        m.a = Saturate32(length * std::cos(t));
                        m.b = Saturate32(length * std::sin(t));
                    } else {
                        // A y column turned by t is (-sin t, cos t) times its length, hence the
                        // negated c here and below. With c = -65536 and d = 0, t is 90 degrees,
                        // and a scale of 50 leaves c = -32768, d = 0.
                        const double t = std::atan2(-1.0 * m.c, double{1.0} * m.d);
                        m.c = Saturate32(-length * std::sin(t));
                        m.d = Saturate32(length * std::cos(t));
                    }
                }
            } else {
                thread->SetGeometryProperty(index, value);
            }
            o->modified = 1;
            o->scripted = 1;
            return;
        }
        case kVYPropAlpha: {
            if (!o) return;
            // Saturated to 32 bits, then its low 16 bits.
            const int16_t v = static_cast<int16_t>(static_cast<uint32_t>(Saturate32(value * 2.56)) & 0xFFFF);
            if (v != o->cxform.alphaMul) {
                o->cxform.alphaMul = v;
                // The flags must follow the new multiplier, because OpenSprite carries a color
                // transform over only when they are nonzero.
                o->cxform.CalcFlags();
                o->modified = 1;
            }
            o->scripted = 1;
            return;
        }
        case kVYPropVisible: {
            if (!o) return;
            const int v = value != 0 ? 1 : 0;
            // Runs only on the change from visible to hidden. Inside accepts the object itself and
            // its descendants, so hiding a parent clip also clears focus held deep within it.
            if (o->visible && !v) {
                // The focus goes with it; a button's focus rectangle is dropped.
                if (focusedEdit && Inside(focusedEdit, o)) focusedEdit = nullptr;
                if (focus.object && Inside(focus.object, o)) {
                    if (focus.object->charType == kVYCharButton) {
                        // The rectangle must be invalidated before it is emptied, or the area to
                        // repaint would be lost.
                        if (display) display->InvalidateRect(&focusRect);
                        RectSetEmpty(&focusRect);
                    }
                    focus.object = nullptr;
                }
            }
            o->visible = v;
            o->modified = 1;
            return;
        }
        case kVYPropWidth:
        case kVYPropHeight:
            // Negative sizes are ignored without touching the object or its flags.
            if (!o || value < 0) return;
            thread->SetGeometryProperty(index, value);
            o->modified = 1;
            o->scripted = 1;
            return;
        case kVYPropRotation: {
            if (!o) return;
            if (compat) {
                MATRIX& m = o->matrix;
                // Keeps both column lengths and the angle between the columns, and turns the pair
                // together. Setting 90 on an identity matrix has skew 90, so the y column lands at
                // 180 degrees: a = 0, b = 65536, c = -65536, d = 0.
                const double xl = ColumnLength(m.a, m.b);
                const double yl = ColumnLength(m.c, m.d);
                const double skew = std::atan2(double{1.0} * m.d, double{1.0} * m.c) -
                                    std::atan2(double{1.0} * m.b, double{1.0} * m.a);
                const double t = std::fmod(value, 360) * kRadians;
                const MATRIX n{Saturate32(xl * std::cos(t)), Saturate32(xl * std::sin(t)), Saturate32(yl * std::cos(t + skew)),
                               Saturate32(yl * std::sin(t + skew)), m.tx, m.ty};
                // Setting the same angle again leaves the matrix alone, so truncation errors do
                // not pile up. Very small turns are dropped too: 0.01 degrees on an unrotated clip
                // changes b by just 11 units.
                if (Differs(n.a, m.a) || Differs(n.b, m.b) || Differs(n.c, m.c) || Differs(n.d, m.d)) m = n;
            } else {
                thread->SetGeometryProperty(index, value);
            }
            o->modified = 1;
            o->scripted = 1;
            return;
        }
        case kVYPropHighQuality:
            autoQuality = 0;
            // 0 stores quality 0; 1 stores quality 2 without bestQuality; 2 stores quality 2 with
            // it. GetPropertyAtom maps these back to 0, 1 and 2.
            quality = value != 0 ? 2 : 0;
            bestQuality = value > 1.5 ? 1 : 0;
            SetCamera(2);
            CheckUpdate();
            return;
        case kVYPropFocusRect:
            focusRectEnabled = value != 0 ? 1 : 0;
            return;
        case kVYPropSoundBufTime:
            soundBufferTime = Saturate32(value);
            return;
        default:
            return;  // read-only, or set through SetPropertyAtom
    }
}

// Name and quality take strings, and three properties are refused outright. The rest are converted
// to a number for SetProperty, which ignores those it has no case for, such as the frame counts
// and the mouse position.
void SPlayer::SetPropertyAtom(ScriptThread* thread, int index, ScriptAtom& value) {
    if (!thread) return;
    switch (index) {
        case kVYPropTarget:
        case kVYPropDropTarget:
        case kVYPropURL:
            return;
        case kVYPropName: {
            char* s = ToString(value);
            // Contexts along the whole enclosing chain drop this thread as their target, even when
            // the rename then stops for lack of a string or an object.
            for (ActionContext* c = actionContext; c; c = c->enclosing) {
                if (c->targetThread == thread) c->targetThread = nullptr;
            }
            SObject* o = thread->rootObject;
            if (!s) return;
            if (!o) {
                FreeStr(s);
                return;
            }
            // The object takes ownership of s here, which is why this path does not free it while
            // the path without an object does.
            FreeStr(o->name);
            o->name = s;
            // The steps from here on run after the new name is stored, so they see it rather than
            // the freed one.
            FreeTargetCache(o);
            RenameTextFields(o);
            if (o->charType == kVYCharEditText && o->editText) o->editText->SetVarName();
            return;
        }
        case kVYPropQuality: {
            char* s = ToString(value);
            SetQualityStr(s);
            FreeStr(s);
            return;
        }
        default: {
            const double n = ToNumber(value, 1);
            if (std::isnan(n)) return;
            SetProperty(thread, index, n);
            return;
        }
    }
}

void SPlayer::SetPropertyStr(ScriptThread* thread, int index, const char* value) {
    ScriptAtom v;
    v.SetString(const_cast<char*>(value), 1);
    SetPropertyAtom(thread, index, v);
}

// Returns null when the read fails. Otherwise the string comes from ToString, whose results are
// released with FreeStr, so the caller has to free it.
char* SPlayer::GetPropertyStr(ScriptThread* thread, int index) {
    ScriptAtom v;
    if (!GetPropertyAtom(thread, index, v)) return nullptr;
    return ToString(v);
}

// ---- Coordinates ----

void SPlayer::LocalToGlobalPt(SObject* o, SPOINT* p, int withCamera) {
    if (!p) return;
    MATRIX m;
    Product(o, &m);
    // The camera goes on last, after the object and its ancestors, because it acts on stage
    // coordinates.
    if (withCamera) {
        MATRIX camera;
        CameraMatrix(&camera);
        MatrixConcat(&m, &camera, &m);
    }
    MatrixTransformPoint(&m, p, p);
}

// Inverts the same product that LocalToGlobalPt applies, so a round trip needs the same withCamera
// in both calls. For an object merely shifted by tx = 200, stage x 300 becomes local x 100.
void SPlayer::GlobalToLocalPt(SObject* o, SPOINT* p, int withCamera) {
    if (!p) return;
    MATRIX m;
    Product(o, &m);
    if (withCamera) {
        MATRIX camera;
        CameraMatrix(&camera);
        MatrixConcat(&m, &camera, &m);
    }
    MATRIX inverse;
    MatrixInvert(&m, &inverse);
    MatrixTransformPoint(&inverse, p, p);
}

void SPlayer::LocalToGlobalBoundingBox(SObject* o, SRECT* r, int withCamera) {
    if (!r) return;
    // Emptied first, so a null object gives an empty rectangle instead of leftover values.
    RectSetEmpty(r);
    if (!o) return;
    MATRIX m;
    Product(o, &m);
    if (withCamera) {
        MATRIX camera;
        CameraMatrix(&camera);
        MatrixConcat(&m, &camera, &m);
    }
    // BoundingBox takes no matrix argument, so the object's own matrix is swapped for the full
    // product during the call. The product already includes the original, which must be put back
    // afterwards.
    const MATRIX saved = o->matrix;
    o->matrix = m;
    BoundingBox(o, r);
    o->matrix = saved;
}

// ---- Sprite operations ----

void SPlayer::CloneSprite(ScriptThread* target, const char* name, int depth) {
    if (!target || !target->rootObject) return;
    SObject* parent = target->rootObject->parent;
    // The parent's thread does the cloning, so a clip directly under the display root, or under a
    // parent without a thread, is left uncloned.
    if (!parent || parent == &displayRoot || !parent->thread) return;
    parent->thread->CloneSprite(target, name, depth);
}

void SPlayer::RemoveSprite(ScriptThread* target, int replace) {
    if (!target || !target->rootObject) return;
    SObject* parent = target->rootObject->parent;
    if (!parent) return;
    // Children of the display root are whole layers and are removed by layer number, where replace
    // plays no part. Other clips are removed by their parent's thread.
    if (parent == &displayRoot) {
        ClearLayer(target->layerDepth);
        return;
    }
    if (parent->thread) parent->thread->RemoveSprite(target, replace);
}

// Layer 0 clears the entire script through ClearScript. For other numbers the first thread with
// that layer is removed, and an unknown layer does nothing.
void SPlayer::ClearLayer(int layer) {
    if (layer == 0) {
        ClearScript();
        return;
    }
    // Walks the links rather than the threads, so unlinking the first layer works the same way as
    // unlinking a later one.
    for (ScriptThread** link = &layers; *link; link = &(*link)->nextLayer) {
        ScriptThread* t = *link;
        if (t->layerDepth != layer) continue;
        *link = t->nextLayer;
        t->nextLayer = nullptr;
        if (SObject* root = t->rootObject) {
            // Both pointers are cut before DisplayRemove, so the removal cannot reach the thread
            // through its object and the delete below remains the one that frees it.
            root->thread = nullptr;
            t->rootObject = nullptr;
            DisplayRemove(root->parent, root->depth);
        }
        delete t;
        return;
    }
}

// Replaces the target with a new, empty movie at the same depth, keeping its placement, and
// returns that movie. Early failures return null with the old sprite intact; if placing fails, the
// old sprite is already gone.
ScriptPlayer* SPlayer::OpenSprite(ScriptThread* target) {
    if (!target || !target->rootObject) return nullptr;
    SObject* o = target->rootObject;
    // A placeholder's depth is the bitwise complement of its owner's: -6 stands for depth 5.
    const bool placeholder = o->depth < 0;
    if (placeholder) {
        // A loaded movie's placeholder: the sprite that owns that depth is taken instead.
        SObject* owner = o->parent ? ChildAt(o->parent, ~o->depth) : nullptr;
        if (!owner || !owner->thread) return nullptr;
        o = owner;
        target = owner->thread;
    }
    SObject* parent = o->parent;
    if (!parent || parent == &displayRoot) return nullptr;
    const int32_t layer = target->layerDepth;  // target goes with the removal below
    ScriptPlayer* movie = EngineNew<ScriptPlayer>(this, layer);
    if (!movie) return nullptr;
    if (!movie->object) {
        delete movie;
        return nullptr;
    }
    // The entry comes from the new movie's own allocator, which ties its lifetime to that movie.
    void* mem = movie->characterAlloc.Alloc();
    if (!mem) {
        delete movie;
        return nullptr;
    }
    SCharacter* ch = new (mem) SCharacter();
    ch->sound.Init();
    ch->player = movie;
    ch->type = kVYCharKindLoadedMovie;
    ch->tag = kVYLoadedMovieId;
    if (o->character) ch->bounds = o->character->bounds;
    FlashPlaceInfo info;
    info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    info.depth = o->depth;
    info.character = kVYLoadedMovieId;
    info.characterType = kVYCharLoadedMovie;
    info.characterEntry = ch;
    info.matrix = o->matrix;
    if (o->cxform.flags) {
        info.cxform = o->cxform;
        info.identityColorTransform = 0;
        info.flags |= kVYPlaceColorTransform;
    }
    info.ratio = o->ratio;
    if (o->ratio) info.flags |= kVYPlaceRatio;
    char* name = nullptr;
    if (o->name) {
        // A copy is needed because the old object's name goes away with the object, before
        // DisplayPlace reads info.
        name = CreateStr(o->name);
        info.name = name;
        info.flags |= kVYPlaceName;
    }
    if (o->clipDepth) {
        info.clipDepth = o->clipDepth;
        info.flags |= kVYPlaceClipDepth;
    }
    if (target->behaviors.first && target->behaviors.first->data) {
        info.clipActions = target->behaviors.first->data;
        info.clipActionsEnd = target->behaviors.first->end;
        info.flags |= kVYPlaceClipActions;
    }
    // The old sprite goes (and target with it): its unload handlers first, unless the target was
    // a placeholder.
    const int savedForce = display ? display->forceRemove : 0;
    if (display && placeholder) display->forceRemove = 1;
    // Frees the depth for the new object. Neither o nor target may be used after this, so
    // everything needed from them has already been gathered in info and layer.
    DisplayRemove(parent, info.depth);
    if (display) display->forceRemove = savedForce;
    SObject* placed = DisplayPlace(parent, info);
    FreeStr(name);
    if (!placed) {
        // The entry goes back before the movie is deleted, since the allocator belongs to the
        // movie.
        movie->characterAlloc.Free(ch);
        delete movie;
        return nullptr;
    }
    // The new movie is the placed object's timeline; the entry lives as long as the movie.
    if (placed->thread != movie) {
        // Placing may have given the object another thread, which is deleted in favor of movie.
        // The test above keeps movie itself from being deleted if it is already attached.
        delete placed->thread;
        placed->thread = movie;
    }
    movie->rootObject = placed;
    movie->layerDepth = layer;
    return movie;
}

}  // namespace flash
