// The media-link exporter ('spit' 'vylk'): files read back by python's xml.etree and checked by
// xmllint, attribute by attribute against the settings; the settings a new instance takes from
// a movie; write all; short user data items; the settings container; round trips through the
// importer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "misc/medialink/eat_embed.h"
#include "misc/medialink/spit_embed.h"
#include "tests/support/data_ref_extension_checks.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

using namespace misc;

namespace {

// Ends in a slash, so file names can be appended directly.
const std::string kData = TestDataPath("/medialink/");
using Attributes = std::map<std::string, std::string>;

// Gives the URL the library itself makes for a path, so that expectations use the same spelling as
// the exporter. The handle's text is read up to its zero byte; if no handle comes back, the result
// is empty and the expectation has already failed.
std::string FileURL(const std::string& path) {
    Handle h = nullptr;
    EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &h), kErrNone);
    std::string url = h ? std::string(*h) : std::string();
    DisposeHandle(h);
    return url;
}

std::string ReadFile(const std::string& path) { return ReadTextFile(path); }

// The attributes of each file's root `embed` element as python's xml.etree reads them (one run
// for all); xmllint must find every file clean.
std::vector<Attributes> ReadWithPython(const std::vector<std::string>& paths) {
    std::string args;
    for (const std::string& p : paths) args += " " + ShellQuoted(p);
    // Error output is merged in, so a mere warning from xmllint also fails the check for empty
    // output.
    const ToolRun lint = RunCommand("xmllint --noout" + args + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.out;
    EXPECT_EQ(lint.out, "");
    // The program prints one JSON array of tag and attributes per file, in argument order. JSON
    // escapes line breaks inside strings, so a newline in the output surely marks the end of a
    // file's record. The program sits in single quotes for the shell and so must not contain one
    // itself.
    const ToolRun py = RunCommand(
        "python3 -c 'import json,sys,xml.etree.ElementTree as E\n"
        "for f in sys.argv[1:]:\n r=E.parse(f).getroot(); print(json.dumps([r.tag, r.attrib]))' " + args);
    EXPECT_EQ(py.status, 0) << py.out;
    // Sized up front so that callers can index it by path even when python fails; the entries are
    // then empty maps.
    std::vector<Attributes> out(paths.size());
    size_t at = 0;
    for (size_t i = 0; i < paths.size() && py.status == 0; ++i) {
        const size_t end = py.out.find('\n', at);
        const JsonValue v = ParseJson(py.out.substr(at, end - at));
        at = end + 1;
        // The index is written as size_t because a literal 0 can also convert to a null pointer.
        EXPECT_EQ(v[size_t{0}].asString(), "embed");
        for (const auto& [name, value] : v[size_t{1}].members) out[i][name] = value.asString();
    }
    return out;
}
// Naming the vector type picks the overload above; callers with several files should use that one
// directly and save a run of both tools for each.
Attributes ReadWithPython(const std::string& path) { return ReadWithPython(std::vector<std::string>{path})[0]; }

// Owns one exporter instance for a test and closes it at the end. The settings live in the
// instance, so a test that needs a fresh record makes another Exporter. ASSERT macros cannot be
// used in a constructor, so a failed open goes on with ci null, which the destructor checks.
struct Exporter {
    ComponentInstance ci = nullptr;
    Exporter() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kMovieExportType, kVYMediaLinkSubType, &ci), kErrNone);
    }
    ~Exporter() {
        if (ci) CloseComponent(ci);
    }
    // Exports to a file made empty first (the exporter writes into an existing file).
    VYStatus ToFile(const std::string& path, Movie movie) {
        // The path goes through an FSRef, which needs a file that exists. A file already there
        // keeps its bytes, so replacing them is left to the exporter.
        if (!std::filesystem::exists(path)) WriteFileBytes(path, "");
        FSRef ref{};
        FSSpec spec{};
        if (VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) return err;
        if (VYStatus err = FSMakeFSSpecFromRef(&ref, &spec)) return err;
        // The movie may be null, in which case the link is written from the settings the instance
        // already has.
        return static_cast<VYStatus>(MovieExportToFile(ci, &spec, movie, nullptr, 0, 0));
    }
    // The container stays the caller's to dispose.
    void Set(VYAtomContainer c) { EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(ci, c), kErrNone); }
};

