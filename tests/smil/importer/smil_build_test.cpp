// Movie building and the importer component: presentations written to a folder and imported
// through 'eat ' 'SMIL' (or 'M3U '), the tracks, layers, sample atoms, property atoms and user
// data they give read back; the playlist conversion; the link texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_links.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"
#include "smil/importer/smil_build.h"
#include "smil/importer/smil_import.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

using namespace smil;

namespace {

constexpr char kHead[] = "<smil xmlns:vy=\"http://www.vistrel.com/resources/smilextensions\"";

struct Imported {
    Movie movie = nullptr;
    VYStatus err = kErrNone;
    ~Imported() {
        if (movie) DisposeMovie(movie);
    }
};

// Writes the text as `name` in a fresh folder and imports it through the importer of `subtype`.
constexpr OSType kSMILImporter = FourCC("SMIL");

// `beside` names files made (empty) in the folder first, for a playlist's entries to name.
void Import(const std::string& text, Imported* out, const char* name = "p.smil", OSType subtype = kSMILImporter,
            UInt32 offset = 0, UInt32 limit = 0x7FFFFFFF, Track target = nullptr,
            const std::vector<std::string>& beside = {}) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    static ScopedTempDir dir;
    const std::string path = dir.Join(name);
    ASSERT_TRUE(WriteFileBytes(path, text));
    for (const std::string& file : beside) {
        const std::filesystem::path made = dir.Join(file);
        std::filesystem::create_directories(made.parent_path());
        ASSERT_TRUE(WriteFileBytes(made.string(), ""));
    }
    FSRef ref{};
    FSSpec spec{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
    ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kMovieImportType, subtype, &ci), kErrNone);
    out->movie = NewMovie(0);
    ASSERT_NE(out->movie, nullptr);
    MovieImportSetOffsetAndLimit(ci, offset, limit);
    SInt32 flags = -1;
    out->err = static_cast<VYStatus>(MovieImportFile(ci, &spec, out->movie, target, nullptr, 0, nullptr, 0, &flags));
    CloseComponent(ci);
}

// The parser takes double quotes only: the cases are written with single ones for reading.
std::string Presentation(const std::string& body, const std::string& head = "", const std::string& root = "") {
    std::string text = std::string(kHead) + root + "><head>" + head + "</head><body>" + body + "</body></smil>";
    for (char& c : text)
        if (c == '\'') c = '"';
    return text;
}

// The one sample of a track, as an atom container.
VYAtomContainer SampleOf(Track track) {
    Handle data = NewHandle(0);
    SInt32 size = 0;
    if (GetMediaSample(GetTrackMedia(track), data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                       nullptr) != kErrNone) {
        DisposeHandle(data);
        return nullptr;
    }
    return data;
}

// The bytes of the atom at the path of types (each ID 1, or the ID given), or "<none>".
std::string AtomBytes(VYAtomContainer c, std::initializer_list<OSType> path, VYAtomID lastID = 1) {
    VYAtom atom = kParentAtomIsContainer;
    size_t i = 0;
    for (OSType type : path) {
        atom = VYFindChildByID(c, atom, type, ++i == path.size() ? lastID : 1, nullptr);
        if (!atom) return "<none>";
    }
    int32_t size = 0;
    Ptr data = nullptr;
    VYLockContainer(c);
    std::string out = VYGetAtomDataPtr(c, atom, &size, &data) == kErrNone ? std::string(data, size) : "<children>";
    VYUnlockContainer(c);
    return out;
}

std::string Be32(UInt32 v) {
    std::string s(4, '\0');
    StoreBE32(s.data(), v);
    return s;
}

std::string Clip(UInt32 units) {
    std::string s(12, '\0');
    StoreBE64(s.data(), units);
    StoreBE32(s.data() + 8, 600);
    return s;
}

std::string UserDataItem(UserData ud, OSType type) {
    Handle h = NewHandle(0);
    const VYStatus err = GetUserData(ud, h, type, 1);
    std::string out = err == kErrNone ? std::string(*h, GetHandleSize(h)) : "<none>";
    DisposeHandle(h);
    return out;
}

