// Drawing the current text sample: the offscreen rendered through the record's decompression
// sequence (draw box of a scrolling sample, highlights, 3GPP blinking, the caret), then composited
// onto the destination port with the track's graphics mode, or by alpha for 3GPP and keyed text.
// Also the track's source region, the next time it changes, and matrix and dimension changes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/drawing.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/theme.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

// Passed to the decompressor when the draw box was moved for scrolling, and also when blink ranges
// are sent although the box stays.
constexpr CodecFlags kFrameDrawBoxChanged = 0x200;
constexpr UInt32 kHighlightInverse = 2;
constexpr UInt32 kHighlightColour = 4;
constexpr UInt32 kHighlightTextColour = 8;
constexpr SInt32 kDrawNoScroll = 0x4;  // flags in: a plain copy (the destination keeps no alpha)
// The size of what StoreHighlight writes: three 32-bit values followed by four 16-bit ones.
constexpr Size kHighlightRecord = 20;
// A blink entry has a 16-bit start, a 16-bit end and three 16-bit colour parts, 10 bytes in
// big-endian order.
constexpr SInt32 kBlinkEntry = 10;
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kMagenta{0xFFFF, 0, 0xFFFF};

// v plus a number of pixels as 16.16, saturated (a hostile box and text may reach past 16 bits).
Fixed AddPixels(Fixed v, int64_t pixels) {
    // The sum is made in 64 bits before it is cut. 1.0 (65536) plus 40 pixels gives 2686976, which
    // is 41.0. 0 plus 40000 pixels would be 2621440000 and becomes INT32_MAX instead of turning
    // negative.
    return static_cast<Fixed>(std::clamp<int64_t>(int64_t{v} + pixels * 65536, INT32_MIN, INT32_MAX));
}

// The result points into a handle that may move. After calls that allocate or resize handles it
// has to be fetched again, as TextMediaDraw does after DrawOtherSamples.
TextSampleData* Record(Handle h) { return h && *h ? reinterpret_cast<TextSampleData*>(*h) : nullptr; }

bool Scrolls(const TextSampleData* r) { return r->horizontalScroll || r->verticalScroll; }

