// The video digitizer components over the device list: registered and removed as devices come and
// go, and each call answered from the device and its profile.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/audio/audio_device.h"
#include "host/settings/settings.h"
#include "host/capture/capture_clock.h"
#include "host/capture/compressed_frames.h"
#include "host/icm/image_description.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/graphics/graphics.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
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

// The text of a camera of a fixture file: KIND PATH OPTIONS.
std::string FileCamera(const char* kind, const char* name, const char* options) {
    std::string text(kind);
    text.append(VISTREL_TEST_DATA).append("/capture/").append(name).append(options);
    return text;
}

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
    // No preferred time scale: a channel keeps its own.
    VYTimeScale scale = 0;
    EXPECT_NE(VDGetPreferredTimeScale(d, &scale), kErrNone);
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
        std::string text;
        std::vector<Record> records;
    } cases[] = {
        {"pattern:320x240@30", {}},
        // A compressing device of '2vuy' pixels (the pattern's own) also hands out its own frames;
        // one of 32-bit pixels compresses to JPEG only.
        {"pattern:320x240@30,profile=compress", {{kVYDigiCompressionByCodec, FourCC("jpeg")}, {0, FourCC("2vuy")}}},
        {"pattern:320x240@30,profile=kvd1", {{kVYDigiCompressionByCodec, FourCC("jpeg")}, {0, FourCC("2vuy")}}},
        {"pattern:320x240@30,format=32,profile=compress", {{kVYDigiCompressionByCodec, FourCC("jpeg")}}},
        // A camera of compressed frames offers only its own, compressing profile or not.
        {FileCamera("dv:", "ntsc.dv", ""), {{0, FourCC("dvc ")}}},
        {FileCamera("dv:", "pal.dv", ",profile=compress"), {{0, FourCC("dvcp")}}},
        {FileCamera("mjpeg:", "stream.mjpeg", "@30,profile=compress"), {{0, FourCC("jpeg")}}},
        // ... but the maker's digitizers keep a 'jpeg' entry after their own for the clients to remove.
        {FileCamera("dv:", "ntsc.dv", ",profile=kvd2"), {{0, FourCC("dvc ")}, {kVYDigiCompressionByCodec, FourCC("jpeg")}}},
    };
    ASSERT_EQ(VistrelInitialize(), kErrNone);  // the JPEG compressor a compressing device of pixels uses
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
        // A compressing digitizer takes every type it lists, and refuses JPEG when it does not list it.
        DigitizerInfo info{};
        ASSERT_EQ(VDGetDigitizerInfo(cam.digitizer, &info), kErrNone);
        if (!(info.outputCapabilityFlags & 0x8000000)) continue;
        // (As every client does, the maker's digitizers' first 'jpeg' entry is removed first.)
        const bool makers = k.text.find("profile=kvd") != std::string::npos;
        bool listsJPEG = false, removed = !makers;
        for (const Record& r : k.records) {
            if (!removed && r.type == FourCC("jpeg")) {
                removed = true;
                continue;
            }
            Rect bounds{0, 0, 240, 320};
            EXPECT_EQ(VDSetCompression(cam.digitizer, r.type, 0, &bounds, 0x200, 0, 0), kErrNone) << FourCCString(r.type);
            listsJPEG |= r.type == FourCC("jpeg");
        }
        if (!listsJPEG && !makers) {
            Rect bounds{0, 0, 240, 320};
            EXPECT_NE(VDSetCompression(cam.digitizer, FourCC("jpeg"), 0, &bounds, 0x200, 0, 0), kErrNone);
        }
    }
}

