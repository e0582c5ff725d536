// The movie export session: its properties, Perform through the standard movie exporter read back
// by ffprobe beside the same exporter's direct export, the safe save (by exchange and by renames,
// over a test data handler) keeping the old target byte for byte when an export or a rename fails,
// progress and cancel, the save of a movie that refers to its source, the file type an exporter
// names, and the serialized state: written, read by Python's plistlib, reloaded, and refused when
// hostile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/session/session_internal.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/files/aliases.h"
#include "host/interfaces/exportsession_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "session_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace session_test;
using exse::VYMESInstance;

constexpr OSType kClass = kMovieExportSessionPropertyClass;

BKStringRef Key(const char* name) {
    return BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
}

// The standard exporter set to copy the source's JPEG frames, without fast start.
void ConfigureCopy(ComponentInstance exporter, bool sequences = true) {
    BKMutableDictionaryRef settings = nullptr;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsDictionary(exporter, &settings));
    auto section = [&](const char* name, std::vector<std::pair<const char*, BKTypeRef>> values) {
        BKStringRef k = Key(name);
        auto old = static_cast<BKDictionaryRef>(BKDictionaryGetValue(settings, k));
        BKMutableDictionaryRef copy = BKDictionaryCreateMutableCopy(nullptr, 0, old);
        for (auto& [n, v] : values) {
            BKStringRef vk = Key(n);
            BKDictionarySetValue(copy, vk, v);
            BKRelease(vk);
        }
        BKDictionarySetValue(settings, k, copy);
        BKRelease(copy);
        BKRelease(k);
    };
    BKStringRef jpeg = Key("jpeg");
    const SInt32 zero = 0;
    BKNumberRef depth = BKNumberCreate(nullptr, kBKNumberSInt32Type, &zero);
    section("SaveOptions", {{"SaveForInternet", kBKBooleanFalse}});
    section("VideoSettings", {{"AllowTranscode", kBKBooleanTrue}, {"VideoCodecType", jpeg}, {"VideoColorDepth", depth}});
    BKRelease(jpeg);
    BKRelease(depth);
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(exporter, settings));
    BKRelease(settings);
    const Boolean on = true;
    if (sequences) VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &on);
}

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string Ffprobe(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height,nb_frames,duration "
                      "-show_entries packet=pts,size,flags -of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

struct ProgressLog {
    std::vector<SInt16> messages;
    int cancelAtUpdate = 0;  // from 1
    int updates = 0;
};

VYStatus Log(Movie, SInt16 message, SInt16, Fixed, RefConType refCon) {
    auto* log = reinterpret_cast<ProgressLog*>(refCon);
    log->messages.push_back(message);
    if (message == kProgressUpdatePercent && ++log->updates == log->cancelAtUpdate) return kErrUserCanceled;
    return kErrNone;
}

class ExportSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        RegisterTestFileHandler();
        RegisterTestExporter();
        gFileKnobs = {};
        gExporterKnobs = {};
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, &session));
    }
    void TearDown() override {
        CloseComponent(session);
        for (ComponentInstance c : opened) CloseComponent(c);
        for (Movie m : movies) DisposeMovie(m);
    }
    Movie Open(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    ComponentInstance Exporter(OSType subtype) {
        ComponentInstance c = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, subtype, &c));
        if (c) opened.push_back(c);
        return c;
    }
    template <class T>
    VYStatus Set(OSType id, const T& value) {
        return VYSetComponentProperty(session, kClass, id, sizeof value, &value);
    }
    // Movie, exporter and a target of the given type for the path.
    void Fill(Movie m, ComponentInstance exporter, const std::string& path, OSType type = kURLDataRefType) {
        ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyMovie, m));
        ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyExporter, exporter));
        Handle ref = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyTarget, VYMovieExportSessionTarget{type, ref}));
        DisposeHandle(ref);
    }
    ScopedTempDir dir;
    ComponentInstance session = nullptr;
    std::vector<ComponentInstance> opened;
    std::vector<Movie> movies;
};

