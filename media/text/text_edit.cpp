// Editing the text of the sample shown: inserting and deleting text with its style runs, keys,
// clicks, drags and double clicks, copying to the scrap, and the editing branch of user events.
// Only the current sample's decompressor input ('totd', big-endian UTF-16, and 'tosd') changes;
// the stored samples stay as they are.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/text/scrap.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"
#include "host/threads/time.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

using namespace textstyle;

constexpr OSType kInputText = FourCC("totd");
constexpr OSType kInputStyleSet = FourCC("tosd");
constexpr OSType kHighlightSource = FourCC("hlit");
// HitTestDSequenceData is called in three ways below. With kHitPoint a point goes in and a text
// offset comes back in hit[0]; with kHitWord an offset goes in through hit[0] and a range comes
// back in hit[0] and hit[1]; with kHitCaret an offset goes in and a Rect is written to the
// caller's buffer.
constexpr int32_t kHitPoint = 0x0000;
constexpr int32_t kHitWord = 0x0800;
constexpr int32_t kHitCaret = 0x4000;
// Control characters a key press ignores: 0x03, 0x05, 0x09, 0x0B, 0x0C, 0x10, 0x1B.
constexpr UInt32 kIgnoredControls = 0x08011A28;
constexpr UniChar kBackspace = 0x08;
constexpr UniChar kLeftArrow = 0x1C;
constexpr UniChar kRightArrow = 0x1D;
constexpr UniChar kUpArrow = 0x1E;
constexpr UniChar kDownArrow = 0x1F;
constexpr UInt32 kCommandKey = 0x100;
constexpr OSType kEventMouseUp = FourCC("cend");
constexpr OSType kEventClick = FourCC("clik");
constexpr OSType kEventMove = FourCC("move");
constexpr OSType kEventKey = FourCC("key ");

// The result points straight into the handle's block, so it holds only while that block stays
// where it is. It is null both when there is no handle and when the handle is empty.
TextSampleData* Current(G* g) {
    return g->currentSample && *g->currentSample ? reinterpret_cast<TextSampleData*>(*g->currentSample) : nullptr;
}

// The runs of a style set, its count checked against its size by division.
bool ReadSet(Handle set, std::vector<UInt8>* header, std::vector<std::vector<UInt8>>* runs) {
    // A null handle counts as size 0 and so fails the header check below.
    const Size size = set ? GetHandleSize(set) : 0;
    if (size < kHeaderSize) return false;
    const UInt32 count = LoadBE32(*set + kRunCount);
    // Multiplying an oversized count by kRunBytes could wrap and pass; dividing the space that is
    // really there cannot. Bytes after the counted runs are dropped when the set is joined again.
    if (count > static_cast<UInt32>((size - kHeaderSize) / kRunBytes)) return false;
    const UInt8* p = reinterpret_cast<const UInt8*>(*set);
    header->assign(p, p + kHeaderSize);
    runs->clear();
    for (UInt32 i = 0; i < count; ++i) {
        const UInt8* r = p + kHeaderSize + static_cast<Size>(i) * kRunBytes;
        // Each run is kept as raw bytes, so an edit that moves only its start and end carries the
        // other style fields through unchanged.
        runs->emplace_back(r, r + kRunBytes);
    }
    return true;
}

// The header is taken by value and its run count rewritten from the vector, so callers can add or
// drop runs without keeping a count themselves.
std::vector<UInt8> JoinSet(std::vector<UInt8> header, const std::vector<std::vector<UInt8>>& runs) {
    StoreBE32(header.data() + kRunCount, static_cast<UInt32>(runs.size()));
    for (const auto& r : runs) header.insert(header.end(), r.begin(), r.end());
    return header;
}

UInt32 First(const std::vector<UInt8>& r) { return LoadBE32(r.data() + kRunStart); }
UInt32 End(const std::vector<UInt8>& r) { return LoadBE32(r.data() + kRunEnd); }
void SetFirst(std::vector<UInt8>& r, UInt32 v) { StoreBE32(r.data() + kRunStart, v); }
void SetEnd(std::vector<UInt8>& r, UInt32 v) { StoreBE32(r.data() + kRunEnd, v); }

