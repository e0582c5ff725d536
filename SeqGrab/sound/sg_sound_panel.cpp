// The sound channel's own pane of the settings dialog: when sound is heard, the volume, a live level
// meter and the input gain; while the dialog runs the channel previews, the meter follows the device on
// every idle and update, and the grabber's settings summary is kept current.
#include <algorithm>
#include <cstring>

#include "SeqGrab/common/sg_numbers.h"
#include "SeqGrab/common/sg_panel_resources.h"
#include "SeqGrab/sound/sg_sound_internal.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

namespace {

constexpr SInt16 kPaneID = -19197;
constexpr SInt16 kHearMenuID = -19189;

// Items after the offset.
constexpr int16_t kItemHear = 3;
constexpr int16_t kItemVolume = 4;
constexpr int16_t kItemMeter = 6;
constexpr int16_t kItemGain = 8;

constexpr int16_t kGainLowest = 50, kGainHighest = 150;
constexpr SInt16 kInactive = 255;

constexpr auto kPaneItems = [] {
    DialogResourceBytes<256> b;
    b.I16(8);
    b.Item(kDialogItemStaticText, 0, 0, 16, 60, 0, 0, 0, 0, "Speaker:");
    b.Item(kDialogItemStaticText, 28, 0, 44, 60, 0, 0, 0, 0, "Volume:");
    b.Item(kDialogItemPopUp, 0, 64, 20, 220, 1, 1, 3, kHearMenuID, "");
    b.Item(kDialogItemSlider, 28, 64, 44, 220, 256, 0, 256, 0, "");
    b.Item(kDialogItemStaticText, 56, 0, 72, 60, 0, 0, 0, 0, "Level:");
    b.Item(kDialogItemUser, 56, 64, 76, 220, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 86, 0, 102, 60, 0, 0, 0, 0, "Gain:");
    b.Item(kDialogItemSlider, 86, 64, 102, 220, 100, kGainLowest, kGainHighest, 0, "");
    return b;
}();
constexpr auto kHearMenu = MenuBytes(kHearMenuID, {"Never", "Always", "While previewing"});

// The summary's strings in the host's list.
constexpr SInt16 kStrRate = 9, kStrSize = 13, kStrMono = 14, kStrStereo = 15, kStrUncompressed = 19,
                 kStrConverted = 20, kStrInput = 21, kStrOutput = 22;

VYControlHandle Control(DialogRef dialog, int16_t itemOffset, int16_t item) {
    return SGPanelControl(dialog, itemOffset, item);
}

bool HasPreviewOrPlay(int32_t usage) { return (usage & (kSGUsagePreview | kSGUsagePlayDuringRecord)) != 0; }

void EnableVolume(VYControlHandle volume, int32_t usage) {
    if (volume) HiliteControl(volume, HasPreviewOrPlay(usage) ? 0 : kInactive);
}

void UpdateGainControl(VYControlHandle control, SInt32 device) {
    if (!control) return;
    UInt32 gain = 0;
    if (device && SPBGetDeviceInfo(device, kVYSIInputGain, &gain) == kErrNone) {
        HiliteControl(control, 0);
        const auto percent = static_cast<SInt16>(static_cast<int64_t>(gain) * 100 >> 16);
        if (GetControlValue(control) != percent) SetControlValue(control, percent);
    } else {
        HiliteControl(control, kInactive);
    }
}

SoundChannelRecord* RecordOf(VYControlHandle control) {
    return reinterpret_cast<SoundChannelRecord*>(GetControlReference(control));
}

void GainSliderAction(VYControlHandle control, SInt16) {
    SoundChannelRecord* r = RecordOf(control);
    if (!r) return;
    auto gain = static_cast<UInt32>((static_cast<int64_t>(GetControlValue(control)) * 65536 + 32768) / 100);
    if (r->device) SPBSetDeviceInfo(r->device, kVYSIInputGain, &gain);
    SGSoundUpdateLevel(r, r->panelDialog, r->panelItemOffset, false);
}

void VolumeSliderAction(VYControlHandle control, SInt16) {
    SoundChannelRecord* r = RecordOf(control);
    if (!r) return;
    SGSetChannelVolume(r->self, GetControlValue(control));
    SGSoundUpdateLevel(r, r->panelDialog, r->panelItemOffset, false);
}

// The hear menu's item from the usage's preview (2) and play-during-record (4) values. Sound only
// during the record has no item of its own: it shows "Always", the item that keeps the volume on.
SInt16 HearItem(int32_t usage) {
    const bool preview = usage & kSGUsagePreview, during = usage & kSGUsagePlayDuringRecord;
    if (preview && !during) return 3;
    if (during) return 2;
    return 1;
}

int32_t UsageOfHearItem(int32_t usage, SInt16 item) {
    int32_t bits = -1;
    if (item == 1) bits = 0;
    if (item == 2) bits = kSGUsagePreview | kSGUsagePlayDuringRecord;
    if (item == 3) bits = kSGUsagePreview;
    if (bits < 0) return usage;
    return (usage & ~(kSGUsagePreview | kSGUsagePlayDuringRecord)) | bits;
}

// Item 1 of `type` as bytes; its status (kErrUserDataItemNotFound when missing).
VYStatus ReadItem(UserData ud, OSType type, std::vector<uint8_t>* out) {
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    VYStatus err = GetUserData(ud, h, type, 1);
    if (!err) out->assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return err;
}

// The pane installed now (one dialog at a time): a redraw of the whole dialog draws the meter again as
// it was last read.
SoundChannelRecord* gInstalledPane = nullptr;
void MeterUserItem(DialogRef dialog, SInt16 item) {
    SoundChannelRecord* r = gInstalledPane;
    if (!r || r->panelDialog != dialog || r->meterChannels < 1) return;
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
    SGSoundDrawMeter(box, r->meterChannels, r->meterLit, true);
    SetPort(saved);
}

bool LinearType(OSType type) {
    return type == 0 || type == FourCC("raw ") || type == FourCC("twos") || type == FourCC("sowt") ||
           type == FourCC("NONE");
}

}  // namespace

