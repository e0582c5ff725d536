// Drag and drop on the standard controller, on the headless drag model: movie files dropped in
// (later items first, one undo for all), forbidden files taken only through other flavours,
// hostile flavours refused, the striped frame on the window's port, the movie dragged out as a
// movie and as a promised file that ffprobe reads, and movies that may not be saved never dragged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/editing/editing.h"
#include "host/core/endian.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/windows.h"
#include "host/files/file_manager.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::OpenStandardController;

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

// A 'kfs ' flavour naming the file: type, creator, flags, then the stored file record (FSSpec).
std::vector<UInt8> FileFlavor(const std::string& path, OSType type) {
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    FSSpec spec{};
    EXPECT_EQ(kErrNone, FSMakeFSSpecFromRef(&ref, &spec)) << path;
    std::vector<UInt8> bytes(80, 0);
    StoreBE32(bytes.data(), type);
    StoreBE16(bytes.data() + 10, static_cast<UInt16>(spec.vRefNum));
    StoreBE32(bytes.data() + 12, static_cast<UInt32>(spec.parID));
    std::memcpy(bytes.data() + 16, spec.name, spec.name[0] + 1u);
    return bytes;
}

std::vector<UInt32> PortPixels(CGrafPtr port, const Rect& area) {
    PixMapHandle pm = GetPortPixMap(port);
    std::vector<UInt32> out;
    const Rect b = (*pm)->bounds;
    for (SInt16 v = area.top; v < area.bottom; ++v)
        for (SInt16 h = area.left; h < area.right; ++h) {
            const UInt8* p = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)) + (v - b.top) * GetPixRowBytes(pm) +
                             (h - b.left) * 4;
            UInt32 px = 0;
            std::memcpy(&px, p, 4);
            out.push_back(px);
        }
    return out;
}

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// A movie exporter to handles standing in for the format exporters: it writes "START DURATION" of
// the range it is given, and names 'tsta' auxiliary data ("aux").
VYStatus TestExporterDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kMovieExportToHandleSelect: {
            Handle h = Arg<Handle>(p, 0);
            const std::string text = std::to_string(Arg<TimeValue>(p, 3)) + " " + std::to_string(Arg<TimeValue>(p, 4));
            SetHandleSize(h, static_cast<Size>(text.size()));
            std::memcpy(*h, text.data(), text.size());
            return kErrNone;
        }
        case kMovieExportGetAuxiliaryDataSelect: {
            Handle h = Arg<Handle>(p, 0);
            SetHandleSize(h, 3);
            std::memcpy(*h, "aux", 3);
            if (auto* type = Arg<OSType*>(p, 1)) *type = FourCC("tsta");
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

struct TestExporter {
    Component component;
    TestExporter(OSType subType, OSType mediaType) {
        ComponentRegistration reg{};
        reg.description = {kMovieExportType, subType, mediaType, kMovieExportToHandles, 0};
        reg.entry = TestExporterDispatch;
        reg.name = "Test Exporter";
        reg.version = 0x00010000;
        component = RegisterComponentWithEntry(reg);
    }
    ~TestExporter() { UnregisterComponent(component); }
};

class ControllerDrag : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        VYSetGestalt(FourCC("drag"), 1);
        VYClearDragTarget();
        const Rect bounds{40, 40, 240, 280};
        window = NewCWindow(nullptr, &bounds, nullptr, false, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
        ASSERT_NE(nullptr, window);
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/controller/editing/raw60.mov").c_str(), 0));
        SetMovieGWorld(movie, GetWindowPort(window), nullptr);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, GetWindowPort(window), Point{0, 0}));
        MCEnableEditing(mc, true);
        r = RecordOf(mc);
        ASSERT_EQ(1, r->dragPresent);
        ASSERT_EQ(1, r->moviePortIsWindow);
        ASSERT_EQ(kErrNone, NewDrag(&drag));
    }
    void TearDown() override {
        DisposeDrag(drag);
        VYClearDragTarget();
        CloseComponent(mc);
        DisposeMovie(movie);
        DisposeWindow(window);
        VYUndefineGestalt(FourCC("drag"));
    }
    // A point of the movie in global coordinates.
    Point Global(SInt16 h, SInt16 v) { return Point{static_cast<SInt16>(v + 40), static_cast<SInt16>(h + 40)}; }
    VYStatus DropAt(SInt16 h, SInt16 v) {
        const Point path[] = {Global(h, v)};
        EXPECT_EQ(kErrNone, VYSetDragTarget(window, path, 1, nullptr));
        return TrackDrag(drag, nullptr, nullptr);
    }
    void GoTo(TimeValue t) {
        TimeRecord rec{Int64ToWide(t), GetMovieTimeScale(movie), nullptr};
        MCDoAction(mc, kMCActionGoToTime, &rec);
    }

    WindowRef window = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    DragRef drag = nullptr;
    ScopedTempDir dir;
    std::vector<std::vector<UInt32>> frames;  // the movie's pixels at each tracking message watched
};

