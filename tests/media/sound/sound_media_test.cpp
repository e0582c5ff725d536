// The sound media handler's frame: its table and dispatch, the alternate handler, data handlers,
// balance and the 'smhd' header (read back by this host and by ffprobe), playback ability and
// the small answers.
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/log.h"
#include "host/interfaces/generic_glue.h"
#include "host/settings/settings.h"
#include "media/sound/classic/classic_sound.h"
#include "media/sound/sound_routines.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/stbl_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// ---- A stand-in for the alternate (classic) handler, and a data handler that records ----

struct AlternateLog {
    // Written by the target selector and compared with the pointer the test passed, so a match
    // shows that the call reached the alternate with its parameter intact.
    ComponentInstance target = nullptr;
    // Counts can-do questions that reach the alternate. The shell test resets it before opening
    // and then expects exactly 1 after a single question.
    int canDoCalls = 0;
};
AlternateLog gAlternate;
// Differs from the sound handler's own 0x0004001D, so a version answer alone tells which of the
// two handled the call.
constexpr VYStatus kAlternateVersion = 0x00070001;

// Answers each selector in the switch itself and keeps no storage per instance; what the test
// needs to see goes into gAlternate. Unlisted selectors get kErrBadComponentSelector.
VYStatus AlternateEntry(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentVersionSelect:
            return kAlternateVersion;
        case kComponentCanDoSelect:
            ++gAlternate.canDoCalls;
            // Denies each selector, even those the sound handler accepts. A 0 for
            // kMediaSetSoundLocalizationSelect, which the plain handler answers with 1, therefore
            // proves that the question was forwarded.
            return 0;
        case kComponentTargetSelect:
            gAlternate.target = reinterpret_cast<ComponentInstance>(p->params[0]);
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

struct PropertyLog {
    OSType propClass = 0, propID = 0;
    // Starts at a value that is neither 0 nor 1, so a set with another size, which leaves it
    // untouched, cannot pass for a flag of 1.
    UInt8 value = 0xEE;
    int sets = 0;
};
PropertyLog gDataHandlerLog;

// Takes a property set of whatever class and ID and notes the last one, counting the calls. Other
// selectors except open and close are refused, so the media handler has to cope with a data
// handler that does almost nothing.
VYStatus RecordingDataHandlerEntry(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentSetComponentPropertySelect:
            gDataHandlerLog.propClass = static_cast<OSType>(p->params[0]);
            gDataHandlerLog.propID = static_cast<OSType>(p->params[1]);
            // The parameters are class, ID, size and address. The value is read through the
            // address just when the size is one byte, so a larger property is counted but not
            // copied.
            if (p->params[2] == 1) gDataHandlerLog.value = *reinterpret_cast<const UInt8*>(p->params[3]);
            ++gDataHandlerLog.sets;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

class SoundFrameTest : public SoundHandlerTest {
  protected:
    // The instance is closed first and the process property removed after it. The property belongs
    // to the whole process, so leaving it set would change how the next test's handlers open.
    void TearDown() override {
        if (mh_) CloseComponent(mh_);
        VYRemoveProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate);
        SoundHandlerTest::TearDown();
    }
    // Remembers the latest instance for TearDown. A second call overwrites mh_, so a test that
    // opens several has to close the earlier ones itself, and must clear mh_ if it closes the last
    // one.
    ComponentInstance Open() {
        mh_ = OpenDefaultComponent(kMediaHandlerComponentType, FourCC("soun"));
        return mh_;
    }
    ComponentInstance mh_ = nullptr;
};

TEST_F(SoundFrameTest, RegisteredForSoundMediaAndTheTableRoutesAsListed) {
    // Manufacturer and flags are left at 0, which puts no condition on them in the search. The
    // info call below can then check whose component was found.
    ComponentDescription d{kMediaHandlerComponentType, FourCC("soun"), 0, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    ASSERT_NE(nullptr, c);
    ComponentDescription got{};
    ASSERT_EQ(kErrNone, GetComponentInfo(c, &got, nullptr, nullptr, nullptr));
    EXPECT_EQ(kVistrelManufacturer, got.componentManufacturer);
    ComponentInstance mh = Open();
    ASSERT_NE(nullptr, mh);
    // This is the plain handler's version; the same number is expected through kSound3Version when
    // the alternate handler is absent.
    EXPECT_EQ(static_cast<VYStatus>(0x0004001D), GetComponentVersion(mh));
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    } cases[] = {
        {kMediaSetSoundLocalizationSelect, 1},    // accepted, does nothing
        {kMediaGetSoundBalanceSelect, 1},         // own routine
        {kMediaSTGetSampleReusePolicySelect, 1},  // own: the base has none
        {kMediaSTGetSampleQuantaAdjustmentSelect, 1},
        {kMediaGetSampleCountSelect, 1},      // the base's
        {kMediaSTGetSampleCountSelect, 1},    // the base's, within an own range
        {kVideoMediaGetStatisticsSelect, 0},  // range 1: neither answers it
        {0x0701, 0},                          // past the sixth range
    };
    // Asking can-do does not run the selector, so the table can be checked even for selectors
    // whose parameters are not set up here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(c.canDo, CallComponentCanDo(mh, c.selector));
    }
    EXPECT_EQ(kErrNone, MediaSetSoundLocalization(mh, nullptr));
    EXPECT_EQ(kErrPropertyNotifyUnsupported, SoundMediaGetPerformanceStats(mh, nullptr));
    EXPECT_EQ(kErrPropertyNotifyUnsupported, SoundMediaSetPerformanceStats(mh, nullptr));
    Boolean has = false;
    EXPECT_EQ(kErrNone, MediaHasCharacteristic(mh, FourCC("ears"), &has));
    EXPECT_TRUE(has);
    EXPECT_EQ(kErrNone, MediaHasCharacteristic(mh, FourCC("eyes"), &has));
    EXPECT_FALSE(has);
    UInt8 alsy = 0;
    EXPECT_EQ(kErrNone, MediaGetPrivateInfo(mh, FourCC("alsy"), 0, &alsy));
    EXPECT_EQ(1, alsy);
    // Starts as a non-null pointer that is never followed. The nullptr expected below must
    // therefore have been written by the successful call, not left from the start.
    IdleManager idle = reinterpret_cast<IdleManager>(1);
    EXPECT_EQ(kErrParam, MediaGetIdleManager(mh, nullptr));
    EXPECT_EQ(kErrNone, MediaGetIdleManager(mh, &idle));
    EXPECT_EQ(nullptr, idle);
    // The name is a Pascal string: name[0] holds the length, here 5, and the characters start at
    // name + 1 with no terminator to rely on.
    Str255 name{};
    // Starts at -1 so that the 0 checked below shows the language was really returned.
    SInt32 language = -1;
    EXPECT_EQ(kErrNone, MediaGetName(mh, name, 0, &language));
    EXPECT_EQ(0, language);
    EXPECT_EQ("Sound", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    Sound3Instance* s = Instance(mh);
    EXPECT_EQ(mh, s->self);
    EXPECT_EQ(mh, s->target);
    // A new instance begins with this one hint bit set. The play hints test counts on it: its
    // first case ends at 0x82, not 0x2.
    EXPECT_EQ(0x80u, s->playHints);
    // -1 stands for no active segment; 0 could not, because it is a valid segment start.
    EXPECT_EQ(-1, s->activeSegmentStart);
}

TEST_F(SoundFrameTest, AlternateHandlerTurnsTheInstanceIntoAForwardingShell) {
    const UInt32 on = 1;
    // Set before the handlers are opened, because an instance settles at its open whether it
    // forwards; the value is four bytes wide.
    ASSERT_EQ(kErrNone, VYSetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate, 4, &on));
    // The bundle's own alternate is taken away for the test and given back at its end.
    const ComponentDescription bundled{kClassicSoundHandlerType, kClassicSoundHandlerSubType, 0, 0, 0};
    if (Component c = FindNextComponent(nullptr, &bundled)) {
        // An instance opened from here on finds no alternate, which makes the first open below
        // exercise the failed lookup.
        ASSERT_EQ(kErrNone, UnregisterComponent(c));
    }
    // The registration is restored by a destructor because a failing ASSERT returns from the test
    // at once. Code at the end of the body would be skipped and later tests would run without the
    // bundled handler.
    struct GiveBack {
        ~GiveBack() { RegisterComponentWithEntry(kClassicSoundMediaHandlerRegistration); }
    } giveBack;
    // Without the alternate handler: the line, and the handler works itself.
    testing::internal::CaptureStderr();
    // Opened directly instead of through Open, as this instance is closed again within the test.
    // The capture surrounds just this call, so the whole text of the standard error can be
    // compared.
    ComponentInstance alone = OpenDefaultComponent(kMediaHandlerComponentType, FourCC("soun"));
    EXPECT_EQ("Vistrel: could not override Sound Media\n", testing::internal::GetCapturedStderr());
    ASSERT_NE(nullptr, alone);
    EXPECT_EQ(nullptr, Instance(alone)->overrideHandler);
    EXPECT_EQ(static_cast<VYStatus>(kSound3Version), GetComponentVersion(alone));
    CloseComponent(alone);

    // Clears what earlier calls may have left, so the count of 1 and the target checked below
    // belong to this shell.
    gAlternate = {};
    // Registered under the type and subtype the handler looks for. The failed lookup before did
    // not settle the matter: the next open searches again and finds this component.
    Component alternate = RegisterComponentWithEntry(
        {{kClassicSoundHandlerType, kClassicSoundHandlerSubType, FourCC("test"), 0, 0},
         AlternateEntry,
         "Alt",
         nullptr,
         1});
    ASSERT_NE(nullptr, alternate);
    ComponentInstance shell = Open();
    ASSERT_NE(nullptr, shell);
    ASSERT_NE(nullptr, Instance(shell)->overrideHandler);
    // The shell reports 0x00070001, the alternate's version, although it was opened as the sound
    // handler.
    EXPECT_EQ(kAlternateVersion, GetComponentVersion(shell));
    EXPECT_EQ(0, CallComponentCanDo(shell, kMediaSetSoundLocalizationSelect));
    EXPECT_EQ(1, gAlternate.canDoCalls);
    // Any distinct address will do, because AlternateEntry merely stores it. It must not be called
    // through, since it points to the log and not to an instance.
    ComponentInstance someone = reinterpret_cast<ComponentInstance>(&gAlternate);
    EXPECT_EQ(kErrNone, CallComponentTarget(shell, someone));
    EXPECT_EQ(someone, gAlternate.target);
    CloseComponent(shell);
    // The shell is closed already; without this TearDown would close it a second time if the test
    // stopped before the next Open.
    mh_ = nullptr;
    // The choice stays cached for the process: with 'spot' set it is used as it is.
    const UInt32 off = 0;
    // The spot property is one byte wide, unlike the four-byte alternate switch.
    const UInt8 spot = 1;
    // With the switch off, the override of the next instance can come just from the cached choice
    // together with the spot property.
    ASSERT_EQ(kErrNone, VYSetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate, 4, &off));
    ASSERT_EQ(kErrNone, VYSetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundSpot, 1, &spot));
    ComponentInstance cached = Open();
    EXPECT_NE(nullptr, Instance(cached)->overrideHandler);
    CloseComponent(cached);
    // Now both properties are off, and the next instance works by itself. The cached choice alone
    // is thus not enough to make a handler forward.
    VYRemoveProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundSpot);
    ComponentInstance plain = Open();
    EXPECT_EQ(nullptr, Instance(plain)->overrideHandler);
    // The shell and the cached instance are closed and the plain one has no override, so none of
    // the test's instances still leads to the alternate when it goes.
    EXPECT_EQ(kErrNone, UnregisterComponent(alternate));
}

