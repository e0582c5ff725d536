// Helpers for tests of the file data handlers: files of random bytes, aliases to
// them, and opened handler instances.
#pragma once

#include <string>
#include <vector>

#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"

// A minimal alias to the file at path (which need not exist); null on failure.
AliasHandle TestAliasFor(const std::string& path);
// A URL data reference ("file://" + path, NUL-terminated) in a new handle.
Handle TestFileURLFor(const std::string& path);
// Opens the bundle's 'dhlr' component for the subtype and sets its data reference
// (an alias handle, or URL text for 'url '); null on failure.
DataHandler OpenTestDataHandler(OSType subType, Handle dataRef);
// Waits (calling DataHTask) until done becomes true or the time runs out (a minute by default: the
// bound only ends a wait for what never comes, and a loaded machine may hold a thread for seconds).
bool TaskUntil(DataHandler dh, const volatile bool* done, int timeoutMs = 60000);
