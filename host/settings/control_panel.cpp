/*
 * Counts the requests to open the panel and keeps the latest data pointer, both under one lock so
 * that a reader gets a matching pair.
 */
#include "host/settings/control_panel.h"

#include <mutex>

namespace {
std::mutex gLock;
long gRequests = 0;
void* gLastData = nullptr;
}  // namespace

VYStatus VYOpenControlPanel(void* data) {
    std::lock_guard<std::mutex> hold(gLock);
    ++gRequests;
    gLastData = data;
    return kErrNone;
}

long VYControlPanelRequests(void** lastData) {
    std::lock_guard<std::mutex> hold(gLock);
    if (lastData) *lastData = gLastData;
    return gRequests;
}

void VYResetControlPanelRequests() {
    std::lock_guard<std::mutex> hold(gLock);
    gRequests = 0;
    gLastData = nullptr;
}
