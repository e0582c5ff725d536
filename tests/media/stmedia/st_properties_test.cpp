// Component properties of the sample-table base, asked the way a host asks them: of the media's
// handler, here a small derived handler stacked on the base that answers the sound, image and
// characteristic calls from a model and passes everything else (the property calls included)
// down to the base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/xml_list.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/json_lite.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stacked_media_handler.h"

namespace {

// Reads slot i of a component call as a T. Slot 0 is the first argument after the instance, so the
// volume of MediaSetVolume is Arg<SInt16>(p, 0) and an output pointer comes back as a pointer
// type. The selector decides which i and T are right, so use it only after p->what has been
// matched.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// ---- The media's handler ----

struct FakeHandler {
    // FakeHook adds to what the handlers below can do and takes nothing away: a selector missing
    // from this set is passed on, and their answer stands.
    std::set<SInt16> can;              // selectors it answers CanDo for
    std::set<OSType> characteristics;  // MediaHasCharacteristic
    // When false, the hook refuses the effective volume call with kErrBadComponentSelector, which
    // makes the base take the track volume as its starting point.
    bool answersEffectiveVolume = true;
    SInt16 volume = 0x100;  // effective volume; MediaSetVolume replaces it
    // Every volume set, in order. An empty list proves that no call was made, which the current
    // volume alone can't show when the same value is set twice.
    std::vector<SInt16> volumesSet;
    SInt16 balance = 0, bass = 0, treble = 0;
    std::vector<SInt16> balancesSet;
    std::vector<std::pair<SInt16, SInt16>> bassTrebleSet;
    // On by default, because the meter rows of kRows give the flags as they are while metering is
    // on (0x88). With metering off they read 0x84.
    Boolean metering = 1;
    // Makes the level meter call fail, while the left and right levels keep their values.
    bool meterFails = false;
    UInt8 left = 0, right = 0;
    SInt32 mode = 0;
    RGBColor color{};
    // Handed out as a Pascal string, so it must stay within 255 bytes. An empty name gives a
    // length byte of 0, which the base treats as no name.
    std::string name = "Fake Media";
    std::vector<SInt32> nameLanguages;  // the language of each MediaGetName
    SInt32 sampleCount = -1;            // -1: the base answers
    SInt64 bytesPerUnit = 0;            // MediaGetDataSize64: bytes per media time unit
    // While this is false the request for 'orat' is refused like any other public info, and
    // originalRate is not looked at.
    bool hasOriginalRate = false;
    Fixed originalRate = 0;
    Fixed statistics = 0;
    int statisticsResets = 0;
    UInt32 stalls = 0;
    std::vector<UInt8> description;  // sample description 1 (stored form); empty: the base's
    // Each selector that reached the hook, in order, including those it then passed on.
    std::vector<SInt16> calls;
    // Counts how often a selector reached the hook. Opening a handler makes calls too, so a test
    // takes the count before its step and compares the difference.
    int count(SInt16 s) const {
        int n = 0;
        for (SInt16 c : calls)
            n += c == s;
        return n;
    }
};
// The hook is a template argument and gets no context pointer of its own, so it finds the running
// test's model here. SetUp sets it before a fake handler can be opened, and TearDown clears it
// after the movie is gone and the components are unregistered.
FakeHandler* gFake = nullptr;

// Returning a status answers the call with it. Returning nullopt, by breaking out of the switch,
// lets the stacked handler send the call down to the base. The selector is logged first, so
// passed-on calls are counted as well.
std::optional<VYStatus> FakeHook(StackedMediaGlobals*, ComponentParameters* p) {
    FakeHandler& f = *gFake;
    f.calls.push_back(p->what);
    switch (p->what) {
        case kComponentCanDoSelect:
            if (f.can.count(Arg<SInt16>(p, 0))) return 1;
            break;
        // The sign carries the mute state: -0x100 is a muted track whose level is still 0x100. The
        // value is therefore stored as given, with no clamp or absolute value.
        case kMediaSetVolumeSelect:
            f.volume = Arg<SInt16>(p, 0);
            f.volumesSet.push_back(f.volume);
            return kErrNone;
        case kMediaGetEffectiveVolumeSelect:
            if (!f.answersEffectiveVolume) return kErrBadComponentSelector;
            *Arg<SInt16*>(p, 0) = f.volume;
            return kErrNone;
        case kMediaSetSoundBalanceSelect:
            f.balance = Arg<SInt16>(p, 0);
            f.balancesSet.push_back(f.balance);
            return kErrNone;
        case kMediaGetSoundBalanceSelect:
            *Arg<SInt16*>(p, 0) = f.balance;
            return kErrNone;
        case kMediaSetSoundBassAndTrebleSelect:
            f.bass = Arg<SInt16>(p, 0);
            f.treble = Arg<SInt16>(p, 1);
            f.bassTrebleSet.emplace_back(f.bass, f.treble);
            return kErrNone;
        case kMediaGetSoundBassAndTrebleSelect:
            *Arg<SInt16*>(p, 0) = f.bass;
            *Arg<SInt16*>(p, 1) = f.treble;
            return kErrNone;
        case kMediaGetSoundLevelMeteringEnabledSelect:
            *Arg<Boolean*>(p, 0) = f.metering;
            return kErrNone;
        case kMediaSetSoundLevelMeteringEnabledSelect:
            f.metering = Arg<Boolean>(p, 0);
            return kErrNone;
        // Reports two channels whatever the media is. The levels are bytes, and the base turns
        // them into decibels: 128 becomes about -6.02 and 0 becomes negative infinity.
        case kMediaGetSoundLevelMeterInfoSelect:
            if (f.meterFails) return kErrParam;
            *Arg<LevelMeterInfo*>(p, 0) = LevelMeterInfo{2, f.left, f.right};
            return kErrNone;
        case kMediaSetGraphicsModeSelect:
            f.mode = Arg<SInt32>(p, 0);
            // The colour pointer may be null, in which case the mode changes and the earlier
            // colour stays.
            if (auto* c = Arg<const RGBColor*>(p, 1)) f.color = *c;
            return kErrNone;
        case kMediaGetGraphicsModeSelect:
            *Arg<SInt32*>(p, 0) = f.mode;
            *Arg<RGBColor*>(p, 1) = f.color;
            return kErrNone;
        case kMediaHasCharacteristicSelect:
            *Arg<Boolean*>(p, 1) = f.characteristics.count(Arg<OSType>(p, 0)) ? 1 : 0;
            return kErrNone;
        // The name goes out as a Pascal string: "Fake Media" is a length byte of 10 and then ten
        // characters, with no terminator. The language asked for is logged but does not change the
        // answer.
        case kMediaGetNameSelect: {
            f.nameLanguages.push_back(Arg<SInt32>(p, 1));
            StringPtr name = Arg<StringPtr>(p, 0);
            name[0] = static_cast<UInt8>(f.name.size());
            std::memcpy(name + 1, f.name.data(), f.name.size());
            return kErrNone;
        }
        // Of the public info types just 'orat' is known, and its answer is four bytes with the
        // size set to 4. Other types are refused here and do not go down to the base.
        case kMediaGetPublicInfoSelect:
            if (Arg<OSType>(p, 0) == FourCC("orat") && f.hasOriginalRate) {
                std::memcpy(Arg<void*>(p, 1), &f.originalRate, 4);
                *Arg<Size*>(p, 2) = 4;
                return kErrNone;
            }
            return kErrUnsupportedPublicInfo;
        case kVideoMediaResetStatisticsSelect:
            ++f.statisticsResets;
            return kErrNone;
        // The statistics value is the function result itself, so the Fixed travels through the
        // status return and is not an error code.
        case kVideoMediaGetStatisticsSelect:
            return f.statistics;
        case kVideoMediaGetStallCountSelect:
            *Arg<UInt32*>(p, 0) = f.stalls;
            return kErrNone;
        // A count of 0 or more is answered here. With -1 the call goes on to the base, which
        // counts the samples of its own table.
        case kMediaGetSampleCountSelect:
            if (f.sampleCount >= 0) {
                *Arg<SInt32*>(p, 0) = f.sampleCount;
                return kErrNone;
            }
            break;
        // The size is proportional to the duration asked for, and the start time in slot 0 is
        // ignored. With 100 bytes per unit, 600 units give 60000. The 64-bit factor keeps the
        // product from overflowing 32 bits.
        case kMediaGetDataSize64Select:
            *Arg<SInt64*>(p, 2) = f.bytesPerUnit * Arg<TimeValue>(p, 1);
            return kErrNone;
        // Gives the same description for any index. The handle is resized before it is
        // dereferenced, because resizing can move the block. An empty description sends the call
        // to the base, where a fresh media has none.
        case kMediaGetSampleDescriptionSelect:
            if (!f.description.empty()) {
                Handle h = Arg<Handle>(p, 1);
                SetHandleSize(h, static_cast<Size>(f.description.size()));
                std::memcpy(*h, f.description.data(), f.description.size());
                return kErrNone;
            }
            break;
        // Answered here so that it goes no further. The log at the top of the hook has already
        // counted it, which is what the property atom test looks at.
        case kMediaTrackPropertyAtomChangedSelect:
            return kErrNone;
        default:
            break;
    }
    return std::nullopt;
}

// ---- Listener ----

struct Heard {
    // The instance the listener is told about. For a stacked handler this is the handler the host
    // holds, not the base underneath it.
    ComponentInstance from;
    OSType cls, id;
};
// The refcon is the vector given when the listener was added. It must outlive the registration,
// and the same function and refcon have to be passed again to remove the listener.
void Listener(ComponentInstance from, ComponentPropertyClass cls, ComponentPropertyID id, void* refcon) {
    static_cast<std::vector<Heard>*>(refcon)->push_back({from, cls, id});
}

// Every capability the base asks about.
const std::set<SInt16> kAllCapabilities = {
    kMediaGSetVolumeSelect,
    kMediaGetEffectiveVolumeSelect,
    kMediaSetSoundBalanceSelect,
    kMediaGetSoundBalanceSelect,
    kMediaSetSoundBassAndTrebleSelect,
    kMediaGetSoundBassAndTrebleSelect,
    kMediaGetSoundLevelMeteringEnabledSelect,
    kMediaSetSoundLevelMeteringEnabledSelect,
    kMediaGetSoundLevelMeterInfoSelect,
    kVideoMediaGetStatisticsSelect,
    kVideoMediaGetStallCountSelect,
};

constexpr OSType kVide = FourCC("vide");
constexpr OSType kSoun = FourCC("soun");
// A type that is neither video nor sound, used to show that the video-only properties depend on
// the media type and not on what the handler can do.
constexpr OSType kOther = FourCC("tOth");

// Gives every test one movie whose tracks are served by fake handlers stacked on the base, and
// checks at the end that nothing leaked. Tests that open instances or get objects directly must
// close and release them, since TearDown compares the live counts with those taken in SetUp.
class STPropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // The bundle's own handlers are hidden before the fakes are registered, so that a track of
        // type 'soun' or 'vide' can find no handler but the fake one.
        hiddenSound.emplace(kSoun);
        hiddenVideo.emplace(kVide);
        gFake = &fake;
        for (OSType type : {kVide, kSoun, kOther})
            components.push_back(
                RegisterComponentWithEntry({{kMediaHandlerComponentType, type, FourCC("test"), 0, 0},
                                            StackedMediaEntry<FakeHook>,
                                            "Fake",
                                            nullptr,
                                            1}));
        // The counts are taken after the registrations, so whatever those allocate belongs to the
        // starting point. A test that opens nothing leaves the numbers exactly as they are here.
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
        instances = LiveComponentInstanceCount();
    }
    void TearDown() override {
        // Disposing of the movie also closes the media handlers of its tracks, so it has to come
        // before the counts are compared. A test that never made a track has no movie.
        if (movie) DisposeMovie(movie);
        EXPECT_EQ(instances, LiveComponentInstanceCount());
        EXPECT_EQ(handles, LiveHandleCount());
        EXPECT_EQ(ptrs, LivePtrCount());
        for (Component c : components)
            UnregisterComponent(c);
        // The bundle's handlers come back once the fakes are unregistered, so the two sets are
        // never registered side by side.
        hiddenSound.reset();
        hiddenVideo.reset();
        gFake = nullptr;
    }

    // A 320 x 240 track of 600 units whose media (600 units at scale 600) plays from 0.
    Media NewMedia(OSType type, Track* trackOut = nullptr) {
        // The first track makes the movie and later ones join it, so a second call to Handler in
        // one test gives track number 2 of the same movie.
        if (!movie) movie = NewMovie(0);
        Track track = NewMovieTrack(movie, 320 << 16, 240 << 16, 0x100);
        if (trackOut) *trackOut = track;
        Media media = NewTrackMedia(track, type, 600, nullptr, 0);
        // The duration is set by hand because the media has no samples. Without it there would be
        // no 600 units for the edit below to play.
        VYSetMediaDuration64(media, 600);
        EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, 600, 0x10000));
        return media;
    }
    // Makes a new track on each call and returns the handler of its media. The movie owns the
    // instance, so the caller must not close it.
    ComponentInstance Handler(OSType type, Track* track = nullptr) {
        return GetMediaHandler(NewMedia(type, track));
    }
    // Goes through the stacked handler to the base under it and returns the base's globals. Use it
    // for handlers opened by this fixture: a base opened on its own has no handler stacked on it.
    static STMediaGlobals* Base(ComponentInstance mh) {
        return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(StackedMediaBase(mh)));
    }

    // Takes the class and the id as literals of exactly four characters, which the array type
    // checks at compile time; short codes are padded, as in "loc ". The size passed is sizeof(T),
    // so T has to be the property's own type. A returned object whose flags include 0x20 belongs
    // to the caller.
    template <class T>
    static VYStatus Get(ComponentInstance mh, const char (&cls)[5], const char (&id)[5], T* value) {
        return VYGetComponentProperty(mh, FourCCOf(cls), FourCCOf(id), sizeof(T), value, nullptr);
    }
    // Passes the address of its own copy of the value. For an object property the value is the
    // reference itself, and the caller still has to release the reference it holds.
    template <class T>
    static VYStatus Set(ComponentInstance mh, const char (&cls)[5], const char (&id)[5], T value) {
        return VYSetComponentProperty(mh, FourCCOf(cls), FourCCOf(id), sizeof(T), &value);
    }
    // Packs four characters with the first in the top byte: "trak" becomes 0x7472616B. The cast to
    // UInt8 comes before the widening, so a character above 0x7F can't spread its sign bit over
    // the other bytes.
    static OSType FourCCOf(const char (&s)[5]) {
        return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
               UInt8(s[3]);
    }

    // Each test has a model of its own, with the defaults given in the type, so settings can't
    // carry over from one test to the next.
    FakeHandler fake;
    // The test's 'soun' and 'vide' handlers stand in for the bundle's.
    std::optional<HiddenBundleMediaHandler> hiddenSound;
    // Held as an optional so that SetUp and TearDown decide when hiding begins and ends, instead
    // of the fixture's construction and destruction.
    std::optional<HiddenBundleMediaHandler> hiddenVideo;
    std::vector<Component> components;
    Movie movie = nullptr;
    size_t handles = 0, ptrs = 0, instances = 0;
};

