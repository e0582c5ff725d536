// vistrel record --list-devices [--virtual-camera TEXT ...]: every video input device with its inputs,
// modes, adjustments, features and paired sound input.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "host/capture/v4l2/v4l2_device.h"
#include "host/capture/video_input.h"
#include "host/capture/virtual_camera.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tools/commands.h"

namespace {

const ToolSyntax kSyntax{
    "record",
    {"--list-devices [--virtual-camera TEXT ...]"},
    "list the video input devices: inputs, modes, adjustments, features and sound input",
    {{"list-devices", nullptr, "list every video input device"},
     {"virtual-camera", "TEXT",
      "add a virtual camera for this run: pattern:WxH@RATE[,format=F,profile=P,inputs=N,flash=N], "
      "file:PATH,PIXFMT,WxH@RATE[,loop], dv:PATH or mjpeg:PATH@RATE",
      true}},
    "Each device is listed with its UID, name, model, the subtype and maker its digitizer answers "
    "as, its unique IDs and device flags; then its inputs (format code, standards, live mark), its "
    "modes (format, size and frames a second as a fraction), the adjustments it has with their "
    "values and defaults, its features (group, code, raw range and value) and the UID of its paired "
    "sound input."};

const char* kControlNames[kVYVideoControlKindCount] = {"hue",       "saturation", "brightness", "contrast",
                                                       "sharpness", "black",      "white"};

std::string Code(OSType code) {
    if (code < 0x100) return std::to_string(code);
    std::string text(1, '\'');
    text += FourCCString(code);
    text.push_back('\'');
    return text;
}

std::string Standards(uint32_t bits) {
    std::string s;
    for (auto [bit, name] : {std::pair{kVYVideoStandardNTSC, "NTSC"}, std::pair{kVYVideoStandardPAL, "PAL"},
                             std::pair{kVYVideoStandardSECAM, "SECAM"}})
        if (bits & bit) {
            if (!s.empty()) s.push_back(',');
            s.append(name);
        }
    return s.empty() ? "none" : s;
}

void PrintDevice(const VYVideoDevice& device) {
    const VYVideoDeviceInfo& info = device.Info();
    std::printf("%s \"%s\"\n", info.uid.c_str(), info.name.c_str());
    std::printf("  model: %s\n", info.model.c_str());
    std::printf("  digitizer: subtype %s maker %s type %d version %d output flags 0x%08X device flags %u\n",
                Code(info.profile.subtype).c_str(), Code(info.profile.manufacturer).c_str(), info.profile.digitizerType,
                info.profile.majorVersion, info.profile.outputFlags, info.profile.deviceFlags);
    std::printf("  unique IDs: device 0x%016" PRIX64 " input 0x%016" PRIX64 "\n", info.deviceID, info.inputID);
    for (size_t i = 0; i < info.inputs.size(); ++i) {
        const VYVideoInput& in = info.inputs[i];
        std::printf("  input %zu: \"%s\" format %d standards %s%s\n", i, in.name.c_str(), in.format,
                    Standards(in.standards).c_str(), in.live ? " live" : "");
    }
    for (const VYVideoMode& m : info.modes)
        std::printf("  mode: %s %dx%d at %u/%u frames a second\n", Code(m.format).c_str(), m.width, m.height,
                    m.interval.denominator, m.interval.numerator);
    for (int i = 0; i < kVYVideoControlKindCount; ++i) {
        uint16_t value = 0;
        if (!info.controls[i].present || device.GetControl(static_cast<VYVideoControlKind>(i), &value)) continue;
        std::printf("  control: %s 0x%04X default 0x%04X\n", kControlNames[i], value, info.controls[i].defaultValue);
    }
    for (const VYVideoFeature& f : info.features)
        std::printf("  feature: %s %s \"%s\" raw %d-%d value %d capabilities 0x%X\n", Code(f.group).c_str(),
                    Code(f.type).c_str(), f.name.c_str(), f.rawMinimum, f.rawMaximum, f.rawValue, f.capabilities);
    if (!info.timecode.empty()) std::printf("  time code: %s\n", info.timecode.c_str());
    std::printf("  sound input: %s\n", info.soundInput.empty() ? "none" : info.soundInput.c_str());
}

int runRecord(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands");
    if (!args.Has("list-devices")) return ToolUsageError(kSyntax, "give --list-devices");
    for (const std::string& text : args.Values("virtual-camera")) {
        std::string why;
        if (VYStatus err = VYAddVirtualCamera(text, nullptr, &why)) {
            std::fprintf(stderr, "vistrel record: virtual camera %s: %s: %d (%s)\n", text.c_str(), why.c_str(), err,
                         StatusName(err));
            return 1;
        }
    }
    // The system's cameras as the probe finds them now, after the virtual ones.
    for (const auto& d : VYV4L2Probe(VYV4L2SystemOps(), VYV4L2DevicePaths())) VYAddVideoDevice(d);
    auto devices = VYListVideoDevices();
    for (const auto& d : devices) PrintDevice(*d);
    std::printf("%zu video device%s\n", devices.size(), devices.size() == 1 ? "" : "s");
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runRecord});
}  // namespace
