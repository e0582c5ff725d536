// vistrel dialog export|export-size [--format SUBTYPE] [--movie FILE] [--script F] [--png DIR] [--load-settings FILE]
// [--save-settings FILE]: a movie exporter's settings dialog over the movie (export), or the standard movie
// exporter's size settings dialog, its item 5, alone (export-size: the script answers the size dialog, and the
// settings dialog around it is confirmed), headless; the settings written back are printed as the exporter's
// settings dictionary (an XML property list) and saved as its settings container with --save-settings.
//
// vistrel dialog graphics --format SUBTYPE [--script F] [--png DIR] [--load-settings FILE] [--save-settings FILE]:
// a graphics exporter's settings dialog (PNGf, JPEG, TIFF, BMPf, 8BPS, TPIC, jp2 , PICT, vyif), answered by the
// script; the exporter's settings text printed after it, its settings container saved with --save-settings.
//
// vistrel dialog export-save [--movie FILE] [--script F]: the movie export session's save dialog (the
// put-file dialog with its format and settings pop-ups, host/dialogs/nav_put_file.h) over the movie,
// answered by the script; the chosen exporter (type, subtype, manufacturer and name, or the movie
// mode), the name and the folder printed. Exit 0 after Save, 1 after Cancel or any failure.
//
// vistrel dialog capture [--channel vide|soun|audi|text] [--device NAME] [--script F] [--png DIR] [--width W
// --height H]: a sequence grabber with one channel on the virtual devices and its settings dialog, answered by
// the script (tools/dialog_capture.h); the channel's settings printed after it.
//
// vistrel dialog image|sequence|video|size|panel|sound [--script F] [--picture F.pict] [--png DIR] [--codec C] [--depth D]
// [--quality Q] [--temporal-quality T] [--key-frames N] [--frame-rate R] [--data-rate BYTES]
// [--load-settings FILE] [--save-settings FILE]: the standard image compression component's settings dialog
// (image or sequence settings), the standard video compression component's (video, with the picture file
// as its preview's test image), its size dialog (size: the record printed after OK, the picture file its
// source), the image component as a capture settings panel bound to a video channel of the tool's own
// (panel: tools/dialog_panel.h; the calls the channel receives are printed), or the standard sound
// compression component's (sound), or the standard audio compression component's (audio, with --preview
// MOVIE the movie its preview plays an excerpt of: the preview's timer is fired as the script's ticks
// advance the clock, and each step where Play turns to Stop or back is printed), run without a
// screen, answered by a
// script of what a person does (host/dialogs/dialog_script.h); without one the dialog is cancelled. The settings start from the options (as
// encode --standard takes them) or a settings container file; after the dialog the settings are printed
// as the component's text (and saved with --save-settings). With --png each step's look of the dialog is
// written as DIR/step_NNN.png. Exit 0 after OK, 1 after Cancel or any failure.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/components/component_properties.h"
#include "host/interfaces/exportsession_glue.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "tools/commands.h"
#include "tools/dialog_capture.h"
#include "tools/dialog_effect.h"
#include "tools/dialog_instrument.h"
#include "tools/dialog_panel.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {

// One table serves every dialog kind, so the argument parser accepts an option such as --codec
// whatever the operand is. The handlers therefore refuse by hand the options that do not fit their
// dialog, and a new option needs a look at those lists as well. The handlers in the other tool
// headers are passed this same table for their usage errors.
const ToolSyntax kSyntax{
    "dialog",
    {"export|export-size [--format SUBTYPE] [--movie FILE] [--script F] [--png DIR] [--load-settings FILE] "
     "[--save-settings FILE]",
     "export-save [--movie FILE] [--script F]",
     "graphics --format SUBTYPE [--script F] [--png DIR] [--load-settings FILE] [--save-settings FILE]",
     "medialink [--movie FILE] [--script F] [--png DIR] [--load-settings FILE] [--save-settings FILE]",
     "image|sequence|video|size|panel|sound|audio [--script F] [--picture F.pict] [--png DIR] [--codec C] [--depth D] [--quality Q] [--temporal-quality T] "
     "[--key-frames N] [--frame-rate R] [--data-rate BYTES] [--load-settings FILE] [--save-settings FILE]",
     "audio [--script F] [--preview MOVIE] [--png DIR] [--load-settings FILE] [--save-settings FILE]",
     "instrument [--gm N | --tone FILE | --edit FILE --out FILE] [--flags N] [--script F] [--png DIR]",
     "effect SUBTYPE [--embed] [--options N] [--option-key] [--png DIR] [--script F] [--parameters IN] "
     "[--save-parameters OUT] [--save-xml OUT] [--preview N=F.pict]...",
     "capture [--channel vide|soun|audi|text] [--device NAME] [--script F] [--png DIR] [--width W --height H]"},
    "run the standard compression dialog without a screen, answered by a script, and print the settings",
    {
        {"script", "F",
         "the steps of the person at the dialog, one a line: key C [cmd shift option control] [code N], "
         "autokey, type TEXT, down X Y | down item N, drag, up, popup ITEM CHOICE, ticks N, hold MODS, update, "
         "activate, drop item N text TEXT | drop item N file PATH [TYPE], choose PATH [TYPE] (a file chooser's "
         "answer), ok, cancel (without a script the "
         "dialog is cancelled)"},
        {"picture", "F.pict", "a picture file (its 512-byte header first) as the preview's test image"},
        {"png", "DIR", "write the dialog as DIR/step_NNN.png after each step (DIR is made when missing)"},
        {"codec", "C", "the compressor the dialog starts from: its four-character type (jpeg, raw, rpza, ...)"},
        {"depth", "D", "the depth it starts from, 0-40 (0: the compressor's best)"},
        {"quality", "Q", "the spatial quality it starts from, 0-1024 (512 by default)"},
        {"temporal-quality", "T", "the temporal quality it starts from, 0-1024"},
        {"key-frames", "N", "a key frame at least every N frames"},
        {"frame-rate", "R", "the frame rate it starts from, frames a second"},
        {"data-rate", "BYTES", "the data rate it starts from, bytes a second"},
        {"load-settings", "FILE", "the settings from a settings container file first"},
        {"format", "SUBTYPE", "export: the movie exporter's subtype, four characters (MooV by default); graphics: the "
                              "graphics exporter's (PNGf, JPEG, TIFF, BMPf, 8BPS, TPIC, jp2, PICT, vyif)"},
        {"movie", "FILE", "export, export-save, medialink: the movie the dialog is shown for (none by default; export-save then "
                          "shows an empty movie named untitled.mov)"},
        {"save-settings", "FILE", "the settings after the dialog, as a settings container file"},
        {"preview", "MOVIE", "audio: the movie the dialog's preview plays (Play is item 3, bypass item 4); effect: "
                             "N=F.pict, a picture file as source N's picture in the dialog's preview (repeatable; "
                             "with it or --png the own window's preview is shown)",
         true},
        {"embed", nullptr, "effect: build the parameters into a dialog of the tool's own (its item 2) instead of a "
                           "window of their own"},
        {"options", "N", "effect: the dialog options (1: one value, no start and end; 2: show optional start and end)"},
        {"option-key", nullptr, "effect: hold the Option key while the dialog is made"},
        {"parameters", "IN", "effect: the parameter set the dialog starts from (a flattened atom container file)"},
        {"save-parameters", "OUT", "effect: the parameter set written on OK, as a flattened atom container file"},
        {"save-xml", "OUT", "effect: the parameter set written on OK, as effect XML (vistrel effect --xml reads it)"},
        {"gm", "N", "instrument: the general-MIDI number of the tone the picker starts from (1 by default)"},
        {"tone", "FILE", "instrument: the tone description (76 bytes) the picker starts from"},
        {"edit", "FILE", "instrument: an atomic instrument container file to pick for (NAPickEditInstrument)"},
        {"out", "FILE", "instrument: where --edit writes the changed container after OK"},
        {"flags", "N", "instrument: the picker's flags (1: only the given kind, 2: only the current device)"},
        {"channel", "KIND", "capture: the grabber's one channel: vide (a virtual camera, the default), soun (a virtual "
                            "sound input), audi (a virtual microphone) or text (the virtual caption decoder)"},
        {"device", "NAME", "capture: the channel's device, by name"},
        {"width", "W", "capture: the channel's bounds (with --height; 320 x 240 by default)"},
        {"height", "H", "capture: the channel's bounds (with --width)"},
    },
    "Exit status 0 after OK, 1 after Cancel or any failure. The settings text is printed either way. panel: the "
    "tool's video channel starts from the codec and number options ('rpza' by default), every call it receives is "
    "printed, and the panel's item n is the dialog's item n + 2 (1 and 2 are the dialog's own OK and Cancel)."};

