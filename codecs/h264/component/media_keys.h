// Run-time switches and option strings of the H.264 code, read from and written to the host's access-key
// store ("media keys"): for a counted key name the store answers a container of 'acky' atoms numbered from
// 1, each one registered value (a byte string; at most 254 bytes are read). Reading visits indexes 1 to 99
// and the last value that reads wins. Beside them, a small writer that creates a file through a data
// handler and appends bytes to it (debugging dumps).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/types.h"

namespace h264 {

inline constexpr int32_t kMediaKeyMaxWords = 63;
inline constexpr int32_t kMediaKeyWordBytes = 64;

// 1 when the key has a value equal to value (both counted strings); 0 otherwise and on any error.
int32_t CheckMediaKeyState(ConstStringPtr key, ConstStringPtr value);
// result receives at most capacity - 1 bytes as a counted string; -1 when the key has no value.
VYStatus GetMediaKeyString(ConstStringPtr key, int32_t capacity, StringPtr result);
VYStatus GetMediaKeyValue_H264(ConstStringPtr key, int32_t* number);
VYStatus GetMediaKeyValueDouble(ConstStringPtr key, double* number);
// *result: a new zero-filled 255-byte block (the caller releases it with jvtDisposePTR), or null.
VYStatus GetMediaKeyValueCstring(ConstStringPtr key, char** result);
// words: kMediaKeyWordBytes-byte buffers, at least kMediaKeyMaxWords of them.
VYStatus GetMediaKeyArry(ConstStringPtr key, int32_t* count, char* const* words);
// Spaces separate words; a word of more than 63 characters goes on as the next word; at most 63 words.
VYStatus GetArgArryFromCString(const char* text, int32_t length, int32_t* count, char* const* words);
VYStatus SetMediaKeyString(ConstStringPtr key, ConstStringPtr value);
VYStatus SetMediaKeyBinary(ConstStringPtr key, const void* bytes, int32_t length);
VYStatus SetMediaKeyValue(ConstStringPtr key, int32_t number);
// Unregisters every value of the key; -1 when it has none.
VYStatus ClearMediaKeys(ConstStringPtr key);

struct DumpFileWriter {
    ComponentInstance handler;
    uint32_t offsetHigh, offsetLow;
};
// Opens a data handler that can write the reference, creates the file (creator 'bbrn', replacing one),
// sets its type and opens it for writing. The first error is returned.
VYStatus InitFileHandler(Handle dataRef, OSType dataRefType, OSType fileType, DumpFileWriter* writer);
// Writes at the writer's offset and advances it; an error leaves the offset where it was.
VYStatus FileHandlerWrite(const void* bytes, int32_t length, DumpFileWriter* writer);
VYStatus CloseFileHandler(DumpFileWriter* writer);

}  // namespace h264
