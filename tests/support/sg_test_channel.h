// A scripted sequence-grabber channel ('sgch'/'tchn') for the grabber's tests. It answers its info
// bits, data rate and preferred clock from its script, logs every grabber call it receives (by
// name), adds the chunks queued for it at its idle calls (sizes, times and write types as given,
// through SGAddExtendedMovieData on its grabber) and, in SGWriteSamples, builds a 'vide' track of
// 'raw ' frames from its frame references. Tests set the script through State().
#pragma once

#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/seqgrab_types.h"

inline constexpr OSType kSGTestChannelSubType = FourCC("tchn");
inline constexpr OSType kSGTestManufacturer = FourCC("test");

struct SGTestChunk {
    int32_t size;
    TimeValue time;
    int16_t writeType = 0;  // 0 append, 1 reserve, 2 fill (at the last reserved offset)
    uint8_t fill = 0;       // the byte the data holds (each byte is fill + its index)
};

struct SGTestChannelState {
    // Script.
    int32_t info = 0;
    int32_t dataRate = 100000;
    bool answersClock = false;  // SGChannelGetPreferredClock answers (with `clock`)
    ComponentInstance clock = nullptr;
    VYStatus failPrepare = 0, failIdle = 0, failStartRecord = 0;
    std::vector<std::vector<SGTestChunk>> idleChunks;  // what each recording idle adds, in turn
    int16_t width = 64, height = 64;                   // the track's 'raw ' frames (24-bit)
    TimeValue lastDuration = 20;                       // the last frame's duration (channel time scale 600)
    // What happened.
    SeqGrabComponent grabber = nullptr;
    std::vector<std::string> calls;
    std::vector<SGExtendedFrameInfo> references;  // read back in SGWriteSamples
    std::vector<TimeValue> durations;
    std::vector<VYStatus> addResults;  // status of each chunk added
    size_t idles = 0;
    wide lastReserved{};
    bool recording = false;
    // Settings, through the panel calls a channel answers for itself: its own settings are the
    // item 'tset' 1 of the list it gives (none when getSettings is the bad-selector status).
    int32_t usage = 0, playFlags = 0;
    VYStatus canRun = 0, getSettings = 0;
    std::vector<uint8_t> settings;
    std::vector<std::vector<uint8_t>> applied;  // the 'tset' of each SGPanelSetSettings
    std::vector<int32_t> appliedFlags;          // and its flags
    // The settings dialog's panel protocol, the channel being the dialog's first panel: its item list
    // (empty: SGPanelGetDitl fails) and title; the protocol calls it receives, by name with their item
    // offset or number ("Install 6", "Item 9", "Remove 6", "GetSettings", "SetSettings 1").
    std::vector<uint8_t> ditl;
    std::string title;
    std::vector<std::string> panelCalls;
    // Pictures: while previewing, each idle paints its image over its bounds into the current port
    // (SGChannelPutPicture too): square cells, 8 pixels a side unless set, each of its own colour
    // (SGTestCellColour).
    Rect bounds{0, 0, 64, 64};
    int16_t cell = 8;  // the cells' side in pixels
    bool hasClip = false;
    Rect clip{};
    int32_t maxFrames = -1;  // counted down by each preview idle that draws
    bool previewing = false;
    int framesDrawn = 0, picturesPut = 0;
    std::vector<int16_t> portDepths;  // the pixel depth of the port each SGSetGWorld gave (0: none)
};

// The colour of the test channel's cell (column, row), counted from its bounds' corner.
RGBColor SGTestCellColour(int column, int row);

// A scripted settings panel ('sgpn'): its settings are the item 'tset' 1; what it was given is
// kept in its state, which lives with the registration (panels are opened and closed per call).
struct SGTestPanelState {
    std::vector<uint8_t> settings;
    VYStatus canRun = 0;
    std::vector<std::vector<uint8_t>> applied;
    std::vector<ComponentInstance> appliedTo;
    int opens = 0;
};
struct RegisteredSGTestPanel {
    RegisteredSGTestPanel(OSType subType, OSType manufacturer);
    ~RegisteredSGTestPanel();
    RegisteredSGTestPanel(const RegisteredSGTestPanel&) = delete;
    RegisteredSGTestPanel& operator=(const RegisteredSGTestPanel&) = delete;
    void Unregister();
    SGTestPanelState state;
    Component component = nullptr;
};

// Registers the channel component for the life of the object.
struct RegisteredSGTestChannel {
    explicit RegisteredSGTestChannel(OSType manufacturer = kSGTestManufacturer,
                                     OSType subType = kSGTestChannelSubType);
    ~RegisteredSGTestChannel();
    void Unregister();
    RegisteredSGTestChannel(const RegisteredSGTestChannel&) = delete;
    RegisteredSGTestChannel& operator=(const RegisteredSGTestChannel&) = delete;
    static SGTestChannelState* State(ComponentInstance channel);
    // The info bits a new instance starts with.
    void SetDefaultInfo(int32_t info);
    Component component = nullptr;
};

// The bytes a chunk's data holds.
std::vector<uint8_t> SGTestChunkBytes(const SGTestChunk& chunk);
