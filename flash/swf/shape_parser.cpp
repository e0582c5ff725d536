/*
 * Turns the style tables and shape records of SWF data into RColor objects and device-space
 * curves. A style reader runs first and fills the tables, then GetEdge is called once per record
 * until it returns the end code, and it calls GetStyles itself when a record brings new tables.
 * The current point, the three style indexes, the table counts and the index widths are member
 * state carried from record to record. The matrix, colour transform, raster, ratio and alpha
 * setting have to be in place before styles are read, because each colour is finished as soon as
 * its bytes are in.
 */
#include "flash/swf/shape_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "flash/core/engine_alloc.h"
#include "flash/geom/fixed.h"
#include "flash/geom/interpolate.h"
#include "flash/raster/raster.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

constexpr uint32_t kVYShapeColorPoolTag = 0x44444444;
// The style readers test the gradient bit first, then the bitmap bit; a type with neither bit is a
// solid colour.
constexpr int kVYGradientBit = 0x10;
constexpr int kVYBitmapBit = 0x40;
constexpr int kVYRampMax = 8;
// The least bytes a style can take: a fill (a solid colour, or a gradient's type, matrix and
// count), a line (width and colour).
constexpr int kVYFillMinBytes = 3;
constexpr int kVYLineMinBytes = 5;
constexpr int kVYMorphFillMinBytes = 5;
// Two 16-bit widths and two colours of four bytes each: 2 + 2 + 4 + 4 = 12.
constexpr int kVYMorphLineMinBytes = 12;

// True when the transform can lower alpha. A multiplier of 256 stands for 1, so 256 with an add of
// 0 or more leaves an opaque colour opaque.
bool HasAlphaEffect(const ColorTransform& cx) { return cx.alphaMul < 256 || cx.alphaAdd < 0; }

// x + d without signed overflow (hostile deltas wrap as the 32-bit fields would).
int32_t Add(int32_t x, int32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(d)); }

// A translation scaled up for the fills' extra fraction bits, saturated.
int32_t Scale(int32_t v, int64_t by) {
    // The factors used here are at most 65536, so the 64-bit product cannot overflow before it is
    // clamped.
    const int64_t r = int64_t{v} * by;
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}

// MatrixTransformPoint inlined for the record loop: the same rounded, saturated products and the
// saturated sums.
inline int32_t MulRounded16(int32_t a, int32_t b) {
    // Multiplies by a 16.16 factor; adding 0x8000 rounds to nearest, with halves going up. For a =
    // 0x18000 (1.5) and b = 3 the product is 294912, the sum 327680, and the result 5 for 4.5.
    const int64_t sum = int64_t{a} * b + 0x8000;
    // The result is sum >> 16, which fits 32 bits only if everything from bit 47 up is a copy of
    // the sign, that is 0 or -1. Other values saturate by the sign of the sum.
    const int64_t top = sum >> 47;
    if (top != 0 && top != -1) return sum >= 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(sum >> 16);
}

inline int32_t Saturated(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// (By value: a point stored as two halves and read back whole would wait for both stores.)
inline SPOINT TransformPoint(const MATRIX& m, const SPOINT& p) {
    // The sums are kept in 64 bits and clamped once at the end, so a large product and an opposite
    // translation can still cancel. The b and c terms are added only when non-zero, which saves
    // two multiplications for unrotated shapes.
    int64_t x = int64_t{MulRounded16(m.a, p.x)} + m.tx;
    int64_t y = int64_t{MulRounded16(m.d, p.y)} + m.ty;
    if (m.c) x += MulRounded16(m.c, p.y);
    if (m.b) y += MulRounded16(m.b, p.x);
    return SPOINT{Saturated(x), Saturated(y)};
}

}  // namespace

SShapeParser::SShapeParser(ScriptPlayer* p, unsigned char* d, long start, MATRIX* m, long end,
                           ChunkAllocBase* colorPool)
    : player(p), colorList(&ownColors), fillTable(fillTableStore), lineTable(lineTableStore) {
    // Capping the end first keeps the cast to int32_t below from cutting off a larger long. A
    // start beyond the end is pulled back to it, so such a reader simply reads zeros.
    if (end > kVYShapeOpenEnd) end = kVYShapeOpenEnd;
    if (start > end) start = end;
    Attach(d, static_cast<int32_t>(start), static_cast<int32_t>(end));
    if (m) matrix = *m;
    else MatrixIdentity(&matrix);
    colorTransform.Clear();
    // Slot 0 stands for no style in both tables, since style indexes count from 1.
    fillTableStore[0] = nullptr;
    lineTableStore[0] = {nullptr, 0};
    // The destructor gives the colours on ownColors back to colorAlloc, so a pool passed in has to
    // outlive the parser.
    if (colorPool) {
        colorAlloc = colorPool;
    } else {
        ownPool_.Init(sizeof(RColor), 64, 0, kVYShapeColorPoolTag);
        colorAlloc = &ownPool_;
    }
}

