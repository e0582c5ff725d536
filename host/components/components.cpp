/*
 * Keeps the process-wide registry of components and their open instances, and routes calls to a
 * component's entry routine. Registration copies a component's description, strings and resources
 * into a record that later queries read, while searches walk those records through a separate
 * order list. Opening claims a slot, publishes an identifier for it and then sends Open; that
 * identifier is what callers pass back for calls, storage and closing. Closing sends Close first
 * and frees the slot afterwards. Many queries come in two forms, by component and by instance,
 * which differ in how they find the record and then share one helper.
 */
#include "host/components/components.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

// Identifiers. A component is 0x40000000 | (index + 1); registry slots are never
// reused, so registration order is index order. An instance is
// (generation << 16) | (index + 1); instance slots are reused oldest-freed first,
// and the generation tells a stale identifier from the slot's current instance.
//
// The call path takes no lock: instance slots live in chunks that are allocated
// once and never freed, and registered components are never freed either, so a
// lookup reads the slot's identifier, its fields, and the identifier again (a slot
// is published by storing its identifier last and retired by clearing it first).
// Registration, opening and closing serialise on the registry lock, which is never
// held while a component runs.
namespace {
constexpr uint32_t kComponentIdTag = 0x40000000;
// The index plus one has to fit the low 16 bits of a component identifier. Removed components keep
// their place, so they still count towards this limit.
constexpr uint32_t kMaxComponents = 0xFFFF;
constexpr uint32_t kInstanceIndexBits = 16;
constexpr uint32_t kInstanceIndexMask = (1u << kInstanceIndexBits) - 1;
// The 14 generation bits fill bits 16 to 29 of an instance identifier, which also leaves bit 31
// free for kClosingBit.
constexpr uint32_t kInstanceGenerationMask = 0x3FFF;  // bit 30 stays clear: never a component
constexpr uint32_t kSlotChunkBits = 10;
constexpr uint32_t kSlotChunkSize = 1u << kSlotChunkBits;
constexpr uint32_t kMaxInstanceSlots = kInstanceIndexMask;  // index + 1 must fit the low 16 bits
// Rounded up so that the last, partly used chunk has a place: (65535 + 1023) / 1024 gives 64
// chunks.
constexpr uint32_t kSlotChunks = (kMaxInstanceSlots + kSlotChunkSize - 1) / kSlotChunkSize;

struct StoredResource {
    OSType type;
    SInt16 id;
    bool isPublic;
    std::vector<unsigned char> bytes;
};

struct StoredStringList {
    SInt16 id;
    std::vector<std::string> strings;
};

// One registered component. Everything except the atomics is filled in before the record enters
// the registry and isn't written again, which is why readers may use it after letting go of the
// lock. Code that changes another field later would break that.
struct RegisteredComponent {
    uint32_t id = 0;
    ComponentDescription description{};
    ComponentRoutineProcPtr entry = nullptr;
    std::string name;
    std::string info;
    UInt32 version = 0;
    std::string sourceFolder;
    std::vector<StoredResource> resources;
    std::vector<StoredStringList> stringLists;
    // Belongs to the component, so all its instances see the same value.
    std::atomic<RefConType> refcon{0};
    // Raised and lowered under the registry lock. A component can't be retired while this is above
    // zero.
    std::atomic<long> instanceCount{0};
    // Removal sets this flag and leaves the record in place, so indexes and identifiers of other
    // components don't shift and pointers to this one stay valid.
    std::atomic<bool> unregistered{false};
};

// One place for an open instance. Readers take no lock, so they load `id`, then the fields they
// need, then `id` again; a changed identifier means the fields may belong to another instance.
struct InstanceSlot {
    std::atomic<uint32_t> id{0};  // 0 while free
    std::atomic<RegisteredComponent*> component{nullptr};
    // The component's own data for this instance, passed to its entry on each dispatch. The slot
    // doesn't own it: retiring the slot clears the pointer and frees nothing.
    std::atomic<void*> storage{nullptr};
    std::atomic<VYStatus> error{kErrNone};
    // Kept when the slot is freed, so that the next open of the slot yields a different
    // identifier.
    uint32_t generation = 0;  // under the registry lock
};

// Set in a slot's identifier while that instance's Close runs (identifiers never use it).
constexpr uint32_t kClosingBit = 0x80000000;

// Whether the slot still holds instance `id` (closing or not).
bool holds(const InstanceSlot* slot, uint32_t id) {
    // The closing bit is masked off so that an instance still resolves while its Close runs. The
    // acquire load pairs with the release store in OpenAComponent, making the slot's fields
    // visible once the identifier is seen.
    return (slot->id.load(std::memory_order_acquire) & ~kClosingBit) == id;
}

struct Registry {
    std::shared_mutex lock;
    // Held through pointers because the vector may reallocate as it grows; the records themselves
    // stay at the same address.
    std::vector<std::unique_ptr<RegisteredComponent>> components;
    // A fixed array of chunk pointers, so a lookup can index it without a lock while another
    // thread adds a chunk.
    std::atomic<InstanceSlot*> slotChunks[kSlotChunks] = {};
    uint32_t slotsMade = 0;                  // under the lock
    std::deque<uint32_t> freeInstanceSlots;  // under the lock
    // Counts claimed slots, including instances whose Open or Close is still running.
    std::atomic<size_t> liveInstances{0};
    // The order searches take: indexes into components, registration order until
    // SetDefaultComponent moves one forward (under the lock).
    std::vector<uint32_t> order;
    // Bumped by every registration and removal.
    std::atomic<SInt32> modSeed{1};
};

Registry& registry() {
    static Registry* r = new Registry;  // lives for the process: instances may close during exit
    return *r;
}

Component componentFromId(uint32_t id) {
    return reinterpret_cast<Component>(static_cast<uintptr_t>(id));
}
ComponentInstance instanceFromId(uint32_t id) {
    return reinterpret_cast<ComponentInstance>(static_cast<uintptr_t>(id));
}

// Index of a component identifier, or -1. Caller holds the lock.
long componentIndexLocked(Registry& r, Component c) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(c);
    // A wider value is refused before the cast, which would otherwise drop the high bits and could
    // turn it into a valid identifier.
    if (raw > 0xFFFFFFFFu) return -1;
    const uint32_t id = static_cast<uint32_t>(raw);
    if ((id & 0xFFFF0000u) != kComponentIdTag) return -1;
    const uint32_t index = (id & 0xFFFF) - 1;
    // 0x40000003 gives index 2. For 0x40000000 the subtraction wraps round, so the zero low half
    // is tested on its own. Removed components still get an index; callers that mind check
    // `unregistered`.
    if ((id & 0xFFFF) == 0 || index >= r.components.size()) return -1;
    return static_cast<long>(index);
}

