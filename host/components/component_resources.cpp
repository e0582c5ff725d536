/*
 * Turns component descriptions held in resources into registered components, using dispatch
 * entries that bundles have put under a name beforehand. A bundle's entry must therefore be
 * registered before the resources that name it are read. RegisterComponentResourceFile walks a
 * file and hands each resource to RegisterComponentResource, which parses it, finds the entry and
 * passes the result on to the component registry. The table of entries is shared by all callers
 * under one lock.
 */
#include "host/components/component_resources.h"

#include <map>
#include <mutex>
#include <string>

#include "host/components/bundles.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

namespace {

std::mutex gEntriesLock;
// Built on first use, so entries can be added during static initialisation. Callers hold
// gEntriesLock.
std::map<std::string, ComponentRoutineProcPtr>& Entries() {
    static std::map<std::string, ComponentRoutineProcPtr> entries;
    return entries;
}

// Reads one length-prefixed string and moves `at` past it. With size 30 and at 24, a length of up
// to 5 is accepted; a larger one fails and leaves `at` unchanged.
bool TakeString(const UInt8* bytes, size_t size, size_t* at, std::string* out) {
    if (*at >= size || bytes[*at] > size - *at - 1) return false;
    out->assign(reinterpret_cast<const char*>(bytes + *at + 1), bytes[*at]);
    *at += 1 + bytes[*at];
    return true;
}

}  // namespace

VYStatus VYRegisterBundleEntry(const char* bundle, const char* entryName, ComponentRoutineProcPtr entry) {
    if (!bundle || !*bundle || !entryName || !*entryName || !entry) return kErrParam;
    std::lock_guard<std::mutex> hold(gEntriesLock);
    Entries()[entryName] = entry;
    return kErrNone;
}

ComponentRoutineProcPtr VYFindBundleEntry(const char* entryName) {
    if (!entryName) return nullptr;
    std::lock_guard<std::mutex> hold(gEntriesLock);
    const auto found = Entries().find(entryName);
    return found == Entries().end() ? nullptr : found->second;
}

Component RegisterComponentResource(Handle thng, SInt16 global) {
    if (!thng || !*thng) return nullptr;
    const size_t size = static_cast<size_t>(GetHandleSize(thng));
    const auto* b = reinterpret_cast<const UInt8*>(*thng);
    if (size < 24) return nullptr;
    ComponentDescription d{LoadBE32(b), LoadBE32(b + 4), LoadBE32(b + 8), LoadBE32(b + 12), LoadBE32(b + 16)};
    const UInt32 version = LoadBE32(b + 20);
    size_t at = 24;
    std::string entryName, name, info;
    if (!TakeString(b, size, &at, &entryName) || !TakeString(b, size, &at, &name) || !TakeString(b, size, &at, &info))
        return nullptr;
    const ComponentRoutineProcPtr entry = VYFindBundleEntry(entryName.c_str());
    if (!entry) return nullptr;
    if (global & kVYRegisterNoDuplicates) {
        // Zero flags and mask take the flags out of the comparison, leaving type, subtype and
        // manufacturer.
        ComponentDescription same{d.componentType, d.componentSubType, d.componentManufacturer, 0, 0};
        if (FindNextComponent(nullptr, &same)) return nullptr;
    }
    ComponentRegistration registration{};
    registration.description = d;
    registration.entry = entry;
    registration.name = name.c_str();
    registration.info = info.c_str();
    registration.version = version;
    return RegisterComponentWithEntry(registration);
}

long RegisterComponentResourceFile(SInt16 resRefNum, SInt16 global) {
    if (resRefNum <= 0) return kErrParam;
    const SInt16 saved = CurResFile();
    UseResFile(resRefNum);
    if (ResError() != kErrNone) return kErrParam;
    long registered = 0;
    const SInt16 count = Count1Resources(kVYComponentResourceType);
    for (SInt16 i = 1; i <= count; ++i) {
        Handle thng = Get1IndResource(kVYComponentResourceType, i);
        if (!thng) continue;
        if (RegisterComponentResource(thng, global)) ++registered;
        // The registry has copied the strings by now, so the registered component doesn't depend
        // on this handle.
        ReleaseResource(thng);
    }
    UseResFile(saved);
    return registered;
}
