// vistrel dialog panel [--script F] [--codec C] [--depth D] [--quality Q] [--temporal-quality T]
// [--key-frames N] [--frame-rate R] [--data-rate BYTES]: 'scdi'/'imag' as the capture settings panel of a
// grabber's settings dialog, without a screen. The dialog is the tool's: its own OK and Cancel (items 1 and
// 2), the panel's items after them (panel item n is dialog item n + 2). The panel is bound to a video
// channel ('sgch'/'vide') that the tool registers for the run: it starts from the options, keeps what it
// is told as a channel does, and prints each call it receives with what it answered or was given. The
// script (host/dialogs/dialog_script.h) is what a person does; each event goes to the panel (SCEvent)
// first, then to the dialog, and a hit on the panel's items to SCItem. OK asks the panel to check its
// input (SCPanelValidateInput) and ends the dialog only when it passes; Cancel, or the end of the script,
// ends it as well. Either way the panel is removed (SCRemove), as a grabber removes its panels.
#include "tools/dialog_panel.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/component.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"

namespace {

// ---- The channel ----

struct ChannelGlobals {
    // These defaults last only until RunPanelDialog writes the options over them.
    int16_t depth = 0;
    // Null until the panel sets one; the run starts with a codec type alone.
    CompressorComponent compressor = nullptr;
    CodecQ spatialQuality = 512;
    CodecQ temporalQuality = 0;
    int32_t keyFrameRate = 10;
    OSType compressorType = FourCC("rpza");
    // 16.16 fixed point, so 65536 is one frame a second.
    Fixed frameRate = 0;
    int32_t dataRate = 0;
    // Always a copy made by the channel, never the caller's handle; null stands for no settings.
    Handle codecSettings = nullptr;  // owned
};

std::string Quoted(OSType type) {
    std::string text(1, '\'');
    text.append(FourCCString(type));
    text.push_back('\'');
    return text;
}

// Names a compressor by its subtype, which is the codec's four-character code. A component whose
// description cannot be read prints as unknown, so the trace goes on.
std::string CompressorText(CompressorComponent c) {
    if (c == nullptr) return "none";
    ComponentDescription d{};
    if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) return "unknown";
    return Quoted(d.componentSubType);
}

std::string SettingsText(Handle h) {
    return h ? std::to_string(GetHandleSize(h)) + " bytes" : "none";
}

// A null source succeeds with a null copy, so a channel without settings is not an error to either
// side.
VYStatus CopyOf(Handle from, Handle* to) {
    *to = nullptr;
    return from ? VYrHandToHand(from, to) : kErrNone;
}

// Allocates the state that the other handlers receive as their first argument. The nothrow form
// turns a lack of memory into a status, so no exception leaves the component call.
VYStatus CH_Open(ChannelGlobals*, ComponentInstance self) {
    auto* g = new (std::nothrow) ChannelGlobals;
    if (g == nullptr) return kErrMemFull;
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}

VYStatus CH_Close(ChannelGlobals* g, ComponentInstance) {
    // The storage is null when opening failed before it was set.
    if (g) DisposeHandle(g->codecSettings);
    delete g;
    return kErrNone;
}

// The version number travels in the status result, so this nonzero value is not an error.
VYStatus CH_Version(ChannelGlobals*) {
    return 0x00010000;
}

VYStatus CH_SetRequestedDataRate(ChannelGlobals* g, int32_t bytesPerSecond) {
    std::printf("  SGChannelSetRequestedDataRate %d bytes a second\n", bytesPerSecond);
    g->dataRate = bytesPerSecond;
    return kErrNone;
}

VYStatus CH_GetRequestedDataRate(ChannelGlobals* g, int32_t* bytesPerSecond) {
    // Like the other getters, it prints the value even when the caller passes no place to store
    // it.
    std::printf("  SGChannelGetRequestedDataRate -> %d bytes a second\n", g->dataRate);
    if (bytesPerSecond) *bytesPerSecond = g->dataRate;
    return kErrNone;
}

