/*
 * Makes aliases and URL references for a path, opens a data handler on them, and drives its
 * pending work. TaskUntil polls from the calling thread, giving the handler time through DataHTask
 * until `done` is set, perhaps by a completion routine.
 */
#include "tests/support/file_dh_fixture.h"

#include <chrono>
#include <thread>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"

AliasHandle TestAliasFor(const std::string& path) {
    AliasHandle alias = nullptr;
    const VYStatus err =
        NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.data(), nullptr, nullptr, &alias);
    // A missing file still yields a usable alias, so that status counts as success.
    return (err == kErrNone || err == kErrFileNotFound) ? alias : nullptr;
}

Handle TestFileURLFor(const std::string& path) {
    const std::string url = "file://" + path;
    Handle h = nullptr;
    PtrToHand(url.c_str(), &h, static_cast<Size>(url.size() + 1));
    return h;
}

DataHandler OpenTestDataHandler(OSType subType, Handle dataRef) {
    if (VistrelInitialize() != kErrNone) return nullptr;
    DataHandler dh = nullptr;
    if (OpenADefaultComponent(FourCC("dhlr"), subType, &dh) != kErrNone) return nullptr;
    if (dataRef && DataHSetDataRef(dh, dataRef) != kErrNone) {
        // The caller gets only null here, so the instance has to be closed before returning.
        CloseComponent(dh);
        return nullptr;
    }
    return dh;
}

bool TaskUntil(DataHandler dh, const volatile bool* done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!*done) {
        if (std::chrono::steady_clock::now() > end) return false;
        DataHTask(dh);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
