// Event priority queue, growable handles, triple lists, note channel states and helpers.
#include "music/common/event_utils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "music/common/music_events.h"

namespace music {

// ---- Event priority queue ----

namespace {

// Keeps timed events, growing byte buffers, keyed triples and note channel states in raw memory
// manager blocks, each read through small casting helpers. The queue is a binary heap in a fixed
// block, while growable handles and triple lists resize their blocks, so pointers into them must
// be fetched again after growth. GetDifferenceNCS joins two of the parts: it compares two note
// channel states, gathers tune words and returns them through a growable handle. The queue's
// capacity is set by NewEPQ and does not change.
constexpr size_t kQueueHead = 3 * sizeof(int32_t);

int32_t* Head(EventQueue q) {
    return reinterpret_cast<int32_t*>(q);
}
QueuedEvent* Slots(EventQueue q) {
    return reinterpret_cast<QueuedEvent*>(q + kQueueHead);
}

// A heap by itself does not keep equal keys in order, so the sequence breaks ties: of two events
// at time 100, the one with sequence 4 comes out before the one with sequence 5.
bool Precedes(const QueuedEvent& a, const QueuedEvent& b) {
    return a.time < b.time || (a.time == b.time && a.sequence < b.sequence);
}

// Moves later parents down into the gap and writes the entry once at the end. From slot 5 the path
// goes through slots 2 and 0.
void SiftUp(QueuedEvent* slots, int32_t i) {
    const QueuedEvent moving = slots[i];
    while (i > 0) {
        const int32_t parent = (i - 1) / 2;
        if (Precedes(slots[parent], moving)) break;
        slots[i] = slots[parent];
        i = parent;
    }
    slots[i] = moving;
}

// Compares with the earlier of the two children, since the child that moves up becomes the parent
// of the other. The children of slot 1 are slots 3 and 4.
void SiftDown(QueuedEvent* slots, int32_t count, int32_t i) {
    const QueuedEvent moving = slots[i];
    for (;;) {
        int32_t child = 2 * i + 1;
        if (child >= count) break;
        if (child + 1 < count && Precedes(slots[child + 1], slots[child])) ++child;
        if (Precedes(moving, slots[child])) break;
        slots[i] = slots[child];
        i = child;
    }
    slots[i] = moving;
}

}  // namespace

EventQueue NewEPQ(int32_t capacity) {
    if (capacity < 0) return nullptr;
    // Worked out in 64 bits so that a large capacity is refused by the test below instead of
    // wrapping to a small block. A capacity of 8 takes 9 * 28 + 12 = 264 bytes.
    const int64_t bytes = (int64_t{capacity} + 1) * static_cast<int64_t>(sizeof(QueuedEvent)) + int64_t{kQueueHead};
    if (bytes > 0x7FFFFFFF) return nullptr;
    Ptr q = NewPtrClear(static_cast<Size>(bytes));
    if (q == nullptr) return nullptr;
    Head(q)[1] = capacity;
    Head(q)[2] = 1;
    return q;
}

int32_t DisposeEPQAt(EventQueue* queue) {
    if (queue != nullptr && *queue != nullptr) {
        DisposePtr(*queue);
        *queue = nullptr;
    }
    return 0;
}

int32_t AddEventEPQ(EventQueue queue, const QueuedEvent* event) {
    if (queue == nullptr || event == nullptr) return -1;
    int32_t* head = Head(queue);
    if (head[0] >= head[1]) return -1;
    // Works on a copy, so the caller's event keeps its own sequence field.
    QueuedEvent e = *event;
    e.sequence = static_cast<uint32_t>(head[2]++);
    const int32_t at = head[0]++;
    Slots(queue)[at] = e;
    SiftUp(Slots(queue), at);
    return 0;
}

// Only the earliest entry is compared; a match deeper in the heap is not looked for and the event
// is added beside it. With mask 3, an event of the same time, type and part replaces the top
// whatever its values are. A replacement takes no new slot, so it also works on a full queue.
int32_t AddOrReplaceEventEPQ(EventQueue queue, const QueuedEvent* event, int32_t mask) {
    if (queue == nullptr || event == nullptr) return -1;
    int32_t* head = Head(queue);
    QueuedEvent& top = Slots(queue)[0];
    if (head[0] > 0 && top.time == event->time && (!(mask & 1) || top.type == event->type) &&
        (!(mask & 2) || top.part == event->part) && (!(mask & 4) || top.value1 == event->value1) &&
        (!(mask & 8) || top.value2 == event->value2)) {
        top = *event;
        top.sequence = static_cast<uint32_t>(head[2]++);
        // Its new sequence may put it after an entry of the same time: the heap stays ordered.
        SiftDown(Slots(queue), head[0], 0);
        return 0;
    }
    return AddEventEPQ(queue, event);
}

int32_t PeekTopEPQ(EventQueue queue) {
    if (queue == nullptr || Head(queue)[0] == 0) return 0x7FFFFFFF;
    return Slots(queue)[0].time;
}

int32_t GetSizeEPQ(EventQueue queue) {
    return queue == nullptr ? 0 : Head(queue)[0];
}

void ExtractEventEPQ(EventQueue queue, QueuedEvent* out) {
    if (queue == nullptr) return;
    QueuedEvent* slots = Slots(queue);
    if (out != nullptr) *out = slots[0];
    int32_t* head = Head(queue);
    if (head[0] == 0) return;
    const int32_t count = --head[0];
    if (count == 0) return;
    // The last entry fills the gap at the root and sinks to its place. Its old slot is then
    // outside the heap, which is the room SortEPQ writes into.
    slots[0] = slots[count];
    SiftDown(slots, count, 0);
}

void FlushEPQ(EventQueue queue) {
    // The sequence counter runs on and the slots keep their old contents.
    if (queue != nullptr) Head(queue)[0] = 0;
}

// Indexes raw slots without looking at the count, so it can return a stale entry, and slot order
// is heap order until SortEPQ has run. With a capacity of 8, index -1 is slot 7 and index 8 is the
// extra slot at the end.
QueuedEvent* PeekIndexedEPQ(EventQueue queue, int32_t index) {
    if (queue == nullptr) return nullptr;
    const int32_t capacity = Head(queue)[1];
    const int64_t slot = index < 0 ? int64_t{capacity} + index : index;
    if (slot < 0 || slot > capacity) return nullptr;
    return Slots(queue) + slot;
}

void SortEPQ(EventQueue queue) {
    if (queue == nullptr) return;
    const int32_t capacity = Head(queue)[1];
    // Each extraction shrinks the heap before the write, so the target slot is already free even
    // in a full queue: with 8 of 8 entries, the first extraction leaves slots 0 to 6 in use and
    // writes slot 7. The count ends at 0, so a later add starts again at slot 0.
    for (int32_t at = capacity - 1; Head(queue)[0] > 0; --at) {
        QueuedEvent e;
        ExtractEventEPQ(queue, &e);
        Slots(queue)[at] = e;
    }
}

// ---- Growable handles ----

namespace {

struct GHRecord {
    int32_t quantum;
    uint32_t used;
    uint32_t allocated;
    Handle data;
};

// Gives a pointer into a block that may move, so it has to be taken again after a call that can
// move memory.
GHRecord* Record(GrowableHandle gh) {
    return gh != nullptr && *gh != nullptr ? reinterpret_cast<GHRecord*>(*gh) : nullptr;
}

}  // namespace

GrowableHandle OpenGH(int32_t quantum, Handle existing) {
    Handle control = NewHandleClear(static_cast<Size>(sizeof(GHRecord)));
    if (control == nullptr) return nullptr;
    GHRecord* r = reinterpret_cast<GHRecord*>(*control);
    // AppendGH divides by the quantum, so it must be at least 1.
    r->quantum = quantum > 0 ? quantum : 1;
    if (existing != nullptr) {
        const Size size = GetHandleSize(existing);
        // Appends continue after the existing bytes. From here the growable handle holds this data
        // handle until CloseGH hands it back.
        r->used = r->allocated = static_cast<uint32_t>(size);
        r->data = existing;
    } else {
        r->data = NewHandle(r->quantum);
        if (r->data == nullptr) {
            DisposeHandle(control);
            return nullptr;
        }
        r->allocated = static_cast<uint32_t>(r->quantum);
    }
    return control;
}

// On an error, used and allocated keep their values. A null source still moves the used mark
// forward, which reserves bytes that InsertGH can fill later.
VYStatus AppendGH(GrowableHandle gh, uint32_t size, const void* bytes) {
    GHRecord* r = Record(gh);
    if (r == nullptr) return kErrParam;
    const uint64_t end = uint64_t{r->used} + size;
    const uint64_t withQuantum = end + static_cast<uint32_t>(r->quantum);
    if (end > 0xFFFFFFFFu || withQuantum > 0xFFFFFFFFu) return kErrParam;
    if (end > r->allocated) {
        const uint64_t q = static_cast<uint32_t>(r->quantum);
        // Rounds to a multiple of the quantum that is always above the end. With quantum 1024,
        // 1000 bytes used and 100 added, the end is 1100 and 1024 * (2124 / 1024) gives 2048.
        const uint64_t grown = q * (withQuantum / q);
        if (grown > 0x7FFFFFFF) return kErrMemFull;
        // The record's block must stay put while its data handle is being resized.
        HLock(gh);
        const VYStatus err = VYSetHandleSize(r->data, static_cast<Size>(grown));
        HUnlock(gh);
        r = Record(gh);
        if (err != kErrNone) return err;
        r->allocated = static_cast<uint32_t>(grown);
    }
    if (size > 0 && bytes != nullptr) std::memcpy(*r->data + r->used, bytes, size);
    r->used = static_cast<uint32_t>(end);
    return kErrNone;
}

VYStatus InsertGH(GrowableHandle gh, uint32_t offset, uint32_t size, const void* bytes) {
    GHRecord* r = Record(gh);
    if (r == nullptr) return kErrParam;
    if (uint64_t{offset} + size > r->used) return kErrParam;
    if (size > 0 && bytes != nullptr) std::memcpy(*r->data + offset, bytes, size);
    return kErrNone;
}

// The caller owns the returned handle, and gh must not be used afterwards.
Handle CloseGH(GrowableHandle gh) {
    GHRecord* r = Record(gh);
    if (r == nullptr) return nullptr;
    Handle data = r->data;
    SetHandleSize(data, static_cast<Size>(r->used));
    DisposeHandle(gh);
    return data;
}

uint32_t GetPositionGH(GrowableHandle gh) {
    GHRecord* r = Record(gh);
    return r ? r->used : 0;
}

Handle GetDataHandleGH(GrowableHandle gh) {
    GHRecord* r = Record(gh);
    return r ? r->data : nullptr;
}

// ---- Triple lists ----

namespace {

constexpr int32_t kTripleGrowth = 100;

struct TripleHead {
    int32_t capacity;
    int32_t count;
};
struct Triple {
    int32_t key, first, second;
};

// Counts one entry more than the capacity: 100 entries take 8 + 12 * 101 = 1220 bytes.
Size TripleBytes(int32_t capacity) {
    return static_cast<Size>(sizeof(TripleHead) + sizeof(Triple) * (static_cast<size_t>(capacity) + 1));
}
TripleHead* THead(TripleList list) {
    return reinterpret_cast<TripleHead*>(*list);
}
Triple* TEntries(TripleList list) {
    return reinterpret_cast<Triple*>(*list + sizeof(TripleHead));
}

}  // namespace

TripleList NewTL() {
    Handle h = NewHandleClear(TripleBytes(kTripleGrowth));
    if (h == nullptr) return nullptr;
    THead(h)->capacity = kTripleGrowth;
    return h;
}

void DisposeTLAt(TripleList* list) {
    if (list != nullptr) {
        DisposeHandle(*list);
        *list = nullptr;
    }
}

// Keys stay unique because the whole list is searched before an entry is appended. The list grows
// by 100 entries at a time.
int32_t AddTL(TripleList list, int32_t key, int32_t first, int32_t second) {
    if (list == nullptr || *list == nullptr) return 0;
    TripleHead* head = THead(list);
    Triple* e = TEntries(list);
    for (int32_t i = 0; i < head->count; ++i)
        if (e[i].key == key) {
            e[i].first = first;
            e[i].second = second;
            return 1;
        }
    if (head->count >= head->capacity) {
        const int32_t capacity = head->capacity + kTripleGrowth;
        if (VYSetHandleSize(list, TripleBytes(capacity)) != kErrNone) return 0;
        // Resizing may have moved the block, so both pointers are taken again.
        head = THead(list);
        head->capacity = capacity;
        e = TEntries(list);
    }
    e[head->count++] = Triple{key, first, second};
    return 0;
}

// An index outside 1 to count leaves the outputs untouched, so index 0 simply asks for the count.
int32_t GetTL(TripleList list, int32_t index, int32_t* key, int32_t* first, int32_t* second) {
    if (list == nullptr || *list == nullptr) return 0;
    const TripleHead* head = THead(list);
    if (index >= 1 && index <= head->count) {
        const Triple& e = TEntries(list)[index - 1];
        if (key) *key = e.key;
        if (first) *first = e.first;
        if (second) *second = e.second;
    }
    return head->count;
}

// ---- Note channel states ----

namespace {

NoteChannelStateRecord* State(NoteChannelState s) {
    return s != nullptr && *s != nullptr ? reinterpret_cast<NoteChannelStateRecord*>(*s) : nullptr;
}

// The same values ResetNCS writes, so a missing state in GetDifferenceNCS counts as a freshly
// reset one.
int32_t DefaultController(int32_t c) {
    return c == 7 || c == 11 ? 0x7FFF : 0;
}

// Holds a state handle locked while a walk reads it; its lock state comes back afterwards.
struct Locked {
    NoteChannelState h;
    SInt8 saved = 0;
    explicit Locked(NoteChannelState handle) : h(handle) {
        if (h != nullptr) {
            saved = HGetState(h);
            HLock(h);
        }
    }
    // Restoring the saved state instead of unlocking keeps a lock the caller already held. It also
    // works when both states are the same handle, as the two holders undo in reverse order.
    ~Locked() {
        if (h != nullptr) HSetState(h, saved);
    }
};

}  // namespace

// The new state is all zero, controllers 7 and 11 included; it takes ResetNCS to raise those two
// to 0x7FFF.
NoteChannelState NewNoteChannelState() {
    Handle h = NewHandleClear(static_cast<Size>(sizeof(NoteChannelStateRecord)));
    if (h != nullptr) HLockHi(h);
    return h;
}

void DisposeNoteChannelStateAt(NoteChannelState* state) {
    if (state != nullptr) {
        DisposeHandle(*state);
        *state = nullptr;
    }
}

// The tags keep old values, which does no harm because a tag is read only for a note whose
// velocity is not 0.
void ResetNCS(NoteChannelState state) {
    NoteChannelStateRecord* s = State(state);
    if (s == nullptr) return;
    std::memset(s->velocities, 0, sizeof s->velocities);
    std::memset(s->controllers, 0, sizeof s->controllers);
    s->listCount = 0;
    s->controllers[7] = s->controllers[11] = 0x7FFF;
}

// Numbers 0 to 127 go straight into the arrays; other notes go into a list of at most 64 entries,
// searched by key. Values are cut to 8 bits for velocities and to 16 bits elsewhere.
void SetNCS(NoteChannelState state, int32_t kind, int32_t number, int32_t value, int32_t tag) {
    NoteChannelStateRecord* s = State(state);
    if (s == nullptr) return;
    if (kind == kStateController) {
        if (number >= 0 && number < 128) s->controllers[number] = static_cast<int16_t>(value);
        return;
    }
    if (kind == kStateNote && number >= 0 && number < 128) {
        s->velocities[number] = static_cast<int8_t>(value);
        s->tags[number] = tag;
        return;
    }
    if ((kind == kStateNote && number >= 128) || kind == kStateExtendedNote) {
        // The top bit keeps extended notes apart from plain ones: extended number 60 is stored as
        // 0x803C.
        const auto key = static_cast<int16_t>(kind == kStateExtendedNote ? (number | 0x8000) : number);
        const int32_t count = s->listCount < 0 ? 0 : s->listCount > 64 ? 64 : s->listCount;
        for (int32_t i = 0; i < count; ++i)
            if (s->list[i].key == key) {
                s->list[i].value = static_cast<int16_t>(value);
                s->list[i].tag = tag;
                return;
            }
        // A value of 0 can update an entry but never adds one. When the list is full, a new key is
        // dropped.
        if (value != 0 && count < 64) {
            s->list[count] = NoteChannelStateEntry{key, static_cast<int16_t>(value), tag};
            s->listCount = count + 1;
        }
    }
}

// Reads only the two arrays, so notes kept in the list answer 0.
int32_t GetNCS(NoteChannelState state, int32_t kind, int32_t number) {
    const NoteChannelStateRecord* s = State(state);
    if (s == nullptr || number < 0 || number >= 128) return 0;
    if (kind == kStateController) return s->controllers[number];
    if (kind == kStateNote) return s->velocities[number];
    return 0;
}

// Every note sounding in the old state is ended, even one that also sounds in the new state,
// because that one is started again at the end. Controllers are written in between, so the
// restarted notes begin under the new values.
Handle GetDifferenceNCS(int32_t part, int32_t now, NoteChannelState oldState, NoteChannelState newState) {
    GrowableHandle gh = OpenGH(1024, nullptr);
    if (gh == nullptr) return nullptr;
    // The locks must be in place before the two pointers are taken, since the pointers are used
    // through the whole walk.
    Locked holdOld(oldState), holdNew(newState);
    const NoteChannelStateRecord* o = State(oldState);
    const NoteChannelStateRecord* n = State(newState);
    std::vector<uint32_t> words;
    if (o != nullptr)
        for (int32_t note = 0; note < 128; ++note)
            if (o->velocities[note] != 0) {
                // The one-word form has 5 bits for the part and 6 for the note less 32; anything
                // else needs two words. Part 2 and note 60 give 0x22700000, while note 20 gives
                // 0x90020014 and then 0x80000000. Velocity and duration are 0 in both forms.
                if (part < 32 && note >= 32 && note <= 95) {
                    words.push_back(0x20000000u | static_cast<uint32_t>(part) << 24 |
                                    static_cast<uint32_t>(note - 32) << 18);
                } else {
                    words.push_back(0x90000000u | (static_cast<uint32_t>(part) & 0xFFF) << 16 |
                                    static_cast<uint32_t>(note));
                    words.push_back(0x80000000u);
                }
            }
    for (int32_t c = 0; c < 128; ++c) {
        const int32_t def = DefaultController(c);
        bool change = false;
        int32_t value = 0;
        // With only an old state, its controllers go back to their defaults: controller 7 at
        // 0x4000 yields a change to 0x7FFF, controller 1 at 0 yields nothing. With neither state,
        // no change is written.
        if (o != nullptr && n == nullptr) {
            change = o->controllers[c] != static_cast<int16_t>(def);
            value = def;
        } else if (o == nullptr && n != nullptr) {
            change = n->controllers[c] != static_cast<int16_t>(def);
            value = n->controllers[c];
        } else if (o != nullptr && n != nullptr) {
            change = o->controllers[c] != n->controllers[c];
            value = n->controllers[c];
        }
        if (change) AppendController(words, part, c, value);
    }
    if (n != nullptr)
        for (int32_t note = 0; note < 128; ++note)
            if (n->velocities[note] != 0) {
                // The tag is the time the note ends: tag 1500 at time 1200 leaves 300 to play. A
                // note whose end has passed is not restarted, and the length is capped at the 22
                // bits an extended note holds.
                const int64_t remaining = int64_t{n->tags[note]} - now;
                if (remaining < 0) continue;
                AppendNote(words, part, note, n->velocities[note], static_cast<int32_t>(std::min<int64_t>(remaining, 0x3FFFFF)), 2046);
            }
    words.push_back(kEndMarker);
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) PutTuneWord(bytes.data() + 4 * i, words[i]);
    if (AppendGH(gh, static_cast<uint32_t>(bytes.size()), bytes.data()) != kErrNone) {
        // Closing frees the control handle but not the data, so the data needs its own disposal.
        Handle data = CloseGH(gh);
        DisposeHandle(data);
        return nullptr;
    }
    return CloseGH(gh);
}

