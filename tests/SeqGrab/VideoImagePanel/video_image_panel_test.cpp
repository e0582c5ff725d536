// The image-adjustment panel over cameras with the classic adjustments: its rows built from what the
// digitizer has, the 0-100 sliders and their fields, the keys of the fields, the defaults button and
// the settings it keeps.
#include "SeqGrab/VideoImagePanel/video_image_panel.h"

#include <algorithm>
#include <map>
#include <memory>

#include "SeqGrab/VideoImagePanel/video_image_features.h"
#include "common/dialogitems/dialog_items.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/SeqGrab/video/video_fixture.h"
#include "tests/support/v4l2_scripted_device.h"

namespace {

constexpr OSType kImageGroup = FourCC("imag");

// A device with the classic adjustments a test gives it (kind -> value).
class AdjustableDevice : public ShapedDevice {
  public:
    AdjustableDevice(VYVideoDeviceInfo info, std::map<VYVideoControlKind, uint16_t> values)
        : ShapedDevice(std::move(info)), values_(std::move(values)) {}
    VYStatus SetControl(VYVideoControlKind k, uint16_t v) override {
        if (!values_.count(k)) return kErrFeatureUnsupported;
        values_[k] = v;
        ++sets;
        return kErrNone;
    }
    VYStatus GetControl(VYVideoControlKind k, uint16_t* v) const override {
        const auto it = values_.find(k);
        if (it == values_.end()) return kErrFeatureUnsupported;
        *v = it->second;
        return kErrNone;
    }
    uint16_t Value(VYVideoControlKind k) const { return values_.at(k); }
    int sets = 0;

