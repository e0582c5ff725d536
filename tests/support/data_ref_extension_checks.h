// The extension atoms a 'url ' reference carries after its text's terminating zero, as every handler
// that takes such references answers them through DataHGetDataRefExtension.
#pragma once

#include <string>

#include "host/interfaces/datahandler_glue.h"

// A 'url ' reference: the URL, its terminating zero, then a 'mime' atom ("video/mp4" as a
// length-prefixed string), an 'fnam' atom and, when `cutLast` is set, the start of one more atom that
// claims more bytes than the reference holds.
Handle TestURLRefWithExtensions(const std::string& url, bool cutLast = false);
// Sets `url` on the handler with and without atoms, and checks what DataHGetDataRefExtension answers
// for each type (the payloads, -2164 for a type the reference lacks or for the cut-off atom, -50 without
// an out pointer), and that a reference set later without atoms answers none.
void ExpectURLDataRefExtensions(DataHandler dh, const std::string& url);