std::string UserDataText(UserData ud, OSType type) {
    Handle h = NewHandle(0);
    const VYStatus err = GetUserDataText(ud, h, type, 1, 0);
    std::string out = err == kErrNone ? std::string(*h, GetHandleSize(h)) : "<none>";
    DisposeHandle(h);
    return out;
}

std::vector<Track> Tracks(Movie movie) {
    std::vector<Track> tracks;
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) tracks.push_back(GetMovieIndTrack(movie, i));
    return tracks;
}

OSType MediaType(Track t) {
    OSType type = 0;
    GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
    return type;
}

// A body with a video in a layered region with two anchors, and an audio: the movie tracks,
// the anchor picture tracks one layer in front, the background behind everything, and the media
// element array on the first movie track.
TEST(SMILBuild, TracksLayersAnchorsAndBackground) {
    Imported im;
    Import(Presentation("<par><video id='v' src='clip.mov' region='r'>"
                        "<anchor href='http://example.com/a' coords='0,0,40,30'/><anchor href='#b'/></video>"
                        "<audio id='a' src='a.wav'/></par>",
                        "<layout><root-layout height='240' width='320' background-color='#ff8000'/>"
                        "<region id='r' left='10' top='20' width='160' height='120' z-index='2'/></layout>"),
           &im);
    ASSERT_EQ(im.err, kErrNone);
    const std::vector<Track> t = Tracks(im.movie);
    ASSERT_EQ(t.size(), 5u);  // video, two anchors, audio, background
    struct Want {
        OSType media;
        SInt16 layer;
        SInt32 width, height;
    } want[] = {{FourCC("moov"), -2, 320, 240},
                {FourCC("vide"), -3, 40, 30},
                {FourCC("vide"), -3, 160, 120},  // no coords: the whole region
                {FourCC("moov"), 0, 0, 0},
                {FourCC("vide"), 0x7FFF, 320, 240}};
    for (size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MediaType(t[i]), want[i].media);
        EXPECT_EQ(GetTrackLayer(t[i]), want[i].layer);
        Fixed w = 0, h = 0;
        GetTrackDimensions(t[i], &w, &h);
        EXPECT_EQ(w, want[i].width << 16);
        EXPECT_EQ(h, want[i].height << 16);
    }
    // The anchors sit at their rectangles' corners and carry their links.
    MatrixRecord m{};
    GetTrackMatrix(t[1], &m);
    EXPECT_EQ(m.matrix[2][0], 10 << 16);
    EXPECT_EQ(m.matrix[2][1], 20 << 16);
    // An anchor without show keeps its href as written.
    EXPECT_EQ(UserDataItem(GetTrackUserData(t[1]), FourCC("href")), std::string("http://example.com/a\0", 21));
    // The first movie track's properties: its 'inst' and the element array; the other has 'inst' only.
    VYAtomContainer props = nullptr;
    ASSERT_EQ(GetMediaPropertyAtom(GetTrackMedia(t[0]), &props), kErrNone);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(AtomBytes(props, {FourCC("inst")}), std::string("\0\0\0\0\0\0", 6));
    EXPECT_EQ(VYCountChildrenOfType(props, VYFindChildByID(props, 0, FourCC("mmdp"), 1, nullptr), FourCC("melm")), 5);
    VYDisposeAtomContainer(props);
    ASSERT_EQ(GetMediaPropertyAtom(GetTrackMedia(t[3]), &props), kErrNone);
    EXPECT_EQ(VYFindChildByID(props, 0, FourCC("mmdp"), 1, nullptr), 0);
    VYDisposeAtomContainer(props);
    // The clip of the movie is the root layout.
    RgnHandle clip = GetMovieClipRgn(im.movie);
    ASSERT_NE(clip, nullptr);
    Rect bounds{};
    GetRegionBounds(clip, &bounds);
    EXPECT_EQ(bounds.bottom, 240);
    EXPECT_EQ(bounds.right, 320);
    DisposeRgn(clip);
}

