// How the video channel picks, lists and switches digitizers and inputs, names them, and aligns a
// rectangle: virtual cameras and devices with inputs shaped by the test, the digitizers' call logs
// and the channel's own answers as witnesses.
#include "tests/SeqGrab/video/video_fixture.h"

#include <cstring>

#include "host/dialogs/windows.h"
#include "host/memory/memory.h"

namespace {

// Byte 0 of a counted string is its length and the characters start at byte 1, so a length of 0
// gives an empty string and no terminator is looked for.
std::string Text(const uint8_t* counted) { return std::string(reinterpret_cast<const char*>(counted + 1), counted[0]); }

// The inverse of Text. It expects at most 255 characters, what a length byte and a Str255 can
// hold. Bytes past the text keep what they had, so a longer name written earlier into the same
// buffer leaves its tail behind the new length.
void Counted(const std::string& s, Str255 out) {
    out[0] = static_cast<uint8_t>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

// Live by default, so only tests about picture detection need to pass the flag.
VYVideoInput Input(const std::string& name, int16_t format, bool live = true) {
    VYVideoInput in;
    in.name = name;
    in.format = format;
    in.live = live;
    return in;
}

// The input lists go first, because their handles are stored inside the device list and could not
// be reached once it is gone. Callers must have finished with the inputs of each entry by then.
void DisposeList(SGDeviceList list) {
    if (!list) return;
    for (int i = 0; i < (*list)->count; ++i) DisposeHandle(reinterpret_cast<Handle>((*list)->entry[i].inputs));
    DisposeHandle(reinterpret_cast<Handle>(list));
}

TEST_F(VideoChannelTest, SettlesOnAnInputWithALivePicture) {
    // Input 1 is current but has no live picture; input 0 has one.
    auto device = AddShaped("Deck", {Input("Live", 0, true), Input("Tape", 1, false)}, "basic", 1);
    // The device is set up with input 1 current, so finding it on 0 afterwards means that opening
    // the channel switched it.
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(device->CurrentInput(), 0);
    int16_t input = -1;
    Str255 deviceName{}, inputName{};
    ASSERT_EQ(SGGetChannelDeviceAndInputNames(c, deviceName, inputName, &input), kErrNone);
    EXPECT_EQ(input, 0);
    EXPECT_EQ(Text(deviceName), "Deck");
    EXPECT_EQ(Text(inputName), "Live");
    // No input live: the one current before stays.
    auto dead = AddShaped("Dead", {Input("A", 0, false), Input("B", 0, false)}, "basic", 1);
    // The channel is put on this digitizer by name of its component, since Deck is still
    // registered and has a live picture that an automatic pick could settle on.
    SGChannel d = ChannelOn(VYVideoDigitizerOfDevice(dead->Info().uid));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dead->CurrentInput(), 1);
}

// The hidden camera is registered first, so registration order alone would choose it. It must be
// passed over in three places: the automatic pick, the device list and the lookup by name.
TEST_F(VideoChannelTest, AHiddenDeviceIsSkippedUnlistedAndUnmatched) {
    AddCamera("pattern:320x240@30,profile=hidden,name=Secret");
    Component shown = AddCamera("pattern:320x240@30,name=Shown");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), shown);
    SGDeviceList list = nullptr;
    ASSERT_EQ(SGGetChannelDeviceList(c, 4, &list), kErrNone);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ((*list)->count, 1);
    EXPECT_EQ(Text((*list)->entry[0].name), "Shown");
    // The index counts listed entries only: Shown was registered second, yet it is entry 0 because
    // the hidden device takes no place.
    EXPECT_EQ((*list)->selectedIndex, 0);
    DisposeList(list);
    Str255 name{};
    Counted("Secret", name);
    // A hidden device's name is answered like an unknown one, and the digitizer in use stays.
    EXPECT_EQ(SGSetChannelDevice(c, name), kErrParam);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), shown);
}

