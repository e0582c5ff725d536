// Tune event words and the walker: every kind encoded and decoded field by field, the short-form
// boundaries, random tunes walked both ways, and hostile word sequences that must end the walk inside
// the words.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "music/common/event_walker.h"
#include "music/common/music_events.h"

namespace {

using namespace music;

// Encodes tune events into 32-bit words, walks the words in either direction and compares the
// decoded fields. Bytes stores the words as the walker reads them, Walk steps a walker from one
// end to the other, and Of copies its fields after each step, because the next step overwrites
// them. Well-formed tunes must read the same both ways; malformed ones must stop the walk without
// a read outside the words.
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> b(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) PutTuneWord(b.data() + 4 * i, words[i]);
    return b;
}

// The expected events are written by position, so a change in the order of these fields changes
// the meaning of every table below.
struct Fields {
    int32_t kind, type, subtype, duration, part, pitch, velocity, controller, knob, value, length;
    bool operator==(const Fields&) const = default;
};
Fields Of(const MusicEventWalker& w) {
    return Fields{w.kind, w.type, w.subtype, w.duration, w.part, w.pitch, w.velocity, w.controller, w.knob, w.value, w.length};
}

// Every event of the words, walked forward (or backward), until the walk ends.
std::vector<Fields> Walk(const std::vector<uint8_t>& b, bool backward) {
    MusicEventWalker w;
    const uint8_t* start = b.data();
    const uint8_t* end = b.data() + b.size();
    // A backward walk starts at the end and has the first word as its limit.
    MEWStartWalking(&w, backward ? end : start, backward ? start : end);
    std::vector<Fields> out;
    // The bound keeps a walker that stops advancing from hanging the test; the tunes here have
    // about 200 events at most.
    for (int guard = 0; guard < 100000; ++guard) {
        MEWWalk(&w);
        if (w.type == -1) break;  // ended: nothing decoded (kind 3, as a marker's)
        out.push_back(Of(w));
        // Tested after the event is stored, because the step that sets done may also have decoded
        // one, such as the end marker.
        if (w.done) break;
    }
    return out;
}

