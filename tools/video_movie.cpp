/*
 * Builds a one-track movie file in three stages: Create opens the storage and begins media edits,
 * frames are appended, and Finish ends the edits, places the media in the track and stores the
 * movie. Frames either go straight into the media or, when display order differs, have their bytes
 * written at once and their timing gathered in a sample table that is handed over group by group.
 * The editing_ flag gates adding and finishing, so both are refused before a successful Create and
 * after Finish.
 */
#include "tools/video_movie.h"

#include <sys/stat.h>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"

namespace {

constexpr OSType kURLReference = FourCC("url ");
constexpr SInt16 kNotSyncSample = 1;  // a sample flag: a difference frame

// Used when a toolbox call returned null: if no error was recorded, the failure still must not
// pass for success, so memory full is reported.
VYStatus Status(VYStatus err) {
    return err ? err : kErrMemFull;
}

}  // namespace

VideoTrackMovie::~VideoTrackMovie() {
    Close();
}

// Edits end while the movie still exists, and the storage is closed last. Clearing the flag and
// pointers lets a later Create or the destructor call this again.
void VideoTrackMovie::Close() {
    if (group_) VYSampleTableRelease(group_);
    group_ = nullptr;
    if (editing_) EndMediaEdits(media_);
    editing_ = false;
    DisposeMovie(movie_);
    movie_ = nullptr;
    track_ = nullptr;
    media_ = nullptr;
    if (storage_) CloseMovieStorage(storage_);
    storage_ = nullptr;
}

VYStatus VideoTrackMovie::Create(const std::string& path, VYTimeScale timeScale, int width, int height,
                                 OSType mediaType) {
    Close();
    timeScale_ = timeScale;
    // Sizes stop at 0x7FFF because they become 16.16 fixed values below: 640 turns into
    // 0x02800000, while 0x8000 would reach the sign bit.
    if (timeScale <= 0 || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return kErrParam;
    Handle ref = nullptr;
    if (VYStatus err = VYNewFileURLDataRef(path.c_str(), &ref)) return err;
    // A file there with bytes in it is replaced; an empty one (a temporary file made for it) is kept.
    struct stat st {};
    UInt32 flags = kCreateMovieStorageNoResourceFork;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) flags |= kCreateMovieStorageDeleteCurrent;
    VYStatus err = CreateMovieStorage(ref, kURLReference, 0, 0, flags, &storage_, &movie_);
    if (!err) {
        SetMovieTimeScale(movie_, timeScale);
        err = GetMoviesError();
    }
    if (!err) {
        track_ = NewMovieTrack(movie_, static_cast<Fixed>(width) << 16, static_cast<Fixed>(height) << 16, 0);
        if (!track_) err = Status(GetMoviesError());
    }
    if (!err) {
        media_ = NewTrackMedia(track_, mediaType, timeScale, ref, kURLReference);
        if (!media_) err = Status(GetMoviesError());
    }
    // The media has been made from the reference by now, or an earlier step failed; either way the
    // handle is released once, here.
    DisposeHandle(ref);
    if (!err) err = BeginMediaEdits(media_);
    editing_ = err == kErrNone;
    if (err) Close();
    return err;
}

