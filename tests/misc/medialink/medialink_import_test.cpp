// The media-link importer ('eat ' 'vylk'): the committed link files (tests/data/medialink,
// make_links.py) each open clip.mov as a new movie whose streams and packets are ffprobe's, with
// the link's settings as user data, volume, private information and anchor; the edge cases of
// the attribute table as link texts written beside a copy of the clip; where a link may lead.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "misc/medialink/eat_embed.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/trickle_importer.h"

using namespace misc;

namespace {

// Ends in a slash, so file names are appended to it directly.
const std::string kData = TestDataPath("/medialink/");
// Folder::Write puts this prolog before each body it writes. The importer does not insist on it:
// HandleImportsAndRefusals also imports a bare embed element.
constexpr char kHead[] = "<?xml version=\"1.0\"?>\r\n<?vistrel type=\"application/x-vistrel-media-link\"?>\r\n\r\n";

// One import through a fresh importer instance, kept open so its record can be read.
struct Link {
    // Owned by the Link, as is host; the destructor releases whatever Open managed to create, so a
    // test may return at any point after a failed assertion.
    ComponentInstance ci = nullptr;
    Movie host = nullptr;
    VYStatus err = kErrNone;
    // Starts at a value the tests never expect, so a check for 0 also proves that the importer
    // wrote the flags.
    SInt32 outFlags = -1;
    Link() = default;
    // A copy would close the same component and dispose the same movies a second time.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // The new movie is known only through the component's state, so it has to be fetched and
    // disposed while the component is still open. The host movie goes last, after the importer
    // that was given it has closed.
    ~Link() {
        if (ci && state().newMovie) DisposeMovie(state().newMovie);
        if (ci) CloseComponent(ci);
        if (host) DisposeMovie(host);
    }
    // Read anew on each call, so after an idle the tests see the importer's current record. It
    // needs an open component, which is why the destructor tests ci first.
    EatEmbedState state() const { return EatEmbedGetState(ci); }
    Movie movie() const { return state().newMovie; }
};

// A fatal assertion only returns from the function it is in. Callers therefore wrap this helper,
// and the ones built on it, in ASSERT_NO_FATAL_FAILURE, or they would go on with a null component
// or host.
void Open(Link* l) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(kMovieImportType, kVYMediaLinkSubType, &l->ci), kErrNone);
    l->host = NewMovie(0);
    ASSERT_NE(l->host, nullptr);
}

// Only the set-up is asserted here. The import's own status goes into l->err unchecked, so the
// same helper serves tests that expect a refusal. The path is turned into an FSRef and then an
// FSSpec because the import call takes a file spec.
void ImportFile(const std::string& path, Link* l, SInt32 inFlags = 0) {
    ASSERT_NO_FATAL_FAILURE(Open(l));
    FSRef ref{};
    FSSpec spec{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
    ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    l->err = static_cast<VYStatus>(
        MovieImportFile(l->ci, &spec, l->host, nullptr, nullptr, 0, nullptr, inFlags, &l->outFlags));
}

void ImportHandle(const std::string& text, Link* l, SInt32 inFlags = 0) {
    ASSERT_NO_FATAL_FAILURE(Open(l));
    // Sized to the text alone, with no terminating null, so the importer has to go by the handle's
    // size to find the end.
    Handle h = NewHandle(static_cast<Size>(text.size()));
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, text.data(), text.size());
    l->err = static_cast<VYStatus>(
        MovieImportHandle(l->ci, h, l->host, nullptr, nullptr, 0, nullptr, inFlags, &l->outFlags));
    // The text is gone before any test looks at the result, so whatever is read from the Link
    // later cannot depend on this handle.
    DisposeHandle(h);
}

// Takes the length from the handle, not from a terminator, so null bytes inside the data survive.
// A null handle gives an empty string.
std::string Bytes(Handle h) { return h ? std::string(*h, static_cast<size_t>(GetHandleSize(h))) : std::string(); }

// Every item of the type, in order.
std::vector<std::string> Items(UserData ud, OSType type) {
    std::vector<std::string> out;
    Handle h = NewHandle(0);
    // User data items are counted from 1. One handle serves every item, since Bytes copies its
    // contents and current size out before the next read. An item that cannot be read is left out,
    // which a comparison with the expected list shows as a shorter vector.
    for (SInt32 i = 1; i <= CountUserDataType(ud, type); ++i)
        if (GetUserData(ud, h, type, i) == kErrNone) out.push_back(Bytes(h));
    DisposeHandle(h);
    return out;
}
// The type must be given as four characters, padding included, as in "ptv ", because four bytes
// are loaded from the text whatever its length.
std::vector<std::string> MovieItems(Movie m, const char* type) {
    return Items(GetMovieUserData(m), LoadBE32(reinterpret_cast<const UInt8*>(type)));
}

// Adds the terminating null to the compared bytes: Z("#x") is three bytes, 23 78 00. Items and
// URLs that are stored as C strings are expected in this form.
std::string Z(const std::string& s) { return std::string(s.c_str(), s.size() + 1); }
// The four bytes in big-endian order whatever the machine's own: BE32(22) is 00 00 00 16.
std::string BE32(UInt32 v) {
    char b[4];
    StoreBE32(b, v);
    return std::string(b, 4);
}
std::string FileURL(const std::string& path) {
    Handle h = nullptr;
    EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &h), kErrNone);
    // Copying as a C string stops at the first null, so the result is the bare URL without its
    // terminator; tests add that back with Z.
    std::string url = h ? std::string(*h) : std::string();
    DisposeHandle(h);
    return url;
}