// Writes one record in big-endian order: start at byte 0, end at 4, kind at 8, and the colour from
// byte 14. The buffer must have room for kHighlightRecord bytes.
void StoreHighlight(UInt8* p, UInt32 start, UInt32 end, UInt32 kind, const RGBColor& c) {
    StoreBE32(p, start);
    StoreBE32(p + 4, end);
    StoreBE32(p + 8, kind);
    StoreBE16(p + 12, 0xFFFF);
    StoreBE16(p + 14, c.red);
    StoreBE16(p + 16, c.green);
    StoreBE16(p + 18, c.blue);
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The record's text box rounded to pixels and taken through the matrix.
Rect DrawnTextBox(const TextSampleData* r, const MatrixRecord& m) {
    // The text box is kept as left, top, right, bottom, but a Rect wants top, left, bottom, right,
    // hence the indexes 1, 0, 3, 2.
    Rect box{static_cast<SInt16>(FixRound(r->textBox[1])), static_cast<SInt16>(FixRound(r->textBox[0])),
             static_cast<SInt16>(FixRound(r->textBox[3])), static_cast<SInt16>(FixRound(r->textBox[2]))};
    TransformRect(&m, &box, nullptr);
    return box;
}

// The draw matrix: the record's box matrix followed by the display matrix (with don't-scale, by its
// translation only).
MatrixRecord DrawMatrix(const G* g, const TextSampleData* r) {
    MatrixRecord m = r->boxMatrix;
    if (r->dontScale) {
        // Row 2 of the matrix is the translation. SetMatrix stores the display matrix with a zero
        // translation, so after it the record's own matrix passes through unchanged.
        TranslateMatrix(&m, g->displayMatrix.matrix[2][0], g->displayMatrix.matrix[2][1]);
    } else {
        // ConcatMatrix leaves the product in its second argument. A copy is used so that the
        // display matrix in the globals keeps its value.
        MatrixRecord d = g->displayMatrix;
        ConcatMatrix(&m, &d);
        m = d;
    }
    return m;
}

// Erases what of the display box lies outside the drawn text box, in the sample's background.
VYStatus EraseOutside(const G* g, const TextSampleData* r, const Rect& drawn) {
    if (SameRect(drawn, g->displayBox)) return kErrNone;
    RgnHandle outside = NewRgn();
    RgnHandle inside = NewRgn();
    VYStatus err = kErrNone;
    if (!outside || !inside) {
        err = PWError();
    } else {
        RectRgn(outside, &g->displayBox);
        RectRgn(inside, &drawn);
        // What remains is the display box without the text box. In a box of 320 by 240 with text
        // drawn in rows 180 to 240, rows 0 to 180 are erased.
        DiffRgn(outside, inside, outside);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        RgnHandle clip = NewRgn();
        if (!clip) {
            err = PWError();
        } else {
            GetPortClipRegion(port, clip);
            // The remainder is also cut to the clip in force, so the erase cannot reach pixels the
            // port did not allow before. That clip is put back afterwards.
            SectRgn(outside, clip, outside);
            SetPortClipRegion(port, outside);
            RGBBackColor(&r->backgroundColor);
            EraseRect(&g->displayBox);
            // White is the background colour the other drawing into the offscreen counts on, so
            // each erase in a sample's colour ends by setting it back.
            RGBBackColor(&kWhite);
            SetPortClipRegion(port, clip);
            DisposeRgn(clip);
        }
    }
    // Either region may be missing when the other was made, so they are tested one by one.
    if (outside) DisposeRgn(outside);
    if (inside) DisposeRgn(inside);
    return err;
}

// The highlight record of this draw, when one applies (false: none).
bool ChooseHighlight(G* g, TextSampleData* r, UInt8* out) {
    // A highlight already drawn for another sample is over, and its colour goes with it. One that
    // was set but not drawn yet is kept, since its sample may still come.
    if (g->hiliteSampleNumber != r->sampleNumber && g->hiliteDrawn) {
        g->hiliteDrawn = false;
        g->hiliteColorGiven = false;
        g->hiliteSampleNumber = -1;
    }
    SInt32 start = -1, end = -1;
    const RGBColor* propertyColor = nullptr;
    // The first source with a range wins: the highlight set for this sample, the sample's own, the
    // highlight property, then the selection while editing. A start of -1 means unset and equal
    // ends mean empty.
    if (g->hiliteSampleNumber == r->sampleNumber && g->hiliteStart != -1 && g->hiliteStart != g->hiliteEnd) {
        start = g->hiliteStart;
        end = g->hiliteEnd;
    } else if (r->hiliteStart != -1 && r->hiliteStart != r->hiliteEnd) {
        start = r->hiliteStart;
        end = r->hiliteEnd;
    } else if (g->displayFlagsChanged && g->hiliteProperty.start != g->hiliteProperty.end) {
        start = static_cast<SInt32>(g->hiliteProperty.start);
        end = static_cast<SInt32>(g->hiliteProperty.end);
        propertyColor = &g->hiliteProperty.color;
    } else if ((g->editState & 1) && r->selectionStart != r->selectionEnd) {
        start = static_cast<SInt32>(r->selectionStart);
        end = static_cast<SInt32>(r->selectionEnd);
    } else {
        return false;
    }
    // The positions are cut to 16 bits, so an end of -1 becomes 65535 and the range runs past any
    // shorter text.
    UInt32 first = static_cast<UInt32>(start) & 0xFFFF;
    const UInt32 last = static_cast<UInt32>(end) & 0xFFFF;
    // Continuous karaoke marks everything sung so far: a range of 10 to 15 becomes 0 to 15.
    if (r->displayFlags & kTextContinuousKaraoke) first = 0;
    const bool tx3g = g->timedTextDescription != nullptr;
    RGBColor color{};
    bool hasColor = true;
    // The colour comes from the property if that gave the range, then from the sample, then from
    // the system's highlight colour. 3GPP text does not take the system colour and is left without
    // one.
    if (propertyColor) {
        color = *propertyColor;
    } else if (r->hasHiliteColor) {
        color = r->hiliteColor;
    } else if (tx3g) {
        hasColor = false;
    } else {
        LMGetHiliteRGB(&color);
    }
    // A colour given along with the highlight replaces whatever was chosen above, and it also
    // keeps 3GPP text from being inverted for lack of a colour.
    if (g->hiliteColorGiven) {
        color = g->hiliteColor;
        hasColor = true;
    }
    UInt32 kind = kHighlightColour;
    if ((r->displayFlags & kTextTextColorHilite) || (tx3g && g->karaokeData && r->hasHiliteColor)) {
        // Colouring the text picks its colour anew: the given one, the sample's for 3GPP karaoke,
        // else magenta. The choice made above does not count here, not even the colour of the
        // property.
        kind = kHighlightTextColour;
        if (g->hiliteColorGiven)
            color = g->hiliteColor;
        else if (tx3g && g->karaokeHilite)
            color = r->hiliteColor;
        else
            color = kMagenta;
    } else if ((r->displayFlags & kTextInverseHilite) || !hasColor) {
        // Inversion is used when the sample asks for it or when no colour was found. In the latter
        // case the stored colour is zero.
        kind = kHighlightInverse;
    }
    StoreHighlight(out, first, last, kind, color);
    // Set whichever source gave the range. It allows the test at the top of this method to drop
    // the stored highlight once another sample is drawn.
    g->hiliteDrawn = true;
    return true;
}

// Sends this draw's highlights (and 3GPP blink ranges); the frame flags become 0x200 with blinking.
VYStatus SendDrawHighlights(G* g, TextSampleData* r, CodecFlags* frameFlags) {
    UInt8 highlight[kHighlightRecord];
    // With kTextNoHilite ChooseHighlight is not called at all, so the stored highlight is neither
    // dropped nor marked as drawn.
    const bool has = !(r->displayFlags & kTextNoHilite) && ChooseHighlight(g, r, highlight);
    const bool tx3g = g->timedTextDescription != nullptr;
    if (tx3g && g->blinkList) {
        std::vector<UInt8> records;
        if (has) records.assign(highlight, highlight + kHighlightRecord);
        // The background of the text description is preferred. The record's colour serves when the
        // description is missing or too short to hold one.
        RGBColor background = r->backgroundColor;
        if (g->textDescription && GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescBackground + 6))
            background = {LoadBE16(*g->textDescription + kTextDescBackground),
                          LoadBE16(*g->textDescription + kTextDescBackground + 2),
                          LoadBE16(*g->textDescription + kTextDescBackground + 4)};
        // The division drops an unfinished entry at the end: 25 bytes are read as 2 entries.
        const Size n = GetHandleSize(g->blinkList) / kBlinkEntry;
        for (Size i = 0; i < n; ++i) {
            const UInt8* e = reinterpret_cast<const UInt8*>(*g->blinkList) + i * kBlinkEntry;
            const RGBColor own{LoadBE16(e + 4), LoadBE16(e + 6), LoadBE16(e + 8)};
            UInt8 rec[kHighlightRecord];
            // Blinking is done by colouring the text. In phase 0 the range takes the background
            // colour and vanishes into it, otherwise it shows its own colour.
            StoreHighlight(rec, LoadBE16(e), LoadBE16(e + 2), kHighlightTextColour, g->blinkPhase == 0 ? background : own);
            records.insert(records.end(), rec, rec + kHighlightRecord);
        }
        *frameFlags = kFrameDrawBoxChanged;
        // The records go out in one call, the ordinary highlight first and the blink ranges behind
        // it.
        return SendHighlights(r, records.data(), static_cast<SInt32>(records.size() / kHighlightRecord));
    }
    if (has) return SendHighlights(r, highlight, 1);
    // No highlight: whatever the source shows goes.
    CDSequenceDataSourcePtr source = nullptr;
    // The data source keeps what an earlier draw gave it, so it has to be emptied or the old
    // highlight would be drawn again.
    if (r->dataSources && TextDataSource(r, FourCC("hlit"), false, &source) == kErrNone && source)
        return CDSequenceSetSourceData(source, nullptr, 0);
    return kErrNone;
}

}  // namespace

