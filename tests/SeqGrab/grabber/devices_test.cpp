// Device lists sorted, put into menus and disposed, lists that do not fit their handles refused;
// and the numbers the capture panels show, in the system script's characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SeqGrab/common/sg_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/sg_fixture.h"

namespace {

struct Device {
    std::string name;
    int32_t flags = 0;
};

SGDeviceList MakeList(const std::vector<Device>& devices, int16_t selected) {
    Handle h =
        NewHandleClear(kSGDeviceListHeaderSize + static_cast<Size>(devices.size() * sizeof(SGDeviceName)));
    auto list = reinterpret_cast<SGDeviceList>(h);
    (**list).count = static_cast<int16_t>(devices.size());
    (**list).selectedIndex = selected;
    for (size_t i = 0; i < devices.size(); ++i) {
        SGDeviceName& d = (**list).entry[i];
        d.name[0] = static_cast<uint8_t>(devices[i].name.size());
        std::memcpy(d.name + 1, devices[i].name.data(), devices[i].name.size());
        d.flags = devices[i].flags;
        d.refCon = static_cast<int32_t>(i);
    }
    return list;
}
std::string Name(const uint8_t* counted) {
    return std::string(reinterpret_cast<const char*>(counted + 1), counted[0]);
}
std::vector<std::string> Names(SGDeviceList list) {
    std::vector<std::string> out;
    for (int16_t i = 0; i < (**list).count; ++i)
        out.push_back(Name((**list).entry[i].name));
    return out;
}

class Devices : public SGFixture {};

TEST_F(Devices, SortKeepsTheSelectedDevice) {
    struct Case {
        std::vector<std::string> names;
        int16_t selected;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        // Names are in the system script (Mac Roman: 0x83 is a capital E acute).
        {{"Zeta", "alpha", "Beta", "\x83mile", "delta"}, 0, {"alpha", "Beta", "delta", "\x83mile", "Zeta"}},
        {{"Zeta", "alpha", "Beta", "\x83mile", "delta"}, 3, {"alpha", "Beta", "delta", "\x83mile", "Zeta"}},
        {{"c", "b", "a"}, 1, {"a", "b", "c"}},
        {{"b", "a"}, 1, {"a", "b"}},
        {{"only"}, 0, {"only"}},
        {{"same", "Same", "SAME"}, 2, {"same", "Same", "SAME"}},  // equal names keep their order
    };
    for (const Case& c : cases) {
        std::vector<Device> devices;
        for (const std::string& n : c.names)
            devices.push_back({n});
        SGDeviceList list = MakeList(devices, c.selected);
        const std::string selectedName = c.names[static_cast<size_t>(c.selected)];
        ASSERT_EQ(StatusOf(SGSortDeviceList(grabber, list)), kErrNone);
        EXPECT_EQ(Names(list), c.sorted);
        EXPECT_EQ(Name((**list).entry[(**list).selectedIndex].name), selectedName);
        // Each entry moved whole: its reference value is still its original index.
        for (int16_t i = 0; i < (**list).count; ++i)
            EXPECT_EQ(c.names[static_cast<size_t>((**list).entry[i].refCon)], Name((**list).entry[i].name));
        EXPECT_EQ(StatusOf(SGDisposeDeviceList(grabber, list)), kErrNone);
    }
}

TEST_F(Devices, MenuShowsNamesLiterallyAndDisablesUnavailable) {
    static constexpr uint8_t kTitle[] = {1, 'x'};
    VYMenuHandle menu = NewMenu(200, kTitle);
    static constexpr uint8_t kFirst[] = {5, 'F', 'i', 'r', 's', 't'};
    AppendMenu(menu, kFirst);
    SGDeviceList list = MakeList({{"(Camera;one/K"}, {"Mic!^", kSGDeviceNameUnavailable}, {"-"}}, 0);
    ASSERT_EQ(StatusOf(SGAppendDeviceListToMenu(grabber, list, menu)), kErrNone);
    ASSERT_EQ(CountMenuItems(menu), 4);
    const std::vector<std::string> want{"First", "(Camera;one/K", "Mic!^", "-"};
    const std::vector<bool> enabled{true, true, false, true};
    for (SInt16 i = 1; i <= 4; ++i) {
        Str255 text;
        GetMenuItemText(menu, i, text);
        EXPECT_EQ(Name(text), want[static_cast<size_t>(i - 1)]);
        EXPECT_EQ(IsMenuItemEnabled(menu, i), enabled[static_cast<size_t>(i - 1)]);
    }
    EXPECT_FALSE(VYIsMenuItemSeparator(menu, 4));
    EXPECT_EQ(StatusOf(SGAppendDeviceListToMenu(grabber, nullptr, menu)), kErrParam);
    EXPECT_EQ(StatusOf(SGAppendDeviceListToMenu(grabber, list, nullptr)), kErrParam);
    EXPECT_EQ(StatusOf(SGSortDeviceList(grabber, nullptr)), kErrParam);
    EXPECT_EQ(StatusOf(SGDisposeDeviceList(grabber, nullptr)), kErrNone);
    SGDisposeDeviceList(grabber, list);
    DisposeMenu(menu);
}

// Lists from a channel are checked against their handles: a count or an input list that does not
// fit is refused by every call, and the list is left to its owner.
TEST_F(Devices, ListsThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(SGDeviceList list);
        bool disposeOnly;  // only dispose reads the input lists
    };
    const Case cases[] = {
        {"count past the handle", [](SGDeviceList l) { (**l).count = 3; }, false},
        {"negative count", [](SGDeviceList l) { (**l).count = -1; }, false},
        {"short header", [](SGDeviceList l) { SetHandleSize(reinterpret_cast<Handle>(l), 6); }, false},
        {"input list count past its handle",
         [](SGDeviceList l) {
             Handle in = NewHandleClear(kSGDeviceInputListHeaderSize + sizeof(SGDeviceInputName));
             reinterpret_cast<SGDeviceInputList>(in)[0]->count = 2;
             (**l).entry[1].inputs = reinterpret_cast<SGDeviceInputList>(in);
         },
         true},
        {"input list shorter than its header",
         [](SGDeviceList l) {
             (**l).entry[0].inputs = reinterpret_cast<SGDeviceInputList>(NewHandleClear(4));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGDeviceList list = MakeList({{"b"}, {"a"}}, 0);
        c.spoil(list);
        static constexpr uint8_t kTitle[] = {1, 'x'};
        VYMenuHandle menu = NewMenu(201, kTitle);
        EXPECT_EQ(StatusOf(SGDisposeDeviceList(grabber, list)), kErrParam);
        EXPECT_EQ(StatusOf(SGSortDeviceList(grabber, list)), c.disposeOnly ? kErrNone : kErrParam);
        EXPECT_EQ(StatusOf(SGAppendDeviceListToMenu(grabber, list, menu)),
                  c.disposeOnly ? kErrNone : kErrParam);
        EXPECT_EQ(CountMenuItems(menu), c.disposeOnly ? 2 : 0);
        DisposeMenu(menu);
        if (GetHandleSize(reinterpret_cast<Handle>(list)) >= kSGDeviceListHeaderSize)
            for (int16_t i = 0; i < 2; ++i)
                DisposeHandle(reinterpret_cast<Handle>((**list).entry[i].inputs));
        DisposeHandle(reinterpret_cast<Handle>(list));
    }
}

// Dispose frees icons, input icons and input lists, a handle that two entries share once (the
// address sanitizer build catches a second free).
TEST_F(Devices, DisposeFreesEachHandleOnce) {
    SGDeviceList list = MakeList({{"a"}, {"b"}, {"c"}}, 0);
    Handle sharedIcon = NewHandleClear(32);
    Handle in = NewHandleClear(kSGDeviceInputListHeaderSize + 2 * sizeof(SGDeviceInputName));
    auto inputs = reinterpret_cast<SGDeviceInputList>(in);
    (**inputs).count = 2;
    (**inputs).entry[0].icon = NewHandleClear(16);
    (**inputs).entry[1].icon = sharedIcon;
    (**list).entry[0].icon = sharedIcon;
    (**list).entry[1].icon = sharedIcon;
    (**list).entry[1].inputs = inputs;
    (**list).entry[2].inputs = inputs;
    (**list).entry[2].icon = NewHandleClear(8);
    EXPECT_EQ(StatusOf(SGDisposeDeviceList(grabber, list)), kErrNone);
}

// The sample-rate text: seven whole digits at most, three forced fraction digits, the system
// script's decimal point and no grouping.
TEST(SGNumbers, SampleRateText) {
    struct Case {
        const char* decimal;
        const char* thousands;
        uint32_t rate;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0x56220000, "22050.000"},
        {nullptr, nullptr, 44100u << 16, "44100.000"},
        {nullptr, nullptr, (11025u << 16) | 0x8000, "11025.500"},
        {nullptr, nullptr, 0, "0.000"},
        {nullptr, nullptr, 0xFFFFFFFF, "65536.000"},
        {",", ".", 44100u << 16, "44100,000"},
        // A thousands separator equal to the quotes: the quotes become blanks, the format still reads.
        {nullptr, "'", 48000u << 16, "48000.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.decimal) VYSetUserDefault(kVYNumberDecimalPointKey, c.decimal);
        if (c.thousands) VYSetUserDefault(kVYNumberThousandsKey, c.thousands);
        Str255 text{};
        EXPECT_EQ(SGSampleRateToString(c.rate, text), kVYFormatOK);
        EXPECT_EQ(Name(text), c.text);
        VYRemoveUserDefault(kVYNumberDecimalPointKey);
        VYRemoveUserDefault(kVYNumberThousandsKey);
    }
}

TEST(SGNumbers, CanonicalFormatPrecisions) {
    struct Case {
        int16_t precision;
        bool forceZeros;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, false, 44100.6, "44101"},    // no decimal point
        {2, false, 44100.5, "44100.5"},  // optional fraction digits
        {2, true, 44100.5, "44100.50"},      {1, true, 7, "7.0"},
        {-1, true, 0.25, "0.2500000"},        // as many as fit: 15 places
        {9, true, 1.5, "1.5000000"},          // also cut to 15
        {3, true, 12345678, "12345678.000"},  // a wider number keeps its digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumFormatString format{};
        NumberParts parts{};
        ASSERT_EQ(SGCreateCanonicalNumberFormat(c.precision, &format, &parts, c.forceZeros), kVYFormatOK);
        Str255 text{};
        ExtendedToString(c.value, &format, &parts, text);
        EXPECT_EQ(Name(text), c.text);
    }
}

}  // namespace