// Two movie files dropped at 1 s: both go in at the current time, the second before the first,
// selected together; one undo takes both out.
TEST_F(ControllerDrag, TwoDroppedFilesLaterFirstUnderOneUndo) {
    const auto other = FileFlavor(TestDataPath("/video/raw10.mov"), FourCC("MooV"));
    const auto same = FileFlavor(TestDataPath("/controller/editing/raw60.mov"), FourCC("MooV"));
    ASSERT_EQ(kErrNone, AddDragItemFlavor(drag, 1, FourCC("kfs "), other.data(), 80, 0));
    ASSERT_EQ(kErrNone, AddDragItemFlavor(drag, 2, FourCC("kfs "), same.data(), 80, 0));
    Movie ten = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&ten, TestDataPath("/video/raw10.mov").c_str(), 0));
    const TimeValue tenLength = GetMovieDuration(ten) * GetMovieTimeScale(movie) / GetMovieTimeScale(ten);
    DisposeMovie(ten);
    const auto before = GetMovieDuration(movie);
    GoTo(1000);
    EXPECT_EQ(kErrNone, DropAt(10, 10));
    EXPECT_EQ(before + 6000 + tenLength, GetMovieDuration(movie));
    TimeValue s = 0, d = 0;
    GetMovieSelection(movie, &s, &d);
    EXPECT_EQ(1000, s);
    EXPECT_EQ(6000 + tenLength, d);
    EXPECT_EQ(14, r->editKind);
    // The first item (its own track) comes after the second: it starts 6 s after the drop point.
    ASSERT_EQ(2, GetMovieTrackCount(movie));
    EXPECT_EQ(1000 + 6000, GetTrackOffset(GetMovieIndTrack(movie, 2)));
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(before, GetMovieDuration(movie));
    EXPECT_EQ(0, GetTrackDuration(GetMovieIndTrack(movie, 2)));
}

// Flavours from elsewhere that are short, empty, oversized garbage or of no known type are refused
// with a status; nothing is inserted.
TEST_F(ControllerDrag, HostileFlavorsAreRefused) {
    struct Case {
        const char* name;
        OSType type;
        size_t size;
        UInt8 fill;
    } cases[] = {{"short file flavour", FourCC("kfs "), 79, 0},
                 {"empty file flavour", FourCC("kfs "), 0, 0},
                 {"short promise", FourCC("pkfs"), 13, 0},
                 {"oversized file flavour of garbage", FourCC("kfs "), 1 << 20, 0xA5},
                 {"a promise of garbage", FourCC("pkfs"), 4096, 0xFF},
                 {"a flavour nothing takes", FourCC("zzzz"), 16, 1}};
    for (const Case& c : cases) {
        DragRef d = nullptr;
        ASSERT_EQ(kErrNone, NewDrag(&d));
        std::vector<UInt8> bytes(c.size, c.fill);
        ASSERT_EQ(kErrNone, AddDragItemFlavor(d, 1, c.type, bytes.data(), static_cast<Size>(bytes.size()), 0));
        EXPECT_EQ(kErrDragNotAccepted, couldAcceptDrag(r, d)) << c.name;
        EXPECT_EQ(kErrDragNotAccepted, mcDragReceiver(window, r, d)) << c.name;
        EXPECT_EQ(6000, GetMovieDuration(movie)) << c.name;
        DisposeDrag(d);
    }
    // A drop outside the movie, or with editing off: refused too.
    const auto file = FileFlavor(TestDataPath("/controller/editing/raw60.mov"), FourCC("MooV"));
    ASSERT_EQ(kErrNone, AddDragItemFlavor(drag, 1, FourCC("kfs "), file.data(), 80, 0));
    EXPECT_EQ(kErrDragNotAccepted, DropAt(230, 190));
    MCEnableEditing(mc, false);
    EXPECT_EQ(kErrDragNotAccepted, DropAt(10, 10));
    EXPECT_EQ(6000, GetMovieDuration(movie));
}

