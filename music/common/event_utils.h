// The music components' shared event utilities: the event priority queue (timed events ordered by time,
// then by arrival), growable handles that tunes are appended to, the keyed triple list, the note channel
// state with the tune fragment that turns one state into another, and handle, block and string helpers.
// None of them locks anything: callers hold their own locks.
#pragma once

#include <cstdint>

#include "host/core/types.h"

namespace music {

// ---- Event priority queue ----

// One queued event: seven 32-bit words, the sequence written by the queue.
struct QueuedEvent {
    int32_t time;
    int32_t type;
    int32_t part;
    int32_t value1;
    int32_t value2;
    int32_t value3;
    uint32_t sequence;
};
static_assert(sizeof(QueuedEvent) == 28, "queued events are seven words");

// The queue: one pointer block, a head of count, capacity and next sequence (from 1), then capacity + 1
// slots. Null when the capacity is negative or the block cannot be had.
using EventQueue = Ptr;
EventQueue NewEPQ(int32_t capacity);
int32_t DisposeEPQAt(EventQueue* queue);
int32_t AddEventEPQ(EventQueue queue, const QueuedEvent* event);  // 0, or -1 when null or full
// Replaces the earliest entry in place when its time and the fields the mask selects (bit 0 type, 1 part,
// 2 value 1, 3 value 2) match; otherwise adds. 0, or -1 when full.
int32_t AddOrReplaceEventEPQ(EventQueue queue, const QueuedEvent* event, int32_t mask);
int32_t PeekTopEPQ(EventQueue queue);  // 0x7FFFFFFF when null or empty
int32_t GetSizeEPQ(EventQueue queue);
// Takes the earliest entry out; on an empty queue `out` receives the stale first slot.
void ExtractEventEPQ(EventQueue queue, QueuedEvent* out);
void FlushEPQ(EventQueue queue);
// Slot i, or slot capacity + i for a negative i; null outside the slots.
QueuedEvent* PeekIndexedEPQ(EventQueue queue, int32_t index);
// Empties the heap into the last slots: the earliest at slot capacity - 1 (index -1), the next at -2...
void SortEPQ(EventQueue queue);

// ---- Growable handles ----

using GrowableHandle = Handle;
// With `existing`, its bytes are the content; else a new data handle of `quantum` bytes. Null on failure.
GrowableHandle OpenGH(int32_t quantum, Handle existing);
// 0; -50 when used + size (or + quantum) passes 32 bits; else the memory manager's error.
VYStatus AppendGH(GrowableHandle gh, uint32_t size, const void* bytes);
// Copies over bytes already used: -50 (nothing written) when offset + size passes them.
VYStatus InsertGH(GrowableHandle gh, uint32_t offset, uint32_t size, const void* bytes);
// Trims the data to what was used, frees the control handle, answers the data handle.
Handle CloseGH(GrowableHandle gh);
uint32_t GetPositionGH(GrowableHandle gh);
Handle GetDataHandleGH(GrowableHandle gh);

// ---- Keyed triple list ----

using TripleList = Handle;
TripleList NewTL();
void DisposeTLAt(TripleList* list);
// 1 when the key's entry was replaced; 0 when appended, or when the list could not grow.
int32_t AddTL(TripleList list, int32_t key, int32_t first, int32_t second);
// Fills the outputs given from entry index (1-based) when it exists; answers the count.
int32_t GetTL(TripleList list, int32_t index, int32_t* key, int32_t* first, int32_t* second);

// ---- Note channel state ----

inline constexpr int32_t kStateNote = 1;
inline constexpr int32_t kStateExtendedNote = 2;
inline constexpr int32_t kStateController = 3;

struct NoteChannelStateEntry {
    int16_t key;
    int16_t value;
    int32_t tag;
};
struct NoteChannelStateRecord {
    int8_t velocities[128];
    int32_t tags[128];
    int16_t controllers[128];
    int32_t listCount;
    int32_t zero;
    NoteChannelStateEntry list[64];
};
using NoteChannelState = Handle;
NoteChannelState NewNoteChannelState();
void DisposeNoteChannelStateAt(NoteChannelState* state);
void ResetNCS(NoteChannelState state);
void SetNCS(NoteChannelState state, int32_t kind, int32_t number, int32_t value, int32_t tag);
int32_t GetNCS(NoteChannelState state, int32_t kind, int32_t number);
// The tune fragment that takes a part from `oldState` to `newState` (either may be null) at time `now`:
// notes off, controllers changed, notes still sounding restarted, the end marker; null without memory.
Handle GetDifferenceNCS(int32_t part, int32_t now, NoteChannelState oldState, NoteChannelState newState);

// ---- Helpers ----

VYStatus DisposeHandleAt(Handle* handle);
void DisposePtrAt(Ptr* pointer);
// Fills size bytes (four words at a time, then bytes); answers the address after the last.
void* BlockFill(void* dest, int32_t size, uint8_t byte);
// Copies a length-prefixed string: with max >= 0, zeroes dest[0..max] and copies at most max characters;
// a negative max means no limit.
void CopyString(const uint8_t* source, uint8_t* dest, int32_t max);

}  // namespace music
