#include "tests/support/sg_test_channel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

struct TestChannelGlobals {
    SGTestChannelState state;
    ComponentInstance self = nullptr;
};

void Log(TestChannelGlobals* g, std::string what) {
    g->state.calls.push_back(std::move(what));
}

VYStatus TC_Open(TestChannelGlobals*, ComponentInstance self) {
    auto* g = new (std::nothrow) TestChannelGlobals;
    if (!g) return kErrMemFull;
    g->self = self;
    g->state.info = static_cast<int32_t>(GetComponentRefcon(GetComponentOfInstance(self)));
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}

VYStatus TC_Close(TestChannelGlobals* g, ComponentInstance) {
    delete g;
    return kErrNone;
}

VYStatus TC_Version(TestChannelGlobals*) {
    return 0x00010000;
}

VYStatus TC_SetGWorld(TestChannelGlobals* g, CGrafPtr port, GDHandle) {
    Log(g, "SetGWorld");
    g->state.portDepths.push_back(port ? GetPixDepth(GetPortPixMap(port)) : int16_t{0});
    return kErrNone;
}
VYStatus TC_StartPreview(TestChannelGlobals* g) {
    Log(g, "StartPreview");
    g->state.previewing = true;
    return kErrNone;
}
VYStatus TC_StartRecord(TestChannelGlobals* g) {
    Log(g, "StartRecord");
    if (g->state.failStartRecord) return g->state.failStartRecord;
    g->state.recording = true;
    return kErrNone;
}
void PaintImage(const SGTestChannelState& s) {
    RGBColor saved{};
    GetForeColor(&saved);
    const int side = std::max<int>(s.cell, 1);
    for (int top = s.bounds.top, row = 0; top < s.bounds.bottom; top += side, ++row) {
        for (int left = s.bounds.left, column = 0; left < s.bounds.right; left += side, ++column) {
            const RGBColor c = SGTestCellColour(column, row);
            RGBForeColor(&c);
            const Rect cell{static_cast<int16_t>(top), static_cast<int16_t>(left),
                            static_cast<int16_t>(std::min<int>(top + side, s.bounds.bottom)),
                            static_cast<int16_t>(std::min<int>(left + side, s.bounds.right))};
            PaintRect(&cell);
        }
    }
    RGBForeColor(&saved);
}

VYStatus TC_Idle(TestChannelGlobals* g) {
    Log(g, "Idle");
    SGTestChannelState& s = g->state;
    if (s.failIdle) return s.failIdle;
    if (s.previewing && s.maxFrames != 0) {
        PaintImage(s);
        ++s.framesDrawn;
        if (s.maxFrames > 0) --s.maxFrames;
    }
    if (!s.recording || s.idles >= s.idleChunks.size()) return kErrNone;
    for (const SGTestChunk& c : s.idleChunks[s.idles]) {
        // Reserved space holds no data of the caller's.
        std::vector<uint8_t> bytes = c.writeType == 1 ? std::vector<uint8_t>(1) : SGTestChunkBytes(c);
        wide offset = c.writeType == 2 ? s.lastReserved : wide{};
        SGOutput out = nullptr;
        const VYStatus err =
            StatusOf(SGAddExtendedMovieData(s.grabber, g->self, reinterpret_cast<Ptr>(bytes.data()), c.size,
                                            &offset, 0, c.time, c.writeType, &out));
        if (c.writeType == 1) s.lastReserved = offset;
        s.addResults.push_back(err);
        if (err) {
            ++s.idles;
            return err;
        }
    }
    ++s.idles;
    return kErrNone;
}
VYStatus TC_Stop(TestChannelGlobals* g) {
    Log(g, "Stop");
    g->state.recording = false;
    g->state.previewing = false;
    return kErrNone;
}
VYStatus TC_Pause(TestChannelGlobals* g, uint8_t pause) {
    Log(g, "Pause " + std::to_string(pause));
    return kErrNone;
}
VYStatus TC_Prepare(TestChannelGlobals* g, Boolean preview, Boolean record) {
    Log(g, std::string("Prepare ") + (preview ? "1" : "0") + (record ? "1" : "0"));
    return g->state.failPrepare;
}
VYStatus TC_Release(TestChannelGlobals* g) {
    Log(g, "Release");
    return kErrNone;
}
VYStatus TC_Update(TestChannelGlobals* g, RgnHandle) {
    Log(g, "Update");
    return kErrNone;
}
VYStatus TC_GetChannelInfo(TestChannelGlobals* g, int32_t* info) {
    if (info) *info = g->state.info;
    return kErrNone;
}
VYStatus TC_GetPreferredClock(TestChannelGlobals* g, ComponentInstance* clock) {
    if (!g->state.answersClock) return kErrBadComponentSelector;
    if (clock) *clock = g->state.clock;
    return kErrNone;
}
VYStatus TC_InitChannel(TestChannelGlobals* g, SeqGrabComponent owner) {
    Log(g, "InitChannel");
    g->state.grabber = owner;
    return kErrNone;
}
VYStatus TC_GetDataRate(TestChannelGlobals* g, int32_t* rate) {
    if (rate) *rate = g->state.dataRate;
    return kErrNone;
}

