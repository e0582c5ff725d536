// libFuzzer target for the text media sample format: a sample description and a sample as a file
// holds them, read the way the text media handler reads them. A 'tx3g' description is converted
// first (its font table conformed), as a 3GPP track's is; any other is the text description. The
// sample is then parsed fresh and, over that, as a highlight sample. Last, a text track of two copies
// of the sample (written to a scratch file) is searched with each set of find flags.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/text_media_sample_fuzz -max_total_time=120 -max_len=1024
//
// Input: a 16-bit big-endian description length, that many description bytes, then the sample.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fixmath.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "media/text/text_routines.h"
#include "tests/support/temp_dir.h"

namespace {

Handle HandleOf(const uint8_t* p, size_t n) {
    Handle h = NewHandle(static_cast<Size>(n));
    if (h && n) std::memcpy(*h, p, n);
    return h;
}

// The sample twice in a text track, searched forward, backward, wrapped, by case and from an offset.
void Search(const uint8_t* desc, size_t descLength, const uint8_t* sample, size_t sampleLength) {
    static const std::string path = ProcessTempDir().Join("text.mov");
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(path.c_str(), &ref) != kErrNone) return;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    if (CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie) == kErrNone) {
        Track track = NewMovieTrack(movie, 200 << 16, 50 << 16, 0);
        Media media = NewTrackMedia(track, kTextMediaType, 600, ref, FourCC("url "));
        Handle d = HandleOf(desc, descLength);
        Handle s = HandleOf(sample, sampleLength);
        bool added = media && d && s && BeginMediaEdits(media) == kErrNone;
        for (int i = 0; added && i < 2; ++i)
            added = AddMediaSample(media, s, 0, static_cast<UInt32>(sampleLength), 600, d, 1, 0, nullptr) == kErrNone;
        if (media) EndMediaEdits(media);
        if (added && InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1) == kErrNone) {
            ComponentInstance mh = GetMediaHandler(media);
            BKStringRef pattern = BKStringCreateWithCString(nullptr, "a", kBKStringEncodingUTF8);
            const SInt16 flagSets[] = {0x00, 0x01, 0x05, 0x08, 0x0C, 0x12, 0x14, 0x1F};
            for (SInt16 flags : flagSets) {
                TimeValue found = 0, duration = 0;
                SInt32 offset = 10;
                (void)TextMediaFindNextTextBKString(mh, pattern, flags, 300, &found, &duration, &offset);
            }
            BKRelease(pattern);
        }
        DisposeHandle(d);
        DisposeHandle(s);
        DisposeMovie(movie);
        CloseMovieStorage(storage);
    }
    DisposeHandle(ref);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 2) return 0;
    const size_t descLength = LoadBE16(data) < size - 2 ? LoadBE16(data) : size - 2;
    const uint8_t* desc = data + 2;
    const uint8_t* sample = desc + descLength;
    const size_t sampleLength = size - 2 - descLength;

    TextMediaInstance g{};
    g.hiliteSampleNumber = -1;
    Handle description = HandleOf(desc, descLength);
    // A 3GPP description ('tx3g', or 'text' in the 3GPP layout) is converted as the handler does.
    if (textmedia::IsTimedTextDescription(description)) {
        g.timedTextDescription = description;
        if (textmedia::ConvertTx3gDescription(description, 0, &g.textDescription) != kErrNone) {
            DisposeHandle(description);
            return 0;
        }
    } else {
        g.textDescription = description;
    }
    Handle h = HandleOf(sample, sampleLength);
    TextSampleData record{};
    record.sampleNumber = 1;
    {
        TextSampleContent content;
        Rect box{};
        SInt32 delay = 0;
        textmedia::ParseTextSample(&g, &record, h, static_cast<Size>(sampleLength), true, &box, &delay, &content);
    }
    textmedia::ExtractTextData(&g, &record, h, static_cast<Size>(sampleLength), false, nullptr, nullptr);
    textmedia::ClearSampleData(&record);
    DisposeHandle(h);
    if (descLength >= 8) {
        const OSType format = LoadBE32(desc + 4);
        if (format == kTextDescriptionFormat || format == kPlainTextDescriptionFormat ||
            format == kTimedTextDescriptionFormat)
            Search(desc, descLength, sample, sampleLength);
    }
    DisposeHandle(g.textDescription);
    DisposeHandle(g.timedTextDescription);
    DisposeHandle(g.karaokeData);
    DisposeHandle(g.blinkList);
    VYDisposeAtomContainer(g.trackActions);
    VYDisposeAtomContainer(g.frameActions);
    return 0;
}
