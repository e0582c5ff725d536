// The MIDI exporter component: the track choice, the outputs, and the export of the track: its
// descriptions' parts announced, then each edit piece's events in time order, with the notes,
// controllers and knobs in force at a piece's start written there and note-offs kept in a queue.
#include "music/midifile/export/midi_exporter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/musicexport_glue.h"
#include "host/interfaces/music_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "music/common/edit_walk.h"
#include "music/common/event_utils.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/midifile/export/smf_export.h"

namespace {

constexpr OSType kMusicMediaType = FourCC("musi");
constexpr OSType kAliasType = FourCC("alis");
constexpr SInt32 kFirstEnabledOfType = kMovieTrackMediaType | kMovieTrackEnabledOnly;
// The starting size of each of the queue's two blocks, not a limit; both double when full.
constexpr int32_t kPendingCapacity = 256;
constexpr uint32_t kProgressInterval = 40;  // ticks of the 60-a-second clock
// Part numbers are kept to 12 bits throughout, which is what bounds the 4096-entry channel table
// in ExportMusicDescription.
constexpr int32_t kPartMask = 0xFFF;

// One open exporter instance. It is its own target unless another component is set as target; the
// writer state belongs to the smf functions, which get its address.
struct G {
    ComponentInstance self;
    ComponentInstance target;
    smf::TTMContext* writer;
    Movie movie;
    MovieProgressProcPtr progress;
    RefConType progressRef;
    Handle partBases;  // u16 per description index, count + 2 entries
};

// Pending-event kinds.
constexpr int32_t kResume = 0, kNoteOff = 1;
// State list kinds.
constexpr int32_t kStateNote = 1, kStateKnob = 2, kStateController = 3;

// Packs kind, part and number into one key: controller 7 of part 2 gives 0x30020007. The number is
// cut to 16 bits so that a negative one cannot spill into the part. ExportTuneSample takes the key
// apart with the same shifts.
int32_t StateKey(int32_t kind, int32_t part, int32_t number) {
    return static_cast<int32_t>(static_cast<uint32_t>(kind) << 28 | static_cast<uint32_t>(part & kPartMask) << 16 |
                                (static_cast<uint32_t>(number) & 0xFFFF));
}

// Export times are computed in 64 bits and brought here into 0 to the largest 32-bit value, so
// long tracks stick at the limit instead of wrapping to negative times.
TimeValue Clamp32(int64_t t) {
    return static_cast<TimeValue>(std::clamp<int64_t>(t, 0, std::numeric_limits<int32_t>::max()));
}

// The pending events (note-offs and resume entries), earliest first and, at one time, in the order they
// came, keyed on time << 32 | arrival. An entry later than every one in the run goes to the end of the
// run (a ring, as most note-offs come in time order); the others go into a binary heap; the earlier of
// the two heads is taken. Both grow by doubling.
class PendingQueue {
  public:
    // The unpacked form that Take returns; entries are stored packed.
    struct Event {
        int32_t time, kind, part, pitch;
    };
    ~PendingQueue() {
        DisposePtr(reinterpret_cast<Ptr>(heap_.entries));
        DisposePtr(reinterpret_cast<Ptr>(run_.entries));
    }
    // Must succeed before the first Add: with a capacity of zero, doubling would stay at zero and
    // the ring arithmetic would divide by it.
    bool Make(int32_t capacity) { return Grow(&heap_, capacity) && Grow(&run_, capacity); }
    int32_t Size() const { return heap_.count + run_.count; }
    // The earliest time, or past every time when empty.
    int64_t Top() const {
        // The time is the upper half of the key, so the smaller key also has the earlier time. An
        // empty side counts as UINT64_MAX, a key no entry with a non-negative time can reach.
        const uint64_t k = std::min(heap_.count ? heap_.entries[0].key : UINT64_MAX, RunFront());
        return k == UINT64_MAX ? INT64_MAX : static_cast<int64_t>(k >> 32);
    }
    // Puts the time above a rising arrival number, so one unsigned comparison orders by time and
    // then by arrival: time 5, arrival 2 gives 0x0000000500000002. Times must not be negative, as
    // they would sort after all others; Export::Add clamps them first.
    VYStatus Add(int32_t kind, int32_t time, int32_t part, int32_t pitch) {
        const Entry e{static_cast<uint64_t>(static_cast<uint32_t>(time)) << 32 | sequence_++,
                      static_cast<uint32_t>(kind) << 31 | static_cast<uint32_t>(part & kPartMask) << 16 |
                          (static_cast<uint32_t>(pitch) & 0xFFFF)};
        // Comparing with the run's last entry keeps the run sorted. Adding times 10, 20 and 15
        // puts 10 and 20 in the run and 15 in the heap, and Take then gives 10, 15, 20.
        if (run_.count == 0 || e.key > run_.entries[(run_.head + run_.count - 1) % run_.capacity].key) {
            // A failed Grow leaves the old block as it was, so the queue is still usable and loses
            // only the new entry.
            if (run_.count == run_.capacity && !Grow(&run_, run_.capacity * 2)) return MemErrorOr(kErrMemFull);
            run_.entries[(run_.head + run_.count++) % run_.capacity] = e;
            return kErrNone;
        }
        if (heap_.count == heap_.capacity && !Grow(&heap_, heap_.capacity * 2)) return MemErrorOr(kErrMemFull);
        heap_.entries[heap_.count++] = e;
        std::push_heap(heap_.entries, heap_.entries + heap_.count, Later{});
        return kErrNone;
    }
    // Removes the entry with the smaller key of the two heads. On an empty queue it returns an
    // event of zeros, which reads as a resume entry, so callers check Size first.
    Event Take() {
        Entry e{};
        if (heap_.count && heap_.entries[0].key < RunFront()) {
            std::pop_heap(heap_.entries, heap_.entries + heap_.count, Later{});
            e = heap_.entries[--heap_.count];
        } else if (run_.count) {
            e = run_.entries[run_.head];
            run_.head = (run_.head + 1) % run_.capacity;
            --run_.count;
        }
        // The kind has a single bit, so only the values 0 and 1 survive the packing.
        return Event{static_cast<int32_t>(e.key >> 32), static_cast<int32_t>(e.what >> 31),
                     static_cast<int32_t>((e.what >> 16) & kPartMask), static_cast<int32_t>(e.what & 0xFFFF)};
    }

