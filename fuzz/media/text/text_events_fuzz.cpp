// libFuzzer target for the text media handler's editing, hypertext and properties: a text track of
// one fuzzed sample (under a fixed text description) is shown, made editable with its actions on,
// and then driven by a run of operations: user events (with no target, the track, or the target a
// hit test gives), text properties set and read, and component properties set and read. Only the
// statuses are looked at; the sanitizers do the rest.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/text_events_fuzz -max_total_time=120 -max_len=2048
//
// Input: a 16-bit big-endian sample length, that many sample bytes (a text sample: 16-bit text
// length, text, modifier atoms), then operations of 8 bytes each: kind, selector, then six bytes of
// arguments.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "media/text/text_routines.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds a one-sample text movie from the front of the input and runs the rest as operations on
// its media handler. LLVMFuzzerTestOneInput splits the input, creates the movie in a temporary
// file, adds the sample under the description from Description, and forces a first draw before
// Drive takes over. Drive decodes fixed-size operations, picking events and properties from the
// tables by remainder so that no selector byte is wasted, and carries a single hit-test target
// from one operation to the next. A last forced draw then shows the text as the operations left
// it.
constexpr size_t kOperationSize = 8;
// Bounds the work per input: whatever follows the first 512 bytes of operations is ignored.
constexpr size_t kMaxOperations = 64;
// Every buffer a property may touch: the largest record is 16 bytes, objects a pointer.
constexpr size_t kBufferSize = 64;

// Fields are big-endian and the ones not stored stay zero. The size covers the fixed part, the
// length byte of the font name and the name itself, so the 11 letters used here give 70 bytes.
std::vector<uint8_t> Description() {
    const std::string font = "DejaVu Sans";
    std::vector<uint8_t> d(59 + font.size(), 0);
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    StoreBE32(d.data() + 4, kTextDescriptionFormat);
    StoreBE16(d.data() + 14, 1);
    // Three 16-bit colour components at full value, a white background.
    for (int i = 0; i < 3; ++i) StoreBE16(d.data() + 24 + 2 * i, 0xFFFF);
    // Bottom and right of the text box; top and left stay 0. The box matches the 300 by 60 track
    // and the drawing world made below.
    StoreBE16(d.data() + 34, 60);
    StoreBE16(d.data() + 36, 300);
    StoreBE16(d.data() + kTextDescDefaultStyle + kScrpSTFont, static_cast<UInt16>(kVYSansSerifFont));
    StoreBE16(d.data() + kTextDescDefaultStyle + kScrpSTSize, 18);
    // The name is stored with a leading length byte, so it can't be longer than 255 bytes.
    d[kTextDescFontName] = static_cast<uint8_t>(font.size());
    std::memcpy(d.data() + kTextDescFontName + 1, font.data(), font.size());
    return d;
}

// The caller disposes the handle. With n of 0 it is empty and nothing is copied; null comes back
// if the allocation fails.
Handle HandleOf(const uint8_t* p, size_t n) {
    Handle h = NewHandle(static_cast<Size>(n));
    if (h && n) std::memcpy(*h, p, n);
    return h;
}

const OSType kEvents[] = {FourCC("clik"), FourCC("cend"), FourCC("move"), FourCC("key "), FourCC("entr"),
                          FourCC("exit"), FourCC("trig"), FourCC("fram"), FourCC("list"), FourCC("idle")};
const std::pair<OSType, OSType> kProperties[] = {
    {FourCC("chap"), FourCC("clst")}, {FourCC("trak"), FourCC("a ok")}, {FourCC("trak"), FourCC("idle")},
    {FourCC("trak"), FourCC("fcen")}, {FourCC("trak"), FourCC("fcfl")}, {FourCC("text"), FourCC("text")},
    {FourCC("text"), FourCC("stxt")}, {FourCC("text"), FourCC("leng")}, {FourCC("text"), FourCC("scrl")},
    {FourCC("text"), FourCC("strs")}, {FourCC("text"), FourCC("ends")}, {FourCC("font"), FourCC("face")},
    {FourCC("font"), FourCC("font")}, {FourCC("font"), FourCC("size")}, {FourCC("font"), FourCC("algn")},
    {FourCC("nrml"), FourCC("bclr")}, {FourCC("nrml"), FourCC("fclr")}, {FourCC("text"), FourCC("hprp")},
    {FourCC("intf"), FourCC("iprp")}, {FourCC("pnfo"), FourCC("list")}, {FourCC("text"), FourCC("seln")},
    {FourCC("text"), FourCC("edst")},
};