// A settings list holding the bytes as item 'tset' 1; null when it cannot be made.
UserData SettingsList(const std::vector<uint8_t>& bytes) {
    UserData ud = nullptr;
    if (NewUserData(&ud)) return nullptr;
    Handle h = nullptr;
    if (PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())) || AddUserData(ud, h, FourCC("tset"))) {
        DisposeHandle(h);
        DisposeUserData(ud);
        return nullptr;
    }
    DisposeHandle(h);
    return ud;
}

std::vector<uint8_t> SettingsBytes(UserData ud) {
    Handle h = NewHandle(0);
    std::vector<uint8_t> bytes;
    if (h && GetUserData(ud, h, FourCC("tset"), 1) == kErrNone)
        bytes.assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return bytes;
}

VYStatus TC_SetUsage(TestChannelGlobals* g, int32_t usage) {
    Log(g, "SetUsage " + std::to_string(usage));
    g->state.usage = usage;
    return kErrNone;
}
VYStatus TC_GetUsage(TestChannelGlobals* g, int32_t* usage) {
    if (usage) *usage = g->state.usage;
    return kErrNone;
}
VYStatus TC_SetPlayFlags(TestChannelGlobals* g, int32_t flags) {
    Log(g, "SetPlayFlags " + std::to_string(flags));
    g->state.playFlags = flags;
    return kErrNone;
}
VYStatus TC_GetPlayFlags(TestChannelGlobals* g, int32_t* flags) {
    if (flags) *flags = g->state.playFlags;
    return kErrNone;
}
VYStatus TC_SetBounds(TestChannelGlobals* g, const Rect* bounds) {
    Log(g, "SetBounds " + std::to_string(bounds->left) + "," + std::to_string(bounds->top) + "," +
               std::to_string(bounds->right) + "," + std::to_string(bounds->bottom));
    g->state.bounds = *bounds;
    return kErrNone;
}
VYStatus TC_GetBounds(TestChannelGlobals* g, Rect* bounds) {
    *bounds = g->state.bounds;
    return kErrNone;
}
VYStatus TC_SetMaxFrames(TestChannelGlobals* g, int32_t frames) {
    Log(g, "SetMaxFrames " + std::to_string(frames));
    g->state.maxFrames = frames;
    return kErrNone;
}
VYStatus TC_GetMaxFrames(TestChannelGlobals* g, int32_t* frames) {
    *frames = g->state.maxFrames;
    return kErrNone;
}
VYStatus TC_SetClip(TestChannelGlobals* g, RgnHandle clip) {
    Log(g, clip ? "SetClip" : "SetClip none");
    g->state.hasClip = clip != nullptr;
    return kErrNone;
}
VYStatus TC_GetClip(TestChannelGlobals* g, RgnHandle* clip) {
    *clip = nullptr;
    if (!g->state.hasClip) return kErrNone;
    *clip = NewRgn();
    RectRgn(*clip, &g->state.clip);
    return kErrNone;
}
VYStatus TC_PutPicture(TestChannelGlobals* g) {
    Log(g, "PutPicture");
    PaintImage(g->state);
    ++g->state.picturesPut;
    return kErrNone;
}