// A settings container from (type, bytes) pairs.
struct Settings {
    // Owned by the struct and disposed with it, so c must not be used after the Settings object
    // goes out of scope.
    VYAtomContainer c = nullptr;
    Settings() { EXPECT_EQ(VYNewAtomContainer(&c), kErrNone); }
    ~Settings() { VYDisposeAtomContainer(c); }
    // Adds one atom with ID 1 and returns the object, so calls can be chained. The type must have
    // four characters, blanks included, since LoadBE32 reads four bytes.
    Settings& Add(const char* type, const std::string& bytes) {
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, LoadBE32(type), 1, 0, static_cast<int32_t>(bytes.size()),
                                bytes.data(), nullptr),
                  kErrNone);
        return *this;
    }
    // The explicit count of one keeps a zero byte as data.
    Settings& Byte(const char* type, UInt8 v) { return Add(type, std::string(1, static_cast<char>(v))); }
    // Words are stored big-endian whatever the machine: 30 becomes the bytes 00 1E.
    Settings& Word(const char* type, SInt16 v) {
        char b[2];
        StoreBE16(b, static_cast<UInt16>(v));
        return Add(type, std::string(b, 2));
    }
};

// A copy of the clip with user data items set, in a folder of its own.
struct OwnMovie {
    // Declared first because path is built from it. At the end the destructor's body disposes the
    // movie before the folder goes, as members are destroyed after the body has run.
    ScopedTempDir dir;
    std::string path = dir.Join("own.mov");
    Movie movie = nullptr;
    OwnMovie() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        std::filesystem::copy_file(kData + "clip.mov", path);
        EXPECT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    }
    ~OwnMovie() {
        if (movie) DisposeMovie(movie);
    }
    void Item(const char* type, const std::string& bytes) {
        EXPECT_EQ(AddUserDataBytes(type, bytes), kErrNone);
    }
    // Wraps the bytes in a temporary handle, which is disposed whether or not the call succeeds.
    // Empty bytes are allowed and skip the copy, giving an item of size zero. Adding a type again
    // adds another item, which the repeated 'plug' items below depend on.
    VYStatus AddUserDataBytes(const char* type, const std::string& bytes) {
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        if (!h) return kErrMemFull;
        if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
        const VYStatus err = AddUserData(GetMovieUserData(movie), h, LoadBE32(type));
        DisposeHandle(h);
        return err;
    }
};

// The two processing instructions and the blank line that come before the element, with CRLF line
// ends. The exact text comparisons below start with it.
constexpr char kHead[] = "<?xml version=\"1.0\"?>\r\n<?vistrel type=\"application/x-vistrel-media-link\"?>\r\n\r\n";

