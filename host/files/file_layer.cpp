#include "host/files/file_layer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "host/core/status.h"
#include "host/files/file_manager.h"

namespace {

struct File;

struct Request {
    Request* next = nullptr;  // link in the ready list or in its file's waiting list
    std::shared_ptr<File> file;
    KQParamBlock* pb = nullptr;
    KQCompletionProcPtr completion = nullptr;
    bool write = false;
    bool serial = true;      // runs alone and in order on its file
    bool holdsSlot = false;  // this in-order request owns its file's slot
    bool cancelled = false;
    void* buffer = nullptr;
    const KQScatter* pieces = nullptr;  // a scatter read: the caller's list (buffer unused)
    int pieceCount = 0;
    SInt64 offset = 0;
    UInt32 count = 0;
    UInt32 flags = 0;
};

// A FIFO linked through the requests, so that moving a request between lists
// can never fail for want of memory.
struct RequestList {
    Request* head = nullptr;
    Request* tail = nullptr;

    void PushBack(Request* r) {
        r->next = nullptr;
        if (tail) {
            tail->next = r;
        } else {
            head = r;
        }
        tail = r;
    }
    Request* PopFront() {
        Request* r = head;
        if (r) {
            head = r->next;
            if (!head) tail = nullptr;
            r->next = nullptr;
        }
        return r;
    }
    template <typename Pred>
    Request* RemoveFirstIf(Pred pred) {
        Request* prev = nullptr;
        for (Request* r = head; r; prev = r, r = r->next) {
            if (!pred(*r)) continue;
            (prev ? prev->next : head) = r->next;
            if (tail == r) tail = prev;
            r->next = nullptr;
            return r;
        }
        return nullptr;
    }
};

// One open reference. The descriptor and identity never change after the open;
// the mark and counters are atomics; the request bookkeeping sits under the
// request queue's mutex; openCount under the table's mutex.
struct File {
    int fd = -1;
    SInt8 permission = kKQPermRead;
    bool writable = false;
    UInt64 device = 0;
    UInt64 fileNumber = 0;
    std::string path;
    int openCount = 1;  // guarded by Table::mutex

    std::atomic<SInt64> mark{0};
    std::atomic<UInt64> readCalls{0};
    std::atomic<UInt64> bytesRead{0};
    std::atomic<UInt64> writeCalls{0};
    std::atomic<UInt64> bytesWritten{0};

    std::mutex appendLock;  // keeps end-of-file lookup and write of one append together

