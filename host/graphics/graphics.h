// Penwright 2-D graphics: offscreen graphics worlds over real pixel maps, the per-thread current port,
// regions, colour state and bit copies with transfer modes.
//
// Coordinates are those of host/core/geometry.h. A pixel map's bounds give its coordinate system: the pixel
// at (h, v) lies at baseAddr + (v - bounds.top) * rowBytes + (h - bounds.left) * bytes per pixel.
//
// Pixel layouts (all byte-addressed, independent of this machine's byte order):
//  - 32 (k32ARGBPixelFormat): A, R, G, B bytes in that order.
//  - 16 (k16BE555PixelFormat): big-endian 16-bit x1RRRRRGGGGGBBBBB, the top bit unused.
//  - 1, 2, 4, 8: indexed through the pixel map's colour table, the leftmost pixel in the high bits.
//  - 33, 34, 36, 40 (grey of depth 1, 2, 4, 8): indexed through a grey ramp, index 0 white.
//
// Every call sets PWError for the calling thread (0 on success). Worlds, ports and regions may be made
// and disposed on any thread; the current port is per thread.
#pragma once

#include "host/core/geometry.h"
#include "host/core/types.h"

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct ColorSpec {
    int16_t value;  // index
    RGBColor rgb;
};

// Colour table, kept in a handle (CTabHandle). Our own record: native byte order.
struct ColorTable {
    int32_t ctSeed;  // changes whenever the table's colours change
    uint16_t ctFlags;
    int16_t ctSize;  // number of entries minus one
    ColorSpec ctTable[1];
};
using CTabPtr = ColorTable*;
using CTabHandle = ColorTable**;

inline constexpr OSType k1MonochromePixelFormat = 0x01;
inline constexpr OSType k2IndexedPixelFormat = 0x02;
inline constexpr OSType k4IndexedPixelFormat = 0x04;
inline constexpr OSType k8IndexedPixelFormat = 0x08;
inline constexpr OSType k16BE555PixelFormat = 0x10;
inline constexpr OSType k32ARGBPixelFormat = 0x20;
inline constexpr OSType k1IndexedGrayPixelFormat = 0x21;
inline constexpr OSType k2IndexedGrayPixelFormat = 0x22;
inline constexpr OSType k4IndexedGrayPixelFormat = 0x24;
inline constexpr OSType k8IndexedGrayPixelFormat = 0x28;

struct PixMap {
    Ptr baseAddr;
    int32_t rowBytes;  // bytes from one row to the next (positive)
    Rect bounds;
    int16_t pmVersion;
    int16_t packType;
    int32_t packSize;
    Fixed hRes;  // 72 dpi by default
    Fixed vRes;
    int16_t pixelType;  // 0 indexed, 16 direct
    int16_t pixelSize;  // bits per pixel
    int16_t cmpCount;
    int16_t cmpSize;
    OSType pixelFormat;
    CTabHandle pmTable;         // owned by the pixel map; null for direct formats
    RefConType pmExt;           // host-private state of the pixel map
    Fixed gammaLevel;           // gamma of the pixels (16.16); 0 when not known
    Fixed requestedGammaLevel;  // gamma a drawer into the map is asked to produce; 0 when none
};
using PixMapPtr = PixMap*;
using PixMapHandle = PixMap**;

struct GDevice {
    int16_t gdRefNum;
    int16_t gdID;
    int16_t gdType;  // 0 indexed (colour look-up), 2 direct
    int32_t gdFlags;
    PixMapHandle gdPMap;
    Rect gdRect;
    Handle gdNextGD;
    RefConType gdRefCon;
    Handle gdITable;    // the inverse table (host/graphics/color_lookup.h), made on first use; owned
    int16_t gdResPref;  // resolution of the inverse table made for it: 3, 4 or 5 bits per channel
};
// gdFlags of the screens in the device list.
inline constexpr int32_t kScreenDeviceActive = 1 << 15;  // a screen in use
inline constexpr int32_t kMainScreenDevice = 1 << 11;    // the screen with the menu bar
using GDPtr = GDevice*;
using GDHandle = GDevice**;

// Regions live in handles in a stored form of our own, big-endian, so that they can be copied byte for byte
// (and travel in atoms): u32 total size, the bounding box as four i16 (top, left, bottom, right), then, for
// a region that is not a rectangle, its bands from top to bottom, each i16 top, i16 bottom, u16 span count
// and that many (left, right) pairs in increasing order. A 12-byte region is its bounding box (empty when
// the box is). Bands do not overlap, spans neither touch nor overlap, and equal neighbouring bands are
// merged, so that two equal regions have equal bytes. Every call checks the stored form before reading it; a
// damaged region is refused with kErrRegionOverflow.
using RgnHandle = Handle;