TEST(MusicEvents, EveryKindEncodesAndDecodesFieldByField) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        Fields want;
    };
    std::vector<uint32_t> note, extNote, ctl, extCtl, knob, rest, marker, general;
    AppendNote(note, 3, 60, 100, 480);
    // Part 40, pitch 96 and duration 5000 are each too large for the one-word form.
    AppendNote(extNote, 40, 96, 90, 5000);
    // The negative value checks that the field is sign-extended when read back.
    AppendController(ctl, 5, 7, -2);
    AppendController(extCtl, 33, 300, 1234);
    AppendKnob(knob, 7, 0x3FFF, 0xDEADBEEF);
    AppendRest(rest, 0x123456);
    AppendMarker(marker, 1, 0xBEEF);
    // One data word between the first and the last word makes a length of 3.
    AppendGeneral(general, 4095, kGeneralMidiChannel, {10});
    // Both forms of a note have kind 1 and both forms of a controller kind 2; the type tells them
    // apart, 1 or 9 and 2 or 10.
    const Case cases[] = {
        {"note", note, {1, 1, 0, 480, 3, 60, 100, 0, 0, 0, 1}},
        {"extended note", extNote, {1, 9, 0, 5000, 40, 96, 90, 0, 0, 0, 2}},
        {"controller", ctl, {2, 2, 0, 0, 5, 0, 0, 7, 0, -2, 1}},
        {"extended controller", extCtl, {2, 10, 0, 0, 33, 0, 0, 300, 0, 1234, 2}},
        {"knob", knob, {11, 11, 0, 0, 7, 0, 0, 0, 0x3FFF, static_cast<int32_t>(0xDEADBEEF), 2}},
        {"rest", rest, {0, 0, 0, 0x123456, 0, 0, 0, 0, 0, 0, 1}},
        {"marker", marker, {3, 3, 1, 0, 0, 0, 0, 0, 0, 0xBEEF, 1}},
        {"general", general, {15, 15, kGeneralMidiChannel, 0, 4095, 0, 0, 0, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> b = Bytes(c.words);
        const std::vector<Fields> forward = Walk(b, false), backward = Walk(b, true);
        // Stops the test before index 0 is read from an empty result.
        ASSERT_EQ(forward.size(), 1u);
        EXPECT_EQ(forward[0], c.want);
        ASSERT_EQ(backward.size(), 1u);
        EXPECT_EQ(backward[0], c.want);
    }
    EXPECT_EQ(GeneralEventWord(Bytes(general).data(), 3, 1), std::optional<uint32_t>(10));
    EXPECT_EQ(GeneralEventWord(Bytes(general).data(), 3, 2), std::nullopt);  // the last word is no data
}

TEST(MusicEvents, ShortFormsHoldWhatTheyCan) {
    // One word holds parts 0 to 31, pitches 32 to 95 and durations up to maxShort. With maxShort
    // 2046, a duration of 2046 takes one word and 2047 takes two.
    struct Case {
        int32_t part, pitch, duration, maxShort;
        size_t words;
    } cases[] = {
        {0, 32, 0, 2047, 1},   {31, 95, 2047, 2047, 1}, {31, 96, 10, 2047, 2}, {0, 31, 10, 2047, 2},
        {32, 60, 10, 2047, 2}, {0, 60, 2047, 2046, 2},  {0, 60, 2046, 2046, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> w;
        AppendNote(w, c.part, c.pitch, 64, c.duration, c.maxShort);
        EXPECT_EQ(w.size(), c.words) << c.part << " " << c.pitch << " " << c.duration;
    }
    // Pitch field 63 is pitch 95; the extended note's second word and the never-ending duration.
    EXPECT_EQ(Walk(Bytes({0x20FC0000u | (64 << 11) | 5}), false)[0].pitch, 95);
    std::vector<uint32_t> w;
    AppendNote(w, 40, 60, 100, 0x3FFFFF);
    // The second word has 10 in its top bits, the velocity from bit 22 and the duration in the low
    // 22 bits, which 0x3FFFFF fills.
    EXPECT_EQ(w[1], 0x80000000u | 100u << 22 | 0x3FFFFFu);
    EXPECT_EQ(Walk(Bytes(w), false)[0].duration, 0x3FFFFF);
    std::vector<uint32_t> c;
    AppendController(c, 32, 7, 5);
    // Part 32 doesn't fit the one-word form. The first word carries the part from bit 16 and the
    // value 5, the second the controller number 7.
    EXPECT_EQ(c, (std::vector<uint32_t>{0xA0200005u, 0x80000007u}));
    // A zero rest and a no-op general event are plain events the walk steps over.
    std::vector<uint32_t> quiet;
    AppendRest(quiet, 0);
    AppendGeneral(quiet, 1, kGeneralNoOp, {});
    EXPECT_EQ(Walk(Bytes(quiet), false).size(), 2u);
}

TEST(MusicEvents, LongFormsCarryTheirLengthBesideTheFraming) {
    // The long form by hand: length field 1, the length in the second word and before the last.
    const std::vector<uint32_t> words = {0xF0050001u, 6, 0xAAAA, 0xBBBB, 6, 0xC0070001u, kEndMarker};
    const std::vector<Fields> f = Walk(Bytes(words), false);
    // Backward the end marker comes first and ends the walk; without it the long event is read back.
    const std::vector<uint32_t> unmarked(words.begin(), words.end() - 1);
    const std::vector<Fields> b = Walk(Bytes(unmarked), true);
    // The long event and the end marker, which counts as an event of its own.
    ASSERT_EQ(f.size(), 2u);
    // The length comes from the second word, since the length field in the first holds only 1.
    EXPECT_EQ(f[0].length, 6);
    // The subtype is in the last word, 0xC0070001, while part 5 is in the first.
    EXPECT_EQ(f[0].subtype, 7);
    EXPECT_EQ(f[0].part, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], f[0]);
    EXPECT_EQ(Walk(Bytes(words), true).size(), 1u);
    EXPECT_EQ(GeneralEventWord(Bytes(words).data(), 6, 1), std::optional<uint32_t>(6));  // the length word
}

TEST(MusicEvents, RandomTunesWalkTheSameBothWays) {
    // The fixed seed gives the same tunes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int tune = 0; tune < 50; ++tune) {
        std::vector<uint32_t> words;
        for (int i = 0; i < 200; ++i) {
            const int32_t part = static_cast<int32_t>(random() % 64);
            switch (random() % 7) {
                case 0:
                    // Pitches up to 199 and durations up to 4999 mix one-word and two-word notes.
                    AppendNote(words, part, static_cast<int32_t>(random() % 200), static_cast<int32_t>(random() % 128),
                               static_cast<int32_t>(random() % 5000));
                    break;
                case 1:
                    AppendController(words, part, static_cast<int32_t>(random() % 400), static_cast<int32_t>(random() % 65536) - 32768);
                    break;
                case 2:
                    AppendKnob(words, part, static_cast<int32_t>(random() % 16384), static_cast<uint32_t>(random()));
                    break;
                case 3:
                    AppendRest(words, static_cast<int32_t>(random() % 0xFFFFFF));
                    break;
                case 4:
                    // Subtypes start at 1, so 0 is never drawn. An end marker inside the tune
                    // would stop both walks early.
                    AppendMarker(words, static_cast<int32_t>(1 + random() % 200), static_cast<int32_t>(random() % 65536));
                    break;
                // Takes two of the seven draws, with 0 to 5 data words each.
                default: {
                    std::vector<uint32_t> data(random() % 6);
                    for (uint32_t& d : data) d = static_cast<uint32_t>(random());
                    AppendGeneral(words, part, static_cast<int32_t>(random() % 30), data);
                }
            }
        }
        // Every second tune ends this way, so its backward walk has to begin from the last word of
        // a general event.
        if (tune % 2) AppendGeneral(words, 1, kGeneralNoOp, {1, 2, 3});  // ending in a long event
        const std::vector<uint8_t> b = Bytes(words);
        std::vector<Fields> forward = Walk(b, false), backward = Walk(b, true);
        // The backward walk meets the last event first.
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(forward.size(), backward.size()) << tune;
        EXPECT_EQ(forward, backward) << tune;
    }
}