    // Guarded by Queue::mutex.
    bool closing = false;     // last close under way: no new requests
    bool serialBusy = false;  // the in-order slot is held by a ready or running request
    RequestList waiting;      // in-order requests behind the slot's holder
    int active = 0;           // requests queued or running, completions included

    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

struct Table {
    std::mutex mutex;
    std::unordered_map<SInt16, std::shared_ptr<File>> refs;
    std::map<std::pair<UInt64, UInt64>, SInt16> readOnlyRefs;  // (device, file number) -> shared reference
    SInt16 nextRef = 1;
};

// Never destroyed: I/O threads may still run while static destructors do.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

std::atomic<UInt64> gReadCalls{0};
std::atomic<UInt64> gBytesRead{0};
std::atomic<UInt64> gWriteCalls{0};
std::atomic<UInt64> gBytesWritten{0};

std::shared_ptr<File> Lookup(SInt16 refNum) {
    if (refNum <= 0) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.refs.find(refNum);
    return it == t.refs.end() ? nullptr : it->second;
}

// ---- transfers ----

constexpr size_t kMaxChunk = size_t{1} << 30;  // one system call moves at most this much

bool RangeFits(SInt64 offset, UInt32 count) {
    return offset <= INT64_MAX - static_cast<SInt64>(count);
}

VYStatus ReadAt(File& f, void* buffer, UInt32 count, SInt64 offset, UInt32 flags, UInt32* actual) {
    UInt32 done = 0;
    VYStatus err = kErrNone;
    while (done < count) {
        const size_t want = std::min<size_t>(count - done, kMaxChunk);
        const ssize_t n = ::pread(f.fd, static_cast<char*>(buffer) + done, want, offset + done);
        f.readCalls.fetch_add(1, std::memory_order_relaxed);
        gReadCalls.fetch_add(1, std::memory_order_relaxed);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = VYErrnoToOSErr(errno);
            break;
        }
        if (n == 0) {
            err = kErrEOF;
            break;
        }
        f.bytesRead.fetch_add(static_cast<UInt64>(n), std::memory_order_relaxed);
        gBytesRead.fetch_add(static_cast<UInt64>(n), std::memory_order_relaxed);
        done += static_cast<UInt32>(n);
    }
    if ((flags & kKQReadNoCache) && done > 0) ::posix_fadvise(f.fd, offset, done, POSIX_FADV_DONTNEED);
    f.mark.store(offset + done, std::memory_order_relaxed);
    *actual = done;
    return err;
}

// One range of the file into several buffers, each filled before the next.
VYStatus ScatterReadAt(File& f, const KQScatter* pieces, int pieceCount, SInt64 offset, UInt32 flags,
                    UInt32* actual) {
    constexpr int kBatch = 64;
    iovec vec[kBatch];
    UInt32 done = 0;
    VYStatus err = kErrNone;
    int first = 0;         // the piece the next byte goes to
    UInt32 intoFirst = 0;  // bytes of it already filled
    while (first < pieceCount && err == kErrNone) {
        int n = 0;
        for (int i = first; i < pieceCount && n < kBatch; ++i, ++n) {
            const UInt32 skip = i == first ? intoFirst : 0;
            vec[n].iov_base = static_cast<char*>(pieces[i].buffer) + skip;
            vec[n].iov_len = pieces[i].count - skip;
        }
        const ssize_t got = ::preadv(f.fd, vec, n, offset + done);
        f.readCalls.fetch_add(1, std::memory_order_relaxed);
        gReadCalls.fetch_add(1, std::memory_order_relaxed);
        if (got < 0) {
            if (errno == EINTR) continue;
            err = VYErrnoToOSErr(errno);
            break;
        }
        if (got == 0) {
            err = kErrEOF;
            break;
        }
        f.bytesRead.fetch_add(static_cast<UInt64>(got), std::memory_order_relaxed);
        gBytesRead.fetch_add(static_cast<UInt64>(got), std::memory_order_relaxed);
        done += static_cast<UInt32>(got);
        for (UInt64 left = static_cast<UInt64>(got); left > 0 && first < pieceCount;) {
            const UInt32 room = pieces[first].count - intoFirst;
            if (left < room) {
                intoFirst += static_cast<UInt32>(left);
                left = 0;
            } else {
                left -= room;
                ++first;
                intoFirst = 0;
            }
        }
        while (first < pieceCount && pieces[first].count == 0)
            ++first;
    }
    if ((flags & kKQReadNoCache) && done > 0) ::posix_fadvise(f.fd, offset, done, POSIX_FADV_DONTNEED);
    f.mark.store(offset + done, std::memory_order_relaxed);
    *actual = done;
    return err;
}

VYStatus WriteAt(File& f, const void* buffer, UInt32 count, SInt64 offset, UInt32* actual) {
    UInt32 done = 0;
    VYStatus err = kErrNone;
    while (done < count) {
        const size_t want = std::min<size_t>(count - done, kMaxChunk);
        const ssize_t n = ::pwrite(f.fd, static_cast<const char*>(buffer) + done, want, offset + done);
        f.writeCalls.fetch_add(1, std::memory_order_relaxed);
        gWriteCalls.fetch_add(1, std::memory_order_relaxed);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = VYErrnoToOSErr(errno);
            break;
        }
        if (n == 0) {  // no progress and no reason given: treat as a full disk rather than spin
            err = kErrDiskFull;
            break;
        }
        f.bytesWritten.fetch_add(static_cast<UInt64>(n), std::memory_order_relaxed);
        gBytesWritten.fetch_add(static_cast<UInt64>(n), std::memory_order_relaxed);
        done += static_cast<UInt32>(n);
    }
    f.mark.store(offset + done, std::memory_order_relaxed);
    *actual = done;
    return err;
}

