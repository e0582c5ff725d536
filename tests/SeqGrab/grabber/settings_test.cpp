// The grabber's settings: the whole configuration and single channels saved as nested user data and
// restored, over scripted channels and panels; items from outside read at their own sizes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/sg_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Items = std::vector<std::pair<OSType, Bytes>>;

// A subtype other than kSGTestChannelSubType, so a restored list shows by its types whether each
// of the two channels came back as its own kind and in its own place.
constexpr OSType kSecondSubType = FourCC("tch2");

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Four bytes, most significant first: BE32(3) is 0, 0, 0, 3. Saved usage and play flags are
// compared with this form, so the checks don't depend on the byte order of the machine running
// them.
Bytes BE32(uint32_t v) {
    Bytes b(4);
    StoreBE32(b.data(), v);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A list of the items in order; the caller disposes it.
UserData List(const Items& items) {
    UserData ud = nullptr;
    EXPECT_EQ(NewUserData(&ud), kErrNone);
    // Counting the items of the type already present and adding one appends: the three 'ptom'
    // items of the hostile case land at indices 1, 2 and 3 and keep their order.
    for (const auto& [type, bytes] : items)
        EXPECT_EQ(SetUserDataItem(ud, bytes.data(), static_cast<Size>(bytes.size()), type,
                                  CountUserDataType(ud, type) + 1),
                  kErrNone);
    return ud;
}
// The bytes are copied out before the handle goes; the list itself stays with the caller.
Bytes Flat(UserData ud) {
    Handle h = NewHandle(0);
    EXPECT_EQ(PutUserDataIntoHandle(ud, h), kErrNone);
    Bytes b(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return b;
}
// The temporary list is disposed here and plain bytes come back, so the result can be the content
// of an item in another list. Atom and the case table nest lists this way.
Bytes FlatList(const Items& items) {
    UserData ud = List(items);
    Bytes b = Flat(ud);
    DisposeUserData(ud);
    return b;
}
// No value means that the item could not be read, while an item that is present but empty gives an
// empty vector; the checks for 'cset' and 'posn' rely on that difference. Indices count from 1.
std::optional<Bytes> Item(UserData ud, OSType type, SInt32 index = 1) {
    Handle h = NewHandle(0);
    std::optional<Bytes> out;
    if (GetUserData(ud, h, type, index) == kErrNone)
        out = Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return out;
}
// The nested list held by an item; null when missing.
UserData Nested(UserData ud, OSType type, SInt32 index = 1) {
    const std::optional<Bytes> b = Item(ud, type, index);
    if (!b) return nullptr;
    Handle h = nullptr;
    PtrToHand(b->data(), &h, static_cast<Size>(b->size()));
    UserData out = nullptr;
    // The list is parsed from a copy of the item's bytes, and that handle is disposed right after.
    // The caller disposes the list returned. Bytes that are no list fail the expectation here,
    // whereas a missing item gives null quietly.
    EXPECT_EQ(NewUserDataFromHandle(h, &out), kErrNone);
    DisposeHandle(h);
    return out;
}
// Four big-endian words, 16 bytes in all, the last one zero. The cases with descriptions of 12 and
// 15 bytes are short against this length.
Bytes Description(OSType type, OSType subType, OSType manufacturer) {
    return Cat({BE32(type), BE32(subType), BE32(manufacturer), BE32(0)});
}
// An atom holding a description and, when given, settings whose 'tset' is `settings`.
Bytes Atom(OSType descType, const Bytes& description, OSType setType = 0, const Bytes& settings = {}) {
    // With setType left at 0 the atom has its description and no settings item, as for a component
    // that keeps none. Otherwise the settings are one level deeper: the atom holds the setType
    // item, whose content is a list with a single 'tset'.
    Items items{{descType, description}};
    if (setType) items.push_back({setType, FlatList({{FourCC("tset"), settings}})});
    return FlatList(items);
}

class Settings : public SGFixture {
  protected:
    // The grabber's channels in list order.
    std::vector<SGChannel> Channels() {
        // Indices start at 1 and the walk ends at the first one the grabber refuses. Tests call
        // this after a restore, because the channel references they held before it no longer stand
        // for the grabber's channels.
        std::vector<SGChannel> out;
        SGChannel c = nullptr;
        for (int16_t i = 1; StatusOf(SGGetIndChannel(grabber, i, &c, nullptr)) == kErrNone; ++i)
            out.push_back(c);
        return out;
    }
    SGChannel AddChannelOf(Component component) {
        SGChannel c = nullptr;
        EXPECT_EQ(StatusOf(SGNewChannelFromComponent(grabber, &c, component)), kErrNone);
        return c;
    }
};

TEST_F(Settings, ChannelsAndPanelsRestoredInOrder) {
    RegisteredSGTestChannel second(FourCC("test"), kSecondSubType);
    // Two panels serve the first channel's subtype and differ in manufacturer alone; a third
    // serves the second subtype. Their texts all differ, so settings handed to the wrong panel or
    // channel would show.
    RegisteredSGTestPanel p1(kSGTestChannelSubType, FourCC("test")),
        p2(kSGTestChannelSubType, FourCC("othr"));
    RegisteredSGTestPanel q(kSecondSubType, FourCC("test"));
    p1.state.settings = B("panel one");
    p2.state.settings = B("panel two");
    q.state.settings = B("second's panel");
    SGTestChannelState* a = nullptr;
    AddChannel(&a);
    SGChannel bChannel = AddChannelOf(second.component);
    SGTestChannelState* b = RegisteredSGTestChannel::State(bChannel);
    a->settings = B("first");
    a->usage = 3;
    a->playFlags = 1;
    b->settings = B("second");
    b->usage = 1;

    UserData saved = nullptr;
    ASSERT_EQ(StatusOf(SGGetSettings(grabber, &saved, 0)), kErrNone);
    // One 'chan' item per channel, each holding a whole list of its own, which is why Nested is
    // needed before the parts can be read.
    ASSERT_EQ(CountUserDataType(saved, FourCC("chan")), 2);
    {
        // The first channel's list: its atom, usage, play flags and its two panels' atoms.
        UserData chan = Nested(saved, FourCC("chan"), 1);
        ASSERT_NE(chan, nullptr);
        EXPECT_EQ(Item(chan, FourCC("use ")), BE32(3));
        EXPECT_EQ(Item(chan, FourCC("plyf")), BE32(1));
        EXPECT_EQ(CountUserDataType(chan, FourCC("ptom")), 2);
        UserData atom = Nested(chan, FourCC("ctom"));
        ASSERT_NE(atom, nullptr);
        EXPECT_EQ(Item(atom, FourCC("cdsc")),
                  Description(kSeqGrabChannelType, kSGTestChannelSubType, FourCC("test")));
        // Index 2 is the panel with manufacturer 'othr', the one unregistered below. Its atom
        // therefore is in the saved data when the restore meets it without a component.
        UserData panel = Nested(chan, FourCC("ptom"), 2);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(Item(panel, FourCC("pdsc")),
                  Description(kSeqGrabPanelType, kSGTestChannelSubType, FourCC("othr")));
        DisposeUserData(panel);
        DisposeUserData(atom);
        DisposeUserData(chan);
    }

    // A panel no longer installed is skipped; everything else comes back, in order.
    p2.Unregister();
    // The restore makes new channels in place of the old ones, so a and b are not used past this
    // point; the states are looked up again through Channels().
    ASSERT_EQ(StatusOf(SGSetSettings(grabber, saved, 0)), kErrNone);
    DisposeUserData(saved);
    const std::vector<SGChannel> now = Channels();
    ASSERT_EQ(now.size(), 2u);
    OSType type = 0;
    // A null channel pointer is passed since the type alone is wanted.
    SGGetIndChannel(grabber, 1, nullptr, &type);
    EXPECT_EQ(type, kSGTestChannelSubType);
    SGGetIndChannel(grabber, 2, nullptr, &type);
    EXPECT_EQ(type, kSecondSubType);
    SGTestChannelState* ra = RegisteredSGTestChannel::State(now[0]);
    SGTestChannelState* rb = RegisteredSGTestChannel::State(now[1]);
    // The channel atom is applied when the channel is made and again onto it.
    EXPECT_EQ(ra->applied, (std::vector<Bytes>{B("first"), B("first")}));
    EXPECT_EQ(rb->applied, (std::vector<Bytes>{B("second"), B("second")}));
    EXPECT_EQ(ra->usage, 3);
    EXPECT_EQ(ra->playFlags, 1);
    EXPECT_EQ(rb->usage, 1);
    EXPECT_EQ(p1.state.applied, std::vector<Bytes>{B("panel one")});
    // The panel must be given the newly made channel, not the one that was saved, so the instance
    // is compared with the restored list.
    EXPECT_EQ(p1.state.appliedTo, std::vector<ComponentInstance>{now[0]});
    EXPECT_EQ(q.state.applied, std::vector<Bytes>{B("second's panel")});
    EXPECT_EQ(q.state.appliedTo, std::vector<ComponentInstance>{now[1]});
    EXPECT_TRUE(p2.state.applied.empty());
    // The change is bracketed: begun when the channel is made, ended after its settings.
    const std::vector<std::string> want{"InitChannel", "SetGWorld", "StateChanging 1", "SetSettings",
                                        "SetSettings", "SetUsage 3", "SetPlayFlags 1", "StateChanging 2",
                                        // the second channel's arrival releases the grabber's preparation
                                        "Release"};
    // The whole log is compared, so an extra call fails the test as much as a missing or misplaced
    // one. Usage 3 and play flags 1 come after the settings and before "StateChanging 2".
    EXPECT_EQ(ra->calls, want);
}

TEST_F(Settings, MissingManufacturerFallsBackForChannelsOnly) {
    // Held by pointers so that both components can be unregistered in the middle of the test,
    // between saving and restoring.
    auto gone = std::make_unique<RegisteredSGTestChannel>(FourCC("gone"));
    auto gonePanel = std::make_unique<RegisteredSGTestPanel>(kSGTestChannelSubType, FourCC("gone"));
    gonePanel->state.settings = B("lost");
    SGChannel c = AddChannelOf(gone->component);
    RegisteredSGTestChannel::State(c)->settings = B("kept");
    UserData saved = nullptr;
    ASSERT_EQ(StatusOf(SGGetSettings(grabber, &saved, 0)), kErrNone);
    // The channel goes before gone.reset() unregisters its component, so no instance of that
    // component is left open in the grabber.
    SGDisposeChannel(grabber, c);
    gone.reset();
    gonePanel.reset();
    ASSERT_EQ(StatusOf(SGSetSettings(grabber, saved, 0)), kErrNone);
    DisposeUserData(saved);
    const std::vector<SGChannel> now = Channels();
    ASSERT_EQ(now.size(), 1u);
    // The saved description names manufacturer 'gone'. The fixture's own component has the same
    // subtype and takes its place, and the settings "kept" are applied to it. The panel atom
    // without a component doesn't make the restore fail.
    EXPECT_EQ(GetComponentOfInstance(now[0]), registered.component);
    EXPECT_EQ(RegisteredSGTestChannel::State(now[0])->settings, B("kept"));
}

TEST_F(Settings, SetWhilePreviewingPreparesPreviewsAndPausesAgain) {
    AddChannel();
    UserData saved = nullptr;
    ASSERT_EQ(StatusOf(SGGetSettings(grabber, &saved, 0)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
    ASSERT_EQ(StatusOf(SGPause(grabber, 1)), kErrNone);
    // The grabber is previewing and paused here, and the restore has to bring the new channel into
    // that same state.
    ASSERT_EQ(StatusOf(SGSetSettings(grabber, saved, 0)), kErrNone);
    DisposeUserData(saved);
    const std::vector<SGChannel> now = Channels();
    ASSERT_EQ(now.size(), 1u);
    const std::vector<std::string>& calls = RegisteredSGTestChannel::State(now[0])->calls;
    const std::vector<std::string> tail{"StateChanging 2", "Prepare 10", "StartPreview", "Pause 1"};
    // Guards the step back of four from the end below: with a shorter log that iterator would lie
    // before the beginning.
    ASSERT_GE(calls.size(), tail.size());
    // The end of the new channel's log gives the order: the settings change is closed first, then
    // the channel is prepared, started and paused. Pausing last leaves the preview running but
    // held, as it was.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()), tail);
    Boolean preview = false, record = false;
    uint8_t paused = 0;
    SGGetMode(grabber, &preview, &record);
    SGGetPause(grabber, &paused);
    EXPECT_TRUE(preview);
    EXPECT_EQ(paused, 1);
    SGStop(grabber);
}

TEST_F(Settings, EmptyGrabberAndRefusals) {
    UserData saved = nullptr;
    ASSERT_EQ(StatusOf(SGGetSettings(grabber, &saved, 0)), kErrNone);
    ASSERT_NE(saved, nullptr);
    // A type of 0 means there is no further type, so a grabber without channels gives an empty
    // list and not a null one.
    EXPECT_EQ(GetNextUserDataType(saved, 0), 0u);
    EXPECT_EQ(StatusOf(SGSetSettings(grabber, nullptr, 0)), kErrParam);
    // While recording settings cannot be restored.
    AddChannel();
    // No data reference and no movie: recording can start without an output file.
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    // The list passed is a valid one, got above from the empty grabber, so the refusal comes from
    // the mode and not from the argument.
    EXPECT_EQ(StatusOf(SGSetSettings(grabber, saved, 0)), kErrSGWrongMode);
    SGStop(grabber);
    DisposeUserData(saved);
}

// A channel keeping no settings gives an atom of its description alone, and restoring it applies
// nothing.
TEST_F(Settings, ChannelWithoutSettingsCall) {
    SGTestChannelState* s = nullptr;
    SGChannel c = AddChannel(&s);
    // The answer a component gives for a call it doesn't implement, so the scripted channel
    // behaves like one without the settings call.
    s->getSettings = kErrBadComponentSelector;
    UserData saved = nullptr;
    ASSERT_EQ(StatusOf(SGGetChannelSettings(grabber, c, &saved, 0)), kErrNone);
    UserData atom = Nested(saved, FourCC("ctom"));
    ASSERT_NE(atom, nullptr);
    EXPECT_TRUE(Item(atom, FourCC("cdsc")));
    EXPECT_FALSE(Item(atom, FourCC("cset")));
    DisposeUserData(atom);
    // Clears what making and saving the channel logged, so that the log compared below holds the
    // restore alone.
    s->calls.clear();
    ASSERT_EQ(StatusOf(SGSetChannelSettings(grabber, c, saved, 0)), kErrNone);
    // Usage and play flags are saved even at 0, so both are set again; no "SetSettings" appears
    // since the atom had no 'cset'.
    EXPECT_EQ(s->calls, (std::vector<std::string>{"SetUsage 0", "SetPlayFlags 0"}));
    DisposeUserData(saved);
}

// Settings from outside: each item read at its own size, a shorter one taken as missing.
TEST_F(Settings, ItemsFromOutsideReadAtTheirSizes) {
    const Bytes channelAtom =
        Atom(FourCC("cdsc"), Description(kSeqGrabChannelType, kSGTestChannelSubType, FourCC("test")),
             FourCC("cset"), B("x"));
    // Sixteen bytes, all different, so a position cut short or shifted would not compare equal.
    const Bytes position = B("0123456789abcdef");
    // The items to restore, the status expected, the calls the channel should see after its first
    // two, and whether the position comes back when the channel's settings are saved again.
    struct Case {
        const char* name;
        Items items;
        VYStatus status;
        std::vector<std::string> calls;
        bool positionKept;
    };
    // Eight bytes of 'use ' holding 2 and 9 set usage 2, and 18 bytes of 'posn' keep the first 16.
    // Two bytes of 'use ' set nothing and are no error. Where the channel atom is missing or
    // fails, no call reaches the channel, not even SetUsage for the valid 'use ' of 2. The junk
    // atom claims a size of 0x20, 32 bytes, but has 8.
    const Case cases[] = {
        {"whole",
         {{FourCC("ctom"), channelAtom},
          {FourCC("use "), BE32(2)},
          {FourCC("plyf"), BE32(5)},
          {FourCC("posn"), position}},
         kErrNone,
         {"SetSettings", "SetUsage 2", "SetPlayFlags 5"},
         true},
        {"longer items read at their sizes",
         {{FourCC("ctom"), channelAtom},
          {FourCC("use "), Cat({BE32(2), BE32(9)})},
          {FourCC("posn"), Cat({position, B("++")})}},
         kErrNone,
         {"SetSettings", "SetUsage 2"},
         true},
        {"short usage, play flags and position",
         {{FourCC("ctom"), channelAtom},
          {FourCC("use "), Bytes{1, 2}},
          {FourCC("plyf"), B("")},
          {FourCC("posn"), B("short")}},
         kErrNone,
         {"SetSettings"},
         false},
        {"no channel atom", {{FourCC("use "), BE32(2)}}, kErrUserDataItemNotFound, {}, false},
        {"short channel description",
         {{FourCC("ctom"), FlatList({{FourCC("cdsc"), Bytes(12)}, {FourCC("cset"), FlatList({})}})}},
         kErrUserDataItemNotFound,
         {},
         false},
        {"channel atom not a list",
         {{FourCC("ctom"), Bytes{0, 0, 0, 0x20, 'j', 'u', 'n', 'k'}}},
         kErrBadPublicMovieAtom,
         {},
         false},
        {"settings not a list",
         {{FourCC("ctom"), FlatList({{FourCC("cdsc"), Description(kSeqGrabChannelType, kSGTestChannelSubType,
                                                                  FourCC("test"))},
                                     {FourCC("cset"), Bytes{0, 0, 0, 3}}})}},
         kErrBadPublicMovieAtom,
         {},
         false},
        {"unknown channel component",
         {{FourCC("ctom"),
           Atom(FourCC("cdsc"), Description(kSeqGrabChannelType, FourCC("none"), FourCC("test")))}},
         kErrCantFindHandler,
         {},
         false},
        // Panel atoms that cannot be restored are skipped.
        {"hostile panel atoms",
         {{FourCC("ctom"), channelAtom},
          {FourCC("ptom"), B("garbage!")},
          {FourCC("ptom"), Atom(FourCC("pdsc"), Bytes(15))},
          {FourCC("ptom"),
           Atom(FourCC("pdsc"), Description(kSeqGrabPanelType, kSGTestChannelSubType, FourCC("none")),
                FourCC("pset"))}},
         kErrNone,
         {"SetSettings"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGTestChannelState* s = nullptr;
        SGChannel ch = AddChannel(&s);
        UserData ud = List(c.items);
        EXPECT_EQ(StatusOf(SGSetChannelSettings(grabber, ch, ud, 0)), c.status);
        DisposeUserData(ud);
        std::vector<std::string> calls(s->calls.begin() + 2, s->calls.end());  // after InitChannel, SetGWorld
        EXPECT_EQ(calls, c.calls);
        UserData back = nullptr;
        ASSERT_EQ(StatusOf(SGGetChannelSettings(grabber, ch, &back, 0)), kErrNone);
        // The position has no call in the channel's log, so it is checked by saving again: the
        // item returns with its 16 bytes or is absent.
        EXPECT_EQ(Item(back, FourCC("posn")), c.positionKept ? std::optional<Bytes>(position) : std::nullopt);
        DisposeUserData(back);
        SGDisposeChannel(grabber, ch);
        // Positions live in the grabber: start each case from a fresh one.
        TearDown();
        // Run after the last case too: gtest calls TearDown once more when the body ends, and that
        // call needs a fixture that is set up.
        SetUp();
    }
}

}  // namespace