struct GrafPort;
using GrafPtr = GrafPort*;
using CGrafPtr = GrafPort*;
using GWorldPtr = GrafPort*;

// A port's bottleneck drawing procedures. This layer draws everything itself and never calls them; a port
// only carries the record its owner installed, so that code that swaps them can save and restore them.
struct CQDProcs;
using CQDProcsPtr = CQDProcs*;

// An 8 x 8 pattern, one byte a row, the leftmost pixel in the top bit: a set bit is drawn in the fore
// colour, a clear one in the back colour. Patterns are laid on the port's coordinates (pixel (h, v) takes
// bit h & 7 of row v & 7).
struct Pattern {
    uint8_t pat[8];
};
inline constexpr Pattern kVYBlackPattern = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

struct GrafPort {
    uint32_t magic;  // identifies a live port; cleared on disposal
    PixMapHandle portPixMap;
    Rect portRect;
    RgnHandle visRgn;
    RgnHandle clipRgn;
    RGBColor rgbFgColor;
    RGBColor rgbBkColor;
    RGBColor rgbOpColor;  // weights of the blend mode, the colour of the arithmetic modes
    int16_t pnMode;
    GDHandle device;      // the world's own device (offscreen worlds)
    uint32_t worldFlags;  // what NewGWorld was given
    bool ownsPixels;      // pixels allocated by the world (not over a caller's memory)
    bool ownsDevice;
    CQDProcsPtr grafProcs;  // none unless the owner installed some
    RgnHandle updateRgn;    // the part waiting to be drawn again (InvalRect); made on first use
    // The pen (host/graphics/drawing.h): its position, size and pattern; pnMode above is its mode.
    Point pnLoc{0, 0};
    Point pnSize{1, 1};
    Pattern pnPat = kVYBlackPattern;
    // The text settings (host/text/port_text.h): font family, face bits, transfer mode, size (0: the
    // default size).
    int16_t txFont = 0;
    uint8_t txFace = 0;
    int16_t txMode = 1;  // kSrcOrMode
    int16_t txSize = 0;
};

using GWorldFlags = uint32_t;
inline constexpr GWorldFlags kGWorldPixPurge = 1u << 0;
inline constexpr GWorldFlags kGWorldNoNewDevice = 1u << 1;
inline constexpr GWorldFlags kGWorldUseTempMem = 1u << 2;
inline constexpr GWorldFlags kGWorldKeepLocal = 1u << 3;
// UpdateGWorld: how the old pixels move into the new layout.
inline constexpr GWorldFlags kGWorldClipPix = 1u << 0;
inline constexpr GWorldFlags kGWorldStretchPix = 1u << 1;
// UpdateGWorld's answer bits.
inline constexpr GWorldFlags kGWorldReallocPix = 1u << 0;
inline constexpr GWorldFlags kGWorldNewDepth = 1u << 3;
inline constexpr GWorldFlags kGWorldClipPixResult = 1u << 4;  // the new layout was sized to the old
inline constexpr GWorldFlags kGWorldStretchPixResult = 1u << 5;

// Caps: a world made here holds no more pixels than kGWorldMaxPixels (its sides are bounded only by the
// coordinate plane, 65535 pixels from -32768); a buffer asked for by its size, from 0, has no side above
// kGWorldMaxSide. The pixel cap is the one ceiling of every allocation sized from pixels that a file or a
// caller claims (worlds, pixel buffers, image buffers, a codec's planes and rows), and bytes so sized stay
// within kGWorldMaxBytes (the ceiling's pixels at 16 bytes, the widest pixel drawn).
inline constexpr int32_t kGWorldMaxSide = 32767;
inline constexpr int64_t kGWorldMaxPixels = int64_t{1} << 26;
inline constexpr int64_t kGWorldMaxBytes = kGWorldMaxPixels * 16;
// True when a buffer of width x height pixels, asked for by its size, lies within the caps.
constexpr bool VYWorldHolds(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kGWorldMaxSide && height <= kGWorldMaxSide &&
           width * height <= kGWorldMaxPixels;
}

