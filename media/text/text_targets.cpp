// Hypertext targets: the target references the wired-action machinery holds for the text under
// the pointer (a link of a sample, or the track's text as a whole), hit tests for them, key-focus
// navigation, and the actions of a user event with the behaviour styles of links.
#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

constexpr OSType kTargetTag = FourCC("teXt");
constexpr Size kTargetSize = 16;
constexpr int32_t kHitDestination = 0x1000;
constexpr OSType kBehaviorStyles = FourCC("bstl");
constexpr OSType kBehavior = FourCC("beha");
constexpr OSType kEventFrame = FourCC("fram");
constexpr OSType kEventKey = FourCC("key ");
constexpr OSType kEventList = FourCC("list");
constexpr OSType kEventEnter = FourCC("entr");
constexpr OSType kEventExit = FourCC("exit");
constexpr OSType kEventClick = FourCC("clik");
constexpr OSType kEventMouseUp = FourCC("cend");
constexpr OSType kEventTrigger = FourCC("trig");
// The two property numbers are not interchangeable: RefConGetProperty accepts just this one,
// RefConSetProperty just the next.
constexpr SInt32 kRefConFocusable = 1;
constexpr SInt32 kRefConFocus = 2;
constexpr UInt32 kIdleCapability = 0x80;

// The pointer leads into a relocatable block, so it has to be fetched again after calls that can
// move memory. Null and emptied handles both give null.
TextSampleData* Record(Handle h) { return h && *h ? reinterpret_cast<TextSampleData*>(*h) : nullptr; }

// A target's four words, read from its handle.
struct TargetWords {
    OSType tag = 0;
    SInt32 sampleNumber = 0;
    SInt32 sampleIndex = 0;
    // For a link this is its 1-based index, and sampleIndex is the sample's place among the other
    // samples, or -1 for the current one. For the whole track it is the track token, with -1 in
    // both sample words.
    UInt32 link = 0;
};

// A live handle of ours with a block of a target's size: anything else a caller hands in (a foreign
// value, a disposed or emptied handle) is refused before it is read.
bool Usable(Handle h) {
    return h && IsValidHandle(h) && *h && *h != reinterpret_cast<Ptr>(-1) && GetHandleSize(h) >= kTargetSize;
}

// Decodes the big-endian words that NewTarget stores. The tag is read but not judged, so callers
// must compare it with kTargetTag before relying on the rest.
bool ReadTarget(RefConType ref, TargetWords* t) {
    Handle h = reinterpret_cast<Handle>(ref);
    if (!Usable(h)) return false;
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    t->tag = LoadBE32(p);
    t->sampleNumber = LoadBES32(p + 4);
    t->sampleIndex = LoadBES32(p + 8);
    t->link = LoadBE32(p + 12);
    return true;
}

// The new handle belongs to whoever receives *out, and DisposeTargetRefCon releases it. *out is
// not touched when allocation fails.
VYStatus NewTarget(SInt32 sampleNumber, SInt32 sampleIndex, UInt32 link, RefConType* out) {
    Handle h = NewHandle(kTargetSize);
    if (!h) return MemErrorOr(kErrMemFull);
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, kTargetTag);
    StoreBE32(p + 4, static_cast<UInt32>(sampleNumber));
    StoreBE32(p + 8, static_cast<UInt32>(sampleIndex));
    StoreBE32(p + 12, link);
    *out = reinterpret_cast<RefConType>(h);
    return kErrNone;
}

UInt32 TrackToken(const G* g) { return VYGetTrackToken(g->track); }

// All four words must match. The token ties the target to this track, so a whole-track target made
// for another track is not recognised here.
bool IsWholeTrack(const G* g, const TargetWords& t) {
    return t.tag == kTargetTag && t.sampleNumber == -1 && t.sampleIndex == -1 && t.link == TrackToken(g);
}

// The destination-space character offset under a display point, or -1.
VYStatus HitSample(G* g, TextSampleData* r, Point where, SInt32* offset) {
    *offset = -1;
    // A sample without a sequence is a miss, not an error.
    if (!r || !r->sequence) return kErrNone;
    // where is this function's own copy, so the caller can test the same display point against
    // several samples without the transforms adding up.
    transformPointForScaling(g, r, &where);
    UInt8 unused = 0;
    int32_t hit[2] = {-1, 0};
    if (VYStatus err = HitTestDSequenceData(r->sequence, &unused, 1, where, hit, kHitDestination)) return err;
    *offset = hit[0];
    return kErrNone;
}

