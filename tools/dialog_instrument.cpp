/*
 * Reads a tone or an atom container into memory, lets the note allocator's picker change it under
 * a parsed script, and prints what the picker left there. All options are checked before any file
 * is opened. The script and the picture observer are installed just before the picker call and
 * cleared right after it, before the script is disposed of. The container is a bare handle, so
 * each return after its creation disposes of it by hand.
 */
#include "tools/dialog_instrument.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/music_types.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/memory/memory.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {

// Takes a length byte followed by the characters. The length is capped at 31, so a length byte of
// 200 reads 31 characters and stays inside the name field.
std::string Short(const uint8_t* s) {
    return std::string(reinterpret_cast<const char*>(s + 1), std::min<uint8_t>(s[0], 31));
}

// Goes from the high byte to the low one, so 0x6E6F7461 gives "nota". A byte outside printable
// ASCII becomes a dot, which keeps the output line readable.
std::string TypeText(OSType t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(t >> shift);
        s += c >= 32 && c < 127 ? c : '.';
    }
    return s;
}

void PrintTone(const uint8_t* tone) {
    const OSType type = LoadBE32(tone + kTDSynthesizerType);
    // A zero type is printed as a bare 0, since TypeText would turn it into four dots.
    if (type)
        std::printf("synthesizer: '%s' \"%s\"\n", TypeText(type).c_str(),
                    Short(tone + kTDSynthesizerName).c_str());
    else
        std::printf("synthesizer: 0 \"%s\"\n", Short(tone + kTDSynthesizerName).c_str());
    std::printf("instrument: %d \"%s\"\n", static_cast<int>(ToneInstrumentNumber(tone)),
                Short(tone + kTDInstrumentName).c_str());
    std::printf("general-midi: %d\n", static_cast<int>(ToneGMNumber(tone)));
}

// The dialog's world after each step, as DIR/step_NNN.png.
struct Pictures {
    // Empty when no pictures are wanted; the observer is then not installed.
    std::string dir;
    // A failed picture does not stop the script; the count turns the exit status to 1 after the
    // dialog has ended.
    int failures = 0;
    std::string why;
    // Static because the script takes a plain function pointer; self carries the Pictures object,
    // which must live until the observer is cleared.
    static void Step(DialogRef dialog, size_t step, void* self) {
        auto* p = static_cast<Pictures*>(self);
        CGrafPtr port = GetWindowPort(GetDialogWindow(dialog));
        if (!port) return;
        PixMapHandle pm = GetPortPixMap(port);
        Rect r{};
        GetPortBounds(port, &r);
        char name[32];
        // Step 7 gives /step_007.png. Even a 20-digit step number fits in the 32 bytes: 6 + 20 + 4
        // characters and the final zero.
        std::snprintf(name, sizeof name, "/step_%03zu.png", step);
        LockPixels(pm);
        // The row length is passed apart from the width because it is in bytes and rows may be
        // padded.
        if (VistrelWriteArgbPng(reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)), r.right - r.left,
                                r.bottom - r.top, GetPixRowBytes(pm), p->dir + name, &p->why) != kErrNone)
            ++p->failures;
    }
};

}  // namespace