// Per-run state of the --png option, handed to the script observer as a raw pointer. It has to
// outlive the dialog call, and each handler takes the observer off again before the object goes
// out of scope. A picture that cannot be written is counted and does not stop the script; the
// handler turns a count above zero into exit status 1 at the end.
struct Pictures {
    std::string dir;
    int failures = 0;
    std::string why;
    // Static because the observer is a plain function pointer; the object comes back through self.
    // A dialog without a port is skipped without counting as a failure.
    static void Step(DialogRef dialog, size_t step, void* self) {
        auto* p = static_cast<Pictures*>(self);
        CGrafPtr port = GetWindowPort(GetDialogWindow(dialog));
        if (!port) return;
        // The dialog is redrawn before its pixels are read, so the picture shows the state after
        // this step and not what was last painted.
        DrawDialog(dialog);
        PixMapHandle pm = GetPortPixMap(port);
        Rect r{};
        GetPortBounds(port, &r);
        // The longest name fits: 6 characters of "/step_", up to 20 digits of a 64-bit step, 4 of
        // ".png" and the terminator make 31. Step 7 gives /step_007.png and step 1234 gives
        // /step_1234.png, as the padding is a minimum width.
        char name[32];
        std::snprintf(name, sizeof name, "/step_%03zu.png", step);
        LockPixels(pm);
        // Width and height come from the port's bounds, while the distance between rows is passed
        // separately, because a row in memory may be longer than its visible pixels.
        if (VistrelWriteArgbPng(reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)), r.right - r.left,
                                r.bottom - r.top, GetPixRowBytes(pm), p->dir + name, &p->why) != kErrNone)
            ++p->failures;
    }
};

// Loads a settings file into an open component. On failure the reason is left in why for the
// caller to print, and the component stays open, since closing it is the caller's part.
bool ReadSettings(ComponentInstance ci, const std::string& path, std::string* why) {
    ToolFileBytes bytes;
    if (!bytes.Open(path, why)) return false;
    Handle container = NewHandle(static_cast<Size>(bytes.size()));
    if (!container) {
        *why = "out of memory";
        return false;
    }
    // An empty file has nothing to copy, so memcpy is not given a pointer that may be null. The
    // empty handle still goes to the component, which decides whether it is a container.
    if (bytes.size()) std::memcpy(*container, bytes.data(), bytes.size());
    const VYStatus err = SCSetSettingsFromAtomContainer(ci, container);
    // The container belongs to this function and is disposed whether or not the component took the
    // settings; err is kept first so that the message can still be built from it.
    DisposeHandle(container);
    if (err != kErrNone) *why = "not a settings container: " + StatusText(err);
    return err == kErrNone;
}

// A picture file (a 512-byte header, then the picture) as the component's test image; the picture stays
// the caller's until the component is closed.
bool ReadPicture(ComponentInstance ci, const std::string& path, Handle* picture, std::string* why) {
    // The header is only skipped, and its content is not looked at. The size check below must come
    // before any subtraction of it, since bytes.size() - kHeader is unsigned and would wrap for a
    // shorter file.
    constexpr size_t kHeader = 512;
    ToolFileBytes bytes;
    if (!bytes.Open(path, why)) return false;
    // A file of 521 bytes is refused and one of 522 is accepted, which leaves at least ten bytes
    // of picture after the header.
    if (bytes.size() < kHeader + 10) {
        *why = "too short for a picture file";
        return false;
    }
    *picture = NewHandle(static_cast<Size>(bytes.size() - kHeader));
    if (!*picture) {
        *why = "out of memory";
        return false;
    }
    // picture is a pointer to a handle, so *picture is the handle and **picture the first byte of
    // its block.
    std::memcpy(**picture, bytes.data() + kHeader, bytes.size() - kHeader);
    // The component is given the handle itself. It is not disposed here even when the call fails:
    // the caller finds it in *picture and releases it after closing the component.
    const VYStatus err = SCSetTestImagePictHandle(ci, reinterpret_cast<PicHandle>(*picture), nullptr, 0);
    if (err != kErrNone) *why = "not a picture: " + StatusText(err);
    return err == kErrNone;
}