VYStatus TC_StateChanging(TestChannelGlobals* g, uint32_t flags) {
    Log(g, "StateChanging " + std::to_string(flags));
    return kErrNone;
}
VYStatus TC_PanelSetGrabber(TestChannelGlobals*, SeqGrabComponent) {
    return kErrNone;
}
VYStatus TC_PanelCanRun(TestChannelGlobals* g, SGChannel) {
    return g->state.canRun;
}
VYStatus TC_PanelGetSettings(TestChannelGlobals* g, SGChannel, UserData* settings, int32_t) {
    g->state.panelCalls.push_back("GetSettings");
    if (g->state.getSettings == kErrBadComponentSelector) return kErrBadComponentSelector;
    *settings = SettingsList(g->state.settings);
    return *settings ? g->state.getSettings : kErrMemFull;
}
VYStatus TC_PanelSetSettings(TestChannelGlobals* g, SGChannel, UserData settings, int32_t flags) {
    Log(g, "SetSettings");
    g->state.panelCalls.push_back("SetSettings " + std::to_string(flags));
    g->state.appliedFlags.push_back(flags);
    g->state.applied.push_back(SettingsBytes(settings));
    g->state.settings = g->state.applied.back();
    return kErrNone;
}
VYStatus TC_PanelGetDitl(TestChannelGlobals* g, Handle* ditl) {
    g->state.panelCalls.push_back("GetDitl");
    if (g->state.ditl.empty()) return kErrBadComponentSelector;
    return PtrToHand(g->state.ditl.data(), ditl, static_cast<Size>(g->state.ditl.size()));
}
VYStatus TC_PanelGetTitle(TestChannelGlobals* g, StringPtr title) {
    const size_t n = std::min<size_t>(g->state.title.size(), 255);
    title[0] = static_cast<uint8_t>(n);
    std::memcpy(title + 1, g->state.title.data(), n);
    return kErrNone;
}
VYStatus TC_PanelInstall(TestChannelGlobals* g, SGChannel, DialogRef, int16_t offset) {
    g->state.panelCalls.push_back("Install " + std::to_string(offset));
    return kErrNone;
}
VYStatus TC_PanelRemove(TestChannelGlobals* g, SGChannel, DialogRef, int16_t offset) {
    g->state.panelCalls.push_back("Remove " + std::to_string(offset));
    return kErrNone;
}
VYStatus TC_PanelItem(TestChannelGlobals* g, SGChannel, DialogRef, int16_t, int16_t item) {
    g->state.panelCalls.push_back("Item " + std::to_string(item));
    return kErrNone;
}

Handle RawImageDescription(int16_t width, int16_t height) {
    Handle h = NewHandleClear(86);
    if (!h) return nullptr;
    auto* d = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(d, 86);
    StoreBE32(d + 4, FourCC("raw "));
    StoreBE32(d + 20, FourCC("brnk"));
    StoreBE16(d + 32, static_cast<uint16_t>(width));
    StoreBE16(d + 34, static_cast<uint16_t>(height));
    StoreBE32(d + 36, 72u << 16);
    StoreBE32(d + 40, 72u << 16);
    StoreBE16(d + 48, 1);
    StoreBE16(d + 82, 24);
    StoreBE16(d + 84, 0xFFFF);
    return h;
}

