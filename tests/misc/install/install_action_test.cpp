// The install actions on archives written by tests/data/install/make_archives.py into a temporary
// root: installed forks compared with cmp against their sources (stored, zlib at levels 0, 6 and 9
// in steps, MLZ whole), resource forks opened and read, dates and flags, the exchange with an
// existing file and the trash, the faulty entries with their exact log lines, the initialisation
// routines and the components registered by the component install action.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/data/mlz/mlz_codec.h"
#include "host/components/bundles.h"
#include "host/components/component_resources.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/files/find_folder.h"
#include "host/files/resources.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/installaction_glue.h"
#include "host/memory/memory.h"
#include "misc/install/file_install_action.h"
#include "host/files/installer_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using misc::kVYFileInstallActionSubType;
using misc::kVYInstallActionType;
using misc::kVYInstallFailedBit;
using misc::kVYThingInstallActionSubType;

// File scope, because the installer takes routines as plain function pointers, which cannot carry
// a fixture. The count outlives a test, so SetUp sets it back to zero.
int gRoutineRuns = 0;
void TestRoutine() { ++gRoutineRuns; }

// Entry point for the component that the component install test registers. It answers open and
// close alone; any other selector gets kErrBadComponentSelector.
VYStatus TestEntry(ComponentParameters* params, void*) {
    return params->what == kComponentOpenSelect || params->what == kComponentCloseSelect ? kErrNone
                                                                                          : kErrBadComponentSelector;
}

// What one pass through Run gives back. The status value 1 means the call was never reached: when
// Init fails, install and post still hold 1, which the table of faulty entries expects.
struct Outcome {
    VYStatus init = 1, install = 1, post = 1;
    // Two different starting values show that an action leaves the caller's bits alone: success
    // must give back exactly 0x10 and 0x20, and a failure may only add kVYInstallFailedBit to
    // each.
    UInt32 flags1 = 0x10, flags2 = 0x20;
    std::string log;
};

