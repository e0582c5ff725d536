// The access-key store: keys registered under a type and read back as 'acky' atoms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/atoms/access_keys.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// A length-prefixed name: the first byte holds the count and the characters follow with no
// terminator. "accessKeysTest" gives 14 and then its 14 characters. The count is a single byte, so
// a string must stay within 255 characters; one of 256 would store 0.
struct Name {
    unsigned char bytes[256];
    explicit Name(const char* s) {
        bytes[0] = static_cast<unsigned char>(std::strlen(s));
        std::memcpy(bytes + 1, s, bytes[0]);
    }
};

// The caller owns the handle and disposes it. An empty string gives a handle of size zero, which
// is not the same as a null handle; the refusal test passes both.
Handle Key(const std::string& s) {
    Handle h = NewHandle(static_cast<Size>(s.size()));
    if (!s.empty()) std::memcpy(*h, s.data(), s.size());
    return h;
}

// The index counts from 1. The data pointer leads into the container, so the bytes are copied out
// before the container is disposed.
std::string KeyAt(VYAtomContainer c, int16_t index) {
    const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kAccessKeyAtomType, index, nullptr);
    if (a == 0) return "<none>";
    int32_t size = 0;
    Ptr data = nullptr;
    EXPECT_EQ(VYGetAtomDataPtr(c, a, &size, &data), kErrNone);
    return std::string(data, static_cast<size_t>(size));
}

TEST(AccessKeys, RegisterReadAndRemove) {
    const Name type("accessKeysTest");
    Handle a = Key("256"), b = Key("128");
    ASSERT_EQ(VYRegisterAccessKey(type.bytes, kAccessKeySystemFlag, a), kErrNone);
    ASSERT_EQ(VYRegisterAccessKey(type.bytes, kAccessKeySystemFlag, b), kErrNone);
    ASSERT_EQ(VYRegisterAccessKey(type.bytes, kAccessKeySystemFlag, a), kErrNone);  // not twice
    VYAtomContainer keys = nullptr;
    ASSERT_EQ(VYGetAccessKeys(type.bytes, kAccessKeySystemFlag, &keys), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(keys, kParentAtomIsContainer, kAccessKeyAtomType), 2);
    EXPECT_EQ(KeyAt(keys, 1), "256");
    EXPECT_EQ(KeyAt(keys, 2), "128");
    // The second key also carries ID 2, so it can be found by position or by ID.
    EXPECT_NE(VYFindChildByID(keys, kParentAtomIsContainer, kAccessKeyAtomType, 2, nullptr), 0);
    VYDisposeAtomContainer(keys);

    EXPECT_EQ(VYUnregisterAccessKey(type.bytes, kAccessKeySystemFlag, a), kErrNone);
    // The first removal took the key out, so a second one is a parameter error and not a silent
    // success.
    EXPECT_EQ(VYUnregisterAccessKey(type.bytes, kAccessKeySystemFlag, a), kErrParam);
    EXPECT_EQ(VYUnregisterAccessKey(type.bytes, kAccessKeySystemFlag, b), kErrNone);
    // With both keys gone the read still succeeds and yields an empty container, which has to be
    // disposed like a full one.
    ASSERT_EQ(VYGetAccessKeys(type.bytes, kAccessKeySystemFlag, &keys), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(keys, kParentAtomIsContainer, kAccessKeyAtomType), 0);
    VYDisposeAtomContainer(keys);
    DisposeHandle(a);
    DisposeHandle(b);
}

TEST(AccessKeys, RefusesWhatCannotBeAKey) {
    const Name type("accessKeysRefused");
    const unsigned char empty[1] = {0};
    Handle k = Key("x"), none = Key("");
    VYAtomContainer keys = nullptr;
    EXPECT_EQ(VYRegisterAccessKey(nullptr, 1, k), kErrParam);
    EXPECT_EQ(VYRegisterAccessKey(empty, 1, k), kErrParam);
    EXPECT_EQ(VYRegisterAccessKey(type.bytes, 1, nullptr), kErrParam);
    EXPECT_EQ(VYRegisterAccessKey(type.bytes, 1, none), kErrParam);
    EXPECT_EQ(VYGetAccessKeys(type.bytes, 1, nullptr), kErrParam);
    EXPECT_EQ(VYGetAccessKeys(nullptr, 1, &keys), kErrParam);
    // A refused read hands out no container, so there is nothing to dispose for it.
    EXPECT_EQ(keys, nullptr);
    DisposeHandle(k);
    DisposeHandle(none);
}

}  // namespace