// An anchor's picture track: a red rectangle through the picture decompressor, and a track the
// video handler reports as having alpha (the opacity property's flag 2).
TEST(SMILBuild, AnchorPictureIsRedAndTheTrackIsNotOpaque) {
    Imported im;
    Import(Presentation("<video src='c.mov' region='r'><anchor href='x' coords='0,0,8,4'/></video>",
                        "<layout><region id='r' width='100' height='50'/></layout>"),
           &im);
    ASSERT_EQ(im.err, kErrNone);
    Track anchor = GetMovieIndTrack(im.movie, 2);
    ASSERT_EQ(MediaType(anchor), FourCC("vide"));
    Handle data = NewHandle(0), description = NewHandle(0);
    SInt32 size = 0;
    ASSERT_EQ(GetMediaSample(GetTrackMedia(anchor), data, 0, &size, 0, nullptr, nullptr, description, nullptr, 1,
                             nullptr, nullptr),
              kErrNone);
    EXPECT_EQ(GetHandleSize(description), 86);
    EXPECT_EQ(LoadBE32(*description + 4), FourCC("pwrw"));
    const Rect frame{0, 0, 4, 8};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &frame, nullptr, nullptr, 0), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    HLock(data);
    EXPECT_EQ(FDecompressImage(*data, reinterpret_cast<ImageDescriptionHandle>(description), pm, nullptr, nullptr, 0,
                               nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr, static_cast<int32_t>(GetHandleSize(data)), nullptr, nullptr),
              kErrNone);
    const auto* px = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = px + y * GetPixRowBytes(pm) + 4 * x;
            ASSERT_EQ((p[1] << 16) | (p[2] << 8) | p[3], 0xFF0000) << x << "," << y;
        }
    DisposeGWorld(world);
    DisposeHandle(data);
    DisposeHandle(description);
    UInt8 opaque = 99;
    ASSERT_EQ(MediaIsTrackOpaque(GetMediaHandler(GetTrackMedia(anchor)), &opaque), kErrNone);
    EXPECT_EQ(opaque & 2, 2);  // the track has alpha: what lies behind it may show
}

