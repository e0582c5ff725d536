// The host player: the concrete SPlayer of the Flash media handler. Its clock is the host's tick
// count, its screen a graphics port inside a movie, its sound the mixer it owns; what a movie asks
// of its host (rate, time, cursor) becomes wired actions, collected while the handler collects and
// performed at once otherwise. One player exists per loaded sample.
#pragma once

#include <atomic>
#include <cstdint>

#include "flash/bits/bit_buffer.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound_mix.h"
#include "host/atoms/atom_container.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

struct FlashMediaGlobals;  // the media handler's instance record

namespace flash {

// Wired-action atoms and the kinds the engine makes.
inline constexpr OSType kVYActionAtom = 0x6163746E;          // 'actn'
inline constexpr OSType kVYWhichActionAtom = 0x77686963;     // 'whic'
inline constexpr OSType kVYActionParameterAtom = 0x7061726D;  // 'parm'
inline constexpr OSType kVYActionTargetAtom = 0x74617267;    // 'targ'
inline constexpr OSType kVYTargetTrackIDAtom = 0x74726964;   // 'trid'
enum : int32_t {
    kVYActionSetRate = 1025,
    kVYActionGoToTime = 1027,
    kVYActionSetCursor = 2054,
    kVYActionGoToURL = 6146,
    kVYActionSendCommand = 6158,
    // The controller message that performs a container of wired actions.
    kVYPerformActionsMessage = 72,
    // Cursors of the host.
    kVYCursorButton = -19181,
    kVYCursorZoom = -19183,
    kVYCursorText = -19176,
    // Ticks between two caret blinks.
    kVYBlinkTicks = 26,
};

// The engine key code of each host key code 0-127.
extern const uint8_t orvaneToWinKeyCode[128];

// A host key event as the engine takes it: the key event (the engine key code of the host key
// code, 0 for codes of 128 and above, and the character), the special key HandleKeyDown and
// HandleKeyUp take (the character, or the code of a control character or command shortcut) and
// the modifier flags (host shift, control and command to 1, 2 and 8).
struct VYHostKey {
    KeyEvent event;
    int32_t special = 0;
    int32_t modifiers = 0;
};
VYHostKey TranslateHostKey(uint8_t character, uint32_t hostModifiers, uint32_t hostKeyCode);

// The data source's completion: the player's copy of the downloaded bytes replaced (none for 0
// bytes or when memory is short).
VYStatus DataSourceCallBackDataDone(void* player, SInt32 unused, UInt32 length, const void* data);
// A new string with the movie's URL: its anchor's text for a 'url ' anchor, "file:///bogusURL"
// for any other; null without an anchor.
char* GetFlashMovieURL(Movie movie);

// The time of the last cache flush after an allocation failure (GetTime units).
extern std::atomic<int32_t> mylastFlush;

class VYPlayer : public SPlayer {
public:
    // A new player, or null when its mixer or action container cannot be made (what was made is
    // undone).
    static VYPlayer* Create();
    // The player itself (Create checks its mixer and container).
    VYPlayer();
    ~VYPlayer() override;

    // ---- Host slots ----
    // True for tab (18): the host moves between tab stops itself.
    int TabKeyDown(int key, int modifiers) override;
    // The interpreter.
    int DoActions(int flag) override;
    // Starts nothing; whether a movie has been loaded.
    int StartTimer() override { return loaded; }
    void StopTimer() override {}
    // (0, width, 0, height) of the display rectangle.
    void ClientRect(SRECT* r) override;
    // Stores the pointer-hidden flag, updates the cursor; whether the pointer was shown.
    int ShowMouse(int show) override;
    // -1 while the host key that gives the engine key is held, else 0 (keys outside 1-127: 0).
    int GetKeyState(int key) override;
    void XSetCapture() override {}
    void XReleaseCapture() override {}
    void ShowStatus(const char*) override {}
    // The cursor of the display's state as a wired action (kind 2054); nothing without one.
    void UpdateCursor(int force) override;
    void CloseStream(ScriptPlayer*) override {}

