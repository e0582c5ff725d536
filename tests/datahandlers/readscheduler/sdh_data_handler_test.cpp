// The read-scheduler file data handler as a component: reads checked against pread,
// when completions run (before return, at the task call, on the scheduler thread),
// deadlines from time bases and their rate changes, end of file and cancellation as
// its properties ask, information keys, writes, and the substitute handler.
#include "datahandlers/readscheduler/sdh_data_handler.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/timebase/timebase.h"
#include "tests/datahandlers/readscheduler/read_scheduler_fixture.h"
#include "tests/support/data_ref_extension_checks.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rstest;
using namespace std::chrono_literals;

// Records one completion. It must outlive the read, as its address is the refcon, and it takes the
// thread that constructs it as the caller to compare with.
struct Done {
    std::atomic<int> calls{0};
    std::atomic<VYStatus> status{1};
    std::atomic<bool> onCaller{false};
    pthread_t caller = pthread_self();

    static void Proc(Ptr, RefConType refCon, VYStatus err) {
        auto* d = reinterpret_cast<Done*>(refCon);
        d->status = err;
        d->onCaller = pthread_equal(pthread_self(), d->caller) != 0;
        // Counted last: a test that sees calls change can read status and onCaller at once.
        d->calls.fetch_add(1);
    }
    RefConType RefCon() { return reinterpret_cast<RefConType>(this); }
};

// Calls the handler's task until the completion has run.
bool TaskUntilDone(DataHandler dh, const Done& d, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The count is looked at before the first task call, so a completion that has already run
    // needs none. The time limit turns a completion that never comes into a failed test instead of
    // a hang.
    while (d.calls.load() == 0) {
        DataHTask(dh);
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A time on the wall-clock time base, ms from now.
DataHScheduleRecord WallClockIn(SInt64 ms) {
    // The zero fill also clears the extended fields, so the record is a plain one until a test
    // sets them.
    DataHScheduleRecord s{};
    TimeBase wall = VYGetWallClockTimeBase();
    // Asked for in a scale of 1000, the time is in milliseconds and ms can be added to it
    // directly.
    GetTimeBaseTime(wall, 1000, &s.timeNeededBy);
    s.timeNeededBy.value = Int64ToWide(WideToInt64(s.timeNeededBy.value) + ms);
    s.timeNeededBy.scale = 1000;
    s.timeNeededBy.base = wall;
    return s;
}

class SDHTest : public ::testing::Test {
  protected:
    // Registers the handler's dispatch function as a component of its own and opens one instance
    // on a 300000-byte file, which the offsets in the tests are chosen against.
    void SetUp() override {
        ComponentRegistration reg{};
        reg.description = {FourCC("dhlr"), FourCC("alis"), FourCC("test"), 0, 0};
        reg.entry = SDH_ComponentDispatch;
        reg.name = "Read-scheduler file data handler (test)";
        reg.version = kSDHVersion;
        component_ = RegisterComponentWithEntry(reg);
        ASSERT_NE(nullptr, component_);
        path_ = dir_.Join("movie.data");
        bytes_ = RandomBytes(300000, 5);
        ASSERT_TRUE(WriteByteFile(path_, bytes_));
        dh_ = Open(path_);
        ASSERT_NE(nullptr, dh_);
    }
    void TearDown() override {
        // The instance goes before its component is unregistered. A test that closes dh_ itself
        // must set it to null, or it would be closed twice.
        if (dh_) CloseComponent(dh_);
        UnregisterComponent(component_);
        // Settings outlive a test, so a debug key set in one would otherwise reach the next.
        VYResetHostSettings();
    }
    // Returns an instance that the caller must close, or null. The alias is disposed of whether or
    // not the handler took the reference, and an instance that refused it is closed here.
    DataHandler Open(const std::string& path) {
        DataHandler dh = nullptr;
        if (OpenAComponent(component_, &dh) != kErrNone) return nullptr;
        AliasHandle alias = AliasForPath(path);
        const VYStatus err = DataHSetDataRef(dh, alias);
        DisposeHandle(alias);
        if (err != kErrNone) {
            CloseComponent(dh);
            return nullptr;
        }
        return dh;
    }
    // Pads with zeros to the full size, which is what the handler must deliver past the end: 1000
    // bytes at 299500 are 500 from the file and 500 zeros.
    std::vector<uint8_t> FileBytes(SInt64 offset, size_t size) {
        std::vector<uint8_t> want = PreadBytes(path_, offset, size);
        want.resize(size, 0);
        return want;
    }
    void SetBool(OSType id, bool on) {
        const Boolean value = on;
        ASSERT_EQ(kErrNone, VYSetComponentProperty(dh_, FourCC("dhlr"), id, 1, &value));
    }

    ScopedTempDir dir_;
    Component component_ = nullptr;
    std::string path_;
    std::vector<uint8_t> bytes_;
    DataHandler dh_ = nullptr;
};

TEST_F(SDHTest, ReadWithoutScheduleRecordCompletesBeforeItReturns) {
    std::vector<uint8_t> buffer(50000, 0xA5);
    const wide at = Int64ToWide(12345);
    Done done;
    // With no schedule record the call is synchronous, so the completion is checked right after
    // it, with no wait and no task call.
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh_, reinterpret_cast<Ptr>(buffer.data()), &at, 50000, done.RefCon(),
                                         nullptr, Done::Proc));
    EXPECT_EQ(1, done.calls.load());
    EXPECT_TRUE(done.onCaller.load());
    EXPECT_EQ(kErrNone, done.status.load());
    EXPECT_EQ(FileBytes(12345, 50000), buffer);

    // GetData: into a handle at an offset; a range outside the handle is refused.
    Handle h = NewHandleClear(1000);
    // Offset 100 plus 900 bytes fills the 1000-byte handle exactly to its end.
    ASSERT_EQ(kErrNone, DataHGetData(dh_, h, 100, 299000, 900));
    EXPECT_EQ(0, std::memcmp(*h + 100, bytes_.data() + 299000, 900));
    // The byte just before the target must still be zero from NewHandleClear.
    EXPECT_EQ(0, (*h)[99]);
    // 500 plus 501 is 1001, a single byte more than the handle holds.
    EXPECT_EQ(kErrParam, DataHGetData(dh_, h, 500, 0, 501));
    DisposeHandle(h);
}

