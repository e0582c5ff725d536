// Device attributes, colour search procedures and painting on the screen reaching the devices appended
// to the device list: what lands in each device's pixels.
#include <gtest/gtest.h>

#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"

namespace {

Boolean ToBlue(RGBColor* rgb, int32_t*) {
    *rgb = RGBColor{0, 0, 0xFFFF};
    return false;
}
Boolean Seven(RGBColor*, int32_t* position) {
    *position = 7;
    return true;
}

// The 32-bit pixel (R, G, B) of a world at (h, v) of its bounds.
uint32_t Pixel(GWorldPtr w, int h, int v) {
    PixMapHandle pm = GetGWorldPixMap(w);
    const uint8_t* p = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) +
                       (v - (*pm)->bounds.top) * VYGetPixMapHandleRowBytes(pm) + (h - (*pm)->bounds.left) * 4;
    return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

TEST(DeviceSearch, AttributesAndProceduresOfADevice) {
    GDHandle main = GetMainDevice();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(TestDeviceAttribute(main, kVYDeviceAttrActive));
    EXPECT_TRUE(TestDeviceAttribute(main, kVYDeviceAttrMainScreen));
    EXPECT_FALSE(TestDeviceAttribute(main, kVYDeviceAttrNoDriver));
    EXPECT_FALSE(TestDeviceAttribute(nullptr, kVYDeviceAttrActive));
    EXPECT_FALSE(TestDeviceAttribute(main, 40));
    // On a world's device: the last added is asked first; taken away, the next answers.
    GWorldPtr w = nullptr;
    const Rect bounds{0, 0, 4, 4};
    ASSERT_EQ(NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(w, nullptr);
    const RGBColor red{0xFFFF, 0, 0};
    EXPECT_EQ(Color2Index(&red), 0xFF0000);
    AddSearch(ToBlue);
    EXPECT_EQ(Color2Index(&red), 0x0000FF);
    AddSearch(Seven);
    EXPECT_EQ(Color2Index(&red), 7);
    RGBForeColor(&red);
    PaintRect(&bounds);
    EXPECT_EQ(Pixel(w, 0, 0), 7u);
    DelSearch(Seven);
    EXPECT_EQ(Color2Index(&red), 0x0000FF);
    DelSearch(ToBlue);
    EXPECT_EQ(Color2Index(&red), 0xFF0000);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(w);
}

TEST(DeviceSearch, PaintingOnTheScreenReachesActiveDevicesWithoutADriver) {
    CGrafPtr screen = CreateNewPort();
    ASSERT_NE(screen, nullptr);
    // A world over part of the global plane, its device appended to the list.
    GWorldPtr w = nullptr;
    const Rect place{20, 30, 40, 70};
    ASSERT_EQ(NewGWorld(&w, 32, &place, nullptr, nullptr, 0), kErrNone);
    GDHandle extra = GetGWorldDevice(w);
    GDHandle main = GetMainDevice();
    ASSERT_EQ(GetNextDevice(main), nullptr);
    (*main)->gdNextGD = reinterpret_cast<Handle>(extra);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    const RGBColor green{0, 0xFFFF, 0};
    const Rect painted{10, 50, 30, 100};  // overlaps the world's top-right part
    struct Case {
        bool active, noDriver, screenActive;
        uint32_t inWorld, onScreen;  // at global (60, 25)
    };
    const Case cases[] = {
        {true, true, true, 0x00FF00, 0x00FF00},
        {true, false, true, 0xFFFFFF, 0x00FF00},  // a device with a driver is not drawn here
        {false, true, true, 0xFFFFFF, 0x00FF00},
        {true, true, false, 0x00FF00, 0xFFFFFF},  // the screen suspended: only the world
    };
    for (const Case& k : cases) {
        SetGWorld(w, nullptr);
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&white);
        PaintRect(&place);
        SetGWorld(screen, nullptr);
        RGBForeColor(&white);
        PaintRect(&painted);
        SetDeviceAttribute(extra, kVYDeviceAttrActive, k.active);
        SetDeviceAttribute(extra, kVYDeviceAttrNoDriver, k.noDriver);
        SetDeviceAttribute(main, kVYDeviceAttrActive, k.screenActive);
        RGBForeColor(&green);
        PaintRect(&painted);
        SetDeviceAttribute(main, kVYDeviceAttrActive, true);
        EXPECT_EQ(Pixel(w, 60, 25), k.inWorld);
        EXPECT_EQ(Pixel(w, 31, 25), 0xFFFFFFu);  // outside what was painted
        PixMapHandle pm = GetPortPixMap(screen);
        const uint8_t* p = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + 25 * VYGetPixMapHandleRowBytes(pm) + 60 * 4;
        EXPECT_EQ(uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3], k.onScreen);
    }
    // Its search procedures apply to its pixels only.
    SetDeviceAttribute(extra, kVYDeviceAttrActive, true);
    SetDeviceAttribute(extra, kVYDeviceAttrNoDriver, true);
    SetGWorld(w, nullptr);
    AddSearch(ToBlue);
    SetGWorld(screen, nullptr);
    RGBForeColor(&green);
    PaintRect(&painted);
    EXPECT_EQ(Pixel(w, 60, 25), 0x0000FFu);
    SetGWorld(w, nullptr);
    DelSearch(ToBlue);
    (*main)->gdNextGD = nullptr;
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(w);
    DisposePort(screen);
}

}  // namespace
