// Multi-pass storage: records kept by (time stamp, index) in a temporary file, with only their places
// in memory.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <string>
#include <utility>

#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "host/icm/compression_session.h"

namespace {

// Each record in the file: its time stamp (64-bit), its index (64-bit) and its size (32-bit), all
// big-endian, then its bytes. The header lets a read check that the file still holds what the index
// says lies there.
constexpr uint32_t kRecordHeaderSize = 20;

struct RecordPlace {
    SInt64 offset = 0;      // of the record's header
    uint32_t capacity = 0;  // bytes the record's place can hold (a shorter record may replace it there)
    uint32_t size = 0;      // bytes of the record now there
};

using RecordKey = std::pair<TimeValue64, BKIndex>;

void StoreHeader(UInt8* header, TimeValue64 timeStamp, BKIndex index, uint32_t size) {
    StoreBE64(header, static_cast<uint64_t>(timeStamp));
    StoreBE64(header + 8, static_cast<uint64_t>(static_cast<int64_t>(index)));
    StoreBE32(header + 16, size);
}

}  // namespace

struct ICMMultiPassStorage {
    std::atomic<int32_t> references{1};
    FSRef file{};
    std::mutex lock;  // the file's reference, its end and the index, for every call but the counts
    SInt16 refNum = 0;  // the file, open from the first write to the last release
    SInt64 end = 0;     // where the next new record goes
    std::map<RecordKey, RecordPlace> records;
};

VYStatus ICMMultiPassStorageCreateWithTemporaryFile(BKAllocatorRef, const FSRef* directoryRef,
                                                    BKStringRef fileName,
                                                    ICMMultiPassStorageCreationFlags flags,
                                                    ICMMultiPassStorageRef* storage) {
    if (storage == nullptr) return kErrParam;
    *storage = nullptr;
    if (flags != 0) return kErrParam;
    FSRef folder{};
    if (directoryRef != nullptr) {
        folder = *directoryRef;
    } else if (VYStatus err = FSFindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &folder)) {
        return err;
    }
    FSRef made{};
    if (fileName != nullptr) {
        const BKIndex length = BKStringGetLength(fileName);
        std::string utf8(
            static_cast<size_t>(BKStringGetMaximumSizeForEncoding(length, kBKStringEncodingUTF8)) + 1, '\0');
        if (!BKStringGetCString(fileName, utf8.data(), static_cast<BKIndex>(utf8.size()),
                                kBKStringEncodingUTF8))
            return kErrParam;
        utf8.resize(std::strlen(utf8.c_str()));
        // A plain name inside the folder: no separators, no "." or "..".
        if (utf8.empty() || !VYIsSafeName(utf8)) return kErrParam;
        KFSUniStr255 name{};
        if (VYUTF8NameToUnicode(utf8, &name) != kErrNone) return kErrParam;
        if (VYStatus err = FSCreateFileUnicode(&folder, name.length, name.unicode, 0, nullptr, &made, nullptr))
            return err;
    } else if (VYStatus err = VYFSCreateTemporaryFile(&folder, 0x6D70 /* 'mp' */, &made, nullptr)) {
        return err;
    }
    auto* s = new (std::nothrow) ICMMultiPassStorage;
    if (s == nullptr) {
        FSDeleteObject(&made);
        return kErrMemFull;
    }
    s->file = made;
    *storage = s;
    return kErrNone;
}

ICMMultiPassStorageRef ICMMultiPassStorageRetain(ICMMultiPassStorageRef storage) {
    if (storage != nullptr) storage->references.fetch_add(1, std::memory_order_relaxed);
    return storage;
}

