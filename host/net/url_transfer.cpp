// The transfer kit over libcurl's multi interface: the one file of the host that calls libcurl,
// loaded on the first transfer. One I/O thread, started with the first transfer, runs every
// transfer; owners reach a transfer's record only under its lock.
#define CURL_DISABLE_TYPECHECK 1
#include "host/net/url_transfer.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/system_library.h"
#include "host/net/net_policy.h"

namespace {

// One list feeds both expansions below: the members of CurlTable and the rows that
// VYRequiredLibrary looks up. A libcurl function that is to be called has to be named here, and
// the two then stay in step.
#define VY_CURL_FUNCTIONS(X)                                                                          \
    X(curl_global_init) X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle)              \
        X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_wakeup)      \
            X(curl_multi_info_read) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt)         \
                X(curl_easy_getinfo)
struct CurlTable {
    VY_CURL_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const CurlTable& Curl() {
    return VYRequiredLibrary<CurlTable>("libcurl.so.4", [](CurlTable& t) {
        return std::vector<VYLibraryFunction>{VY_CURL_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

using Clock = std::chrono::steady_clock;

std::atomic<uint64_t> gMaxBytes{kVYURLTransferDefaultMaxBytes};
std::atomic<const VYURLTransport*> gTransport{nullptr};
std::atomic<uint32_t> gStallMilliseconds{kVYURLTransferDefaultStallMilliseconds};

}  // namespace

// Zero for either limit brings its default back: (0, 5000) gives a cap of 64 MB and a stall limit
// of 5 seconds. A transfer copies the limits when it starts, so a change does not reach those
// already running.
void VYSetURLTransferLimits(uint64_t maxBytes, uint32_t stallMilliseconds) {
    gMaxBytes = maxBytes ? maxBytes : kVYURLTransferDefaultMaxBytes;
    gStallMilliseconds = stallMilliseconds ? stallMilliseconds : kVYURLTransferDefaultStallMilliseconds;
}

// The pointer is kept, not the table behind it, so the caller's table has to outlive its use here.
void VYSetURLTransport(const VYURLTransport* transport) {
    gTransport = transport;
}

void VYGetURLTransferLimits(uint64_t* maxBytes, uint32_t* stallMilliseconds) {
    if (maxBytes) *maxBytes = gMaxBytes;
    if (stallMilliseconds) *stallMilliseconds = gStallMilliseconds;
}

namespace {

// A body's bytes: a growing block. Large ones are mapped and offered huge pages, so that writing a
// body of many megabytes does not take a page fault every 4 KB.
class BodyBuffer {
public:
    BodyBuffer() = default;
    // Release chooses between free and munmap by the block's size, so it must get the very
    // capacity the block was acquired with.
    ~BodyBuffer() { Release(data_, capacity_); }
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;

    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }
    // Room for at least n bytes in all; false when it cannot be had.
    bool Reserve(size_t n) {
        if (n <= capacity_) return true;
        uint8_t* grown = Acquire(n);
        // On failure the old block and its bytes are untouched, so what had arrived can still be
        // read.
        if (!grown) return false;
        if (size_) std::memcpy(grown, data_, size_);
        Release(data_, capacity_);
        data_ = grown;
        capacity_ = n;
        return true;
    }
    bool Append(const char* bytes, size_t n) {
        // Growth doubles and adds 64 KB, so that repeated appends copy little: a first append of
        // 1000 bytes gives a capacity of 65536, and outgrowing that by a small delivery gives
        // 196608.
        if (size_ + n > capacity_ && !Reserve(std::max(size_ + n, capacity_ * 2 + 65536))) return false;
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
        return true;
    }

private:
    // From 4 MB up a block is mapped, below that it comes from malloc. Acquire and Release must
    // test the same bound, or a block would be given back to the wrong allocator.
    static constexpr size_t kMapped = 4u << 20;
    static uint8_t* Acquire(size_t n) {
        if (n < kMapped) return static_cast<uint8_t*>(std::malloc(n));
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        // Only a hint: when the kernel declines it, the mapping works with ordinary pages, so the
        // result is not looked at.
        madvise(p, n, MADV_HUGEPAGE);
        return static_cast<uint8_t*>(p);
    }
    static void Release(uint8_t* p, size_t n) {
        if (!p) return;
        if (n < kMapped) {
            std::free(p);
        } else {
            munmap(p, n);
        }
    }
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace

struct VYURLTransferRecord {
    // Set at the start, then only the I/O thread's.
    std::string url;
    VYURLTransferOptions options;
    std::string postBody;
    // The parsed URL of the start. It is not updated by redirects: Completed compares each target
    // with this one.
    VYNetworkURL origin;
    CURL* easy = nullptr;
    int redirects = 0;
    Clock::time_point lastProgress;
    bool discarding = false;  // the response is not the body (a redirect or a failure status)
    // 0 means that no body bytes of the present response have been seen; WriteBody then reads the
    // status, and a followed redirect sets it back to 0.
    long httpCode = 0;

    // The owner's and the I/O thread's, under lock.
    std::mutex lock;
    std::condition_variable arrived;
    BodyBuffer bytes;
    uint64_t awaited = UINT64_MAX;  // the count a waiter waits for: reaching it wakes the waiters
    int64_t total = -1;
    bool done = false;
    VYStatus status = kErrNone;

    // The procedure, under procLock: disposal takes it, so a call in progress ends first.
    std::mutex procLock;
    // Cleared before it is called and by the disposal, which is what limits it to one call.
    VYURLTransferDoneProc proc = nullptr;
    void* refCon = nullptr;

    // The owner's reference, handed to the I/O thread by the disposal.
    std::shared_ptr<VYURLTransferRecord> ownerRef;
};

namespace {

// Owners touch the two queues, under lock, and wake the thread through multi; the list of active
// records belongs to the thread alone and needs no lock. running repeats that list's size for
// readers on other threads.
struct IOThread {
    std::mutex lock;  // the command queues
    std::deque<std::shared_ptr<VYURLTransferRecord>> toAdd;
    std::deque<std::shared_ptr<VYURLTransferRecord>> toRemove;
    std::atomic<size_t> running{0};
    std::atomic<bool> stopping{false};
    CURLM* multi = nullptr;
    std::thread thread;
    // Records the thread carries, keyed by their easy handle's private pointer.
    std::vector<std::shared_ptr<VYURLTransferRecord>> active;

    IOThread() {
        Curl().curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = Curl().curl_multi_init();
        // Started last, in the body of the constructor, so that Run finds multi and the other
        // members already made.
        thread = std::thread([this] { Run(); });
    }
    ~IOThread() {
        // The flag is set before the wakeup, so that the loop, once woken from its poll, sees it
        // and ends. Run itself drops the remaining transfers and cleans up multi before the join
        // returns.
        stopping = true;
        Curl().curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
    }

    void Run();
    void Finish(VYURLTransferRecord* r, VYStatus status);
    void Drop(VYURLTransferRecord* r);
    void Completed(VYURLTransferRecord* r, CURLcode code);
    bool Configure(VYURLTransferRecord* r);
};

IOThread& TheThread() {
    static IOThread io;
    return io;
}

// libcurl calls this on the I/O thread, from inside curl_multi_perform. An answer other than n
// makes libcurl end the transfer with CURLE_WRITE_ERROR, which Completed turns into kErrMemFull.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<VYURLTransferRecord*>(user);
    const size_t n = size * count;
    r->lastProgress = Clock::now();
    if (r->httpCode == 0) {
        long code = 0;
        Curl().curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
        r->httpCode = code;
        // FTP reply codes are not HTTP statuses, so an FTP body is not judged by the 200-299
        // range.
        const bool http = r->origin.scheme != "ftp";
        r->discarding = http && (code < 200 || code > 299);
        if (!r->discarding) {
            curl_off_t length = -1;
            Curl().curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0) {
                if (static_cast<uint64_t>(length) > r->options.maxBytes) return 0;  // over the cap: fail now
                const std::lock_guard<std::mutex> hold(r->lock);
                r->total = length;
                // Taking the announced size at once avoids copying while the body grows. A failure
                // is not handled here because Append asks for room again and reports it.
                r->bytes.Reserve(static_cast<size_t>(length));
            }
        }
    }
    // Claims the bytes without keeping them, so that the response runs to its end and Completed
    // can act on its status.
    if (r->discarding) return n;
    const std::lock_guard<std::mutex> hold(r->lock);
    // A delivery that would pass the cap is refused whole: with a cap of 1000 and 900 bytes held,
    // 200 more leave the body at 900.
    if (r->bytes.size() + n > r->options.maxBytes || !r->bytes.Append(data, n)) return 0;
    if (r->bytes.size() >= r->awaited) r->arrived.notify_all();
    return n;
}

// Sets up the handle both for a new transfer and for the next hop of a redirect, so an option that
// can differ between hops has to be set on both paths. False when libcurl does not take the URL.
bool IOThread::Configure(VYURLTransferRecord* r) {
    const CurlTable& c = Curl();
    CURL* e = r->easy;
    bool ok = c.curl_easy_setopt(e, CURLOPT_URL, r->url.c_str()) == CURLE_OK;
    c.curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    c.curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);  // fewer, larger deliveries
    c.curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // libcurl must not follow redirects itself: Completed checks the target and the policy before
    // it goes on.
    c.curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    c.curl_easy_setopt(e, CURLOPT_PROXY, "");
    c.curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
    // libcurl holds the record as a plain pointer, here and as the private pointer; the entry in
    // active keeps the record alive while the handle is in use.
    c.curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
    c.curl_easy_setopt(e, CURLOPT_PRIVATE, r);
    c.curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r->options.stallMilliseconds));
    c.curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r->options.maxBytes));
    if (r->options.isPost) {
        c.curl_easy_setopt(e, CURLOPT_POST, 1L);
        c.curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->postBody.size()));
        // libcurl does not copy the bytes given this way, so postBody has to stay unchanged while
        // the handle may send it.
        c.curl_easy_setopt(e, CURLOPT_POSTFIELDS, r->postBody.data());
    } else {
        // Also turns a handle that was set up for POST back to GET, after a redirect that changes
        // the method.
        c.curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    return ok;
}