VYStatus CH_SetCodecSettings(ChannelGlobals* g, Handle settings) {
    std::printf("  SGChannelSetCodecSettings %s\n", SettingsText(settings).c_str());
    Handle copy = nullptr;
    // The copy is made before the old settings are dropped, so a failed copy leaves the channel as
    // it was. It also keeps the call correct when the handle passed in is the one already held.
    if (VYStatus err = CopyOf(settings, &copy)) return err;
    DisposeHandle(g->codecSettings);
    g->codecSettings = copy;
    return kErrNone;
}

VYStatus CH_GetCodecSettings(ChannelGlobals* g, Handle* settings) {
    std::printf("  SGChannelGetCodecSettings -> %s\n", SettingsText(g->codecSettings).c_str());
    if (settings == nullptr) return kErrParam;
    // The caller gets a handle of its own to dispose of, and later changes to it do not reach the
    // channel.
    return CopyOf(g->codecSettings, settings);
}

VYStatus CH_GetVideoCompressorType(ChannelGlobals* g, OSType* type) {
    std::printf("  SGGetVideoCompressorType -> %s\n", Quoted(g->compressorType).c_str());
    if (type) *type = g->compressorType;
    return kErrNone;
}

// As a video channel does: a new type picks its compressor afresh and resets the qualities, the key frame
// rate and the codec settings.
VYStatus CH_SetVideoCompressorType(ChannelGlobals* g, OSType type) {
    std::printf("  SGSetVideoCompressorType %s\n", Quoted(type).c_str());
    // A zero type selects 'rpza', though the line printed above shows the type as it was passed.
    g->compressorType = type ? type : FourCC("rpza");
    g->compressor = nullptr;
    g->spatialQuality = 512;
    g->temporalQuality = 0;
    g->keyFrameRate = 10;
    // Settings belong to the codec they were made for, so they go with the old type.
    DisposeHandle(g->codecSettings);
    g->codecSettings = nullptr;
    return kErrNone;
}

// Stores the five values as given, without range checks, so that the getter returns what the panel
// set. The codec type is a separate field and is not touched here.
VYStatus CH_SetVideoCompressor(ChannelGlobals* g, int16_t depth, CompressorComponent compressor, CodecQ spatial,
                               CodecQ temporal, int32_t keyFrameRate) {
    std::printf("  SGSetVideoCompressor depth %d, compressor %s, spatial quality %u, temporal quality %u, key frame "
                "rate %d\n",
                depth, CompressorText(compressor).c_str(), static_cast<unsigned>(spatial),
                static_cast<unsigned>(temporal), keyFrameRate);
    g->depth = depth;
    g->compressor = compressor;
    g->spatialQuality = spatial;
    g->temporalQuality = temporal;
    g->keyFrameRate = keyFrameRate;
    return kErrNone;
}

VYStatus CH_GetVideoCompressor(ChannelGlobals* g, int16_t* depth, CompressorComponent* compressor, CodecQ* spatial,
                               CodecQ* temporal, int32_t* keyFrameRate) {
    std::printf("  SGGetVideoCompressor -> depth %d, compressor %s, spatial quality %u, temporal quality %u, key "
                "frame rate %d\n",
                g->depth, CompressorText(g->compressor).c_str(), static_cast<unsigned>(g->spatialQuality),
                static_cast<unsigned>(g->temporalQuality), g->keyFrameRate);
    // Each pointer is optional, so a caller can ask for just some of the values.
    if (depth) *depth = g->depth;
    if (compressor) *compressor = g->compressor;
    if (spatial) *spatial = g->spatialQuality;
    if (temporal) *temporal = g->temporalQuality;
    if (keyFrameRate) *keyFrameRate = g->keyFrameRate;
    return kErrNone;
}

// The tool's channel works without a digitizer.
VYStatus CH_GetVideoDigitizerComponent(ChannelGlobals*, ComponentInstance* digitizer) {
    std::printf("  SGGetVideoDigitizerComponent -> none\n");
    if (digitizer) *digitizer = nullptr;
    return kErrNone;
}