TEST_F(SoundFrameTest, TraceEventsNameTheHandlerAtOpenAndClose) {
    VYSetTraceEnabled(true);
    HostLogCapture log;
    ComponentInstance mh = OpenDefaultComponent(kMediaHandlerComponentType, FourCC("soun"));
    ASSERT_NE(nullptr, mh);
    // Taken as a number while the instance is open, because the storage cannot be asked for after
    // the close. Both trace records must carry it.
    const auto storage = reinterpret_cast<RefConType>(Instance(mh));
    CloseComponent(mh);
    VYSetTraceEnabled(false);
    std::vector<HostLogRecord> mine;
    // Other trace events may fall into the capture, so the records are filtered by kind and by
    // their second argument before they are counted.
    for (const HostLogRecord& r : log.Records())
        if (r.kind == HostLogRecord::Kind::trace && r.args[1] == 0x18) mine.push_back(r);
    // One record for the open and one for the close, in that order. The codes below differ just in
    // 0x00010000.
    ASSERT_EQ(2u, mine.size());
    EXPECT_EQ(0x20000004u, mine[0].code);
    EXPECT_EQ(0x20010004u, mine[1].code);
    for (const HostLogRecord& r : mine) {
        EXPECT_EQ(storage, r.args[0]);
        EXPECT_EQ(0u, r.args[2]);
        EXPECT_EQ(0u, r.args[3]);
    }
}

