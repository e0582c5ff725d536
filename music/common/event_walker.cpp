// Walking tune words in either direction.
#include "music/common/event_walker.h"

#include "music/common/music_events.h"

namespace music {

namespace {

// Reads a run of tune words one event at a time, forward or backward, and unpacks each event's
// fields into the walker. MEWStartWalking must come first to set the range and direction; each
// MEWWalk then finds the event's length, decodes it and moves the position past it. Reaching the
// limit, or an event whose length does not fit the room left, leads to End, which parks the
// position at the limit and makes every later walk report the ended kind.
void End(MusicEventWalker* w) {
    w->done = 1;
    w->kind = kKindEnded;
    w->position = w->limit;
}

// Words between two addresses (b at or after a).
int64_t WordsBetween(const uint8_t* a, const uint8_t* b) {
    // Rounds down, so an incomplete word at the end is not counted: 11 bytes hold 2 words.
    return (b - a) / 4;
}

}  // namespace

// For a backward walk, start is the address just after the last word. Equal addresses count as
// forward with no room, so the first walk ends at once.
void MEWStartWalking(MusicEventWalker* walker, const uint8_t* start, const uint8_t* limit) {
    *walker = MusicEventWalker{};
    walker->position = start;
    walker->limit = limit;
    walker->kind = walker->type = -1;
    walker->backward = limit < start ? 1 : 0;
}

// Only the position, limit, direction and done flag survive from call to call. The rest is cleared
// so that no field of the previous event shows in one that does not set it.
void MEWWalk(MusicEventWalker* w) {
    const int32_t done = w->done;
    const uint8_t* position = w->position;
    const uint8_t* limit = w->limit;
    const int32_t backward = w->backward;
    *w = MusicEventWalker{};
    w->done = done;
    w->position = position;
    w->limit = limit;
    w->backward = backward;
    w->kind = w->type = -1;
    if (done) return End(w);

    const uint8_t* first = nullptr;
    int64_t length = 0;
    if (!backward) {
        const int64_t room = position < limit ? WordsBetween(position, limit) : 0;
        if (room < 1) return End(w);
        const uint32_t word = TuneWord(position);
        const int32_t size = SizeClass(word);
        if (size > 0) {
            length = size;
        } else if (!LengthInNeighbour(word)) {
            length = word & 0xFFFF;
        } else {
            if (room < 2) return End(w);
            length = TuneWord(position + 4);
            if (length < 3) return End(w);  // first, length and last words at the least
        }
        // An event of variable length needs separate first and last words, so at least 2. The room
        // test keeps the reads below from passing the limit.
        if (length < 1 || (size == 0 && length < 2) || length > room) return End(w);
        first = position;
    } else {
        const int64_t room = position > limit ? WordsBetween(limit, position) : 0;
        if (room < 1) return End(w);
        // Going backward, the event's last word is met first and gives the length in the same way.
        // A long length is read from the word before it; in a three-word event this is the same
        // middle word the forward walk reads.
        const uint32_t word = TuneWord(position - 4);
        const int32_t size = SizeClass(word);
        if (size > 0) {
            length = size;
        } else if (!LengthInNeighbour(word)) {
            length = word & 0xFFFF;
        } else {
            if (room < 2) return End(w);
            length = TuneWord(position - 8);
            if (length < 3) return End(w);
        }
        if (length < 1 || (size == 0 && length < 2) || length > room) return End(w);
        first = position - 4 * length;
    }

    const uint32_t f = TuneWord(first);
    w->firstWord = f;
    w->length = static_cast<int32_t>(length);
    w->type = EventType(f);
    w->kind = w->type;
    if (length == 1) {
        w->part = static_cast<int32_t>((f >> 24) & 0x1F);
        switch (w->type) {
            case kEventRest:
                w->duration = static_cast<int32_t>(f & 0xFFFFFF);
                break;
            case kEventNote:
                // A note word of 0x22732064 gives part 2, pitch 28 + 32 = 60, velocity 100 and
                // duration 100.
                w->pitch = static_cast<int32_t>((f >> 18) & 0x3F) + 32;
                w->velocity = static_cast<int32_t>((f >> 11) & 0x7F);
                w->duration = static_cast<int32_t>(f & 0x7FF);
                break;
            case kEventController:
                w->controller = static_cast<int32_t>((f >> 16) & 0xFF);
                w->value = static_cast<int16_t>(f & 0xFFFF);
                break;
            case kEventMarker:
                w->subtype = static_cast<int32_t>((f >> 16) & 0xFF);
                w->value = static_cast<int32_t>(f & 0xFFFF);
                // The end marker is still delivered as an event; the next call reports the end.
                if (f == kEndMarker) w->done = 1;
                break;
            default:
                break;
        }
    } else {
        w->part = static_cast<int32_t>((f >> 16) & 0xFFF);
        const uint32_t last = TuneWord(first + 4 * (length - 1));
        w->lastWord = last;
        switch (w->type) {
            case kEventExtendedController:
                w->controller = static_cast<int32_t>(last & 0xFFFF);
                w->value = static_cast<int16_t>(f & 0xFFFF);
                // Long controllers and notes get the kind of their short forms, so a caller can
                // switch on kind alone; type still tells them apart.
                w->kind = kEventController;
                break;
            case kEventExtendedNote:
                w->pitch = static_cast<int32_t>(f & 0xFFFF);
                w->duration = static_cast<int32_t>(last & 0x3FFFFF);
                w->velocity = static_cast<int32_t>((last >> 22) & 0x7F);
                w->kind = kEventNote;
                break;
            case kEventKnob:
                w->knob = static_cast<int32_t>((last >> 16) & 0x3FFF);
                // The first word holds the upper half of the value and the last word the lower:
                // 0x0001 and 0x8000 make 0x00018000.
                w->value = static_cast<int32_t>((f & 0xFFFF) << 16 | (last & 0xFFFF));
                break;
            case kEventGeneral:
                w->subtype = static_cast<int32_t>((last >> 16) & 0x3FFF);
                // Points into the tune itself, so it is good only while that memory stays in
                // place.
                w->data = first + 4;
                break;
            default:
                break;
        }
    }
    // Going backward, the event's first word is also the end of the event before it, which is
    // where the next walk starts.
    w->position = backward ? first : first + 4 * length;
}

}  // namespace music