VYStatus TC_WriteSamples(TestChannelGlobals* g, Movie movie, Handle) {
    Log(g, "WriteSamples");
    SGTestChannelState& s = g->state;
    s.references.clear();
    s.durations.clear();
    SGExtendedFrameInfo info{};
    info.frameChannel = g->self;
    int32_t index = -1;
    TimeValue duration = 0;
    while (StatusOf(SGGetNextExtendedFrameReference(s.grabber, &info, &duration, &index)) == kErrNone) {
        s.references.push_back(info);
        s.durations.push_back(duration);
    }
    if (s.references.empty() || !movie) return kErrNone;
    Track track =
        NewMovieTrack(movie, static_cast<Fixed>(s.width) << 16, static_cast<Fixed>(s.height) << 16, 0);
    Media media = track ? NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0) : nullptr;
    if (!media) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    Handle desc = RawImageDescription(s.width, s.height);
    VYStatus err = StatusOf(SGAddOutputDataRefToMedia(s.grabber, s.references[0].frameOutput, media, desc));
    std::vector<uint8_t> records(s.references.size() * kSTSampleReference64Size);
    for (size_t i = 0; i < s.references.size() && !err; ++i) {
        // The last lasts lastDuration; one the grabber reports as 0 (times going back) lasts 1.
        const TimeValue d = s.durations[i] < 0 ? s.lastDuration : std::max<TimeValue>(s.durations[i], 1);
        STStoreSampleReference64(records.data(), i,
                                 {WideToInt64(s.references[i].frameOffset),
                                  static_cast<uint32_t>(s.references[i].frameSize), d, 1, 0});
    }
    TimeValue64 first = 0;
    if (!err)
        err = AddMediaSampleReferences64(media, desc, static_cast<SInt32>(s.references.size()),
                                         records.data(), &first);
    if (!err) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000);
    DisposeHandle(desc);
    return err;
}

// clang-format off
constexpr SelectorEntry kTestChannelSelectors[] = {
    ROW(ComponentVersion, TC_Version),
    CANDO,
    ROW(ComponentClose, TC_Close),
    ROW(ComponentOpen, TC_Open),
    ROW(SGSetGWorld, TC_SetGWorld),
    ROW(SGStartPreview, TC_StartPreview),
    ROW(SGStartRecord, TC_StartRecord),
    ROW(SGIdle, TC_Idle),
    ROW(SGStop, TC_Stop),
    ROW(SGPause, TC_Pause),
    ROW(SGPrepare, TC_Prepare),
    ROW(SGRelease, TC_Release),
    ROW(SGUpdate, TC_Update),
    ROW(SGSetChannelUsage, TC_SetUsage),
    ROW(SGGetChannelUsage, TC_GetUsage),
    ROW(SGSetChannelBounds, TC_SetBounds),
    ROW(SGGetChannelBounds, TC_GetBounds),
    ROW(SGGetChannelInfo, TC_GetChannelInfo),
    ROW(SGSetChannelPlayFlags, TC_SetPlayFlags),
    ROW(SGGetChannelPlayFlags, TC_GetPlayFlags),
    ROW(SGSetChannelMaxFrames, TC_SetMaxFrames),
    ROW(SGGetChannelMaxFrames, TC_GetMaxFrames),
    ROW(SGSetChannelClip, TC_SetClip),
    ROW(SGGetChannelClip, TC_GetClip),
    ROW(SGChannelPutPicture, TC_PutPicture),
    ROW(SGSetChannelSettingsStateChanging, TC_StateChanging),
    ROW(SGChannelGetPreferredClock, TC_GetPreferredClock),
    ROW(SGInitChannel, TC_InitChannel),
    ROW(SGWriteSamples, TC_WriteSamples),
    ROW(SGGetDataRate, TC_GetDataRate),
    ROW(SGPanelGetDitl, TC_PanelGetDitl),
    ROW(SGPanelGetTitle, TC_PanelGetTitle),
    ROW(SGPanelCanRun, TC_PanelCanRun),
    ROW(SGPanelInstall, TC_PanelInstall),
    ROW(SGPanelItem, TC_PanelItem),
    ROW(SGPanelRemove, TC_PanelRemove),
    ROW(SGPanelSetGrabber, TC_PanelSetGrabber),
    ROW(SGPanelGetSettings, TC_PanelGetSettings),
    ROW(SGPanelSetSettings, TC_PanelSetSettings),
};
// clang-format on
constexpr SelectorRange kTestChannelRanges[] = {{128}, {128}, {128}, {128}, {128}};
constexpr SelectorTable kTestChannelTable{kTestChannelSelectors, 4, kTestChannelRanges, 128};

VYStatus TestChannelDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTestChannelTable>(p, storage);
}

struct TestPanelGlobals {
    SGTestPanelState* state;
};