// The same packing as FourCCOf for codes that come from tables at run time. The length is not
// checked: the string must have at least four characters.
OSType Code(const char* s) {
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           UInt8(s[3]);
}

// Object properties carry a pointer, so their size follows the build: 8 bytes on a 64-bit host.
constexpr UInt32 kObj = sizeof(void*);

// Where a property is answered: every media, video only or sound only.
enum Where { kAny, kVideoOnly, kSoundOnly };

// What get-info should say about one property. The tests that walk the table use it for the info
// call, the size and access checks, and the order of the property list.
struct Row {
    const char* cls;
    const char* id;
    const char* type;
    UInt32 size;
    // The tests rely on these bits: 0x2 may be set, 0x8 may be read, 0x20 the caller releases the
    // value, 0x40 the value is a BK object, 0x100 listeners are told. So 0x6A is a readable and
    // writable BK object that the caller has to release.
    UInt32 flags;
    Where where = kAny;
    // False for properties that are answered but do not appear in the 'pnfo' 'list' data.
    bool listed = true;
};

// One row per property, with its info as a handler that can do everything (metering on) and
// has characteristic 'vfrr' sees it.
const Row kRows[] = {
    {"trak", "pena", "bool", 1, 0xA},
    {"trak", "plod", "bool", 1, 0xA},
    {"trak", "chnt", "bool", 1, 0xA},
    {"time", "pdur", "long", 4, 0xA},
    {"time", "pltm", "long", 4, 0xA},
    {"time", "frte", "fixd", 4, 0x8},
    {"time", "rrte", "fixd", 4, 0x8},
    {"time", "drat", "ui32", 4, 0x8},
    {"time", "dura", "long", 4, 0x8},
    {"time", "strt", "long", 4, 0xA},
    {"time", "endt", "long", 4, 0x8},
    {"time", "tscl", "tscl", 4, 0x8},
    {"perf", "stal", "ui32", 4, 0x8, kVideoOnly},
    {"imag", "sfld", "bool", 1, 0xA, kVideoOnly},
    {"imag", "hqty", "bool", 1, 0xA},
    {"imag", "lace", "bool", 1, 0xA},
    {"imag", "oclr", "cRGB", 6, 0xA},
    {"imag", "tmod", "long", 4, 0xA},
    {"imag", "deep", "ui32", 4, 0x8, kVideoOnly},
    {"area", "drct", "pwrt", 8, 0x8},
    {"area", "rect", "pwrt", 8, 0xA},
    {"area", "topl", "PWpt", 4, 0xA},
    {"area", "loc ", "PWpt", 4, 0xA},
    {"area", "btrt", "PWpt", 4, 0xA},
    {"area", "dims", "PWpt", 4, 0xA},
    {"area", "widt", "shor", 2, 0xA},
    {"area", "hght", "shor", 2, 0xA},
    {"area", "top ", "shor", 2, 0xA},
    {"area", "left", "shor", 2, 0xA},
    {"area", "rght", "shor", 2, 0xA},
    {"area", "botm", "shor", 2, 0xA},
    {"area", "srct", "pwrt", 8, 0xA},
    {"area", "stpl", "PWpt", 4, 0xA},
    {"area", "sbtr", "PWpt", 4, 0xA},
    {"area", "swdt", "shor", 2, 0xA},
    {"area", "shgt", "shor", 2, 0xA},
    {"area", "stop", "shor", 2, 0xA},
    {"area", "slft", "shor", 2, 0xA},
    {"area", "srht", "shor", 2, 0xA},
    {"area", "sbtm", "shor", 2, 0xA},
    {"area", "mtrx", "matr", 36, 0xA},
    {"audi", "gain", "sing", 4, 0x10A},
    {"audi", "mute", "bool", 1, 0x10A},
    {"audi", "volu", "shor", 2, 0xA},
    {"audi", "bala", "sing", 4, 0x10A},
    {"audi", "bass", "sing", 4, 0x10A},
    {"audi", "trbl", "sing", 4, 0x10A},
    {"audi", "b/pk", "long", 4, 0x8, kSoundOnly},
    {"audi", "f/pk", "long", 4, 0x8, kSoundOnly},
    {"audi", "ssiz", "long", 4, 0x8, kSoundOnly},
    {"audi", "ccnt", "long", 4, 0x8, kSoundOnly},
    {"audi", "srat", "doub", 8, 0x8, kSoundOnly},
    {"audi", "rstr", "bkst", kObj, 0x8, kSoundOnly},
    {"audi", "sstr", "bkst", kObj, 0x8, kSoundOnly},
    {"audi", "lstr", "bkst", kObj, 0x8, kSoundOnly},
    {"audi", "asum", "bkst", kObj, 0x8, kSoundOnly},
    {"audi", "mtre", "bool", 1, 0xA},
    {"audi", "mtra", "vmtr", 8, 0x88},
    {"audi", "mtrp", "vmtr", 8, 0x88},
    {"has?", "ears", "bool", 1, 0x8},
    {"has?", "eyes", "bool", 1, 0x8},
    {"has?", "?toy", "bool", 1, 0x8},
    {"has?", "txt?", "bool", 1, 0x8},
    {"has?", "svd?", "bool", 1, 0x8},
    {"has?", "nli?", "bool", 1, 0x8},
    {"has?", "stp?", "bool", 1, 0x8},
    {"has?", "skn?", "bool", 1, 0x8},
    {"has?", "key?", "bool", 1, 0x8},
    {"has?", "vfr?", "bool", 1, 0x8},
    {"has?", "mgp?", "bool", 1, 0x8},
    {"has?", "dur?", "bool", 1, 0x8},
    {"has?", "str?", "bool", 1, 0x8},
    {"nrml", "enab", "bool", 1, 0xA},
    {"nrml", "layr", "shor", 2, 0xA},
    {"nrml", "size", "long", 4, 0x8},
    {"nrml", "sz64", "ui64", 8, 0x8},
    {"nrml", "lang", "long", 4, 0xA},
    {"nrml", "frmt", "bkst", kObj, 0x8},
    {"meta", "dnam", "bkst", kObj, 0x6A},
    {"meta", "nams", "bkst", kObj, 0x6A},
    {"meta", "albm", "bkst", kObj, 0x6A},
    {"meta", "arts", "bkst", kObj, 0x6A},
    {"meta", "auth", "bkst", kObj, 0x6A},
    {"meta", "chap", "bkst", kObj, 0x6A},
    {"meta", "cmmt", "bkst", kObj, 0x6A},
    {"meta", "cprt", "bkst", kObj, 0x6A},
    {"meta", "desc", "bkst", kObj, 0x6A},
    {"meta", "name", "bkst", kObj, 0x6A},
    {"meta", "href", "bkst", kObj, 0x6A},
    {"meta", "info", "bkst", kObj, 0x6A},
    {"meta", "nam1", "bkst", kObj, 0x6A},
    {"meta", "next", "bkst", kObj, 0x6A},
    {"meta", "orif", "bkst", kObj, 0x6A},
    {"meta", "oris", "bkst", kObj, 0x6A},
    {"meta", "soft", "bkst", kObj, 0x6A},
    {"meta", "hinf", "hndl", kObj, 0x2A},
    {"objt", "ID  ", "long", 4, 0x8},
    {"objt", "numb", "shor", 2, 0x8},
    {"objt", "kind", "bkst", kObj, 0x8},
    {"objt", "type", "code", 4, 0x8},
    {"objt", "tokn", "mobj", 4, 0x8},
    {"objt", "momy", "mobj", 4, 0x8},
    {"objt", "clas", "code", 4, 0x8},
    {"objt", "scls", "code", 4, 0x8},
    {"objt", "self", "opaq", kObj, 0x8},
    {"intf", "iall", "bkdr", kObj, 0x68},
    {"intf", "iprp", "bkdr", kObj, 0x68},
    {"pnfo", "list", "bkdt", kObj, 0x68},
    {"mhlr", "depf", "bool", 1, 0x8},
    {"mhlr", "samf", "ui32", 4, 0x8},
    {"cach", "pers", "bool", 1, 0xA},
    {"netw", "srto", "ui32", 4, 0xA},
    {"ctxt", "cops", "bkty", kObj, 0x6A},
    {"thrd", "mode", "ui32", 4, 0xA},
    // Accepted, not in the list.
    {"soun", "sbal", "shor", 2, 0xA, kAny, false},
    {"soun", "sbas", "shor", 2, 0xA, kAny, false},
    {"soun", "strb", "shor", 2, 0xA, kAny, false},
    {"soun", "svol", "shor", 2, 0xA, kAny, false},
    {"soun", "mute", "bool", 1, 0xA, kAny, false},
    {"soun", "ccnt", "long", 4, 0x8, kSoundOnly, false},
    {"soun", "b/pk", "long", 4, 0x8, kSoundOnly, false},
    {"soun", "f/pk", "long", 4, 0x8, kSoundOnly, false},
    {"soun", "ssiz", "long", 4, 0x8, kSoundOnly, false},
    {"soun", "srat", "doub", 8, 0x8, kSoundOnly, false},
    {"nrml", "numb", "shor", 2, 0x8, kAny, false},
    {"nrml", "ID  ", "long", 4, 0x8, kAny, false},
    {"nrml", "ears", "bool", 1, 0x8, kAny, false},
    {"nrml", "eyes", "bool", 1, 0x8, kAny, false},
    {"nrml", "?toy", "bool", 1, 0x8, kAny, false},
    {"pnfo", "earc", "opaq", kObj, 0x68, kAny, false},
};