  private:
    struct Entry {
        uint64_t key;
        uint32_t what;  // kind << 31 | part << 16 | pitch
    };
    // The standard heap functions keep the largest element at the front; turning the comparison
    // round puts the earliest entry there.
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const { return a.key > b.key; }
    };
    // Serves both as the ring and as the heap, so that Grow can handle either.
    struct Block {
        Entry* entries = nullptr;
        int32_t head = 0, count = 0, capacity = 0;  // head: the ring's first entry (0 for the heap)
    };
    uint64_t RunFront() const { return run_.count ? run_.entries[run_.head].key : UINT64_MAX; }
    // A block of `capacity` entries holding the old ones from its start.
    static bool Grow(Block* b, int32_t capacity) {
        auto* bigger = reinterpret_cast<Entry*>(NewPtr(static_cast<::Size>(sizeof(Entry)) * capacity));
        if (!bigger) return false;
        for (int32_t i = 0; i < b->count; ++i) bigger[i] = b->entries[(b->head + i) % b->capacity];
        DisposePtr(reinterpret_cast<Ptr>(b->entries));
        b->entries = bigger;
        b->head = 0;
        b->capacity = capacity;
        return true;
    }
    Block heap_, run_;
    uint32_t sequence_ = 0;
};

// The state of one export run. The queue lives across pieces, so a note begun in one piece can end
// in a later one.
struct Export {
    G* g;
    ComponentInstance target;
    PendingQueue queue;
    int64_t time;   // export time
    int64_t total;  // of all pieces, for the progress fraction
    uint32_t lastProgress;

    // Clamping happens before queueing because the queue's order relies on non-negative times.
    VYStatus Add(int32_t kind, int64_t at, int32_t part, int32_t pitch) {
        return queue.Add(kind, Clamp32(at), part, pitch);
    }

    // To the writer of this instance without the component manager's round trip when it is the target.
    VYStatus Event(int64_t at, SInt32 kind, SInt32 part, SInt32 a, SInt32 b) {
        // Both ways lead to a writer with the same arguments. The shortcut holds only while the
        // target is this very instance; any other target has to be reached through its component
        // call.
        if (target == g->self) return smf::SpitStdMIDIEvent(&g->writer, Clamp32(at), kind, part, a, b);
        return MusicExportEvent(target, Clamp32(at), kind, part, a, b);
    }

    VYStatus Progress(int16_t message, Fixed fraction) {
        // Without a progress procedure this always succeeds. With one, its nonzero result is
        // treated as an error by the callers and ends the export.
        if (!g->progress) return kErrNone;
        return g->progress(g->movie, message, kProgressOpExportMovie, fraction, g->progressRef);
    }
};

// 16.16 rate: a media duration in export time.
int64_t Scaled(int64_t duration, Fixed rate) {
    // At rate 2.0 (0x20000), 600 media units last 300 in export time. The product is formed in 64
    // bits, the division drops the fraction, and a rate of zero or less leaves the duration
    // unchanged.
    return rate > 0 ? duration * 0x10000 / rate : duration;
}

