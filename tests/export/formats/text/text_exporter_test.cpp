// The text exporter component: its settings (values, container round trip, hostile containers), the
// style table as auxiliary data, validation, the exports to a handle, a file and a data reference, the
// display data, and the movie exporter calls it does not answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/text/text_exporter_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/textexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "tests/export/sources/source_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using namespace spit_text;

// Drives the text export component through its public calls and compares the results with fixed
// strings and numbers. The fixture opens a new exporter for each test, and tests that need samples
// call MakeMovie, which writes a text movie of three samples into a temporary folder. Settings and
// Fraction read the exporter's state back, so a test sees what a setter, a container or an export
// did to it. That state carries over from step to step within a test, so the order of the calls
// matters. SpecOf turns a path into the FSSpec that file exports and aliases take, while Container
// and BE32 build settings containers by hand, well formed or not.
FSSpec SpecOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    FSVolumeRefNum volume = 0;
    SInt32 folder = 0;
    EXPECT_EQ(VYFolderIDForPath(path.substr(0, slash), &volume, &folder), kErrNone);
    Str255 name{};
    const std::string leaf = path.substr(slash + 1);
    // A Str255 keeps its length in byte 0 and its characters from byte 1, so the leaf must fit in
    // 255 bytes: "plain.txt" becomes 9 followed by nine characters.
    name[0] = static_cast<UInt8>(leaf.size());
    std::memcpy(name + 1, leaf.data(), leaf.size());
    FSSpec spec{};
    const VYStatus err = FSMakeFSSpec(volume, folder, name, &spec);
    // A file that an export has yet to create answers kErrFileNotFound, and its spec is used all
    // the same, as for missing.txt.
    EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound) << err;
    return spec;
}

// A container of the given 'text' children: type, then the value's bytes.
VYAtomContainer Container(const std::vector<std::pair<OSType, std::string>>& children, bool withText = true) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    // Without a 'text' atom the children go straight under the root of the container, which gives
    // an 'sttg' in the wrong place.
    VYAtom text = kParentAtomIsContainer;
    if (withText) {
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("text"), 1, 0, 0, nullptr, &text), kErrNone);
    }
    // The atom takes its size from the string, so an atom of the wrong size is made by passing a
    // string of that size.
    for (const auto& [type, bytes] : children)
        EXPECT_EQ(VYInsertChild(c, text, type, 1, 0, static_cast<int32_t>(bytes.size()), bytes.data(), nullptr), kErrNone);
    // The caller owns the container and disposes of it.
    return c;
}

// Atom values are big-endian: BE32(30) gives the bytes 0, 0, 0, 30.
std::string BE32(UInt32 v) {
    char b[4];
    StoreBE32(reinterpret_cast<UInt8*>(b), v);
    // The explicit length keeps the zero bytes, at which a C string would end.
    return std::string(b, 4);
}

// Members are destroyed after TearDown, so the movie and its storage are closed while the exporter
// and the folder still exist.
class TextExporter : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body but not TearDown.
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kSpitTextSubType, exporter.out()), kErrNone);
    }
    void TearDown() override {
        // Both pointers are null in tests that do not call MakeMovie.
        if (storage) CloseMovieStorage(storage);
        if (movie) DisposeMovie(movie);
    }
    // Starts from -1, which no test expects as a setting, so a getter that reports success without
    // writing a value is noticed. Fraction does the same.
    SInt32 Settings() {
        SInt32 s = -1;
        EXPECT_EQ(TextExportGetSettings(exporter.get(), &s), kErrNone);
        return s;
    }
    SInt32 Fraction() {
        SInt32 f = -1;
        EXPECT_EQ(TextExportGetTimeFraction(exporter.get(), &f), kErrNone);
        return f;
    }
    // Three text samples of 2 s in a 600 scale.
    void MakeMovie() {
        // The samples start at 0, 1200 and 2400 and the movie ends at 3600, so a range of 0 to
        // 1200 holds just the first text.
        movie = source_fixtures::WriteTextMovie(dir.Join("t.mov"), {{"one", 1200}, {"two", 1200}, {"three", 1200}}, 0,
                                                &track, &storage);
        ASSERT_NE(movie, nullptr);
    }
    OwnedComponentInstance exporter;
    ScopedTempDir dir;
    Movie movie = nullptr;
    Track track = nullptr;
    DataHandler storage = nullptr;
};