// The size dialog's record as lines: each measurement with its units, the matte colour.
void PrintSizeRecord(const SCVideoSizeSettings& r) {
    // The names stand in the order of the values in the record, which differs from the order of
    // the units at one place; see the slots below.
    static const char* const kNames[] = {"crop left", "crop top", "crop right", "crop bottom", "scale width",
                                         "scale height", "matte left", "matte top", "matte right", "matte bottom"};
    // The record starts with ten 32-bit units, followed by ten 32-bit values from byte 40. For the
    // two scale entries the units are stored the other way round from the values. Scale width is m
    // = 4: its value is at 40 + 16 = 56, but its units are in slot 5, at byte 20. Scale height has
    // its value at 60 and its units at 16.
    static const int kUnitSlot[] = {0, 1, 2, 3, 5, 4, 6, 7, 8, 9};
    for (int m = 0; m < 10; ++m) {
        // The fields are read as big-endian bytes and not through a struct, so the result does not
        // depend on the byte order of the machine.
        const uint32_t units = LoadBE32(r.bytes + 4 * kUnitSlot[m]);
        const int32_t value = static_cast<int32_t>(LoadBE32(r.bytes + 40 + 4 * m));
        // Units of 2 mark a percentage in 16.16 fixed point: a stored 0x00320000 is 3276800, and
        // divided by 65536 it prints as 50.00 %. Any other units value is printed as whole pixels,
        // signed, so 0xFFFFFFFF appears as -1.
        if (units == 2) std::printf("%s: %.2f %%\n", kNames[m], value / 65536.0);
        else std::printf("%s: %d pixels\n", kNames[m], value);
    }
    std::printf("matte colour: %04X %04X %04X\n", LoadBE16(r.bytes + 80), LoadBE16(r.bytes + 82), LoadBE16(r.bytes + 84));
}

// vistrel dialog size: the size dialog on a record of defaults, the picture file (when given) its source.
int runSizeDialog(ToolArgs& args) {
    // Errors from the argument parser are reported before a file is opened or a component loaded.
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    std::string scriptText, why;
    if (args.Has("script")) {
        ToolFileBytes bytes;
        if (!bytes.Open(args.Value("script"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), why.c_str());
            return 1;
        }
        scriptText.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // The script is parsed even when none was given: the text is then empty, and the dialog ends
    // as cancelled. Parsing comes before the components are loaded, so a mistake in the script is
    // reported without that work.
    VYDialogScript* script = nullptr;
    std::string error;
    if (VYParseDialogScript(scriptText, &script, &error) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
        return 1;
    }
    ComponentInstance ci = nullptr;
    // The order within the condition matters: the component is looked up only after the
    // initialization has succeeded.
    if (VistrelInitialize() != kErrNone ||
        OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: no standard image compression\n");
        VYDisposeDialogScript(script);
        return 1;
    }
    Handle picture = nullptr;
    if (args.Has("picture")) {
        ToolFileBytes bytes;
        // Two failures share this branch and why tells them apart: a file that cannot be opened
        // brings its own reason, while a readable file below 522 bytes leaves why empty and gets
        // the fixed text. The limit is the one ReadPicture applies, 512 + 10.
        if (!bytes.Open(args.Value("picture"), &why) || bytes.size() < 522) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("picture").c_str(),
                         why.empty() ? "too short for a picture file" : why.c_str());
            CloseComponent(ci);
            VYDisposeDialogScript(script);
            return 1;
        }
        picture = NewHandle(static_cast<Size>(bytes.size() - 512));
        if (picture) std::memcpy(*picture, bytes.data() + 512, bytes.size() - 512);
    }
    Pictures pictures;
    pictures.dir = args.Value("png");
    // The result of mkdir is not looked at, because an existing directory makes it fail too. A
    // directory that really cannot be made shows up later, as pictures that could not be written.
    if (!pictures.dir.empty()) mkdir(pictures.dir.c_str(), 0777);
    SCVideoSizeSettings record{};
    // The tick clock is taken over and starts at 0, so that time in the dialog moves with the
    // script and not with the speed of the machine. Clock, script and observer are settings
    // outside this function and must all be in place before the dialog call, which returns only
    // when the dialog is over.
    VYSetManualTickCount(true, 0);
    VYSetDialogScript(script);
    if (!pictures.dir.empty()) VYSetDialogScriptObserver(&Pictures::Step, &pictures);
    const VYStatus err = SCVideoConductSizeDialog(ci, &record, reinterpret_cast<PicHandle>(picture));
    // Undone in the reverse order and straight after the call, before any result is handled. The
    // observer points at the local pictures and the script is disposed below, so neither may stay
    // installed.
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    // Cancel is an ordinary answer and prints no error, though it still gives exit status 1.
    if (err != kErrNone && err != kErrUserCanceled)
        std::fprintf(stderr, "vistrel dialog: the size dialog failed: %s\n", StatusText(err).c_str());
    if (err == kErrNone) PrintSizeRecord(record);
    DisposeHandle(picture);
    CloseComponent(ci);
    VYDisposeDialogScript(script);
    // The comparison and the && bind before the ?:, so 0 needs both OK in the dialog and no
    // picture missing.
    return err == kErrNone && pictures.failures == 0 ? 0 : 1;
}

// The audio dialog's preview as the script drives it: the steps where item 3 (Play) turns to Stop and
// back, with each step's pictures when they are asked for.
struct PreviewSteps {
    // Null unless --png was given; the picture writing is then left out and only the playing state
    // is followed.
    Pictures* pictures = nullptr;
    // The state seen at the previous step. It starts as stopped, so a dialog whose button reads
    // Play at its first step prints nothing.
    bool playing = false;
    static void Step(DialogRef dialog, size_t step, void* self) {
        auto* p = static_cast<PreviewSteps*>(self);
        // This observer is installed in place of Pictures::Step, not beside it, so it has to pass
        // the step on for the pictures to be written.
        if (p->pictures) Pictures::Step(dialog, step, p->pictures);
        Str255 title{};
        VYGetDialogItemText(dialog, 3, title);
        // The title is a Pascal string: title[0] is the length and the characters begin at title +
        // 1. Since the buffer starts zeroed, a title that was not filled in reads as an empty
        // string and counts as stopped.
        const bool playing = std::string(reinterpret_cast<const char*>(title + 1), title[0]) == "Stop";
        // A line is printed only where the state changes. With the titles Play, Stop, Stop, Play
        // at steps 4 to 7 the output is "preview playing at step 5" and "preview stopped at step
        // 7".
        if (playing != p->playing) std::printf("preview %s at step %zu\n", playing ? "playing" : "stopped", step);
        p->playing = playing;
    }
};

