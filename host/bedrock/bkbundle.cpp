#include "host/bedrock/bkbundle.h"

#include <map>
#include <mutex>

namespace {

const std::vector<std::string> kDefaultPlayers = {"com.orvane.VistrelPlayer", "com.orvane.VistrelPlayerPro",
                                                  "com.orvane.FrameStage"};

struct BundleState {
    std::mutex mutex;
    std::map<std::string, BKBundle*> bundles;  // never freed: references handed out stay valid
    std::string mainIdentifier = kVYDefaultMainBundleIdentifier;
    std::vector<std::string> players = kDefaultPlayers;
};

BundleState& State() {
    static BundleState* state = new BundleState;
    return *state;
}

std::string ToStd(BKStringRef s) {
    if (s == nullptr) return {};
    const BKIndex n = BKStringGetLength(s);
    std::string out(static_cast<size_t>(n) * 4 + 1, '\0');
    if (!BKStringGetCString(s, out.data(), static_cast<BKIndex>(out.size()), kBKStringEncodingUTF8))
        return {};
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

}  // namespace

struct BKBundle {
    std::map<std::string, void*> functions;
};

BKBundleRef BKBundleGetBundleWithIdentifier(BKStringRef identifier) {
    const std::string id = ToStd(identifier);
    BundleState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    auto it = s.bundles.find(id);
    return it != s.bundles.end() ? it->second : nullptr;
}

void* BKBundleGetFunctionPointerForName(BKBundleRef bundle, BKStringRef name) {
    if (bundle == nullptr || name == nullptr) return nullptr;
    const std::string n = ToStd(name);
    std::lock_guard<std::mutex> hold(State().mutex);
    auto it = bundle->functions.find(n);
    return it != bundle->functions.end() ? it->second : nullptr;
}

void BKBundleSetFunction(const char* identifier, const char* name, void* function) {
    if (identifier == nullptr || name == nullptr) return;
    BundleState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    BKBundle*& b = s.bundles[identifier];
    if (b == nullptr) b = new BKBundle;
    if (function != nullptr)
        b->functions[name] = function;
    else
        b->functions.erase(name);
}

BKStringRef BKBundleCopyMainBundleIdentifier() {
    BundleState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    return BKStringCreateWithCString(kBKAllocatorDefault, s.mainIdentifier.c_str(), kBKStringEncodingUTF8);
}

void VYSetMainBundleIdentifier(const char* identifier) {
    BundleState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.mainIdentifier = identifier != nullptr ? identifier : "";
}

std::vector<std::string> VYGetMediaPlayerBundleIdentifiers() {
    BundleState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.players;
}

void VYSetMediaPlayerBundleIdentifiers(const std::vector<std::string>& identifiers) {
    BundleState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.players = identifiers;
}

void VYResetBundleSettings() {
    BundleState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.mainIdentifier = kVYDefaultMainBundleIdentifier;
    s.players = kDefaultPlayers;
}