TEST_F(ExportSession, PropertyInfoFollowsTheState) {
    struct Row {
        OSType id, type;
        ByteCount size;
        UInt32 before, after;  // flags unset, then set
    } rows[] = {
        {FourCC("moov"), FourCC("moov"), sizeof(Movie), 6, 10},
        {FourCC("cmpt"), FourCC("cnst"), sizeof(ComponentInstance), 6, 10},
        {FourCC("cflg"), FourCC("ui32"), 4, 10, 10},
        {FourCC("cfmk"), FourCC("ui32"), 4, 10, 10},
        {FourCC("strt"), FourCC("time"), 4, 10, 10},
        {FourCC("dura"), FourCC("time"), 4, 10, 10},
        {FourCC("trak"), FourCC("trak"), sizeof(Track), 6, 10},
        {FourCC("tdrf"), FourCC("drrr"), sizeof(VYMovieExportSessionTarget), 38, 42},
        {FourCC("sttg"), FourCC("hndl"), sizeof(Handle), 5, 10},
        {FourCC("udfl"), FourCC("fsrf"), sizeof(FSRef), 6, 10},
        {FourCC("udfn"), FourCC("cfst"), sizeof(BKStringRef), 10, 10},
        {FourCC("eext"), FourCC("code"), 4, 4, 8},
    };
    auto check = [&](bool set) {
        for (const Row& r : rows) {
            SCOPED_TRACE(FourCCString(r.id));
            OSType type = 0;
            ByteCount size = 0;
            UInt32 flags = 0;
            ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(session, kClass, r.id, &type, &size, &flags));
            EXPECT_EQ(r.type, type);
            EXPECT_EQ(r.size, size);
            EXPECT_EQ(set ? r.after : r.before, flags);
        }
    };
    check(false);
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    Fill(m, Exporter(kTestExporterSubType), dir.Join("t.mov"));
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyOnlyTrack, GetMovieIndTrack(m, 1)));
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyLocation, FSRef{}));
    check(true);
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentPropertyInfo(session, FourCC("spit"), FourCC("moov"), nullptr,
                                                                   nullptr, nullptr));
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentPropertyInfo(session, kClass, FourCC("zzzz"), nullptr, nullptr,
                                                                   nullptr));
}

TEST_F(ExportSession, GettingAndSetting) {
    // Nothing set: the unreadable ones answer -50, settings cannot be set, sizes are checked.
    Movie out = nullptr;
    EXPECT_EQ(kErrParam, VYGetComponentProperty(session, kClass, FourCC("moov"), sizeof out, &out, nullptr));
    VYMovieExportSessionTarget target{};
    EXPECT_EQ(kErrParam, VYGetComponentProperty(session, kClass, FourCC("tdrf"), sizeof target, &target, nullptr));
    VYAtomContainer settings = NewHandle(0);
    EXPECT_EQ(kErrPropertyReadOnly, Set(kMovieExportSessionPropertySettings, settings));
    DisposeHandle(settings);
    UInt8 small[2];
    EXPECT_EQ(kErrPropertySizeMismatch,
              VYGetComponentProperty(session, kClass, FourCC("dura"), sizeof small, small, nullptr));

    // 'dura' is the duration alone (-1 by default, 4 bytes).
    UInt8 wide[16];
    std::memset(wide, 0xAB, sizeof wide);
    ByteCount used = 0;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(session, kClass, FourCC("dura"), sizeof wide, wide, &used));
    EXPECT_EQ(4u, used);
    TimeValue duration = 0;
    std::memcpy(&duration, wide, 4);
    EXPECT_EQ(-1, duration);
    EXPECT_EQ(0xAB, wide[4]);
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyDuration, TimeValue{600}));
    ASSERT_EQ(kErrNone, VYGetComponentProperty(session, kClass, FourCC("dura"), 4, &duration, nullptr));
    EXPECT_EQ(600, duration);

    // 'tdrf' hands out a copy the caller owns, independent of the session's.
    Handle ref = HandleOfString("file:///tmp/a.mov");
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyTarget, VYMovieExportSessionTarget{kURLDataRefType, ref}));
    (*ref)[0] = 'X';
    ASSERT_EQ(kErrNone, VYGetComponentProperty(session, kClass, FourCC("tdrf"), sizeof target, &target, nullptr));
    EXPECT_EQ(kURLDataRefType, target.dataRefType);
    ASSERT_TRUE(target.dataRef);
    EXPECT_STREQ("file:///tmp/a.mov", *target.dataRef);
    EXPECT_NE(ref, target.dataRef);
    DisposeHandle(target.dataRef);
    DisposeHandle(ref);

    // The name is copied in and out; 'eext' has no value even with an exporter.
    BKStringRef name = Key("Clip");
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyFileName, name));
    BKRelease(name);
    BKStringRef back = nullptr;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(session, kClass, FourCC("udfn"), sizeof back, &back, nullptr));
    ASSERT_TRUE(back);
    char text[16] = {};
    BKStringGetCString(back, text, sizeof text, kBKStringEncodingUTF8);
    EXPECT_STREQ("Clip", text);
    BKRelease(back);
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyExporter, Exporter(kTestExporterSubType)));
    OSType ext = 0;
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentProperty(session, kClass, FourCC("eext"), 4, &ext, nullptr));
    // The settings go to the exporter and come back from it.
    settings = HandleOfString("given");
    EXPECT_EQ(kErrNone, Set(kMovieExportSessionPropertySettings, settings));
    DisposeHandle(settings);
    settings = nullptr;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(session, kClass, FourCC("sttg"), sizeof settings, &settings, nullptr));
    ASSERT_TRUE(settings);
    EXPECT_STREQ("given", *settings);
    DisposeHandle(settings);

    EXPECT_EQ(kErrParam, VYMovieExportSessionTask(session, 0));
    EXPECT_EQ(0x00010002, CallComponentVersion(session));
    for (SInt16 s : {-1, -2, -3, -4, -5, -6, -11, -12, -13, 0, 1, 2, 3, 4}) EXPECT_EQ(1, CallComponentCanDo(session, s)) << s;
    EXPECT_EQ(0, CallComponentCanDo(session, 5));
}