TEST_F(SDHTest, ScheduledReadsCompleteAtTheTaskCallOrAtOnceWhenAsked) {
    std::vector<uint8_t> deferredBuffer(4000, 0xA5);
    DataHScheduleRecord soon = WallClockIn(200);
    Done deferred;
    ASSERT_EQ(kErrNone, DataHScheduleData(dh_, reinterpret_cast<Ptr>(deferredBuffer.data()), 1000, 4000,
                                       deferred.RefCon(), &soon, Done::Proc));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0, deferred.calls.load());  // read, perhaps, but not delivered without a task call
    ASSERT_TRUE(TaskUntilDone(dh_, deferred));
    // The completion belongs to the thread that calls DataHTask, even when the bytes were read on
    // another one.
    EXPECT_TRUE(deferred.onCaller.load());
    EXPECT_EQ(kErrNone, deferred.status.load());
    EXPECT_EQ(FileBytes(1000, 4000), deferredBuffer);

    // An 'xtra' record with bit 0 asks for the completion on the scheduler's thread.
    std::vector<uint8_t> immediateBuffer(3000, 0xA5);
    DataHScheduleRecord now = WallClockIn(100);
    now.extendedID = static_cast<SInt32>(FourCC("xtra"));
    // This is the bit 0 that asks for immediate completion.
    now.extendedVers = 1;
    Done immediate;
    ASSERT_EQ(kErrNone, DataHScheduleData(dh_, reinterpret_cast<Ptr>(immediateBuffer.data()), 200000, 3000,
                                       immediate.RefCon(), &now, Done::Proc));
    // No task call is made while waiting, so the completion can come only from another thread.
    ASSERT_TRUE(Eventually([&] { return immediate.calls.load() == 1; }));
    EXPECT_FALSE(immediate.onCaller.load());
    EXPECT_EQ(FileBytes(200000, 3000), immediateBuffer);
}