// Without --script this succeeds and leaves text as it was, empty at the callers, which is the
// script that cancels. On failure the message has already been printed, so callers just return 1.
bool ReadScript(ToolArgs& args, std::string* text) {
    if (!args.Has("script")) return true;
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(args.Value("script"), &why)) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), why.c_str());
        return false;
    }
    text->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

// vistrel dialog export | export-size: the exporter's settings dialog, or its size dialog inside it.
int runExportDialog(ToolArgs& args, bool sizeOnly, const char* fixedFormat = nullptr) {
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    // A fixed format comes from the medialink operand, which already names the exporter; a
    // --format beside it would contradict it and is refused.
    if (fixedFormat && args.Has("format")) return ToolUsageError(kSyntax, "--format is for export");
    std::string format = fixedFormat ? fixedFormat : args.Has("format") ? args.Value("format") : "MooV";
    if (format.empty() || format.size() > 4) return ToolUsageError(kSyntax, "--format takes one to four characters");
    if (sizeOnly && format != "MooV") return ToolUsageError(kSyntax, "export-size is the standard movie exporter's (MooV)");
    // These options are valid words to the parser because the syntax table is shared, but nothing
    // on this path reads them. Refusing them keeps a user from believing that, say, --codec had an
    // effect on the exporter.
    for (const char* other : {"picture", "codec", "depth", "quality", "temporal-quality", "key-frames", "frame-rate",
                              "data-rate", "preview"})
        if (args.Has(other)) return ToolUsageError(kSyntax, std::string("--") + other + " is not for export");
    // A subtype is four bytes, so a shorter one is padded with spaces, as such codes are by
    // convention. This must come before format[0] to format[3] are read below.
    format.resize(4, ' ');
    std::string scriptText;
    // For export-size these steps are wrapped between two of the tool's own below. The newline put
    // in front of the final ok is needed because a script may end without one: a last line
    // "cancel" would otherwise run together with it into "cancelok".
    if (!ReadScript(args, &scriptText)) return 1;
    // The size dialog is item 5 of the settings dialog, which is confirmed after it.
    if (sizeOnly) scriptText = "down item 5\n" + scriptText + "\nok\n";
    VYDialogScript* script = nullptr;
    std::string error;
    if (VYParseDialogScript(scriptText, &script, &error) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
        return 1;
    }
    // Shared way out for failures that come with a status: it prints, disposes the script and
    // yields the exit status. It may be used only while the script is still alive, so not after
    // the disposal that follows the dialog.
    auto fail = [&](const std::string& what, VYStatus err) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", what.c_str(), StatusText(err).c_str());
        VYDisposeDialogScript(script);
        return 1;
    };
    if (VYStatus err = VistrelInitialize()) return fail("the components cannot be loaded", err);
    // The first character goes into the highest byte: 'MooV' becomes 0x4D6F6F56. The casts to
    // uint8_t stop a character above 0x7F from being sign-extended where char is signed, which
    // would set the higher bytes.
    const OSType subtype = static_cast<OSType>(static_cast<uint8_t>(format[0]) << 24 | static_cast<uint8_t>(format[1]) << 16 |
                                               static_cast<uint8_t>(format[2]) << 8 | static_cast<uint8_t>(format[3]));
    // The owner closes the exporter on every return from here on, which is why fail does not need
    // to do it.
    OwnedComponentInstance exporter;
    if (VYStatus err = OpenADefaultComponent(kMovieExportType, subtype, exporter.out()))
        return fail("cannot open the movie exporter '" + format + "'", err);
    // The settings go in before the dialog is run, so that it opens with them and the person's
    // steps are applied on top.
    if (args.Has("load-settings")) {
        const std::string path = args.Value("load-settings");
        ToolFileBytes bytes;
        std::string why;
        if (!bytes.Open(path, &why)) {
            // The reason here is a text and not a status, so fail does not fit, and the script has
            // to be disposed by hand.
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", path.c_str(), why.c_str());
            VYDisposeDialogScript(script);
            return 1;
        }
        OwnedAtomContainer settings;
        if (VYStatus err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), settings.out()))
            return fail(path + ": not a settings atom container", err);
        if (VYStatus err = MovieExportSetSettingsFromAtomContainer(exporter.get(), settings.get()))
            return fail(path + ": the settings it holds", err);
    }
    // Stays null without --movie, and the dialog is then asked for with no movie at all.
    Movie movie = nullptr;
    if (args.Has("movie")) {
        const std::string path = args.Value("movie");
        if (VYStatus err = VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive)) return fail(path, err);
    }
    Pictures pictures;
    pictures.dir = args.Value("png");
    if (!pictures.dir.empty()) mkdir(pictures.dir.c_str(), 0777);
    // Starts as true, so if the call returns without setting it, the run counts as cancelled and
    // no settings are saved.
    Boolean canceled = true;
    VYSetManualTickCount(true, 0);
    VYSetDialogScript(script);
    if (!pictures.dir.empty()) VYSetDialogScriptObserver(&Pictures::Step, &pictures);
    // This call has two results: err for a failure and canceled for the person's answer. Both are
    // tested below, and only a failure prints a message.
    VYStatus err = MovieExportDoUserDialog(exporter.get(), movie, nullptr, 0, 0, &canceled);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    // The script has been uninstalled just above, so it can go now. The code after this point
    // reports its errors directly instead of through fail, which would dispose it a second time.
    VYDisposeDialogScript(script);
    int status = 0;
    if (err) {
        std::fprintf(stderr, "vistrel dialog: the exporter's dialog failed: %s\n", StatusText(err).c_str());
        status = 1;
    } else if (canceled) {
        status = 1;
    }
    // Printed after Cancel and after a failure as well, with whatever settings the exporter holds
    // then. The dictionary and the XML data made from it are both owned here, and each is released
    // inside the branch that obtained it.
    BKMutableDictionaryRef dictionary = nullptr;
    if (MovieExportGetSettingsAsDictionary(exporter.get(), &dictionary) == kErrNone && dictionary) {
        BKDataRef xml = nullptr;
        if (BKPropertyListCreateXMLData(dictionary, &xml) == kErrNone && xml) {
            // The data is a counted block of bytes and need not end in a zero, so it is written by
            // length and not as a C string.
            std::fwrite(BKDataGetBytePtr(xml), 1, static_cast<size_t>(BKDataGetLength(xml)), stdout);
            BKRelease(xml);
        }
        BKRelease(dictionary);
    }
    if (status == 0 && args.Has("save-settings")) {
        OwnedAtomContainer settings;
        std::string why;
        ToolOutput file;
        const std::string save = args.Value("save-settings");
        // The steps depend on their order: the exporter must yield a container before the output
        // is opened, and Commit is reached only when every byte was written. Open also receives
        // the paths this run has read from, and it can refuse the output path. An option that was
        // not given contributes an empty string.
        if (MovieExportGetSettingsAsAtomContainer(exporter.get(), settings.out()) != kErrNone || !settings.get() ||
            file.Open(save, {args.Value("load-settings"), args.Value("movie"), args.Value("script")}, &why) !=
                ToolOutput::Refusal::kNone ||
            std::fwrite(*settings.get(), 1, static_cast<size_t>(GetHandleSize(settings.get())), file.Stream()) !=
                static_cast<size_t>(GetHandleSize(settings.get())) ||
            !file.Commit(&why)) {
            std::fprintf(stderr, "vistrel dialog: %s: cannot be written: %s\n", save.c_str(), why.c_str());
            status = 1;
        }
    }
    // A missing picture makes the whole run fail even after OK, but the settings have been printed
    // and saved by then.
    if (pictures.failures) {
        std::fprintf(stderr, "vistrel dialog: %s: %d pictures not written: %s\n", pictures.dir.c_str(),
                     pictures.failures, pictures.why.c_str());
        status = 1;
    }
    // The exporter was given the movie, so it is closed first. Left to its destructor, it would be
    // closed at the return, after the movie had gone.
    exporter.reset();
    if (movie) DisposeMovie(movie);
    return status;
}

