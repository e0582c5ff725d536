// vistrel sprites FILE [--track ID] [--at T] [--events]: the sprites a sprite track shows at a time (ID,
// index, image, layer, visibility, matrix, graphics mode) and the track's images, asked of its media handler
// through the sprite media calls after an idle at that time; with --events, the actions each sprite's
// events answer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sprites/sprites.h"
#include "tools/commands.h"
#include "tools/movie_report.h"

namespace {

const ToolSyntax kSyntax{
    "sprites",
    {"FILE [--track ID] [--at T] [--events]"},
    "list the sprites and images of a sprite track at a time",
    {{"track", "ID", "the sprite track of that track ID (default: the first sprite track)"},
     {"at", "T", "the movie time, in the movie's time scale (default 0)"},
     {"events", nullptr, "also list the actions that each sprite's 'clik', 'entr' and 'exit' events and the "
                         "track's 'fram' event answer"}},
    "One line per sprite in index order: its ID, index, image index, layer, visible (0 or 1), matrix (nine "
    "numbers by rows, the first two columns 16.16 and the third 2.30, as decimals) and graphics mode with its "
    "op colour; then one line per image: index, ID, codec, width x height, depth, group and name. With "
    "--events, one line per action: the sprite ID (0 for the track), the event, the action's code, whether it "
    "names a target, and the sizes of its parameters; behaviour actions come first, as the handler answers "
    "them."};

// The actions an event answers, one line each.
void PrintActions(ComponentInstance h, SInt32 id, OSType type) {
    // The initialiser is positional, so the field order matters: 2 goes to version and the event's
    // four-character code to eventType, with the rest zero.
    struct Event {
        UInt32 version, eventType, where, flags;
        void* payload;
        UInt32 param1, param2, param3;
    } e{2, type, 0, 0, nullptr, 0, 0, 0};
    VYAtomContainer c = nullptr;
    VYAtom parent = 0;
    // An event without actions prints nothing, so a sprite may have no line at all in the listing.
    if (MediaGetActionsForVYEvent(h, &e, static_cast<RefConType>(id), &c, &parent) != kErrNone || !c) return;
    // A zero parent means the actions sit at the top level of the container.
    if (!parent) parent = kParentAtomIsContainer;
    const int16_t n = VYCountChildrenOfType(c, parent, FourCC("actn"));
    for (int16_t i = 1; i <= n; ++i) {
        const VYAtom a = VYFindChildByIndex(c, parent, FourCC("actn"), i, nullptr);
        // Starts as zeros, so an action whose code cannot be copied prints 0. The four bytes are
        // big-endian: 00 00 18 01 prints as 6145.
        UInt8 code[4] = {};
        VYCopyAtomDataToPtr(c, VYFindChildByID(c, a, FourCC("whic"), 1, nullptr), false, 4, code, nullptr);
        std::string parameters;
        const int16_t params = VYCountChildrenOfType(c, a, FourCC("parm"));
        for (int16_t k = 1; k <= params; ++k) {
            const VYAtom p = VYFindChildByIndex(c, a, FourCC("parm"), k, nullptr);
            int32_t size = 0;
            Ptr data = nullptr;
            // A parameter whose data cannot be fetched as a leaf is marked -1 and shown as
            // "atoms". Three parameters of 4 bytes, no leaf data and 2 bytes print as "4,atoms,2".
            if (VYGetAtomDataPtr(c, p, &size, &data) != kErrNone) size = -1;
            if (k > 1) parameters.push_back(',');
            parameters.append(size >= 0 ? std::to_string(size) : "atoms");
        }
        const bool target = VYFindChildByIndex(c, a, FourCC("targ"), 1, nullptr) != 0;
        std::printf("%d\t%s\t%u\t%s\t%s\n", id, FourCCString(type).c_str(), LoadBE32(code),
                    target ? "target" : "-", parameters.empty() ? "-" : parameters.c_str());
    }
    // The container received from the handler is released here, after the last atom has been read
    // from it.
    VYDisposeAtomContainer(c);
}

// Selectors for the sprite property calls below; the destination passed with each must match the
// type that property is stored in.
constexpr SInt32 kSpriteMatrix = 1, kSpriteLayer = 5, kSpriteVisible = 4, kSpriteMode = 6, kSpriteImage = 100;
constexpr SInt32 kImageGroup = 1001;

// Returns the exit code, so a caller can report and leave in one statement.
int fail(const char* path, const char* what, VYStatus err) {
    std::fprintf(stderr, "vistrel sprites: %s: %s: %d (%s)\n", path, what, err, StatusName(err));
    return 1;
}

// Walks the matrix row by row. The third column has 30 fraction bits and the others 16, so
// 0x00010000 in the first column and 0x40000000 in the third both print as 1. An identity matrix
// gives "1 0 0 0 1 0 0 0 1".
std::string Matrix(const MatrixRecord& m) {
    std::string out;
    char b[32];
    for (int i = 0; i < 9; ++i) {
        const double v = (i % 3 == 2) ? m.matrix[i / 3][i % 3] / 1073741824.0 : m.matrix[i / 3][i % 3] / 65536.0;
        std::snprintf(b, sizeof b, "%s%g", i ? " " : "", v);
        out += b;
    }
    return out;
}

int runSprites(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    // A given track ID must be at least 1, so 0 later means that the option was absent.
    long long wanted = 0, at = 0;
    if (!args.Integer("track", 1, INT32_MAX, 0, &wanted)) return ToolUsageError(kSyntax, args.Error());
    if (!args.Integer("at", 0, INT32_MAX, 0, &at)) return ToolUsageError(kSyntax, args.Error());
    const std::string path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) return fail(path.c_str(), "cannot start the host", err);
    Movie movie = ToolOpenMovie("sprites", path);
    if (!movie) return 1;
    // Releases both objects on every return after this point. The movie goes first because its
    // media handler has been told to draw into the world.
    struct Closer {
        Movie m;
        GWorldPtr world = nullptr;
        ~Closer() {
            DisposeMovie(m);
            DisposeGWorld(world);
        }
    } closer{movie};