// Fills a movie with user data, exports it with an instance that has no settings yet, and checks
// the file twice: byte by byte for layout and escaping, then through an XML parser for meaning.
TEST(MediaLinkExport, NewInstanceTakesTheMovieSettings) {
    OwnMovie own;
    own.Item("play", "\1");
    // The lengths here and below are explicit because the data contains zero bytes. The leading
    // word, 2, comes out as "half".
    own.Item("ptv ", std::string("\0\2\0\0\0\0\0\1", 8));
    own.Item("LOOP", std::string("\0\0\0\1", 4));
    // Each 'plug' item holds one name=value pair. Two of them give moviename, and the later one
    // wins in the expected output.
    own.Item("plug", "moviename=first");
    own.Item("plug", "movieid=12");
    own.Item("plug", "moviename=a&b<\"c\">");
    // Seven bytes with a zero after "#h": the text ends at the zero, so "junk" must not reach the
    // file.
    own.Item("href", std::string("#h\0junk", 7));
    own.Item("next", "#n");
    // The controller type "none" comes out as controller="false".
    own.Item("ctyp", "none");
    // Half of the full volume of 256, which is written as the percentage 50.
    SetMovieVolume(own.movie, 128);
    Exporter e;
    const std::string out = own.dir.Join("out.vyl");
    ASSERT_EQ(e.ToFile(out, own.movie), kErrNone);
    // Only what differs from the defaults, in the file's order; values escaped.
    EXPECT_EQ(ReadFile(out), std::string(kHead) +
                                 "<embed\r\n\tautoplay=\"true\"\r\n\tcontroller=\"false\"\r\n\tfullscreen=\"half\""
                                 "\r\n\thref=\"#h\"\r\n\tloop=\"palindrome\"\r\n\tmovieid=\"12\""
                                 "\r\n\tmoviename=\"a&amp;b&lt;&quot;c&quot;&gt;\"\r\n\tvynext=\"#n\"\r\n\tsrc=\"" +
                                 FileURL(own.path) + "\"\r\n\tvolume=\"50\"\r\n\t/>");
    // The parser undoes the entities, so moviename is back to its raw form. The parentheses keep
    // the macro from splitting the braced list at its commas.
    EXPECT_EQ(ReadWithPython(out), (Attributes{{"autoplay", "true"},
                                {"controller", "false"},
                                {"fullscreen", "half"},
                                {"href", "#h"},
                                {"loop", "palindrome"},
                                {"movieid", "12"},
                                {"moviename", "a&b<\"c\">"},
                                {"vynext", "#n"},
                                {"src", FileURL(own.path)},
                                {"volume", "50"}}));
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(out.c_str()), &ref, nullptr), kErrNone);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr), kErrNone);
    // The exporter must also set the file's type and creator, which the text comparison cannot
    // show.
    EXPECT_EQ(info.fileInfo.fileType, kVYMediaLinkFileType);
    EXPECT_EQ(info.fileInfo.fileCreator, kVYMediaLinkCreator);
    OSType extension = 0;
    EXPECT_EQ(MovieExportGetFileNameExtension(e.ci, &extension), kErrNone);
    // The extension is a four-character code, so the three letters are padded with a blank.
    EXPECT_EQ(extension, FourCC("vyl "));
}

// A movie anchored at a file URL that carries a MIME type after its text: the link's source is the URL
// and its type that MIME type, as the file handler gives them back.
TEST(MediaLinkExport, SourceAndTypeFromTheAnchorsURL) {
    OwnMovie own;
    // The helper puts extension data after the URL's text. The source must come out as the plain
    // URL, so none of that data may end up in src.
    Handle anchor = TestURLRefWithExtensions(FileURL(own.path));
    ASSERT_EQ(SetMovieAnchorDataRef(own.movie, anchor, FourCC("url ")), kErrNone);
    DisposeHandle(anchor);
    Exporter e;
    const std::string out = own.dir.Join("typed.vyl");
    ASSERT_EQ(e.ToFile(out, own.movie), kErrNone);
    const Attributes read = ReadWithPython(out);
    // Checked before at(), which would throw on a missing key; the message shows the whole file
    // instead.
    ASSERT_TRUE(read.count("src")) << ReadFile(out);
    EXPECT_EQ(read.at("src"), FileURL(own.path));
    ASSERT_TRUE(read.count("type")) << ReadFile(out);
    EXPECT_EQ(read.at("type"), "video/mp4");
}