// The session's export through the standard exporter is the exporter's own export, byte for byte,
// and ffprobe reads it as it reads the direct one; a second Perform replaces the first by exchange.
TEST_F(ExportSession, PerformEqualsTheDirectExport) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    ComponentInstance exporter = Exporter(kMovieExportMovieSubType);
    ConfigureCopy(exporter);
    const std::string direct = dir.Join("direct.mov"), target = dir.Join("session.mov");
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(direct.c_str(), &ref));
    ASSERT_EQ(kErrNone, MovieExportToDataRef(exporter, ref, kURLDataRefType, m, nullptr, 0, GetMovieDuration(m)));
    DisposeHandle(ref);

    Fill(m, exporter, target);
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_EQ(Slurp(direct), Slurp(target));
    const std::string probe = Ffprobe(target);
    EXPECT_NE(std::string::npos, probe.find("mjpeg,64,48,1.000000,10")) << probe;
    EXPECT_EQ(Ffprobe(direct), probe);

    // Over an existing target: the safe save by exchange, nothing left beside it.
    WriteFile(target, "an older file");
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_EQ(Slurp(direct), Slurp(target));
    EXPECT_EQ((std::set<std::string>{"direct.mov", "session.mov"}), FilesIn(dir.path()));
}

// A failing export, over either kind of safe save, leaves the old target as it was and no working
// file; the standard exporter fails at its Nth write through the test data handler.
TEST_F(ExportSession, AFailedExportKeepsTheOldTarget) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    ComponentInstance exporter = Exporter(kMovieExportMovieSubType);
    ConfigureCopy(exporter);
    const std::string target = dir.Join("old.mov");
    struct Case {
        const char* what;
        bool exchange;
        int failWriteAt;
    } cases[] = {{"exchange, first write", true, 1}, {"exchange, third write", true, 3},
                 {"renames, second write", false, 2}, {"renames, fifth write", false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(target, "the old target's bytes");
        gFileKnobs = {};
        gFileKnobs.canExchange = c.exchange;
        gFileKnobs.volumeFlags = c.exchange ? 0x33 : 0x13;
        gFileKnobs.failWriteAt = c.failWriteAt;
        Fill(m, exporter, target, kTestFileDataRefType);
        EXPECT_EQ(kErrIO, VYMovieExportSessionPerform(session, 0, nullptr, 0));
        EXPECT_EQ("the old target's bytes", Slurp(target));
        EXPECT_EQ(std::set<std::string>{"old.mov"}, FilesIn(dir.path()));
        EXPECT_EQ(0, gFileKnobs.renames + gFileKnobs.exchanges);
    }
}

