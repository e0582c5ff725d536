// Components registered from 'thng' resources: the entry found by name among the bundles' entries,
// the description, version, name and info taken from the resource, duplicates refused when asked,
// and malformed or unknown resources registering nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/components/bundles.h"
#include "host/components/component_resources.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Answers kErrNone to every call, so the test turns only on how the registry treats the resource
// and not on what the component does.
VYStatus Entry(ComponentParameters*, void*) { return kErrNone; }

// Builds a big-endian 24-byte header (type at 0, subtype 4, manufacturer 8, flags 12, version 20),
// then three counted strings: entry, name, info. The caller owns the handle.
Handle Thing(OSType type, const std::string& entry, const std::string& name, const std::string& info,
             size_t cut = 0) {
    std::vector<uint8_t> b(24);
    StoreBE32(b.data(), type);
    StoreBE32(b.data() + 4, FourCC("rsub"));
    StoreBE32(b.data() + 8, FourCC("vyts"));
    StoreBE32(b.data() + 12, 0x10);
    StoreBE32(b.data() + 16, 0x30);
    StoreBE32(b.data() + 20, 0x00020003);
    for (const std::string* s : {&entry, &name, &info}) {
        // One byte holds the length, so a string must stay within 255 characters.
        b.push_back(static_cast<uint8_t>(s->size()));
        b.insert(b.end(), s->begin(), s->end());
    }
    // Cuts from the end, so cut must not exceed the size. With the 20-character entry name and two
    // empty strings there are 24 + 21 + 1 + 1 = 47 bytes, and a cut of 23 leaves the bare header.
    b.resize(b.size() - cut);
    Handle h = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}

TEST(ComponentResources, RegistersFromTheResourceWithTheNamedEntry) {
    // The name stays registered for the rest of the test, so the cut cases below that use it fail
    // for their length and not for an unknown entry.
    ASSERT_EQ(kErrNone, VYRegisterBundleEntry(kVYMainBundleIdentifier, "resources.test.entry", Entry));
    EXPECT_EQ(kErrParam, VYRegisterBundleEntry(kVYMainBundleIdentifier, "", Entry));
    EXPECT_EQ(kErrParam, VYRegisterBundleEntry(kVYMainBundleIdentifier, "x", nullptr));

    Handle good = Thing(FourCC("rtst"), "resources.test.entry", "Resource Test", "From a thng");
    const Component c = RegisterComponentResource(good, kVYRegisterGlobally);
    ASSERT_NE(nullptr, c);
    ComponentDescription d{};
    Handle name = NewHandle(0), info = NewHandle(0);
    ASSERT_EQ(kErrNone, GetComponentInfo(c, &d, name, info, nullptr));
    EXPECT_EQ(FourCC("rtst"), d.componentType);
    EXPECT_EQ(FourCC("rsub"), d.componentSubType);
    EXPECT_EQ(FourCC("vyts"), d.componentManufacturer);
    EXPECT_EQ(0x10u, d.componentFlags);
    EXPECT_EQ(0x00020003u, GetComponentRegisteredVersion(c));
    EXPECT_EQ("\x0dResource Test", std::string(*name, static_cast<size_t>(GetHandleSize(name))));
    // The literal is split because the hex escape would otherwise take the F of "From" as another
    // digit.
    EXPECT_EQ("\x0b" "From a thng", std::string(*info, static_cast<size_t>(GetHandleSize(info))));
    DisposeHandle(name);
    DisposeHandle(info);

    // Globally again: a second one; without duplicates: none.
    const Component twice = RegisterComponentResource(good, kVYRegisterGlobally);
    EXPECT_NE(nullptr, twice);
    EXPECT_EQ(nullptr, RegisterComponentResource(good, kVYRegisterGlobally | kVYRegisterNoDuplicates));
    const ComponentDescription looking{FourCC("rtst"), 0, 0, 0, 0};
    EXPECT_EQ(2, CountComponents(&looking));
    // Both go before the bad cases, so that the count of 0 at the end shows that none of those
    // registered anything.
    UnregisterComponent(c);
    UnregisterComponent(twice);
    DisposeHandle(good);

    // Nothing from a resource that is cut short or names no known entry.
    struct Case {
        const char* what;
        Handle thng;
    } const cases[] = {
        {"unknown entry", Thing(FourCC("rtst"), "no.such.entry", "N", "I")},
        {"info past the end", Thing(FourCC("rtst"), "resources.test.entry", "N", "Info", 2)},
        {"header without strings", Thing(FourCC("rtst"), "resources.test.entry", "", "", 23)},
        {"short header", Thing(FourCC("rtst"), "", "", "", 10)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // In the second case the info's length byte says 4 but only 2 bytes follow it.
        EXPECT_EQ(nullptr, RegisterComponentResource(k.thng, kVYRegisterGlobally));
        DisposeHandle(k.thng);
    }
    EXPECT_EQ(0, CountComponents(&looking));
    EXPECT_EQ(nullptr, RegisterComponentResource(nullptr, kVYRegisterGlobally));
    EXPECT_EQ(kErrParam, RegisterComponentResourceFile(0, kVYRegisterGlobally));
}

}  // namespace