class InstallActionTest : public ::testing::Test {
  protected:
    // The order matters: the folder root is set before anything is installed, and the MLZ stream
    // is made before the script runs, since the script takes its path and the unpacked size as
    // arguments.
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        root_ = dir_.Join("root");
        std::filesystem::create_directories(root_ + "/.Trash");
        ASSERT_EQ(kErrNone, VYSetFolderRoot(root_.c_str()));
        arcs_ = dir_.Join("arcs");
        const std::string mlz = MakeMLZStream();
        // MakeMLZStream returns a string, so it cannot use the ASSERT macros itself; it reports
        // failure as an empty path, which stops the test here.
        ASSERT_FALSE(mlz.empty());
        const ToolRun run = RunCommand("python3 " + ShellQuoted(std::string(VISTREL_TEST_DATA) + "/install/make_archives.py") +
                                       " " + ShellQuoted(arcs_) + " --mlz " + ShellQuoted(mlz) + " " +
                                       std::to_string(ReadBinaryFile(arcs_ + "-mlz.src").size()) + " && echo ok");
        // The shell echoes "ok" only when the script exits with zero, so this one comparison
        // catches a failed script as well as unexpected output from it.
        ASSERT_EQ("ok\n", run.out);
        // Drops lines logged during setup, so that each test compares only what its own actions
        // wrote.
        VYInstallerTakeLog();
        gRoutineRuns = 0;
    }
    // gtest calls this before it destroys the fixture, so the folder root is changed while dir_
    // still exists.
    void TearDown() override { VYSetFolderRoot(nullptr); }

    // The MLZ stream of the stored entry's data, made by the framework's own MLZ compressor.
    std::string MakeMLZStream() {
        // 70000 bytes do not fit a 16-bit length. The pattern mixes a slow and a fast cycle and
        // keeps the low eight bits: i = 20 gives 2 ^ 7 = 5, and i = 21 gives 3 ^ 8 = 11.
        std::vector<uint8_t> source(70000);
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i / 7) ^ (i % 13));
        ComponentInstance encoder = nullptr;
        if (OpenADefaultComponent(kDataCompressorComponentType, kMLZDataCodecSubType, &encoder)) return {};
        UInt32 room = 0, actual = 0, slop = 0;
        // The codec itself says how much room the output may need. The buffer is made that large
        // and cut down to the actual length after compression.
        DataCodecGetCompressBufferSize(encoder, static_cast<UInt32>(source.size()), &room);
        std::vector<uint8_t> out(room);
        const VYStatus err = DataCodecCompress(encoder, source.data(), static_cast<UInt32>(source.size()), out.data(),
                                               room, &actual, &slop);
        // Closed before the error is looked at, so that both ways out release the encoder.
        CloseComponent(encoder);
        if (err) return {};
        out.resize(actual);
        // The source is kept next to the stream: SetUp reads its size for the script, and the MLZ
        // case compares the installed file with it.
        WriteBinaryFile(arcs_ + "-mlz.src", source);
        WriteBinaryFile(arcs_ + "-mlz.stream", out);
        return arcs_ + "-mlz.stream";
    }

    std::string Arc(const std::string& name) const { return arcs_ + "/" + name; }
    // Ext("") gives the extensions folder itself, which the exchange test uses to create it before
    // the first install.
    std::string Ext(const std::string& name) const { return root_ + "/Library/Vistrel Extensions/" + name; }

    // Init, PreInstall, Install and PostInstall of one archive's entry (Install and PostInstall only
    // after a successful Init).
    Outcome Run(const std::string& archive, OSType subType = kVYFileInstallActionSubType, bool verified = false,
                SInt32 offset = 16) {
        Outcome o;
        SInt16 file = 0;
        EXPECT_EQ(kErrNone, KQOpenPath(Arc(archive).c_str(), fsRdPerm, &file));
        // The mark belongs to the open file's reference number, so it can only be set after
        // opening. It is cleared again before FSClose, so that a later file given the same number
        // does not start out verified.
        VYInstallerSetArchiveVerified(file, verified);
        ComponentInstance action = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kVYInstallActionType, subType, &action));
        o.init = InstallActionInit(action, file, offset);
        if (o.init == kErrNone) {
            EXPECT_EQ(kErrNone, InstallActionPreInstall(action));
            // PostInstall is called even if Install failed, and both get the same two flag words,
            // so a failure bit set by Install is there for PostInstall to see.
            o.install = InstallActionInstall(action, &o.flags1, &o.flags2);
            o.post = InstallActionPostInstall(action, &o.flags1, &o.flags2);
        }
        CloseComponent(action);
        VYInstallerSetArchiveVerified(file, false);
        FSClose(file);
        // Taken after the action is closed, so lines written while closing are part of the outcome
        // too.
        o.log = VYInstallerTakeLog();
        return o;
    }

    static bool Same(const std::string& a, const std::string& b) {
        // cmp also exits with non-zero when either file is missing, so a file that was not
        // installed counts as different.
        return RunCommand("cmp -s " + ShellQuoted(a) + " " + ShellQuoted(b) + " && echo same").out == "same\n";
    }

    // The path must name an existing item, because an FSRef cannot be made for a missing one. A
    // failure is recorded in the test and the function still returns whatever is in spec.
    static FSSpec SpecOf(const std::string& path) {
        FSRef ref{};
        Boolean isFolder = false;
        FSSpec spec{};
        EXPECT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, &isFolder));
        EXPECT_EQ(kErrNone, FSMakeFSSpecFromRef(&ref, &spec));
        return spec;
    }

    ScopedTempDir dir_;
    std::string root_, arcs_;
};