// The number added to a description's own part numbers, stored big-endian. A missing table or an
// index outside it gives 0.
uint16_t PartBase(const G* g, int32_t index) {
    if (!g->partBases || index < 0) return 0;
    const auto count = static_cast<int32_t>(GetHandleSize(g->partBases) / 2);
    return index < count ? LoadBE16(reinterpret_cast<const uint8_t*>(*g->partBases) + 2 * index) : 0;
}

// Needs the table to be allocated already. An index outside the table is ignored.
void SetPartBase(G* g, int32_t index, uint32_t base) {
    const auto count = static_cast<int32_t>(GetHandleSize(g->partBases) / 2);
    if (index >= 0 && index < count)
        StoreBE16(reinterpret_cast<uint8_t*>(*g->partBases) + 2 * index, static_cast<uint16_t>(base & kPartMask));
}

// A general event's data words: after the first word, or after the length word of the long form.
void GeneralData(const music::MusicEventWalker& w, const uint8_t** data, size_t* bytes) {
    const bool longForm = music::LengthInNeighbour(w.firstWord);
    // Counts the words around the data: two in the short form, four in the long one. A short event
    // of 3 words holds one data word, 4 bytes; a long one of 10 words holds 6 words, 24 bytes. An
    // event no longer than its framing gives 0 bytes.
    const int64_t words = w.length - (longForm ? 4 : 2);
    *data = w.data + (longForm ? 4 : 0);
    *bytes = words > 0 ? static_cast<size_t>(words) * 4 : 0;
}

// Announces the parts of one sample description to the target, then sets where the next
// description's part numbers begin. Descriptions must therefore go through here in index order,
// before any piece is exported.
VYStatus ExportMusicDescription(Export& x, int32_t index, Handle description) {
    G* g = x.g;
    std::vector<uint8_t> channels(4096, 0);
    const uint32_t base = PartBase(g, index);
    // Starts one below the base, so a description without any events hands the same base on to the
    // next.
    int64_t highest = static_cast<int64_t>(base) - 1;
    // The walker and the data pointers refer into the block while new handles are made and the
    // target is called, so it is locked until the walk is over.
    HLock(description);
    uint32_t flags = 0;
    const uint8_t* header = nullptr;
    size_t headerBytes = 0;
    VYStatus err = kErrNone;
    if (music::MusicDescriptionParts(reinterpret_cast<const uint8_t*>(*description),
                                     static_cast<size_t>(GetHandleSize(description)), &flags, &header, &headerBytes)) {
        music::MusicEventWalker w{};
        music::MEWStartWalking(&w, header, header + headerBytes / 4 * 4);
        while (!err) {
            music::MEWWalk(&w);
            if (w.type < 0) break;
            const int32_t part = static_cast<int32_t>((base + static_cast<uint32_t>(w.part)) & kPartMask);
            highest = std::max<int64_t>(highest, part);
            if (w.type != music::kEventGeneral) {
                if (w.done) break;
                continue;
            }
            const uint8_t* data = nullptr;
            size_t bytes = 0;
            GeneralData(w, &data, &bytes);
            if (w.subtype == music::kGeneralMidiChannel && bytes >= 4) {
                // Takes the low byte of the big-endian data word. The channel is only remembered
                // here and goes out with the part's headers that come later, so it has to stand
                // before them in the description.
                channels[static_cast<size_t>(part)] = data[3];
            } else if (w.subtype == music::kGeneralNoteRequest) {
                // Starts as zeros, so a short event leaves the rest of the request zero; a longer
                // one is cut to the request's size.
                NoteRequest request{};
                std::memcpy(request.bytes, data, std::min(bytes, sizeof request.bytes));
                err = MusicExportHeader(x.target, part, &request, nullptr, channels[static_cast<size_t>(part)]);
            } else if (w.subtype == music::kGeneralAtomicInstrument) {
                Handle instrument = NewHandle(static_cast<Size>(bytes));
                if (!instrument) {
                    err = MemErrorOr(kErrMemFull);
                    break;
                }
                if (bytes) std::memcpy(*instrument, data, bytes);
                err = MusicExportHeader(x.target, part, nullptr, instrument, channels[static_cast<size_t>(part)]);
                // Disposed right after the call and on its failure too: the handle is lent to the
                // target for the length of the call.
                DisposeHandle(instrument);
            }
        }
    }
    HUnlock(description);
    // With base 0 and parts up to 3, the next base is 4, so part 1 of the next description is
    // exported as part 5 and does not collide with these.
    SetPartBase(g, index + 1, static_cast<uint32_t>(highest + 1));
    return err;
}

