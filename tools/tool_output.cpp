/*
 * Writes a regular output file under a temporary name beside its target and renames it into place
 * on Commit; Discard, which the destructor calls when nothing was committed, removes it. The
 * temporary names are kept in a table shared with a signal handler, which deletes the files before
 * the process dies. The inputs have to be set before an output is opened, because Open refuses a
 * path that is one of them. A separate pool of threads computes checksums and prints their lines
 * in the order the work was added.
 */
#include "tools/tool_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/core/md5.h"
#include "host/files/file_manager.h"

namespace {

// The temporary files not yet renamed, for the signal handler: fixed slots of fixed size, so the
// handler reads them without allocating or locking.
constexpr int kSlots = 64;
// The terminating zero is included, so the longest path that fits has 4095 bytes.
constexpr size_t kPathBytes = 4096;
struct Slot {
    std::atomic<bool> used;
    char path[kPathBytes];
};
// Zero from the start, with no code run to make them: a page of the table is touched only when used.
constinit Slot gSlots[kSlots]{};
std::mutex gSlotsLock;  // taken by the writers of the table, never by the handler

std::vector<std::string> gInputs;  // set before any output is opened, then only read

// Answers the slot taken, or -1 when the path is too long or every slot is in use.
int Remember(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    std::lock_guard<std::mutex> hold(gSlotsLock);
    for (int i = 0; i < kSlots; ++i) {
        if (gSlots[i].used.load()) continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        // Set only after the path is copied: the handler takes no lock, and a set flag tells it
        // that the name is complete.
        gSlots[i].used.store(true);
        return i;
    }
    return -1;
}

void Forget(const std::string& path) {
    std::lock_guard<std::mutex> hold(gSlotsLock);
    for (Slot& s : gSlots)
        if (s.used.load() && path == s.path) s.used.store(false);
}

extern "C" void RemoveAndReraise(int signal) {
    // A temporary file the host is making on another thread is told of before it is removed (the
    // making thread holds signals off, so this is never it), and none is made after; a second at most.
    VYFSRefuseTemporaryFiles();
    for (int waits = 0; waits < 1000 && VYFSTemporaryFilesBeingMade() > 0; ++waits) {
        const timespec millisecond{0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
    // The lock is not taken here, since the interrupted thread may be holding it and the handler
    // would then wait forever.
    for (Slot& s : gSlots)
        if (s.used.load()) unlink(s.path);
    // With the default action back, raising the signal again ends the process by that signal, so
    // the parent sees the true cause and not an ordinary exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The mode a new file gets from the process's mask.
mode_t NewFileMode() {
    // The mask can be read only by setting it, so it is cleared for a moment and put back, once
    // per process. A mask of 022 gives a mode of 0644.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// "a.mov" gives ".", "/a.mov" gives "/" and "/x/a.mov" gives "/x".
std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Device and inode are compared, not names, so links and different spellings of one path count as
// the same file. A path that cannot be looked up, such as an output not made yet, matches nothing.
bool ToolSameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (a == "-" || b == "-" || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ToolFolderIsThere(const char* command, const std::string& dir) {
    struct stat st {};
    const bool there = stat(dir.c_str(), &st) == 0;
    if (there && S_ISDIR(st.st_mode)) return true;
    std::fprintf(stderr, "vistrel %s: %s: %s\n", command, dir.c_str(),
                 there ? "is not a directory" : "no such directory");
    return false;
}

void ToolSetInputs(const std::vector<std::string>& inputs) {
    gInputs = inputs;
}

int ToolWriteOutputFile(const char* command, const std::string& path, const void* bytes, size_t size) {
    ToolOutput out;
    std::string why;
    const ToolOutput::Refusal r = out.Open(path, {}, &why);
    if (r == ToolOutput::Refusal::kNone) {
        if (std::fwrite(bytes, 1, size, out.Stream()) != size) why = std::strerror(errno);
        // After a failed write Commit is skipped, and the destructor of out removes the temporary
        // file on return.
        if (why.empty() && out.Commit(&why)) return 0;
    }
    std::fprintf(stderr, "vistrel %s: %s: %s\n", command, path.c_str(),
                 why.empty() ? "cannot be written" : why.c_str());
    // Naming an input as the output counts as a usage error (2), any other failure as 1.
    return r == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
}

void ToolRemoveTemporariesOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(s, RemoveAndReraise);
}

void ToolRemoveOnSignals(const std::string& path) {
    Remember(path);
}

void ToolForgetFile(const std::string& path) {
    Forget(path);
}

void ToolRemoveTemporaries() {
    for (Slot& s : gSlots)
        if (s.used.load()) {
            // The flag is cleared after the removal, so a signal arriving in between still finds
            // the file listed.
            unlink(s.path);
            s.used.store(false);
        }
}

ToolOutput::~ToolOutput() {
    if (!committed_) Discard();
}

ToolOutput::Refusal ToolOutput::Open(const std::string& path, const std::vector<std::string>& inputs,
                                     std::string* why) {
    path_ = path;
    if (path.empty()) {
        *why = "an empty output name";
        return Refusal::kCannotWrite;
    }
    if (path == "-") {
        standardOutput_ = true;
        writePath_.assign(1, '-');
        stream_ = stdout;
        return Refusal::kNone;
    }
    std::vector<std::string> all = gInputs;
    all.insert(all.end(), inputs.begin(), inputs.end());
    // This runs before anything is opened, because opening for writing would already empty the
    // input.
    for (const std::string& in : all)
        if (ToolSameFile(in, path)) {
            *why = in == path ? "is also the input: it would be overwritten"
                              : "is the input " + in + ": it would be overwritten";
            return Refusal::kIsAnInput;
        }
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *why = "is a directory";
        return Refusal::kCannotWrite;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written as it is: there is nothing to rename over it.
        stream_ = std::fopen(path.c_str(), "wb");
        if (!stream_) {
            *why = std::strerror(errno);
            return Refusal::kCannotWrite;
        }
        writePath_ = path;
        return Refusal::kNone;
    }
    // The temporary file has to be in the target's own directory, as rename cannot cross file
    // systems. "out/a.mov" becomes "out/.a.mov.vistrel-XXXXXX", and mkstemp replaces the six X in
    // place.
    std::string temp = Directory(path) + "/." + BaseName(path) + ".vistrel-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *why = std::string("cannot write beside it: ") + std::strerror(errno);
        return Refusal::kCannotWrite;
    }
    // The file keeps the mode of the one it replaces, or gets a new file's.
    fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode());
    // The name is final only once mkstemp has filled it in.
    Remember(temp);
    // Set before fdopen, so that Discard removes the file if that fails.
    temporary_ = true;
    writePath_ = temp;
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        *why = std::strerror(errno);
        // Without a stream nothing else owns the descriptor. The message is taken first because
        // close may change errno.
        close(fd);
        Discard();
        return Refusal::kCannotWrite;
    }
    return Refusal::kNone;
}

void ToolOutput::CloseStream() {
    // Standard output belongs to the process and stays open.
    if (stream_ && !standardOutput_) std::fclose(stream_);
    stream_ = nullptr;
}

bool ToolOutput::Commit(std::string* why) {
    bool ok = true;
    if (stream_) {
        if (standardOutput_) {
            ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
        } else {
            // ferror also catches a write that failed earlier and that the caller did not check.
            ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
            if (std::fclose(stream_) != 0) ok = false;
        }
        // fclose gives up the stream even when it fails, so the pointer is dropped either way and
        // Discard cannot close it twice.
        stream_ = nullptr;
        if (!ok) *why = std::strerror(errno);
    }
    // The rename replaces the target in one step: a reader finds the old file or the finished one.
    // It comes after the close, when all the bytes have been handed over.
    if (ok && temporary_ && rename(writePath_.c_str(), path_.c_str()) != 0) {
        ok = false;
        *why = std::string("cannot rename the finished file over it: ") + std::strerror(errno);
    }
    if (!ok) {
        Discard();
        return false;
    }
    // Forgotten only after the rename: a signal in between would try to remove a name that no
    // longer exists, which does no harm.
    if (temporary_) Forget(writePath_);
    temporary_ = false;
    committed_ = true;
    return true;
}

void ToolOutput::Discard() {
    CloseStream();
    if (temporary_) {
        unlink(writePath_.c_str());
        Forget(writePath_);
        temporary_ = false;
    }
}

// With no threads Add does the work itself, on the caller's thread.
ToolChecksumLines::ToolChecksumLines(std::FILE* stream, unsigned threads, Done done)
    : stream_(stream), done_(std::move(done)) {
    for (unsigned i = 0; i < threads; ++i)
        workers_.emplace_back([this] { Work(); });
}

ToolChecksumLines::~ToolChecksumLines() {
    Finish();
}

// The pixels are not copied: they must stay valid until done_ is called with them.
void ToolChecksumLines::Add(const uint8_t* pixels, size_t size, std::string prefix) {
    if (workers_.empty()) {
        const std::string line = prefix + MD5::Hex(pixels, size) + "\n";
        std::fputs(line.c_str(), stream_);
        done_(pixels);
        return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // The caller waits while two jobs per worker are queued, eight for four workers, which bounds
    // the pixel buffers held at once.
    changed_.wait(hold, [&] { return queue_.size() < 2 * workers_.size(); });
    queue_.push_back({added_++, pixels, size, std::move(prefix)});
    // Callers waiting for room and workers waiting for jobs share one condition, so all are woken;
    // waking a single thread could pick one that cannot go on.
    changed_.notify_all();
}

// The workers empty the queue before they leave, so every line added is written by the time this
// returns. A second call finds no workers and does nothing more.
void ToolChecksumLines::Finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

void ToolChecksumLines::WriteReady() {
    for (auto it = made_.find(written_); it != made_.end(); it = made_.find(written_)) {
        std::fputs(it->second.c_str(), stream_);
        made_.erase(it);
        ++written_;
    }
}

void ToolChecksumLines::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            // The wait ends with an empty queue only when stopping.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();  // room in the queue
        }
        // Hashing and done_ run without the lock, so the workers proceed in parallel; done_ may be
        // called from several threads at once and out of order.
        std::string line = std::move(job.prefix) + MD5::Hex(job.pixels, job.size) + "\n";
        done_(job.pixels);
        std::lock_guard<std::mutex> hold(lock_);
        made_.emplace(job.number, std::move(line));
        WriteReady();
    }
}