const ComponentResourceSpec kSGSoundPanelResources[3] = {
    {FourCC("DITL"), kPaneID, kPaneItems.bytes.data(), kPaneItems.size},
    {FourCC("dito"), kPaneID, kPaneItems.bytes.data(), kPaneItems.size},
    {FourCC("MENU"), kHearMenuID, kHearMenu.bytes.data(), kHearMenu.size},
};

void SGSoundPanelClosed(SoundChannelRecord* r) {
    if (gInstalledPane == r) gInstalledPane = nullptr;
}

// ---- the meter ----

int SGSoundMeterLit(int16_t level, UInt32* peakTime, UInt32 now) {
    int lit = std::clamp<int>(level, 0, 255) * 11 / 255;
    if (lit >= 9) {
        if (*peakTime == 0) {
            *peakTime = now ? now : 1;  // 0 means below the red zone
        } else {
            const UInt32 held = now - *peakTime;
            if (held > 3) ++lit;
            if (held > 9) ++lit;
        }
    } else {
        *peakTime = 0;
    }
    return lit;
}

void SGSoundDrawMeter(const Rect& box, int rows, const int lit[2], bool full) {
    static constexpr RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF}, kGreen{0, 0xFFFF, 0},
        kRed{0xFFFF, 0, 0};
    const int slot = (box.right - box.left) / kSGSoundMeterSegments;
    const int height = box.bottom - box.top - 4;
    if (slot < 3 || height < 2 || rows < 1) return;
    const int centre = (box.top + box.bottom) / 2;
    for (int row = 0; row < std::min(rows, 2); ++row) {
        Rect band{};
        if (rows == 1) {
            band.top = static_cast<SInt16>(box.top + 2);
            band.bottom = static_cast<SInt16>(band.top + height);
        } else {
            const int half = height / 2;
            band.top = static_cast<SInt16>(row == 0 ? centre - 1 - half : centre + 1);
            band.bottom = static_cast<SInt16>(band.top + half);
        }
        for (int k = 0; k < kSGSoundMeterSegments; ++k) {
            Rect seg = band;
            seg.left = static_cast<SInt16>(box.left + k * slot);
            seg.right = static_cast<SInt16>(seg.left + slot - 2);
            if (full) {
                RGBForeColor(&kBlack);
                FrameRect(&seg);
            }
            const Rect inside{static_cast<SInt16>(seg.top + 1), static_cast<SInt16>(seg.left + 1),
                              static_cast<SInt16>(seg.bottom - 1), static_cast<SInt16>(seg.right - 1)};
            RGBForeColor(k < lit[row] ? (k < 9 ? &kGreen : &kRed) : &kWhite);
            PaintRect(&inside);
        }
    }
    RGBForeColor(&kBlack);
}

