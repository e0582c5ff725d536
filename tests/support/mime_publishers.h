// Publishers of MIME configuration for tests: the bytes of 'mgrp', 'mcfg' and 'mapl' resources as the
// plug-in helper and the importers publish them, and test components that carry them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace mimetest {

// Appends v in big-endian order. The address is taken after the resize, which may move the buffer.
inline void U32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    StoreBE32(out.data() + at, v);
}
// A Pascal string: one length byte, then the characters with no NUL, so s must be at most 255
// bytes long. "mov" becomes 03 6D 6F 76.
inline void PStr(std::vector<uint8_t>& out, const std::string& s) {
    const size_t at = out.size();
    out.resize(at + 1 + s.size());
    out[at] = static_cast<uint8_t>(s.size());
    if (!s.empty()) std::memcpy(out.data() + at + 1, s.data(), s.size());
}
// Pads to a multiple of 4 counted from the start of out, so out must begin where the resource
// begins. A size of 21 grows to 24; 24 stays.
inline void Pad(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

struct Group {
    uint32_t id;
    std::string name, description;
};

// A 12-byte header of version, zero and count comes before the groups. The two strings follow each
// other directly and are padded once, so every id starts on a 4-byte boundary.
inline std::vector<uint8_t> GroupResource(const std::vector<Group>& groups, uint32_t version = 1) {
    std::vector<uint8_t> out;
    U32(out, version);
    U32(out, 0);
    U32(out, static_cast<uint32_t>(groups.size()));
    for (const Group& g : groups) {
        U32(out, g.id);
        PStr(out, g.name);
        PStr(out, g.description);
        Pad(out);
    }
    return out;
}

// The defaults form a complete entry, so a test sets only the fields it is about.
struct Config {
    uint32_t group = 1;
    uint32_t flags = 0;
    OSType importerType = FourCC("eat ");
    OSType importerSubType = FourCC("TSTA");
    std::string description = "Test movie";
    std::string extensions = "mov";
    std::vector<std::string> mimeTypes = {"video/x-a"};
    std::vector<std::string> synonyms = {};
    OSType fileType = FourCC("MooV");
    OSType fileCreator = FourCC("TVOD");
    std::string creatorName = "Vistrel Player";
};

inline std::vector<uint8_t> ConfigResource(const std::vector<Config>& entries, uint32_t version = 2) {
    std::vector<uint8_t> out;
    U32(out, version);
    U32(out, 0);
    U32(out, static_cast<uint32_t>(entries.size()));
    for (const Config& c : entries) {
        // Eleven 32-bit words, 44 bytes, in the resource's order, which differs from the struct's:
        // the file type and creator come before the importer's. The last five are the same for
        // every entry.
        for (uint32_t v : {c.group, c.flags, c.fileType, c.fileCreator, c.importerType, c.importerSubType,
                           FourCC("brnk"), 0u, 0u, 0x11111111u, 0x22222222u})
            U32(out, v);
        // The count is written even when there are no synonyms; the padding then adds nothing.
        U32(out, static_cast<uint32_t>(c.synonyms.size()));
        for (const std::string& s : c.synonyms) PStr(out, s);
        Pad(out);
        PStr(out, c.description);
        PStr(out, c.extensions);
        PStr(out, c.creatorName);
        // Fixed text fills the fourth and fifth string places, so a reader that takes the wrong
        // string shows it.
        PStr(out, "four");
        PStr(out, "five");
        Pad(out);
        U32(out, static_cast<uint32_t>(c.mimeTypes.size()));
        for (const std::string& s : c.mimeTypes) PStr(out, s);
        Pad(out);
    }
    return out;
}

// data has no default and goes into the resource byte for byte, so a test must fill all 12 bytes
// in their stored order.
struct AppClaim {
    uint8_t data[12];
    std::string extensions;
    std::vector<std::string> mimeTypes;
};

// Unlike the other two builders, the second word is the caller's value, and two strings stand
// between it and the count.
inline std::vector<uint8_t> AppConfigResource(uint32_t value, const std::vector<AppClaim>& claims,
                                              uint32_t version = 1) {
    std::vector<uint8_t> out;
    U32(out, version);
    U32(out, value);
    PStr(out, "Test application");
    PStr(out, "TAPP");
    Pad(out);
    U32(out, static_cast<uint32_t>(claims.size()));
    for (const AppClaim& c : claims) {
        out.insert(out.end(), c.data, c.data + 12);
        PStr(out, "claim");
        PStr(out, c.extensions);
        PStr(out, "third");
        Pad(out);
        U32(out, static_cast<uint32_t>(c.mimeTypes.size()));
        for (const std::string& s : c.mimeTypes) PStr(out, s);
        Pad(out);
    }
    return out;
}

// Answers 0 to every selector, open and close included, since a publisher is there just for its
// resources.
inline VYStatus NoWork(ComponentParameters*, void*) { return 0; }

// A component carrying the resources given (copied at registration); null on failure.
inline Component RegisterPublisher(OSType type, OSType subType, const std::vector<ComponentResourceSpec>& resources) {
    ComponentRegistration reg{};
    reg.description = {type, subType, FourCC("brnk"), 0, 0};
    reg.entry = NoWork;
    reg.name = "MIME test publisher";
    reg.version = 0x00010000;
    reg.resources = resources;
    return RegisterComponentWithEntry(reg);
}

}  // namespace mimetest