SShapeParser::~SShapeParser() {
    if (fillTable != fillTableStore) delete[] fillTable;
    if (lineTable != lineTableStore) delete[] lineTable;
    // Only the parser's own list is freed here; colours made while colorList pointed elsewhere
    // belong to that list. The next pointer and the cache are dealt with before Free because the
    // colour's memory is gone after it. ownPool_ is a member, so it is still alive while this loop
    // runs.
    while (RColor* c = ownColors) {
        ownColors = c->next;
        c->FreeCache();
        colorAlloc->Free(c);
    }
}

int32_t SShapeParser::GetCount(int minBytes) {
    int32_t n = GetByte();
    if (n == 255) n = GetByte() | GetByte() << 8;
    // The qualifier matters: plain position here is the shape's current point, not the byte
    // offset.
    const int64_t left = static_cast<int64_t>(tagEnd) - SParser::position;  // the read position
    // Limits the table size by the data that is really there. With 30 bytes left and 3 bytes a
    // style, a stored count of 200 becomes 10; with nothing left it becomes 0.
    const int64_t fit = left > 0 ? left / minBytes : 0;
    return n > fit ? static_cast<int32_t>(fit) : n;
}

// Drops the previous table and falls back to the inline store before allocating, so fillTable
// points at valid slots even when the allocation fails. Slot 0 takes one entry, so up to 255
// styles fit inline and 256 or more need a new array. Entries from 1 up are left unset for the
// caller to fill.
int SShapeParser::SetFillTable(int32_t count) {
    if (fillTable != fillTableStore) delete[] fillTable;
    fillTable = fillTableStore;
    if (count + 1 > 256) {
        RColor** t = EngineNewArray<RColor*>(static_cast<size_t>(count) + 1);
        if (!t) return 0;
        fillTable = t;
    }
    fillTable[0] = nullptr;
    return 1;
}

// Works as SetFillTable does, with the same 255-style limit for the inline store.
int SShapeParser::SetLineTable(int32_t count) {
    if (lineTable != lineTableStore) delete[] lineTable;
    lineTable = lineTableStore;
    if (count + 1 > 256) {
        SLineSlot* t = EngineNewArray<SLineSlot>(static_cast<size_t>(count) + 1);
        if (!t) return 0;
        lineTable = t;
    }
    lineTable[0] = {nullptr, 0};
    return 1;
}

// Takes a colour from the pool and puts it at the head of the list colorList points to, so the
// newest colour comes first. The order number is stored as given; the callers number fills before
// lines.
RColor* SShapeParser::NewColor(uint32_t order) {
    void* mem = colorAlloc->Alloc();
    if (!mem) return nullptr;
    // Pool memory is cleared before SetUp, and the style readers rely on this: they only ever set
    // transparent to 1.
    std::memset(mem, 0, sizeof(RColor));
    RColor* c = static_cast<RColor*>(mem);
    c->SetUp(raster);
    c->next = *colorList;
    *colorList = c;
    c->order = order;
    return c;
}

void SShapeParser::SetSolid(RColor* color, SRGB c) {
    if (colorTransform.flags) c = colorTransform.Apply(c);
    SetSolidColor(color, c);
}

// Starts as a solid red fill and becomes a bitmap fill only once a bitmap character is found under
// the id. With no player, an unknown id or a character of another kind it stays solid, and
// SetupColor then skips the matrix work.
void SShapeParser::SetBitmap(RColor* color, int type, uint16_t id, const MATRIX& m) {
    ++bitmapFills;
    color->rgb = MakeRGBI(255, 0, 0, 255);  // a missing bitmap fills opaque red
    color->colorType = kVYColorSolid;
    color->bm.bitmapMatrix = m;
    SCharacter* ch = player ? player->FindCharacter(id) : nullptr;
    if (!ch || ch->type != kVYCharKindBitmap) return;
    color->colorType = kVYColorBitmap;
    color->bm.fillType = static_cast<uint16_t>(type);
    color->bm.bitmap = &ch->bitmap;
    color->bm.colorTransform = colorTransform;
    // Has to come before SetupColor, which looks at the bitmap's pixel handle to decide whether
    // the fill can stay a bitmap.
    player->BuildBits(ch);
}

