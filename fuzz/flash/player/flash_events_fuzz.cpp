// Host event records from the input delivered through the media handler's routines to a host
// player running the input kit movie (two buttons and a sprite holding a third) on a real display
// list and port: keys, presses, releases, moves, entries and exits at points near the buttons,
// with hit tests, navigation and play steps between them, under the offscreen hint, a turned
// track matrix, alpha and clipping as the first byte chooses.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bundle/bundle.h"
#include "flash/core/engine_clock.h"
#include "flash/display/character_parser.h"
#include "flash/display/display_list.h"
#include "flash/player/flash_handler_routines.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/graphics/graphics.h"

namespace {

// tests/data/flash/player/input.swf (tests/data/flash/player/make_input_movie.py).
const uint8_t kInputMovie[] = {
    0x46, 0x57, 0x53, 0x06, 0xE5, 0x00, 0x00, 0x00, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0,
    0x00, 0x00, 0x0C, 0x01, 0x00, 0x9D, 0x00, 0x01, 0x00, 0x60, 0x00, 0x3E, 0x80, 0x00, 0x1F, 0x40,
    0x01, 0x00, 0x00, 0x80, 0xFF, 0x00, 0x10, 0x0C, 0x27, 0xA1, 0xF4, 0x39, 0x5F, 0x47, 0x44, 0x18,
    0x72, 0xC1, 0x80, 0x00, 0xA9, 0x08, 0x02, 0x00, 0x00, 0x0F, 0x00, 0x0F, 0x01, 0x00, 0x01, 0x00,
    0x00, 0x69, 0x00, 0x40, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x96, 0x0E, 0x00, 0x00,
    0x2F, 0x3A, 0x6B, 0x65, 0x79, 0x00, 0x00, 0x65, 0x6E, 0x74, 0x65, 0x72, 0x00, 0x1D, 0x00, 0xA6,
    0x08, 0x03, 0x00, 0x00, 0x0F, 0x00, 0x0F, 0x01, 0x00, 0x01, 0x00, 0x00, 0x69, 0x00, 0x40, 0x10,
    0x04, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x96, 0x0B, 0x00, 0x00, 0x2F, 0x3A, 0x6E, 0x6F, 0x00,
    0x07, 0x01, 0x00, 0x00, 0x00, 0x1D, 0x00, 0xCB, 0x01, 0x05, 0x00, 0x0F, 0x01, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x06, 0x00, 0xDA, 0x09, 0x04, 0x00, 0x01, 0x00, 0x90, 0x06, 0x26, 0x01, 0x00, 0x05,
    0x00, 0x1A, 0x00, 0x05, 0xDC, 0x00, 0x69, 0x6E, 0x6E, 0x65, 0x72, 0x00, 0x40, 0x00, 0x00, 0x00,
    0x8C, 0x06, 0x26, 0x01, 0x00, 0x02, 0x00, 0x16, 0xFA, 0x1F, 0x40, 0x6F, 0x6B, 0x00, 0x8D, 0x06,
    0x26, 0x02, 0x00, 0x03, 0x00, 0x1A, 0xFA, 0x01, 0xF4, 0x00, 0x6E, 0x6F, 0x00, 0x8E, 0x06, 0x26,
    0x03, 0x00, 0x04, 0x00, 0x16, 0xFA, 0x00, 0x00, 0x66, 0x6F, 0x72, 0x6D, 0x00, 0x02, 0x03, 0x07,
    0x00, 0x40, 0x00, 0x00, 0x00
};

// A hand-driven clock: time starts at 1000 and moves only when a record adds to it, so the same
// input sees the same times on every run.
struct Ticks {
    uint32_t now = 1000;
    static uint32_t Read(void* data) { return static_cast<Ticks*>(data)->now; }
};

// Indexed by a record's operation while that is 0 to 7; operations 8 to 11 are the play, draw, hit
// test and navigation steps instead.
constexpr OSType kTypes[] = {FourCC("key "), FourCC("keyU"), FourCC("clik"), FourCC("cend"),
                             FourCC("trig"), FourCC("move"), FourCC("entr"), FourCC("exit")};

}  // namespace

