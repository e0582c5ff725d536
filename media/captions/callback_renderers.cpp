/*
 * Turns caption state into messages for a client's procedure. For CEA-608, Render walks the
 * displayed rows, erases the changed ones the client still holds and sends each visible stretch as
 * an attributed string at a one-based cell position, between a begin and an end message. For 3GPP
 * text the whole string is passed, or null to take down one shown earlier. Both renderers unpack
 * their procedure in SetProperty with ReadCallback and record what the client was given, so that
 * removals are sent when due. A message's dictionary is released once the procedure returns, so a
 * client keeping it must retain it.
 */
#include "media/captions/callback_renderers.h"

#include <cstring>
#include <new>

#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkruntime.h"
#include "media/captions/subtitle_attributes.h"

// A namespace-scope const is private to its source file in C++; the extern declarations in the
// header, included above, are what let other files link to these keys.
#define CAPTION_KEY(name, text) const BKStringRef kVYClosedCaption##name = BKStringMakeConstant(text)
CAPTION_KEY(FormatKey, "VistrelClosedCaptionFormat");
CAPTION_KEY(BoundsKey, "VistrelClosedCaptionBounds");
CAPTION_KEY(Bounds_TopKey, "VistrelClosedCaptionBoundsTop");
CAPTION_KEY(Bounds_LeftKey, "VistrelClosedCaptionBoundsLeft");
CAPTION_KEY(Bounds_HeightKey, "VistrelClosedCaptionBoundsHeight");
CAPTION_KEY(Bounds_WidthKey, "VistrelClosedCaptionBoundsWidth");
CAPTION_KEY(UnitsKey, "VistrelClosedCaptionUnits");
CAPTION_KEY(LocationKey, "VistrelClosedCaptionLocation");
CAPTION_KEY(Location_XKey, "VistrelClosedCaptionLocationX");
CAPTION_KEY(Location_YKey, "VistrelClosedCaptionLocationY");
CAPTION_KEY(StringKey, "VistrelClosedCaptionString");
CAPTION_KEY(StringAttributeDisplayable, "VistrelClosedCaptionStringAttributeDisplayable");
CAPTION_KEY(StringAttributeTextColor, "VistrelClosedCaptionStringAttributeTextColor");
CAPTION_KEY(StringAttributeBackgroundColor, "VistrelClosedCaptionStringAttributeBackgroundColor");
CAPTION_KEY(StringAttributeItalic, "VistrelClosedCaptionStringAttributeItalic");
CAPTION_KEY(StringAttributeUnderline, "VistrelClosedCaptionStringAttributeUnderline");
CAPTION_KEY(StringAttributeFlash, "VistrelClosedCaptionStringAttributeFlash");
#undef CAPTION_KEY

namespace {

const BKStringRef kCaptionFormat = BKStringMakeConstant("c608");
const BKStringRef kCaptionUnits = BKStringMakeConstant("cells");

// ---- Caption colours ----

struct ColorData {
    // One owned reference, released when the object is finalized.
    ZGColorRef color;
};

// The type test comes before the cast, since another object's storage would be misread as
// ColorData. The colour is returned without a retain.
ZGColorRef ColorOf(BKTypeRef object) {
    if (BKGetTypeID(object) != VYClosedCaptionColorGetTypeID()) return nullptr;
    return static_cast<ColorData*>(BKRuntimeGetInstanceStorage(object))->color;
}

// The functions are given by position: finalize, equal, hash.
const BKRuntimeClass kColorClass{
    "VYClosedCaptionColor",
    [](BKTypeRef o) { ZGColorRelease(static_cast<ColorData*>(BKRuntimeGetInstanceStorage(o))->color); },
    [](BKTypeRef a, BKTypeRef b) -> Boolean {
        // Short-circuiting means the arrays are compared only once both have been filled; a colour
        // that yields no RGBA equals nothing. The comparison is bytewise, so components must match
        // exactly.
        ZGFloat x[4], y[4];
        return ZGColorGetRGBA(ColorOf(a), x) && ZGColorGetRGBA(ColorOf(b), y) && std::memcmp(x, y, sizeof x) == 0;
    },
    [](BKTypeRef o) -> BKHashCode {
        // Zeroed so that a colour without RGBA components does not hash whatever was on the stack.
        ZGFloat c[4] = {};
        ZGColorGetRGBA(ColorOf(o), c);
        // Packs eight bits per component, red highest: (1, 0.5, 0, 1) gives 0xFF7F00FF. Equal
        // colours have equal hashes, as hashed collections require; colours that differ slightly
        // may share one.
        return static_cast<BKHashCode>(c[0] * 255) << 24 | static_cast<BKHashCode>(c[1] * 255) << 16 |
               static_cast<BKHashCode>(c[2] * 255) << 8 | static_cast<BKHashCode>(c[3] * 255);
    },
    nullptr};

// Callers borrow this object and must not release it. The static makes it once, even with several
// threads.
ZGColorSpaceRef RGBSpace() {
    static ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();  // kept for the process
    return space;
}

BKNumberRef Integer(SInt32 v) {
    return BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &v);
}