TEST_F(SDHTest, ReadsWithoutATimeWaitForFinishData) {
    struct Case {
        const char* what;
        DataHScheduleRecord record;
    };
    // Each record starts as one due now and has a single field spoiled, so that field alone must
    // keep the read from being scheduled by time.
    DataHScheduleRecord noScale = WallClockIn(0);
    noScale.timeNeededBy.scale = -1;
    DataHScheduleRecord negative = WallClockIn(0);
    negative.timeNeededBy.value = Int64ToWide(-5);
    DataHScheduleRecord noBase = WallClockIn(0);
    noBase.timeNeededBy.base = nullptr;
    const Case cases[] = {{"scale -1", noScale}, {"negative time", negative}, {"no time base", noBase}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(777, 0xA5);
        DataHScheduleRecord record = c.record;
        Done done;
        ASSERT_EQ(kErrNone, DataHScheduleData(dh_, reinterpret_cast<Ptr>(buffer.data()), 5000, 777,
                                           done.RefCon(), &record, Done::Proc));
        // Long enough for a read that was wrongly taken as due now to arrive and be delivered by
        // the task call that follows.
        std::this_thread::sleep_for(100ms);
        DataHTask(dh_);
        EXPECT_EQ(0, done.calls.load()) << c.what;
        // Finishing without cancel reads the bytes and runs the completion before it returns, so
        // the count is checked at once.
        ASSERT_EQ(kErrNone, DataHFinishData(dh_, reinterpret_cast<Ptr>(buffer.data()), false));
        EXPECT_EQ(1, done.calls.load()) << c.what;
        EXPECT_EQ(kErrNone, done.status.load());
        EXPECT_EQ(FileBytes(5000, 777), buffer) << c.what;
    }
    // The buffer's address is what names a read; one that was never scheduled is a parameter
    // error.
    char unknown[4];
    EXPECT_EQ(kErrParam, DataHFinishData(dh_, unknown, false));
}

TEST_F(SDHTest, RateChangesMoveDeadlines) {
    TimeBase tb = NewTimeBase();
    ASSERT_NE(nullptr, tb);
    SetTimeBaseValue(tb, 0, 1000);
    // Rates are 16.16 fixed point, so 0x10000 is 1.0: a value of 60000 in a scale of 1000 is then
    // 60 seconds away.
    SetTimeBaseRate(tb, 0x10000);
    DataHScheduleRecord record{};
    record.timeNeededBy.value = Int64ToWide(60000);  // a minute away at rate 1
    record.timeNeededBy.scale = 1000;
    record.timeNeededBy.base = tb;
    std::vector<uint8_t> buffer(2000, 0xA5);
    Done done;
    ASSERT_EQ(kErrNone, DataHScheduleData(dh_, reinterpret_cast<Ptr>(buffer.data()), 70000, 2000, done.RefCon(),
                                       &record, Done::Proc));
    std::this_thread::sleep_for(100ms);
    DataHTask(dh_);
    EXPECT_EQ(0, done.calls.load());
    // At a thousand times the rate the minute is 60 ms away.
    SetTimeBaseRate(tb, 1000 << 16);
    ASSERT_TRUE(TaskUntilDone(dh_, done));
    EXPECT_EQ(kErrNone, done.status.load());
    EXPECT_EQ(FileBytes(70000, 2000), buffer);
    CloseComponent(dh_);  // drops the rate callback before the time base goes
    // Keeps TearDown from closing the instance again.
    dh_ = nullptr;
    DisposeTimeBase(tb);
}

TEST_F(SDHTest, EndOfFileIsReportedOnlyWhenAsked) {
    for (bool report : {false, true}) {
        SetBool(FourCC("eofs"), report);
        std::vector<uint8_t> buffer(1000, 0xA5);
        // 299500 plus 1000 is 300500, so the read runs 500 bytes past the end of the file.
        const wide at = Int64ToWide(299500);
        Done done;
        // The call is synchronous, so its result and the status given to the completion must
        // agree. The property changes only this status, not the bytes delivered.
        EXPECT_EQ(report ? kErrEOF : kErrNone,
                  DataHScheduleData64(dh_, reinterpret_cast<Ptr>(buffer.data()), &at, 1000, done.RefCon(),
                                      nullptr, Done::Proc));
        EXPECT_EQ(report ? kErrEOF : kErrNone, done.status.load());
        EXPECT_EQ(FileBytes(299500, 1000), buffer);  // 500 bytes, then zeros
    }
}

