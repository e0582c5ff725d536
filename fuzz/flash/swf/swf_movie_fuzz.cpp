// The movie load and the timeline on untrusted bytes. Byte 0 holds flags (bit 0: fix the header up
// to "FWS" with the true length; bits 1-2: how the pieces are cut), byte 1 seeds the piece sizes;
// the rest is the movie. It is pushed into level 0 of a headless player with the recording display
// (the level-0 start after every piece), every frame is stepped, the timeline is sought back and
// forth, its labels, frame names and frames called, then the movie is cleared and loaded again
// whole. The definition tags make their dictionary entries as they run, and the action blocks run
// under a clock that moves 20 s at each reading, so that the stuck check ends an endless loop at
// its first counter wrap. Between frames the last 48 bytes of the input are replayed as events
// (presses, moves, releases, key downs with modifiers, drags) over hit rectangles given to the
// buttons and fields the movie placed. No read may leave the data; nothing may hang. Tag headers
// for it: -dict=fuzz/swf_tags.dict.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

void StepAll(flash::HeadlessPlayer& p, flash::ScriptPlayer* m, flash::RecordingDisplay& d) {
    for (int i = 0; i < 300 && m->playing; ++i) {
        m->DoFrame(1, 0);
        p.DoActions(0);
        if ((i & 31) == 0) d.Take();
    }
    d.Take();
    d.ran.clear();
}

// Events chosen by the input's bytes, a frame step after every fourth.
void Events(flash::HeadlessPlayer& p, flash::RecordingDisplay& d, const uint8_t* events, size_t n) {
    flash::ScriptPlayer* m = p.Level0();
    if (!m || !m->rootObject) return;
    int i = 0;
    for (flash::SObject* c = m->rootObject->firstChild; c && i < 32; c = c->next, ++i) {
        const int32_t x = (i % 6) * 1500, y = (i / 6) * 1200;
        d.SetBounds(c, flash::SRECT{x, x + 1400, y, y + 1100});
        if (c->thread && i == 1) p.StartDrag(c->thread, i & 1, nullptr);
    }
    p.loaded = 1;
    for (size_t k = 0; k + 1 < n; k += 2) {
        const uint8_t op = events[k], arg = events[k + 1];
        flash::SPOINT at{(arg & 15) * 700 - 500, (arg >> 4) * 600 - 400};
        switch (op % 8) {
            case 0: p.MouseDown(&at); break;
            case 1: p.MouseMove(&at, op >> 7); break;
            case 2: p.MouseUp(&at); break;
            case 3: {
                p.KeyDown(flash::KeyEvent{arg, arg});
                p.HandleKeyDown(arg & 0x7F, op >> 4);
                p.KeyUp(flash::KeyEvent{arg, arg});
                break;
            }
            case 4: p.TabKeyDown(flash::kVYKeyTab, op >> 7); break;
            case 5: p.EndDrag(); break;
            case 6: p.CancelCapture(arg & 1); break;
            default: p.DoPlay(arg & 1); break;
        }
        if (k % 8 == 6) {
            m->DoFrame(1, 0);
            p.DoActions(0);
        }
        if (d.log.size() > 4096) d.Take();
    }
    p.EndDrag();
    d.Take();
    d.ran.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2 || size > (1 << 20)) return 0;
    const uint8_t flags = input[0];
    uint32_t seed = input[1] | 0x100u;
    std::vector<uint8_t> movie(input + 2, input + size);
    if ((flags & 1) && movie.size() >= 8) {
        std::memcpy(movie.data(), "FWS", 3);
        const uint32_t n = static_cast<uint32_t>(movie.size());
        for (int i = 0; i < 4; ++i) movie[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    }
    uint32_t ticks = 0;
    flash::EngineTickScope clock(JumpingTicks, &ticks);
    flash::HeadlessPlayer p;
    flash::RecordingDisplay d(&p);
    flash::ScriptPlayer* m = p.Level0();
    if (!m) return 0;
    p.ClearScript();
    size_t at = 0;
    const int cut = (flags >> 1) & 3;
    while (at < movie.size()) {
        seed = seed * 1103515245u + 12345u;
        size_t n = cut == 0 ? 1 : cut == 1 ? 1 + (seed >> 16) % 7 : cut == 2 ? 1 + (seed >> 16) % 300 : movie.size();
        if (n > movie.size() - at) n = movie.size() - at;
        m->PushDataBuf(movie.data() + at, static_cast<long>(n));
        m->PushDataComplete();
        at += n;
        if ((seed >> 8) % 4 == 0) {
            m->DoFrame(1, 0);
            p.DoActions(0);
        }
    }
    m->SetDataComplete(1);
    StepAll(p, m, d);
    Events(p, d, input + size - std::min<size_t>(size, 48), std::min<size_t>(size, 48));
    // Back and forth.
    for (int f : {3, 0, 7, 1, 100, 2}) {
        m->DrawFrame(f, 1);
        p.DoActions(0);
    }
    m->Seek(-5);
    m->Play(1);
    m->FindLabel("intro", 0);
    int frame = 0;
    for (const char* spec : {"2", "+3", "intro", "/a:5", "_level0:x", "-1"}) p.ResolveFrameNum(spec, nullptr, &frame);
    p.CallFrame(m, 1);
    p.CallFrame(m, 2);
    if (m->data) flash::ScriptThread::LocalDoTags(m->data + m->startOfTags, m->data + m->dataLength);
    // The view over the movie's own (hostile) frame rectangle.
    p.Zoom(50);
    p.Pan(-30, 40, 1);
    p.Pan(0x7FFFFFFFL * 3, -0x7FFFFFFFL * 5, 0);
    const flash::SPOINT centre{static_cast<int32_t>(seed), -static_cast<int32_t>(seed >> 3)};
    p.ZoomF(static_cast<long>(seed & 0x3FFFF), &centre);
    p.Zoom(flash::SPOINT{static_cast<int32_t>(seed >> 1), 0x7FFFFFFF}, centre);
    p.SetZoomRect(-0x7FFFFFFFL, -5, 0x7FFFFFFFL, 0x7FFFFFFFL);
    p.Pan(1000, 1000, 1);
    p.scaleMode = 0x1000;
    p.Zoom100();
    p.Zoom(200);
    // The properties, clip events and sprite operations of what the movie placed.
    if (m->rootObject) {
        std::vector<flash::ScriptThread*> clips;
        for (flash::SObject* c = m->rootObject->firstChild; c && clips.size() < 16; c = c->next) {
            if (c->thread) clips.push_back(c->thread);
        }
        int depth = 20000;
        for (flash::ScriptThread* t : clips) {
            flash::ScriptAtom v;
            for (int i = 0; i < 23; ++i) p.GetPropertyAtom(t, i, v);
            for (int i : {0, 2, 6, 8, 9, 10}) p.SetProperty(t, i, static_cast<double>(seed % 977) - 300.5);
            for (int e = 1; e <= 0x100; e <<= 1) t->behaviors.DoEvent(e);
            p.CloneSprite(t, "copy", depth++);
        }
        p.DoActions(0);
        if (!clips.empty()) p.RemoveSprite(clips[0], seed & 1);
        p.DoActions(0);
    }
    d.Take();
    d.ran.clear();
    // Cleared and reloaded whole.
    p.ClearScript();
    m = p.Level0();
    m->PushDataBuf(movie.data(), static_cast<long>(movie.size()));
    m->PushDataComplete();
    StepAll(p, m, d);
    m->DrawFrame(0, 1);
    return 0;
}
