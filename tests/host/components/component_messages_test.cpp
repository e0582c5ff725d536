// Component messages: an audio-context message reaches a component through its message
// selector with its class, ID and four parameters, the reply's result comes back (the
// component's own result when it does not reply), a receiver may write parameters back,
// and malformed messages and full ones are refused.
#include "host/components/component_messages.h"

#include <cstring>

#include <gtest/gtest.h>

#include "host/components/components.h"
#include "host/interfaces/audio_context_types.h"

namespace {

struct Seen {
    OSType cls = 0, id = 0;
    UInt32 flags = 0;
    SInt64* time = nullptr;
    AudioContextElement* element = nullptr;
    void* payload = nullptr;
    VYStatus reply = kErrNone;
    bool replies = true;
    VYStatus result = kErrNone;
};
Seen* g_seen = nullptr;

VYStatus Receiver(ComponentParameters* p, void*) {
    if (p->what == kComponentOpenSelect || p->what == kComponentCloseSelect) return kErrNone;
    if (p->what != kComponentDispatchMessageSelect) return kErrBadComponentSelector;
    void* m = FromComponentSlot<void*>(p->params[0]);
    EXPECT_EQ(FromComponentSlot<UInt32>(p->params[1]), sizeof(VYComponentMessage));
    Seen& s = *g_seen;
    EXPECT_EQ(GetComponentMessageClassAndID(m, &s.cls, &s.id), kErrNone);
    EXPECT_EQ(GetNamedComponentMessageParameter(m, kAudioContextMessageFlagsParameter,
                                                kComponentMessageParameterUInt32, 4, &s.flags),
              kErrNone);
    GetNamedComponentMessageParameter(m, kAudioContextMessageTimeParameter, kComponentMessageParameterOpaque,
                                      sizeof s.time, &s.time);
    GetNamedComponentMessageParameter(m, kAudioContextMessageElementParameter,
                                      kComponentMessageParameterOpaque, sizeof s.element, &s.element);
    GetNamedComponentMessageParameter(m, kAudioContextMessagePayloadParameter,
                                      kComponentMessageParameterOpaque, sizeof s.payload, &s.payload);
    // A forwarder marks the message before passing it on.
    const UInt32 marked = s.flags | kAudioContextMessageNoReply;
    EXPECT_EQ(SetNamedComponentMessageParameter(m, kAudioContextMessageFlagsParameter,
                                                kComponentMessageParameterUInt32, 4, &marked),
              kErrNone);
    UInt32 back = 0;
    GetNamedComponentMessageParameter(m, kAudioContextMessageFlagsParameter, kComponentMessageParameterUInt32,
                                      4, &back);
    EXPECT_EQ(back, marked);
    if (s.replies) ReplyComponentMessage(m, 0, s.reply, 0);
    return s.result;
}

TEST(ComponentMessages, AnAudioContextMessageArrivesWholeAndItsReplyComesBack) {
    ComponentRegistration r{};
    r.description = {FourCC("acca"), FourCC("tmsg"), FourCC("vyts"), 0, 0};
    r.entry = &Receiver;
    Component c = RegisterComponentWithEntry(r);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(c, &ci), kErrNone);
    SInt64 time = 1234;
    AudioContextElement element{kAudioContextElementSize, 5, kAudioContextScopeOutput, 2};
    UInt32 payload = 77;
    struct Case {
        const char* what;
        bool replies;
        VYStatus reply;
        VYStatus result, expected;
    };
    const Case cases[] = {
        {"the reply's result", true, -2209, kErrNone, -2209},
        {"a reply of 0 over the component's result", true, kErrNone, -50, kErrNone},
        {"no reply: the component's result", false, kErrNone, -50, -50},
    };
    for (const Case& k : cases) {
        Seen seen;
        seen.replies = k.replies;
        seen.reply = k.reply;
        seen.result = k.result;
        g_seen = &seen;
        EXPECT_EQ(AudioContextSendMessage(ci, kAudioContextMessageClassParameter, FourCC("aepv"),
                                          kAudioContextMessageSet, &time, &element, &payload),
                  k.expected)
            << k.what;
        EXPECT_EQ(seen.cls, kAudioContextMessageClassParameter);
        EXPECT_EQ(seen.id, FourCC("aepv"));
        EXPECT_EQ(seen.flags, kAudioContextMessageSet);
        EXPECT_EQ(seen.time, &time);
        EXPECT_EQ(seen.element, &element);
        EXPECT_EQ(seen.payload, &payload);
    }
    // Null parameters travel as null.
    Seen seen;
    g_seen = &seen;
    EXPECT_EQ(AudioContextSendMessage(ci, kAudioContextMessageClassProperty, FourCC("qual"), 0, nullptr,
                                      nullptr, nullptr),
              kErrNone);
    EXPECT_EQ(seen.time, nullptr);
    EXPECT_EQ(seen.element, nullptr);
    EXPECT_EQ(seen.payload, nullptr);
    CloseComponent(ci);
    g_seen = nullptr;
}