    Track t = wanted ? GetMovieTrack(movie, static_cast<SInt32>(wanted)) : GetMovieIndTrackType(movie, 1, FourCC("sprt"));
    OSType mediaType = 0;
    // An ID given by the user can name a track of any kind, so the media type is checked before
    // sprite calls are made. With no track the type stays 0 and the test below fails.
    if (t) GetMediaHandlerDescription(GetTrackMedia(t), &mediaType, nullptr, nullptr);
    if (!t || mediaType != FourCC("sprt")) {
        if (wanted)
            std::fprintf(stderr, "vistrel sprites: %s: track %lld is not a sprite track\n", path.c_str(), wanted);
        else
            std::fprintf(stderr, "vistrel sprites: %s: the movie has no sprite track\n", path.c_str());
        return 1;
    }
    ComponentInstance h = GetMediaHandler(GetTrackMedia(t));
    if (!h) return fail(path.c_str(), "no handler for the sprite media", kErrCantFindHandler);
    // The handler builds its sprites into a world of the track's size at its first idle.
    Fixed w = 0, hgt = 0;
    GetTrackDimensions(t, &w, &hgt);
    // Rect takes top, left, bottom, right, hence height before width. Sizes are rounded from 16.16
    // and raised to at least 1, so a 0 x 0 track still gets a 1 x 1 world.
    const Rect bounds{0, 0, static_cast<int16_t>(FixRound(hgt) > 0 ? FixRound(hgt) : 1),
                      static_cast<int16_t>(FixRound(w) > 0 ? FixRound(w) : 1)};
    if (VYStatus err = VYNewGWorld(&closer.world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0))
        return fail(path.c_str(), "no offscreen to draw into", err);
    // The world must be set before the idle, which builds the sprites in it.
    MediaSetGWorld(h, closer.world, nullptr);
    // The idle takes media time, so the requested time goes through the track's edits and into the
    // media's time scale.
    const TimeValue media = TrackTimeToMediaTime(static_cast<TimeValue>(at), t);
    SInt32 out = 0;
    // The queries below describe the state this idle leaves, so it has to precede them.
    if (VYStatus err = MediaIdle(h, media, 0, &out, nullptr)) return fail(path.c_str(), "the sprites at that time", err);