InstanceSlot* slotAt(Registry& r, uint32_t index) {
    InstanceSlot* chunk = r.slotChunks[index >> kSlotChunkBits].load(std::memory_order_acquire);
    // Null means no slot in that range has been made yet, which happens with an invented or
    // damaged identifier.
    return chunk ? &chunk[index & (kSlotChunkSize - 1)] : nullptr;
}

// The slot an instance identifier names while that instance is open, else null.
InstanceSlot* findSlot(ComponentInstance ci, uint32_t* idOut = nullptr) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(ci);
    if (raw == 0 || raw > 0xFFFFFFFFu) return nullptr;
    const uint32_t id = static_cast<uint32_t>(raw);
    const uint32_t low = id & kInstanceIndexMask;
    // A set bit 30 marks a component identifier, so passing a component where an instance is
    // expected finds nothing.
    if (low == 0 || (id & kComponentIdTag)) return nullptr;
    InstanceSlot* slot = slotAt(registry(), low - 1);
    // An older identifier fails here: once slot 0 has been reopened as 0x00020001, the earlier
    // 0x00010001 no longer matches.
    if (!slot || !holds(slot, id)) return nullptr;
    if (idOut) *idOut = id;
    return slot;
}

RegisteredComponent* findComponent(Component c) {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    const long index = componentIndexLocked(r, c);
    if (index < 0 || r.components[index]->unregistered.load()) return nullptr;
    // The pointer outlives the lock because records aren't freed. The component may still be
    // unregistered right after this returns.
    return r.components[index].get();
}

// Components may be named by one of their instances, as callers often hold only that.
RegisteredComponent* componentOfInstance(ComponentInstance ci) {
    uint32_t id = 0;
    InstanceSlot* slot = findSlot(ci, &id);
    if (!slot) return nullptr;
    RegisteredComponent* c = slot->component.load(std::memory_order_acquire);
    // The slot may have been closed and reused between the two loads, so the component counts only
    // if the identifier is still the same.
    return holds(slot, id) ? c : nullptr;
}