TEST_F(SDHTest, CloseForReadDropsPendingReadsUnlessAskedToDeliverThem) {
    for (bool deliver : {false, true}) {
        SetBool(FourCC("ccoc"), deliver);
        // A minute away, so the read is certain to be pending at the close.
        DataHScheduleRecord later = WallClockIn(60000);
        std::vector<uint8_t> buffer(100, 0xA5);
        Done done;
        // The second round schedules on the same instance after DataHCloseForRead, with no opening
        // in between, and this must still be accepted.
        ASSERT_EQ(kErrNone, DataHScheduleData(dh_, reinterpret_cast<Ptr>(buffer.data()), 0, 100, done.RefCon(),
                                           &later, Done::Proc));
        ASSERT_EQ(kErrNone, DataHCloseForRead(dh_));
        // The close itself runs the completion or drops it, so nothing is waited for. Either way
        // the buffer is left as it was.
        EXPECT_EQ(deliver ? 1 : 0, done.calls.load());
        if (deliver) {
            EXPECT_EQ(kErrReadCancelled, done.status.load());
        }
        EXPECT_EQ(std::vector<uint8_t>(100, 0xA5), buffer);
    }
}

TEST_F(SDHTest, ReadAsyncAndTheTaskNotifyProc) {
    std::vector<uint8_t> buffer(6000, 0xA5);
    const wide at = Int64ToWide(100);
    Done done;
    ASSERT_EQ(kErrNone, DataHReadAsync(dh_, buffer.data(), 6000, &at, Done::Proc, done.RefCon()));
    // Like a scheduled read, an asynchronous one is delivered when the task is called.
    ASSERT_TRUE(TaskUntilDone(dh_, done));
    EXPECT_EQ(FileBytes(100, 6000), buffer);

    // The notify proc replaces the next read's completion and runs at once, once.
    Done notified;
    notified.caller = pthread_self();
    ASSERT_EQ(kErrNone, DataHSetInfo(dh_, kDataHInfoTaskNotify, reinterpret_cast<void*>(&Done::Proc)));
    std::vector<uint8_t> second(10, 0xA5);
    ASSERT_EQ(kErrNone, DataHReadAsync(dh_, second.data(), 10, &at, Done::Proc, notified.RefCon()));
    // Waits without calling the task: with the notify proc set, the completion must come from
    // another thread.
    ASSERT_TRUE(Eventually([&] { return notified.calls.load() == 1; }));
    EXPECT_FALSE(notified.onCaller.load());
    // The read into this buffer is already delivered, so there is no longer one to poll.
    EXPECT_EQ(kErrParam, DataHPollRead(dh_, second.data(), nullptr));
}

TEST_F(SDHTest, BufferSpecsPropertiesAndInformationKeys) {
    struct Case {
        SInt64 offset;
        UInt32 size;
        UInt32 bufferSize;
        UInt32 dataOffset;
    };
    // The start is rounded down and the end up to multiples of 32768. Bytes 32700 to 32800 cross
    // the first boundary and need 65536 bytes with the data at 32700; 32768 bytes at 65536 fill
    // one unit exactly.
    for (const Case& c :
         {Case{32700, 100, 65536, 32700}, Case{65536, 32768, 32768, 0}, Case{0, 10, 32768, 0}}) {
        DataHBufferSpecsRecord rec{};
        rec.recordSize = sizeof rec;
        rec.fileOffset = c.offset;
        rec.size = c.size;
        ASSERT_EQ(kErrNone, CallComponent(dh_, kDataHGetBufferSpecsSelect, &rec));
        EXPECT_EQ(c.bufferSize, rec.bufferSize);
        EXPECT_EQ(c.dataOffset, rec.dataOffset);
    }
    DataHBufferSpecsRecord small{};
    // The record states its own size, and one too small for the fields is refused instead of being
    // written past its end.
    small.recordSize = 8;
    EXPECT_EQ(kErrParam, CallComponent(dh_, kDataHGetBufferSpecsSelect, &small));

    Boolean value = 0;
    ByteCount size = 0;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(dh_, FourCC("dhlr"), FourCC("ared"), 1, &value, &size));
    EXPECT_EQ(1, value);
    EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(dh_, FourCC("dhlr"), FourCC("ared"), 1, &value));
    // An unknown property has its own error, distinct from the one for writing a read-only
    // property and from the one for a null buffer.
    EXPECT_EQ(kErrPropertyNotSupported,
              VYGetComponentProperty(dh_, FourCC("dhlr"), FourCC("what"), 1, &value, &size));
    EXPECT_EQ(kErrParam, VYGetComponentProperty(dh_, FourCC("dhlr"), FourCC("eofs"), 1, nullptr, &size));
    SInt32 volumeFlags = 0;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(dh_, FourCC("dhlr"), FourCC("volf"), 4, &volumeFlags, &size));
    EXPECT_NE(0, volumeFlags & 3);

    UInt32 io[2] = {3, 3};
    ASSERT_EQ(kErrNone, DataHSetInfo(dh_, kDataHInfoIOFlags, io));
    UInt32 back[2] = {0, 0};
    ASSERT_EQ(kErrNone, DataHGetInfo(dh_, kDataHInfoIOFlags, back));
    EXPECT_EQ(3u, back[0]);
    EXPECT_EQ(3u, back[1]);
    // The first word holds the values and the second the mask of bits to change. Here bit 1 is
    // cleared and bit 0 left alone, so 3 becomes 1.
    UInt32 clearOne[2] = {0, 2};
    ASSERT_EQ(kErrNone, DataHSetInfo(dh_, kDataHInfoIOFlags, clearOne));
    ASSERT_EQ(kErrNone, DataHGetInfo(dh_, kDataHInfoIOFlags, back));
    EXPECT_EQ(1u, back[0]);
    EXPECT_EQ(kErrParam, DataHSetInfo(dh_, FourCC("what"), nullptr));
    EXPECT_EQ(kErrParam, DataHGetInfo(dh_, kDataHInfoIOFlags, nullptr));

    Str255 name{};
    ASSERT_EQ(kErrNone, DataHGetFileName(dh_, name));
    // A Pascal string: name[0] is the length, here 10, and the text starts at name + 1 with no
    // terminator to rely on.
    EXPECT_EQ("movie.data", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    SInt32 use = 0;
    ASSERT_EQ(kErrNone, DataHCanUseDataRef(dh_, nullptr, &use));
    EXPECT_EQ(kDataHCanRead | kDataHCanWrite, use);

    wide fileSize{};
    ASSERT_EQ(kErrNone, DataHGetFileSize64(dh_, &fileSize));
    EXPECT_EQ(300000, WideToInt64(fileSize));
    EXPECT_EQ(kSDHVersion, static_cast<UInt32>(CallComponentVersion(dh_)));
}

