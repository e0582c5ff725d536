// The action interpreter on untrusted action bytes. Byte 0 chooses the movie version (bit 0: SWF 4,
// else 6) and strict mode (bit 1); the rest is run twice on a headless player whose level 0 holds
// a few clips: as a DoAction block of its own exact size, then as the body of a function that a
// second block defines and calls. The clock moves 20 s at each reading and the action counter
// starts 4,096 actions before its wrap, so that the stuck check ends an endless loop or a runaway
// recursion after a few thousand actions. No read may leave the block; every run ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flash/core/engine_clock.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"

namespace {

uint32_t JumpingTicks(void* data) {
    auto* t = static_cast<uint32_t*>(data);
    *t += 20 * 60;
    return *t;
}

struct Player {
    explicit Player(int version, int strict) : display(&p) {
        p.Level0()->version = version;
        p.strict = strict;
        p.actionCounter = static_cast<uint16_t>(65536 - 4096);
        flash::ScriptThread* level0 = p.FindLayer(0);
        flash::SObject* a = p.PlaceObject(level0->rootObject, 1, "a", flash::kVYCharSprite);
        if (a) p.PlaceObject(a, 1, "b", flash::kVYCharSprite);
        p.PlaceObject(level0->rootObject, 2, nullptr, flash::kVYCharSprite);
    }
    void Run(const std::vector<uint8_t>& block) {
        p.actionList.PushAction(block.data(), block.data() + block.size(), p.FindLayer(0));
        p.DoActions(0);
        display.Take();
        display.ran.clear();
    }
    flash::HeadlessPlayer p;
    flash::RecordingDisplay display;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1 || size > 60000) return 0;
    const int version = input[0] & 1 ? 4 : 6;
    const int strict = input[0] & 2 ? 1 : 0;
    const std::vector<uint8_t> code(input + 1, input + size);
    uint32_t ticks = 0;
    flash::EngineTickScope clock(JumpingTicks, &ticks);
    {
        Player player(version, strict);
        player.Run(code);
    }
    {
        // function f() { <input> }; f(); -- the body copied into the function object.
        std::vector<uint8_t> block = {0x9B, 0, 0, 'f', 0, 0, 0, static_cast<uint8_t>(code.size()),
                                      static_cast<uint8_t>(code.size() >> 8)};
        block[1] = static_cast<uint8_t>(block.size() - 3);
        block.insert(block.end(), code.begin(), code.end());
        // Push 0, "f"; CallFunction; Pop.
        const uint8_t call[] = {0x96, 8, 0, 7, 0, 0, 0, 0, 0, 'f', 0, 0x3D, 0x17};
        block.insert(block.end(), call, call + sizeof call);
        Player player(version, strict);
        player.Run(block);
    }
    return 0;
}