bool matches(const ComponentDescription& have, const ComponentDescription* looking) {
    // A null description matches every component, and a zero type, subtype or manufacturer below
    // matches any value.
    if (!looking) return true;
    if (looking->componentType && looking->componentType != have.componentType) return false;
    if (looking->componentSubType && looking->componentSubType != have.componentSubType) return false;
    if (looking->componentManufacturer && looking->componentManufacturer != have.componentManufacturer)
        return false;
    // Only the bits in the searcher's mask are compared; the component's own mask plays no part.
    // With mask 6 and wanted flags 2, a component with flags 3 matches and one with flags 6
    // doesn't. A zero mask accepts any flags.
    const UInt32 mask = looking->componentFlagsMask;
    return (have.componentFlags & mask) == (looking->componentFlags & mask);
}

// Sets a handle to a length-prefixed copy of s (at most 255 characters).
VYStatus putPascalString(Handle h, const std::string& s) {
    // The length has to fit one byte. A 300-character string becomes a 256-byte handle: the byte
    // 255 and the first 255 characters.
    const size_t length = std::min<size_t>(s.size(), 255);
    SetHandleSize(h, static_cast<Size>(length + 1));
    if (VYStatus err = MemError()) return err;
    (*h)[0] = static_cast<char>(length);
    std::memcpy(*h + 1, s.data(), length);
    return kErrNone;
}

VYStatus copyToNewHandle(const std::vector<unsigned char>& bytes, Handle* out) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    // On success the new handle belongs to the caller, who has to dispose of it.
    if (!h) return MemErrorOr(kErrMemFull);
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    *out = h;
    return kErrNone;
}

// A string list in its stored form: big-endian 16-bit count, then length-prefixed strings.
std::vector<unsigned char> storedStringList(const StoredStringList& list) {
    std::vector<unsigned char> bytes(2);
    StoreBE16(bytes.data(), static_cast<uint16_t>(list.strings.size()));
    for (const std::string& s : list.strings) {
        // The length fits one byte because registration cuts each string to 255 characters. The
        // list "ab", "c" is stored as 00 02 02 61 62 01 63.
        bytes.push_back(static_cast<unsigned char>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    return bytes;
}

VYStatus getResource(const RegisteredComponent* c, OSType type, SInt16 id, bool publicOnly, Handle* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!c) return kErrNoComponent;
    // Stored resources are searched before string lists, so an explicit "STR#" resource wins over
    // a string list with the same id. A private resource is passed over in a public search, as if
    // it weren't there.
    for (const StoredResource& res : c->resources) {
        if (res.type == type && res.id == id && (res.isPublic || !publicOnly))
            return copyToNewHandle(res.bytes, out);
    }
    // String lists carry no public mark, so they are offered to private lookups alone, converted
    // to resource form on demand.
    if (!publicOnly && type == FourCC("STR#")) {
        for (const StoredStringList& list : c->stringLists)
            if (list.id == id) return copyToNewHandle(storedStringList(list), out);
    }
    return kErrResNotFound;
}

VYStatus getIndString(const RegisteredComponent* c, StringPtr out, SInt16 listID, SInt16 index) {
    if (!out) return kErrParam;
    // Cleared first, so each failure below leaves the caller an empty string. The buffer needs
    // room for 256 bytes, the length and up to 255 characters.
    out[0] = 0;
    if (!c) return kErrNoComponent;
    for (const StoredStringList& list : c->stringLists) {
        if (list.id != listID) continue;
        // Indexes start at 1: in a list of three, 1 to 3 are valid and 0 or 4 is not found. The
        // first list with the id decides, and later ones aren't tried.
        if (index < 1 || static_cast<size_t>(index) > list.strings.size()) return kErrResNotFound;
        const std::string& s = list.strings[index - 1];
        out[0] = static_cast<unsigned char>(s.size());
        std::memcpy(out + 1, s.data(), s.size());
        return kErrNone;
    }
    return kErrResNotFound;
}

VYStatus callEntry(ComponentRoutineProcPtr entry, ComponentParameters* params, void* storage) {
    // Exceptions stop here and become a status, so callers of a component see an error code
    // instead of having to catch what its entry throws.
    try {
        return entry(params, storage);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    } catch (...) {
        return kErrParam;
    }
}

void discardInstance(InstanceSlot* slot, uint32_t id) {
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    // Checked under the lock, so a second discard of the same instance does nothing and can't
    // lower the counts twice or free the slot twice.
    if (!holds(slot, id)) return;
    RegisteredComponent* c = slot->component.load();
    slot->id.store(0, std::memory_order_release);  // retired first: lookups stop here
    slot->storage.store(nullptr);
    // The low half of the identifier is the index plus one, so 0x00020005 returns slot 4. Adding
    // at the back while opens take from the front delays reuse, and with it the point where a
    // slot's generations repeat.
    r.freeInstanceSlots.push_back((id & kInstanceIndexMask) - 1);
    r.liveInstances.fetch_sub(1);
    c->instanceCount.fetch_sub(1);
}
}  // namespace