// vistrel dialog graphics: a graphics exporter's settings dialog; its settings text printed after it.
int runGraphicsDialog(ToolArgs& args) {
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    // Longer than the list for movie exporters by one entry: a graphics exporter's dialog is shown
    // without a movie, so --movie is refused too.
    for (const char* other : {"picture", "codec", "depth", "quality", "temporal-quality", "key-frames", "frame-rate",
                              "data-rate", "preview", "movie"})
        if (args.Has(other)) return ToolUsageError(kSyntax, std::string("--") + other + " is not for graphics");
    // There is no default here, unlike the movie exporter's MooV. A missing --format arrives as an
    // empty string and is caught by the length test.
    std::string format = args.Value("format");
    if (format.empty() || format.size() > 4) return ToolUsageError(kSyntax, "graphics takes --format SUBTYPE, one to four characters");
    // Padding matters for jp2 in particular: it has to become "jp2 ", 0x6A703220, to match the
    // four-byte subtype.
    format.resize(4, ' ');
    std::string scriptText;
    if (!ReadScript(args, &scriptText)) return 1;
    VYDialogScript* script = nullptr;
    std::string error;
    if (VYParseDialogScript(scriptText, &script, &error) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
        return 1;
    }
    // As in the movie exporter's handler, usable only until the script is disposed after the
    // dialog.
    auto fail = [&](const std::string& what, VYStatus err) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", what.c_str(), StatusText(err).c_str());
        VYDisposeDialogScript(script);
        return 1;
    };
    if (VYStatus err = VistrelInitialize()) return fail("the components cannot be loaded", err);
    OwnedComponentInstance exporter;
    const OSType subtype = static_cast<OSType>(static_cast<uint8_t>(format[0]) << 24 | static_cast<uint8_t>(format[1]) << 16 |
                                               static_cast<uint8_t>(format[2]) << 8 | static_cast<uint8_t>(format[3]));
    if (VYStatus err = OpenADefaultComponent(kGraphicsExporterComponentType, subtype, exporter.out()))
        return fail("cannot open the graphics exporter '" + format + "'", err);
    if (args.Has("load-settings")) {
        const std::string path = args.Value("load-settings");
        ToolFileBytes bytes;
        std::string why;
        if (!bytes.Open(path, &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", path.c_str(), why.c_str());
            VYDisposeDialogScript(script);
            return 1;
        }
        OwnedAtomContainer settings;
        if (VYStatus err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), settings.out()))
            return fail(path + ": not a settings atom container", err);
        if (VYStatus err = GraphicsExportSetSettingsFromAtomContainer(exporter.get(), settings.get()))
            return fail(path + ": the settings it holds", err);
    }
    Pictures pictures;
    pictures.dir = args.Value("png");
    if (!pictures.dir.empty()) mkdir(pictures.dir.c_str(), 0777);
    VYSetManualTickCount(true, 0);
    VYSetDialogScript(script);
    if (!pictures.dir.empty()) VYSetDialogScriptObserver(&Pictures::Step, &pictures);
    // Cancel comes back here as the status itself, kErrUserCanceled, and not through a separate
    // flag as in the movie exporter's dialog. It is therefore tested first below, so that it does
    // not get printed as a failure.
    const VYStatus err = GraphicsExportRequestSettings(exporter.get(), nullptr, nullptr);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    VYDisposeDialogScript(script);
    int status = 0;
    if (err == kErrUserCanceled) {
        status = 1;
    } else if (err) {
        std::fprintf(stderr, "vistrel dialog: the exporter's dialog failed: %s\n", StatusText(err).c_str());
        status = 1;
    }
    // The text is fetched after Cancel too, so the output shows the exporter's settings either
    // way. The handle is owned here and is released once its bytes are in the string.
    Handle text = nullptr;
    if (GraphicsExportGetSettingsAsText(exporter.get(), &text) == kErrNone && text) {
        std::string lines(*text, static_cast<size_t>(GetHandleSize(text)));
        DisposeHandle(text);
        // The component's lines may end in carriage returns, which a terminal would print over
        // each other. "a\rb" becomes "a\nb", and the next line adds the final newline; an empty
        // text prints nothing.
        for (char& c : lines)
            if (c == '\r') c = '\n';
        if (!lines.empty() && lines.back() != '\n') lines += '\n';
        std::fputs(lines.c_str(), stdout);
    }
    if (status == 0 && args.Has("save-settings")) {
        OwnedAtomContainer settings;
        std::string why;
        ToolOutput file;
        const std::string save = args.Value("save-settings");
        // The same order as for a movie exporter: first the container, then the file, then the
        // full write, then Commit. The list of input paths has no movie, because this handler
        // refuses that option.
        if (GraphicsExportGetSettingsAsAtomContainer(exporter.get(), settings.out()) != kErrNone || !settings.get() ||
            file.Open(save, {args.Value("load-settings"), args.Value("script")}, &why) != ToolOutput::Refusal::kNone ||
            std::fwrite(*settings.get(), 1, static_cast<size_t>(GetHandleSize(settings.get())), file.Stream()) !=
                static_cast<size_t>(GetHandleSize(settings.get())) ||
            !file.Commit(&why)) {
            std::fprintf(stderr, "vistrel dialog: %s: cannot be written: %s\n", save.c_str(), why.c_str());
            status = 1;
        }
    }
    if (pictures.failures) {
        std::fprintf(stderr, "vistrel dialog: %s: %d pictures not written: %s\n", pictures.dir.c_str(),
                     pictures.failures, pictures.why.c_str());
        status = 1;
    }
    // No explicit reset is needed here: nothing else has to outlive the exporter, and its owner
    // closes it on return.
    return status;
}

