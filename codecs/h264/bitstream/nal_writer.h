// Framing of written NAL units (emulation prevention, then a start code or a big-endian
// length), and a debugging facility that writes the NAL units of a picture to a file as
// an Annex B byte stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>

namespace h264 {

// The framing forms of WriteNALU: a length of 1, 2 or 4 bytes (the unit's escaped size,
// modulo 256 or 65536 for the short ones); any other form writes the start code.
inline constexpr int kNALUFormLength1 = 3;
inline constexpr int kNALUFormLength2 = 4;
inline constexpr int kNALUFormLength4 = 5;

// The most bytes the framing writers produce for an RBSP of length bytes.
inline constexpr size_t MaxFramedNALUSize(size_t length) {
    return 4 + length + (length > 1 ? (length - 1) / 2 : 0);
}

// rbsp holds the NAL header byte and the payload (length bytes in all). Returns the bytes
// written to dst, prefix included; dst must hold MaxFramedNALUSize(length).
unsigned WriteNALU(unsigned char* dst, unsigned char* rbsp, unsigned length, int form);
// The start code 00 00 00 01, the header byte and the escaped payload.
unsigned BuildNALUnit(unsigned char* rbsp, unsigned length, unsigned char* dst);

// Dump files: kind 0 "/tmp/JVTDeco_DATE.26l", 1 "/tmp/JVTComp_DATE.26l", 2
// "/tmp/JVTDump.26l", DATE the local date and time as the date command prints it in the
// C locale, blanks and colons made underscores. Does nothing when *file is set; *file is
// null when the file cannot be opened. The file is created with mode 0600, and an
// existing path is used only when it is a regular file of this process's user with no
// other links (never through a symbolic link), then emptied.
void OpenNALUDumpFile(int kind, FILE** file);
// Appends the units as start code, header byte and escaped payload, and flushes.
void DumpNALUData(unsigned char** nalUnits, unsigned* sizes, int count, FILE* file);

// "Sat Dec 19 14:01:14 UTC 2026" for a time, in local time. False when it does not fit.
bool NALUDumpDateText(std::time_t when, char* out, size_t size);
// The path of a dump kind for a date text; false for an unknown kind or no room.
bool NALUDumpFilePath(int kind, const char* dateText, char* out, size_t size);

}  // namespace h264
