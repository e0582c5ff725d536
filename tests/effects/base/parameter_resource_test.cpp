// The parameter resource conversion: every tag's value, the decimal reader, and hostile resources.
#include "effects/base/parameter_resource.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/framework/parameter_resource_bytes.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// Converts a resource holding a single top-level 'test' atom with ID 1, no children and one value,
// then returns that atom's data bytes. An empty result can mean either an atom without data or a
// failed conversion; only the recorded expectation tells the two apart.
std::vector<uint8_t> ValueOf(const char* tag, const char* text) {
    ParameterResourceBytes<> b;
    b.Count(1).Atom("test", 1, 0, 1).Text(tag, text);
    VYAtomContainer c = nullptr;
    EXPECT_EQ(ConvertParameterResource(b.data(), b.size, &c), kErrNone) << tag << " " << text;
    std::vector<uint8_t> out;
    // EXPECT_EQ does not stop the function, so a failed conversion gets this far and must not go
    // on to the atom calls.
    if (c == nullptr) return out;
    const VYAtom a = VYFindChildByID(c, 0, FourCC("test"), 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYGetAtomDataPtr(c, a, &size, &data) == kErrNone) out.assign(data, data + size);
    VYDisposeAtomContainer(c);
    return out;
}

// Most significant byte first: 70000 is 0x00011170 and gives 00 01 11 70.
std::vector<uint8_t> Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// Works on the bit pattern, high word first, so 1.5 (0x3FF8000000000000) starts 3F F8. Comparing
// bytes also lets a NaN match, which == on doubles never does.
std::vector<uint8_t> Be64(double d) {
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    std::vector<uint8_t> v = Be32(static_cast<uint32_t>(bits >> 32));
    const std::vector<uint8_t> lo = Be32(static_cast<uint32_t>(bits));
    v.insert(v.end(), lo.begin(), lo.end());
    return v;
}