TEST(VideoDigitizer, InformationOfTheProfiles) {
    struct Case {
        const char* profile;
        int16_t type;
        uint32_t outputFlags;  // bits that must be set
        int16_t major;
        uint32_t deviceFlags;
        OSType subtype;
    } cases[] = {
        {"basic", 0, 0x3F | 0x180, 1, 0, FourCC("vvid")},
        {"aux", 1, 0x200000, 1, 0, FourCC("vvid")},
        {"async", 0, 0x2000000 | 0x200000, 2, 0, FourCC("vvid")},
        {"compress", 0, 0x8000000 | 0x20000000 | 0x40000000, 1, 0, FourCC("vvid")},
        {"compressonly", 0, 0x8000000 | 0x10000000, 1, 0, FourCC("vvid")},
        {"playthru", 0, 0x400000 | 0x200, 1, 0, FourCC("vvid")},
        {"noreadback", 0, 0x4000000, 1, 0, FourCC("vvid")},
        {"matrix", 0, 0x8000 | 0x10000 | 0x20000 | 0x40000, 1, 0, FourCC("vvid")},
        {"inputsasdevices", 0, 0x3F, 1, 1, FourCC("vvid")},
        {"hidden", 0, 0x3F, 1, 2, FourCC("vvid")},
        {"iidc", 0, 0x200000, 1, 0, FourCC("iidc")},
        {"kvd3", 0, 0x8000000, 1, 0, FourCC("kvd3")},
        {"ati", 3, 0x8000000, 1, 0, FourCC("B829")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.profile);
        Camera cam(std::string("pattern:64x48@30,profile=") + k.profile);
        DigitizerInfo info{};
        ASSERT_EQ(VDGetDigitizerInfo(cam.digitizer, &info), kErrNone);
        EXPECT_EQ(info.vdigType, k.type);
        EXPECT_EQ(static_cast<uint32_t>(info.outputCapabilityFlags) & k.outputFlags, k.outputFlags);
        EXPECT_EQ(static_cast<uint32_t>(GetComponentVersion(cam.digitizer)) >> 16, static_cast<uint32_t>(k.major));
        Str255 name{};
        uint32_t flags = 99;
        ASSERT_EQ(VDGetDeviceNameAndFlags(cam.digitizer, name, &flags), kErrNone);
        EXPECT_EQ(flags, k.deviceFlags);
        ComponentDescription d{};
        ASSERT_EQ(GetComponentInfo(cam.component, &d, nullptr, nullptr, nullptr), kErrNone);
        EXPECT_EQ(d.componentSubType, k.subtype);
        int32_t key = -1, mask = 0, value = 0;
        EXPECT_EQ(VDGetKeyColor(cam.digitizer, &key) == kErrNone, k.type == 3);
        EXPECT_EQ(VDGetMaskandValue(cam.digitizer, 0x8000, &mask, &value) == kErrNone, k.type == 1);
    }
}

