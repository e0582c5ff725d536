// The network data handler: one URL, loaded by one host URL transfer from the open for reading to
// the close. Reads wait (within the transfer's time limit) for their bytes; scheduled reads whose
// bytes are there complete at once, the others at the client's later DataHTask calls, so every
// completion runs on the thread that calls the handler.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

#include "datahandlers/util/data_ref_extensions.h"
#include "datahandlers/net/net_data_handler.h"
#include "datahandlers/net/net_routines.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/bkurl.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/net/net_policy.h"
#include "host/net/url_transfer.h"

namespace {

struct ScheduledRead {
    Ptr to;
    uint64_t offset;
    SInt32 size;
    RefConType refCon;
    DataHCompletionUPP completion;
};

}  // namespace

struct NetGlobals {
    ComponentInstance self;
    std::string url;  // absolute, or empty
    VYURLTransfer transfer = nullptr;
    std::deque<ScheduledRead> scheduled;
    IdleManager idle = nullptr;
    Handle extensions = nullptr;  // the atoms after the reference's URL text
};

namespace {

// The URL text of a 'url ' reference: up to its terminator or the end of the handle.
std::string URLText(Handle dataRef) {
    if (!dataRef || !IsValidHandle(dataRef) || !*dataRef) return {};
    const char* text = *dataRef;
    const size_t size = static_cast<size_t>(GetHandleSize(dataRef));
    const void* end = std::memchr(text, 0, size);
    return std::string(text, end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size);
}

std::string FromBK(BKStringRef s) {
    if (!s) return {};
    const BKIndex max = BKStringGetMaximumSizeForEncoding(BKStringGetLength(s), kBKStringEncodingUTF8) + 1;
    std::string out(static_cast<size_t>(max), '\0');
    if (!BKStringGetCString(s, out.data(), max, kBKStringEncodingUTF8)) return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

// relative resolved against the absolute network URL base; empty when it cannot be.
std::string Resolve(const std::string& base, const std::string& relative) {
    VYNetworkURL parsed;
    if (!VYParseNetworkURL(base, &parsed)) return {};
    BKStringRef baseText = BKStringCreateWithCString(nullptr, base.c_str(), kBKStringEncodingUTF8);
    BKStringRef relText = BKStringCreateWithCString(nullptr, relative.c_str(), kBKStringEncodingUTF8);
    BKURLRef baseURL = baseText ? BKURLCreateWithString(nullptr, baseText, nullptr) : nullptr;
    BKURLRef relURL = baseURL && relText ? BKURLCreateWithString(nullptr, relText, baseURL) : nullptr;
    BKURLRef absolute = relURL ? BKURLCopyAbsoluteURL(relURL) : nullptr;
    std::string out = absolute ? FromBK(BKURLGetString(absolute)) : std::string();
    BKRelease(absolute);
    BKRelease(relURL);
    BKRelease(baseURL);
    BKRelease(relText);
    BKRelease(baseText);
    if (!VYParseNetworkURL(out, &parsed)) return {};
    return out;
}

VYStatus URLToHandle(const std::string& url, Handle* out) {
    return PtrToHand(url.c_str(), out, static_cast<Size>(url.size() + 1));
}

// How long a read waits without a byte arriving before it gives up (the transfer's own limit ends
// it first; this is the bound if the I/O thread cannot).
constexpr uint32_t kReadSliceMilliseconds = 100;
std::chrono::milliseconds ReadWithoutProgress() {
    uint32_t stall = 0;
    VYGetURLTransferLimits(nullptr, &stall);
    return std::chrono::milliseconds(static_cast<int64_t>(stall) + 5000);
}

// The status of a read of [offset, offset + size) given what has arrived. Waits for the bytes when
// `wait`; otherwise answers 1 while they are not all there and the transfer still runs.
VYStatus ReadRange(NetGlobals* g, uint64_t offset, SInt32 size, void* to, bool wait) {
    if (!g->transfer) return kErrParam;  // not open for reading
    const uint64_t end = offset + static_cast<uint64_t>(size);
    VYURLTransferState state;
    VYURLTransferGetState(g->transfer, &state);
    auto lastProgress = std::chrono::steady_clock::now();
    const auto patience = ReadWithoutProgress();
    uint64_t seen = state.received;
    while (wait && !state.done && state.received < end) {
        VYURLTransferWait(g->transfer, end, kReadSliceMilliseconds, &state);
        const auto now = std::chrono::steady_clock::now();
        if (state.received != seen) {
            seen = state.received;
            lastProgress = now;
        } else if (now - lastProgress > patience) {
            return kErrTimeout;
        }
    }
    if (state.received >= end) {
        if (size > 0) VYURLTransferCopyBytes(g->transfer, offset, to, static_cast<size_t>(size));
        return kErrNone;
    }
    if (!state.done) return 1;
    // The data ended before the read's end: the end of file where a whole body ended, or where a cut
    // body's bytes end. A load stopped by a limit, or missing or refused, answers its own status.
    if (state.status == kErrNone || state.status == kErrIO) return kErrEOF;
    return state.status;
}

void StopTransfer(NetGlobals* g) {
    VYURLTransferDispose(g->transfer);
    g->transfer = nullptr;
    g->scheduled.clear();
}

// Completes the scheduled reads whose bytes are there or can never come, in the order scheduled.
void Deliver(NetGlobals* g) {
    while (!g->scheduled.empty()) {
        const ScheduledRead r = g->scheduled.front();
        const VYStatus err = ReadRange(g, r.offset, r.size, r.to, false);
        if (err == 1) return;  // later reads wait behind this one
        g->scheduled.pop_front();
        if (r.completion) r.completion(r.to, r.refCon, err);
        if (!g->transfer) return;  // the completion closed the handler's reading
    }
}

VYStatus Schedule(NetGlobals* g, Ptr to, uint64_t offset, SInt32 size, RefConType refCon,
                  DataHCompletionUPP completion) {
    if (size < 0 || (size > 0 && !to)) return kErrParam;
    if (!completion) return ReadRange(g, offset, size, to, true);  // a read now
    if (!g->transfer) return kErrParam;
    g->scheduled.push_back({to, offset, size, refCon, completion});
    Deliver(g);
    if (!g->scheduled.empty() && g->idle) VYIdleManagerSetNextIdleTimeNow(g->idle);
    return kErrNone;
}

}  // namespace

VYStatus NetOpen(NetGlobals*, ComponentInstance self) {
    NetGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus NetClose(NetGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    StopTransfer(g);
    DisposeHandle(g->extensions);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus NetVersion(NetGlobals*) {
    return static_cast<VYStatus>(kNetDataHandlerVersion);
}

VYStatus NetCanUseDataRef(NetGlobals*, Handle dataRef, SInt32* useFlags) {
    if (!useFlags) return kErrParam;
    *useFlags = 0;
    if (VYNetworkPolicyCheckURL(URLText(dataRef)) == kErrNone) *useFlags = kDataHCanRead;
    return kErrNone;
}

VYStatus NetSetDataRef(NetGlobals* g, Handle dataRef) {
    if (!dataRef || !IsValidHandle(dataRef)) return kErrParam;
    StopTransfer(g);
    g->url.clear();
    std::string text = URLText(dataRef);
    VYNetworkURL parsed;
    if (!VYParseNetworkURL(text, &parsed)) return kErrCouldNotResolveDataRef;
    if (VYStatus err = KeepURLDataRefExtensions(kURLDataRefType, dataRef, &g->extensions)) return err;
    g->url = std::move(text);
    return kErrNone;
}

VYStatus NetSetDataRefWithAnchor(NetGlobals* g, Handle anchorDataRef, OSType dataRefType, Handle dataRef) {
    if (!dataRef || !IsValidHandle(dataRef)) return kErrParam;
    if (dataRefType != kURLDataRefType) return kErrCouldNotResolveDataRef;
    std::string text = URLText(dataRef);
    VYNetworkURL parsed;
    if (!VYParseNetworkURL(text, &parsed)) {
        text = Resolve(URLText(anchorDataRef), text);
        if (text.empty()) return kErrCouldNotResolveDataRef;
    }
    if (VYStatus err = KeepURLDataRefExtensions(kURLDataRefType, dataRef, &g->extensions)) return err;
    StopTransfer(g);
    g->url = std::move(text);
    return kErrNone;
}

VYStatus NetGetDataRef(NetGlobals* g, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (g->url.empty()) return kErrNone;
    return URLToHandle(g->url, dataRef);
}

VYStatus NetGetDataRefAsType(NetGlobals* g, OSType requestedType, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (requestedType != kURLDataRefType) return kErrCouldNotResolveDataRef;
    if (g->url.empty()) return kErrCouldNotResolveDataRef;
    return URLToHandle(g->url, dataRef);
}

VYStatus NetGetDataRefExtension(NetGlobals* g, Handle* extension, OSType idType) {
    if (!extension) return kErrParam;
    *extension = nullptr;
    if (g->url.empty()) return kErrParam;
    return GetKeptDataRefExtension(g->extensions, idType, extension);
}

VYStatus NetCompareDataRef(NetGlobals* g, Handle dataRef, Boolean* equal) {
    if (!equal) return kErrParam;
    *equal = !g->url.empty() && URLText(dataRef) == g->url;
    return kErrNone;
}

VYStatus NetOpenForRead(NetGlobals* g) {
    if (g->transfer) return kErrNone;
    if (g->url.empty()) return kErrCouldNotResolveDataRef;
    // The policy again: it may have changed since the handler was found.
    if (VYStatus err = VYNetworkPolicyCheckURL(g->url)) return err == kErrParam ? kErrCouldNotResolveDataRef : err;
    return VYURLTransferStart(g->url.c_str(), nullptr, nullptr, nullptr, &g->transfer);
}

VYStatus NetCloseForRead(NetGlobals* g) {
    StopTransfer(g);
    return kErrNone;
}

VYStatus NetGetData(NetGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size) {
    if (!h || !IsValidHandle(h) || hOffset < 0 || offset < 0 || size < 0 || size > GetHandleSize(h) - hOffset)
        return kErrParam;
    const SInt8 state = HGetState(h);
    HLock(h);
    const VYStatus err = ReadRange(g, static_cast<uint64_t>(offset), size, *h + hOffset, true);
    HSetState(h, state);
    return err;
}

VYStatus NetScheduleData(NetGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize, RefConType refCon,
                         DataHSchedulePtr, DataHCompletionUPP completion) {
    if (fileOffset < 0) return kErrParam;
    return Schedule(g, placeToPutData, static_cast<uint64_t>(fileOffset), dataSize, refCon, completion);
}

VYStatus NetScheduleData64(NetGlobals* g, Ptr placeToPutData, const wide* fileOffset, SInt32 dataSize,
                           RefConType refCon, DataHSchedulePtr, DataHCompletionUPP completion) {
    if (!fileOffset || WideToInt64(*fileOffset) < 0) return kErrParam;
    return Schedule(g, placeToPutData, static_cast<uint64_t>(WideToInt64(*fileOffset)), dataSize, refCon,
                    completion);
}

VYStatus NetFinishData(NetGlobals* g, Ptr placeToPutData, Boolean cancel) {
    // A cancelled read is dropped without its completion; otherwise it is waited for and completed now.
    for (auto it = g->scheduled.begin(); it != g->scheduled.end(); ++it) {
        if (placeToPutData && it->to != placeToPutData) continue;
        const ScheduledRead r = *it;
        g->scheduled.erase(it);
        if (!cancel) {
            const VYStatus err = ReadRange(g, r.offset, r.size, r.to, true);
            if (r.completion) r.completion(r.to, r.refCon, err);
        }
        if (placeToPutData) return kErrNone;
        return NetFinishData(g, nullptr, cancel);  // every read
    }
    return kErrNone;
}

VYStatus NetTask(NetGlobals* g) {
    Deliver(g);
    return kErrNone;
}

VYStatus NetGetFileSize64(NetGlobals* g, wide* fileSize) {
    if (!fileSize) return kErrParam;
    *fileSize = Int64ToWide(0);
    if (!g->transfer) return kErrCouldNotResolveDataRef;
    VYURLTransferState state;
    VYURLTransferGetState(g->transfer, &state);
    if (state.total >= 0) {
        *fileSize = Int64ToWide(state.total);
    } else if (state.done && state.status == kErrNone) {
        *fileSize = Int64ToWide(static_cast<int64_t>(state.received));
    } else if (state.done) {
        return state.status;  // the load failed before its size was known
    } else {
        return kErrCouldNotResolveDataRef;  // not known yet
    }
    return kErrNone;
}

VYStatus NetGetFileSize(NetGlobals* g, SInt32* fileSize) {
    if (!fileSize) return kErrParam;
    *fileSize = 0;
    wide size;
    if (VYStatus err = NetGetFileSize64(g, &size)) return err;
    const int64_t v = WideToInt64(size);
    if (v > std::numeric_limits<SInt32>::max()) return kErrValueTooLargeFor32;
    *fileSize = static_cast<SInt32>(v);
    return kErrNone;
}

VYStatus NetGetAvailableFileSize(NetGlobals* g, SInt32* fileSize) {
    if (!fileSize) return kErrParam;
    *fileSize = 0;
    if (!g->transfer) return kErrNone;
    VYURLTransferState state;
    VYURLTransferGetState(g->transfer, &state);
    *fileSize = static_cast<SInt32>(std::min<uint64_t>(state.received, std::numeric_limits<SInt32>::max()));
    // A failed load says so: what came is all that will.
    return state.done ? state.status : kErrNone;
}

VYStatus NetSetIdleManager(NetGlobals* g, IdleManager im) {
    g->idle = im;
    if (im) VYIdleManagerSetNextIdleTimeNever(im);
    return kErrNone;
}