// A file the movie's security policy forbids is taken only through the item's other flavours.
TEST_F(ControllerDrag, AForbiddenFileOnlyThroughOtherFlavors) {
    const std::string outside = dir.Join("outside.mov");
    ASSERT_TRUE(WriteBinaryFile(outside, ReadBinaryFile(TestDataPath("/video/raw10.mov"))));
    VYSecurityPolicy policy = nullptr;
    ASSERT_EQ(kErrNone, VYGetMovieSecurityPolicy(movie, &policy));
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(outside.c_str(), &ref));
    const bool forbidden = VYSecurityPolicyCanUseDataRef(policy, ref, FourCC("url ")) != kErrNone;
    DisposeHandle(ref);
    VYReleaseSecurityPolicy(policy);
    ASSERT_TRUE(forbidden) << "the policy of a movie opened from a file lets it use a file in another folder";
    const auto file = FileFlavor(outside, FourCC("WAVE"));
    ASSERT_EQ(kErrNone, AddDragItemFlavor(drag, 1, FourCC("kfs "), file.data(), 80, 0));
    EXPECT_EQ(kErrDragNotAccepted, couldAcceptDrag(r, drag));
    // With a movie flavour beside it, the item is taken (and the movie inserted).
    Handle flat = NewHandle(0);
    Movie ten = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&ten, TestDataPath("/video/raw10.mov").c_str(), 0));
    ASSERT_EQ(kErrNone, PutMovieIntoHandle(ten, flat));
    DisposeMovie(ten);
    ASSERT_EQ(kErrNone, AddDragItemFlavor(drag, 1, FourCC("moov"), *flat, GetHandleSize(flat), 0));
    DisposeHandle(flat);
    EXPECT_EQ(kErrNone, couldAcceptDrag(r, drag));
}