namespace {
// Declared ahead because registration backs out through it when a component refuses its Register
// call.
VYStatus retireComponent(Component component);
}  // namespace

Component RegisterComponentWithEntry(const ComponentRegistration& reg, VYStatus* err) {
    auto fail = [&](VYStatus e) -> Component {
        if (err) *err = e;
        return nullptr;
    };
    if (!reg.entry) return fail(kErrParam);
    auto c = std::make_unique<RegisteredComponent>();
    c->description = reg.description;
    c->entry = reg.entry;
    c->name = reg.name ? reg.name : "";
    c->info = reg.info ? reg.info : "";
    c->version = reg.version;
    c->sourceFolder = reg.sourceFolder ? reg.sourceFolder : "";
    for (const ComponentResourceSpec& res : reg.resources) {
        // Null data is accepted for an empty resource only; with a size, it would be read from.
        if (res.size && !res.data) return fail(kErrParam);
        const auto* bytes = static_cast<const unsigned char*>(res.data);
        c->resources.push_back(
            {res.type, res.id, res.isPublic, std::vector<unsigned char>(bytes, bytes + res.size)});
    }
    for (const ComponentStringListSpec& list : reg.stringLists) {
        StoredStringList stored{list.id, {}};
        for (const char* s : list.strings) {
            std::string text = s ? s : "";
            // Cut here so that the length bytes written later by storedStringList and getIndString
            // hold the true length.
            if (text.size() > 255) text.resize(255);
            stored.strings.push_back(std::move(text));
        }
        c->stringLists.push_back(std::move(stored));
    }
    // All copying is done before the lock is taken, so a rejected registration leaves the registry
    // untouched and other threads wait less.
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    if (r.components.size() >= kMaxComponents) return fail(kErrMemFull);
    c->id = kComponentIdTag | static_cast<uint32_t>(r.components.size() + 1);
    // Saved now because the next line moves the record away and leaves `c` null.
    const uint32_t id = c->id;
    r.components.push_back(std::move(c));
    // New components go to the end of the search order, behind those already registered.
    r.order.push_back(static_cast<uint32_t>(r.components.size() - 1));
    r.modSeed.fetch_add(1);
    // The Register call below opens an instance, which takes this same lock. The lock isn't
    // recursive, so keeping it would deadlock. From here on other threads can already find the
    // component.
    guard.unlock();
    if (err) *err = kErrNone;
    const Component made = componentFromId(id);
    if (reg.description.componentFlags & kComponentWantsRegisterMessage) {
        ComponentInstance instance = nullptr;
        VYStatus answer = OpenAComponent(made, &instance);
        // Register is sent through a temporary instance, closed again before the answer is judged,
        // because retireComponent refuses a component that has open instances. Either a failed
        // Open or a nonzero answer takes the component out again.
        if (answer == kErrNone) {
            answer = CallComponent(instance, kComponentRegisterSelect);
            CloseComponent(instance);
        }
        if (answer != kErrNone) {
            retireComponent(made);
            return nullptr;
        }
    }
    return made;
}

namespace {
VYStatus retireComponent(Component component) {
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    const long index = componentIndexLocked(r, component);
    if (index < 0 || r.components[index]->unregistered.load()) return kErrNoComponent;
    // OpenAComponent raises the count under this same lock, so no instance can appear between this
    // test and setting the flag.
    if (r.components[index]->instanceCount.load() > 0) return kErrParam;  // still in use
    r.components[index]->unregistered.store(true);
    r.modSeed.fetch_add(1);
    return kErrNone;
}
}  // namespace

VYStatus UnregisterComponent(Component component) {
    // A component that asked for its Register call hears Unregister (-7) before it goes.
    ComponentDescription description{};
    // With instances still open the removal will be refused, so the component isn't told to expect
    // it.
    if (GetComponentInfo(component, &description, nullptr, nullptr, nullptr) == kErrNone &&
        (description.componentFlags & kComponentWantsRegisterMessage) &&
        CountComponentInstances(component) == 0) {
        ComponentInstance instance = nullptr;
        if (OpenAComponent(component, &instance) == kErrNone) {
            // The answer is ignored: a component can't veto its removal here. The instance has to
            // be closed before retireComponent runs, or its count would block the removal.
            CallComponent(instance, kComponentUnregisterSelect);
            CloseComponent(instance);
        }
    }
    return retireComponent(component);
}

