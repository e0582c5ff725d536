// Placement, one run each (reported; no outside program places objects):
// - a movie of 1,000 frames, each moving 1,000 objects with PlaceObject2 (the first frame places
//   them), written here by the fixture kit's rules, stepped with the recording display, with a
//   backward seek every 100 frames (the rebuild under a hold): placements a second;
// - SetGeometryProperty (rotation, scales, the width through the bounding box) and GetPropertyAtom
//   (every index) on a placed sprite: nanoseconds a call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Tag(std::vector<uint8_t>& b, int code, const std::vector<uint8_t>& body) {
    if (body.size() >= 63) {
        Put16(b, static_cast<uint32_t>(code << 6 | 63));
        Put16(b, static_cast<uint32_t>(body.size()));
        Put16(b, static_cast<uint32_t>(body.size() >> 16));
    } else {
        Put16(b, static_cast<uint32_t>(code << 6 | body.size()));
    }
    b.insert(b.end(), body.begin(), body.end());
}

// A matrix of translation only, 16-bit fields.
void Translate(std::vector<uint8_t>& b, int x, int y) {
    const int n = 16;
    uint64_t acc = 0;
    int have = 0;
    auto put = [&](uint32_t v, int bits) {
        acc = acc << bits | (v & ((1u << bits) - 1));
        have += bits;
        while (have >= 8) {
            b.push_back(static_cast<uint8_t>(acc >> (have - 8)));
            have -= 8;
        }
    };
    put(0, 1);
    put(0, 1);
    put(static_cast<uint32_t>(n), 5);
    put(static_cast<uint32_t>(x), n);
    put(static_cast<uint32_t>(y), n);
    if (have) b.push_back(static_cast<uint8_t>(acc << (8 - have)));
}

std::vector<uint8_t> PlacementMovie(int frames, int objects) {
    static const uint8_t kHead[] = {'F', 'W', 'S', 6, 0, 0, 0, 0, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};
    std::vector<uint8_t> b(kHead, kHead + sizeof kHead);
    Put16(b, 12 << 8);
    Put16(b, static_cast<uint32_t>(frames));
    // A shape: id 1, a 0..100 rectangle, no styles, no records.
    Tag(b, 2, {1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});
    for (int f = 0; f < frames; ++f) {
        for (int o = 0; o < objects; ++o) {
            std::vector<uint8_t> body;
            body.push_back(f == 0 ? 0x06 : 0x05);  // place (character, matrix), then move (matrix)
            Put16(body, static_cast<uint32_t>(o + 1));
            if (f == 0) Put16(body, 1);
            Translate(body, (o * 7 + f * 3) & 0x3FFF, (o * 5 + f) & 0x3FFF);
            Tag(b, 26, body);
        }
        Tag(b, 1, {});
    }
    Tag(b, 0, {});
    const uint32_t n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return b;
}

void BM_SwfPlacement(benchmark::State& state) {
    for (auto _ : state) {
        const int frames = 1000, objects = 1000;
        const auto bytes = PlacementMovie(frames, objects);
        flash::HeadlessPlayer p;
        flash::RecordingDisplay d(&p);
        flash::ScriptPlayer* m = p.Level0();
        p.ClearScript();
        m->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        m->SetDataComplete(1);
        d.Take();
        long placements = 0;
        const auto t0 = Clock::now();
        for (int f = 0; f < frames; ++f) {
            m->DrawFrame(f, 0);
            placements += objects;
            if (f % 100 == 99) {
                // Back 50 frames and forward again: each rebuild runs the frames from the first.
                m->DrawFrame(f - 50, 1);
                m->DrawFrame(f, 1);
                placements += static_cast<long>(objects) * ((f - 50 + 1) + 50);
            }
            d.log.clear();
        }
        const double s = Seconds(t0, Clock::now());
        std::printf("placement: %d frames x %d objects, %ld placements and moves in %.3f s: %.1f M/s\n", frames,
                    objects, placements, s, placements / s / 1e6);

        // The properties of one placed sprite.
        flash::SObject* sprite = p.PlaceObject(m->rootObject, 5000, "s", flash::kVYCharSprite);
        sprite->character = m->FindCharacter(1);
        flash::ScriptThread* t = sprite->thread;
        const int calls = 1000000;
        auto g0 = Clock::now();
        for (int i = 0; i < calls; ++i) t->SetGeometryProperty(i % 3 == 0 ? 10 : 2 + (i & 1), (i % 720) - 360.5);
        const double geometry = Seconds(g0, Clock::now());
        g0 = Clock::now();
        for (int i = 0; i < calls / 10; ++i) t->SetGeometryProperty(8, 50 + (i & 63));
        const double width = Seconds(g0, Clock::now());
        flash::ScriptAtom v;
        double sum = 0;
        g0 = Clock::now();
        for (int i = 0; i < calls; ++i) {
            p.GetPropertyAtom(t, i % 22, v);
            if (v.kind == flash::kVYAtomNumber) sum += v.value.number;
        }
        const double get = Seconds(g0, Clock::now());
        std::printf("SetGeometryProperty (scales, rotation): %.1f ns; (width): %.1f ns; GetPropertyAtom: %.1f ns "
                    "(checksum %.0f)\n",
                    geometry / calls * 1e9, width / (calls / 10) * 1e9, get / calls * 1e9, sum);
        state.counters["placements_per_s"] = placements / s;
    }
}

}  // namespace

BENCHMARK(BM_SwfPlacement)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
