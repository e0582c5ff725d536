// The running processes as the host knows them: this process (kVYHostProcess, whose signature and
// name come from the user defaults "process.signature" and "process.name"), then the other processes
// a test or an embedding application lists, in that order. This process is the front one unless one
// is made front with VYSetFrontProcess. Safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/settings/settings.h"

inline constexpr UInt32 kNoProcess = 0;  // the low word that starts a walk of GetNextProcess
inline constexpr char kVYProcessSignatureKey[] = "process.signature";

// The type of every process this host lists: an application.
inline constexpr OSType kVYProcessTypeApplication = FourCC("VYap");

// What GetProcessInformation fills. processInfoLength must be sizeof(ProcessInfoRec) on the way in;
// processName, when not null, receives the name as a length-prefixed string of at most 31 characters.
struct ProcessInfoRec {
    UInt32 processInfoLength;
    StringPtr processName;
    ProcessSerialNumber processNumber;
    OSType processType;       // kVYProcessTypeApplication
    OSType processSignature;  // '????' when none is known
    UInt32 processMode;       // 0
};

// The process after *psn ({0, kNoProcess}: the first); kErrParam after the last or for an unknown one.
VYStatus GetNextProcess(ProcessSerialNumber* psn);
// kErrParam for a null argument, a wrong length or an unknown process.
VYStatus GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);
VYStatus GetFrontProcess(ProcessSerialNumber* psn);
VYStatus SameProcess(const ProcessSerialNumber* a, const ProcessSerialNumber* b, Boolean* result);

// The other processes, for tests and embedding applications: each listed one is numbered {0, 3},
// {0, 4} ... in order. An empty list leaves only this process. A front process no longer listed
// gives the front back to this process.
struct VYProcessEntry {
    std::string name;
    OSType signature;
};
void VYSetOtherProcesses(const std::vector<VYProcessEntry>& processes);
// kErrParam for a process that is not running.
VYStatus VYSetFrontProcess(const ProcessSerialNumber& psn);