TEST_F(VideoChannelTest, DeviceListsByFlags) {
    Component first = AddCamera("pattern:320x240@30,name=Front,inputs=2");
    Component second = AddCamera("pattern:320x240@30,name=Back");
    // Opening on the second camera keeps the selection from being 0 by default: it must read 1 in
    // the unsorted list and 0 once Back sorts ahead of Front.
    SGChannel c = ChannelOn(second);
    ASSERT_NE(c, nullptr);
    Handle name = NewHandle(0);
    // Without flags: the component names, no inputs, flags 0, the channel's entry selected.
    SGDeviceList list = nullptr;
    ASSERT_EQ(SGGetChannelDeviceList(c, 0, &list), kErrNone);
    ASSERT_EQ((*list)->count, 2);
    // Without flags the entries stand in the order the cameras were registered, so entry i is
    // compared with the component added at that place.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(GetComponentInfo(i == 0 ? first : second, nullptr, name, nullptr, nullptr), kErrNone);
        EXPECT_EQ(Text((*list)->entry[i].name), Text(reinterpret_cast<uint8_t*>(*name)));
        EXPECT_EQ((*list)->entry[i].inputs, nullptr);
        EXPECT_EQ((*list)->entry[i].flags, 0);
        EXPECT_EQ((*list)->entry[i].icon, nullptr);
    }
    EXPECT_EQ((*list)->selectedIndex, 1);
    DisposeList(list);
    // With inputs: the devices' own names and their inputs, the current one selected; sorted by the
    // grabber, the selection following its entry.
    ASSERT_EQ(SGGetChannelDeviceList(c, 4 | 1, &list), kErrNone);
    ASSERT_EQ((*list)->count, 2);
    EXPECT_EQ(Text((*list)->entry[0].name), "Back");
    EXPECT_EQ(Text((*list)->entry[1].name), "Front");
    EXPECT_EQ((*list)->selectedIndex, 0);
    EXPECT_EQ((*list)->entry[0].inputs[0]->count, 1);
    SGDeviceInputList inputs = (*list)->entry[1].inputs;
    ASSERT_NE(inputs, nullptr);
    ASSERT_EQ((*inputs)->count, 2);
    EXPECT_EQ(Text((*inputs)->entry[0].name), "Pattern 1");
    EXPECT_EQ(Text((*inputs)->entry[1].name), "Pattern 2");
    // The handle must have room for at least one entry more than the count: with 2 inputs, the
    // header and 3 names.
    EXPECT_GE(GetHandleSize(reinterpret_cast<Handle>(inputs)),
              static_cast<long>(kSGDeviceInputListHeaderSize + 3 * sizeof(SGDeviceInputName)));
    DisposeList(list);
    DisposeHandle(name);
}

TEST_F(VideoChannelTest, UnnamedInputsTakeTheirFormatsNames) {
    // The last input has a name of its own and shares format 1 with the first three, which shows
    // that a given name is kept while its unnamed neighbours are numbered.
    auto device = AddShaped("Mixer", {Input("", 1), Input("", 1), Input("", 1), Input("", 2), Input("Named", 1)});
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    SGDeviceList list = nullptr;
    ASSERT_EQ(SGGetChannelDeviceList(c, 4, &list), kErrNone);
    ASSERT_EQ((*list)->count, 1);
    SGDeviceInputList inputs = (*list)->entry[0].inputs;
    ASSERT_NE(inputs, nullptr);
    ASSERT_EQ((*inputs)->count, 5);
    Str255 base1{}, base2{};
    // The name string's index is the format plus one: format 1 reads string 2 and format 2 reads
    // string 3.
    GetComponentIndString(c, base1, kSGVideoInputNameStrings, 2);
    GetComponentIndString(c, base2, kSGVideoInputNameStrings, 3);
    // An empty base name would let the comparisons below pass with nothing but the numbers, so the
    // string must exist.
    ASSERT_GT(base1[0], 0);
    // Four inputs of format 1 count: the unnamed three are numbered 1 to 3; format 2's one stands alone.
    EXPECT_EQ(Text((*inputs)->entry[0].name), Text(base1) + " 1");
    EXPECT_EQ(Text((*inputs)->entry[1].name), Text(base1) + " 2");
    EXPECT_EQ(Text((*inputs)->entry[2].name), Text(base1) + " 3");
    EXPECT_EQ(Text((*inputs)->entry[3].name), Text(base2));
    EXPECT_EQ(Text((*inputs)->entry[4].name), "Named");
    DisposeList(list);
}

// With 300 inputs the device itself is still listed and the call still succeeds; only its input
// list is null. Callers therefore have to test the inputs handle before following it.
TEST_F(VideoChannelTest, TooManyInputsAreNotListed) {
    std::vector<VYVideoInput> many(300, Input("x", 0));
    AddShaped("Matrix switcher", many);
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    SGDeviceList list = nullptr;
    ASSERT_EQ(SGGetChannelDeviceList(c, 4, &list), kErrNone);
    ASSERT_EQ((*list)->count, 1);
    EXPECT_EQ(Text((*list)->entry[0].name), "Matrix switcher");
    EXPECT_EQ((*list)->entry[0].inputs, nullptr);
    DisposeList(list);
}

