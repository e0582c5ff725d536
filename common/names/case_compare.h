// Comparing byte strings without regard to the case of the ASCII letters.
#pragma once

// Compares two zero-terminated texts byte by byte with A to Z folded to a to z: the signed
// difference of the first differing folded bytes (negative, 0 or positive as the first text's
// byte is smaller, equal or larger), 0 when both end together.
int stricmp(const char* a, const char* b);
