// The media element array: its atoms, its element times and the relayout of a presentation's tracks.
#include "smil/timing/media_element_array.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"

namespace smil {

namespace {

// Appends size bytes to *h, making the handle when there is none.
VYStatus AddToHandleArray(Handle* h, Size size, const void* data) {
    if (*h == nullptr) {
        *h = NewHandle(0);
        if (*h == nullptr) return MemErrorOr(kErrMemFull);
    }
    return PtrAndHand(data, *h, size);
}

// The handle's state from before, and the handle locked.
SInt8 HLockGetState(Handle h) {
    const SInt8 state = HGetState(h);
    HLock(h);
    return state;
}

TimeValue Clamp32(int64_t v) {
    return static_cast<TimeValue>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

const uint8_t* EntryAt(Handle times, SInt32 i) {
    return reinterpret_cast<const uint8_t*>(*times) + static_cast<size_t>(i) * kMediaElementTimeEntrySize;
}

bool HasTimes(Handle times) {
    return TimeEntryCount(times) > 0;
}

// The element a time entry refers to, or -1 for none (no reference, an index past the array, another
// reference kind).
SInt32 Referenced(const uint8_t* entry, SInt32 count) {
    const uint32_t index = TimeEntryElementIndex(entry);
    const uint8_t kind = TimeEntryKind(entry);
    if (index == kNoMediaElement || index >= static_cast<uint32_t>(count)) return -1;
    if (kind != kMediaElementFromBegin && kind != kMediaElementFromEnd) return -1;
    return static_cast<SInt32>(index);
}

// The movie's tracks by ID, gathered once for a relayout (a search by ID walks every track).
using TrackTable = std::unordered_map<SInt32, Track>;

Track TrackOf(Movie movie, SInt32 trackID, const TrackTable* table = nullptr) {
    if (!movie || trackID <= 0) return nullptr;
    if (table) {
        const auto it = table->find(trackID);
        return it == table->end() ? nullptr : it->second;
    }
    return GetMovieTrack(movie, trackID);
}

// Marks of one evaluation, beside the record's own fields: a time in progress (a loop comes back to it) and a
// time computed in this evaluation (an end that came out as -1 is then not computed again).
constexpr UInt8 kStartDone = 4;
constexpr UInt8 kEndDone = 8;

// Computes starts and ends as the recursive definition gives them, on a stack of its own: a chain of
// thousands of elements each beginning when the one before ends does not recurse that deep.
class Evaluation {
public:
    Evaluation(Movie movie, MediaElementArray array, const TrackTable* tracks = nullptr)
        : movie_(movie), tracks_(tracks), elements_(MediaElements(array)), count_(MediaElementCount(array)) {}
    ~Evaluation() {
        for (SInt32 i : touched_)
            elements_[i].evaluating = 0;
    }

    TimeValue Time(SInt32 index, bool end) {
        TimeValue value = 0;
        if (Known(index, end, &value)) return value;
        Push(index, end);
        while (!stack_.empty()) Step();
        Known(index, end, &value);
        return value;
    }

    // One entry's value; false (and *missing) when the time it refers to is still to be computed.
    bool EntryValue(const uint8_t* entry, TimeValue* value, SInt32* missing, bool* missingEnd) {
        const SInt32 ref = Referenced(entry, count_);
        const int64_t offset = TimeEntryOffset(entry);
        if (ref < 0) {
            *value = Clamp32(offset);
            return true;
        }
        const bool end = TimeEntryKind(entry) == kMediaElementFromEnd;
        TimeValue base = 0;
        if (!Known(ref, end, &base)) {
            *missing = ref;
            *missingEnd = end;
            return false;
        }
        *value = Clamp32(base + offset);
        return true;
    }

private:
    struct Frame {
        SInt32 index;
        bool end;
        bool haveStart = false;  // an end's own start, once known
        TimeValue start = 0;
        SInt32 entry = 0;        // the next entry of the time array to take
        int64_t best = 0;        // the largest value so far (at least 0)
    };

    // The time when it is known: computed (or cached) already, or in progress, which counts as 0.
    bool Known(SInt32 index, bool end, TimeValue* value) {
        MediaElement& e = elements_[index];
        const UInt8 busy = end ? kEvaluatingEnd : kEvaluatingStart;
        const UInt8 done = end ? kEndDone : kStartDone;
        const SInt32 cached = end ? e.end : e.start;
        if ((e.evaluating & done) || cached != kMediaElementNotComputed) {
            *value = cached;
            return true;
        }
        if (e.evaluating & busy) {
            *value = 0;
            return true;
        }
        return false;
    }

    void Push(SInt32 index, bool end) {
        MediaElement& e = elements_[index];
        if (e.evaluating == 0) touched_.push_back(index);
        e.evaluating |= end ? kEvaluatingEnd : kEvaluatingStart;
        stack_.push_back(Frame{index, end});
    }

    void Finish(TimeValue value) {
        const Frame f = stack_.back();
        stack_.pop_back();
        MediaElement& e = elements_[f.index];
        if (f.end) {
            e.end = value;
            e.evaluating = static_cast<UInt8>((e.evaluating & ~kEvaluatingEnd) | kEndDone);
        } else {
            e.start = value;
            e.evaluating = static_cast<UInt8>((e.evaluating & ~kEvaluatingStart) | kStartDone);
        }
    }

    // Walks the frame's time array on from where it stopped; false when it had to push a time it needs.
    bool TakeMax(Frame& f, Handle times) {
        const SInt32 n = TimeEntryCount(times);
        for (; f.entry < n; ++f.entry) {
            TimeValue v = 0;
            SInt32 missing = -1;
            bool missingEnd = false;
            if (!EntryValue(EntryAt(times, f.entry), &v, &missing, &missingEnd)) {
                Push(missing, missingEnd);
                return false;
            }
            f.best = std::max<int64_t>(f.best, v);
        }
        return true;
    }

    void Step() {
        Frame& f = stack_.back();
        const MediaElement& e = elements_[f.index];
        if (!f.end) {
            if (TakeMax(f, e.startTimes)) Finish(Clamp32(f.best));
            return;
        }
        if (!f.haveStart) {
            if (!Known(f.index, false, &f.start)) {
                Push(f.index, false);
                return;
            }
            f.haveStart = true;
        }
        if (!HasTimes(e.endTimes)) {
            // Ends with its track's media: the track's length after its offset.
            int64_t length = 0;
            if (Track track = TrackOf(movie_, e.trackID, tracks_))
                length = static_cast<int64_t>(GetTrackDuration(track)) - GetTrackOffset(track);
            Finish(Clamp32(f.start + length));
        } else if (e.endIsDuration) {
            Finish(Clamp32(static_cast<int64_t>(f.start) + TimeEntryOffset(EntryAt(e.endTimes, 0))));
        } else if (TakeMax(f, e.endTimes)) {
            Finish(Clamp32(f.best));
        }
    }

    Movie movie_;
    const TrackTable* tracks_;
    MediaElement* elements_;
    SInt32 count_;
    std::vector<Frame> stack_;
    std::vector<SInt32> touched_;
};

bool InRange(MediaElementArray array, SInt32 index) {
    return index >= 0 && index < MediaElementCount(array);
}

// Indexes (native) in a list handle.
SInt32 ListCount(Handle list) {
    return list ? static_cast<SInt32>(GetHandleSize(list) / static_cast<Size>(sizeof(SInt32))) : 0;
}
const SInt32* ListItems(Handle list) {
    return list ? reinterpret_cast<const SInt32*>(*list) : nullptr;
}

// AddDependentsToList with the list's members marked in `inList`, on a stack of its own.
VYStatus AddDependents(Handle* list, std::vector<bool>& inList, MediaElementArray array, Handle dependents) {
    const MediaElement* el = MediaElements(array);
    const SInt32 count = MediaElementCount(array);
    struct Walk {
        Handle deps;
        SInt32 next;
    };
    std::vector<Walk> stack{{dependents, 0}};
    while (!stack.empty()) {
        Walk& w = stack.back();
        if (w.next >= ListCount(w.deps)) {
            stack.pop_back();
            continue;
        }
        const SInt32 d = ListItems(w.deps)[w.next++];
        if (d < 0 || d >= count || inList[static_cast<size_t>(d)]) continue;
        if (VYStatus err = AddToHandleArray(list, sizeof d, &d)) return err;
        inList[static_cast<size_t>(d)] = true;
        stack.push_back({el[d].dependents, 0});
    }
    return kErrNone;
}

// Calls f(atom bytes, atom size, child count) for each child of parent of the type, in order, in one
// pass over the stored form of a copy of parent (checked whole first). Finding each child through the
// container's calls would search from the root every time: n² steps for n children. Stops at the
// first status f returns; kErrAtomNotFound when fewer than `expected` children were seen.
template <typename F>
VYStatus ForEachChildOfType(VYAtomContainer container, VYAtom parent, OSType type, SInt32 expected, F&& f) {
    VYAtomContainer sub = nullptr;
    VYStatus err = VYCopyAtom(container, parent, &sub);
    if (err == kErrNone) err = VYValidateAtomContainer(sub);
    if (err) {
        VYDisposeAtomContainer(sub);
        return err;
    }
    VYLockContainer(sub);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*sub);
    // The copy holds the container header and the root; below the root, parent itself (or, for the
    // container as parent, its top-level atoms).
    const uint32_t root = kAtomContainerHeaderSize;
    const uint32_t holder = parent == kParentAtomIsContainer ? root : root + kContainerAtomHeaderSize;
    const uint32_t end = holder + LoadBE32(bytes + holder);
    SInt32 seen = 0;
    for (uint32_t pos = holder + kContainerAtomHeaderSize; err == kErrNone && seen < expected && pos < end;) {
        const uint32_t atomSize = LoadBE32(bytes + pos);
        if (atomSize < kContainerAtomHeaderSize || atomSize > end - pos) {
            err = kErrMalformedAtom;
            break;
        }
        if (LoadBE32(bytes + pos + 4) == type) {
            err = f(bytes + pos, atomSize, LoadBE16(bytes + pos + 14));
            ++seen;
        }
        pos += atomSize;
    }
    VYUnlockContainer(sub);
    VYDisposeAtomContainer(sub);
    if (err == kErrNone && seen != expected) err = kErrAtomNotFound;
    return err;
}

}  // namespace

VYStatus FindAndCopySingleAtomByIndex(VYAtomContainer container, VYAtom parent, OSType atomType, int32_t size,
                                   void* destination) {
    if (VYCountChildrenOfType(container, parent, atomType) != 1) return kErrNone;
    const VYAtom atom = VYFindChildByIndex(container, parent, atomType, 1, nullptr);
    if (atom == 0) return kErrNone;
    return VYCopyAtomDataToPtr(container, atom, true, size, destination, nullptr);
}

VYStatus AddMediaElementTimeArrayToAtom(Handle times, VYAtomContainer container, VYAtom parent, OSType atomType) {
    const SInt32 n = TimeEntryCount(times);
    for (SInt32 i = 0; i < n; ++i) {
        uint8_t entry[kMediaElementTimeEntrySize];
        std::memcpy(entry, EntryAt(times, i), sizeof entry);
        const SInt16 index = i + 1 <= INT16_MAX ? static_cast<SInt16>(i + 1) : 0;  // 0: after the last
        if (VYStatus err = VYInsertChild(container, parent, atomType, i + 1, index, sizeof entry, entry, nullptr))
            return err;
    }
    return kErrNone;
}

// Atoms written straight as their stored bytes: a leaf with its data, or a parent whose header is
// finished once its children follow.
struct AtomBytes {
    std::vector<uint8_t>& b;
    void Header(OSType type, VYAtomID id) {
        uint8_t h[kContainerAtomHeaderSize] = {};
        StoreBE32(h + 4, type);
        StoreBE32(h + 8, static_cast<uint32_t>(id));
        b.insert(b.end(), h, h + sizeof h);
    }
    void Leaf(OSType type, VYAtomID id, const void* data, size_t size) {
        const size_t at = b.size();
        Header(type, id);
        const auto* p = static_cast<const uint8_t*>(data);
        b.insert(b.end(), p, p + size);
        StoreBE32(b.data() + at, static_cast<uint32_t>(b.size() - at));
    }
    void Word(OSType type, UInt32 v) {
        uint8_t w[4];
        StoreBE32(w, v);
        Leaf(type, 1, w, sizeof w);
    }
    size_t Open(OSType type, VYAtomID id) {
        const size_t at = b.size();
        Header(type, id);
        return at;
    }
    // False when the atom holds more children than its count can say.
    bool Close(size_t at, size_t children) {
        if (children > UINT16_MAX || b.size() - at > 0x7FFFFFFF) return false;
        StoreBE32(b.data() + at, static_cast<uint32_t>(b.size() - at));
        StoreBE16(b.data() + at + 14, static_cast<uint16_t>(children));
        return true;
    }
    // The time entries as atoms of the type, IDs from 1 in order; their count.
    size_t Times(Handle times, OSType type) {
        const SInt32 n = TimeEntryCount(times);
        for (SInt32 i = 0; i < n; ++i) Leaf(type, i + 1, EntryAt(times, i), kMediaElementTimeEntrySize);
        return static_cast<size_t>(n > 0 ? n : 0);
    }
};

VYStatus BuildAtomFromMediaElementArray(VYAtomContainer container, VYAtom parent, MediaElementArray array) {
    if (array == nullptr) return kErrNone;
    const SInt8 state = HLockGetState(array);
    VYStatus err = kErrNone;
    const SInt32 count = MediaElementCount(array);
    if (err == kErrNone && count > INT16_MAX) err = kErrParam;  // more than the atoms can index
    const MediaElement* el = MediaElements(array);
    // Every element's atoms are written as bytes, each in the order and with the IDs the host's
    // inserts would give them (the IDs are positions, so none clashes and none is looked for), then
    // put under the parent in one insert: an element of many time entries costs as many steps.
    std::vector<uint8_t> atoms;
    try {
        AtomBytes w{atoms};
        for (SInt32 i = 0; err == kErrNone && i < count; ++i) {
            const MediaElement& e = el[i];
            const size_t melm = w.Open(kMediaElementAtomType, i + 1);
            size_t children = 1;
            w.Word(kMediaElementTrackIDAtomType, static_cast<UInt32>(e.trackID));
            children += w.Times(e.startTimes, kMediaElementStartAtomType);
            if (e.endTimes) {
                const size_t end = w.Open(kMediaElementEndAtomType, 1);
                const size_t ends = w.Times(e.endTimes, kMediaElementEndValueAtomType);
                w.Leaf(kMediaElementScaleToEndAtomType, 1, &e.scaleToEnd, 1);
                w.Leaf(kMediaElementEndIsDurationAtomType, 1, &e.endIsDuration, 1);
                if (!w.Close(end, ends + 2)) err = kErrParam;
                ++children;
            }
            children += w.Times(e.fillTimes, kMediaElementFillValueAtomType);
            if (e.clipIn != kMediaElementNoClip) w.Word(kMediaElementClipInAtomType, e.clipIn), ++children;
            if (e.clipOut != kMediaElementNoClip) w.Word(kMediaElementClipOutAtomType, e.clipOut), ++children;
            w.Word(kMediaElementRepeatAtomType, e.repeat);
            ++children;
            if (err == kErrNone && !w.Close(melm, children)) err = kErrParam;
        }
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    VYAtomContainer all = nullptr;
    if (err == kErrNone) {
        // The container of every element: its header, the root holding them, their atoms.
        const size_t rootSize = kContainerAtomHeaderSize + atoms.size();
        if (rootSize > 0x7FFFFFFF) err = kErrMemFull;
        // The root's header goes in front of the atoms, the container's in front of that.
        uint8_t head[kAtomContainerHeaderSize + kContainerAtomHeaderSize] = {};
        uint8_t* root = head + kAtomContainerHeaderSize;
        StoreBE32(root, static_cast<uint32_t>(rootSize));
        StoreBE32(root + 4, kAtomContainerRootType);
        StoreBE32(root + 8, 1);
        StoreBE16(root + 14, static_cast<uint16_t>(count));
        try {
            if (err == kErrNone) atoms.insert(atoms.begin(), head, head + sizeof head);
        } catch (const std::bad_alloc&) {
            err = kErrMemFull;
        }
        if (err == kErrNone) err = VYNewAtomContainerFromBytes(atoms.data(), atoms.size(), &all);
    }
    if (err == kErrNone) err = VYInsertChildren(container, parent, all);
    VYDisposeAtomContainer(all);
    HSetState(array, state);
    return err;
}

VYStatus BuildMediaElementTimeArrayFromAtoms(Handle* times, VYAtomContainer container, VYAtom parent,
                                          OSType atomType) {
    *times = nullptr;
    const SInt16 n = VYCountChildrenOfType(container, parent, atomType);
    if (n <= 0) return kErrNone;
    Handle h = NewHandleClear(static_cast<Size>(n) * kMediaElementTimeEntrySize);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    SInt32 taken = 0;
    const VYStatus err = ForEachChildOfType(container, parent, atomType, n,
                                         [&](const uint8_t* atom, uint32_t atomSize, uint16_t children) {
        if (children != 0) return kErrParam;  // an atom with children has no data
        uint8_t* entry = reinterpret_cast<uint8_t*>(*h) + static_cast<size_t>(taken++) * kMediaElementTimeEntrySize;
        std::memcpy(entry, atom + kContainerAtomHeaderSize,
                    std::min<uint32_t>(atomSize - kContainerAtomHeaderSize, kMediaElementTimeEntrySize));
        return kErrNone;
    });
    if (err) {
        DisposeHandle(h);
        return err;
    }
    *times = h;
    return kErrNone;
}

namespace {

// One 'melm' atom (the only top-level atom of its own container) into its record.
VYStatus ReadElement(VYAtomContainer one, MediaElement* e) {
    const VYAtom melm = VYFindChildByIndex(one, kParentAtomIsContainer, kMediaElementAtomType, 1, nullptr);
    if (melm == 0) return kErrAtomNotFound;
    // Values read into cleared words: an absent atom, or a short one, leaves zeros.
    uint8_t word[4] = {};
    if (VYStatus err = FindAndCopySingleAtomByIndex(one, melm, kMediaElementTrackIDAtomType, 4, word)) return err;
    e->trackID = LoadBES32(word);
    if (VYStatus err = BuildMediaElementTimeArrayFromAtoms(&e->startTimes, one, melm, kMediaElementStartAtomType))
        return err;
    e->start = kMediaElementNotComputed;
    if (VYCountChildrenOfType(one, melm, kMediaElementEndAtomType) == 1) {
        const VYAtom end = VYFindChildByIndex(one, melm, kMediaElementEndAtomType, 1, nullptr);
        if (VYStatus err = BuildMediaElementTimeArrayFromAtoms(&e->endTimes, one, end, kMediaElementEndValueAtomType))
            return err;
        if (VYStatus err = FindAndCopySingleAtomByIndex(one, end, kMediaElementScaleToEndAtomType, 1, &e->scaleToEnd))
            return err;
        if (VYStatus err =
                FindAndCopySingleAtomByIndex(one, end, kMediaElementEndIsDurationAtomType, 1, &e->endIsDuration))
            return err;
    }
    if (VYCountChildrenOfType(one, melm, kMediaElementFillValueAtomType) > 0)
        if (VYStatus err = BuildMediaElementTimeArrayFromAtoms(&e->fillTimes, one, melm, kMediaElementFillValueAtomType))
            return err;
    e->end = kMediaElementNotComputed;
    e->laidOutDuration = kMediaElementNotComputed;
    auto get32 = [&](OSType type, UInt32* v) {
        uint8_t w[4] = {};
        const VYStatus err = FindAndCopySingleAtomByIndex(one, melm, type, 4, w);
        *v = LoadBE32(w);
        return err;
    };
    if (VYStatus err = get32(kMediaElementClipInAtomType, &e->clipIn)) return err;
    if (VYStatus err = get32(kMediaElementClipOutAtomType, &e->clipOut)) return err;
    return get32(kMediaElementRepeatAtomType, &e->repeat);
}

}  // namespace

VYStatus BuildMediaElementArrayFromAtom(VYAtomContainer container, VYAtom parent, MediaElementArray* array) {
    if (array == nullptr) return kErrParam;
    *array = nullptr;
    const SInt16 count = VYCountChildrenOfType(container, parent, kMediaElementAtomType);
    if (count <= 0) return kErrNone;
    MediaElementArray a = NewHandleClear(static_cast<Size>(count) * static_cast<Size>(sizeof(MediaElement)));
    if (a == nullptr) return MemErrorOr(kErrMemFull);
    HLock(a);
    MediaElement* el = MediaElements(a);
    SInt32 taken = 0;
    std::vector<uint8_t> bytes;
    VYStatus err = ForEachChildOfType(container, parent, kMediaElementAtomType, count,
                                   [&](const uint8_t* atom, uint32_t atomSize, uint16_t) {
        // The element's atoms read from a container of its own: each lookup then walks one element.
        const uint32_t top = kAtomContainerHeaderSize + kContainerAtomHeaderSize;
        bytes.assign(top + atomSize, 0);
        uint8_t* root = bytes.data() + kAtomContainerHeaderSize;
        StoreBE32(root, kContainerAtomHeaderSize + atomSize);
        StoreBE32(root + 4, kAtomContainerRootType);
        StoreBES32(root + 8, 1);
        StoreBE16(root + 14, 1);
        std::memcpy(bytes.data() + top, atom, atomSize);
        VYAtomContainer one = nullptr;
        VYStatus status = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &one);
        if (status == kErrNone) status = ReadElement(one, &el[taken++]);
        VYDisposeAtomContainer(one);
        return status;
    });
    for (SInt32 i = 0; err == kErrNone && i < count; ++i) {
        MarkAllAsDependent(a, i, el[i].startTimes);
        MarkAllAsDependent(a, i, el[i].endTimes);
    }
    HUnlock(a);
    if (err) {
        DisposeMediaElementArray(a);
        return err;
    }
    *array = a;
    return kErrNone;
}

void DisposeMediaElementArray(MediaElementArray array) {
    if (array == nullptr) return;
    MediaElement* el = MediaElements(array);
    for (SInt32 i = 0, n = MediaElementCount(array); i < n; ++i) {
        DisposeHandle(el[i].dependents);
        DisposeHandle(el[i].startTimes);
        DisposeHandle(el[i].endTimes);
        DisposeHandle(el[i].fillTimes);
    }
    DisposeHandle(array);
}

SInt32 TrackIDToElementIndex(MediaElementArray array, SInt32 trackID) {
    const MediaElement* el = MediaElements(array);
    const SInt32 n = MediaElementCount(array);
    // Movie building appends the records in the order their tracks were made, which is the order
    // of their IDs: the record's index is then its ID's distance from the first one's.
    if (n > 0) {
        const SInt64 guess = static_cast<SInt64>(trackID) - el[0].trackID;
        if (guess >= 0 && guess < n && el[guess].trackID == trackID) return static_cast<SInt32>(guess);
    }
    for (SInt32 i = 0; i < n; ++i)
        if (el[i].trackID == trackID) return i;
    return -1;
}

TimeValue GetStart(Movie movie, MediaElementArray array, SInt32 index) {
    if (!InRange(array, index)) return 0;
    return Evaluation(movie, array).Time(index, false);
}

TimeValue GetEnd(Movie movie, MediaElementArray array, SInt32 index) {
    if (!InRange(array, index)) return 0;
    return Evaluation(movie, array).Time(index, true);
}

TimeValue GetFill(Movie movie, MediaElementArray array, SInt32 index) {
    if (!InRange(array, index)) return 0;
    return GetMaxElementTimeArrayValue(movie, MediaElements(array)[index].fillTimes, array);
}

TimeValue GetElementTimeValue(Movie movie, const uint8_t* entry, MediaElementArray array) {
    if (entry == nullptr) return 0;
    const SInt32 ref = Referenced(entry, MediaElementCount(array));
    if (ref < 0) return TimeEntryOffset(entry);
    Evaluation eval(movie, array);
    const TimeValue base = eval.Time(ref, TimeEntryKind(entry) == kMediaElementFromEnd);
    return Clamp32(static_cast<int64_t>(base) + TimeEntryOffset(entry));
}

TimeValue GetMaxElementTimeArrayValue(Movie movie, Handle times, MediaElementArray array) {
    int64_t best = 0;
    for (SInt32 i = 0, n = TimeEntryCount(times); i < n; ++i)
        best = std::max<int64_t>(best, GetElementTimeValue(movie, EntryAt(times, i), array));
    return Clamp32(best);
}

VYStatus MarkAsDependent(MediaElementArray array, SInt32 dependent, SInt32 index) {
    if (!InRange(array, index) || !InRange(array, dependent)) return kErrParam;
    MediaElement& e = MediaElements(array)[index];
    // Kept in ascending order, so that the reader, which adds elements in order, appends, and a
    // presence test is a binary search.
    const SInt32 n = ListCount(e.dependents);
    const SInt32* items = ListItems(e.dependents);
    const SInt32* at = items ? std::lower_bound(items, items + n, dependent) : nullptr;
    if (at && at != items + n && *at == dependent) return kErrNone;
    const SInt32 pos = at ? static_cast<SInt32>(at - items) : 0;
    if (VYStatus err = AddToHandleArray(&e.dependents, sizeof dependent, &dependent)) return err;
    SInt32* all = reinterpret_cast<SInt32*>(*e.dependents);
    std::memmove(all + pos + 1, all + pos, static_cast<size_t>(n - pos) * sizeof(SInt32));
    all[pos] = dependent;
    return kErrNone;
}

void MarkAllAsDependent(MediaElementArray array, SInt32 index, Handle times) {
    const SInt32 count = MediaElementCount(array);
    for (SInt32 i = 0, n = TimeEntryCount(times); i < n; ++i) {
        const uint32_t ref = TimeEntryElementIndex(EntryAt(times, i));
        if (ref == kNoMediaElement || ref >= static_cast<uint32_t>(count) || static_cast<SInt32>(ref) == index)
            continue;
        MarkAsDependent(array, index, static_cast<SInt32>(ref));
    }
}

Boolean IsDependentInList(Handle list, SInt32 index) {
    const SInt32* items = ListItems(list);
    const SInt32 n = ListCount(list);
    return items && std::find(items, items + n, index) != items + n;
}

VYStatus AddDependentsToList(Handle* list, MediaElementArray array, Handle dependents) {
    if (list == nullptr) return kErrParam;
    std::vector<bool> inList(static_cast<size_t>(MediaElementCount(array)), false);
    const SInt32* items = ListItems(*list);
    for (SInt32 i = 0, n = ListCount(*list); i < n; ++i)
        if (items[i] >= 0 && items[i] < MediaElementCount(array)) inList[static_cast<size_t>(items[i])] = true;
    return AddDependents(list, inList, array, dependents);
}

VYStatus ProcessMovieChangedMessage(Movie movie, MediaElementArray array, UInt8* changedFlag) {
    if (changedFlag) *changedFlag = 0;
    if (array == nullptr) return kErrNone;
    const SInt32 count = MediaElementCount(array);
    const SInt8 state = HLockGetState(array);
    MediaElement* el = MediaElements(array);
    Handle changed = nullptr, affected = nullptr;
    VYStatus err = kErrNone;
    auto release = [&] {
        DisposeHandle(changed);
        DisposeHandle(affected);
        HSetState(array, state);
    };

    TrackTable tracks;
    for (SInt32 t = 1, n = GetMovieTrackCount(movie); t <= n; ++t) {
        Track track = GetMovieIndTrack(movie, t);
        tracks.emplace(static_cast<SInt32>(GetTrackID(track)), track);  // the first of an ID, as a search finds
    }
    // The elements whose track moved or changed length since the last layout.
    for (SInt32 i = 0; i < count && err == kErrNone; ++i) {
        Track track = TrackOf(movie, el[i].trackID, &tracks);
        if (!track) continue;
        if (GetTrackOffset(track) != el[i].start || GetTrackDuration(track) != el[i].laidOutDuration) {
            el[i].start = el[i].end = el[i].laidOutDuration = kMediaElementNotComputed;
            err = AddToHandleArray(&changed, sizeof i, &i);
        }
    }
    if (err || ListCount(changed) == 0) {
        release();
        return err;
    }

    // Those and every element depending on them, directly or through others.
    std::vector<bool> inList(static_cast<size_t>(count), false);
    for (SInt32 k = 0; k < ListCount(changed) && err == kErrNone; ++k)
        err = AddDependents(&affected, inList, array, el[ListItems(changed)[k]].dependents);
    for (SInt32 k = 0; k < ListCount(changed) && err == kErrNone; ++k) {
        const SInt32 c = ListItems(changed)[k];
        if (inList[static_cast<size_t>(c)]) continue;
        inList[static_cast<size_t>(c)] = true;
        err = AddToHandleArray(&affected, sizeof c, &c);
    }
    if (err) {
        release();
        return err;
    }

    // The movie track playing now: the one that began most recently before the movie's time.
    const TimeValue now = GetMovieTime(movie, nullptr);
    Track playing = nullptr;
    TimeValue distance = 0;
    for (SInt32 t = 1, n = GetMovieTrackCount(movie); t <= n; ++t) {
        Track track = GetMovieIndTrack(movie, t);
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(track), &type, nullptr, nullptr);
        if (type != FourCC("moov")) continue;
        const TimeValue offset = GetTrackOffset(track);
        if (offset > now || GetTrackDuration(track) <= now) continue;
        if (!playing || now - offset < distance) {
            playing = track;
            distance = now - offset;
        }
    }

