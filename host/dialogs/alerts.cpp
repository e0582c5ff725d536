/*
 * Records a stop alert's message, then builds a dialog from an item list assembled at compile
 * time, runs it modally and turns the command that ended the loop into an item number. The record
 * is one process-wide list under a mutex.
 */
#include "host/dialogs/alerts.h"

#include <cstring>
#include <mutex>

#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/windows.h"
#include "host/memory/memory.h"

namespace {

std::mutex gAlertLock;
std::vector<std::string>& Recorded() {
    static std::vector<std::string> alerts;
    return alerts;
}

constexpr auto kStopAlertItems = [] {
    DialogResourceBytes<128> b;
    b.I16(3);
    b.Item(kDialogItemButton, 86, 246, 106, 314, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemStaticText, 12, 60, 76, 314, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 12, 12, 44, 44, 0, 0, 0, 0, "");
    return b;
}();

}  // namespace

SInt16 VYStopAlert(ConstStringPtr message) {
    const std::string text = message ? std::string(reinterpret_cast<const char*>(message + 1), message[0]) : std::string();
    {
        // The lock is released before the modal loop, so other threads can record or read while
        // the alert is up. Recording first also keeps the message when the dialog can't be made.
        std::lock_guard<std::mutex> hold(gAlertLock);
        Recorded().push_back(text);
    }
    Handle items = NewHandle(static_cast<Size>(kStopAlertItems.size));
    if (!items) return 0;
    std::memcpy(*items, kStopAlertItems.bytes.data(), kStopAlertItems.size);
    DialogRef alert = VYNewDialogFromItems(items);
    DisposeHandle(items);
    if (!alert) return 0;
    if (message) VYSetDialogItemText(alert, 2, message);
    ShowWindow(alert);
    SelectWindow(alert);
    RunAppModalLoopForWindow(alert);
    const SInt16 answer = VYGetModalLoopCommand(alert) == kVYCommandOK ? 1 : 2;
    VYCloseDialog(alert);
    return answer;
}

std::vector<std::string> VYRecordedAlerts() {
    std::lock_guard<std::mutex> hold(gAlertLock);
    return Recorded();
}

void VYClearRecordedAlerts() {
    std::lock_guard<std::mutex> hold(gAlertLock);
    Recorded().clear();
}
