// The sprite track as a message target, on a movie file's track of four sprites: track properties
// through selector -16 (every message replied with its status), the children counted, resolved by
// index and ID, created and deleted; one object token per sprite, whose messages get and set the
// sprite's box, matrix, layer and mode (the box fit scaling the matrix), refuse what is read-only or
// unknown, and read back the object's property table and interface description; tokens kept across a
// rebuild of the world and refused once the handler is closed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_messages.h"
#include "host/components/component_properties.h"
#include "host/components/object_tokens.h"
#include "host/core/geometry.h"
#include "tests/media/sprite/sprite_track_fixture.h"

namespace {

using namespace sprite_test;
using sprite::EntryByID;
using sprite::TossSpriteWorld;

// A message with room for values of any size the handler answers.
struct Message {
    // The message is initialised over this buffer, so the two are members of one object and share
    // its lifetime. The tests build a Message in place and pass it by reference.
    UInt8 storage[1024];
    VYComponentMessage m;
    Message(OSType cls, OSType id) { VYInitComponentMessageWithStorage(&m, cls, id, storage, sizeof storage); }
    // Returns the message itself so that parameters can be chained after one another. The check is
    // an EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a value.
    Message& Put(OSType name, OSType type, UInt32 size, const void* value) {
        EXPECT_EQ(SetNamedComponentMessageParameter(&m, name, type, size, value), kErrNone);
        return *this;
    }
    Message& Put32(OSType name, OSType type, UInt32 value) { return Put(name, type, 4, &value); }
    // A property message names its property with this pair, class first and ID second, as two
    // native 32-bit words under 'psps'. A 'prop' message sent without it is refused with
    // kErrParam.
    Message& Spec(OSType cls, OSType id) {
        const UInt32 spec[2] = {cls, id};
        return Put(FourCC("psps"), FourCC("psps"), 8, spec);
    }
    // T must have the size of the value answered, since sizeof T is the size asked for, and type
    // must be the one the handler replied with. For array and data references the tests release
    // what they get back. v starts zeroed, so it is not indeterminate if a read fails.
    template <class T>
    T Result(OSType type) {
        T v{};
        UInt32 flags = 0;
        EXPECT_EQ(GetComponentMessageParameterInfo(&m, FourCC("rslt"), type, nullptr, &flags), kErrNone);
        // The flags are compared whole, not masked: a result carrying a second flag as well would
        // fail here.
        EXPECT_EQ(flags, kComponentMessageParameterIsResult);
        EXPECT_EQ(GetNamedComponentMessageParameter(&m, FourCC("rslt"), type, sizeof v, &v), kErrNone);
        return v;
    }
};

// Fixture that puts four sprites in one key sample and keeps the open handler in h_. ToTrack talks
// to the track, Resolve turns an index or ID into a token, and ToToken and the helpers on top of
// it talk to one sprite through that token.
class SpriteMessages : public SpriteKeyTrack {
  protected:
    void SetUp() override {
        SpriteKeyTrack::SetUp();
        // IDs are given in order, so sprite n is also the nth by index; the tests rely on this
        // when they expect index 2 and ID 2 to give one token.
        for (SInt32 id = 1; id <= 4; ++id) AddSprite(id, 1);  // 4 x 4 at (5 id, 5 id)
        h_ = Finish();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use h_ without
        // checking it again.
        ASSERT_NE(h_, nullptr);
    }
    // Sent to the track through -16: the reply must carry the status.
    VYStatus ToTrack(Message& msg) {
        // The reply count must be exactly 1, so each dispatch in these tests gets a fresh Message
        // rather than one already answered.
        const VYStatus status = VYDispatchComponentMessage(h_, &msg.m, sizeof msg.m);
        EXPECT_EQ(msg.m.replies, 1u);
        EXPECT_EQ(msg.m.replyResult, status);
        return status;
    }
    VYStatus ToToken(SInt32 token, Message& msg) {
        const VYStatus status = VYDispatchObjectTokenMessage(token, &msg.m);
        // kErrParam without a reply is what a token that names nothing gives, and then there is no
        // reply status to compare. In all other cases, including kErrParam from an object that did
        // reply, the two must agree.
        if (status != kErrParam || msg.m.replies) {
            EXPECT_EQ(msg.m.replyResult, status);
        }
        return status;
    }
    // The token of the sprite a resolve form names; 0 when it fails.
    SInt32 Resolve(OSType form, UInt32 value, VYStatus expected = kErrNone) {
        // value is either a number or a four-character selector: Resolve('indx', 2) and
        // Resolve('indx', 'midd') send the same parameter with different contents.
        Message msg(FourCC("kids"), form);
        msg.Put32(FourCC("clas"), FourCC("code"), FourCC("sprt")).Put32(FourCC("valu"), FourCC("long"), value);
        EXPECT_EQ(ToTrack(msg), expected) << std::hex << form << " " << value;
        // The choice goes by the status expected, not the one received: a resolve meant to fail
        // has no token to read, so the result parameter is not looked up.
        return expected == kErrNone ? msg.Result<SInt32>(FourCC("mobj")) : 0;
    }
    static constexpr OSType kLong = FourCC("long");
    // Reads a 32-bit property. The type has to match the property's own, which is why SpriteIDOf
    // asks for 'ui32' instead of the default; both are four bytes, so SInt32 holds either.
    SInt32 Long(SInt32 token, OSType cls, OSType id, OSType type = kLong) {
        Message msg(FourCC("prop"), FourCC("get "));
        msg.Spec(cls, id);
        EXPECT_EQ(ToToken(token, msg), kErrNone) << std::hex << id;
        return msg.Result<SInt32>(type);
    }
    SInt32 SpriteIDOf(SInt32 token) { return Long(token, FourCC("nrml"), FourCC("ID  "), FourCC("ui32")); }
    // Sets properties of the 'area' class, and leaves the status to the caller to check.
    VYStatus SetLong(SInt32 token, OSType id, SInt32 value) {
        Message msg(FourCC("prop"), FourCC("set "));
        msg.Spec(FourCC("area"), id).Put(FourCC("data"), FourCC("long"), 4, &value);
        return ToToken(token, msg);
    }
    // The count is answered as a 16-bit 'shor', unlike the 32-bit tokens and IDs.
    SInt16 Count() {
        Message msg(FourCC("kids"), FourCC("cont"));
        msg.Put32(FourCC("clas"), FourCC("code"), FourCC("sprt"));
        EXPECT_EQ(ToTrack(msg), kErrNone);
        return msg.Result<SInt16>(FourCC("shor"));
    }
    ComponentInstance h_ = nullptr;
};

TEST_F(SpriteMessages, TrackPropertiesThroughTheMessageSelector) {
    struct Case {
        const char* what;
        UInt16 value;
        VYStatus expected;
        SInt16 stored;
    };
    // The order matters: the refused 3 comes first, while the stored mode is still 0, so its row
    // proves that a refusal leaves the field alone. After the row with 2, the stored value would
    // be 2.
    const Case cases[] = {
        {"a hit-test mode past 2", 3, kErrParam, 0},
        {"hit-test mode 2", 2, kErrNone, 2},
    };
    for (const Case& c : cases) {
        Message set(FourCC("prop"), FourCC("set "));
        set.Spec(FourCC("sprt"), FourCC("hmod")).Put(FourCC("data"), FourCC("ui16"), 2, &c.value);
        EXPECT_EQ(ToTrack(set), c.expected) << c.what;
        // The mode is checked twice, in the handler's globals and through a get, so a setter that
        // stores and a getter that reads elsewhere cannot agree by accident.
        EXPECT_EQ(Globals(h_)->hitTestMode, c.stored) << c.what;
        Message get(FourCC("prop"), FourCC("get "));
        get.Spec(FourCC("sprt"), FourCC("hmod"));
        EXPECT_EQ(ToTrack(get), kErrNone);
        EXPECT_EQ(get.Result<UInt16>(FourCC("ui16")), static_cast<UInt16>(c.stored)) << c.what;
    }
    // The background colour, 6 bytes, back whole.
    const RGBColor colour{0x1234, 0x5678, 0x9ABC};
    Message set(FourCC("prop"), FourCC("set "));
    set.Spec(FourCC("nrml"), FourCC("bclr")).Put(FourCC("data"), FourCC("cRGB"), 6, &colour);
    ASSERT_EQ(ToTrack(set), kErrNone);
    Message get(FourCC("prop"), FourCC("get "));
    get.Spec(FourCC("nrml"), FourCC("bclr"));
    ASSERT_EQ(ToTrack(get), kErrNone);
    const RGBColor back = get.Result<RGBColor>(FourCC("cRGB"));
    EXPECT_EQ(back.red, colour.red);
    EXPECT_EQ(back.blue, colour.blue);
    // Read-only: the interface dictionary, whose "Messages" list the track's messages.
    Message setRO(FourCC("prop"), FourCC("set "));
    // A null reference of the right size is enough here, as the refusal expected is about the
    // property and not its value.
    const BKTypeRef none = nullptr;
    setRO.Spec(FourCC("intf"), FourCC("iall")).Put(FourCC("data"), FourCC("bkdr"), sizeof none, &none);
    EXPECT_EQ(ToTrack(setRO), kErrPropertyReadOnly);
    Message messages(FourCC("prop"), FourCC("get "));
    messages.Spec(FourCC("intf"), FourCC("imsg"));
    ASSERT_EQ(ToTrack(messages), kErrNone);
    auto list = messages.Result<BKArrayRef>(FourCC("bkdr"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(BKArrayGetCount(list), 7);
    BKRelease(list);
    // Commands and other classes.
    Message command(FourCC("cmd "), FourCC("play"));
    EXPECT_EQ(ToTrack(command), kErrParam);
    // An unknown message class is still replied to, and with kErrNone, while the command above
    // gets kErrParam. ToTrack checks the reply in both cases.
    Message other(FourCC("zzzz"), FourCC("get "));
    EXPECT_EQ(ToTrack(other), kErrNone);
    // A property message without its class and ID.
    Message bare(FourCC("prop"), FourCC("get "));
    EXPECT_EQ(ToTrack(bare), kErrParam);
}

TEST_F(SpriteMessages, ChildrenResolvedCreatedAndDeleted) {
    EXPECT_EQ(Count(), 4);
    struct Case {
        UInt32 value;
        VYStatus expected;
        SInt32 spriteID;
    };
    // Indexes run from 1, so 0 and 5 fall just outside the four sprites. With an even count 'midd'
    // takes the lower of the two middle ones: 2 out of 1 to 4, not 3.
    const Case cases[] = {
        {FourCC("firs"), kErrNone, 1}, {FourCC("midd"), kErrNone, 2}, {FourCC("last"), kErrNone, 4},
        {3, kErrNone, 3},              {0, kErrInvalidSprite, 0},     {5, kErrInvalidSprite, 0},
    };
    for (const Case& c : cases) {
        const SInt32 token = Resolve(FourCC("indx"), c.value, c.expected);
        if (c.expected != kErrNone) continue;
        EXPECT_EQ(SpriteIDOf(token), c.spriteID) << c.value;
    }
    // One token per sprite: resolving again, by index or by ID, gives the same one.
    const SInt32 second = Resolve(FourCC("indx"), 2);
    EXPECT_EQ(Resolve(FourCC("ID  "), 2), second);
    EXPECT_EQ(Resolve(FourCC("indx"), FourCC("midd")), second);
    EXPECT_NE(Resolve(FourCC("indx"), 1), second);
    SInt32 parent = 0;
    ASSERT_EQ(VYGetObjectTokenParent(second, &parent), kErrNone);
    EXPECT_NE(parent, 0);
    // 'any ' promises no particular sprite, so the test bounds the ID instead of naming one.
    const SInt32 any = Resolve(FourCC("indx"), FourCC("any "));
    EXPECT_GE(SpriteIDOf(any), 1);
    EXPECT_LE(SpriteIDOf(any), 4);
    // A missing ID gives kErrParam, whereas an index out of range gave kErrInvalidSprite. A form
    // that is neither index nor ID has a status of its own.
    Resolve(FourCC("ID  "), 99, kErrParam);
    Resolve(FourCC("next"), 1, -2186);
    // Index 1 would resolve for 'sprt', so the class is the one thing here that can cause the
    // refusal.
    Message wrongClass(FourCC("kids"), FourCC("indx"));
    wrongClass.Put32(FourCC("clas"), FourCC("code"), FourCC("imag")).Put32(FourCC("valu"), FourCC("long"), 1);
    EXPECT_EQ(ToTrack(wrongClass), -1731);

    // A new child: a run-time sprite with its own token.
    Message birth(FourCC("kids"), FourCC("brth"));
    birth.Put32(FourCC("clas"), FourCC("code"), FourCC("sprt"));
    ASSERT_EQ(ToTrack(birth), kErrNone);
    const SInt32 born = birth.Result<SInt32>(FourCC("mobj"));
    EXPECT_EQ(Count(), 5);
    // The handler picks the new sprite's ID; it is read back here because the end of the test
    // looks the sprite up by it.
    const SInt32 bornID = SpriteIDOf(born);
    EXPECT_EQ(Long(born, FourCC("imag"), FourCC("tmod")), 0x40);

    // Deleting by token: the sprite and its token go; an unknown token names no sprite.
    Message death(FourCC("kids"), FourCC("deth"));
    // The sprite to delete is named by its token, not by its ID. The count then goes from 5 back
    // to 4.
    death.Put32(FourCC("reft"), FourCC("mobj"), static_cast<UInt32>(second));
    ASSERT_EQ(ToTrack(death), kErrNone);
    EXPECT_EQ(Count(), 4);
    SpriteEntry* e = EntryByID(Globals(h_), 2);
    EXPECT_EQ(e, nullptr);
    Message stale(FourCC("prop"), FourCC("get "));
    stale.Spec(FourCC("nrml"), FourCC("ID  "));
    // The token was good before the deletion, so kErrParam here shows that it went along with its
    // sprite.
    EXPECT_EQ(ToToken(second, stale), kErrParam);
    Message unknown(FourCC("kids"), FourCC("deth"));
    // A token that names nothing and a message with no reference at all get the same status.
    unknown.Put32(FourCC("reft"), FourCC("mobj"), 0x7FFF0000);
    EXPECT_EQ(ToTrack(unknown), kErrInvalidSpriteID);
    Message noReference(FourCC("kids"), FourCC("deth"));
    EXPECT_EQ(ToTrack(noReference), kErrInvalidSpriteID);
    // The two failed deletions must not have removed another sprite, such as the one created last.
    EXPECT_NE(EntryByID(Globals(h_), bornID), nullptr);
}

TEST_F(SpriteMessages, ObjectBoxAndPropertiesThroughItsToken) {
    const SInt32 token = Resolve(FourCC("ID  "), 1);
    // Sprite 1: the 4 x 4 image at (5, 5).
    struct Edge {
        OSType id;
        SInt32 value;
    };
    // Right and bottom lie one past the last pixel: 5 + 4 = 9, so width is right minus left.
    for (const Edge& c : {Edge{FourCC("left"), 5}, Edge{FourCC("top "), 5}, Edge{FourCC("rght"), 9},
                          Edge{FourCC("botm"), 9}, Edge{FourCC("widt"), 4}, Edge{FourCC("hght"), 4}})
        EXPECT_EQ(Long(token, FourCC("area"), c.id), c.value) << std::hex << c.id;

    // The same width changes nothing; twice the width scales the matrix so the box doubles.
    SpriteGlobals* g = Globals(h_);
    // EntryByID also reports the sprite's position, which is its place in the globals'
    // spriteMatrices array.
    SInt16 index = 0;
    ASSERT_NE(EntryByID(g, 1, &index), nullptr);
    // Copied by value, because the set below may write the element in the array.
    const MatrixRecord before = g->spriteMatrices[index];
    ASSERT_EQ(SetLong(token, FourCC("widt"), 4), kErrNone);
    EXPECT_TRUE(EqualMatrix(&before, &g->spriteMatrices[index]));
    // Width goes from 4 to 8, a factor of 2 in the horizontal scale only: left stays 5 and height
    // stays 4. The matrix entry is 16.16 fixed point, so the factor reads as 2 << 16.
    ASSERT_EQ(SetLong(token, FourCC("widt"), 8), kErrNone);
    EXPECT_EQ(Long(token, FourCC("area"), FourCC("widt")), 8);
    EXPECT_EQ(Long(token, FourCC("area"), FourCC("left")), 5);
    EXPECT_EQ(Long(token, FourCC("area"), FourCC("hght")), 4);
    EXPECT_EQ(g->spriteMatrices[index].matrix[0][0], 2 << 16);
    // Moved by its top-left point and by an edge.
    Message move(FourCC("prop"), FourCC("set "));
    const Point to{20, 30};  // v, h
    move.Spec(FourCC("area"), FourCC("loc ")).Put(FourCC("data"), FourCC("PWpt"), 4, &to);
    ASSERT_EQ(ToToken(token, move), kErrNone);
    Message rect(FourCC("prop"), FourCC("get "));
    rect.Spec(FourCC("area"), FourCC("rect"));
    ASSERT_EQ(ToToken(token, rect), kErrNone);
    // The move keeps the size, now 8 wide and 4 high: top 20 gives bottom 24, and left 30 gives
    // right 38.
    const Rect box = rect.Result<Rect>(FourCC("pwrt"));
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.left, 30);
    EXPECT_EQ(box.bottom, 24);
    EXPECT_EQ(box.right, 38);
    // Setting an edge moves the box, where setting a width scales it: bottom 50 with height 4 puts
    // the top at 46.
    ASSERT_EQ(SetLong(token, FourCC("botm"), 50), kErrNone);
    EXPECT_EQ(Long(token, FourCC("area"), FourCC("top ")), 46);

    // Layer and transfer mode through the sprite's own setters.
    Message layer(FourCC("prop"), FourCC("set "));
    const SInt16 three = 3;
    layer.Spec(FourCC("nrml"), FourCC("layr")).Put(FourCC("data"), FourCC("shor"), 2, &three);
    ASSERT_EQ(ToToken(token, layer), kErrNone);
    Message layerBack(FourCC("prop"), FourCC("get "));
    layerBack.Spec(FourCC("nrml"), FourCC("layr"));
    ASSERT_EQ(ToToken(token, layerBack), kErrNone);
    EXPECT_EQ(layerBack.Result<SInt16>(FourCC("shor")), 3);
    Message mode(FourCC("prop"), FourCC("set "));
    const SInt32 blend = 32;
    mode.Spec(FourCC("imag"), FourCC("tmod")).Put(FourCC("data"), FourCC("long"), 4, &blend);
    ASSERT_EQ(ToToken(token, mode), kErrNone);
    EXPECT_EQ(Long(token, FourCC("imag"), FourCC("tmod")), 32);

    // Who the object is.
    Message cls(FourCC("prop"), FourCC("get "));
    cls.Spec(FourCC("objt"), FourCC("clas"));
    ASSERT_EQ(ToToken(token, cls), kErrNone);
    EXPECT_EQ(cls.Result<OSType>(FourCC("code")), FourCC("sprt"));
    Message own(FourCC("prop"), FourCC("get "));
    // The object reports its own token, which must equal the one Resolve handed out.
    own.Spec(FourCC("objt"), FourCC("tokn"));
    ASSERT_EQ(ToToken(token, own), kErrNone);
    EXPECT_EQ(own.Result<SInt32>(FourCC("mobj")), token);

    // Refusals.
    struct Refusal {
        const char* what;
        OSType cls, id;
        VYStatus expected;
    };
    // A property is found by class and ID together. One that exists but cannot be written has a
    // different status from a pair that is not in the table.
    const Refusal refusals[] = {
        {"its ID", FourCC("nrml"), FourCC("ID  "), kErrPropertyReadOnly},
        {"not an object property", FourCC("nrml"), FourCC("zzzz"), kErrPropertyNotSupported},
        {"the right ID in another class", FourCC("area"), FourCC("visi"), kErrPropertyNotSupported},
    };
    for (const Refusal& r : refusals) {
        Message msg(FourCC("prop"), FourCC("set "));
        const UInt32 four = 4;
        msg.Spec(r.cls, r.id).Put(FourCC("data"), FourCC("ui32"), 4, &four);
        EXPECT_EQ(ToToken(token, msg), r.expected) << r.what;
    }
    Message command(FourCC("cmd "), FourCC("play"));
    // The track answers the same command with kErrParam; an object has its own status for it.
    EXPECT_EQ(ToToken(token, command), -2194);
    Message wrongSize(FourCC("prop"), FourCC("set "));
    const UInt16 two = 2;
    // The type says 'long' but only two bytes are given, so the size is what gets refused.
    wrongSize.Spec(FourCC("area"), FourCC("widt")).Put(FourCC("data"), FourCC("long"), 2, &two);
    EXPECT_EQ(ToToken(token, wrongSize), kErrParam);
}

// The object's property table (28 records) and its interface description (26 entries, read-only ones
// marked) read back through its token.
TEST_F(SpriteMessages, ObjectPropertyTableAndInterfaceDescription) {
    const SInt32 token = Resolve(FourCC("indx"), 1);
    Message list(FourCC("prop"), FourCC("get "));
    list.Spec(FourCC("pnfo"), FourCC("list"));
    ASSERT_EQ(ToToken(token, list), kErrNone);
    auto table = list.Result<BKDataRef>(FourCC("bkdt"));
    ASSERT_NE(table, nullptr);
    // Each record takes 20 bytes, 560 in all. The checks below read big-endian words: the ID at
    // offset 4 of a row and the flags at offset 16. Row 27 therefore has its ID at byte 544.
    ASSERT_EQ(BKDataGetLength(table), 28 * 20);
    const UInt8* rows = BKDataGetBytePtr(table);
    EXPECT_EQ(LoadBE32(rows + 4), FourCC("hght"));
    EXPECT_EQ(LoadBE32(rows + 27 * 20 + 4), FourCC("iprp"));
    EXPECT_EQ(LoadBE32(rows + 14 * 20 + 16), 0x08u);  // the name: read only
    std::vector<std::string> tableIDs;
    for (int i = 0; i < 28; ++i) {
        const UInt32 id = LoadBE32(rows + i * 20 + 4);
        // The braces build a string of four characters, high byte first, so the word for 'hght'
        // becomes "hght" and can be compared with the text in the interface entries.
        tableIDs.push_back({static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                            static_cast<char>(id)});
    }
    // Released only now, because rows points into the data; tableIDs holds copies.
    BKRelease(table);

    Message properties(FourCC("prop"), FourCC("get "));
    properties.Spec(FourCC("intf"), FourCC("iprp"));
    ASSERT_EQ(ToToken(token, properties), kErrNone);
    auto entries = properties.Result<BKArrayRef>(FourCC("bkdr"));
    ASSERT_NE(entries, nullptr);
    // Asserted, since the loop and the fixed indexes 11, 14 and 25 below rely on this count.
    ASSERT_EQ(BKArrayGetCount(entries), 26);
    // The key is created here and so released here; the value still belongs to the dictionary and
    // is not. A missing key gives an empty string.
    const auto text = [](BKDictionaryRef d, const char* key) {
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        auto v = static_cast<BKStringRef>(BKDictionaryGetValue(d, k));
        BKRelease(k);
        char buffer[64] = {};
        if (v) BKStringGetCString(v, buffer, sizeof buffer, kBKStringEncodingUTF8);
        return std::string(buffer);
    };
    // Three answers: 1 for true, 0 for false, -1 when the key is absent or holds something else.
    // The values are compared by identity with the two boolean constants.
    const auto flag = [](BKDictionaryRef d, const char* key) {
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        BKTypeRef v = BKDictionaryGetValue(d, k);
        BKRelease(k);
        return v == kBKBooleanTrue ? 1 : v == kBKBooleanFalse ? 0 : -1;
    };
    std::vector<std::string> names;
    for (BKIndex i = 0; i < 26; ++i) {
        auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(entries, i));
        names.push_back(text(d, "Name"));
        // Every entry names a property of the table.
        bool listed = false;
        // An entry with no "ID" gives an empty text, which matches none of the four-character IDs
        // and so fails the check.
        for (const std::string& id : tableIDs) listed = listed || id == text(d, "ID");
        EXPECT_TRUE(listed) << text(d, "Name");
    }
    EXPECT_EQ(names.front(), "Height");
    EXPECT_EQ(names[11], "Visible");
    EXPECT_EQ(names.back(), "InfoList");
    auto last = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(entries, 25));
    EXPECT_EQ(flag(last, "CanWrite"), 0);
    EXPECT_EQ(flag(last, "ValueIsBKTypeRef"), 1);
    // The writable Height entry gives -1, not 1: it carries no "CanWrite" boolean, while the
    // read-only entries checked here carry false.
    EXPECT_EQ(flag(static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(entries, 0)), "CanWrite"), -1);
    EXPECT_EQ(flag(static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(entries, 14)), "CanWrite"), 0);  // Name
    BKRelease(entries);
}