void SetInteger(BKMutableDictionaryRef d, BKStringRef key, SInt32 v) {
    BKNumberRef n = Integer(v);
    BKDictionarySetValue(d, key, n);
    BKRelease(n);
}

// Consumes the caller's reference, so the result of a create call can be passed straight in. A
// null value leaves the key unset.
void SetOwned(BKMutableDictionaryRef d, BKStringRef key, BKTypeRef value) {
    if (value) BKDictionarySetValue(d, key, value);
    BKRelease(value);
}

// The render-callback property: a procedure and its reference constant, each a pointer.
bool ReadCallback(BKTypeRef value, void** proc, void** refCon) {
    if (BKGetTypeID(value) != BKDataGetTypeID()) return false;
    auto data = static_cast<BKDataRef>(value);
    // The length must match exactly; with 8-byte pointers that is 16. Nothing is written to the
    // outputs on failure, so callers keep their old callback.
    if (BKDataGetLength(data) != static_cast<BKIndex>(2 * sizeof(void*))) return false;
    // Copied bytewise because the data's bytes need not be aligned for a pointer.
    std::memcpy(proc, BKDataGetBytePtr(data), sizeof(void*));
    std::memcpy(refCon, BKDataGetBytePtr(data) + sizeof(void*), sizeof(void*));
    return true;
}

// The characters of range with their runs.
VYBKMutableAttributedStringRef Substring(VYBKAttributedStringRef s, BKRange range) {
    VYBKMutableAttributedStringRef out = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef text = BKStringCreateWithSubstring(kBKAllocatorDefault, VYBKAttributedStringGetString(s), range);
    if (!out || !text) {
        BKRelease(out);
        BKRelease(text);
        return nullptr;
    }
    // Text inserted into an empty string gets no attributes, so the loop below has to set them run
    // by run.
    VYBKAttributedStringReplaceString(out, BKRangeMake(0, 0), text);
    BKRelease(text);
    // Each pass handles one run, cut to the range. With range {4, 6} and a run {0, 7}, end is
    // min(7, 10) = 7, so units 0 to 2 of the result get its attributes and the next pass starts at
    // 7.
    for (BKIndex i = range.location; i < range.location + range.length;) {
        BKRange run;
        BKDictionaryRef a = VYBKAttributedStringGetAttributes(s, i, &run);
        const BKIndex end = std::min(run.location + run.length, range.location + range.length);
        VYBKAttributedStringSetAttributes(out, BKRangeMake(i - range.location, end - i), a, true);
        i = end;
    }
    return out;
}

}  // namespace

BKTypeID VYClosedCaptionColorGetTypeID() {
    static const BKTypeID id = BKRuntimeRegisterClass(&kColorClass);
    return id;
}