// ---- asynchronous requests ----

// Requests that may run now wait in `ready`, in the order they became runnable.
// An in-order request runs only while it holds its file's slot; the others of
// that file wait in the file's own list and receive the slot one by one.
struct Queue {
    std::mutex mutex;
    std::condition_variable work;  // a request became ready
    std::condition_variable idle;  // a request finished (close waits on this)
    RequestList ready;
    std::once_flag started;
    std::atomic<int> threads{0};
};

Queue& TheQueue() {
    static Queue* queue = new Queue;
    return *queue;
}

thread_local bool tIsIOThread = false;
thread_local const File* tRunningFile = nullptr;  // file of the request whose completion runs here
// Concurrent reads made from the completion running on this thread. The first is
// left for this thread, which takes it from the ready list as soon as the
// completion returns: a read chained from a completion costs no wake-up of another
// thread (which on a busy machine may take milliseconds to run).
thread_local int tMadeInCompletion = -1;

// Runs one request taken off the ready list; called and returns with the lock held.
void RunRequest(Queue& q, std::unique_lock<std::mutex>& lock, Request* r) {
    lock.unlock();
    UInt32 actual = 0;
    VYStatus err = kErrFileNotOpen;
    if (!r->cancelled) {
        err = r->write    ? WriteAt(*r->file, r->buffer, r->count, r->offset, &actual)
              : r->pieces ? ScatterReadAt(*r->file, r->pieces, r->pieceCount, r->offset, r->flags, &actual)
                          : ReadAt(*r->file, r->buffer, r->count, r->offset, r->flags, &actual);
    }
    KQParamBlock* pb = r->pb;
    pb->ioActCount = actual;
    const File* previous = tRunningFile;
    const int previousMade = tMadeInCompletion;
    tRunningFile = r->file.get();
    tMadeInCompletion = 0;
    // Without a completion the caller may free the block as soon as it sees this.
    pb->ioResult.store(err, std::memory_order_release);
    if (r->completion) r->completion(pb);
    tRunningFile = previous;
    tMadeInCompletion = previousMade;

    lock.lock();
    File& file = *r->file;
    if (r->holdsSlot) {
        if (Request* next = file.waiting.PopFront()) {
            // No wake-up: this thread goes back to the ready list itself, so a run
            // of in-order requests stays on one thread without a hand-off.
            next->holdsSlot = true;
            q.ready.PushBack(next);
        } else {
            file.serialBusy = false;
        }
    }
    file.active -= 1;
    // Let go of the file before a waiting close can see it idle, so that the close
    // finds itself the last holder and reports the descriptor's close status.
    delete r;
    q.idle.notify_all();
}

void WorkerMain() {
    tIsIOThread = true;
    pthread_setname_np(pthread_self(), "vistrel-io");  // names the threads in debuggers and top
    Queue& q = TheQueue();
    std::unique_lock<std::mutex> lock(q.mutex);
    for (;;) {
        Request* r = q.ready.PopFront();
        if (!r) {
            q.work.wait(lock);
            continue;
        }
        RunRequest(q, lock, r);
    }
}

int StartThreads() {
    Queue& q = TheQueue();
    std::call_once(q.started, [&q] {
        int started = 0;
        for (int i = 0; i < kKQIOThreadCount; ++i) {
            try {
                std::thread(WorkerMain).detach();
                ++started;
            } catch (...) {
                break;
            }
        }
        q.threads.store(started, std::memory_order_release);
    });
    return q.threads.load(std::memory_order_acquire);
}

VYStatus Refuse(KQParamBlock* pb, VYStatus err) {
    if (pb) pb->ioResult.store(err, std::memory_order_release);
    return err;
}