VYStatus TP_Open(TestPanelGlobals*, ComponentInstance self) {
    auto* g = new (std::nothrow) TestPanelGlobals;
    if (!g) return kErrMemFull;
    g->state = reinterpret_cast<SGTestPanelState*>(GetComponentRefcon(GetComponentOfInstance(self)));
    ++g->state->opens;
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}
VYStatus TP_Close(TestPanelGlobals* g, ComponentInstance) {
    delete g;
    return kErrNone;
}
VYStatus TP_Version(TestPanelGlobals*) {
    return 0x00010000;
}
VYStatus TP_SetGrabber(TestPanelGlobals*, SeqGrabComponent) {
    return kErrNone;
}
VYStatus TP_CanRun(TestPanelGlobals* g, SGChannel) {
    return g->state->canRun;
}
VYStatus TP_GetSettings(TestPanelGlobals* g, SGChannel, UserData* settings, int32_t) {
    *settings = SettingsList(g->state->settings);
    return *settings ? kErrNone : kErrMemFull;
}
VYStatus TP_SetSettings(TestPanelGlobals* g, SGChannel channel, UserData settings, int32_t) {
    g->state->applied.push_back(SettingsBytes(settings));
    g->state->appliedTo.push_back(channel);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTestPanelSelectors[] = {
    ROW(ComponentVersion, TP_Version),
    CANDO,
    ROW(ComponentClose, TP_Close),
    ROW(ComponentOpen, TP_Open),
    ROW(SGPanelCanRun, TP_CanRun),
    ROW(SGPanelSetGrabber, TP_SetGrabber),
    ROW(SGPanelGetSettings, TP_GetSettings),
    ROW(SGPanelSetSettings, TP_SetSettings),
};
// clang-format on
constexpr SelectorRange kTestPanelRanges[] = {{128}, {128}, {128}, {128}, {128}};
constexpr SelectorTable kTestPanelTable{kTestPanelSelectors, 4, kTestPanelRanges, 128};

VYStatus TestPanelDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTestPanelTable>(p, storage);
}

}  // namespace

RGBColor SGTestCellColour(int column, int row) {
    const auto v = [](int n) { return static_cast<uint16_t>((n & 0xFF) * 0x101); };
    return {v(column * 37 + 20), v(row * 53 + 10), v((column ^ row) * 29 + 40)};
}

std::vector<uint8_t> SGTestChunkBytes(const SGTestChunk& chunk) {
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk.size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(chunk.fill + i);
    return bytes;
}

RegisteredSGTestChannel::RegisteredSGTestChannel(OSType manufacturer, OSType subType) {
    const ComponentRegistration r{{kSeqGrabChannelType, subType, manufacturer, 0, 0},
                                  TestChannelDispatch,
                                  "Scripted test channel",
                                  "",
                                  1};
    component = RegisterComponentWithEntry(r);
}

RegisteredSGTestChannel::~RegisteredSGTestChannel() {
    Unregister();
}

void RegisteredSGTestChannel::SetDefaultInfo(int32_t info) {
    if (component) SetComponentRefcon(component, static_cast<RefConType>(info));
}

void RegisteredSGTestChannel::Unregister() {
    if (component) UnregisterComponent(component);
    component = nullptr;
}

RegisteredSGTestPanel::RegisteredSGTestPanel(OSType subType, OSType manufacturer) {
    const ComponentRegistration r{
        {kSeqGrabPanelType, subType, manufacturer, 0, 0}, TestPanelDispatch, "Scripted test panel", "", 1};
    component = RegisterComponentWithEntry(r);
    if (component) SetComponentRefcon(component, reinterpret_cast<RefConType>(&state));
}

RegisteredSGTestPanel::~RegisteredSGTestPanel() {
    Unregister();
}

void RegisteredSGTestPanel::Unregister() {
    if (component) UnregisterComponent(component);
    component = nullptr;
}

SGTestChannelState* RegisteredSGTestChannel::State(ComponentInstance channel) {
    auto* g = static_cast<TestChannelGlobals*>(GetComponentInstanceStorage(channel));
    return g ? &g->state : nullptr;
}