VYStatus CH_SetFrameRate(ChannelGlobals* g, Fixed rate) {
    // Dividing by 65536 turns the fixed-point rate into frames: 983040 prints as 15.00. A negative
    // rate is printed too, and then refused with the old one kept.
    std::printf("  SGSetFrameRate %.2f frames a second\n", rate / 65536.0);
    if (rate < 0) return kErrParam;
    g->frameRate = rate;
    return kErrNone;
}

VYStatus CH_GetFrameRate(ChannelGlobals* g, Fixed* rate) {
    std::printf("  SGGetFrameRate -> %.2f frames a second\n", g->frameRate / 65536.0);
    if (rate) *rate = g->frameRate;
    return kErrNone;
}

// No user compressor list was given to the channel.
VYStatus CH_GetUserVideoCompressorList(ChannelGlobals*, Handle* list) {
    std::printf("  SGGetUserVideoCompressorList -> none\n");
    // The list pointer is required here, unlike the result pointers of the plain value getters.
    if (list == nullptr) return kErrParam;
    *list = nullptr;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kChannelSelectors[] = {
    ROW(ComponentVersion, CH_Version),
    CANDO,
    ROW(ComponentClose, CH_Close),
    ROW(ComponentOpen, CH_Open),
    ROW(SGChannelSetRequestedDataRate, CH_SetRequestedDataRate),
    ROW(SGChannelGetRequestedDataRate, CH_GetRequestedDataRate),
    ROW(SGChannelSetCodecSettings, CH_SetCodecSettings),
    ROW(SGChannelGetCodecSettings, CH_GetCodecSettings),
    ROW(SGGetVideoCompressorType, CH_GetVideoCompressorType),
    ROW(SGSetVideoCompressorType, CH_SetVideoCompressorType),
    ROW(SGSetVideoCompressor, CH_SetVideoCompressor),
    ROW(SGGetVideoCompressor, CH_GetVideoCompressor),
    ROW(SGGetVideoDigitizerComponent, CH_GetVideoDigitizerComponent),
    ROW(SGSetFrameRate, CH_SetFrameRate),
    ROW(SGGetFrameRate, CH_GetFrameRate),
    ROW(SGGetUserVideoCompressorList, CH_GetUserVideoCompressorList),
};
// clang-format on
constexpr SelectorRange kChannelRanges[] = {{0x9b}, {0x25}};
constexpr SelectorTable kChannelTable{kChannelSelectors, 4, kChannelRanges};

// The registered entry point. The table maps each selector to its handler, and storage is what
// CH_Open set on the instance, so a call that the panel makes on the channel ends up in one of the
// functions above.
VYStatus ToolChannelDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kChannelTable>(p, storage);
}

// ---- The grabber's dialog ----

constexpr int16_t kOwnOK = 1, kOwnCancel = 2, kOwnItems = 2;

// Its own items, below the panel's.
Handle OwnItems() {
    DialogResourceBytes<128> b;
    // The count comes first, then the items in number order: OK must stay first and Cancel second
    // to match kOwnOK and kOwnCancel.
    b.I16(kOwnItems);
    // The rectangle is top, left, bottom, right, so this button is 20 high and 70 wide.
    b.Item(kDialogItemButton, 400, 340, 420, 410, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 400, 260, 420, 330, 0, 0, 1, 0, "Cancel");
    Handle h = NewHandle(static_cast<Size>(b.size));
    if (h) std::memcpy(*h, b.bytes.data(), b.size);
    return h;
}

// Shared by RunPanelDialog and the event procedure, which gets it as refCon. It lives on the stack
// of RunPanelDialog and so outlasts the modal loop.
struct PanelHost {
    ComponentInstance panel = nullptr;
    ComponentInstance channel = nullptr;
    DialogRef dialog = nullptr;
    // Zero while the dialog is open; a nonzero value ends the modal loop.
    SInt32 result = 0;  // 1 OK, 2 Cancel
};