// Transfer modes. Modes 0 to 7 and 32 to 39 may carry kDitherCopyMode (64): dithering is then used when the
// destination holds fewer bits per channel than the colour being written.
enum : int16_t {
    kSrcCopyMode = 0,
    kSrcOrMode = 1,  // the source's bits ORed into the destination's (indexed maps of one depth)
    kNotSrcCopyMode = 4,
    kBlendMode = 32,        // dst + (src - dst) * opColor / 65535 per channel
    kAddPinMode = 33,       // src + dst, at most opColor
    kAddOverMode = 34,      // src + dst modulo 256 per channel
    kSubPinMode = 35,       // dst - src, at least opColor
    kTransparentMode = 36,  // source pixels equal to the back colour are not drawn
    kAddMaxMode = 37,       // per channel maximum
    kSubOverMode = 38,      // dst - src modulo 256
    kAdMinMode = 39,        // per channel minimum
    kDitherCopyMode = 64,
    kGraphicsModeStraightAlpha = 256,       // src over dst by the source alpha
    kGraphicsModePreWhiteAlpha = 257,       // source premultiplied against white
    kGraphicsModePreBlackAlpha = 258,       // source premultiplied against black
    kGraphicsModeStraightAlphaBlend = 260,  // straight alpha, further weighted by opColor
};

// --- Errors -------------------------------------------------------------------------------------------

VYStatus PWError();
void LMSetPWErr(VYStatus err);

// --- Colour tables ------------------------------------------------------------------------------------

// Table for a depth or grey code: 1, 2, 4, 8 (our standard palettes), 33, 34, 36, 40 (grey ramps, index 0
// white). Null for other ids. A standard table's seed is its id, so that a caller can tell the grey
// tables (34, 36, 40) and a held copy of a standard table from the seed alone. The caller disposes it with
// DisposeCTable.
CTabHandle GetCTable(int16_t ctID);
CTabHandle NewColorTable(const RGBColor* colors, int16_t count);
void DisposeCTable(CTabHandle table);
int32_t GetCTSeed();

// --- Pixel maps ---------------------------------------------------------------------------------------

// Bits per pixel of a pixel format this layer draws, 0 for any other.
int16_t PixelFormatDepth(OSType pixelFormat);
Ptr GetPixBaseAddr(PixMapHandle pm);
int32_t GetPixRowBytes(PixMapHandle pm);
Rect* GetPixBounds(PixMapHandle pm, Rect* bounds);
int16_t GetPixDepth(PixMapHandle pm);
// Pixels never move or go away here; the lock is kept so that callers can save and restore it.
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
Boolean PixelsLocked(PixMapHandle pm);
// Row bytes as a full 32-bit value, and the pixel map's gamma levels (16.16; 0 when not known). A null pixel
// map reads as 0 and is not written.
int32_t VYGetPixMapPtrRowBytes(const PixMap* pm);
void VYSetPixMapPtrRowBytes(PixMap* pm, int32_t rowBytes);
int32_t VYGetPixMapHandleRowBytes(PixMapHandle pm);
void VYSetPixMapHandleRowBytes(PixMapHandle pm, int32_t rowBytes);
Fixed VYGetPixMapPtrGammaLevel(const PixMap* pm);
void VYSetPixMapPtrGammaLevel(PixMap* pm, Fixed gamma);
Fixed VYGetPixMapHandleGammaLevel(PixMapHandle pm);
void VYSetPixMapHandleGammaLevel(PixMapHandle pm, Fixed gamma);
Fixed VYGetPixMapHandleRequestedGammaLevel(PixMapHandle pm);
void VYSetPixMapHandleRequestedGammaLevel(PixMapHandle pm, Fixed gamma);

// --- Graphics worlds and ports ------------------------------------------------------------------------

// depth 0 takes the depth of aGDevice (or the main device). The world's port rectangle and pixel bounds are
// boundsRect as given. Pixels start cleared to white. cTable (copied) applies to indexed depths.
VYStatus NewGWorld(GWorldPtr* offscreen, int16_t pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                GDHandle aGDevice, GWorldFlags flags);
VYStatus VYNewGWorld(GWorldPtr* offscreen, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                  GDHandle aGDevice, GWorldFlags flags);
// A world over the caller's memory, which must hold rowBytes x height bytes and outlive the world. The
// pixels are not cleared. Besides the formats this layer draws, any format the pixel-format registry knows
// (host/graphics/pixel_formats.h) is accepted: such a world is a container of pixels for the codecs, its
// row bytes need only be positive, and CopyBits refuses it. VYNewGWorld makes those worlds too, over new
// pixels cleared to 0.
VYStatus VYNewGWorldFromPtr(GWorldPtr* offscreen, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle aGDevice, GWorldFlags flags, Ptr buffer, int32_t rowBytes);
// A world for the pixels an image description (its stored big-endian form, at least 86 bytes) describes:
// bounds (0, 0, height, width), depth 1, 2, 4, 8, 16 or a grey code as given, 32-bit ARGB for 24, 32 and
// any other depth.
VYStatus NewImageGWorld(GWorldPtr* offscreen, Handle imageDescription, GWorldFlags flags);
// Re-lays the world out for a new depth (0 keeps it) and bounds; the old pixels are copied into the new
// ones (scaled with kGWorldStretchPix, else aligned at the top-left). Answers the result bits, or a
// negative status with the world unchanged.
int32_t UpdateGWorld(GWorldPtr* offscreen, int16_t pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                     GDHandle aGDevice, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreen);  // null passes; a world that is current stops being current

