// The movie's user data metadata storages read hostile items: the bytes are given to a new movie
// as its user data 'meta' item ('ilst' items) and as a classic text item, the items are walked,
// read as values, changed (which rewrites both user data items) and the movie written and read
// back. Seeded with the user data items of tests/data/metadata/tags.m4a and tags.mov
// (fuzz/corpus/user_data_metadata/, cut out by fuzz/make_user_data_metadata_corpus.py).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bundle/bundle.h"
#include "host/atoms/metadata.h"
#include "host/bedrock/bkbase.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) abort();
    if (size > (1u << 20)) return 0;
    Movie movie = NewMovie(0);
    if (!movie) abort();
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) abort();
    if (size) std::memcpy(*h, data, size);
    UserData ud = GetMovieUserData(movie);
    AddUserData(ud, h, FourCC("meta"));
    AddUserData(ud, h, FourCC("\xA9" "nam"));
    VYMetaDataRef m = nullptr;
    if (VYCopyMovieMetaData(movie, &m) == kErrNone) {
        VYMetaDataItem item = kVYMetaDataItemUninitialized, first = kVYMetaDataItemUninitialized;
        while (VYMetaDataGetNextItem(m, kVYMetaDataStorageFormatWildcard, item, 0, nullptr, 0, &item) == kErrNone) {
            if (!first) first = item;
            size_t used = 0;
            for (OSType id : {kVYMetaDataPropertyKey, kVYMetaDataPropertyValue, kVYMetaDataPropertyLocale}) {
                if (VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, 0, nullptr, &used)) continue;
                void* buffer = std::malloc(used ? used : 1);
                if (!buffer) abort();
                if (VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, used, buffer, &used))
                    abort();
                std::free(buffer);
            }
            BKTypeRef value = nullptr;
            if (VYMetaDataCopyItemValueAsBKType(m, item, &value) == kErrNone) BKRelease(value);
        }
        VYMetaDataAddItem(m, kVYMetaDataStorageFormatZKST, kVYMetaDataKeyFormatCommon, "name", 4, "x", 1,
                          kVYMetaDataTypeUTF8, nullptr);
        VYMetaDataAddItem(m, kVYMetaDataStorageFormatUserData, kVYMetaDataKeyFormatCommon, "name", 4, "y", 1,
                          kVYMetaDataTypeMacEncodedText, nullptr);
        if (first > UINT32_MAX) VYMetaDataRemoveItem(m, first);
        const UInt32 freeSpace = 64;
        VYMetaDataSetContainerProperty(m, kVYMetaDataStorageFormatZKST, kVYMetaDataPropertyClassContainer,
                                       kVYMetaDataPropertyFreeSpace, sizeof freeSpace, &freeSpace);
        VYMetaDataRelease(m);
    }
    Handle again = NewHandle(0);
    if (PutMovieIntoHandle(movie, again) == kErrNone) {
        Movie back = nullptr;
        if (NewMovieFromHandle(&back, again, 0, nullptr) != kErrNone) abort();
        DisposeMovie(back);
    }
    DisposeHandle(again);
    DisposeHandle(h);
    DisposeMovie(movie);
    return 0;
}