void SGSoundUpdateLevel(SoundChannelRecord* r, DialogRef dialog, int16_t itemOffset, bool full) {
    if (!r || !dialog || !r->device) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
    Rect box{};
    VYGetDialogItem(dialog, static_cast<SInt16>(itemOffset + kItemMeter), nullptr, &box, nullptr);
    if (!r->levelMeterOn) {
        SInt16 on = 1;
        SPBSetDeviceInfo(r->device, kVYSILevelMeter, &on);
        r->levelMeterOn = 1;
    }
    SInt16 channels = 0;
    if (SPBGetDeviceInfo(r->device, kVYSINumberChannels, &channels) == kErrNone && channels < 6) {
        SInt16 levels[2] = {0, 0};
        int rows = 0;
        if (SPBGetDeviceInfo(r->device, kVYSIStereoLevelMeter, levels) == kErrNone) {
            rows = channels >= 2 ? 2 : 1;
        } else {
            SInt16 meter[2] = {0, 0};  // state, level
            if (SPBGetDeviceInfo(r->device, kVYSILevelMeter, meter) == kErrNone) {
                rows = 1;
                levels[0] = meter[1];
            }
        }
        if (rows > 0) {
            if (rows != r->meterChannels) {
                EraseRect(&box);
                full = true;
                r->meterChannels = static_cast<int16_t>(rows);
            }
            const UInt32 now = TickCount();
            int lit[2] = {0, 0};
            for (int c = 0; c < rows; ++c) lit[c] = SGSoundMeterLit(levels[c], &r->peakTimes[c], now);
            SGSoundDrawMeter(box, rows, lit, full);
            r->meterLit[0] = lit[0];
            r->meterLit[1] = lit[1];
        }
    }
    SetPort(saved);
}

// ---- the summary ----

VYStatus SGSSubstituteAndAppend(ConstStringPtr pattern, ConstStringPtr substitute, Handle text, bool cr) {
    if (!pattern || !text) return kErrParam;
    std::string s(reinterpret_cast<const char*>(pattern + 1), pattern[0]);
    if (substitute) {
        const size_t at = s.find("^0");
        if (at != std::string::npos) s.replace(at, 2, SGPascalText(substitute));
    }
    s += cr ? '\r' : ' ';
    return PtrAndHand(s.data(), text, static_cast<Size>(s.size()));
}

VYStatus SGSGetSettingsAsText(SoundChannelRecord* r, Handle* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    Handle text = NewHandle(0);
    if (!text) return kErrMemFull;
    // The host's shared file holds the words.
    const SInt16 current = CurResFile();
    const SInt16 shared = VYStartUsingSharedResourceFile();
    auto string = [&](SInt16 index) {
        Str255 s{};
        SGPanelIndString(r->own, kVYCaptureSummaryStringsID, index, s);
        return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
    };
    VYStatus err = kErrNone;
    auto entry = [&](const std::string& pattern, const std::string* substitute, bool cr) {
        if (err) return;
        Str255 p{}, v{};
        SGSetPascal(p, pattern);
        if (substitute) SGSetPascal(v, *substitute);
        err = SGSSubstituteAndAppend(p, substitute ? v : nullptr, text, cr);
    };
    auto rate = [](UInt32 fixed) {
        Str255 s{};
        SGSampleRateToString(fixed, s);
        return SGPascalText(s);
    };
    auto size = [](int16_t bits) { return std::string(bits == 8 ? "8" : "16"); };
    auto compressor = [&](OSType type) {
        std::string name = SGPanelComponentName(FourCC("scom"), type);
        if (name.empty()) name = SGPanelComponentName(FourCC("sdec"), type);
        return name.empty() ? string(kStrUncompressed) : name;
    };
    const std::string inRate = rate(r->inputRate), inSize = size(r->inputSize);
    entry(string(kStrInput), nullptr, false);
    entry(string(kStrRate), &inRate, false);
    entry(string(kStrSize), &inSize, false);
    entry(string(r->inputChannels == 2 ? kStrStereo : kStrMono), nullptr, false);
    entry(LinearType(r->inputType) ? string(kStrUncompressed) : compressor(r->inputType), nullptr, true);
    const std::string outRate = rate(r->outputRate), outSize = size(r->outputSize);
    entry(string(kStrOutput), nullptr, false);
    entry(string(kStrRate), &outRate, false);
    entry(string(kStrSize), &outSize, false);
    entry(string(r->outputChannels == 2 ? kStrStereo : kStrMono), nullptr, false);
    entry(compressor(r->outputType), nullptr, true);
    if (r->softwareCompression || r->formatConversion) entry(string(kStrConverted), &outSize, false);
    VYStopUsingSharedResourceFile(shared);
    UseResFile(current);
    if (err) {
        DisposeHandle(text);
        return err;
    }
    *out = text;
    return kErrNone;
}