// Under this profile the current input's name is given as the device's name, and the input's name
// comes back empty. The buffer is filled with "stale" first, so a length of 0 proves that the
// channel cleared it.
TEST_F(VideoChannelTest, InputsAsDevices) {
    AddShaped("Card", {Input("Camera A", 0), Input("Camera B", 0)}, "inputsasdevices", 1);
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    Str255 deviceName{}, inputName{};
    Counted("stale", inputName);
    int16_t input = -1;
    ASSERT_EQ(SGGetChannelDeviceAndInputNames(c, deviceName, inputName, &input), kErrNone);
    EXPECT_EQ(input, 1);
    EXPECT_EQ(Text(deviceName), "Camera B");
    EXPECT_EQ(inputName[0], 0);
    SGDeviceList list = nullptr;
    ASSERT_EQ(SGGetChannelDeviceList(c, 4, &list), kErrNone);
    ASSERT_EQ((*list)->count, 1);
    EXPECT_EQ((*list)->entry[0].flags, 2);
    EXPECT_EQ(Text((*list)->entry[0].name), "Shaped Card");  // the component's name stands for it
    DisposeList(list);
}

// Names are matched without regard to case: "front" finds Front and "BACK" finds Back.
TEST_F(VideoChannelTest, ChoosingADeviceByName) {
    Component front = AddCamera("pattern:320x240@30,name=Front");
    Component back = AddCamera("pattern:640x480@30,name=Back");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    ComponentInstance before = Digitizer(c);
    ASSERT_EQ(GetComponentOfInstance(before), front);
    // The name of the device in use: 0 and nothing changes.
    Str255 name{};
    Counted("front", name);
    EXPECT_EQ(SGSetChannelDevice(c, name), kErrNone);
    // Comparing instances, not just components, shows that the digitizer was not closed and opened
    // again.
    EXPECT_EQ(Digitizer(c), before);
    // Another device's name (its own, not the component's): switched, the whole new source taken.
    Counted("BACK", name);
    ASSERT_EQ(SGSetChannelDevice(c, name), kErrNone);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), back);
    Rect video{};
    SGGetVideoRect(c, &video);
    // The two cameras differ in size so that the width tells which source the rectangle came from:
    // 320 before the switch, 640 after.
    EXPECT_EQ(video.right, 640);
    Counted("Nobody", name);
    EXPECT_EQ(SGSetChannelDevice(c, name), kErrParam);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), back);
}

TEST_F(VideoChannelTest, AsyncGrabsAreAllowedFromMajorVersionTwo) {
    SGChannel plain = ChannelOn(AddCamera("pattern:320x240@30"));
    SGChannel async = ChannelOn(AddCamera("pattern:320x240@30,profile=async"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(async, nullptr);
    EXPECT_EQ(R(plain)->asyncGrabsAllowed, 0);
    EXPECT_EQ(R(async)->asyncGrabsAllowed, 1);
    // The digitizer was given the channel's time base and frame rate, then its whole source.
    const std::vector<int16_t>& calls = Log(async)->calls;
    // Gives the place of a selector's first call, or the number of calls if it was never made. The
    // last comparison below, against that number, thus proves with the chain before it that all
    // four calls were made.
    const auto at = [&](int16_t s) { return std::find(calls.begin(), calls.end(), s) - calls.begin(); };
    EXPECT_LT(at(kVDSetTimeBaseSelect), at(kVDSetFrameRateSelect));
    EXPECT_LT(at(kVDSetFrameRateSelect), at(kVDSetDigitizerRectSelect));
    EXPECT_LT(at(kVDSetDigitizerRectSelect), at(kVDSetPreferredPacketSizeSelect));
    EXPECT_LT(at(kVDSetPreferredPacketSizeSelect), static_cast<ptrdiff_t>(calls.size()));
}

TEST_F(VideoChannelTest, AFailingSwitchBringsThePreviousDeviceBack) {
    auto good = AddShaped("Good", {Input("In", 0)});
    auto bad = AddShaped("Bad", {Input("In", 0)});
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    const Component goodComponent = VYVideoDigitizerOfDevice(good->Info().uid);
    ASSERT_EQ(GetComponentOfInstance(Digitizer(c)), goodComponent);
    // Set only after the channel has opened on Good, so that the failure falls in the switch and
    // not in the first pick.
    bad->failSelect = true;
    ComponentInstance d = nullptr;
    ASSERT_EQ(OpenAComponent(VYVideoDigitizerOfDevice(bad->Info().uid), &d), kErrNone);
    EXPECT_EQ(SGSetVideoDigitizerComponent(c, d), kErrSGNoDevice);
    // The switch reports its failure even though the channel ends up with a working digitizer, so
    // an error status does not mean that the channel has none.
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), goodComponent);
    // The automatic pick passes over it too.
    bad->failSelect = false;
    // The roles change: Good, registered first, now fails, and a null digitizer asks for the
    // automatic pick, which has to go on to Bad.
    good->failSelect = true;
    ASSERT_EQ(SGSetVideoDigitizerComponent(c, nullptr), kErrNone);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), VYVideoDigitizerOfDevice(bad->Info().uid));
}

