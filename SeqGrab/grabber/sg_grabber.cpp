// The grabber's frame and channel list: open, initialise (with the compatibility check), close,
// the graphics world, channels, modes and flags, and the alignment procedure.
#include <cstdlib>
#include <cstring>
#include <string>

#include "SeqGrab/grabber/seqgrab.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "host/settings/settings.h"
#include "host/timebase/timebase.h"

namespace {

// The host application's creator and version word (its 'vers' major and minor), from the host
// settings "HostApplicationCreator" (four characters) and "HostApplicationVersion" (a number, 0x...
// accepted). False when either is missing or malformed.
bool HostApplication(OSType* creator, int32_t* version) {
    const std::optional<std::string> c = VYGetUserDefault("HostApplicationCreator");
    if (!c || c->size() != 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(c->data());
    *creator = (OSType{b[0]} << 24) | (OSType{b[1]} << 16) | (OSType{b[2]} << 8) | OSType{b[3]};
    const std::optional<std::string> v = VYGetUserDefault("HostApplicationVersion");
    *version = 0;
    if (v && !v->empty()) {
        char* end = nullptr;
        const long n = std::strtol(v->c_str(), &end, 0);
        if (!end || *end) return false;
        *version = static_cast<int16_t>(n);
    }
    return true;
}

void CheckCompatibility(SGGlobals* g) {
    g->earlyClient = false;
    g->legacyMovieStorage = false;
    OSType creator = 0;
    int32_t version = 0;
    if (!HostApplication(&creator, &version)) return;
    if (creator != FourCC("hktv") && creator != FourCC("mtv2") && creator != FourCC("hpbV") &&
        creator != FourCC("VShp"))
        return;
    g->earlyClient = creator == FourCC("hktv") && version <= 0x0110;
    g->legacyMovieStorage = (creator == FourCC("mtv2") && version <= 0x0180) ||
                            ((creator == FourCC("hpbV") || creator == FourCC("VShp")) && version <= 0x0500);
}

void AlignmentProc(Rect* rect, RefConType refCon) {
    SGGlobals* g = reinterpret_cast<SGGlobals*>(refCon);
    if (!rect || !g) return;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const SGChannel c = Entries(g)[i].channel;
        VYStatus err = kErrNone;
        if (!(ChannelInfo(c, &err) & kSGChannelInfoVisual) || err) continue;
        const Rect before = *rect;
        if (StatusOf(SGAlignChannelRect(c, rect)) != kErrNone) *rect = before;
    }
}

}  // namespace

SGChannelEntry* FindEntry(SGGlobals* g, SGChannel channel) {
    for (int32_t i = 0; i < g->channelCount; ++i)
        if (Entries(g)[i].channel == channel) return &Entries(g)[i];
    return nullptr;
}

int32_t ChannelInfo(SGChannel channel, VYStatus* err) {
    int32_t info = 0;
    const VYStatus r = StatusOf(SGGetChannelInfo(channel, &info));
    if (err) *err = r;
    return r ? 0 : info;
}

VYStatus ChannelMessage(SGChannel channel, int message) {
    switch (message) {
        case 0: return CloseComponent(channel);
        case 1: return StatusOf(SGRelease(channel));
        case 2: return StatusOf(SGStartPreview(channel));
        case 3: return StatusOf(SGStartRecord(channel));
        case 4: return StatusOf(SGStop(channel));
        default: return kErrNone;
    }
}

VYStatus AllChannels(SGGlobals* g, int message) {
    VYStatus first = kErrNone;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const VYStatus err = ChannelMessage(Entries(g)[i].channel, message);
        if (!first) first = err;
    }
    return first;
}