void ICMMultiPassStorageRelease(ICMMultiPassStorageRef storage) {
    if (storage == nullptr || storage->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (storage->refNum != 0) KQClose(storage->refNum);
    FSDeleteObject(&storage->file);
    delete storage;
}

VYStatus VYMultiPassStorageSetData(ICMMultiPassStorageRef storage, TimeValue64 timeStamp, BKIndex index,
                                   BKDataRef data) {
    if (storage == nullptr || data == nullptr || index < 0) return kErrParam;
    const BKIndex length = BKDataGetLength(data);
    if (length < 0 || static_cast<uint64_t>(length) > kVYMultiPassStorageMostRecordBytes) return kErrParam;
    const auto size = static_cast<uint32_t>(length);
    std::lock_guard<std::mutex> hold(storage->lock);
    if (storage->refNum == 0) {
        std::string path;
        if (VYStatus err = VYFSRefPath(&storage->file, &path)) return err;
        if (VYStatus err = KQOpenPath(path.c_str(), kKQPermReadWrite, &storage->refNum)) {
            storage->refNum = 0;
            return err;
        }
    }
    const RecordKey key{timeStamp, index};
    auto found = storage->records.find(key);
    RecordPlace place;
    if (found != storage->records.end() && found->second.capacity >= size) {
        place = found->second;  // the new record takes the old one's place
    } else {
        if (storage->end > INT64_MAX - kRecordHeaderSize - static_cast<SInt64>(size)) return kErrParam;
        place.offset = storage->end;
        place.capacity = size;
    }
    place.size = size;
    UInt8 header[kRecordHeaderSize];
    StoreHeader(header, timeStamp, index, size);
    UInt32 count = kRecordHeaderSize;
    VYStatus err = KQWrite64(storage->refNum, &count, header, &place.offset);
    if (err == kErrNone && count != kRecordHeaderSize) err = kErrDiskFull;
    if (err == kErrNone && size > 0) {
        const SInt64 at = place.offset + kRecordHeaderSize;
        count = size;
        err = KQWrite64(storage->refNum, &count, BKDataGetBytePtr(data), &at);
        if (err == kErrNone && count != size) err = kErrDiskFull;
    }
    if (err != kErrNone) {
        // Whatever the key held may be half overwritten now: it holds nothing.
        if (found != storage->records.end()) storage->records.erase(found);
        return err;
    }
    if (place.offset == storage->end) storage->end += kRecordHeaderSize + static_cast<SInt64>(place.capacity);
    if (found != storage->records.end()) {
        found->second = place;
    } else {
        try {
            storage->records.emplace(key, place);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
    }
    return kErrNone;
}

VYStatus VYMultiPassStorageCopyData(ICMMultiPassStorageRef storage, TimeValue64 timeStamp, BKIndex index,
                                    BKDataRef* data) {
    if (data == nullptr) return kErrParam;
    *data = nullptr;
    if (storage == nullptr || index < 0) return kErrParam;
    std::lock_guard<std::mutex> hold(storage->lock);
    const auto found = storage->records.find(RecordKey{timeStamp, index});
    if (found == storage->records.end() || storage->refNum == 0) return kErrParam;
    const RecordPlace place = found->second;
    // The record as the file holds it now, before anything is made for its bytes.
    SInt64 eof = 0;
    if (VYStatus err = KQGetEOF64(storage->refNum, &eof)) return err;
    if (place.offset > eof || eof - place.offset < kRecordHeaderSize ||
        static_cast<uint64_t>(eof - place.offset - kRecordHeaderSize) < place.size)
        return kErrEOF;
    UInt8 header[kRecordHeaderSize], expected[kRecordHeaderSize];
    UInt32 count = kRecordHeaderSize;
    if (VYStatus err = KQRead64WithFlags(storage->refNum, &count, header, &place.offset, nullptr, 0)) return err;
    StoreHeader(expected, timeStamp, index, place.size);
    if (count != kRecordHeaderSize || std::memcmp(header, expected, kRecordHeaderSize) != 0) return kErrParam;
    BKMutableDataRef bytes = BKDataCreateMutable(nullptr, 0);
    if (bytes == nullptr || !BKDataSetLength(bytes, static_cast<BKIndex>(place.size))) {
        BKRelease(bytes);
        return kErrMemFull;
    }
    if (place.size > 0) {
        const SInt64 at = place.offset + kRecordHeaderSize;
        count = place.size;
        VYStatus err = KQRead64WithFlags(storage->refNum, &count, BKDataGetMutableBytePtr(bytes), &at, nullptr, 0);
        if (err == kErrNone && count != place.size) err = kErrEOF;
        if (err != kErrNone) {
            BKRelease(bytes);
            return err;
        }
    }
    *data = bytes;
    return kErrNone;
}