VYStatus Submit(SInt16 refNum, bool write, UInt32* count, const void* buffer, const SInt64* offset,
             KQParamBlock* pb, UInt32 flags, const KQScatter* pieces = nullptr, int pieceCount = 0) {
    if (!count || (*count > 0 && !buffer && !pieces)) return Refuse(pb, kErrParam);
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return Refuse(pb, kErrReferenceNumber);
    if (write && !file->writable) return Refuse(pb, kErrWritePermission);
    const SInt64 at = offset ? *offset : file->mark.load(std::memory_order_relaxed);
    if (at < 0 || !RangeFits(at, *count)) return Refuse(pb, kErrPosition);

    pb->ioRefNum = refNum;
    pb->ioBuffer = static_cast<Ptr>(const_cast<void*>(buffer));
    pb->ioPosOffset = at;
    pb->ioReqCount = *count;
    pb->ioActCount = 0;
    pb->ioFlags = flags;
    if (StartThreads() == 0) return Refuse(pb, kErrMemFull);

    Request* r = new (std::nothrow) Request;
    if (!r) return Refuse(pb, kErrMemFull);
    r->file = file;
    r->pb = pb;
    r->completion = pb->ioCompletion;
    r->write = write;
    r->serial = write || !(flags & kKQReadConcurrent);
    r->buffer = const_cast<void*>(buffer);
    r->pieces = pieces;
    r->pieceCount = pieceCount;
    r->offset = at;
    r->count = *count;
    r->flags = flags;

    Queue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (file->closing) {
        delete r;
        return Refuse(pb, kErrFileNotOpen);
    }
    pb->ioResult.store(kStatusPending, std::memory_order_relaxed);  // published by the queue's mutex
    file->active += 1;
    if (r->serial && file->serialBusy) {
        file->waiting.PushBack(r);
        return kStatusPending;
    }
    if (r->serial) {
        file->serialBusy = true;
        r->holdsSlot = true;
    }
    q.ready.PushBack(r);
    const bool chained = !r->serial && !r->write && tMadeInCompletion >= 0 && tMadeInCompletion++ == 0;
    if (!chained) q.work.notify_one();
    return kStatusPending;
}

VYStatus Sync(SInt16 refNum, bool write, UInt32* count, const void* buffer, const SInt64* offset, UInt32 flags) {
    if (!count || (*count > 0 && !buffer)) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    if (write && !file->writable) return kErrWritePermission;
    const SInt64 at = offset ? *offset : file->mark.load(std::memory_order_relaxed);
    if (at < 0 || !RangeFits(at, *count)) return kErrPosition;
    return write ? WriteAt(*file, buffer, *count, at, count)
                 : ReadAt(*file, const_cast<void*>(buffer), *count, at, flags, count);
}

VYStatus Append(SInt16 refNum, UInt32* count, const void* buffer, SInt64 limit, SInt64* fileOffset) {
    if (!count || (*count > 0 && !buffer)) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    if (!file->writable) return kErrWritePermission;
    std::lock_guard<std::mutex> lock(file->appendLock);
    struct stat st;
    if (::fstat(file->fd, &st) != 0) return VYErrnoToOSErr(errno);
    const SInt64 at = st.st_size;
    if (at > limit) return kErrValueTooLargeFor32;
    if (!RangeFits(at, *count)) return kErrPosition;
    *fileOffset = at;
    return WriteAt(*file, buffer, *count, at, count);
}

}  // namespace

VYStatus KQGetResult(const KQParamBlock* pb) {
    return pb ? pb->ioResult.load(std::memory_order_acquire) : kErrParam;
}