TEST_F(SoundFrameTest, DataHandlerArrayGrowsToTheIndexAndTheHandlerIsToldToReportTheEnd) {
    Component fake = RegisterComponentWithEntry({{FourCC("dhlr"), FourCC("tRec"), FourCC("test"), 0, 0},
                                                 RecordingDataHandlerEntry,
                                                 "Rec",
                                                 nullptr,
                                                 1});
    ComponentInstance dh = OpenComponent(fake);
    ASSERT_NE(nullptr, dh);
    ComponentInstance mh = Open();
    ASSERT_NE(nullptr, mh);
    // Reset after the open, so that the single set counted below comes from MediaSetDataHandler.
    gDataHandlerLog = {};
    // Data handler indexes count from 1. Setting index 3 in an empty array makes three slots and
    // fills slot 2, counted from 0, while the two before it stay null.
    EXPECT_EQ(kErrNone, MediaSetDataHandler(mh, 3, dh));
    Sound3Instance* s = Instance(mh);
    ASSERT_EQ(static_cast<Size>(3 * sizeof(ComponentInstance)), GetHandleSize(s->dataHandlers));
    const auto* entries = reinterpret_cast<ComponentInstance*>(*s->dataHandlers);
    EXPECT_EQ(nullptr, entries[0]);
    EXPECT_EQ(nullptr, entries[1]);
    EXPECT_EQ(dh, entries[2]);
    EXPECT_EQ(1, gDataHandlerLog.sets);
    EXPECT_EQ(FourCC("dhlr"), gDataHandlerLog.propClass);
    EXPECT_EQ(FourCC("eofs"), gDataHandlerLog.propID);
    EXPECT_EQ(1, gDataHandlerLog.value);
    EXPECT_EQ(1, s->spanStale);
    // A smaller index keeps the array.
    EXPECT_EQ(kErrNone, MediaSetDataHandler(mh, 1, nullptr));
    EXPECT_EQ(static_cast<Size>(3 * sizeof(ComponentInstance)), GetHandleSize(s->dataHandlers));
    // The handle is followed afresh instead of reusing the earlier pointer, as a resized handle
    // may have moved its block.
    EXPECT_EQ(dh, reinterpret_cast<ComponentInstance*>(*s->dataHandlers)[2]);
    // The slot is cleared before the instances are closed. The test opened the data handler and
    // closes it itself, after the media handler that referred to it.
    EXPECT_EQ(kErrNone, MediaSetDataHandler(mh, 3, nullptr));
    CloseComponent(mh);
    mh_ = nullptr;
    CloseComponent(dh);
    UnregisterComponent(fake);
}

