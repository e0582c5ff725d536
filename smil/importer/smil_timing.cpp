/*
 * Turns the tree of SMIL containers into lists of time entries on the media element records, where
 * each entry names a record, its begin or end, and an offset in movie time units.
 * ProcessBodyDependencies starts a walk that hands every container its parent and the container it
 * follows, and applies the system tests and switch choices on the way down. Whatever refers to a
 * whole container is resolved by recursion to the media records beneath it. Tracks and their
 * records must exist before the walk, because a media object is matched to its record by track ID.
 * Lists are built in local handles and pass to a record only once complete; until then the
 * function building them releases them on failure.
 */
#include "smil/importer/smil_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/core/status.h"
#include "smil/util/smil_utils.h"

namespace smil {

namespace {

// A time entry's atom: the atom's header and the entry's ten bytes.
constexpr SInt64 kTimeEntryAtomBytes = 20 + kMediaElementTimeEntrySize;

// Without a movie, or with a scale that is not positive, times are written at 600 units a second.
VYTimeScale TimeScaleOf(const SMILBuildContext* context) {
    const VYTimeScale scale = context && context->movie ? GetMovieTimeScale(context->movie) : 0;
    return scale > 0 ? scale : 600;
}

// Seconds in movie time units, held to 32 bits (NaN 0).
SInt32 Units(double seconds, VYTimeScale scale) {
    // The product is made in floating point and cut toward zero: 2.5 seconds at scale 600 give
    // 1500 units.
    const double v = seconds * scale;
    // Tested before the clamp, which would let a NaN through to a cast with no defined result.
    if (std::isnan(v)) return 0;
    return static_cast<SInt32>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Appends one entry; the list's size is checked before it grows.
VYStatus AddEntry(Handle* times, UInt32 element, UInt8 kind, SInt32 offset) {
    const Size size = *times ? GetHandleSize(*times) : 0;
    if (size > INT32_MAX - static_cast<Size>(kMediaElementTimeEntrySize)) return kErrMemFull;
    if (!*times) {
        *times = NewHandle(kMediaElementTimeEntrySize);
        if (!*times) return MemErrorOr(kErrMemFull);
    } else {
        // On failure the list made so far stays in *times, and the caller disposes of it.
        SetHandleSize(*times, size + kMediaElementTimeEntrySize);
        if (VYStatus err = MemError()) return err;
    }
    // The handle is dereferenced only after the resize, which may move its block. The old size is
    // the new entry's offset: with ten-byte entries the third is written at byte 20.
    StoreTimeEntry(reinterpret_cast<uint8_t*>(**times + size), element, kind, offset);
    return kErrNone;
}

// The text still belongs to the container; null means that no reference by id can match it.
const char* IDOf(const SMILContainer* c) {
    if (!c->body.any) return nullptr;
    switch (c->element) {
    case kSMILElementSwitch: return c->body.switchElement->id;
    case kSMILElementPar: return c->body.par->id;
    case kSMILElementSeq: return c->body.seq->id;
    default: return IsSMILMediaElement(c->element) ? c->body.mediaObject->id : nullptr;
    }
}

// A container's children, for par, seq and switch.
bool ChildrenOf(SMILContainer* c, SMILContainer** children, SInt32* count) {
    if (!c || !c->body.any) return false;
    if (c->element == kSMILElementSwitch) {
        *children = c->body.switchElement->children;
        *count = c->body.switchElement->childCount;
    } else if (c->element == kSMILElementPar) {
        *children = c->body.par->children;
        *count = c->body.par->childCount;
    } else if (c->element == kSMILElementSeq) {
        *children = c->body.seq->children;
        *count = c->body.seq->childCount;
    } else {
        // The two outputs are left unset here, so callers must look at them only after a true
        // result.
        return false;
    }
    return true;
}

// A track ID of 0 means that no track was made; callers take a negative index as "no record" and
// pass over the object.
SInt32 RecordOf(MediaElementArray array, const SMILMediaObject* m) {
    return m->trackID ? TrackIDToElementIndex(array, static_cast<SInt32>(m->trackID)) : -1;
}

// Replaces a record's list by the one built (the record may have moved: it is found again).
void Store(MediaElementArray array, SInt32 index, Handle MediaElement::*field, Handle times) {
    // The record takes ownership of the new handle, and a null one leaves it without a list.
    // Callers pass an index because a reference into the array would not survive the array
    // growing.
    MediaElement& e = MediaElements(array)[index];
    DisposeHandle(e.*field);
    e.*field = times;
}

// Whether a media object in the parent takes fill entries: in a par, not audio, and either with no
// fill, dur or end, or frozen without a dur.
bool FillsInPar(const SMILContainer* container, const SMILContainer* parent) {
    // Reads the body as a media object without checking, so callers test the element number first.
    const SMILMediaObject* m = container->body.mediaObject;
    if (!m || !parent || parent->element != kSMILElementPar || !parent->body.par ||
        m->element == kSMILElementAudio)
        return false;
    const bool freeze = m->fill && *m->fill == kSMILFillFreeze;
    // An image with no fill, dur or end fills, and so does a frozen one with an end but no dur. An
    // explicit "remove" does not, nor does anything with a dur.
    return (!m->fill && !m->dur && !m->end) || (freeze && !m->dur);
}

// The entries a container's end gives, counted without making them.
SInt64 EndEntryCount(const SMILContainer* c, const MediaElementArray array) {
    // Must follow the same rules as AddSMILContainerToElementTimeArray for ends, since its count
    // decides whether a shared record is made and what is charged for it. A par of two images and
    // a seq of three counts 3, because the seq gives only its last child's end.
    if (!c || !c->body.any) return 0;
    if (IsSMILMediaElement(c->element)) return RecordOf(array, c->body.mediaObject) >= 0 ? 1 : 0;
    if (c->element == kSMILElementPar) {
        SInt64 n = 0;
        for (SInt32 i = 0; i < c->body.par->childCount; ++i) n += EndEntryCount(&c->body.par->children[i], array);
        return n;
    }
    if (c->element == kSMILElementSeq)
        return c->body.seq->childCount ? EndEntryCount(&c->body.seq->children[c->body.seq->childCount - 1], array)
                                       : 0;
    if (c->element == kSMILElementSwitch) {
        const SMILSwitch* s = c->body.switchElement;
        // A switch with no child selected counts nothing, just as it adds nothing to a list.
        return s->selectedChild >= 0 && s->selectedChild < s->childCount
                   ? EndEntryCount(&s->children[s->selectedChild], array)
                   : 0;
    }
    return 0;
}

// A par whose children's ends give more than kSMILMostDirectFillEntries entries gets a record of no
// track whose end entries are all those ends; each child that fills then has that record's end as its
// one fill entry, so the par costs entries in proportion to its children, not their square. A
// narrow par's children list each other's ends, as a reader of the atoms expects.
VYStatus MakeSharedFillRecord(const SMILBuildContext* context, SMILContainer* par, MediaElementArray array) {
    SMILPar* p = par->body.par;
    // Cleared first, so that an index left from an earlier pass cannot be taken for a record of
    // this array.
    p->fillRecord = 0;
    bool anyFills = false;
    for (SInt32 i = 0; i < p->childCount && !anyFills; ++i)
        anyFills = IsSMILMediaElement(p->children[i].element) && FillsInPar(&p->children[i], par);
    const SInt64 count = EndEntryCount(par, array);
    // With 17 plain images in a par, direct lists would take 17 * 16 = 272 fill entries; the
    // shared record takes 17 end entries and one fill entry for each child, 34 in all. With 16
    // ends the direct lists are kept.
    if (!anyFills || count <= kSMILMostDirectFillEntries) return kErrNone;
    // Charged before the list is built, so that a par too large is refused without allocating it:
    // 17 entries add 17 * 30 = 510 bytes. The children's own fill entries are charged later, with
    // their other lists.
    if (context && context->timeAtomBytes) {
        *context->timeAtomBytes += count * kTimeEntryAtomBytes;
        if (*context->timeAtomBytes > kSMILMostAtomBytes) return kErrSMILTooLarge;
    }
    Handle ends = nullptr;
    // Built before the array grows, so the entries name the records of the children and not the
    // new one.
    if (VYStatus err = AddSMILContainerToElementTimeArray(par, &ends, array, kMediaElementFromEnd, 0)) {
        DisposeHandle(ends);
        return err;
    }
    const SInt32 index = MediaElementCount(array);
    // Computed in 64 bits, so that the limit is tested on the true size before it is narrowed to a
    // Size.
    const SInt64 bytes = (static_cast<SInt64>(index) + 1) * static_cast<SInt64>(sizeof(MediaElement));
    VYStatus err = bytes > INT32_MAX ? kErrMemFull : VYSetHandleSize(array, static_cast<Size>(bytes));
    if (err) {
        DisposeHandle(ends);
        return err;
    }
    // Taken after the resize, which may have moved every record.
    MediaElement& e = MediaElements(array)[index];
    e = MediaElement{};  // no track: it takes no part in a relayout but its times
    // The times are marked as not computed, because the zeros of the cleared record would read as
    // real times.
    e.start = e.end = e.laidOutDuration = kMediaElementNotComputed;
    e.repeat = 1;
    Store(array, index, &MediaElement::endTimes, ends);
    // Stored one higher so that 0 can mean none: record 40 is kept as 41.
    p->fillRecord = index + 1;
    return kErrNone;
}

}  // namespace

// Appends the entries that stand for a container's begin or end. For a par of record 3 and a seq
// of records 4 and 5, the begin gives 3 and 4, the end 3 and 5, each with the same offset. After
// an error the list may hold some of the entries, and the caller still owns it.
VYStatus AddSMILContainerToElementTimeArray(const SMILContainer* container, Handle* timeEntries,
                                            MediaElementArray array, UInt8 kind, SInt32 offset) {
    if (!container || !container->body.any) return kErrNone;
    if (IsSMILMediaElement(container->element)) {
        const SInt32 index = RecordOf(array, container->body.mediaObject);
        // A media object without a record adds nothing and is no error, so a list may stay null
        // after a successful call.
        return index >= 0 ? AddEntry(timeEntries, static_cast<UInt32>(index), kind, offset) : kErrNone;
    }
    if (container->element == kSMILElementPar) {
        const SMILPar* p = container->body.par;
        // All the children are listed, for begins as well as ends; choosing among their times is
        // left to whoever reads the entries.
        for (SInt32 i = 0; i < p->childCount; ++i)
            if (VYStatus err = AddSMILContainerToElementTimeArray(&p->children[i], timeEntries, array, kind, offset))
                return err;
        return kErrNone;
    }
    if (container->element == kSMILElementSeq) {
        const SMILSeq* q = container->body.seq;
        // An empty seq has no first or last child; without this return the end case would index
        // child -1.
        if (q->childCount == 0) return kErrNone;
        const SMILContainer* child = &q->children[kind == kMediaElementFromBegin ? 0 : q->childCount - 1];
        return AddSMILContainerToElementTimeArray(child, timeEntries, array, kind, offset);
    }
    if (container->element == kSMILElementSwitch) {
        const SMILSwitch* s = container->body.switchElement;
        // The selection is only read here. An undecided switch adds nothing, as no context is at
        // hand to run the tests.
        if (s->selectedChild < 0 || s->selectedChild >= s->childCount) return kErrNone;
        return AddSMILContainerToElementTimeArray(&s->children[s->selectedChild], timeEntries, array, kind, offset);
    }
    return kErrNone;
}

// Searches depth first, a container before its children, so the first in document order wins when
// an id is repeated. All children of a switch are searched, not just the selected one. The
// recursion goes as deep as the tree, which the parser limits by kSMILMostNesting.
SMILContainer* FindContainerByID(SMILContainer* container, const char* id) {
    if (!container || !id) return nullptr;
    const char* own = IDOf(container);
    if (own && std::strcmp(own, id) == 0) return container;
    SMILContainer* children = nullptr;
    SInt32 count = 0;
    if (!ChildrenOf(container, &children, &count)) return nullptr;
    for (SInt32 i = 0; i < count; ++i)
        if (SMILContainer* found = FindContainerByID(&children[i], id)) return found;
    return nullptr;
}

VYStatus AddElementEventToElementTimeArray(const SMILTimeEvent* event, SMILContainer* parent, Handle* timeEntries,
                                           MediaElementArray array, VYTimeScale timeScale) {
    // A clock value is not handled here; callers turn it into an offset themselves.
    if (!event || !event->isEvent || !parent || !event->elementID) return kErrNone;
    SMILContainer* found = nullptr;
    // The scope is the parent and everything below it. An id found only elsewhere in the
    // presentation gives no entry and no error.
    const char* own = IDOf(parent);
    if (own && std::strcmp(own, event->elementID) == 0) {
        found = parent;
    } else {
        SMILContainer* children = nullptr;
        SInt32 count = 0;
        if (ChildrenOf(parent, &children, &count))
            for (SInt32 i = 0; i < count && !found; ++i) found = FindContainerByID(&children[i], event->elementID);
    }
    if (!found) return kErrNone;
    if (event->eventKind == kSMILEventBegin)
        return AddSMILContainerToElementTimeArray(found, timeEntries, array, kMediaElementFromBegin, 0);
    if (event->eventKind == kSMILEventEnd)
        return AddSMILContainerToElementTimeArray(found, timeEntries, array, kMediaElementFromEnd, 0);
    // Any other event kind is a clock value counted from the element's begin: an offset of 2 at
    // scale 600 gives 1200 units after it.
    return AddSMILContainerToElementTimeArray(found, timeEntries, array, kMediaElementFromBegin,
                                              Units(event->offset, timeScale));
}

namespace {

// One of an anchor's times: none gives its object's begin or end (noneKind), a clock value the
// object's begin plus it, an element event its entries in the object's parent.
VYStatus AnchorTime(const SMILTimeEvent* t, UInt8 noneKind, SMILContainer* media, SMILContainer* parent,
                    MediaElementArray array, VYTimeScale scale, Handle* out) {
    if (!t) return AddSMILContainerToElementTimeArray(media, out, array, noneKind, 0);
    if (!t->isEvent)
        return AddSMILContainerToElementTimeArray(media, out, array, kMediaElementFromBegin, Units(t->seconds, scale));
    return AddElementEventToElementTimeArray(t, parent, out, array, scale);
}

}  // namespace

VYStatus ProcessAnchorDependencies(const SMILBuildContext* context, const SMILAnchor* anchor, SInt32 anchorElementIndex,
                                   SMILContainer* mediaContainer, SMILContainer* parent, MediaElementArray array) {
    const VYTimeScale scale = TimeScaleOf(context);
    Handle starts = nullptr, ends = nullptr;
    // Both lists are built before either is stored, so a failure leaves the anchor's record as it
    // was.
    VYStatus err = AnchorTime(anchor->begin, kMediaElementFromBegin, mediaContainer, parent, array, scale, &starts);
    if (!err) err = AnchorTime(anchor->end, kMediaElementFromEnd, mediaContainer, parent, array, scale, &ends);
    if (err) {
        DisposeHandle(starts);
        DisposeHandle(ends);
        return err;
    }
    Store(array, anchorElementIndex, &MediaElement::startTimes, starts);
    Store(array, anchorElementIndex, &MediaElement::endTimes, ends);
    MediaElement& e = MediaElements(array)[anchorElementIndex];
    // The end entries give points in time taken from other records, not a length counted from the
    // anchor's start.
    e.endIsDuration = 0;
    e.scaleToEnd = 1;
    return kErrNone;
}

VYStatus ProcessMediaObjectDependencies(const SMILBuildContext* context, SMILContainer* container,
                                        SMILContainer* parent, SMILContainer* previous, MediaElementArray array) {
    SMILMediaObject* m = container->body.mediaObject;
    if (!m) return kErrNone;
    const SInt32 index = RecordOf(array, m);
    // Without a record there is nowhere to keep the lists, and the object's anchors are passed
    // over too.
    if (index < 0) return kErrNone;
    const VYTimeScale scale = TimeScaleOf(context);
    Handle starts = nullptr, ends = nullptr, fills = nullptr;
    VYStatus err = kErrNone;

    // Begin: an offset of its own, or the event's entries; then after the previous sibling.
    SInt32 beginOffset = 0;
    // A clock begin is held back as an offset for the entry made below. At scale 600, begin 2s
    // after a sibling gives that sibling's end plus 1200; with nothing before it, an entry of no
    // record at 1200. An event begin adds its own entries first, and a previous sibling's end then
    // joins them with offset 0. With neither a begin nor a previous sibling the list stays null.
    if (m->begin && !m->begin->isEvent) beginOffset = Units(m->begin->seconds, scale);
    else if (m->begin) err = AddElementEventToElementTimeArray(m->begin, parent, &starts, array, scale);
    if (!err && previous)
        err = AddSMILContainerToElementTimeArray(previous, &starts, array, kMediaElementFromEnd, beginOffset);
    else if (!err && beginOffset != 0)
        err = AddEntry(&starts, kNoMediaElement, kMediaElementFromBegin, beginOffset);

    // End: dur, else an end clock value, else an end event.
    UInt8 endIsDuration = 0;
    if (!err) {
        // A dur wins over an end when both are given. Both clock forms make the same kind of
        // entry, and endIsDuration is what marks the value as a length.
        if (m->dur) {
            endIsDuration = 1;
            err = AddEntry(&ends, kNoMediaElement, kMediaElementFromBegin, Units(*m->dur, scale));
        } else if (m->end && !m->end->isEvent) {
            err = AddEntry(&ends, kNoMediaElement, kMediaElementFromBegin, Units(m->end->seconds, scale));
        } else if (m->end) {
            err = AddElementEventToElementTimeArray(m->end, parent, &ends, array, scale);
        }
    }

    // Fill: in a par, until the other children end. A wide par's children share one record whose end
    // is the latest of all their ends (their own included, which changes nothing: a child is only
    // stretched to a fill after its own end).
    if (!err && FillsInPar(container, parent)) {
        SMILPar* p = parent->body.par;
        // The stored number is one above the index. A positive one also keeps the loop below from
        // running, so a child has the shared entry or the direct ones, not both.
        if (p->fillRecord > 0)
            err = AddEntry(&fills, static_cast<UInt32>(p->fillRecord - 1), kMediaElementFromEnd, 0);
        for (SInt32 i = 0; i < p->childCount && !err && p->fillRecord == 0; ++i) {
            SMILContainer* other = &p->children[i];
            // The child's own end is left out, so that its fill depends only on its siblings.
            if (other == container) continue;
            if (IsSMILMediaElement(other->element) || other->element == kSMILElementPar ||
                other->element == kSMILElementSeq) {
                err = AddSMILContainerToElementTimeArray(other, &fills, array, kMediaElementFromEnd, 0);
            } else if (other->element == kSMILElementSwitch && other->body.switchElement) {
                const SMILSwitch* s = other->body.switchElement;
                if (s->selectedChild >= 0 && s->selectedChild < s->childCount)
                    err = AddSMILContainerToElementTimeArray(&s->children[s->selectedChild], &fills, array,
                                                             kMediaElementFromEnd, 0);
            }
        }
    }
    // The total runs over the whole build, in the counter the context points to. One start, one
    // end and two fill entries add 4 * 30 = 120 bytes.
    if (!err && context && context->timeAtomBytes) {
        // Each entry becomes an atom of its own: a header and its ten bytes.
        const SInt64 entries = (starts ? GetHandleSize(starts) : 0) + (ends ? GetHandleSize(ends) : 0) +
                               (fills ? GetHandleSize(fills) : 0);
        *context->timeAtomBytes += entries / kMediaElementTimeEntrySize * kTimeEntryAtomBytes;
        if (*context->timeAtomBytes > kSMILMostAtomBytes) err = kErrSMILTooLarge;
    }
    // No record owns the lists yet, so they are released here; past this point the record does.
    if (err) {
        DisposeHandle(starts);
        DisposeHandle(ends);
        DisposeHandle(fills);
        return err;
    }
    const bool hasEnds = ends != nullptr;
    Store(array, index, &MediaElement::startTimes, starts);
    Store(array, index, &MediaElement::endTimes, ends);
    Store(array, index, &MediaElement::fillTimes, fills);
    MediaElement& e = MediaElements(array)[index];
    e.endIsDuration = endIsDuration;
    // Only text and images are scaled to their end, and only when end entries were really made: an
    // end event whose id is not found leaves the list null.
    e.scaleToEnd = (m->element == kSMILElementText || m->element == kSMILElementImg) && hasEnds;
    auto clip = [&](const SMILClipTime* c) -> UInt32 {
        // The negated test also turns away a NaN scale, ahead of the division. A value of 90 at
        // scale 30 is 3 seconds, 1800 units at movie scale 600; an absent clip or a negative one
        // gives 0.
        if (!c || !(c->scale > 0)) return 0;
        const SInt32 units = Units(static_cast<double>(c->value) / c->scale, scale);
        return units > 0 ? static_cast<UInt32>(units) : 0;
    };
    e.clipIn = clip(m->clipBegin);
    e.clipOut = clip(m->clipEnd);
    e.repeat = m->repeat;

    // The anchors' tracks, in the order of the anchors.
    const SInt32 anchorTracks = m->anchorTracks ? GetTrackListCount(m->anchorTracks) : 0;
    // Track i belongs to anchor i, so the list's order must match the anchors'. The loop is
    // bounded by both counts in case they differ.
    for (SInt32 i = 0; i < anchorTracks && i < m->anchorCount; ++i) {
        const SInt32 anchorIndex = TrackIDToElementIndex(array, GetTrackID(GetTrackListTrack(m->anchorTracks, i)));
        if (anchorIndex < 0) continue;
        // A failure here needs no release: the object's own lists already belong to its record.
        if (VYStatus e2 = ProcessAnchorDependencies(context, &m->anchors[i], anchorIndex, container, parent, array))
            return e2;
    }
    return kErrNone;
}

VYStatus ProcessContainerDependencies(const SMILBuildContext* context, SMILContainer* container,
                                      SMILContainer* parent, SMILContainer* previous, MediaElementArray array) {
    if (!container || !container->body.any) return kErrNone;
    // A container that fails its tests is left out with everything below it. The result is kept in
    // the container, so it is not tested again.
    if (!ContainerPassesSystemAttributeTests(context, container)) return kErrNone;
    if (container->element == kSMILElementSwitch) {
        SMILSwitch* s = container->body.switchElement;
        const SInt32 selected = SelectSwitchChild(context, s);
        if (selected < 0) return kErrNone;
        // The selected child is given the switch's own parent and predecessor, so it is timed as
        // if it stood in the switch's place; in a par it can therefore take fill entries.
        return ProcessContainerDependencies(context, &s->children[selected], parent, previous, array);
    }
    if (IsSMILMediaElement(container->element))
        return ProcessMediaObjectDependencies(context, container, parent, previous, array);
    if (container->element == kSMILElementPar) {
        SMILPar* p = container->body.par;
        // Must come before the children are processed, since each of them reads fillRecord when it
        // makes its fill entries.
        if (VYStatus err = MakeSharedFillRecord(context, container, array)) return err;
        // Every child gets the par's own predecessor, so all of them begin from the same point and
        // not after one another.
        for (SInt32 i = 0; i < p->childCount; ++i)
            if (VYStatus err = ProcessContainerDependencies(context, &p->children[i], container, previous, array))
                return err;
        return kErrNone;
    }
    if (container->element == kSMILElementSeq) {
        SMILSeq* q = container->body.seq;
        // The first child follows whatever came before the seq. For A, B and C after X, A starts
        // at the end of X, B at the end of A and C at the end of B.
        SMILContainer* before = previous;
        for (SInt32 i = 0; i < q->childCount; ++i) {
            if (VYStatus err = ProcessContainerDependencies(context, &q->children[i], container, before, array))
                return err;
            before = &q->children[i];
        }
    }
    return kErrNone;
}

// The body is run as a seq, by way of a temporary container on the stack. It only borrows the
// file's containers, so nothing is released here, and it has no id that an event could name. Its
// test result is preset and it has no predecessor, so the first child's begin counts from nothing
// earlier.
VYStatus ProcessBodyDependencies(const SMILBuildContext* context, SMILFile* file, MediaElementArray array) {
    SMILSeq body{};
    body.repeat = 1;
    body.childCount = file->containerCount;
    body.children = file->containers;
    SMILContainer seq{};
    seq.element = kSMILElementSeq;
    seq.body.seq = &body;
    seq.systemTest = kSMILTestPasses;
    return ProcessContainerDependencies(context, &seq, nullptr, nullptr, array);
}

// Ties the background's end to the ends of all the records below its index: index 3 gives entries
// for records 0, 1 and 2. Records at or above the index are not listed, so the background must
// come after those it should outlast. Index 0 is accepted and leaves the end list empty; an index
// outside the array is refused before anything changes.
VYStatus ProcessBackgroundDependencies(MediaElementArray array, SInt32 backgroundIndex) {
    if (backgroundIndex < 0 || backgroundIndex >= MediaElementCount(array)) return kErrParam;
    Handle ends = nullptr;
    for (SInt32 i = 0; i < backgroundIndex; ++i) {
        if (VYStatus err = AddEntry(&ends, static_cast<UInt32>(i), kMediaElementFromEnd, 0)) {
            DisposeHandle(ends);
            return err;
        }
    }
    // Replaces only the end list; the record's start and fill lists stay as they were.
    Store(array, backgroundIndex, &MediaElement::endTimes, ends);
    MediaElement& e = MediaElements(array)[backgroundIndex];
    e.scaleToEnd = 1;
    e.repeat = 1;
    return kErrNone;
}

}  // namespace smil