// Walks one exporter from its initial values through the setters to the fixed answers: version,
// file extension and type name.
TEST_F(TextExporter, SettingsValues) {
    // A new instance: text only, time fraction 0.
    EXPECT_EQ(Settings(), kTextSettingTextOnly);
    EXPECT_EQ(Fraction(), 0);
    // Pairs of the value set and the value read back. 1 and 2 are kept, the others turn into 0;
    // since 7 comes right after 2, it shows that an unknown value resets the setting instead of
    // leaving the old one.
    const std::pair<SInt32, SInt32> cases[] = {{1, 1}, {2, 2}, {7, 0}, {0, 0}, {-1, 0}, {2, 2}};
    for (const auto& [set, got] : cases) {
        EXPECT_EQ(TextExportSetSettings(exporter.get(), set), kErrNone);
        EXPECT_EQ(Settings(), got) << set;
    }
    // The time fraction is stored as given.
    for (SInt32 f : {30, 0, 1001, -5}) {
        EXPECT_EQ(TextExportSetTimeFraction(exporter.get(), f), kErrNone);
        EXPECT_EQ(Fraction(), f);
    }
    UInt32 version = static_cast<UInt32>(CallComponentVersion(exporter.get()));
    EXPECT_EQ(version, kSpitTextVersion);
    OSType ext = 0;
    EXPECT_EQ(MovieExportGetFileNameExtension(exporter.get(), &ext), kErrNone);
    // The extension is a four-character code, so "txt" is filled up with a space.
    EXPECT_EQ(ext, FourCC("txt "));
    Str255 name{};
    EXPECT_EQ(MovieExportGetShortFileTypeString(exporter.get(), name), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Text");
}

// Saves three pairs of values, looks at the atoms written for them, then loads the container into
// a second exporter and compares.
TEST_F(TextExporter, SettingsContainerRoundTrip) {
    struct Case {
        SInt32 setting, fraction;
        bool hasFraction;
    } cases[] = {{2, 30, true}, {1, 0, false}, {0, 600, true}};
    for (const Case& c : cases) {
        TextExportSetSettings(exporter.get(), c.setting);
        TextExportSetTimeFraction(exporter.get(), c.fraction);
        OwnedAtomContainer saved;
        ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(exporter.get(), saved.out()), kErrNone);
        VYAtom text = VYFindChildByID(saved.get(), kParentAtomIsContainer, FourCC("text"), 1, nullptr);
        ASSERT_NE(text, 0);
        UInt8 v[4];
        ASSERT_EQ(VYCopyAtomDataToPtr(saved.get(), VYFindChildByID(saved.get(), text, FourCC("sttg"), 1, nullptr), false, 4,
                                      v, nullptr),
                  kErrNone);
        EXPECT_EQ(static_cast<SInt32>(LoadBE32(v)), c.setting);
        // A fraction of 0 gets no 'timf' atom: the pair 1 and 0 leaves it out, 2 and 30 writes it.
        EXPECT_EQ(VYFindChildByID(saved.get(), text, FourCC("timf"), 1, nullptr) != 0, c.hasFraction);
        // Into a fresh instance.
        OwnedComponentInstance other;
        ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kSpitTextSubType, other.out()), kErrNone);
        ASSERT_EQ(MovieExportSetSettingsFromAtomContainer(other.get(), saved.get()), kErrNone);
        SInt32 s = -1, f = -1;
        TextExportGetSettings(other.get(), &s);
        TextExportGetTimeFraction(other.get(), &f);
        EXPECT_EQ(s, c.setting);
        // In the case without 'timf' the expected 0 is the initial value of a new instance, so the
        // container must be loaded into a fresh exporter and not into one used before.
        EXPECT_EQ(f, c.fraction);
    }
    VYAtomContainer none = nullptr;
    // A null container is refused in both directions, for saving and for loading.
    EXPECT_EQ(MovieExportGetSettingsAsAtomContainer(exporter.get(), nullptr), kErrParam);
    EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(exporter.get(), none), kErrParam);
}

TEST_F(TextExporter, HostileSettingsContainers) {
    // 2 and 30 differ from the initial values, so a value left alone can be told from one that was
    // reset.
    TextExportSetSettings(exporter.get(), 2);
    TextExportSetTimeFraction(exporter.get(), 30);
    struct Case {
        const char* what;
        std::vector<std::pair<OSType, std::string>> children;
        bool withText;
        VYStatus status;
        SInt32 setting, fraction;  // afterwards
    } cases[] = {
        {"no 'text' atom", {{FourCC("sttg"), BE32(0)}}, false, kErrNone, 2, 30},
        {"'text' without children", {}, true, kErrNone, 2, 30},
        {"'sttg' of two bytes", {{FourCC("sttg"), std::string(2, '\0')}}, true, kErrParam, 2, 30},
        {"'sttg' empty", {{FourCC("sttg"), std::string()}}, true, kErrParam, 2, 30},
        {"'timf' of three bytes", {{FourCC("timf"), std::string(3, '\1')}}, true, kErrParam, 2, 30},
        {"'sttg' longer than four bytes", {{FourCC("sttg"), BE32(1) + BE32(2)}}, true, kErrNone, 1, 30},
        {"a good 'sttg' and a short 'timf'", {{FourCC("sttg"), BE32(0)}, {FourCC("timf"), "x"}}, true, kErrParam, 0, 30},
    };
    // The rows show three rules. An atom shorter than four bytes gives kErrParam and keeps the old
    // value. A longer one counts by its first four bytes, so BE32(1) followed by BE32(2) sets 1.
    // Atoms take effect one by one without a rollback: the good 'sttg' of 0 stays in force
    // although the short 'timf' makes the call fail.
    for (const Case& c : cases) {
        VYAtomContainer container = Container(c.children, c.withText);
        EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(exporter.get(), container), c.status) << c.what;
        EXPECT_EQ(Settings(), c.setting) << c.what;
        EXPECT_EQ(Fraction(), c.fraction) << c.what;
        VYDisposeAtomContainer(container);
        // The fraction needs no reset, as it stays 30 in all the rows.
        TextExportSetSettings(exporter.get(), 2);
    }
}