// The movie's tracks against ffprobe's streams, and each packet's bytes against its size and MD5
// (read at its decode time; an audio packet as the samples it spans).
void ExpectProbedStreams(Movie m, const std::string& packetsJson) {
    const JsonValue probe = ReadJsonFile(packetsJson);
    const JsonValue& streams = probe["streams"];
    ASSERT_EQ(static_cast<size_t>(GetMovieTrackCount(m)), streams.size());
    for (size_t s = 0; s < streams.size(); ++s) {
        SCOPED_TRACE(s);
        Media media = GetTrackMedia(GetMovieIndTrack(m, static_cast<SInt32>(s + 1)));
        ASSERT_NE(media, nullptr);
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        const bool audio = streams[s]["codec_type"].asString() == "audio";
        EXPECT_EQ(type, audio ? FourCC("soun") : FourCC("vide"));
        size_t packets = 0;
        for (size_t i = 0; i < probe["packets"].size(); ++i) {
            const JsonValue& p = probe["packets"][i];
            // The probe keeps the packets of all streams in one list, so each pass picks out those
            // of its own stream.
            if (static_cast<size_t>(p["stream_index"].asInt()) != s) continue;
            ++packets;
            // The buffer is 16 bytes longer than the packet, leaving room for a sample that is
            // slightly too long to arrive and fail the size check below.
            std::vector<UInt8> bytes(static_cast<size_t>(p["size"].asInt()) + 16);
            SInt64 size = 0;
            SInt32 count = 0;
            // The packet's dts is used unconverted as the media's decode time, so the clip's
            // stream time bases and media time scales have to agree. For audio the duration serves
            // as the sample count, so a packet lasting 1024 units asks for up to 1024 samples; a
            // video packet is one sample.
            ASSERT_EQ(GetMediaSample2(media, bytes.data(), static_cast<SInt64>(bytes.size()), &size, p["dts"].asInt(),
                                      nullptr, nullptr, nullptr, nullptr, nullptr,
                                      audio ? static_cast<SInt32>(p["duration"].asInt()) : 1, &count, nullptr),
                      kErrNone);
            // Fatal, because the hash below covers exactly this many bytes and would mean nothing
            // for a wrong size.
            ASSERT_EQ(size, p["size"].asInt()) << "packet at " << p["dts"].asInt();
            // The probe writes its hashes with the algorithm's name in front, so the same prefix
            // is added here.
            EXPECT_EQ("MD5:" + MD5::Hex(bytes.data(), static_cast<size_t>(size)), p["data_hash"].asString());
        }
        // Without this a stream that has no packets in the probe would pass with nothing compared.
        EXPECT_GT(packets, 0u);
    }
}

// A folder holding a copy of the clip, for link texts written at test time.
struct Folder {
    ScopedTempDir dir;
    // This form of copy_file throws on failure, so a test never goes on with a folder that lacks
    // the clip.
    Folder() { std::filesystem::copy_file(kData + "clip.mov", dir.Join("clip.mov")); }
    // Returns the full path, ready for ImportFile. The tests that loop over cases write the same
    // name again for each of them.
    std::string Write(const std::string& name, const std::string& body) {
        const std::string path = dir.Join(name);
        EXPECT_TRUE(WriteFileBytes(path, kHead + body));
        return path;
    }
};