TEST_F(InstallActionTest, DataForksStoredAndCompressedMatchTheirSources) {
    struct Case {
        const char* archive;
        const char* installed;
        std::string source;
    };
    // The three zlib archives install under the same name but have their own sources, so a file
    // left by one case could not pass for the next.
    const Case cases[] = {
        {"stored.arc", "Stored File", Arc("stored.data")},
        {"zlib0.arc", "Zlib File", Arc("zlib0.data")},
        {"zlib6.arc", "Zlib File", Arc("zlib6.data")},
        {"zlib9.arc", "Zlib File", Arc("zlib9.data")},
        {"mlz.arc", "MLZ File", arcs_ + "-mlz.src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // Clears the way for a plain install, so that the cases do not turn into an exchange with
        // the previous file. Removing a file that does not exist is no error here.
        std::filesystem::remove(Ext(c.installed));
        const Outcome o = Run(c.archive);
        EXPECT_EQ(kErrNone, o.init);
        EXPECT_EQ(kErrNone, o.install);
        EXPECT_EQ(kErrNone, o.post);
        EXPECT_EQ(0x10u, o.flags1);
        EXPECT_EQ(0x20u, o.flags2);
        EXPECT_EQ("", o.log);
        EXPECT_TRUE(Same(c.source, Ext(c.installed)));
        // The output is built in Temporary Items and has to be moved out of there, not copied.
        EXPECT_FALSE(std::filesystem::exists(root_ + "/Temporary Items/" + c.installed));
    }
    // Type, creator, flags (0x0400 set, 0x0100 cleared though the entry asks for it) and dates.
    const FSSpec spec = SpecOf(Ext("Stored File"));
    FileInfo info{};
    ASSERT_EQ(kErrNone, FSpGetFInfo(&spec, &info));
    EXPECT_EQ(FourCC("TEXT"), info.fileType);
    EXPECT_EQ(FourCC("vyts"), info.fileCreator);
    EXPECT_EQ(0x0400, info.fileFlags);
    FSRef ref{};
    ASSERT_EQ(kErrNone, FSpMakeFSRef(&spec, &ref));
    FSCatalogInfo catalog{};
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoContentMod | kFSCatInfoCreateDate | kFSCatInfoFileInfo,
                                         &catalog, nullptr, nullptr, nullptr));
    // The value has its top bit set (3758096384), so the dates are tested beyond the signed 32-bit
    // range.
    EXPECT_EQ(0xE0000000u, catalog.contentModDate);
    EXPECT_EQ(0xE0000000u, catalog.createDate);
    // The same flags read through the catalog call, which must agree with FSpGetFInfo above.
    EXPECT_EQ(0x0400, catalog.fileInfo.fileFlags);
}

TEST_F(InstallActionTest, ResourceForksAreResourceFilesAndOpenThroughTheFile) {
    ASSERT_EQ(kErrNone, Run("rsrconly.arc").install);
    EXPECT_TRUE(Same(Arc("rsrconly.rsrc"), Ext("Resource File")));
    // With no data fork, the resource bytes become the file itself, and no companion file is made.
    // An entry with both forks, as below, puts the resources in a ".rsrc" file beside the data.
    EXPECT_FALSE(std::filesystem::exists(Ext("Resource File.rsrc")));
    const Outcome both = Run("both.arc");
    ASSERT_EQ(kErrNone, both.install) << both.log;
    EXPECT_TRUE(Same(Arc("both.data"), Ext("Both Forks")));
    EXPECT_TRUE(Same(Arc("both.rsrc"), Ext("Both Forks.rsrc")));
    for (const char* name : {"Resource File", "Both Forks"}) {
        SCOPED_TRACE(name);
        const FSSpec spec = SpecOf(Ext(name));
        // Opening a resource file makes it the current one, and Get1Resource and Count1Resources
        // look only there. The earlier current file is saved here and put back at the end of each
        // round.
        const SInt16 saved = CurResFile();
        const SInt16 file = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(kResFileNotOpened, file);
        // The handle belongs to the open resource file and goes away with CloseResFile, so its
        // bytes are compared before that and it is not disposed of.
        Handle h = Get1Resource(FourCC("TEST"), 128);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ("hello resources", std::string(*h, static_cast<size_t>(GetHandleSize(h))));
        EXPECT_EQ(2, Count1Resources(FourCC("TEST")));
        CloseResFile(file);
        UseResFile(saved);
    }
}