// The new word is the old one with the masked bits replaced by the hints. From 0x282, hints 0x4
// with mask 0x204 clear 0x200 and set 0x4, which gives 0x86. Looping forward needs 0x2 set and
// 0x200 clear; don't purge follows 0x4.
TEST_F(SoundFrameTest, PlayHintsKeepTheStartingBitAndDeriveLoopingAndPurge) {
    ComponentInstance mh = Open();
    Sound3Instance* s = Instance(mh);
    struct Case {
        SInt32 hints, mask;
        UInt32 word;
        UInt8 looping, dontPurge;
    } cases[] = {
        {0x2, 0x2, 0x82, 1, 0},       // loop
        {0x200, 0x200, 0x282, 0, 0},  // palindrome: not looping forward
        {0x4, 0x204, 0x86, 1, 1},     // palindrome cleared, don't purge set
        {0, 0x80, 0x06, 1, 1},        // the interpolation bit can be cleared
    };
    // The cases share one instance and build on one another: each expected word starts from the
    // one before, so their order cannot be changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(kErrNone, MediaSetPlayHints(mh, c.hints, c.mask));
        EXPECT_EQ(c.word, s->playHints);
        EXPECT_EQ(c.looping, s->loopingForward);
        EXPECT_EQ(c.dontPurge, s->dontPurge);
    }
}