// Gets that fail on a fresh track, and why.
VYStatus FreshGetStatus(const Row& r) {
    const std::string id = r.id;
    if (id == "srto") return kErrNotAvailableYet;  // never set
    if (r.where == kSoundOnly || id == "deep")
        return kErrBadSampleDescriptionIndex;  // the media has no description
    // The two display names are made from templates when there is no user data, and 'hinf' gives
    // an empty handle, so these three succeed where the other strings of the class are not found.
    if (std::string(r.cls) == "meta" && id != "dnam" && id != "nams" && id != "hinf")
        return kErrUserDataItemNotFound;  // the track has no user data yet
    return kErrNone;
}

// Releases what a get handed over.
void ReleaseValue(const Row& r, void* value) {
    // The type code decides how the value is given back. Call this just for values of pointer size
    // whose flags include 0x20: the first bytes are read as a pointer without any check of the
    // row's size.
    const std::string type = r.type;
    void* object = nullptr;
    // Copied out byte by byte, since the buffer is plain bytes and may not be aligned for a
    // pointer.
    std::memcpy(&object, value, sizeof object);
    if (!object) return;
    if (type == "bkst" || type == "bkdr" || type == "bkdt") BKRelease(static_cast<BKTypeRef>(object));
    if (type == "hndl") DisposeHandle(static_cast<Handle>(object));
    // The type 'opaq' alone is not enough to go by: 'self' has it too, but that value is the
    // track, which the movie owns.
    if (type == "opaq" && std::string(r.id) == "earc")
        VYComponentPropertyListenerCollectionRelease(static_cast<VYComponentPropertyListenersRef>(object));
    if (type == "bkty") VYReleaseSecurityPolicy(static_cast<VYSecurityPolicy>(object));
}

// Walks the whole table for a video and a sound handler and puts each property through the same
// steps: info, a short get, a full get, a set, and adding a listener. The handler is given every
// capability so that the flags are the full ones in the table.
TEST_F(STPropertiesTest, EveryPropertyAnswersInfoGetAndSetChecks) {
    fake.can = kAllCapabilities;
    fake.characteristics = {FourCC("vfrr")};
    fake.sampleCount = 30;
    for (OSType mediaType : {kVide, kSoun}) {
        ComponentInstance mh = Handler(mediaType);
        for (const Row& r : kRows) {
            SCOPED_TRACE(std::string(r.cls) + "/" + r.id + (mediaType == kVide ? " video" : " sound"));
            const OSType cls = Code(r.cls), id = Code(r.id);
            // A property for the other kind of media has to look unknown in all three calls, not
            // merely unreadable.
            const bool absent = (r.where == kVideoOnly && mediaType != kVide) ||
                                (r.where == kSoundOnly && mediaType != kSoun);
            OSType type = 0;
            ByteCount size = 0;
            UInt32 flags = 0;
            const VYStatus info = VYGetComponentPropertyInfo(mh, cls, id, &type, &size, &flags);
            // The largest property is the 36-byte matrix, so 64 bytes hold any of them. The fill
            // byte shows whether a refused get wrote something.
            UInt8 buffer[64];
            std::memset(buffer, 0xAB, sizeof buffer);
            if (absent) {
                EXPECT_EQ(kErrPropertyNotSupported, info);
                EXPECT_EQ(kErrPropertyNotSupported,
                          VYGetComponentProperty(mh, cls, id, sizeof buffer, buffer, nullptr));
                EXPECT_EQ(kErrPropertyNotSupported,
                          VYSetComponentProperty(mh, cls, id, sizeof buffer, buffer));
                continue;
            }
            ASSERT_EQ(kErrNone, info);
            EXPECT_EQ(Code(r.type), type);
            EXPECT_EQ(r.size, size);
            EXPECT_EQ(r.flags, flags);
            // Null outputs are allowed.
            EXPECT_EQ(kErrNone, VYGetComponentPropertyInfo(mh, cls, id, nullptr, nullptr, nullptr));

            // A buffer one byte short is refused and left as it was.
            ByteCount used = 999;
            // The short size is 35 for the matrix and 0 for a one-byte flag, so an empty buffer is
            // covered too.
            EXPECT_EQ(kErrPropertySizeMismatch,
                      VYGetComponentProperty(mh, cls, id, r.size - 1, buffer, &used));
            // The used size must not be written on a refusal either, so the 999 set above is still
            // there.
            EXPECT_EQ(999u, used);
            for (UInt8 b : buffer)
                ASSERT_EQ(0xAB, b);

            // A get of the full size: the size used is the property's.
            std::memset(buffer, 0, sizeof buffer);
            // The meter value starts with the number of levels wanted. Eight bytes leave room for
            // the count and a single 4-byte level, so asking for two has to end with one, and the
            // used size is still 8.
            if (std::string(r.type) == "vmtr") buffer[0] = 2;  // wanted; the buffer holds one
            const VYStatus got = VYGetComponentProperty(mh, cls, id, r.size, buffer, &used);
            EXPECT_EQ(FreshGetStatus(r), got);
            if (got == kErrNone) {
                EXPECT_EQ(r.size, used);
                // Without 0x20 the value stays with the handler, and releasing it here would take
                // away a reference that the test does not own.
                if (r.flags & 0x20) ReleaseValue(r, buffer);
            }

            // Sets: read-only refused; a writable one refuses a short value.
            std::memset(buffer, 0, sizeof buffer);
            // Read-only is tested with the right size, so the refusal can't come from a size
            // check.
            if (!(r.flags & 0x2)) {
                EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(mh, cls, id, r.size, buffer));
            } else {
                // The size is one short here and right in the next call, where the value is null.
                // The two give different errors, so a caller can tell a wrong length from a
                // missing value.
                EXPECT_EQ(kErrPropertySizeMismatch, VYSetComponentProperty(mh, cls, id, r.size - 1, buffer));
                EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, cls, id, r.size, nullptr));
            }
            // Listeners only for the properties that notify.
            std::vector<Heard> heard;
            const VYStatus added = VYAddComponentPropertyListener(mh, cls, id, Listener, &heard);
            if (r.flags & 0x100) {
                EXPECT_EQ(kErrNone, added);
                // The listener has to go before the end of this turn of the loop, because its
                // refcon points to the local vector.
                EXPECT_EQ(kErrNone, VYRemoveComponentPropertyListener(mh, cls, id, Listener, &heard));
            } else {
                EXPECT_EQ(kErrPropertyNotifyUnsupported, added);
            }
        }
    }
}

TEST_F(STPropertiesTest, UnknownPropertiesAndClassesAreNotSupported) {
    ComponentInstance mh = Handler(kVide);
    UInt8 buffer[16] = {};
    std::vector<Heard> heard;
    // The pairs cover an unknown id in a known class, an unknown class, and an id that exists but
    // under another class: 'pena' belongs to 'trak', not to 'audi'. A property is found by class
    // and id together.
    for (auto [cls, id] : {std::pair{"trak", "zzzz"}, {"zzzz", "pena"}, {"audi", "pena"}, {"idsc", "widt"}}) {
        SCOPED_TRACE(std::string(cls) + "/" + id);
        EXPECT_EQ(kErrPropertyNotSupported,
                  VYGetComponentPropertyInfo(mh, Code(cls), Code(id), nullptr, nullptr, nullptr));
        EXPECT_EQ(kErrPropertyNotSupported,
                  VYGetComponentProperty(mh, Code(cls), Code(id), 16, buffer, nullptr));
        EXPECT_EQ(kErrPropertyNotSupported, VYSetComponentProperty(mh, Code(cls), Code(id), 16, buffer));
        EXPECT_EQ(kErrPropertyNotSupported,
                  VYAddComponentPropertyListener(mh, Code(cls), Code(id), Listener, &heard));
    }
    // Removing before any listener was added: there is no collection.
    EXPECT_EQ(kErrPropertyNotSupported,
              VYRemoveComponentPropertyListener(mh, FourCC("audi"), FourCC("gain"), Listener, &heard));
}

// One handler is asked again and again while the set of selectors it can do changes. The expected
// flags differ from case to case, so get-info has to ask for the capabilities on every call and
// can't keep an earlier answer.
TEST_F(STPropertiesTest, CapabilitiesNarrowTheFlags) {
    struct Case {
        const char* cls;
        const char* id;
        std::set<SInt16> can;
        VYStatus status;
        UInt32 flags;
    };
    // The get capability brings 0x8 and the set capability 0x2. The notify bit 0x100 stays with
    // either of them, so a gain that can only be read gives 0x108. With neither, the property is
    // not supported at all.
    const Case cases[] = {
        {"audi", "gain", {kMediaGetEffectiveVolumeSelect}, kErrNone, 0x108},
        {"audi", "gain", {kMediaGSetVolumeSelect}, kErrNone, 0x102},
        {"audi", "gain", {}, kErrPropertyNotSupported, 0},
        {"soun", "sbal", {kMediaSetSoundBalanceSelect}, kErrNone, 0x2},
        {"audi", "trbl", {kMediaGetSoundBassAndTrebleSelect}, kErrNone, 0x108},
        {"audi", "mtre", {kMediaSetSoundLevelMeteringEnabledSelect}, kErrNone, 0x2},
        {"audi", "mtra", {}, kErrPropertyNotSupported, 0},
        {"time", "rrte", {}, kErrPropertyNotSupported, 0},
        {"perf", "stal", {}, kErrPropertyNotSupported, 0},
    };
    fake.characteristics = {FourCC("vfrr")};
    ComponentInstance mh = Handler(kVide);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + "/" + c.id);
        fake.can = c.can;
        UInt32 flags = 0;
        EXPECT_EQ(c.status,
                  VYGetComponentPropertyInfo(mh, Code(c.cls), Code(c.id), nullptr, nullptr, &flags));
        // The flags are compared only when the property is supported, since a refused call has no
        // flags to give.
        if (c.status == kErrNone) {
            EXPECT_EQ(c.flags, flags);
        }
    }
    // Without 'vfrr' neither frame rate is offered; meters can be read later while metering is off.
    fake.can = kAllCapabilities;
    fake.characteristics = {};
    EXPECT_EQ(kErrPropertyNotSupported,
              VYGetComponentPropertyInfo(mh, FourCC("time"), FourCC("frte"), nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrPropertyNotSupported,
              VYGetComponentPropertyInfo(mh, FourCC("time"), FourCC("rrte"), nullptr, nullptr, nullptr));
    fake.metering = 0;
    UInt32 flags = 0;
    ASSERT_EQ(kErrNone,
              VYGetComponentPropertyInfo(mh, FourCC("audi"), FourCC("mtrp"), nullptr, nullptr, &flags));
    // Compared with the 0x88 of kRows, 0x8 has gone and 0x4 has come in its place. The property is
    // still listed, but the get below is refused with kErrParam.
    EXPECT_EQ(0x84u, flags);
    // Room for the count and two 4-byte levels, so the refusal that follows can't be about the
    // size.
    UInt8 meters[12] = {};
    EXPECT_EQ(kErrParam,
              VYGetComponentProperty(mh, FourCC("audi"), FourCC("mtrp"), sizeof meters, meters, nullptr));
    // 'stal' and 'sfld' mean nothing to a handler of another media type.
    ComponentInstance other = Handler(kOther);
    EXPECT_EQ(kErrPropertyNotSupported,
              VYGetComponentPropertyInfo(other, FourCC("imag"), FourCC("sfld"), nullptr, nullptr, nullptr));
}

TEST_F(STPropertiesTest, PropertyListHoldsTheRecordsGetInfoAccepts) {
    fake.can = kAllCapabilities;
    fake.characteristics = {FourCC("vfrr")};
    struct Case {
        OSType type;
        size_t records;
    };
    // 102 of the listed rows apply to both kinds of media. Video adds 3 of its own, which makes
    // 105, and sound adds 9, which makes 111. A property added to the list changes these numbers
    // as well as kRows.
    for (const Case& c : {Case{kVide, 105}, Case{kSoun, 111}}) {
        ComponentInstance mh = Handler(c.type);
        BKDataRef list = nullptr;
        ASSERT_EQ(kErrNone, Get(mh, "pnfo", "list", &list));
        ASSERT_NE(nullptr, list);
        // A record is five 32-bit words (class, id, type, size, flags), 20 bytes in all, so the
        // video list is 2100 bytes long.
        ASSERT_EQ(static_cast<BKIndex>(20 * c.records), BKDataGetLength(list));
        // Records in table order, stored big-endian, each agreeing with get-info.
        const UInt8* bytes = BKDataGetBytePtr(list);
        size_t at = 0;
        for (const Row& r : kRows) {
            if (!r.listed) continue;
            if ((r.where == kVideoOnly && c.type != kVide) || (r.where == kSoundOnly && c.type != kSoun))
                continue;
            SCOPED_TRACE(std::string(r.cls) + "/" + r.id);
            // Stops before reading past the end of the data if the table has more rows than the
            // list. The check after the loop catches the opposite case.
            ASSERT_LT(at, c.records);
            EXPECT_EQ(Code(r.cls), LoadBE32(bytes + 20 * at));
            EXPECT_EQ(Code(r.id), LoadBE32(bytes + 20 * at + 4));
            EXPECT_EQ(Code(r.type), LoadBE32(bytes + 20 * at + 8));
            EXPECT_EQ(r.size, LoadBE32(bytes + 20 * at + 12));
            EXPECT_EQ(r.flags, LoadBE32(bytes + 20 * at + 16));
            ++at;
        }
        EXPECT_EQ(c.records, at);
        // Built once: a second get is the same object, retained again for its caller.
        BKDataRef again = nullptr;
        // With no capabilities left, a list built now would be shorter. Getting the same object
        // back shows that the first one was kept.
        fake.can = {};
        ASSERT_EQ(kErrNone, Get(mh, "pnfo", "list", &again));
        EXPECT_EQ(list, again);
        // Each get added a reference of its own, so the one object is released twice.
        BKRelease(again);
        BKRelease(list);
        fake.can = kAllCapabilities;
    }
}