  private:
    std::map<VYVideoControlKind, uint16_t> values_;
};

class VideoImagePanelTest : public VideoChannelTest {
  protected:
    void TearDown() override {
        if (panel) CloseComponent(panel);
        if (dialog) VYCloseDialog(dialog);
        VideoChannelTest::TearDown();
    }
    std::shared_ptr<AdjustableDevice> AddAdjustable(std::map<VYVideoControlKind, uint16_t> values) {
        VYVideoDeviceInfo info;
        info.uid = "adjustable:" + std::to_string(uids.size());
        info.name = "Adjustable";
        info.model = "Adjustable camera";
        VYVideoInput in;
        in.name = "In";
        info.inputs.push_back(in);
        info.modes.push_back({FourCC("2vuy"), 320, 240, {1, 30}});
        info.profile = *VYFindVideoProfile("basic");
        for (const auto& [k, v] : values) {
            info.controls[static_cast<int>(k)].present = true;
            info.controls[static_cast<int>(k)].defaultValue = static_cast<uint16_t>(v ^ 0x1111);
        }
        auto device = std::make_shared<AdjustableDevice>(info, values);
        EXPECT_EQ(VYAddVideoDevice(device), kErrNone);
        uids.push_back(info.uid);
        return device;
    }
    // The channel on the device, the panel of a group opened and installed in a dialog of its own items.
    SGChannel Install(const std::shared_ptr<AdjustableDevice>& device, OSType group = kImageGroup) {
        SGChannel c = ChannelOn(VYVideoDigitizerOfDevice(device->Info().uid));
        const ComponentDescription looking{kSeqGrabPanelType, kSGVideoChannelSubType, group, 0, 0};
        Component comp = FindNextComponent(nullptr, &looking);
        EXPECT_NE(comp, nullptr);
        EXPECT_EQ(OpenAComponent(comp, &panel), kErrNone);
        Handle ditl = nullptr;
        EXPECT_EQ(SGPanelGetDitl(panel, &ditl), kErrNone);
        dialog = VYNewDialogFromItems(ditl);
        DisposeHandle(ditl);
        EXPECT_EQ(SGPanelInstall(panel, c, dialog, 0), kErrNone);
        return c;
    }
    VYControlHandle Slider(int row) {
        VYControlHandle s = nullptr;
        GetDialogItemAsControl(dialog, static_cast<SInt16>(2 + 6 * row), &s);
        return s;
    }
    std::string Field(int row) {
        Str255 t{};
        GetItemText(dialog, static_cast<SInt16>(3 + 6 * row), t);
        return std::string(reinterpret_cast<char*>(t + 1), t[0]);
    }
    Rect RectOf(SInt16 item) {
        Rect r{};
        VYGetDialogItem(dialog, item, nullptr, &r, nullptr);
        return r;
    }
    Boolean Key(SGChannel c, char ch, uint8_t code = 0) {
        EventRecord e{};
        e.what = 3;
        e.message = static_cast<uint8_t>(ch) | uintptr_t{code} << 8;
        int16_t hit = 0;
        Boolean handled = false;
        EXPECT_EQ(SGPanelEvent(panel, c, dialog, 0, &e, &hit, &handled), kErrNone);
        return handled;
    }
    ComponentInstance panel = nullptr;
    DialogRef dialog = nullptr;
    // A scripted V4L2 device outlives the digitizer and the device record, which close it in TearDown.
    std::unique_ptr<ScriptedV4L2Device> v4l2;
};

// On a V4L2 camera (the scripted device, brightness 0-255 as its only control: a camera with features
// would be an IIDC one) the slider ends in VIDIOC_S_CTRL with the value scaled into the control's range.
TEST_F(VideoImagePanelTest, SlidersOfAV4L2CameraSetItsControls) {
    v4l2 = std::make_unique<ScriptedV4L2Device>();
    ScriptedV4L2Device& fake = *v4l2;
    fake.controls.erase(V4L2_CID_EXPOSURE_ABSOLUTE);
    const VYV4L2Ops ops = fake.Ops();
    std::shared_ptr<VYVideoDevice> device;
    ASSERT_EQ(VYV4L2OpenDevice(ops, "/dev/video9", &device), kErrNone);
    ASSERT_EQ(VYAddVideoDevice(device), kErrNone);
    uids.push_back(device->Info().uid);
    SGChannel c = ChannelOn(VYVideoDigitizerOfDevice(device->Info().uid));
    ASSERT_NE(c, nullptr);
    const ComponentDescription looking{kSeqGrabPanelType, kSGVideoChannelSubType, kImageGroup, 0, 0};
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &looking), &panel), kErrNone);
    Handle ditl = nullptr;
    ASSERT_EQ(SGPanelGetDitl(panel, &ditl), kErrNone);
    dialog = VYNewDialogFromItems(ditl);
    DisposeHandle(ditl);
    ASSERT_EQ(SGPanelInstall(panel, c, dialog, 0), kErrNone);
    const auto* g = static_cast<VideoImagePanelRecord*>(GetComponentInstanceStorage(panel));
    ASSERT_EQ(g->count, 1);
    int row = 0;
    while (g->adjustments[row].feature != FourCC("brit")) ASSERT_LT(++row, kVideoImagePanelRows);
    VYControlHandle slider = Slider(row);
    // 128 of 0-255 is 32896 of 65535: 50.197 shown with two decimals.
    EXPECT_EQ(Field(row), "50.2");
    struct Case {
        Fixed slider;
        int32_t control;
    } const cases[] = {{100 << 16, 255}, {50 << 16, 127}, {0, 0}, {25 << 16, 63}};
    for (const Case& k : cases) {
        fake.calls.clear();
        SetExtendedControlValue(slider, k.slider);
        GetControlAction(slider)(slider, 129);
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "S_CTRL"), 1) << k.slider;
        EXPECT_EQ(fake.controls[V4L2_CID_BRIGHTNESS], k.control) << k.slider;
    }
    // The same value again sends nothing (the full scale reads back exactly; 25 would not: 63 of 255
    // reads back as 16191, not the 16383 asked, and is sent again).
    SetExtendedControlValue(slider, 100 << 16);
    GetControlAction(slider)(slider, 129);
    fake.calls.clear();
    GetControlAction(slider)(slider, 129);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "S_CTRL"), 0);
    CloseComponent(panel);
    panel = nullptr;
}