VYStatus KQOpenPath(const char* path, SInt8 permission, SInt16* refNum, UInt32 flags) {
    if (!refNum) return kErrParam;
    *refNum = 0;
    if (!path || !*path) return kErrBadName;
    if (permission < kKQPermCurrent || permission > kKQPermReadWriteShared) return kErrParam;
    if ((flags & kKQOpenExclusive) && !(flags & kKQOpenCreate)) return kErrParam;

    // O_NONBLOCK keeps a FIFO from blocking the open; non-regular files are refused below.
    int extra = O_CLOEXEC | O_NONBLOCK;
    if (flags & kKQOpenCreate) extra |= O_CREAT;
    if (flags & kKQOpenExclusive) extra |= O_EXCL;
    const bool wantsWrite = permission != kKQPermRead;

    int fd = ::open(path, (wantsWrite ? O_RDWR : O_RDONLY) | extra, 0666);
    bool writable = wantsWrite;
    if (fd < 0 && permission == kKQPermCurrent && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::open(path, O_RDONLY | extra, 0666);
        writable = false;
    }
    if (fd < 0) return errno == EISDIR ? kErrNotADirectory : VYErrnoToOSErr(errno);

    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const VYStatus err = VYErrnoToOSErr(errno);
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return kErrNotADirectory;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    const SInt8 granted =
        permission == kKQPermCurrent ? (writable ? kKQPermReadWrite : kKQPermRead) : permission;
    const std::pair<UInt64, UInt64> id{static_cast<UInt64>(st.st_dev), static_cast<UInt64>(st.st_ino)};

    Table& t = TheTable();
    std::unique_lock<std::mutex> lock(t.mutex);
    if (granted == kKQPermRead) {
        auto shared = t.readOnlyRefs.find(id);
        if (shared != t.readOnlyRefs.end()) {
            t.refs.at(shared->second)->openCount += 1;
            *refNum = shared->second;
            lock.unlock();
            ::close(fd);
            return kErrNone;
        }
    }
    if (t.refs.size() >= static_cast<size_t>(kKQMaxOpenFiles)) {
        lock.unlock();
        ::close(fd);
        return kErrTooManyFiles;
    }
    std::shared_ptr<File> file;
    try {
        file = std::make_shared<File>();
        file->path = path;
    } catch (const std::bad_alloc&) {
        lock.unlock();
        ::close(fd);
        return kErrMemFull;
    }
    file->fd = fd;
    file->permission = granted;
    file->writable = writable;
    file->device = id.first;
    file->fileNumber = id.second;

    SInt16 ref = t.nextRef;
    while (t.refs.count(ref))
        ref = ref == INT16_MAX ? 1 : static_cast<SInt16>(ref + 1);
    t.nextRef = ref == INT16_MAX ? 1 : static_cast<SInt16>(ref + 1);
    try {
        t.refs.emplace(ref, file);
        if (granted == kKQPermRead) t.readOnlyRefs.emplace(id, ref);
    } catch (const std::bad_alloc&) {
        t.refs.erase(ref);
        return kErrMemFull;  // the descriptor closes with the record
    }
    *refNum = ref;
    return kErrNone;
}

namespace {

// The path an open names: the FSSpec's when one is given, else the alias's.
// A missing target still yields its would-be path with kErrFileNotFound.
VYStatus TargetPath(AliasHandle alias, const FSRef* fromFile, const FSSpec* targetSpec, std::string* path) {
    if (!targetSpec) {
        if (!alias) return kErrParam;
        // Relative first, as the data handlers resolve the same alias: a copied project
        // folder then opens the copy's file, the one their caches are keyed on.
        return VYAliasTargetPath(fromFile, alias, kARMSearchRelFirst, path);
    }
    FSRef ref;
    const VYStatus err = FSpMakeFSRef(targetSpec, &ref);
    if (err == kErrNone) return VYFSRefPath(&ref, path);
    if (err != kErrFileNotFound) return err;
    // Pascal names write a ':' of the file system's name as '/'.
    std::string name(reinterpret_cast<const char*>(targetSpec->name + 1), targetSpec->name[0]);
    std::replace(name.begin(), name.end(), '/', ':');
    if (!VYIsSafeName(name)) return kErrBadName;
    const std::string parent(targetSpec->parentPath, strnlen(targetSpec->parentPath, kFSPathMax));
    if (parent.empty() || parent[0] != '/') return kErrParam;
    const VYStatus normal = VYNormalizePath(parent + "/" + name, nullptr, path);
    return normal == kErrNone ? kErrFileNotFound : normal;
}

}  // namespace

VYStatus KQOpen(AliasHandle alias, SInt8 permission, SInt16* refNum, const FSRef* fromFile) {
    return KQOpenWithFlags(alias, permission, refNum, fromFile, nullptr, nullptr, 0);
}

