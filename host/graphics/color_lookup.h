// Colour lookups of the current device: inverse tables, colour to pixel value and back, the host's
// pseudo-random numbers, the device list, and remap tables (the colour lookups codecs draw through).
#pragma once

#include "host/core/types.h"
#include "host/graphics/graphics.h"

// --- Inverse tables -----------------------------------------------------------------------------------

// An inverse table: for every colour cell of res bits per channel (red high), the index of the nearest
// colour of the table it was made from. Our own record, native, in a handle.
struct ITab {
    int32_t iTabSeed;  // seed of the colour table it was made from
    int16_t iTabRes;   // 3, 4 or 5
    uint8_t iTTable[1];
};
using ITabPtr = ITab*;
using ITabHandle = ITab**;

// Makes iTable (resized to fit) the inverse table of cTable at res bits per channel. A null cTable takes
// the current device's colour table, a null iTable the current device's own inverse table (made when it
// has none); res 0 takes the device's preference. PWError: kErrParam for a resolution outside 3..5, a
// device or table without colours or a direct device; kErrMemFull when the table cannot grow.
void MakeITable(CTabHandle cTable, ITabHandle iTable, int16_t res);

// The pixel value of a colour on the current device: 0x00RRGGBB (top bytes of the components) for 32 bits,
// big-endian 5-5-5 for 16 bits (the top five bits of each component), else the index of the nearest colour
// of the device's table, found through its inverse table (made at its preferred resolution when missing).
int32_t Color2Index(const RGBColor* color);
// The colour of a pixel value of the current device (an index outside its table reads as black).
void Index2Color(int32_t index, RGBColor* color);

// --- Pseudo-random numbers ----------------------------------------------------------------------------

// The host's generator: seed := seed * 16807 mod (2^31 - 1), answering the low 16 bits as a signed value
// (0x8000 answers 0), so every value lies in -32767..32767. One seed for the process, 1 at start; any
// thread may draw.
int16_t Random();
void LMSetRandSeed(int32_t seed);
// The seed of the generator wired movies draw from (Random's).
void SetPWGlobalsRandomSeed(int32_t seed);
int32_t LMGetRandSeed();

// --- Devices ------------------------------------------------------------------------------------------

// The first display device (the main device); its gdNextGD links to the next (none here).
GDHandle LMGetDeviceList();
// The device list walked: its first device (the main screen) and the one after a device (null after
// the last). Screens carry kScreenDeviceActive in gdFlags, the main one kMainScreenDevice too.
GDHandle GetDeviceList();
GDHandle GetNextDevice(GDHandle device);
// The calling thread's current device (GetGDevice).
GDHandle LMGetTheGDevice();

// Device attributes: the bit numbers of gdFlags.
inline constexpr int16_t kVYDeviceAttrMainScreen = 11;
inline constexpr int16_t kVYDeviceAttrNoDriver = 13;      // pixels of this layer's own, no display behind them
inline constexpr int16_t kVYDeviceAttrScreenDevice = 14;  // a display
inline constexpr int16_t kVYDeviceAttrActive = 15;        // drawing on the screen reaches it
// Device attributes are bits of gdFlags; other numbers than 0-31 and a
// null device are ignored (and test false). Painting on a screen (PaintRect, EraseRect into a port over a
// device of the list) reaches that screen while it is active, and in global coordinates every other
// device of the list that is active and has no driver (13), such as a world's device appended to the
// list: what is painted on the screen is also painted into those pixels.
void SetDeviceAttribute(GDHandle device, int16_t attribute, Boolean value);
Boolean TestDeviceAttribute(GDHandle device, int16_t attribute);

// A colour search procedure of a device: it may change the colour asked for (then false: the device's
// own match goes on with that colour) or answer the pixel value itself (true, in *position). AddSearch
// adds one to the current device (up to 4; the last added is asked first), DelSearch takes it away.
// Colour matching on that device (Color2Index, painting into its pixels) asks them. Whoever changes a
// device's procedures renews its colour table's seed (GetCTSeed) so that held matches are dropped.
using ColorSearchProcPtr = Boolean (*)(RGBColor* rgb, int32_t* position);
void AddSearch(ColorSearchProcPtr proc);
void DelSearch(ColorSearchProcPtr proc);
// Asks device's search procedures for color: true with the pixel value in *position, else false with
// color as they left it. VYForgetDeviceSearch drops a disposed device's procedures.
bool VYDeviceSearch(GDHandle device, RGBColor* color, int32_t* position);
void VYForgetDeviceSearch(GDHandle device);

// --- Remap tables -------------------------------------------------------------------------------------

// A remap table lives in a handle: a 12-byte header of the host's own, then the entries codecs read.
//  - From a source colour table (8-bit sources): 256 entries of 4 bytes, entry k for source index k,
//    for the destination: on a 32-bit device the pixel A, R, G, B (A = 0xFF); on a 16-bit device the
//    big-endian 5-5-5 pixel twice; on an indexed device (or for a destination colour table) four
//    destination indices for the positions of a 2 x 2 dither (top-left, top-right, bottom-left,
//    bottom-right). Indices past the source table's end are 0.
//  - Without a source table (direct-colour sources): 16384 entries of 4 bytes keyed
//    (R >> 3) << 9 | (G >> 3) << 4 | (B >> 4) of the 8-bit channels, each holding the destination form
//    above for the centre colour of that cell.
//  - With flag kRemapTableNoise: 4096 bytes of dither noise, signed values in -24..24.
using RemapTableHandle = Handle;

inline constexpr size_t kRemapTableHeaderSize = 12;
inline constexpr int32_t kRemapTableNoise = 0x4000;

// Makes *table (when null) or brings it up to date for srcTable and the destination: dstTable when given
// (taken as an 8-bit indexed destination), else the current device. status (may be null) receives -1
// when 8-bit output needs remapping (an indexed destination whose colours are not the source's own), else
// 0. kErrParam for a null table address, kErrMemFull when memory runs out (a new table is then not made
// and an old one is left as it was).
VYStatus UpdateRemapTable(CTabHandle srcTable, CTabHandle dstTable, RemapTableHandle* table, int32_t flags,
                       VYStatus* status);
// Brings *table up to date for srcTable's colours drawn into dst, as an indexed codec draws: at 8 bits
// against dst's own colour table (the standard one when it has none); at 16 and 32 bits against a device
// of dst's depth, made in *device on first use (the caller disposes it) and current for the call.
// status as above.
VYStatus UpdateRemapTableForDestination(CTabHandle srcTable, const PixMap& dst, GDHandle* device,
                                     RemapTableHandle* table, VYStatus* status);
// Locks (lock true) or unlocks the table's handle, so that its data stays where a drawer holds it.
VYStatus LockRemapTable(RemapTableHandle table, Boolean lock);
void DisposeRemapTable(RemapTableHandle table);  // null passes