// The 'wtxt' atom of a container (its first root child), or 0.
VYAtom WiredTextAtom(VYAtomContainer c) {
    return c ? VYFindChildByIndex(c, kParentAtomIsContainer, kTextAtomWiredText, 1, nullptr) : 0;
}

// Copies an atom into a container of its own and returns the copy's first child. An atom without
// children still succeeds, with *first as 0. The caller owns *actions.
VYStatus CopyWithFirstChild(VYAtomContainer from, VYAtom atom, VYAtomContainer* actions, VYAtom* first) {
    VYAtomContainer copy = nullptr;
    if (VYStatus err = VYCopyAtom(from, atom, &copy)) return err;
    VYAtom top = 0, child = 0;
    VYNextChildAnyType(copy, kParentAtomIsContainer, 0, &top);
    if (top) VYNextChildAnyType(copy, top, 0, &child);
    *actions = copy;
    *first = child;
    return kErrNone;
}

// The record a link target names: the current sample by its number, or another sample by index.
Handle SampleOfTarget(G* g, const TargetWords& t) {
    TextSampleData* current = Record(g->currentSample);
    // The sample number decides. The index is just a way to find the sample again, and it is
    // checked against the number below because the list may have changed since the target was
    // made.
    if (current && t.sampleNumber == current->sampleNumber) return g->currentSample;
    const std::vector<Handle> others = OtherSampleHandles(g);
    if (t.sampleIndex >= 0 && static_cast<size_t>(t.sampleIndex) < others.size()) {
        Handle h = others[static_cast<size_t>(t.sampleIndex)];
        if (Record(h) && Record(h)->sampleNumber == t.sampleNumber) return h;
    }
    return nullptr;
}

// Words 2 to 5 of a 'beha' record, -1 when it cannot be read.
void BehaviorWords(VYAtomContainer c, VYAtom behavior, SInt32 words[4]) {
    UInt8 b[20];
    for (int i = 0; i < 4; ++i) words[i] = -1;
    // The read is all or nothing: unless the 20 bytes can be copied, the four words stay -1, which
    // LinkActions takes as "no style change".
    if (!behavior || VYCopyAtomDataToPtr(c, behavior, false, sizeof b, b, nullptr) != kErrNone) return;
    // Skips the first word of the record: words[0] comes from byte 4 and words[3] from byte 16.
    for (int i = 0; i < 4; ++i) words[i] = LoadBES32(b + 4 + 4 * i);
}

// The index of the link whose 'beha' atom this is, or 0.
SInt32 LinkOfBehavior(VYAtomContainer c, VYAtom wired, VYAtom behavior) {
    const SInt32 n = VYCountChildrenOfType(c, wired, kWiredTextItem);
    for (SInt32 i = 1; i <= n; ++i) {
        const VYAtom item = VYFindChildByIndex(c, wired, kWiredTextItem, static_cast<int16_t>(i), nullptr);
        if (item && VYFindChildByIndex(c, item, kBehavior, 1, nullptr) == behavior) return i;
    }
    return 0;
}