VYStatus KQOpenWithFlags(AliasHandle alias, SInt8 permission, SInt16* refNum, const FSRef* fromFile,
                      const FSSpec* targetSpec, FSRef* outRef, UInt32 flags) {
    if (!refNum) return kErrParam;
    *refNum = 0;
    std::string path;
    VYStatus err;
    try {
        err = TargetPath(alias, fromFile, targetSpec, &path);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    if (err == kErrFileNotFound && (flags & kKQOpenCreate) && !path.empty()) err = kErrNone;
    if (err != kErrNone) return err;
    err = KQOpenPath(path.c_str(), permission, refNum, flags);
    if (err == kErrNone && outRef) {
        err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), outRef, nullptr);
        if (err != kErrNone) {
            KQClose(*refNum);
            *refNum = 0;
        }
    }
    return err;
}

VYStatus KQRead64WithFlags(SInt16 refNum, UInt32* count, void* buffer, const SInt64* offset, KQParamBlock* pb,
                        UInt32 flags) {
    if (pb) return Submit(refNum, false, count, buffer, offset, pb, flags);
    return Sync(refNum, false, count, buffer, offset, flags);
}

VYStatus KQReadScatter64(SInt16 refNum, const KQScatter* pieces, int pieceCount, const SInt64* offset,
                      KQParamBlock* pb, UInt32 flags) {
    if (!pb || !pieces || pieceCount <= 0) return Refuse(pb, kErrParam);
    UInt64 total = 0;
    for (int i = 0; i < pieceCount; ++i) {
        if (pieces[i].count > 0 && !pieces[i].buffer) return Refuse(pb, kErrParam);
        total += pieces[i].count;
    }
    if (total > 0xFFFFFFFFu) return Refuse(pb, kErrParam);
    UInt32 count = static_cast<UInt32>(total);
    return Submit(refNum, false, &count, nullptr, offset, pb, flags, pieces, pieceCount);
}

VYStatus KQReadScatterSync64(SInt16 refNum, const KQScatter* pieces, int pieceCount, SInt64 offset, UInt32 flags,
                          UInt32* actual) {
    if (!actual || !pieces || pieceCount <= 0) return kErrParam;
    *actual = 0;
    UInt64 total = 0;
    for (int i = 0; i < pieceCount; ++i) {
        if (pieces[i].count > 0 && !pieces[i].buffer) return kErrParam;
        total += pieces[i].count;
    }
    if (total > 0xFFFFFFFFu) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    if (offset < 0 || !RangeFits(offset, static_cast<UInt32>(total))) return kErrPosition;
    return ScatterReadAt(*file, pieces, pieceCount, offset, flags, actual);
}

VYStatus KQWrite64(SInt16 refNum, UInt32* count, const void* buffer, const SInt64* offset, KQParamBlock* pb) {
    if (pb) return Submit(refNum, true, count, buffer, offset, pb, 0);
    return Sync(refNum, true, count, buffer, offset, 0);
}

VYStatus KQAppend(SInt16 refNum, UInt32* count, const void* buffer, UInt32* fileOffset) {
    SInt64 at = -1;
    const VYStatus err = Append(refNum, count, buffer, UINT32_MAX, &at);
    if (fileOffset && at >= 0) *fileOffset = static_cast<UInt32>(at);
    return err;
}

VYStatus KQAppend64(SInt16 refNum, UInt32* count, const void* buffer, SInt64* fileOffset) {
    SInt64 at = -1;
    const VYStatus err = Append(refNum, count, buffer, INT64_MAX, &at);
    if (fileOffset && at >= 0) *fileOffset = at;
    return err;
}

VYStatus KQGetEOF64(SInt16 refNum, SInt64* eof) {
    if (!eof) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    struct stat st;
    if (::fstat(file->fd, &st) != 0) return VYErrnoToOSErr(errno);
    *eof = st.st_size;
    return kErrNone;
}

VYStatus GetForkPhysicalInfo(SInt16 refNum, int* descriptor, SInt64* forkStart) {
    if (!descriptor || !forkStart) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    *descriptor = file->fd;
    *forkStart = 0;
    return kErrNone;
}

VYStatus KQSetEOF64(SInt16 refNum, SInt64 eof) {
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    if (!file->writable) return kErrWritePermission;
    if (eof < 0) return kErrPosition;
    while (::ftruncate(file->fd, eof) != 0) {
        if (errno != EINTR) return VYErrnoToOSErr(errno);
    }
    return kErrNone;
}

