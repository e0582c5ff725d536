// Tags come with MP3 files: read whatever bytes come as a file with leading ID3v2 tags and
// trailing ID3v1, Lyrics3, ID3v2, APE and MusicMatch tags into a movie's annotations, and
// parse them as the frames of one chunk of each ID3v2 version.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mp3/id3v2_tags.h"
#include "audio/mp3/trailing_tags.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

// Each input takes two routes: first as a whole file read through a data handler, leading tags
// before trailing ones, then as bare frame bytes parsed once per ID3v2 version, all into the same
// movie.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size > (1 << 20)) return 0;

    Handle file = NewHandle(static_cast<Size>(size));
    if (!file) return 0;
    if (size) std::memcpy(*file, data, size);
    Handle ref = NewHandle(sizeof(Handle));
    // The data reference is a handle whose eight bytes hold the file handle's address in
    // big-endian order, so the file must outlive the data handler.
    StoreBE64(*ref, reinterpret_cast<uintptr_t>(file));
    DataHandler dh = nullptr;
    if (OpenADefaultComponent(kDataHandlerComponentType, kHandleDataRefType, &dh) == kErrNone &&
        DataHSetDataRef(dh, ref) == kErrNone && DataHOpenForRead(dh) == kErrNone) {
        Movie movie = NewMovie(0);
        auto* globals = new MovieImportGlobalsRecord;
        globals->dataHandler = dh;
        globals->movie = movie;
        globals->readBuffer = reinterpret_cast<Ptr>(globals->readBufferStorage);
        globals->readBufferSize = kMp3ReadBufferSize;
        SInt64 position = 0;
        // Stops at an error, at a zero tag size or after eight tags, so the input cannot keep it
        // looping.
        for (int tags = 0; tags < 8; ++tags) {
            SInt32 tag = 0;
            if (AddID3v2MovieAnnotations(globals, movie, globals->readBuffer, globals->readBufferSize,
                                         &position, &tag) != kErrNone ||
                tag == 0)
                break;
            position += tag;
        }
        // With 100 bytes and leading tags ending at 30, audioStart is 30 and dataSize 70.
        if (position < static_cast<SInt64>(size)) {
            globals->audioStart = position;
            globals->dataSize = static_cast<SInt64>(size) - position;
            ProcessTrailingTags(globals, movie);
            // Trailing tags may use up all the remaining bytes, but a negative size means more was
            // taken off than was there.
            if (globals->dataSize < 0) __builtin_trap();
        }
        UserData ud = GetMovieUserData(movie);
        VYMetaDataRef md = nullptr;
        VYCopyMovieMetaData(movie, &md);
        for (UInt8 version = 2; version <= 4; ++version) {
            // A fresh copy for each version keeps one parse's writes from the next and from the
            // fuzzer's own input.
            std::vector<uint8_t> chunk(data, data + size);
            SInt32 consumed = 0;
            ParseID3v2Frames(ud, md, version, size ? data[0] : 0, nullptr, 4096, chunk.data(),
                             chunk.data() + chunk.size(), &consumed);
        }
        VYMetaDataRelease(md);
        delete globals;
        DisposeMovie(movie);
    }
    // Outside the block above, because the handler may be open even when setting its reference
    // failed.
    if (dh) {
        DataHCloseForRead(dh);
        CloseComponent(dh);
    }
    DisposeHandle(ref);
    DisposeHandle(file);
    return 0;
}
