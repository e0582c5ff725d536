/*
 * Keeps a process-wide map from target address to reported codes, with one mutex held by every
 * call that reads or changes it.
 */
#include "host/movies/movie_errors.h"

#include <map>
#include <mutex>

namespace {

struct ErrorLists {
    std::mutex lock;  // guards lists
    std::map<VYMovieErrorTarget, std::vector<VYStatus>> lists;
};

ErrorLists& Lists() {
    static ErrorLists* lists = new ErrorLists;  // never destroyed: reports may come during exit
    return *lists;
}

}  // namespace

VYStatus VYAddMovieError(SInt32, VYMovieErrorTarget target, VYStatus code, SInt32) {
    if (target == nullptr) return kErrParam;
    ErrorLists& l = Lists();
    std::lock_guard<std::mutex> hold(l.lock);
    std::vector<VYStatus>& list = l.lists[target];
    // Codes past the limit are dropped without telling the caller, who still gets kErrNone.
    if (list.size() < kMaxMovieErrorsPerTarget) list.push_back(code);
    return kErrNone;
}

// Returns a copy made under the lock, so it can be read while other threads report.
std::vector<VYStatus> VYCopyMovieErrors(VYMovieErrorTarget target) {
    ErrorLists& l = Lists();
    std::lock_guard<std::mutex> hold(l.lock);
    auto it = l.lists.find(target);
    return it == l.lists.end() ? std::vector<VYStatus>{} : it->second;
}

// Targets are bare addresses: codes left uncleared would show up against a later object at the
// same address.
void VYClearMovieErrors(VYMovieErrorTarget target) {
    ErrorLists& l = Lists();
    std::lock_guard<std::mutex> hold(l.lock);
    l.lists.erase(target);
}