// A world over `w` x `h` ARGB pixels filled with one colour.
GWorldPtr Filled(int16_t w, int16_t h, uint8_t grey) {
    const Rect r{0, 0, h, w};
    GWorldPtr world = nullptr;
    EXPECT_EQ(VYNewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    PixMap& p = **GetGWorldPixMap(world);
    for (int y = 0; y < h; ++y) std::memset(p.baseAddr + size_t(y) * VYGetPixMapPtrRowBytes(&p), grey, size_t(w) * 4);
    return world;
}

bool SamePixels(GWorldPtr a, GWorldPtr b) {
    const PixMap& x = **GetGWorldPixMap(a);
    const PixMap& y = **GetGWorldPixMap(b);
    const int w = x.bounds.right - x.bounds.left, h = x.bounds.bottom - x.bounds.top;
    for (int row = 0; row < h; ++row)
        if (std::memcmp(x.baseAddr + size_t(row) * VYGetPixMapPtrRowBytes(&x),
                        y.baseAddr + size_t(row) * VYGetPixMapPtrRowBytes(&y), size_t(w) * 4) != 0)
            return false;
    return true;
}

// Play-through into a named pixel map: the destination's pixels equal CopyBits of the same frame (the
// pattern of the grabbed index) to the rectangle given, or to the source moved by the matrix, inside
// the mask.
TEST(VideoDigitizer, PlayThroughIsCopyBitsOfTheFrame) {
    VYCaptureClockSetHandStepped(true);
    struct Case {
        const char* what;
        OSType format;
        bool matrix;
        bool masked;
        Rect dest;
    } cases[] = {
        {"same size", 32, false, false, {10, 20, 58, 84}},
        {"halved", 32, false, false, {3, 5, 27, 37}},
        {"stretched, 16 bits", 16, false, false, {0, 0, 80, 100}},
        {"through a mask", 32, false, true, {0, 0, 80, 100}},
        {"by a matrix", 32, true, false, {}},
        {"by a matrix through a mask, 16 bits", 16, true, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Camera cam("pattern:64x48@30,clock=hand,format=" + std::to_string(k.format));
        GWorldPtr got = Filled(100, 80, 0x40), want = Filled(100, 80, 0x40);
        MatrixRecord m;
        SetIdentityMatrix(&m);
        ScaleMatrix(&m, 3 << 15, 3 << 15, 0, 0);  // 1.5
        TranslateMatrix(&m, 4 << 16, 2 << 16);
        RgnHandle mask = nullptr;
        if (k.masked) {
            mask = NewRgn();
            SetRectRgn(mask, 8, 6, 50, 40);
        }
        Rect dest = k.dest;
        ASSERT_EQ(VDSetPlayThruDestination(cam.digitizer, GetGWorldPixMap(got), k.matrix ? nullptr : &dest,
                                           k.matrix ? &m : nullptr, mask),
                  kErrNone);
        VYCaptureClockStep(100000);
        ASSERT_EQ(VDGrabOneFrame(cam.digitizer), kErrNone);
        const VYVideoDigitizerState* state = VYVideoDigitizerStateOf(cam.digitizer);
        ASSERT_EQ(state->grabs.size(), 1u);
        EXPECT_EQ(state->grabs[0].buffer, -1);
        // The same frame, drawn by CopyBits.
        const Rect source{0, 0, 48, 64};
        GWorldPtr frame = nullptr;
        ASSERT_EQ(VYNewGWorld(&frame, k.format, &source, nullptr, nullptr, 0), kErrNone);
        PixMap& f = **GetGWorldPixMap(frame);
        ASSERT_EQ(VYDrawCapturePattern({k.format, 64, 48, {1, 30}}, state->grabs[0].index, 0,
                                       reinterpret_cast<uint8_t*>(f.baseAddr), VYGetPixMapPtrRowBytes(&f)),
                  kErrNone);
        Rect to = dest;
        if (k.matrix) {
            to = source;
            TransformRect(&m, &to, nullptr);
        }
        CopyBits(GetGWorldPixMap(frame), GetGWorldPixMap(want), &source, &to, kSrcCopyMode, mask);
        EXPECT_TRUE(SamePixels(got, want));
        if (mask) DisposeRgn(mask);
        DisposeGWorld(frame);
        DisposeGWorld(got);
        DisposeGWorld(want);
    }
    VYCaptureClockSetHandStepped(false);
}

// Asynchronous grabs go to the buffers of the list, each with the next frame, done in the order started.
TEST(VideoDigitizer, AsynchronousGrabsIntoTheBufferList) {
    VYCaptureClockSetHandStepped(true);
    Camera cam("pattern:64x48@30,clock=hand,format=32,profile=async");
    GWorldPtr a = Filled(64, 48, 0), b = Filled(64, 48, 0);
    auto list = reinterpret_cast<VdigBufferRecListHandle>(
        NewHandleClear(static_cast<long>(offsetof(VdigBufferRecList, list) + 2 * sizeof(VdigBufferRec))));
    (**list).count = 2;
    (**list).list[0].dest = GetGWorldPixMap(a);
    (**list).list[1].dest = GetGWorldPixMap(b);
    EXPECT_EQ(VDGrabOneFrameAsync(cam.digitizer, 0), kErrParam);  // no list yet
    ASSERT_EQ(VDSetupBuffers(cam.digitizer, list), kErrNone);
    EXPECT_EQ(VDGrabOneFrameAsync(cam.digitizer, 2), kErrParam);
    // A count beyond the handle's bytes is refused.
    (**list).count = 3;
    EXPECT_EQ(VDSetupBuffers(cam.digitizer, list), kErrParam);
    (**list).count = 2;
    ASSERT_EQ(VDSetupBuffers(cam.digitizer, list), kErrNone);
    ASSERT_EQ(VDGrabOneFrameAsync(cam.digitizer, 0), kErrNone);
    ASSERT_EQ(VDGrabOneFrameAsync(cam.digitizer, 1), kErrNone);
    // Frame 0 is due at the start; the second grab waits for frame 1.
    EXPECT_EQ(VDDone(cam.digitizer, 1), 0);
    const VYVideoDigitizerState* state = VYVideoDigitizerStateOf(cam.digitizer);
    ASSERT_EQ(state->grabs.size(), 1u);
    VYCaptureClockStep(33334);
    EXPECT_EQ(VDDone(cam.digitizer, 1), 1);
    EXPECT_EQ(VDDone(cam.digitizer, 0), 1);  // long done
    ASSERT_EQ(state->grabs.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(state->grabs[i].buffer, i);
        const PixMap& p = **(i ? GetGWorldPixMap(b) : GetGWorldPixMap(a));
        uint32_t index = 99;
        ASSERT_TRUE(VYReadCapturePatternIndex(32, 64, 48, reinterpret_cast<const uint8_t*>(p.baseAddr),
                                              VYGetPixMapPtrRowBytes(&p), &index));
        EXPECT_EQ(index, uint32_t(state->grabs[i].index));
    }
    EXPECT_EQ(state->grabs[1].index, state->grabs[0].index + 1);
    EXPECT_EQ(state->setupBufferCount, 2);
    // With the list's mask, a grab draws only inside it: buffer 0 keeps what it had outside.
    RgnHandle mask = NewRgn();
    SetRectRgn(mask, 0, 0, 32, 48);  // the left half
    (**list).mask = mask;
    ASSERT_EQ(VDSetupBuffers(cam.digitizer, list), kErrNone);
    (**list).mask = nullptr;
    DisposeRgn(mask);  // the digitizer keeps its own copy
    PixMap& pa = **GetGWorldPixMap(a);
    for (int y = 0; y < 48; ++y) std::memset(pa.baseAddr + size_t(y) * VYGetPixMapPtrRowBytes(&pa), 0x11, 64 * 4);
    ASSERT_EQ(VDGrabOneFrameAsync(cam.digitizer, 0), kErrNone);
    VYCaptureClockStep(33334);
    EXPECT_EQ(VDDone(cam.digitizer, 0), 1);
    int changedOutside = 0, changedInside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* px = reinterpret_cast<const uint8_t*>(pa.baseAddr) + size_t(y) * VYGetPixMapPtrRowBytes(&pa) + x * 4;
            const bool same = px[0] == 0x11 && px[1] == 0x11 && px[2] == 0x11 && px[3] == 0x11;
            (x < 32 ? changedInside : changedOutside) += !same;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, 32 * 48 / 2);
    // Given back: a grab started and not done is dropped, and no grab starts until a new list.
    ASSERT_EQ(VDGrabOneFrameAsync(cam.digitizer, 0), kErrNone);
    ASSERT_EQ(VDReleaseAsyncBuffers(cam.digitizer), kErrNone);
    VYCaptureClockStep(33334);
    EXPECT_EQ(VDDone(cam.digitizer, 0), 1);  // nothing pending for it
    EXPECT_EQ(state->grabs.size(), 3u);       // the two, and the masked one
    EXPECT_EQ(VDGrabOneFrameAsync(cam.digitizer, 0), kErrParam);
    DisposeHandle(reinterpret_cast<Handle>(list));
    DisposeGWorld(a);
    DisposeGWorld(b);
    VYCaptureClockSetHandStepped(false);
}

// A mode or standard change while the device streams is told once (-2210), and the grabs go on.
TEST(VideoDigitizer, FormatChangesAreToldOnce) {
    VYCaptureClockSetHandStepped(true);
    Camera cam("pattern:64x48@30,clock=hand,format=32");
    GWorldPtr world = Filled(64, 48, 0);
    Rect dest{0, 0, 48, 64};
    ASSERT_EQ(VDSetPlayThruDestination(cam.digitizer, GetGWorldPixMap(world), &dest, nullptr, nullptr), kErrNone);
    ASSERT_EQ(VDGrabOneFrame(cam.digitizer), kErrNone);
    ASSERT_EQ(cam.device->SelectMode(1), kErrNone);
    VYCaptureClockStep(33334);
    EXPECT_EQ(VDGrabOneFrame(cam.digitizer), kErrDigitizerFormatChanged);
    EXPECT_EQ(VDGrabOneFrame(cam.digitizer), kErrNone);
    // PAL is offered; SECAM is not.
    EXPECT_EQ(VDSetInputStandard(cam.digitizer, 2), kErrParam);
    EXPECT_EQ(VDSetInputStandard(cam.digitizer, 3), kErrParam);
    ASSERT_EQ(VDSetInputStandard(cam.digitizer, 1), kErrNone);
    int32_t in = 0, out = 0;
    ASSERT_EQ(VDGetCurrentFlags(cam.digitizer, &in, &out), kErrNone);
    EXPECT_EQ(in & kVYDigiInputPAL, kVYDigiInputPAL);
    VYCaptureClockStep(33334);
    EXPECT_EQ(VDGrabOneFrame(cam.digitizer), kErrDigitizerFormatChanged);
    EXPECT_EQ(VDGrabOneFrame(cam.digitizer), kErrNone);
    DisposeGWorld(world);
    VYCaptureClockSetHandStepped(false);
}

TEST(VideoDigitizer, AdjustmentsFiltersAndUniqueIDs) {
    Camera cam("pattern:64x48@30,inputs=2");
    uint16_t black = 1, white = 1, bright = 1, hue = 1, sat = 1, con = 1, sharp = 1;
    ASSERT_EQ(VDGetVideoDefaults(cam.digitizer, &black, &white, &bright, &hue, &sat, &con, &sharp), kErrNone);
    const VYVideoControl* c = cam.device->Info().controls;
    EXPECT_EQ(bright, c[int(VYVideoControlKind::brightness)].present ? c[int(VYVideoControlKind::brightness)].defaultValue : 0);
    if (c[int(VYVideoControlKind::brightness)].present) {
        uint16_t v = 0x1234, back = 0;
        ASSERT_EQ(VDSetBrightness(cam.digitizer, &v), kErrNone);
        ASSERT_EQ(VDGetBrightness(cam.digitizer, &back), kErrNone);
        EXPECT_EQ(back, 0x1234);
    }
    // Each input's filter type, as the camera gives it (input i has i & 1), kept per input.
    int16_t type = -1;
    ASSERT_EQ(VDGetPLLFilterType(cam.digitizer, &type), kErrNone);
    EXPECT_EQ(type, 0);
    ASSERT_EQ(VDSetPLLFilterType(cam.digitizer, 1), kErrNone);
    EXPECT_EQ(VDSetPLLFilterType(cam.digitizer, 2), kErrParam);
    ASSERT_EQ(VDSetInput(cam.digitizer, 1), kErrNone);
    ASSERT_EQ(VDGetPLLFilterType(cam.digitizer, &type), kErrNone);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(VDSetPLLFilterType(cam.digitizer, 0), kErrNone);
    ASSERT_EQ(VDSetInput(cam.digitizer, 0), kErrNone);
    ASSERT_EQ(VDGetPLLFilterType(cam.digitizer, &type), kErrNone);
    EXPECT_EQ(type, 1);
    // Unique IDs: the device's and its current input's; selecting by them moves the input.
    UInt64 device = 0, input = 0;
    ASSERT_EQ(VDGetUniqueIDs(cam.digitizer, &device, &input), kErrNone);
    EXPECT_EQ(device, cam.device->Info().deviceID);
    EXPECT_EQ(input, cam.device->Info().inputID);
    const UInt64 second = input + 1, wrongDevice = device + 1, past = input + 2;
    ASSERT_EQ(VDSelectUniqueIDs(cam.digitizer, &device, &second), kErrNone);
    EXPECT_EQ(cam.device->CurrentInput(), 1);
    EXPECT_EQ(VDSelectUniqueIDs(cam.digitizer, &wrongDevice, nullptr), kErrParam);
    EXPECT_EQ(VDSelectUniqueIDs(cam.digitizer, nullptr, &past), kErrParam);
    ASSERT_EQ(VDSelectUniqueIDs(cam.digitizer, nullptr, &input), kErrNone);
    EXPECT_EQ(cam.device->CurrentInput(), 0);
}

// The camera features as containers: one 'feat' a feature with its 272-byte 't&id' and 24-byte 'fstg';
// a group's alone; the defaults; and a container written back sets what it says.
TEST(VideoDigitizer, CameraFeatureContainers) {
    Camera cam("pattern:64x48@30,profile=iidc");
    EXPECT_EQ(CallComponentCanDo(cam.digitizer, kVDIIDCGetFeaturesSelect), 1);
    struct Feature {
        OSType type, group;
        std::string name;
        uint32_t caps, state;
        float value;
    };
    const auto read = [](VYAtomContainer c) {
        std::vector<Feature> out;
        const int16_t n = VYCountChildrenOfType(c, kParentAtomIsContainer, FourCC("feat"));
        for (int16_t i = 1; i <= n; ++i) {
            const VYAtom feat = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("feat"), i, nullptr);
            const VYAtom tid = VYFindChildByID(c, feat, FourCC("t&id"), 1, nullptr);
            const VYAtom st = VYFindChildByID(c, feat, FourCC("fstg"), 1, nullptr);
            int32_t tidSize = 0, stSize = 0;
            Ptr a = nullptr, b = nullptr;
            EXPECT_EQ(VYGetAtomDataPtr(c, tid, &tidSize, &a), kErrNone);
            EXPECT_EQ(VYGetAtomDataPtr(c, st, &stSize, &b), kErrNone);
            EXPECT_EQ(tidSize, 272);
            EXPECT_EQ(stSize, 24);
            if (tidSize != 272 || stSize != 24) continue;
            const auto* t = reinterpret_cast<const uint8_t*>(a);
            const auto* f = reinterpret_cast<const uint8_t*>(b);
            const uint32_t bits = LoadBE32(f + 20);
            float value = 0;
            std::memcpy(&value, &bits, 4);
            out.push_back({LoadBE32(t), LoadBE32(t + 4), std::string(reinterpret_cast<const char*>(t + 9), t[8]),
                           LoadBE32(f), LoadBE32(f + 16), value});
            EXPECT_EQ(LoadBE32(t + 264), FourCC("fstg"));
        }
        return out;
    };
    VYAtomContainer all = nullptr, mech = nullptr, defaults = nullptr;
    ASSERT_EQ(VDIIDCGetFeatures(cam.digitizer, &all), kErrNone);
    std::vector<Feature> features = read(all);
    ASSERT_EQ(features.size(), cam.device->Info().features.size());
    for (size_t i = 0; i < features.size(); ++i) {
        EXPECT_EQ(features[i].type, cam.device->Info().features[i].type);
        EXPECT_EQ(features[i].name, cam.device->Info().features[i].name);
    }
    ASSERT_EQ(VDIIDCGetFeaturesForSpecifier(cam.digitizer, kVYFeatureGroupMechanics, &mech), kErrNone);
    const std::vector<Feature> focus = read(mech);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].type, FourCC("focu"));
    EXPECT_EQ(focus[0].caps & 0x4u, 0x4u);  // manual
    // Gain (raw 0-255, default 0) set to three quarters of its range, manual, through a container.
    size_t gain = 0;
    while (gain < features.size() && features[gain].type != FourCC("gain")) ++gain;
    ASSERT_LT(gain, features.size());
    const VYAtom feat = VYFindChildByIndex(all, kParentAtomIsContainer, FourCC("feat"), int16_t(gain + 1), nullptr);
    const VYAtom st = VYFindChildByID(all, feat, FourCC("fstg"), 1, nullptr);
    uint8_t settings[24];
    ASSERT_EQ(VYCopyAtomDataToPtr(all, st, false, 24, settings, nullptr), kErrNone);
    const float threeQuarters = 0.75f;
    uint32_t bits = 0;
    std::memcpy(&bits, &threeQuarters, 4);
    StoreBE32(settings + 16, 0x1 | 0x4);
    StoreBE32(settings + 20, bits);
    ASSERT_EQ(VYSetAtomData(all, st, 24, settings), kErrNone);
    ASSERT_EQ(VDIIDCSetFeatures(cam.digitizer, all), kErrNone);
    VYVideoFeature now;
    ASSERT_EQ(cam.device->GetFeature(FourCC("gain"), &now), kErrNone);
    EXPECT_EQ(now.rawValue, 191);
    VYAtomContainer again = nullptr;
    ASSERT_EQ(VDIIDCGetFeatures(cam.digitizer, &again), kErrNone);
    EXPECT_NEAR(read(again)[gain].value, 191.0 / 255, 1e-6);
    // The defaults stay the camera's.
    ASSERT_EQ(VDIIDCGetDefaultFeatures(cam.digitizer, &defaults), kErrNone);
    EXPECT_EQ(read(defaults)[gain].value, 0.0f);
    for (VYAtomContainer c : {all, mech, defaults, again}) VYDisposeAtomContainer(c);
    // A camera without features answers an empty container.
    Camera plain("pattern:64x48@30");
    VYAtomContainer none = nullptr;
    ASSERT_EQ(VDIIDCGetFeatures(plain.digitizer, &none), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(none, kParentAtomIsContainer, FourCC("feat")), 0);
    VYDisposeAtomContainer(none);
}