TEST(ComponentMessages, MalformedAndFullMessagesAreRefused) {
    VYComponentMessage m;
    VYInitComponentMessage(&m, FourCC("aelp"), FourCC("sync"));
    OSType cls = 0;
    UInt32 v = 5;
    EXPECT_EQ(GetNamedComponentMessageParameter(&m, 1, kComponentMessageParameterUInt32, 4, &v),
              kErrParam);  // absent
    for (UInt32 i = 1; i <= kComponentMessageMaxParameters; ++i)
        ASSERT_EQ(SetNamedComponentMessageParameter(&m, i, kComponentMessageParameterUInt32, 4, &v), kErrNone);
    EXPECT_EQ(SetNamedComponentMessageParameter(&m, 99, kComponentMessageParameterUInt32, 4, &v),
              kErrQueueFull);
    EXPECT_EQ(SetNamedComponentMessageParameter(&m, 1, kComponentMessageParameterUInt32, 4, &v),
              kErrNone);  // replaces
    UInt64 wide = 0;
    EXPECT_EQ(SetNamedComponentMessageParameter(&m, 1, kComponentMessageParameterUInt32, 16, &wide),
              kErrParam);
    EXPECT_EQ(GetNamedComponentMessageParameter(&m, 1, kComponentMessageParameterUInt32, 8, &wide),
              kErrParam);
    EXPECT_EQ(GetNamedComponentMessageParameter(&m, 1, kComponentMessageParameterOpaque, 8, &wide),
              kErrParam);
    m.size = 12;  // not a message record
    EXPECT_EQ(GetComponentMessageClassAndID(&m, &cls, nullptr), kErrParam);
    EXPECT_EQ(ReplyComponentMessage(&m, 0, kErrNone, 0), kErrParam);
    EXPECT_EQ(GetComponentMessageClassAndID(nullptr, &cls, nullptr), kErrParam);
}

}  // namespace