TEST(MediaLinkImport, CommittedLinksOpenTheirMovieWithTheirSettings) {
    struct Case {
        const char* file;
        // Runs after the checks common to all links, so it can rely on a successful import and a
        // non-null movie.
        std::function<void(const Link&)> check;
    };
    const std::string clipURL = FileURL(kData + "clip.mov");
    const Case cases[] = {
        {"every_attribute.vyl",
         [&](const Link& l) {
             Movie m = l.movie();
             EXPECT_EQ(MovieItems(m, "play"), std::vector<std::string>{"\1"});
             EXPECT_EQ(MovieItems(m, "ctyp"), std::vector<std::string>{"none"});
             // The length is given because the value begins with a null byte, at which a plain
             // literal would end.
             EXPECT_EQ(MovieItems(m, "ptv "), std::vector<std::string>{std::string("\0\1\0\0\0\0\0\1", 8)});
             EXPECT_EQ(MovieItems(m, "href"), std::vector<std::string>{Z("#top")});
             // This setting goes to the movie's private information and not to its user data, so
             // it must show up in the one and be absent from the other.
             EXPECT_TRUE(MovieItems(m, "nsav").empty());
             EXPECT_EQ(VYGetMoviePrivateInfo(m, FourCC("nsav")), 1);
             EXPECT_EQ(MovieItems(m, "LOOP"), std::vector<std::string>{BE32(1)});
             // Both attributes share one item type, each as its own name=value item, in this
             // order.
             EXPECT_EQ(MovieItems(m, "plug"), (std::vector<std::string>{"moviename=clip", "movieid=42"}));
             EXPECT_EQ(MovieItems(m, "AllF"), std::vector<std::string>{"\1"});
             EXPECT_EQ(MovieItems(m, "next"), std::vector<std::string>{Z("#after")});
             EXPECT_EQ(MovieItems(m, "aqui"), std::vector<std::string>{"\1"});
             // The volume is set on the movie itself and leaves no user data item behind.
             EXPECT_TRUE(MovieItems(m, "volu").empty());
             // 50 percent of 255 is 127.5, so either neighbour is a fair result of the fixed-point
             // rounding. The movie's current and preferred volumes must then both equal the value
             // this same calculation gives.
             const SInt16 volume = static_cast<SInt16>(FixMulDiv(50, Long2Fix(255), Long2Fix(100)));
             EXPECT_TRUE(volume == 127 || volume == 128);
             EXPECT_EQ(GetMovieVolume(m), volume);
             EXPECT_EQ(GetMoviePreferredVolume(m), volume);
             // The movie URL: the resolved src, then its 'mime' and 'cach' extensions.
             EXPECT_EQ(Bytes(l.state().movieURL), Z(clipURL) + BE32(22) + "mime" + "\x0d" "video/vistrel" +
                                                      BE32(12) + "cach" + BE32(1));
             EXPECT_EQ(l.state().cacheAllowed, 0);
             // Applying the link's settings must not mark the movie as edited, although they alter
             // its user data and volume.
             EXPECT_FALSE(HasMovieChanged(m));
         }},
        {"repeated.vyl",
         [&](const Link& l) {
             // The importer's record still holds both values in document order, while the movie is
             // checked further down for the first one only.
             Movie m = l.movie();
             // Only item 1 of each type reaches the movie; the gathered data keep them all.
             EXPECT_EQ(Items(l.state().gathered, FourCC("href")), (std::vector<std::string>{Z("#one"), Z("#two")}));
             EXPECT_EQ(Items(l.state().gathered, FourCC("next")), (std::vector<std::string>{Z("#n1"), Z("#n2")}));
             EXPECT_EQ(MovieItems(m, "href"), std::vector<std::string>{Z("#one")});
             EXPECT_EQ(MovieItems(m, "next"), std::vector<std::string>{Z("#n1")});
             EXPECT_EQ(MovieItems(m, "plug"), std::vector<std::string>{"movieid=1"});
             EXPECT_EQ(MovieItems(m, "ptv "), std::vector<std::string>{std::string("\0\2\0\0\0\0\0\1", 8)});
             // "true" then "false": the movie keeps no 'LOOP'.
             EXPECT_TRUE(MovieItems(m, "LOOP").empty());
             // The record notes that looping was turned off, which is a different state from never
             // having been mentioned; AttributeEdgeCases shows the difference on a movie with its
             // own 'LOOP'.
             EXPECT_EQ(l.state().noLoop, 1);
             // An extension's size counts its own header: 4 bytes of size, 4 of type, 1 length
             // byte and the 3 characters of "c/d" make 12. In the same way the 13 characters of
             // "video/vistrel" give 22.
             EXPECT_EQ(Bytes(l.state().movieURL), Z(clipURL) + BE32(12) + "mime" + "\x03" "c/d");
         }},
        {"nested.vyl",
         [&](const Link& l) { EXPECT_EQ(MovieItems(l.movie(), "plug"), std::vector<std::string>{"moviename=inner"}); }},
        {"entities.vyl",
         [&](const Link& l) {
             EXPECT_EQ(MovieItems(l.movie(), "plug"), std::vector<std::string>{"moviename=a & b <c> \"q\" 's"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Declared inside the loop, so each file gets a fresh importer and host, and both are
        // released before the next case.
        Link l;
        ASSERT_NO_FATAL_FAILURE(ImportFile(kData + c.file, &l));
        ASSERT_EQ(l.err, kErrNone);
        // No flags means that the import finished within the call and asks for no idles.
        EXPECT_EQ(l.outFlags, 0);
        ASSERT_NE(l.movie(), nullptr);
        ASSERT_NO_FATAL_FAILURE(ExpectProbedStreams(l.movie(), kData + "clip.packets.json"));
        // The link is the new movie's anchor.
        Handle anchor = nullptr;
        OSType anchorType = 0;
        ASSERT_EQ(GetMovieAnchorDataRef(l.movie(), &anchor, &anchorType), kErrNone);
        EXPECT_EQ(anchorType, FourCC("alis"));
        // The anchor handle handed back belongs to the caller.
        DisposeHandle(anchor);
        c.check(l);
    }
}

TEST(MediaLinkImport, LinksWithoutAUsableMovieAreRefused) {
    // The setting is global to the process, so it is saved here and put back at the end for the
    // tests that follow.
    const bool follows = VYGetMoviesFollowDataReferences();
    for (const char* file : {"no_embed.vyl", "broken.vyl", "climbing.vyl"}) {
        // Both settings are tried to show that these refusals do not hinge on it: following data
        // references does not make any of the three links usable.
        for (bool follow : {false, true}) {
            SCOPED_TRACE(std::string(file) + (follow ? " following" : ""));
            VYSetMoviesFollowDataReferences(follow);
            Link l;
            ASSERT_NO_FATAL_FAILURE(ImportFile(kData + file, &l));
            EXPECT_EQ(l.err, kErrInvalidMovie);
            EXPECT_EQ(l.movie(), nullptr);
        }
    }
    VYSetMoviesFollowDataReferences(follows);
}

// Where a link may lead: into its folder or below; another file only when movies follow data
// references; never a reference of another kind.
TEST(MediaLinkImport, SrcIsFollowedOnlyWhereTheLinkMayLead) {
    Folder f;
    // A second folder outside the link's own, so its clip exists and a refusal of it is due to
    // where it lies.
    ScopedTempDir other;
    std::filesystem::copy_file(kData + "clip.mov", other.Join("clip.mov"));
    std::filesystem::create_directories(f.dir.Join("sub"));
    std::filesystem::copy_file(kData + "clip.mov", f.dir.Join("sub/clip.mov"));
    const struct {
        std::string src;
        // The status expected with following off and with it on. An absolute path or file URL into
        // the other folder gives kErrInvalidMovie and then kErrNone, while a relative path that
        // climbs out of the link's folder is refused both times.
        VYStatus alone, following;
    } cases[] = {
        {"clip.mov", kErrNone, kErrNone},
        {"sub/clip.mov", kErrNone, kErrNone},
        {"sub/../clip.mov", kErrNone, kErrNone},
        {FileURL(f.dir.Join("clip.mov")), kErrNone, kErrNone},
        {FileURL(other.Join("clip.mov")), kErrInvalidMovie, kErrNone},
        {other.Join("clip.mov"), kErrInvalidMovie, kErrNone},
        {"../" + std::filesystem::path(other.path()).filename().string() + "/clip.mov", kErrInvalidMovie,
         kErrInvalidMovie},
        {"http://example.com/clip.mov", kErrInvalidMovie, kErrInvalidMovie},
        {"#clip", kErrInvalidMovie, kErrInvalidMovie},
    };
    const bool follows = VYGetMoviesFollowDataReferences();
    for (const auto& c : cases) {
        // Nine sources under two settings make 18 imports, each with its own Link.
        for (bool follow : {false, true}) {
            SCOPED_TRACE(c.src + (follow ? " following" : ""));
            VYSetMoviesFollowDataReferences(follow);
            Link l;
            ASSERT_NO_FATAL_FAILURE(ImportFile(f.Write("l.vyl", "<embed src=\"" + c.src + "\"/>"), &l));
            EXPECT_EQ(l.err, follow ? c.following : c.alone);
            if (l.err == kErrNone) {
                // The clip has two tracks, so this shows that a movie with its media was opened
                // and not an empty one.
                EXPECT_EQ(GetMovieTrackCount(l.movie()), 2);
            }
        }
    }
    VYSetMoviesFollowDataReferences(follows);
}

TEST(MediaLinkImport, AttributeEdgeCases) {
    Folder f;
    // A clip carrying its own 'LOOP', 'ctyp' and 'nsav' items, which the link may keep or replace.
    {
        Movie m = nullptr;
        const std::string own = f.dir.Join("own.mov");
        std::filesystem::copy_file(kData + "clip.mov", own);
        ASSERT_EQ(VYNewMovieFromPath(&m, own.c_str(), 0), kErrNone);
        UserData ud = GetMovieUserData(m);
        const std::string loop = BE32(0);
        // The clip's own 'LOOP' holds 0, four zero bytes, so a kept item can be told from a
        // removed one.
        ASSERT_EQ(SetUserDataItem(ud, loop.data(), 4, FourCC("LOOP"), 1), kErrNone);
        ASSERT_EQ(SetUserDataItem(ud, "play", 4, FourCC("ctyp"), 1), kErrNone);
        // A single zero byte, passed with its length. It differs from the 1 that kioskmode="true"
        // sets, so the checks can tell the file's own item from the link's setting.
        ASSERT_EQ(SetUserDataItem(ud, "\0", 1, FourCC("nsav"), 1), kErrNone);
        // Written back into the file it was opened from, so the links below find these items by
        // opening own.mov. The movie is disposed before any of them does.
        ASSERT_EQ(VYPutMovieIntoFile(m, own.c_str()), kErrNone);
        DisposeMovie(m);
    }
    // One length byte precedes the type in the 'mime' extension, so 300 characters are more than
    // it can count.
    const std::string type300(300, 't');
    const struct {
        const char* name;
        std::string attributes;
        // The volume cases show the range: "250" ends at 255 and "-5" at 0, a word counts as 0,
        // and "100" gives the full 255.
        std::function<void(const Link&)> check;
    } cases[] = {
        {"loop false alone keeps the movie's", "loop=\"false\"",
         [](const Link& l) { EXPECT_EQ(MovieItems(l.movie(), "LOOP"), std::vector<std::string>{BE32(0)}); }},
        {"loop true then false removes it", "loop=\"true\" loop=\"false\"",
         [](const Link& l) { EXPECT_TRUE(MovieItems(l.movie(), "LOOP").empty()); }},
        {"controller true keeps the movie's", "controller=\"true\"",
         [](const Link& l) { EXPECT_EQ(MovieItems(l.movie(), "ctyp"), std::vector<std::string>{"play"}); }},
        {"controller false replaces it", "controller=\"false\"",
         [](const Link& l) { EXPECT_EQ(MovieItems(l.movie(), "ctyp"), std::vector<std::string>{"none"}); }},
        {"volume 250", "volume=\"250\"", [](const Link& l) { EXPECT_EQ(GetMovieVolume(l.movie()), 255); }},
        {"volume -5", "volume=\"-5\"", [](const Link& l) { EXPECT_EQ(GetMovieVolume(l.movie()), 0); }},
        {"volume a word", "volume=\"loud\"", [](const Link& l) { EXPECT_EQ(GetMovieVolume(l.movie()), 0); }},
        {"volume 100", "volume=\"100\"", [](const Link& l) { EXPECT_EQ(GetMovieVolume(l.movie()), 255); }},
        {"kioskmode false does nothing", "kioskmode=\"false\"",
         [](const Link& l) {
             // With "false" the private value stays 0 and the item from the file stays as well, so
             // the attribute has no effect in either place.
             EXPECT_EQ(VYGetMoviePrivateInfo(l.movie(), FourCC("nsav")), 0);
             EXPECT_EQ(MovieItems(l.movie(), "nsav"), std::vector<std::string>{std::string(1, '\0')});
         }},
        {"kioskmode true leaves the movie's item", "kioskmode=\"true\"",
         [](const Link& l) {
             EXPECT_EQ(VYGetMoviePrivateInfo(l.movie(), FourCC("nsav")), 1);
             // The movie's own item still holds its zero byte; the link's choice lives in the
             // private information alone.
             EXPECT_EQ(MovieItems(l.movie(), "nsav"), std::vector<std::string>{std::string(1, '\0')});
         }},
        {"href #x kept", "href=\"#x\"",
         [](const Link& l) { EXPECT_EQ(MovieItems(l.movie(), "href"), std::vector<std::string>{Z("#x")}); }},
        {"href relative resolved", "href=\"clip.mov\"",
         [&](const Link& l) {
             // A relative address is resolved against the link's folder and stored as a full file
             // URL, whereas the "#x" of the case before stays as written.
             EXPECT_EQ(MovieItems(l.movie(), "href"), std::vector<std::string>{Z(FileURL(f.dir.Join("clip.mov")))});
         }},
        {"300-character type", "type=\"" + type300 + "\"",
         [&](const Link& l) {
             const std::string url = Bytes(l.state().movieURL);
             // The extensions start right after the null that ends the URL.
             const std::string ext = url.substr(url.find('\0') + 1);
             // The type is cut to 255 characters, the most its length byte can hold: 4 + 4 + 1 +
             // 255 = 264 bytes in all.
             EXPECT_EQ(ext, BE32(264) + "mime" + "\xff" + type300.substr(0, 255));
         }},
        {"cache true", "Cache=\"true\"",
         [](const Link& l) {
             const std::string url = Bytes(l.state().movieURL);
             // The stored value is the inverse of the attribute: cache="true" gives 0, and
             // every_attribute.vyl, where caching is off, gives 1. The size is 4 + 4 + 4 = 12. The
             // capital in the attribute's name shows that case does not matter.
             EXPECT_EQ(url.substr(url.find('\0') + 1), BE32(12) + "cach" + BE32(0));
             EXPECT_EQ(l.state().cacheAllowed, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link l;
        // Every case opens own.mov, so the checks can compare the link's attributes with the items
        // that file carries.
        ASSERT_NO_FATAL_FAILURE(ImportFile(f.Write("e.vyl", "<embed src=\"own.mov\" " + c.attributes + "/>"), &l));
        ASSERT_EQ(l.err, kErrNone);
        ASSERT_NE(l.movie(), nullptr);
        c.check(l);
    }
}

// The movie a link opens is active when the movie it is imported into is, and when a host open asks for
// an active movie.
TEST(MediaLinkImport, TheNewMovieTakesTheActiveStateOfTheOneGiven) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        Link l;
        ASSERT_NO_FATAL_FAILURE(Open(&l));
        // Has to come between making the host movie and importing, which is why this test spells
        // out the steps of ImportFile instead of calling it.
        SetMovieActive(l.host, active);
        const std::string link = kData + "every_attribute.vyl";
        FSRef ref{};
        FSSpec spec{};
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(link.c_str()), &ref, nullptr), kErrNone);
        ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
        l.err = static_cast<VYStatus>(MovieImportFile(l.ci, &spec, l.host, nullptr, nullptr, 0, nullptr, 0, &l.outFlags));
        ASSERT_EQ(l.err, kErrNone);
        ASSERT_NE(l.movie(), nullptr);
        EXPECT_EQ(GetMovieActive(l.movie()), active);
        Movie opened = nullptr;
        // A host open has no movie to take the state from, so the open flag decides.
        ASSERT_EQ(VYNewMovieFromPath(&opened, link.c_str(), active ? kNewMovieActive : 0), kErrNone);
        EXPECT_EQ(GetMovieActive(opened), active);
        // This movie is not part of the Link, whose destructor disposes only its own two.
        DisposeMovie(opened);
    }
}

TEST(MediaLinkImport, HandleImportsAndRefusals) {
    // A link in memory has no folder: its relative src stays as written and leads nowhere.
    {
        Link l;
        ASSERT_NO_FATAL_FAILURE(ImportHandle(std::string(kHead) + "<embed src=\"clip.mov\" type=\"a/b\"/>", &l));
        // The import is refused, yet the URL gathered from the attributes can still be read from
        // the importer's record.
        EXPECT_EQ(l.err, kErrInvalidMovie);
        EXPECT_EQ(Bytes(l.state().movieURL), Z("clip.mov") + BE32(12) + "mime" + "\x03" "a/b");
    }
    // An absolute src from memory is another file: followed only with the setting.
    const bool follows = VYGetMoviesFollowDataReferences();
    // Needed for the next import to succeed, because a link in memory has no folder that the clip
    // could lie in.
    VYSetMoviesFollowDataReferences(true);
    {
        Link l;
        ASSERT_NO_FATAL_FAILURE(ImportHandle("<embed src=\"" + FileURL(kData + "clip.mov") + "\" autoplay=\"1\"/>", &l));
        EXPECT_EQ(l.err, kErrNone);
        ASSERT_NE(l.movie(), nullptr);
        // The value "1" does not count as true: the item is made but holds 0, where
        // autoplay="true" gives 1.
        EXPECT_EQ(MovieItems(l.movie(), "play"), std::vector<std::string>{std::string(1, '\0')});
    }
    VYSetMoviesFollowDataReferences(follows);
    for (SInt32 flags : {1, 4, 5, 17}) {
        SCOPED_TRACE(flags);
        Link l;
        // The first test imports this same file with flags of 0, so the refusal here comes from
        // the flags and not from the link.
        ASSERT_NO_FATAL_FAILURE(ImportFile(kData + "nested.vyl", &l, flags));
        EXPECT_EQ(l.err, kErrParam);
        EXPECT_EQ(l.movie(), nullptr);
    }
    Link l;
    ASSERT_NO_FATAL_FAILURE(Open(&l));
    // A null file is refused with a status, and the out-flags pointer may be null in that call.
    EXPECT_EQ(MovieImportFile(l.ci, nullptr, l.host, nullptr, nullptr, 0, nullptr, 0, nullptr), kErrParam);
    EXPECT_EQ(GetComponentVersion(l.ci), static_cast<SInt32>(kVYMediaLinkImporterVersion));
    // The list is a new container that the caller has to dispose.
    VYAtomContainer mime = nullptr;
    ASSERT_EQ(MovieImportGetMIMETypeList(l.ci, &mime), kErrNone);
    int32_t size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(mime, VYFindChildByIndex(mime, kParentAtomIsContainer, FourCC("mime"), 1, nullptr),
                               &size, &data),
              kErrNone);
    // The atom's data are compared by their size, so a stray terminator or a missing character
    // would fail.
    EXPECT_EQ(std::string(data, static_cast<size_t>(size)), kVYMediaLinkMIMEType);
    VYDisposeAtomContainer(mime);
    // With nowhere to put the list the call reports a parameter error.
    EXPECT_EQ(MovieImportGetMIMETypeList(l.ci, nullptr), kErrParam);
}

// With idles over a movie still loading: out flag 32 from the import, the settings only at the
// idle that finds it playable (out flag 64).
TEST(MediaLinkImport, ImportWithIdleFinishesAtTheIdle) {
    // Declared before the Link and so destroyed after it, which keeps it alive until the movie
    // that it feeds has been disposed. Its fields are changed between calls to steer how far the
    // load appears to be.
    vistrel::test::TrickleImporter trickle;
    trickle.loadState = kMovieLoadStateLoading;
    trickle.perIdle = 600;
    Folder f;
    ASSERT_TRUE(WriteFileBytes(f.dir.Join("slow.trkl"), "trickle"));
    Link l;
    ASSERT_NO_FATAL_FAILURE(ImportFile(f.Write("i.vyl", "<embed src=\"slow.trkl\" autoplay=\"true\" cache=\"false\"/>"),
                                       &l, kMovieImportWithIdle));
    ASSERT_EQ(l.err, kErrNone);
    EXPECT_EQ(l.outFlags, kMovieImportResultNeedIdles);
    ASSERT_NE(l.movie(), nullptr);
    // The movie exists already, but autoplay must not have reached it while it is still loading.
    EXPECT_TRUE(MovieItems(l.movie(), "play").empty());
    SInt32 state = 0, out = -1;
    // The importer reports the load state of the movie it is opening, here the one set on the
    // trickle importer.
    EXPECT_EQ(MovieImportGetLoadState(l.ci, &state), kErrNone);
    EXPECT_EQ(state, kMovieLoadStateLoading);
    // An idle during loading succeeds and writes 0. Because out began at -1, the 0 shows that the
    // flags were set and that the import is not yet complete.
    EXPECT_EQ(MovieImportIdle(l.ci, 0, &out), kErrNone);
    EXPECT_EQ(out, 0);
    trickle.loadState = kMovieLoadStatePlayable;
    EXPECT_EQ(MovieImportIdle(l.ci, 0, &out), kErrNone);
    EXPECT_EQ(out, kMovieImportResultComplete);
    EXPECT_EQ(MovieItems(l.movie(), "play"), std::vector<std::string>{"\1"});
    // Starts at the opposite of the expected value, so the 0 below must come from the property
    // that cache="false" sets.
    UInt8 persistent = 1;
    ByteCount used = 0;
    EXPECT_EQ(VYGetMovieProperty(l.movie(), FourCC("cach"), FourCC("pers"), 1, &persistent, &used), kErrNone);
    EXPECT_EQ(persistent, 0);
}

// The host opens a link file as the movie the importer makes: by path, by a file URL and by an
// alias, with the tracks of its src and the link's settings; links without a usable movie fail
// with the importer's status and give no movie.
TEST(MediaLinkHostOpen, LinksOpenAsTheMovieTheImporterMakes) {
    // Called directly because these tests go through the host's open calls and never through Open.
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::string link = kData + "every_attribute.vyl";
    // Three ways into the same open, each returning the status, so one loop can hold them all to
    // the same checks.
    const std::function<VYStatus(Movie*)> opens[] = {
        [&](Movie* m) { return VYNewMovieFromPath(m, link.c_str(), 0); },
        [&](Movie* m) {
            Handle ref = nullptr;
            EXPECT_EQ(VYNewFileURLDataRef(link.c_str(), &ref), kErrNone);
            const VYStatus err = NewMovieFromDataRef(m, 0, nullptr, ref, kURLDataRefType);
            // The data reference stays the caller's, and the movie is used after it has been
            // disposed; the alias below is treated alike.
            DisposeHandle(ref);
            return err;
        },
        [&](Movie* m) {
            FSRef fsRef{};
            FSSpec spec{};
            AliasHandle alias = nullptr;
            EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(link.c_str()), &fsRef, nullptr), kErrNone);
            EXPECT_EQ(FSMakeFSSpecFromRef(&fsRef, &spec), kErrNone);
            EXPECT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
            const VYStatus err = NewMovieFromDataRef(m, 0, nullptr, reinterpret_cast<Handle>(alias), FourCC("alis"));
            DisposeHandle(reinterpret_cast<Handle>(alias));
            return err;
        },
    };
    for (size_t i = 0; i < std::size(opens); ++i) {
        SCOPED_TRACE(i);
        Movie m = nullptr;
        ASSERT_EQ(opens[i](&m), kErrNone);
        ASSERT_NE(m, nullptr);
        ASSERT_NO_FATAL_FAILURE(ExpectProbedStreams(m, kData + "clip.packets.json"));
        EXPECT_EQ(MovieItems(m, "plug"), (std::vector<std::string>{"moviename=clip", "movieid=42"}));
        EXPECT_EQ(MovieItems(m, "play"), std::vector<std::string>{"\1"});
        Handle anchor = nullptr;
        OSType anchorType = 0;
        ASSERT_EQ(GetMovieAnchorDataRef(m, &anchor, &anchorType), kErrNone);
        EXPECT_EQ(anchorType, FourCC("alis"));
        DisposeHandle(anchor);
        // Without the asynchronous flag the open returns only when everything is loaded, so no
        // task call is needed here.
        EXPECT_EQ(GetMovieLoadState(m), kMovieLoadStateComplete);
        DisposeMovie(m);
    }
    for (const char* file : {"no_embed.vyl", "broken.vyl", "climbing.vyl"}) {
        SCOPED_TRACE(file);
        // A made-up non-null value that is never followed; it proves that a failed open sets the
        // result to null and does not just leave it untouched.
        Movie m = reinterpret_cast<Movie>(1);
        EXPECT_EQ(VYNewMovieFromPath(&m, (kData + file).c_str(), 0), kErrInvalidMovie);
        EXPECT_EQ(m, nullptr);
    }
    // Importers that add to the host's movie still do: the trickle importer's movie is the one the
    // host made, and it carries the file as its default data reference.
    vistrel::test::TrickleImporter trickle;
    Folder f;
    ASSERT_TRUE(WriteFileBytes(f.dir.Join("slow.trkl"), "trickle"));
    Movie m = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&m, f.dir.Join("slow.trkl").c_str(), 0), kErrNone);
    EXPECT_EQ(GetMovieTrackCount(m), 1);
    // The importer ran exactly once, so the host did not import the file a second time to get its
    // movie.
    EXPECT_EQ(trickle.imports, 1);
    DisposeMovie(m);
}