// The atom's data as a vector.
VYStatus AtomBytes(Handle input, Size offset, std::vector<UInt8>* out) {
    const Size n = textatoms::GetAtomDataSize(input, offset);
    out->resize(static_cast<size_t>(n));
    // An atom with no data succeeds with an empty vector, without passing on the pointer of an
    // empty vector.
    return n ? textatoms::GetAtomData(input, offset, n, out->data()) : kErrNone;
}

// Looks for the first atom of the type, from the start of the handle. The offset found is only
// good until an atom before it changes size, so it has to be looked up again after such a write.
VYStatus FindInput(Handle input, OSType type, Size* offset) {
    return textatoms::FindAtom(input, 0, GetHandleSize(input), type, 1, offset);
}

// The display point in the sample's text space: the sample's matrix followed by the track's
// display matrix, inverted.
Point ToTextSpace(G* g, const TextSampleData* r, Point where) {
    MatrixRecord m = r->boxMatrix;
    MatrixRecord display{};
    SetIdentityMatrix(&display);
    if (g->track) GetTrackDisplayMatrix(g->track, &display);
    // ConcatMatrix leaves the product in its second argument, which is why display and not m is
    // inverted below. Without a track, display is still the identity and only the sample's matrix
    // counts.
    ConcatMatrix(&m, &display);
    MatrixRecord inverse{};
    // If the matrix has no inverse, the point is returned as it came.
    if (InverseMatrix(&display, &inverse)) TransformPoints(&inverse, &where, 1);
    return where;
}

// Expects a point in text space, so display points go through ToTextSpace first. The offset is
// held between 0 and characterCount and can be stored as a selection bound as it is. Without a
// sequence there is nothing to test against and the call fails.
VYStatus OffsetAtPoint(const TextSampleData* r, Point where, UInt32* offset) {
    if (!r->sequence) return kErrParam;
    UInt8 leading = 0;
    int32_t hit[2] = {0, 0};
    if (VYStatus err = HitTestDSequenceData(r->sequence, &leading, 1, where, hit, kHitPoint)) return err;
    *offset = static_cast<UInt32>(std::clamp<int32_t>(hit[0], 0, static_cast<int32_t>(r->characterCount)));
    return kErrNone;
}

// Handing the source a null pointer and length 0 empties it. A source that can't be obtained is
// passed over without an error, since callers treat this as a side task.
void ClearHighlightSource(TextSampleData* r) {
    CDSequenceDataSourcePtr source = nullptr;
    if (TextDataSource(r, kHighlightSource, false, &source) == kErrNone && source)
        CDSequenceSetSourceData(source, nullptr, 0);
}

// After a change of text: the sequence restarted on the new input, no highlight, an update.
VYStatus Restart(G* g, TextSampleData* r) {
    if (VYStatus err = PrepareSequence(g, r, true)) return err;
    g->hiliteStart = -1;
    ForceUpdateAndReschedule(g);
    return kErrNone;
}

// Deletes the selection, if any, and inserts the UTF-16 units.
VYStatus ReplaceSelection(G* g, TextSampleData* r, const UniChar* units, Size byteCount) {
    // The size is checked before the deletion, so a text too long to insert doesn't cost the user
    // the selection.
    if (byteCount < 0 || byteCount > kMaxInsertBytes) return kErrParam;
    if (r->selectionStart != r->selectionEnd)
        if (VYStatus err = deleteText(g, r)) return err;
    if (byteCount == 0) return kErrNone;
    return insertText(g, r, units, byteCount);
}

}  // namespace

// caretRect is what the up and down arrows aim from, so it has to follow selectionStart after each
// move. Without a sequence the old rectangle stays and the call still succeeds.
VYStatus RefreshCaret(TextSampleData* r) {
    if (!r->sequence) return kErrNone;
    int32_t offset[2] = {static_cast<int32_t>(r->selectionStart), 0};
    Rect caret{};
    if (VYStatus err = HitTestDSequenceData(r->sequence, &caret, sizeof caret, Point{0, 0}, offset, kHitCaret))
        return err;
    r->caretRect = caret;
    return kErrNone;
}

