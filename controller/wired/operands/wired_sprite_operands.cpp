// Sprite operands: a sprite's drawn bounds and corners (the image through its registration point
// and the sprite's matrix), its properties, IDs, indexes, images, name and hit testing, and the
// sprite track's action variables, through the sprite media handler.
#include <algorithm>
#include <string>

#include "controller/wired/operands/wired_operands.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace wired_operands {

namespace {

// Answers numeric operand codes about a sprite track by querying its media handler. SpriteOperand
// resolves the track, checks that its media is of type 'sprt', finds a sprite ID for the codes
// that need one, and then switches on the code. Bounds and corners share DrawnCorners, which
// returns four 16.16 points, while the other cases query the handler directly. Numbers go to
// *value as floats, and text goes to *text through GiveText. No state is kept here between calls,
// so each operand reads the handler afresh.
constexpr SInt32 kPropertyMatrix = 1;
constexpr SInt32 kPropertyImageDescription = 2;
constexpr SInt32 kPropertyVisible = 4;
constexpr SInt32 kPropertyLayer = 5;
constexpr SInt32 kPropertyHitTestable = 9;
constexpr SInt32 kPropertyImageIndex = 100;
constexpr SInt32 kImageRegistrationPoint = 1000;
// Passed where a sprite ID is expected, so that operand 3106 can ask for a property of the track
// as a whole.
constexpr SInt32 kTrackItself = static_cast<SInt32>(FourCC("Trck"));
constexpr SInt32 kTrackHitTestMode = 108;

// The sprite an operand names in the track, or the event's (the sender's when forwarded).
VYStatus OperandSprite(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame* frame, Track t,
                       SInt32* out) {
    bool byDefault = false;
    SInt32 id = resolveSpriteTarget(r, c, op, t, &byDefault);
    // The event's sprite replaces the result only when the operand named none itself and the event
    // carries a nonzero refCon; an explicitly named sprite stands.
    if (byDefault && frame->source.refCon) id = static_cast<SInt32>(frame->source.refCon);
    *out = id;
    // ID 0 means no sprite was found. It is still stored in *out, which the name operand relies on
    // when it carries on after this error.
    return id ? kErrNone : kErrParam;
}

// The four corners of the sprite's image as drawn, in 16.16 points; *none when it has no image.
VYStatus DrawnCorners(ComponentInstance h, SInt32 id, FixedPoint corners[4], bool* none) {
    *none = false;
    MatrixRecord matrix{};
    SInt16 image = 0;
    if (VYStatus err = SpriteMediaGetSpriteProperty(h, id, kPropertyMatrix, &matrix)) return err;
    if (VYStatus err = SpriteMediaGetSpriteProperty(h, id, kPropertyImageIndex, &image)) return err;
    FixedPoint registration{0, 0};
    if (VYStatus err = SpriteMediaGetIndImageProperty(h, image, kImageRegistrationPoint, &registration)) return err;
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, -registration.x, -registration.y);
    ConcatMatrix(&m, &matrix);  // the translation first, then the sprite's matrix
    Handle description = nullptr;
    // A missing or short image description is not an error: the caller gets none and kErrNone,
    // unlike the failed matrix and image reads above, which are returned. The 36 bytes cover the
    // two 16-bit fields at offsets 32 and 34, so a smaller handle would be read past its end.
    if (SpriteMediaGetSpriteProperty(h, id, kPropertyImageDescription, &description) != kErrNone || !description ||
        GetHandleSize(description) < 36) {
        *none = true;
        return kErrNone;
    }
    // The fields are big-endian, signed whole pixels. A width of 100 becomes 6553600 in 16.16.
    const Fixed w = Long2Fix(static_cast<SInt16>(LoadBE16(*description + 32)));
    const Fixed hgt = Long2Fix(static_cast<SInt16>(LoadBE16(*description + 34)));
    // Clockwise from the top left. The corner operands index this order, so it must not change.
    corners[0] = FixedPoint{0, 0};
    corners[1] = FixedPoint{w, 0};
    corners[2] = FixedPoint{w, hgt};
    corners[3] = FixedPoint{0, hgt};
    return TransformFixedPoints(&matrix, corners, 4);
}

}  // namespace

