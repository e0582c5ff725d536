// The keyboard diagram: a small piano keyboard drawn in the instrument picker. It shows a range of MIDI
// keys as octave pictures with middle C marked, can be greyed out, highlights played keys, and turns
// clicks and drags into notes, sustain and pitch bend on a note channel of the note allocator.
//
// Geometry: a white key is 9 pixels wide and an octave 63 (7 white keys); the upper 16 pixels of the
// bounds hold the black keys. Each octave picture is placed one pixel narrower than its frame apart, so
// neighbouring pictures share their edge column. Two 'Junk' tables of the current resource chain give
// the layout (16-bit big-endian entries, ours): the note 0-11 each of the 7 white columns plays, and the
// right edge (pixels from the octave's left, within 63) of each note 0-11 in the upper part. A table
// missing or shorter than that, or holding values outside those ranges, leaves the keyboard grey for
// good: it draws, but plays and paints nothing.
//
// Everything draws into the current port with the 2-D graphics calls.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/music_types.h"

namespace music::picker {

inline constexpr OSType kVYKeyboardTableType = 0x4A756E6B;  // 'Junk'
inline constexpr int16_t kVYKeyboardWhiteKeyWidth = 9;
inline constexpr int16_t kVYKeyboardOctaveWidth = 63;
inline constexpr int16_t kVYKeyboardUpperHeight = 16;
inline constexpr int kVYKeyboardWhiteColumns = 7;
inline constexpr int kVYKeyboardNotes = 12;

// Event modifier bits the keyboard reads.
inline constexpr uint16_t kVYKeyboardLoudBit = 0x100;     // velocity 99 instead of 64
inline constexpr uint16_t kVYKeyboardSustainBit = 0x200;  // controller 64 while held
inline constexpr uint16_t kVYKeyboardAccentBit = 0x800;   // 20 more velocity
inline constexpr uint16_t kVYKeyboardBendBit = 0x1000;    // horizontal drags bend the pitch
inline constexpr uint16_t kVYKeyboardShiftRangeBits = 0x1B00;

inline constexpr SInt32 kVYSustainController = 64;
inline constexpr SInt32 kVYPitchBendController = 32;

struct KeyboardDiagram {
    int16_t octaveCount;
    uint8_t extraKey;  // 1 when a final C follows the last octave
    int16_t lowKey;    // the leftmost key (a C)
    int16_t keyCount;
    uint8_t fold;
    int16_t foldBase;
    Rect bounds;
    Handle whiteKeyTable;  // detached 'Junk'
    Handle upperKeyTable;  // detached 'Junk'
    uint8_t keyStates[128];
    uint8_t gray;
    int16_t whiteTableID;
    int16_t upperTableID;
    int16_t octavePictureID;
    int16_t finalPictureID;
    Point dragOrigin;
    Point lastPosition;
    int16_t currentKey;  // 0: none
    uint16_t lastModifiers;
    // Ours: the layout tables' values, checked once at initialisation; false keeps the keyboard grey.
    bool tablesUsable;
    uint8_t whiteNotes[kVYKeyboardWhiteColumns];
    uint8_t upperEdges[kVYKeyboardNotes];
};

// kd is zeroed first. A low key of 128 or more folds: keys outside the shown range are also painted on
// the shown key of the same place in the cycle. The key count is cut so the last key is at most 127.
void InitializeKeyboard(KeyboardDiagram* kd, const Rect* bounds, int16_t lowKey, int16_t whiteTableID,
                        int16_t upperTableID, int16_t octavePictureID, int16_t finalPictureID);
void TerminateKeyboard(KeyboardDiagram* kd);
void SetKeyboardTopLeft(KeyboardDiagram* kd, int16_t top, int16_t left);
// Accepted when key >= 0, key + key count < 128 and it differs (then the keyboard is redrawn); answers
// the low key in force.
int16_t SetKeyboardLowKey(KeyboardDiagram* kd, int16_t key);
void SetKeyboardGray(KeyboardDiagram* kd, bool gray);
// The MIDI key under pt, or -1 outside the bounds.
int16_t GetKeyboardKey(const KeyboardDiagram* kd, Point pt);
// Plays the click at pt with the event modifiers on channel (0: none) of the note allocator na; answers
// the key sounding now (0: none, and always 0 while grey).
int16_t ClickKeyboard(KeyboardDiagram* kd, Point pt, uint16_t modifiers, ComponentInstance na,
                      NoteChannel channel);
void DrawKeyboard(KeyboardDiagram* kd);
// Octave 0 to octave count - 1; octave count draws the final key when there is one.
void DrawKeyboardPiece(KeyboardDiagram* kd, int16_t octave);
void DrawKeyboardDropShadow(const KeyboardDiagram* kd);
void DrawMiddleCMark(const KeyboardDiagram* kd);
// level -1 inverts the key; any other paints it in grey level (level for black keys, 255 - level for
// white ones).
void PaintKeyboardKey(const KeyboardDiagram* kd, int16_t key, int16_t level);
void PaintKeyboardVector(KeyboardDiagram* kd, const uint8_t levels[128]);
// The 50 % grey pen pattern.
void kdGoGray();

// The key's rectangles as PaintKeyboardKey fills them (the bounds' coordinates); answers how many (0
// for a key not shown, 1 for a black key, 2 for a white one).
int KeyboardKeyRects(const KeyboardDiagram* kd, int16_t key, Rect rects[2]);

}  // namespace music::picker