// ---- Helpers ----

VYStatus DisposeHandleAt(Handle* handle) {
    if (handle == nullptr || *handle == nullptr) return kErrNone;
    DisposeHandle(*handle);
    *handle = nullptr;
    return MemError();
}

void DisposePtrAt(Ptr* pointer) {
    if (pointer == nullptr || *pointer == nullptr) return;
    DisposePtr(*pointer);
    *pointer = nullptr;
}

void* BlockFill(void* dest, int32_t size, uint8_t byte) {
    auto* at = static_cast<uint8_t*>(dest);
    if (size <= 0) return at;
    // Repeats the byte in all four places, so 0xAB becomes 0xABABABAB. A size of 21 takes one
    // round of 16 and then five single bytes.
    const uint32_t word = 0x01010101u * byte;
    int32_t left = size;
    for (; left >= 16; left -= 16, at += 16)
        for (int k = 0; k < 4; ++k) std::memcpy(at + 4 * k, &word, 4);
    for (; left > 0; --left) *at++ = byte;
    return at;
}

// The destination needs max + 1 bytes, or up to 256 when max is negative. With max 4, a source of
// length 6 leaves length 4 and its first four characters.
void CopyString(const uint8_t* source, uint8_t* dest, int32_t max) {
    if (source == nullptr || dest == nullptr) return;
    int32_t length = source[0];
    if (max >= 0) {
        std::memset(dest, 0, static_cast<size_t>(max) + 1);
        if (length > max) length = max;
    }
    dest[0] = static_cast<uint8_t>(length);
    std::memmove(dest + 1, source + 1, static_cast<size_t>(length));
}

}  // namespace music
