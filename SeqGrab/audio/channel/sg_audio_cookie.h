// The magic cookie the audio channel keeps for its output format. A client may hand it the contents
// of a sound description's decompression atoms (a list of atoms: 32-bit size, four-char type) rather
// than the cookie itself; the walk below finds the 'esds' atom in such a list and keeps only its
// contents after the atom's 12-byte header (size, type, version and flags).
#pragma once

#include <cstdint>

struct SGAudioCookieSpan {
    uint32_t offset;  // where the cookie starts in the given bytes
    uint32_t size;    // its length
};

// The part of `bytes` (`size` of them) to store as the cookie: the 'esds' contents when the bytes
// are an atom list holding one, else all of them unchanged. The walk stops at a 'frma' atom (unless it
// is 12 bytes naming 'mp4a'), at an atom of zero size or type, and 12 bytes before the end. An atom
// shorter than 8 bytes or longer than what remains leaves the bytes unchanged.
SGAudioCookieSpan SGAudioFindMagicCookie(const uint8_t* bytes, uint32_t size);
