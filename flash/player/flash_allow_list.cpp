// The media allow-list, the digest spread over idles, and the SHA-1 object over the host's SHA-1
// (libcrypto's).
#include "flash/player/flash_allow_list.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/sha1.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"

// A running hash that remembers its result: once finished is set, digest holds the answer and
// further data is ignored until Reinit.
struct VYFlashSHA1 {
    SHA1 sha;
    bool finished = false;
    uint8_t digest[20] = {};
};

namespace {

std::mutex tableLock;
std::vector<FlashMediaWhitelistEntry>& Installed() {
    static std::vector<FlashMediaWhitelistEntry> table;  // under tableLock
    return table;
}

// A sample description begins with a 4-byte size, a 4-byte format and 6 reserved bytes, which puts
// the 16-bit data reference index at 14.
constexpr Size kDataRefIndexOffset = 14;

}  // namespace

// Replaces the whole table; a count of 0 empties it, and a parameter error leaves the old one in
// place. The copy is made and its digests terminated before the lock is taken, so the lock covers
// only the move.
VYStatus VYFlashSetMediaAllowList(const FlashMediaWhitelistEntry* entries, int32_t count) {
    if (count < 0 || (count > 0 && !entries)) return kErrParam;
    std::vector<FlashMediaWhitelistEntry> copy(entries, entries + count);
    for (FlashMediaWhitelistEntry& e : copy) e.digest[40] = 0;
    std::lock_guard<std::mutex> l(tableLock);
    Installed() = std::move(copy);
    return kErrNone;
}

// Hands out a snapshot that later installs don't touch. The caller owns the array and releases it
// with delete[]. An empty table is a success with a null pointer and count 0, so the status alone
// doesn't tell whether there are entries.
VYStatus FlashMediaWhitelistCreate(FlashMediaWhitelistEntry** table, int32_t* count) {
    if (!table || !count) return kErrParam;
    *table = nullptr;
    *count = 0;
    std::lock_guard<std::mutex> l(tableLock);
    const std::vector<FlashMediaWhitelistEntry>& t = Installed();
    if (t.empty()) return kErrNone;
    *table = new (std::nothrow) FlashMediaWhitelistEntry[t.size()];
    if (!*table) return kErrMemFull;
    std::copy(t.begin(), t.end(), *table);
    *count = static_cast<int32_t>(t.size());
    return kErrNone;
}

// Asks for a single sample at media time 0 and returns the data reference index of its
// description, or -1 on failure. size and offset are written only on success.
int32_t GetMediaSizeAndOffset(Media media, uint32_t* size, uint32_t* offset) {
    if (!media || !size || !offset) return -1;
    Handle description = NewHandle(0);
    if (!description) return -1;
    SInt32 dataOffset = 0, dataSize = 0, count = 0;
    const VYStatus err =
        GetMediaSampleReference(media, &dataOffset, &dataSize, 0, nullptr, nullptr, description, nullptr, 1, &count, nullptr);
    int32_t index = -1;
    // The description must reach 16 bytes, because the index occupies bytes 14 and 15.
    if (err == kErrNone && count > 0 && dataOffset >= 0 && dataSize >= 0 &&
        GetHandleSize(description) >= kDataRefIndexOffset + 2) {
        *size = static_cast<uint32_t>(dataSize);
        *offset = static_cast<uint32_t>(dataOffset);
        index = LoadBE16(*description + kDataRefIndexOffset);
    }
    DisposeHandle(description);
    return index;
}

// Returns the first match. It is a starting point for VerifyHashAgainstWhitelist, since several
// entries may share a size and an offset.
int32_t VerifySizeAndOffsetAgainstWhitelist(uint32_t size, uint32_t offset, const FlashMediaWhitelistEntry* table,
                                            int32_t count) {
    for (int32_t i = 0; table && i < count; ++i)
        if (table[i].size == size && table[i].offset == offset) return i;
    return -1;
}

int VerifyHashAgainstWhitelist(int32_t index, const char* digest, const FlashMediaWhitelistEntry* table,
                               int32_t count) {
    if (!table || !digest || index < 0 || index >= count) return 0;
    const uint32_t size = table[index].size, offset = table[index].offset;
    // Walks on only while size and offset stay the same, so entries that share them must be
    // adjacent in the table. If entries 2 and 3 differ only in digest, index 2 tries both.
    for (int32_t i = index; i < count && table[i].size == size && table[i].offset == offset; ++i)
        if (std::strncmp(table[i].digest, digest, 40) == 0 && std::strlen(digest) == 40) return 1;
    return 0;
}