VYStatus SpriteOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, const WiredOperandFrame* frame,
                       float* value, SInt32 type, Handle* text) {
    Track t = nullptr;
    if (VYStatus err = OperandTrack(r, c, op, frame, &t)) return err;
    Media media = GetTrackMedia(t);
    OSType subType = 0;
    // Without media, subType stays 0 and the check below rejects the track.
    if (media) GetMediaHandlerDescription(media, &subType, nullptr, nullptr);
    ComponentInstance h = media ? GetMediaHandler(media) : nullptr;
    if (subType != FourCC("sprt") || !h) return kErrMediaTypesDontMatch;
    // The codes left out concern the whole track, its variables or its images, and must work even
    // when no sprite can be found.
    const bool needsSprite = (code >= 3072 && code <= 3078) || (code >= 3082 && code <= 3093) || code == 3095 ||
                             code == 3105;
    SInt32 id = 0;
    if (needsSprite) {
        const VYStatus err = OperandSprite(r, c, op, frame, t, &id);
        // Only the name operand goes on without a sprite, with ID 0; what the handler returns for
        // that ID then decides the result.
        if (err && code != 3095) return err;
    }
    switch (code) {
        case 3072: case 3073: case 3074: case 3075:
        case 3084: case 3085: case 3086: case 3087: case 3088: case 3089: case 3090: case 3091: {
            FixedPoint p[4];
            bool none = false;
            if (VYStatus err = DrawnCorners(h, id, p, &none)) return err;
            // Success without an image leaves *value as the caller set it.
            if (none) return kErrNone;
            if (code >= 3084) {
                // Codes run in x, y pairs per corner. For 3089 the difference is 5: 5 / 2 picks
                // corner 2, bottom right, and the odd remainder picks y.
                const FixedPoint& q = p[(code - 3084) / 2];
                *value = static_cast<float>(Fix2X((code - 3084) % 2 ? q.y : q.x));
                return kErrNone;
            }
            // The matrix may rotate or flip the image, so any corner can be the extreme one; all
            // four are compared instead of trusting corners 0 and 2.
            Fixed left = p[0].x, top = p[0].y, right = p[0].x, bottom = p[0].y;
            for (const FixedPoint& q : p) {
                left = std::min(left, q.x);
                top = std::min(top, q.y);
                right = std::max(right, q.x);
                bottom = std::max(bottom, q.y);
            }
            // In code order from 3072, so 3074 gives index 2, the right side.
            const Fixed sides[4] = {left, top, right, bottom};
            *value = static_cast<float>(Fix2X(sides[code - 3072]));
            return kErrNone;
        }
        case 3076: {
            SInt16 image = 0;
            if (VYStatus err = SpriteMediaGetSpriteProperty(h, id, kPropertyImageIndex, &image)) return err;
            *value = image;
            return kErrNone;
        }
        case 3077:
        case 3078:
        case 3105: {
            SInt32 v = 0;  // the handler writes up to 32 bits
            // The visible and hit-testable flags become 0 or 1. The layer is cut to its low 16
            // bits to regain its sign: 0x0000FFFF gives -1, not 65535.
            const SInt32 property = code == 3077 ? kPropertyVisible : code == 3078 ? kPropertyLayer : kPropertyHitTestable;
            if (VYStatus err = SpriteMediaGetSpriteProperty(h, id, property, &v)) return err;
            *value = code == 3078 ? static_cast<float>(static_cast<SInt16>(v)) : (v ? 1.0f : 0.0f);
            return kErrNone;
        }
        case 3079: {
            SInt32 variable = 0;
            if (VYStatus err = Long(r, c, op, 1, &variable)) return err;
            // The requested type decides between the string and the float form of the same
            // variable.
            if (type == kWiredTypeShortText || type == kWiredTypeText) {
                Handle s = nullptr;
                // An unreadable string variable yields empty text and no error.
                if (SpriteMediaGetActionVariableAsString(h, variable, &s) != kErrNone || !s) {
                    DisposeHandle(s);
                    return GiveText(std::string(), text);
                }
                std::string out(*s, static_cast<size_t>(GetHandleSize(s)));
                DisposeHandle(s);
                // Cuts at the first NUL. Without one, find gives npos, the largest size_t, and min
                // keeps the full length.
                out.resize(std::min(out.size(), out.find('\0')));
                return GiveText(out, text);
            }
            float v = 0.0f;
            // If the call writes nothing, the result is 0.
            SpriteMediaGetActionVariable(h, variable, &v);  // its status is not used
            *value = v;
            return kErrNone;
        }
        case 3080:
        case 3081: {
            SInt16 n = 0;
            const VYStatus err = code == 3080 ? SpriteMediaCountSprites(h, &n) : SpriteMediaCountImages(h, &n);
            if (err) return err;
            *value = n;
            return kErrNone;
        }
        // A float holds whole numbers exactly only up to 16777216, so larger IDs may be rounded.
        case 3082: *value = static_cast<float>(id); return kErrNone;
        case 3083: {
            SInt16 index = 0;
            if (VYStatus err = SpriteMediaSpriteIDToIndex(h, id, &index)) return err;
            *value = index;
            return kErrNone;
        }
        case 3092:
        case 3093: {
            SInt16 image = 0;
            if (VYStatus err = SpriteMediaGetSpriteProperty(h, id, kPropertyImageIndex, &image)) return err;
            FixedPoint p{0, 0};
            if (VYStatus err = SpriteMediaGetIndImageProperty(h, image, kImageRegistrationPoint, &p)) return err;
            *value = static_cast<float>(Fix2X(code == 3092 ? p.x : p.y));
            return kErrNone;
        }
        case 3094: {
            SInt16 x = 0, y = 0;
            if (VYStatus err = Short(r, c, op, 1, &x)) return err;
            if (VYStatus err = Short(r, c, op, 2, &y)) return err;
            // Point takes the vertical coordinate first, while the operand's parameters are x and
            // then y.
            Point p{y, x};
            MatrixRecord display{};
            GetTrackDisplayMatrix(t, &display);
            TransformPoints(&display, &p, 1);
            SInt32 hit = 0;
            if (VYStatus err = SpriteMediaHitTestAllSprites(h, 1, p, &hit)) return err;
            *value = static_cast<float>(hit);
            return kErrNone;
        }
        case 3095: {
            Str255 name{};
            if (VYStatus err = SpriteMediaGetSpriteName(h, id, name)) return err;
            // A Pascal string: byte 0 is the length and the characters follow it, without a
            // closing NUL.
            return GiveText(std::string(reinterpret_cast<const char*>(name + 1), name[0]), text);
        }
        case 3106: {
            SInt16 mode = 0;
            if (VYStatus err = SpriteMediaGetSpriteProperty(h, kTrackItself, kTrackHitTestMode, &mode)) return err;
            *value = mode;
            return kErrNone;
        }
        case 3107: {
            SInt16 index = 0;
            if (VYStatus err = Short(r, c, op, 1, &index)) return err;
            SInt32 imageID = 0;
            if (VYStatus err = SpriteMediaImageIndexToID(h, index, &imageID)) return err;
            *value = static_cast<float>(imageID);
            return kErrNone;
        }
        case 3108: {
            SInt32 imageID = 0;
            if (VYStatus err = Long(r, c, op, 1, &imageID)) return err;
            SInt16 index = 0;
            if (VYStatus err = SpriteMediaImageIDToIndex(h, imageID, &index)) return err;
            *value = index;
            return kErrNone;
        }
        default:
            return kErrNone;  // 3096-3104 are not defined
    }
}

}  // namespace wired_operands