Component FindNextComponent(Component previous, const ComponentDescription* looking) {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    size_t start = 0;
    if (previous) {
        const long index = componentIndexLocked(r, previous);
        // A removed component still has its index and its place in the order, so a loop that
        // unregisters the component it has just found can carry on from it.
        if (index < 0) return nullptr;
        // The search resumes after the component's place in the order list, which may differ from
        // its index once SetDefaultComponent has moved something.
        const auto at = std::find(r.order.begin(), r.order.end(), static_cast<uint32_t>(index));
        if (at == r.order.end()) return nullptr;
        start = static_cast<size_t>(at - r.order.begin()) + 1;
    }
    for (size_t i = start; i < r.order.size(); ++i) {
        const RegisteredComponent& c = *r.components[r.order[i]];
        if (!c.unregistered.load() && matches(c.description, looking)) return componentFromId(c.id);
    }
    return nullptr;
}

SInt32 GetComponentListModSeed() {
    return registry().modSeed.load();
}

VYStatus SetDefaultComponent(Component component, SInt16 flags) {
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    const long index = componentIndexLocked(r, component);
    if (index < 0 || r.components[index]->unregistered.load()) return kErrNoComponent;
    const ComponentDescription& mine = r.components[index]->description;
    const auto at = std::find(r.order.begin(), r.order.end(), static_cast<uint32_t>(index));
    if (at == r.order.end()) return kErrNoComponent;
    // The first live component the searches would find before it for the fields the flags name.
    auto same = [&](uint32_t k) {
        const ComponentDescription& d = r.components[k]->description;
        if (r.components[k]->unregistered.load() || d.componentType != mine.componentType) return false;
        if ((flags & kSetDefaultComponentSubType) && d.componentSubType != mine.componentSubType) return false;
        if ((flags & kSetDefaultComponentManufacturer) && d.componentManufacturer != mine.componentManufacturer)
            return false;
        return true;
    };
    // Looking only at places before `at` means a component is moved forward or left alone, never
    // back. With no earlier match `first` equals `at` and the order stays as it is.
    const auto first = std::find_if(r.order.begin(), at, same);
    // Moves one component and keeps the others in sequence: if order is 0, 1, 2, 3 and 3 goes
    // ahead of 1, the result is 0, 3, 1, 2.
    if (first != at) std::rotate(first, at, at + 1);
    return kErrNone;
}

long CountComponents(const ComponentDescription* looking) {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    long count = 0;
    // Walks the records directly, since the search order makes no difference to a count.
    for (const auto& c : r.components)
        if (!c->unregistered.load() && matches(c->description, looking)) ++count;
    return count;
}

static VYStatus componentInfo(const RegisteredComponent* c, ComponentDescription* description, Handle name,
                           Handle info, Handle icon) {
    if (!c) return kErrNoComponent;
    if (description) *description = c->description;
    // Each output is optional. A failure here returns at once, so outputs after the failing one
    // are left as they were.
    if (name)
        if (VYStatus err = putPascalString(name, c->name)) return err;
    if (info)
        if (VYStatus err = putPascalString(info, c->info)) return err;
    // No icon is kept at registration, so the caller's handle is emptied.
    if (icon) SetHandleSize(icon, 0);
    return kErrNone;
}

VYStatus GetComponentInfo(Component component, ComponentDescription* description, Handle name, Handle info,
                       Handle icon) {
    return componentInfo(findComponent(component), description, name, info, icon);
}
VYStatus GetComponentInfo(ComponentInstance instance, ComponentDescription* description, Handle name,
                       Handle info, Handle icon) {
    return componentInfo(componentOfInstance(instance), description, name, info, icon);
}

RefConType GetComponentRefcon(Component component) {
    auto c = findComponent(component);
    // Zero stands both for an unknown component and for a refcon that was never set.
    return c ? c->refcon.load() : 0;
}
void SetComponentRefcon(Component component, RefConType refcon) {
    if (auto c = findComponent(component)) c->refcon.store(refcon);
}
RefConType GetComponentRefcon(ComponentInstance instance) {
    auto c = componentOfInstance(instance);
    return c ? c->refcon.load() : 0;
}
void SetComponentRefcon(ComponentInstance instance, RefConType refcon) {
    if (auto c = componentOfInstance(instance)) c->refcon.store(refcon);
}
long CountComponentInstances(Component component) {
    auto c = findComponent(component);
    return c ? c->instanceCount.load() : 0;
}
long CountComponentInstances(ComponentInstance instance) {
    auto c = componentOfInstance(instance);
    return c ? c->instanceCount.load() : 0;
}

UInt32 GetComponentRegisteredVersion(Component component) {
    auto c = findComponent(component);
    // The version given at registration, read without opening the component; GetComponentVersion
    // asks a running instance instead.
    return c ? c->version : 0;
}