// The renames: a success puts the new file in place; a rename that fails midway puts the old file
// back under the target's name.
TEST_F(ExportSession, SafeSaveByRenames) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    ComponentInstance exporter = Exporter(kTestExporterSubType);
    const std::string target = dir.Join("t.dat");
    std::string exported;
    for (int i = 1; i <= 4; ++i) exported += ChunkBytes(i);
    struct Case {
        int failRenameAt;
        VYStatus status;
        bool replaced;
    } cases[] = {{0, kErrNone, true}, {1, kErrIO, false}, {2, kErrIO, false}, {3, kErrNone, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failRenameAt);
        WriteFile(target, "old");
        gFileKnobs = {};
        gFileKnobs.failRenameAt = c.failRenameAt;
        Fill(m, exporter, target, kTestFileDataRefType);
        EXPECT_EQ(c.status, VYMovieExportSessionPerform(session, 0, nullptr, 0));
        EXPECT_EQ(c.replaced ? exported : "old", Slurp(target));
        EXPECT_EQ(std::set<std::string>{"t.dat"}, FilesIn(dir.path()));
        EXPECT_EQ(0, gFileKnobs.exchanges);
        EXPECT_EQ(std::min(c.failRenameAt ? c.failRenameAt : 3, 3) + (c.failRenameAt == 2 ? 1 : 0),
                  gFileKnobs.renames);
    }
}

// Progress reaches the client's procedure; its cancel ends the export with -2019, the old target
// kept and no working file; without the replace flag a failure deletes the partial target, and a
// file already there is refused (-48) untouched.
TEST_F(ExportSession, ProgressCancelAndPlainSaves) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    const std::string target = dir.Join("t.dat");
    Fill(m, Exporter(kTestExporterSubType), target);
    ProgressLog log;
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, Log, reinterpret_cast<RefConType>(&log)));
    EXPECT_EQ((std::vector<SInt16>{0, 1, 1, 1, 1, 2}), log.messages);
    // -1: the standard progress component shows it, opened at the open and closed at the close.
    gExporterKnobs.progressMessages.clear();
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, kDefaultMovieProgressProc, 0));
    EXPECT_EQ((std::vector<SInt16>{0, 0, 0, 0}), gExporterKnobs.progressMessages);

    WriteFile(target, "old");
    log = {};
    log.cancelAtUpdate = 2;
    EXPECT_EQ(kErrProgressProcAborted,
              VYMovieExportSessionPerform(session, 0, Log, reinterpret_cast<RefConType>(&log)));
    EXPECT_EQ((std::vector<SInt16>{0, 1, 1, 2}), log.messages);
    EXPECT_EQ("old", Slurp(target));
    EXPECT_EQ(std::set<std::string>{"t.dat"}, FilesIn(dir.path()));

    // Without the replace flag the save is not safe: a failed export deletes what it wrote.
    std::remove(target.c_str());
    VYMESInstance* g = static_cast<VYMESInstance*>(GetComponentInstanceStorage(session));
    g->flags = 0x6;
    gExporterKnobs.failAtChunk = 3;
    EXPECT_EQ(kErrIO, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    // Nor is a file there replaced, or touched, without leave.
    WriteFile(target, "old");
    gExporterKnobs = {};
    EXPECT_EQ(kErrDuplicateName, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_EQ("old", Slurp(target));
    EXPECT_EQ(0, gExporterKnobs.toDataRefCalls);
}

// The file type an exporter names ('macf') becomes the session's and is stamped on the result; an
// exporter without the export to a reference is given the file for an alias target.
TEST_F(ExportSession, FileTypeAndTheExportToAFile) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    const std::string target = dir.Join("t.wav");
    gExporterKnobs.fileType = FourCC("WAVE");
    Fill(m, Exporter(kTestExporterSubType), target);
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_EQ(FourCC("WAVE"), static_cast<VYMESInstance*>(GetComponentInstanceStorage(session))->fileType);
    FSRef file{};
    ASSERT_EQ(kErrNone, VYFSRefFromPath(target, &file));
    FSCatalogInfo info{};
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&file, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr));
    EXPECT_EQ(FourCC("WAVE"), info.fileInfo.fileType);

    // To a file: only for an alias target; a URL target keeps the exporter's answer.
    gExporterKnobs = {};
    gExporterKnobs.toDataRef = false;
    EXPECT_EQ(kErrBadComponentSelector, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_EQ(0, gExporterKnobs.toFileCalls);
    AliasHandle alias = nullptr;
    ASSERT_EQ(kErrNone, FSNewAliasMinimal(&file, &alias));
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyTarget, VYMovieExportSessionTarget{kAliasDataRefType, alias}));
    DisposeHandle(alias);
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_EQ(1, gExporterKnobs.toFileCalls);
    EXPECT_EQ(ChunkBytes(1) + ChunkBytes(2) + ChunkBytes(3) + ChunkBytes(4), Slurp(target));
}

