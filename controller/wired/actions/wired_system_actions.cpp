// System actions: control flow over nested action lists, going to a URL, wired events to sprites
// and tracks, messages to the hosting application, channel subscriptions, custom handlers,
// compressed action lists, the key focus, ending an event's handling and the random seed.
#include <cstring>
#include <string>

#include "controller/common/std_key_focus.h"
#include "controller/input/input.h"
#include "controller/wired/actions/wired_actions.h"
#include "controller/wired/events/wired_events.h"
#include "host/core/endian.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/channelguide_glue.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kTest = FourCC("test");
constexpr OSType kList = FourCC("list");
constexpr OSType kDataDecompressorType = FourCC("ddec");
constexpr UInt32 kFlagsLinksOff = 0x4000;  // controller flag: links are off
// A loop stops here: a condition movie data keeps true would otherwise hold the thread for ever.
constexpr UInt32 kMostLoopPasses = 65536;
// Compressed action lists: the decompressed size is believed only up to these.
constexpr UInt32 kMostListBytes = 16u << 20;
constexpr UInt32 kMostListExpansion = 1032;

// The records of controller actions 78 (an application message) and 69 (status text).
struct AppMessage {
    SInt32 value;
    const char* first;
    const char* second;
};

VYAtom FirstParm(const WiredFamilyCall& call) {
    return VYFindChildByIndex(call.container, call.action, kWiredParameterAtom, 1, nullptr);
}

VYStatus Fetch(const WiredFamilyCall& call, SInt32 index, SInt32 type, void* result) {
    return fetchParameterAs(call.r, call.container, call.action, index, type, 0, nullptr, nullptr, nullptr, result,
                            false);
}