// Call it after nColors and the kept ramp entries are filled in. The ramp's own alpha is checked
// before the transform changes the colours; the transform's effect on alpha is then tested
// separately. Either one is enough to mark the fill transparent.
void SShapeParser::FinishGradient(RColor* color) {
    GradColorRamp& ramp = color->grad.ramp;
    for (int j = 0; j < ramp.nColors; ++j) {
        if (SRGBAlpha(ramp.colors[j]) != 255) color->transparent = 1;
    }
    if (colorTransform.flags) {
        colorTransform.Apply(&ramp);
        if (HasAlphaEffect(colorTransform)) color->transparent = 1;
    }
}

int SShapeParser::GetStyles() {
    // Fills.
    const int32_t nFills = GetCount(kVYFillMinBytes);
    if (!SetFillTable(nFills)) return 0;
    fillCount = nFills;
    for (int32_t i = 1; i <= nFills; ++i) {
        RColor* color = NewColor(static_cast<uint32_t>(colorOrderBase + i));
        if (!color) {
            // The count is cut to the styles already made, so a later index check cannot let
            // through a slot that was not filled.
            fillCount = i - 1;
            return 0;
        }
        fillTable[i] = color;
        const int type = GetByte();
        if (type & kVYGradientBit) {
            color->colorType = kVYColorGradient;
            color->grad.fillType = static_cast<uint32_t>(type);
            color->rgb = MakeRGBI(255, 0, 0, 255);
            GetMatrix(&color->grad.gradientMatrix);
            const int n = GetByte();
            GradColorRamp& ramp = color->grad.ramp;
            ramp.nColors = static_cast<uint8_t>(std::min(n, kVYRampMax));
            // Runs over all n entries, not just the kept ones, so that the next style starts at
            // the right byte.
            for (int j = 0; j < n; ++j) {
                const uint8_t r = GetByte();
                const SRGB c = GetColor(hasAlpha);
                if (j < kVYRampMax) {
                    ramp.ratios[j] = r;
                    ramp.colors[j] = c;
                }
            }
            FinishGradient(color);
        } else if (type & kVYBitmapBit) {
            const uint16_t id = GetWord();
            MATRIX m;
            GetMatrix(&m);
            SetBitmap(color, type, id, m);
        } else {
            SetSolid(color, GetColor(hasAlpha));
        }
        // Comes last for each fill, once its type, matrix and colours are known.
        SetupColor(color);
    }
    // Lines.
    const int32_t nLines = GetCount(kVYLineMinBytes);
    if (!SetLineTable(nLines)) return 0;
    lineCount = nLines;
    for (int32_t i = 1; i <= nLines; ++i) {
        RColor* color = NewColor(static_cast<uint32_t>(colorOrderBase + fillCount + i));
        if (!color) {
            lineCount = i - 1;
            return 0;
        }
        lineTable[i].color = color;
        lineTable[i].width = MatrixTransformThickness(&matrix, GetWord());
        SetSolid(color, GetColor(hasAlpha));
        SetupColor(color);
    }
    // The byte reads above bypass the bit buffer, so leftover bits of an earlier record are
    // dropped before the widths are read. The shape records then go on from the bit after these 8,
    // with no realignment.
    InitBits();
    fillBits = static_cast<int32_t>(GetBits(4));
    lineBits = static_cast<int32_t>(GetBits(4));
    return 1;
}