// Save mode 1 writes a movie that refers to the source's media: it reads while the source is there
// and not once it is gone; save mode 2 flattens the media into the new file, which reads alone.
TEST_F(ExportSession, SaveModes) {
    const std::string source = dir.Join("source.mov"), target = dir.Join("ref.mov");
    WriteFile(source, Slurp(TestDataPath("/export/sources/", "jpeg10.mov")));
    Movie m = Open(source);
    ASSERT_TRUE(m);
    Fill(m, reinterpret_cast<ComponentInstance>(kMovieExportSessionSaveReferenceMovie), target);
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_LT(Slurp(target).size(), Slurp(source).size() / 2);
    VYSetMoviesFollowDataReferences(true);  // the saved movie names another file
    Movie saved = Open(target);
    ASSERT_TRUE(saved);
    EXPECT_EQ(GetMovieDuration(m), GetMovieDuration(saved));
    Handle sample = NewHandle(0);
    SInt32 size = 0;
    Media media = GetTrackMedia(GetMovieIndTrack(saved, 1));
    EXPECT_EQ(kErrNone, GetMediaSample(media, sample, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                       nullptr));
    EXPECT_GT(size, 0);
    std::remove(source.c_str());
    Movie orphan = Open(target);
    ASSERT_TRUE(orphan);
    EXPECT_NE(kErrNone, GetMediaSample(GetTrackMedia(GetMovieIndTrack(orphan, 1)), sample, 0, &size, 0, nullptr,
                                       nullptr, nullptr, nullptr, 0, nullptr, nullptr));
    DisposeHandle(sample);
    VYSetMoviesFollowDataReferences(false);

    // Save mode 2: the media copied into the new file, which reads on its own.
    const std::string source2 = dir.Join("source2.mov"), flat = dir.Join("flat.mov");
    WriteFile(source2, Slurp(TestDataPath("/export/sources/", "jpeg10.mov")));
    Movie m2 = Open(source2);
    ASSERT_TRUE(m2);
    Fill(m2, reinterpret_cast<ComponentInstance>(kMovieExportSessionSaveSelfContained), flat);
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    std::remove(source2.c_str());
    Movie alone = Open(flat);
    ASSERT_TRUE(alone);
    EXPECT_EQ(GetMovieDuration(m2), GetMovieDuration(alone));
    sample = NewHandle(0);
    size = 0;
    EXPECT_EQ(kErrNone, GetMediaSample(GetTrackMedia(GetMovieIndTrack(alone, 1)), sample, 0, &size, 0, nullptr, nullptr,
                                       nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_GT(size, 0);
    DisposeHandle(sample);
    // Over an existing target, by the safe save: nothing left beside it.
    WriteFile(source2, Slurp(TestDataPath("/export/sources/", "jpeg10.mov")));
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    EXPECT_EQ((std::set<std::string>{"flat.mov", "ref.mov", "source2.mov"}), FilesIn(dir.path()));
}

// ---- The serialized state ---------------------------------------------------------------------

std::string StateXML(ComponentInstance session) {
    BKDataRef data = nullptr;
    EXPECT_EQ(kErrNone, VYMovieExportSessionCopySerializedState(session, 0, &data));
    if (!data) return {};
    std::string xml(reinterpret_cast<const char*>(BKDataGetBytePtr(data)), static_cast<size_t>(BKDataGetLength(data)));
    BKRelease(data);
    return xml;
}

VYStatus Initialize(ComponentInstance session, const std::string& xml) {
    BKDataRef data = BKDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()), static_cast<BKIndex>(xml.size()));
    const VYStatus err = VYMovieExportSessionInitializeFromSerializedState(session, 0, data);
    BKRelease(data);
    return err;
}