    const SInt32 n = ListCount(affected);
    for (SInt32 k = 0; k < n; ++k) {
        MediaElement& e = el[ListItems(affected)[k]];
        e.start = e.end = e.laidOutDuration = kMediaElementNotComputed;
    }
    VYSetMoviePrivateInfo(movie, kMoviePrivateDeferChanges, 1);
    for (SInt32 k = 0; k < n; ++k) {
        const SInt32 i = ListItems(affected)[k];
        TimeValue start = 0, end = 0;
        {
            Evaluation eval(movie, array, &tracks);
            start = eval.Time(i, false);
            end = eval.Time(i, true);
        }
        const TimeValue fill = GetFill(movie, array, i);
        MediaElement& e = el[i];
        e.start = start;
        e.end = end;
        Track track = TrackOf(movie, e.trackID, &tracks);
        if (!track) continue;
        SetTrackOffset(track, start);
        const TimeValue d = GetTrackDuration(track);
        if (HasTimes(e.endTimes)) {
            if (e.scaleToEnd && end > start) {
                if (d > start) ScaleTrackSegment(track, start, d - start, end - start);
            } else if (end < d) {
                // Cut at the end; an end not after the start leaves the element no length (scaling a
                // segment to nothing or less is not done).
                const TimeValue cut = std::max(end, start);
                if (cut < d) DeleteTrackSegment(track, cut, d - cut);
            }
        }
        if (fill != 0 && end < fill && e.scaleToEnd) {
            const TimeValue current = GetTrackDuration(track);
            if (current > start && fill > start) ScaleTrackSegment(track, start, current - start, fill - start);
        }
        e.laidOutDuration = GetTrackDuration(track);
    }
    if (playing) {
        const int64_t at = static_cast<int64_t>(GetTrackOffset(playing)) + distance;
        if (at != now) SetMovieTimeValue(movie, Clamp32(at));
    }
    VYSetMoviePrivateInfo(movie, kMoviePrivateDeferChanges, 0);
    if (changedFlag) *changedFlag = 1;
    release();
    return kErrNone;
}

}  // namespace smil