TEST_F(InstallActionTest, ExistingFileIsExchangedAndTheLockedTrashCopyReplaced) {
    std::filesystem::create_directories(Ext(""));
    // Three different contents tell the copies apart: "older, locked" in the trash must give way
    // to "old contents", which in turn gives way to the archive's data in the extensions folder.
    ASSERT_TRUE(WriteFileBytes(Ext("Stored File"), "old contents"));
    ASSERT_TRUE(WriteFileBytes(root_ + "/.Trash/Stored File", "older, locked"));
    ASSERT_EQ(0, chmod((root_ + "/.Trash/Stored File").c_str(), 0444));
    const Outcome o = Run("stored.arc");
    EXPECT_EQ(kErrNone, o.install);
    EXPECT_EQ("", o.log);
    EXPECT_TRUE(Same(Arc("stored.data"), Ext("Stored File")));
    EXPECT_EQ("old contents", ReadFileBytes(root_ + "/.Trash/Stored File"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/Temporary Items/Stored File"));

    // Uninstall moves it to the trash; an empty name does nothing.
    ComponentInstance action = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kVYInstallActionType, kVYFileInstallActionSubType, &action));
    // A Pascal string: the first byte, 0x0b, is the length 11 of "Stored File". The hex escape
    // ends there because S is not a hex digit.
    const UInt8 name[] = "\x0bStored File";
    // This action was never given an archive through Init; Uninstall works from the name alone.
    EXPECT_EQ(kErrNone, InstallActionUninstall(action, name, 0, 0, 0));
    EXPECT_EQ(kErrNone, InstallActionUninstall(action, reinterpret_cast<const UInt8*>("\0"), 0, 0, 0));
    CloseComponent(action);
    EXPECT_FALSE(std::filesystem::exists(Ext("Stored File")));
    // The trash held "old contents" under this name until now, so Uninstall also replaces an item
    // already there.
    EXPECT_TRUE(Same(Arc("stored.data"), root_ + "/.Trash/Stored File"));
}