// The movie media sample of one media object: the atoms each attribute writes.
TEST(SMILBuild, SampleAtoms) {
    struct Case {
        const char* name;
        const char* element;
        OSType atom;
        OSType child;  // 0: the atom itself
        std::string bytes;
        TimeValue duration;  // of the sample, 600 a second
    } cases[] = {
        {"fit absent", "<video src='v' region='r'/>", FourCC("regi"), FourCC("fit "), "hidd", 6000},
        {"fit slice", "<video src='v' region='s'/>", FourCC("regi"), FourCC("fit "), "slic", 6000},
        {"region sides", "<video src='v' region='s'/>", FourCC("regi"), FourCC("rect"), "<children>", 6000},
        {"clip begin", "<video src='v' clip-begin='npt=10s' clip-end='npt=25s'/>", FourCC("clpb"), 0, Clip(6000),
         6000},
        {"clip duration", "<video src='v' clip-begin='npt=10s' clip-end='npt=25s'/>", FourCC("clpd"), 0, Clip(9000),
         6000},
        {"clip end before begin", "<video src='v' clip-begin='npt=25s' clip-end='npt=10s'/>", FourCC("clpd"), 0,
         Clip(0), 6000},
        {"clip end far out", "<video src='v' clip-end='npt=99999999s'/>", FourCC("clpd"), 0, Clip(0xFFFFFFFF), 6000},
        {"img dur", "<img src='i.png' dur='5s'/>", FourCC("sltr"), 0, std::string(1, '\0'), 3000},
        {"video dur keeps the placeholder", "<video src='v' dur='5s'/>", FourCC("sltr"), 0, "\x01", 6000},
        {"end clock", "<video src='v' end='2s'/>", FourCC("sltr"), 0, "\x01", 1200},
        {"repeat indefinite loops", "<video src='v' repeat='indefinite'/>", FourCC("loop"), 0, "\x01", 6000},
        {"repeat indefinite is free", "<video src='v' repeat='indefinite'/>", FourCC("slti"), 0,
         std::string(1, '\0'), 6000},
        {"follows the parent", "<video src='v'/>", FourCC("slti"), 0, "\x01", 6000},
        {"step of video", "<video src='v'/>", FourCC("enfs"), 0, "\x01", 6000},
        {"step of audio", "<audio src='a'/>", FourCC("enfs"), 0, std::string(1, '\0'), 6000},
        {"step false", "<video src='v' vy:step='false'/>", FourCC("enfs"), 0, std::string(1, '\0'), 6000},
        {"type", "<video src='v' type='video/mp4'/>", FourCC("mime"), 0, "video/mp4", 6000},
        {"title", "<video src='v' title='T'/>", FourCC("titl"), 0, "T", 6000},
        {"preroll", "<video src='v' vy:preroll='7'/>", FourCC("prer"), 0, Be32(7), 6000},
        {"background colour", "<video src='v' region='s'/>", FourCC("bkcl"), 0, "\x10\x10\x20\x20\x30\x30", 6000},
        {"audio has no region", "<audio src='a' region='s'/>", FourCC("regi"), 0, "<none>", 6000},
        {"data reference ID", "<video src='v'/>", FourCC("ddri"), 0, Be32(2), 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Imported im;
        Import(Presentation(c.element,
                            "<layout><region id='r'/><region id='s' top='5' left='6' width='7' height='8' "
                            "fit='slice' background-color='#102030'/></layout>"),
               &im);
        ASSERT_EQ(im.err, kErrNone);
        Track track = GetMovieIndTrack(im.movie, 1);
        ASSERT_NE(track, nullptr);
        VYAtomContainer sample = SampleOf(track);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(c.child ? AtomBytes(sample, {c.atom, c.child}) : AtomBytes(sample, {c.atom}), c.bytes);
        EXPECT_EQ(GetMediaDuration(GetTrackMedia(track)), c.duration);
        if (std::string(c.name) == "region sides") {
            EXPECT_EQ(AtomBytes(sample, {FourCC("regi"), FourCC("rect"), FourCC("ht  ")}), Be32(8));
        }
        VYDisposeAtomContainer(sample);
    }
}

// The movie's user data: the meta data by name, the root's switches.
TEST(SMILBuild, MovieUserData) {
    struct Case {
        const char* name;
        std::string head, root;
        OSType type;
        bool text;
        std::string want;
    } cases[] = {
        {"copyright", "<meta name='copyright' content='2026'/>", "", FourCC("\xA9" "cpy"), true, "2026"},
        {"own user data", "<meta name='vy-userdata-abc' content='x'/>", "", FourCC("\xA9" "abc"), true, "x"},
        {"title as a data item", "<meta name='title' content='T'/>", "", FourCC("name"), false, "T"},
        {"a name that begins a table name", "<meta name='auth' content='A'/>", "", FourCC("\xA9" "aut"), true, "A"},
        {"an unknown name", "<meta name='publisher' content='P'/>", "", FourCC("\xA9" "pub"), true, "<none>"},
        {"base", "<meta name='base' content='http://h/d/'/>", "", FourCC("burl"), false, "http://h/d/"},
        {"fullscreen double", "", " vy:fullscreen='double'", FourCC("ptv "), false,
         std::string("\0\x01\0\0\0\0\0\x01", 8)},
        {"fullscreen false", "", " vy:fullscreen='false'", FourCC("ptv "), false, "<none>"},
        {"chapter mode absent", "", "", FourCC("chmd"), false, "\x01"},
        {"chapter mode all", "", " vy:chapter-mode='all'", FourCC("chmd"), false, std::string(1, '\0')},
        {"autoplay", "", " vy:autoplay='true'", FourCC("play"), false, "\x01"},
        {"next without brackets", "", " vy:next='n.smil'", FourCC("next"), false,
         std::string("<n.smil> T<myself>\0", 19)},
        {"next in brackets", "", " vy:next='&lt;n.smil&gt;'", FourCC("next"), false,
         std::string("<n.smil>T<myself>\0", 18)},
        {"next with a target", "", " vy:next='&lt;n.smil&gt; T&lt;w&gt;'", FourCC("next"), false,
         std::string("<n.smil> T<w>\0", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Imported im;
        Import(Presentation("<video src='v'/>", c.head, c.root), &im);
        ASSERT_EQ(im.err, kErrNone);
        UserData ud = GetMovieUserData(im.movie);
        EXPECT_EQ(c.text ? UserDataText(ud, c.type) : UserDataItem(ud, c.type), c.want);
    }
}

// A base meta takes the place of the document's folder for the media and links after it.
TEST(SMILBuild, BaseMetaResolvesTheLinks) {
    Imported im;
    Import(Presentation("<a href='page.html'><video src='v.mov'/></a>", "<meta name='base' content='http://h/d/'/>"),
           &im);
    ASSERT_EQ(im.err, kErrNone);
    EXPECT_EQ(UserDataItem(GetTrackUserData(GetMovieIndTrack(im.movie, 1)), FourCC("href")),
              std::string("<http://h/d/page.html> T<myself>\0", 33));
}

// The available bitrate: the 'cspd' preference x 10, its largest value nearly as it stands, 38400 x 10
// without one.
TEST(SMILBuild, AvailableBitrate) {
    VYRemoveFrameworkPreference(FourCC("cspd"));
    EXPECT_EQ(SMILAvailableBitrate(), 384000);
    VYSetFrameworkPreference(FourCC("cspd"), 100000);
    EXPECT_EQ(SMILAvailableBitrate(), 1000000);
    VYSetFrameworkPreference(FourCC("cspd"), 0x7FFFFFFF);
    EXPECT_EQ(SMILAvailableBitrate(), 0x7FFFFFF8);
    VYSetFrameworkPreference(FourCC("cspd"), 0x10000000);
    EXPECT_EQ(SMILAvailableBitrate(), 0x7FFFFFFF);  // held to the range
    VYRemoveFrameworkPreference(FourCC("cspd"));
}

TEST(SMILBuild, RegionCodeLanguages) {
    EXPECT_STREQ(SMILLanguageForRegionCode(0), "en-us");
    EXPECT_STREQ(SMILLanguageForRegionCode(23), "?\?-cyprus-unknown");
    EXPECT_STREQ(SMILLanguageForRegionCode(78), "iu_ca");
    EXPECT_STREQ(SMILLanguageForRegionCode(105), "ne-np");
}

// The importer component's table and its refusals.
TEST(SMILImport, SelectorsAndRefusals) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kMovieImportType, FourCC("SMIL"), &ci), kErrNone);
    for (SInt16 s : {-4, -3, -2, -1, 0x2, 0x10, 0x12, 0x13}) EXPECT_EQ(CallComponentCanDo(ci, s), 1) << s;
    for (SInt16 s : {-6, -5, 0x1, 0x11, 0x16, 0x17}) EXPECT_EQ(CallComponentCanDo(ci, s), 0) << s;
    EXPECT_EQ(GetComponentVersion(ci), static_cast<SInt32>(0x10010));
    EXPECT_EQ(MovieImportGetMIMETypeList(ci, nullptr), kErrParam);
    VYAtomContainer list = nullptr;
    ASSERT_EQ(MovieImportGetMIMETypeList(ci, &list), kErrNone);
    EXPECT_EQ(AtomBytes(list, {FourCC("mime")}, 1), "application/smil");
    EXPECT_EQ(AtomBytes(list, {FourCC("mime")}, 3), "audio/mpegurl");
    VYDisposeAtomContainer(list);
    Movie movie = NewMovie(0);
    Handle ref = NewHandleClear(8);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    EXPECT_EQ(MovieImportDataRef(ci, ref, FourCC("hndl"), movie, track, nullptr, 0, nullptr, 0, nullptr), kErrParam);
    EXPECT_EQ(MovieImportDataRef(ci, nullptr, FourCC("hndl"), movie, nullptr, nullptr, 0, nullptr, 0, nullptr),
              kErrParam);
    EXPECT_EQ(MovieImportFile(ci, nullptr, movie, nullptr, nullptr, 0, nullptr, 0, nullptr), kErrParam);
    EXPECT_EQ(GetMovieTrackCount(movie), 1);
    DisposeHandle(ref);
    DisposeMovie(movie);
    CloseComponent(ci);
}

