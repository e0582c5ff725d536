// Object tokens (see object_tokens.h).
#include "host/components/object_tokens.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

struct VYObjectTokenRecord {
    SInt32 id;
    SInt32 parent;
    VYObjectTokenMessageProc proc;
    void* refCon;
    UInt32 inFlight;  // deliveries running now, on any thread
    bool live;
    bool disposerFrees;  // the disposer waits for the deliveries and frees the record itself
};

namespace {

struct Registry {
    std::mutex lock;
    std::condition_variable finished;  // a delivery of a disposed token ended
    std::unordered_map<SInt32, VYObjectTokenRecord*> byID;
    SInt32 next = 1;
};

Registry& Tokens() {
    static Registry* r = new Registry;  // process-wide, never freed
    return *r;
}

// The tokens whose procedures this thread is running, innermost last.
thread_local std::vector<VYObjectTokenRecord*> tRunning;

UInt32 RunningHere(const VYObjectTokenRecord* t) {
    UInt32 n = 0;
    for (const VYObjectTokenRecord* r : tRunning) n += r == t ? 1 : 0;
    return n;
}

VYObjectTokenRecord* Live(Registry& r, SInt32 id) {
    auto it = r.byID.find(id);
    return it == r.byID.end() ? nullptr : it->second;
}

}  // namespace

VYStatus VYAllocateObjectToken(SInt32* outTokenID, VYObjectToken* outToken, SInt32 parentTokenID, UInt32 flags,
                               VYObjectTokenMessageProc proc, void* refCon) {
    if (!outTokenID || !proc || flags != 0) return kErrParam;
    auto* t = new (std::nothrow) VYObjectTokenRecord{0, parentTokenID, proc, refCon, 0, true, false};
    if (!t) return kErrMemFull;
    Registry& r = Tokens();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        // The next identifier no live token holds; after the largest, numbering starts again at 1.
        for (size_t tries = 0; Live(r, r.next) != nullptr; ++tries) {
            if (tries == r.byID.size()) {
                delete t;
                return kErrMemFull;
            }
            r.next = r.next == std::numeric_limits<SInt32>::max() ? 1 : r.next + 1;
        }
        t->id = r.next;
        r.next = r.next == std::numeric_limits<SInt32>::max() ? 1 : r.next + 1;
        try {
            r.byID.emplace(t->id, t);
        } catch (const std::bad_alloc&) {
            delete t;
            return kErrMemFull;
        }
    }
    *outTokenID = t->id;
    if (outToken) *outToken = t;
    return kErrNone;
}

VYStatus VYDisposeObjectToken(VYObjectToken token) {
    if (!token) return kErrParam;
    Registry& r = Tokens();
    std::unique_lock<std::mutex> hold(r.lock);
    // Compared by address only: a pointer that is not a live token is never read.
    bool found = false;
    for (const auto& [id, t] : r.byID) found = found || t == token;
    if (!found) return kErrParam;
    r.byID.erase(token->id);
    token->live = false;
    const UInt32 own = RunningHere(token);
    token->disposerFrees = own == 0;
    r.finished.wait(hold, [&] { return token->inFlight <= own; });
    // Otherwise the outermost delivery of this thread, still on the stack, frees it when it ends.
    if (own == 0) delete token;
    return kErrNone;
}

VYStatus VYGetObjectTokenFromID(SInt32 tokenID, VYObjectToken* outToken) {
    if (!outToken) return kErrParam;
    Registry& r = Tokens();
    std::lock_guard<std::mutex> hold(r.lock);
    VYObjectTokenRecord* t = Live(r, tokenID);
    if (!t) return kErrParam;
    *outToken = t;
    return kErrNone;
}

VYStatus VYGetObjectTokenParent(SInt32 tokenID, SInt32* outParentTokenID) {
    if (!outParentTokenID) return kErrParam;
    Registry& r = Tokens();
    std::lock_guard<std::mutex> hold(r.lock);
    VYObjectTokenRecord* t = Live(r, tokenID);
    if (!t) return kErrParam;
    *outParentTokenID = t->parent;
    return kErrNone;
}

VYStatus VYDispatchObjectTokenMessage(SInt32 tokenID, void* message) {
    Registry& r = Tokens();
    VYObjectTokenRecord* t = nullptr;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        t = Live(r, tokenID);
        if (!t) return kErrParam;
        ++t->inFlight;
    }
    tRunning.push_back(t);
    const VYStatus result = t->proc(t->refCon, message);
    tRunning.pop_back();
    std::lock_guard<std::mutex> hold(r.lock);
    --t->inFlight;
    if (!t->live) {
        if (t->inFlight == 0 && !t->disposerFrees) {
            delete t;
        } else {
            r.finished.notify_all();
        }
    }
    return result;
}