// A DV camera's frames handed out as they are: the queued count says how many wait (this one with
// them), each frame's bytes stay valid until given back, in any order.
TEST(VideoDigitizer, CompressedFramesQueueAndComeBackInAnyOrder) {
    VYCaptureClockSetHandStepped(true);
    Camera cam(FileCamera("dv:", "ntsc.dv", ",clock=hand,loop,profile=compress"));
    ASSERT_EQ(VDCompressOneFrameAsync(cam.digitizer), kErrNone);  // starts the stream: frame 0 is due
    VYCaptureClockStep(2 * 33367);                                 // frames 1 and 2
    ASSERT_EQ(VDCompressOneFrameAsync(cam.digitizer), kErrNone);
    ASSERT_EQ(VDCompressOneFrameAsync(cam.digitizer), kErrNone);
    std::vector<Ptr> held;
    std::vector<std::vector<uint8_t>> bytes;
    for (uint8_t expected : {3, 2, 1}) {
        uint8_t queued = 0, similarity = 9;
        Ptr data = nullptr;
        int32_t size = 0;
        TimeRecord t{};
        ASSERT_EQ(VDCompressDone(cam.digitizer, &queued, &data, &size, &similarity, &t), kErrNone);
        EXPECT_EQ(queued, expected);
        ASSERT_EQ(size, 120000);
        EXPECT_EQ(t.scale, 30000);
        EXPECT_EQ(t.value.lo, uint32_t(1001 * (3 - expected)));
        held.push_back(data);
        bytes.emplace_back(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size);
    }
    uint8_t queued = 9;
    ASSERT_EQ(VDCompressDone(cam.digitizer, &queued, nullptr, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(queued, 0);  // none asked for
    // Given back out of order, the others' bytes unchanged meanwhile.
    ASSERT_EQ(VDReleaseCompressBuffer(cam.digitizer, held[1]), kErrNone);
    EXPECT_EQ(std::memcmp(held[0], bytes[0].data(), bytes[0].size()), 0);
    EXPECT_EQ(std::memcmp(held[2], bytes[2].data(), bytes[2].size()), 0);
    ASSERT_EQ(VDReleaseCompressBuffer(cam.digitizer, held[2]), kErrNone);
    ASSERT_EQ(VDReleaseCompressBuffer(cam.digitizer, held[0]), kErrNone);
    VYCaptureClockSetHandStepped(false);
}

// Preflight over the profiles: a destination outside the profile's sizes is moved to the nearest within
// them (its top-left kept); within them, a scale the profile cannot make is -2202, the rectangle kept.
TEST(VideoDigitizer, PreflightResultsAndAdjustedRectangles) {
    struct Case {
        const char* profile;
        Rect dest;
        VYStatus status;
        Rect after;
    } cases[] = {
        {"basic", {0, 0, 240, 320}, kErrNone, {0, 0, 240, 320}},
        {"basic", {5, 5, 65, 85}, kErrNone, {5, 5, 65, 85}},                 // shrinks itself
        {"basic", {0, 0, 480, 640}, kErrNone, {0, 0, 480, 640}},             // stretches itself
        {"minimal", {0, 0, 120, 160}, kErrNone, {0, 0, 120, 160}},
        {"minimal", {0, 0, 480, 640}, kErrDigitizerDestinationNeedsScaling, {0, 0, 480, 640}},
        {"compressonly", {0, 0, 240, 320}, kErrNone, {0, 0, 240, 320}},
        {"compressonly", {0, 0, 120, 160}, kErrDigitizerDestinationNeedsScaling, {0, 0, 120, 160}},
        {"sized", {10, 20, 30, 40}, kErrDigitizerDestinationGrown, {10, 20, 70, 100}},    // to 80 x 60
        {"sized", {0, 0, 1000, 1000}, kErrDigitizerDestinationShrunk, {0, 0, 240, 320}},  // to 320 x 240
        {"sized", {0, 0, 100, 300}, kErrNone, {0, 0, 100, 300}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.profile) + " " + std::to_string(k.dest.right) + "x" + std::to_string(k.dest.bottom));
        Camera cam(std::string("pattern:320x240@30,profile=") + k.profile);
        Rect src{0, 0, 240, 320}, dest = k.dest;
        EXPECT_EQ(VDPreflightDestination(cam.digitizer, &src, nullptr, &dest, nullptr), k.status);
        EXPECT_TRUE(EqualRect(&dest, &k.after)) << dest.left << "," << dest.top << "," << dest.right << "," << dest.bottom;
    }
}

// A mirroring matrix (the 'matrix' profile mirrors both ways) turns the picture round within the
// rectangle the matrix maps the source to: pixel (x, y) is the unmirrored picture's (w - 1 - x, y), or
// (x, h - 1 - y) upside down.
TEST(VideoDigitizer, MirroringPlayThrough) {
    VYCaptureClockSetHandStepped(true);
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "top to bottom" : "left to right");
        Camera cam("pattern:64x48@30,clock=hand,format=32,profile=matrix");
        GWorldPtr got = Filled(80, 60, 0x40), plain = Filled(80, 60, 0x40);
        MatrixRecord m;
        SetIdentityMatrix(&m);
        ScaleMatrix(&m, vertical ? 1 << 16 : -(1 << 16), vertical ? -(1 << 16) : 1 << 16, 0, 0);
        TranslateMatrix(&m, (vertical ? 5 : 69) << 16, (vertical ? 54 : 6) << 16);  // onto (5, 6)-(69, 54)
        ASSERT_EQ(VDSetPlayThruDestination(cam.digitizer, GetGWorldPixMap(got), nullptr, &m, nullptr), kErrNone);
        VYCaptureClockStep(100000);
        ASSERT_EQ(VDGrabOneFrame(cam.digitizer), kErrNone);
        const VYVideoDigitizerState* state = VYVideoDigitizerStateOf(cam.digitizer);
        const Rect source{0, 0, 48, 64}, to{6, 5, 54, 69};
        GWorldPtr frame = nullptr;
        ASSERT_EQ(VYNewGWorld(&frame, 32, &source, nullptr, nullptr, 0), kErrNone);
        PixMap& f = **GetGWorldPixMap(frame);
        ASSERT_EQ(VYDrawCapturePattern({32, 64, 48, {1, 30}}, state->grabs.at(0).index, 0,
                                       reinterpret_cast<uint8_t*>(f.baseAddr), VYGetPixMapPtrRowBytes(&f)),
                  kErrNone);
        CopyBits(GetGWorldPixMap(frame), GetGWorldPixMap(plain), &source, &to, kSrcCopyMode, nullptr);
        const PixMap& a = **GetGWorldPixMap(got);
        const PixMap& b = **GetGWorldPixMap(plain);
        int wrong = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool inside = x >= 5 && x < 69 && y >= 6 && y < 54;
                const int sx = inside && !vertical ? 5 + 68 - x : x, sy = inside && vertical ? 6 + 53 - y : y;
                wrong += std::memcmp(a.baseAddr + size_t(y) * VYGetPixMapPtrRowBytes(&a) + size_t(x) * 4,
                                     b.baseAddr + size_t(sy) * VYGetPixMapPtrRowBytes(&b) + size_t(sx) * 4, 4) != 0;
            }
        EXPECT_EQ(wrong, 0);
        DisposeGWorld(frame);
        DisposeGWorld(got);
        DisposeGWorld(plain);
    }
    VYCaptureClockSetHandStepped(false);
}