// Publishes the result first and calls the procedure second, without the record's lock, so that
// the procedure can ask for the state and finds done set. procLock stays held during the call,
// which is what makes a disposal on another thread wait for it.
void IOThread::Finish(VYURLTransferRecord* r, VYStatus status) {
    {
        const std::lock_guard<std::mutex> hold(r->lock);
        if (r->done) return;
        r->done = true;
        r->status = status;
        r->arrived.notify_all();
    }
    const std::lock_guard<std::mutex> hold(r->procLock);
    if (r->proc) {
        VYURLTransferDoneProc proc = r->proc;
        r->proc = nullptr;
        proc(r->refCon, status);
    }
}

// Takes the record off the thread: its easy handle goes, and with the last reference the record.
void IOThread::Drop(VYURLTransferRecord* r) {
    if (r->easy) {
        Curl().curl_multi_remove_handle(multi, r->easy);
        Curl().curl_easy_cleanup(r->easy);
        r->easy = nullptr;
    }
    active.erase(std::remove_if(active.begin(), active.end(),
                                [r](const std::shared_ptr<VYURLTransferRecord>& a) { return a.get() == r; }),
                 active.end());
    running = active.size();
}

void IOThread::Completed(VYURLTransferRecord* r, CURLcode code) {
    const CurlTable& c = Curl();
    long http = 0;
    c.curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &http);
    if (r->origin.scheme != "ftp" && http >= 300 && http <= 399 && code == CURLE_OK) {
        char* location = nullptr;
        c.curl_easy_getinfo(r->easy, CURLINFO_REDIRECT_URL, &location);
        VYNetworkURL target;
        // The count is raised before it is compared, so eight redirects are followed and the ninth
        // is refused. A 3xx response without a location ends here too, as does a move from http to
        // https on the same host, since the schemes differ.
        if (!location || ++r->redirects > kVYURLTransferMaxRedirects || !VYParseNetworkURL(location, &target) ||
            target.scheme != r->origin.scheme || target.host != r->origin.host || target.port != r->origin.port ||
            VYNetworkPolicyCheckURL(location) != kErrNone) {
            Finish(r, kErrPermission);
            Drop(r);
            return;
        }
        // location belongs to the easy handle, so it is copied before the handle is set up again.
        r->url = location;
        // 307 and 308 keep the method and the body; after another redirect a POST goes on as a
        // GET, for example after a 302.
        if (r->options.isPost && http != 307 && http != 308) r->options.isPost = false;
        // A handle has to leave the multi handle before it can be added again for the next hop.
        c.curl_multi_remove_handle(multi, r->easy);
        r->httpCode = 0;
        r->discarding = false;
        r->lastProgress = Clock::now();
        if (!Configure(r) || c.curl_multi_add_handle(multi, r->easy) != CURLM_OK) {
            Finish(r, kErrIO);
            Drop(r);
        }
        return;
    }
    VYStatus status = kErrNone;
    if (code == CURLE_OK) {
        // CURLE_OK says only that the exchange was completed; a 500 response arrives here with it
        // as well.
        if (r->origin.scheme != "ftp" && (http < 200 || http > 299))
            status = (http == 404 || http == 410) ? kErrFileNotFound : kErrIO;
    } else if (code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED) {
        status = kErrMemFull;  // over the byte cap
    } else if (code == CURLE_REMOTE_FILE_NOT_FOUND) {
        status = kErrFileNotFound;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        status = kErrTimeout;
    } else {
        status = kErrIO;
    }
    if (status == kErrNone) {  // an empty body never reached WriteBody: its length is learnt here
        curl_off_t length = -1;
        c.curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const std::lock_guard<std::mutex> hold(r->lock);
        if (r->total < 0 && length >= 0) r->total = length;
    }
    Finish(r, status);
    Drop(r);
}