// vistrel dialog export-save: the export session's save dialog over the movie; the chosen exporter,
// name and folder printed.
int runExportSaveDialog(ToolArgs& args) {
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    // The exporter and its settings are chosen inside the save dialog itself, so --format and the
    // settings files are refused along with the compression options. --png is refused as well,
    // which is why no observer is installed further down.
    for (const char* other : {"picture", "codec", "depth", "quality", "temporal-quality", "key-frames", "frame-rate",
                              "data-rate", "format", "png", "load-settings", "save-settings"})
        if (args.Has(other)) return ToolUsageError(kSyntax, std::string("--") + other + " is not for export-save");
    std::string scriptText;
    if (!ReadScript(args, &scriptText)) return 1;
    VYDialogScript* script = nullptr;
    std::string error;
    if (VYParseDialogScript(scriptText, &script, &error) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
        return 1;
    }
    // Declared ahead of fail because it captures them by reference and has to clean up whatever
    // exists when it is called. Before the movie is made the pointer is null and is skipped.
    Movie movie = nullptr;
    OwnedComponentInstance session;
    auto fail = [&](const std::string& what, VYStatus err) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", what.c_str(), StatusText(err).c_str());
        VYDisposeDialogScript(script);
        // The session goes before the movie it was given. The successful way out and the cancelled
        // one keep the same order.
        session.reset();
        if (movie) DisposeMovie(movie);
        return 1;
    };
    if (VYStatus err = VistrelInitialize()) return fail("the components cannot be loaded", err);
    if (args.Has("movie")) {
        const std::string path = args.Value("movie");
        if (VYStatus err = VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive)) return fail(path, err);
    } else {
        // An empty movie, named as a new file in the current folder would be.
        movie = NewMovie(kNewMovieActive);
        // The data reference gives the empty movie a place and a name, from which the dialog can
        // take its suggestions as it would for a movie opened from a file.
        Handle ref = nullptr;
        if (!movie || VYNewFileURLDataRef("untitled.mov", &ref) != kErrNone)
            return fail("an empty movie cannot be made", kErrMemFull);
        const VYStatus err = SetMovieDefaultDataRef(movie, ref, FourCC("url "));
        // The reference is released before the status is looked at, so that it is not lost on the
        // failing path.
        DisposeHandle(ref);
        if (err) return fail("an empty movie cannot be made", err);
    }
    if (VYStatus err = OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, session.out()))
        return fail("cannot open the movie export session", err);
    // The property's value is the Movie itself, hence its address and the size of a pointer-like
    // variable. It must be set before the dialog is run, and the movie has to stay alive until the
    // session is closed.
    if (VYStatus err = VYSetComponentProperty(session.get(), kMovieExportSessionPropertyClass,
                                              kMovieExportSessionPropertyMovie, sizeof movie, &movie))
        return fail("the session does not take the movie", err);
    VYSetManualTickCount(true, 0);
    VYSetDialogScript(script);
    const VYStatus err = VYMovieExportSessionDoUserDialog(session.get());
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    // Handled apart from fail because Cancel is an answer and not an error: it goes to standard
    // output as a result, without a status text. The clean-up is the same and must be kept in step
    // with fail.
    if (err == kErrUserCanceled) {
        std::printf("cancelled\n");
        VYDisposeDialogScript(script);
        session.reset();
        DisposeMovie(movie);
        return 1;
    }
    if (err) return fail("the save dialog failed", err);
    ComponentInstance exporter = nullptr;
    VYMovieExportSessionTarget target{};
    VYGetComponentProperty(session.get(), kMovieExportSessionPropertyClass, kMovieExportSessionPropertyExporter,
                           sizeof exporter, &exporter, nullptr);
    if (VYStatus e = VYGetComponentProperty(session.get(), kMovieExportSessionPropertyClass,
                                            kMovieExportSessionPropertyTarget, sizeof target, &target, nullptr))
        return fail("the session has no target", e);
    // The property has a double use: it holds either a component or one of two constants for the
    // movie modes, carried in the pointer. Both constants must be ruled out before the value is
    // treated as a component, since they do not refer to one.
    const uintptr_t mode = reinterpret_cast<uintptr_t>(exporter);
    if (mode == kMovieExportSessionSaveReferenceMovie) {
        std::printf("exporter: movie (refers to the source's media)\n");
    } else if (mode == kMovieExportSessionSaveSelfContained) {
        std::printf("exporter: movie, self-contained\n");
    } else {
        ComponentDescription d{};
        Handle name = NewHandle(0);
        GetComponentInfo(exporter, &d, name, nullptr, nullptr);
        std::string text;
        // The size test also protects the subtraction below: a handle of size 0 has no length
        // byte, and 0 - 1 would wrap to a huge limit.
        if (name && GetHandleSize(name) > 0) {
            const auto* p = reinterpret_cast<const UInt8*>(*name);
            // The name is a Pascal string whose length byte is not taken on trust. In a handle of
            // 5 bytes with a length byte of 9, the smaller number wins and 4 characters are read.
            text.assign(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], size_t(GetHandleSize(name)) - 1));
        }
        DisposeHandle(name);
        std::printf("exporter: %s %s %s \"%s\"\n", FourCCString(d.componentType).c_str(),
                    FourCCString(d.componentSubType).c_str(), FourCCString(d.componentManufacturer).c_str(), text.c_str());
    }
    // The reference holds a URL as a C string. strnlen stops at the end of the handle in case
    // there is no terminating zero within it.
    std::string url = target.dataRef ? std::string(*target.dataRef, strnlen(*target.dataRef, size_t(GetHandleSize(target.dataRef))))
                                     : std::string();
    DisposeHandle(target.dataRef);
    if (url.rfind("file://", 0) == 0) url.erase(0, 7);
    const size_t slash = url.rfind('/');
    // A slash at position 0 needs its own case: for "/out.mov" the folder would come out empty, so
    // one character is kept and "/" is printed. Without a slash the whole text is the name and the
    // folder is empty.
    std::printf("name: %s\nfolder: %s\n", slash == std::string::npos ? url.c_str() : url.c_str() + slash + 1,
                slash == std::string::npos ? "" : url.substr(0, slash ? slash : 1).c_str());
    VYDisposeDialogScript(script);
    session.reset();
    DisposeMovie(movie);
    return 0;
}