// A pattern camera of a compressing profile set to JPEG hands out each frame compressed by the installed
// JPEG compressor: one whole JPEG frame of the mode's size, described as 'jpeg'.
TEST(VideoDigitizer, ACompressingCameraOfPixelsCompressesThroughTheCompressor) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    VYCaptureClockSetHandStepped(true);
    Camera cam("pattern:64x48@30,clock=hand,format=2vuy,profile=compress");
    Rect bounds{0, 0, 48, 64};
    ASSERT_EQ(VDSetCompressionOnOff(cam.digitizer, 1), kErrNone);
    ASSERT_EQ(VDSetCompression(cam.digitizer, FourCC("jpeg"), 24, &bounds, 0x300, 0, 0), kErrNone);
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    ASSERT_EQ(VDGetImageDescription(cam.digitizer, desc), kErrNone);
    ImageDescriptionFields fields{};
    ASSERT_EQ(GetImageDescriptionFields(desc, &fields), kErrNone);
    EXPECT_EQ(fields.cType, FourCC("jpeg"));
    EXPECT_EQ(fields.width, 64);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    ASSERT_EQ(VDCompressOneFrameAsync(cam.digitizer), kErrNone);
    uint8_t queued = 0;
    Ptr data = nullptr;
    int32_t size = 0;
    ASSERT_EQ(VDCompressDone(cam.digitizer, &queued, &data, &size, nullptr, nullptr), kErrNone);
    ASSERT_EQ(queued, 1);
    size_t length = 0;
    int32_t width = 0, height = 0;
    ASSERT_EQ(VYFindJPEGFrame(reinterpret_cast<const uint8_t*>(data), size_t(size), &length, &width, &height), kErrNone);
    EXPECT_EQ(length, size_t(size));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    // ffmpeg reads it as a 64 x 48 JPEG picture.
    ScopedTempDir dir;
    ASSERT_TRUE(WriteBinaryFile(dir.Join("frame.jpg"), reinterpret_cast<const uint8_t*>(data), size_t(size)));
    const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                     ShellQuoted(dir.Join("frame.jpg")));
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "mjpeg,64,48\n");
    EXPECT_EQ(VDReleaseCompressBuffer(cam.digitizer, data), kErrNone);
    VYCaptureClockSetHandStepped(false);
}