    // ---- URL requests ----
    // "FSCommand:" URLs (any case) become a command action (6158: 1, the command, the window
    // text), appended whatever the collecting flag; a target object, a level window or, with
    // 0x40, a sprite path loads into it; any other request becomes a page request (6146: "<URL>
    // T<WINDOW>", or the URL alone for an empty window), appended or performed.
    void GetURL(const char* url, const char* window, const char* postData, ScriptObject* target,
                uint16_t flags) override;
    // A new string (FreeStr) with the URL made absolute against the movie's anchor, or null.
    char* ResolveURL(const char* url) override;
    // Where a load goes.
    struct URLTarget {
        enum Kind { kNone, kLevel, kPath, kObject } kind = kNone;
        int level = 0;
        const char* path = nullptr;
        ScriptObject* object = nullptr;
    };
    // A sprite path's sprite is emptied first (unless variables are loaded); an empty URL into a
    // level clears it; else the load.
    void LoadLayer(const char* url, const URLTarget& target, const char* postData, int flags);
    // Fetches the URL whole (the post data is not sent) and hands the bytes to the receiver:
    // a variable loader for the target (0x80), an asset layer (0x100), the sprite, or the
    // level (level 0 tells the handler its top-level movie was reloaded). A reference the
    // movie's security policy or the network policy refuses, and any failure, loads nothing.
    void HandleLoadVariables(const char* url, const URLTarget& target, const char* postData, int flags);
    void FreeLoadedData();

    // ---- Drawing ----
    // Redraws the dirty area now: what changed is rendered and copied to the port; drew tells
    // whether anything was.
    void UpdateScreen() override;
    // Forgets the dirty area without drawing it.
    void CheckUpdate() override;
    // Whether UpdateScreen would draw.
    bool NeedToDraw();
    // The buffers freed, the port and (when given) the display rectangle stored, the buffers made
    // again at once.
    void SetPortAndDisplayRect(GrafPtr newPort, const Rect* rect);
    // True when the bits are ready (and locked; an empty display rectangle: true, nothing
    // locked): made when missing, as an own offscreen copied to the port through a
    // decompression sequence, or, alpha on and not clipped, over the port's own pixels. Caches
    // are flushed after an allocation failure (at most once per 3000 GetTime units).
    bool UpdateBuffer(int unused);
    // Renders the dirty area and copies it to the port through the clip with the graphics mode;
    // bits that cannot be made paint the display rectangle in the background colour.
    void OnDraw(const Rect* rect);
    // Alpha on: the picture composes over what the port shows (no background is painted).
    void DoAlpha(bool on);
    void SetClipped(bool on) { clipped = on ? 1 : 0; }
    // The transfer mode (its low 16 bits) and, when given, its colour.
    void SetGraphicsMode(int32_t mode, const RGBColor* color);
    // Both sequences ended, both descriptions disposed, the bits freed.
    void FreeBuffer();

    // ---- Focus and tab order ----
    void ReceiveFocus(SObject* obj);
    void LoseFocus(SObject* obj);
    // The tab stop after (before) obj in reading order; the first (last) when obj is not a button
    // or an edit text; null when there is none.
    SObject* NextButton(SObject* obj);
    SObject* PreviousButton(SObject* obj);

    // ---- Playback ----
    // Advances every timeline but level 0's main one (which the handler positions): paced by the
    // first sprite stream that is live, else by the frame timer when wait is set; then the URL
    // requests, the collector, the edit texts and the pointer re-tracked over what the frames
    // moved under it.
    void DoPlay(int wait);
    // The movie time of a main-timeline frame: its media time within the sample, through the
    // edit in force at the player's movie time. A movie whose header counts no frames puts every
    // frame at the sample's start.
    int32_t FrameNumToMovieTime(int frame);
    // The time of the main timeline's frame with that label, or -1.
    int32_t FrameLabelToMovieTime(const char* label);
    // A script stopped the root timeline at frame, or plays it from frame: the host is asked
    // (1025 with 0, then 1027 with the frame's time; or 1025 with the rate) and the frame's time
    // kept as the one asked for.
    void RootStopped(int frame) override;
    void RootPlays(int frame) override;