int RunInstrumentDialog(ToolArgs& args, const ToolSyntax& syntax) {
    long long gm = 1, flags = 0;
    args.Integer("gm", 0, 16512, 1, &gm);
    args.Integer("flags", 0, 7, 0, &flags);
    // Number errors are gathered in args, so one check after both reads covers them.
    if (!args.Error().empty()) return ToolUsageError(syntax, args.Error());
    if (args.Has("tone") && args.Has("edit"))
        return ToolUsageError(syntax, "--tone and --edit do not go together");
    // A tone file replaces the whole description, so a --gm number beside it would be lost.
    if (args.Has("tone") && args.Has("gm"))
        return ToolUsageError(syntax, "--tone and --gm do not go together");
    // Comparing the two flags rejects either one given without the other.
    if (args.Has("edit") != args.Has("out"))
        return ToolUsageError(syntax, "--edit takes --out for the changed container");
    std::string why, scriptText;
    if (args.Has("script")) {
        ToolFileBytes bytes;
        if (!bytes.Open(args.Value("script"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), why.c_str());
            return 1;
        }
        scriptText.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ToneDescription tone{};
    // The starting tone when no file is given; --tone overwrites all of its bytes below.
    SetToneGMNumber(tone.bytes, static_cast<int32_t>(gm));
    if (args.Has("tone")) {
        ToolFileBytes bytes;
        if (!bytes.Open(args.Value("tone"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("tone").c_str(), why.c_str());
            return 1;
        }
        // The copy below has a fixed length, so a shorter file would be read past its end.
        if (bytes.size() != kToneDescriptionSize) {
            std::fprintf(stderr, "vistrel dialog: %s: a tone description is %zu bytes, not %zu (%s)\n",
                         args.Value("tone").c_str(), kToneDescriptionSize, bytes.size(),
                         StatusText(kErrParam).c_str());
            return 1;
        }
        std::memcpy(tone.bytes, bytes.data(), kToneDescriptionSize);
    }
    VYAtomContainer container = nullptr;
    if (args.Has("edit")) {
        ToolSetInputs({args.Value("edit"), args.Value("script")});
        ToolFileBytes bytes;
        if (!bytes.Open(args.Value("edit"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("edit").c_str(), why.c_str());
            return 1;
        }
        // The picker edits a handle, so the file's bytes are copied into one; the file view itself
        // ends with this block.
        container = NewHandle(static_cast<Size>(bytes.size()));
        if (!container) return 1;
        std::memcpy(*container, bytes.data(), bytes.size());
        // Checked before the picker or the atom lookups below walk the data.
        if (VYValidateAtomContainer(container) != kErrNone) {
            std::fprintf(stderr, "vistrel dialog: %s: not an atom container (%s)\n",
                         args.Value("edit").c_str(), StatusText(kErrParam).c_str());
            DisposeHandle(container);
            return 1;
        }
    }
    VYDialogScript* script = nullptr;
    std::string error;
    // Without --script the text is empty and is parsed all the same.
    if (VYParseDialogScript(scriptText, &script, &error) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
        if (container) DisposeHandle(container);
        return 1;
    }
    Pictures pictures;
    pictures.dir = args.Value("png");
    // The result is not checked: the directory may already exist, and if it cannot be made the
    // picture writes fail and are counted.
    if (!pictures.dir.empty()) mkdir(pictures.dir.c_str(), 0777);
    const ComponentDescription looking{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = nullptr;
    // Initialization comes first, and the component search is skipped when it fails.
    if (VistrelInitialize() != kErrNone || !(na = OpenComponent(FindNextComponent(nullptr, &looking)))) {
        std::fprintf(stderr, "vistrel dialog: the note allocator cannot be opened\n");
        VYDisposeDialogScript(script);
        if (container) DisposeHandle(container);
        return 1;
    }
    VYSetDialogScript(script);
    if (!pictures.dir.empty()) VYSetDialogScriptObserver(&Pictures::Step, &pictures);
    // A Pascal string: 0x14 is 20, the length of the prompt. The literal is split because C is a
    // hex digit and would be read as part of the escape.
    const unsigned char prompt[] =
        "\x14"
        "Choose an instrument";
    const VYStatus answer =
        container ? NAPickEditInstrument(na, nullptr, prompt, 0, 0, container, static_cast<UInt32>(flags))
                  : NAPickInstrument(na, nullptr, prompt, &tone, static_cast<UInt32>(flags), 0, 0, 0);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    CloseComponent(na);
    int rc = 0;
    if (pictures.failures) {
        std::fprintf(stderr, "vistrel dialog: %s: pictures cannot be written: %s\n", pictures.dir.c_str(),
                     pictures.why.c_str());
        rc = 1;
    }
    // -128 is the picker's cancel answer, which is a result to report and not a failure.
    if (answer != kErrNone && answer != -128) {
        std::fprintf(stderr, "vistrel dialog: the picker failed: %s\n", StatusText(answer).c_str());
        if (container) DisposeHandle(container);
        return 1;
    }
    std::printf("answer: %s\n", answer == kErrNone ? "ok" : "cancel");
    if (answer != kErrNone) rc = 1;  // as every dialog of the command: 1 after Cancel
    if (container) {
        const VYAtom t = VYFindChildByIndex(container, 0, FourCC("tone"), 1, nullptr);
        const VYAtom h = VYFindChildByIndex(container, 0, FourCC("ntrq"), 1, nullptr);
        int32_t size = 0;
        // A missing tone atom, or one that cannot be copied, prints nothing.
        if (t && VYCopyAtomDataToPtr(container, t, true, kToneDescriptionSize, tone.bytes, &size) == kErrNone)
            PrintTone(tone.bytes);
        uint8_t head[kNoteRequestInfoSize] = {};
        if (h && VYCopyAtomDataToPtr(container, h, true, sizeof head, head, &size) == kErrNone)
            std::printf("midi-channel: %d\npolyphony: %d\n",
                        head[kNRIMidiChannel] > 128 ? head[kNRIMidiChannel] - 128 : 0,
                        static_cast<int>(static_cast<int16_t>(LoadBE16(head + kNRIPolyphony))));
        // Cancel leaves the output file unwritten. The size is asked of the handle now, since
        // editing may have changed it.
        if (answer == kErrNone) {
            const int w = ToolWriteOutputFile("dialog", args.Value("out"), *container,
                                              static_cast<size_t>(GetHandleSize(container)));
            if (w) rc = w;
        }
        DisposeHandle(container);
    } else {
        // Printed after Cancel too, with whatever the tone then holds.
        PrintTone(tone.bytes);
    }
    return rc;
}