// ---- the pane's selectors ----

VYStatus SoundPanelGetDitl(SoundChannelRecord* r, Handle* ditl) {
    if (!ditl) return kErrParam;
    return SGPanelDetachedResource(r->own, kSGItemListType, kPaneID, ditl);
}

VYStatus SoundPanelInstall(SoundChannelRecord* r, SGChannel, DialogRef dialog, int16_t itemOffset) {
    r->meterChannels = -1;
    r->peakTimes[0] = r->peakTimes[1] = 0;
    r->panelItemOffset = itemOffset;
    r->panelDialog = dialog;
    r->savedLevelMeter = r->levelMeterOn;
    int32_t usage = 0;
    SGGetChannelUsage(r->self, &usage);
    if (VYControlHandle hear = Control(dialog, itemOffset, kItemHear)) {
        if (!GetControlPopupMenuHandle(hear)) {
            if (VYMenuHandle menu = SGPanelGetMenu(r->own, kHearMenuID)) {
                InsertMenu(menu, -1);
                SetControlPopupMenuHandle(hear, menu);
                SetControlPopupMenuID(hear, kHearMenuID);
                SetControlMaximum(hear, CountMenuItems(menu));
            }
        }
        SetControlValue(hear, HearItem(usage));
    }
    if (VYControlHandle volume = Control(dialog, itemOffset, kItemVolume)) {
        int16_t v = 0;
        SGGetChannelVolume(r->self, &v);
        SetControlValue(volume, v);
        SetControlAction(volume, VolumeSliderAction);
        SetControlReference(volume, reinterpret_cast<RefConType>(r));
        EnableVolume(volume, usage);
    }
    if (VYControlHandle gain = Control(dialog, itemOffset, kItemGain)) {
        SetControlMinimum(gain, kGainLowest);
        SetControlMaximum(gain, kGainHighest);
        if (VYSliderExtendedRecord* x = VYGetSliderExtendedRecord(gain)) {
            x->minimum = kGainLowest;
            x->maximum = kGainHighest;
        }
        SetControlValue(gain, 100);
        SetControlAction(gain, GainSliderAction);
        SetControlReference(gain, reinterpret_cast<RefConType>(r));
        UpdateGainControl(gain, r->device);
    }
    gInstalledPane = r;
    VYSetDialogItemUserProc(dialog, static_cast<SInt16>(itemOffset + kItemMeter), MeterUserItem);
    if (StatusOf(SGPrepare(r->self, true, false)) == kErrNone) SGStartPreview(r->self);
    return kErrNone;
}

VYStatus SoundPanelEvent(SoundChannelRecord* r, SGChannel, DialogRef dialog, int16_t itemOffset, EventRecord* event,
                         int16_t*, Boolean* handled) {
    if (handled) *handled = false;
    if (!event) return kErrNone;
    VYStatus result = kErrNone;
    if (event->what == kNullEvent)
        result = StatusOf(SGIdle(r->self));
    else if (event->what != kUpdateEvt)
        return kErrNone;
    const bool update = event->what == kUpdateEvt;
    SGSoundUpdateLevel(r, dialog, itemOffset, update);
    UpdateGainControl(Control(dialog, itemOffset, kItemGain), r->device);
    bool changed = false;
    if (r->lastSettingsText) {
        Handle now = nullptr;
        if (SGSGetSettingsAsText(r, &now) == kErrNone && now) {
            const Size n = GetHandleSize(now);
            if (n != GetHandleSize(r->lastSettingsText) ||
                std::memcmp(*now, *r->lastSettingsText, static_cast<size_t>(n)) != 0) {
                DisposeHandle(r->lastSettingsText);
                r->lastSettingsText = now;
                changed = true;
            } else {
                DisposeHandle(now);
            }
        }
    } else {
        changed = true;
    }
    if (update || changed) {
        if (!r->lastSettingsText) SGSGetSettingsAsText(r, &r->lastSettingsText);
        if (r->lastSettingsText) SGSetSettingsSummary(r->grabber, r->lastSettingsText);
    }
    return result;
}