// The link branch: the link's own actions for the event and its behaviour styles.
VYStatus LinkActions(G* g, OSType type, const TargetWords& t, VYAtomContainer* actions, VYAtom* atom) {
    // Other event types have no effect on a link and return success with no actions.
    if (type != kEventEnter && type != kEventExit && type != kEventClick && type != kEventMouseUp &&
        type != kEventTrigger)
        return kErrNone;
    Handle sample = SampleOfTarget(g, t);
    // Link indices are passed on as 16-bit values and start at 1, so 0 and anything above 0x7FFF
    // are refused.
    if (!sample || t.link == 0 || t.link > 0x7FFF) return kErrParam;
    TextSampleData* r = Record(sample);
    VYAtomContainer c = r->wiredText;
    const VYAtom wired = WiredTextAtom(c);
    const SInt32 link = static_cast<SInt32>(t.link);
    const VYAtom item = wired ? VYFindChildByIndex(c, wired, kWiredTextItem, static_cast<int16_t>(link), nullptr) : 0;
    if (item) {
        // The event type itself serves as the atom ID. The copy is made before any styling, so
        // *actions may already be set when a later step returns an error.
        if (VYAtom evnt = VYFindChildByID(c, item, kWiredEvent, static_cast<VYAtomID>(type), nullptr))
            if (VYStatus err = CopyWithFirstChild(c, evnt, actions, atom)) return err;
    }
    if (!r->hasBehaviorStyles || !item) return kErrNone;
    // A click claims the styling for its link until the mouse button goes up. After a click on
    // link 3, entering link 5 changes no style, though link 5's own actions have already been
    // copied above. Mouse-up clears the claim before the test, so it gets through for any link.
    if (type == kEventMouseUp) r->clickedLink = 0;
    if (type == kEventClick) r->clickedLink = link;
    if (r->clickedLink != 0 && r->clickedLink != link) return kErrNone;
    const VYAtom behavior = VYFindChildByIndex(c, item, kBehavior, 1, nullptr);
    if (!behavior) return kErrNone;
    // A link with behaviour but no actions for this event returns an empty container, not null.
    if (!*actions)
        if (VYStatus err = VYNewAtomContainer(actions)) return err;
    const VYAtom styles = VYFindChildByIndex(c, wired, kBehaviorStyles, 1, nullptr);
    if (!styles) return kErrNone;
    // The words are style indices: w[0] at rest, w[1] pointed at or triggered, w[2] pressed, w[3]
    // left while still pressed.
    SInt32 w[4];
    BehaviorWords(c, behavior, w);
    SInt32 style = -1;
    // Makes this link the active one after putting the previously active link back to its rest
    // style. The old link has to be restored first, since activeLinkBehavior is the record of
    // which one it was.
    const auto becomeActive = [&]() -> VYStatus {
        if (r->activeLinkBehavior && r->activeLinkBehavior != behavior) {
            SInt32 previous[4];
            BehaviorWords(c, r->activeLinkBehavior, previous);
            const SInt32 previousLink = LinkOfBehavior(c, wired, r->activeLinkBehavior);
            if (previous[0] != -1 && previousLink)
                if (VYStatus err = setBehaviorStyle(sample, c, styles, static_cast<SInt16>(previousLink),
                                                    static_cast<SInt16>(previous[0])))
                    return err;
            // setBehaviorStyle can move memory, so the record pointer is fetched anew before it is
            // written through.
            r = Record(sample);
        }
        r->activeLinkBehavior = behavior;
        r->activeLink = link;
        return kErrNone;
    };
    if (type == kEventEnter) {
        r->pointerInLink = 1;
        // Coming back into a link with the button still down shows the pressed style again,
        // without changing which link is active.
        if (r->linkPressed) {
            style = w[2];
        } else {
            // Flag 2 makes a link active as soon as the pointer enters it; flag 1, tested below,
            // does so when it is triggered.
            if (r->behaviorFlags & 2)
                if (VYStatus err = becomeActive()) return err;
            style = w[1];
        }
    } else if (type == kEventTrigger) {
        if (r->behaviorFlags & 1)
            if (VYStatus err = becomeActive()) return err;
        style = w[1];
    } else if (type == kEventClick) {
        r->linkPressed = 1;
        style = w[2];
    } else if (type == kEventMouseUp) {
        r->linkPressed = 0;
        // Releasing outside the link returns it to rest. Releasing inside changes no style here; a
        // trigger event sets w[1].
        if (!r->pointerInLink) style = w[0];
    } else if (r->pointerInLink) {  // exit
        r->pointerInLink = 0;
        // An exit with the button down uses w[3]. Otherwise the link keeps its look if flag 2 is
        // set, or if flag 1 is set and this is the active link; failing both, it goes back to
        // rest. An exit with no enter before it is ignored by the test above.
        if (r->linkPressed) style = w[3];
        else if (r->behaviorFlags & 2) style = -1;
        else if ((r->behaviorFlags & 1) && r->activeLink == link) style = -1;
        else style = w[0];
    }
    if (style == -1) return kErrNone;
    if (VYStatus err = setBehaviorStyle(sample, c, styles, static_cast<SInt16>(link), static_cast<SInt16>(style)))
        return err;
    // The new style is in the sample's data by now, so the sequence is prepared again from it
    // before the redraw is requested.
    if (VYStatus err = PrepareSequence(g, Record(sample), true)) return err;
    ForceUpdateAndReschedule(g);
    return kErrNone;
}

}  // namespace