// Playlists: recognised by extension, converted to one audio element a line, read as SMIL.
TEST(SMILImport, Playlists) {
    {
        Imported im;
        Import("a.mp3\r\n# a comment\r\n\r\nb.mp3\r\n", &im, "list.m3u", FourCC("M3U "), 0, 0x7FFFFFFF, nullptr,
               {"a.mp3", "b.mp3"});
        ASSERT_EQ(im.err, kErrNone);
        const std::vector<Track> t = Tracks(im.movie);
        ASSERT_EQ(t.size(), 2u);  // two audio elements, no background without a size
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(MediaType(t[i]), FourCC("moov"));
            EXPECT_EQ(UserDataText(GetTrackUserData(t[i]), FourCC("\xA9" "chp")), std::to_string(i + 1));
            VYAtomContainer sample = SampleOf(t[i]);
            EXPECT_EQ(AtomBytes(sample, {FourCC("enfs")}), "\x01");  // vy:step true
            VYDisposeAtomContainer(sample);
        }
    }
    {
        // Past its end, a playlist is the opening text alone, which does not parse.
        Imported im;
        Import("a.mp3\n", &im, "past.m3u", FourCC("M3U "), 100);
        EXPECT_NE(im.err, kErrNone);
        EXPECT_EQ(GetMovieTrackCount(im.movie), 0);
    }
    {
        // An entry naming no file fails the import.
        Imported im;
        Import("a.mp3\nnone.mp3\n", &im, "gap.m3u", FourCC("M3U "), 0, 0x7FFFFFFF, nullptr, {"a.mp3"});
        EXPECT_EQ(im.err, kErrFileNotFound);
        EXPECT_EQ(GetMovieTrackCount(im.movie), 0);
    }
    {
        // A text file that is no playlist is read as SMIL.
        Imported im;
        Import("a.mp3\n", &im, "notes.txt", FourCC("SMIL"));
        EXPECT_NE(im.err, kErrNone);
    }
}

