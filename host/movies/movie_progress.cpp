/*
 * Keeps two separate tables from movie to procedure and refCon under one lock: one for byte
 * reports, one for long operations. Setting a procedure stores or replaces the movie's entry, and
 * setting null erases it. CallVYProgressProc looks up and calls the first kind; the second is only
 * stored here and handed back by GetMovieProgressProc.
 */
#include "host/movies/movie_progress.h"

#include <mutex>
#include <unordered_map>

namespace {

struct ProgressEntry {
    VYProgressProcPtr proc;
    RefConType refCon;
};

struct OperationEntry {
    MovieProgressProcPtr proc;
    RefConType refCon;
};

struct ProgressRegistry {
    std::mutex lock;
    std::unordered_map<Movie, ProgressEntry> procs;
    std::unordered_map<Movie, OperationEntry> operations;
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
        // The copy stays usable after the lock is released, even if the entry is replaced or
        // erased meanwhile. The mutex is not recursive, so a procedure that sets another would
        // deadlock if called under it.
        entry = found->second;
    }
    // Called outside the lock: the procedure may install another.
    entry.proc(movie, bytes, entry.refCon);
}

void SetMovieProgressProc(Movie movie, MovieProgressProcPtr proc, RefConType refCon) {
    if (!movie) return;
    ProgressRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (proc) {
        r.operations[movie] = OperationEntry{proc, refCon};
    } else {
        r.operations.erase(movie);
    }
}

void GetMovieProgressProc(Movie movie, MovieProgressProcPtr* proc, RefConType* refCon) {
    *proc = nullptr;
    *refCon = 0;
    // Both outputs are already cleared, so a null or unknown movie reads as having no procedure.
    if (!movie) return;
    ProgressRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.operations.find(movie);
    if (found == r.operations.end()) return;
    *proc = found->second.proc;
    *refCon = found->second.refCon;
}