    SInt16 count = 0;
    SpriteMediaCountSprites(h, &count);
    std::printf("track %d at %lld: %d sprites\n", GetTrackID(t), at, count);
    std::printf("id\tindex\timage\tlayer\tvisible\tmatrix\tmode\n");
    for (SInt16 i = 1; i <= count; ++i) {
        SInt32 id = 0;
        if (VYStatus err = SpriteMediaSpriteIndexToID(h, i, &id)) return fail(path.c_str(), "sprite ID", err);
        // The property calls' statuses are not checked; these zeros are what prints for a property
        // the handler does not store.
        MatrixRecord m{};
        SInt16 image = 0;
        int32_t layer = 0, visible = 0;
        ModifierTrackGraphicsModeRecord mode{};
        SpriteMediaGetSpriteProperty(h, id, kSpriteMatrix, &m);
        SpriteMediaGetSpriteProperty(h, id, kSpriteImage, &image);
        SpriteMediaGetSpriteProperty(h, id, kSpriteLayer, &layer);
        SpriteMediaGetSpriteProperty(h, id, kSpriteVisible, &visible);
        SpriteMediaGetSpriteProperty(h, id, kSpriteMode, &mode);
        // The mode is decimal and the op colour three four-digit hexadecimal components, so full
        // red reads "ffff 0000 0000".
        std::printf("%d\t%d\t%d\t%d\t%d\t%s\t%d %04x %04x %04x\n", id, i, image, layer, visible, Matrix(m).c_str(),
                    mode.graphicsMode, mode.opColor.red, mode.opColor.green, mode.opColor.blue);
    }
    SInt16 images = 0;
    SpriteMediaCountImages(h, &images);
    std::printf("%d images\n", images);
    std::printf("index\tid\tcodec\tsize\tdepth\tgroup\tname\n");
    for (SInt16 i = 1; i <= images; ++i) {
        SInt32 id = 0, group = 0;
        SpriteMediaImageIndexToID(h, i, &id);
        SpriteMediaGetIndImageProperty(h, i, kImageGroup, &group);
        // An empty handle for the handler to fill with the description. The fields are copied into
        // f before the handle is disposed, so f stays usable afterwards.
        Handle d = NewHandle(0);
        ImageDescriptionFields f{};
        const bool described =
            d && SpriteMediaGetIndImageDescription(h, i, reinterpret_cast<ImageDescriptionHandle>(d)) == kErrNone &&
            GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(d), &f) == kErrNone;
        DisposeHandle(d);
        Str255 name{};
        SpriteMediaGetImageName(h, i, name);
        // The name is a Pascal string: its first byte is the length, so 3 'c' 'a' 't' becomes
        // "cat" and a length of 0 an empty label.
        const std::string label(reinterpret_cast<const char*>(name + 1), name[0]);
        if (described) {
            std::printf("%d\t%d\t%s\t%dx%d\t%d\t%d\t%s\n", i, id, FourCCString(f.cType).c_str(), f.width, f.height,
                        f.depth, group, label.c_str());
        } else {
            // Dashes stand in for size and depth, so the row keeps the same seven columns as a
            // described image.
            std::printf("%d\t%d\tnone\t-\t-\t%d\t%s\n", i, id, group, label.c_str());
        }
    }
    if (args.Has("events")) {
        std::printf("sprite\tevent\taction\ttarget\tparameters\n");
        for (SInt16 i = 1; i <= count; ++i) {
            SInt32 id = 0;
            // Unlike the listing above, a sprite without an ID is skipped here and the remaining
            // ones are still asked.
            if (SpriteMediaSpriteIndexToID(h, i, &id) != kErrNone) continue;
            PrintActions(h, id, FourCC("clik"));
            // The press the click made is released before the next question.
            struct {
                UInt32 version, eventType, where, flags;
                void* payload;
                UInt32 param1, param2, param3;
            } release{2, FourCC("cend"), 0, 0, nullptr, 0, 0, 0};
            // The answer to the release is dropped without being printed; the call is made for its
            // effect on the handler's state.
            VYAtomContainer c = nullptr;
            VYAtom a = 0;
            if (MediaGetActionsForVYEvent(h, &release, static_cast<RefConType>(id), &c, &a) == kErrNone)
                VYDisposeAtomContainer(c);
            PrintActions(h, id, FourCC("entr"));
            PrintActions(h, id, FourCC("exit"));
        }
        // Asked once after the sprites, with ID 0 standing for the track, even when there are no
        // sprites.
        PrintActions(h, 0, FourCC("fram"));
    }
    // Output is buffered, so a failed write, such as on a full disk, may first show at this flush;
    // it turns the exit code into 1.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vistrel sprites: cannot write the listing: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runSprites});
}  // namespace