// A camera's sound input given as an audio device's UID (as a system camera's pairing is) is answered
// as that device's name, the name its sound input driver and the audio channels go by; one that names
// no audio device is answered as it stands.
TEST(VideoDigitizer, APairedSoundInputIsNamedAsItsAudioDevice) {
    ScopedTempDir dir;
    const std::string config = dir.Join("asound.conf");
    ASSERT_TRUE(WriteFileBytes(config, R"(
pcm.vy_cam { type file slave.pcm "vy_nul" file "/dev/null" infile "/dev/zero" format "raw"
             hint { show on description "Camera Microphone" } }
pcm.vy_nul { type null }
)"));
    VYSetUserDefault(kVYAudioAlsaConfigKey, config.c_str());
    VYSetUserDefault(kVYAudioAlsaDevicesKey, "vy_cam");
    ASSERT_EQ(VYAudioAttachCaptureDevices(), 1u);
    struct Case {
        const char* sound;
        const char* answered;
    } cases[] = {{"alsa:vy_cam", "Camera Microphone"}, {"alsa:vy_none", "alsa:vy_none"}};
    for (const Case& k : cases) {
        Camera cam(std::string("pattern:64x48@30,sound=") + k.sound);
        Str255 name{};
        ASSERT_EQ(VDGetSoundInputDriver(cam.digitizer, name), kErrNone);
        EXPECT_EQ(Text(name), k.answered);
    }
    VYAudioResetDevices();
    VYRemoveUserDefault(kVYAudioAlsaDevicesKey);
    VYRemoveUserDefault(kVYAudioAlsaConfigKey);
}

}  // namespace
