// Helpers for the read scheduler's tests: clients opened on real files, completion
// recorders, and a gate on the host reads the scheduler issues, so a test can hold
// reads, see them in the order they were issued, and let them go (or fail them).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datahandlers/readscheduler/read_scheduler.h"
#include "host/files/aliases.h"
#include "host/files/file_layer.h"
#include "host/memory/memory.h"
#include "host/core/status.h"
#include "host/threads/time.h"

namespace rstest {

using namespace std::chrono_literals;

inline AliasHandle AliasForPath(const std::string& path) {
    AliasHandle alias = nullptr;
    const VYStatus err =
        NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr, nullptr, &alias);
    return err == kErrNone ? alias : nullptr;
}

// What pread says the file holds (short at the end of file).
inline std::vector<uint8_t> PreadBytes(const std::string& path, SInt64 offset, size_t size) {
    std::vector<uint8_t> out(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, offset + static_cast<SInt64>(done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return out;
}

// Polls a condition the scheduler's thread brings about; false after the time-out.
inline bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

inline RSStatistics Stats() {
    RSStatistics s{};
    RSGetStatistics(&s);
    return s;
}

// The completion of one read: called once, status kept.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    VYStatus status = 1;

    static void Proc(RefConType refcon, VYStatus status) {
        auto* self = reinterpret_cast<Completion*>(refcon);
        std::lock_guard<std::mutex> hold(self->mutex);
        ++self->calls;
        self->status = status;
        self->cv.notify_all();
    }
    RefConType RefCon() { return reinterpret_cast<RefConType>(this); }
    bool Wait(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> hold(mutex);
        return cv.wait_for(hold, timeout, [&] { return calls > 0; });
    }
    int Calls() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    VYStatus Status() {
        std::lock_guard<std::mutex> hold(mutex);
        return status;
    }
};

// One read: its buffer (filled with a marker first) and its completion.
struct Read {
    SInt64 offset = 0;
    UInt32 size = 0;
    std::vector<uint8_t> buffer;
    Completion done;

    Read(SInt64 at, UInt32 bytes, uint8_t marker = 0xA5) : offset(at), size(bytes), buffer(bytes, marker) {}
    VYStatus Post(RSClient* client, UInt64 deadline = 0, UInt32 flags = 0) {
        return RSRequest(client, offset, size, buffer.data(), Completion::Proc, done.RefCon(), deadline,
                         flags);
    }
};

// A host read held by the gate.
struct HeldRead {
    SInt16 refNum;
    UInt32 count;
    void* buffer;
    SInt64 offset;
    KQParamBlock* pb;
    UInt32 flags;
};

// Holds every host read the scheduler issues until the test lets it go. In pass mode
// reads go straight on and are only recorded.
class ReadGate {
  public:
    static ReadGate& Get() {
        static ReadGate gate;
        return gate;
    }
    void Install(bool hold) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hold_ = hold;
            held_.clear();
            issued_.clear();
        }
        RSSetHostReadHook(&Hook);
    }
    void Remove() {
        ReleaseAll();
        RSSetHostReadHook(nullptr);
    }
    // Waits until at least n reads are held.
    bool WaitHeld(size_t n, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return held_.size() >= n; });
    }
    size_t HeldCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.size();
    }
    // Every read issued so far, in issue order: (offset, count).
    std::vector<std::pair<SInt64, UInt32>> Issued() {
        std::lock_guard<std::mutex> lock(mutex_);
        return issued_;
    }
    // Lets the oldest held read (or the one at offset) go to the file layer.
    bool Release(SInt64 offset = -1) { return Finish(offset, kErrNone); }
    // Ends the oldest held read (or the one at offset) with a host error instead.
    bool Fail(VYStatus err, SInt64 offset = -1) { return Finish(offset, err); }
    void ReleaseAll() {
        while (Release()) {
        }
    }
    // Stops holding: held reads go on, later ones pass.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hold_ = false;
        }
        ReleaseAll();
    }

  private:
    static VYStatus Hook(SInt16 refNum, UInt32* count, void* buffer, const SInt64* offset, KQParamBlock* pb,
                      UInt32 flags) {
        ReadGate& g = Get();
        std::unique_lock<std::mutex> lock(g.mutex_);
        g.issued_.push_back({*offset, *count});
        if (!g.hold_) {
            lock.unlock();
            return KQRead64WithFlags(refNum, count, buffer, offset, pb, flags);
        }
        g.held_.push_back(HeldRead{refNum, *count, buffer, *offset, pb, flags});
        g.cv_.notify_all();
        return kStatusPending;
    }
    bool Finish(SInt64 offset, VYStatus err) {
        HeldRead r{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = held_.begin();
            if (offset >= 0)
                while (it != held_.end() && it->offset != offset)
                    ++it;
            if (it == held_.end()) return false;
            r = *it;
            held_.erase(it);
        }
        if (err != kErrNone) {
            r.pb->ioResult.store(err);
            r.pb->ioCompletion(r.pb);
            return true;
        }
        const VYStatus answer = KQRead64WithFlags(r.refNum, &r.count, r.buffer, &r.offset, r.pb, r.flags);
        if (answer != kStatusPending) {
            // Refused now (the file went away): end it as the host would have.
            r.pb->ioResult.store(answer);
            r.pb->ioCompletion(r.pb);
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool hold_ = false;
    std::vector<HeldRead> held_;
    std::vector<std::pair<SInt64, UInt32>> issued_;
};

// A client of one file, closed at the end of the test.
class ClientOf {
  public:
    explicit ClientOf(const std::string& path) {
        AliasHandle alias = AliasForPath(path);
        status_ = alias ? RSOpenForRead(alias, &client_) : kErrParam;
        DisposeHandle(alias);
    }
    // Held reads are let go first: a close waits for the client's issued reads.
    ~ClientOf() {
        ReadGate::Get().Open();
        Close();
    }
    ClientOf(const ClientOf&) = delete;
    ClientOf& operator=(const ClientOf&) = delete;
    VYStatus Close() {
        if (!client_) return kErrNone;
        const VYStatus err = RSCloseForRead(client_);
        client_ = nullptr;
        return err;
    }
    RSClient* get() const { return client_; }
    VYStatus status() const { return status_; }

  private:
    RSClient* client_ = nullptr;
    VYStatus status_ = kErrNone;
};

}  // namespace rstest