// Sets the alpha of the pixels in the box whose colour is exactly the first three bytes of rgba to
// the fourth. Blended edges of the letters differ from that colour and keep their alpha, while
// text in the very same colour is changed too. Pixels must be 32 bits with alpha first; other
// depths are left alone.
void SetTextBoxBackgroundWithAlpha(G* g, const Rect& bounds, const Rect& box, const UInt8 rgba[4]) {
    if (!g->offscreen) return;
    PixMapHandle pm = GetGWorldPixMap(g->offscreen);
    if (!pm || !*pm || (*pm)->pixelSize != 32) return;
    UInt8* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm));
    const int32_t rowBytes = GetPixRowBytes(pm);
    if (!base || rowBytes <= 0) return;
    // The box is cut to the bounds of the pixel map, so no write lands outside it. Where they do
    // not meet, the loops do not run.
    const SInt32 top = std::max(box.top, bounds.top), bottom = std::min(box.bottom, bounds.bottom);
    const SInt32 left = std::max(box.left, bounds.left), right = std::min(box.right, bounds.right);
    for (SInt32 y = top; y < bottom; ++y) {
        // Rows count from the top of the bounds: with bounds.top at 10, y = 12 is two rows into
        // the memory. Columns work the same way, with 4 bytes each.
        UInt8* row = base + static_cast<ptrdiff_t>(y - bounds.top) * rowBytes;
        for (SInt32 x = left; x < right; ++x) {
            UInt8* p = row + static_cast<ptrdiff_t>(x - bounds.left) * 4;
            if (p[1] == rgba[0] && p[2] == rgba[1] && p[3] == rgba[2]) p[0] = rgba[3];
        }
    }
}

