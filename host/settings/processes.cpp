/*
 * Answers process queries from a list in memory rather than from the operating system. Internally
 * a process is an index, 0 for this one and 1 + i for entry i of gOthers, and IndexOfLocked and
 * NumberOf convert between that and the serial number. gLock guards the list and the front
 * process, and IndexOfLocked needs it held by the caller.
 */
#include "host/settings/processes.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "host/core/fourcc.h"

namespace {

std::mutex gLock;
std::vector<VYProcessEntry> gOthers;
ProcessSerialNumber gFront = kVYHostProcess;

constexpr UInt32 kFirstOther = 3;

// The index of a running process (0: this one, 1 + i: other i), or -1.
long IndexOfLocked(const ProcessSerialNumber& psn) {
    if (psn == kVYHostProcess) return 0;
    if (psn.highLongOfPSN != 0 || psn.lowLongOfPSN < kFirstOther) return -1;
    // The subtraction can't wrap, as numbers below kFirstOther were turned away above. With two
    // others listed, {0, 4} gives i = 1 and so index 2.
    const size_t i = psn.lowLongOfPSN - kFirstOther;
    return i < gOthers.size() ? static_cast<long>(i + 1) : -1;
}

ProcessSerialNumber NumberOf(size_t index) {
    return index == 0 ? kVYHostProcess : ProcessSerialNumber{0, static_cast<UInt32>(kFirstOther + index - 1)};
}

OSType ThisSignature() {
    const std::optional<std::string> text = VYGetUserDefault(kVYProcessSignatureKey);
    // A text that is not exactly four characters long counts as no signature.
    if (!text || text->size() != 4) return FourCC("????");
    return static_cast<OSType>(static_cast<uint8_t>((*text)[0])) << 24 |
           static_cast<OSType>(static_cast<uint8_t>((*text)[1])) << 16 |
           static_cast<OSType>(static_cast<uint8_t>((*text)[2])) << 8 | static_cast<uint8_t>((*text)[3]);
}

}  // namespace

VYStatus GetNextProcess(ProcessSerialNumber* psn) {
    if (!psn) return kErrParam;
    std::lock_guard<std::mutex> hold(gLock);
    if (psn->highLongOfPSN == 0 && psn->lowLongOfPSN == kNoProcess) {
        *psn = kVYHostProcess;
        return kErrNone;
    }
    const long at = IndexOfLocked(*psn);
    // The last index equals gOthers.size(), so reaching it ends the walk with kErrParam and leaves
    // *psn as it was.
    if (at < 0 || static_cast<size_t>(at) >= gOthers.size()) return kErrParam;
    *psn = NumberOf(static_cast<size_t>(at) + 1);
    return kErrNone;
}

VYStatus GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info) {
    if (!psn || !info || info->processInfoLength != sizeof(ProcessInfoRec)) return kErrParam;
    std::string name;
    OSType signature = 0;
    {
        std::lock_guard<std::mutex> hold(gLock);
        const long at = IndexOfLocked(*psn);
        if (at < 0) return kErrParam;
        if (at > 0) {
            // Copied while the lock is held, since VYSetOtherProcesses may replace the list right
            // after.
            name = gOthers[static_cast<size_t>(at) - 1].name;
            signature = gOthers[static_cast<size_t>(at) - 1].signature;
        }
    }
    if (*psn == kVYHostProcess) {
        ConstStringPtr own = LMGetCurApName();
        name.assign(reinterpret_cast<const char*>(own + 1), own[0]);
        signature = ThisSignature();
    }
    if (info->processName) {
        // With the length byte in front, up to 32 bytes are written to processName.
        const size_t n = std::min<size_t>(name.size(), 31);
        info->processName[0] = static_cast<UInt8>(n);
        std::memcpy(info->processName + 1, name.data(), n);
    }
    info->processNumber = *psn;
    info->processType = kVYProcessTypeApplication;
    info->processSignature = signature;
    info->processMode = 0;
    return kErrNone;
}

VYStatus GetFrontProcess(ProcessSerialNumber* psn) {
    if (!psn) return kErrParam;
    std::lock_guard<std::mutex> hold(gLock);
    *psn = gFront;
    return kErrNone;
}

VYStatus SameProcess(const ProcessSerialNumber* a, const ProcessSerialNumber* b, Boolean* result) {
    if (!a || !b || !result) return kErrParam;
    *result = *a == *b;
    return kErrNone;
}

void VYSetOtherProcesses(const std::vector<VYProcessEntry>& processes) {
    std::lock_guard<std::mutex> hold(gLock);
    gOthers = processes;
    // The front process is kept by number, not by name, so a new list that is long enough leaves
    // the same position in front.
    if (IndexOfLocked(gFront) < 0) gFront = kVYHostProcess;
}

VYStatus VYSetFrontProcess(const ProcessSerialNumber& psn) {
    std::lock_guard<std::mutex> hold(gLock);
    if (IndexOfLocked(psn) < 0) return kErrParam;
    gFront = psn;
    return kErrNone;
}