TEST(MusicEvents, TheEndMarkerEndsTheWalkAndForwardStepsPastIt) {
    const std::vector<uint8_t> b = Bytes({0x00000010u, kEndMarker, 0x00000020u});
    MusicEventWalker w;
    MEWStartWalking(&w, b.data(), b.data() + b.size());
    MEWWalk(&w);
    EXPECT_FALSE(w.done);
    MEWWalk(&w);
    EXPECT_TRUE(w.done);
    EXPECT_EQ(w.kind, kEventMarker);
    // Two words of 4 bytes: the position is past the marker, while the third word is still unread.
    EXPECT_EQ(w.position, b.data() + 8);
    // A step after the end decodes nothing. It reports type -1 and moves to the limit, passing
    // over the rest that follows the marker.
    MEWWalk(&w);
    EXPECT_EQ(w.kind, kKindEnded);
    EXPECT_EQ(w.type, -1);
    EXPECT_EQ(w.position, w.limit);
}

TEST(MusicEvents, HostileWordsEndTheWalkInsideThem) {
    // Events decoded before the bad word still count. In the third case the forward walk reads the
    // rest and then stops at a length of 9, while the backward walk meets that length first and
    // reads nothing.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        size_t forward, backward;  // events each way before the walk ends
    } cases[] = {
        {"length 0", {0xF0000000u, 0}, 0, 1},  // backward the 0 is a rest
        {"length 1 with a short second word", {0xF0000001u, 2, 0xC0000001u}, 0, 0},
        {"a length past the limit", {0x00000001u, 0xF0000009u, 0xC0000009u}, 1, 0},
        {"a last word claiming more than lies before it", {0x00000001u, 0xC0000007u}, 1, 0},
        {"a two-word event whose second word lacks 10", {0x90000040u, 0x00000001u}, 1, 1},
        {"a lone first word of a long event", {0xF0000005u}, 0, 0},
        {"a length word claiming 2^32 - 1", {0xF0000001u, 0xFFFFFFFFu}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each in a block of its own size, so that any read past it is seen under ASan.
        const std::vector<uint8_t> b = Bytes(c.words);
        EXPECT_EQ(Walk(b, false).size(), c.forward);
        EXPECT_EQ(Walk(b, true).size(), c.backward);
    }
}

TEST(MusicEvents, HeaderPartsAreNumberedInOrderAndALaterDefinitionWins) {
    std::vector<uint32_t> h;
    std::vector<uint32_t> request(21, 0);
    AppendGeneral(h, 5, kGeneralNoteRequest, request);
    AppendGeneral(h, 5, kGeneralPartKey, {0, 12 << 8});
    AppendGeneral(h, 9, kGeneralAtomicInstrument, {0});
    AppendGeneral(h, 5, kGeneralNoteRequest, request);
    h.push_back(kEndMarker);
    AppendGeneral(h, 11, kGeneralNoteRequest, request);  // after the end marker: not the header's
    const std::vector<uint8_t> b = Bytes(h);
    // Each note request or atomic instrument takes the next number, and the part key takes none.
    // Part 5 is first 1, part 9 gets 2, and the second request for part 5 makes it 3.
    EXPECT_EQ(TuneHeaderParts(b.data(), b.size()), (std::map<int32_t, int32_t>{{5, 3}, {9, 2}}));
    EXPECT_TRUE(IsMelodicInstrument(16384));
    EXPECT_TRUE(IsDrumKit(16385));
    EXPECT_FALSE(IsDrumKit(16513));
    // Instrument 16512 is kept whatever the second argument is; 0 is replaced by it.
    EXPECT_EQ(PlayedInstrument(16512, 7), 16512);
    EXPECT_EQ(PlayedInstrument(0, 7), 7);
    std::vector<uint8_t> description(28, 0);
    // Byte 19 is the low byte of the big-endian flags word at 16. The header starts at 20, which
    // leaves 28 - 20 = 8 bytes.
    description[19] = 3;
    uint32_t flags = 0;
    const uint8_t* header = nullptr;
    size_t headerBytes = 0;
    ASSERT_TRUE(MusicDescriptionParts(description.data(), description.size(), &flags, &header, &headerBytes));
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(headerBytes, 8u);
    // 19 bytes end inside the flags word, so the description is refused.
    EXPECT_FALSE(MusicDescriptionParts(description.data(), 19, &flags, &header, &headerBytes));
}

}  // namespace