// Returns a copy of the list, whose block holds a native-order 32-bit count followed by the
// handles. A missing block or a count that doesn't fit gives an empty list. The handles are not
// duplicated, so the vector's users must not dispose them.
std::vector<Handle> OtherSampleHandles(const G* g) {
    std::vector<Handle> out;
    const Size size = g->otherSamples ? GetHandleSize(g->otherSamples) : 0;
    if (size < 4) return out;
    SInt32 count = 0;
    std::memcpy(&count, *g->otherSamples, 4);
    if (count < 0 || count > (size - 4) / static_cast<Size>(sizeof(Handle))) return out;
    out.resize(static_cast<size_t>(count));
    // The handles begin at byte 4, which may not be aligned for a pointer, so they are copied as
    // bytes.
    if (count) std::memcpy(out.data(), *g->otherSamples + 4, out.size() * sizeof(Handle));
    return out;
}

// Finds the first link that contains the offset and returns its 1-based index, or 0 for none. The
// end is exclusive: a link from 10 to 15 contains 14 but not 15.
VYStatus characterToHyperSelection(VYAtomContainer c, SInt32 offset, SInt32* link) {
    *link = 0;
    const VYAtom wired = WiredTextAtom(c);
    if (!wired) return kErrNone;
    const SInt32 n = VYCountChildrenOfType(c, wired, kWiredTextItem);
    for (SInt32 i = 1; i <= n; ++i) {
        const VYAtom item = VYFindChildByIndex(c, wired, kWiredTextItem, static_cast<int16_t>(i), nullptr);
        UInt8 s[4], e[4];
        const VYAtom sa = item ? VYFindChildByIndex(c, item, kWiredTextStart, 1, nullptr) : 0;
        const VYAtom ea = item ? VYFindChildByIndex(c, item, kWiredTextEnd, 1, nullptr) : 0;
        // A link lacking its start or end atom ends the search with an error, so links after it
        // are not examined.
        if (!sa || !ea) return kErrAtomNotFound;
        if (VYStatus err = VYCopyAtomDataToPtr(c, sa, false, 4, s, nullptr)) return err;
        if (VYStatus err = VYCopyAtomDataToPtr(c, ea, false, 4, e, nullptr)) return err;
        // Comparing in 64 bits keeps a negative offset negative and the stored unsigned bounds
        // positive.
        const SInt64 o = offset;
        if (static_cast<SInt64>(LoadBE32(s)) <= o && o < static_cast<SInt64>(LoadBE32(e))) {
            *link = i;
            return kErrNone;
        }
    }
    return kErrNone;
}

// Takes a display point back to the sample's own coordinates by undoing the track's display
// matrix, then the box matrix. The order matters because each inverse expects the result of the
// one before.
void transformPointForScaling(G* g, const TextSampleData* r, Point* where) {
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    if (g->track) GetTrackDisplayMatrix(g->track, &m);
    // For a sample that is not scaled, the scale factors become 1 or -1, keeping flips, quarter
    // turns and the offset. With a scale of 2 and an offset of 10, display x = 30 maps to 20 here,
    // and to 10 for a scaled sample. Matrices with perspective or other rotations are used as they
    // are.
    if (r->dontScale && m.matrix[0][2] == 0 && m.matrix[1][2] == 0) {
        const auto unit = [](Fixed& v) { v = v < 0 ? -kFixed1 : kFixed1; };
        if (m.matrix[0][1] == 0 && m.matrix[1][0] == 0) {
            unit(m.matrix[0][0]);
            unit(m.matrix[1][1]);
        } else if (m.matrix[0][0] == 0 && m.matrix[1][1] == 0) {
            unit(m.matrix[0][1]);
            unit(m.matrix[1][0]);
        }
    }
    MatrixRecord inverse{};
    // A matrix that can't be inverted is skipped, leaving the point as it was at that step.
    if (InverseMatrix(&m, &inverse)) TransformPoints(&inverse, where, 1);
    if (InverseMatrix(&r->boxMatrix, &inverse)) TransformPoints(&inverse, where, 1);
}