// Owns target across operations: at most one is held, the old one is disposed before another is
// asked for, and the last one goes at the end. Operations don't stop on a failure, so later ones
// run on whatever state the earlier ones left.
void Drive(ComponentInstance mh, const uint8_t* ops, size_t count) {
    RefConType target = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* op = ops + i * kOperationSize;
        const uint8_t* arg = op + 2;
        switch (op[0] % 5) {
        case 0: {  // an event
            UInt32 e[8] = {};
            e[0] = 2;
            // The selector also decides about the target through its top bit. For example 0x83 is
            // 131, which picks entry 1, 'cend', and passes the target held at that moment, or 0 if
            // there is none.
            e[1] = kEvents[op[1] % std::size(kEvents)];
            e[2] = LoadBE32(arg);
            e[5] = arg[4];
            e[6] = arg[5] & 1 ? 0x100 : 0;
            // Starts as null and is disposed whether or not the event yields actions.
            VYAtomContainer actions = nullptr;
            VYAtom atom = 0;
            (void)MediaGetActionsForVYEvent(mh, e, (op[1] & 0x80) ? target : 0, &actions, &atom);
            VYDisposeAtomContainer(actions);
            break;
        }
        case 1: {  // a target under a point, or navigation
            // Has to come before target is cleared, or the old target would leak.
            if (target) MediaDisposeTargetRefCon(mh, target);
            target = 0;
            // Vertical first, then horizontal, as Point stores them; both are signed, so points
            // outside the text are possible.
            const Point p{static_cast<SInt16>(LoadBE16(arg)), static_cast<SInt16>(LoadBE16(arg + 2))};
            if (op[1] & 1) {
                (void)MediaNavigateTargetRefCon(mh, op[1] >> 7, &target);
            } else {
                (void)MediaHitTestForTargetRefCon(mh, 0, p, &target);
                Boolean hit = false;
                if (target) (void)MediaHitTestTargetRefCon(mh, target, 0, p, &hit);
            }
            // The value travels in the pointer argument itself, as 0 or 1, and is not an address.
            if (target) (void)MediaRefConSetProperty(mh, target, 2, reinterpret_cast<void*>(uintptr_t{arg[4] & 1u}));
            break;
        }
        case 2: {  // a text property set
            const SInt32 property = op[1] % 26;
            alignas(8) uint8_t buffer[kBufferSize] = {};
            std::memcpy(buffer, arg, 6);
            // Between 0 and 15, which stays well inside the 64-byte buffer. The byte it comes from
            // is also the sixth byte of the value.
            const SInt32 size = arg[5] % 16;
            // How the value is passed depends on the property. Number 1 gets a handle, whose 16
            // bytes cover the largest size. The numbers listed in the next branch get a signed
            // 16-bit number in place of the pointer, so the bytes FF FE arrive as -2. The others
            // get the address of the buffer.
            if (property == 1) {
                Handle h = NewHandle(16);
                if (h) std::memcpy(*h, arg, 6);
                (void)TextMediaSetTextProperty(mh, 0, property, h, size);
                DisposeHandle(h);
            } else if (property == 7 || property == 8 || property == 9 || property == 13 || property == 18 ||
                       property == 21) {
                (void)TextMediaSetTextProperty(mh, 0, property,
                                               reinterpret_cast<void*>(static_cast<intptr_t>(LoadBES16(arg))), 0);
            } else {
                (void)TextMediaSetTextProperty(mh, 0, property, buffer, size);
            }
            break;
        }
        case 3: {  // a text property read
            const SInt32 property = op[1] % 26;
            alignas(8) uint8_t buffer[kBufferSize] = {};
            // The buffer isn't empty when the read starts, so a property that looks at it first
            // finds input bytes there.
            std::memcpy(buffer, arg, 6);
            // These two are read into a handle, which starts empty; the others write to the buffer
            // and are told its full size.
            if (property == 1 || property == 24) {
                Handle h = NewHandle(0);
                (void)TextMediaGetTextProperty(mh, 0, property, h, 0);
                DisposeHandle(h);
            } else {
                (void)TextMediaGetTextProperty(mh, 0, property, buffer, kBufferSize);
            }
            break;
        }
        default: {  // a component property
            const auto [cls, id] = kProperties[op[1] % std::size(kProperties)];
            ComponentValueType type = 0;
            ByteCount size = 0;
            UInt32 flags = 0;
            // A property the handler doesn't describe is skipped, because its type, size and flags
            // decide how it is read or set below.
            if (VYGetComponentPropertyInfo(mh, cls, id, &type, &size, &flags) != kErrNone) break;
            alignas(8) uint8_t buffer[kBufferSize] = {};
            if (arg[0] & 1) {
                ByteCount used = 0;
                if (VYGetComponentProperty(mh, cls, id, kBufferSize, buffer, &used) == kErrNone &&
                    (flags & kComponentPropertyFlagValueIsObject)) {
                    // For an object the buffer holds a reference, not the data. It is copied out
                    // and released here, otherwise every such read would leak one.
                    BKTypeRef object = nullptr;
                    std::memcpy(&object, buffer, sizeof object);
                    BKRelease(object);
                }
            } else if (type == FourCC("bkst")) {
                // Two lower-case letters, so the string is valid UTF-8 whatever the input:
                // argument bytes 28 and 0 give "ca".
                const char text[] = {static_cast<char>('a' + arg[1] % 26), static_cast<char>('a' + arg[2] % 26), 0};
                BKStringRef s = BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
                (void)VYSetComponentProperty(mh, cls, id, sizeof s, &s);
                // Balances the create above; the property was handed the address of the reference.
                BKRelease(s);
            } else if (!(flags & kComponentPropertyFlagValueIsObject)) {
                // Plain values take the five bytes after the one that chose between read and set,
                // with zeros behind them. The reported size is capped at the buffer's, so the
                // setter isn't told of more bytes than exist. Object properties other than strings
                // are not set, since made-up bytes would be taken for a pointer.
                std::memcpy(buffer, arg + 1, 5);
                (void)VYSetComponentProperty(mh, cls, id, size <= kBufferSize ? size : kBufferSize, buffer);
            }
            break;
        }
        }
    }
    if (target) MediaDisposeTargetRefCon(mh, target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 2) return 0;
    // A length beyond the end is cut to what is there: 500 in a 100-byte input leaves a sample of
    // 98 bytes and no operations.
    const size_t sampleLength = LoadBE16(data) < size - 2 ? LoadBE16(data) : size - 2;
    const uint8_t* sample = data + 2;
    const uint8_t* ops = sample + sampleLength;
    // A trailing piece shorter than 8 bytes is dropped: 28 bytes make three operations.
    const size_t count = std::min((size - 2 - sampleLength) / kOperationSize, kMaxOperations);

    // One path serves the whole process, and the delete-current flag below replaces the file left
    // by the previous input.
    static const std::string path = ProcessTempDir().Join("text.mov");
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(path.c_str(), &ref) != kErrNone) return 0;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 60, 300};
    if (CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie) == kErrNone &&
        VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) == kErrNone) {
        // Track dimensions are 16.16 fixed-point numbers, hence the shifts.
        Track track = NewMovieTrack(movie, 300 << 16, 60 << 16, 0);
        Media media = NewTrackMedia(track, kTextMediaType, 600, ref, FourCC("url "));
        const std::vector<uint8_t> desc = Description();
        Handle d = HandleOf(desc.data(), desc.size());
        Handle s = HandleOf(sample, sampleLength);
        bool added = media && d && s && BeginMediaEdits(media) == kErrNone;
        // A duration of 600 in a media with 600 units per second makes the sample last one second.
        added = added && AddMediaSample(media, s, 0, static_cast<UInt32>(sampleLength), 600, d, 1, 0, nullptr) == kErrNone;
        if (media) EndMediaEdits(media);
        DisposeHandle(d);
        DisposeHandle(s);
        // The media's samples don't show until they are part of the track, so the insert follows
        // the end of the edits and takes the whole media duration.
        if (added && InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1) == kErrNone) {
            SetMovieGWorld(movie, world, nullptr);
            ComponentInstance mh = GetMediaHandler(media);
            SInt32 flags = 0;
            // Forces a draw so that the sample is in place before anything is edited or
            // hit-tested; if that fails the operations are skipped.
            if (MediaIdle(mh, 0, kMediaIdleMustDraw, &flags, nullptr) == kErrNone) {
                const UInt8 on = 1;
                VYSetComponentProperty(mh, FourCC("trak"), FourCC("a ok"), 1, &on);
                // Like the other edit-state calls, this passes the number 3 itself in the pointer
                // argument. It comes before Drive so that the operations meet editable text.
                TextMediaSetTextProperty(mh, 0, kTextPropertyEditState, reinterpret_cast<void*>(intptr_t{3}), 0);
                Drive(mh, ops, count);
                MediaIdle(mh, 0, kMediaIdleMustDraw, &flags, nullptr);
            }
        }
        // The movie goes first, then the storage it was created on.
        DisposeMovie(movie);
        CloseMovieStorage(storage);
    }
    DisposeGWorld(world);
    DisposeHandle(ref);
    return 0;
}
