// The grabber's run cycle as every channel sees it, its modes and refusals, the channel list, the
// clock, the maximum record time, the compatibility switches, and the outputs' flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/components/component_kit.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/movies/hand_clock.h"
#include "host/settings/settings.h"
#include "host/timebase/timebase.h"
#include "tests/support/sg_fixture.h"

namespace {

using Calls = std::vector<std::string>;

class Cycle : public SGFixture {};

// What one scenario does to the grabber, and what each channel receives in order.
struct Scenario {
    const char* name;
    std::vector<int32_t> infos;  // one channel each
    void (*run)(ComponentInstance grabber);
    std::vector<Calls> calls;
};

const Calls kAdded{"InitChannel", "SetGWorld"};
Calls Then(Calls head, const Calls& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(Cycle, ChannelsReceiveTheCallsInOrder) {
    const Scenario scenarios[] = {
        {"preview, idle, stop",
         {0},
         [](ComponentInstance g) {
             EXPECT_EQ(StatusOf(SGStartPreview(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGIdle(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGStop(g)), kErrNone);
         },
         {Then(kAdded, {"Release", "Prepare 10", "StartPreview", "Idle", "Stop", "Release"})}},
        // Recording without SGPrepare prepares for record only; with no output and flag 0x20 nothing is
        // written and the stop only releases.
        {"record without prepare",
         {0},
         [](ComponentInstance g) {
             EXPECT_EQ(StatusOf(SGSetDataRef(g, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
             EXPECT_EQ(StatusOf(SGStartRecord(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGStartPreview(g)), kErrSGWrongMode);
             EXPECT_EQ(StatusOf(SGIdle(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGStop(g)), kErrNone);
         },
         {Then(kAdded, {"Release", "Prepare 01", "StartRecord", "Idle", "Stop", "Release"})}},
        // A pause for a menu skips the channels without visual bounds while previewing; while recording
        // it is stored as 1 and every channel pauses; the stop unpauses.
        {"pause for a menu",
         {kSGChannelInfoVisual, 0},
         [](ComponentInstance g) {
             EXPECT_EQ(StatusOf(SGStartPreview(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGPause(g, kSGPauseForMenu)), kErrNone);
             uint8_t paused = 0;
             SGGetPause(g, &paused);
             EXPECT_EQ(paused, 3);
             EXPECT_EQ(StatusOf(SGStop(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGSetDataRef(g, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
             EXPECT_EQ(StatusOf(SGStartRecord(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGPause(g, kSGPauseForMenu)), kErrNone);
             SGGetPause(g, &paused);
             EXPECT_EQ(paused, 1);
             EXPECT_EQ(StatusOf(SGStop(g)), kErrNone);
         },
         // (Adding the second channel releases the first.)
         {Then(kAdded, {"Release", "Release", "Prepare 10", "StartPreview", "Pause 3", "Stop", "Release", "Pause 0",
                        "Release", "Prepare 01", "StartRecord", "Pause 1", "Stop", "Release", "Pause 0"}),
          Then(kAdded, {"Release", "Prepare 10", "StartPreview", "Stop", "Release", "Pause 0", "Release", "Prepare 01",
                        "StartRecord", "Pause 1", "Stop", "Release", "Pause 0"})}},
        // Adding a channel undoes the preparation: the next preview prepares again.
        {"prepare, then a channel added",
         {0},
         [](ComponentInstance g) {
             EXPECT_EQ(StatusOf(SGPrepare(g, true, false)), kErrNone);
             SGChannel second = nullptr;
             ComponentDescription d{kSeqGrabChannelType, kSGTestChannelSubType, 0, 0, 0};
             EXPECT_EQ(StatusOf(SGNewChannelFromComponent(g, &second, FindNextComponent(nullptr, &d))), kErrNone);
             EXPECT_EQ(StatusOf(SGStartPreview(g)), kErrNone);
             EXPECT_EQ(StatusOf(SGStop(g)), kErrNone);
         },
         {Then(kAdded, {"Prepare 10", "Release", "Release", "Prepare 10", "StartPreview", "Stop", "Release"})}},
        // A failing preparation leaves nothing prepared: everything is released.
        {"prepare fails",
         {0},
         [](ComponentInstance g) {
             SGChannel c = nullptr;
             SGGetIndChannel(g, 1, &c, nullptr);
             RegisteredSGTestChannel::State(c)->failPrepare = -108;
             EXPECT_EQ(StatusOf(SGStartPreview(g)), -108);
             Boolean preview = true, record = true;
             SGGetMode(g, &preview, &record);
             EXPECT_FALSE(preview);
             EXPECT_EQ(StatusOf(SGIdle(g)), kErrSGWrongMode);
         },
         {Then(kAdded, {"Release", "Prepare 10", "Release"})}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        ComponentInstance g = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &g), kErrNone);
        ASSERT_EQ(StatusOf(SGInitialize(g)), kErrNone);
        std::vector<SGChannel> list;
        for (int32_t info : sc.infos) {
            SGChannel c = nullptr;
            ASSERT_EQ(StatusOf(SGNewChannel(g, kSGTestChannelSubType, &c)), kErrNone);
            RegisteredSGTestChannel::State(c)->info = info;
            list.push_back(c);
        }
        sc.run(g);
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(RegisteredSGTestChannel::State(list[i])->calls, sc.calls[i]) << i;
        CloseComponent(g);
    }
}

TEST_F(Cycle, RefusalsOutsideTheirMode) {
    EXPECT_EQ(StatusOf(SGIdle(grabber)), kErrSGWrongMode);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrSGWrongMode);
    SGChannel none = nullptr;
    EXPECT_EQ(StatusOf(SGNewChannel(grabber, FourCC("none"), &none)), kErrSGNoChannel);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(StatusOf(SGDisposeChannel(grabber, nullptr)), kErrNone);
    EXPECT_EQ(StatusOf(SGDisposeChannel(grabber, grabber)), kErrSGChannelNotListed);
    int16_t id = 0;
    EXPECT_EQ(StatusOf(SGGetLastMovieResID(grabber, &id)), kErrSGNotYet);
    EXPECT_EQ(static_cast<uint16_t>(id), 0xFFFF);

    SGChannel c = AddChannel();
    for (int16_t index : {0, 2}) {
        SGChannel got = c;
        OSType type = 1;
        EXPECT_EQ(StatusOf(SGGetIndChannel(grabber, index, &got, &type)), kErrParam) << index;
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(type, 0u);
    }
    OSType type = 0;
    SGChannel got = nullptr;
    EXPECT_EQ(StatusOf(SGGetIndChannel(grabber, 1, &got, &type)), kErrNone);
    EXPECT_EQ(got, c);
    EXPECT_EQ(type, kSGTestChannelSubType);

    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    EXPECT_EQ(StatusOf(SGSetGWorld(grabber, nullptr, nullptr)), kErrSGWrongMode);
    EXPECT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrSGWrongMode);
    ComponentDescription d{kSeqGrabChannelType, kSGTestChannelSubType, 0, 0, 0};
    EXPECT_EQ(StatusOf(SGNewChannelFromComponent(grabber, &got, FindNextComponent(nullptr, &d))), kErrSGWrongMode);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
}

// The first channel that answers gives the time base its clock; the maximum record time is then
// reached on that clock: the idle answers -9401 and stops the time base.
TEST_F(Cycle, PreferredClockAndMaximumRecordTime) {
    VYHandClockSetMicros(0);
    ComponentInstance clock = nullptr;
    ASSERT_EQ(OpenAComponent(VYHandClockComponent(), &clock), kErrNone);
    SGTestChannelState* first = nullptr;
    SGTestChannelState* second = nullptr;
    AddChannel(&first);
    AddChannel(&second);
    second->answersClock = true;
    second->clock = clock;
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetMaximumRecordTime(grabber, 600)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    TimeBase tb = nullptr;
    SGGetTimeBase(grabber, &tb);
    VYHandClockSetMicros(9900000);
    EXPECT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
    EXPECT_EQ(GetTimeBaseTime(tb, 60, nullptr), 594);
    VYHandClockSetMicros(10050000);  // the first idle after 10 s
    EXPECT_EQ(StatusOf(SGIdle(grabber)), kErrSGMaxRecordTime);
    EXPECT_EQ(GetTimeBaseRate(tb), 0);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    CloseComponent(clock);
}

TEST_F(Cycle, CompatibilitySwitches) {
    struct Case {
        const char* creator;
        const char* version;
        bool legacy;
        bool early;
    };
    const Case cases[] = {
        {"mtv2", "0x0180", true, false}, {"mtv2", "0x0181", false, false}, {"hpbV", "0x0500", true, false},
        {"hktv", "0x0110", false, true}, {"hktv", "0x0111", false, false}, {"abcd", "0x0100", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.creator) + " " + c.version);
        VYSetUserDefault("HostApplicationCreator", c.creator);
        VYSetUserDefault("HostApplicationVersion", c.version);
        ComponentInstance g = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &g), kErrNone);
        ASSERT_EQ(StatusOf(SGInitialize(g)), kErrNone);
        SGChannel ch = nullptr;
        ASSERT_EQ(StatusOf(SGNewChannel(g, kSGTestChannelSubType, &ch)), kErrNone);
        // An early client is never prepared for record.
        ASSERT_EQ(StatusOf(SGSetDataRef(g, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
        ASSERT_EQ(StatusOf(SGPrepare(g, true, true)), kErrNone);
        const Calls& calls = RegisteredSGTestChannel::State(ch)->calls;
        EXPECT_EQ(calls.back(), c.early ? "Prepare 10" : "Prepare 11");
        CloseComponent(g);
        if (!c.early) {
            // Legacy storage: the movie goes through the movie-file calls; the file holds it all the same.
            ScopedTempDir d;
            ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &g), kErrNone);
            ASSERT_EQ(StatusOf(SGInitialize(g)), kErrNone);
            ASSERT_EQ(StatusOf(SGNewChannel(g, kSGTestChannelSubType, &ch)), kErrNone);
            RegisteredSGTestChannel::State(ch)->idleChunks = {{{12288, 0}}};
            Handle alias = SGTestAlias(d.Join("c.mov"));
            ASSERT_EQ(StatusOf(SGSetDataRef(g, alias, kAliasDataRefType, kSGOutputToDisk)), kErrNone);
            DisposeHandle(alias);
            ASSERT_EQ(StatusOf(SGStartRecord(g)), kErrNone);
            ASSERT_EQ(StatusOf(SGIdle(g)), kErrNone);
            ASSERT_EQ(StatusOf(SGStop(g)), kErrNone);
            int16_t id = 0;
            EXPECT_EQ(StatusOf(SGGetLastMovieResID(g, &id)), kErrNone);
            EXPECT_EQ(id, c.legacy ? 128 : -1);
            CloseComponent(g);
        }
    }
    VYRemoveUserDefault("HostApplicationCreator");
    VYRemoveUserDefault("HostApplicationVersion");
}

// Flag 0x10 writes the media data and the references but stores no movie; 0x20 writes nothing.
TEST_F(Cycle, NoMovieFlags) {
    for (int32_t flag : {kSGOutputDontStoreMovie, kSGOutputDontMakeMovie}) {
        SCOPED_TRACE(flag);
        ComponentInstance g = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &g), kErrNone);
        ASSERT_EQ(StatusOf(SGInitialize(g)), kErrNone);
        SGChannel ch = nullptr;
        ASSERT_EQ(StatusOf(SGNewChannel(g, kSGTestChannelSubType, &ch)), kErrNone);
        SGTestChannelState* s = RegisteredSGTestChannel::State(ch);
        s->idleChunks = {{{5000, 0}}, {{7000, 20}}};
        const std::string path = dir.Join(flag == kSGOutputDontStoreMovie ? "data.mov" : "none.mov");
        Handle alias = SGTestAlias(path);
        ASSERT_EQ(StatusOf(SGSetDataRef(g, alias, kAliasDataRefType, kSGOutputToDisk | flag)), kErrNone);
        DisposeHandle(alias);
        ASSERT_EQ(StatusOf(SGStartRecord(g)), kErrNone);
        ASSERT_EQ(StatusOf(SGIdle(g)), kErrNone);
        ASSERT_EQ(StatusOf(SGIdle(g)), kErrNone);
        ASSERT_EQ(StatusOf(SGStop(g)), kErrNone);
        int16_t id = 0;
        EXPECT_EQ(StatusOf(SGGetLastMovieResID(g, &id)), kErrSGNotYet);
        const std::vector<uint8_t> file = ReadBinaryFile(path);
        if (flag == kSGOutputDontStoreMovie) {
            ASSERT_EQ(s->references.size(), 2u);
            EXPECT_EQ(file.size(), 4096u + 12000u);
            EXPECT_EQ(file[4096 + 5000], SGTestChunkBytes({7000, 20})[0]);
        } else {
            EXPECT_TRUE(s->references.empty());
            EXPECT_TRUE(file.empty());
        }
        CloseComponent(g);
    }
}

}  // namespace

namespace {

// More references in one idle than the array's 256 slots (the idle grows it only between idles): the
// array grows as they are added. Two channels' references interleave; each channel reads its own,
// with durations to its next and -1 for its last.
TEST_F(Cycle, FrameReferencesGrowAndInterleave) {
    SGTestChannelState* a = nullptr;
    SGTestChannelState* b = nullptr;
    AddChannel(&a);
    AddChannel(&b);
    ASSERT_EQ(SetOutput("refs.mov", kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
    std::vector<SGTestChunk> many;
    for (int i = 0; i < 600; ++i) many.push_back({16, i * 10});
    a->idleChunks = {many};
    b->idleChunks = {{{100, 0}, {100, 35}, {100, 30}}};
    ASSERT_EQ(Record(1), kErrNone);
    ASSERT_EQ(a->references.size(), 600u);
    for (size_t i = 0; i < 600; ++i) EXPECT_EQ(a->durations[i], i < 599 ? 10 : -1) << i;
    ASSERT_EQ(b->references.size(), 3u);
    EXPECT_EQ(b->durations, (std::vector<TimeValue>{35, 0, -1}));  // a time going back counts as 0
    EXPECT_EQ(WideToInt64(b->references[0].frameOffset), WideToInt64(a->references[599].frameOffset) + 16);
}

// The alignment procedure: each channel with visual bounds aligns the rectangle in turn; one that
// cannot (the test channel has no SGAlignChannelRect) leaves it as it was.
TEST_F(Cycle, AlignmentProcedure) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    s->info = kSGChannelInfoVisual;
    VYAlignmentProcRecord record{};
    ASSERT_EQ(StatusOf(SGGetAlignmentProc(grabber, &record)), kErrNone);
    ASSERT_NE(record.alignmentProc, nullptr);
    Rect r{1, 2, 3, 4};
    record.alignmentProc(&r, record.alignmentRefCon);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 3);
    EXPECT_EQ(r.right, 4);
    EXPECT_EQ(StatusOf(SGGetAlignmentProc(grabber, nullptr)), kErrNone);
}

}  // namespace

namespace {

// The graphics world: an offscreen world brings its own device, every channel gets it, and a null
// world with no current port is refused with everything cleared.
TEST_F(Cycle, GraphicsWorld) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 8, 8};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    s->calls.clear();
    ASSERT_EQ(StatusOf(SGSetGWorld(grabber, world, nullptr)), kErrNone);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    ASSERT_EQ(StatusOf(SGGetGWorld(grabber, &port, &device)), kErrNone);
    EXPECT_EQ(port, world);
    EXPECT_EQ(device, GetGWorldDevice(world));
    EXPECT_EQ(s->calls, (Calls{"SetGWorld"}));
    // An update goes to the channels with visual bounds only.
    s->calls.clear();
    EXPECT_EQ(StatusOf(SGUpdate(grabber, nullptr)), kErrNone);
    EXPECT_TRUE(s->calls.empty());
    s->info = kSGChannelInfoVisual;
    EXPECT_EQ(StatusOf(SGUpdate(grabber, nullptr)), kErrNone);
    EXPECT_EQ(s->calls, (Calls{"Update"}));
    DisposeGWorld(world);
}

// The data output by FSSpec: the canonical FSSpec is kept on the main output;
// without a main output the flags are the grabber's.
TEST_F(Cycle, DataOutputBySpecification) {
    FSSpec spec{};
    std::string name = "spec.mov";
    FSRef folder;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.path().c_str()), &folder, nullptr), kErrNone);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), kErrNone);
    Str63 pname{};
    pname[0] = static_cast<unsigned char>(name.size());
    std::memcpy(pname + 1, name.data(), name.size());
    FSMakeFSSpec(info.volume, static_cast<SInt32>(info.nodeID), pname, &spec);
    ASSERT_EQ(StatusOf(SGSetDataOutput(grabber, &spec, kSGOutputToDisk)), kErrNone);
    FSSpec got{};
    int32_t flags = 0;
    ASSERT_EQ(StatusOf(SGGetDataOutput(grabber, &got, &flags)), kErrNone);
    EXPECT_EQ(flags, kSGOutputToDisk);
    EXPECT_TRUE(FSSpecEqual(&got, &spec));
    Handle ref = nullptr;
    OSType type = 0;
    ASSERT_EQ(StatusOf(SGGetDataRef(grabber, &ref, &type, &flags)), kErrNone);
    EXPECT_EQ(type, kAliasDataRefType);
    std::string path;
    EXPECT_EQ(VYAliasTargetPath(nullptr, reinterpret_cast<AliasHandle>(ref), 0, &path), kErrFileNotFound);
    EXPECT_EQ(path, dir.Join(name));
    DisposeHandle(ref);
}

// While prepared for record a new data reference rebuilds the outputs: the channels then write to the
// new main output's file.
TEST_F(Cycle, DataRefChangedWhilePrepared) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    ASSERT_EQ(SetOutput("before.mov", kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
    ASSERT_EQ(StatusOf(SGPrepare(grabber, false, true)), kErrNone);
    ASSERT_EQ(SetOutput("after.mov", kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
    s->idleChunks = {{{3000, 0, 0, 5}}};
    ASSERT_EQ(Record(1), kErrNone);
    const std::vector<uint8_t> file = ReadBinaryFile(dir.Join("after.mov"));
    // (The rebuilt outputs have no write blocks: the append is padded to the block.)
    ASSERT_EQ(file.size(), 4096u + 4096u);
    EXPECT_EQ(file[4096], 5);
    EXPECT_EQ(file[4096 + 2999], static_cast<uint8_t>(5 + 2999));
    // A short-form write and reference: no data procedure, the offset's low word.
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    std::vector<uint8_t> bytes(100, 7);
    int32_t offset = 0;
    SGChannel c = channels[0];
    ASSERT_EQ(StatusOf(SGWriteMovieData(grabber, c, reinterpret_cast<Ptr>(bytes.data()), 100, &offset)), kErrNone);
    EXPECT_EQ(offset, 4096);
    SGFrameInfo info{offset, 0, 100, c, 3};
    ASSERT_EQ(StatusOf(SGAddFrameReference(grabber, &info)), kErrNone);
    SGFrameInfo back{};
    back.frameChannel = c;
    TimeValue duration = 0;
    int32_t index = -1;
    ASSERT_EQ(StatusOf(SGGetNextFrameReference(grabber, &back, &duration, &index)), kErrNone);
    EXPECT_EQ(back.frameOffset, 4096);
    EXPECT_EQ(back.frameRefCon, 3);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(duration, -1);
    EXPECT_EQ(StatusOf(SGGetNextFrameReference(grabber, &back, &duration, &index)), kErrParam);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
}

}  // namespace