TEST_F(SoundFrameTest, BalanceLimitsAndTheHeaderWrittenAndReadBack) {
    Movie movie = OpenMovie(kMovieData + "pcm.mov");
    ComponentInstance mh = SoundHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    // The accepted range is -128 to 128, both ends included. A refused value leaves the former
    // balance, which is why 129 is followed by 128 and -129 by -128. The last case leaves -64 for
    // the header checks below.
    struct Case {
        SInt16 balance;
        VYStatus err;
        SInt16 after;
    } cases[] = {{128, kErrNone, 128},
                 {129, kErrParam, 128},
                 {-128, kErrNone, -128},
                 {-129, kErrParam, -128},
                 {-64, kErrNone, -64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        EXPECT_EQ(c.err, MediaSetSoundBalance(mh, c.balance));
        SInt16 b = 0;
        EXPECT_EQ(kErrNone, MediaGetSoundBalance(mh, &b));
        EXPECT_EQ(c.after, b);
    }
    // Starts empty; PutMovieIntoHandle sizes it for the movie, so the address and length are taken
    // after that call.
    Handle written = NewHandle(0);
    ASSERT_EQ(kErrNone, PutMovieIntoHandle(movie, written));
    const auto* bytes = reinterpret_cast<const uint8_t*>(*written);
    const size_t n = static_cast<size_t>(GetHandleSize(written));
    const uint8_t* smhd = nullptr;
    // The type sits 4 bytes into an atom, so the search starts at 4 and the pointer steps back to
    // the size field. The 12 bytes demanded from the type on are the rest of the 16-byte atom,
    // which keeps the reads below inside the handle.
    for (size_t i = 4; i + 12 <= n; ++i)
        if (std::memcmp(bytes + i, "smhd", 4) == 0) smhd = bytes + i - 4;
    ASSERT_NE(nullptr, smhd);
    EXPECT_EQ(16u, LoadBE32(smhd));
    EXPECT_EQ(0u, LoadBE32(smhd + 8));  // version and flags
    // -64 as a 16-bit two's complement number: 65536 - 64 = 65472, or 0xFFC0. It lies behind size,
    // type and the version and flags word, 4 bytes each.
    EXPECT_EQ(0xFFC0, LoadBE16(smhd + 12));
    EXPECT_EQ(0, LoadBE16(smhd + 14));
    Movie again = nullptr;
    ASSERT_EQ(kErrNone, NewMovieFromHandle(&again, written, 0, nullptr));
    // Handed to the fixture's list, so TearDown disposes the movie even if a later check ends the
    // test.
    movies_.push_back(again);
    SInt16 b = 0;
    ASSERT_EQ(kErrNone, MediaGetSoundBalance(SoundHandlerOf(again), &b));
    EXPECT_EQ(-64, b);

    // The same header in a file: ffprobe reads the sound stream and all its frames.
    ScopedTempDir dir;
    const std::string path = dir.path() + "/balanced.mov";
    ASSERT_EQ(kErrNone, VYPutMovieIntoFile(movie, path.c_str()));
    const ToolRun probe = RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_type,codec_name,nb_frames -of csv=p=0 " +
        ShellQuoted(path) + " 2>&1");
    ASSERT_EQ(0, probe.status) << probe.out;
    // ffprobe prints the fields in its own order, the codec name before the type, whatever order
    // the command asks for. For PCM one frame is one sample across the channels, hence 4000.
    EXPECT_EQ("pcm_s16be,audio,4000\n", probe.out);

    // A header of another version is refused, and its balance is kept all the same.
    Handle bad = NewHandle(0);
    // Appends the bytes to an empty handle, which makes a copy with the same layout. The header's
    // offset from the first handle therefore holds in this one, though its address does not.
    HandAndHand(written, bad);
    auto* patched = reinterpret_cast<uint8_t*>(*bad) + (smhd - bytes);
    // Byte 8 is the version, the first byte of the version and flags word; 1 makes it a version
    // other than the 0 written above.
    patched[8] = 1;
    StoreBE16(patched + 12, 0x0020);
    Movie refused = nullptr;
    // The refusal may show in two ways: as this result, or as a movie that is made while
    // GetMoviesError holds the error. A movie may thus exist even here and has to reach the list
    // for disposal.
    const VYStatus err = NewMovieFromHandle(&refused, bad, 0, nullptr);
    if (refused) movies_.push_back(refused);
    EXPECT_TRUE(err == kErrBadPublicMovieAtom || (refused && GetMoviesError() == kErrBadPublicMovieAtom))
        << err;
    DisposeHandle(bad);
    DisposeHandle(written);
}