// Inserts at selectionStart and doesn't remove a selection; callers delete it first. On success
// the selection is a caret just after the new text. A null units pointer is accepted only with a
// byteCount of 0. The sequence isn't touched here, so the caller has to restart it.
VYStatus insertText(G* g, TextSampleData* r, const UniChar* units, Size byteCount) {
    if (!g || !r || (!units && byteCount) || byteCount < 0 || byteCount > kMaxInsertBytes) return kErrParam;
    // An odd last byte is left out: a byteCount of 5 inserts 2 units.
    const UInt32 n = static_cast<UInt32>(byteCount / 2);
    if (!r->decompressorData) {
        r->decompressorData = NewHandle(0);
        if (!r->decompressorData) return MemErrorOr(kErrMemFull);
    }
    Handle input = r->decompressorData;

    // The text, big-endian as the decompressor reads it.
    Size textAt = 0;
    VYStatus err = FindInput(input, kInputText, &textAt);
    std::vector<UInt8> text;
    if (err == kErrAtomNotFound) {
        // An input without text gets an empty atom, and its offset goes to textAt just as a found
        // one would. The text vector stays empty, so the insertion point below becomes 0.
        if ((err = textatoms::AddChildAtom(input, 0, GetHandleSize(input), kInputText, 0, 0, nullptr, &textAt)))
            return err;
    } else if (err) {
        return err;
    } else if ((err = AtomBytes(input, textAt, &text))) {
        return err;
    }
    // Half a unit at the end is cut off, so that the new bytes land on a unit boundary and the
    // count of units is exact.
    text.resize(text.size() & ~size_t{1});
    // The selection may lie past the text actually stored; the insertion point is then its end.
    const UInt32 p = std::min<UInt32>(r->selectionStart, static_cast<UInt32>(text.size() / 2));
    std::vector<UInt8> added(static_cast<size_t>(n) * 2);
    for (UInt32 i = 0; i < n; ++i) StoreBE16(added.data() + 2 * i, units[i]);
    text.insert(text.begin() + 2 * static_cast<ptrdiff_t>(p), added.begin(), added.end());
    if ((err = textatoms::SetAtomData(input, textAt, static_cast<Size>(text.size()), text.data()))) return err;

    // The styles: the run holding the insertion point grows, the later ones move up.
    Size setAt = 0;
    std::vector<UInt8> header;
    std::vector<std::vector<UInt8>> runs;
    // Looked up only now because writing the text may have moved this atom.
    err = FindInput(input, kInputStyleSet, &setAt);
    if (err == kErrAtomNotFound) {
        if ((err = textatoms::AddChildAtom(input, 0, GetHandleSize(input), kInputStyleSet, 0, 0, nullptr, &setAt)))
            return err;
        // The block has room for the header and exactly one run. assignDefaultStyle fills it, and
        // the run is then grown by the loop below like one read from the input.
        OwnedHandle fresh(NewHandleClear(kHeaderSize + kRunBytes));
        if (!fresh) return MemErrorOr(kErrMemFull);
        if ((err = assignDefaultStyle(g, fresh.get()))) return err;
        if (!ReadSet(fresh.get(), &header, &runs)) return kErrParam;
    } else if (err) {
        return err;
    } else {
        std::vector<UInt8> bytes;
        if ((err = AtomBytes(input, setAt, &bytes))) return err;
        // ReadSet works on a handle, so the atom's bytes are copied into a temporary one. An atom
        // shorter than the header is refused here, whereas deleteText pads it.
        OwnedHandle set(NewHandle(static_cast<Size>(bytes.size())));
        if (!set) return MemErrorOr(kErrMemFull);
        if (!bytes.empty()) std::memcpy(*set.get(), bytes.data(), bytes.size());
        if (!ReadSet(set.get(), &header, &runs)) return kErrParam;
    }
    // Both ends of a run count as inside, and the first match wins, so text typed on a boundary
    // takes the style before it. With runs 0-5 and 5-9, one unit inserted at 5 gives 0-6 and 6-10.
    bool found = false;
    for (auto& run : runs) {
        if (found) {
            SetFirst(run, First(run) + n);
            SetEnd(run, End(run) + n);
        } else if (First(run) <= p && p <= End(run)) {
            SetEnd(run, End(run) + n);
            found = true;
        }
    }
    const std::vector<UInt8> set = JoinSet(header, runs);
    if ((err = textatoms::SetAtomData(input, setAt, static_cast<Size>(set.size()), set.data()))) return err;

    r->characterCount = static_cast<UInt32>(text.size() / 2);
    r->selectionStart = r->selectionEnd = p + n;
    return kErrNone;
}