// The frame: drawn inside the movie's region by exclusive-or on the window's port while the drag is
// over the movie, its stripes moved every 2 ticks, and the port exactly as before once it leaves.
TEST_F(ControllerDrag, TheFrameOnTheWindowsPort) {
    const auto file = FileFlavor(TestDataPath("/controller/editing/raw60.mov"), FourCC("MooV"));
    ASSERT_EQ(kErrNone, AddDragItemFlavor(drag, 1, FourCC("kfs "), file.data(), 80, 0));
    CGrafPtr port = GetWindowPort(window);
    Rect box{};
    GetRegionBounds(r->movieRgn, &box);
    MCDraw(mc, port);
    const std::vector<UInt32> clean = PortPixels(port, box);
    // The watcher runs after the controller's handler: it keeps the pixels and moves the clock on by
    // the 2 ticks after which the stripes move.
    VYSetManualTickCount(true, 1000);
    struct Watcher {
        static VYStatus Track(DragTrackingMessage message, WindowRef, void* refCon, DragRef) {
            auto* self = static_cast<ControllerDrag*>(refCon);
            Rect b{};
            GetRegionBounds(self->r->movieRgn, &b);
            if (message == kDragTrackingInWindow || message == kDragTrackingLeaveWindow)
                self->frames.push_back(PortPixels(GetWindowPort(self->window), b));
            VYSetManualTickCount(true, TickCount() + 2);
            return kErrNone;
        }
    };
    ASSERT_EQ(kErrNone, InstallTrackingHandler(Watcher::Track, window, this));
    const Point path[] = {Global(20, 20), Global(21, 20), Global(22, 20), Global(300, 300)};
    ASSERT_EQ(kErrNone, VYSetDragTarget(window, path, 4, nullptr));
    // No receive handler takes it: the drop is refused but the tracking runs.
    RemoveReceiveHandler(mcDragReceiver, window);
    TrackDrag(drag, nullptr, nullptr);
    RemoveTrackingHandler(Watcher::Track, window);
    VYSetManualTickCount(false, 0);
    ASSERT_EQ(5u, frames.size());
    // Frame by frame, exactly the pixels of the 4-pixel frame whose pattern bit is set differ from
    // the clean port (the pattern in port coordinates, row v & 7, bit 7 - (h & 7)): the pattern as
    // it starts, then rotated by a byte (the last first) at each move.
    UInt8 pattern[8] = {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1};
    const SInt16 w = static_cast<SInt16>(box.right - box.left), h = static_cast<SInt16>(box.bottom - box.top);
    for (size_t f = 0; f < 3; ++f) {
        int wrong = 0, set = 0;
        for (SInt16 v = 0; v < h; ++v)
            for (SInt16 x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(v) * w + x;
                const bool inFrame = v < 4 || v >= h - 4 || x < 4 || x >= w - 4;
                const SInt16 pv = static_cast<SInt16>(box.top + v), ph = static_cast<SInt16>(box.left + x);
                const bool bit = (pattern[pv & 7] >> (7 - (ph & 7))) & 1;
                const bool want = inFrame && bit;
                set += want;
                if ((frames[f][i] != clean[i]) != want) ++wrong;
            }
        EXPECT_EQ(0, wrong) << "frame " << f;
        EXPECT_GT(set, 0);
        const UInt8 last = pattern[7];
        std::memmove(pattern + 1, pattern, 7);
        pattern[0] = last;
    }
    // Left the movie (the fourth point) and the window: the port as it was.
    EXPECT_EQ(clean, frames[3]);
    EXPECT_EQ(clean, frames[4]);
    EXPECT_EQ(0, r->dragHilited);
    InstallReceiveHandler(mcDragReceiver, window, r);
}

