// libFuzzer target of the tune event utilities: the input as tune words walked forward and backward,
// as a tune header (the parts it defines), and, when it is long enough, as two note channel states whose
// difference is walked back as a tune. The words lie in a block of their own size, so any read past
// them is a finding.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/tune_walk /tmp/tune_walk
//     build/asan/fuzz/tune_walk_fuzz -max_total_time=60 /tmp/tune_walk
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/memory/memory.h"
#include "music/common/event_utils.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"

namespace {

void WalkAll(const uint8_t* start, const uint8_t* limit) {
    music::MusicEventWalker w;
    music::MEWStartWalking(&w, start, limit);
    for (int i = 0; i < 1 << 20; ++i) {
        music::MEWWalk(&w);
        if (w.type == -1) break;
        if (w.type == music::kEventGeneral && w.data != nullptr)
            for (int n = 1; n < 4; ++n) (void)music::GeneralEventWord(w.data - 4, w.length, n);
        if (w.done) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t words = size / 4;
    std::vector<uint8_t> tune(data, data + words * 4);
    const uint8_t* start = tune.data();
    const uint8_t* end = start + tune.size();
    WalkAll(start, end);
    WalkAll(end, start);
    (void)music::TuneHeaderParts(start, tune.size());

    const size_t stateBytes = sizeof(music::NoteChannelStateRecord);
    if (size >= 1 + stateBytes) {
        music::NoteChannelState a = music::NewNoteChannelState(), b = music::NewNoteChannelState();
        std::memcpy(*a, data + 1, stateBytes);
        const size_t second = size - 1 - stateBytes < stateBytes ? size - 1 - stateBytes : stateBytes;
        std::memcpy(*b, data + 1 + stateBytes, second);
        Handle diff = music::GetDifferenceNCS(data[0] % 64, static_cast<int32_t>(data[0]) * 100, a, b);
        if (diff != nullptr) {
            HLock(diff);
            const uint8_t* d = reinterpret_cast<const uint8_t*>(*diff);
            WalkAll(d + GetHandleSize(diff), d);
            DisposeHandle(diff);
        }
        music::SetNCS(a, data[0] % 4, static_cast<int32_t>(data[0]) - 64, 1, 2);
        music::DisposeNoteChannelStateAt(&a);
        music::DisposeNoteChannelStateAt(&b);
    }
    return 0;
}
