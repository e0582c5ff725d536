// The video digitizer components over the device list: registered and removed as devices come and
// go, and each call answered from the device and its profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/core/endian.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

struct Camera {
    explicit Camera(const std::string& text) {
        EXPECT_EQ(VYRegisterVideoDigitizers(), kErrNone);
        std::string why;
        EXPECT_EQ(VYAddVirtualCamera(text, &device, &why), kErrNone) << why;
        component = VYVideoDigitizerOfDevice(device->Info().uid);
        EXPECT_NE(component, nullptr);
        EXPECT_EQ(OpenAComponent(component, &digitizer), kErrNone);
    }
    ~Camera() {
        CloseComponent(digitizer);
        VYRemoveVideoDevice(device->Info().uid);
    }
    std::shared_ptr<VYVideoDevice> device;
    Component component = nullptr;
    ComponentInstance digitizer = nullptr;
};

std::string Text(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

TEST(VideoDigitizer, FollowsTheDeviceList) {
    std::string uid;
    {
        Camera cam("pattern:320x240@30,name=Desk");
        uid = cam.device->Info().uid;
        ComponentDescription d{};
        Handle name = NewHandle(0);
        ASSERT_EQ(GetComponentInfo(cam.component, &d, name, nullptr, nullptr), kErrNone);
        EXPECT_EQ(d.componentType, FourCC("vdig"));
        EXPECT_EQ(d.componentSubType, FourCC("vvid"));
        EXPECT_EQ(d.componentManufacturer, FourCC("brnk"));
        EXPECT_EQ(Text(reinterpret_cast<uint8_t*>(*name)), cam.device->Info().model);
        DisposeHandle(name);
        Str255 device{};
        uint32_t flags = 9;
        ASSERT_EQ(VDGetDeviceNameAndFlags(cam.digitizer, device, &flags), kErrNone);
        EXPECT_EQ(Text(device), "Desk");
        EXPECT_EQ(flags, 0u);
        // A camera that names no sound input driver has none to give.
        EXPECT_EQ(VDGetSoundInputDriver(cam.digitizer, device), kErrNotAvailableYet);
        EXPECT_EQ(device[0], 0);
        Camera withSound("pattern:320x240@30,sound=Desk Mic");
        ASSERT_EQ(VDGetSoundInputDriver(withSound.digitizer, device), kErrNone);
        EXPECT_EQ(Text(device), "Desk Mic");
        EXPECT_EQ(VDGetSoundInputDriver(withSound.digitizer, nullptr), kErrParam);
    }
    EXPECT_EQ(VYVideoDigitizerOfDevice(uid), nullptr);
}

TEST(VideoDigitizer, AnswersFromItsDeviceAndProfile) {
    Camera cam("pattern:640x480@30000/1001,profile=sized,inputs=3");
    ComponentInstance d = cam.digitizer;
    EXPECT_EQ(CallComponentCanDo(d, kVDGetInputSelect), 1);
    EXPECT_EQ(CallComponentCanDo(d, kVDSetInputSelect), 1);
    // The camera-feature calls are answered (a device without features gives an empty container); past
    // them nothing is.
    EXPECT_EQ(CallComponentCanDo(d, 0x200), 1);
    EXPECT_EQ(CallComponentCanDo(d, 0x204), 0);
    DigitizerInfo info{};
    ASSERT_EQ(VDGetDigitizerInfo(d, &info), kErrNone);
    EXPECT_EQ(info.vdigType, 2);
    EXPECT_EQ(info.maxDestWidth, 320);
    EXPECT_EQ(info.minDestHeight, 60);
    EXPECT_EQ(info.inputCurrentFlags & kVYDigiCurrentLive, kVYDigiCurrentLive);
    int16_t n = 0, input = 9, format = -1;
    ASSERT_EQ(VDGetNumberOfInputs(d, &n), kErrNone);
    EXPECT_EQ(n, 2);  // the highest input number
    ASSERT_EQ(VDSetInput(d, 2), kErrNone);
    ASSERT_EQ(VDGetInput(d, &input), kErrNone);
    EXPECT_EQ(input, 2);
    EXPECT_EQ(VDSetInput(d, 3), kErrParam);
    ASSERT_EQ(VDGetInputFormat(d, 2, &format), kErrNone);
    EXPECT_EQ(format, 2);
    Str255 name{};
    ASSERT_EQ(VDGetInputName(d, 1, name), kErrNone);
    EXPECT_EQ(Text(name), "Pattern 2");
    Rect src{};
    ASSERT_EQ(VDGetActiveSrcRect(d, 0, &src), kErrNone);
    EXPECT_EQ(src.right, 640);
    EXPECT_EQ(src.bottom, 480);
    int32_t ms = 0, bytes = -1;
    Fixed fps = 0;
    ASSERT_EQ(VDGetDataRate(d, &ms, &fps, &bytes), kErrNone);
    EXPECT_EQ(ms, 33);
    EXPECT_EQ(fps, static_cast<Fixed>((30000ull << 16) / 1001));
    EXPECT_EQ(bytes, 0);
    // Preflight: the source's size, held to the profile's 320 x 240 at most.
    Rect dest{10, 20, 30, 40};
    EXPECT_EQ(VDPreflightDestination(d, &src, nullptr, &dest, nullptr), kErrDigitizerDestinationGrown);
    EXPECT_EQ(dest.right, 340);
    EXPECT_EQ(dest.bottom, 250);
    EXPECT_EQ(VDPreflightDestination(d, &src, nullptr, &dest, nullptr), kErrNone);
    Rect big{0, 0, 1000, 1000};
    EXPECT_EQ(VDPreflightDestination(d, &src, nullptr, &big, nullptr), kErrDigitizerDestinationShrunk);
    // What it is given is kept, and every call noted in order.
    ASSERT_EQ(VDSetDataRate(d, 1234), kErrNone);
    ASSERT_EQ(VDCaptureStateChanging(d, 64), kErrNone);
    VYVideoDigitizerState* state = VYVideoDigitizerStateOf(d);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->dataRate, 1234);
    EXPECT_EQ(state->captureStates, (std::vector<uint32_t>{64}));
    ASSERT_GE(state->calls.size(), 2u);
    EXPECT_EQ(state->calls.back(), kVDCaptureStateChangingSelect);
}

