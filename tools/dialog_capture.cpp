/*
 * Runs a sequence grabber channel's settings dialog from a script, with no user present. The
 * arguments choose the channel type, and the matching virtual camera, sound input or microphone is
 * registered before the grabber is opened. While the dialog runs, a script supplies its events
 * and, with --png, an observer writes the window as a picture at each step. Script, observer and
 * manual ticks are global settings, so they are put in place just before the dialog and taken away
 * right after it. The channel's settings are then printed whatever the dialog's outcome, and the
 * exit status combines the dialog's result with any picture failures.
 */
#include "tools/dialog_capture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/capture/virtual_camera.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/sound_input.h"
#include "host/threads/time.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"

namespace {

// Shared between RunCaptureDialog and the observer, which gets it back as a bare pointer; it must
// therefore outlive the observer's registration.
struct Pictures {
    std::string dir;
    int failures = 0;
    std::string why;
    static void Step(DialogRef dialog, size_t step, void* self) {
        auto* p = static_cast<Pictures*>(self);
        CGrafPtr port = GetWindowPort(GetDialogWindow(dialog));
        if (!port) return;
        // The whole dialog is drawn at step 1 only; later steps save the port's pixels as they
        // stand then.
        if (step == 1) DrawDialog(dialog);
        PixMapHandle pm = GetPortPixMap(port);
        Rect r{};
        GetPortBounds(port, &r);
        char name[32];
        // Three digits keep the files in step order when sorted by name: step 7 becomes
        // /step_007.png.
        std::snprintf(name, sizeof name, "/step_%03zu.png", step);
        LockPixels(pm);
        // A picture that cannot be written is counted and the dialog goes on; the caller reports
        // the count at the end.
        if (VistrelWriteArgbPng(reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)), r.right - r.left,
                                r.bottom - r.top, GetPixRowBytes(pm), p->dir + name, &p->why) != kErrNone)
            ++p->failures;
    }
};