// Sets each value on the same handler and reads it back as raw bytes. The settings add up over the
// cases, and the checks after the loop look at their sum on the track, so a new case may change
// what those expect.
TEST_F(STPropertiesTest, ScalarRoundTrips) {
    fake.can = kAllCapabilities;
    struct Case {
        const char* cls;
        const char* id;
        std::vector<UInt8> set;
        std::vector<UInt8> expect;  // empty: what was set
    };
    auto i16 = [](SInt16 v) {
        std::vector<UInt8> b(2);
        std::memcpy(b.data(), &v, 2);
        return b;
    };
    auto i32 = [](SInt32 v) {
        std::vector<UInt8> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // Where the value read back differs from the one set, it was normalised on the way in: 7
    // becomes 1 for a flag, a balance of 200 is clamped to 128 and -129 to -128, a bass of -300 to
    // -256, and the language 0x00050007 keeps its low 16 bits, 7.
    const Case cases[] = {
        {"trak", "pena", {1}, {}},
        {"trak", "plod", {7}, {1}},
        {"trak", "chnt", {1}, {}},
        {"time", "pdur", i32(1234), {}},
        {"time", "pltm", i32(-5), {}},
        {"time", "strt", i32(300), {}},
        {"imag", "sfld", {1}, {}},
        {"imag", "hqty", {1}, {}},
        {"imag", "lace", {1}, {}},
        {"imag", "tmod", i32(0x40), {}},
        {"imag", "oclr", {1, 0, 2, 0, 3, 0}, {}},
        {"audi", "volu", i16(0x80), {}},
        {"soun", "svol", i16(-0x40), {}},
        {"audi", "mtre", {0}, {}},
        {"soun", "sbal", i16(200), i16(128)},
        {"soun", "sbal", i16(-129), i16(-128)},
        {"soun", "sbas", i16(-300), i16(-256)},
        {"soun", "strb", i16(100), {}},
        {"nrml", "enab", {0}, {}},
        {"nrml", "layr", i16(-3), {}},
        {"nrml", "lang", i32(0x00050007), i32(7)},
        {"cach", "pers", {0}, {}},
        {"netw", "srto", i32(5000), {}},
        {"thrd", "mode", i32(2), {}},
    };
    ComponentInstance mh = Handler(kVide);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + "/" + c.id);
        ASSERT_EQ(kErrNone, VYSetComponentProperty(mh, Code(c.cls), Code(c.id),
                                                static_cast<ByteCount>(c.set.size()), c.set.data()));
        std::vector<UInt8> back(c.set.size());
        ByteCount used = 0;
        ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, Code(c.cls), Code(c.id),
                                                static_cast<ByteCount>(back.size()), back.data(), &used));
        EXPECT_EQ(back.size(), used);
        EXPECT_EQ(c.expect.empty() ? c.set : c.expect, back);
    }
    // The writes reached the toolbox.
    Track track = GetMediaTrack(GetTrackMedia(GetMovieIndTrack(movie, 1)));
    TimeValue preloadTime = 0, preloadDuration = 0;
    SInt32 prefs = 0, hints = 0;
    GetTrackLoadSettings(track, &preloadTime, &preloadDuration, &prefs, &hints);
    EXPECT_EQ(-5, preloadTime);
    EXPECT_EQ(1234, preloadDuration);
    // Two of the flags set above end up in the load preferences, and both bits are still there, so
    // setting one flag keeps the other. 'plod' accounts for 0x1.
    EXPECT_EQ(0x3, prefs);
    // The play hints gathered from several cases. 'hqty' is the 0x100 among them. The media,
    // checked next, has the same hints without 0x4, which belongs to the track's load settings
    // alone.
    EXPECT_EQ(0x4 | 0x100000 | 0x100 | 0x4000000, hints);
    EXPECT_EQ(0x100000 | 0x100 | 0x4000000, GetMediaPlayHints(GetTrackMedia(track)));
    EXPECT_EQ(300, GetTrackOffset(track));
    // The start was moved to 300 and the media plays for 600 units, so the track ends at 900. The
    // 'dura' property below leaves the offset out and gives 900 - 300 = 600.
    EXPECT_EQ(900, GetTrackDuration(track));
    SInt32 duration = 0;
    ASSERT_EQ(kErrNone, Get(mh, "time", "dura", &duration));
    EXPECT_EQ(600, duration);
    EXPECT_EQ(-0x40, GetTrackVolume(track));
    EXPECT_FALSE(GetTrackEnabled(track));
    EXPECT_EQ(7, GetMediaLanguage(GetTrackMedia(track)));
    EXPECT_EQ(0x40, fake.mode);
    // The six bytes set for 'oclr' are three 16-bit values in host order, 1, 2 and 3, and the last
    // of them is blue.
    EXPECT_EQ(3, fake.color.blue);
}

// Writes the movie into a handle and reads a second movie from it, then checks that preload
// duration, preference and hint came through. The settings must therefore be part of the stored
// track and not just of the open handler.
TEST_F(STPropertiesTest, LoadSettingsTravelWithTheMovie) {
    Track track = nullptr;
    ComponentInstance mh = Handler(kVide, &track);
    ASSERT_EQ(kErrNone, Set(mh, "time", "pdur", SInt32{1200}));
    ASSERT_EQ(kErrNone, Set(mh, "trak", "plod", UInt8{1}));
    ASSERT_EQ(kErrNone, Set(mh, "imag", "hqty", UInt8{1}));
    Handle h = NewHandle(0);
    ASSERT_EQ(kErrNone, PutMovieIntoHandle(movie, h));
    Movie back = nullptr;
    ASSERT_EQ(kErrNone, NewMovieFromHandle(&back, h, 0, nullptr));
    DisposeHandle(h);
    // The preload time starts at 9, so the 0 expected below must have been written by the call.
    TimeValue preloadTime = 9, preloadDuration = 0;
    SInt32 prefs = 0, hints = 0;
    GetTrackLoadSettings(GetMovieIndTrack(back, 1), &preloadTime, &preloadDuration, &prefs, &hints);
    EXPECT_EQ(0, preloadTime);
    EXPECT_EQ(1200, preloadDuration);
    EXPECT_EQ(0x1, prefs);
    EXPECT_EQ(0x100, hints);
    DisposeMovie(back);
}

// Adds one listener for five sound properties and changes each in turn. The same sound values can
// also be changed through class 'soun' or through 'volu', and those ways must stay silent.
TEST_F(STPropertiesTest, ListenersHearEachSoundChangeOnceAndNothingAfterRemoval) {
    fake.can = kAllCapabilities;
    ComponentInstance mh = Handler(kSoun);
    std::vector<Heard> heard;
    for (const char* id : {"gain", "mute", "bala", "bass", "trbl"})
        ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(mh, FourCC("audi"), Code(id), Listener, &heard));
    auto f32 = [](float v) {
        std::vector<UInt8> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto i16 = [](SInt16 v) {
        std::vector<UInt8> b(2);
        std::memcpy(b.data(), &v, 2);
        return b;
    };
    struct Change {
        const char* cls;
        const char* id;
        std::vector<UInt8> value;
        const char* heardAs;  // null: nobody is told
    };
    // A row with a null last field expects silence. 'mute' appears in both classes: in 'audi' it
    // is heard, in 'soun' it is not.
    const Change changes[] = {
        {"audi", "gain", f32(0.5f), "gain"},  {"audi", "mute", {1}, "mute"},
        {"audi", "bala", f32(0.25f), "bala"}, {"audi", "bass", f32(1.0f), "bass"},
        {"audi", "trbl", f32(-1.0f), "trbl"}, {"soun", "mute", {0}, nullptr},
        {"soun", "sbal", i16(3), nullptr},    {"soun", "sbas", i16(5), nullptr},
        {"audi", "volu", i16(9), nullptr},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(std::string(c.cls) + "/" + c.id);
        heard.clear();
        ASSERT_EQ(kErrNone, VYSetComponentProperty(mh, Code(c.cls), Code(c.id),
                                                static_cast<ByteCount>(c.value.size()), c.value.data()));
        if (c.heardAs) {
            // Exactly one notice per change, although a set passes through both the stacked
            // handler and the base.
            ASSERT_EQ(1u, heard.size());
            EXPECT_EQ(mh, heard[0].from);  // the handler tells, in class 'audi'
            EXPECT_EQ(FourCC("audi"), heard[0].cls);
            EXPECT_EQ(Code(c.heardAs), heard[0].id);
        } else {
            EXPECT_EQ(0u, heard.size());
        }
    }
    for (const char* id : {"gain", "mute", "bala", "bass", "trbl"})
        ASSERT_EQ(kErrNone, VYRemoveComponentPropertyListener(mh, FourCC("audi"), Code(id), Listener, &heard));
    // Emptied once more, so that the count of 0 below speaks of the two sets made after the
    // removal.
    heard.clear();
    ASSERT_EQ(kErrNone, Set(mh, "audi", "gain", 1.0f));
    ASSERT_EQ(kErrNone, Set(mh, "audi", "bala", 0.0f));
    EXPECT_EQ(0u, heard.size());
    // Removing a listener that is not there is the collection's refusal.
    EXPECT_NE(kErrNone, VYRemoveComponentPropertyListener(mh, FourCC("audi"), FourCC("gain"), Listener, &heard));
}

// Follows values through the scaling of each sound property: 256 to one for gain, 128 for balance,
// 32 for bass and treble. The sign of the volume serves as the mute state throughout.
TEST_F(STPropertiesTest, SoundSettingsScaleClampAndKeepMute) {
    fake.can = kAllCapabilities;
    Track track = nullptr;
    ComponentInstance mh = Handler(kSoun, &track);

    // A gain change keeps a muted track muted.
    fake.volume = -64;
    // 0.5 is 128 in volume units. The volume before was -64, so the new level takes the minus sign
    // and becomes -128.
    ASSERT_EQ(kErrNone, Set(mh, "audi", "gain", 0.5f));
    EXPECT_EQ(-128, fake.volume);
    float gain = 0;
    ASSERT_EQ(kErrNone, Get(mh, "audi", "gain", &gain));
    // Reading does not strip the sign: -128 / 256 gives -0.5, so a caller sees a muted track as a
    // negative gain.
    EXPECT_EQ(-0.5f, gain);

    // Mute flips the sign and back.
    fake.volume = 0x100;
    ASSERT_EQ(kErrNone, Set(mh, "audi", "mute", UInt8{1}));
    EXPECT_EQ(-0x100, fake.volume);
    UInt8 muted = 0;
    ASSERT_EQ(kErrNone, Get(mh, "audi", "mute", &muted));
    EXPECT_EQ(1, muted);
    ASSERT_EQ(kErrNone, Set(mh, "audi", "mute", UInt8{0}));
    EXPECT_EQ(0x100, fake.volume);
    // A handler without an effective volume: the track volume is the start.
    fake.answersEffectiveVolume = false;
    // With no effective volume to ask for, mute starts from this 0x60 and passes -0x60 to the
    // handler.
    SetTrackVolume(track, 0x60);
    ASSERT_EQ(kErrNone, Set(mh, "audi", "mute", UInt8{1}));
    EXPECT_EQ(-0x60, fake.volume);
    fake.answersEffectiveVolume = true;
    // Class 'soun' changes the track volume.
    SetTrackVolume(track, 0x100);
    // This path leaves the handler's own volume out of the check: the sign of the track volume is
    // what changes.
    ASSERT_EQ(kErrNone, Set(mh, "soun", "mute", UInt8{1}));
    EXPECT_EQ(-0x100, GetTrackVolume(track));

    // Bass and treble: x32 and clamped; the other level is kept.
    fake.treble = 17;
    // 9.0 times 32 is 288, clamped to 256. The handler takes both levels in one call, so the base
    // has to read the treble first and send its 17 back unchanged.
    ASSERT_EQ(kErrNone, Set(mh, "audi", "bass", 9.0f));
    EXPECT_EQ(std::make_pair(SInt16{256}, SInt16{17}), fake.bassTrebleSet.back());
    // The 'soun' form takes the raw level, so -300 is clamped to -256 without being multiplied by
    // 32. Read through 'audi' it is -256 / 32 = -8.
    ASSERT_EQ(kErrNone, Set(mh, "soun", "sbas", SInt16{-300}));
    EXPECT_EQ(-256, fake.bass);
    float bass = 0;
    ASSERT_EQ(kErrNone, Get(mh, "audi", "bass", &bass));
    EXPECT_EQ(-8.0f, bass);
    // Balance: x128, no clamp for the scaled form; the raw form clamps.
    ASSERT_EQ(kErrNone, Set(mh, "audi", "bala", 2.0f));
    // 2.0 times 128 is 256, beyond the 128 at which the raw form stops.
    EXPECT_EQ(256, fake.balance);
    ASSERT_EQ(kErrNone, Set(mh, "soun", "sbal", SInt16{200}));
    EXPECT_EQ(128, fake.balance);
    float balance = 0;
    ASSERT_EQ(kErrNone, Get(mh, "audi", "bala", &balance));
    EXPECT_EQ(1.0f, balance);
}