// Opened with idle over a movie still loading: the link's settings reach the movie at the task
// that finds it playable, before its own import completes; a movie disposed meanwhile takes the
// importer with it.
TEST(MediaLinkHostOpen, IdleOpenFinishesInTheMoviesTasks) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    vistrel::test::TrickleImporter trickle;
    trickle.loadState = kMovieLoadStateLoading;
    trickle.perIdle = 600;
    // Lets the load run to its end under the tasks, which the loop further down waits for.
    trickle.completes = true;
    Folder f;
    ASSERT_TRUE(WriteFileBytes(f.dir.Join("slow.trkl"), "trickle"));
    const std::string link = f.Write("i.vyl", "<embed src=\"slow.trkl\" autoplay=\"true\" cache=\"false\"/>");
    Movie m = nullptr;
    // With this flag the open may return while the movie is still loading. The track is already
    // there, and the rest is left to VYTaskMovieImport.
    ASSERT_EQ(VYNewMovieFromPath(&m, link.c_str(), kNewMovieAsyncOK), kErrNone);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetMovieTrackCount(m), 1);
    EXPECT_TRUE(MovieItems(m, "play").empty());
    // A task during loading must not apply the settings early.
    EXPECT_EQ(VYTaskMovieImport(m), kErrNone);
    EXPECT_TRUE(MovieItems(m, "play").empty());
    trickle.loadState = kMovieLoadStatePlayable;
    EXPECT_EQ(VYTaskMovieImport(m), kErrNone);
    EXPECT_EQ(MovieItems(m, "play"), std::vector<std::string>{"\1"});
    UInt8 persistent = 1;
    ByteCount used = 0;
    EXPECT_EQ(VYGetMovieProperty(m, FourCC("cach"), FourCC("pers"), 1, &persistent, &used), kErrNone);
    EXPECT_EQ(persistent, 0);
    // Still only playable, which shows that the settings did not wait for the load to complete.
    EXPECT_EQ(GetMovieLoadState(m), kMovieLoadStatePlayable);
    // Limited to 20 tasks, so an import that never completes fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 20 && GetMovieLoadState(m) != kMovieLoadStateComplete; ++i)
        EXPECT_EQ(VYTaskMovieImport(m), kErrNone);
    EXPECT_EQ(GetMovieLoadState(m), kMovieLoadStateComplete);
    // Completion must not apply the settings again; a second pass that added an item would show
    // here as two.
    EXPECT_EQ(MovieItems(m, "play"), std::vector<std::string>{"\1"});
    DisposeMovie(m);

    // Back to loading, so that the second movie is disposed in mid-import. There is nothing left
    // to compare afterwards; the test is that the disposal and the later teardown run cleanly
    // through.
    trickle.loadState = kMovieLoadStateLoading;
    ASSERT_EQ(VYNewMovieFromPath(&m, link.c_str(), kNewMovieAsyncOK), kErrNone);
    DisposeMovie(m);
}