FlashHasher* HasherSetup(Media media, uint32_t size, uint32_t offset, int32_t dataRefIndex) {
    // Only index 1 is accepted, because the code below looks up just the media's first data
    // reference.
    if (!media || dataRefIndex != 1) return nullptr;
    // The media's first data reference; a media made without one keeps its samples in its
    // movie's own file.
    Handle ref = nullptr;
    OSType type = 0;
    if (VYGetMediaInitialDataRef(media, &ref, &type) != kErrNone || !ref) {
        DisposeHandle(ref);
        ref = nullptr;
        Track track = GetMediaTrack(media);
        Movie movie = track ? GetTrackMovie(track) : nullptr;
        if (!movie || GetMovieDefaultDataRef(movie, &ref, &type) != kErrNone) ref = nullptr;
    }
    if (!ref) return nullptr;
    auto* h = new (std::nothrow) FlashHasher;
    if (h) {
        h->size = size;
        h->offset = offset;
        h->sha1 = VYFlashSHA1Alloc();
        VYStatus err = kErrNone;
        h->buffer = VYTempNewHandle(kFlashHasherBufferSize, &err);
        // Falls back to the ordinary heap when temporary memory gives nothing. The buffer is then
        // locked, because reads go straight to its address.
        if (!h->buffer) h->buffer = NewHandle(kFlashHasherBufferSize);
        if (h->buffer) HLock(h->buffer);
        if (OpenADataHandler(ref, type, nullptr, 0, nullptr, kDataHCanRead, &h->dataHandler) != kErrNone)
            h->dataHandler = nullptr;
        if (!h->sha1 || !h->buffer || !h->dataHandler) {
            // HasherCleanup copes with a partly built object, so one call releases whichever parts
            // were obtained.
            HasherCleanup(h, nullptr);
            h = nullptr;
        }
    }
    DisposeHandle(ref);
    return h;
}

// Hashes what is available now and returns true once all size bytes are done; otherwise call it
// again later. With size 100000, offset 500 and 60500 bytes in the file, it hashes 60000 and
// returns false; at 100500 it adds the other 40000 and returns true.
bool HasherExtractPartial(FlashHasher* h) {
    if (!h) return false;
    uint64_t limit = h->size;
    SInt32 available = 0;
    if (DataHGetAvailableFileSize(h->dataHandler, &available) == kErrNone && available >= 0)
        limit = std::min<uint64_t>(limit, available > static_cast<SInt32>(h->offset) ? available - h->offset : 0);
    while (h->hashed < limit) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(limit - h->hashed, kFlashHasherBufferSize));
        const uint64_t at = uint64_t{h->offset} + h->hashed;
        // The data handler takes a signed 32-bit position, so nothing beyond INT32_MAX can be
        // asked for.
        if (at > INT32_MAX) break;
        if (DataHScheduleData(h->dataHandler, *h->buffer, static_cast<SInt32>(at), static_cast<SInt32>(piece), 0,
                              nullptr, nullptr) != kErrNone)
            break;
        VYFlashSHA1AddData(h->sha1, *h->buffer, piece);
        // Advances only after a successful read, so the next call retries a failed piece at the
        // same position without hashing any byte twice.
        h->hashed += piece;
    }
    return h->hashed == h->size;
}

// Ends the hash and frees everything, finished or not. text needs room for 41 characters; pass
// null to abandon the hash. Without a digest it is filled with 40 zeros.
void HasherCleanup(FlashHasher* h, char* text) {
    if (!h) return;
    if (text) {
        static const char kDigits[] = "0123456789abcdef";
        const uint8_t* d = h->sha1 ? VYFlashSHA1Digest(h->sha1) : nullptr;
        for (int i = 0; i < 20; ++i) {
            // High half first: byte 0xAF becomes "af".
            text[2 * i] = d ? kDigits[d[i] >> 4] : '0';
            text[2 * i + 1] = d ? kDigits[d[i] & 15] : '0';
        }
        text[40] = 0;
    }
    // Comes after the text is written, because d points into this object.
    VYFlashSHA1Free(h->sha1);
    if (h->dataHandler) CloseComponent(h->dataHandler);
    DisposeHandle(h->buffer);
    delete h;
}

int sha1DigestLen() { return sha1DigestLength; }

VYFlashSHA1* VYFlashSHA1Alloc() {
    try {
        return new VYFlashSHA1;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void VYFlashSHA1Reinit(VYFlashSHA1* s) {
    if (!s) return;
    // The result is thrown away; the call is made for its side effect of resetting the hash state.
    s->sha.Final();  // starts over
    s->finished = false;
    std::memset(s->digest, 0, sizeof s->digest);
}

void VYFlashSHA1AddData(VYFlashSHA1* s, const void* data, size_t length) {
    if (s && !s->finished && data) s->sha.Update(data, length);
}

// Final resets the hash, so a second call to it would give the digest of no data. Keeping the
// first result lets callers ask repeatedly. The pointer stays valid until the object is freed,
// though Reinit clears what it points to.
const uint8_t* VYFlashSHA1Digest(VYFlashSHA1* s) {
    if (!s) return nullptr;
    if (!s->finished) {
        const std::array<uint8_t, 20> d = s->sha.Final();
        std::memcpy(s->digest, d.data(), d.size());
        s->finished = true;
    }
    return s->digest;
}

// A null object leaves out untouched, so the caller can't tell from this call alone whether it was
// filled.
void VYFlashSHA1GetDigest(VYFlashSHA1* s, uint8_t out[20]) {
    if (const uint8_t* d = VYFlashSHA1Digest(s)) std::memcpy(out, d, 20);
}

void VYFlashSHA1Free(VYFlashSHA1* s) {
    if (!s) return;
    s->finished = false;
    std::memset(s->digest, 0, sizeof s->digest);
    delete s;
}