// Unlike a switch to a given digitizer instance, which answers kErrSGNoDevice, a choice by name
// passes on the status of the failed input selection.
TEST_F(VideoChannelTest, ADeviceChosenByNameThatFailsGivesWayToThePreviousOne) {
    auto good = AddShaped("Good", {Input("In", 0)});
    auto bad = AddShaped("Bad", {Input("In", 0)});
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    const Component goodComponent = VYVideoDigitizerOfDevice(good->Info().uid);
    bad->failSelect = true;
    Str255 name{};
    Counted("Bad", name);
    // The new device's input cannot be selected: its status, and the previous device back.
    EXPECT_EQ(SGSetChannelDevice(c, name), kErrParam);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), goodComponent);
    // The error field describes the channel's present state: it is 0 once the previous device is
    // back, though the call itself failed.
    EXPECT_EQ(R(c)->digitizerError, 0);
    // When the previous one fails too, the channel is left without a digitizer and shows the failure.
    good->failSelect = true;
    EXPECT_EQ(SGSetChannelDevice(c, name), kErrParam);
    EXPECT_EQ(Digitizer(c), nullptr);
    EXPECT_EQ(R(c)->digitizerError, kErrParam);
}

TEST_F(VideoChannelTest, ChangingTheInput) {
    auto device = AddShaped("Deck", {Input("One", 0), Input("Two", 1)});
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetChannelDeviceInput(c, 1), kErrNone);
    EXPECT_EQ(device->CurrentInput(), 1);
    EXPECT_EQ(SGSetChannelDeviceInput(c, 7), kErrParam);
    // The digitizer's information is read again after a change of input, since it may differ
    // between inputs; one read at opening and one here make at least two.
    EXPECT_GE(Count(Log(c)->calls, kVDGetDigitizerInfoSelect), 2);
    ComponentInstance lone = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kSeqGrabChannelType, kSGVideoChannelSubType, &lone), kErrNone);
    // This channel was opened without SGInitChannel, the step that gives it a digitizer, so there
    // is no device whose input could change.
    EXPECT_EQ(SGSetChannelDeviceInput(lone, 0), kErrSGNoDevice);
    CloseComponent(lone);
}

TEST_F(VideoChannelTest, AligningARectangle) {
    AddCamera("pattern:320x240@30,profile=sized");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    // Rectangles run top, left, bottom, right: two screens of 640 x 480 side by side, meeting at x
    // = 640.
    const VYScreenSpec two[] = {{{0, 0, 480, 640}, 32}, {{0, 640, 480, 1280}, 32}};
    ASSERT_EQ(VYSetScreens(two, 2), kErrNone);
    // Across both screens: left alone.
    Rect across{100, 600, 300, 700};
    const Rect was = across;
    ASSERT_EQ(SGAlignChannelRect(c, &across), kErrNone);
    EXPECT_TRUE(EqualRect(&across, &was));
    // On one screen: the digitizer holds the rectangle to its destination sizes (80 x 60 at least).
    Rect inside{100, 700, 150, 760};
    ASSERT_EQ(SGAlignChannelRect(c, &inside), kErrNone);
    EXPECT_EQ(inside.top, 100);
    EXPECT_EQ(inside.left, 700);
    EXPECT_EQ(inside.bottom, 160);
    EXPECT_EQ(inside.right, 780);
    // The screens are set without reference to a channel and would outlast this one, so a single
    // screen is put back for the tests that follow.
    const VYScreenSpec one[] = {{{0, 0, 480, 640}, 32}};
    VYSetScreens(one, 1);
}

}  // namespace