// The notes, controllers and knobs in force at the chase point, from `w`'s walk of a sample (or of a
// state fragment's nested events) starting at media position *position.
void Chase(music::MusicEventWalker& w, int64_t* position, int64_t chasePoint, uint32_t base, music::TripleList list,
           bool nested) {
    // At the top level the walk stops as soon as the position reaches the chase point, leaving
    // events exactly there to the main loop. A rest may carry it beyond: rests of 40 and 40 with a
    // chase point of 60 end at 80. Nested events are walked to their end, whatever the position.
    while ((nested || *position < chasePoint) && !w.done) {
        music::MEWWalk(&w);
        if (w.type < 0) break;
        const auto part = static_cast<int32_t>((base + static_cast<uint32_t>(w.part)) & kPartMask);
        switch (w.kind) {
            case music::kEventRest:
                *position += w.duration;
                break;
            case music::kEventNote:
                // A note that is over by the chase point is not recorded. For one still sounding,
                // its end position is stored as the second value, from which the note-off time is
                // worked out.
                if (*position + w.duration > chasePoint)
                    music::AddTL(list, StateKey(kStateNote, part, w.pitch), w.velocity,
                                 static_cast<int32_t>(*position + w.duration));
                break;
            case music::kEventController:
                music::AddTL(list, StateKey(kStateController, part, w.controller), w.value, 0);
                break;
            case music::kEventKnob:
                music::AddTL(list, StateKey(kStateKnob, part, w.knob), w.value, 0);
                break;
            case music::kEventGeneral:
                if (w.subtype == music::kGeneralStateFragment) {
                    const uint8_t* data = nullptr;
                    size_t bytes = 0;
                    GeneralData(w, &data, &bytes);
                    music::MusicEventWalker inner{};
                    music::MEWStartWalking(&inner, data, data + bytes);
                    // The fragment gets its own copy of the position, so rests inside it do not
                    // move the outer walk.
                    int64_t at = *position;
                    Chase(inner, &at, chasePoint, base, list, true);
                }
                break;
            default:
                break;
        }
    }
}

// Takes every remaining entry: pending note-offs written at `end`, resume entries dropped.
VYStatus FlushPiece(Export& x, int64_t end) {
    VYStatus err = kErrNone;
    // Keeps emptying the queue after an error, so no entry is left over; only the writing stops,
    // and the first error is returned.
    while (x.queue.Size() > 0) {
        const PendingQueue::Event e = x.queue.Take();
        if (e.kind == kNoteOff && !err) err = x.Event(end, smf::kExportNoteOff, e.part, e.pitch, 0);
    }
    return err;
}

// Drops the piece's resume entries, keeping the note-offs (in their order) for the pieces after it.
VYStatus KeepNoteOffs(Export& x) {
    std::vector<PendingQueue::Event> kept;
    // The queue is emptied completely before anything goes back. As Take gives time order, the
    // entries are put back in that order with new arrival numbers, so ties keep their order as
    // well.
    while (x.queue.Size() > 0) {
        const PendingQueue::Event e = x.queue.Take();
        if (e.kind == kNoteOff) kept.push_back(e);
    }
    for (const PendingQueue::Event& e : kept)
        if (VYStatus err = x.queue.Add(e.kind, e.time, e.part, e.pitch)) return err;
    return kErrNone;
}