// A link opened and written into its src file with VYPutMovieIntoFile: ffprobe still reads every
// packet as before, the file opens with the link's user data, and the tool's probe lists them.
TEST(MediaLinkHostOpen, WrittenIntoItsMovieFile) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Folder f;
    const std::string link = f.Write("w.vyl", "<embed src=\"clip.mov\" autoplay=\"true\" moviename=\"kept\"/>");
    const std::string clip = f.dir.Join("clip.mov");
    Movie m = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&m, link.c_str(), 0), kErrNone);
    // The target is the file that the movie's own media are read from, so the write must leave the
    // samples intact while it adds the user data.
    ASSERT_EQ(VYPutMovieIntoFile(m, clip.c_str()), kErrNone);
    // Disposed before ffprobe reads the file, so nothing is still held by the open movie.
    DisposeMovie(m);

    const std::string probed = f.dir.Join("probed.json");
    // Asks for the same fields as the committed probe. The JSON goes to a file through the shell,
    // so run.out is left to carry error messages for the assertion below.
    const ToolRun run = RunCommand("ffprobe -v error -show_streams -show_packets -show_data_hash md5 -of json " +
                                   ShellQuoted(clip) + " > " + ShellQuoted(probed));
    ASSERT_EQ(run.status, 0) << run.out;
    const JsonValue now = ReadJsonFile(probed), before = ReadJsonFile(kData + "clip.packets.json");
    // Fatal, because the loop indexes both lists by the count of the new one.
    ASSERT_EQ(now["packets"].size(), before["packets"].size());
    for (size_t i = 0; i < now["packets"].size(); ++i) {
        SCOPED_TRACE(i);
        for (const char* field : {"stream_index", "dts", "size"})
            EXPECT_EQ(now["packets"][i][field].asInt(), before["packets"][i][field].asInt()) << field;
        // Equal hashes in the same order show that the packet data were neither changed nor
        // reordered by the write.
        EXPECT_EQ(now["packets"][i]["data_hash"].asString(), before["packets"][i]["data_hash"].asString());
    }
    // Opens the clip itself and not the link, so the items checked next can come only from what
    // was written into the file.
    ASSERT_EQ(VYNewMovieFromPath(&m, clip.c_str(), 0), kErrNone);
    EXPECT_EQ(MovieItems(m, "play"), std::vector<std::string>{"\1"});
    EXPECT_EQ(MovieItems(m, "plug"), std::vector<std::string>{"moviename=kept"});
    DisposeMovie(m);

    // The tool's probe lists the user data of the link's movie and of the file written from it.
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    // (The link's 'plug' item is moved first; the file holds them as the movie wrote them.)
    const std::pair<std::string, const char*> probes[] = {{link, "'plug' (1), 'play' (1)"},
                                                          {clip, "'play' (1), 'plug' (1)"}};
    // The two files hold the same items in a different order, so each has its own expected text.
    for (const auto& [file, items] : probes) {
        SCOPED_TRACE(file);
        const ToolRun probe = RunVistrel("probe " + ShellQuoted(file));
        ASSERT_EQ(probe.status, 0) << probe.out;
        // The text is matched from line break to line break, so extra items or a different order
        // would fail. A duration of 500 at 1000 units a second is the 0.500 s shown.
        EXPECT_NE(probe.out.find(std::string("\n  time scale 1000, duration 500 (0.500 s), 2 tracks\n"
                                             "  user data ") +
                                 items + "\ntrack 1: vide\n"),
                  std::string::npos)
            << probe.out;
        EXPECT_NE(probe.out.find("\ntrack 2: soun\n"), std::string::npos) << probe.out;
    }
}

}  // namespace