VYStatus SGOpen(SGGlobals*, ComponentInstance self) {
    SGGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus SGClose(SGGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->channelList) SGReleaseCall(g);
    SGOutput main = g->mainOutput;
    g->mainOutput = nullptr;
    SGDisposeOutputCall(g, main);
    for (int32_t i = 0; i < g->channelCount; ++i) CloseComponent(Entries(g)[i].channel);
    g->channelCount = 0;
    if (g->timeBase) DisposeTimeBase(g->timeBase);
    DisposeMovie(g->movie);
    if (g->moviesEntered) ExitMovies();
    DisposeHandle(g->channelList);
    DisposeHandle(g->diskPowerHandle);
    DisposeHandle(g->frameReferences);
    if (g->dialogPositions) DisposeUserData(g->dialogPositions);
    SGFreeDialogFields(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SGVersionCall(SGGlobals*) {
    return static_cast<VYStatus>(kSeqGrabVersion);
}

VYStatus SGInitializeCall(SGGlobals* g) {
    if (VYStatus err = EnterMovies()) return err;
    g->moviesEntered = true;
    if (!g->channelList) {
        g->channelList = NewHandle(0);
        if (!g->channelList) return MemErrorOr(kErrMemFull);
    }
    if (!g->timeBase) {
        g->timeBase = NewTimeBase();
        if (!g->timeBase) return kErrMemFull;
    }
    CheckCompatibility(g);
    return kErrNone;
}

VYStatus SGSetGWorldCall(SGGlobals* g, CGrafPtr port, GDHandle device) {
    if (g->recording) return kErrSGWrongMode;
    if (!port) {
        GetGWorld(&port, &device);
        if (!port) {
            g->port = nullptr;
            g->device = nullptr;
            return kErrParam;
        }
    } else if (!device) {
        device = GetGWorldDevice(port);
    }
    g->port = port;
    g->device = device;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        if (VYStatus err = StatusOf(SGSetGWorld(Entries(g)[i].channel, port, device))) {
            g->port = nullptr;
            g->device = nullptr;
            return err;
        }
    }
    return kErrNone;
}

VYStatus SGGetGWorldCall(SGGlobals* g, CGrafPtr* port, GDHandle* device) {
    if (port) *port = g->port;
    if (device) *device = g->device;
    return kErrNone;
}

VYStatus SGNewChannelCall(SGGlobals* g, OSType channelType, SGChannel* channel) {
    if (!channelType || !channel) return kErrParam;
    *channel = nullptr;
    ComponentDescription looking{kSeqGrabChannelType, channelType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        const VYStatus err = SGNewChannelFromComponentCall(g, channel, c);
        if (*channel) return err;
    }
    return kErrSGNoChannel;
}

VYStatus SGNewChannelFromComponentCall(SGGlobals* g, SGChannel* channel, Component component) {
    if (g->recording) return kErrSGWrongMode;
    if (!channel) return kErrParam;
    *channel = nullptr;
    if (!component) return kErrParam;
    ComponentInstance c = nullptr;
    if (OpenAComponent(component, &c) != kErrNone || !c) return kErrCantOpenHandler;
    if (VYStatus err = StatusOf(SGInitChannel(c, g->self))) {
        CloseComponent(c);
        return err;
    }
    StatusOf(SGRelease(g->self));
    const SGChannelEntry entry{c, g->mainOutput};
    if (VYStatus err = PtrAndHand(&entry, g->channelList, sizeof entry)) {
        CloseComponent(c);
        return err;
    }
    ++g->channelCount;
    StatusOf(SGSetGWorld(c, g->port, g->device));
    *channel = c;
    return kErrNone;
}

VYStatus SGDisposeChannelCall(SGGlobals* g, SGChannel channel) {
    if (!channel) return kErrNone;
    SGChannelEntry* e = FindEntry(g, channel);
    if (!e) return kErrSGChannelNotListed;
    const int32_t index = static_cast<int32_t>(e - Entries(g));
    std::memmove(e, e + 1, sizeof(SGChannelEntry) * static_cast<size_t>(g->channelCount - index - 1));
    --g->channelCount;
    SetHandleSize(g->channelList, static_cast<Size>(sizeof(SGChannelEntry)) * g->channelCount);
    CloseComponent(channel);
    return kErrNone;
}

VYStatus SGGetIndChannelCall(SGGlobals* g, int16_t index, SGChannel* channel, OSType* channelType) {
    if (index < 1 || index > static_cast<int16_t>(g->channelCount & 0xFFFF)) {
        if (channel) *channel = nullptr;
        if (channelType) *channelType = 0;
        return kErrParam;
    }
    const SGChannel c = Entries(g)[index - 1].channel;
    if (channel) *channel = c;
    if (channelType) {
        ComponentDescription d{};
        GetComponentInfo(GetComponentOfInstance(c), &d, nullptr, nullptr, nullptr);
        *channelType = d.componentSubType;
    }
    return kErrNone;
}

VYStatus SGGetModeCall(SGGlobals* g, Boolean* preview, Boolean* record) {
    if (preview) *preview = g->previewing;
    if (record) *record = g->recording;
    return kErrNone;
}

VYStatus SGGetPauseCall(SGGlobals* g, uint8_t* paused) {
    if (paused) *paused = g->paused;
    return kErrNone;
}

VYStatus SGGetMovieCall(SGGlobals* g, Movie* movie) {
    if (movie) *movie = g->movie;
    return kErrNone;
}

VYStatus SGGetTimeBaseCall(SGGlobals* g, TimeBase* timeBase) {
    if (timeBase) *timeBase = g->timeBase;
    return kErrNone;
}

VYStatus SGGetLastMovieResIDCall(SGGlobals* g, int16_t* resID) {
    if (g->lastMovieResIDValid) {
        if (resID) *resID = g->lastMovieResID;
        return kErrNone;
    }
    if (resID) *resID = static_cast<int16_t>(0xFFFF);
    return kErrSGNotYet;
}

VYStatus SGGetAlignmentProcCall(SGGlobals* g, VYAlignmentProcRecord* record) {
    if (record) {
        record->alignmentProc = AlignmentProc;
        record->alignmentRefCon = reinterpret_cast<RefConType>(g);
    }
    return kErrNone;
}

VYStatus SGSetFlagsCall(SGGlobals* g, int32_t flags) {
    g->grabberFlags = flags;
    return kErrNone;
}

VYStatus SGGetFlagsCall(SGGlobals* g, int32_t* flags) {
    if (flags) *flags = g->grabberFlags;
    return kErrNone;
}
