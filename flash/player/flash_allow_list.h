// The media allow-list: a Flash track plays without the movie's permission only when its sample is
// one of a set of known samples, told by the sample's size, its offset in its data reference and
// the SHA-1 digest of its bytes, digested a piece per idle. The built-in set is empty (its entries
// would identify samples we do not have); an embedding application or a test installs its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

struct FlashMediaWhitelistEntry {
    uint32_t reserved = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    char digest[41] = {};  // 40 lower-case hex digits and a NUL
};

// The table instances initialised from now on take (a copy; entries sorted by size, then offset;
// count 0 or a null table: empty). kErrParam for a negative count.
VYStatus VYFlashSetMediaAllowList(const FlashMediaWhitelistEntry* entries, int32_t count);
// A new copy of the installed table (delete[]), or null when it is empty; *count its entries.
VYStatus FlashMediaWhitelistCreate(FlashMediaWhitelistEntry** table, int32_t* count);

// The size and offset of the media's sample at media time 0; the data reference index of its
// description (the 16-bit field at byte 14), or -1.
int32_t GetMediaSizeAndOffset(Media media, uint32_t* size, uint32_t* offset);
// The first entry of that size and offset, or -1.
int32_t VerifySizeAndOffsetAgainstWhitelist(uint32_t size, uint32_t offset, const FlashMediaWhitelistEntry* table,
                                            int32_t count);
// 1 when the digest equals that of the entry at index or of one after it with the same size and
// offset, else 0.
int VerifyHashAgainstWhitelist(int32_t index, const char* digest, const FlashMediaWhitelistEntry* table,
                               int32_t count);

// ---- The running digest ----

enum : int32_t { kFlashHasherBufferSize = 128 * 1024 };

struct VYFlashSHA1;
struct FlashHasher {
    ComponentInstance dataHandler = nullptr;
    VYFlashSHA1* sha1 = nullptr;
    Handle buffer = nullptr;  // kFlashHasherBufferSize bytes, locked
    uint32_t hashed = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// A hasher over the sample's bytes in the media's data reference of that index; null when the
// reference, its data handler or memory is missing (what was made is freed).
FlashHasher* HasherSetup(Media media, uint32_t size, uint32_t offset, int32_t dataRefIndex);
// Digests what has arrived (at most the sample's end, in reads of at most 128 KB; a read error
// ends the step); true once the whole sample is digested.
bool HasherExtractPartial(FlashHasher* h);
// The digest as 40 lower-case hex digits and a NUL into text (41 bytes; may be null), and the
// hasher freed.
void HasherCleanup(FlashHasher* h, char* text);

// ---- The SHA-1 object ----

enum : int32_t { sha1DigestLength = 20 };
int sha1DigestLen();
VYFlashSHA1* VYFlashSHA1Alloc();
void VYFlashSHA1Reinit(VYFlashSHA1* s);
// Ignored once the digest is finished.
void VYFlashSHA1AddData(VYFlashSHA1* s, const void* data, size_t length);
// Finishes the digest the first time; the 20 bytes inside the object.
const uint8_t* VYFlashSHA1Digest(VYFlashSHA1* s);
void VYFlashSHA1GetDigest(VYFlashSHA1* s, uint8_t out[20]);
// Cleared, then freed.
void VYFlashSHA1Free(VYFlashSHA1* s);