// Offers values that can't be held in 16 bits once scaled. A refusal has to come before any
// effect: no call to the handler, no notice to a listener, no change of the matrix.
TEST_F(STPropertiesTest, ValuesThatDoNotFitAreRefusedAndChangeNothing) {
    fake.can = kAllCapabilities;
    Track track = nullptr;
    ComponentInstance mh = Handler(kSoun, &track);
    std::vector<Heard> heard;
    for (const char* id : {"gain", "bala", "bass", "trbl"})
        ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(mh, FourCC("audi"), Code(id), Listener, &heard));
    struct Case {
        const char* id;
        float value;
    };
    const float nan = std::nanf("");
    // Each limit lies where the scaled value leaves a signed 16-bit number: 128.0 * 256 and 256.0
    // * 128 are both 32768, one too many. Bass and treble are clamped instead, so for them just
    // the value that can't be ordered, NaN, is refused.
    const Case cases[] = {
        {"gain", 128.0f},  {"gain", -128.01f}, {"gain", nan}, {"gain", INFINITY}, {"bala", 256.0f},
        {"bala", -300.0f}, {"bala", nan},      {"bass", nan}, {"trbl", nan},
    };
    fake.volume = 0x100;
    fake.balance = 5;
    fake.bass = 6;
    fake.treble = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.value));
        EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, FourCC("audi"), Code(c.id), 4, &c.value));
    }
    // The lists of set calls are empty, so the handler was not even asked to set the old value
    // again.
    EXPECT_TRUE(fake.volumesSet.empty());
    EXPECT_TRUE(fake.balancesSet.empty());
    EXPECT_TRUE(fake.bassTrebleSet.empty());
    EXPECT_EQ(0x100, fake.volume);
    EXPECT_EQ(5, fake.balance);
    EXPECT_TRUE(heard.empty());
    // The largest gain that fits is taken.
    ASSERT_EQ(kErrNone, Set(mh, "audi", "gain", 127.99f));
    // 127.99 * 256 is 32765.44, and the fraction is dropped.
    EXPECT_EQ(32765, fake.volume);

    // Rectangle edges that would leave 16 bits: refused, the matrix untouched.
    MatrixRecord before{}, after{};
    GetTrackMatrix(track, &before);
    // A track 240 high with its top at 32700 would end at 32940, above the 32767 a rectangle edge
    // can hold.
    EXPECT_EQ(kErrParam, Set(mh, "area", "topl", Point{32700, 0}));
    EXPECT_EQ(kErrParam, Set(mh, "area", "btrt", Point{-32700, 0}));
    EXPECT_EQ(kErrParam, Set(mh, "area", "srht", SInt16{-32768}));
    GetTrackMatrix(track, &after);
    EXPECT_TRUE(EqualMatrix(&before, &after));
}

// The count in the buffer is both input and output: the number of levels wanted goes in, the
// number written comes out. What is written is limited by that count, by the two channels and by
// the size of the buffer.
TEST_F(STPropertiesTest, MetersAnswerAtMostTwoChannelsAndNeverOverrunTheBuffer) {
    fake.can = kAllCapabilities;
    ComponentInstance mh = Handler(kSoun);
    fake.left = 0;
    fake.right = 128;
    // Mirrors the layout of the property: a 32-bit count followed by 4-byte levels, so n levels
    // take 4 + 4n bytes.
    struct Meters {
        UInt32 count;
        float level[2];
    } m{5, {1, 1}};
    ByteCount used = 0;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("audi"), FourCC("mtra"), sizeof m, &m, &used));
    // Five levels were asked for, but the buffer of 12 bytes and the two channels both allow just
    // two.
    EXPECT_EQ(2u, m.count);
    EXPECT_EQ(12u, used);
    // A level of 0 has no finite value in decibels, so silence reads as negative infinity.
    EXPECT_TRUE(std::isinf(m.level[0]) && m.level[0] < 0);
    // 20 * log10(128 / 256) is -6.0206, so the meter byte is measured against 256.
    EXPECT_NEAR(-6.0206f, m.level[1], 1e-3);
    // An 8-byte buffer holds one level.
    UInt8 small[9];
    // The ninth byte lies beyond the size passed to the get. It must keep its fill value, which
    // shows that the second level was not written.
    std::memset(small, 0xCD, sizeof small);
    const UInt32 two = 2;
    std::memcpy(small, &two, 4);
    ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("audi"), FourCC("mtrp"), 8, small, &used));
    UInt32 count = 0;
    std::memcpy(&count, small, 4);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0xCD, small[8]);
    // A failing meter call reads as silence.
    fake.meterFails = true;
    // The count has to be set again, since the last get through this buffer replaced it. The
    // levels start at 0, so the infinity found below was written by the call.
    m = Meters{2, {0, 0}};
    ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("audi"), FourCC("mtra"), sizeof m, &m, &used));
    EXPECT_TRUE(std::isinf(m.level[1]));
}

// Checks how the rates are derived. The media is 600 units at scale 600, exactly one second, so
// the number of samples and of bytes are also the rates per second.
TEST_F(STPropertiesTest, FrameAndDataRates) {
    fake.can = kAllCapabilities;
    fake.characteristics = {FourCC("vfrr")};
    fake.sampleCount = 30;
    fake.bytesPerUnit = 100;  // 60000 bytes over the media's 600 units
    Track track = nullptr;
    ComponentInstance mh = Handler(kVide, &track);
    Fixed rate = 0;
    ASSERT_EQ(kErrNone, Get(mh, "time", "frte", &rate));
    // 30 samples over one second is 30.0, which is 0x001E0000 as a 16.16 Fixed.
    EXPECT_EQ(0x001E0000, rate);
    // An MPEG handler's own original rate wins when it has one.
    fake.characteristics.insert(FourCC("mpeg"));
    fake.hasOriginalRate = true;
    fake.originalRate = 0x00180000;
    ASSERT_EQ(kErrNone, Get(mh, "time", "frte", &rate));
    EXPECT_EQ(0x00180000, rate);
    // Being an MPEG handler is not enough: when the request for the original rate is refused, the
    // rate is again worked out from the sample count.
    fake.hasOriginalRate = false;
    ASSERT_EQ(kErrNone, Get(mh, "time", "frte", &rate));
    EXPECT_EQ(0x001E0000, rate);
    // No samples gives a rate of 0 and success, not an error.
    fake.sampleCount = 0;
    ASSERT_EQ(kErrNone, Get(mh, "time", "frte", &rate));
    EXPECT_EQ(0, rate);
    // The current rate reads the statistics and restarts them.
    fake.statistics = 0x000F8000;
    ASSERT_EQ(kErrNone, Get(mh, "time", "rrte", &rate));
    EXPECT_EQ(0x000F8000, rate);
    // The reset matters to callers: reading this property starts a new measurement, so two readers
    // of one track affect each other.
    EXPECT_EQ(1, fake.statisticsResets);

    // 60000 bytes over one second of movie time.
    UInt32 dataRate = 0;
    ASSERT_EQ(kErrNone, Get(mh, "time", "drat", &dataRate));
    // The bytes of the media are divided by the time it plays, which leaves out the track's
    // offset.
    EXPECT_EQ(60000u, dataRate);
    SInt32 size = 0;
    ASSERT_EQ(kErrNone, Get(mh, "nrml", "size", &size));
    EXPECT_EQ(60000, size);
    UInt64 size64 = 0;
    ASSERT_EQ(kErrNone, Get(mh, "nrml", "sz64", &size64));
    EXPECT_EQ(60000u, size64);
    // A track whose duration is all offset has no data rate.
    ASSERT_EQ(kErrNone, DeleteTrackEdits(track));
    // A media time of -1 makes an empty edit, so the track lasts 600 units and plays nothing.
    // Duration and offset are then equal, as the next line makes sure, and the playing time to
    // divide by is 0.
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, -1, 600, 0x10000));
    ASSERT_EQ(GetTrackDuration(track), GetTrackOffset(track));
    ASSERT_EQ(kErrNone, Get(mh, "time", "drat", &dataRate));
    EXPECT_EQ(0u, dataRate);
}

std::string Text(BKStringRef s) {
    char buffer[256] = {};
    if (!s || !BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8)) return "<none>";
    return buffer;
}

// Follows the names from the templates to the user data. The template needs the handler's name and
// the other tracks of the movie, so the same track can give another name later on.
TEST_F(STPropertiesTest, DisplayNamesFromUserDataOrTemplates) {
    ComponentInstance first = Handler(kVide);
    BKStringRef name = nullptr;
    ASSERT_EQ(kErrNone, Get(first, "meta", "dnam", &name));
    EXPECT_EQ("Fake Media Track", Text(name));
    BKRelease(name);
    ASSERT_EQ(kErrNone, Get(first, "meta", "nams", &name));
    EXPECT_EQ("Fake Media", Text(name));
    BKRelease(name);

    ComponentInstance second = Handler(kVide);
    Handler(kSoun);
    ASSERT_EQ(kErrNone, Get(second, "meta", "dnam", &name));
    // With more tracks in the movie the template ends in a number. The first track, asked again
    // below, now has a number as well, so the name is made at each get and not kept.
    EXPECT_EQ("Fake Media Track 2", Text(name));
    BKRelease(name);
    ASSERT_EQ(kErrNone, Get(first, "meta", "dnam", &name));
    EXPECT_EQ("Fake Media Track 1", Text(name));
    BKRelease(name);
    // A handler without a name: the media type stands in.
    fake.name.clear();
    ASSERT_EQ(kErrNone, Get(second, "meta", "nams", &name));
    EXPECT_EQ("'vide' Media", Text(name));
    BKRelease(name);
    BKStringRef kind = nullptr;
    ASSERT_EQ(kErrNone, Get(second, "objt", "kind", &kind));
    // The kind is not released: its flags lack 0x20, so the handler keeps the reference.
    EXPECT_EQ("vide", Text(kind));

    // A 'name' item wins; writing the display name writes it.
    BKStringRef given = BKStringCreateWithCString(nullptr, "Camera A", kBKStringEncodingUTF8);
    ASSERT_EQ(kErrNone, Set(second, "meta", "dnam", given));
    BKRelease(given);
    ASSERT_EQ(kErrNone, Get(second, "meta", "dnam", &name));
    EXPECT_EQ("Camera A", Text(name));
    BKRelease(name);
    // 'dnam' and 'name' share one item of user data, so the name set through the first is read
    // through the second.
    ASSERT_EQ(kErrNone, Get(second, "meta", "name", &name));
    EXPECT_EQ("Camera A", Text(name));
    BKRelease(name);
}

