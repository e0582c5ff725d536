#include "host/files/installer_host.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "host/core/status.h"

namespace {
std::mutex gLock;
std::string gLog;
std::set<SInt16> gVerified;
std::map<std::string, VYInstallerRoutine> gRoutines;
}  // namespace

void UpdateLogFilePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line;
    if (n > 0) {
        line.resize(static_cast<size_t>(n) + 1);
        vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<size_t>(n));
    }
    va_end(again);
    std::lock_guard<std::mutex> hold(gLock);
    gLog += line;
}

std::string VYInstallerTakeLog() {
    std::lock_guard<std::mutex> hold(gLock);
    std::string out;
    out.swap(gLog);
    return out;
}

void VYInstallerSetArchiveVerified(SInt16 archive, bool verified) {
    std::lock_guard<std::mutex> hold(gLock);
    if (verified)
        gVerified.insert(archive);
    else
        gVerified.erase(archive);
}

bool VYInstallerArchiveVerified(SInt16 archive) {
    std::lock_guard<std::mutex> hold(gLock);
    return archive != 0 && gVerified.count(archive) != 0;
}

VYStatus VYRegisterInstallerRoutine(const char* name, VYInstallerRoutine procedure) {
    if (!name || !*name) return kErrParam;
    std::lock_guard<std::mutex> hold(gLock);
    if (procedure)
        gRoutines[name] = procedure;
    else
        gRoutines.erase(name);
    return kErrNone;
}

VYInstallerRoutine VYFindInstallerRoutine(const std::string& name) {
    std::lock_guard<std::mutex> hold(gLock);
    const auto found = gRoutines.find(name);
    return found == gRoutines.end() ? nullptr : found->second;
}
