/*
 * Draws a piano keyboard from octave pictures, finds the key under a point and turns clicks into
 * notes and controller changes. InitializeKeyboard must come first: it derives the key range from
 * the bounds and loads the two layout tables on which hit testing and key painting rest.
 * TerminateKeyboard frees them. ClickKeyboard compares each call with the key, position and
 * modifiers of the previous one, all kept in KeyboardDiagram, so it has to be called for the
 * release as well. DrawKeyboard repaints the pictures and forgets the painted key levels, after
 * which PaintKeyboardVector paints anew.
 */
#include "music/noteallocator/picker/keyboard_diagram.h"

#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/memory/memory.h"

namespace music::picker {

namespace {

constexpr RGBColor kBlack = {0, 0, 0};  // colour 33

// n is the distance from the octave's C, 0 to 11.
bool IsBlackNote(int n) {
    return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

// Loads a 'Junk' table of the current resource chain, detached and unpurgeable; null when missing.
Handle LoadTable(int16_t id) {
    Handle h = GetResource(kVYKeyboardTableType, id);
    if (!h) return nullptr;
    // Once detached, the handle no longer goes away with its resource file; it belongs to the
    // diagram until TerminateKeyboard disposes it.
    DetachResource(h);
    HNoPurge(h);
    return h;
}

// Reads count 16-bit entries, each within 0..limit; false when the table is short or holds another value.
bool ReadEntries(Handle h, int count, int limit, uint8_t* out) {
    // Seven entries need 14 bytes and twelve need 24. A null handle from LoadTable ends here too,
    // so a missing table counts as unusable.
    if (!h || !*h || GetHandleSize(h) < static_cast<Size>(count) * 2) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    for (int i = 0; i < count; ++i) {
        const int16_t v = static_cast<int16_t>(LoadBE16(p + 2 * i));
        // The limits passed in are 11 and 63, so an accepted value fits the byte it is stored in
        // and is usable as a note or a pixel offset.
        if (v < 0 || v > limit) return false;
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// Fills r with the pen's pattern in the pen's mode (the pen drawn once, as large as r).
void PenFill(const Rect& r) {
    // The pen hangs to the right of and below its position, so a line of no length covers r
    // exactly. The pen keeps that size afterwards, and the caller has to call PenNormal.
    if (r.right <= r.left || r.bottom <= r.top) return;
    PenSize(static_cast<int16_t>(r.right - r.left), static_cast<int16_t>(r.bottom - r.top));
    MoveTo(r.left, r.top);
    LineTo(r.left, r.top);
}

// Greys r (grown by 2 right and down): the 50 % pattern cleared to the back colour.
void GrayOut(Rect r) {
    r.right = static_cast<int16_t>(r.right + 2);
    r.bottom = static_cast<int16_t>(r.bottom + 2);
    kdGoGray();
    PenMode(11);
    PenFill(r);
    PenNormal();
}

bool Shown(const KeyboardDiagram* kd, int key) {
    return key >= kd->lowKey && key < kd->lowKey + kd->keyCount;
}

void Redraw(KeyboardDiagram* kd) {
    DrawKeyboard(kd);
}

}  // namespace

void kdGoGray() {
    // Alternating rows of 10101010 and 01010101 make a checkerboard. The pattern stays on the pen
    // until PenNormal.
    const Pattern gray = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    PenPat(&gray);
}

void InitializeKeyboard(KeyboardDiagram* kd, const Rect* bounds, int16_t lowKey, int16_t whiteTableID,
                        int16_t upperTableID, int16_t octavePictureID, int16_t finalPictureID) {
    // A diagram that still holds tables must go through TerminateKeyboard first, since zeroing
    // loses their handles.
    std::memset(kd, 0, sizeof *kd);
    kd->whiteTableID = whiteTableID;
    kd->upperTableID = upperTableID;
    kd->octavePictureID = octavePictureID;
    kd->finalPictureID = finalPictureID;
    kd->bounds = *bounds;
    const int width = std::max(0, bounds->right - bounds->left);
    // Example: bounds 450 pixels wide hold 50 white keys, which is 7 octaves with 1 left over, so
    // there is a final C and 7 * 12 + 1 = 85 keys. With 2 to 6 white keys left over the space
    // stays unused.
    const int whiteKeys = width / kVYKeyboardWhiteKeyWidth;
    kd->octaveCount = static_cast<int16_t>(whiteKeys / kVYKeyboardWhiteColumns);
    kd->extraKey = whiteKeys % kVYKeyboardWhiteColumns == 1 ? 1 : 0;
    int keyCount = kd->octaveCount * 12 + kd->extraKey;
    // Read as unsigned, so a negative low key also counts as 128 or more. Example: 164 turns
    // folding on and gives 164 & 0x7F = 36 as the lowest key.
    const int given = static_cast<uint16_t>(lowKey);
    int low = given;
    if (given >= 128) {
        kd->fold = 1;
        low = given & 0x7F;
    }
    // The keys stop at 127: the key states and the notes have no room past it.
    if (low + keyCount > 128) keyCount = 128 - low;
    kd->lowKey = static_cast<int16_t>(low);
    kd->keyCount = static_cast<int16_t>(keyCount);
    // The smallest multiple of keyCount not below the given value: 164 with 85 keys gives 85 *
    // (248 / 85) = 170. Being a multiple, it leaves the remainder in PaintKeyboardVector equal to
    // key % keyCount.
    if (kd->fold && keyCount > 0)
        kd->foldBase = static_cast<int16_t>(keyCount * ((given + keyCount - 1) / keyCount));
    kd->whiteKeyTable = LoadTable(whiteTableID);
    kd->upperKeyTable = LoadTable(upperTableID);
    kd->tablesUsable =
        ReadEntries(kd->whiteKeyTable, kVYKeyboardWhiteColumns, kVYKeyboardNotes - 1, kd->whiteNotes) &&
        ReadEntries(kd->upperKeyTable, kVYKeyboardNotes, kVYKeyboardOctaveWidth, kd->upperEdges);
    if (!kd->tablesUsable) kd->gray = 1;
    kd->currentKey = 0;
}

void TerminateKeyboard(KeyboardDiagram* kd) {
    if (kd->whiteKeyTable) DisposeHandle(kd->whiteKeyTable);
    if (kd->upperKeyTable) DisposeHandle(kd->upperKeyTable);
    kd->whiteKeyTable = nullptr;
    kd->upperKeyTable = nullptr;
}

// Only the bounds move; nothing is redrawn. Key rectangles and hit testing are worked out from the
// bounds at each call, so they follow at once.
void SetKeyboardTopLeft(KeyboardDiagram* kd, int16_t top, int16_t left) {
    OffsetRect(&kd->bounds, static_cast<int16_t>(left - kd->bounds.left),
               static_cast<int16_t>(top - kd->bounds.top));
}

int16_t SetKeyboardLowKey(KeyboardDiagram* kd, int16_t key) {
    // With 85 keys the highest low key accepted is 42, as 42 + 85 = 127.
    if (key >= 0 && key + kd->keyCount < 128 && key != kd->lowKey) {
        kd->lowKey = key;
        Redraw(kd);
    }
    return kd->lowKey;
}

void SetKeyboardGray(KeyboardDiagram* kd, bool gray) {
    // Unusable tables force grey whatever is asked for, which keeps the painting and playing code
    // away from an unchecked layout.
    const uint8_t g = (gray || !kd->tablesUsable) ? 1 : 0;
    if (g == kd->gray) return;
    kd->gray = g;
    Redraw(kd);
}

int16_t GetKeyboardKey(const KeyboardDiagram* kd, Point pt) {
    if (!kd->tablesUsable || kd->keyCount <= 0 || !PtInRect(pt, &kd->bounds)) return -1;
    // Example: 100 pixels from the left and 20 down. The column is 100 % 63 = 37 in the second
    // octave, below the upper part, so white column 37 / 9 = 4 gives the note, and 12 is added for
    // the octave.
    const int x = pt.h - kd->bounds.left;
    const int y = pt.v - kd->bounds.top;
    const int column = x % kVYKeyboardOctaveWidth;
    int note = kVYKeyboardNotes - 1;  // no edge at or past the column: the octave's last note
    if (y > kVYKeyboardUpperHeight) {
        note = kd->whiteNotes[column / kVYKeyboardWhiteKeyWidth];
    } else {
        for (int k = 0; k < kVYKeyboardNotes; ++k) {
            // The first right edge at or past the column wins, so this relies on the edges rising
            // from note to note.
            if (kd->upperEdges[k] >= column) {
                note = k;
                break;
            }
        }
    }
    // A point in the unused strip at the right counts as the last key.
    const int key = std::min(note + (x / kVYKeyboardOctaveWidth) * 12, kd->keyCount - 1);
    return static_cast<int16_t>(key + kd->lowKey);
}

int16_t ClickKeyboard(KeyboardDiagram* kd, Point pt, uint16_t modifiers, ComponentInstance na,
                      NoteChannel channel) {
    // While grey nothing is played and the remembered key and modifiers stay as they are.
    if (kd->gray) return 0;
    const int16_t under = GetKeyboardKey(kd, pt);
    // 0 stands for no key from here on, both in currentKey and in the answer, so MIDI key 0 never
    // sounds.
    int16_t key = under < 0 ? 0 : std::min<int16_t>(under, 127);
    // All four bits: the clicked C becomes middle C.
    if ((modifiers & kVYKeyboardShiftRangeBits) == kVYKeyboardShiftRangeBits) {
        if (under >= 0 && key % 12 == 0) {
            // The range shifts so that the clicked place shows key 60. Example: low key 36 and a
            // click on 48 give a new low key of 48, where key 60 lies 12 keys from the left, as 48
            // did before. No note is played.
            const int newLow = kd->lowKey - key + 60;
            if (newLow >= 0 && newLow + kd->keyCount < 128 && newLow != kd->lowKey) {
                kd->lowKey = static_cast<int16_t>(newLow);
                Redraw(kd);
            }
        }
        return key;
    }
    SInt32 velocity = (modifiers & kVYKeyboardLoudBit) ? 99 : 64;
    if (modifiers & kVYKeyboardAccentBit) velocity += 20;
    // Sent on a change of the bit alone, so holding the mouse does not repeat the controller.
    if (channel && ((modifiers ^ kd->lastModifiers) & kVYKeyboardSustainBit))
        NASetController(na, channel, kVYSustainController, (modifiers & kVYKeyboardSustainBit) ? 0x7FFF : 0);
    if (modifiers & kVYKeyboardBendBit) {
        // A drag goes on if the bend key was already down at the last call and a note sounds. It
        // then keeps that note, even when the pointer crosses other keys.
        const bool dragging = (kd->lastModifiers & kVYKeyboardBendBit) && kd->currentKey != 0;
        if (under >= 0 && !dragging) {
            kd->dragOrigin = pt;  // a new drag starts on the key
        } else if (dragging || (kd->lastModifiers & kVYKeyboardBendBit)) {
            key = kd->currentKey;
            // The point 0, 0 means that no drag has an origin; it is stored whenever the bend key
            // is up.
            const bool hasOrigin = kd->dragOrigin.h != 0 || kd->dragOrigin.v != 0;
            // The bend is proportional to the distance from the origin, 3072 for an octave's
            // width: 21 pixels to the right give 21 * 3072 / 63 = 1024. An unmoved pointer sends
            // nothing.
            if (channel && hasOrigin && pt.h != kd->lastPosition.h)
                NASetController(na, channel, kVYPitchBendController,
                                (pt.h - kd->dragOrigin.h) * 3072 / kVYKeyboardOctaveWidth);
        }
    } else {
        kd->dragOrigin = Point{0, 0};
    }
    if (key != kd->currentKey) {
        // Inverting a second time restores the old key, so the picture need not be drawn again.
        if (kd->currentKey) PaintKeyboardKey(kd, kd->currentKey, -1);
        if (key) PaintKeyboardKey(kd, key, -1);
        if (channel) {
            if (kd->currentKey) {
                // Velocity 0 ends the old note, and the bend goes back to 0 so that the next note
                // starts in tune.
                NAPlayNote(na, channel, kd->currentKey, 0);
                NASetController(na, channel, kVYPitchBendController, 0);
            }
            if (key) NAPlayNote(na, channel, key, velocity);
        }
    }
    kd->lastPosition = pt;
    kd->lastModifiers = modifiers;
    kd->currentKey = key;
    return key;
}

void DrawKeyboardDropShadow(const KeyboardDiagram* kd) {
    PenNormal();
    RGBForeColor(&kBlack);
    const Rect& b = kd->bounds;
    MoveTo(static_cast<int16_t>(b.left + 3), b.bottom);
    LineTo(b.right, b.bottom);
    LineTo(b.right, static_cast<int16_t>(b.top + 3));
}

void DrawKeyboardPiece(KeyboardDiagram* kd, int16_t octave) {
    const bool final = octave == kd->octaveCount;
    if (octave < 0 || octave > kd->octaveCount || (final && !kd->extraKey)) return;
    // The picture is fetched at each drawing, so the resource file with the pictures must stay
    // open as long as the keyboard can be redrawn. A missing picture leaves its place empty.
    PicHandle picture = GetPicture(final ? kd->finalPictureID : kd->octavePictureID);
    Rect frame;
    if (!picture || !VYGetPictureFrame(picture, &frame)) return;
    const int width = frame.right - frame.left;
    const int left = final ? kd->bounds.left + kd->octaveCount * kVYKeyboardOctaveWidth
                           : kd->bounds.left + octave * (width - 1);
    Rect dst = frame;
    OffsetRect(&dst, static_cast<int16_t>(left - frame.left),
               static_cast<int16_t>(kd->bounds.top - frame.top));
    PenNormal();
    RGBForeColor(&kBlack);
    DrawPicture(picture, &dst);
    if (kd->gray) GrayOut(dst);
}

void DrawMiddleCMark(const KeyboardDiagram* kd) {
    if (kd->lowKey > 60) return;  // middle C lies left of the keyboard
    // Example: with low key 36, middle C is in octave (60 - 36) / 12 = 2, so the mark is the 4 by
    // 4 square starting 126 + 3 pixels from the left. This needs the low key to be a C.
    const int octave = (60 - kd->lowKey) / 12;
    if (octave >= kd->octaveCount + kd->extraKey) return;
    const Rect& b = kd->bounds;
    const int x = b.left + kVYKeyboardOctaveWidth * octave;
    const Rect mark = {static_cast<int16_t>(b.bottom - 7), static_cast<int16_t>(x + 3),
                       static_cast<int16_t>(b.bottom - 3), static_cast<int16_t>(x + 7)};
    RGBForeColor(&kBlack);
    PaintRect(&mark);
    if (kd->gray) {
        kdGoGray();
        PenMode(11);
        PenFill(mark);
        PenNormal();
    }
}

void DrawKeyboard(KeyboardDiagram* kd) {
    DrawKeyboardDropShadow(kd);
    for (int16_t i = 0; i < kd->octaveCount; ++i)
        DrawKeyboardPiece(kd, i);
    if (kd->extraKey) DrawKeyboardPiece(kd, kd->octaveCount);
    // The fresh pictures have wiped the painted levels, so the record is cleared too; the next
    // PaintKeyboardVector then paints again the keys still held.
    std::memset(kd->keyStates, 0, sizeof kd->keyStates);
    DrawMiddleCMark(kd);
}

int KeyboardKeyRects(const KeyboardDiagram* kd, int16_t key, Rect rects[2]) {
    if (!kd->tablesUsable || !Shown(kd, key)) return 0;
    const int i = key - kd->lowKey;
    const int n = i % 12;
    const int16_t top = kd->bounds.top;
    const int left = kd->bounds.left + (i / 12) * kVYKeyboardOctaveWidth;
    const uint8_t* upper = kd->upperEdges;
    auto make = [](int t, int l, int b, int r) {
        return Rect{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b),
                    static_cast<int16_t>(r)};
    };
    // A black key lies between its left neighbour's edge and its own. n is at least 1 here, so n -
    // 1 is a valid index.
    if (IsBlackNote(n)) {
        rects[0] = make(top + 3, left + upper[n - 1] + 2, top + 16, left + upper[n]);
        return 1;
    }
    int column = 0;
    while (column < kVYKeyboardWhiteColumns - 1 && kd->whiteNotes[column] != n)
        ++column;
    // A white key has two parts: a lower one six pixels wide within its nine-pixel column, and an
    // upper one narrowed by the black keys beside it.
    const int lowerLeft = left + 2 + kVYKeyboardWhiteKeyWidth * column;
    rects[0] = make(top + 18, lowerLeft, kd->bounds.bottom - 1, lowerLeft + 6);
    // The final C has no black key to its right, so its upper part is as wide as the lower one.
    if (n == 0 && i == kd->keyCount - 1) {
        rects[1] = make(top + 2, lowerLeft, top + 18, lowerLeft + 6);
    } else {
        int l = n == 0 ? left + 2 : left + upper[n - 1] + 2;
        int r = left + upper[n];
        // F on its left and B on its right meet another white key, not a black one; these sides
        // move in by one pixel.
        if (n == 5) ++l;
        if (n == 11) --r;
        rects[1] = make(top + 2, l, top + 18, r);
    }
    return 2;
}

void PaintKeyboardKey(const KeyboardDiagram* kd, int16_t key, int16_t level) {
    if (kd->gray) return;
    Rect rects[2];
    const int count = KeyboardKeyRects(kd, key, rects);
    if (!count) return;
    // The inversion undoes itself, and ClickKeyboard relies on that to release a key.
    if (level == -1) {
        for (int k = 0; k < count; ++k)
            InvertRect(&rects[k]);
    } else {
        const int n = (key - kd->lowKey) % 12;
        // Level 0 gives back the resting colours, 255 for a white key and 0 for a black one.
        // Example: level 228 paints a white key at 27 and a black one at 228.
        int g = IsBlackNote(n) ? level : 255 - level;
        g = std::clamp(g, 0, 255);
        // 257 stretches 0..255 to the full 16-bit range: 255 * 257 = 65535.
        const uint16_t c = static_cast<uint16_t>(g * 257);
        const RGBColor colour = {c, c, c};
        RGBForeColor(&colour);
        for (int k = 0; k < count; ++k)
            PaintRect(&rects[k]);
    }
    RGBForeColor(&kBlack);
    PenNormal();
}

void PaintKeyboardVector(KeyboardDiagram* kd, const uint8_t levels[128]) {
    bool painted = false;
    for (int key = 0; key < 128; ++key) {
        // Only keys whose level differs from the last call are painted, so a steady chord costs
        // nothing.
        if (levels[key] == kd->keyStates[key]) continue;
        kd->keyStates[key] = levels[key];
        // 128 is added so that even a soft note stands out: level 1 becomes 129. A sum over 255 is
        // clamped in PaintKeyboardKey.
        const int16_t shade = levels[key] ? static_cast<int16_t>(levels[key] + 128) : 0;
        if (Shown(kd, key)) {
            PaintKeyboardKey(kd, static_cast<int16_t>(key), shade);
            painted = true;
        } else if (kd->fold && kd->keyCount > 0) {
            PaintKeyboardKey(kd, static_cast<int16_t>(kd->lowKey + (kd->foldBase + key) % kd->keyCount),
                             shade);
            painted = true;
        }
    }
    // Painting the C covers the mark at its foot, so the mark is drawn again on top.
    if (painted && !kd->gray) DrawMiddleCMark(kd);
}

}  // namespace music::picker