namespace {

// Values larger than pointer-sized travel in the storage the sender lends: a property's
// class and ID (8 bytes), a value of up to 512 bytes and a receiver's result, each read
// back whole; a value that outgrows its slot moves to a new one; a full storage refuses
// without changing the parameter; a record whose slot points outside its storage is refused.
TEST(ComponentMessages, LargerValuesTravelInTheSendersStorage) {
    UInt8 storage[640];
    VYComponentMessage m;
    VYInitComponentMessageWithStorage(&m, FourCC("prop"), FourCC("set "), storage, sizeof storage);
    const UInt32 psps[2] = {FourCC("sprt"), FourCC("hmod")};
    ASSERT_EQ(SetNamedComponentMessageParameter(&m, FourCC("psps"), FourCC("psps"), 8, psps), kErrNone);
    UInt8 data[512];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<UInt8>(i * 7 + 1);
    ASSERT_EQ(SetNamedComponentMessageParameter(&m, FourCC("data"), FourCC("pstr"), 512, data), kErrNone);

    UInt32 back[2] = {};
    EXPECT_EQ(GetNamedComponentMessageParameter(&m, FourCC("psps"), FourCC("psps"), 8, back), kErrNone);
    EXPECT_EQ(back[0], psps[0]);
    EXPECT_EQ(back[1], psps[1]);
    UInt32 size = 0, flags = 99;
    EXPECT_EQ(GetComponentMessageParameterInfo(&m, FourCC("data"), FourCC("pstr"), &size, &flags), kErrNone);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(flags, 0u);
    UInt8 got[512] = {};
    EXPECT_EQ(GetNamedComponentMessageParameter(&m, FourCC("data"), FourCC("pstr"), 512, got), kErrNone);
    EXPECT_EQ(std::memcmp(got, data, sizeof data), 0);

    // A shorter value of the same parameter reuses its slot; the storage is not used further.
    const UInt32 used = m.storageUsed;
    ASSERT_EQ(SetNamedComponentMessageParameter(&m, FourCC("data"), FourCC("pstr"), 100, data + 3), kErrNone);
    EXPECT_EQ(m.storageUsed, used);
    EXPECT_EQ(GetNamedComponentMessageParameter(&m, FourCC("data"), FourCC("pstr"), 100, got), kErrNone);
    EXPECT_EQ(std::memcmp(got, data + 3, 100), 0);

    // A result that finds no room: refused, and the parameter keeps its old value.
    UInt8 big[200] = {};
    EXPECT_EQ(SetComponentMessageParameterWithFlags(&m, FourCC("rslt"), FourCC("matr"), sizeof big, big,
                                                    kComponentMessageParameterIsResult),
              kErrMemFull);
    EXPECT_EQ(GetComponentMessageParameterInfo(&m, FourCC("rslt"), FourCC("matr"), &size, &flags), kErrParam);
    // One that fits is flagged as the answer.
    UInt8 matrix[36];
    for (size_t i = 0; i < sizeof matrix; ++i) matrix[i] = static_cast<UInt8>(200 - i);
    ASSERT_EQ(SetComponentMessageParameterWithFlags(&m, FourCC("rslt"), FourCC("matr"), 36, matrix,
                                                    kComponentMessageParameterIsResult),
              kErrNone);
    EXPECT_EQ(GetComponentMessageParameterInfo(&m, FourCC("rslt"), FourCC("matr"), &size, &flags), kErrNone);
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(flags, kComponentMessageParameterIsResult);
    UInt8 matrixBack[36] = {};
    EXPECT_EQ(GetNamedComponentMessageParameter(&m, FourCC("rslt"), FourCC("matr"), 36, matrixBack), kErrNone);
    EXPECT_EQ(std::memcmp(matrixBack, matrix, 36), 0);
    EXPECT_EQ(m.storageUsed % kComponentMessageStorageAlignment, 36u % kComponentMessageStorageAlignment);

    // A slot said to lie past the storage given out is never read.
    VYComponentMessage forged = m;
    forged.parameters[1].value = forged.storageUsed - 8;
    EXPECT_EQ(GetNamedComponentMessageParameter(&forged, FourCC("data"), FourCC("pstr"), 100, got), kErrParam);
    forged = m;
    forged.storageUsed = forged.storageSize + 1;
    EXPECT_EQ(GetComponentMessageClassAndID(&forged, nullptr, nullptr), kErrParam);

    // Without storage a larger value is refused, as before.
    VYComponentMessage plain;
    VYInitComponentMessage(&plain, FourCC("prop"), FourCC("get "));
    EXPECT_EQ(SetNamedComponentMessageParameter(&plain, FourCC("psps"), FourCC("psps"), 8 + sizeof(RefConType), data),
              kErrParam);
    EXPECT_EQ(plain.parameterCount, 0u);
}

}  // namespace