PixMapHandle GetGWorldPixMap(GWorldPtr world);
PixMapHandle GetPortPixMap(CGrafPtr port);
GDHandle GetGWorldDevice(GWorldPtr world);
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
void SetPortBounds(CGrafPtr port, const Rect* rect);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clip);  // copies into clip and returns it
void SetPortClipRegion(CGrafPtr port, RgnHandle clip);
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle vis);
void SetPortVisibleRegion(CGrafPtr port, RgnHandle vis);

// A port drawing into the main device; DisposePort frees it.
CGrafPtr CreateNewPort();
// True for the port of an offscreen world (made by NewGWorld and its kin), false for the screen's port,
// a port over the screen (CreateNewPort) and anything that is not a live port.
Boolean IsPortOffscreen(CGrafPtr port);
// The current port draws into pm from now on (the caller keeps pm and gives the port its own pixel map back
// before disposing it). PortChanged tells the layer that a port's fields were changed behind its back.
void SetPortPix(PixMapHandle pm);
void PortChanged(GrafPtr port);
CQDProcsPtr GetPortGrafProcs(CGrafPtr port);
void SetPortGrafProcs(CGrafPtr port, CQDProcsPtr procs);
// A copy of the screen's pixel map record (the main device's pixels), into screenBits; returns it.
PixMap* GetPWGlobalsScreenBits(PixMap* screenBits);
void DisposePort(CGrafPtr port);
// True while port is a live port or world of this layer.
Boolean IsValidPort(CGrafPtr port);

// The main device, made on first use and kept for the process. Each thread starts with its screen port
// current. Its size and depth come from the user defaults below (640 x 480, 32 bits when they are unset or
// out of range: a size of 1 to 16384, a depth of 1, 2, 4, 8, 16 or 32); when they change, the next call
// lays the device out anew (as VYSetMainDeviceLayout does).
inline constexpr char kVYMainDeviceWidthKey[] = "MainDeviceWidth";
inline constexpr char kVYMainDeviceHeightKey[] = "MainDeviceHeight";
inline constexpr char kVYMainDeviceDepthKey[] = "MainDeviceDepth";
GDHandle GetMainDevice();
// Lays the main device out anew (the screens of host/dialogs/windows.h): its pixels become bounds (global
// coordinates) in a format this layer draws, cleared to white; its port, pixel map handle and device handle
// stay, so ports over the screen follow. kErrParam for empty bounds or another format. Not for use while
// another thread draws on the screen.
VYStatus VYSetMainDeviceLayout(const Rect* bounds, OSType pixelFormat);
// Exchanges the pixels of two worlds (their pixel maps' contents, port rectangles and devices' bounds):
// each port stays where its owner holds it and draws into the other's pixels from now on.
VYStatus VYSwapGWorldPixels(GWorldPtr a, GWorldPtr b);
// A new device record, not attached to the device list, with an empty pixel map and an empty inverse table;
// mode -1 leaves the pixel map's depth unset. refNum is kept. Null (PWError kErrMemFull) without memory.
// DisposeGDevice disposes the device with whatever of its pixel map, colour table and inverse table it
// still holds (clear a field the caller keeps first). GDeviceChanged tells the layer a device's fields
// changed.
GDHandle NewGDevice(int16_t refNum, int32_t mode);
void DisposeGDevice(GDHandle device);
void GDeviceChanged(GDHandle device);
GDHandle GetGDevice();
void SetGDevice(GDHandle device);
void GetGWorld(CGrafPtr* port, GDHandle* device);
// Makes port current; for a world its own device becomes current and device is ignored.
void SetGWorld(CGrafPtr port, GDHandle device);
void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);

// --- Mapping between rectangles -----------------------------------------------------------------------