VYStatus SoundPanelItem(SoundChannelRecord* r, SGChannel, DialogRef dialog, int16_t itemOffset, int16_t item) {
    const int16_t relative = static_cast<int16_t>(item - itemOffset);
    if (relative == kItemHear) {
        int32_t usage = 0;
        SGGetChannelUsage(r->self, &usage);
        usage = UsageOfHearItem(usage, GetControlValue(Control(dialog, itemOffset, kItemHear)));
        SGSetChannelUsage(r->self, usage);
        EnableVolume(Control(dialog, itemOffset, kItemVolume), usage);
    } else if (relative == kItemVolume) {
        SGSetChannelVolume(r->self, GetControlValue(Control(dialog, itemOffset, kItemVolume)));
    }
    return kErrNone;
}

VYStatus SoundPanelRemove(SoundChannelRecord* r, SGChannel, DialogRef dialog, int16_t itemOffset) {
    SGStop(r->self);
    SGRelease(r->self);
    if (r->device) {
        SInt16 state = r->savedLevelMeter;
        SPBSetDeviceInfo(r->device, kVYSILevelMeter, &state);
    }
    r->levelMeterOn = r->savedLevelMeter;
    DisposeHandle(r->lastSettingsText);
    r->lastSettingsText = nullptr;
    // The hear menu leaves with the pane.
    SGPanelDropPopupMenu(Control(dialog, itemOffset, kItemHear));
    for (int16_t item : {kItemVolume, kItemGain})
        if (VYControlHandle c = Control(dialog, itemOffset, item)) {
            SetControlAction(c, nullptr);
            SetControlReference(c, 0);
        }
    VYSetDialogItemUserProc(dialog, static_cast<SInt16>(itemOffset + kItemMeter), nullptr);
    if (gInstalledPane == r) gInstalledPane = nullptr;
    r->panelDialog = nullptr;
    return kErrNone;
}

VYStatus SoundPanelGetSettings(SoundChannelRecord* r, SGChannel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    UserData ud = nullptr;
    VYStatus err = NewUserData(&ud);
    if (err) return err;
    Str255 device{};
    err = StatusOf(SGGetChannelDeviceAndInputNames(r->own, device, nullptr, nullptr));
    uint8_t name[64]{};
    if (!err) {
        name[0] = std::min<uint8_t>(device[0], 63);
        std::memcpy(name + 1, device + 1, name[0]);
        err = SetUserDataItem(ud, name, sizeof name, FourCC("name"), 1);
    }
    if (!err) {
        int16_t volume = 0;
        err = StatusOf(SGGetChannelVolume(r->self, &volume));
        uint8_t b[2];
        StoreBE16(b, static_cast<uint16_t>(volume));
        if (!err) err = SetUserDataItem(ud, b, 2, FourCC("volu"), 1);
    }
    UInt32 gain = 0;
    if (!err && r->device && SPBGetDeviceInfo(r->device, kVYSIInputGain, &gain) == kErrNone) {
        uint8_t b[4];
        StoreBE32(b, gain);
        err = SetUserDataItem(ud, b, 4, FourCC("gain"), 1);
    }
    if (err) {
        DisposeUserData(ud);
        return err;
    }
    *settings = ud;
    return kErrNone;
}

VYStatus SoundPanelSetSettings(SoundChannelRecord* r, SGChannel channel, UserData settings, int32_t flags) {
    if (flags == 1) return kErrNone;
    if (!settings) return kErrParam;
    std::vector<uint8_t> b;
    if (VYStatus err = ReadItem(settings, FourCC("name"), &b)) return err;
    // Saved settings are outside input: a name that does not fit its item is refused.
    if (b.size() != 64 || b[0] > 63) return kErrParam;
    if (VYStatus err = StatusOf(SGSetSoundInputDriver(channel ? channel : r->self, b.data()))) return err;
    if (ReadItem(settings, FourCC("volu"), &b) == kErrNone && b.size() == 2)
        SGSetChannelVolume(r->self, static_cast<int16_t>(LoadBE16(b.data())));
    if (ReadItem(settings, FourCC("gain"), &b) == kErrNone && b.size() == 4 && r->device) {
        UInt32 gain = LoadBE32(b.data());
        SPBSetDeviceInfo(r->device, kVYSIInputGain, &gain);
    }
    return kErrNone;
}