TEST_F(STPropertiesTest, UserDataStringsAndHints) {
    Track track = nullptr;
    ComponentInstance mh = Handler(kVide, &track);
    // Starts as a pointer that is neither null nor valid. Finding null afterwards proves that the
    // failed get cleared the output, so a caller who releases whatever came back is not handed a
    // stray pointer.
    BKStringRef s = reinterpret_cast<BKStringRef>(1);
    EXPECT_EQ(kErrUserDataItemNotFound, Get(mh, "meta", "cprt", &s));
    EXPECT_EQ(nullptr, s);
    // A null string is refused. It is not a way to remove the item.
    EXPECT_EQ(kErrParam, Set(mh, "meta", "cprt", BKStringRef{}));
    BKStringRef text = BKStringCreateWithCString(nullptr, "(c) 2026 Vistrel", kBKStringEncodingUTF8);
    ASSERT_EQ(kErrNone, Set(mh, "meta", "cprt", text));
    BKRelease(text);
    // The bytes are the track's user-data item.
    Handle item = NewHandle(0);
    ASSERT_EQ(kErrNone, GetUserData(GetTrackUserData(track), item, FourCC("cprt"), 1));
    EXPECT_EQ("(c) 2026 Vistrel", std::string(*item, static_cast<size_t>(GetHandleSize(item))));
    ASSERT_EQ(kErrNone, Get(mh, "meta", "cprt", &s));
    EXPECT_EQ("(c) 2026 Vistrel", Text(s));
    BKRelease(s);

    // 'hinf' reads as a new (empty when absent) handle and writes raw bytes.
    Handle hinf = nullptr;
    ASSERT_EQ(kErrNone, Get(mh, "meta", "hinf", &hinf));
    ASSERT_NE(nullptr, hinf);
    EXPECT_EQ(0, GetHandleSize(hinf));
    DisposeHandle(hinf);
    PtrAndHand("\x01\x02\x03", item, 3);
    ASSERT_EQ(kErrNone, Set(mh, "meta", "hinf", item));
    ASSERT_EQ(kErrNone, Get(mh, "meta", "hinf", &hinf));
    EXPECT_EQ(GetHandleSize(item), GetHandleSize(hinf));
    DisposeHandle(hinf);
    DisposeHandle(item);
}

// Names are asked for, and user-data strings read, in the user's language preference; without one
// in the language of the Roman script. A language whose script this host cannot convert gives no
// string rather than wrong characters.
TEST_F(STPropertiesTest, StringsFollowTheLanguagePreference) {
    Track track = nullptr;
    ComponentInstance mh = Handler(kVide, &track);
    Handle item = NewHandle(0);
    PtrAndHand("Caf\x8E", item, 4);  // Orvane Roman e acute
    ASSERT_EQ(kErrNone, AddUserData(GetTrackUserData(track), item, FourCC("cmmt")));
    DisposeHandle(item);
    struct Case {
        const char* preference;  // null: not set
        SInt32 language;
        VYStatus status;
        const char* text;
    };
    // A preference that is not a number counts as language 0. For 11 the name is still asked for
    // in that language, but the text can't be converted, so the get fails and the string stays
    // empty.
    for (const Case& c : {Case{nullptr, 0, kErrNone, "Caf\xC3\xA9"}, Case{"1", 1, kErrNone, "Caf\xC3\xA9"},
                          Case{"junk", 0, kErrNone, "Caf\xC3\xA9"}, Case{"11", 11, kErrMemFull, "<none>"}}) {
        SCOPED_TRACE(c.preference ? c.preference : "none");
        if (c.preference) {
            VYSetUserDefault(kVYLanguagePreferenceKey, c.preference);
        } else {
            // The case without a preference needs the key removed, since a setting left over from
            // elsewhere would decide the language.
            VYRemoveUserDefault(kVYLanguagePreferenceKey);
        }
        BKStringRef s = nullptr;
        EXPECT_EQ(c.status, Get(mh, "meta", "cmmt", &s));
        EXPECT_EQ(c.text, Text(s));
        BKRelease(s);
        // Cleared because the get above and the earlier cases may have asked for names. The
        // comparison below then wants exactly one question, in the right language.
        fake.nameLanguages.clear();
        BKStringRef kind = nullptr;  // kept by the handler
        ASSERT_EQ(kErrNone, Get(mh, "objt", "kind", &kind));
        EXPECT_EQ(fake.nameLanguages, std::vector<SInt32>{c.language});
    }
    // The preference is kept outside the fixture, so without this line the language would still be
    // set for the tests that follow.
    VYRemoveUserDefault(kVYLanguagePreferenceKey);
}

// The interface dictionary describes what the property list lists, record for record.
TEST_F(STPropertiesTest, InterfaceDictionaryDescribesThePropertyList) {
    fake.can = kAllCapabilities;
    ComponentInstance mh = Handler(kSoun);
    BKDataRef list = nullptr;
    ASSERT_EQ(kErrNone, Get(mh, "pnfo", "list", &list));
    BKDictionaryRef all = nullptr, again = nullptr;
    ASSERT_EQ(kErrNone, Get(mh, "intf", "iall", &all));
    ASSERT_EQ(kErrNone, Get(mh, "intf", "iprp", &again));
    EXPECT_EQ(all, again);  // made once, retained for each caller
    // Looks a value up by its key and returns it without a reference of its own. The values belong
    // to the dictionary and are valid until it is released at the end of the test.
    auto value = [](BKDictionaryRef d, const char* key) {
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        BKTypeRef v = BKDictionaryGetValue(d, k);
        BKRelease(k);
        return v;
    };
    auto properties = static_cast<BKArrayRef>(value(all, "Properties"));
    ASSERT_NE(nullptr, properties);
    // The key has to be present with an empty array: a missing value would be null and could not
    // be counted.
    EXPECT_EQ(0, BKArrayGetCount(static_cast<BKArrayRef>(value(all, "Messages"))));
    const UInt8* records = BKDataGetBytePtr(list);
    ASSERT_EQ(BKDataGetLength(list), 20 * BKArrayGetCount(properties));
    // Turns a packed code back into its four characters, the reverse of Code, so it can be
    // compared with the strings in the dictionary.
    auto code = [](OSType c) {
        const char chars[4] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
        return std::string(chars, 4);
    };
    for (BKIndex i = 0; i < BKArrayGetCount(properties); ++i) {
        const UInt8* r = records + 20 * i;
        SCOPED_TRACE(code(LoadBE32(r)) + "/" + code(LoadBE32(r + 4)));
        auto entry = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(properties, i));
        EXPECT_EQ(code(LoadBE32(r)), Text(static_cast<BKStringRef>(value(entry, "Class"))));
        EXPECT_EQ(code(LoadBE32(r + 4)), Text(static_cast<BKStringRef>(value(entry, "ID"))));
        EXPECT_EQ(code(LoadBE32(r + 8)), Text(static_cast<BKStringRef>(value(entry, "DataType"))));
        // Starts at -1, which no property has as its size, so a number that could not be read
        // shows as a difference.
        SInt32 size = -1;
        BKNumberGetValue(static_cast<BKNumberRef>(value(entry, "DataSize")), kBKNumberSInt32Type, &size);
        EXPECT_EQ(static_cast<SInt32>(LoadBE32(r + 12)), size);
        const UInt32 flags = LoadBE32(r + 16);
        EXPECT_EQ((flags & 0x2) != 0, BKBooleanGetValue(static_cast<BKBooleanRef>(value(entry, "CanWrite"))));
        EXPECT_EQ((flags & 0x40) != 0,
                  BKBooleanGetValue(static_cast<BKBooleanRef>(value(entry, "ValueIsBKTypeRef"))));
        EXPECT_EQ((flags & 0x100) != 0,
                  BKBooleanGetValue(static_cast<BKBooleanRef>(value(entry, "NotifiesListeners"))));
    }
    BKRelease(again);
    BKRelease(all);
    BKRelease(list);
}

// The order is top, left, bottom, right, the same as the fields of a Rect initialiser, and not x
// before y.
std::string RectText(const Rect& r) {
    return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
           std::to_string(r.right);
}

// Uses a track moved by 10 and 20 in a movie scaled by two, so that the rectangles of the track
// alone, of the display and of the drawing all differ and none can be mistaken for another.
TEST_F(STPropertiesTest, GeometryFollowsTheTrackAndMovieMatrices) {
    Track track = nullptr;
    ComponentInstance mh = Handler(kVide, &track);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, 10 << 16, 20 << 16);
    SetTrackMatrix(track, &m);
    MatrixRecord movieMatrix;
    SetIdentityMatrix(&movieMatrix);
    ScaleMatrix(&movieMatrix, 2 << 16, 2 << 16, 0, 0);
    SetMovieMatrix(movie, &movieMatrix);
    // These offsets are put straight into the base's globals and show up in 'drct' alone, as its
    // left and top.
    Base(mh)->trackOffsetH = 3;
    Base(mh)->trackOffsetV = 4;

    Rect r{};
    ASSERT_EQ(kErrNone, Get(mh, "area", "rect", &r));
    // The track matrix comes first and the movie's second: the top is (0 + 20) * 2 = 40, the left
    // (0 + 10) * 2 = 20, the bottom (240 + 20) * 2 = 520 and the right (320 + 10) * 2 = 660.
    EXPECT_EQ("40 20 520 660", RectText(r));
    ASSERT_EQ(kErrNone, Get(mh, "area", "srct", &r));
    EXPECT_EQ("20 10 260 330", RectText(r));
    ASSERT_EQ(kErrNone, Get(mh, "area", "drct", &r));
    // Neither the move nor the scale is applied here: the 240 by 320 track starts at the offsets 4
    // and 3.
    EXPECT_EQ("4 3 244 323", RectText(r));
    Point p{};
    ASSERT_EQ(kErrNone, Get(mh, "area", "dims", &p));
    EXPECT_TRUE((p.v == 480 && p.h == 640));
    SInt16 edge = 0;
    ASSERT_EQ(kErrNone, Get(mh, "area", "botm", &edge));
    EXPECT_EQ(520, edge);
    ASSERT_EQ(kErrNone, Get(mh, "area", "swdt", &edge));
    EXPECT_EQ(320, edge);

    // Moving the display rectangle: the track matrix is fitted under the movie's scale.
    VYTakeMovieInvalidBounds(movie, nullptr);
    // A Point is given with the vertical value first, so this asks for top 100 and left 50. The
    // size on the display stays at 480 by 640, which puts the bottom at 580 and the right at 690.
    ASSERT_EQ(kErrNone, Set(mh, "area", "topl", Point{100, 50}));
    ASSERT_EQ(kErrNone, Get(mh, "area", "rect", &r));
    EXPECT_EQ("100 50 580 690", RectText(r));
    // Resizing keeps the top-left.
    ASSERT_EQ(kErrNone, Set(mh, "area", "dims", Point{240, 320}));
    ASSERT_EQ(kErrNone, Get(mh, "area", "rect", &r));
    // The new size is in display units, 240 high and 320 wide, and is added to the corner that
    // stayed: 100 + 240 and 50 + 320.
    EXPECT_EQ("100 50 340 370", RectText(r));
    Rect invalid{};
    // Taking the invalid area also empties it. That is why it was taken once before the move, and
    // why the area found further down must come from the later set.
    EXPECT_TRUE(VYTakeMovieInvalidBounds(movie, &invalid));
    EXPECT_TRUE((invalid.top == 100 && invalid.left == 50));

    // Setting the rectangle it already has changes no matrix but still redraws.
    GetTrackMatrix(track, &m);
    ASSERT_EQ(kErrNone, Set(mh, "area", "rect", r));
    MatrixRecord same{};
    GetTrackMatrix(track, &same);
    EXPECT_TRUE(EqualMatrix(&m, &same));
    EXPECT_TRUE(VYTakeMovieInvalidBounds(movie, &invalid));
    EXPECT_TRUE(EqualRect(&invalid, &r));

    // The source rectangle is the track matrix alone.
    ASSERT_EQ(kErrNone, Set(mh, "area", "srct", Rect{0, 0, 120, 160}));
    ASSERT_EQ(kErrNone, Get(mh, "area", "srct", &r));
    EXPECT_EQ("0 0 120 160", RectText(r));
    ASSERT_EQ(kErrNone, Get(mh, "area", "rect", &r));
    // A source of 120 by 160 at the origin is doubled by the movie's matrix to 240 by 320.
    EXPECT_TRUE((r.bottom == 240 && r.right == 320));
    // The matrix property is the track matrix.
    MatrixRecord viaProperty{};
    ASSERT_EQ(kErrNone, Get(mh, "area", "mtrx", &viaProperty));
    GetTrackMatrix(track, &m);
    EXPECT_TRUE(EqualMatrix(&m, &viaProperty));
}

