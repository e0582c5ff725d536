// URL transfers: asynchronous GET and POST loads of "http", "https" and "ftp" URLs, carried on one
// host I/O thread. The bytes arrive in a growing buffer that the owner reads from its own thread at
// any time (the count so far, the total when the server said it); a transfer completes once.
//
// Every transfer is checked against the network policy before it starts and at every redirect.
// Redirects are followed only to the same scheme, host and port (and at most kVYURLTransferMaxRedirects
// of them); another target fails the transfer with kErrPermission. Each transfer has a time limit
// without progress and a byte cap; past either it fails (kErrTimeout, kErrMemFull) keeping the bytes
// that had arrived. Proxies from the environment are not used: the host reached is the URL's.
//
// Status of a finished transfer: kErrNone when the whole body arrived; kErrFileNotFound for an HTTP
// 404 or 410 (and an FTP file that is not there); kErrIO for another HTTP failure status, a body cut
// short or a connection that failed; kErrPermission for a refused URL or redirect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr uint64_t kVYURLTransferDefaultMaxBytes = 64ull << 20;
inline constexpr uint32_t kVYURLTransferDefaultStallMilliseconds = 30000;
inline constexpr int kVYURLTransferMaxRedirects = 8;

struct VYURLTransferOptions {
    uint64_t maxBytes = kVYURLTransferDefaultMaxBytes;             // the byte cap
    uint32_t stallMilliseconds = kVYURLTransferDefaultStallMilliseconds;  // the time limit without progress
    const void* postData = nullptr;  // with isPost: the body sent (copied at the start)
    size_t postSize = 0;
    bool isPost = false;
};

// The limits of the transfers started without options (the network data handler's): settable for
// the process; the caps above until set.
void VYSetURLTransferLimits(uint64_t maxBytes, uint32_t stallMilliseconds);
void VYGetURLTransferLimits(uint64_t* maxBytes, uint32_t* stallMilliseconds);

struct VYURLTransferRecord;
using VYURLTransfer = VYURLTransferRecord*;

// Called once when the transfer ends, on the I/O thread, unless the transfer was disposed first:
// once VYURLTransferDispose has returned it is never called. It must not block.
using VYURLTransferDoneProc = void (*)(void* refCon, VYStatus status);

struct VYURLTransferState {
    uint64_t received = 0;  // bytes of the body so far
    int64_t total = -1;     // the size the server announced; -1 until known (or never)
    bool done = false;      // finished, well or not
    VYStatus status = kErrNone;  // once done
};

// Starts a transfer of the absolute URL (options null: a GET under the process's limits). kErrPermission when the policy refuses it, kErrParam for a
// URL that is not a network URL. On success *transfer belongs to the caller, who disposes it.
VYStatus VYURLTransferStart(const char* url, const VYURLTransferOptions* options, VYURLTransferDoneProc done,
                            void* refCon, VYURLTransfer* transfer);

void VYURLTransferGetState(VYURLTransfer transfer, VYURLTransferState* state);

// Copies up to size bytes of the body from offset, of those that have arrived; answers the count.
size_t VYURLTransferCopyBytes(VYURLTransfer transfer, uint64_t offset, void* to, size_t size);

// Waits until at least `received` bytes have arrived or the transfer is done, for at most
// timeoutMilliseconds; then fills *state.
void VYURLTransferWait(VYURLTransfer transfer, uint64_t received, uint32_t timeoutMilliseconds,
                       VYURLTransferState* state);

// Stops the transfer if it still runs and frees it. Its procedure is never called after this returns
// (it may be running on the I/O thread when this is called: this waits for it). Null passes. Not to be
// called from inside the transfer's own procedure.
void VYURLTransferDispose(VYURLTransfer transfer);

// The transport under the functions above, replaceable for tests (a double that answers without a
// network); null restores libcurl's. The policy is checked before the transport's start is called.
// Set it only while no transfer exists.
struct VYURLTransport {
    VYStatus (*start)(const char* url, const VYURLTransferOptions* options, VYURLTransferDoneProc done,
                      void* refCon, VYURLTransfer* transfer);
    void (*getState)(VYURLTransfer transfer, VYURLTransferState* state);
    size_t (*copyBytes)(VYURLTransfer transfer, uint64_t offset, void* to, size_t size);
    void (*wait)(VYURLTransfer transfer, uint64_t received, uint32_t timeoutMilliseconds,
                 VYURLTransferState* state);
    void (*dispose)(VYURLTransfer transfer);
};
void VYSetURLTransport(const VYURLTransport* transport);

// The transfers the I/O thread is carrying (for tests: 0 once every disposed transfer is gone).
size_t VYURLTransfersRunning();
