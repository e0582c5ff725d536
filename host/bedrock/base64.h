// Base64 text of bytes (the standard alphabet, '=' padding), for property lists and data URLs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/core/types.h"

// Appends the Base64 text of size bytes to text, padded with '=' to whole groups of four.
void VYBase64Append(std::string& text, const UInt8* bytes, size_t size);

// Appends the bytes of Base64 text to out, skipping every character of skipped (the caller's
// white space) wherever it stands. '=' ends the data: only more '=' and skipped characters may
// follow. Answers false for any other character (out then holds what came before it).
bool VYBase64Decode(std::string_view text, std::string_view skipped, std::string* out);