// A parameter as NUL-terminated text (type 16).
VYStatus FetchText(const WiredFamilyCall& call, SInt32 index, std::string* out) {
    out->clear();
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    const VYStatus err = Fetch(call, index, kWiredTypeText, &h);
    if (err == kErrNone) out->assign(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
    DisposeHandle(h);
    return err;
}

// Runs each 'actn' child of the list as controller action 64 on this controller.
void RunList(StdPlayerInstance* r, VYAtomContainer c, VYAtom list) {
    const int16_t n = VYCountChildrenOfType(c, list, kWiredActionAtom);
    for (int16_t i = 1; i <= n && StdPlayerValid(r); ++i) {
        MCResolvedEventSpec spec{c, VYFindChildByIndex(c, list, kWiredActionAtom, i, nullptr), nullptr, 0};
        internalDoAction(r, kMCActionExecuteOneActionForVYEvent, &spec);
    }
}

VYStatus Condition(StdPlayerInstance* r, VYAtomContainer c, VYAtom expr, bool* truth) {
    float v = 0.0f;
    const VYStatus err = evaluateExpression(r, c, expr, &v, kWiredTypeFloat, nullptr);
    *truth = v != 0.0f;
    return err;
}

VYStatus Conditional(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    VYAtomContainer c = call.container;
    const VYAtom parm = FirstParm(call);
    const int16_t tests = parm ? VYCountChildrenOfType(c, parm, kTest) : 0;
    if (tests <= 0) return kErrInvalidMedia;
    for (int16_t i = 1; i <= tests; ++i) {
        const VYAtom test = VYFindChildByIndex(c, parm, kTest, i, nullptr);
        const VYAtom expr = VYFindChildByIndex(c, test, kWiredExpressionAtom, 1, nullptr);
        const VYAtom list = VYFindChildByIndex(c, test, kList, 1, nullptr);
        if (!expr || !list) continue;
        bool truth = false;
        if (VYStatus err = Condition(r, c, expr, &truth)) return err;
        if (!truth) continue;
        RunList(r, c, list);
        return kErrNone;
    }
    return kErrNone;
}

VYStatus Loop(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    VYAtomContainer c = call.container;
    const VYAtom parm = FirstParm(call);
    const VYAtom test = parm ? VYFindChildByIndex(c, parm, kTest, 1, nullptr) : 0;
    if (!test) return kErrInvalidMedia;
    const VYAtom expr = VYFindChildByIndex(c, test, kWiredExpressionAtom, 1, nullptr);
    const VYAtom list = VYFindChildByIndex(c, test, kList, 1, nullptr);
    if (!expr || !list) return kErrNone;
    bool truth = false;
    if (VYStatus err = Condition(r, c, expr, &truth)) return err;
    for (UInt32 passes = 0; truth; ++passes) {
        if (passes == kMostLoopPasses) return kErrParam;
        RunList(r, c, list);
        if (!StdPlayerValid(r)) return kErrNone;
        if (VYStatus err = Condition(r, c, expr, &truth)) return err;
    }
    return kErrNone;
}

VYStatus GoToURL(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    if (r->controllerFlags & kFlagsLinksOff) return kErrLinksOff;
    std::string url;
    if (VYStatus err = FetchText(call, 1, &url)) return err;
    bool send = false;
    ComponentInstance controller = r->selfInstance;
    if (VYFindChildByIndex(call.container, call.action, kWiredTargetAtom, 1, nullptr)) {
        if (!resolveMovieTarget(r, r->movie, call.container, call.action, 0, &controller, nullptr, nullptr, nullptr,
                                nullptr, &send))
            return kErrNone;
    }
    if (send) return controller ? SendActionToController(r, call.container, call.action, controller) : kErrNone;
    Handle text = NewHandle(static_cast<Size>(url.size() + 1));
    if (!text) return MemErrorOr(kErrMemFull);
    std::memcpy(*text, url.c_str(), url.size() + 1);
    linkToURLExtended(r, text, nullptr);
    DisposeHandle(text);
    return kErrNone;
}

// 6147 (a sprite) and 6154 (a track).
VYStatus SendEvent(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    VYAtomContainer target = nullptr;
    if (VYStatus err = Fetch(call, 1, kWiredTypeContainer, &target)) return err;
    struct Owned {
        VYAtomContainer c;
        ~Owned() { VYDisposeAtomContainer(c); }
    } owned{target};
    ComponentInstance controller = nullptr;
    Movie movie = nullptr;
    MCDoActionsProcPtr proc = nullptr;
    RefConType procRefCon = 0;
    VYAtom reached = 0;
    bool send = false;
    Track track = resolveTrackTarget(r, target, kParentAtomIsContainer, &controller, &movie, &proc, &procRefCon,
                                     &reached, nullptr, &send);
    if (!track) return kErrTrackNotInMovie;
    RefConType ref = 0;
    if (call.code == 0x1803) {
        ref = static_cast<RefConType>(resolveSpriteTarget(r, target, reached, track, nullptr));
        if (!ref) return kErrParam;
    }
    VYEventRecord event{};
    if (VYStatus err = Fetch(call, 2, kWiredTypeEvent, &event)) return err;
    if (!send) return sendVYEventToRefCon(r, track, ref, &event);
    // For another controller: the designator that led there goes, so that it finds the track in
    // its own movie.
    VYAtomContainer copy = nullptr;
    if (VYStatus err = VYCopyAtom(call.container, call.action, &copy)) return err;
    const VYAtom actn = VYFindChildByIndex(copy, kParentAtomIsContainer, kWiredActionAtom, 1, nullptr);
    const VYAtom parm = VYFindChildByIndex(copy, actn, kWiredParameterAtom, 1, nullptr);
    const VYAtom targ = VYFindChildByIndex(copy, parm, kWiredTargetAtom, 1, nullptr);
    for (OSType d : {FourCC("moro"), FourCC("mopa"), FourCC("mona"), FourCC("moid")}) {
        if (VYAtom a = targ ? VYFindChildByIndex(copy, targ, d, 1, nullptr) : 0) {
            VYRemoveAtom(copy, a);
            break;
        }
    }
    MCResolvedEventSpec spec{copy, VYFindChildByIndex(copy, kParentAtomIsContainer, kWiredActionAtom, 1, nullptr),
                             track, ref};
    if (proc) {
        Boolean handled = false;
        proc(procRefCon, kMCActionExecuteOneActionForVYEvent, &spec, &handled);
    } else if (movie == r->movie) {
        internalDoAction(r, kMCActionExecuteOneActionForVYEvent, &spec);
    } else if (controller) {
        MCDoAction(controller, kMCActionExecuteOneActionForVYEvent, &spec);
    }
    VYDisposeAtomContainer(copy);
    return kErrNone;
}

VYStatus Subscription(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    Str255 name{};
    std::string channel, picture;
    if (call.code == 0x180B) {
        if (VYStatus err = Fetch(call, 1, kWiredTypeShortText, name)) return err;
        if (VYStatus err = FetchText(call, 2, &channel)) return err;
        FetchText(call, 3, &picture);
        if (!picture.empty()) {
            // The picture may be read only where the movie's security policy allows.
            Handle ref = NewHandle(static_cast<Size>(picture.size() + 1));
            if (!ref) return MemErrorOr(kErrMemFull);
            std::memcpy(*ref, picture.c_str(), picture.size() + 1);
            VYSecurityPolicy policy = nullptr;
            VYStatus allowed = kErrNone;
            if (r->movie && VYGetMovieSecurityPolicy(r->movie, &policy) == kErrNone && policy)
                allowed = VYSecurityPolicyCanUseDataRef(policy, ref, kURLDataRefType);
            DisposeHandle(ref);
            // No graphics importer is registered on this host: the subscription has no picture.
            if (allowed != kErrNone) return static_cast<SInt16>(allowed & 0xFFFF);
        }
    } else {
        if (VYStatus err = FetchText(call, 1, &channel)) return err;
    }
    ComponentInstance guide = OpenDefaultComponent(kChannelGuideComponentType, kChannelGuideSubType);
    if (!guide) return kErrNone;
    VYStatus err = ChannelGuideInitialize(guide, &kChannelGuideWiredInit);
    Handle url = err == kErrNone ? NewHandle(static_cast<Size>(channel.size() + 1)) : nullptr;
    if (url) {
        std::memcpy(*url, channel.c_str(), channel.size() + 1);
        if (call.code == 0x180B) {
            ChannelSubscriptionRecord record{};
            record.picture = nullptr;
            std::memcpy(record.name, name, name[0] + 1u);
            ChannelSubscriptionRef added = nullptr;
            ChannelGuideAddSubscription(guide, kChannelGuideBookmarkKind, url, kURLDataRefType, &record, 0, &added);
        } else {
            ChannelSubscriptionRef found = nullptr;
            if (ChannelGuideHasSubscription(guide, url, kURLDataRefType, &found) == kErrNone && found)
                ChannelGuideRemoveSubscription(guide, found);
        }
        DisposeHandle(url);
    } else if (err == kErrNone) {
        err = MemErrorOr(kErrMemFull);
    }
    CloseComponent(guide);
    return err;
}

VYStatus CompressedList(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    VYAtomContainer c = call.container;
    const VYAtom parm = FirstParm(call);
    if (!parm) return kErrParam;
    if (VYStatus err = VYLockContainer(c)) return err;
    struct Unlock {
        VYAtomContainer c;
        bool locked = true;
        void Now() {
            if (locked) VYUnlockContainer(c);
            locked = false;
        }
        ~Unlock() { Now(); }
    } unlock{c};
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(c, parm, &size, &data)) return err;
    // The header is the subtype and the decompressed size; the sizes are checked before anything
    // is allocated.
    if (size < 8) return kErrParam;
    const OSType subType = LoadBE32(data);
    const UInt32 expanded = LoadBE32(data + 4);
    const UInt32 packed = static_cast<UInt32>(size) - 8;
    if (r->listDecompressor && r->listDecompressorSubType != subType) {
        CloseComponent(r->listDecompressor);
        r->listDecompressor = nullptr;
        r->listDecompressorSubType = 0;
    }
    if (subType == 0) return kErrNone;
    if (expanded > kMostListBytes || expanded / kMostListExpansion > packed) return kErrParam;
    if (!r->listDecompressor) {
        r->listDecompressor = OpenDefaultComponent(kDataDecompressorType, subType);
        if (!r->listDecompressor) return kErrNone;
        r->listDecompressorSubType = subType;
    }
    Handle list = NewHandle(static_cast<Size>(expanded));
    if (!list) return MemErrorOr(kErrMemFull);
    VYStatus err = DataCodecDecompress(r->listDecompressor, data + 8, packed, *list, expanded);
    unlock.Now();
    if (err == kErrNone) err = VYValidateAtomContainer(list);
    if (err != kErrNone) {
        DisposeHandle(list);
        return err;
    }
    const int16_t n = VYCountChildrenOfType(list, kParentAtomIsContainer, kWiredActionAtom);
    for (int16_t i = 1; i <= n && StdPlayerValid(r); ++i)
        executeOneAction(r, list, VYFindChildByIndex(list, kParentAtomIsContainer, kWiredActionAtom, i, nullptr));
    VYDisposeAtomContainer(list);
    return kErrNone;
}

