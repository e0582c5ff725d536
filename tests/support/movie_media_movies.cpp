/*
 * Builds movie media samples as atom containers and writes them into a movie file. The sample
 * methods each insert atoms into one container and return the object, so calls can be chained; the
 * finished bytes are then copied out for a sample spec. The writer creates the storage, one track
 * and its media, adds the samples, inserts the media into the track and saves the movie last.
 * Numbers are stored big-endian throughout.
 */
#include "tests/support/movie_media_movies.h"

#include <cstring>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"

namespace vistrel::test {

MovieMediaSample::MovieMediaSample() { VYNewAtomContainer(&container); }
// The object owns its container, so bytes needed later must be copied out with Bytes first.
MovieMediaSample::~MovieMediaSample() { VYDisposeAtomContainer(container); }

MovieMediaSample& MovieMediaSample::Raw(OSType type, SInt32 id, const std::vector<UInt8>& bytes) {
    VYInsertChild(container, kParentAtomIsContainer, type, id, 0, static_cast<int32_t>(bytes.size()), bytes.data(),
                  nullptr);
    return *this;
}

// The atom holds the 4-byte reference type followed by the reference's own bytes.
MovieMediaSample& MovieMediaSample::Ref(SInt32 id, OSType type, const std::string& bytes) {
    std::vector<UInt8> b(4 + bytes.size());
    StoreBE32(b.data(), type);
    std::memcpy(b.data() + 4, bytes.data(), bytes.size());
    return Raw(FourCC("mmdr"), id, b);
}

MovieMediaSample& MovieMediaSample::URL(SInt32 id, const std::string& url) {
    // The extra 1 takes in the terminating NUL: a 10-character URL gives 11 bytes, and a 15-byte
    // atom with the type.
    return Ref(id, FourCC("url "), std::string(url.c_str(), url.size() + 1));
}

MovieMediaSample& MovieMediaSample::Byte(OSType type, UInt8 value) { return Raw(type, 1, {value}); }

MovieMediaSample& MovieMediaSample::Long(OSType type, SInt32 value) {
    std::vector<UInt8> b(4);
    StoreBE32(b.data(), static_cast<UInt32>(value));
    return Raw(type, 1, b);
}

MovieMediaSample& MovieMediaSample::Text(OSType type, const std::string& text) {
    // Neither a NUL nor a length is stored; the atom's size gives the text's length.
    return Raw(type, 1, std::vector<UInt8>(text.begin(), text.end()));
}

MovieMediaSample& MovieMediaSample::Clip(OSType type, SInt64 value, SInt32 scale) {
    // Twelve bytes: the 64-bit value, then the 32-bit scale at offset 8.
    std::vector<UInt8> b(12);
    StoreBE64(b.data(), static_cast<UInt64>(value));
    StoreBE32(b.data() + 8, static_cast<UInt32>(scale));
    return Raw(type, 1, b);
}

MovieMediaSample& MovieMediaSample::Region(std::optional<std::pair<SInt32, SInt32>> topLeft,
                                           std::optional<std::pair<SInt32, SInt32>> heightWidth, OSType fit) {
    // Both parent atoms are made even when no corner or size is given, which leaves an empty
    // 'rect' inside 'regi'. The pairs are top then left, and height then width.
    VYAtom regi = 0, rect = 0;
    VYInsertChild(container, kParentAtomIsContainer, FourCC("regi"), 1, 0, 0, nullptr, &regi);
    VYInsertChild(container, regi, FourCC("rect"), 1, 0, 0, nullptr, &rect);
    const auto put = [&](OSType type, SInt32 v) {
        UInt8 b[4];
        StoreBE32(b, static_cast<UInt32>(v));
        VYInsertChild(container, rect, type, 1, 0, 4, b, nullptr);
    };
    if (topLeft) {
        put(FourCC("top "), topLeft->first);
        put(FourCC("left"), topLeft->second);
    }
    if (heightWidth) {
        put(FourCC("ht  "), heightWidth->first);
        put(FourCC("wd  "), heightWidth->second);
    }
    // A fit of 0 means no atom at all; otherwise it goes beside 'rect', directly under 'regi'.
    if (fit) {
        UInt8 b[4];
        StoreBE32(b, fit);
        VYInsertChild(container, regi, FourCC("fit "), 1, 0, 4, b, nullptr);
    }
    return *this;
}

MovieMediaSample& MovieMediaSample::Color(UInt16 red, UInt16 green, UInt16 blue) {
    std::vector<UInt8> b(6);
    StoreBE16(b.data(), red);
    StoreBE16(b.data() + 2, green);
    StoreBE16(b.data() + 4, blue);
    return Raw(FourCC("bkcl"), 1, b);
}

std::vector<UInt8> MovieMediaSample::Bytes() const {
    const Size n = GetHandleSize(container);
    // The container's handle is its serialized form, so copying the block is enough.
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*container), reinterpret_cast<UInt8*>(*container) + n);
}