// Removes the units from selectionStart to selectionEnd and leaves a caret at the start. An empty
// text is an error, while an empty selection in a text that has units changes no run. As with
// insertText, restarting the sequence is up to the caller.
VYStatus deleteText(G* g, TextSampleData* r) {
    if (!g || !r) return kErrParam;
    if (r->characterCount == 0) return kErrParam;
    Handle input = r->decompressorData;
    if (!input) return kErrAtomNotFound;
    // Both atoms are found before either changes, so that text and styles never disagree.
    Size textAt = 0, setAt = 0;
    if (VYStatus err = FindInput(input, kInputText, &textAt)) return err;
    if (VYStatus err = FindInput(input, kInputStyleSet, &setAt)) return err;
    std::vector<UInt8> text;
    if (VYStatus err = AtomBytes(input, textAt, &text)) return err;
    text.resize(text.size() & ~size_t{1});
    if (text.empty()) return kErrParam;
    std::vector<UInt8> setBytes;
    if (VYStatus err = AtomBytes(input, setAt, &setBytes)) return err;
    // The handle is at least as large as a header and cleared, so an empty style atom reads as a
    // set with no runs instead of failing. Such a set is given a default run further down.
    OwnedHandle setHandle(NewHandle(static_cast<Size>(std::max<size_t>(setBytes.size(), kHeaderSize))));
    if (!setHandle) return MemErrorOr(kErrMemFull);
    std::memset(*setHandle.get(), 0, static_cast<size_t>(GetHandleSize(setHandle.get())));
    if (!setBytes.empty()) std::memcpy(*setHandle.get(), setBytes.data(), setBytes.size());
    std::vector<UInt8> header;
    std::vector<std::vector<UInt8>> runs;
    if (!ReadSet(setHandle.get(), &header, &runs)) return kErrParam;

    const UInt32 length = static_cast<UInt32>(text.size() / 2);
    // The end is held to the text first and the start to that end, so s <= e <= length. A
    // selection of 3 to 12 in 8 units deletes 3 to 8.
    const UInt32 e = std::min(r->selectionEnd, length);
    const UInt32 s = std::min(r->selectionStart, e);
    const UInt32 d = e - s;
    text.erase(text.begin() + 2 * static_cast<ptrdiff_t>(s), text.begin() + 2 * static_cast<ptrdiff_t>(e));

    // i1 is the first run that touches s, and i2 the first from there on that touches e. The value
    // runs.size() means none was found, and the runs then stay as they are.
    size_t i1 = runs.size(), i2 = runs.size();
    for (size_t i = 0; i < runs.size(); ++i)
        if (First(runs[i]) <= s && s <= End(runs[i])) {
            i1 = i;
            break;
        }
    for (size_t i = i1; i < runs.size(); ++i)
        if (First(runs[i]) <= e && e <= End(runs[i])) {
            i2 = i;
            break;
        }
    if (d != 0 && i1 < runs.size() && i2 < runs.size()) {
        // Runs before i1 end at or before the deletion and are kept unchanged.
        std::vector<std::vector<UInt8>> kept(runs.begin(), runs.begin() + static_cast<ptrdiff_t>(i1));
        size_t lowerFrom = 0;  // index in kept from which runs move down by d
        if (i1 == i2) {
            std::vector<UInt8> run = runs[i1];
            if (First(run) == s && End(run) == e) {
                // A sole run that loses all its text stays as an empty run at 0-0. insertText
                // finds it again with an insertion point of 0, so text typed next keeps this
                // style.
                if (runs.size() == 1) {
                    SetFirst(run, 0);
                    SetEnd(run, 0);
                    kept.push_back(run);
                    lowerFrom = kept.size();
                } else {
                    // The emptied run is left out, and the runs after it move down. With 0-5 and
                    // 5-9, deleting 0 to 5 leaves the second run as 0-4.
                    lowerFrom = kept.size();
                }
            } else {
                // The run only gets shorter: 0-9 less units 2 to 5 becomes 0-6. It is already
                // adjusted, so lowering starts after it.
                SetEnd(run, End(run) - d);
                kept.push_back(run);
                lowerFrom = kept.size();
            }
            kept.insert(kept.end(), runs.begin() + static_cast<ptrdiff_t>(i1) + 1, runs.end());
        } else {
            // The deletion spans several runs. The first keeps the part before s, or vanishes if s
            // is its start; the runs between are skipped. With 0-5 and 5-9, deleting 2 to 7 first
            // gives 0-2 and 7-9.
            if (s > First(runs[i1])) {
                std::vector<UInt8> run = runs[i1];
                SetEnd(run, s);
                kept.push_back(run);
            }
            lowerFrom = kept.size();
            // What is left of the last run begins at e for now, and the loop below lowers it by d
            // so that it meets s. In the example 7-9 becomes 2-4. A run that ends exactly at e has
            // nothing left and is dropped.
            if (e != End(runs[i2])) {
                std::vector<UInt8> run = runs[i2];
                SetFirst(run, e);
                kept.push_back(run);
            }
            kept.insert(kept.end(), runs.begin() + static_cast<ptrdiff_t>(i2) + 1, runs.end());
        }
        for (size_t i = lowerFrom; i < kept.size(); ++i) {
            SetFirst(kept[i], First(kept[i]) - d);
            SetEnd(kept[i], End(kept[i]) - d);
        }
        runs.swap(kept);
    }
    // Reached when the deletion swallowed several runs whole, such as 0 to 9 over 0-5 and 5-9, or
    // when the set had no runs. A default run is put in so that later insertions have a run to
    // grow.
    if (runs.empty()) {
        OwnedHandle fresh(NewHandleClear(kHeaderSize + kRunBytes));
        if (!fresh) return MemErrorOr(kErrMemFull);
        std::memcpy(*fresh.get(), header.data(), kHeaderSize);
        if (VYStatus err = assignDefaultStyle(g, fresh.get())) return err;
        if (!ReadSet(fresh.get(), &header, &runs)) return kErrParam;
    }
    const std::vector<UInt8> set = JoinSet(header, runs);
    // The style set first: it is the one that can grow, and a failure then leaves both as they were.
    if (VYStatus err = textatoms::SetAtomData(input, setAt, static_cast<Size>(set.size()), set.data())) return err;
    // The style set may have changed size and moved the text atom, so the earlier textAt can't be
    // used for the write.
    if (FindInput(input, kInputText, &textAt) != kErrNone) return kErrAtomNotFound;
    if (VYStatus err = textatoms::SetAtomData(input, textAt, static_cast<Size>(text.size()), text.data())) return err;
    r->characterCount = static_cast<UInt32>(text.size() / 2);
    r->selectionStart = s;
    r->selectionEnd = s;
    return kErrNone;
}