// The children of a sound track's 'stbl' as a movie file holds them, in order: type and bytes.
std::vector<std::pair<std::string, Bytes>> StblChildren(const std::string& path) {
    // Walks the atoms in the raw file instead of asking the movie toolbox, so the test sees what
    // was stored. Children of the tables found are joined in one list, without noting the track
    // they belong to.
    const Bytes file = ReadMovieBytes(path);
    std::vector<std::pair<std::string, Bytes>> out;
    for (const StblLocation& at : FindStblAtoms(file)) {
        // The first child begins after the table's own 8-byte size and type. Fewer than 8 bytes
        // left cannot hold another header and end the walk.
        for (uint64_t pos = at.offset + 8; pos + 8 <= at.offset + at.size;) {
            const uint32_t size = LoadBE32(file.data() + pos);
            // A size below 8 could not cover its own header, and a size of 0 would keep the loop
            // at the same place for ever. A child reaching past its parent also stops the walk
            // before bytes outside it are copied.
            if (size < 8 || pos + size > at.offset + at.size) break;
            // The copy takes the child's header along, so comparing two entries compares size and
            // type as well as content.
            out.emplace_back(std::string(reinterpret_cast<const char*>(file.data() + pos + 4), 4),
                             Bytes(file.begin() + static_cast<ptrdiff_t>(pos),
                                   file.begin() + static_cast<ptrdiff_t>(pos + size)));
            pos += size;
        }
    }
    return out;
}

// An ffmpeg AAC movie written back in place after an edit through the sound handler (its balance)
// keeps the roll groups 'sgpd'/'sbgp' ffmpeg wrote beside its tables, byte for byte, as ffprobe
// and the file's atoms show them; ffmpeg decodes the same sound from it.
TEST_F(SoundFrameTest, WritingBackKeepsTheSampleGroupsOfTheTable) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    const std::string source = std::string(VISTREL_TEST_DATA "/export/sources/aac51.mov");
    ScopedTempDir dir;
    const std::string path = dir.path() + "/aac51.mov";
    // The test writes the movie back over the file it was opened from, so it works on a copy and
    // leaves the shared source as it was.
    std::filesystem::copy_file(source, path);
    auto groups = [](const std::string& file) {
        std::vector<std::pair<std::string, Bytes>> kept;
        for (auto& child : StblChildren(file))
            if (child.first == "sgpd" || child.first == "sbgp") kept.push_back(child);
        return kept;
    };
    auto probed = [](const std::string& file) {
        std::string lines;
        // The trace goes to the standard error, so it is redirected into the output that is
        // searched here.
        const ToolRun trace = RunCommand("ffprobe -v trace " + ShellQuoted(file) + " 2>&1");
        std::istringstream in(trace.out);
        for (std::string line; std::getline(in, line);)
            for (const char* type : {"type:'sgpd' parent:'stbl' sz: ", "type:'sbgp' parent:'stbl' sz: "})
                if (const size_t at = line.find(type); at != std::string::npos) {
                    std::istringstream rest(line.substr(at + std::strlen(type)));
                    std::string size;
                    rest >> size;  // the atom's size (the offsets after it move with the tables)
                    lines += line.substr(at, std::strlen(type)) + size + "\n";
                }
        return lines;
    };
    auto decoded = [](const std::string& file) {
        // The md5 muxer prints one checksum over the decoded sound. Errors are merged into the
        // same text, so a decoding complaint changes the result too.
        return RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(file) + " -map 0:a -f md5 - 2>&1").out;
    };
    const auto groupsBefore = groups(path);
    // Makes the later comparison mean something: two empty lists would be equal as well.
    ASSERT_EQ(2u, groupsBefore.size());
    // Both are taken now because the write below replaces the file, and nothing could be measured
    // on the former content afterwards.
    const std::string probedBefore = probed(path), decodedBefore = decoded(path);
    ASSERT_NE(std::string::npos, probedBefore.find("sbgp"));

    Movie movie = OpenMovie(path);
    ASSERT_NE(nullptr, movie);
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(SoundHandlerOf(movie), -64));
    // The target is the file the movie still refers to for its sound. The unchanged checksum below
    // shows that the samples survive being written over their own source.
    ASSERT_EQ(kErrNone, VYPutMovieIntoFile(movie, path.c_str()));

    EXPECT_TRUE(groups(path) == groupsBefore);
    EXPECT_EQ(probedBefore, probed(path));
    EXPECT_EQ(decodedBefore, decoded(path));
    // Read again through the handler, the balance is the edit's.
    Movie again = OpenMovie(path);
    ASSERT_NE(nullptr, again);
    SInt16 balance = 0;
    ASSERT_EQ(kErrNone, MediaGetSoundBalance(SoundHandlerOf(again), &balance));
    EXPECT_EQ(-64, balance);
}