// Works in two stages: the sample is rendered into the offscreen, then that is copied to the
// destination port. An error in the first stage skips the copy, so the destination keeps its old
// picture. Bit 0 of flagsOut is set when the copy stage was carried out.
VYStatus TextMediaDraw(G* g, TimeValue mediaTime, const TimeRecord* movieTime, SInt32 flagsIn, SInt32* flagsOut) {
    if (!g->offscreen) return kErrNone;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    CGrafPtr destination = g->port ? g->port : savedPort;
    if (!destination) return kErrNone;
    {
        // The clip is tested before any port is changed, so the returns up to here have nothing to
        // put back. With an empty clip nothing could be seen and the whole rendering is saved.
        RgnHandle clip = NewRgn();
        if (!clip) return PWError();
        GetPortClipRegion(destination, clip);
        const bool empty = EmptyRgn(clip);
        DisposeRgn(clip);
        if (empty) return kErrNone;
    }
    TextSampleData* r = Record(g->currentSample);
    if (!r) return kErrNone;
    // A track of no size has no box of its own to show between cues: a 3GPP sample without text (the
    // gaps ffmpeg writes) leaves the movie's picture as it is.
    if (g->sizeless && g->timedTextDescription && r->characterCount == 0) return kErrNone;
    PixMapHandle offscreenPixels = GetGWorldPixMap(g->offscreen);
    // From here to the end errors are carried in err and not returned at once, because the pixels
    // must be unlocked and the port and device set back.
    SetGWorld(g->offscreen, nullptr);
    LockPixels(offscreenPixels);
    VYStatus err = kErrNone;
    const bool tx3g = g->timedTextDescription != nullptr;
    MatrixRecord drawMatrix = DrawMatrix(g, r);
    Rect drawnBox = DrawnTextBox(r, drawMatrix);

    if (g->hidden) {
        // A hidden track still goes through the copy stage below, so its box appears in the
        // background colour without text.
        RGBBackColor(&r->backgroundColor);
        EraseRect(&g->displayBox);
        RGBBackColor(&kWhite);
    } else if (r->imageDescription && r->imageData) {
        if (r->sequence) {
            // The data must not move while the decompressor reads through the plain pointer. The
            // former state is restored, not merely unlocked, since the handle may have been locked
            // before.
            const SInt8 state = HGetState(r->imageData);
            HLock(r->imageData);
            CodecFlags out = 0;
            err = DecompressSequenceFrameS(r->sequence, *r->imageData, static_cast<int32_t>(GetHandleSize(r->imageData)),
                                           0, &out, nullptr);
            HSetState(r->imageData, state);
        }
    } else {
        // Only a plain copy shows the display box outside the text box: the alpha paths copy the text
        // box alone.
        const bool alphaPath = (tx3g || (r->displayFlags & kTextKeyedText)) && !(flagsIn & kDrawNoScroll);
        if (!alphaPath) err = EraseOutside(g, r, drawnBox);
        // The decompressor composes over what the box holds: a box without a background (3GPP alpha 0)
        // would show the text of earlier samples.
        RGBBackColor(&r->backgroundColor);
        // The erase is needed on the alpha paths too, where EraseOutside is skipped, because the
        // box is exactly what those paths copy.
        EraseRect(&drawnBox);
        RGBBackColor(&kWhite);
        if (!err && r->sequence) {
            CodecFlags frameFlags = 0;
            SInt32 offset = 0;
            if (Scrolls(r)) {
                offset = TextScrollOffset(g, r, mediaTime);
                // The draw box is ordered left, top, right, bottom. Indexes 0 and 2 move it
                // sideways, 1 and 3 move it up or down.
                const int lo = r->horizontalScroll ? 0 : 1, hi = lo + 2;
                // Each draw starts again from the unscrolled box. TextScrollOffset gives the whole
                // offset for this time, so adding it to the moved box would pile the offsets up.
                std::memcpy(r->drawBox, r->baseDrawBox, sizeof r->drawBox);
                r->drawBox[lo] = AddPixels(r->drawBox[lo], offset);
                r->drawBox[hi] = AddPixels(r->drawBox[hi], offset);
                err = SendDrawBox(r);
                // While playing, a scrolling sample needs frequent redraws, so a longer idle delay
                // is cut to 40. kTextIdleNever is left as it is.
                if (g->rate != 0 && g->idleDelay != kTextIdleNever && g->idleDelay > 40) g->idleDelay = 40;
                frameFlags = kFrameDrawBoxChanged;
            }
            // Box, highlights and matrix have to reach the sequence before the text is
            // decompressed, for they decide how this frame looks. Blinking may still change the
            // frame flags here.
            if (!err) err = SendDrawHighlights(g, r, &frameFlags);
            if (!err) err = SetDSequenceMatrix(r->sequence, &drawMatrix);
            if (!err) err = DecompressTextInput(r, frameFlags);
            if (!err && Scrolls(r) && r->continuousScroll) {
                // The offset is packed like a point, horizontal in the low 16 bits and vertical in
                // the high ones. DrawOtherSamples takes it apart with its sign, so -3 travels as
                // 0xFFFD.
                const UInt32 h = r->horizontalScroll ? static_cast<UInt32>(offset) & 0xFFFF : 0;
                const UInt32 v = r->horizontalScroll ? 0 : static_cast<UInt32>(offset) & 0xFFFF;
                err = DrawOtherSamples(g, static_cast<SInt32>(h | (v << 16)), movieTime);
                // DrawOtherSamples allocates handles and the record may have moved, so the old
                // pointer cannot be used any more.
                r = Record(g->currentSample);
            }
            // The caret stands for an empty selection in a focused sample being edited, and shows
            // in blink phase 1 alone. It is drawn after the text so that the text does not cover
            // it, and goes through the same matrix.
            if (!err && (g->editState & 1) && r->hasFocus && r->selectionStart == r->selectionEnd && g->blinkPhase == 1) {
                Rect caret = r->caretRect;
                TransformRect(&drawMatrix, &caret, nullptr);
                RGBForeColor(&kBlack);
                MoveTo(caret.left, caret.top);
                LineTo(caret.left, caret.bottom);
            }
        }
    }

    if (!err) {
        SetGWorld(destination, savedDevice);
        RGBColor oldFore{}, oldBack{}, oldOp{};
        // The colours belong to the destination port and are put back after the copy. CopyBits
        // tints with the current colours, so black and white are set to copy the pixels unaltered.
        GetForeColor(&oldFore);
        GetBackColor(&oldBack);
        GetPortOpColor(destination, &oldOp);
        RGBForeColor(&kBlack);
        RGBBackColor(&kWhite);
        // Transparent mode takes the colour it leaves out from the background colour, while other
        // modes read the op colour. Bit 0x40 is ignored in the comparison, so the mode is
        // recognised with or without it.
        if ((g->graphicsMode & ~0x40) == kTransparentMode)
            RGBBackColor(&g->opColor);
        else
            OpColor(&g->opColor);
        RgnHandle region = NewRgn();
        if (!region) {
            err = PWError();
        } else {
            RectRgn(region, &g->displayBox);
            // The offscreen knows nothing of the track's position, since SetMatrix keeps the
            // translation apart. It is applied here, to the region and to the target rectangles.
            // The region serves as the mask of the copy and as the area to flush.
            TransformRgn(&g->translationMatrix, region);
            PixMapHandle destinationPixels = GetPortPixMap(destination);
            // The rectangle is taken by value because TransformRect changes it in place, and the
            // source rectangle is still needed for the copy.
            const auto translated = [&](Rect rect) {
                TransformRect(&g->translationMatrix, &rect, nullptr);
                return rect;
            };
            const bool keyed = (r->displayFlags & kTextKeyedText) != 0;
            if (!keyed && !tx3g) {
                const Rect dst = translated(g->displayBox);
                CopyBits(offscreenPixels, destinationPixels, &g->displayBox, &dst,
                         static_cast<int16_t>(g->graphicsMode & 0xFFFF), region);
            } else if (flagsIn & kDrawNoScroll) {
                // The plain copy with the track's mode still keeps to the text box for 3GPP, whose
                // surroundings were not erased unless this flag was set.
                const Rect src = tx3g ? drawnBox : g->displayBox;
                const Rect dst = translated(src);
                CopyBits(offscreenPixels, destinationPixels, &src, &dst, static_cast<int16_t>(g->graphicsMode & 0xFFFF),
                         region);
            } else {
                UInt8 rgba[4];
                // The mask is the same region and not a copy, so cutting it to the clip below also
                // narrows what is flushed.
                RgnHandle mask = region;
                Rect bounds{};
                GetPixBounds(offscreenPixels, &bounds);
                if (keyed) {
                    // Keyed text makes its background fully transparent. The upper byte of each
                    // 16-bit colour part is what a 32-bit pixel holds, so 0x8080 is compared as
                    // 0x80.
                    rgba[0] = static_cast<UInt8>(r->backgroundColor.red >> 8);
                    rgba[1] = static_cast<UInt8>(r->backgroundColor.green >> 8);
                    rgba[2] = static_cast<UInt8>(r->backgroundColor.blue >> 8);
                    rgba[3] = 0;
                    // The key is applied over the whole display box, although the copy below takes
                    // just the drawn text box.
                    SetTextBoxBackgroundWithAlpha(g, bounds, g->displayBox, rgba);
                    RgnHandle clip = NewRgn();
                    if (clip) {
                        GetPortClipRegion(destination, clip);
                        SectRgn(region, clip, region);
                        DisposeRgn(clip);
                    }
                } else {
                    const Handle d = g->timedTextDescription;
                    // A description too short for a background colour counts as opaque white, all
                    // four bytes 0xFF. Otherwise the four bytes are red, green, blue and the alpha
                    // the box is to have.
                    std::memset(rgba, 0xFF, sizeof rgba);
                    if (GetHandleSize(d) >= static_cast<Size>(kTx3gBackground + 4))
                        std::memcpy(rgba, *d + kTx3gBackground, 4);
                    SetTextBoxBackgroundWithAlpha(g, bounds, drawnBox, rgba);
                }
                // Straight alpha: pixels of alpha 0 leave the destination as it is.
                const Rect dst = translated(drawnBox);
                CopyBits(offscreenPixels, destinationPixels, &drawnBox, &dst, kGraphicsModeStraightAlpha, mask);
            }
            // The flush comes while the region still exists and after the copy, so that the new
            // pixels are the ones sent out.
            if (g->flushAfterDraw) PWFlushPortBuffer(destination, region);
            DisposeRgn(region);
            if (flagsOut) *flagsOut |= 1;
        }
        // Done while the destination is still the current port, and also when the region could not
        // be made, as the colours were changed before that.
        RGBForeColor(&oldFore);
        RGBBackColor(&oldBack);
        OpColor(&oldOp);
    }
    UnlockPixels(offscreenPixels);
    SetGWorld(savedPort, savedDevice);
    return err;
}

