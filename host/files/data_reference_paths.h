// Data references to files by folder and name: the target's name, a reference to its folder, and a
// reference to a named file in a folder. Alias references ('alis') only; names are UTF-8.
#pragma once

#include <string>

#include "host/core/types.h"

// The file name of the reference's target, without its folder. kErrParam for another type or a
// reference that names no file.
VYStatus VYGetDataReferenceTargetName(Handle dataRef, OSType dataRefType, std::string* name);
// A new reference (the caller disposes it) to the folder that holds the reference's target.
VYStatus VYGetDataReferenceDirectoryDataReference(Handle dataRef, OSType dataRefType, UInt32 flags,
                                                  Handle* directoryRef, OSType* directoryRefType);
// A new reference (the caller disposes it) to the file `name` in the folder. A name that is empty,
// "." or "..", or holds '/' or a zero byte, would leave the folder: kErrParam.
VYStatus VYNewDataReferenceWithDirectory(Handle directoryRef, OSType directoryRefType, const std::string& name,
                                         UInt32 flags, Handle* dataRef, OSType* dataRefType);