TEST_F(SpriteMessages, TokensOutliveARebuildAndNotTheHandler) {
    const SInt32 first = Resolve(FourCC("ID  "), 3);
    // The world torn down and rebuilt from the same key sample: the sprite keeps its token.
    TossSpriteWorld(Globals(h_));
    SInt32 out = 0;
    // Idling at time 0 brings the world back; the count of 4 is asserted before the old token is
    // used on it.
    ASSERT_EQ(MediaIdle(h_, 0, 0, &out, nullptr), kErrNone);
    ASSERT_EQ(Globals(h_)->spriteCount, 4);
    EXPECT_EQ(SpriteIDOf(first), 3);
    EXPECT_EQ(Resolve(FourCC("ID  "), 3), first);
    // A closed handler's tokens name nothing.
    const SInt32 other = Resolve(FourCC("ID  "), 4);
    // The movie disposed closes its media's handler.
    CloseMovieStorage(storage_);
    // The fixture's pointers are cleared as their objects go, so no member is left pointing at
    // something disposed.
    storage_ = nullptr;
    DisposeMovie(movie_);
    movie_ = nullptr;
    for (SInt32 token : {first, other}) {
        Message msg(FourCC("prop"), FourCC("get "));
        msg.Spec(FourCC("nrml"), FourCC("ID  "));
        EXPECT_EQ(VYDispatchObjectTokenMessage(token, &msg.m), kErrParam);
        // With the handler gone nobody replies, so the count stays 0 and the status comes from the
        // dispatch call alone.
        EXPECT_EQ(msg.m.replies, 0u);
    }
    // The handler went with the movie, so h_ must not be used after this point.
    h_ = nullptr;
}

}  // namespace
