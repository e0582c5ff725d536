/*
 * Keeps a process-wide table of byte-string keys grouped by type name, behind one mutex.
 * Registering and unregistering first turn their arguments into owned strings, then take the lock
 * and edit the list of that type. Reading copies the list under the lock and builds a fresh atom
 * container from the copy, so a caller never holds a reference into the table.
 */
#include "host/atoms/access_keys.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

struct Store {
    std::mutex lock;
    std::map<std::string, std::vector<std::string>> keys;  // by type, in registration order
};

Store& TheStore() {
    static Store* store = new Store;  // lives for the process; never destroyed under a late reader
    return *store;
}

// A counted string carries its length in the first byte, so the name is copied by that count and
// may contain zero bytes.
bool TypeName(ConstStringPtr keyType, std::string* name) {
    if (keyType == nullptr || keyType[0] == 0) return false;
    name->assign(reinterpret_cast<const char*>(keyType + 1), keyType[0]);
    return true;
}

// Copies the bytes out, so the table does not depend on the caller's handle afterwards. Exactly
// kAccessKeyMaxSize bytes is still accepted; one more is refused.
bool KeyBytes(Handle key, std::string* bytes) {
    if (key == nullptr || *key == nullptr) return false;
    const Size n = GetHandleSize(key);
    if (n <= 0 || n > kAccessKeyMaxSize) return false;
    bytes->assign(*key, static_cast<size_t>(n));
    return true;
}

}  // namespace

VYStatus VYRegisterAccessKey(ConstStringPtr keyType, int32_t, Handle key) {
    std::string type, bytes;
    if (!TypeName(keyType, &type) || !KeyBytes(key, &bytes)) return kErrParam;
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    // This creates the list when the type is new, and the push below then fills it, so no empty
    // list stays behind.
    auto& list = s.keys[type];
    for (const std::string& k : list)
        if (k == bytes) return kErrNone;
    list.push_back(std::move(bytes));
    return kErrNone;
}

VYStatus VYUnregisterAccessKey(ConstStringPtr keyType, int32_t, Handle key) {
    std::string type, bytes;
    if (!TypeName(keyType, &type) || !KeyBytes(key, &bytes)) return kErrParam;
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.keys.find(type);
    if (it == s.keys.end()) return kErrParam;
    for (auto k = it->second.begin(); k != it->second.end(); ++k) {
        if (*k == bytes) {
            it->second.erase(k);
            // Dropping an emptied list keeps the rule that a type in the map has at least one key.
            if (it->second.empty()) s.keys.erase(it);
            return kErrNone;
        }
    }
    return kErrParam;
}

VYStatus VYGetAccessKeys(ConstStringPtr keyType, int32_t, VYAtomContainer* keys) {
    std::string type;
    if (keys == nullptr) return kErrParam;
    *keys = nullptr;
    if (!TypeName(keyType, &type)) return kErrParam;
    std::vector<std::string> list;
    {
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.keys.find(type);
        if (it != s.keys.end()) list = it->second;
    }
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    // IDs are dealt afresh on each call: with A, B and C registered and B removed, C is returned
    // with ID 2.
    VYAtomID id = 1;
    for (const std::string& k : list) {
        if (VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kAccessKeyAtomType, id++, 0,
                                      static_cast<int32_t>(k.size()), k.data(), nullptr)) {
            VYDisposeAtomContainer(c);
            return err;
        }
    }
    *keys = c;
    return kErrNone;
}

void VYClearAccessKeys() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    s.keys.clear();
}