VYStatus VideoTrackMovie::Add(const void* data, size_t size, Handle description, TimeValue duration, bool sync) {
    if (!editing_) return kErrParam;
    if (size > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    Handle sample = nullptr;
    if (VYStatus err = PtrToHand(data, &sample, static_cast<Size>(size))) return err;
    const VYStatus err = AddMediaSample(media_, sample, 0, static_cast<UInt32>(size), duration, description, 1,
                                     sync ? 0 : kNotSyncSample, nullptr);
    DisposeHandle(sample);
    return err;
}

VYStatus VideoTrackMovie::AddDecoded(const void* data, size_t size, Handle description, TimeValue64 decodeDuration,
                                     TimeValue64 displayOffset, TimeValue64 displayDuration, bool sync) {
    if (!editing_) return kErrParam;
    if (size > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    if (decodeDuration < 0 || displayOffset < 0 || displayDuration < 0) return kErrParam;
    // The running extent becomes the track's span in Finish. Three frames of 100 units with
    // offsets 100, 200 and 0 decode at 0, 100 and 200 and show at 100, 300 and 200, so the extent
    // is 100 to 400.
    const TimeValue64 shown = decodeTime_ + displayOffset;
    if (!offsets_ || shown < displayStart_) displayStart_ = shown;
    if (!offsets_ || shown + displayDuration > displayEnd_) displayEnd_ = shown + displayDuration;
    offsets_ = true;
    // A key frame closes the group before it, which must reach the media before this frame starts
    // a new table.
    if (sync && group_ != nullptr) {
        if (VYStatus err = AddGroup()) return err;
    }
    wide at{};
    if (VYStatus err = DataHAppend64(storage_, const_cast<void*>(data), &at, static_cast<UInt32>(size))) return err;
    // Joins the two halves of the file position: hi 1 and lo 16 give 4294967312.
    const int64_t offset = (static_cast<int64_t>(at.hi) << 32) | at.lo;
    if (group_ == nullptr) {
        if (VYStatus err = VYSampleTableCreateMutable(nullptr, timeScale_, &group_)) {
            group_ = nullptr;
            return err;
        }
        // Only the handle is kept, so the caller must leave it alive until the group is added, at
        // the latest in Finish.
        description_ = description;
        if (VYStatus err = VYSampleTableAddSampleDescription(group_, description, 0, &groupDescription_)) return err;
    }
    VYSampleTableEntryIndex entry = 0;
    if (VYStatus err = VYSampleTableAddEntry(group_, offset, static_cast<uint32_t>(size), decodeDuration, displayOffset,
                                             1, sync ? 0 : kVYSampleFlagNotSync, &entry))
        return err;
    if (VYStatus err = VYSampleTableSetEntrySampleDescriptionID(group_, entry, groupDescription_)) return err;
    decodeTime_ += decodeDuration;
    return kErrNone;
}

// Table entries count from 1, so the whole group is 1 to count. The table is released even when
// adding fails, and an empty one is dropped without touching the media.
VYStatus VideoTrackMovie::AddGroup() {
    const SInt64 count = VYSampleTableGetNumberOfEntries(group_);
    const VYStatus err = count > 0 ? AddMediaSampleFromTable(media_, description_, group_, 1, count, nullptr) : kErrNone;
    VYSampleTableRelease(group_);
    group_ = nullptr;
    return err;
}

VYStatus VideoTrackMovie::Finish() {
    if (!editing_) return kErrParam;
    VYStatus err = group_ != nullptr ? AddGroup() : kErrNone;
    // Cleared before the edits end, so that Close, run later by the destructor, doesn't end them a
    // second time.
    editing_ = false;
    if (!err) err = EndMediaEdits(media_);
    else EndMediaEdits(media_);
    // Frames shown in another order are shown from the first display time to the last one's end.
    if (!err && offsets_)
        err = InsertMediaIntoTrack(track_, 0, displayStart_, displayEnd_ - displayStart_, 0x10000);
    else if (!err)
        err = InsertMediaIntoTrack(track_, 0, 0, GetMediaDuration64(media_), 0x10000);
    // The track must hold its media before this point, since the movie is stored as it stands. An
    // earlier error skips the storing, but the movie and storage are still closed below.
    if (!err) err = AddMovieToStorage(movie_, storage_);
    DisposeMovie(movie_);
    movie_ = nullptr;
    const VYStatus closed = CloseMovieStorage(storage_);
    storage_ = nullptr;
    return err ? err : closed;
}

// Stops at the first frame that fails and returns that error; the local movie's destructor then
// closes what is open. The one description handle serves all the frames and is disposed only after
// Finish.
VYStatus WriteVideoTrackMovie(const std::string& path, const std::vector<uint8_t>& description,
                           int32_t timeScale, const std::vector<VideoTrackFrame>& frames, int width,
                           int height) {
    Handle desc = nullptr;
    if (VYStatus err = PtrToHand(description.data(), &desc, static_cast<Size>(description.size()))) return err;
    VideoTrackMovie movie;
    VYStatus err = movie.Create(path, timeScale, width, height);
    for (size_t i = 0; err == kErrNone && i < frames.size(); ++i)
        err =
            movie.Add(frames[i].data.data(), frames[i].data.size(), desc, frames[i].duration, frames[i].sync);
    if (!err) err = movie.Finish();
    DisposeHandle(desc);
    return err;
}