TEST(VideoImagePanelScale, ClassicValuesAndTheSlider) {
    struct Case {
        UInt16 classic;
        Fixed slider;
    } const toSlider[] = {{65535, 100 << 16}, {0, 0}, {1, 0}, {2, 200}};
    for (const Case& k : toSlider)
        EXPECT_EQ(VIClassicToSlider(k.classic), k.slider) << k.classic;
    const Case back[] = {{0xFFFF, 100 << 16}, {0x7FFF, 50 << 16}, {0, 0}, {0xFFFF, 200 << 16}};
    for (const Case& k : back)
        EXPECT_EQ(VISliderToClassic(k.slider), k.classic) << k.slider;
}

TEST_F(VideoImagePanelTest, RowsFollowTheDigitizersAdjustments) {
    using K = VYVideoControlKind;
    // No saturation: row 1 is empty and the rows below take its place.
    auto device = AddAdjustable({{K::hue, 65535}, {K::brightness, 0x8000}, {K::contrast, 0}, {K::sharpness, 1},
                                 {K::blackLevel, 2}, {K::whiteLevel, 3}});
    // Before the rows move: where row 1's slider and the defaults button are in the item list.
    Handle ditl = nullptr;
    const ComponentDescription looking{kSeqGrabPanelType, kSGVideoChannelSubType, FourCC("imag"), 0, 0};
    ComponentInstance probe = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &looking), &probe), kErrNone);
    ASSERT_EQ(SGPanelGetDitl(probe, &ditl), kErrNone);
    DialogRef plain = VYNewDialogFromItems(ditl);
    Rect row1{}, defaults{}, row1Label{};
    VYGetDialogItem(plain, 8, nullptr, &row1, nullptr);
    VYGetDialogItem(plain, 7, nullptr, &row1Label, nullptr);
    VYGetDialogItem(plain, kVideoImagePanelDefaultsItem, nullptr, &defaults, nullptr);
    VYCloseDialog(plain);
    DisposeHandle(ditl);
    CloseComponent(probe);

    SGChannel c = Install(device);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SGPanelCanRun(panel, c), kErrNone);
    // Row 2 (brightness) now sits where row 1 was; row 1's items are hidden, and so is row 7.
    EXPECT_EQ(RectOf(14).top, row1.top);
    EXPECT_EQ(RectOf(13).top, row1Label.top);
    EXPECT_TRUE(VYIsDialogItemHidden(dialog, 8));
    EXPECT_TRUE(VYIsDialogItemHidden(dialog, 44));
    EXPECT_FALSE(VYIsDialogItemHidden(dialog, 14));
    // Up by two rows: row 1's and the eighth, which the classic adjustments never fill.
    EXPECT_EQ(RectOf(kVideoImagePanelDefaultsItem).top, defaults.top - 2 * (row1.bottom - row1.top));
    EXPECT_FALSE(VYIsDialogItemHidden(dialog, kVideoImagePanelDefaultsItem));
    // No pop-ups or one-push buttons in the classic rows.
    EXPECT_TRUE(VYIsDialogItemHidden(dialog, 5));
    EXPECT_TRUE(VYIsDialogItemHidden(dialog, 6));
    // 65535 shows as 100 on a 0-100 slider with two decimals; the labels come from the template.
    EXPECT_EQ(GetExtendedControlValue(Slider(0)), 100 << 16);
    EXPECT_EQ(Field(0), "100");
    EXPECT_EQ(Field(2), "50");
    const VYSliderExtendedRecord* rec = VYGetSliderExtendedRecord(Slider(0));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->maximum, 100 << 16);
    EXPECT_EQ(rec->decimals, 2);
    EXPECT_EQ(rec->tickCount, 5);
    EXPECT_EQ(rec->fieldItem, 3);
    Str255 label{};
    GetItemText(dialog, 1, label);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(label + 1), label[0]), "Hue");
    // The first row's field has the keys.
    EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 3);
}