TEST_F(InstallActionTest, FaultyEntriesAndTheirLogLines) {
    struct Case {
        const char* archive;
        // An install value of 1 is the untouched default of Outcome: Init refused the entry and
        // Run went no further.
        VYStatus init, install;
        const char* log;
        const char* leftOut;  // a file that must not appear in the extensions folder
    };
    // The first five entries are refused while their parameters are parsed. The last two pass Init
    // and fail on their data, so the same -2106 is logged three times, from the innermost function
    // outwards.
    const Case cases[] = {
        {"ftyp5.arc", kErrMalformedAtom, 1, "ParseParamAtoms: err = invalidAtomErr\n", "Bad"},
        {"fold.arc", kErrAtomNotFound, 1, "ParseParamAtoms: err = -2101\n", "Folder"},
        {"dotdot.arc", kErrMalformedAtom, 1, "ParseParamAtoms: err = invalidAtomErr\n", "x"},
        {"slash.arc", kErrMalformedAtom, 1, "ParseParamAtoms: err = invalidAtomErr\n", "a"},
        {"pastparent.arc", kErrMalformedAtom, 1, "ParseParamAtoms: err = invalidAtomErr\n", "Past"},
        {"huge.arc", kErrNone, kErrMalformedAtom,
         "DecompressFromFileOffsetToFile: err = -2106\nDecompressDataIntoOutput: err = -2106\n"
         "FileInstallAction_Install: err = -2106\n",
         "Huge"},
        {"truncated.arc", kErrNone, kErrMalformedAtom,
         "DecompressFromFileOffsetToFile: err = -2106\nDecompressDataIntoOutput: err = -2106\n"
         "FileInstallAction_Install: err = -2106\n",
         "Cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const Outcome o = Run(c.archive);
        EXPECT_EQ(c.init, o.init);
        EXPECT_EQ(c.install, o.install);
        EXPECT_EQ(c.log, o.log);
        // The flags are only of interest when Install ran; for the entries refused by Init they
        // were never handed to the action.
        if (c.install != 1) {
            EXPECT_EQ(0x10u | kVYInstallFailedBit, o.flags1);
            EXPECT_EQ(0x20u | kVYInstallFailedBit, o.flags2);
        }
        EXPECT_FALSE(std::filesystem::exists(Ext(c.leftOut)));
        // These are the places where a file named x would land if its path climbed one or two
        // folders up from Vistrel Extensions.
        EXPECT_FALSE(std::filesystem::exists(root_ + "/x"));
        EXPECT_FALSE(std::filesystem::exists(root_ + "/Library/x"));
    }
    // No archive.
    ComponentInstance action = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kVYInstallActionType, kVYFileInstallActionSubType, &action));
    // Reference number 0 stands for no open file. Init refuses it with a parameter error, logged
    // as -50.
    EXPECT_EQ(kErrParam, InstallActionInit(action, 0, 16));
    EXPECT_EQ("ParseParamAtoms: err = -50\n", VYInstallerTakeLog());
    // The table's own answers.
    EXPECT_EQ(static_cast<long>(misc::kVYInstallActionVersion), GetComponentVersion(action));
    EXPECT_EQ(1, CallComponentCanDo(action, kInstallActionUninstallSelect));
    EXPECT_EQ(0, CallComponentCanDo(action, 0x7));
    EXPECT_EQ(kErrBadComponentSelector, InstallActionSetInfo(action, 0, nullptr));
    EXPECT_EQ(kErrParam, InstallActionGetInfo(action, misc::kVYInstallInfoFileSpec, nullptr));
    EXPECT_EQ("FileInstallAction_GetInfo: err = -50\n", VYInstallerTakeLog());
    CloseComponent(action);
}

TEST_F(InstallActionTest, GetInfoGivesTheOutputSpecificationAndNativePath) {
    SInt16 file = 0;
    ASSERT_EQ(kErrNone, KQOpenPath(Arc("stored.arc").c_str(), fsRdPerm, &file));
    ComponentInstance action = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kVYInstallActionType, kVYFileInstallActionSubType, &action));
    // Only Init is called, never Install: the output location is already settled once the
    // parameters are parsed.
    ASSERT_EQ(kErrNone, InstallActionInit(action, file, 16));
    Handle path = nullptr;
    EXPECT_EQ(kErrNone, InstallActionGetInfo(action, misc::kVYInstallInfoNativePath, &path));
    EXPECT_EQ(nullptr, path);  // not made yet
    FSSpec spec{};
    // Asking for the specification is what brings the native path into being: the same request
    // that gave a null handle before this call gives a real one after it.
    EXPECT_EQ(kErrNone, InstallActionGetInfo(action, misc::kVYInstallInfoFileSpec, &spec));
    // Twelve bytes are compared: the length byte and the 11 characters.
    EXPECT_EQ(std::string("\x0bStored File"), std::string(reinterpret_cast<char*>(spec.name), 12));
    EXPECT_EQ(root_ + "/Library/Vistrel Extensions", spec.parentPath);
    ASSERT_EQ(kErrNone, InstallActionGetInfo(action, misc::kVYInstallInfoNativePath, &path));
    ASSERT_NE(nullptr, path);
    EXPECT_EQ(Ext("Stored File"), std::string(*path, static_cast<size_t>(GetHandleSize(path))));
    // The handle returned for the path is the caller's to dispose of.
    DisposeHandle(path);
    EXPECT_EQ(kErrBadComponentSelector, InstallActionGetInfo(action, FourCC("what"), &spec));
    // The logged number is kErrBadComponentSelector printed as a signed 32-bit value, 0x80008002
    // in hexadecimal.
    EXPECT_EQ("FileInstallAction_GetInfo: err = -2147450878\n", VYInstallerTakeLog());
    CloseComponent(action);
    FSClose(file);
}

