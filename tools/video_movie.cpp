#include "tools/video_movie.h"

#include <sys/stat.h>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"

namespace {

constexpr OSType kURLReference = FourCC("url ");
constexpr SInt16 kNotSyncSample = 1;  // a sample flag: a difference frame

VYStatus Status(VYStatus err) {
    return err ? err : kErrMemFull;
}

}  // namespace

VideoTrackMovie::~VideoTrackMovie() {
    Close();
}

void VideoTrackMovie::Close() {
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

VYStatus VideoTrackMovie::Finish() {
    if (!editing_) return kErrParam;
    editing_ = false;
    VYStatus err = EndMediaEdits(media_);
    if (!err) err = InsertMediaIntoTrack(track_, 0, 0, GetMediaDuration64(media_), 0x10000);
    if (!err) err = AddMovieToStorage(movie_, storage_);
    DisposeMovie(movie_);
    movie_ = nullptr;
    const VYStatus closed = CloseMovieStorage(storage_);
    storage_ = nullptr;
    return err ? err : closed;
}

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