TEST_F(VideoImagePanelTest, KeysOfTheFieldsAndTheSliderAction) {
    using K = VYVideoControlKind;
    auto device = AddAdjustable({{K::hue, 0x1000}, {K::saturation, 0x2000}});
    SGChannel c = Install(device);
    ASSERT_NE(c, nullptr);
    // A letter beeps and is swallowed; digits, the point and the arrows (key code 123) pass.
    const UInt32 beeps = VYAlertSoundCount();
    EXPECT_TRUE(Key(c, 'x'));
    EXPECT_EQ(VYAlertSoundCount(), beeps + 1);
    EXPECT_FALSE(Key(c, '7'));
    EXPECT_FALSE(Key(c, '.'));
    EXPECT_FALSE(Key(c, 0x1C, 123));
    EXPECT_EQ(VYAlertSoundCount(), beeps + 1);
    // Tab: the typed number, clamped to the slider, goes to the digitizer; only what changed is sent.
    const Str255 typed = {3, '1', '5', '0'};
    vySetItemText(dialog, 3, const_cast<StringPtr>(typed), false);
    const int setsBefore = device->sets;
    EXPECT_FALSE(Key(c, 0x09));
    EXPECT_EQ(GetExtendedControlValue(Slider(0)), 100 << 16);
    EXPECT_EQ(Field(0), "100");
    EXPECT_EQ(device->Value(K::hue), 0xFFFF);
    // Saturation went through the 0-100 slider and back: within the slider's rounding.
    EXPECT_NEAR(device->Value(K::saturation), 0x2000, 2);
    EXPECT_LE(device->sets - setsBefore, 2);
    // Dragging: the action sends the slider's value.
    SetExtendedControlValue(Slider(1), 50 << 16);
    ControlActionProcPtr action = GetControlAction(Slider(1));
    ASSERT_NE(action, nullptr);
    action(Slider(1), 129);
    EXPECT_EQ(device->Value(K::saturation), 0x7FFF);
    const int quiet = device->sets;
    action(Slider(1), 129);
    EXPECT_EQ(device->sets, quiet);
    // Defaults: each adjustment gets the device's default.
    EXPECT_EQ(SGPanelItem(panel, c, dialog, 0, kVideoImagePanelDefaultsItem), kErrNone);
    EXPECT_EQ(device->Value(K::hue), 0x1000 ^ 0x1111);
    EXPECT_EQ(device->Value(K::saturation), 0x2000 ^ 0x1111);
}

TEST_F(VideoImagePanelTest, SettingsKeepTheClassicValues) {
    using K = VYVideoControlKind;
    auto device = AddAdjustable({{K::hue, 0x1234}, {K::contrast, 0xFEDC}});
    SGChannel c = Install(device);
    UserData ud = nullptr;
    ASSERT_EQ(SGPanelGetSettings(panel, c, &ud, 0), kErrNone);
    EXPECT_EQ(CountUserDataType(ud, FourCC("hue ")), 1);
    EXPECT_EQ(CountUserDataType(ud, FourCC("trst")), 1);
    EXPECT_EQ(CountUserDataType(ud, FourCC("satr")), 0);
    device->SetControl(K::hue, 1);
    device->SetControl(K::contrast, 2);
    ASSERT_EQ(SGPanelSetSettings(panel, c, ud, 0), kErrNone);
    EXPECT_EQ(device->Value(K::hue), 0x1234);
    EXPECT_EQ(device->Value(K::contrast), 0xFEDC);
    // An item of another size is skipped.
    const uint8_t odd[3] = {1, 2, 3};
    ASSERT_EQ(SetUserDataItem(ud, odd, 3, FourCC("hue "), 1), kErrNone);
    device->SetControl(K::hue, 7);
    ASSERT_EQ(SGPanelSetSettings(panel, c, ud, 0), kErrNone);
    EXPECT_EQ(device->Value(K::hue), 7);
    DisposeUserData(ud);
}

TEST_F(VideoImagePanelTest, NoAdjustmentsCannotRun) {
    auto device = AddAdjustable({});
    SGChannel c = Install(device);
    EXPECT_EQ(SGPanelCanRun(panel, c), kErrVINoAdjustments);
    // The other groups have no classic rows.
    auto other = AddAdjustable({{VYVideoControlKind::hue, 1}});
    CloseComponent(panel);
    panel = nullptr;
    VYCloseDialog(dialog);
    dialog = nullptr;
    SGChannel c2 = Install(other, FourCC("colr"));
    EXPECT_EQ(SGPanelCanRun(panel, c2), kErrVINoAdjustments);
    EXPECT_EQ(GetComponentVersion(panel), static_cast<SInt32>(kVideoImagePanelVersion));
}

}  // namespace