// Runs for each event of the modal loop. It works out which item was hit, acts on it, and hands
// back the result so far, which stays zero until OK passes or Cancel is hit.
void PanelEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto* h = static_cast<PanelHost*>(refCon);
    int16_t item = 0;
    Boolean handled = false;
    // The panel may report an item along with handled; that item is still acted on below, and only
    // the dialog's own look at the event is skipped.
    SCEvent(h->panel, h->channel, h->dialog, kOwnItems, event, &item, &handled);
    if (!handled && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        SInt16 hit = 0;
        // A hit counts only when it is in this dialog; otherwise the item that the panel reported,
        // if there was one, is kept.
        if (DialogSelect(event, &hitDialog, &hit) && hitDialog == h->dialog && hit > 0) item = hit;
    }
    if (item > kOwnItems) {
        // Item 5 of the dialog is shown as panel item 3. SCItem takes the dialog's number together
        // with the offset, so no subtraction is needed in the call.
        std::printf("SCItem %d (panel item %d)\n", item, item - kOwnItems);
        SCItem(h->panel, h->channel, h->dialog, kOwnItems, item);
    } else if (item == kOwnOK) {
        // Starts as false, so a validation call that fails without setting it keeps the dialog
        // open.
        Boolean ok = false;
        SCPanelValidateInput(h->panel, &ok);
        std::printf("SCPanelValidateInput -> %s\n", ok ? "valid" : "not valid");
        if (ok) h->result = 1;
    } else if (item == kOwnCancel) {
        // Cancel skips validation, so it works while the panel holds bad input.
        h->result = 2;
    }
    *result = h->result;
}

}  // namespace

