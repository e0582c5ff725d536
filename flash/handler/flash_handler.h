// The Flash media handler ('mhlr'/'flsh'): plays a track whose samples are SWF movies through one
// host player (flash/player/vy_player.h). It stands on the generic base media handler
// ('mhlr'/'gnrc'), is the base's target and passes on every selector it does not answer. The
// instance record is FlashMediaGlobals (flash/player/flash_media_globals.h), which the player's
// routines share.
#pragma once

#include <cstdint>

#include "flash/player/flash_media_globals.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/timebase/idle_manager.h"

inline constexpr OSType kFlashMediaSubType = FourCC("flsh");
inline constexpr UInt32 kFlashHandlerVersion = 0x0003000F;
inline constexpr SInt16 kFlashStringListID = -19169;
// Capabilities given to the base: bits 0, 1, 3, 6 and 7.
inline constexpr UInt32 kFlashHandlerCapabilities = 0xCB;
inline constexpr UInt8 kFlashSupportedSwfVersion = 5;
// A label asked of a handler that has no movie loaded.
inline constexpr VYStatus kFlashErrNoPlayer = -2006;
// The security property: the movie's ('moov'/'flsc') and the process's ('wplx'/'flsc').
inline constexpr OSType kFlashSecurityPropertyClass = FourCC("moov");
inline constexpr OSType kFlashSecurityPropertyID = FourCC("flsc");
// Security modes: 0 unset, 1 and 2 follow the movie property, 3 blocked, 4 plays.
inline constexpr SInt32 kFlashSecurityUnset = 0, kFlashSecurityFollowOnce = 1, kFlashSecurityFollow = 2,
                        kFlashSecurityBlocked = 3, kFlashSecurityPlays = 4;
// Load states: blocked or playing, and while the allow-list check is running.
inline constexpr SInt32 kFlashLoadStateSettled = 100000, kFlashLoadStateChecking = 1500;

extern const ComponentRegistration kFlashMediaHandlerRegistration;
VYStatus FlashComponentDispatch(ComponentParameters* params, void* storage);

namespace flash_handler {
using G = FlashMediaGlobals;

VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G*, ComponentInstance self);
VYStatus Version(G*);
VYStatus Target(G*, ComponentInstance target);

VYStatus Initialize(G*, const UInt8* record);
VYStatus SetActive(G*, Boolean active);
VYStatus SetRate(G*, Fixed rate);
VYStatus SetVolume(G*, SInt16 volume);
VYStatus SetSoundBalance(G*, SInt16 balance);
VYStatus HasCharacteristic(G*, OSType characteristic, Boolean* has);
VYStatus SetHints(G*, SInt32 hints);
VYStatus GetName(G*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus GetLoadState(G*, SInt32* state);
VYStatus GetIdleManager(G*, IdleManager* manager);
VYStatus SetIdleManager(G*, IdleManager manager);
VYStatus SetActionsCallback(G*, void* proc, void* refCon);
VYStatus SetDoMCActionCallback(G*, void* proc, void* refCon);

// The next frame boundary after (rate above 0) or at or before time - 1 (else); 0x80008002 while
// no step can be told, so that the base steps.
VYStatus GetNextStepTime(G*, SInt16 flags, TimeValue time, TimeValue* out, Fixed rate);

// The sample search of the time table: the start of the sample at or before a time.
inline constexpr SInt16 kFlashSampleSearchFlags = 0x4008;
inline constexpr int64_t kFlashMaxTimeTableBytes = 256 * 1024 * 1024;
VYStatus MakeMediaTimeTable(G*, Handle table, TimeValue start, TimeValue end, TimeValue increment,
                            SInt16 firstDataRef, SInt16 lastDataRef, SInt32* size);

VYStatus SetPan(G*, SInt16 h, SInt16 v);
VYStatus SetZoom(G*, SInt16 factor);
VYStatus SetZoomRect(G*, SInt32 left, SInt32 top, SInt32 right, SInt32 bottom);
VYStatus GetDisplayedFrameNumber(G*, SInt32* frame);
VYStatus FrameNumberToMovieTime(G*, SInt32 frame, TimeValue* movieTime);
VYStatus FrameLabelToMovieTime(G*, const char* label, TimeValue* movieTime);
VYStatus GetFlashVariable(G*, const char* path, const char* name, Handle* text);
VYStatus SetFlashVariable(G*, const char* path, const char* name, const char* value, Boolean updateFocus);
VYStatus GetSupportedSwfVersion(G*, UInt8* version);

// The mixer's left and right volumes from the stored volume and balance (no player: nothing).
void ApplySoundVolume(G*);

// ---- The idle and the drawing (flash_idle.cpp) ----

// Input flags: 0x08 must draw, 0x10 at end (the time from the movie time record), 0x20 preflight.
// Output flags: 0x01 drew, 0x04 would need to draw.
VYStatus Idle(G*, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
VYStatus SetDrawingPort(G*, CGrafPtr port, GDHandle device);
VYStatus SetDimensions(G*, Fixed width, Fixed height);
VYStatus SetMatrix(G*, const MatrixRecord* matrix);
// The region becomes the handler's.
VYStatus SetClip(G*, RgnHandle clip);
VYStatus SetGraphicsMode(G*, SInt32 mode, const RGBColor* color);
VYStatus InvalidateRegion(G*, RgnHandle region);

// Moves the main timeline to a frame (a negative one is 0): a frame other than the current or
// the next is reached by a seek to the one before it.
void VYGotoFrame(G*, int32_t frame);
// Whether the player composes with alpha (graphics mode 0x100, a simple matrix, a port of 8 bits
// or more not recording a picture) and whether the clip differs from the track rectangle.
void updateIsAlpha(G*);
// The blocked track: its rectangle erased in dark grey (0x1000) through the clip.
void flashPaintDefaultBackground(G*);
// (0, 0, width, height) through the track matrix, each side rounded to the nearest pixel.
Rect TrackDisplayRect(const G*);
// The player given the port, the track display rectangle and the matrix (buffers made again).
void SetDisplayRect(G*);
// The player and its display list freed.
void DeletePlayer(G*);
}  // namespace flash_handler
