// The wired action families: movie actions and the time stack (wired_movie_actions.cpp) and the
// system actions (wired_system_actions.cpp), routed
// from the engine's executeOneAction by code range, and the controller actions they rely on.
#pragma once

#include "controller/wired/engine/wired_engine.h"

// Movie actions 0x400-0x414 and the time stack 0x1805-0x1808; -50 for any other code.
VYStatus performMovieAction(const WiredFamilyCall& call);
// Track actions 0x800-0x809 (wired_track_actions.cpp); -50 for the other codes routed there.
VYStatus performTrackAction(const WiredFamilyCall& call);

// A colour cursor rebuilt from its stored form (our own record; the stored one is big-endian).
struct VYColorCursor {
    SInt16 type;
    UInt8 oneBit[32];       // the 1-bit image, 16 rows of 16 bits as stored
    UInt8 mask[32];
    Point hotSpot;
    SInt32 seed;            // a fresh colour-table seed stands in the cursor ID
    SInt16 rowBytes;        // of the pixel map
    Rect bounds;
    SInt16 pixelType;       // 16: direct pixels, with no colour table
    SInt16 pixelSize;
    Handle pixels;          // the pixel data
    Handle colourTable;     // the colour table as stored, its seed replaced; none for direct pixels
};
// Rebuilds the colour cursor from size bytes of stored 'crsr' data: the 96-byte cursor record, its
// 50-byte pixel map, its colour table (the stored count x 8 + 16 bytes) and the pixels up to the
// table, each checked against the data's size; -50 for a part outside it.
VYStatus unflattenColorCursor(const UInt8* data, Size size, VYColorCursor** out);
void disposeColorCursor(VYColorCursor* cursor);
// Controller action 75: {16-bit cursor ID, cursor data handle out}, the data of the controller's
// own 'crsr' resource of that ID (the caller's), or none.
UInt32 RouteCursorByID(StdPlayerInstance* r, SInt16 action, void* param, bool* handled);

// System actions 0x1800-0x1814 (wired_system_actions.cpp); 0 for the codes of none.
VYStatus performSystemAction(const WiredFamilyCall& call);

// The movie's name from its first 'plug' item beginning "moviename=" (compared without regard to
// case), as a length byte and at most 255 bytes in the handle; empty without one; -108 for a movie
// without user data.
VYStatus getMovieNameFromUserData(Movie movie, Handle name);
// The number after "movieid=" in the same way; 0 without one.
VYStatus getMovieIDFromUserData(Movie movie, SInt32* id);
// The track's 'name' user data (at most 255 bytes) as a length-prefixed name; -2008 for a track
// without media, -108 without user data.
VYStatus getTrackName(Track track, Str255 name);

// Installs the families' routines in the engine and the controller actions they answer (71, 90,
// 91) in the dispatcher's routes.
void WiredInstallActions();