std::string GetComponentSourceFolder(Component component) {
    auto c = findComponent(component);
    return c ? c->sourceFolder : std::string();
}

Component GetComponentOfInstance(ComponentInstance instance) {
    auto c = componentOfInstance(instance);
    return c ? componentFromId(c->id) : nullptr;
}

VYStatus GetComponentResource(Component component, OSType type, SInt16 id, Handle* resource) {
    return getResource(findComponent(component), type, id, false, resource);
}
VYStatus GetComponentResource(ComponentInstance instance, OSType type, SInt16 id, Handle* resource) {
    return getResource(componentOfInstance(instance), type, id, false, resource);
}

VYStatus GetComponentPublicResource(Component component, OSType type, SInt16 id, Handle* resource) {
    auto c = findComponent(component);
    VYStatus err = getResource(c, type, id, true, resource);
    // The component itself is asked only when its stored resources lack this one. Success and
    // other errors return here, including the one for a null `resource`, so the pointer can be
    // written through below.
    if (err != kErrResNotFound) return err;
    ComponentInstance ci = nullptr;
    if (OpenAComponent(component, &ci) != kErrNone) return kErrResNotFound;
    // If the component doesn't answer the selector, `err` still holds kErrResNotFound from the
    // stored search and is returned after the close.
    if (CallComponentCanDo(ci, kComponentGetPublicResourceSelect) > 0) {
        err = CallComponent(ci, kComponentGetPublicResourceSelect, type, id, resource);
        // Keeps a failing component from leaving a handle behind in the caller's variable.
        if (err != kErrNone) *resource = nullptr;
    }
    CloseComponent(ci);
    return err;
}

namespace {

SInt16 openResFile(const RegisteredComponent* c) {
    if (!c) return kResFileNotOpened;
    // The entries in `all` point into these buffers, so they have to live at least until
    // VYOpenMemoryResFile is called. Building each one inside the loop body would leave dangling
    // pointers.
    std::vector<std::vector<unsigned char>> lists;
    lists.reserve(c->stringLists.size());
    std::vector<VYMemoryResource> all;
    for (const StoredResource& res : c->resources)
        all.push_back({res.type, res.id, res.bytes.data(), res.bytes.size()});
    for (const StoredStringList& list : c->stringLists) {
        lists.push_back(storedStringList(list));
        all.push_back({FourCC("STR#"), list.id, lists.back().data(), lists.back().size()});
    }
    return VYOpenMemoryResFile(all.data(), all.size());
}

}  // namespace

SInt16 OpenComponentResFile(Component component) {
    return openResFile(findComponent(component));
}
SInt16 OpenComponentResFile(ComponentInstance instance) {
    return openResFile(componentOfInstance(instance));
}

VYStatus OpenAComponentResFile(ComponentInstance instance, SInt16* refNum) {
    if (!refNum) return kErrParam;
    *refNum = OpenComponentResFile(instance);
    return *refNum == kResFileNotOpened ? kErrResNotFound : kErrNone;
}
VYStatus CloseComponentResFile(SInt16 refNum) {
    CloseResFile(refNum);
    return ResError();
}

VYStatus GetComponentIndString(Component component, StringPtr string, SInt16 listID, SInt16 index) {
    return getIndString(findComponent(component), string, listID, index);
}
VYStatus GetComponentIndString(ComponentInstance instance, StringPtr string, SInt16 listID, SInt16 index) {
    return getIndString(componentOfInstance(instance), string, listID, index);
}

VYStatus GetComponentPublicIndString(Component component, StringPtr string, SInt16 listID, SInt16 index) {
    return GetComponentIndString(component, string, listID, index);
}