TEST_F(STPropertiesTest, ObjectIdentity) {
    Track track = nullptr;
    ComponentInstance mh = Handler(kVide, &track);
    SInt32 id = 0;
    ASSERT_EQ(kErrNone, Get(mh, "objt", "ID  ", &id));
    EXPECT_EQ(GetTrackID(track), id);
    Track second = nullptr;
    ComponentInstance mh2 = Handler(kSoun, &second);
    SInt16 number = 0;
    ASSERT_EQ(kErrNone, Get(mh2, "nrml", "numb", &number));
    // The number is the place of the track in the movie, and this one was made second.
    EXPECT_EQ(2, number);
    OSType code = 0;
    ASSERT_EQ(kErrNone, Get(mh2, "objt", "type", &code));
    EXPECT_EQ(kSoun, code);
    ASSERT_EQ(kErrNone, Get(mh2, "objt", "clas", &code));
    EXPECT_EQ(FourCC("trak"), code);
    // The base's target is the stacked handler: its subtype.
    ASSERT_EQ(kErrNone, Get(mh2, "objt", "scls", &code));
    EXPECT_EQ(kSoun, code);
    UInt32 token = 0;
    ASSERT_EQ(kErrNone, Get(mh, "objt", "tokn", &token));
    EXPECT_EQ(VYGetTrackToken(track), token);
    ASSERT_EQ(kErrNone, Get(mh, "objt", "momy", &token));
    EXPECT_EQ(VYGetMovieToken(movie), token);
    Track self = nullptr;
    ASSERT_EQ(kErrNone, Get(mh, "objt", "self", &self));
    // The value is the Track itself, with no reference added, so there is nothing to release.
    EXPECT_EQ(track, self);
    UInt32 formats = 0;
    ASSERT_EQ(kErrNone, Get(mh, "mhlr", "samf", &formats));
    EXPECT_EQ(0x7F010003u, formats);
}

// Changes the description behind one open handler and reads the values again, so they have to be
// worked out from the description at every get. The format name has a fixed order of sources: the
// base's own name for some types, then a registered codec's, then the one in the description.
TEST_F(STPropertiesTest, DescriptionValues) {
    // An image description: 'avc1', 24 bits deep, named "H.264".
    std::vector<UInt8> image(86, 0);
    // Descriptions are kept in their stored form, so every field is written big-endian at its
    // place in the record, starting with the record's own size.
    StoreBE32(image.data(), 86);
    StoreBE32(image.data() + 4, FourCC("avc1"));
    // The name is a Pascal string: its length of 5 stands at byte 50 and the text begins at 51.
    image[50] = 5;
    std::memcpy(image.data() + 51, "H.264", 5);
    StoreBE16(image.data() + 82, 24);
    fake.description = image;
    ComponentInstance video = Handler(kVide);
    UInt32 depth = 0;
    ASSERT_EQ(kErrNone, Get(video, "imag", "deep", &depth));
    EXPECT_EQ(24u, depth);
    BKStringRef format = nullptr;
    ASSERT_EQ(kErrNone, Get(video, "nrml", "frmt", &format));
    // The string is not released, because the flags of 'frmt' lack 0x20 and the handler keeps it.
    EXPECT_EQ("H.264", Text(format));
    // 'mp4v' shows the component's own format name.
    StoreBE32(fake.description.data() + 4, FourCC("mp4v"));
    ASSERT_EQ(kErrNone, Get(video, "nrml", "frmt", &format));
    EXPECT_EQ("MPEG-4 Video", Text(format));
    // A type a registered codec decodes shows the type name of that codec's information.
    UInt8 info[kCodecInfoSize] = {};
    info[kCodecInfoTypeName] = 10;
    std::memcpy(info + kCodecInfoTypeName + 1, "Test Codec", 10);
    // The name is looked up in the component's public resources. The component's entry refuses
    // every call, so a lookup that had to open the codec would not get the name.
    const ComponentResourceSpec resources[] = {
        {kCodecInfoResourceType, kCodecInfoPublicResourceID, info, sizeof info, true}};
    Component codec = RegisterComponentWithEntry(
        {{kImageDecompressorComponentType, FourCC("tcdc"), FourCC("test"), 0, 0},
         [](ComponentParameters*, void*) -> VYStatus { return kErrBadComponentSelector; },
         "Test decompressor",
         nullptr,
         1,
         resources});
    ASSERT_NE(nullptr, codec);
    StoreBE32(fake.description.data() + 4, FourCC("tcdc"));
    ASSERT_EQ(kErrNone, Get(video, "nrml", "frmt", &format));
    EXPECT_EQ("Test Codec", Text(format));
    // With the codec gone the type is unknown again, and the next get has to notice that instead
    // of repeating the earlier name.
    UnregisterComponent(codec);
    // Without one, the description's own name.
    ASSERT_EQ(kErrNone, Get(video, "nrml", "frmt", &format));
    EXPECT_EQ("H.264", Text(format));

    // A version 1 sound description: 2 channels, 16 bits, 44100 Hz, 1024 frames per packet.
    std::vector<UInt8> sound(52, 0);
    StoreBE32(sound.data(), 52);
    StoreBE32(sound.data() + 4, FourCC("ima4"));
    StoreBE16(sound.data() + 16, 1);
    StoreBE16(sound.data() + 24, 2);
    StoreBE16(sound.data() + 26, 16);
    // The rate is a 16.16 number. 44100 shifted by 16 bits is 2890137600, too large for a signed
    // 32-bit value, so the constant has to be unsigned.
    StoreBE32(sound.data() + 32, 44100u << 16);
    // The fields at 36, 40 and 44 are the frames in a packet, the bytes of a packet for one
    // channel, and the bytes for all channels: 2 * 34 = 68. 'f/pk' reads the first and 'b/pk' the
    // last.
    StoreBE32(sound.data() + 36, 64);
    StoreBE32(sound.data() + 40, 34);
    StoreBE32(sound.data() + 44, 68);
    fake.description = sound;
    ComponentInstance audio = Handler(kSoun);
    SInt32 v = 0;
    ASSERT_EQ(kErrNone, Get(audio, "audi", "ccnt", &v));
    EXPECT_EQ(2, v);
    ASSERT_EQ(kErrNone, Get(audio, "soun", "ssiz", &v));
    EXPECT_EQ(16, v);
    ASSERT_EQ(kErrNone, Get(audio, "audi", "f/pk", &v));
    EXPECT_EQ(64, v);
    ASSERT_EQ(kErrNone, Get(audio, "audi", "b/pk", &v));
    EXPECT_EQ(68, v);
    double rate = 0;
    ASSERT_EQ(kErrNone, Get(audio, "audi", "srat", &rate));
    EXPECT_EQ(44100.0, rate);
    BKStringRef summary = nullptr;
    ASSERT_EQ(kErrNone, Get(audio, "audi", "asum", &summary));
    EXPECT_EQ("16-bit, Stereo, 44.100 kHz", Text(summary));
    // A truncated description is refused, not over-read.
    fake.description.resize(30);
    // The channel count at byte 24 is still inside the 30 bytes, but the record no longer reaches
    // its rate at byte 32. The whole description is refused, not just the fields that are cut off.
    EXPECT_EQ(kErrBadSampleDescription, Get(audio, "audi", "ccnt", &v));
}

// A data handler that records the property sets it is given.
struct PropertySet {
    OSType cls, id;
    ByteCount size;
    UInt32 firstWord;
    // The comparison lets a test check a recorded call as one value.
    bool operator==(const PropertySet&) const = default;
};
// The handler has no storage of its own and records here. A test clears the list once its handler
// is installed, so that it sees just the sets made after that.
std::vector<PropertySet> gPropertySets;
VYStatus PropertyRecorderDispatch(ComponentParameters* p, void*) {
    if (p->what == kComponentSetComponentPropertySelect) {
        const ByteCount size = Arg<ByteCount>(p, 2);
        UInt32 word = 0;
        // Takes at most four bytes of the value. A one-byte value fills the first byte and leaves
        // the rest 0, so clearing 'pers' is recorded as size 1 and word 0.
        std::memcpy(&word, Arg<const void*>(p, 3), std::min<ByteCount>(size, 4));
        gPropertySets.push_back({Arg<OSType>(p, 0), Arg<OSType>(p, 1), size, word});
        return kErrNone;
    }
    // Opening and closing succeed and anything else is refused, so the base has to get along with
    // a data handler that knows nothing but property sets.
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone
                                                                               : kErrBadComponentSelector;
}

// An option set on the base has three places to reach: the base itself, the record of each data
// reference, and a data handler that is already open. The test looks at all three for the cache
// flag and the timeout.
TEST_F(STPropertiesTest, BaseOptionsReachEveryDataHandler) {
    ComponentInstance mh = Handler(kVide);
    UInt32 timeout = 0;
    EXPECT_EQ(kErrNotAvailableYet, Get(mh, "netw", "srto", &timeout));
    ASSERT_EQ(kErrNone, Set(mh, "netw", "srto", UInt32{7000}));
    ASSERT_EQ(kErrNone, Get(mh, "netw", "srto", &timeout));
    EXPECT_EQ(7000u, timeout);
    // The media's references take the options too.
    STMediaGlobals* base = Base(mh);
    Handle ref = NewHandle(0);
    PtrAndHand("x", ref, 1);
    UInt16 index = 0;
    ASSERT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, ref, FourCC("tNon")));
    DisposeHandle(ref);
    // An open data handler is given the same property call.
    Component recorder = RegisterComponentWithEntry({{FourCC("dhlr"), FourCC("tPrp"), FourCC("test"), 0, 0},
                                                     PropertyRecorderDispatch,
                                                     "Recorder",
                                                     nullptr,
                                                     1});
    ComponentInstance dh = nullptr;
    ASSERT_EQ(kErrNone, OpenAComponent(recorder, &dh));
    ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, static_cast<SInt16>(index), dh));
    gPropertySets.clear();
    ASSERT_EQ(kErrNone, Set(mh, "cach", "pers", UInt8{0}));
    ASSERT_EQ(1u, gPropertySets.size());
    EXPECT_EQ((PropertySet{FourCC("cach"), FourCC("pers"), 1, 0}), gPropertySets[0]);
    DataRefBlob* blob = nullptr;
    // The record is looked up again after each set, so no pointer into the container is held
    // across a call that might change it.
    ASSERT_EQ(kErrNone, GetBlobPtr(base->refs.dataRefContainer, index, &blob));
    EXPECT_EQ(0, blob->persistentCache);
    ASSERT_EQ(kErrNone, Set(mh, "netw", "srto", UInt32{9}));
    ASSERT_EQ(kErrNone, GetBlobPtr(base->refs.dataRefContainer, index, &blob));
    EXPECT_EQ(1, blob->hasNetworkTimeout);
    EXPECT_EQ(9, blob->networkTimeout);
    ASSERT_EQ(2u, gPropertySets.size());
    // The property call is passed on with its class, id, size and value unchanged.
    EXPECT_EQ((PropertySet{FourCC("netw"), FourCC("srto"), 4, 9}), gPropertySets[1]);
    // The security policy is retained by the base and by each reference.
    VYSecurityPolicy policy = VYNewSecurityPolicy(true);
    ASSERT_EQ(kErrNone, Set(mh, "ctxt", "cops", policy));
    VYSecurityPolicy back = nullptr;
    ASSERT_EQ(kErrNone, Get(mh, "ctxt", "cops", &back));
    EXPECT_EQ(policy, back);
    // The get added a reference, given back here, and the next line gives back the one from
    // creation. The comparison that follows is of pointers only.
    VYReleaseSecurityPolicy(back);
    VYReleaseSecurityPolicy(policy);
    ASSERT_EQ(kErrNone, GetBlobPtr(base->refs.dataRefContainer, index, &blob));
    EXPECT_EQ(policy, blob->securityPolicy);
    // The dependency flag of a table with neither dependency nor partial-sync samples.
    UInt8 depends = 9;
    ASSERT_EQ(kErrNone, Get(mh, "mhlr", "depf", &depends));
    EXPECT_EQ(0, depends);
    // The data handler is taken out of the base before it is closed, so the base is not left with
    // an instance that no longer exists.
    ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, static_cast<SInt16>(index), nullptr));
    CloseComponent(dh);
    UnregisterComponent(recorder);
}