// The ability is a 16.16 fraction in which 0x10000 is the whole. 0x8130 is 33072, and 33072 /
// 65536 is about 0.505. For AAC, stereo gives 0x76B1 or 30385, and a third of that, cut to a whole
// number, is 10128 or 0x2790.
TEST_F(SoundFrameTest, PlaybackAbilityFromTheFirstDescription) {
    struct Case {
        const char* file;
        UInt32 ability;
    } cases[] = {
        {"alac.mov", 0x00008130},    // 44.1 kHz stereo: about 0.505
        {"ima4.mov", 0x00010000},    // 22.05 kHz stereo: all of it
        {"aac_stereo.mp4", 0x76B1},  // 48 kHz stereo
        {"aac_51.mp4", 0x2790},      // 48 kHz, six channels: a third of the stereo share
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ComponentInstance mh = SoundHandlerOf(OpenMovie(kSoundData + c.file));
        ASSERT_NE(nullptr, mh);
        UInt32 ability = 0;
        EXPECT_EQ(kErrNone, MediaGetPlayBackAbility(mh, &ability));
        EXPECT_EQ(c.ability, ability);
    }
}

TEST_F(SoundFrameTest, PreRollIsOneSecondOfMediaTimeAndMovieCompleteTakesTheRecord) {
    Movie movie = OpenMovie(kSoundData + "alac.mov");
    ComponentInstance mh = SoundHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    TimeValue preRoll = 0;
    EXPECT_EQ(kErrNone, MediaGetPreRollTime(mh, &preRoll));
    // The media runs at 44100 units a second, so one second is 44100 in its own scale, not in the
    // movie's.
    EXPECT_EQ(44100, preRoll);
    Sound3Instance* s = Instance(mh);
    EXPECT_EQ(GetMovieTimeScale(movie), s->movieTimeScale);
    EXPECT_EQ(1, s->layoutCheckPending);
    EXPECT_EQ(1, s->playingForward);
    // Starts at -1, so the 0 below must have been stored by the call.
    VYStatus status = -1;
    EXPECT_EQ(kErrNone, MediaGetStatus(mh, &status));
    EXPECT_EQ(0, status);
}

TEST_F(SoundFrameTest, ActiveSegmentAndItsWindow) {
    Movie movie = OpenMovie(kMovieData + "pcm.mov");
    Track track = GetMovieIndTrack(movie, 1);
    ComponentInstance mh = SoundHandlerOf(movie);
    Sound3Instance* s = Instance(mh);
    // Set by hand so that the window's margin is a known 50. Forward it is taken from the start,
    // 100 - 50 = 50, and backward it is added to the end, 300 + 50 = 350.
    s->scheduleAheadTime = 50;
    ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, 100, 200));
    EXPECT_EQ(kErrNone, MediaSetActiveSegment(mh, 100, 200));
    EXPECT_EQ(100, s->activeSegmentStart);
    EXPECT_EQ(300, s->activeSegmentEnd);
    EXPECT_EQ(50, s->activeWindowStart);
    EXPECT_EQ(300, s->activeWindowEnd);
    // Playing backward the window opens past the end.
    s->playingForward = 0;
    EXPECT_EQ(kErrNone, MediaSetActiveSegment(mh, 100, 200));
    EXPECT_EQ(100, s->activeWindowStart);
    EXPECT_EQ(350, s->activeWindowEnd);
    // Back to the whole track: the segment from 0 to the track's end.
    ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, -1, 0));
    EXPECT_EQ(kErrNone, MediaSetActiveSegment(mh, -1, 0));
    EXPECT_EQ(0, s->activeSegmentStart);
    EXPECT_EQ(GetTrackDuration(track), s->activeSegmentEnd);
    // A segment of no duration: none.
    ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, 0, 0));
    // No direct handler call stands between this and the track call above, so the change of the
    // segment reached the handler through the track. A start of 0 with no duration means no
    // segment, unlike the start of -1 used before.
    EXPECT_EQ(-1, s->activeSegmentStart);
    EXPECT_EQ(0, s->activeSegmentEnd);
}

}  // namespace