// Reads start and end values in pairs and stores only their blend at ratio, so another ratio means
// reading the tables again. Colours are read with alpha whatever hasAlpha says. Unlike GetStyles
// it does not read the index widths; fillBits and lineBits keep their values, and GetEdge depends
// on them.
int SShapeParser::GetMorphStyles() {
    const int32_t nFills = GetCount(kVYMorphFillMinBytes);
    if (!SetFillTable(nFills)) return 0;
    fillCount = nFills;
    for (int32_t i = 1; i <= nFills; ++i) {
        RColor* color = NewColor(static_cast<uint32_t>(colorOrderBase + i));
        if (!color) {
            fillCount = i - 1;
            return 0;
        }
        fillTable[i] = color;
        const int type = GetByte();
        if (type & kVYGradientBit) {
            color->colorType = kVYColorGradient;
            color->grad.fillType = static_cast<uint32_t>(type);
            color->rgb = MakeRGBI(255, 0, 0, 255);
            MATRIX m0, m1;
            GetMatrix(&m0);
            GetMatrix(&m1);
            Interpolate(&m0, &m1, ratio, &color->grad.gradientMatrix);
            const int n = GetByte();
            GradColorRamp& ramp = color->grad.ramp;
            ramp.nColors = static_cast<uint8_t>(std::min(n, kVYRampMax));
            for (int j = 0; j < n; ++j) {
                const int r0 = GetByte();
                const SRGB c0 = GetColor(1);
                const int r1 = GetByte();
                const SRGB c1 = GetColor(1);
                // An entry that is not opaque at either end marks the whole fill transparent,
                // whatever the blended alpha is, and entries past the kept ones count too.
                if (SRGBAlpha(c0) != 255 || SRGBAlpha(c1) != 255) color->transparent = 1;
                if (j < kVYRampMax) {
                    // The start value plus a share of the difference: a ratio of 0 gives r0. The
                    // difference is signed, so r1 may be below r0.
                    ramp.ratios[j] = static_cast<uint8_t>(r0 + FixedMul(ratio, r1 - r0));
                    Interpolate(&c0, &c1, ratio, &ramp.colors[j]);
                }
            }
            FinishGradient(color);
        } else if (type & kVYBitmapBit) {
            const uint16_t id = GetWord();
            MATRIX m0, m1, m;
            GetMatrix(&m0);
            GetMatrix(&m1);
            Interpolate(&m0, &m1, ratio, &m);
            SetBitmap(color, type, id, m);
        } else {
            const SRGB c0 = GetColor(1);
            const SRGB c1 = GetColor(1);
            SRGB c;
            Interpolate(&c0, &c1, ratio, &c);
            SetSolid(color, c);
        }
        SetupColor(color);
    }
    const int32_t nLines = GetCount(kVYMorphLineMinBytes);
    if (!SetLineTable(nLines)) return 0;
    lineCount = nLines;
    for (int32_t i = 1; i <= nLines; ++i) {
        RColor* color = NewColor(static_cast<uint32_t>(colorOrderBase + fillCount + i));
        if (!color) {
            lineCount = i - 1;
            return 0;
        }
        lineTable[i].color = color;
        // The widths are widened to 32 bits so that w1 - w0 can be negative when the line gets
        // thinner.
        const int32_t w0 = GetWord();
        const int32_t w1 = GetWord();
        const uint16_t w = static_cast<uint16_t>(w0 + FixedMul(ratio, w1 - w0));
        lineTable[i].width = MatrixTransformThickness(&matrix, w);
        const SRGB c0 = GetColor(1);
        const SRGB c1 = GetColor(1);
        SRGB c;
        Interpolate(&c0, &c1, ratio, &c);
        SetSolid(color, c);
        SetupColor(color);
    }
    return 1;
}