void IOThread::Run() {
    const CurlTable& c = Curl();
    while (!stopping) {
        std::deque<std::shared_ptr<VYURLTransferRecord>> adding;
        std::deque<std::shared_ptr<VYURLTransferRecord>> removing;
        {
            // The queues are emptied by swapping, so owners wait for the lock no longer than that
            // takes and libcurl runs without it.
            const std::lock_guard<std::mutex> hold(lock);
            adding.swap(toAdd);
            removing.swap(toRemove);
        }
        for (auto& r : adding) {
            r->easy = c.curl_easy_init();
            r->lastProgress = Clock::now();
            active.push_back(r);
            if (!r->easy || !Configure(r.get()) || c.curl_multi_add_handle(multi, r->easy) != CURLM_OK) {
                Finish(r.get(), kErrIO);
                Drop(r.get());
            }
        }
        running = active.size();
        for (auto& r : removing) Drop(r.get());
        removing.clear();  // the owners' references: the records go here

        int still = 0;
        c.curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg* m = c.curl_multi_info_read(multi, &queued)) {
            if (m->msg != CURLMSG_DONE) continue;
            VYURLTransferRecord* r = nullptr;
            c.curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
            // The result is passed by value because Completed removes the handle, after which
            // libcurl's message may no longer be read.
            if (r) Completed(r, m->data.result);
        }
        // The time limit without progress, checked here at millisecond grain.
        const Clock::time_point now = Clock::now();
        // Gathered first and dropped afterwards, since Drop erases from active and would upset the
        // loop over it.
        std::vector<VYURLTransferRecord*> stalled;
        for (auto& r : active)
            if (now - r->lastProgress > std::chrono::milliseconds(r->options.stallMilliseconds))
                stalled.push_back(r.get());
        for (VYURLTransferRecord* r : stalled) {
            Finish(r, kErrTimeout);
            Drop(r);
        }
        // Sleeps until there is traffic or a wakeup, but no longer than 50 ms, which bounds how
        // late a stall is noticed when the network is silent.
        c.curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    while (!active.empty()) Drop(active.back().get());
    Curl().curl_multi_cleanup(multi);
}

}  // namespace