// `continues`: the next piece plays on in the same edit, so notes still sounding at this piece's end go
// on into it (a track cut into samples keeps its notes whole) instead of ending there.
VYStatus ExportTuneSample(Export& x, const music::EditPiece& piece, const uint8_t* sample, size_t sampleBytes,
                          bool continues = false) {
    // Writes one edit piece from x.time on and moves x.time forward. The walk of the sample and
    // the pending note-offs share one queue: a resume entry marks when the walk goes on, so
    // whichever is due first is handled first.
    const int64_t start = x.time;
    // A piece at rate 0 (or played backward) has no forward time to give its events: silence of its length.
    const bool silent = piece.rate <= 0;
    const Fixed rate = silent ? 0x10000 : piece.rate;
    const int64_t pieceEnd = start + Scaled(int64_t{piece.mediaEnd} - piece.mediaStart, rate);
    if (!sample || silent) {
        x.time = pieceEnd;
        // A lone time event carries the output to the piece's end without sounding anything.
        return x.Event(pieceEnd, smf::kExportTime, 0, 0, 0);
    }
    const uint32_t base = PartBase(x.g, piece.descriptionIndex);
    music::TripleList list = music::NewTL();
    if (!list) return MemErrorOr(kErrMemFull);
    music::MusicEventWalker w{};
    music::MEWStartWalking(&w, sample, sample + sampleBytes / 4 * 4);
    // Both limits are relative to the sample's start. For a sample at 100 and a piece using media
    // 300 to 500, the chase point is 200 and the media end 400.
    const int64_t chasePoint = int64_t{piece.mediaStart} - piece.sampleTime;
    const int64_t mediaEnd = int64_t{piece.mediaEnd} - piece.sampleTime;
    int64_t position = 0;
    if (chasePoint > 0) Chase(w, &position, chasePoint, base, list, false);
    // The chase may have stopped after the chase point, in the middle of a rest. If it stopped at
    // 80 for a chase point of 60, the next event comes 20 media units after the piece's start.
    const int64_t resume = start + Scaled(position - chasePoint, rate);

    VYStatus err = kErrNone;
    // Index 0 asks for the number of entries; the entries themselves are numbered from 1.
    for (int32_t i = music::GetTL(list, 0, nullptr, nullptr, nullptr); i >= 1 && !err; --i) {
        int32_t key = 0, first = 0, second = 0;
        music::GetTL(list, i, &key, &first, &second);
        const int32_t kind = static_cast<int32_t>(static_cast<uint32_t>(key) >> 28);
        const int32_t part = (key >> 16) & kPartMask, number = key & 0xFFFF;
        if (kind == kStateNote) {
            err = x.Event(start, smf::kExportNoteOn, part, number, first);
            // Only the rest of the note is left to play. Ending at 260 with a chase point of 200,
            // at rate 2.0, it gets its note-off 30 units after the piece's start.
            if (!err) err = x.Add(kNoteOff, start + Scaled(int64_t{second} - chasePoint, rate), part, number);
        } else if (kind == kStateController) {
            err = x.Event(start, smf::kExportController, part, number, first);
        } else if (kind == kStateKnob) {
            err = x.Event(start, smf::kExportKnob, part, number, first);
        }
    }
    music::DisposeTLAt(&list);
    // Queued after the note-offs of the chased notes, so at an equal time those are written before
    // the walk's next events.
    if (!err) err = x.Add(kResume, resume, 0, 0);

    while (!err) {
        // Nothing more falls within the piece. An entry due exactly at its end is still handled,
        // as only later ones stop the loop.
        if (x.queue.Size() == 0 || x.queue.Top() > pieceEnd) {
            err = continues ? KeepNoteOffs(x) : FlushPiece(x, pieceEnd);
            x.time = pieceEnd;
            break;
        }
        // Asked at most once per interval, because the progress procedure is the caller's code and
        // would otherwise run for every queue entry.
        if (x.g->progress && TickCount() - x.lastProgress > kProgressInterval) {
            x.lastProgress = TickCount();
            // x.time moves only from piece to piece, so the fraction does too: 300 of 1200 gives
            // 0x4000, a quarter. The minimum keeps it from exceeding 1.0, and a total of 0 reports
            // 0.
            const auto fraction = static_cast<Fixed>(x.total > 0 ? std::min<int64_t>(x.time, x.total) * 0x10000 / x.total : 0);
            if ((err = x.Progress(kProgressUpdatePercent, fraction))) break;
        }
        // A note-off is written and the loop goes back to the queue; a resume entry lets the walk
        // run on until its next rest.
        const PendingQueue::Event e = x.queue.Take();
        if (e.kind == kNoteOff) {
            err = x.Event(e.time, smf::kExportNoteOff, e.part, e.pitch, 0);
            continue;
        }
        int64_t t = e.time;
        while (!err) {
            music::MEWWalk(&w);
            if (w.type < 0) break;  // the words ran out: the rest of the piece holds only note-offs
            if (w.firstWord == music::kEndMarker && w.length == 1) {
                x.time = t;
                return kErrNone;
            }
            const auto part = static_cast<int32_t>((base + static_cast<uint32_t>(w.part)) & kPartMask);
            if (w.kind == music::kEventRest) {
                // Past the piece's media end no resume is queued: the note-offs due within the piece are
                // still written at their times, those after it at its end.
                position += w.duration;
                if (position >= mediaEnd) break;
                const int64_t next = t + Scaled(w.duration, rate);
                // Nothing queued comes before the walk's next time: it goes on without the queue's round
                // trip (an entry of the same time was queued first and goes first).
                if (next <= pieceEnd && next < x.queue.Top() && Clamp32(next) == next &&
                    !(x.g->progress && TickCount() - x.lastProgress > kProgressInterval)) {
                    // The shortcut is not taken when progress is due, since only the outer loop
                    // reports it, nor when the time would be clamped, since the queue entry then
                    // has to carry the clamped one.
                    t = next;
                    continue;
                }
                // The walker stays where it is, just after the rest, so taking this entry later
                // picks up at the following event.
                err = x.Add(kResume, next, 0, 0);
                break;
            }
            switch (w.kind) {
                case music::kEventNote:
                    err = x.Event(t, smf::kExportNoteOn, part, w.pitch, w.velocity);
                    if (err) break;
                    // A note of no length is ended on the spot and does not pass through the
                    // queue; any other gets its note-off queued at its scaled end.
                    if (w.duration == 0)
                        err = x.Event(t, smf::kExportNoteOff, part, w.pitch, 0);
                    else
                        err = x.Add(kNoteOff, t + Scaled(w.duration, rate), part, w.pitch);
                    break;
                case music::kEventController:
                    err = x.Event(t, smf::kExportController, part, w.controller, w.value);
                    break;
                case music::kEventKnob:
                    err = x.Event(t, smf::kExportKnob, part, w.knob, w.value);
                    break;
                case music::kEventGeneral:
                    if (w.subtype == music::kGeneralPartChange) {
                        const uint8_t* data = nullptr;
                        size_t bytes = 0;
                        GeneralData(w, &data, &bytes);
                        if (bytes >= 4)
                            err = x.Event(t, smf::kExportPartChange, part, static_cast<SInt32>(LoadBE32(data)), 0);
                    }
                    break;
                default:
                    break;
            }
        }
    }
    return err;
}

