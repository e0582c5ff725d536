// The Internet-configuration MIME updater: its selector table, routines and registration.
#include "misc/mimeupdater/ic_updater.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/mimeupdater_glue.h"
#include "host/memory/memory.h"
#include "misc/pluginhelper/mime_store.h"

namespace misc {

std::vector<VYICMapping> VYReadICMappings(const void* bytes, size_t size) {
    std::vector<VYICMapping> out;
    const auto* b = static_cast<const uint8_t*>(bytes);
    size_t pos = 0;
    while (b && size - pos >= 2) {
        const SInt16 total = static_cast<SInt16>(LoadBE16(b + pos));
        if (total == 0) break;
        if (total < 22 + 5 || static_cast<size_t>(total) > size - pos) break;
        const uint8_t* e = b + pos;
        const size_t end = static_cast<size_t>(total);
        VYICMapping m;
        std::memcpy(m.fixed, e, 22);
        size_t at = 22;
        bool whole = true;
        for (std::string& s : m.strings) {
            if (at >= end || end - at - 1 < e[at]) {
                whole = false;
                break;
            }
            s.assign(reinterpret_cast<const char*>(e + at + 1), e[at]);
            at += 1 + e[at];
        }
        while (whole && at < end) {
            if (end - at < 8) {
                whole = false;
                break;
            }
            const UInt32 length = LoadBE32(e + at + 4);
            if (length < 8 || length > end - at) {
                whole = false;
                break;
            }
            m.blocks.emplace_back(e + at, e + at + length);
            at += length;
        }
        if (!whole) break;
        out.push_back(std::move(m));
        pos += end;
    }
    return out;
}

std::vector<uint8_t> VYWriteICMapping(const VYICMapping& m) {
    std::vector<uint8_t> out(m.fixed, m.fixed + 22);
    for (const std::string& s : m.strings) {
        const size_t n = std::min<size_t>(s.size(), 255);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (const auto& block : m.blocks) out.insert(out.end(), block.begin(), block.end());
    StoreBE16(out.data(), static_cast<UInt16>(std::min<size_t>(out.size(), 0x7FFF)));
    StoreBE16(out.data() + 2, 22);
    return out;
}

namespace {

using G = ICUpdaterGlobals;

std::string Text(ConstStringPtr s) { return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string(); }

bool HasComma(const std::string& s) { return s.find(',') != std::string::npos; }

const std::vector<uint8_t>* FirstHandlerBlock(const VYICMapping& m) {
    for (const auto& block : m.blocks)
        if (LoadBE32(block.data()) == kVYHandlerBlockType) return &block;
    return nullptr;
}

VYICMapping* FindMapping(std::vector<VYICMapping>& list, const std::string& mime, const std::string& extension) {
    for (VYICMapping& m : list)
        if (VYMIMETextEqual(m.MIMEType(), mime) && VYMIMETextEqual(m.Extension(), extension)) return &m;
    return nullptr;
}

void FreeLists(G* g) {
    delete g->existing;
    delete g->fresh;
    g->existing = g->fresh = nullptr;
}

VYStatus Open(G*, ComponentInstance self) {
    VYStatus err = kErrNone;
    auto* g = static_cast<G*>(VYCallocWithError(1, sizeof(G), &err));
    if (!g) return err;
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    return kErrNone;
}

VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    FreeLists(g);
    if (g->begun) ICEnd(g->session);
    if (g->session) ICStop(g->session);
    SetComponentInstanceStorage(self, nullptr);
    std::free(g);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kVYInternetConfigUpdaterVersion); }

VYStatus Target(G* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus GetInfo(G*, OSType selector, void* data, SInt32* size) {
    if (selector != kVYUpdaterSignatureQuery) return kErrNone;
    if (!data || !size || *size < 4) return kErrParam;
    const OSType signature = kVYInternetConfigBrowserSignature;
    std::memcpy(data, &signature, 4);
    return kErrNone;
}

VYStatus SetInfo(G*, OSType, void*, SInt32*) { return kErrNone; }

VYStatus Begin(G* g, SInt16, SInt32) {
    FreeLists(g);
    VYStatus err = kErrNone;
    if (!g->session) err = ICStart(&g->session, kVYPluginConfigSignature);
    if (!err && !g->begun) {
        err = ICBegin(g->session, kICReadWritePerm);
        if (!err) g->begun = 1;
    }
    std::vector<uint8_t> stored;
    if (!err) {
        g->existing = new (std::nothrow) std::vector<VYICMapping>;
        g->fresh = new (std::nothrow) std::vector<VYICMapping>;
        if (!g->existing || !g->fresh) err = kErrMemFull;
    }
    if (!err) {
        Str255 key;
        key[0] = sizeof kVYMappingPrefKey - 1;
        std::memcpy(key + 1, kVYMappingPrefKey, key[0]);
        SInt32 size = 0;
        err = ICGetPref(g->session, key, nullptr, nullptr, &size);
        if (err == kErrICTruncated) {
            stored.resize(static_cast<size_t>(std::max<SInt32>(size, 0)));
            err = ICGetPref(g->session, key, nullptr, stored.data(), &size);
            if (err == kErrNone && static_cast<size_t>(size) < stored.size()) stored.resize(static_cast<size_t>(size));
        } else if (err == kErrICPrefNotFound) {
            err = kErrNone;  // no table yet
        }
    }
    if (err) {
        FreeLists(g);
        if (g->begun) ICEnd(g->session);
        g->begun = 0;
        return err;
    }
    *g->existing = VYReadICMappings(stored.data(), stored.size());
    // Combined entries become one entry per extension.
    std::vector<VYICMapping> made;
    std::vector<VYICMapping>& list = *g->existing;
    for (size_t i = 0; i < list.size();) {
        if (!HasComma(list[i].Extension())) {
            ++i;
            continue;
        }
        const VYICMapping combined = list[i];
        bool afterHandler = false;
        std::vector<std::vector<uint8_t>> carried;
        for (const auto& block : combined.blocks) {
            const bool handler = LoadBE32(block.data()) == kVYHandlerBlockType;
            if (afterHandler && !handler) carried.push_back(block);
            if (handler) afterHandler = true;
        }
        for (const std::string& element : VYMIMEExtensionElements(combined.Extension())) {
            if (FindMapping(list, combined.MIMEType(), element) || FindMapping(made, combined.MIMEType(), element))
                continue;
            VYICMapping single = combined;
            single.strings[0] = element;
            single.blocks = carried;
            made.push_back(std::move(single));
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    list.insert(list.end(), made.begin(), made.end());
    return kErrNone;
}

void SetU32(uint8_t* at, UInt32 v) { StoreBE32(at, v); }

VYStatus AddMIMEType(G* g, UInt32 flags, ConstStringPtr mimeType, ConstStringPtr description, ConstStringPtr extensions,
                     ConstStringPtr, ConstStringPtr handlerName, ConstStringPtr creatorName, OSType fileType,
                     OSType fileCreator) {
    if (!g->existing || !g->fresh) return kErrParam;
    const std::string mime = Text(mimeType);
    const std::string name = Text(handlerName);
    for (const std::string& element : VYMIMEExtensionElements(Text(extensions))) {
        const VYICMapping* found = FindMapping(*g->existing, mime, element);
        bool owned = false;
        if (found) {
            if (const std::vector<uint8_t>* h = FirstHandlerBlock(*found); h && h->size() >= 12) {
                const UInt16 kind = LoadBE16(h->data() + 10);
                const size_t n = sizeof kVYPluginName - 1;
                if (kind == kVYHandlerPlugin && h->size() >= 13 + n) {
                    owned = VYMIMETextEqual(std::string(reinterpret_cast<const char*>(h->data() + 13), n), kVYPluginName);
                } else if (kind == kVYHandlerCreator) {
                    owned = LoadBE32(found->fixed + 10) == fileCreator;
                }
            }
        }
        if ((flags & (kVYMIMEHelperApplication | kVYMIMEPluginEnabled)) || owned) {
            VYICMapping m;
            if (found) {
                std::memcpy(m.fixed, found->fixed, 22);
            } else {
                StoreBE16(m.fixed + 2, 22);
                SetU32(m.fixed + 18, 0x5);
            }
            SetU32(m.fixed + 6, fileType);
            SetU32(m.fixed + 10, fileCreator);
            SetU32(m.fixed + 14, fileCreator);
            m.strings[0] = element;
            m.strings[1] = Text(creatorName);
            m.strings[2] = found && !(flags & (kVYMIMEHelperApplication | kVYMIMEDefaultHelper | kVYMIMEDefaultPlugin))
                               ? found->strings[2]
                               : Text(creatorName);
            m.strings[3] = mime;
            m.strings[4] = found && !(flags & (kVYMIMEDefaultHelper | kVYMIMEDefaultPlugin)) ? found->strings[4]
                                                                                            : Text(description);
            std::vector<uint8_t> block(kVYHandlerBlockSize, 0);
            SetU32(block.data(), kVYHandlerBlockType);
            SetU32(block.data() + 4, kVYHandlerBlockSize);
            StoreBE16(block.data() + 8, 2);
            UInt32 entryFlags = LoadBE32(m.fixed + 18);
            const size_t n = std::min<size_t>(name.size(), 31);
            if (flags & kVYMIMEPluginEnabled) {
                StoreBE16(block.data() + 10, kVYHandlerPlugin);
                entryFlags &= ~0x8u;
                block[12] = static_cast<uint8_t>(n);
                std::memcpy(block.data() + 13, name.data(), n);
                SetU32(block.data() + 46, 2);
            } else if (flags & kVYMIMEHelperApplication) {
                StoreBE16(block.data() + 10, kVYHandlerHelper);
                entryFlags |= 0x8;
                std::memcpy(block.data() + 13, name.data(), n);
                SetU32(block.data() + 46, 2);
            } else {
                StoreBE16(block.data() + 10, kVYHandlerNone);
                entryFlags |= 0x8;
                SetU32(block.data() + 46, 4);
                SetU32(m.fixed + 6, FourCC("????"));
                SetU32(m.fixed + 10, FourCC("????"));
                SetU32(m.fixed + 14, FourCC("????"));
            }
            entryFlags = (entryFlags & ~0x3u) | ((flags & kVYMIMEBinaryTransfer) ? 0x1 : 0) |
                         ((flags & kVYMIMEResourceFork) ? 0x2 : 0);
            SetU32(m.fixed + 18, entryFlags);
            m.blocks.push_back(std::move(block));
            if (found)
                for (const auto& other : found->blocks)
                    if (LoadBE32(other.data()) != kVYHandlerBlockType) m.blocks.push_back(other);
            g->fresh->push_back(std::move(m));
        } else if (found) {
            g->fresh->push_back(*found);
        }
        std::erase_if(*g->existing, [&](const VYICMapping& e) {
            return VYMIMETextEqual(e.MIMEType(), mime) && VYMIMETextEqual(e.Extension(), element);
        });
    }
    return kErrNone;
}

VYStatus End(G* g) {
    if (!g->existing || !g->fresh) return kErrParam;
    std::vector<uint8_t> table;
    for (const auto* list : {g->fresh, g->existing})
        for (const VYICMapping& m : *list) {
            const std::vector<uint8_t> bytes = VYWriteICMapping(m);
            table.insert(table.end(), bytes.begin(), bytes.end());
        }
    FreeLists(g);
    Str255 key;
    key[0] = sizeof kVYMappingPrefKey - 1;
    std::memcpy(key + 1, kVYMappingPrefKey, key[0]);
    return ICSetPref(g->session, key, kICAttrNoChange, table.data(), static_cast<SInt32>(table.size()));
}

VYStatus AddProtocol(G* g, UInt32, ConstStringPtr protocolName, ConstStringPtr helperDescription,
                     ConstStringPtr helperName, OSType helperCreator) {
    if (!g->existing) return kErrParam;
    const std::string protocol = Text(protocolName);
    std::vector<uint8_t> values[3];
    values[0].assign(68, 0);
    SetU32(values[0].data(), helperCreator);
    const std::string helper = Text(helperName);
    values[0][4] = static_cast<uint8_t>(std::min<size_t>(helper.size(), 63));
    std::memcpy(values[0].data() + 5, helper.data(), values[0][4]);
    const std::string description = Text(helperDescription);
    values[1].push_back(static_cast<uint8_t>(description.size()));
    values[1].insert(values[1].end(), description.begin(), description.end());
    values[2].assign(4, 0);
    SetU32(values[2].data(), 0x00010000);
    for (SInt16 i = 1; i <= 3; ++i) {
        Str255 prefix{};
        GetComponentIndString(GetComponentOfInstance(g->self), prefix, kVYUpdaterProtocolKeysID, i);
        if (prefix[0] == 0) return kErrResNotFound;
        std::string key = Text(prefix) + protocol;
        if (key.size() > 255) key.resize(255);
        Str255 k;
        k[0] = static_cast<uint8_t>(key.size());
        std::memcpy(k + 1, key.data(), key.size());
        if (VYStatus err = ICSetPref(g->session, k, kICAttrNoChange, values[i - 1].data(),
                                     static_cast<SInt32>(values[i - 1].size())))
            return err;
    }
    return kErrNone;
}

constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(MIMEPrefsUpdaterGetInfo, GetInfo),
    ROW(MIMEPrefsUpdaterSetInfo, SetInfo),
    ROW(MIMEPrefsUpdaterBeginMIMEUpdate, Begin),
    ROW(MIMEPrefsUpdaterAddMIMEType, AddMIMEType),
    ROW(MIMEPrefsUpdaterEndMIMEUpdate, End),
    ROW(MIMEPrefsUpdaterAddProtocol, AddProtocol),
};
constexpr SelectorRange kRanges[] = {{0x07}};
constexpr SelectorTable kTable{kSelectors, 6, kRanges};

// The key prefixes of Add protocol: the helper application, its description and its flags.
constexpr const char* kProtocolKeys[] = {"Helper\xA5", "HelperDesc\xA5", "HelperFlags\xA5"};
constexpr ComponentStringListSpec kStringLists[] = {{kVYUpdaterProtocolKeysID, kProtocolKeys}};

}  // namespace

constinit const ComponentRegistration kICUpdaterRegistration{
    .description = {kVYMIMEUpdaterType, kVYInternetConfigUpdaterSubType, kVistrelManufacturer, 0, 0},
    .entry = ICUpdaterComponentDispatch,
    .name = "Internet Configuration MIME Updater",
    .info = "Writes the browser plug-in's MIME types into the Internet configuration's mapping table",
    .version = kVYInternetConfigUpdaterVersion,
    .stringLists = kStringLists,
    .sourceFolder = "misc/mimeupdater",
};

VYStatus ICUpdaterComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTable>(params, storage);
}

}  // namespace misc