// Looks for a link under the point, first in the current sample and then in the others in list
// order, and falls back to the whole track. *result stays 0 with a success status when nothing is
// there; otherwise the caller owns the new target.
VYStatus HitTestForTargetRefCon(G* g, SInt32, Point where, RefConType* result) {
    if (!result) return kErrParam;
    *result = 0;
    TextSampleData* current = Record(g->currentSample);
    const std::vector<Handle> others = OtherSampleHandles(g);
    SInt32 link = 0, number = -1, index = -1;
    if (current && (current->wiredText || !others.empty())) {
        SInt32 offset = -1;
        if (VYStatus err = HitSample(g, current, where, &offset)) return err;
        // A hit on the current sample's text ends the search even where no link lies there, so its
        // text hides links of other samples beneath it.
        if (offset != -1) {
            if (VYStatus err = characterToHyperSelection(current->wiredText, offset, &link)) return err;
            number = current->sampleNumber;
        } else {
            for (size_t i = 0; i < others.size(); ++i) {
                TextSampleData* other = Record(others[i]);
                if (VYStatus err = HitSample(g, other, where, &offset)) return err;
                if (offset == -1) continue;
                if (VYStatus err = characterToHyperSelection(other->wiredText, offset, &link)) return err;
                number = other->sampleNumber;
                index = static_cast<SInt32>(i);
                break;
            }
        }
    }
    if (link != 0) return NewTarget(number, index, static_cast<UInt32>(link), result);
    // The track as a whole is a target just when actions are on and there is something to receive
    // events: selectable text or track actions.
    if (g->actionsEnabled && ((g->editState & kTextEditSelect) || g->trackActions))
        return NewTarget(-1, -1, TrackToken(g), result);
    return kErrNone;
}

VYStatus HitTestTargetRefCon(G* g, RefConType target, SInt32, Point where, Boolean* hit) {
    TargetWords t;
    if (!hit || !ReadTarget(target, &t) || t.tag != kTargetTag) return kErrParam;
    *hit = false;
    // A whole-track target is hit anywhere in the display box, on text or not.
    if (IsWholeTrack(g, t)) {
        *hit = PtInRect(where, &g->displayBox);
        return kErrNone;
    }
    TextSampleData* sample = Record(g->currentSample);
    SInt32 offset = -1;
    if (VYStatus err = HitSample(g, sample, where, &offset)) return err;
    // The other sample is tried after the current one misses. An index of -1 means the target has
    // no place in the list.
    if (offset == -1 && t.sampleIndex >= 0) {
        const std::vector<Handle> others = OtherSampleHandles(g);
        sample = static_cast<size_t>(t.sampleIndex) < others.size() ? Record(others[static_cast<size_t>(t.sampleIndex)])
                                                                     : nullptr;
        if (VYStatus err = HitSample(g, sample, where, &offset)) return err;
    }
    if (offset == -1 || !sample) return kErrNone;
    SInt32 link = 0;
    if (VYStatus err = characterToHyperSelection(sample->wiredText, offset, &link)) return err;
    *hit = link != 0 && static_cast<UInt32>(link) == t.link;
    return kErrNone;
}

VYStatus DisposeTargetRefCon(G*, RefConType target) {
    // Disposing a null target is a harmless success, but a handle without the target tag is
    // refused and not freed.
    if (!target) return kErrNone;
    TargetWords t;
    if (!ReadTarget(target, &t) || t.tag != kTargetTag) return kErrParam;
    DisposeHandle(reinterpret_cast<Handle>(target));
    return kErrNone;
}

VYStatus TargetRefConsEqual(G*, RefConType a, RefConType b, Boolean* equal) {
    if (!equal) return kErrParam;
    *equal = false;
    // A null target equals nothing, not even another null one.
    if (!a || !b) return kErrNone;
    TargetWords x, y;
    if (!ReadTarget(a, &x) || x.tag != kTargetTag) return kErrParam;
    if (!ReadTarget(b, &y) || y.tag != x.tag) return kErrParam;
    *equal = x.sampleNumber == y.sampleNumber && x.link == y.link;
    return kErrNone;
}

// Focus has a single stop, the track as a whole. No target leads to a new whole-track target, and
// a whole-track target leads to 0, meaning focus moves on. An incoming handle is not disposed
// here, so the caller must keep hold of it to release it.
VYStatus NavigateTargetRefCon(G* g, SInt32 direction, RefConType* target) {
    if (!target) return kErrParam;
    // The unsigned cast turns negative values into large ones, so one comparison admits just 0 and
    // 1.
    if (static_cast<UInt32>(direction) > 1) {
        *target = 0;
        return kErrParam;
    }
    if (*target) {
        Handle h = reinterpret_cast<Handle>(*target);
        if (!IsValidHandle(h) || !*h || *h == reinterpret_cast<Ptr>(-1)) return kErrParam;
        TargetWords t;
        if (ReadTarget(*target, &t) && IsWholeTrack(g, t)) {
            *target = 0;
            return kErrNone;
        }
    }
    return NewTarget(-1, -1, TrackToken(g), target);
}