// Runs a whole export: total length, target set-up, description parts, pieces, leftover note-offs,
// closing. Once MusicExportInitialize has succeeded, every path reaches MusicExportTerminate,
// which is told whether the export failed.
VYStatus ExportTune(G* g, Handle output, const FSSpec* file, Track track) {
    Export x{g, g->target ? g->target : g->self, {}, 0, 0, 0};
    if (!x.queue.Make(kPendingCapacity)) return kErrMemFull;
    music::EditPieceList* list = music::NewEditPieceList(track);
    if (!list) {
        return kErrMemFull;
    }
    VYStatus status = music::BuildEditPieces(list);
    Media media = GetTrackMedia(track);
    const VYTimeScale scale = media ? GetMediaTimeScale(media) : 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const music::EditPiece& p = list->pieces[i];
        // Silent pieces count at normal rate here just as in ExportTuneSample, so the total given
        // to the target fits the lengths written.
        x.total += Scaled(int64_t{p.mediaEnd} - p.mediaStart, p.rate > 0 ? p.rate : 0x10000);
    }
    if (!status) status = MusicExportInitialize(x.target, output, file, scale, Clamp32(x.total));
    // The target has not been set up at this point, so there is nothing to terminate and only the
    // list has to go.
    if (status) {
        music::DisposeEditPieceListAt(&list);
        return status;
    }
    bool opened = false;
    if (g->progress) {
        // Set before the call, so an opening that returns an error is still followed by the
        // closing message.
        opened = true;
        status = x.Progress(kProgressOpen, 0);
    }
    Handle sample = nullptr;
    if (!status) {
        sample = NewHandle(0);
        const SInt32 count = media ? GetMediaSampleDescriptionCount(media) : 0;
        // The instance may be exporting a second time; the table is made new and zeroed so that
        // bases from an earlier track are not used.
        DisposeHandle(g->partBases);
        // Descriptions are numbered from 1 and each one writes the base of its successor, so with
        // 3 descriptions the last write goes to index 4 and 5 entries are needed.
        g->partBases = NewHandleClear(static_cast<Size>((std::max<SInt32>(count, 0) + 2) * 2));
        if (!sample || !g->partBases) status = MemErrorOr(kErrMemFull);
        Handle description = status ? nullptr : NewHandle(0);
        if (!status && !description) status = MemErrorOr(kErrMemFull);
        for (SInt32 i = 1; i <= count && !status; ++i) {
            GetMediaSampleDescription(media, i, description);
            // The call before hands back no status, so its error is fetched here, before another
            // call can replace it.
            status = GetMoviesError();
            if (!status) status = ExportMusicDescription(x, i, description);
        }
        DisposeHandle(description);
    }
    if (!status) status = x.Progress(kProgressUpdatePercent, 0);
    x.lastProgress = TickCount();
    // A sample that cannot be had skips its piece (its time passes as silence, so later pieces keep their
    // places); its status stays the export's unless a later piece's export replaces it.
    VYStatus pieceErr = status;
    for (int32_t i = 0; i < list->count && !pieceErr; ++i) {
        const music::EditPiece& p = list->pieces[i];
        SInt32 size = 0;
        const VYStatus got = p.sampleTime == -1 ? kErrNone
                                                : GetMediaSample(media, sample, 0, &size, p.sampleTime, nullptr,
                                                                 nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        if (p.sampleTime == -1 || got) {
            // pieceErr takes only the result of writing the silence, so the loop goes on, while
            // status remembers that the sample was not available.
            status = pieceErr = ExportTuneSample(x, p, nullptr, 0);
            if (!status) status = got;
            continue;
        }
        // The sample is read through a raw pointer during the whole piece while the target is
        // being called, so its block must stay in place.
        HLock(sample);
        // Reads no further than the handle reaches, even if the reported size is larger; a
        // negative size counts as empty.
        const size_t bytes = std::min<size_t>(static_cast<size_t>(std::max<SInt32>(size, 0)),
                                              static_cast<size_t>(GetHandleSize(sample)));
        // True only if a next piece exists, has a sample and does not begin a new edit. In all
        // other cases sounding notes are ended at this piece's end.
        const bool continues = i + 1 < list->count && list->pieces[i + 1].sampleTime != -1 &&
                               !(list->pieces[i + 1].flags & music::kEditPieceFirstOfEdit);
        status = pieceErr = ExportTuneSample(x, p, reinterpret_cast<const uint8_t*>(*sample), bytes, continues);
        HUnlock(sample);
    }
    // Note-offs still pending after the last piece, at their times but not past the end.
    if (!pieceErr) {
        while (x.queue.Size() > 0 && !pieceErr) {
            const PendingQueue::Event e = x.queue.Take();
            if (e.kind == kNoteOff)
                pieceErr = x.Event(std::min<int64_t>(e.time, x.time), smf::kExportNoteOff, e.part, e.pitch, 0);
            if (pieceErr) status = pieceErr;
        }
    }
    const VYStatus terminated = MusicExportTerminate(x.target, status != kErrNone, Clamp32(x.time));
    // The earliest recorded failure is returned; errors from terminating or closing count only
    // when there was none before.
    if (!status) status = terminated;
    if (opened) {
        const VYStatus r = x.Progress(kProgressClose, 0);
        if (!status) status = r;
    }
    DisposeHandle(sample);
    music::DisposeEditPieceListAt(&list);
    return status;
}

