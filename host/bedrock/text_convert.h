// Text between a host text encoding and UTF-8, in whole buffers, and hexadecimal digits stuffed into
// bytes: the forms the effect XML writer and reader trade in.
#pragma once

#include <string>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/core/types.h"

// length bytes of text in encoding, as UTF-8 (*utf8 is replaced). kErrParam for bytes that are not text
// of the encoding (then *utf8 is empty) or a negative length.
VYStatus VYXConvertBufferToUTF8(const void* text, SInt32 length, BKStringEncoding encoding,
                                std::string* utf8);
// length bytes of UTF-8 in the encoding; a character the encoding has no bytes for becomes '?'.
// kErrParam for bytes that are not UTF-8 (then *text is empty) or a negative length.
VYStatus VYXConvertUTF8ToBuffer(const char* utf8, SInt32 length, BKStringEncoding encoding,
                                std::vector<UInt8>* text);

// The length-prefixed text's hexadecimal digits, two a byte, into thing (which holds at least half as many
// bytes as there are digits): 0-9, A-F and a-f are their values, any other character counts as 0, and a
// last single digit is dropped.
void StuffHex(void* thing, ConstStringPtr digits);
