// What the video channel's tests share: a grabber, the digitizers over virtual cameras added for one
// test (and taken away after it), devices whose inputs a test shapes itself, and the digitizers' call
// logs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SeqGrab/video/sg_video_internal.h"
#include "bundle/bundle.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"

// A device of the inputs a test gives: names (empty for none), formats and live marks; an input
// selection can be made to fail.
class ShapedDevice : public VYVideoDevice {
  public:
    explicit ShapedDevice(VYVideoDeviceInfo info) : info_(std::move(info)) {}
    const VYVideoDeviceInfo& Info() const override { return info_; }
    VYStatus SelectInput(int input) override {
        if (failSelect || input < 0 || input >= static_cast<int>(info_.inputs.size())) return kErrParam;
        input_ = input;
        return kErrNone;
    }
    int CurrentInput() const override { return input_; }
    VYStatus SelectMode(int) override { return kErrNone; }
    int CurrentMode() const override { return 0; }
    VYStatus SetControl(VYVideoControlKind, uint16_t) override { return kErrFeatureUnsupported; }
    VYStatus GetControl(VYVideoControlKind, uint16_t*) const override { return kErrFeatureUnsupported; }
    VYStatus GetFeature(OSType, VYVideoFeature*) const override { return kErrFeatureUnsupported; }
    VYStatus SetFeature(OSType, const VYVideoFeature&) override { return kErrFeatureUnsupported; }
    VYStatus StartStream(const VYVideoStreamOptions&) override { return kErrStateForbids; }
    VYStatus StopStream() override { return kErrNone; }
    bool Streaming() const override { return false; }
    VYStatus ReadFrame(VYVideoFrame*) override { return kErrStateForbids; }
    VYStatus ReleaseFrame(const VYVideoFrame&) override { return kErrParam; }
    VYVideoStreamCounts Counts() const override { return {}; }
    bool failSelect = false;
    int input_ = 0;

  private:
    VYVideoDeviceInfo info_;
};

class VideoChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(VYRegisterVideoDigitizers(), kErrNone);
        instancesBefore = LiveComponentInstanceCount();
        ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber), kErrNone);
        ASSERT_EQ(SGInitialize(grabber), kErrNone);
    }
    void TearDown() override {
        CloseComponent(grabber);
        // The grabber closed its channels, and they their digitizers.
        EXPECT_EQ(LiveComponentInstanceCount(), instancesBefore);
        for (const std::string& uid : uids) VYRemoveVideoDevice(uid);
    }
    // A virtual camera in the device list, and its digitizer component.
    Component AddCamera(const std::string& text) {
        std::shared_ptr<VYVideoDevice> device;
        std::string why;
        EXPECT_EQ(VYAddVirtualCamera(text, &device, &why), kErrNone) << why;
        if (!device) return nullptr;
        uids.push_back(device->Info().uid);
        return VYVideoDigitizerOfDevice(device->Info().uid);
    }
    // A shaped device: inputs (name, format, live), a device name and a profile.
    std::shared_ptr<ShapedDevice> AddShaped(const std::string& name, const std::vector<VYVideoInput>& inputs,
                                            const std::string& profile = "basic", int current = 0) {
        VYVideoDeviceInfo info;
        info.uid = "shaped:" + std::to_string(++serial_) + ":" + name;
        info.name = name;
        info.model = "Shaped " + name;
        info.inputs = inputs;
        info.modes.push_back({FourCC("2vuy"), 320, 240, {1, 30}});
        info.profile = *VYFindVideoProfile(profile);
        auto device = std::make_shared<ShapedDevice>(info);
        device->input_ = current;
        EXPECT_EQ(VYAddVideoDevice(device), kErrNone);
        uids.push_back(info.uid);
        return device;
    }
    SGChannel NewChannel(VYStatus expected = kErrNone) {
        SGChannel c = nullptr;
        EXPECT_EQ(SGNewChannel(grabber, kSGVideoChannelSubType, &c), expected);
        return c;
    }
    // A new channel switched to that digitizer component.
    SGChannel ChannelOn(Component digitizer) {
        SGChannel c = NewChannel();
        if (c == nullptr) return nullptr;
        ComponentInstance d = nullptr;
        EXPECT_EQ(OpenAComponent(digitizer, &d), kErrNone);
        EXPECT_EQ(SGSetVideoDigitizerComponent(c, d), kErrNone);
        EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), digitizer);
        return c;
    }
    static SGVideoRecord* R(SGChannel c) { return static_cast<SGVideoRecord*>(GetComponentInstanceStorage(c)); }
    static ComponentInstance Digitizer(SGChannel c) {
        ComponentInstance d = nullptr;
        SGGetVideoDigitizerComponent(c, &d);
        return d;
    }
    static VYVideoDigitizerState* Log(SGChannel c) { return VYVideoDigitizerStateOf(Digitizer(c)); }
    static int Count(const std::vector<int16_t>& calls, int16_t selector) {
        return static_cast<int>(std::count(calls.begin(), calls.end(), selector));
    }
    ComponentInstance grabber = nullptr;
    std::vector<std::string> uids;
    size_t instancesBefore = 0;

  private:
    int serial_ = 0;
};

// A component made the channel's call target: it notes every call the channel makes through it,
// answers the run-cycle calls itself (so a test sees which the channel makes) and hands every
// other call on to the channel.
struct CallTarget {
    struct Call {
        int16_t selector;
        RefConType first, second;
    };
    static inline std::vector<Call> calls;
    static inline SGChannel channel = nullptr;
    static VYStatus Entry(ComponentParameters* p, void*) {
        switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect: return kErrNone;
        case kComponentCanDoSelect: return 1;
        default: break;
        }
        calls.push_back({p->what, p->ParameterCount() > 0 ? p->params[0] : 0, p->ParameterCount() > 1 ? p->params[1] : 0});
        switch (p->what) {
        case kSGReleaseSelect:
        case kSGPrepareSelect:
        case kSGStartPreviewSelect:
        case kSGStartRecordSelect:
        case kSGPauseSelect: return kErrNone;
        default: return DelegateComponentCall(p, channel);
        }
    }
    explicit CallTarget(SGChannel c) {
        channel = c;
        calls.clear();
        const ComponentRegistration r{{FourCC("sgch"), FourCC("tgt "), FourCC("test"), 0, 0}, Entry, "Call target", "", 1};
        component = RegisterComponentWithEntry(r);
        EXPECT_EQ(OpenAComponent(component, &instance), kErrNone);
        EXPECT_EQ(CallComponentTarget(c, instance), kErrNone);
    }
    ~CallTarget() {
        CallComponentTarget(channel, nullptr);
        CloseComponent(instance);
        UnregisterComponent(component);
    }
    // The selectors noted, of the run cycle only.
    static std::vector<int16_t> Cycle() {
        std::vector<int16_t> out;
        for (const Call& c : calls)
            if (c.selector == kSGReleaseSelect || c.selector == kSGPrepareSelect || c.selector == kSGStartPreviewSelect ||
                c.selector == kSGStartRecordSelect || c.selector == kSGPauseSelect)
                out.push_back(c.selector);
        return out;
    }
    Component component = nullptr;
    ComponentInstance instance = nullptr;
};