// Writes one byte, the low two bits of editState. The target itself is not consulted.
VYStatus RefConGetProperty(G* g, RefConType, SInt32 property, void* value) {
    if (property != kRefConFocusable || !value) return kErrParam;
    *static_cast<UInt8*>(value) = static_cast<UInt8>(g->editState & 3);
    return kErrNone;
}

VYStatus RefConSetProperty(G* g, RefConType, SInt32 property, void* value) {
    if (property != kRefConFocus) return kErrParam;
    TextSampleData* r = Record(g->currentSample);
    // Whether value is null is all that counts; nothing is read through it.
    const bool focus = value != nullptr;
    if (r) r->hasFocus = focus;
    MediaSetHandlerCapabilities(g->target, kIdleCapability, kIdleCapability);
    ForceUpdateAndReschedule(g);
    // Updating can move the sample's record, so the pointer is fetched again. The caret is
    // refreshed just for an empty selection.
    r = Record(g->currentSample);
    if (r && focus && r->selectionStart == r->selectionEnd) return RefreshCaret(r);
    return kErrNone;
}

// Finds the actions for an event: frame actions first, then a link's own, or else text editing
// followed by the track's actions. The caller owns any container returned in *actions, and a
// success with null means there is nothing to run.
VYStatus GetActionsForVYEvent(G* g, const void* event, RefConType target, VYAtomContainer* actions, VYAtom* atom) {
    if (!event || !actions || !atom) return kErrParam;
    *actions = nullptr;
    *atom = 0;
    Boolean consumed = false;
    VYStatus keyStatus = kErrNone;
    const WiredEventFields e = ReadWiredEvent(event);

    enum { kNone, kTrack, kLink } kind = kNone;
    TargetWords t;
    // The track itself may be passed as the target. This is tested before ReadTarget, which would
    // treat the value as a target handle.
    if (target == reinterpret_cast<RefConType>(g->track) && target) {
        kind = kTrack;
    } else if (target) {
        if (!ReadTarget(target, &t) || t.tag != kTargetTag) return kErrParam;
        kind = IsWholeTrack(g, t) ? kTrack : kLink;
    }

    if (e.type == kEventFrame) {
        if (g->actionsEnabled && g->frameActions)
            if (VYAtom frame = VYFindChildByID(g->frameActions, kParentAtomIsContainer, kEventFrame, 1, nullptr))
                return CopyWithFirstChild(g->frameActions, frame, actions, atom);
        return kErrNone;
    }
    // With actions off, links still get their events, so their behaviour styles keep working; an
    // event without a target is an error.
    if (!g->actionsEnabled) {
        if (kind == kNone) return kErrParam;
        // Events aimed at the track as a whole have no actions while actions are off.
        if (kind == kTrack) return kErrNone;
        return LinkActions(g, e.type, t, actions, atom);
    }
    if (e.type != kEventList) {
        // Key events go to text editing even when the target is a link; other events on a link go
        // to the link alone. List events skip both and go straight to the track's actions.
        if (e.type == kEventKey || kind != kLink) {
            if (VYStatus err = EditEvent(g, e, &consumed, &keyStatus)) return err;
        } else {
            return LinkActions(g, e.type, t, actions, atom);
        }
    }
    // A matching track event is returned ahead of the editing result, so keyStatus and consumed
    // are reported just when the track has no actions for this event.
    if (g->trackActions)
        if (VYAtom evnt = VYFindChildByID(g->trackActions, kParentAtomIsContainer, kWiredEvent,
                                          static_cast<VYAtomID>(e.type), nullptr))
            return CopyWithFirstChild(g->trackActions, evnt, actions, atom);
    if (keyStatus) return keyStatus;
    // kErrTextEditConsumed tells the caller that editing used the event; it does not mean a
    // failure.
    return consumed ? kErrTextEditConsumed : kErrNone;
}

}  // namespace textmedia
