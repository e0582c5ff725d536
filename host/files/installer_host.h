// What the installer host gives the install actions: its log, the verification result of each
// archive, and its registry of initialisation routines.
//
// The log collects every line written with UpdateLogFilePrintf, in order; the tool prints it and
// tests read it (VYInstallerTakeLog). Archives are not verified unless the installer host says so
// (VYInstallerSetArchiveVerified, by the archive's open file reference). An installed file's 'nini'
// records name a resource whose data is the name of a routine registered here; nothing is ever run
// from resource bytes.
#pragma once

#include <string>

#include "host/core/types.h"

// printf-style; lines keep their own '\n'.
void UpdateLogFilePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Everything logged since the last take, and the log emptied.
std::string VYInstallerTakeLog();

void VYInstallerSetArchiveVerified(SInt16 archive, bool verified);
bool VYInstallerArchiveVerified(SInt16 archive);

using VYInstallerRoutine = void (*)();
// Registering a name again replaces it; a null procedure removes it. kErrParam for an empty name.
VYStatus VYRegisterInstallerRoutine(const char* name, VYInstallerRoutine procedure);
VYInstallerRoutine VYFindInstallerRoutine(const std::string& name);
