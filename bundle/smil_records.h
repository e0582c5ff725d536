// What the bundle offers its tools for SMIL presentations: a file's parsed records written out.
#pragma once

#include <string>

#include "host/core/types.h"

struct VistrelSMILTests {
    SInt32 availableBitrate = 0x7FFFFFFF;  // bits per second
    std::string userLanguage = "en-us";
    std::string mimeTypes;  // supported types, separated by commas
};

// The records of the presentation at path (see smil/importer/smil_dump.h), as lines or JSON, the
// system tests evaluated against tests. On failure the status, with the XML parser's error text
// and line when the text did not parse.
VYStatus VistrelDumpSMILFile(const char* path, const VistrelSMILTests& tests, bool json, std::string* dump,
                             std::string* errorText, SInt32* errorLine);
