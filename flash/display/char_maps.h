// The maps between the Windows and Orvane character sets for codes 0x80-0xFF, which movies and
// the host's text differ in: kWin2OrvaneTable[i] is the Orvane code of Windows code 0x80 + i,
// kOrvane2WinTable its inverse (both permutations of 0x80-0xFF, checked when the inverse is made).
#pragma once

#include <cstdint>

namespace flash {

extern const uint8_t kWin2OrvaneTable[128];
// The inverse of kWin2OrvaneTable; null when that table is not a permutation of 0x80-0xFF.
const uint8_t* Orvane2WinTable();

// toWindows non-zero: Orvane to Windows; else Windows to Orvane. Codes outside 0x80-0xFF are
// returned unchanged.
uint16_t MapSingleChar(uint16_t code, int toWindows);
// Every byte of a zero-terminated string, in place.
void MapCharsForString(char* s, int toWindows);

}  // namespace flash
