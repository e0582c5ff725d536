/*
 * Keeps a process-wide list of launch requests behind one lock. The open and event calls turn
 * their arguments into plain values and append an entry; VYTakeLaunchRequests hands the whole list
 * over and leaves it empty.
 */
#include "host/movies/launch_requests.h"

#include <mutex>

#include "host/bedrock/bkstring.h"
#include "host/core/status.h"

namespace {

std::mutex gLock;
std::vector<VYLaunchRequest>& Requests() {
    static std::vector<VYLaunchRequest> requests;
    return requests;
}

std::string TextOf(BKURLRef url) {
    BKStringRef s = BKURLGetString(url);
    if (!s) return {};
    std::string out(static_cast<size_t>(BKStringGetMaximumSizeForEncoding(BKStringGetLength(s), kBKStringEncodingUTF8)) + 1,
                    '\0');
    if (!BKStringGetCString(s, out.data(), static_cast<BKIndex>(out.size()), kBKStringEncodingUTF8)) return {};
    // Built from the C string, so the copy stops at the terminator and drops the buffer's unused
    // tail.
    return out.c_str();
}

void Record(VYLaunchRequest request) {
    std::lock_guard<std::mutex> hold(gLock);
    Requests().push_back(std::move(request));
}

}  // namespace

VYStatus VYOpenURLInPlayer(BKURLRef url) {
    if (!url) return kErrParam;
    Record({VYLaunchKind::kOpenInPlayer, TextOf(url), 0, 0, {}});
    return kErrNone;
}

VYStatus LSOpenBKURLRef(BKURLRef url, BKURLRef* launchedURL) {
    // Cleared before the URL is checked, so a failed call leaves null and not an old reference.
    if (launchedURL) *launchedURL = nullptr;
    if (!url) return kErrParam;
    Record({VYLaunchKind::kOpenWithDefaultHandler, TextOf(url), 0, 0, {}});
    if (launchedURL) *launchedURL = static_cast<BKURLRef>(BKRetain(url));
    return kErrNone;
}

VYStatus VYSendFileBrowserEvent(OSType eventClass, OSType eventID, const FSRef* file) {
    Record({VYLaunchKind::kFileBrowserEvent, {}, eventClass, eventID, file ? std::string(file->path) : std::string()});
    return kErrNone;
}

std::vector<VYLaunchRequest> VYTakeLaunchRequests() {
    std::lock_guard<std::mutex> hold(gLock);
    std::vector<VYLaunchRequest> out;
    // Swapping under the lock gives each request to exactly one caller.
    out.swap(Requests());
    return out;
}
