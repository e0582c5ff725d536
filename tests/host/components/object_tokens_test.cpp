// Object tokens: identifiers checked on every use, parents kept, messages routed to the token's
// procedure with its reference constant, and disposed tokens (also from inside their own procedure)
// refused.
#include "host/components/object_tokens.h"

#include <gtest/gtest.h>

#include "host/components/component_messages.h"
#include "host/core/fourcc.h"

namespace {

struct Seen {
    int calls = 0;
    OSType id = 0;
    VYObjectToken disposeSelf = nullptr;  // disposed from inside the procedure when set
    VYStatus disposeResult = 1;
};

VYStatus Receive(void* refCon, void* message) {
    auto* s = static_cast<Seen*>(refCon);
    ++s->calls;
    GetComponentMessageClassAndID(message, nullptr, &s->id);
    if (s->disposeSelf) s->disposeResult = VYDisposeObjectToken(s->disposeSelf);
    return static_cast<VYStatus>(-100 - s->calls);
}

TEST(ObjectTokens, MessagesReachTheTokenUntilItIsDisposed) {
    Seen a, b;
    SInt32 idA = 0, idB = 0;
    VYObjectToken ta = nullptr, tb = nullptr;
    ASSERT_EQ(VYAllocateObjectToken(&idA, &ta, 0, 0, Receive, &a), kErrNone);
    ASSERT_EQ(VYAllocateObjectToken(&idB, &tb, idA, 0, Receive, &b), kErrNone);
    EXPECT_GT(idA, 0);
    EXPECT_NE(idA, idB);
    SInt32 parent = -5;
    EXPECT_EQ(VYGetObjectTokenParent(idB, &parent), kErrNone);
    EXPECT_EQ(parent, idA);
    VYObjectToken found = nullptr;
    EXPECT_EQ(VYGetObjectTokenFromID(idB, &found), kErrNone);
    EXPECT_EQ(found, tb);

    VYComponentMessage m;
    VYInitComponentMessage(&m, FourCC("prop"), FourCC("get "));
    EXPECT_EQ(VYDispatchObjectTokenMessage(idB, &m), -101);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.id, FourCC("get "));
    EXPECT_EQ(a.calls, 0);

    EXPECT_EQ(VYDisposeObjectToken(tb), kErrNone);
    EXPECT_EQ(VYDispatchObjectTokenMessage(idB, &m), kErrParam);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(VYGetObjectTokenParent(idB, &parent), kErrParam);
    EXPECT_EQ(VYDisposeObjectToken(tb), kErrParam);  // twice
    // A new token never takes the identifier just given up.
    SInt32 idC = 0;
    VYObjectToken tc = nullptr;
    ASSERT_EQ(VYAllocateObjectToken(&idC, &tc, 0, 0, Receive, &b), kErrNone);
    EXPECT_NE(idC, idB);

    // Disposed from inside its own procedure: the delivery ends, the token is gone.
    a.disposeSelf = ta;
    EXPECT_EQ(VYDispatchObjectTokenMessage(idA, &m), -101);
    EXPECT_EQ(a.disposeResult, kErrNone);
    EXPECT_EQ(VYDispatchObjectTokenMessage(idA, &m), kErrParam);

    // Refusals.
    struct Case {
        const char* what;
        VYStatus got;
    };
    SInt32 id = 0;
    const Case cases[] = {
        {"no procedure", VYAllocateObjectToken(&id, nullptr, 0, 0, nullptr, nullptr)},
        {"other flags", VYAllocateObjectToken(&id, nullptr, 0, 1, Receive, &a)},
        {"no output", VYAllocateObjectToken(nullptr, nullptr, 0, 0, Receive, &a)},
        {"a null token", VYDisposeObjectToken(nullptr)},
        {"an identifier never given", VYDispatchObjectTokenMessage(0x7FFFFFF0, &m)},
        {"identifier 0", VYDispatchObjectTokenMessage(0, &m)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, kErrParam) << c.what;
    EXPECT_EQ(VYDisposeObjectToken(tc), kErrNone);
}

}  // namespace