// Short or missing items read as absent; a volume of 0 keeps the record's; write all writes
// every Boolean, loop "false" and volume 100.
TEST(MediaLinkExport, ShortItemsVolumeZeroAndWriteAll) {
    // Each case changes the movie through a function because the movie is made anew inside the
    // loop. The source is left out of the expected attributes since its path is not known until
    // then.
    const struct {
        const char* name;
        std::function<void(OwnMovie&)> setUp;
        bool writeAll;
        Attributes expected;  // besides src
    } cases[] = {
        {"no items", [](OwnMovie&) {}, false, {}},
        {"short play and ptv", [](OwnMovie& m) {
             // An item of no bytes, a 'ptv ' of one byte and a 'ctyp' of two letters are each too
             // short to count, so no attribute is expected from them.
             m.Item("play", "");
             m.Item("ptv ", "\1");
             m.Item("ctyp", "no");
         }, false, {}},
        {"ptv code 0", [](OwnMovie& m) { m.Item("ptv ", std::string(8, '\0')); }, false, {{"fullscreen", "normal"}}},
        {"volume 0", [](OwnMovie& m) { SetMovieVolume(m.movie, 0); }, false, {{"volume", "0"}}},
        {"write all", [](OwnMovie& m) { SetMovieVolume(m.movie, 256); }, true,
         {{"autoplay", "false"}, {"controller", "true"}, {"kioskmode", "false"}, {"loop", "false"},
          {"playeveryframe", "false"}, {"quitwhendone", "false"}, {"volume", "100"}}},
    };
    ScopedTempDir outs;
    std::vector<std::string> paths;
    std::vector<Attributes> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnMovie own;
        // Full volume is the default and is not written, which keeps the attribute out of the
        // cases that are not about volume. The name is compared as a string, not as a pointer.
        if (std::string(c.name) != "volume 0") SetMovieVolume(own.movie, 256);
        c.setUp(own);
        Exporter e;
        if (c.writeAll) {
            // Settings from the movie first (the dialog's defaults), then write all on top.
            VYAtomContainer got = nullptr;
            // Without a target file the export must fail with a parameter error.
            ASSERT_EQ(MovieExportToFile(e.ci, nullptr, own.movie, nullptr, 0, 0), kErrParam);
            const std::string first = own.dir.Join("first.vyl");
            // This export makes the instance take the movie's settings. The container read back
            // next then has the source in it, which a container built from scratch would lack and
            // so clear.
            ASSERT_EQ(e.ToFile(first, own.movie), kErrNone);
            ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(e.ci, &got), kErrNone);
            // Atom 0 means not found. 'outd' is the write-all switch, and it is present even while
            // off.
            const VYAtom outd = VYFindChildByID(got, kParentAtomIsContainer, FourCC("outd"), 1, nullptr);
            ASSERT_NE(outd, 0);
            const UInt8 one = 1;
            ASSERT_EQ(VYSetAtomData(got, outd, 1, &one), kErrNone);
            e.Set(got);
            VYDisposeAtomContainer(got);
        }
        // The files go to a folder outside the loop because own and its folder are gone at the end
        // of each pass, while reading waits for all cases. The name uses the size before the push,
        // so the first file is 0.vyl.
        paths.push_back(outs.Join(std::to_string(paths.size()) + ".vyl"));
        ASSERT_EQ(e.ToFile(paths.back(), own.movie), kErrNone);
        expected.push_back(c.expected);
        // The URL has to be made here, while own still exists.
        expected.back()["src"] = FileURL(own.path);
    }
    const std::vector<Attributes> read = ReadWithPython(paths);
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(read[i], expected[i]) << cases[i].name;
}