// Byte 0 is a set of mode bits. The rest is cut into seven-byte records: an operation, a
// horizontal and a vertical position, then four bytes whose use depends on the operation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace flash;
    // Run once per process; a failed start is remembered and turns every later input away.
    static const bool ready = [] {
        InstallCharacterBuilders();  // the shapes drawn and hit
        return VistrelInitialize() == kErrNone;
    }();
    if (!ready || size < 1 || size > 4096) return 0;
    Ticks ticks;
    // Installed before the player exists, so its creation already falls under this clock. The
    // scope keeps a pointer to ticks, which is declared first and so outlives it.
    EngineTickScope scope(Ticks::Read, &ticks);
    std::unique_ptr<VYPlayer> player(VYPlayer::Create());
    if (!player) return 0;
    DisplayList display(player.get());
    FlashMediaGlobals g;
    g.player = player.get();
    player->handler = &g;
    ScriptPlayer* movie = player->Level0();
    player->ClearScript();
    // The whole movie goes in as one block and is marked complete before the first frame is drawn.
    movie->PushDataBuf(kInputMovie, sizeof kInputMovie);
    movie->SetDataComplete(1);
    movie->DrawFrame(0, 0);
    const uint8_t mode = data[0];
    g.hint1000 = mode & 1;
    // A quarter turn in 16.16 fixed point: x becomes 80 - y and y becomes x, so (10, 20) lands on
    // (60, 10). The shift by 80, the port's width, brings the turned picture back to positive x.
    if (mode & 2) {
        MatrixRecord& m = player->trackMatrix;
        m.matrix[0][0] = 0;
        m.matrix[0][1] = 0x10000;
        m.matrix[1][0] = -0x10000;
        m.matrix[1][1] = 0;
        m.matrix[2][0] = 80 << 16;
    }
    player->DoAlpha(mode & 4);
    player->SetClipped(mode & 8);
    const Rect bounds{0, 0, 60, 80};
    GWorldPtr port = nullptr;
    if (NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0) != kErrNone) return 0;
    RgnHandle clip = NewRgn();
    RectRgn(clip, &bounds);
    player->clip = clip;
    player->SetPortAndDisplayRect(port, &bounds);
    // A tail shorter than seven bytes is dropped: 16 bytes give records at 1 and 8, and byte 15 is
    // ignored.
    for (size_t i = 1; i + 7 <= size; i += 7) {
        const uint8_t* r = data + i;
        const uint8_t op = r[0] % 12;
        // Signed bytes times 4 reach from -512 to 508, well past the 80 by 60 port on every side.
        const int16_t h = static_cast<int16_t>(static_cast<int8_t>(r[1]) * 4);
        const int16_t v = static_cast<int16_t>(static_cast<int8_t>(r[2]) * 4);
        if (op < 8) {
            FlashHostEvent e;
            e.eventType = kTypes[op];
            // Vertical in the high half, horizontal in the low. The unsigned 16-bit casts keep a
            // negative h from spreading its sign over v: v 8 and h -4 pack to 0x0008FFFC.
            e.where = static_cast<UInt32>(static_cast<uint16_t>(v)) << 16 | static_cast<uint16_t>(h);
            e.param1 = r[3];
            e.param2 = static_cast<UInt32>(r[4]) << 8;
            e.param3 = r[5];
            VYAtomContainer actions = nullptr;
            VYAtom atom = 0;
            FlashGetActionsForVYEvent(&g, &e, 0, &actions, &atom);
            VYDisposeAtomContainer(actions);
        } else if (op == 8) {
            // The clock moves by 0 to 255 before the play step, so the step sees the new time, or
            // an unchanged one.
            ticks.now += r[3];
            player->DoPlay(r[4] & 1);
        } else if (op == 9) {
            player->UpdateScreen();
        } else if (op == 10) {
            const Point where{v, h};
            RefConType ref = 0;
            FlashHitTestForTargetRefCon(&g, 0, where, &ref);
            // The second test is asked about whatever target the first one reported, or 0 if it
            // left ref alone.
            Boolean hit = false;
            FlashHitTestTargetRefCon(&g, ref, 0, where, &hit);
            // Set after both tests, so it can only affect later records.
            g.wholeTrackHit = r[3] & 1;
        } else {
            // r[3] serves twice: its low bit picks the starting target and its remainder by 9 is
            // the last argument of the button actions, so 9 gives the track target and 0.
            RefConType ref = (r[3] & 1) ? kFlashTrackRefCon : 0;
            FlashNavigateTargetRefCon(&g, r[4] % 3, &ref);
            SInt32 l = 0, t = 0, rr = 0, b = 0;
            FlashGetRefConBounds(&g, ref, &l, &t, &rr, &b);
            FlashDoButtonActions(&g, (r[5] & 1) ? "/" : "/form", r[6] % 8, r[3] % 9);
        }
    }
    // The player's buffer goes first and its clip pointer is cleared before the region and port it
    // was given are disposed.
    player->FreeBuffer();
    player->clip = nullptr;
    DisposeRgn(clip);
    DisposeGWorld(port);
    return 0;
}