// The conversion keeps every line byte for byte: the characters that would end the attribute or
// start markup are written as references.
TEST(SMILImport, PlaylistLinesAreEscaped) {
    const std::string lines[] = {"plain.mp3", "a\"quote\".mp3", "x&y.mp3", "<audio src='evil'/>.mp3", "a>b.mp3"};
    std::string playlist;
    for (const std::string& l : lines) playlist += l + "\n";
    const std::string smil = ConvertPlaylistToSMIL(playlist, "<smil xmlns:vy='v'><body>", "</body></smil>");
    EXPECT_EQ(smil.find("<audio src='evil'"), std::string::npos);
    EXPECT_NE(smil.find("src=\"a&quot;quote&quot;.mp3\" vy:chapter=\"2\" vy:step=\"true\"/>\r"), std::string::npos);
    EXPECT_NE(smil.find("src=\"&lt;audio src='evil'/&gt;.mp3\""), std::string::npos);
    // A zero byte ends the data; CR and LF both end lines.
    EXPECT_EQ(ConvertPlaylistToSMIL(std::string("a\rb\0c\n", 6), "", ""),
              "<audio src=\"a\" vy:chapter=\"1\" vy:step=\"true\"/>\r<audio src=\"b\" vy:chapter=\"2\" vy:step=\"true\"/>\r");
    // Read back through the importer, each src is its line.
    Imported im;
    Import(playlist, &im, "hostile.m3u", FourCC("M3U "), 0, 0x7FFFFFFF, nullptr,
           std::vector<std::string>(std::begin(lines), std::end(lines)));
    ASSERT_EQ(im.err, kErrNone);
    ASSERT_EQ(GetMovieTrackCount(im.movie), 5);
    for (SInt32 i = 0; i < 5; ++i) {
        VYAtomContainer sample = SampleOf(GetMovieIndTrack(im.movie, i + 1));
        const std::string ref = AtomBytes(sample, {FourCC("mmdr")}, 2);
        VYDisposeAtomContainer(sample);
        // A 'url ' reference resolved in the playlist's folder ends with the escaped line.
        EXPECT_NE(ref.find(i == 0 ? "plain.mp3" : i == 2 ? "x&y.mp3" : ".mp3"), std::string::npos) << ref;
    }
}

// Converted playlists are well-formed for xmllint whatever their lines hold: quotes, references,
// markup, a zero byte, a line of a megabyte.
TEST(SMILImport, HostilePlaylistsConvertToWellFormedText) {
    REQUIRE_OR_SKIP(ProgramOnPath("xmllint"), "no xmllint on the PATH");
    ScopedTempDir dir;
    const std::string lines[] = {
        "\"\"\"", "&amp;&&;", "</body></smil><smil>", "<!-- x -->", "]]>", "a\"/><audio src=\"b",
        std::string(1 << 20, 'x'), std::string("before\0after", 12),
    };
    int n = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(n);
        const std::string text = ConvertPlaylistToSMIL(line + "\n", "<smil xmlns:vy=\"v\"><body>", "</body></smil>");
        const std::string path = dir.Join("p" + std::to_string(n++) + ".smil");
        ASSERT_TRUE(WriteFileBytes(path, text));
        EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    }
}