// Carries out one key on the current sample. An ignored control character returns without error
// but with handled false, so the caller can pass the event on.
VYStatus HandleKeyDown(G* g, UniChar c, Boolean* handled) {
    if (handled) *handled = false;
    TextSampleData* r = Current(g);
    if (!r) return kErrParam;
    // The test for c < 0x20 has to come first: the mask has 32 bits, and shifting it by a larger
    // character would be undefined.
    if (c < 0x20 && (kIgnoredControls >> c & 1)) return kErrNone;
    VYStatus err = kErrNone;
    switch (c) {
    case kBackspace:
        // A lone caret is widened to the unit before it, so that deleteText serves both cases: a
        // caret at 5 deletes 4 to 5. At the start of the text nothing is deleted, but the key
        // still counts as handled.
        if (r->selectionStart == r->selectionEnd) {
            if (r->selectionStart == 0) break;
            r->selectionStart -= 1;
        }
        if ((err = deleteText(g, r))) return err;
        if ((err = PrepareSequence(g, r, true))) return err;
        ForceUpdateAndReschedule(g);
        break;
    case kLeftArrow:
    case kRightArrow:
    case kUpArrow:
    case kDownArrow: {
        // Noted before the branches, because they move the ends and the highlight must still be
        // cleared afterwards if there was a selection.
        const bool selection = r->selectionStart != r->selectionEnd;
        if (c == kLeftArrow) {
            // With a selection, left and right don't step but drop the caret at the edge on their
            // side: for 3 to 8, left gives 3 and right gives 8.
            if (selection) r->selectionEnd = r->selectionStart;
            else if (r->selectionStart > 0) r->selectionStart -= 1;
        } else if (c == kRightArrow) {
            if (selection) r->selectionStart = r->selectionEnd;
            else if (r->selectionStart < r->characterCount) r->selectionStart += 1;
        } else if (c == kUpArrow) {
            if (r->selectionStart == 0) {
                r->selectionEnd = 0;
            } else {
                // The hit test is aimed half a caret height above the caret's top, at its left
                // edge. For a caret from 40 to 60 that is 30, the middle of a preceding line of
                // equal height. caretRect is used as text space here, so no conversion is done.
                const SInt16 half = static_cast<SInt16>((r->caretRect.bottom - r->caretRect.top) / 2);
                UInt32 o = 0;
                if ((err = OffsetAtPoint(r, Point{static_cast<SInt16>(r->caretRect.top - half), r->caretRect.left}, &o)))
                    return err;
                r->selectionStart = o;
            }
        } else if (r->selectionStart != r->characterCount) {
            // The same aim downwards: half a caret height below the bottom, so 70 for a caret from
            // 40 to 60. At the end of the text the caret stays put.
            const SInt16 half = static_cast<SInt16>((r->caretRect.bottom - r->caretRect.top) / 2);
            UInt32 o = 0;
            if ((err = OffsetAtPoint(r, Point{static_cast<SInt16>(r->caretRect.bottom + half), r->caretRect.left}, &o)))
                return err;
            r->selectionStart = o;
        }
        if (selection) {
            g->hiliteSampleNumber = -1;
            ClearHighlightSource(r);
        }
        // The branches above mainly set selectionStart; the end follows it here, so an arrow key
        // always leaves a caret and never a selection.
        r->selectionEnd = r->selectionStart;
        if ((err = RefreshCaret(r))) return err;
        ForceUpdateAndReschedule(g);
        break;
    }
    default:
        if (r->selectionStart != r->selectionEnd)
            if ((err = deleteText(g, r))) return err;
        // c is a single UTF-16 unit, hence 2 bytes. insertText doesn't replace a selection, which
        // is why it was deleted just above.
        if ((err = insertText(g, r, &c, 2))) return err;
        if ((err = Restart(g, r))) return err;
        break;
    }
    // Set before the caret is refreshed, so a failure there is reported while the key still counts
    // as handled.
    if (handled) *handled = true;
    return RefreshCaret(r);
}