VYStatus GetComponentPublicResourceList(OSType type, SInt16 id, SInt32, const ComponentDescription* looking,
                                     GetMissingComponentResourceProcPtr missing, void* refCon,
                                     Handle* atomContainer) {
    if (!atomContainer) return kErrParam;
    *atomContainer = nullptr;
    VYAtomContainer list = nullptr;
    if (VYStatus err = VYNewAtomContainer(&list)) return err;
    // FindNextComponent takes and releases the lock on each step, so it isn't held while the
    // `missing` callback runs and the callback may use the registry itself.
    for (Component c = FindNextComponent(nullptr, looking); c; c = FindNextComponent(c, looking)) {
        Handle resource = nullptr;
        VYStatus err = getResource(findComponent(c), type, id, true, &resource);
        if (err == kErrResNotFound && missing) {
            resource = nullptr;
            err = missing(c, type, id, refCon, &resource);
            // A callback that reports success without a handle is treated as not found, since the
            // handle is read below.
            if (err == kErrNone && !resource) err = kErrResNotFound;
        }
        if (err != kErrNone) {
            // With a callback, any failure just skips this component. Without one, an error other
            // than not found ends the listing and discards what was gathered.
            if (err == kErrResNotFound || missing) continue;  // nothing to list for this one
            VYDisposeAtomContainer(list);
            return err;
        }
        VYAtom comp = 0;
        const auto componentID = static_cast<VYAtomID>(reinterpret_cast<uintptr_t>(c));
        const Size size = GetHandleSize(resource);
        // Locked because VYInsertChild gets the bare pointer *resource, and allocating inside it
        // could otherwise move the block.
        HLock(resource);
        // Each component found gets its own "comp" atom whose id is the component identifier, with
        // the resource as a child under its own type and id.
        err = VYInsertChild(list, kParentAtomIsContainer, FourCC("comp"), componentID, 0, 0, nullptr, &comp);
        if (err == kErrNone)
            err = VYInsertChild(list, comp, type, id, 0, static_cast<int32_t>(size), *resource, nullptr);
        HUnlock(resource);
        // This applies to handles from the callback too, so `missing` has to return one that it
        // gives up.
        DisposeHandle(resource);
        if (err != kErrNone) {
            VYDisposeAtomContainer(list);
            return err;
        }
    }
    *atomContainer = list;
    return kErrNone;
}

VYStatus OpenAComponent(Component component, ComponentInstance* instance) {
    if (!instance) return kErrParam;
    *instance = nullptr;
    Registry& r = registry();
    InstanceSlot* slot = nullptr;
    uint32_t id = 0;
    {
        std::unique_lock guard(r.lock);
        const long cindex = componentIndexLocked(r, component);
        if (cindex < 0 || r.components[cindex]->unregistered.load()) return kErrNoComponent;
        RegisteredComponent* c = r.components[cindex].get();
        uint32_t index;
        if (!r.freeInstanceSlots.empty()) {
            index = r.freeInstanceSlots.front();
            r.freeInstanceSlots.pop_front();
        } else {
            if (r.slotsMade >= kMaxInstanceSlots) return kErrMemFull;
            index = r.slotsMade;
            std::atomic<InstanceSlot*>& chunk = r.slotChunks[index >> kSlotChunkBits];
            // Chunks are made when first needed: slot 1024 is the first to need chunk 1. If the
            // allocation fails, slotsMade hasn't moved, so the next open tries the same index
            // again.
            if (!chunk.load()) {
                auto* made = new (std::nothrow) InstanceSlot[kSlotChunkSize];
                if (!made) return kErrMemFull;
                chunk.store(made, std::memory_order_release);
            }
            ++r.slotsMade;
        }
        slot = slotAt(r, index);
        // The first use of slot 0 gives 0x00010001 and the next 0x00020001. After 0x3FFF the
        // generation returns to 1, skipping 0.
        slot->generation = (slot->generation + 1) & kInstanceGenerationMask;
        if (slot->generation == 0) slot->generation = 1;
        id = (slot->generation << kInstanceIndexBits) | (index + 1);
        // These stores can be relaxed because the release store of the identifier below makes them
        // visible to any thread that sees it. Moving that store up would expose the previous
        // instance's component or storage.
        slot->component.store(c, std::memory_order_relaxed);
        slot->storage.store(nullptr, std::memory_order_relaxed);
        slot->error.store(kErrNone, std::memory_order_relaxed);
        slot->id.store(id, std::memory_order_release);  // published last
        r.liveInstances.fetch_add(1);
        c->instanceCount.fetch_add(1);
    }
    ComponentInstance ci = instanceFromId(id);
    // The lock has been released, so Open may itself open components. The instance is already
    // valid here, which lets the component set its storage while opening.
    const VYStatus result = CallComponent(ci, kComponentOpenSelect, ci);
    if (result != kErrNone) {
        // Close is still sent after a failed Open, so a component's Close has to cope with a
        // partly set up instance, including null storage. The caller gets the status from Open,
        // and `instance` stays null.
        CallComponent(ci, kComponentCloseSelect, ci);
        discardInstance(slot, id);
        return result;
    }
    *instance = ci;
    return kErrNone;
}

ComponentInstance OpenComponent(Component component) {
    ComponentInstance ci = nullptr;
    OpenAComponent(component, &ci);
    return ci;
}