// The entry point of the command. The first operand picks a handler, and each of those checks its
// own options; only image, sequence, video, sound and audio run on through the rest of this
// function, which they share.
int runDialog(ToolArgs& args) {
    const auto& ops = args.Operands();
    if (ops.size() == 1 && ops[0] == "export-save") return runExportSaveDialog(args);
    if (ops.size() == 1 && ops[0] == "graphics") return runGraphicsDialog(args);
    if (ops.size() == 1 && (ops[0] == "export" || ops[0] == "export-size")) return runExportDialog(args, ops[0] == "export-size");
    // The media-link exporter's dialog: export with the format 'vylk'.
    if (ops.size() == 1 && ops[0] == "medialink") return runExportDialog(args, false, "vylk");
    if (ops.size() == 1 && ops[0] == "size") return runSizeDialog(args);
    if (ops.size() == 1 && ops[0] == "panel") return RunPanelDialog(args, kSyntax);
    if (ops.size() == 1 && ops[0] == "instrument") return RunInstrumentDialog(args, kSyntax);
    if (ops.size() == 1 && ops[0] == "capture") return RunCaptureDialog(args, kSyntax);
    // The one kind with a second operand, its subtype, so it is matched on the first word alone. A
    // missing or extra operand then gets a message about effect and not the general one below.
    if (!ops.empty() && ops[0] == "effect") {
        if (ops.size() != 2) return ToolUsageError(kSyntax, "effect takes one subtype");
        return RunEffectDialog(args, kSyntax, ops[1]);
    }
    if (ops.size() != 1 || (ops[0] != "image" && ops[0] != "sequence" && ops[0] != "video" && ops[0] != "sound" &&
                            ops[0] != "audio"))
        return ToolUsageError(kSyntax,
                              "say image, sequence, video, size, panel, sound, audio, export, export-size, "
                              "export-save or medialink, and nothing else");
    if (args.Has("format") || args.Has("movie")) return ToolUsageError(kSyntax, "--format and --movie are for export");
    // The two original names are kept apart from the wider groups formed next: video counts as a
    // sequence and audio as a sound. The narrow flags choose the component, the wide ones the
    // request call and the way Cancel is read.
    const bool video = ops[0] == "video", audio = ops[0] == "audio";
    // The audio dialog works as the sound one does here: its settings, its Cancel (-128).
    const bool sequence = ops[0] == "sequence" || video, sound = ops[0] == "sound" || audio;
    if (sound && args.Has("codec")) return ToolUsageError(kSyntax, "--codec is for image, sequence and video");
    if (sound && args.Has("picture")) return ToolUsageError(kSyntax, "--picture is for image, sequence and video");
    if (!audio && args.Has("preview")) return ToolUsageError(kSyntax, "--preview is for audio and effect");
    // The values that hold when an option is absent. They match the defaults passed to the parsing
    // calls, with quality at 512 and the others at 0.
    long long depth = 0, quality = 512, temporal = 0, keyFrames = 0, dataRate = 0;
    double frameRate = 0;
    args.Integer("depth", 0, 40, 0, &depth);
    args.Integer("quality", 0, 1024, 512, &quality);
    args.Integer("temporal-quality", 0, 1024, 0, &temporal);
    args.Integer("key-frames", 0, 0x7FFFFFFF, 0, &keyFrames);
    args.Integer("data-rate", 0, 0x7FFFFFFF, 0, &dataRate);
    args.Real("frame-rate", 0, 512, 0, &frameRate);
    std::string codec = args.Value("codec");
    // An absent codec is an empty string and passes. Shorter codes pass too and are padded where
    // they are used.
    if (codec.size() > 4) return ToolUsageError(kSyntax, "codec is a four-character code, not '" + codec + "'");
    // Placed after the number options have been read, so that an error recorded for one of them,
    // such as a depth of 41, is reported before any file is opened.
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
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
    Pictures pictures;
    pictures.dir = args.Value("png");
    if (!pictures.dir.empty()) mkdir(pictures.dir.c_str(), 0777);
    if (VistrelInitialize() != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: the components cannot be loaded\n");
        VYDisposeDialogScript(script);
        return 1;
    }
    ComponentInstance ci = nullptr;
    // audio has to be asked before sound, because sound is also true for the audio dialog and
    // would select the wrong component.
    const OSType subType = audio ? kStandardAudioCompressionSubType : sound ? FourCC("soun") : video ? kStandardVideoCompressionSubType : kStandardCompressionSubType;
    VYStatus err = OpenADefaultComponent(kStandardCompressionType, subType, &ci);
    if (err != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: no standard %s compression: %s\n",
                     audio ? "audio" : sound ? "sound" : video ? "video" : "image", StatusText(err).c_str());
        VYDisposeDialogScript(script);
        return 1;
    }
    std::string why;
    // Starts as failure, so the branches that print an error need not set it; only a completed
    // dialog can turn it into 0.
    int status = 1;
    Handle picture = nullptr;
    Movie preview = nullptr;
    // Stays kErrNone when no preview is asked for, which lets the chain below go on to its next
    // condition.
    VYStatus previewErr = kErrNone;
    if (args.Has("preview")) {
        // The preview's movie is handed over by its token ('prmv').
        previewErr = VYNewMovieFromPath(&preview, args.Value("preview").c_str(), kNewMovieActive);
        if (previewErr == kErrNone) {
            const UInt32 token = VYGetMovieToken(preview);
            previewErr = VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("prmv"), sizeof token,
                                                &token);
        }
    }
    PreviewSteps previewSteps;
    // The conditions do the work as they are tested: the settings are loaded only if the preview
    // succeeded, and the picture is read only if the settings did. The first failure prints its
    // reason and skips the dialog, and every branch then meets at the clean-up at the end, so none
    // may return early.
    if (previewErr != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: no preview: %s\n", args.Value("preview").c_str(),
                     StatusText(previewErr).c_str());
    } else if (args.Has("load-settings") && !ReadSettings(ci, args.Value("load-settings"), &why)) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("load-settings").c_str(), why.c_str());
    } else if (args.Has("picture") && !ReadPicture(ci, args.Value("picture"), &picture, &why)) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("picture").c_str(), why.c_str());
    } else {
        // Depth, quality, the temporal values and the data rate are applied inside this block, so
        // they take effect together with --codec. Coming after the settings file, they replace
        // what it had set.
        if (args.Has("codec")) {
            codec.resize(4, ' ');
            // Filled in field order: the codec type, no particular codec component, the depth and
            // the spatial quality. The codec has just been padded, so "raw" arrives here as "raw
            // ".
            SCSpatialSettings spatial{static_cast<CodecType>(static_cast<uint8_t>(codec[0]) << 24 |
                                                             static_cast<uint8_t>(codec[1]) << 16 |
                                                             static_cast<uint8_t>(codec[2]) << 8 |
                                                             static_cast<uint8_t>(codec[3])),
                                      nullptr, static_cast<int16_t>(depth), static_cast<CodecQ>(quality)};
            SCSetInfo(ci, kSCSpatialSettingsType, &spatial);
            // A sequence has temporal settings in any case. For a still image they are set only
            // when one of these options asks for them.
            if (sequence || args.Has("temporal-quality") || args.Has("frame-rate") || args.Has("key-frames")) {
                // The frame rate is stored as 16.16 fixed point: 29.97 * 65536 is 1964113.92 and
                // is cut to 1964113. The option's upper limit of 512 gives 33554432, well within
                // 32 bits.
                SCTemporalSettings t{static_cast<CodecQ>(temporal), static_cast<Fixed>(frameRate * 65536.0),
                                     static_cast<int32_t>(keyFrames)};
                SCSetInfo(ci, kSCTemporalSettingsType, &t);
            }
            if (args.Has("data-rate")) {
                SCDataRateSettings d{static_cast<int32_t>(dataRate), 0, 0, 0};
                SCSetInfo(ci, kSCDataRateSettingsType, &d);
            }
        }
        VYSetManualTickCount(true, 0);
        VYSetDialogScript(script);
        // One observer is installed at most. With a preview it is PreviewSteps, which writes the
        // pictures itself when it has been given them; otherwise Pictures observes directly, and
        // only with --png.
        if (preview) {
            previewSteps.pictures = pictures.dir.empty() ? nullptr : &pictures;
            VYSetDialogScriptObserver(&PreviewSteps::Step, &previewSteps);
        } else if (!pictures.dir.empty()) {
            VYSetDialogScriptObserver(&Pictures::Step, &pictures);
        }
        // The audio and sound dialogs go through the image request, since sequence is false for
        // both; video goes through the sequence one.
        err = sequence ? SCRequestSequenceSettings(ci) : SCRequestImageSettings(ci);
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        VYSetManualTickCount(false, 0);
        // The sound dialog's Cancel is -128 (the image dialogs answer 1).
        if (sound && err == kErrUserCanceled) err = kSCCancelled;
        if (err != kErrNone && err != kSCCancelled)
            std::fprintf(stderr, "vistrel dialog: the dialog failed: %s\n", StatusText(err).c_str());
        // The text is printed after Cancel too. A newline is added even when the text already ends
        // in one, unlike in the graphics handler.
        Handle text = nullptr;
        if (SCGetSettingsAsText(ci, &text) == kErrNone && text) {
            std::string lines(*text, static_cast<size_t>(GetHandleSize(text)));
            for (char& c : lines)
                if (c == '\r') c = '\n';
            std::printf("%s\n", lines.c_str());
        }
        DisposeHandle(text);
        status = err == kErrNone ? 0 : 1;
        // Nothing is written after Cancel, so an existing file keeps its settings.
        if (err == kErrNone && args.Has("save-settings")) {
            Handle container = nullptr;
            ToolOutput file;
            const std::string save = args.Value("save-settings");
            // The container is requested before the output is opened, so a component that gives
            // none leaves the file alone. The handle is a plain one here and is disposed below on
            // success and failure alike.
            if (SCGetSettingsAsAtomContainer(ci, &container) != kErrNone || !container ||
                file.Open(save, {args.Value("load-settings"), args.Value("preview"), args.Value("script")}, &why) !=
                    ToolOutput::Refusal::kNone ||
                std::fwrite(*container, 1, static_cast<size_t>(GetHandleSize(container)), file.Stream()) !=
                    static_cast<size_t>(GetHandleSize(container)) ||
                !file.Commit(&why)) {
                std::fprintf(stderr, "vistrel dialog: %s: cannot be written: %s\n", save.c_str(), why.c_str());
                status = 1;
            }
            DisposeHandle(container);
        }
        if (pictures.failures) {
            std::fprintf(stderr, "vistrel dialog: %s: %d pictures not written: %s\n", pictures.dir.c_str(),
                         pictures.failures, pictures.why.c_str());
            status = 1;
        }
    }
    // The component was given only a token for the movie, and setting it to 0 takes the movie away
    // from it again. This has to happen while the component is still open and before the movie is
    // disposed.
    if (preview) {
        const UInt32 none = 0;
        VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("prmv"), sizeof none, &none);
    }
    // The component goes first, since it may still refer to the preview movie and to the test
    // picture; only then are those two released. The script can go last, as it was uninstalled
    // right after the dialog.
    CloseComponent(ci);
    if (preview) DisposeMovie(preview);
    DisposeHandle(picture);
    VYDisposeDialogScript(script);
    return status;
}

// Constructing this object at program start is what makes the command known; nothing refers to it
// by name. It keeps to the end of the file because it takes the syntax table's address, and
// objects within one file are initialized in the order they are defined.
const ToolCommandRegistrar reg({&kSyntax, runDialog});

}  // namespace
