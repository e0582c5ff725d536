// The virtual closed-caption decoder ('tdig'/'vcap'/'brnk'): plays a caption script on the capture
// clock (host/capture/capture_clock.h), since the host uses no caption hardware. A script is text, one
// event a line (blank lines and lines starting with '#' are skipped):
//
//   SECONDS STATE ["ROW" ...] [row=N]      up to four rows, top first, of at most 32 bytes each
//   SECONDS STATE text="FINISHED TEXT"     finished text of at most 1024 bytes
//   SECONDS STATE                          the state alone (an erase, a roll-up row change)
//
// SECONDS is the time on the capture clock from ClosedCaptionPrepare (digits with at most six after
// a point, at most 86400); events are in time order. STATE is the caption state word in hexadecimal
// (1-8 digits, "0x" optional). Inside quotes \\, \" and \xHH stand for a backslash, a quote and the
// byte HH. row=N (0-3) sets the screen's current row. An event with rows replaces the whole screen
// (the cells after a row's text are empty); rows and text never come together.
//
// The decoder's idle hands over the earliest due event that has not been handed over (one an idle),
// with its state word; an idle with none due stores the last event's roll-up bits alone, so a
// roll-up presentation stays in force between events. Time stamps are the event's time at scale 600
// in the time base given by ClosedCaptionSetTimeBase. ClosedCaptionGetText writes at most 512 bytes
// and stores the text's whole length. Pause holds the script's time, Stop ends the play (idles
// store 0 until the next Prepare), and Prepare starts the script again from its first event.
//
// An instance takes its script at open: the one set by VYVirtualCaptionSetScript, else the file the
// user default capture.captionScript names, else none (no events). Open fails with the parser's
// status for a script it does not take, or the file's status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr OSType kVYVirtualCaptionSubType = FourCC("vcap");
inline constexpr size_t kVYCaptionScriptTextMax = 1024;
// A script file above this size is refused (kErrParam).
inline constexpr size_t kVYCaptionScriptFileMax = 4 << 20;

struct VYCaptionEvent {
    SInt64 micros = 0;  // on the capture clock from Prepare
    UInt32 state = 0;
    int rowCount = 0;       // rows given (0-4); the others are empty
    std::string rows[4];    // raw bytes, at most 32 each
    int currentRow = -1;    // -1: unchanged
    bool hasText = false;
    std::string text;       // raw bytes, at most kVYCaptionScriptTextMax
};

// Reads a script. kErrParam for anything it does not take, with "line N: reason" in `error` when given.
VYStatus VYParseCaptionScript(const std::string& text, std::vector<VYCaptionEvent>* events,
                              std::string* error = nullptr);

// The script instances opened from now on play (empty: none, the user default is read again).
// kErrParam, and no change, for a script the parser refuses.
VYStatus VYVirtualCaptionSetScript(const std::string& text, std::string* error = nullptr);

// Registers the virtual decoder once; VistrelInitialize calls it.
VYStatus VYRegisterHostCaptionDecoders();