// A given track is accepted only if its media is of the music type. Without one, the movie's first
// enabled music track is taken. If neither is found the output stays null and the track is
// reported as invalid.
VYStatus ChooseTrack(Movie movie, Track given, Track* out) {
    *out = nullptr;
    if (given) {
        OSType type = 0;
        Media media = GetTrackMedia(given);
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (!media || type != kMusicMediaType) return kErrInvalidTrack;
        *out = given;
        return kErrNone;
    }
    *out = movie ? GetMovieIndTrackType(movie, 1, kMusicMediaType, kFirstEnabledOfType) : nullptr;
    return *out ? kErrNone : kErrInvalidTrack;
}

VYStatus Run(G* g, Handle output, const FSSpec* file, Movie movie, Track only) {
    Track track = nullptr;
    if (VYStatus err = ChooseTrack(movie, only, &track)) return err;
    // Stored because Export::Progress passes the movie to the progress procedure.
    g->movie = movie;
    return ExportTune(g, output, file, track);
}

// ---- Routines ----

VYStatus SpitStdMIDIOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    return kErrNone;
}

VYStatus SpitStdMIDIClose(G* g, ComponentInstance self) {
    // Closing may follow an open that failed before there were any globals.
    if (!g) return kErrNone;
    smf::SpitStdMIDIDiscard(&g->writer);
    DisposeHandle(g->partBases);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitStdMIDIVersion(G*) { return static_cast<VYStatus>(kVYMIDIExporterVersion); }

// From now on the export's events go to the given component instead of straight to the writer.
// Null goes back to the instance itself.
VYStatus SpitStdMIDITarget(G* g, ComponentInstance target) {
    g->target = target ? target : g->self;
    return kErrNone;
}

// Empties the caller's handle before the export. The two time arguments are unused: the whole
// track is exported.
VYStatus SpitStdMIDIToHandle(G* g, Handle dataH, Movie movie, Track only, TimeValue, TimeValue) {
    if (!dataH) return kErrParam;
    SetHandleSize(dataH, 0);
    return Run(g, dataH, nullptr, movie, only);
}

VYStatus SpitStdMIDIToFile(G* g, const FSSpec* file, Movie movie, Track only, TimeValue, TimeValue) {
    if (!file) return kErrParam;
    return Run(g, nullptr, file, movie, only);
}

// Turns the data reference into a file and exports to that. An alias is resolved directly; for
// other types a data handler is opened and asked for the equivalent alias.
VYStatus SpitStdMIDIToDataRef(G* g, Handle dataRef, OSType type, Movie movie, Track only, TimeValue, TimeValue) {
    if (!dataRef) return kErrParam;
    Handle alias = dataRef;
    ComponentInstance dh = nullptr;
    if (type != kAliasType) {
        if (VYStatus err = OpenADataHandler(dataRef, type, nullptr, 0, nullptr, kDataHCanRead, &dh)) return err;
        alias = nullptr;
        if (VYStatus err = DataHGetDataRefAsType(dh, kAliasType, &alias)) {
            CloseComponent(dh);
            return err;
        }
    }
    FSSpec spec{};
    Boolean changed = false;
    VYStatus err = ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &spec, &changed);
    if (!err) err = Run(g, nullptr, &spec, movie, only);
    // A data handler is open only if the alias came from it. That alias belongs to this function
    // and is disposed; an alias passed in stays the caller's.
    if (dh) {
        DisposeHandle(alias);
        CloseComponent(dh);
    }
    return err;
}