    // ---- Host points ----
    // A host point (port coordinates) as the player's pixels: the display rectangle's top-left
    // corner taken off; or, with throughMatrix (the handler's offscreen hint), through the track
    // matrix: its inverse for a matrix that does more than translate, else its translation taken
    // off, in 16.16 and rounded. False, *out untouched, for a matrix that cannot be inverted.
    bool MapHostPoint(Point host, int throughMatrix, SPOINT* out) const;

    // Blinks the caret when 26 ticks have passed since the last blink.
    void BlinkCursor();
    // The mixer's volumes, each clamped below at 0.
    void setSoundVolume(int left, int right);

    // ---- Wired actions ----
    // Appends one action (with its parameters by kind) to the action container; the status of the
    // first atom call that failed, else 0. A command whose text begins with "VistrelScript(" and
    // is longer gets no parameters.
    VYStatus AddVistrelAction(int32_t kind, const void* p1, const char* p2, const char* p3);
    VYStatus AddVistrelAction(int32_t kind, int32_t value) { return AddVistrelAction(kind, &value, nullptr, nullptr); }
    // Builds one action (kinds 1025, 1027, 2054, 6146; else -50) in a new container and performs
    // it now.
    VYStatus performVYAction(int32_t kind, const void* parameter);
    // Gives a container to the controller callback (message 72, atom 0).
    VYStatus performVYActions(VYAtomContainer container);
    // Appends while collecting, else performs.
    void HostAction(int32_t kind, int32_t value);
    // A script's own wired actions: appended to the action container while collecting, else
    // performed.
    bool CollectingHostActions() override { return collecting != 0; }
    VYAtomContainer HostActionContainer() override { return actions; }
    void PerformHostActions(VYAtomContainer container) override { performVYActions(container); }

    // ---- Fields, in order ----
    FlashMediaGlobals* handler = nullptr;
    Rect displayRect{0, 0, 0, 0};
    GrafPtr port = nullptr;
    CSoundMix* mixer = nullptr;  // owned
    RgnHandle clip = nullptr;    // borrowed from the handler
    int32_t requestedTime = 0;
    uint8_t collecting = 0;
    VYAtomContainer actions = nullptr;  // owned
    int32_t sampleDuration = 0;
    int32_t movieTime = 0;
    int32_t sampleStart = 0;
    Track track = nullptr;
    Movie movie = nullptr;
    uint8_t drew = 0;
    uint8_t alpha = 0;
    Fixed rate = 0x10000;
    uint32_t lastBlink = 0;
    MatrixRecord trackMatrix{};
    int32_t graphicsMode = 0;
    RGBColor opColor{0, 0, 0};
    uint8_t clipped = 0;
    ImageDescriptionHandle offscreenDescription = nullptr;
    ImageSequence offscreenSequence = 0;
    ImageDescriptionHandle portDescription = nullptr;
    ImageSequence portSequence = 0;
    uint8_t sequenceFlag = 0;
    Ptr loadedData = nullptr;
    int32_t loadedLength = 0;

    // The bits the display draws into, and the sequences' source limits: the part of the
    // offscreen the port shows and the offset from offscreen to port pixels.
    CBitBuffer bits;
    Rect offscreenLimit{0, 0, 0, 0};
    int32_t offscreenToPortH = 0, offscreenToPortV = 0;
    // What the offscreen sequence was last given (set: since it began).
    bool sequenceSet = false;
    int16_t sequenceMode = 0;
    RGBColor sequenceOpColor{0, 0, 0};
    RgnHandle sequenceMask = nullptr;  // a copy of the clip
    Rect sequenceSource{0, 0, 0, 0};

    // The pointer-hidden flag.
    int32_t pointerHidden = 0;
    // The controller callback that performs wired actions (the handler's; null: none).
    void (*performProc)(void* data, int message, VYAtomContainer container, VYAtom atom) = nullptr;
    void* performData = nullptr;

private:
    void FlushCaches();
    bool MakeBuffers();
    VYStatus AppendAction(VYAtomContainer container, int32_t kind, const void* p1, const char* p2, const char* p3);
};

}  // namespace flash
