// Character-aware string operations for systems whose text encoding is double-byte (a lead byte
// and the byte after it make one character). The system's answer is asked of the host's script
// manager once and remembered with its lead-byte table; on other systems these act on bytes.
#pragma once

namespace flash {

// 1 when the system script is double-byte, else 0.
int PlayerIsMultiByte();
// 1 when the system is double-byte and b is one of its lead bytes.
int PlayerIsLeadByte(unsigned char b);
// With multiByte on a double-byte system the number of characters (a lead byte just before the
// terminator counting as one), else strlen.
int PlayerStringLength(const char* s, int multiByte);
// The position after n characters (never past the terminator).
const char* PlayerStringIndex(const char* s, int n);
// A new engine string of count characters from character index: a negative index is 0, one past
// the end the end; a negative count or one beyond what remains takes what remains. Null only
// when memory is short (or s is null).
char* PlayerStringExtract(const char* s, int index, int count, int multiByte);
// On a double-byte system compares character codes (lead x 256 + trail for a two-byte character,
// the byte itself for a single one) and returns the difference of the first that differ (a text
// that ends first is below); strcmp elsewhere.
int PlayerStringCompare(const char* a, const char* b);

// For tests and the tool: forgets the remembered answer, so the next use asks the host again.
void ResetPlayerDoubleByteState();

}  // namespace flash