VYStatus OpenADefaultComponent(OSType type, OSType subType, ComponentInstance* instance) {
    if (!instance) return kErrParam;
    *instance = nullptr;
    // Zero manufacturer, flags and mask accept any component of the type and subtype. The first in
    // search order is taken, so SetDefaultComponent can change the choice; if it fails to open, no
    // other is tried.
    const ComponentDescription looking{type, subType, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    if (!c) return kErrNoComponent;
    return OpenAComponent(c, instance);
}

ComponentInstance OpenDefaultComponent(OSType type, OSType subType) {
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(type, subType, &ci);
    return ci;
}

VYStatus CloseComponent(ComponentInstance instance) {
    // Closing null counts as success, so callers needn't test an instance that failed to open.
    if (!instance) return kErrNone;
    uint32_t id = 0;
    InstanceSlot* slot = findSlot(instance, &id);
    if (!slot) return kErrBadComponentInstance;
    // One Close per instance, even when two threads race to close it.
    uint32_t open = id;
    // The exchange succeeds for one caller. A second close, from another thread or from inside the
    // component's own Close, finds the closing bit set and is refused.
    if (!slot->id.compare_exchange_strong(open, id | kClosingBit)) return kErrBadComponentInstance;
    // The instance stays valid while its Close runs: components call themselves
    // (through their target) on the way out.
    const VYStatus result = CallComponent(instance, kComponentCloseSelect, instance);
    // The slot is freed whatever Close answered, so a failing status is a report and the instance
    // must not be closed again.
    discardInstance(slot, id);
    return result;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage) {
    // The release store pairs with the acquire load in CallComponentDispatch, so a thread that
    // sees the pointer also sees what was written behind it. A dispatch already running keeps the
    // storage it was given; the new value arrives with the next call.
    if (InstanceSlot* slot = findSlot(instance)) slot->storage.store(storage, std::memory_order_release);
}
void* GetComponentInstanceStorage(ComponentInstance instance) {
    uint32_t id = 0;
    InstanceSlot* slot = findSlot(instance, &id);
    if (!slot) return nullptr;
    void* storage = slot->storage.load(std::memory_order_acquire);
    // Without the second check, a slot reused between the loads could hand over another instance's
    // storage.
    return holds(slot, id) ? storage : nullptr;
}
void SetComponentInstanceError(ComponentInstance instance, VYStatus error) {
    // The error stays until it is set again or the slot is reopened; reading it doesn't clear it.
    if (InstanceSlot* slot = findSlot(instance)) slot->error.store(error);
}
VYStatus GetComponentInstanceError(ComponentInstance instance) {
    InstanceSlot* slot = findSlot(instance);
    return slot ? slot->error.load() : kErrBadComponentInstance;
}
bool IsValidComponentInstance(ComponentInstance instance) {
    // Also true while the instance's Open or Close is running. Another thread may close the
    // instance right after the answer.
    return findSlot(instance) != nullptr;
}

size_t LiveComponentInstanceCount() {
    return registry().liveInstances.load();
}

VYStatus CallComponentDispatch(ComponentInstance instance, ComponentParameters* params) {
    if (!params) return kErrParam;
    uint32_t id = 0;
    InstanceSlot* slot = findSlot(instance, &id);
    if (!slot) return kErrBadComponentInstance;
    RegisteredComponent* c = slot->component.load(std::memory_order_acquire);
    void* storage = slot->storage.load(std::memory_order_acquire);
    // Component and storage were loaded separately, so this confirms that both belong to the
    // instance asked for. It doesn't keep the instance open: callers have to avoid closing it
    // while the entry runs.
    if (!holds(slot, id)) return kErrBadComponentInstance;  // closed meanwhile
    return callEntry(c->entry, params, storage);
}

VYStatus DelegateComponentCall(ComponentParameters* originalParams, ComponentInstance instance) {
    // Passes on the same parameter block, but the entry that receives it runs with the storage of
    // `instance`, not that of the instance first called.
    return CallComponentDispatch(instance, originalParams);
}

VYStatus CallComponentCanDo(ComponentInstance instance, SInt16 selector) {
    // A result above zero is read as support for the selector, as GetComponentPublicResource does;
    // an invalid instance or a failing entry yields a status in the same return value.
    return CallComponent(instance, kComponentCanDoSelect, selector);
}
VYStatus CallComponentTarget(ComponentInstance instance, ComponentInstance target) {
    return CallComponent(instance, kComponentTargetSelect, target);
}
VYStatus ComponentSetTarget(ComponentInstance instance, ComponentInstance target) {
    return CallComponentTarget(instance, target);
}
long GetComponentVersion(ComponentInstance instance) {
    return CallComponent(instance, kComponentVersionSelect);
}