// Sets up in the order script, panel, channel, dialog, and each early return releases what was
// made before it. Once the channel is open there are no more early returns: later failures fall
// through to the common teardown at the end.
int RunPanelDialog(ToolArgs& args, const ToolSyntax& syntax) {
    // Other dialogs of the command take these options, so they are refused here and not silently
    // ignored.
    if (args.Has("picture") || args.Has("png") || args.Has("load-settings") || args.Has("save-settings"))
        return ToolUsageError(syntax, "--picture, --png, --load-settings and --save-settings are not for the panel");
    long long depth = 0, quality = 512, temporal = 0, keyFrames = 10, dataRate = 0;
    double frameRate = 0;
    // The upper bounds keep the casts below in range: the depth fits 16 bits, the counts fit a
    // signed 32-bit value, and 512 frames a second is 33554432 in fixed point.
    args.Integer("depth", 0, 40, 0, &depth);
    args.Integer("quality", 0, 1024, 512, &quality);
    args.Integer("temporal-quality", 0, 1024, 0, &temporal);
    args.Integer("key-frames", 0, 0x7FFFFFFF, 10, &keyFrames);
    args.Integer("data-rate", 0, 0x7FFFFFFF, 0, &dataRate);
    args.Real("frame-rate", 0, 512, 0, &frameRate);
    std::string codec = args.Value("codec", "rpza");
    // One to four characters are accepted; shorter codes are padded with spaces below.
    if (codec.empty() || codec.size() > 4)
        return ToolUsageError(syntax, "codec is a four-character code, not '" + codec + "'");
    if (!args.Error().empty()) return ToolUsageError(syntax, args.Error());
    std::string scriptText, why;
    if (args.Has("script")) {
        ToolFileBytes bytes;
        if (!bytes.Open(args.Value("script"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), why.c_str());
            return 1;
        }
        scriptText.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    VYDialogScript* script = nullptr;
    std::string error;
    // Parsed before any component is opened, so a bad script needs no teardown. No --script means
    // an empty text.
    if (VYParseDialogScript(scriptText, &script, &error) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
        return 1;
    }
    PanelHost host;
    if (VistrelInitialize() != kErrNone ||
        OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &host.panel) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: no standard image compression\n");
        VYDisposeDialogScript(script);
        return 1;
    }
    const ComponentRegistration registration{{FourCC("sgch"), FourCC("vide"), FourCC("vtol"), 0, 0},
                                             ToolChannelDispatch,
                                             "Tool video channel",
                                             "",
                                             1};
    // The channel is opened from the component returned here and not by a search, so another video
    // channel cannot be picked in its place.
    Component channelComponent = RegisterComponentWithEntry(registration);
    if (!channelComponent || OpenAComponent(channelComponent, &host.channel) != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: the tool's video channel cannot be opened\n");
        // Registration may have worked even though opening did not, so it is undone only when
        // there is a component.
        if (channelComponent) UnregisterComponent(channelComponent);
        CloseComponent(host.panel);
        VYDisposeDialogScript(script);
        return 1;
    }
    // Writing the fields directly bypasses the handlers, so the starting values do not show up in
    // the printed trace.
    auto* ch = static_cast<ChannelGlobals*>(GetComponentInstanceStorage(host.channel));
    // A code such as "raw" becomes 'raw ' with a trailing space.
    codec.resize(4, ' ');
    // Going through uint8_t stops a character above 127 from being sign-extended over the bytes
    // before it.
    ch->compressorType = static_cast<OSType>(static_cast<uint8_t>(codec[0]) << 24 | static_cast<uint8_t>(codec[1]) << 16 |
                                             static_cast<uint8_t>(codec[2]) << 8 | static_cast<uint8_t>(codec[3]));
    ch->depth = static_cast<int16_t>(depth);
    ch->spatialQuality = static_cast<CodecQ>(quality);
    ch->temporalQuality = static_cast<CodecQ>(temporal);
    ch->keyFrameRate = static_cast<int32_t>(keyFrames);
    ch->dataRate = static_cast<int32_t>(dataRate);
    // The fraction is cut off, not rounded: 29.97 gives 1964113.
    ch->frameRate = static_cast<Fixed>(frameRate * 65536.0);

    // Stays 1 on each path except an accepted OK.
    int status = 1;
    Handle own = OwnItems(), items = nullptr;
    host.dialog = own ? VYNewDialogFromItems(own) : nullptr;
    DisposeHandle(own);
    // A missing item list and a dialog that could not be made both end up here as a memory error.
    VYStatus err = host.dialog ? SCPanelGetDitl(host.panel, &items) : kErrMemFull;
    // The own items are already in the dialog, so the panel's first item becomes number 3, which
    // is what the kOwnItems offset passed to the panel relies on.
    if (err == kErrNone) err = AppendDITL(host.dialog, items);
    DisposeHandle(items);
    if (err != kErrNone) {
        std::fprintf(stderr, "vistrel dialog: the panel's items cannot be added: %s\n", StatusText(err).c_str());
    } else {
        std::printf("SCPanelInstall\n");
        // Flushed so that the trace so far is out before the panel's code runs. Channel calls
        // print indented beneath the step that caused them.
        std::fflush(stdout);
        err = SCPanelInstall(host.panel, host.channel, host.dialog, kOwnItems);
        if (err != kErrNone) {
            std::fprintf(stderr, "vistrel dialog: the panel cannot be installed: %s\n", StatusText(err).c_str());
        } else {
            // The handler must be in place before the loop starts, as it alone sets the result
            // that ends the dialog by OK or Cancel.
            VYInstallDialogEventHandlers(host.dialog, PanelEventProc, &host, 0);
            ShowWindow(GetDialogWindow(host.dialog));
            // The tick count starts at 0 and is driven by hand for the loop, so timing does not
            // depend on the machine's clock; it is switched back right after.
            VYSetManualTickCount(true, 0);
            VYSetDialogScript(script);
            RunAppModalLoopForWindow(GetDialogWindow(host.dialog));
            VYSetDialogScript(nullptr);
            VYSetManualTickCount(false, 0);
            // A script that ends without an answer leaves the result at 0 and counts as Cancel.
            status = host.result == 1 ? 0 : 1;
            std::printf("%s\n", host.result == 1 ? "OK" : "Cancel");
        }
        // A panel whose installation failed is torn down the same way.
        std::printf("SCRemove\n");
        // Must come before the dialog is closed, since the panel is given the dialog to remove
        // itself from.
        SCRemove(host.panel, host.channel, host.dialog, kOwnItems);
    }
    std::fflush(stdout);
    VYCloseDialog(host.dialog);
    // The panel goes before the channel it was bound to, and the registration goes last, when no
    // instance of the channel is left open.
    CloseComponent(host.panel);
    CloseComponent(host.channel);
    UnregisterComponent(channelComponent);
    VYDisposeDialogScript(script);
    return status;
}