TEST(ParameterResource, EveryTagsValue) {
    const std::vector<uint8_t> nan = Be64(std::nan("255"));
    struct Case {
        const char* tag;
        const char* text;
        // Fixed values are scaled by 65536, so -0.25 becomes -16384, or 0xFFFFC000. A 'shrt' keeps
        // the low 16 bits: 70000 is 0x11170 and leaves 0x1170. In decimals, "1.2.3" counts both
        // fractions (1 + 0.2 + 0.3), and the minus inside "12-5" negates all the digits around it.
        std::vector<uint8_t> expect;
    } cases[] = {
        {"fixd", "1.5", Be32(0x00018000)},
        {"fixd", "-0.25", Be32(0xFFFFC000)},
        {"long", "-2", Be32(0xFFFFFFFE)},
        {"long", "70000", Be32(70000)},
        {"shrt", "70000", {0x11, 0x70}},
        {"doub", "1.2.3", Be64(1.5)},
        {"doub", "12-5", Be64(-125)},
        {"doub", "", Be64(0)},
        {"doub", "1e3", nan},
        {"fixd", "abc", Be32(0)},
        {"osty", "chanXYZ", {'c', 'h', 'a', 'n'}},
        {"str ", "Blue", {4, 'B', 'l', 'u', 'e'}},
        {"nmaF", "", Be32(0x80000000)},
        {"nmiF", "", Be32(0x7FFFFFFF)},
        {"nmaD", "", nan},
        {"nmiD", "", nan},
        {"what", "ignored", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueOf(c.tag, c.text), c.expect) << c.tag << " '" << c.text << "'";
    EXPECT_TRUE(std::isnan(ParameterResourceDecimal(reinterpret_cast<const uint8_t*>("x"), 1)));
}

TEST(ParameterResource, LongTextsChildrenAndOrder) {
    ParameterResourceBytes<> b;
    b.Count(2);
    // Entries run depth first: the two leaves that follow belong to 'grup', and 'last' is the
    // second of the two top-level entries.
    b.Atom("grup", 1, 2, 0);
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise measure as empty.
    b.Atom("leaf", 1, 0, 2).Text("long", "1").Bytes(std::string_view("\0\1\2", 3));
    b.Atom("leaf", 2, 0, 1).Text("str ", "");
    b.Atom("last", 5, 0, 1).Text("long", "9");
    VYAtomContainer c = nullptr;
    ASSERT_EQ(ConvertParameterResource(b.data(), b.size, &c), kErrNone);
    const VYAtom grup = VYFindChildByID(c, 0, FourCC("grup"), 1, nullptr);
    // Parent 0 is the root, so continuing with a missing 'grup' would search the top level
    // instead.
    ASSERT_NE(grup, 0);
    EXPECT_EQ(VYCountChildrenOfType(c, grup, FourCC("leaf")), 2);
    const VYAtom leaf = VYFindChildByID(c, grup, FourCC("leaf"), 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(c, leaf, &size, &data), kErrNone);
    // An atom's values are joined without padding: four bytes of 'long' plus three raw bytes.
    ASSERT_EQ(size, 7);
    EXPECT_EQ(LoadBE32(data), 1u);
    EXPECT_EQ(std::memcmp(data + 4, "\0\1\2", 3), 0);
    EXPECT_NE(VYFindChildByID(c, 0, FourCC("last"), 5, nullptr), 0);
    VYDisposeAtomContainer(c);
}

TEST(ParameterResource, HostileResourcesAreRefused) {
    // An entry with both children and values.
    {
        ParameterResourceBytes<> b;
        b.Count(1).Atom("both", 1, 1, 1).Text("long", "1");
        b.Atom("kid ", 1, 0, 0);
        // Starting from a non-null value shows that a refusal also clears the output.
        VYAtomContainer c = reinterpret_cast<VYAtomContainer>(1);
        EXPECT_EQ(ConvertParameterResource(b.data(), b.size, &c), kErrParam);
        EXPECT_EQ(c, nullptr);
    }
    // Nesting deeper than allowed.
    {
        ParameterResourceBytes<> b;
        b.Count(1);
        // Forty parents and the innermost entry make 41 levels, all with correct counts, so depth
        // is the only ground for refusal.
        for (int i = 0; i < 40; ++i) b.Atom("deep", 1, 1, 0);
        b.Atom("deep", 1, 0, 0);
        VYAtomContainer c = nullptr;
        EXPECT_EQ(ConvertParameterResource(b.data(), b.size, &c), kErrParam);
    }
    // Counts and lengths past the bytes.
    for (uint32_t count : {2u, 0xFFFFFFFFu}) {
        ParameterResourceBytes<> b;
        b.Count(count).Atom("one ", 1, 0, 0);
        VYAtomContainer c = nullptr;
        EXPECT_EQ(ConvertParameterResource(b.data(), b.size, &c), kErrParam) << count;
    }
    // Every truncation of a resource with each kind of item.
    ParameterResourceBytes<> b;
    b.Count(2);
    b.Atom("grup", 1, 1, 0);
    b.Atom("leaf", 1, 0, 3).Text("fixd", "2.5").Bytes("abcd").Text("str ", "name");
    b.Atom("last", 1, 0, 1).Text("long", "3");
    for (size_t n = 0; n < b.size; ++n) {
        // Copying to a vector of exactly n bytes puts any read past the cut outside the
        // allocation, where a memory checker can see it.
        std::vector<uint8_t> cut(b.data(), b.data() + n);
        VYAtomContainer c = nullptr;
        EXPECT_EQ(ConvertParameterResource(cut.data(), cut.size(), &c), kErrParam) << n;
        EXPECT_EQ(c, nullptr);
    }
    VYAtomContainer c = nullptr;
    // The uncut resource must convert, or the refusals above would prove nothing about truncation.
    EXPECT_EQ(ConvertParameterResource(b.data(), b.size, &c), kErrNone);
    VYDisposeAtomContainer(c);
}

}  // namespace
