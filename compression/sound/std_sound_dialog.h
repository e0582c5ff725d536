// The sound compression dialog's items and the routines its tests drive one by one.
#pragma once

#include "compression/sound/std_sound_internal.h"
#include "host/dialogs/dialogs.h"

namespace stdsound {

inline constexpr SInt16 kSoundItemOK = 1;
inline constexpr SInt16 kSoundItemCancel = 2;
inline constexpr SInt16 kSoundItemRateText = 3;
inline constexpr SInt16 kSoundItem8Bit = 4;
inline constexpr SInt16 kSoundItem16Bit = 5;
inline constexpr SInt16 kSoundItemMono = 6;
inline constexpr SInt16 kSoundItemStereo = 7;
inline constexpr SInt16 kSoundItemRatePopup = 8;
inline constexpr SInt16 kSoundItemCompressorPopup = 13;
inline constexpr SInt16 kSoundItemOptions = 15;
// The pop-ups' menus.
inline constexpr SInt16 kSoundCompressorMenuID = -19166;
inline constexpr SInt16 kSoundRateMenuID = -19167;

// A rate text in kHz as unsigned 16.16 Hz: it ends at its first blank; '.' or ',' is the decimal
// separator; false for anything else, a second separator, more than 18 digits or a result past 32 bits.
bool ParseRateText(ConstStringPtr text, UnsignedFixed* rate);
void formatRate(StdSoundGlobals* g, UnsignedFixed rate, StringPtr text);
VYStatus openAndConfigureProposedCompressor(StdSoundGlobals* g);
VYStatus updateRatePopup(StdSoundGlobals* g, DialogRef dialog);
bool updateProposedInputRateIfOK(StdSoundGlobals* g, DialogRef dialog);
void updateSampleSizes(StdSoundGlobals* g, DialogRef dialog);
void updateStereoButton(StdSoundGlobals* g, DialogRef dialog);
void updateOptionsButton(StdSoundGlobals* g, DialogRef dialog);
// What an item hit does (steps 4 and 5 of the event procedure); *result becomes 'ok  ' or 'not!'.
void StdSound1ItemHit(StdSoundGlobals* g, DialogRef dialog, SInt16 item, OSType* result);
VYStatus StdSound1EventProc(DialogRef dialog, EventRecord* event, OSType* result, StdSoundGlobals* g);

}  // namespace stdsound
