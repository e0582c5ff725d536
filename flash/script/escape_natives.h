// The global functions escape, unescape, parseInt, parseFloat and trace and the XML printer's
// text escaping (one native procedure, major 100), and the decoding of URL-encoded texts.
#pragma once

#include "flash/core/url_builder.h"
#include "flash/script/script_natives.h"

namespace flash {

// Native data of EscapeProc.
enum : uint32_t {
    kVYEscape = 0,
    kVYUnescape = 1,
    kVYParseInt = 2,
    kVYParseFloat = 3,
    kVYTrace = 4,
    kVYEscapeXML = 5,
};

void EscapeProc(NativeInfo& info);

// Decodes one character of an encoded text at p into out and answers the position after what it
// took: '+' a blank, '%' and two hexadecimal digits that byte; a '%' whose next character is no
// hexadecimal digit is dropped with that character, and with a good first digit and a bad
// second one all three are dropped. Nothing is read past the terminator.
const char* ExtractCharacter(const char* p, URLBuilder* out);

// Sets a string variable on thread's object for each '&'-separated pair of the encoded query:
// the name decoded up to '=', '&' or the end, the value up to '&' or the end (empty without '=');
// pairs with an empty name are skipped.
void DecodeQueryString(ScriptThread* thread, const char* query);

// DecodeQueryString of the query after the first '?' of url (nothing without one).
void ExtractVariables(ScriptThread* thread, const char* url);

// Appends to out the variables of the chain from first, in order, as name=value pairs joined by
// '&' (both URL-encoded with blanks as '+'): those with a name and a string value whose name does
// not begin with '$' and that are not hidden.
void EncodeVariables(URLBuilder& out, SPlayer* player, ScriptVariable* first);

// The parseInt of text with the given radix (0: taken from the text).
double ParseIntText(const char* text, int radix, bool radixGiven);

}  // namespace flash