VYStatus VYURLTransferStart(const char* url, const VYURLTransferOptions* options, VYURLTransferDoneProc done,
                            void* refCon, VYURLTransfer* transfer) {
    if (!transfer) return kErrParam;
    *transfer = nullptr;
    if (!url) return kErrParam;
    auto r = std::make_shared<VYURLTransferRecord>();
    if (!VYParseNetworkURL(url, &r->origin)) return kErrParam;
    // The host is checked before the transport is chosen, so a replacement transport is under the
    // same policy.
    if (VYStatus err = VYNetworkPolicyCheckHost(r->origin.host, r->origin.port)) return err;
    if (const VYURLTransport* t = gTransport.load()) return t->start(url, options, done, refCon, transfer);
    r->url = url;
    if (options) {
        r->options = *options;
    } else {
        r->options.maxBytes = gMaxBytes;
        r->options.stallMilliseconds = gStallMilliseconds;
    }
    if (r->options.stallMilliseconds == 0) r->options.stallMilliseconds = kVYURLTransferDefaultStallMilliseconds;
    if (r->options.isPost && r->options.postSize)
        r->postBody.assign(static_cast<const char*>(r->options.postData), r->options.postSize);
    // The body has been copied; the caller's memory may be gone once this returns, so the pointer
    // is not kept.
    r->options.postData = nullptr;
    r->proc = done;
    r->refCon = refCon;
    IOThread& io = TheThread();
    // The record holds a reference to itself, since the caller gets a plain pointer.
    // VYURLTransferDispose has to take it out, or the record would not be freed.
    r->ownerRef = r;
    *transfer = r.get();
    {
        // *transfer is written before the record is queued, because the procedure may run on the
        // I/O thread before this function returns.
        const std::lock_guard<std::mutex> hold(io.lock);
        io.toAdd.push_back(std::move(r));
    }
    Curl().curl_multi_wakeup(io.multi);
    return kErrNone;
}

