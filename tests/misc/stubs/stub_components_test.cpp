// The null component and the Quiverly stub, opened by type and subtype through the component
// manager: their selectors, CanDo answers and versions, and what they keep in memory.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "misc/stubs/stub_components.h"
#include "tests/support/sanitizers.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define STUBS_TEST_ASAN 1
#endif
#endif
#if !defined(STUBS_TEST_ASAN) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#define STUBS_TEST_ASAN 1
#endif

namespace {

using namespace misc;

// Bytes of the C heap in use now.
size_t HeapInUse() {
#ifdef STUBS_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

ComponentInstance Open(OSType subType) {
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kVYNoWorkComponentType, subType, &ci), kErrNone);
    return ci;
}

class StubComponents : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

TEST_F(StubComponents, SelectorsCanDoAndVersions) {
    const struct {
        const char* name;
        OSType subType;
        SInt32 version;
        bool target;  // answers Target
    } components[] = {
        {"null", kVYNullComponentSubType, static_cast<SInt32>(kVYNullComponentVersion), true},
        {"quiverly", kVYQuiverlyComponentSubType, static_cast<SInt32>(kVYQuiverlyComponentVersion), false},
    };
    for (const auto& c : components) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = Open(c.subType);
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(GetComponentVersion(ci), c.version);
        // Selector 1 (and any other without a routine) is a bad selector, and CanDo says so.
        EXPECT_EQ(CallComponent(ci, 0x1), kErrBadComponentSelector);
        EXPECT_EQ(CallComponentCanDo(ci, 0x1), 0);
        EXPECT_EQ(CallComponent(ci, 0x100), kErrBadComponentSelector);
        EXPECT_EQ(CallComponentCanDo(ci, 0x100), 0);
        EXPECT_EQ(CallComponentCanDo(ci, kComponentRegisterSelect), 0);
        for (SInt16 s : {kComponentOpenSelect, kComponentCloseSelect, kComponentCanDoSelect, kComponentVersionSelect})
            EXPECT_EQ(CallComponentCanDo(ci, s), 1) << s;
        EXPECT_EQ(CallComponentCanDo(ci, kComponentTargetSelect), c.target ? 1 : 0);
        EXPECT_EQ(CallComponent(ci, kComponentRegisterSelect), kErrBadComponentSelector);
        EXPECT_EQ(CloseComponent(ci), kErrNone);
    }
}

TEST_F(StubComponents, NullComponentKeepsItselfAndItsTarget) {
    ComponentInstance ci = Open(kVYNullComponentSubType);
    ASSERT_NE(ci, nullptr);
    auto* g = static_cast<NullComponentGlobals*>(GetComponentInstanceStorage(ci));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->self, ci);
    EXPECT_EQ(g->target, ci);
    ComponentInstance other = Open(kVYQuiverlyComponentSubType);
    EXPECT_EQ(ComponentSetTarget(ci, other), kErrNone);
    EXPECT_EQ(g->target, other);
    // The stub takes no target: a bad selector.
    EXPECT_EQ(ComponentSetTarget(other, ci), kErrBadComponentSelector);
    CloseComponent(other);
    CloseComponent(ci);
}

// The stub holds no storage and its open and close allocate nothing that stays; the null
// component's record is there while it is open and gone at Close.
TEST_F(StubComponents, MemoryAcrossOpensAndCloses) {
    // A first round, so that what the component manager keeps for its instance slots (its queue of
    // free slots settles after a few hundred) is made before anything is measured.
    for (int i = 0; i < 1000; ++i)
        for (OSType sub : {kVYNullComponentSubType, kVYQuiverlyComponentSubType}) CloseComponent(Open(sub));

    const size_t before = HeapInUse();
    for (int i = 0; i < 1000; ++i) {
        ComponentInstance ci = Open(kVYQuiverlyComponentSubType);
        ASSERT_NE(ci, nullptr);
        ASSERT_EQ(GetComponentInstanceStorage(ci), nullptr);
        ASSERT_EQ(CloseComponent(ci), kErrNone);
    }
    EXPECT_EQ(HeapInUse(), before);

    for (int i = 0; i < 1000; ++i) {
        ComponentInstance ci = Open(kVYNullComponentSubType);
        ASSERT_NE(ci, nullptr);
        ASSERT_NE(GetComponentInstanceStorage(ci), nullptr);
        ASSERT_EQ(CloseComponent(ci), kErrNone);
    }
    EXPECT_EQ(HeapInUse(), before);

    // One of each open: the null component holds its record more than the stub holds.
    ComponentInstance stub = Open(kVYQuiverlyComponentSubType);
    const size_t withStub = HeapInUse();
    CloseComponent(stub);
    ComponentInstance null = Open(kVYNullComponentSubType);
    const size_t withNull = HeapInUse();
    CloseComponent(null);
    EXPECT_GE(withNull, withStub + sizeof(NullComponentGlobals));
}

}  // namespace