BKTypeRef VYClosedCaptionColorCreate(const CaptionColor& c) {
    const ZGFloat components[4] = {c.red, c.green, c.blue, c.alpha};
    // This reference passes to the object at the end; until then a failure has to release it here.
    ZGColorRef color = ZGColorCreate(RGBSpace(), components);
    if (!color) return nullptr;
    BKTypeRef object = BKRuntimeCreateInstance(kBKAllocatorDefault, VYClosedCaptionColorGetTypeID(), sizeof(ColorData));
    if (!object) {
        ZGColorRelease(color);
        return nullptr;
    }
    static_cast<ColorData*>(BKRuntimeGetInstanceStorage(object))->color = color;
    return object;
}

ZGColorRef VYClosedCaptionColorGetColor(BKTypeRef color) {
    return ColorOf(color);
}

// ---- CEA-608 ----

CEA608CustomRenderer::CEA608CustomRenderer()
    : mFormat(kCaptionFormat),
      mUnits(kCaptionUnits),
      mBounds(BKDictionaryCreateMutable(kBKAllocatorDefault, 0)) {
    // A constructor has no result to return, so the failure is thrown and CreateRenderer turns it
    // into null.
    if (!mBounds) throw std::bad_alloc();
    SetInteger(mBounds, kVYClosedCaptionBounds_TopKey, 1);
    SetInteger(mBounds, kVYClosedCaptionBounds_LeftKey, 1);
    SetInteger(mBounds, kVYClosedCaptionBounds_HeightKey, kCaptionRows);
    SetInteger(mBounds, kVYClosedCaptionBounds_WidthKey, kCaptionColumns);
}

CEA608CustomRenderer::~CEA608CustomRenderer() {
    BKRelease(mBounds);
}