namespace {

// The records of otherSamples: a native signed 32-bit count, then the handles.
void ReleaseOtherSamples(G* g) {
    // Called at the start of each DrawOtherSamples, so the records of one draw stay until the
    // next.
    if (!g->otherSamples) return;
    const Size size = GetHandleSize(g->otherSamples);
    SInt32 count = 0;
    if (size >= 4) std::memcpy(&count, *g->otherSamples, 4);
    // The stored count is held against the size of the handle. With 8-byte handles, 20 bytes have
    // room for 2, and a larger or negative count is taken as 0.
    if (count < 0 || count > (size - 4) / static_cast<Size>(sizeof(Handle))) count = 0;
    for (SInt32 i = 0; i < count; ++i) {
        Handle h = nullptr;
        // The handles start at byte 4 and may not be aligned for a pointer, hence the byte copy.
        std::memcpy(&h, *g->otherSamples + 4 + i * static_cast<Size>(sizeof(Handle)), sizeof h);
        // The record lies inside the handle, so it must be cleared before the handle is disposed.
        ClearSampleData(Record(h));
        DisposeHandle(h);
    }
    DisposeHandle(g->otherSamples);
    g->otherSamples = nullptr;
}

// On success the list owns the record. On failure the record stays with the caller, who has to
// clear and dispose it.
VYStatus AppendOtherSample(G* g, Handle record) {
    if (!g->otherSamples) {
        g->otherSamples = NewHandleClear(4);
        if (!g->otherSamples) return MemErrorOr(kErrMemFull);
    }
    SInt32 count = 0;
    std::memcpy(&count, *g->otherSamples, 4);
    // The handle is appended first and the count raised afterwards, so a failed append leaves a
    // list that still agrees with its count.
    if (VYStatus err = PtrAndHand(&record, g->otherSamples, sizeof record)) return err;
    ++count;
    std::memcpy(*g->otherSamples, &count, 4);
    return kErrNone;
}

// The description of a sample drawn beside the current one, installed while it is extracted: a 3GPP
// description becomes its text conversion beside it; the current ones are put back afterwards.
class BorrowedDescription {
  public:
    // Takes over the description passed in, even when the conversion fails, in which case it is
    // disposed here. The caller must not dispose it, and must look at status() before extracting
    // anything.
    BorrowedDescription(G* g, Handle description) : g_(g), text_(g->textDescription), timed_(g->timedTextDescription) {
        // Cleared first so that a plain text sample is not treated as 3GPP because of the
        // description of the current sample.
        g->timedTextDescription = nullptr;
        if (IsTimedTextDescription(description)) {
            Handle converted = nullptr;
            status_ = ConvertTx3gDescription(description, g->media ? GetMediaLanguage(g->media) : 0, &converted);
            if (status_) {
                DisposeHandle(description);
            } else {
                g->timedTextDescription = description;
                g->textDescription = converted;
            }
        } else {
            g->textDescription = description;
        }
        if (status_) g->textDescription = nullptr;
    }
    ~BorrowedDescription() {
        // Whatever stands in the two fields by now is disposed, unless it is the saved handle
        // itself. Then the saved ones return.
        if (g_->textDescription != text_) DisposeHandle(g_->textDescription);
        if (g_->timedTextDescription != timed_) DisposeHandle(g_->timedTextDescription);
        g_->textDescription = text_;
        g_->timedTextDescription = timed_;
    }
    // A second copy would dispose the borrowed handles and put back the saved ones twice.
    BorrowedDescription(const BorrowedDescription&) = delete;
    BorrowedDescription& operator=(const BorrowedDescription&) = delete;
    VYStatus status() const { return status_; }

  private:
    G* g_;
    Handle text_;
    Handle timed_;
    VYStatus status_ = kErrNone;
};

OSType FormatOf(Handle description) {
    // A description too short to hold a format answers 0 and is not read.
    return GetHandleSize(description) >= static_cast<Size>(kTextDescFormat + 4) ? LoadBE32(*description + kTextDescFormat)
                                                                                 : 0;
}

constexpr SInt32 kOtherSampleGap = 20;


}  // namespace