// Copy, reload into a new session: the same properties, and its export is byte-identical.
TEST_F(ExportSession, StateRoundTrip) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    ComponentInstance exporter = Exporter(kMovieExportMovieSubType);
    // As a reloaded exporter is: the switches outside its settings container at their defaults,
    // and high-resolution sound on.
    ConfigureCopy(exporter, false);
    const Boolean on = true;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    const std::string first = dir.Join("first.mov"), second = dir.Join("second.mov");
    Fill(m, exporter, first);
    VYMESInstance* g = static_cast<VYMESInstance*>(GetComponentInstanceStorage(session));
    g->creator = FourCC("ZVRP");
    g->fileType = FourCC("MooV");
    ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyOnlyTrack, GetMovieIndTrack(m, 1)));
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(session, 0, nullptr, 0));
    const std::string xml = StateXML(session);
    ASSERT_FALSE(xml.empty());

    if (ProgramOnPath("python3")) {
        const std::string path = dir.Join("state.plist");
        WriteFile(path, xml);
        const ToolRun run = RunCommand(
            "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
            "print(sorted(d)); print(d[\"ComponentSubType\"]==0x4D6F6F56, d[\"Flags\"]==-2147483642, "
            "d[\"OnlyTrackID\"], d[\"TargetDataRef\"][:7], d[\"Movie\"][4:8], d[\"AnchorType\"]==0x75726C20)' " +
            ShellQuoted(path));
        EXPECT_EQ("['Anchor', 'AnchorType', 'ComponentFlags', 'ComponentFlagsMask', 'ComponentManufacturer', "
                  "'ComponentSettings', 'ComponentSubType', 'ComponentType', 'Creator', 'FileType', 'Flags', "
                  "'Movie', 'OnlyTrackID', 'PreservePitch', 'TargetDataRef', 'TargetDataRefType']\n"
                  "True True 1 b'file://' b'moov' True\n",
                  run.out);
    }

    ComponentInstance reloaded = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, &reloaded));
    opened.push_back(reloaded);
    ASSERT_EQ(kErrNone, Initialize(reloaded, xml));
    auto* r = static_cast<VYMESInstance*>(GetComponentInstanceStorage(reloaded));
    ASSERT_TRUE(r->movie);
    movies.push_back(r->movie);  // the session never disposes its movie
    ASSERT_TRUE(r->exporter);
    EXPECT_TRUE(r->ownsExporter);
    EXPECT_EQ(g->flags, r->flags);
    EXPECT_EQ(FourCC("ZVRP"), r->creator);
    EXPECT_EQ(FourCC("MooV"), r->fileType);
    EXPECT_EQ(kURLDataRefType, r->targetDataRefType);
    ASSERT_TRUE(r->onlyTrack);
    EXPECT_EQ(1, GetTrackID(r->onlyTrack));
    EXPECT_EQ(GetMovieDuration(m), GetMovieDuration(r->movie));
    EXPECT_EQ(xml, StateXML(reloaded));

    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(second.c_str(), &ref));
    ASSERT_EQ(kErrNone, VYSetComponentProperty(reloaded, kClass, FourCC("tdrf"), sizeof(VYMovieExportSessionTarget),
                                               &(const VYMovieExportSessionTarget&)VYMovieExportSessionTarget{
                                                   kURLDataRefType, ref}));
    DisposeHandle(ref);
    ASSERT_EQ(kErrNone, VYMovieExportSessionPerform(reloaded, 0, nullptr, 0));
    EXPECT_EQ(Slurp(first), Slurp(second));
}