// Dragged out: never when the movie may not be saved; as a movie of the whole movie without
// editing; as a promised file named past the names already in the folder, which ffprobe reads.
TEST_F(ControllerDrag, DraggedOut) {
    EventRecord down{};
    down.what = kMouseDown;
    down.where = Point{20, 20};
    // Not moved: no drag.
    VYClearDragTarget();
    EXPECT_FALSE(doDrag(r, &down));
    // 'nsav': never dragged, moved or not.
    const std::string folder = dir.path();
    ASSERT_EQ(kErrNone, VYSetDragTarget(nullptr, nullptr, 0, folder.c_str()));
    VYSetMoviePrivateInfo(movie, FourCC("nsav"), 1);
    EXPECT_FALSE(doDrag(r, &down));
    VYSetMoviePrivateInfo(movie, FourCC("nsav"), 0);

    // Names 1 and 2 taken: the file is named with 3.
    ASSERT_TRUE(WriteFileBytes(dir.Join("Movie 1"), "x"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("Movie 2"), "x"));
    MCEnableEditing(mc, false);
    EXPECT_TRUE(doDrag(r, &down));
    EXPECT_EQ(0, r->dragRunning);
    struct stat st{};
    ASSERT_EQ(0, stat(dir.Join("Movie 3").c_str(), &st));
    if (ProgramOnPath("ffprobe")) {
        const ToolRun probe = RunCommand("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                                         ShellQuoted(dir.Join("Movie 3")));
        EXPECT_EQ("60\n", probe.out);  // the whole movie without editing
    }
    // With editing and no selection: the frame an edit would take.
    MCEnableEditing(mc, true);
    GoTo(2050);
    TimeValue s = 0, d = 0;
    getMovieSelection(r, &s, &d);
    EXPECT_EQ(2000, s);
    EXPECT_EQ(100, d);
    GetMovieSelection(movie, &s, &d);
    EXPECT_EQ(0, d);  // the movie's own selection left as it was
    EXPECT_TRUE(doDrag(r, &down));
    ASSERT_EQ(0, stat(dir.Join("Movie 4").c_str(), &st));
    if (ProgramOnPath("ffprobe")) {
        const ToolRun probe = RunCommand("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                                         ShellQuoted(dir.Join("Movie 4")));
        EXPECT_EQ("1\n", probe.out);
    }

    // A window's receiver asks for the movie: without editing, the whole movie.
    MCEnableEditing(mc, false);
    const Rect bounds{300, 40, 400, 140};
    WindowRef other = NewCWindow(nullptr, &bounds, nullptr, false, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    struct Taker {
        static VYStatus Receive(WindowRef, void* refCon, DragRef d) {
            Size size = 0;
            if (VYStatus err = GetFlavorDataSize(d, 1, FourCC("moov"), &size)) return err;
            Handle h = NewHandle(size);
            GetFlavorData(d, 1, FourCC("moov"), *h, &size, 0);
            Movie m = nullptr;
            NewMovieFromHandle(&m, h, 0, nullptr);
            DisposeHandle(h);
            *static_cast<TimeValue*>(refCon) = m ? GetMovieDuration(m) : -1;
            DisposeMovie(m);
            return kErrNone;
        }
    };
    TimeValue got = 0;
    ASSERT_EQ(kErrNone, InstallReceiveHandler(Taker::Receive, other, &got));
    const Point path[] = {Point{350, 90}};
    ASSERT_EQ(kErrNone, VYSetDragTarget(other, path, 1, nullptr));
    EXPECT_TRUE(doDrag(r, &down));
    EXPECT_EQ(6000, got);
    RemoveReceiveHandler(Taker::Receive, other);
    DisposeWindow(other);
}

// Dragged out, the movie offers a flavour for each exporter to handles whose media it has; a
// receiver asking for one gets the exporter's handle of the dragged range and its auxiliary data.
TEST_F(ControllerDrag, ExporterFlavors) {
    TestExporter any(FourCC("tstx"), 0), sound(FourCC("tsts"), FourCC("soun")), video(FourCC("tstv"), FourCC("vide"));
    const Rect bounds{300, 40, 400, 140};
    WindowRef other = NewCWindow(nullptr, &bounds, nullptr, false, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    struct Seen {
        std::vector<OSType> flavors;
        std::string data, aux;
    } seen;
    struct Taker {
        static VYStatus Receive(WindowRef, void* refCon, DragRef d) {
            auto* s = static_cast<Seen*>(refCon);
            UInt16 n = 0;
            CountDragItemFlavors(d, 1, &n);
            for (UInt16 k = 1; k <= n; ++k) {
                FlavorType t = 0;
                GetFlavorType(d, 1, k, &t);
                s->flavors.push_back(t);
            }
            char buffer[64] = {};
            Size size = sizeof buffer;
            if (VYStatus err = GetFlavorData(d, 1, FourCC("tstx"), buffer, &size, 0)) return err;
            s->data.assign(buffer, static_cast<size_t>(size));
            size = sizeof buffer;
            GetFlavorData(d, 1, FourCC("tsta"), buffer, &size, 0);
            s->aux.assign(buffer, static_cast<size_t>(size));
            return kErrNone;
        }
    };
    ASSERT_EQ(kErrNone, InstallReceiveHandler(Taker::Receive, other, &seen));
    const Point path[] = {Point{350, 90}};
    ASSERT_EQ(kErrNone, VYSetDragTarget(other, path, 1, nullptr));
    EventRecord down{};
    down.what = kMouseDown;
    down.where = Point{20, 20};
    MCEnableEditing(mc, false);
    EXPECT_TRUE(doDrag(r, &down));
    const std::vector<OSType> offered(seen.flavors.begin(), seen.flavors.begin() + std::min<size_t>(seen.flavors.size(), 5));
    EXPECT_EQ((std::vector<OSType>{FourCC("pkfs"), FourCC("vyim"), FourCC("moov"), FourCC("tstx"), FourCC("tstv")}),
              offered);
    EXPECT_EQ("0 6000", seen.data);  // the whole movie without editing
    EXPECT_EQ("aux", seen.aux);
    RemoveReceiveHandler(Taker::Receive, other);
    DisposeWindow(other);
}

// The drag image: with translucent images available, the movie's picture in a 16-bit world of the
// outline's size (a movie larger than 120 x 90 scaled down by the larger ratio, centred), masked by
// what the movie shows; without them the call's -1858 turns the attempt off for later drags.
TEST_F(ControllerDrag, TheTranslucentImage) {
    EventRecord down{};
    down.what = kMouseDown;
    down.where = Point{20, 20};
    ASSERT_EQ(kErrNone, VYSetDragTarget(nullptr, nullptr, 0, dir.path().c_str()));
    struct Case {
        SInt16 width, height;  // the movie's box (the outline's size)
        Rect mask;             // where the picture and its mask go in the outline's world
    } cases[] = {{32, 24, {0, 0, 24, 32}},         // small enough: as it is
                 {240, 90, {22, 60, 67, 180}},     // halved (240 / 120), centred
                 {160, 200, {67, 53, 133, 106}}};  // a third (200 / 90, rounded up, to fit 90)
    for (const Case& c : cases) {
        const Rect box{0, 0, c.height, c.width};
        SetMovieBox(movie, &box);
        MCMovieChanged(mc, movie);
        r->dragTranslucency = 1;
        VYSetDragTranslucencyAvailable(true);
        EXPECT_TRUE(doDrag(r, &down));
        const VYDragImageRecord image = VYLastDragImage();
        ASSERT_TRUE(image.set);
        EXPECT_EQ(c.width, image.imageBounds.right - image.imageBounds.left);
        EXPECT_EQ(c.height, image.imageBounds.bottom - image.imageBounds.top);
        EXPECT_EQ(0x12u, image.flags);
        EXPECT_EQ(c.mask.top, image.maskBounds.top) << c.width;
        EXPECT_EQ(c.mask.left, image.maskBounds.left) << c.width;
        EXPECT_EQ(c.mask.bottom, image.maskBounds.bottom) << c.width;
        EXPECT_EQ(c.mask.right, image.maskBounds.right) << c.width;
        EXPECT_EQ(1, r->dragTranslucency);
    }
    VYSetDragTranslucencyAvailable(false);
    EXPECT_TRUE(doDrag(r, &down));
    EXPECT_EQ(0, r->dragTranslucency);
}

// Action 52 takes the handlers off the movie's window and puts them back.
TEST_F(ControllerDrag, Action52InstallsAndRemovesTheHandlers) {
    EXPECT_EQ(window, reinterpret_cast<WindowRef>(r->dragTrackingHandler));
    MCDoAction(mc, kMCActionSetDragEnabled, reinterpret_cast<void*>(0));
    EXPECT_EQ(nullptr, r->dragTrackingHandler);
    const auto file = FileFlavor(TestDataPath("/controller/editing/raw60.mov"), FourCC("MooV"));
    ASSERT_EQ(kErrNone, AddDragItemFlavor(drag, 1, FourCC("kfs "), file.data(), 80, 0));
    EXPECT_EQ(kErrDragNotAccepted, DropAt(10, 10));  // nobody receives
    MCDoAction(mc, kMCActionSetDragEnabled, reinterpret_cast<void*>(1));
    EXPECT_EQ(window, reinterpret_cast<WindowRef>(r->dragTrackingHandler));
    EXPECT_EQ(kErrNone, DropAt(10, 10));
    EXPECT_EQ(12000, GetMovieDuration(movie));
}

}  // namespace