// Fills the room that scrolling opens beside the current text with earlier samples, walking back
// in time from the newest. Each one drawn uses up part of the room, and the walk ends when none is
// left or a sample does not fit the series. The current port must be the offscreen.
VYStatus DrawOtherSamples(G* g, SInt32 offsets, const TimeRecord* movieTime) {
    ReleaseOtherSamples(g);
    TextSampleData* current = Record(g->currentSample);
    if (!current || !g->track || !g->movie || !g->media) return kErrNone;
    const bool horizontal = current->horizontalScroll != 0;
    const bool reversed = current->reverseScroll != 0;
    Rect visible{};
    if (!SectRect(&g->textBoxOverride, &g->trackBox, &visible)) return kErrNone;
    const SInt32 boxExtent = horizontal ? visible.right - visible.left : visible.bottom - visible.top;
    // Each half is widened with its sign, so text that has scrolled beyond the edge gives a
    // negative offset and not one near 65535.
    const SInt32 offset = horizontal ? static_cast<SInt16>(offsets & 0xFFFF) : static_cast<SInt16>((offsets >> 16) & 0xFFFF);
    const SInt32 currentExtent = FixRound(horizontal ? current->textWidth : current->textHeight);
    // The free room lies before the current text, or behind it with reversed scrolling. For a box
    // of 320, text of 100 and an offset of 50 that is 50 or, reversed, 170.
    SInt32 free = reversed ? boxExtent - currentExtent - offset : offset;
    if (free <= 0) return kErrNone;
    // Text side by side keeps the scrolling gap between samples; stacked text keeps none.
    const SInt32 gap = horizontal ? kOtherSampleGap : 0;

    TimeValue64 now = 0;
    if (movieTime) {
        TimeRecord t = *movieTime;
        // The time record may be in another scale, but the track's times searched below are in the
        // movie's.
        ConvertTimeScale(&t, GetMovieTimeScale(g->movie));
        now = (static_cast<int64_t>(t.value.hi) << 32) | t.value.lo;
    } else {
        now = GetMovieTime(g->movie, nullptr);
    }
    const TimeValue64 duration = GetTrackDuration(g->track);
    // At or after the end the last moment of the track is used, so the last sample still counts as
    // current. A track of duration 0 gives -1 and ends here.
    if (now >= duration) now = duration - 1;
    if (now < 0) return kErrNone;
    // Preparing a sample may change the current port: the offscreen stays the one drawn into.
    CGrafPtr drawingPort = nullptr;
    GDHandle drawingDevice = nullptr;
    GetGWorld(&drawingPort, &drawingDevice);
    struct PortBack {
        CGrafPtr port;
        GDHandle device;
        ~PortBack() { SetGWorld(port, device); }
    } portBack{drawingPort, drawingDevice};
    // For 3GPP the text description is a conversion, so the original one is compared. The
    // neighbours' descriptions are read from the media in their original form too.
    const OSType currentFormat = FormatOf(g->timedTextDescription ? g->timedTextDescription : g->textDescription);
    Handle buffer = NewHandle(0);
    if (!buffer) return MemErrorOr(kErrMemFull);
    OwnedHandle ownedBuffer(buffer);
    TimeValue64 from = now;
    TimeValue64 at = -1;
    GetTrackNextInterestingTime(g->track, kNextTimeSyncSample, from, -kFixed1, &at, nullptr);
    // Each step looks strictly before the last time, so the walk ends at the track's start.
    while (at >= 0 && at <= from && free > 0) {
        const TimeValue64 mediaTime = TrackTimeToMediaTime64(at, g->track);
        // No media lies at this time, so the series of samples is interrupted and nothing further
        // back is joined to it.
        if (mediaTime < 0) break;
        Handle description = NewHandle(0);
        if (!description) break;
        SInt32 size = 0;
        TimeValue sampleTime = -1;
        SInt16 sampleFlags = 0;
        if (GetMediaSample(g->media, buffer, 0, &size, static_cast<TimeValue>(mediaTime), &sampleTime, nullptr,
                           description, nullptr, 1, nullptr, &sampleFlags) != kErrNone) {
            DisposeHandle(description);
            break;
        }
        if (at == from || sampleTime == g->currentSampleTime) {
            // The sample shown now, or the edge looked from: look again before it.
            DisposeHandle(description);
            // With a sample starting at 600 the search goes on from 599. The edge flag lets a
            // sample that starts at 599 itself be found.
            from = at - 1;
            at = -1;
            if (from < 0) break;
            GetTrackNextInterestingTime(g->track, kNextTimeSyncSample | kNextTimeEdgeOK, from, -kFixed1, &at, nullptr);
            continue;
        }
        // A sample that depends on others, or one in another format, ends the series.
        if ((sampleFlags & kVYSampleFlagNotSync) || FormatOf(description) != currentFormat) {
            DisposeHandle(description);
            break;
        }
        Handle recordHandle = NewHandleClear(sizeof(TextSampleData));
        if (!recordHandle) {
            DisposeHandle(description);
            break;
        }
        VYStatus err = kErrNone;
        {
            // The inner block ends the borrowing right after the extraction, so the descriptions
            // of the current sample are back before anything is placed or drawn.
            BorrowedDescription borrowed(g, description);
            err = borrowed.status();
            if (!err) {
                SInt32 number = -1;
                MediaTimeToSampleNum(g->media, sampleTime, &number, nullptr, nullptr);
                // The record is fetched from its handle for each use, as the calls between may
                // move it.
                Record(recordHandle)->sampleNumber = number;
                err = ExtractOtherSample(g, Record(recordHandle), buffer, std::min<Size>(size, GetHandleSize(buffer)));
            }
        }
        TextSampleData* other = Record(recordHandle);
        const bool scrollsIn = (other->displayFlags & kTextScrollIn) != 0;
        const bool scrollsOut = (other->displayFlags & kTextScrollOut) != 0;
        // A sample that scrolls in and does not scroll out is still standing there when the next
        // one arrives. One that scrolls out has left the box, and one without a sequence cannot be
        // drawn.
        if (err || !scrollsIn || scrollsOut || !other->sequence) {
            ClearSampleData(other);
            DisposeHandle(recordHandle);
            break;
        }
        // Placed where its own scroll ended, in the space before the current text.
        const SInt32 extent = FixRound(horizontal ? other->textWidth : other->textHeight);
        const int lo = horizontal ? 0 : 1, hi = lo + 2;
        std::memcpy(other->drawBox, other->baseDrawBox, sizeof other->drawBox);
        SInt32 shift = 0, move = 0;
        // Box 320, text 100, gap 20 and free 150 give a shift of 200 and a move of -170, together
        // 30. Text starting at 0 then fills 30 to 130, with the gap up to 150. Reversed, the move
        // is 190, a gap behind the occupied 170.
        if (!reversed) {
            shift = boxExtent - extent - gap;
            move = free - boxExtent;
        } else {
            move = boxExtent - free + gap;
        }
        other->drawBox[lo] = AddPixels(other->drawBox[lo], shift);
        other->drawBox[hi] = AddPixels(other->drawBox[hi], shift);
        MatrixRecord m = other->boxMatrix;
        TranslateMatrix(&m, horizontal ? AddPixels(0, move) : 0, horizontal ? 0 : AddPixels(0, move));
        // DrawMatrix reads the box matrix from a record, so a temporary copy carries the moved one
        // and the stored record keeps its own.
        TextSampleData placed = *other;
        placed.boxMatrix = m;
        const MatrixRecord drawMatrix = DrawMatrix(g, &placed);
        // In the same example 30 pixels remain, so one more sample is tried, of which a part may
        // show.
        free -= extent + gap;
        err = SendDrawBox(other);
        if (!err) err = SetDSequenceMatrix(other->sequence, &drawMatrix);
        if (!err) err = DecompressTextInput(other, kFrameDrawBoxChanged);
        if (!err) err = AppendOtherSample(g, recordHandle);
        // A neighbour that cannot be drawn ends the walk but does not fail the draw, as the method
        // still returns kErrNone. The record was not added to the list, so it is freed here.
        if (err) {
            ClearSampleData(Record(recordHandle));
            DisposeHandle(recordHandle);
            break;
        }
        from = at;
        at = -1;
        // With the edge allowed the answer may be the sample just drawn. The test for at == from
        // then moves one step back, so it is not drawn twice.
        GetTrackNextInterestingTime(g->track, kNextTimeSyncSample | kNextTimeEdgeOK, from, -kFixed1, &at, nullptr);
    }
    return kErrNone;
}