// Copies are made in both directions: the base keeps its own when the atom is set and hands out a
// new one at each get. Either side may therefore dispose of its container at any time.
TEST_F(STPropertiesTest, PropertyAtomIsKeptAsACopy) {
    ComponentInstance mh = Handler(kVide);
    Handle none = reinterpret_cast<Handle>(1);
    ASSERT_EQ(kErrNone, MediaGetPropertyAtom(mh, &none));
    EXPECT_EQ(nullptr, none);
    VYAtomContainer atoms = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&atoms));
    VYAtom atom = 0;
    const UInt8 one = 1;
    ASSERT_EQ(kErrNone, VYInsertChild(atoms, kParentAtomIsContainer, 0x6A, 1, 0, 1, &one, &atom));
    const int before = fake.count(kMediaTrackPropertyAtomChangedSelect);
    ASSERT_EQ(kErrNone, MediaSetPropertyAtom(mh, atoms));
    // The handler's media is complete: its target hears of the change.
    EXPECT_EQ(before + 1, fake.count(kMediaTrackPropertyAtomChangedSelect));
    ASSERT_NE(atoms, Base(mh)->propertyAtoms);
    // The bytes are saved before the container is disposed of, and the copy read later is compared
    // with them.
    const std::string sent(*atoms, static_cast<size_t>(GetHandleSize(atoms)));
    VYDisposeAtomContainer(atoms);
    Handle copy = nullptr;
    ASSERT_EQ(kErrNone, MediaGetPropertyAtom(mh, &copy));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(sent, std::string(*copy, static_cast<size_t>(GetHandleSize(copy))));
    EXPECT_NE(copy, Base(mh)->propertyAtoms);
    DisposeHandle(copy);
    // Setting null drops the copy that was kept. The fixture's handle count would show it if that
    // copy were not disposed of.
    ASSERT_EQ(kErrNone, MediaSetPropertyAtom(mh, nullptr));
    EXPECT_EQ(nullptr, Base(mh)->propertyAtoms);
    EXPECT_EQ(kErrParam, MediaGetPropertyAtom(mh, nullptr));
}

TEST_F(STPropertiesTest, ABaseWithoutATrackAnswersInfoButNoTrackValues) {
    ComponentInstance plain = nullptr;
    // This base is opened directly, with no movie, track or handler above it. The test has to
    // close it itself, since there is no movie whose disposal would do so.
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &plain));
    UInt32 flags = 0;
    EXPECT_EQ(kErrNone,
              VYGetComponentPropertyInfo(plain, FourCC("time"), FourCC("dura"), nullptr, nullptr, &flags));
    SInt32 v = 0;
    // The property is known and its info was given above. Just the value needs a track, so the
    // error differs from that of an unknown property.
    EXPECT_EQ(kErrInvalidTrack,
              VYGetComponentProperty(plain, FourCC("time"), FourCC("dura"), 4, &v, nullptr));
    EXPECT_EQ(kErrInvalidTrack, VYSetComponentProperty(plain, FourCC("area"), FourCC("widt"), 2, &v));
    UInt32 mode = 2;
    // The thread mode is kept by the base itself, so it can be set without a track.
    EXPECT_EQ(kErrNone, VYSetComponentProperty(plain, FourCC("thrd"), FourCC("mode"), 4, &mode));
    OSType code = 0;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(plain, FourCC("objt"), FourCC("scls"), 4, &code, nullptr));
    // With no derived handler as its target, the base gives the same code for the subclass as for
    // the class. The stacked sound handler gives 'soun' instead.
    EXPECT_EQ(FourCC("trak"), code);
    CloseComponent(plain);
}

}  // namespace

namespace {

// The track's times, size, frame rate and audio format of a movie made by ffmpeg
// (tests/data/movies/make_fixtures.sh; each track starts half a second in), as ffprobe reports
// them. The frame rate needs a handler with characteristic 'vfrr'.
void CheckAgainstProbe(Movie movie, const JsonValue& probe, bool frameRate) {
    const double scale = GetMovieTimeScale(movie);
    int checked = 0;
    for (size_t s = 0; s < probe["streams"].size(); ++s) {
        const JsonValue& stream = probe["streams"][s];
        SCOPED_TRACE(stream["codec_type"].asString());
        // Streams are matched to tracks by the track ID and not by position, so the order of the
        // streams in the probe file does not matter.
        Track track = GetMovieTrack(movie, static_cast<SInt32>(stream["id"].asInt()));
        ASSERT_NE(nullptr, track);
        ComponentInstance mh = GetMediaHandler(GetTrackMedia(track));
        ASSERT_NE(nullptr, mh);
        SInt32 id = 0, start = 0, duration = 0;
        ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("objt"), FourCC("ID  "), 4, &id, nullptr));
        EXPECT_EQ(stream["id"].asInt(), id);
        ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("time"), FourCC("strt"), 4, &start, nullptr));
        // Times are whole units of the movie's scale, so they may differ from the probe's seconds
        // by up to one unit.
        EXPECT_NEAR(stream["start_time"].asDouble(), start / scale, 1.0 / scale);
        ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("time"), FourCC("dura"), 4, &duration, nullptr));
        EXPECT_NEAR(stream["duration"].asDouble(), duration / scale, 1.0 / scale);
        if (stream["codec_type"].asString() == "video") {
            Point dims{};
            ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("area"), FourCC("dims"), 4, &dims, nullptr));
            EXPECT_EQ(stream["width"].asInt(), dims.h);
            EXPECT_EQ(stream["height"].asInt(), dims.v);
            if (frameRate) {
                // Sample count from the file's own table, over the media duration.
                Fixed rate = 0;
                ASSERT_EQ(kErrNone,
                          VYGetComponentProperty(mh, FourCC("time"), FourCC("frte"), 4, &rate, nullptr));
                const std::string fps = stream["avg_frame_rate"].asString();
                // The probe gives the rate as a fraction in text, so "30/1" is split at the slash
                // and gives 30.0.
                const double expected =
                    std::stod(fps.substr(0, fps.find('/'))) / std::stod(fps.substr(fps.find('/') + 1));
                EXPECT_NEAR(expected, rate / 65536.0, 1e-3);
            }
        } else {
            SInt32 channels = 0;
            double sampleRate = 0;
            ASSERT_EQ(kErrNone,
                      VYGetComponentProperty(mh, FourCC("audi"), FourCC("ccnt"), 4, &channels, nullptr));
            EXPECT_EQ(stream["channels"].asInt(), channels);
            ASSERT_EQ(kErrNone,
                      VYGetComponentProperty(mh, FourCC("audi"), FourCC("srat"), 8, &sampleRate, nullptr));
            EXPECT_EQ(stream["sample_rate"].asDouble(), sampleRate);
        }
        ++checked;
    }
    // Two streams, one video and one sound. Without this check an empty stream list would pass
    // without testing anything.
    EXPECT_EQ(2, checked);
}

const std::string kMovies = std::string(VISTREL_TEST_DATA "/movies/");

TEST_F(STPropertiesTest, PropertiesOfAMovieFileAgreeWithFfprobe) {
    fake.can = kAllCapabilities;
    fake.characteristics = {FourCC("vfrr")};
    // The movie is stored in the fixture's own member, so TearDown disposes of it and then checks
    // the counts.
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (kMovies + "avc_aac_offset.mov").c_str(), 0));
    CheckAgainstProbe(movie, ReadJsonFile(kMovies + "avc_aac_offset.probe.json"), true);
}

// Without handlers of their own the tracks get the generic base, which passes the property calls
// down to this base and answers the sound and image calls itself.
TEST(STPropertiesGenericTest, TracksOnTheGenericBaseAgreeWithFfprobe) {
    // This test does not use the fixture, so no fake handlers are registered and gFake stays null.
    // Hiding the bundle's two handlers then leaves the generic base to serve both tracks.
    ASSERT_EQ(kErrNone, VistrelInitialize());
    HiddenBundleMediaHandler hiddenSound(
        FourCC("soun"));  // the sound and video tracks on the generic base too
    HiddenBundleMediaHandler hiddenVideo(FourCC("vide"));
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (kMovies + "avc_aac_offset.mov").c_str(), 0));
    // The frame rate is left out because it is offered to handlers with the characteristic 'vfrr',
    // which the fakes claim and this base is not expected to.
    CheckAgainstProbe(movie, ReadJsonFile(kMovies + "avc_aac_offset.probe.json"), false);
    // The generic base answers the sound calls: the gain is the track's volume.
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        float gain = -1;
        ASSERT_EQ(kErrNone, VYGetComponentProperty(GetMediaHandler(GetTrackMedia(track)), FourCC("audi"),
                                                FourCC("gain"), 4, &gain, nullptr));
        EXPECT_EQ(GetTrackVolume(track) / 256.0f, gain);
    }
    // The movie goes first, while the two hiding objects are still alive. They end at the close of
    // the test and bring the bundle's handlers back.
    DisposeMovie(movie);
}

}  // namespace

namespace {

TEST_F(STPropertiesTest, DependencyFlagFollowsTheTableOrItsOwner) {
    // Puts a new sample table into the base under the handler. The old one is fetched first and
    // disposed of afterwards: setting a table replaces the handle and leaves the earlier one to
    // the caller.
    auto install = [](ComponentInstance mh, const STTableContents& contents) {
        Handle built = BuildSampleTable(contents);
        ASSERT_NE(nullptr, built);
        Handle old = Base(mh)->sampleTable;
        ASSERT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        if (old) STDisposeSampleTable(old);
    };
    STTableContents plain = OneSamplePerChunk({10, 20, 30});
    STTableContents withDependencies = plain;
    // One dependency byte for each of the three samples. The table below has none of these but
    // lists sample 2 as a partial sync, and either of the two is enough to set the flag.
    withDependencies.sdtp = {0x20, 0x10, 0x10};
    STTableContents withPartialSyncs = plain;
    withPartialSyncs.stps = {2};
    ComponentInstance owner = Handler(kVide);
    ComponentInstance user = Handler(kVide);
    struct Case {
        const STTableContents* contents;
        UInt8 expected;
    };
    for (const Case& c : {Case{&plain, 0}, Case{&withDependencies, 1}, Case{&withPartialSyncs, 1}}) {
        // The same two handlers serve all the cases, so the flag must follow the table installed
        // now and not the first one seen.
        install(owner, *c.contents);
        UInt8 depends = 9;
        ASSERT_EQ(kErrNone, Get(owner, "mhlr", "depf", &depends));
        EXPECT_EQ(c.expected, depends);
        // A media that shares the owner's table answers what the owner answers.
        ASSERT_EQ(kErrNone, MediaSetPrivateInfo(user, kSTPrivateOwner, reinterpret_cast<RefConType>(owner), 0));
        // Set back to 9, a value the property never gives, so that an answer left over from the
        // owner can't pass for the user's.
        depends = 9;
        ASSERT_EQ(kErrNone, Get(user, "mhlr", "depf", &depends));
        EXPECT_EQ(c.expected, depends);
        // The sharing is undone before the next case replaces the owner's table, so every case
        // starts with two separate handlers.
        ASSERT_EQ(kErrNone, MediaSetPrivateInfo(user, kSTPrivateOwner, 0, 0));
    }
}

}  // namespace

namespace {

// The list root is read from the property atom the base keeps: the elements of its 'xml ' child.
TEST_F(STPropertiesTest, ListRootReadsTheKeptPropertyAtom) {
    ComponentInstance base = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &base));
    const char xml[] = "<meta><item/><item/></meta>";
    VYAtomContainer atoms = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&atoms));
    VYAtom atom = 0;
    // The length is sizeof minus 1, so the atom holds the text without its terminator, and the
    // reader has to go by the size of the atom.
    ASSERT_EQ(kErrNone,
              VYInsertChild(atoms, kParentAtomIsContainer, FourCC("xml "), 1, 0, sizeof xml - 1, xml, &atom));
    ASSERT_EQ(kErrNone, MediaSetPropertyAtom(base, atoms));
    // The container is gone before the list is read, so the root can come from nothing but the
    // base's own copy.
    VYDisposeAtomContainer(atoms);
    void* root = nullptr;
    ASSERT_EQ(kErrNone, MediaSTGetVYListRootElement(base, &root));
    UInt32 children = 0;
    ASSERT_EQ(kErrNone, VYListCountChildElements(static_cast<VYListElementRef>(root), &children));
    // The count has already been copied into a local, so the base can be closed before it is
    // checked. The root is not used after this point.
    CloseComponent(base);
    // The root stands above the text: its one child is the 'meta' element, and the two items are
    // children of that.
    EXPECT_EQ(1u, children);  // the one top element
}

}  // namespace