// ---- IIDC features ----

namespace {

// A camera of the 'iidc' profile with the features a test gives it.
class FeatureDevice : public ShapedDevice {
  public:
    explicit FeatureDevice(VYVideoDeviceInfo info) : ShapedDevice(info), features(info.features) {}
    VYStatus GetFeature(OSType type, VYVideoFeature* f) const override {
        for (const VYVideoFeature& x : features)
            if (x.type == type) return *f = x, kErrNone;
        return kErrFeatureUnsupported;
    }
    VYStatus SetFeature(OSType type, const VYVideoFeature& v) override {
        for (VYVideoFeature& x : features) {
            if (x.type != type) continue;
            if (v.rawValue < x.rawMinimum || v.rawValue > x.rawMaximum || (v.state & ~x.capabilities)) return kErrParam;
            x.rawValue = v.rawValue, x.absoluteValue = v.absoluteValue, x.state = v.state;
            ++sets;
            return kErrNone;
        }
        return kErrFeatureUnsupported;
    }
    const VYVideoFeature& Feature(OSType type) const {
        for (const VYVideoFeature& x : features)
            if (x.type == type) return x;
        return features.front();
    }
    std::vector<VYVideoFeature> features;
    int sets = 0;
};

VYVideoFeature MakeFeature(OSType group, OSType type, const char* name, int32_t lo, int32_t hi, int32_t value,
                           uint32_t caps, uint32_t state, double absLo = 0, double absHi = 0) {
    VYVideoFeature f;
    f.group = group, f.type = type, f.name = name;
    f.rawMinimum = lo, f.rawMaximum = hi, f.rawValue = value, f.rawDefault = lo;
    f.capabilities = caps, f.state = state;
    f.absoluteMinimum = absLo, f.absoluteMaximum = absHi, f.absoluteValue = absLo;
    return f;
}

class VideoFeaturePanelTest : public VideoImagePanelTest {
  protected:
    std::shared_ptr<FeatureDevice> AddFeatures(std::vector<VYVideoFeature> features, uint64_t deviceID = 0x1122334455667788) {
        VYVideoDeviceInfo info;
        info.uid = "features:" + std::to_string(uids.size());
        info.name = "Features";
        info.model = "Feature camera";
        VYVideoInput in;
        in.name = "In";
        info.inputs.push_back(in);
        info.modes.push_back({FourCC("2vuy"), 320, 240, {1, 30}});
        info.profile = *VYFindVideoProfile("iidc");
        info.features = std::move(features);
        info.deviceID = deviceID;
        info.inputID = 0x10;
        auto device = std::make_shared<FeatureDevice>(info);
        EXPECT_EQ(VYAddVideoDevice(device), kErrNone);
        uids.push_back(info.uid);
        return device;
    }
    SGChannel InstallOn(const std::shared_ptr<FeatureDevice>& d) {
        SGChannel c = ChannelOn(VYVideoDigitizerOfDevice(d->Info().uid));
        const ComponentDescription looking{kSeqGrabPanelType, kSGVideoChannelSubType, kImageGroup, 0, 0};
        EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &looking), &panel), kErrNone);
        Handle ditl = nullptr;
        EXPECT_EQ(SGPanelGetDitl(panel, &ditl), kErrNone);
        dialog = VYNewDialogFromItems(ditl);
        DisposeHandle(ditl);
        EXPECT_EQ(SGPanelInstall(panel, c, dialog, 0), kErrNone);
        return c;
    }
    VideoImagePanelRecord* G() { return static_cast<VideoImagePanelRecord*>(GetComponentInstanceStorage(panel)); }
};

constexpr OSType kColour = FourCC("colr");
constexpr uint32_t kOn = kVYFeatureOnOff, kAuto = kVYFeatureAuto, kManual = kVYFeatureManual,
                   kPush = kVYFeatureOnePush, kAbs = kVYFeatureAbsolute;