VYStatus HandleMouseClick(G* g, Point where) {
    TextSampleData* r = Current(g);
    if (!r) return kErrParam;
    UInt32 o = 0;
    if (VYStatus err = OffsetAtPoint(r, ToTextSpace(g, r, where), &o)) return err;
    // The caret is already there, so no redraw is asked for.
    if (r->selectionStart == o && r->selectionEnd == o) return kErrNone;
    // The anchor is the fixed end for a drag that follows; EditEvent measures later moves from it.
    r->selectionStart = r->selectionEnd = r->selectionAnchor = o;
    if (VYStatus err = RefreshCaret(r)) return err;
    ClearHighlightSource(r);
    ForceUpdateAndReschedule(g);
    return kErrNone;
}

VYStatus DoCopy(G* g) {
    TextSampleData* r = Current(g);
    // With nothing selected this succeeds and leaves the scrap's contents alone, so Command-C is
    // still reported as consumed.
    if (!r || r->selectionStart == r->selectionEnd) return kErrNone;
    if (VYStatus err = ClearCurrentScrap()) return err;
    Size total = 0, contiguous = 0;
    PurgeSpace(&total, &contiguous);
    std::vector<UniChar> units;
    if (VYStatus err = SelectedUnits(r, &units)) return err;
    ScrapRef scrap = nullptr;
    if (VYStatus err = GetCurrentScrap(&scrap)) return err;
    return PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, 0, static_cast<Size>(units.size() * 2), units.data());
}

// Returns the selection in the machine's byte order, converted from the big-endian atom. The
// bounds are held to the stored text as in deleteText, and an odd last byte is never read.
VYStatus SelectedUnits(const TextSampleData* r, std::vector<UniChar>* out) {
    out->clear();
    Handle input = r->decompressorData;
    if (!input) return kErrAtomNotFound;
    Size at = 0;
    if (VYStatus err = FindInput(input, kInputText, &at)) return err;
    std::vector<UInt8> text;
    if (VYStatus err = AtomBytes(input, at, &text)) return err;
    const UInt32 length = static_cast<UInt32>(text.size() / 2);
    const UInt32 e = std::min(r->selectionEnd, length), s = std::min(r->selectionStart, e);
    for (UInt32 i = s; i < e; ++i) out->push_back(LoadBE16(text.data() + 2 * i));
    return kErrNone;
}