// Maps r from srcRect's coordinates to dstRect's: each edge keeps its place relative to the
// rectangles' sides (scaled by dstRect's side over srcRect's, truncated toward zero, then saturated
// to the 16-bit range). An axis whose source side is 0 (or r, srcRect or dstRect null) is left as
// it is.
void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect);

// --- Colour state of the current port -----------------------------------------------------------------

void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void OpColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void PenMode(int16_t mode);
RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* color);
RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* color);
RGBColor* GetPortOpColor(CGrafPtr port, RGBColor* color);
void ClipRect(const Rect* r);

// Fill r in the current port (within its clip) with the back colour or the fore colour.
void EraseRect(const Rect* r);
void PaintRect(const Rect* r);

// --- Regions ------------------------------------------------------------------------------------------

RgnHandle NewRgn();  // empty; null (and PWError kErrMemFull) when out of memory
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle src, RgnHandle dst);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectRgn(RgnHandle rgn, const Rect* r);
Boolean EmptyRgn(RgnHandle rgn);
// kErrNone when the handle holds a region in the stored form above, kErrRegionOverflow when not.
VYStatus VYCheckRgn(RgnHandle rgn);
Boolean EqualRgn(RgnHandle a, RgnHandle b);
Boolean IsRegionRectangular(RgnHandle rgn);  // one rectangle (an empty region is not)
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Boolean RectInRgn(const Rect* r, RgnHandle rgn);  // r meets rgn
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
// dst may be either operand.
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);  // a minus b
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
// Each rectangle of the region goes through the matrix. One that stays axis-aligned (translation,
// scaling, quarter turns) is transformed exactly. Otherwise it becomes the set of pixels whose centres lie
// in its transformed quadrilateral. A perspective matrix that sends part of the region behind the eye
// (w <= 0), or a region whose quadrilaterals would cover more than 4M rows in all, gives the bounding box
// of the transformed corners instead. Answers the status.
VYStatus TransformRgn(const MatrixRecord* matrix, RgnHandle rgn);
// The region of the pixels of a 1-bit (or any indexed) pixel map whose value is not 0.
VYStatus BitMapToRegion(RgnHandle rgn, PixMapHandle bits);
// The reverse over a frame: a 1-bit map of the frame's pixels, row v - frame.top at bits + that row times
// rowBytes, pixel h - frame.left in bit 7 - (h - frame.left) % 8 of its byte (most significant first), 1
// where the pixel lies in rgn. Every bit of the rows' rowBytes bytes is written. kErrParam for no bits,
// rowBytes too small for the frame's width, or an empty frame; the region's own error when it is damaged.
VYStatus VYRegionToBitMap(RgnHandle rgn, const Rect* frame, uint8_t* bits, int32_t rowBytes);

// --- Copying bits -------------------------------------------------------------------------------------

// Copies srcRect of src into dstRect of dst with the transfer mode, converting pixel formats and scaling
// (nearest pixel) when the rectangles differ in size. maskRgn (destination coordinates, may be null) limits
// the pixels written; when dst is the current port's pixel map the port's clip and visible regions limit
// them too. The port colours used by the modes are those of the current port. Nothing outside either pixel
// map is read or written: destination pixels whose source pixel falls outside src are left alone.
void CopyBits(PixMapHandle src, PixMapHandle dst, const Rect* srcRect, const Rect* dstRect, int16_t mode,
              RgnHandle maskRgn);
// CopyBits through a mask pixel map: maskRect of mask is laid over dstRect (nearest pixel, as the
// source is) and weights each source pixel by the mask's darkness: black draws the source fully,
// white leaves the destination, greys blend (a 1-bit mask is black where its bits are set).
// maskRgn, the current port's clip and visible regions limit the pixels written as in CopyBits.
void CopyDeepMask(PixMapHandle srcBits, PixMapHandle maskBits, PixMapHandle dstBits, const Rect* srcRect,
                  const Rect* maskRect, const Rect* dstRect, int16_t mode, RgnHandle maskRgn);
// Draws srcRect of src into the current port through matrix (null for identity), sampling the source
// pixel under each destination pixel's centre. matte (may be null) weights the source by its darkness: black
// draws the source fully, white leaves the destination; matteRect is the part of the matte laid over srcRect.
// flags are accepted for compatibility.
void StdPix(PixMapHandle src, const Rect* srcRect, const MatrixRecord* matrix, int16_t mode, RgnHandle mask,
            PixMapHandle matte, const Rect* matteRect, int16_t flags);