// Works without a movie throughout: one instance goes through several containers, and each step
// builds on the settings left by the one before.
TEST(MediaLinkExport, SettingsContainer) {
    Exporter e;
    {
        Settings s;
        // Loop 0 is a plain loop and comes out as loop="true" further down.
        s.Byte("play", 1).Add("href", "#h").Add("src ", "file:///x.mov").Word("volu", 30).Word("LOOP", 0);
        e.Set(s.c);
    }
    VYAtomContainer got = nullptr;
    ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(e.ci, &got), kErrNone);
    // Every fixed atom, the strings that are set, in order.
    std::string order;
    for (VYAtom a = 0; VYNextChildAnyType(got, kParentAtomIsContainer, a, &a) == kErrNone && a;) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(got, a, &type, &id);
        EXPECT_EQ(id, 1);
        order += FourCCString(type) + ",";
    }
    // Of the strings only href and src are listed, as they were the ones set. The other nine atoms
    // are present even though most were not given.
    EXPECT_EQ(order, "play,ctyp,ptv ,href,nsav,LOOP,Allf,aqui,src ,volu,outd,");
    VYDisposeAtomContainer(got);
    // Without 'href' the href goes; without 'play' autoplay stays.
    {
        Settings s;
        // Leaving out a string clears it, but leaving out a number keeps the old one. Autoplay 1,
        // volume 30 and loop 0 therefore carry over into the export below.
        s.Add("src ", "file:///y.mov");
        e.Set(s.c);
    }
    ScopedTempDir dir;
    const std::string out = dir.Join("s.vyl");
    // Longer than the link's text, so if the exporter did not cut the file, leftover x characters
    // would fail the exact comparison.
    ASSERT_EQ(WriteFileBytes(out, std::string(1000, 'x')), true);
    FSRef ref{};
    FSSpec spec{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(out.c_str()), &ref, nullptr), kErrNone);
    ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    ASSERT_EQ(MovieExportToFile(e.ci, &spec, nullptr, nullptr, 0, 0), kErrNone);
    // The text replaces the longer former content.
    EXPECT_EQ(ReadFile(out), std::string(kHead) + "<embed\r\n\tautoplay=\"true\"\r\n\tcontroller=\"false\"\r\n\tloop=\"true\""
                                                  "\r\n\tsrc=\"file:///y.mov\"\r\n\tvolume=\"30\"\r\n\t/>");
    // No src: nothing written.
    {
        Settings s;
        // A container without 'src ' clears the source, which leaves the export nothing to link
        // to.
        s.Byte("play", 0);
        e.Set(s.c);
    }
    EXPECT_EQ(MovieExportToFile(e.ci, &spec, nullptr, nullptr, 0, 0), kErrInvalidMovie);
    EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(e.ci, nullptr), kErrParam);
    EXPECT_EQ(MovieExportGetSettingsAsAtomContainer(e.ci, nullptr), kErrParam);
    // A missing target file is made.
    {
        // Puts a source back, since the exports below need one.
        Settings s;
        s.Add("src ", "file:///y.mov");
        e.Set(s.c);
    }
    FSSpec missing{};
    // The name is a Pascal string, with the length 7 in front. The call reports that the file is
    // missing but still fills in the spec, which the export then uses to create it.
    ASSERT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, reinterpret_cast<ConstStringPtr>("\7nothere"), &missing),
              kErrFileNotFound);
    EXPECT_EQ(MovieExportToFile(e.ci, &missing, nullptr, nullptr, 0, 0), kErrNone);
    EXPECT_NE(ReadFile(dir.Join("nothere")).find("src=\"file:///y.mov\""), std::string::npos);
    // To a data reference: a file URL names the file, made when missing.
    Handle url = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(out.c_str(), &url), kErrNone);
    // The reference is made first and the file removed after, so the export has to create it from
    // the URL alone.
    std::filesystem::remove(out);
    EXPECT_EQ(MovieExportToDataRef(e.ci, url, FourCC("url "), nullptr, nullptr, 0, 0), kErrNone);
    DisposeHandle(url);
    EXPECT_NE(ReadFile(out).find("src=\"file:///y.mov\""), std::string::npos);
}