// The first bit tells an edge (1) from a style change (0), and five zero flag bits after a 0 mean
// the end. The optional fields follow in a fixed order: move, fill 0, fill 1, line, new styles.
// For an edge, position advances in shape units and the result is transformed, so rounding errors
// do not add up along the path.
int SShapeParser::GetEdge(CURVE* out) {
    if (!GetBits(1)) {
        const int flags = static_cast<int>(GetBits(5));
        if (flags == 0) return kVYShapeEndRecord;
        if (flags & kVYShapeMoveTo) {
            const int n = static_cast<int>(GetBits(5));
            // A move is absolute: it replaces the current point, while edges add to it.
            position.x = GetSBits(n);
            position.y = GetSBits(n);
            devicePosition = TransformPoint(matrix, position);
        }
        if (flags & kVYShapeFill0) {
            fill0Index = static_cast<int32_t>(GetBits(fillBits));
            if (fill0Index > fillCount) fill0Index = 0;
        }
        if (flags & kVYShapeFill1) {
            fill1Index = static_cast<int32_t>(GetBits(fillBits));
            if (fill1Index > fillCount) fill1Index = 0;
        }
        if (flags & kVYShapeLine) {
            lineIndex = static_cast<int32_t>(GetBits(lineBits));
            if (lineIndex > lineCount) lineIndex = 0;
        }
        if (flags & kVYShapeNewStyles) {
            // Must run before GetStyles overwrites both counts. With a base of 0, three fills and
            // two lines the base becomes 5, and the new colours are numbered from 6.
            colorOrderBase += fillCount + lineCount;
            // GetStyles starts with byte reads, which begin after the last byte the bit reader
            // fetched, so the unused bits of this record are skipped as padding.
            GetStyles();
            // Indexes set before name the old tables: past the new ones they count as none.
            if (fill0Index > fillCount) fill0Index = 0;
            if (fill1Index > fillCount) fill1Index = 0;
            if (lineIndex > lineCount) lineIndex = 0;
        }
        return flags;
    }
    // Each edge starts at the stored end of the one before, so neighbouring curves share exactly
    // the same device point.
    const SPOINT from = devicePosition;
    out->anchor1 = from;
    const bool straight = GetBits(1) != 0;
    // The stored width is two less than the real one, so 0 to 15 means 2 to 17 bits per delta.
    const int n = static_cast<int>(GetBits(4)) + 2;
    if (straight) {
        int32_t dx = 0, dy = 0;
        // A set bit means both deltas follow. Otherwise one more bit picks a vertical (1) or a
        // horizontal (0) line, and the other delta stays 0.
        if (GetBits(1)) {
            dx = GetSBits(n);
            dy = GetSBits(n);
        } else if (GetBits(1)) {
            dy = GetSBits(n);
        } else {
            dx = GetSBits(n);
        }
        position.x = Add(position.x, dx);
        position.y = Add(position.y, dy);
        const SPOINT to = TransformPoint(matrix, position);
        devicePosition = to;
        out->anchor2 = to;
        // A line is also given a control point, halfway between its ends. The sum is taken in 64
        // bits because two large coordinates could overflow 32.
        out->control.x = static_cast<int32_t>((int64_t{from.x} + to.x) >> 1);
        out->control.y = static_cast<int32_t>((int64_t{from.y} + to.y) >> 1);
        out->isLine = 1;
    } else {
        const int32_t cx = GetSBits(n);
        const int32_t cy = GetSBits(n);
        const int32_t ax = GetSBits(n);
        const int32_t ay = GetSBits(n);
        // The control delta is relative to the current point and the anchor delta to the control
        // point. From (10, 10) with deltas (5, 0) and (0, 5) the control is (15, 10) and the new
        // anchor (15, 15).
        SPOINT control{Add(position.x, cx), Add(position.y, cy)};
        out->control = TransformPoint(matrix, control);
        position.x = Add(control.x, ax);
        position.y = Add(control.y, ay);
        const SPOINT to = TransformPoint(matrix, position);
        devicePosition = to;
        out->anchor2 = to;
        out->isLine = 0;
    }
    return 0;
}

// Builds the matrix that leads from device space back to the fill's own space, by joining the fill
// matrix with the shape matrix and inverting the result. Without a raster it does nothing, so no
// cache is built.
void SShapeParser::SetupColor(RColor* color) {
    if (!raster || !color) return;
    if (color->colorType == kVYColorBitmap || color->colorType == kVYColorGradient) {
        const bool bitmap = color->colorType == kVYColorBitmap;
        // Both translations are scaled by the same factor before they are joined, so the joined
        // translation carries that factor too, while the a to d terms stay as they are.
        const int64_t scale = bitmap ? 65536 : 256;
        MATRIX device;
        raster->RemoveSuperSampleFactor(&matrix, &device);
        MATRIX fill = bitmap ? color->bm.bitmapMatrix : color->grad.gradientMatrix;
        fill.tx = Scale(fill.tx, scale);
        fill.ty = Scale(fill.ty, scale);
        device.tx = Scale(device.tx, scale);
        device.ty = Scale(device.ty, scale);
        MATRIX both;
        MatrixConcat(&fill, &device, &both);
        MatrixInvert(&both, bitmap ? &color->bm.invMatrix : &color->grad.invMatrix);
        if (bitmap) {
            SBitmapCore* b = color->bm.bitmap;
            if (HasAlphaEffect(colorTransform) || (b && b->transparent)) color->transparent = 1;
            // With no pixels to draw, the fill falls back to the solid red that SetBitmap stored
            // in rgb.
            if (!b || !b->pixelHandle || !*b->pixelHandle) color->colorType = kVYColorSolid;
        }
    }
    // Runs after the inverse matrix, the transparency and any fallback to solid are settled.
    color->BuildCache();
}

}  // namespace flash