TEST_F(InstallActionTest, InitRoutinesRunOnlyForVerifiedArchivesAndNotAfterAFailure) {
    ASSERT_EQ(kErrNone, VYRegisterInstallerRoutine("test.install.routine", TestRoutine));
    Outcome o = Run("nini.arc", kVYFileInstallActionSubType, false);
    EXPECT_EQ(kErrNone, o.install);
    // An archive without the verified mark still installs its file, but its routines are passed
    // over without a log line, not even for the unknown name.
    EXPECT_EQ(0, gRoutineRuns);
    EXPECT_EQ("", o.log);
    EXPECT_TRUE(Same(Arc("nini.data"), Ext("Init File")));
    o = Run("nini.arc", kVYFileInstallActionSubType, true);
    EXPECT_EQ(kErrNone, o.post);
    EXPECT_EQ(1, gRoutineRuns);  // once: the record without 0x8 and the one of type 0 run nothing
    // A routine name that nobody registered is logged and skipped, and PostInstall still succeeds.
    EXPECT_EQ("FileInstallAction_PostInstall: unknown routine \"no.such.routine\" skipped\n", o.log);

    // A failed Install (the temporary folder cannot be made): no routine, nothing registered.
    std::filesystem::remove_all(root_ + "/Temporary Items");
    // A plain file now sits where the folder should be, so the temporary folder can neither be
    // found nor created.
    ASSERT_TRUE(WriteFileBytes(root_ + "/Temporary Items", "in the way"));
    // The two runs above installed this file; it has to go first, or the check below that it is
    // absent would mean nothing.
    std::filesystem::remove(Ext("Init File"));
    o = Run("nini.arc", kVYFileInstallActionSubType, true);
    EXPECT_EQ(kErrFileNotFound, o.install);
    EXPECT_EQ(kErrNone, o.post);
    // Still 1 from the run before: the archive is verified, so only the failed Install keeps the
    // routine from running.
    EXPECT_EQ(1, gRoutineRuns);
    EXPECT_EQ(0x10u | kVYInstallFailedBit, o.flags1);
    EXPECT_EQ(0x20u | kVYInstallFailedBit, o.flags2);
    EXPECT_EQ("RedirectOutputFile: ERROR finding temp folder (-43)\nRedirectOutputFile: err = -43\n"
              "CreateOutputFile: err = -43\nFileInstallAction_Install: err = -43\n",
              o.log);
    EXPECT_FALSE(std::filesystem::exists(Ext("Init File")));

    // The entry point is registered so that the component would be usable; its absence after the
    // run then comes from the failed Install. The temporary folder is still blocked.
    ASSERT_EQ(kErrNone, VYRegisterBundleEntry(kVYMainBundleIdentifier, "test.install.entry", TestEntry));
    const ComponentDescription looking{FourCC("vyti"), FourCC("inst"), FourCC("vyts"), 0, 0};
    o = Run("thng.arc", kVYThingInstallActionSubType, true);
    EXPECT_EQ(kErrFileNotFound, o.install);
    EXPECT_EQ(nullptr, FindNextComponent(nullptr, &looking));
    VYRegisterInstallerRoutine("test.install.routine", nullptr);
}