VYStatus TextUnits(const TextSampleData* r, std::vector<UniChar>* out) {
    out->clear();
    Handle input = r->decompressorData;
    if (!input) return kErrAtomNotFound;
    Size at = 0;
    if (VYStatus err = FindInput(input, kInputText, &at)) return err;
    std::vector<UInt8> text;
    if (VYStatus err = AtomBytes(input, at, &text)) return err;
    // Takes the whole text regardless of the selection. The bound i + 1 keeps an odd last byte
    // from being read as a unit.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out->push_back(LoadBE16(text.data() + i));
    return kErrNone;
}

// With a byteCount of 0 this just deletes the selection. The sequence is restarted only after the
// edit has succeeded.
VYStatus ReplaceSelectionWith(G* g, const UniChar* units, Size byteCount) {
    TextSampleData* r = Current(g);
    if (!r) return kErrParam;
    if (byteCount < 0 || byteCount > kMaxInsertBytes) return kErrParam;
    if (VYStatus err = ReplaceSelection(g, r, units, byteCount)) return err;
    return Restart(g, r);
}

WiredEventFields ReadWiredEvent(const void* event) {
    WiredEventFields f{};
    const UInt8* p = static_cast<const UInt8*>(event);
    UInt32 where = 0;
    std::memcpy(&f.type, p + 4, 4);
    std::memcpy(&where, p + 8, 4);
    // The point is packed in one 32-bit value with v in the high half and h in the low: 0x00140032
    // gives v 20 and h 50. The casts to SInt16 keep negative coordinates.
    f.where.v = static_cast<SInt16>(where >> 16);
    f.where.h = static_cast<SInt16>(where & 0xFFFF);
    std::memcpy(&f.param1, p + 20, 4);
    std::memcpy(&f.param2, p + 24, 4);
    return f;
}

