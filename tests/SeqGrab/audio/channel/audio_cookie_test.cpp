// The magic-cookie walk over atom lists: the 'esds' contents found, and every other list, hostile ones
// included, kept unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_cookie.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void PutType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
// An atom of the type with the payload; `declared` overrides the size field when non-zero.
Bytes Atom(const char* type, const Bytes& payload, uint32_t declared = 0) {
    Bytes b;
    Put32(b, declared ? declared : static_cast<uint32_t>(8 + payload.size()));
    PutType(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// An 'esds' atom: version and flags, then a small descriptor.
const Bytes kDescriptor = {0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15, 0x00, 0x02, 0x00};
const Bytes kEsds = Atom("esds", Cat({{0, 0, 0, 0}, kDescriptor}));
const Bytes kFrmaMp4a = Atom("frma", {'m', 'p', '4', 'a'});

TEST(AudioCookieWalk, FindsTheEsdsContentsOrKeepsTheBytes) {
    struct Case {
        const char* what;
        Bytes value;
        uint32_t offset, size;  // size ~0u: the whole value
    };
    const Bytes mp4aAtom = Atom("mp4a", Bytes(4, 0));
    const Bytes wave = Cat({kFrmaMp4a, mp4aAtom, kEsds, Bytes(8, 0)});
    const Bytes alac = Cat({{0, 0, 0, 0x24}, {'a', 'l', 'a', 'c'}, Bytes(28, 7)});
    const Case cases[] = {
        {"esds first", Cat({kEsds, Bytes(8, 0)}), 12, static_cast<uint32_t>(kDescriptor.size())},
        {"frma of mp4a, then esds", wave, static_cast<uint32_t>(kFrmaMp4a.size() + mp4aAtom.size() + 12),
         static_cast<uint32_t>(kDescriptor.size())},
        {"a cookie of its own (no esds)", alac, 0, ~0u},
        {"twelve bytes or fewer", Bytes{0, 0, 0, 12, 'e', 's', 'd', 's', 0, 0, 0, 0}, 0, ~0u},
        {"frma of another format stops", Cat({Atom("frma", {'a', 'l', 'a', 'c'}), kEsds, Bytes(8, 0)}), 0, ~0u},
        {"first atom of size zero", Cat({Bytes{0, 0, 0, 0, 'e', 's', 'd', 's'}, Bytes(12, 1)}), 0, ~0u},
        {"zero atom stops the walk", Cat({Atom("mp4a", Bytes(4, 0)), Bytes(8, 0), kEsds, Bytes(8, 0)}), 0, ~0u},
        {"esds in the last 12 bytes is not reached", Cat({Atom("mp4a", Bytes(8, 0)), Atom("esds", {0, 0, 0, 0})}), 0, ~0u},
        // Hostile sizes: an atom longer than what remains, or shorter than its header.
        {"atom longer than the value", Cat({Atom("mp4a", Bytes(8, 0), 0x7FFFFFF0u), kEsds}), 0, ~0u},
        {"esds longer than the value", Cat({Atom("esds", Bytes(12, 0), 1000), Bytes(8, 0)}), 0, ~0u},
        {"atom shorter than its header", Cat({Atom("mp4a", {}, 4), kEsds, Bytes(8, 0)}), 0, ~0u},
        {"esds of header only", Cat({Atom("esds", {}), Bytes(16, 0)}), 0, ~0u},
        {"esds of version only", Cat({Atom("esds", {0, 0, 0, 0}), Bytes(16, 0)}), 12, 0},
    };
    for (const Case& c : cases) {
        const SGAudioCookieSpan s = SGAudioFindMagicCookie(c.value.data(), static_cast<uint32_t>(c.value.size()));
        EXPECT_EQ(s.offset, c.offset) << c.what;
        EXPECT_EQ(s.size, c.size == ~0u ? c.value.size() : c.size) << c.what;
        EXPECT_LE(static_cast<size_t>(s.offset) + s.size, c.value.size()) << c.what;
    }
    EXPECT_EQ(SGAudioFindMagicCookie(nullptr, 0).size, 0u);
}

}  // namespace