TEST_F(InstallActionTest, ComponentInstallActionRegistersTheInstalledComponents) {
    ASSERT_EQ(kErrNone, VYRegisterBundleEntry(kVYMainBundleIdentifier, "test.install.entry", TestEntry));
    // The last two fields are the flags and their mask; a zero mask makes the search ignore flags.
    const ComponentDescription looking{FourCC("vyti"), FourCC("inst"), FourCC("vyts"), 0, 0};
    // Makes sure no earlier test left this component behind, so the one found later comes from
    // this install.
    ASSERT_EQ(nullptr, FindNextComponent(nullptr, &looking));
    // The verified argument is left at false: unlike the initialisation routines, component
    // registration does not depend on it.
    const Outcome o = Run("thng.arc", kVYThingInstallActionSubType);
    EXPECT_EQ(kErrNone, o.init);
    EXPECT_EQ(kErrNone, o.install);
    EXPECT_EQ(kErrNone, o.post);
    EXPECT_EQ(0x10u, o.flags1);
    EXPECT_EQ(0x20u, o.flags2);
    const Component found = FindNextComponent(nullptr, &looking);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(0x00010000u, GetComponentRegisteredVersion(found));
    // Starts empty; GetComponentInfo resizes it to hold the name as a Pascal string, whose length
    // byte 0x0e is 14 for "Installed Test".
    Handle name = NewHandle(0);
    ASSERT_EQ(kErrNone, GetComponentInfo(found, nullptr, name, nullptr, nullptr));
    EXPECT_EQ("\x0eInstalled Test", std::string(*name, static_cast<size_t>(GetHandleSize(name))));
    DisposeHandle(name);

    // Registered again globally without duplicates: nothing new.
    const FSSpec spec = SpecOf(Ext("Component File"));
    const SInt16 file = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(kResFileNotOpened, file);
    // The result is the number of components newly registered. The one from the install already
    // matches, so it is 0 and the count below stays at 1.
    EXPECT_EQ(0, RegisterComponentResourceFile(file, kVYRegisterGlobally | kVYRegisterNoDuplicates));
    EXPECT_EQ(1, CountComponents(&looking));
    CloseResFile(file);
    // Registrations last as long as the process, and other tests expect this component to be
    // absent.
    EXPECT_EQ(kErrNone, UnregisterComponent(found));

    // The derived action's own answers, and the rest asked of its base.
    ComponentInstance action = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kVYInstallActionType, kVYThingInstallActionSubType, &action));
    EXPECT_EQ(static_cast<long>(misc::kVYInstallActionVersion), GetComponentVersion(action));
    EXPECT_EQ(1, CallComponentCanDo(action, kInstallActionInitSelect));
    EXPECT_EQ(0, CallComponentCanDo(action, 0x7));
    EXPECT_EQ(kErrBadComponentSelector, InstallActionSetInfo(action, 0, nullptr));
    EXPECT_EQ(kErrParam, InstallActionInit(action, 0, 16));
    // The same line that the file install action logs for a missing archive, written once: the
    // derived action passes Init on to its base.
    EXPECT_EQ("ParseParamAtoms: err = -50\n", VYInstallerTakeLog());
    CloseComponent(action);

    // Without a file install action to build on it cannot be opened.
    const ComponentDescription fileAction{kVYInstallActionType, kVYFileInstallActionSubType, 0, 0, 0};
    Component base = FindNextComponent(nullptr, &fileAction);
    ASSERT_NE(nullptr, base);
    // Takes the base action out of the registry, so that opening the derived one has nothing to
    // build on and must fail without handing out an instance.
    ASSERT_EQ(kErrNone, UnregisterComponent(base));
    action = nullptr;
    EXPECT_EQ(kErrCantOpenHandler, OpenADefaultComponent(kVYInstallActionType, kVYThingInstallActionSubType, &action));
    EXPECT_EQ(nullptr, action);
    // Puts the file install action back, since tests that run later in the same process open it.
    EXPECT_NE(nullptr, RegisterComponentWithEntry(misc::kFileInstallActionRegistration));
}

}  // namespace