// Hostile or broken states: refused with -50 and the session unchanged; data that is no property
// list is ignored (0, unchanged); save modes cannot be serialized; a missing track is no only-track.
TEST_F(ExportSession, StatesRefused) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    Fill(m, Exporter(kTestExporterSubType), dir.Join("t.dat"));
    const std::string xml = StateXML(session);
    ASSERT_FALSE(xml.empty());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = xml;
        const size_t at = s.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    // Two keys' values exchanged (each key then names the other's value).
    auto swapped = [&](const std::string& a, const std::string& b) {
        std::string s = xml;
        const size_t i = s.find(a), j = s.find(b);
        EXPECT_TRUE(i != std::string::npos && j != std::string::npos && i < j);
        s.replace(j, b.size(), a);
        s.replace(i, a.size(), b);
        return s;
    };
    auto keyed = [&](const char* key) { return "<key>" + std::string(key) + "</key>"; };
    ComponentInstance fresh = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, &fresh));
    opened.push_back(fresh);
    auto* f = static_cast<VYMESInstance*>(GetComponentInstanceStorage(fresh));
    // "hndl" (0x686E646C) with an address, and "ptr " (0x70747220), as target and as anchor.
    const std::string typeLine = keyed("TargetDataRefType") + "\n\t<integer>1970433056</integer>";
    const std::string anchorLine = keyed("AnchorType") + "\n\t<integer>1970433056</integer>";
    struct Case {
        const char* what;
        std::string state;
        VYStatus status;
    } cases[] = {
        {"no Movie", replaced(keyed("Movie"), keyed("Movies")), kErrParam},
        {"no TargetDataRef", replaced(keyed("TargetDataRef"), keyed("TargetDataRefs")), kErrParam},
        {"no ComponentType", replaced(keyed("ComponentType"), keyed("ComponentTypes")), kErrParam},
        {"Flags a string",
         replaced(keyed("Flags") + "\n\t<integer>-2147483642</integer>", keyed("Flags") + "<string>6</string>"),
         kErrParam},
        {"Movie a number", swapped(keyed("Movie"), keyed("PreservePitch")), kErrParam},
        {"a float code", replaced(keyed("FileType") + "\n\t<integer>0</integer>", keyed("FileType") + "\n\t<real>1.5</real>"),
         kErrParam},
        {"a 64-bit number", replaced(keyed("Creator") + "\n\t<integer>0</integer>",
                                     keyed("Creator") + "\n\t<integer>99999999999</integer>"),
         kErrParam},
        {"a 'ptr ' target", replaced(typeLine, keyed("TargetDataRefType") + "\n\t<integer>1886679584</integer>"),
         kErrParam},
        {"a 'hndl' target with an address",
         replaced(typeLine, keyed("TargetDataRefType") + "\n\t<integer>1752065132</integer>"), kErrParam},
        {"a 'ptr ' anchor", replaced(anchorLine, keyed("AnchorType") + "\n\t<integer>1886679584</integer>"), kErrParam},
        {"a component that is no movie exporter ('dhlr')",
         replaced(keyed("ComponentType") + "\n\t<integer>1936746868</integer>",
                  keyed("ComponentType") + "\n\t<integer>1684565106</integer>"),
         kErrParam},
        {"an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", kErrParam},
        {"not a property list", "movie export session", kErrNone},
        {"no exporter of that description", replaced(keyed("ComponentSubType") + "\n\t<integer>",
                                                     keyed("ComponentSubType") + "\n\t<integer>-"),
         kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, Initialize(fresh, c.state));
        EXPECT_FALSE(f->movie);
        EXPECT_FALSE(f->exporter);
        EXPECT_FALSE(f->targetDataRef);
        EXPECT_EQ(kMovieExportSessionDefaultFlags, f->flags);
    }

    // A track that no longer exists leaves the only-track empty.
    ASSERT_EQ(kErrNone, Initialize(fresh, replaced("</dict>", keyed("OnlyTrackID") + "<integer>7</integer></dict>")));
    ASSERT_TRUE(f->movie);
    movies.push_back(f->movie);
    EXPECT_FALSE(f->onlyTrack);
    EXPECT_EQ("settings", gExporterKnobs.settings);

    // Save modes are not components; embedded exporters are refused.
    for (uintptr_t mode : {kMovieExportSessionSaveReferenceMovie, kMovieExportSessionSaveSelfContained}) {
        ASSERT_EQ(kErrNone, Set(kMovieExportSessionPropertyExporter, reinterpret_cast<ComponentInstance>(mode)));
        BKDataRef data = nullptr;
        ComponentDescription d{};
        const VYStatus notAComponent =
            GetComponentInfo(reinterpret_cast<ComponentInstance>(mode), &d, nullptr, nullptr, nullptr);
        ASSERT_NE(kErrNone, notAComponent);
        EXPECT_EQ(notAComponent, VYMovieExportSessionCopySerializedState(session, 0, &data));
        EXPECT_FALSE(data);
    }
    EXPECT_EQ(kErrParam, VYMovieExportSessionCopySerializedState(session, 0, nullptr));
}

}  // namespace