void VYURLTransferGetState(VYURLTransfer t, VYURLTransferState* state) {
    if (!t || !state) return;
    if (const VYURLTransport* d = gTransport.load()) return d->getState(t, state);
    const std::lock_guard<std::mutex> hold(t->lock);
    state->received = t->bytes.size();
    state->total = t->total;
    state->done = t->done;
    state->status = t->status;
}

size_t VYURLTransferCopyBytes(VYURLTransfer t, uint64_t offset, void* to, size_t size) {
    if (!t || !to) return 0;
    if (const VYURLTransport* d = gTransport.load()) return d->copyBytes(t, offset, to, size);
    const std::lock_guard<std::mutex> hold(t->lock);
    if (offset >= t->bytes.size()) return 0;
    // With 1000 bytes arrived, offset 900 and size 400 copy 100 bytes; an offset of 1000 copies
    // none.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, t->bytes.size() - offset));
    std::memcpy(to, t->bytes.data() + offset, n);
    return n;
}

void VYURLTransferWait(VYURLTransfer t, uint64_t received, uint32_t timeoutMilliseconds, VYURLTransferState* state) {
    if (!t) return;
    if (const VYURLTransport* d = gTransport.load()) return d->wait(t, received, timeoutMilliseconds, state);
    {
        std::unique_lock<std::mutex> hold(t->lock);
        // One waiter at a time is the owner's rule; the lowest count asked wins if there are more.
        t->awaited = std::min(t->awaited, received);
        // WriteBody notifies once awaited is reached and Finish notifies in either case, so a
        // transfer that ends short of the count also ends the wait.
        t->arrived.wait_for(hold, std::chrono::milliseconds(timeoutMilliseconds),
                            [&] { return t->done || t->bytes.size() >= received; });
        t->awaited = UINT64_MAX;
    }
    // The lock has been released by now; VYURLTransferGetState takes it itself and it cannot be
    // taken twice.
    if (state) VYURLTransferGetState(t, state);
}

void VYURLTransferDispose(VYURLTransfer t) {
    if (!t) return;
    if (const VYURLTransport* d = gTransport.load()) return d->dispose(t);
    {
        const std::lock_guard<std::mutex> hold(t->procLock);  // waits for a call in progress
        // Clearing the procedure comes before the removal: the I/O thread may still finish the
        // transfer meanwhile, and then finds nothing to call.
        t->proc = nullptr;
    }
    IOThread& io = TheThread();
    {
        const std::lock_guard<std::mutex> hold(io.lock);
        // A transfer not yet taken up is dropped from the queue here.
        auto it = std::find_if(io.toAdd.begin(), io.toAdd.end(),
                               [t](const std::shared_ptr<VYURLTransferRecord>& a) { return a.get() == t; });
        std::shared_ptr<VYURLTransferRecord> owner = std::move(t->ownerRef);
        if (it != io.toAdd.end()) {
            io.toAdd.erase(it);
            return;  // owner, the last reference, frees it
        }
        // The reference travels to the I/O thread, which alone may take the easy handle down; the
        // record goes when that thread clears its list.
        io.toRemove.push_back(std::move(owner));
    }
    Curl().curl_multi_wakeup(io.multi);
}

size_t VYURLTransfersRunning() {
    IOThread& io = TheThread();
    const std::lock_guard<std::mutex> hold(io.lock);
    // A transfer disposed while it runs counts twice, as active and as waiting for removal, until
    // the thread takes the removal up.
    return io.running + io.toAdd.size() + io.toRemove.size();
}