bool WriteMovieMediaMovie(const std::string& path, const std::vector<MovieMediaSampleSpec>& samples, SInt32 width,
                          SInt32 height, std::optional<UInt8> instantiate, TimeValue trackStart, SInt16 volume) {
    if (VistrelInitialize() != kErrNone) return false;
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(path.c_str(), &ref) != kErrNone) return false;
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    // From here ok carries the outcome: a failure skips the later building steps but still reaches
    // the cleanup at the end.
    bool ok = CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie) == kErrNone;
    if (ok) SetMovieTimeScale(movie, 600);
    // Track dimensions are 16.16 fixed point, so a width of 320 is passed as 0x01400000.
    Track track = ok ? NewMovieTrack(movie, width << 16, height << 16, volume) : nullptr;
    Media media = track ? NewTrackMedia(track, FourCC("moov"), 600, ref, FourCC("url ")) : nullptr;
    ok = media && BeginMediaEdits(media) == kErrNone;
    // A minimal sample description: its own size, the media type and 8 zero bytes, shared by all
    // the samples.
    Handle desc = NewHandleClear(16);
    StoreBE32(*desc, 16);
    StoreBE32(*desc + 4, FourCC("moov"));
    for (const MovieMediaSampleSpec& s : samples) {
        if (!ok) break;
        Handle h = NewHandle(static_cast<Size>(s.bytes.size()));
        if (!s.bytes.empty()) std::memcpy(*h, s.bytes.data(), s.bytes.size());
        ok = AddMediaSample(media, h, 0, static_cast<UInt32>(s.bytes.size()), s.duration, desc, 1, 0, nullptr) ==
             kErrNone;
        DisposeHandle(h);
    }
    DisposeHandle(desc);
    // The edits must end before the media goes into the track. All of it is inserted from media
    // time 0 at rate 1.0 (0x10000); with the movie's scale of 600, a trackStart of 300 places it
    // half a second in.
    ok = ok && EndMediaEdits(media) == kErrNone &&
         InsertMediaIntoTrack(track, trackStart, 0, GetMediaDuration64(media), 0x10000) == kErrNone;
    // The property atom is written only when a value is given, so a movie without it differs from
    // one holding 0.
    if (ok && instantiate) {
        VYAtomContainer props = nullptr;
        ok = VYNewAtomContainer(&props) == kErrNone &&
             VYInsertChild(props, kParentAtomIsContainer, FourCC("inst"), 1, 0, 1, &*instantiate, nullptr) ==
                 kErrNone &&
             SetMediaPropertyAtom(media, props) == kErrNone;
        VYDisposeAtomContainer(props);
    }
    ok = ok && AddMovieToStorage(movie, dh) == kErrNone;
    // The close stands before && ok so that it runs even after an earlier failure.
    if (dh) ok = CloseMovieStorage(dh) == kErrNone && ok;
    DisposeMovie(movie);
    DisposeHandle(ref);
    return ok;
}

}  // namespace vistrel::test