VYStatus SpitStdMIDISetProgressProc(G* g, MovieProgressProcPtr proc, RefConType refCon) {
    g->progress = proc;
    g->progressRef = refCon;
    return kErrNone;
}

// Answers as if the selector did not exist, so callers learn that there is no settings dialog.
VYStatus SpitStdMIDIDoUserDialog(G*, Movie, Track, TimeValue, TimeValue, Boolean*) {
    return kErrBadComponentSelector;
}

VYStatus SpitStdMIDIGetFileNameExtension(G*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = FourCC("mid ");
    return kErrNone;
}

VYStatus SpitStdMIDIGetShortFileTypeString(G* g, StringPtr typeString) {
    // String 9, counted from 1, is the last entry of kStrings. Adding or removing entries before
    // it would change the name shown here.
    return GetComponentIndString(g->self, typeString, kVYMusicExportStringList, 9);
}

// The writer's entry points only pass on the address of g->writer, so the state set up here is the
// one the header, event and terminate calls work on. Export::Event calls the same event function
// directly.
VYStatus SpitStdMIDIInitialize(G* g, Handle output, const FSSpec* file, VYTimeScale scale, TimeValue duration) {
    return smf::SpitStdMIDIInitialize(&g->writer, output, file, scale, duration);
}
VYStatus SpitStdMIDIHeader(G* g, SInt32 part, const NoteRequest* request, Handle instrument, SInt32 channel) {
    return smf::SpitStdMIDIHeader(&g->writer, part, request, instrument, channel);
}
VYStatus SpitStdMIDIEvent(G* g, TimeValue time, SInt32 kind, SInt32 part, SInt32 a, SInt32 b) {
    return smf::SpitStdMIDIEvent(&g->writer, time, kind, part, a, b);
}
VYStatus SpitStdMIDITerminate(G* g, Boolean failed, TimeValue endTime) {
    return smf::SpitStdMIDITerminate(&g->writer, failed, endTime);
}

// clang-format off
constexpr SelectorEntry kSpitStdMIDISelectors[] = {
    ROW(ComponentTarget, SpitStdMIDITarget),
    ROW(ComponentVersion, SpitStdMIDIVersion),
    CANDO,
    ROW(ComponentClose, SpitStdMIDIClose),
    ROW(ComponentOpen, SpitStdMIDIOpen),
    ROW(MovieExportToHandle, SpitStdMIDIToHandle),
    ROW(MovieExportToFile, SpitStdMIDIToFile),
    ROW(MovieExportSetProgressProc, SpitStdMIDISetProgressProc),
    ROW(MovieExportDoUserDialog, SpitStdMIDIDoUserDialog),
    ROW(MovieExportToDataRef, SpitStdMIDIToDataRef),
    ROW(MovieExportGetFileNameExtension, SpitStdMIDIGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitStdMIDIGetShortFileTypeString),
    ROW(MusicExportInitialize, SpitStdMIDIInitialize),
    ROW(MusicExportHeader, SpitStdMIDIHeader),
    ROW(MusicExportEvent, SpitStdMIDIEvent),
    ROW(MusicExportTerminate, SpitStdMIDITerminate),
};
// clang-format on
constexpr SelectorRange kSpitStdMIDIRanges[] = {{0x00}, {0x10}, {0x04}};
constexpr SelectorTable kSpitStdMIDITable{kSpitStdMIDISelectors, 6, kSpitStdMIDIRanges, 128};

// Looked up by position, so the order of the entries is fixed.
constexpr const char* kStrings[] = {"", "", "AIFF", "", "", "", "", "", "Standard MIDI"};
constexpr ComponentStringListSpec kStringLists[] = {{kVYMusicExportStringList, kStrings}};

}  // namespace

VYStatus SpitStdMIDIComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitStdMIDITable>(params, storage);
}

// constinit has the compiler reject any initial value that needs run-time code, so the record is
// complete before static constructors run. Its version is the constant that SpitStdMIDIVersion
// returns.
constinit const ComponentRegistration kMIDIExporterRegistration = {
    .description = {kMovieExportType, kVYMIDIExporterSubType, kVYMusicManufacturer, 0, 0},
    .entry = SpitStdMIDIComponentDispatch,
    .name = "Standard MIDI",
    .info = "Exports a movie's music track as a Standard MIDI file",
    .version = kVYMIDIExporterVersion,
    .stringLists = kStringLists,
    .sourceFolder = "music/midifile/export"};