// Import and export agree: a link exported from settings, imported and the new movie exported
// again gives the same attributes but for src (the link itself is the movie's anchor), type
// (the link's reference carries none), kiosk mode (private information, not user data) and
// volume (0..100 to 0..255 and back by multiply-divide).
TEST(MediaLinkExport, RoundTripThroughTheImporter) {
    ScopedTempDir dir;
    // The link's source is the relative name "clip.mov", so the clip must lie in the same folder
    // as the link files.
    std::filesystem::copy_file(kData + "clip.mov", dir.Join("clip.mov"));
    std::vector<std::string> firsts, seconds;
    // 100 is the default and leaves the attribute out; 40 is written. Both paths through the
    // volume code are thus covered.
    const SInt16 volumes[] = {100, 40};
    for (SInt16 volume : volumes) {
        SCOPED_TRACE(volume);
        Exporter e;
        Settings s;
        // Nearly every setting is moved off its default so that its attribute is written and a
        // loss on the way would show. The movie name contains characters that need escaping both
        // times.
        s.Byte("play", 1).Byte("ctyp", 0).Word("ptv ", 2).Add("href", "#h").Byte("nsav", 1).Word("LOOP", 1);
        s.Add("mvid", "7").Add("mvnm", "n&\"m\"").Byte("Allf", 1).Add("next", "#n").Byte("aqui", 1);
        s.Add("src ", "clip.mov").Add("type", "video/vistrel").Word("volu", volume);
        e.Set(s.c);
        const std::string first = dir.Join("first" + std::to_string(volume) + ".vyl");
        // With no movie, the file comes from the settings alone.
        ASSERT_EQ(e.ToFile(first, nullptr), kErrNone);
        firsts.push_back(first);

        ComponentInstance importer = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kMovieImportType, kVYMediaLinkSubType, &importer), kErrNone);
        FSRef ref{};
        FSSpec spec{};
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(first.c_str()), &ref, nullptr), kErrNone);
        ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
        Movie host = NewMovie(0);
        SInt32 flags = 0;
        ASSERT_EQ(MovieImportFile(importer, &spec, host, nullptr, nullptr, 0, nullptr, 0, &flags), kErrNone);
        // The linked movie is a separate one held in the importer's state, not the host movie
        // passed in. The test disposes both.
        Movie linked = EatEmbedGetState(importer).newMovie;
        ASSERT_NE(linked, nullptr);
        // A new instance has no settings yet and so must take them from the linked movie; reusing
        // the first one would prove nothing about the import.
        Exporter again;
        seconds.push_back(dir.Join("second" + std::to_string(volume) + ".vyl"));
        ASSERT_EQ(again.ToFile(seconds.back(), linked), kErrNone);
        DisposeMovie(linked);
        DisposeMovie(host);
        CloseComponent(importer);
    }
    // First exports come before second ones, so entry i and entry i plus the number of volumes
    // belong to the same volume.
    std::vector<std::string> all = firsts;
    all.insert(all.end(), seconds.begin(), seconds.end());
    const std::vector<Attributes> read = ReadWithPython(all);
    for (size_t i = 0; i < std::size(volumes); ++i) {
        const SInt16 volume = volumes[i];
        SCOPED_TRACE(volume);
        const std::string& first = firsts[i];
        const Attributes& a = read[i];
        const Attributes& b = read[std::size(volumes) + i];

        Attributes expected = a;
        expected["src"] = FileURL(first);
        // Erasing a key that is absent does nothing, so these lines hold for either file.
        expected.erase("type");
        expected.erase("kioskmode");
        // A missing attribute stands for the default of 100. Each integer conversion may drop a
        // fraction, so 100 may return as 99, and 40 may be off by one.
        const int back = std::stoi(b.count("volume") ? b.at("volume") : "100");
        if (volume == 100) {
            EXPECT_TRUE(back == 99 || back == 100) << back;
        } else {
            EXPECT_NEAR(back, volume, 1);
        }
        // Volume was checked above with a tolerance, so it is taken out of both maps before the
        // exact comparison.
        expected.erase("volume");
        Attributes got = b;
        got.erase("volume");
        EXPECT_EQ(got, expected);
    }
}

// The tool's export picks the exporter by the ".vyl" extension; the link names the movie's file.
TEST(MediaLinkExport, ToolExportWritesTheLink) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string clip = dir.Join("clip.mov");
    std::filesystem::copy_file(kData + "clip.mov", clip);
    const ToolRun run = RunVistrel("export " + ShellQuoted(clip) + " " + ShellQuoted(dir.Join("out.vyl")), true);
    ASSERT_EQ(run.status, 0) << run.out;
    // The clip brings no settings of its own, so everything but the source is at its default and
    // left out.
    EXPECT_EQ(ReadWithPython(dir.Join("out.vyl")), (Attributes{{"src", FileURL(clip)}}));

    // The dialog's settings saved, then exported: a letter typed into the movie ID is dropped.
    const std::string script = dir.Join("steps.txt"), settings = dir.Join("settings.bin");
    // Item 10 is the movie-ID field, where "4a2" leaves 42. Pressing and releasing item 21 turns
    // on kiosk mode.
    ASSERT_TRUE(WriteFileBytes(script, "down item 10\ntype 4a2\ndown item 21\nup item 21\nok\n"));
    // The dialog and the export are separate runs of the tool, so the settings can reach the
    // second one through the saved file alone.
    const ToolRun dialog = RunVistrel("dialog medialink --movie " + ShellQuoted(clip) + " --script " +
                                          ShellQuoted(script) + " --save-settings " + ShellQuoted(settings),
                                      true);
    ASSERT_EQ(dialog.status, 0) << dialog.out;
    const ToolRun again = RunVistrel("export " + ShellQuoted(clip) + " " + ShellQuoted(dir.Join("set.vyl")) +
                                         " --settings " + ShellQuoted(settings),
                                     true);
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(ReadWithPython(dir.Join("set.vyl")),
              (Attributes{{"kioskmode", "true"}, {"movieid", "42"}, {"src", FileURL(clip)}}));
}

}  // namespace
