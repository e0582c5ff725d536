#include "host/movies/movie_progress.h"

#include <mutex>
#include <unordered_map>

namespace {

struct ProgressEntry {
    VYProgressProcPtr proc;
    RefConType refCon;
};

struct ProgressRegistry {
    std::mutex lock;
    std::unordered_map<Movie, ProgressEntry> procs;
};

ProgressRegistry& Registry() {
    static ProgressRegistry* r = new ProgressRegistry;  // never destroyed: reports may come late
    return *r;
}

}  // namespace

void VYSetMovieProgressProc(Movie movie, VYProgressProcPtr proc, RefConType refCon) {
    if (!movie) return;
    ProgressRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (proc) {
        r.procs[movie] = ProgressEntry{proc, refCon};
    } else {
        r.procs.erase(movie);
    }
}

void CallVYProgressProc(Movie movie, SInt32 bytes) {
    if (!movie) return;
    ProgressEntry entry{};
    {
        ProgressRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.procs.find(movie);
        if (found == r.procs.end()) return;
        entry = found->second;
    }
    // Called outside the lock: the procedure may install another.
    entry.proc(movie, bytes, entry.refCon);
}