// Takes the four bytes from the highest down, with a dot for each unprintable one, so the result
// always has four characters: 0x76696465 gives "vide".
std::string Code(OSType t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(t >> shift & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

// Each item of a settings list as a line: its type and index, its size and its bytes (printable ones
// as text, the others as hex), nested lists indented below the item that holds them.
void PrintUserData(UserData ud, int depth) {
    // Type 0 starts the walk and also ends it. Items of one type are numbered from 1.
    for (OSType type = GetNextUserDataType(ud, 0); type; type = GetNextUserDataType(ud, type)) {
        const long count = CountUserDataType(ud, type);
        for (long i = 1; i <= count; ++i) {
            // GetUserData fills this empty handle. An item that cannot be read is skipped, and the
            // handle is disposed on that path too.
            Handle h = NewHandle(0);
            if (!h || GetUserData(ud, h, type, static_cast<SInt32>(i)) != kErrNone) {
                DisposeHandle(h);
                continue;
            }
            const auto* b = reinterpret_cast<const uint8_t*>(*h);
            const auto n = static_cast<size_t>(GetHandleSize(h));
            std::printf("%*s'%s' %ld: %zu bytes:", depth * 2, "", Code(type).c_str(), i, n);
            // At most 32 bytes are shown: an item of 40 bytes prints its size as 40, then 32 bytes
            // and " ...".
            for (size_t k = 0; k < n && k < 32; ++k) std::printf(" %02X", b[k]);
            std::printf("%s\n", n > 32 ? " ..." : "");
            // Nothing marks an item as a nested list, so any item of 8 bytes or more is tried as
            // one. It counts as a list only if it parses and holds at least one item of its first
            // type.
            UserData nested = nullptr;
            if (n >= 8 && NewUserDataFromHandle(h, &nested) == kErrNone && nested) {
                if (CountUserDataType(nested, GetNextUserDataType(nested, 0)) > 0) PrintUserData(nested, depth + 1);
                DisposeUserData(nested);
            }
            DisposeHandle(h);
        }
    }
}

}  // namespace

int RunCaptureDialog(ToolArgs& args, const ToolSyntax& syntax) {
    std::string kind;
    args.Choice("channel", {"vide", "soun", "audi", "text"}, "vide", &kind);
    long long width = 0, height = 0;
    args.Integer("width", 16, 4096, 320, &width);
    args.Integer("height", 16, 4096, 240, &height);
    // The option readers above record their errors in args, so one test covers all three.
    if (!args.Error().empty()) return ToolUsageError(syntax, args.Error());
    // Each has its own default, so a lone --width 640 would otherwise be paired with a height of
    // 240.
    if (args.Has("width") != args.Has("height")) return ToolUsageError(syntax, "--width and --height go together");
    for (const char* other : {"picture", "codec", "format", "movie", "load-settings", "save-settings", "preview"})
        if (args.Has(other)) return ToolUsageError(syntax, std::string("--") + other + " is not for capture");
    // Without --script the text stays empty and still goes through the parser.
    std::string scriptText;
    if (args.Has("script")) {
        ToolFileBytes bytes;
        std::string why;
        if (!bytes.Open(args.Value("script"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), why.c_str());
            return 1;
        }
        scriptText.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    VYDialogScript* script = nullptr;
    std::string error;
    if (VYParseDialogScript(scriptText, &script, &error) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
        return 1;
    }
    ComponentInstance grabber = nullptr;
    // Captures by reference, so it releases what script and grabber hold when it is called;
    // grabber is still null in the failures before it is opened.
    auto fail = [&](const std::string& what, VYStatus err) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", what.c_str(), StatusText(err).c_str());
        VYDisposeDialogScript(script);
        CloseComponent(grabber);
        return 1;
    };
    if (VYStatus err = VistrelInitialize()) return fail("the components cannot be loaded", err);
    // The virtual device the channel records from.
    if (kind == "vide") {
        std::string why;
        // With the default size this is "pattern:320x240@30,format=32".
        const std::string camera =
            "pattern:" + std::to_string(width) + "x" + std::to_string(height) + "@30,format=32";
        if (VYStatus err = VYAddVirtualCamera(camera, nullptr, &why)) return fail("virtual camera: " + why, err);
    } else if (kind == "soun") {
        if (VYStatus err = VYAddVirtualSoundInput("classic:tone:440@22050/1")) return fail("virtual sound input", err);
    } else if (kind == "audi") {
        VYAudioInputRef input;
        Float64 rate = 0;
        VYStatus err = VYMakeAudioInputFromText("tone:440@48000/2", &input, &rate);
        if (err == kErrNone && !VYAudioAddInputDevice("microphone:1", rate, input->Channels(), input)) err = kErrParam;
        if (err) return fail("virtual microphone", err);
    }
    if (VYStatus err = OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber))
        return fail("no sequence grabber", err);
    if (VYStatus err = StatusOf(SGInitialize(grabber))) return fail("the grabber cannot start", err);
    SGChannel channel = nullptr;
    OSType subType = 0;
    // Packs the four characters with the first in the highest byte: "vide" becomes 0x76696465.
    for (char c : kind) subType = subType << 8 | static_cast<uint8_t>(c);
    if (VYStatus err = StatusOf(SGNewChannel(grabber, subType, &channel)))
        return fail("no '" + kind + "' channel", err);
    if (args.Has("device")) {
        // A Pascal string: the length goes in byte 0 and the text follows, so a name is cut at 255
        // bytes.
        Str255 name{};
        const std::string device = args.Value("device");
        name[0] = static_cast<uint8_t>(std::min<size_t>(device.size(), 255));
        std::memcpy(name + 1, device.data(), name[0]);
        if (VYStatus err = StatusOf(SGSetChannelDevice(channel, name))) return fail("device \"" + device + "\"", err);
    }
    // The channel's bounds are set only when a size was asked for, though the camera pattern
    // always has one.
    if (args.Has("width")) {
        const Rect bounds{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
        SGSetChannelBounds(channel, &bounds);
    }
    Pictures pictures;
    pictures.dir = args.Value("png");
    // The result is not tested, since the directory may exist already; if it cannot be made, the
    // pictures fail and are counted.
    if (!pictures.dir.empty()) mkdir(pictures.dir.c_str(), 0777);
    VYSetManualTickCount(true, 0);
    VYSetDialogScript(script);
    if (!pictures.dir.empty()) VYSetDialogScriptObserver(&Pictures::Step, &pictures);
    const VYStatus err = StatusOf(SGSettingsDialog(grabber, channel, 0, nullptr, 0, nullptr, 0));
    // The observer points at the local pictures and the dialog uses script, so both are unhooked
    // before script is disposed.
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    VYDisposeDialogScript(script);
    // The fail lambda sees this variable, and null keeps it from disposing the script a second
    // time.
    script = nullptr;
    int status = 0;
    // Cancel is reported on standard output, as a result and not an error, but still gives status
    // 1.
    if (err == kErrUserCanceled) {
        std::printf("cancelled\n");
        status = 1;
    } else if (err == kErrParam) {
        // The dialog shows a channel's own item list beside its panels: a channel that gives none (the
        // audio channel has no settings pane of its own) cannot be set here.
        std::fprintf(stderr, "vistrel dialog: the settings dialog failed: the '%s' channel gives no item list of its own: %s\n",
                     kind.c_str(), StatusText(err).c_str());
        status = 1;
    } else if (err) {
        std::fprintf(stderr, "vistrel dialog: the settings dialog failed: %s\n", StatusText(err).c_str());
        status = 1;
    }
    // Read after a cancel or a failure as well; settings that cannot be read print nothing and
    // leave the status alone.
    UserData settings = nullptr;
    if (StatusOf(SGGetChannelSettings(grabber, channel, &settings, 0)) == kErrNone && settings) {
        std::printf("channel '%s' settings:\n", kind.c_str());
        PrintUserData(settings, 1);
        DisposeUserData(settings);
    }
    // Unwritten pictures turn even an accepted dialog into status 1.
    if (pictures.failures) {
        std::fprintf(stderr, "vistrel dialog: %s: %d pictures not written: %s\n", pictures.dir.c_str(),
                     pictures.failures, pictures.why.c_str());
        status = 1;
    }
    CloseComponent(grabber);
    return status;
}