TEST_F(TextExporter, StyleTableAsAuxiliaryData) {
    OwnedHandle h(NewHandle(0));
    OSType type = 0;
    // Before any export: -2058; without a handle only the type.
    EXPECT_EQ(MovieExportGetAuxiliaryData(exporter.get(), h.get(), &type), kErrNoAuxiliaryData);
    EXPECT_EQ(type, FourCC("styl"));
    EXPECT_EQ(MovieExportGetAuxiliaryData(exporter.get(), nullptr, nullptr), kErrNone);
    MakeMovie();
    // A text-only export into a file: the table stays readable here (this host has no resource forks).
    const std::string path = dir.Join("plain.txt");
    const FSSpec spec = SpecOf(path);
    ASSERT_EQ(MovieExportToFile(exporter.get(), &spec, movie, nullptr, 0, GetMovieDuration(movie)), kErrNone);
    // A CR follows each text, the last one included.
    EXPECT_EQ(ReadFileBytes(path), "one\rtwo\rthree\r");
    ASSERT_EQ(MovieExportGetAuxiliaryData(exporter.get(), h.get(), &type), kErrNone);
    // The three samples share their one style: one entry, starting at character 0.
    ASSERT_EQ(GetHandleSize(h.get()), 2 + 20);
    const auto* p = reinterpret_cast<const UInt8*>(*h.get());
    EXPECT_EQ(LoadBES16(p), 1);
    // The entry follows the count and begins with the character position where its style starts.
    EXPECT_EQ(LoadBES32(p + 2), 0);
}

// One exporter and one movie serve the whole test, so the settings are set again before the
// exports that depend on them.
TEST_F(TextExporter, ExportsToHandleFileAndDataRef) {
    MakeMovie();
    EXPECT_EQ(Fraction(), 0);
    // The handle holds the texts alone, whatever the settings; the time fraction becomes the media's.
    TextExportSetSettings(exporter.get(), 2);
    OwnedHandle h(NewHandle(0));
    ASSERT_EQ(MovieExportToHandle(exporter.get(), h.get(), movie, nullptr, 0, GetMovieDuration(movie)), kErrNone);
    // A handle has no terminating zero, so its size gives the length of the text.
    EXPECT_EQ(std::string(*h.get(), static_cast<size_t>(GetHandleSize(h.get()))), "one\rtwo\rthree\r");
    // The export replaced the 0 checked above with the 600 units a second of the media, and the
    // exporter keeps that value.
    EXPECT_EQ(Fraction(), 600);
    EXPECT_EQ(MovieExportToHandle(exporter.get(), nullptr, movie, nullptr, 0, 600), kErrParam);

    // A file longer than the export holds the export alone afterwards; a missing one is made.
    TextExportSetSettings(exporter.get(), 0);
    const std::string longer = dir.Join("longer.txt");
    // The export is 14 bytes long, so without a cut 86 of these would remain behind it.
    WriteFileBytes(longer, std::string(100, 'x'));
    FSSpec spec = SpecOf(longer);
    ASSERT_EQ(MovieExportToFile(exporter.get(), &spec, movie, track, 0, GetMovieDuration(movie)), kErrNone);
    EXPECT_EQ(ReadFileBytes(longer), "one\rtwo\rthree\r");
    const std::string missing = dir.Join("missing.txt");
    spec = SpecOf(missing);
    // The range ends where the second sample starts, so "two" stays out.
    ASSERT_EQ(MovieExportToFile(exporter.get(), &spec, movie, track, 0, 1200), kErrNone);
    EXPECT_EQ(ReadFileBytes(missing), "one\r");

    // Data references: an alias, and a file URL reference to a file not there yet.
    TextExportSetSettings(exporter.get(), 1);
    const std::string byAlias = dir.Join("alias.txt");
    // The file is created empty first so that the alias has something to point to.
    WriteFileBytes(byAlias, "");
    spec = SpecOf(byAlias);
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
    ASSERT_EQ(MovieExportToDataRef(exporter.get(), alias, FourCC("alis"), movie, nullptr, 0, GetMovieDuration(movie)),
              kErrNone);
    DisposeHandle(alias);
    const std::string descriptors = ReadFileBytes(byAlias);
    // rfind with position 0 matches at the very start alone, which makes this a prefix test.
    EXPECT_EQ(descriptors.rfind("{" + GetEatSpitTextString(kDescHeader, false) + "}", 0), 0u);
    // Setting 1 writes absolute stamps: 1200 units at 600 a second are 2 s. Three texts have four
    // stamps, since the end of the last one is written too.
    EXPECT_NE(descriptors.find("\r[00:00:00.000]\rone\r[00:00:02.000]\rtwo\r[00:00:04.000]\rthree\r[00:00:06.000]\r"),
              std::string::npos)
        << descriptors;
    Handle url = nullptr;
    const std::string byURL = dir.Join("url.txt");
    ASSERT_EQ(VYNewFileURLDataRef(byURL.c_str(), &url), kErrNone);
    ASSERT_EQ(MovieExportToDataRef(exporter.get(), url, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie)),
              kErrNone);
    DisposeHandle(url);
    // The way the target is named must not change a byte of the export.
    EXPECT_EQ(ReadFileBytes(byURL), descriptors);

    // The display data of the first sample's description, and of a walk that reached its end.
    SpitTextDisplayData data;
    // Cleared first, so that the 6 below can come from the call alone.
    data.dropShadowV = 0;
    ASSERT_EQ(TextExportGetDisplayData(exporter.get(), &data), kErrNone);
    EXPECT_EQ(data.dropShadowV, 6);
    EXPECT_EQ(data.dropShadowTransparency, 127);
    EXPECT_EQ(data.highlightStart, -1);
    EXPECT_EQ(TextExportGetDisplayData(exporter.get(), nullptr), kErrNone);
}

