// The tune player's playback engine: interpreting tune words from one rest to the next, the timed
// events, starting and ending segments, positioning, and the time callback that keeps it all running.
// Everything here runs under the player's lock.
#include <algorithm>
#include <cstring>

#include "host/interfaces/noteallocator_glue.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/tuneplayer/tune_player.h"

namespace music {

namespace {

// Turns tune words into calls on note channels and queues, as timed events, what has to happen
// later. MyVYCallBackProc drives it: EatQueueOps dispatches the events that are due,
// EatScoreOpsBetter reads words up to the next rest, and a resume or segment-end event is queued
// for the time after it. StartSegment and SegmentEnded move through the queue of tunes, mostly
// reached through such events. All of them share the player's position, loop stack, skip flag,
// current time and event budget; the budget has to be set before EatScoreOpsBetter is called.
int32_t Clamp32(int64_t t) {
    return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// These three kinds keep the tune moving. QueueTimedEvent lets them into the extra control slots,
// so a queue filled with notes can still take a resume or a segment end.
bool IsControlEvent(int32_t type) {
    return type == kTimedResume || type == kTimedStartSegment || type == kTimedSegmentEnded;
}

// The part index of an event's part number: 0 for none, -1 for the play callback's.
int32_t LocatePart(const TunePlayer& tp, int32_t part) {
    // With a header, part numbers go through the map, where 0 marks a part that was given no
    // instrument. With a list of note channels there is no map and the number is the index: of
    // four channels, part 5 goes to the play callback, or nowhere if there is none.
    if (tp.partMap) return part >= 0 && part < kTunePartMapSize ? tp.partMap[part] : 0;
    if (part <= tp.partCount) return part;
    return tp.playCallBack ? -1 : 0;
}

// A part on a shared channel makes the channel play its instrument before it sounds.
void TakeSharedChannel(TunePlayer& tp, int32_t index) {
    // Only a part without a note channel of its own can share one. The instrument is sent only
    // when the owner changes, so a run of notes from one part causes no further switches.
    if (index < 1 || index > tp.partCount) return;
    const TunePart& p = tp.parts[index];
    if (p.noteChannel || p.midiChannel < 1 || p.midiChannel > 16) return;
    const int c = p.midiChannel;
    if (tp.owners[c] == index) return;
    if (tp.shared[c]) TPSetInstrumentLater(tp, tp.shared[c], p.instrument);
    tp.owners[c] = static_cast<int16_t>(index);
}

// An entry queued without a tune plays the words in its own fallback array. That address lies
// inside the queue slot, so it holds only until the queue is shifted; StartSegment takes it anew
// for each segment.
const uint8_t* EntryTune(const TuneQueueEntry& e) {
    return e.tune ? e.tune : e.fallback;
}
const uint8_t* EntryEnd(const TuneQueueEntry& e) {
    return e.tune ? e.end : e.fallback + sizeof e.fallback;
}

// An event of a part beyond the note-channel list: handed to the play callback, with the end of a note
// queued for it.
void PassToPlayCallBack(TunePlayer& tp, int64_t now, const uint8_t* event, const MusicEventWalker& w) {
    // Sequence numbers count up from 1. The end of a note is reported with the same number
    // negated, so the callback can pair -7 with the note it was given as 7.
    const SInt32 sequence = ++tp.playSequence;
    tp.playCallBack(event, sequence, tp.playRefCon);
    if (w.type == kEventNote) {
        // The event's part field carries the reduced word and its first value carries the negated
        // sequence number; EatQueueOps reads them back from those two fields.
        const uint32_t reduced = w.firstWord & 0xFFFC0000;  // velocity and duration cleared
        QueueTimedEvent(tp, Clamp32(now + w.duration), kTimedCallBackNoteOff, static_cast<int32_t>(reduced),
                        -sequence);
    } else if (w.type == kEventExtendedNote) {
        QueueTimedEvent(tp, Clamp32(now + w.duration), kTimedCallBackNoteOff, static_cast<int32_t>(w.firstWord),
                        -sequence);
    }
}

// Clips the note to the window and plays or queues what is left of it. With now at 100, a duration
// of 50 and a window from 120, the length is 150 - 120 = 30 and the note sounds at once for 30
// units. With a window from 160 the length is -10 and the note is left out.
void PlayNoteEvent(TunePlayer& tp, int64_t now, int32_t index, const MusicEventWalker& w, int64_t windowStart,
                   int64_t windowEnd, bool queueEverything) {
    const bool endless = w.type == kEventExtendedNote && w.duration == kTuneEndlessNote;
    // An endless note counts as having no length, so it passes the window test only if the window
    // has already begun, and no end is queued for it.
    const int64_t effective = endless ? 0 : w.duration;
    const int64_t start = std::max(now, windowStart);
    const int64_t finish = std::min(now + effective, windowEnd);
    const int64_t length = finish - start;
    if (length < 0) return;
    const TunePart& p = tp.parts[index];
    int32_t pitch = w.pitch;
    // Pitches up to 255 are whole note numbers, while the transposition is in 256ths. Pitch 60
    // with a transposition of 128 becomes 15360 + 128 = 15488. With no transposition the pitch
    // goes on unchanged.
    if (p.transpose != 0 && pitch <= 255) pitch *= 256;
    pitch += p.transpose;
    const int32_t needed = endless ? 1 : 2;
    if (p.delay != 0 || queueEverything) {
        // Room for both the start and the end is checked before either is queued, so a start never
        // goes in without its end.
        if (!HasRoomFor(tp, needed)) {
            tp.droppedEvents += needed;
            return;
        }
        QueueTimedEvent(tp, Clamp32(now + p.delay), kTimedNoteOn, index, pitch, w.velocity, Clamp32(now + length));
        if (!endless) QueueTimedEvent(tp, Clamp32(now + p.delay + length), kTimedNoteOff, index, pitch);
        return;
    }
    // A note whose end could not be queued would hang: it is not started.
    if (!endless && !HasRoomFor(tp, 1)) {
        ++tp.droppedEvents;
        return;
    }
    // The instrument has to be switched before the note is played, or the note would sound with
    // that of the channel's last owner.
    TakeSharedChannel(tp, index);
    if (const NoteChannel c = GetPartNoteChannel(tp, index)) TPPlayNote(tp, c, pitch, w.velocity);
    // The end carries the transposed pitch, the same one the note was started with, so that the
    // two match.
    if (!endless) QueueTimedEvent(tp, Clamp32(now + length), kTimedNoteOff, index, pitch);
}

// The general events of a score. Answers the address to go on from when a loop turns back, else null.
const uint8_t* ScoreGeneralEvent(TunePlayer& tp, int64_t now, const uint8_t* event, const MusicEventWalker& w) {
    const int64_t length = w.length;
    switch (w.subtype) {
        case kGeneralKnobList: {
            const int32_t index = LocatePart(tp, w.part);
            if (tp.skipping || index <= 0 || length < 4) return nullptr;
            const int32_t delay = tp.parts[index].delay;
            // The pairs lie between the event's first and last words. A length of 6 leaves words 1
            // to 4, which make two pairs of knob and value.
            for (int n = 1; n + 1 <= length - 2; n += 2) {
                const auto knob = GeneralEventWord(event, length, n);
                const auto value = GeneralEventWord(event, length, n + 1);
                if (!knob || !value) break;
                QueueTimedEvent(tp, Clamp32(now + delay), kTimedKnob, index, static_cast<int32_t>(*knob),
                                static_cast<int32_t>(*value));
            }
            tp.skipping = false;
            return nullptr;
        }
        case kGeneralPartChange: {
            if (tp.skipping) return nullptr;
            const int32_t index = LocatePart(tp, w.part);
            const auto named = GeneralEventWord(event, length, 1);
            if (index <= 0 || !named) return nullptr;
            int64_t target = *named;
            // The event names the new part by its number in the score, so it goes through the map
            // like any other part; an unmapped number gives 0 and is turned away below.
            if (tp.partMap) target = target < kTunePartMapSize ? tp.partMap[target] : 0;
            if (target < 1 || target > tp.partCount) return nullptr;
            QueueTimedEvent(tp, Clamp32(now + tp.parts[index].delay), kTimedPartChange, index,
                            static_cast<int32_t>(target));
            return nullptr;
        }
        case kGeneralLoopStart: {
            const auto count = GeneralEventWord(event, length, 1);
            if (tp.skipping || tp.loopDepth >= kTuneLoopDepth || !count) return nullptr;
            // The loop resumes at the word just after this event. A count of 3 plays the body
            // three times: its end lowers the count to 2 and 1, turning back each time, then to 0
            // and goes on. A count of 0 still plays the body once.
            tp.loops[tp.loopDepth++] = TuneLoop{event + length * 4, static_cast<int64_t>(*count)};
            return nullptr;
        }
        case kGeneralLoopEnd: {
            if (tp.skipping || tp.loopDepth == 0) return nullptr;
            TuneLoop& loop = tp.loops[tp.loopDepth - 1];
            if (--loop.remaining > 0) return loop.resume;
            --tp.loopDepth;
            return nullptr;
        }
        case kGeneralConditional: {
            const auto mask = GeneralEventWord(event, length, 1);
            if (!mask) return nullptr;
            // The bit tested depends on the passes left in the innermost loop. In a loop of three,
            // the first pass has 3 left and tests bit 29, the last has 1 left and tests bit 31.
            // Outside a loop, or with more than 32 passes left, no bit is tested and nothing is
            // skipped.
            const int64_t remaining = tp.loopDepth ? tp.loops[tp.loopDepth - 1].remaining : 0;
            const int64_t shift = 32 - remaining;
            const uint32_t bit = shift >= 0 && shift <= 31 ? 1u << shift : 0;
            tp.skipping = (*mask & bit) != 0;
            return nullptr;
        }
        case kGeneralElse:
            tp.skipping = !tp.skipping;
            return nullptr;
        case kGeneralEndConditional:
            tp.skipping = false;
            return nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

// The part's own channel comes before the shared one. The result is 0 when the part has neither,
// so callers test it before use.
NoteChannel GetPartNoteChannel(TunePlayer& tp, int32_t index) {
    if (index < 1 || index > tp.partCount || !tp.parts) return 0;
    const TunePart& p = tp.parts[index];
    if (p.noteChannel) return p.noteChannel;
    if (p.midiChannel >= 1 && p.midiChannel <= 16) return tp.shared[p.midiChannel];
    return 0;
}

// Counts against the ordinary capacity only, leaving the control slots out. Without an event queue
// there is no room at all.
bool HasRoomFor(const TunePlayer& tp, int32_t events) {
    return tp.events && GetSizeEPQ(tp.events) + events <= tp.eventCapacity;
}

// A refused event is counted in droppedEvents and answered with false. For a resume or a segment
// end the caller has to act on that answer, because without such an event the tune would not go
// on.
bool QueueTimedEvent(TunePlayer& tp, int32_t time, int32_t type, int32_t part, int32_t v1, int32_t v2, int32_t v3) {
    const int32_t limit = tp.eventCapacity + (IsControlEvent(type) ? kTuneControlSlots : 0);
    if (!tp.events || GetSizeEPQ(tp.events) >= limit) {
        ++tp.droppedEvents;
        return false;
    }
    const QueuedEvent e{time, type, part, v1, v2, v3, 0};
    if (AddEventEPQ(tp.events, &e) != 0) {
        ++tp.droppedEvents;
        return false;
    }
    return true;
}

// Interprets words from *position until a rest and answers how long to wait, or -1 when the
// segment is over. *position is left after the last word used, so the next call goes on from
// there. With queueEverything set, rests only move the local time forward and the run goes on
// towards the end of the window.
int32_t EatScoreOpsBetter(TunePlayer& tp, int32_t now32, const uint8_t** position, const uint8_t* end,
                          int32_t windowStart, int32_t windowEnd, bool queueEverything) {
    tp.skipping = false;
    const uint8_t* at = *position;
    if (!at || at >= end || now32 > windowEnd) return -1;
    int64_t now = now32;
    MusicEventWalker w;
    MEWStartWalking(&w, at, end);
    for (;;) {
        const uint8_t* event = w.position;
        // Words that loop without taking time, or cannot be walked (an event of length 0, one running
        // past the end), end the segment here.
        if (--tp.eventBudget < 0) {
            *position = event;
            return -1;
        }
        MEWWalk(&w);
        if (w.type < 0) {
            *position = event;
            return -1;
        }
        // Kept before the event is handled, as the place to go on from when no loop turns back.
        const uint8_t* next = w.position;
        const uint8_t* jump = nullptr;
        switch (w.type) {
            case kEventRest:
                // A rest ends the run even while skipping, and the next run starts with the skip flag
                // clear: a conditional's skipping lasts to the next rest. Running everything through the
                // queue, a rest skipped takes no time.
                if (w.duration <= 0) break;
                // The whole duration is answered even if it passes the window's end;
                // MyVYCallBackProc compares it with the stop time.
                if (!queueEverything) {
                    *position = next;
                    return w.duration;
                }
                if (tp.skipping) break;
                now += w.duration;
                if (now >= windowEnd) {
                    *position = next;
                    return Clamp32(int64_t{windowEnd} - (now - w.duration));
                }
                break;
            case kEventNote:
            case kEventExtendedNote: {
                if (tp.skipping) break;
                const int32_t index = LocatePart(tp, w.part);
                if (index < 0) {
                    PassToPlayCallBack(tp, now, event, w);
                } else if (index > 0) {
                    PlayNoteEvent(tp, now, index, w, windowStart, windowEnd, queueEverything);
                }
                break;
            }
            case kEventController:
            case kEventExtendedController: {
                if (tp.skipping) break;
                const int32_t index = LocatePart(tp, w.part);
                if (index < 0) {
                    PassToPlayCallBack(tp, now, event, w);
                    break;
                }
                if (index == 0) break;
                const int32_t delay = tp.parts[index].delay;
                // A value goes straight to the channel only if the part has no delay. Otherwise it
                // has to wait in the queue like the part's notes, or it would take effect ahead of
                // them.
                if (delay != 0 || queueEverything) {
                    if (!HasRoomFor(tp, 1)) {
                        ++tp.droppedEvents;
                        break;
                    }
                    const QueuedEvent e{Clamp32(now + delay), kTimedController, index, w.controller, w.value, 0, 0};
                    if (AddOrReplaceEventEPQ(tp.events, &e, 7) != 0) ++tp.droppedEvents;
                } else if (const NoteChannel c = GetPartNoteChannel(tp, index)) {
                    TPSetController(tp, c, w.controller, w.value);
                }
                break;
            }
            case kEventKnob: {
                if (tp.skipping) break;
                const int32_t index = LocatePart(tp, w.part);
                if (index < 0) {
                    PassToPlayCallBack(tp, now, event, w);
                } else if (index > 0) {
                    // Knobs go through the queue even with no delay; the event is then due at the
                    // present time.
                    QueueTimedEvent(tp, Clamp32(now + tp.parts[index].delay), kTimedKnob, index, w.knob, w.value);
                }
                break;
            }
            case kEventMarker:
                if (w.firstWord == kEndMarker) {
                    *position = next;
                    return -1;
                }
                break;
            case kEventGeneral:
                // Not guarded by the skip flag here, because the else and end-conditional events
                // have to be seen while skipping. ScoreGeneralEvent tests the flag for the kinds
                // that need it.
                jump = ScoreGeneralEvent(tp, now, event, w);
                break;
            default:  // the reserved types
                break;
        }
        // A loop turned back: the walker starts again at the loop's first word, with the same end
        // of tune.
        if (jump) {
            MEWStartWalking(&w, jump, end);
            next = jump;
        }
        // A tune that reaches its end without an end marker finishes the segment in the same way.
        if (next >= end) {
            *position = end;
            return -1;
        }
    }
}

// Answers -1 when the words should be read on from here, a positive number when they should be
// read that much later, and 0 when only other events were dispatched. The queue is looked at again
// on each turn, so an event that a handler adds for this same time is dispatched in the same call.
int32_t EatQueueOps(TunePlayer& tp) {
    if (PeekTopEPQ(tp.events) > tp.currentTime) return -1;
    int32_t result = 0;
    while (GetSizeEPQ(tp.events) > 0 && PeekTopEPQ(tp.events) == tp.currentTime) {
        QueuedEvent e;
        ExtractEventEPQ(tp.events, &e);
        const NoteChannel c = GetPartNoteChannel(tp, e.part);
        switch (e.type) {
            case kTimedNoteOn:
                TakeSharedChannel(tp, e.part);
                if (c) TPPlayNote(tp, c, e.value1, e.value2);
                break;
            case kTimedController:
                if (c) TPSetController(tp, c, e.value1, e.value2);
                break;
            case kTimedKnob:
                if (c) TPSetKnob(tp, c, e.value1, e.value2);
                break;
            case kTimedNoteOff:
                if (c) TPPlayNote(tp, c, e.value1, 0);
                break;
            case kTimedResume:
                // A resume uses its part field for the offset: -1 for none, or the time left of a
                // rest after positioning.
                result = e.part;
                break;
            case kTimedCallBackNoteOff:
                if (tp.playCallBack) {
                    // The reduced event as whole words: an extended note keeps its second word (velocity
                    // and duration 0), so what the callback reads is one complete event.
                    uint8_t words[8];
                    PutTuneWord(words, static_cast<uint32_t>(e.part));
                    PutTuneWord(words + 4, 0x80000000);
                    tp.playCallBack(words, e.value1, tp.playRefCon);
                }
                break;
            case kTimedPartChange: {
                const int32_t target = e.value1;
                if (target < 1 || target > tp.partCount) break;
                // The notes stay on the old part's channel, which takes over the target part's
                // instrument.
                if (c && tp.parts[target].instrument) TPSetInstrumentLater(tp, c, tp.parts[target].instrument);
                const int channel = tp.parts[target].midiChannel;
                // The owner has to be set before the volume is sent, since SendPartVolume looks
                // for the shared channels that the part owns.
                if (channel >= 1 && channel <= 16) tp.owners[channel] = static_cast<int16_t>(target);
                SendPartVolume(tp, target);
                break;
            }
            case kTimedStartSegment:
                StartSegment(tp);
                break;
            case kTimedSegmentEnded:
                SegmentEnded(tp);
                break;
            default:
                break;
        }
    }
    return result;
}

// Reads the tune from its beginning up to the start position without waiting at rests, and answers
// how far the last rest went past it. With a start of 100 and rests of 60 and 70, elapsed reaches
// 130 and the answer is 30, the wait before the next words. A start of -50 skips the loop and
// gives a wait of 50.
int32_t ZoomToPositionBetter(TunePlayer& tp, const uint8_t** position, const uint8_t* end, int32_t start,
                             int32_t stop, bool runStateFragment) {
    // One budget covers the state fragment and all the words up to the start position together.
    tp.eventBudget = kTuneEventsPerPositioning;
    const int64_t now = tp.currentTime;
    if (runStateFragment && *position) {
        const uint8_t* tuneStart = *position;
        MusicEventWalker w;
        MEWStartWalking(&w, tuneStart, end);
        for (;;) {
            const uint8_t* event = w.position;
            MEWWalk(&w);
            if (w.type < 0 || (w.type == kEventMarker && w.firstWord == kEndMarker)) break;
            // The first state fragment in the tune is interpreted before anything else, through
            // its own pointer, so the tune itself is still read from its first word.
            if (w.type == kEventGeneral && w.subtype == kGeneralStateFragment) {
                const uint8_t* fragment = event + 4;
                const uint8_t* fragmentEnd = event + (static_cast<int64_t>(w.length) - 1) * 4;
                EatScoreOpsBetter(tp, tp.currentTime, &fragment, fragmentEnd, Clamp32(now + start),
                                  Clamp32(now + stop), false);
                // A loop left open by the fragment must not be carried over into the tune.
                tp.loopDepth = 0;
                break;
            }
        }
        *position = tuneStart;
    }
    int64_t elapsed = 0;
    if (start > 0) {
        do {
            // The window slides back as elapsed grows while the present time stands still. With a
            // start of 100, a note 60 units into the tune meets a window 40 units ahead, so if it
            // lasts 50 it sounds now for the remaining 10.
            const int32_t s = EatScoreOpsBetter(tp, tp.currentTime, position, end, Clamp32(now + start - elapsed),
                                                Clamp32(now + stop - elapsed), false);
            if (s < 0) {
                // The tune ended before the start position. The segment end is queued for now, and
                // elapsed is set so that the answer is 0.
                QueueTimedEvent(tp, tp.currentTime, kTimedSegmentEnded, 0);
                elapsed = start;
            } else if (s == 0) {
                break;
            } else {
                elapsed += s;
            }
        } while (elapsed < start);
    }
    return Clamp32(elapsed - start);
}

// Begins the tune in queue slot 0 at the current time, finds its start position and queues the
// event that makes the callback read on.
void StartSegment(TunePlayer& tp) {
    if (tp.queueCount == 0) return;
    TuneQueueEntry& e = tp.queue[0];
    tp.position = EntryTune(e);
    tp.loopDepth = 0;
    tp.segmentStartTime = tp.currentTime;
    const int32_t r = ZoomToPositionBetter(tp, &tp.position, EntryEnd(e), e.start, e.stop,
                                           (e.flags & kTuneStartNewMaster) != 0);
    if (e.stop == -1 || e.stop == kTuneForever) {
        e.stopTime = e.stop;
    } else {
        // Turns the stop position into a time. With a start of 200, a stop of 800 and the present
        // time at 1000, the segment stops at 1600, which is 600 units from now.
        e.stopTime = Clamp32(int64_t{e.stop} + (int64_t{tp.currentTime} - e.start));
    }
    if (r < 0) return;
    if (e.flags & kTuneQueueEverything) {
        // When everything goes through the queue, the words are read at once and the wait is
        // handed on as an offset. A wait of 0 becomes -1, because 0 from EatQueueOps means that
        // there is nothing to read.
        QueueTimedEvent(tp, tp.currentTime, kTimedResume, r == 0 ? -1 : r);
    } else {
        QueueTimedEvent(tp, Clamp32(int64_t{tp.currentTime} + r), kTimedResume, -1);
    }
}

// Ends the tune in slot 0: starts it again if it loops and nothing is queued behind it, otherwise
// tells its completion procedure and moves on to the next one.
void SegmentEnded(TunePlayer& tp) {
    if (tp.queueCount == 0) return;
    TuneQueueEntry& e = tp.queue[0];
    // A looping segment that took no time would start again at once for ever.
    if (tp.queueCount == 1 && (e.flags & kTuneLoopUntil) && tp.currentTime != tp.segmentStartTime) {
        StartSegment(tp);
        return;
    }
    // Taken before the completion procedure runs, because that procedure may stop the player or
    // queue a tune that replaces the others; both raise the number.
    const uint32_t generation = tp.flushGeneration;
    if (const TuneCallBackProcPtr callBack = e.callBack) {
        TuneStatus status;
        // The finished tune is no longer counted in the status that the procedure receives,
        // although it still sits in slot 0.
        FillTuneStatus(tp, &status, static_cast<int16_t>(tp.queueCount - 1));
        callBack(&status, e.refCon);
    }
    // The completion procedure stopped the player, or replaced the queue: entry 0 is not this one.
    if (generation != tp.flushGeneration || tp.queueCount == 0) return;
    if (tp.queueCount <= 1) {
        tp.queueCount = 0;
        tp.position = nullptr;
        return;
    }
    // Moving the entries changes what slot 0 holds, so StartSegment has to follow and set the
    // position again.
    std::memmove(&tp.queue[0], &tp.queue[1], sizeof(TuneQueueEntry) * static_cast<size_t>(tp.queueCount - 1));
    --tp.queueCount;
    StartSegment(tp);
}

// Runs when the armed time arrives. It handles all that belongs to that time, moves currentTime to
// the next event and arms itself again, or stays unarmed once nothing is left.
void MyVYCallBackProc(TimeBaseCallBack, RefConType refCon) {
    TunePlayer& tp = *reinterpret_cast<TunePlayer*>(refCon);
    VYMLGrabMutex(tp.lock);
    tp.armed = false;
    // Tells Tune_QueueWithSize, when a completion procedure calls it, that it must neither cancel
    // nor arm the callback. The flag is set and cleared under one hold of the lock, so another
    // thread never sees it set.
    tp.inCallBack = true;
    const int32_t t0 = tp.currentTime;
    bool arm = true;
    // Each turn dispatches or interprets something at t0; a bound keeps words that would not let time
    // move from holding the callback for ever.
    for (int turns = 0; tp.currentTime == t0; ++turns) {
        if (turns > 10000) {
            arm = false;
            break;
        }
        const int32_t r = EatQueueOps(tp);
        // There are no words to read at this time, so the clock goes to the next event. That also
        // covers the ends of notes that outlast the last tune.
        if (r == 0 || tp.queueCount == 0 || !tp.position) {
            if (GetSizeEPQ(tp.events) == 0) {
                arm = false;  // playing has ended
                break;
            }
            tp.currentTime = PeekTopEPQ(tp.events);
            continue;
        }
        TuneQueueEntry& e = tp.queue[0];
        tp.eventBudget = kTuneEventsPerRun;
        // A positive offset moves only the time at which the words take effect; the window still
        // begins at the present time.
        const int32_t s = EatScoreOpsBetter(tp, Clamp32(int64_t{tp.currentTime} + std::max(r, 0)), &tp.position,
                                            EntryEnd(e), tp.currentTime, e.stopTime,
                                            (e.flags & kTuneQueueEverything) != 0);
        if (s <= 0) {
            // If even the control slots are full, the segment is ended directly, or the tune would
            // stop without its completion procedure being called.
            if (!QueueTimedEvent(tp, tp.currentTime, kTimedSegmentEnded, 0)) SegmentEnded(tp);
            continue;
        }
        const int64_t t = int64_t{tp.currentTime} + s;
        // A rest may reach past the stop time. At 500, a rest of 300 leads to 800; with a stop
        // time of 700 the segment end is queued for 700 instead of a resume.
        if (t < e.stopTime) {
            // Without a resume the words can't be read on. Clearing the position makes the loop
            // play out the events already queued.
            if (!QueueTimedEvent(tp, Clamp32(t), kTimedResume, -1)) tp.position = nullptr;
        } else if (!QueueTimedEvent(tp, e.stopTime, kTimedSegmentEnded, 0)) {
            SegmentEnded(tp);
        }
        if (GetSizeEPQ(tp.events) == 0) {
            arm = false;
            break;
        }
        tp.currentTime = PeekTopEPQ(tp.events);
    }
    tp.inCallBack = false;
    if (arm) {
        // A new segment may have started in this run with another rate. The rate has to be set
        // before the part delays are worked out, since they depend on it.
        if (tp.queueCount > 0 && GetTimeBaseRate(tp.tuneTimeBase) != tp.queue[0].rate)
            SetTimeBaseRate(tp.tuneTimeBase, tp.queue[0].rate);
        SetEffectivePartDelays(tp);
        // A segment queued by a completion procedure may have put an event before the time reached.
        if (GetSizeEPQ(tp.events) > 0) tp.currentTime = std::min(tp.currentTime, PeekTopEPQ(tp.events));
        ArmTimeCallBack(tp);
    }
    VYMLReturnMutex(tp.lock);
}

}  // namespace music