VYStatus KeyFocus(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    VYAtomContainer target = nullptr;
    if (VYStatus err = Fetch(call, 1, kWiredTypeContainer, &target)) return err;
    struct Owned {
        VYAtomContainer c;
        ~Owned() { VYDisposeAtomContainer(c); }
    } owned{target};
    VYAtom reached = 0;
    Track track = resolveTrackTarget(r, target, kParentAtomIsContainer, nullptr, nullptr, nullptr, nullptr, &reached,
                                     nullptr, nullptr);
    if (!track) return kErrTrackNotInMovie;
    Media media = GetTrackMedia(track);
    ComponentInstance h = media ? GetMediaHandler(media) : nullptr;
    OSType kind = 0;
    if (media) GetMediaHandlerDescription(media, &kind, nullptr, nullptr);
    RefConType ref = 0;
    if (kind == FourCC("flsh") || kind == FourCC("sprt")) {
        ref = kind == FourCC("sprt") ? static_cast<RefConType>(resolveSpriteTarget(r, target, reached, track, nullptr))
                                     : resolveFlashTarget(r, target, reached, track);
        if (!ref) return kErrParam;
    }
    if (track == r->focusTrack && ref == r->focusRefCon) return kErrNone;
    if (!h) return kErrNone;
    Boolean has = false;
    if (VYStatus err = MediaHasCharacteristic(h, FourCC("keyf"), &has)) return err;
    if (!has) return kErrNone;
    if (!ref) {
        if (VYStatus err = MediaNavigateTargetRefCon(h, 0, &ref)) return err;
        if (!ref) return kErrNone;
    }
    switchFocusRefConAndTrack(r, track, ref);
    return kErrNone;
}

}  // namespace