// Only key events set consumed; clicks, moves and mouse-ups leave it false. The result of
// HandleKeyDown goes to keyStatus, apart from the return value, which reports failures in hit
// testing and in converting the typed bytes.
VYStatus EditEvent(G* g, const WiredEventFields& e, Boolean* consumed, VYStatus* keyStatus) {
    *consumed = false;
    *keyStatus = kErrNone;
    TextSampleData* r = Current(g);
    // Without the kTextEditSelect bit, events are left alone and no error is given.
    if (!r || !(g->editState & kTextEditSelect)) return kErrNone;
    if (e.type == kEventMouseUp) {
        r->mouseTracking = 0;
    } else if (e.type == kEventClick) {
        const UInt32 now = TickCount();
        const SInt32 dh = r->lastClickPoint.h - e.where.h, dv = r->lastClickPoint.v - e.where.v;
        // A second click counts as a double click if it comes soon enough and near the last one.
        // The differences are old minus new, from -5 to 4: after a click at h 100, one at 105
        // qualifies and one at 95 doesn't.
        if (now - r->lastClickTick < GetDblTime() && dh >= -5 && dh <= 4 && dv >= -5 && dv <= 4 && r->sequence) {
            UInt8 unused = 0;
            // The word is looked up from the caret the first click placed, not from the point of
            // the second, so the point passed is just 0, 0.
            int32_t hit[2] = {static_cast<int32_t>(r->selectionStart), 0};
            if (VYStatus err = HitTestDSequenceData(r->sequence, &unused, 1, Point{0, 0}, hit, kHitWord)) return err;
            const UInt32 limit = r->characterCount;
            const UInt32 s = static_cast<UInt32>(std::clamp<int32_t>(hit[0], 0, static_cast<int32_t>(limit)));
            // The lower bound is s, so the range can't come out reversed.
            const UInt32 t = static_cast<UInt32>(std::clamp<int32_t>(hit[1], static_cast<int32_t>(s),
                                                                     static_cast<int32_t>(limit)));
            if (s != r->selectionStart || t != r->selectionEnd) {
                r->selectionStart = s;
                r->selectionEnd = t;
                ForceUpdateAndReschedule(g);
            }
        } else if (VYStatus err = HandleMouseClick(g, e.where)) {
            return err;
        }
        // HandleMouseClick may have run since r was read, so the record is fetched again before it
        // is written to.
        r = Current(g);
        r->mouseTracking = 1;
        r->lastClickTick = now;
        r->lastClickPoint = e.where;
        g->hiliteSampleNumber = -1;
    } else if (e.type == kEventMove) {
        // Moves select only between a click and the mouse-up that ends it.
        if (!r->mouseTracking) return kErrNone;
        UInt32 o = 0;
        if (VYStatus err = OffsetAtPoint(r, ToTextSpace(g, r, e.where), &o)) return err;
        const UInt32 a = std::min(r->selectionAnchor, r->characterCount);
        // The anchor stays fixed while the other end follows the mouse, on either side: with an
        // anchor of 10, dragging to 4 selects 4 to 10, and on to 15 selects 10 to 15.
        const UInt32 s = std::min(o, a), t = std::max(o, a);
        if (s != r->selectionStart || t != r->selectionEnd) {
            r->selectionStart = s;
            r->selectionEnd = t;
            ForceUpdateAndReschedule(g);
        }
    } else if (e.type == kEventKey && (e.param2 & kCommandKey)) {
        // Setting bit 0x20 folds capitals to small letters, 0x41 to 0x61, so Command works the
        // same with Shift or Caps Lock.
        const UInt8 key = static_cast<UInt8>((e.param1 & 0xFF) | 0x20);
        if (key == 'a') {
            r->selectionStart = 0;
            r->selectionEnd = r->characterCount;
            g->hiliteStart = -1;
            ForceUpdateAndReschedule(g);
            *consumed = true;
        } else if (key == 'c') {
            *consumed = DoCopy(g) == kErrNone;
        } else if (key == 'x') {
            // Cutting is a copy followed by a deletion, and the text is deleted only if the copy
            // succeeded. With nothing selected the key is consumed and nothing changes.
            bool ok = DoCopy(g) == kErrNone;
            r = Current(g);
            if (ok && r->selectionStart != r->selectionEnd) ok = deleteText(g, r) == kErrNone && Restart(g, r) == kErrNone;
            *consumed = ok;
        } else if (key == 'v') {
            *consumed = true;
            ScrapRef scrap = nullptr;
            Size size = 0;
            if (GetCurrentScrap(&scrap) == kErrNone &&
                GetScrapFlavorSize(scrap, kScrapFlavorTypeUnicode, &size) == kErrNone && size >= 1) {
                // The buffer is rounded up to whole units and the inserted length down: a flavor
                // of 5 bytes gets 3 units of room, and 4 bytes are inserted.
                std::vector<UniChar> units(static_cast<size_t>(size + 1) / 2);
                Size got = static_cast<Size>(units.size() * 2);
                if (GetScrapFlavorData(scrap, kScrapFlavorTypeUnicode, &got, units.data()) == kErrNone)
                    ReplaceSelectionWith(g, units.data(), got & ~Size{1});
            }
        }
    } else if (e.type == kEventKey) {
        if (r->pendingKeyCount >= sizeof r->pendingKeyBytes) r->pendingKeyCount = 0;  // a broken character: dropped
        r->pendingKeyBytes[r->pendingKeyCount] = static_cast<UInt8>(e.param1 & 0xFF);
        const UInt32 count = ++r->pendingKeyCount;
        // Keys arrive as bytes in the application's script, so a character may take several
        // events. The newest byte is judged together with those waiting before it; a first or
        // middle byte is consumed and kept until the rest arrives.
        const SInt16 kind =
            CharacterByteType(r->pendingKeyBytes, static_cast<SInt16>(count - 1), GetApplicationScript());
        if (kind == kVYFirstByte || kind == kVYMiddleByte) {
            *consumed = true;
            return kErrNone;
        }
        UInt8 bytes[4];
        std::memcpy(bytes, r->pendingKeyBytes, count);
        // Cleared before the conversion, so that a failure there doesn't leave old bytes in front
        // of the next character.
        r->pendingKeyCount = 0;
        OwnedHandle converted(NewHandle(0));
        if (!converted) return MemErrorOr(kErrMemFull);
        if (VYStatus err = VYTextConvertBufferToHandle(bytes, count, GetApplicationTextEncoding(),
                                                       kBKStringEncodingUnicode, converted.get()))
            return err;
        // A conversion that yields no whole unit leaves the event unconsumed.
        if (GetHandleSize(converted.get()) >= 2) {
            UniChar first = 0;
            std::memcpy(&first, *converted.get(), 2);
            Boolean handled = false;
            *keyStatus = HandleKeyDown(g, first, &handled);
            *consumed = handled;
        }
    }
    return kErrNone;
}

}  // namespace textmedia