// Without a track the movie needs an enabled text track; a track named by the caller is judged by
// itself, enabled or not.
TEST_F(TextExporter, Validate) {
    MakeMovie();
    Boolean valid = false;
    EXPECT_EQ(MovieExportValidate(exporter.get(), movie, nullptr, &valid), kErrNone);
    EXPECT_TRUE(valid);
    EXPECT_EQ(MovieExportValidate(exporter.get(), movie, track, &valid), kErrNone);
    EXPECT_TRUE(valid);
    // ffmpeg's chapter track: a text track, but not enabled.
    Movie chapters = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&chapters, TestDataPath("/text_export/chapters.mov").c_str(), 0), kErrNone);
    const std::pair<Track, bool> cases[] = {{nullptr, false},
                                            {GetMovieTrack(chapters, 1), false},
                                            {GetMovieTrack(chapters, 2), true}};
    for (const auto& [t, expected] : cases) {
        // Starts from the opposite answer, so a call that leaves the variable alone fails.
        valid = !expected;
        EXPECT_EQ(MovieExportValidate(exporter.get(), chapters, t, &valid), kErrNone);
        EXPECT_EQ(valid, expected);
    }
    DisposeMovie(chapters);
}

TEST_F(TextExporter, MovieExporterCallsItDoesNotAnswer) {
    // The source procedures and settings dictionaries of other exporters (0x100-0x103) are refused,
    // never taken for the text export calls.
    for (SInt16 selector : {kMovieExportNewGetDataAndPropertiesProcsSelect, kMovieExportDisposeGetDataAndPropertiesProcsSelect,
                            kMovieExportGetSettingsAsDictionarySelect, kMovieExportSetSettingsFromDictionarySelect,
                            kMovieExportSetProgressProcSelect, kMovieExportFromProceduresToDataRefSelect})
        EXPECT_EQ(CallComponentCanDo(exporter.get(), selector), 0) << selector;
    // The counterpart: calls the exporter does answer report 1, so the zeros above do not come
    // from a blanket refusal.
    for (SInt16 selector : {kTextExportGetDisplayDataSelect, kTextExportSetSettingsSelect, kMovieExportToHandleSelect,
                            kMovieExportGetAuxiliaryDataSelect})
        EXPECT_EQ(CallComponentCanDo(exporter.get(), selector), 1) << selector;
    BKMutableDictionaryRef dictionary = nullptr;
    // The real call fails as CallComponentCanDo foretold, and the dictionary pointer stays null.
    EXPECT_EQ(MovieExportGetSettingsAsDictionary(exporter.get(), &dictionary), kErrBadComponentSelector);
    EXPECT_EQ(dictionary, nullptr);
    // Still the initial 0: the refused call did not end up in the setter of the time fraction.
    EXPECT_EQ(Fraction(), 0);
}

}  // namespace
