/*
 * Answers display queries from one process-wide model, a list of displays behind a single mutex,
 * rather than from hardware. Setting the model replaces it whole; a query takes the lock, finds a
 * display by id or filters the list, and lets go on return. Two queries in a row may therefore see
 * different models, so a caller that needs one consistent view takes a copy with
 * VYGetDisplayModel. At load time the connection function is also entered in the drawing
 * framework's bundle.
 */
#include "host/gl/display_model.h"

#include <mutex>

#include "host/bedrock/bkbundle.h"

namespace {

struct ModelState {
    std::mutex mutex;
    VYDisplayModel model;
};

// Made on first use and not deleted, so static initialisers and code that runs at exit can still
// query it.
ModelState& State() {
    static ModelState* state = new ModelState;
    return *state;
}

// The result points into m.displays, so the caller keeps the mutex held while using it. If an id
// occurs twice, the first entry wins.
const VYDisplay* Find(const VYDisplayModel& m, ZGDirectDisplayID id) {
    for (const VYDisplay& d : m.displays)
        if (d.id == id) return &d;
    return nullptr;
}

// The window server's functions are entered in the drawing framework's bundle when the host loads.
const bool kWindowServerEntered = [] {
    BKBundleSetFunction(kZGDrawingFrameworkIdentifier, "ZGSMainConnectionID",
                        reinterpret_cast<void*>(&ZGSMainConnectionID));
    return true;
}();

// With a buffer, *count is the number of ids written; without one it is the number of matches and
// maxDisplays is ignored. Three matches and maxDisplays 2 give 2 with a buffer, 3 without. pick
// runs under the lock, which is not recursive, so it must not call the queries.
template <class Pick>
ZGError List(uint32_t maxDisplays, ZGDirectDisplayID* displays, uint32_t* count, Pick pick) {
    if (count == nullptr) return kZGErrorIllegalArgument;
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    uint32_t n = 0;
    for (const VYDisplay& d : s.model.displays) {
        if (!pick(d)) continue;
        if (displays != nullptr) {
            if (n >= maxDisplays) break;
            displays[n] = d.id;
        }
        ++n;
    }
    *count = n;
    return kZGErrorSuccess;
}

}  // namespace

void VYSetDisplayModel(const VYDisplayModel& model) {
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.model = model;
}

void VYResetDisplayModel() {
    VYSetDisplayModel(VYDisplayModel{});
}

VYDisplayModel VYGetDisplayModel() {
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.model;
}

ZGDirectDisplayID ZGMainDisplayID() {
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.model.displays.empty() ? 0 : s.model.displays.front().id;
}

// A set number needs a partner: displays in sets 4, 4 and 7 answer true, true and false.
Boolean ZGDisplayIsInMirrorSet(ZGDirectDisplayID display) {
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    const VYDisplay* d = Find(s.model, display);
    if (d == nullptr || d->mirrorSet == 0) return false;
    for (const VYDisplay& other : s.model.displays)
        if (other.id != d->id && other.mirrorSet == d->mirrorSet) return true;
    return false;
}

Boolean ZGDisplayUsesOpenGLAcceleration(ZGDirectDisplayID display) {
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    const VYDisplay* d = Find(s.model, display);
    return d != nullptr && d->accelerated;
}

Boolean ZGDisplayIsOnline(ZGDirectDisplayID display) {
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    const VYDisplay* d = Find(s.model, display);
    return d != nullptr && d->online;
}

ZGOpenGLDisplayMask ZGDisplayIDToOpenGLDisplayMask(ZGDirectDisplayID display) {
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    const VYDisplay* d = Find(s.model, display);
    return d != nullptr ? d->openGLMask : 0;
}

ZGError ZGGetActiveDisplayList(uint32_t maxDisplays, ZGDirectDisplayID* displays, uint32_t* count) {
    return List(maxDisplays, displays, count, [](const VYDisplay& d) { return d.online; });
}

ZGError ZGGetDisplaysWithOpenGLDisplayMask(ZGOpenGLDisplayMask mask, uint32_t maxDisplays,
                                           ZGDirectDisplayID* displays, uint32_t* count) {
    return List(maxDisplays, displays, count,
                [mask](const VYDisplay& d) { return (d.openGLMask & mask) != 0; });
}

extern "C" uint32_t ZGSMainConnectionID() {
    (void)kWindowServerEntered;
    ModelState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.model.windowServerConnection;
}