TEST(VideoDigitizer, CompressionRecordsOfTheProfiles) {
    struct Record {
        uint32_t codec;
        OSType type;
    };
    struct Case {
        const char* text;
        std::vector<Record> records;
    } cases[] = {
        {"pattern:320x240@30", {}},
        // A compressing device of '2vuy' pixels (the pattern's own) also hands out its own frames;
        // one of 32-bit pixels compresses to JPEG only.
        {"pattern:320x240@30,profile=compress", {{kVYDigiCompressionByCodec, FourCC("jpeg")}, {0, FourCC("2vuy")}}},
        {"pattern:320x240@30,profile=kvd1", {{kVYDigiCompressionByCodec, FourCC("jpeg")}, {0, FourCC("2vuy")}}},
        {"pattern:320x240@30,format=32,profile=compress", {{kVYDigiCompressionByCodec, FourCC("jpeg")}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Camera cam(k.text);
        Handle types = NewHandle(0);
        ASSERT_EQ(VDGetCompressionTypes(cam.digitizer, types), kErrNone);
        ASSERT_EQ(GetHandleSize(types), static_cast<long>(kVYDigiCompressionEntrySize * k.records.size()));
        for (size_t i = 0; i < k.records.size(); ++i) {
            const uint8_t* e = reinterpret_cast<const uint8_t*>(*types) + i * kVYDigiCompressionEntrySize;
            EXPECT_EQ(LoadBE32(e + kVYDigiEntryCodec), k.records[i].codec);
            EXPECT_EQ(LoadBE32(e + kVYDigiEntryType), k.records[i].type);
            EXPECT_EQ(LoadBE32(e + kVYDigiEntryFormatFlags) & 0x20u, 0x20u);
            EXPECT_EQ(LoadBE32(e + kVYDigiEntryCompressFlags) & kVYDigiCompressTemporal, 0u);
        }
        DisposeHandle(types);
    }
}

}  // namespace
