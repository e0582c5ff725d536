// The natives of the built-in Date class (103), of Math with isNaN and isFinite (200), of the
// Color class (700), of the Sound class (500), of Key (800), of Selection (600) and of MovieClip
// (900), each selecting its method by the native data.
#pragma once

#include "flash/script/script_natives.h"

namespace flash {

// Data 0-20 the methods on local time, 128-143 their UTC forms, 147 toString and 148 setYear on
// UTC time, 256 the constructor's time value, 257 Date.UTC; other data only clip and store.
void DateProc(NativeInfo& info);
// Data 0-17 abs, min, max, sin, cos, atan2, tan, exp, log, sqrt, round, random, floor, ceil,
// atan, asin, acos, pow; 18 isNaN, 19 isFinite; other data NaN.
void MathDispatchProc(NativeInfo& info);
// Data 0-3 setRGB, setTransform, getRGB, getTransform on the colour transform of the clip
// this.target names; nothing without one.
void ColorDispatchProc(NativeInfo& info);
// Data 0-8 getPan, getTransform, getVolume, setPan, setTransform, setVolume, stop, attachSound,
// start, on the clip this.target names, or on the player as a whole without a target.
void SoundDispatchProc(NativeInfo& info);

// Data 0-7 attachMovie, swapDepths, localToGlobal, globalToLocal, hitTest, getBounds,
// getBytesTotal, getBytesLoaded, on the clip this names.
void MovieDispatchProc(NativeInfo& info);

// Data 0-3 getAscii and getCode of the last key event, isDown and isToggled of the host's key
// table.
void KeyDispatchProc(NativeInfo& info);
// Data 0-5 getBeginIndex, getEndIndex, getCaretIndex (-1 without a focused field), getFocus,
// setFocus and setSelection.
void SelectionProc(NativeInfo& info);

// Clip and store: NaN for a NaN, infinite or beyond 8.64e15 value, else truncated toward zero
// (-0 as +0).
double DateTimeClip(double t);

}  // namespace flash