TextRendererBase* CEA608CustomRenderer::CreateRenderer() {
    try {
        return new CEA608CustomRenderer;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

VYStatus CEA608CustomRenderer::SetProperty(BKStringRef key, BKTypeRef value) {
    if (!BKEqual(key, kTextRendererPropertyKey_RenderCallback)) return CEA608Renderer::SetProperty(key, value);
    void *proc = nullptr, *refCon = nullptr;
    if (!ReadCallback(value, &proc, &refCon)) return kErrPropertySizeMismatch;
    // Reached only after the value has been read whole, so a rejected value leaves the previous
    // pair in place.
    mProc = reinterpret_cast<ClosedCaptionRenderProc>(proc);
    mRefCon = refCon;
    return kErrNone;
}

void CEA608CustomRenderer::Send(UInt32 message, BKDictionaryRef info) {
    if (mProc) mProc(message, info, mRefCon);
}

// Builds a new dictionary for each message, which the caller completes and releases.
BKMutableDictionaryRef CEA608CustomRenderer::FrameInfo() const {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    if (!d) return nullptr;
    BKDictionarySetValue(d, kVYClosedCaptionFormatKey, mFormat);
    BKDictionarySetValue(d, kVYClosedCaptionBoundsKey, mBounds);
    BKDictionarySetValue(d, kVYClosedCaptionUnitsKey, mUnits);
    return d;
}

namespace {

BKMutableDictionaryRef Location(SInt32 x, SInt32 y) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    if (!d) return nullptr;
    SetInteger(d, kVYClosedCaptionLocation_XKey, x);
    SetInteger(d, kVYClosedCaptionLocation_YKey, y);
    return d;
}

}  // namespace

void CEA608CustomRenderer::EraseRow(UInt8 row) {
    // The row range is tested first because bitset::test throws for a position past its end. The
    // set has one bit more than there are rows, so rows index it directly. After row 3 is drawn,
    // the first call sends X 1, Y 3 and a second one sends nothing.
    if (row < 1 || row > kCaptionRows || !mRowsReported.test(row)) return;
    BKMutableDictionaryRef info = FrameInfo();
    if (info) SetOwned(info, kVYClosedCaptionLocationKey, Location(1, row));
    Send(kClosedCaptionMessageEraseRow, info);
    BKRelease(info);
    mRowsReported.reset(row);
}

BKDictionaryRef CEA608CustomRenderer::RunAttributes(const CaptionStyle& style, bool displayable) const {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    if (!d) return nullptr;
    // Hidden cells carry this key alone, so hidden stretches of different styles end up with equal
    // attributes.
    BKDictionarySetValue(d, kVYClosedCaptionStringAttributeDisplayable, displayable ? kBKBooleanTrue : kBKBooleanFalse);
    if (displayable) {
        if (style.foreground) SetOwned(d, kVYClosedCaptionStringAttributeTextColor, VYClosedCaptionColorCreate(*style.foreground));
        if (style.background)
            SetOwned(d, kVYClosedCaptionStringAttributeBackgroundColor, VYClosedCaptionColorCreate(*style.background));
        BKDictionarySetValue(d, kVYClosedCaptionStringAttributeItalic, style.italic == kCaptionFlagOn ? kBKBooleanTrue : kBKBooleanFalse);
        BKDictionarySetValue(d, kVYClosedCaptionStringAttributeUnderline,
                             style.underline == kCaptionFlagOn ? kBKBooleanTrue : kBKBooleanFalse);
        BKDictionarySetValue(d, kVYClosedCaptionStringAttributeFlash, style.flash == kCaptionFlagOn ? kBKBooleanTrue : kBKBooleanFalse);
    }
    return d;
}

VYStatus CEA608CustomRenderer::Render(ZGContextRef, ZGRect, ZGRect) {
    // With the display off no message goes out at all, not even the begin and end of a frame.
    if (!DoesDisplay()) {
        DidRenderNothing();
        return kErrNone;
    }
    BKMutableDictionaryRef frame = FrameInfo();
    if (!frame) {
        DidRenderNothing();
        return kErrMemFull;
    }
    Send(kClosedCaptionMessageBeginFrame, frame);
    BKRelease(frame);
    const Memory& memory = DisplayedMemory();
    for (UInt8 row = 1; row <= kCaptionRows; ++row) {
        const MemoryRow& r = memory.Row(row);
        if (!r.IsDirty()) continue;
        // Erased before the visibility test, so a row that has become blank still disappears at
        // the client.
        EraseRow(row);
        if (!r.IsDisplayable()) continue;
        VYBKMutableAttributedStringRef line = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
        // All 32 cells are taken, hidden ones included, so that string index and column differ by
        // exactly one.
        BKStringRef text = BKStringCreateWithCharacters(kBKAllocatorDefault, &r.characters[0], kCaptionColumns);
        if (!line || !text) {
            BKRelease(line);
            BKRelease(text);
            return kErrMemFull;
        }
        VYBKAttributedStringReplaceString(line, BKRangeMake(0, 0), text);
        BKRelease(text);
        for (int c = 1; c <= kCaptionColumns;) {
            bool displayable = false;
            const CaptionStyle style = r.GetStyleForCell(c, &displayable);
            // Going at least one cell forward guarantees that the loop ends.
            const int next = std::max(r.GetNextStyleChange(c), c + 1);
            BKDictionaryRef a = RunAttributes(style, displayable);
            // Columns count from 1 and string indexes from 0: c = 5 and next = 9 give {4, 4},
            // cells 5 to 8. The cap stops a style change reported beyond the row from making a
            // range outside the string, which would be refused.
            VYBKAttributedStringSetAttributes(line, BKRangeMake(c - 1, std::min(next, kCaptionColumns + 1) - c), a, true);
            BKRelease(a);
            c = next;
        }
        // One message per stretch of displayable characters.
        for (BKIndex i = 0; i < kCaptionColumns;) {
            BKRange range;
            BKDictionaryRef a = VYBKAttributedStringGetAttributes(line, i, nullptr);
            BKTypeRef shows = BKDictionaryGetValue(a, kVYClosedCaptionStringAttributeDisplayable);
            // The longest range of equal displayability, over runs of other styles.
            range = BKRangeMake(i, 0);
            // The first pass compares the run at i with itself, so the length becomes positive and
            // the outer loop advances. With visible runs {4, 3} and {7, 5} before a hidden run at
            // 12, the range grows from 3 to 8 and one string is sent, at column 5.
            while (range.location + range.length < kCaptionColumns) {
                BKRange run;
                BKDictionaryRef b = VYBKAttributedStringGetAttributes(line, range.location + range.length, &run);
                if (!BKEqual(BKDictionaryGetValue(b, kVYClosedCaptionStringAttributeDisplayable), shows)) break;
                range.length = run.location + run.length - range.location;
            }
            if (BKBooleanGetValue(static_cast<BKBooleanRef>(shows))) {
                VYBKMutableAttributedStringRef part = Substring(line, range);
                BKMutableDictionaryRef info = FrameInfo();
                if (part && info) {
                    BKDictionarySetValue(info, kVYClosedCaptionStringKey, part);
                    SetOwned(info, kVYClosedCaptionLocationKey, Location(static_cast<SInt32>(range.location + 1), row));
                    Send(kClosedCaptionMessageDrawString, info);
                }
                BKRelease(part);
                BKRelease(info);
            }
            i = range.location + range.length;
        }
        BKRelease(line);
        // Recorded so that the next change to this row, or a call to EraseRow, tells the client to
        // erase it.
        mRowsReported.set(row);
    }
    DidRender(false);
    Send(kClosedCaptionMessageEndFrame, nullptr);
    return kErrNone;
}

// ---- 3GPP ----

TextRendererBase* SubtitleTx3gCustomRenderer::CreateRenderer() {
    try {
        return new SubtitleTx3gCustomRenderer;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

VYStatus SubtitleTx3gCustomRenderer::SetProperty(BKStringRef key, BKTypeRef value) {
    if (BKEqual(key, kTextRendererPropertyKey_DoDisplay)) {
        if (BKGetTypeID(value) != BKBooleanGetTypeID()) return kErrParam;
        // Marked dirty so that the next Render either shows the current string or takes down the
        // one on screen.
        mDirty = 1;
        mDoDisplay = BKBooleanGetValue(static_cast<BKBooleanRef>(value)) ? 1 : 0;
        return kErrNone;
    }
    if (BKEqual(key, kTextRendererPropertyKey_RenderCallback)) {
        void *proc = nullptr, *refCon = nullptr;
        if (!ReadCallback(value, &proc, &refCon)) return kErrPropertySizeMismatch;
        mProc = reinterpret_cast<SubtitleRenderProc>(proc);
        mRefCon = refCon;
        // A new procedure has not seen the current string, so it must be handed over again.
        mDirty = 1;
        return kErrNone;
    }
    return Tx3gRenderer::SetProperty(key, value);
}

void SubtitleTx3gCustomRenderer::SetAttributedString(VYBKAttributedStringRef string) {
    Tx3gRenderer::SetAttributedString(string);
    mForced = 0;
    if (string && VYBKAttributedStringGetLength(string) > 0) {
        // The forced mark of the first character decides for the whole string; an empty or null
        // string is unforced.
        BKDictionaryRef a = VYBKAttributedStringGetAttributes(string, 0, nullptr);
        BKTypeRef forced = BKDictionaryGetValue(a, kVYSubtitleAttributeForcedKey);
        mForced = forced && BKBooleanGetValue(static_cast<BKBooleanRef>(forced)) ? 1 : 0;
    }
    // With the display off an unforced subtitle needs no drawing, unless the client still shows an
    // earlier one, which the next drawing removes.
    if (!mDoDisplay && !mForced) mDirty = mShown;
}

VYStatus SubtitleTx3gCustomRenderer::Render(ZGContextRef, ZGRect, ZGRect) {
    if (mProc) {
        if (mDoDisplay || mForced) {
            mProc(mString, mRefCon);
            mShown = 1;
        } else if (mShown) {
            // Clearing mShown makes the removal go out once, however often Render is called with
            // the display off.
            mProc(nullptr, mRefCon);
            mShown = 0;
        }
    }
    mDirty = 0;
    return kErrNone;
}