TEST_F(VideoFeaturePanelTest, RowsFromTheGroupsFeatures) {
    auto d = AddFeatures({
        MakeFeature(kImageGroup, FourCC("expo"), "Exposure", 0, 1023, 512, kManual | kAuto | kPush | kAbs,
                    kManual | kAbs, 0.25, 4.0),
        MakeFeature(kColour, FourCC("whbl"), "White Balance", 0, 4095, 2048, kManual, kManual),
        MakeFeature(kImageGroup, FourCC("shut"), "Shutter", 0, 100, 40, kAuto, kAuto),
        MakeFeature(kImageGroup, FourCC("trig"), "Mode", 0, 3, 2, kManual | kOn, kManual | kOn),
    });
    SGChannel c = InstallOn(d);
    ASSERT_NE(c, nullptr);
    VideoImagePanelRecord* g = G();
    ASSERT_TRUE(g->iidcMode);
    ASSERT_EQ(g->count, 3);  // the colour feature belongs to another panel
    EXPECT_EQ(g->adjustments[0].feature, FourCC("expo"));
    EXPECT_EQ(g->adjustments[0].kind, kVIMenuAutoManual);
    EXPECT_TRUE(g->adjustments[0].onePush);
    EXPECT_FALSE(VYIsDialogItemHidden(dialog, 5));  // its pop-up
    EXPECT_FALSE(VYIsDialogItemHidden(dialog, 6));  // its one-push button
    // Absolute: its own range with two decimals.
    const VYSliderExtendedRecord* abs = VYGetSliderExtendedRecord(Slider(0));
    EXPECT_EQ(abs->minimum, X2Fix(0.25));
    EXPECT_EQ(abs->decimals, 2);
    // Automatic only: the fixed mode, no pop-up, the slider and field enabled.
    EXPECT_EQ(g->adjustments[1].kind, 1);
    EXPECT_TRUE(VYIsDialogItemHidden(dialog, 11));
    EXPECT_TRUE(IsControlActive(Slider(1)));
    // A relative range 0-3: step 1, 4 ticks, no decimals, at its raw value.
    const VYSliderExtendedRecord* rel = VYGetSliderExtendedRecord(Slider(2));
    EXPECT_EQ(rel->minimum, 0);
    EXPECT_EQ(rel->maximum, 3 << 16);
    EXPECT_EQ(rel->step, 1 << 16);
    EXPECT_EQ(rel->tickCount, 4);
    EXPECT_EQ(rel->decimals, 0);
    EXPECT_EQ(GetExtendedControlValue(Slider(2)), 2 << 16);
    EXPECT_EQ(Field(2), "2");
    Str255 label{};
    GetItemText(dialog, 13, label);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(label + 1), label[0]), "Mode");
    // Off and on with manual: the pop-up of those two.
    EXPECT_EQ(g->adjustments[2].kind, kVIMenuOffManual);
}

TEST_F(VideoFeaturePanelTest, AutomaticToManualShowsTheCamerasValue) {
    auto d = AddFeatures({MakeFeature(kImageGroup, FourCC("gain"), "Gain", 0, 255, 10, kManual | kAuto, kAuto)});
    SGChannel c = InstallOn(d);
    ASSERT_NE(c, nullptr);
    // While automatic the camera moved its gain; the slider still shows the old value.
    d->features[0].rawValue = 200;
    ASSERT_EQ(GetExtendedControlValue(Slider(0)), 10 << 16);
    VYControlHandle popup = nullptr;
    ASSERT_EQ(GetDialogItemAsControl(dialog, 5, &popup), kErrNone);
    SetControlValue(popup, 2);  // manual
    ASSERT_EQ(SGPanelItem(panel, c, dialog, 0, 5), kErrNone);
    EXPECT_EQ(GetExtendedControlValue(Slider(0)), 200 << 16);
    EXPECT_EQ(d->Feature(FourCC("gain")).rawValue, 200);
    EXPECT_EQ(d->Feature(FourCC("gain")).state & (kManual | kAuto), kManual);
    EXPECT_TRUE(IsControlActive(Slider(0)));
    // Dragging now sends the slider.
    SetExtendedControlValue(Slider(0), 51 << 16);
    GetControlAction(Slider(0))(Slider(0), 129);
    EXPECT_EQ(d->Feature(FourCC("gain")).rawValue, 51);
}