// Also replaces the descriptions in the globals by those of the sample at mediaTime, so a caller
// asking about another time must ask again for the current one. The region is set only for text
// clipped to its box; otherwise it keeps what the caller put in it.
VYStatus CalcBoundsRgn(G* g, TimeValue mediaTime, RgnHandle region, Boolean* shrinkOut, Boolean* alphaOut) {
    if (shrinkOut) *shrinkOut = false;
    Handle d = g->textDescription;
    if (!d || !g->media) return kErrNone;
    // The handle is reused, so the old format is wiped first and cannot be taken for that of the
    // sample asked for.
    if (GetHandleSize(d) >= static_cast<Size>(kTextDescFormat + 4)) StoreBE32(*d + kTextDescFormat, 0);
    if (VYStatus err = GetMediaSampleReference(g->media, nullptr, nullptr, mediaTime, nullptr, nullptr, d, nullptr, 1,
                                               nullptr, nullptr))
        return err;
    if (IsTimedTextDescription(d)) {
        Handle converted = nullptr;
        Handle timed = nullptr;
        // The 3GPP description is copied because both forms are kept: the original as the timed
        // one, its conversion as the text description.
        VYStatus err = VYrHandToHand(d, &timed);
        if (!err) err = ConvertTx3gDescription(timed, GetMediaLanguage(g->media), &converted);
        if (err) {
            DisposeHandle(timed);
            if (alphaOut) *alphaOut = true;
            return err;
        }
        // The old handles go only after copy and conversion have succeeded. The local d was the
        // old text description and must follow the new one.
        DisposeHandle(g->timedTextDescription);
        g->timedTextDescription = timed;
        DisposeHandle(g->textDescription);
        g->textDescription = d = converted;
    } else {
        DisposeHandle(g->timedTextDescription);
        g->timedTextDescription = nullptr;
    }
    if (GetHandleSize(d) < static_cast<Size>(kTextDescFixedSize)) return kErrNone;
    // The override is written into the description itself, so the flags read below and those read
    // from it later agree.
    if (g->displayFlagsChanged) StoreBE32(*d + kTextDescDisplayFlags, g->displayFlagsOverride);
    const UInt32 flags = LoadBE32(*d + kTextDescDisplayFlags);
    const OSType format = LoadBE32(*d + kTextDescFormat);
    if (format != kPlainTextDescriptionFormat) {
        // A font size of 0 or less is replaced by 12 in the description.
        if (LoadBES16(*d + kTextDescDefaultStyle + kScrpSTSize) <= 0)
            StoreBE16(*d + kTextDescDefaultStyle + kScrpSTSize, 12);
        if (!g->hidden && (flags & kTextClipToTextBox)) {
            if (shrinkOut) *shrinkOut = (flags & kTextShrinkTextBoxToFit) != 0;
            Rect box{LoadBES16(*d + kTextDescDefaultBox), LoadBES16(*d + kTextDescDefaultBox + 2),
                     LoadBES16(*d + kTextDescDefaultBox + 4), LoadBES16(*d + kTextDescDefaultBox + 6)};
            // Shrinking to fit makes the box depend on the sample and not on the description
            // alone, so the sample has to be read to look for a box of its own.
            if (flags & kTextShrinkTextBoxToFit) {
                if (!g->sampleBuffer) g->sampleBuffer = NewHandle(0);
                SInt32 size = 0;
                if (g->sampleBuffer && GetMediaSample(g->media, g->sampleBuffer, 0, &size, mediaTime, nullptr, nullptr,
                                                      nullptr, nullptr, 1, nullptr, nullptr) == kErrNone) {
                    const Size n = std::min<Size>(size, GetHandleSize(g->sampleBuffer));
                    const UInt8* p = reinterpret_cast<const UInt8*>(*g->sampleBuffer);
                    if (n >= 2) {
                        // The atoms begin behind the length and the text: 5 bytes of text put the
                        // first one at byte 7. If the stored length is too large the loop does not
                        // start and the default box stays.
                        Size pos = 2 + LoadBE16(p);
                        while (pos <= n - 8) {
                            const Size atomSize = LoadBES32(p + pos);
                            if (atomSize == 0 || atomSize < 8 || atomSize > n - pos) break;
                            if (LoadBE32(p + pos + 4) == kTextAtomTextBox && atomSize >= 16) {
                                const Rect t{LoadBES16(p + pos + 8), LoadBES16(p + pos + 10), LoadBES16(p + pos + 12),
                                             LoadBES16(p + pos + 14)};
                                // One side with an extent is enough to accept the box, since an
                                // empty side is filled from the track's size below.
                                if (t.right > t.left || t.bottom > t.top) box = t;
                                break;
                            }
                            pos += atomSize;
                        }
                    }
                }
            }
            // Just the far edge is replaced: a box from 10 to 10 in a track 320 wide becomes 10 to
            // 320.
            if (box.right <= box.left) box.right = static_cast<SInt16>(FixRound(g->trackWidth));
            if (box.bottom <= box.top) box.bottom = static_cast<SInt16>(FixRound(g->trackHeight));
            RectRgn(region, &box);
        }
    }
    if (alphaOut) *alphaOut = (flags & kTextKeyedText) || g->timedTextDescription != nullptr;
    return kErrNone;
}

// If nothing can be found out about the sample, the region stays as it was passed in and the
// result is still kErrNone.
VYStatus GetSrcRgn(G* g, RgnHandle region, TimeValue mediaTime) {
    if (g->textDescription) CalcBoundsRgn(g, mediaTime, region, nullptr, nullptr);
    return kErrNone;
}