// Hostile presentations through the whole import: a status or a movie, nothing read or written out
// of bounds (the sanitizer tree), the tracks made before a failure kept.
TEST(SMILImport, HostilePresentations) {
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<par>";
    deep += "<video src='v'/>";
    for (int i = 0; i < 300; ++i) deep += "</par>";
    struct Case {
        const char* name;
        std::string text;
        VYStatus status;
        SInt32 tracks;
    } cases[] = {
        {"absurd numbers",
         Presentation("<video src='v' region='r' clip-begin='npt=-5s' clip-end='npt=1e30s' dur='1e12s'>"
                      "<anchor href='#a' coords='-100,-100,40000,40000'/><anchor/></video>",
                      "<layout><root-layout width='99999' height='-3'/><region id='r' z-index='-32768' "
                      "width='50%' height='0'/></layout>"),
         kErrParam, 0},  // the anchor's picture of 32767 x 32767 cannot be made: the build ends there
        {"empty values", Presentation("<img src='' dur='-1s'/><audio/><ref src='%%%'/>",
                                      "<meta name='' content=''/><meta/>", " vy:next='&lt;' vy:fullscreen='full'"),
         kErrNone, 4},  // three objects and the background of the natural bounds
        {"nested too deep", Presentation(deep), kErrNotSMIL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Imported im;
        Import(c.text, &im);
        EXPECT_EQ(im.err, c.status);
        EXPECT_EQ(GetMovieTrackCount(im.movie), c.tracks);
    }
}

// The link-text form.
TEST(LinkText, Parse) {
    struct Case {
        const char* text;
        VYStatus status;
        const char* url;
        const char* target;
        const char* chapter;
    } cases[] = {
        {"<http://a/b.mov> T<myself>", kErrNone, "http://a/b.mov", "myself", nullptr},
        {"<x>T<frame> C<Act 2>", kErrNone, "x", "frame", "Act 2"},
        {"C<Intro>", kErrNone, nullptr, nullptr, "Intro"},
        {"  clip.mov  ", kErrNone, "clip.mov", nullptr, nullptr},
        {"<unclosed", kErrParam, nullptr, nullptr, nullptr},
        {"<a> <b>", kErrParam, nullptr, nullptr, nullptr},
        {"<a> X<b>", kErrParam, nullptr, nullptr, nullptr},
        {"T<only a target>", kErrParam, nullptr, nullptr, nullptr},
        {"", kErrParam, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VYAtomContainer out = nullptr;
        EXPECT_EQ(VYParseTextHREF(c.text, static_cast<SInt32>(std::strlen(c.text)), nullptr, &out), c.status);
        if (c.status != kErrNone) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        auto text = [&](OSType type, const char* want) {
            const std::string got = AtomBytes(out, {type});
            EXPECT_EQ(got, want ? std::string(want) + '\0' : "<none>") << FourCCString(type);
        };
        text(kLinkURLAtomType, c.url);
        text(kLinkTargetAtomType, c.target);
        text(kLinkChapterAtomType, c.chapter);
        VYDisposeAtomContainer(out);
    }
    // The container form resolves the URL against the base.
    VYAtomContainer in = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&in), kErrNone);
    const char link[] = "<b.mov> T<w>";
    const char base[] = "http://h/dir/a.smil";
    VYInsertChild(in, 0, kLinkTextAtomType, 1, 0, sizeof link, link, nullptr);
    VYInsertChild(in, 0, kLinkBaseURLAtomType, 1, 0, sizeof base, base, nullptr);
    VYAtomContainer out = nullptr;
    ASSERT_EQ(VYParseTextHREF(nullptr, 0, in, &out), kErrNone);
    EXPECT_EQ(AtomBytes(out, {kLinkResolvedAtomType}), std::string("<http://h/dir/b.mov> T<w>\0", 26));
    VYDisposeAtomContainer(out);
    VYDisposeAtomContainer(in);
}

}  // namespace