TEST_F(VideoFeaturePanelTest, SettingsOfAnotherCameraAreNotSent) {
    auto d = AddFeatures({MakeFeature(kImageGroup, FourCC("gain"), "Gain", 0, 255, 77, kManual, kManual)});
    SGChannel c = InstallOn(d);
    UserData ud = nullptr;
    ASSERT_EQ(SGPanelGetSettings(panel, c, &ud, 0), kErrNone);
    ASSERT_EQ(CountUserDataType(ud, kImageGroup), 1);
    ASSERT_EQ(CountUserDataType(ud, FourCC("uids")), 1);
    d->features[0].rawValue = 5;
    // This camera's: restored.
    ASSERT_EQ(SGPanelSetSettings(panel, c, ud, 0), kErrNone);
    EXPECT_EQ(d->Feature(FourCC("gain")).rawValue, 77);
    // Another input's: nothing sent, and 0.
    uint8_t ids[16];
    StoreBE64(ids, 0x1122334455667788);
    StoreBE64(ids + 8, 0x11);
    ASSERT_EQ(SetUserDataItem(ud, ids, 16, FourCC("uids"), 1), kErrNone);
    d->features[0].rawValue = 5;
    const int sets = d->sets;
    EXPECT_EQ(SGPanelSetSettings(panel, c, ud, 0), kErrNone);
    EXPECT_EQ(d->sets, sets);
    EXPECT_EQ(d->Feature(FourCC("gain")).rawValue, 5);
    DisposeUserData(ud);
}

// A relative feature of one raw value: its fraction is written as 0 (the range divides by zero).
TEST_F(VideoFeaturePanelTest, ARangeOfOneValueWritesZero) {
    auto d = AddFeatures({MakeFeature(kImageGroup, FourCC("lock"), "Lock", 5, 5, 5, kManual, kManual)});
    SGChannel c = InstallOn(d);
    ASSERT_NE(c, nullptr);
    const Str255 typed = {1, '9'};
    vySetItemText(dialog, 3, const_cast<StringPtr>(typed), false);
    EXPECT_FALSE(Key(c, 0x09));
    EXPECT_EQ(d->Feature(FourCC("lock")).rawValue, 5);
    EXPECT_EQ(GetExtendedControlValue(Slider(0)), 5 << 16);
}

// Feature atoms are outside input: a 't&id' under 272 bytes or an 'fstg' under 24 is not a feature, and
// trimming takes it out with those of other groups.
TEST(VideoFeatureContainers, ShortAtomsAreNoFeatures) {
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
    struct Row {
        OSType group;
        int32_t idSize, settingsSize;
        bool kept;
    } const rows[] = {{kImageGroup, 272, 24, true}, {kImageGroup, 271, 24, false}, {kImageGroup, 272, 23, false},
                      {kColour, 272, 24, false},     {kImageGroup, 300, 30, true}};
    VYAtomID id = 0;
    for (const Row& r : rows) {
        std::vector<uint8_t> tid(static_cast<size_t>(r.idSize), 0), st(static_cast<size_t>(r.settingsSize), 0);
        StoreBE32(tid.data(), FourCC("gain") + static_cast<OSType>(id));
        StoreBE32(tid.data() + 4, r.group);
        if (r.idSize >= 268) StoreBE32(tid.data() + 264, FourCC("fstg"));
        VYAtom feat = 0;
        ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("feat"), ++id, 0, 0, nullptr, &feat), kErrNone);
        ASSERT_EQ(VYInsertChild(c, feat, FourCC("t&id"), 1, 0, r.idSize, tid.data(), nullptr), kErrNone);
        ASSERT_EQ(VYInsertChild(c, feat, FourCC("fstg"), 1, 0, r.settingsSize, st.data(), nullptr), kErrNone);
    }
    VideoImagePanelRecord g{};
    g.group = kImageGroup;
    TrimAtomContainer(&g, c);
    EXPECT_EQ(VYCountChildrenOfType(c, kParentAtomIsContainer, FourCC("feat")), 2);
    VYDisposeAtomContainer(c);
}

}  // namespace