// Steps from sample to sample in the direction of play until the region or the use of alpha
// differs from that at the current time. The answer -1 means no change ahead.
VYStatus GetNextBoundsChange(G* g, TimeValue* nextTimeOut) {
    if (!nextTimeOut) return kErrParam;
    *nextTimeOut = -1;
    if (!g->track || !g->movie || !g->media) return kErrNone;
    const TimeValue duration = static_cast<TimeValue>(GetTrackDuration(g->track));
    const TimeValue offset = static_cast<TimeValue>(GetTrackOffset(g->track));
    const bool backwards = g->rate < 0;
    TimeValue now = GetMovieTime(g->movie, nullptr);
    // Playing forwards, nothing can change after the end. Playing backwards, the search starts at
    // the end.
    if (now >= duration) {
        if (!backwards) return kErrNone;
        now = duration;
    }
    TimeValue64 t = -1;
    // Searches backwards even when playing forwards, to find the start of the sample shown now.
    GetTrackNextInterestingTime(g->track, kNextTimeSyncSample | kNextTimeEdgeOK, now, -kFixed1, &t, nullptr);
    if (t < 0) {
        if (backwards) return kErrNone;
        t = now;
    }
    RgnHandle a = NewRgn(), b = NewRgn();
    if (!a || !b) {
        if (a) DisposeRgn(a);
        if (b) DisposeRgn(b);
        return PWError();
    }
    Rect box = g->displayBox;
    OffsetRect(&box, static_cast<SInt16>(-box.left), static_cast<SInt16>(-box.top));
    Boolean shrink = false, alpha = false;
    // CalcBoundsRgn leaves the region alone when the text is not clipped to its box. The display
    // box moved to the origin then stands for the sample, in both regions, so they can be
    // compared.
    RectRgn(a, &box);
    CalcBoundsRgn(g, static_cast<TimeValue>(TrackTimeToMediaTime64(t, g->track)), a, &shrink, &alpha);
    // Drawing with alpha already counts as a change: the first next time is reported.
    bool changed = alpha;
    TimeValue64 found = -1, first = -1;
    for (;;) {
        if (backwards ? t < offset : t > duration) break;
        TimeValue64 next = -1;
        // When boxes shrink to fit, any sample may have another one, so the search visits each.
        // Otherwise it moves by media edits. The first sample decides this for the whole search.
        GetTrackNextInterestingTime(g->track, shrink ? kNextTimeSyncSample : kNextTimeMediaEdit, t,
                                    backwards ? -kFixed1 : kFixed1, &next, nullptr);
        // The search ends when nothing follows, when it stands still, or when it comes round to
        // the first time found.
        if (next < 0 || next == t || next == first) break;
        if (first < 0) first = next;
        // The region must be filled anew at each step, or a sample without a box of its own would
        // inherit that of the step before.
        RectRgn(b, &box);
        Boolean nextShrink = false, nextAlpha = false;
        CalcBoundsRgn(g, static_cast<TimeValue>(TrackTimeToMediaTime64(next, g->track)), b, &nextShrink, &nextAlpha);
        t = next;
        if (!EqualRgn(a, b)) changed = true;
        if (nextAlpha != alpha) changed = true;
        if (changed) {
            found = next;
            break;
        }
    }
    if (found >= 0) {
        *nextTimeOut = static_cast<TimeValue>(found);
        if (backwards) {
            // Played backwards, a sample is entered at its end, so its duration is added to its
            // start: 600 and 90 report 690.
            const TimeValue m = static_cast<TimeValue>(TrackTimeToMediaTime64(found, g->track));
            TimeValue sampleDuration = 0;
            MediaTimeToSampleNum(g->media, m, nullptr, nullptr, &sampleDuration);
            *nextTimeOut += sampleDuration;
        }
    }
    DisposeRgn(a);
    DisposeRgn(b);
    // The description for the current time again.
    TimeValue current = GetMovieTime(g->movie, nullptr);
    // The search above left the description of the last sample it visited in the globals. At or
    // after the end the last moment of the track is used.
    if (current >= duration) current = duration - 1;
    const TimeValue64 m = TrackTimeToMediaTime64(current, g->track);
    if (m < 0) {
        // No sample is shown at this time, so there is no description to fetch. Clearing the flags
        // keeps those of the visited sample from being applied.
        if (GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescDisplayFlags + 4))
            StoreBE32(*g->textDescription + kTextDescDisplayFlags, 0);
    } else {
        // The region itself is not wanted here. CalcBoundsRgn is called for what it does to the
        // descriptions.
        RgnHandle scratch = NewRgn();
        if (scratch) {
            CalcBoundsRgn(g, static_cast<TimeValue>(m), scratch, nullptr, nullptr);
            DisposeRgn(scratch);
        }
    }
    return kErrNone;
}

// Splits the matrix. Its translation is applied when the offscreen is copied to the destination,
// the rest when drawing into the offscreen. A track of 320 by 240 doubled and moved by 40 and 20
// is drawn in a box of 640 by 480 at the origin, and the copy moves it.
VYStatus SetMatrix(G* g, const MatrixRecord* matrix) {
    MatrixRecord m{};
    if (matrix)
        m = *matrix;
    else
        SetIdentityMatrix(&m);
    SetIdentityMatrix(&g->translationMatrix);
    g->translationMatrix.matrix[2][0] = m.matrix[2][0];
    g->translationMatrix.matrix[2][1] = m.matrix[2][1];
    m.matrix[2][0] = m.matrix[2][1] = 0;
    g->displayMatrix = m;
    // The box is always worked out from the track's own box, so matrices set one after the other
    // do not add up.
    g->displayBox = g->trackBox;
    TransformRect(&g->displayMatrix, &g->displayBox, nullptr);
    VYStatus err = kErrNone;
    if (g->offscreen) {
        // The offscreen has to fit the new display box before the sequence that draws into it is
        // prepared. Before the first offscreen exists there is nothing to adapt.
        err = PrepareToDraw(g, 0, nullptr, g->device);
        if (!err && Record(g->currentSample)) err = PrepareSequence(g, Record(g->currentSample), false);
    }
    // Also done after an error, since the matrix and the box have already changed.
    ForceUpdateAndReschedule(g);
    return err;
}

// Follows the same steps as SetMatrix with the display matrix unchanged, but does not force an
// update itself.
VYStatus SetDimensions(G* g, Fixed width, Fixed height) {
    // Once a real size is given, samples without text are drawn again and no longer skipped by
    // TextMediaDraw. A later size of 0 does not set the mark back.
    if (width > 0 && height > 0) g->sizeless = false;
    g->trackWidth = width;
    g->trackHeight = height;
    // The shift drops the fraction of the 16.16 values: a width of 320.5 gives a box 320 wide,
    // while trackWidth keeps the exact value.
    g->trackBox = Rect{0, 0, static_cast<SInt16>(height >> 16), static_cast<SInt16>(width >> 16)};
    g->displayBox = g->trackBox;
    TransformRect(&g->displayMatrix, &g->displayBox, nullptr);
    VYStatus err = kErrNone;
    if (g->offscreen) {
        err = PrepareToDraw(g, 0, nullptr, g->device);
        if (!err && Record(g->currentSample)) err = PrepareSequence(g, Record(g->currentSample), false);
    }
    return err;
}

}  // namespace textmedia