VYStatus performSystemAction(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    switch (call.code) {
        case 0x1800:
            return Conditional(call);
        case 0x1801:
            return Loop(call);
        case 0x1802:
            return GoToURL(call);
        case 0x1803:
        case 0x180A:
            return SendEvent(call);
        case 0x1804: {
            Str255 text{};
            if (VYStatus err = Fetch(call, 1, kWiredTypeShortText, text)) return err;
            doActionOnRootController(r, kMCActionShowMessageString, text);
            return kErrNone;
        }
        case 0x1809: {
            std::string text;
            SInt32 flags = 0;
            if (VYStatus err = FetchText(call, 1, &text)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeLong, &flags)) return err;
            MCStatusStringRecord record{static_cast<UInt32>(flags), text.c_str()};
            doActionOnRootController(r, kMCActionShowStatusString, &record);
            return kErrNone;
        }
        case 0x180B:
        case 0x180C:
            return Subscription(call);
        case 0x180D: {
            SInt32 id = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &id)) return err;
            if (id < 1) return kErrParam;
            WiredRecord20 d{};
            if (VYStatus err = Fetch(call, 2, kWiredTypeRecord20, &d)) return err;
            const ComponentDescription desc{d.words[0], d.words[1], d.words[2], d.words[3], d.words[4]};
            return cacheActionHandler(r, &desc, static_cast<UInt32>(id)) ? kErrNone : kErrCantOpenHandler;
        }
        case 0x180E: {
            SInt32 value = 0;
            std::string a, b;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &value)) return err;
            if (VYStatus err = FetchText(call, 2, &a)) return err;
            if (VYStatus err = FetchText(call, 3, &b)) return err;
            AppMessage message{value, a.c_str(), b.c_str()};
            doActionOnRootController(r, kMCActionDoSpecialAction, &message);
            return kErrNone;
        }
        case 0x180F:
            return CompressedList(call);
        case 0x1810: {
            SInt32 value = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &value)) return err;
            doActionOnRootController(r, kMCActionAppMessageReceived, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
            return kErrNone;
        }
        case 0x1811: {
            WiredRecord20 d{};
            if (VYStatus err = Fetch(call, 1, kWiredTypeRecord20, &d)) return err;
            ComponentDescription desc{d.words[0], d.words[1], d.words[2], d.words[3], d.words[4]};
            if (!FindNextComponent(nullptr, &desc)) VYReportMissingSoftware(&desc);
            return kErrNone;
        }
        case 0x1812:
            return KeyFocus(call);
        case 0x1813:
            r->eventConsumed = 1;
            return kErrNone;
        case 0x1814: {
            SInt32 seed = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &seed)) return err;
            SetPWGlobalsRandomSeed(seed);
            return kErrNone;
        }
        default:
            return kErrNone;  // the codes of no system action
    }
}