TEST_F(SDHTest, WritesThroughTheWriteFile) {
    struct Case {
        const char* what;
        VYStatus got;
        VYStatus want;
    };
    const wide zero = Int64ToWide(0);
    char byte = 1;
    // The calls run while this array is being filled, in order and before the file is opened for
    // writing, so each shows the error that its own selector gives in that state. A missing size
    // is reported ahead of the file not being open.
    const Case notOpen[] = {
        {"flush", DataHFlushData(dh_), kErrDataNotOpenForWrite},
        {"append", DataHAppend64(dh_, &byte, nullptr, 1), kErrDataNotOpenForWrite},
        {"close", DataHCloseForWrite(dh_), kErrDataAlreadyClosed},
        {"set size", DataHSetFileSize64(dh_, &zero), kErrNotOpen},
        {"write", DataHWrite64(dh_, &byte, &zero, 1, nullptr, 0), kErrFileNotOpen},
        {"preallocate", CallComponent(dh_, kDataHPreallocate64Select, &zero, nullptr, UInt32{0}),
         kErrFileNotOpen},
        {"preallocate without size",
         CallComponent(dh_, kDataHPreallocate64Select, static_cast<const wide*>(nullptr), nullptr, UInt32{0}),
         kErrParam},
    };
    for (const Case& c : notOpen)
        EXPECT_EQ(c.want, c.got) << c.what;

    ASSERT_EQ(kErrNone, DataHOpenForWrite(dh_));
    EXPECT_EQ(kErrDataAlreadyOpenForWrite, DataHOpenForWrite(dh_));
    std::vector<uint8_t> data(5000, 0x5A);
    // Starts 10000 bytes past the end of the 300000-byte file, leaving a hole that must read back
    // as zeros.
    const wide at = Int64ToWide(310000);
    ASSERT_EQ(kErrNone, DataHWrite64(dh_, reinterpret_cast<Ptr>(data.data()), &at, 5000, nullptr, 0));
    // With asynchronous writes allowed and a completion, the write returns at once.
    ASSERT_EQ(kErrNone, DataHSetInfo(dh_, kDataHInfoAsyncWriteFlags, reinterpret_cast<void*>(1)));
    Done written;
    const wide next = Int64ToWide(315000);
    ASSERT_EQ(kErrNone, DataHWrite64(dh_, reinterpret_cast<Ptr>(data.data()), &next, 5000, Done::Proc,
                                  written.RefCon()));
    // The data must stay alive and unchanged until this completion, and its arrival also makes the
    // size checked below certain: 315000 plus 5000 is 320000.
    ASSERT_TRUE(Eventually([&] { return written.calls.load() == 1; }));
    EXPECT_EQ(kErrNone, written.status.load());
    wide size{};
    ASSERT_EQ(kErrNone, DataHGetFileSize64(dh_, &size));
    EXPECT_EQ(320000, WideToInt64(size));
    const wide reserve = Int64ToWide(1 << 20);
    // Starts at -1 so that the check below shows the call has stored a result.
    wide reserved = Int64ToWide(-1);
    ASSERT_EQ(kErrNone, CallComponent(dh_, kDataHPreallocate64Select, &reserve, &reserved, UInt32{0}));
    EXPECT_GE(WideToInt64(reserved), 0);
    ASSERT_EQ(kErrNone, DataHGetFileSize64(dh_, &size));
    EXPECT_EQ(320000, WideToInt64(size));  // reserving does not move the end of file
    ASSERT_EQ(kErrNone, DataHCloseForWrite(dh_));
    EXPECT_EQ(data, PreadBytes(path_, 315000, 5000));
    EXPECT_EQ(std::vector<uint8_t>(10000, 0), PreadBytes(path_, 300000, 10000));  // the hole
}