VYStatus KQGetPosition(SInt16 refNum, SInt64* position) {
    if (!position) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    *position = file->mark.load(std::memory_order_relaxed);
    return kErrNone;
}

VYStatus KQSetPosition(SInt16 refNum, SInt64 position) {
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    if (position < 0) return kErrPosition;
    file->mark.store(position, std::memory_order_relaxed);
    return kErrNone;
}

VYStatus KQFlush(SInt16 refNum) {
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    if (!file->writable) return kErrNone;
    while (::fsync(file->fd) != 0) {
        if (errno != EINTR) return VYErrnoToOSErr(errno);
    }
    return kErrNone;
}

VYStatus KQClose(SInt16 refNum) {
    std::shared_ptr<File> file;
    Queue& q = TheQueue();
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = refNum > 0 ? t.refs.find(refNum) : t.refs.end();
        if (it == t.refs.end()) return kErrReferenceNumber;
        if (--it->second->openCount > 0) return kErrNone;
        file = it->second;
        // The queued requests are cancelled before the reference goes: whoever finds the
        // reference gone knows that no request queued before the close can still start.
        // (The table's lock is taken before the queue's, never the other way round.)
        {
            std::lock_guard<std::mutex> queued(q.mutex);
            file->closing = true;
            for (Request* r = q.ready.head; r; r = r->next) {
                if (r->file == file) r->cancelled = true;
            }
            bool movedAny = false;
            while (Request* r = file->waiting.PopFront()) {
                r->cancelled = true;
                q.ready.PushBack(r);
                movedAny = true;
            }
            if (movedAny) q.work.notify_all();
        }
        t.refs.erase(it);
        auto shared = t.readOnlyRefs.find({file->device, file->fileNumber});
        if (shared != t.readOnlyRefs.end() && shared->second == refNum) t.readOnlyRefs.erase(shared);
    }

    {
        std::unique_lock<std::mutex> lock(q.mutex);
        // A completion closing its own file is itself one of the file's requests.
        const int own = tRunningFile == file.get() ? 1 : 0;
        while (file->active > own) {
            if (tIsIOThread) {
                // An I/O thread finishes the cancelled requests itself, so that closes
                // made from completions can never use up the pool.
                Request* r = q.ready.RemoveFirstIf([&](const Request& x) { return x.file == file; });
                if (r) {
                    RunRequest(q, lock, r);
                    continue;
                }
            }
            q.idle.wait(lock);
        }
    }

    // Close here when nobody else holds the record, so that a failing close is reported.
    if (file.use_count() == 1) {
        const int fd = file->fd;
        file->fd = -1;
        if (::close(fd) != 0 && errno != EINTR) return VYErrnoToOSErr(errno);
    }
    return kErrNone;
}

VYStatus KQGetFileInfo(SInt16 refNum, KQFileInfo* info) {
    if (!info) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    info->fd = file->fd;
    info->permission = file->permission;
    info->writable = file->writable;
    {
        std::lock_guard<std::mutex> lock(TheTable().mutex);
        info->openCount = file->openCount;
    }
    info->device = file->device;
    info->fileNumber = file->fileNumber;
    try {
        info->path = file->path;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

KQIOCounters KQGetIOCounters() {
    return KQIOCounters{
        gReadCalls.load(std::memory_order_relaxed), gBytesRead.load(std::memory_order_relaxed),
        gWriteCalls.load(std::memory_order_relaxed), gBytesWritten.load(std::memory_order_relaxed)};
}

VYStatus KQGetFileIOCounters(SInt16 refNum, KQIOCounters* counters) {
    if (!counters) return kErrParam;
    std::shared_ptr<File> file = Lookup(refNum);
    if (!file) return kErrReferenceNumber;
    *counters = KQIOCounters{
        file->readCalls.load(std::memory_order_relaxed), file->bytesRead.load(std::memory_order_relaxed),
        file->writeCalls.load(std::memory_order_relaxed), file->bytesWritten.load(std::memory_order_relaxed)};
    return kErrNone;
}