// Answers only open, close and version and refuses every other selector. Its version differs from
// the handler's, so the version alone tells which of the two answered.
VYStatus SubstituteDispatch(ComponentParameters* params, void*) {
    if (params->what == kComponentOpenSelect || params->what == kComponentCloseSelect) return kErrNone;
    if (params->what == kComponentVersionSelect) return 0x1234;
    return kErrBadComponentSelector;
}

TEST_F(SDHTest, TheDebugKeyHandsEverythingToTheSubstitute) {
    // Set after SetUp has opened dh_, so it concerns the instances opened from here on. TearDown
    // resets it.
    VYSetDebugKey(nullptr, "ScheduledData", "YES");
    {
        // No substitute registered: a message, and the handler works by itself.
        testing::internal::CaptureStderr();
        // Only this open is captured, so the message compared below is exactly what opening
        // printed.
        DataHandler alone = Open(path_);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(nullptr, alone);
        EXPECT_EQ("Vistrel: could not override Scheduled Data Handler\n", said);
        EXPECT_EQ(kSDHVersion, static_cast<UInt32>(CallComponentVersion(alone)));
        CloseComponent(alone);
    }
    ComponentRegistration reg{};
    reg.description = {FourCC("dhlp"), FourCC("ali1"), FourCC("test"), 0, 0};
    reg.entry = SubstituteDispatch;
    Component substitute = RegisterComponentWithEntry(reg);
    ASSERT_NE(nullptr, substitute);
    DataHandler forwarded = nullptr;
    // Opened directly and not through Open, because the substitute refuses to take a data
    // reference and Open would then close the instance and return null.
    ASSERT_EQ(kErrNone, OpenAComponent(component_, &forwarded));
    EXPECT_EQ(0x1234, CallComponentVersion(forwarded));
    // The forwarding instance is closed first, as the substitute behind it must still be
    // registered while the close is passed on.
    CloseComponent(forwarded);
    UnregisterComponent(substitute);
}

}  // namespace

namespace {

// The read-scheduler handler registered for file URLs answers a URL's extension atoms as given.
TEST(SDHURLReference, ExtensionsAfterTheText) {
    ScopedTempDir dir;
    const std::string path = dir.Join("clip.mp4");
    ASSERT_TRUE(WriteByteFile(path, std::vector<uint8_t>(64, 7)));
    ComponentRegistration reg{};
    // The same dispatch function as in the tests above, registered under the URL subtype in place
    // of the alias one.
    reg.description = {FourCC("dhlr"), FourCC("url "), FourCC("test"), 0, 0};
    reg.entry = SDH_ComponentDispatch;
    reg.name = "Read-scheduler file data handler for URLs (test)";
    reg.version = kSDHVersion;
    Component component = RegisterComponentWithEntry(reg);
    ASSERT_NE(nullptr, component);
    DataHandler dh = nullptr;
    // No data reference is set here; the check below gets the bare instance and the URL of a file
    // that exists.
    ASSERT_EQ(kErrNone, OpenAComponent(component, &dh));
    ExpectURLDataRefExtensions(dh, "file://" + path);
    // Closed before its component is unregistered, the same order as in the fixture above.
    CloseComponent(dh);
    UnregisterComponent(component);
}

}  // namespace
