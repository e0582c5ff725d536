/*
 * Keeps resource files, each a list of typed and numbered byte blocks, and hands their contents
 * out as memory handles. Opening parses the file's map into entries. A lookup walks from the
 * current file back to files opened earlier, loads the entry into a handle and records its owner,
 * and later calls on that handle find file and entry through that record. Edits stay in memory and
 * mark the file dirty until an update or close writes a complete new file and renames it over the
 * old one. One locked manager holds the files, the current file and the owners for the whole
 * process, while the last error is kept per thread. Files opened by the RM calls share the list
 * but stay outside the search chain.
 */
#include "host/files/resources.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/memory/memory.h"

namespace {

constexpr UInt32 kMagic = FourCC("VYrf");
constexpr UInt16 kVersion = 1;
constexpr size_t kHeaderSize = 24;
constexpr size_t kMapEntrySize = 16;
// Marks an entry without a name. Zero cannot do this, because it is the offset of the first name
// in the list.
constexpr UInt32 kNoName = 0xFFFFFFFFu;
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;  // offsets are 32-bit
// Reference numbers are given out from here up, which leaves 0 free to mean that no file is
// current.
constexpr SInt16 kFirstRefNum = 20000;
constexpr UInt8 kResChanged = 0x02;  // attribute bit: the bytes in memory differ from the file

// One value per thread, so a failure on one thread does not disturb what another reads from
// ResError.
thread_local VYStatus tResError = kErrNone;

// One resource, whose bytes can be in three places. The loaded handle counts while kResChanged is
// set, else `bytes` while inMemory is set, else the file at fileOffset. An edit made through the
// handle without setting kResChanged is therefore not seen by an update.
struct Entry {
    OSType type = 0;
    SInt16 id = 0;
    UInt8 attrs = 0;
    std::string name;
    bool hasName = false;
    uint64_t fileOffset = 0;  // of the bytes in the current file; valid when !inMemory
    uint32_t length = 0;
    bool inMemory = false;  // the bytes are in `bytes` (added, or written since the last update)
    std::vector<unsigned char> bytes;
    // While set, the handle belongs to the entry and CloseFile disposes of it. A caller who wants
    // to keep it longer has to detach it first.
    Handle handle = nullptr;  // loaded, not detached
};

// An open file. The descriptor stays open because entries are read from it only when asked for. A
// file built in memory has fd -1, and its entries are all inMemory.
struct ResFile {
    SInt16 refNum = 0;
    std::string path;
    int fd = -1;
    bool writable = false;
    bool inChain = true;
    // Update returns at once while this is false, so code that alters entries, names or bytes has
    // to set it or the change is not written.
    bool dirty = false;
    UInt16 attributes = 0;
    // Entries are held by pointer so that an Entry* kept in Manager::owners stays valid when the
    // vector grows or another entry is erased.
    std::vector<std::unique_ptr<Entry>> entries;
};

struct Manager {
    std::recursive_mutex lock;
    std::vector<std::unique_ptr<ResFile>> files;  // opening order; chain files and private ones
    SInt16 current = 0;
    // Finds file and entry from a handle. The pointers are not owning, so a handle's record must
    // be erased before its entry or file is destroyed.
    std::map<Handle, std::pair<ResFile*, Entry*>> owners;
};

// The manager is created on first use and not destroyed, so calls made during static destruction
// at exit still find it.
Manager& M() {
    static Manager* m = new Manager;  // lives until the process ends
    return *m;
}

// Records a status for ResError and returns it. Callers also pass kErrNone through here to clear
// the last error on success.
VYStatus Fail(VYStatus err) {
    tResError = err;
    return err;
}

// Finds chain files and private ones alike. Callers that accept only one kind test inChain
// themselves.
ResFile* FindFile(Manager& m, SInt16 refNum) {
    for (auto& f : m.files)
        if (f->refNum == refNum) return f.get();
    return nullptr;
}

// Reads exactly n bytes or fails, so reaching the end of the file early is a failure. pread leaves
// the descriptor's position alone.
bool ReadAt(int fd, void* buf, size_t n, uint64_t off) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(fd, static_cast<const char*>(buf) + done, n - done);
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Reads and checks the header and map of an open file.
VYStatus ReadMap(int fd, ResFile* file) {
    struct stat st;
    if (fstat(fd, &st) != 0) return VYErrnoToOSErr(errno);
    // An empty file gets a status of its own, apart from the kErrMapRead given for a file whose
    // contents do not parse.
    if (st.st_size == 0) return kErrEOF;
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < kHeaderSize || fileSize > kMaxFileSize) return kErrMapRead;
    unsigned char h[kHeaderSize];
    if (!ReadAt(fd, h, sizeof h, 0)) return kErrMapRead;
    if (LoadBE32(h) != kMagic || LoadBE16(h + 4) != kVersion) return kErrMapRead;
    uint64_t dataOff = LoadBE32(h + 8), dataLen = LoadBE32(h + 12);
    uint64_t mapOff = LoadBE32(h + 16), mapLen = LoadBE32(h + 20);
    // Each offset is checked against the file size before it is subtracted from it. The values are
    // unsigned, so the other order could wrap round and let a bad length through.
    if (dataOff < kHeaderSize || dataOff > fileSize || dataLen > fileSize - dataOff) return kErrMapRead;
    if (mapOff < kHeaderSize || mapOff > fileSize || mapLen > fileSize - mapOff || mapLen < 4)
        return kErrMapRead;
    std::vector<unsigned char> map(mapLen);
    if (!ReadAt(fd, map.data(), map.size(), mapOff)) return kErrMapRead;
    uint64_t count = LoadBE32(map.data());
    // Bounds the count by the room in the map before anything is reserved or indexed. With mapLen
    // 36, (36 - 4) / 16 allows at most 2 entries.
    if (count > (mapLen - 4) / kMapEntrySize) return kErrMapRead;
    size_t namesAt = 4 + static_cast<size_t>(count) * kMapEntrySize;
    size_t namesLen = map.size() - namesAt;
    std::vector<std::unique_ptr<Entry>> entries;
    entries.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* e = map.data() + 4 + i * kMapEntrySize;
        auto entry = std::make_unique<Entry>();
        entry->type = LoadBE32(e);
        entry->id = LoadBES16(e + 4);
        entry->attrs = e[6];
        uint64_t off = LoadBE32(e + 8);
        UInt32 nameOff = LoadBE32(e + 12);
        // The length word must fit in the data area. Testing dataLen < 4 first keeps dataLen - 4
        // from wrapping.
        if (dataLen < 4 || off > dataLen - 4) return kErrMapRead;
        unsigned char lenWord[4];
        if (!ReadAt(fd, lenWord, 4, dataOff + off)) return kErrMapRead;
        uint64_t len = LoadBE32(lenWord);
        if (len > dataLen - off - 4) return kErrMapRead;
        entry->fileOffset = dataOff + off + 4;
        entry->length = static_cast<uint32_t>(len);
        if (nameOff != kNoName) {
            if (nameOff >= namesLen) return kErrMapRead;
            size_t n = map[namesAt + nameOff];
            // A name is a length byte followed by that many bytes. nameOff is already below
            // namesLen, so the subtraction cannot go below zero. With namesLen 10 and nameOff 6,
            // at most 3 characters fit.
            if (n > namesLen - nameOff - 1) return kErrMapRead;
            entry->name.assign(reinterpret_cast<const char*>(map.data() + namesAt + nameOff + 1), n);
            entry->hasName = true;
        }
        // Type and id together must be unique within a file, since FindEntry returns the first
        // match and a second entry could not be reached by id.
        for (const auto& other : entries)
            if (other->type == entry->type && other->id == entry->id) return kErrMapRead;
        entries.push_back(std::move(entry));
    }
    // The caller's file is filled in only after every entry has passed, so a failed read leaves it
    // untouched.
    file->attributes = LoadBE16(h + 6);
    file->entries = std::move(entries);
    return kErrNone;
}

// Gives the stored bytes, from memory or from the file, and ignores a loaded handle. Load relies
// on this to fill a new handle, and CurrentBytes falls back to it.
VYStatus EntryBytes(const ResFile* f, const Entry* e, std::vector<unsigned char>* out) {
    if (e->inMemory) {
        *out = e->bytes;
        return kErrNone;
    }
    out->resize(e->length);
    if (e->length && !ReadAt(f->fd, out->data(), e->length, e->fileOffset)) return kErrIO;
    return kErrNone;
}

// Current bytes of an entry: the loaded handle when the resource is marked changed,
// else the last bytes written, else the file's.
VYStatus CurrentBytes(const ResFile* f, const Entry* e, std::vector<unsigned char>* out) {
    // The handle's size is asked for now, so a resource that was resized after loading is taken at
    // its new length.
    if ((e->attrs & kResChanged) && e->handle && IsValidHandle(e->handle) && *e->handle) {
        Size n = GetHandleSize(e->handle);
        out->assign(*e->handle, *e->handle + n);
        return kErrNone;
    }
    return EntryBytes(f, e, out);
}

// Builds the whole file image: a 24-byte header, the data area (a 4-byte length before each
// block), then the map (a count, 16 bytes per entry, and the names). One unnamed 5-byte resource
// gives 9 data bytes and a 20-byte map at offset 33, 53 bytes in all. datas must run parallel to
// entries.
std::vector<unsigned char> Serialise(UInt16 attributes, const std::vector<std::vector<unsigned char>>& datas,
                                     const std::vector<std::unique_ptr<Entry>>& entries,
                                     std::vector<uint64_t>* dataOffsets, VYStatus* err) {
    std::vector<unsigned char> data, names, map(4 + entries.size() * kMapEntrySize, 0);
    dataOffsets->clear();
    StoreBE32(map.data(), static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = *entries[i];
        unsigned char* m = map.data() + 4 + i * kMapEntrySize;
        StoreBE32(m, e.type);
        StoreBE16(m + 4, static_cast<uint16_t>(e.id));
        // The changed bit describes memory only, so it is not written to the file.
        m[6] = static_cast<UInt8>(e.attrs & ~kResChanged);
        StoreBE32(m + 8, static_cast<uint32_t>(data.size()));
        // Position of the block's bytes in the finished file, past the header and the length word.
        // The first block is at 24 + 0 + 4 = 28; if it holds 5 bytes, the second is at 24 + 9 + 4
        // = 37. Update stores these as the new fileOffset values.
        dataOffsets->push_back(kHeaderSize + data.size() + 4);
        size_t at = data.size();
        data.resize(at + 4 + datas[i].size());
        StoreBE32(data.data() + at, static_cast<uint32_t>(datas[i].size()));
        if (!datas[i].empty()) std::memcpy(data.data() + at + 4, datas[i].data(), datas[i].size());
        if (e.hasName) {
            StoreBE32(m + 12, static_cast<uint32_t>(names.size()));
            // The length is kept in one byte. Names reach an entry from a length byte themselves,
            // so they have at most 255 characters.
            names.push_back(static_cast<unsigned char>(e.name.size()));
            names.insert(names.end(), e.name.begin(), e.name.end());
        } else {
            StoreBE32(m + 12, kNoName);
        }
    }
    map.insert(map.end(), names.begin(), names.end());
    // Offsets stored above were cut to 32 bits. This test rejects any image too large for them
    // before it is returned.
    if (kHeaderSize + data.size() + map.size() > kMaxFileSize) {
        *err = kErrDiskFull;
        return std::vector<unsigned char>();
    }
    std::vector<unsigned char> out(kHeaderSize + data.size() + map.size(), 0);
    StoreBE32(out.data(), kMagic);
    StoreBE16(out.data() + 4, kVersion);
    StoreBE16(out.data() + 6, attributes);
    StoreBE32(out.data() + 8, kHeaderSize);
    StoreBE32(out.data() + 12, static_cast<uint32_t>(data.size()));
    StoreBE32(out.data() + 16, static_cast<uint32_t>(kHeaderSize + data.size()));
    StoreBE32(out.data() + 20, static_cast<uint32_t>(map.size()));
    if (!data.empty()) std::memcpy(out.data() + kHeaderSize, data.data(), data.size());
    std::memcpy(out.data() + kHeaderSize + data.size(), map.data(), map.size());
    *err = kErrNone;
    return out;
}

// Writes bytes to a new file beside path and renames it over path.
VYStatus ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes, int* newFd) {
    static std::atomic<unsigned> counter{0};
    size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
    struct stat st;
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    std::string temp;
    int fd = -1;
    // Process id and counter make a clash unlikely, and O_EXCL detects one. Only EEXIST leads to
    // another try; any other error ends the call, and so do 64 clashes.
    for (int tries = 0; fd < 0; ++tries) {
        if (tries == 64) return kErrDuplicateName;
        char name[64];
        snprintf(name, sizeof name, "/.vy-res-%d-%u", static_cast<int>(getpid()), counter++);
        temp = folder + name;
        fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return VYErrnoToOSErr(errno);
    }
    VYStatus err = kErrNone;
    // The bytes are forced to disk before the rename, so the path does not come to name a file
    // whose contents are not yet stored. A write that returns 0 need not set errno, hence the EIO.
    if (!WriteAll(fd, bytes.data(), bytes.size()) || fsync(fd) != 0)
        err = VYErrnoToOSErr(errno ? errno : EIO);
    // The new file starts with mode 0600 and takes the old file's permission bits only once its
    // contents are complete.
    if (!err && fchmod(fd, mode) != 0) err = VYErrnoToOSErr(errno);
    if (!err) {
        // Keep the file information that lives with the old file.
        unsigned char info[64];
        ssize_t n = getxattr(path.c_str(), "user.vistrel.fileinfo", info, sizeof info);
        if (n > 0) fsetxattr(fd, "user.vistrel.fileinfo", info, static_cast<size_t>(n), 0);
    }
    // Both names are in the same folder, so the rename replaces the file in one step: whoever
    // opens the path gets the old file or the new one whole.
    if (!err && rename(temp.c_str(), path.c_str()) != 0) err = VYErrnoToOSErr(errno);
    if (err) {
        close(fd);
        unlink(temp.c_str());
        return err;
    }
    *newFd = fd;
    return kErrNone;
}

// Rewrites a dirty file as a whole. Until ReplaceFile has succeeded nothing in f is altered, so
// after a failure the entries and the dirty flag are still there for another attempt.
VYStatus Update(ResFile* f) {
    if (!f->dirty) return kErrNone;
    if (!f->writable) return kErrWritePermission;
    std::vector<std::vector<unsigned char>> datas(f->entries.size());
    // All bytes are gathered before the file is replaced, because unchanged entries are still read
    // from the old descriptor.
    for (size_t i = 0; i < f->entries.size(); ++i) {
        VYStatus err = CurrentBytes(f, f->entries[i].get(), &datas[i]);
        if (err) return err;
    }
    std::vector<uint64_t> offsets;
    VYStatus err;
    std::vector<unsigned char> bytes = Serialise(f->attributes, datas, f->entries, &offsets, &err);
    if (err) return err;
    int fd = -1;
    err = ReplaceFile(f->path, bytes, &fd);
    if (err) return err;
    // The old descriptor refers to the file that was renamed over. The switch to the new one has
    // to go together with the new offsets below, or later loads would read at the wrong place.
    close(f->fd);
    f->fd = fd;
    for (size_t i = 0; i < f->entries.size(); ++i) {
        Entry& e = *f->entries[i];
        e.fileOffset = offsets[i];
        e.length = static_cast<uint32_t>(datas[i].size());
        e.inMemory = false;
        e.bytes.clear();
        e.attrs = static_cast<UInt8>(e.attrs & ~kResChanged);
    }
    f->dirty = false;
    return kErrNone;
}

// Returns the lowest free number, so a number can come back after its file is closed. The result
// is 0 when all from 20000 to 32766 are taken.
SInt16 NewRefNum(Manager& m) {
    for (SInt16 r = kFirstRefNum; r < INT16_MAX; ++r)
        if (!FindFile(m, r)) return r;
    return 0;
}

// Opens and parses a file, then adds it to the manager's list. A chain file also becomes the
// current one; a private file leaves the current file as it was.
VYStatus OpenFile(const std::string& path, SInt8 permission, bool inChain, SInt16* refNum) {
    bool writable = permission == fsWrPerm || permission == fsRdWrPerm || permission == fsCurPerm;
    // Write-only permission still opens for reading too, because the map and the resource bytes
    // have to be read back.
    int fd = open(path.c_str(), (permission == fsRdPerm ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    // fsCurPerm asks for whatever access can be had: when writing is refused, the file is opened
    // read-only and marked not writable.
    if (fd < 0 && permission == fsCurPerm && (errno == EACCES || errno == EROFS)) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        writable = false;
    }
    if (fd < 0) return VYErrnoToOSErr(errno);
    auto file = std::make_unique<ResFile>();
    VYStatus err = ReadMap(fd, file.get());
    if (err) {
        close(fd);
        return err;
    }
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    // A file open for writing in the chain is shared: a second open gets the same file.
    if (inChain) {
        for (auto& f : m.files) {
            // A read-only request can share any chain file with the same path, while a writing
            // request shares only a writable one. The new descriptor and parsed map are then
            // dropped. No count of opens is kept, so one CloseResFile closes the file for all who
            // share it.
            if (f->inChain && f->path == path && (f->writable || !writable)) {
                close(fd);
                m.current = f->refNum;
                *refNum = f->refNum;
                return kErrNone;
            }
        }
    }
    SInt16 r = NewRefNum(m);
    if (!r) {
        close(fd);
        return kErrTooManyFiles;
    }
    file->refNum = r;
    file->path = path;
    file->fd = fd;
    file->writable = writable;
    file->inChain = inChain;
    m.files.push_back(std::move(file));
    if (inChain) m.current = r;
    *refNum = r;
    return kErrNone;
}

// Drops the file without saving; CloseResFile calls Update beforehand. Handles still held by its
// entries are disposed of, so they are dead to the caller afterwards.
void CloseFile(Manager& m, ResFile* f) {
    for (auto& e : f->entries) {
        if (e->handle) {
            m.owners.erase(e->handle);
            DisposeHandle(e->handle);
            e->handle = nullptr;
        }
    }
    if (f->fd >= 0) close(f->fd);
    // Has to be worked out before the erase below, which destroys f.
    bool wasCurrent = m.current == f->refNum;
    auto it = std::find_if(m.files.begin(), m.files.end(), [f](const auto& p) { return p.get() == f; });
    size_t index = static_cast<size_t>(it - m.files.begin());
    m.files.erase(it);
    if (wasCurrent) {
        m.current = 0;
        // The next current file is the nearest chain file opened before the closed one. With A, B
        // and C open and B current, closing B makes A current and not C.
        for (size_t i = index; i-- > 0;) {
            if (m.files[i]->inChain) {
                m.current = m.files[i]->refNum;
                break;
            }
        }
    }
}

Entry* FindEntry(ResFile* f, OSType type, SInt16 id) {
    for (auto& e : f->entries)
        if (e->type == type && e->id == id) return e.get();
    return nullptr;
}

// Returns the entry's handle, making it on first use. Repeated gets of one resource share the same
// handle, so an edit through it shows for every holder.
Handle Load(Manager& m, ResFile* f, Entry* e) {
    if (e->handle) {
        tResError = kErrNone;
        return e->handle;
    }
    std::vector<unsigned char> bytes;
    VYStatus err = EntryBytes(f, e, &bytes);
    if (err) {
        Fail(err);
        return nullptr;
    }
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) {
        Fail(kErrMemFull);
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    // Marks the handle as a resource. The mark is cleared again when the handle is detached or its
    // resource removed.
    HSetRBit(h);
    e->handle = h;
    m.owners[h] = {f, e};
    tResError = kErrNone;
    return h;
}

// A handle that is not in the map, including one already released or detached, has no owner; f and
// e are then left unset.
bool Owner(Manager& m, Handle h, ResFile** f, Entry** e) {
    auto it = m.owners.find(h);
    if (it == m.owners.end()) return false;
    *f = it->second.first;
    *e = it->second.second;
    return true;
}

// What every call on a resource handle starts with: the manager's lock, held until the call
// returns, and the file and entry that own the handle. A call that changes the resource also
// needs the file open for writing. When either is missing the failure is recorded for
// ResError and the access is false.
enum class ResourceUse { kRead, kChange };

// Test the object before using file or entry. A refused change also sets entry to null, although
// the owner was found.
class ResourceAccess {
  public:
    ResourceAccess(Handle resource, ResourceUse use) : m(M()), hold_(m.lock) {
        if (!Owner(m, resource, &file, &entry)) {
            Fail(kErrResNotFound);
            entry = nullptr;
        } else if (use == ResourceUse::kChange && !file->writable) {
            Fail(kErrWritePermission);
            entry = nullptr;
        }
    }
    explicit operator bool() const { return entry != nullptr; }

    // Must be declared before hold_, since members are initialised in declaration order and hold_
    // locks through m.
    Manager& m;
    ResFile* file = nullptr;
    Entry* entry = nullptr;

  private:
    std::lock_guard<std::recursive_mutex> hold_;
};

// Lists the chain files to search, newest first, starting at the current one. With A, B and C
// opened in that order and B current, the result is B, A, or just B when oneDeep. With no current
// file it is empty, so lookups find nothing.
std::vector<ResFile*> SearchOrder(Manager& m, bool oneDeep) {
    std::vector<ResFile*> out;
    bool started = false;
    for (size_t i = m.files.size(); i-- > 0;) {
        ResFile* f = m.files[i].get();
        if (!f->inChain) continue;
        if (f->refNum == m.current) started = true;
        if (started) out.push_back(f);
        if (started && oneDeep) break;
    }
    return out;
}

}  // namespace

VYStatus ResError() {
    return tResError;
}

void FSpCreateResFile(const FSSpec* spec, OSType, OSType, SInt16) {
    FSRef folder;
    if (!spec) {
        Fail(kErrParam);
        return;
    }
    std::string parent(spec->parentPath, strnlen(spec->parentPath, kFSPathMax));
    std::string name(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    // A '/' would separate folders in a host path, so the name "a/b" is stored on disk as "a:b".
    std::replace(name.begin(), name.end(), '/', ':');
    if (!VYIsSafeName(name) || VYFSRefFromPath(parent, &folder) != kErrNone) {
        Fail(VYIsSafeName(name) ? kErrDirNotFound : kErrBadName);
        return;
    }
    std::string path = parent;
    if (path != "/") path += '/';
    path += name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) {
        // An existing empty file may become a resource file; anything else stays as it is.
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_size != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            Fail(kErrDuplicateName);
            return;
        }
    }
    if (fd < 0) {
        Fail(VYErrnoToOSErr(errno));
        return;
    }
    std::vector<std::unique_ptr<Entry>> none;
    std::vector<uint64_t> offsets;
    VYStatus err;
    // With no entries the image is 28 bytes: the 24-byte header and a map holding only a count of
    // 0. ReadMap accepts this, so the file can be opened straight away.
    std::vector<unsigned char> bytes = Serialise(0, {}, none, &offsets, &err);
    if (!WriteAll(fd, bytes.data(), bytes.size())) err = VYErrnoToOSErr(errno ? errno : EIO);
    close(fd);
    Fail(err);
}

SInt16 FSpOpenResFile(const FSSpec* spec, SInt8 permission) {
    FSRef ref;
    // The file named by spec must itself exist, even when the resources are then taken from its
    // companion.
    VYStatus err = spec ? FSpMakeFSRef(spec, &ref) : kErrParam;
    if (err) {
        Fail(err);
        return kResFileNotOpened;
    }
    // A file with a resource-fork companion keeps its resources there.
    FSSpec fork{};
    FSRef forkRef{};
    if (VYResourceForkSpec(spec, &fork) == kErrNone && FSpMakeFSRef(&fork, &forkRef) == kErrNone)
        return FSOpenResFile(&forkRef, permission);
    return FSOpenResFile(&ref, permission);
}

SInt16 FSOpenResFile(const FSRef* ref, SInt8 permission) {
    std::string path;
    VYStatus err = VYFSRefPath(ref, &path);
    SInt16 refNum = kResFileNotOpened;
    if (!err) err = OpenFile(path, permission, true, &refNum);
    Fail(err);
    return err ? kResFileNotOpened : refNum;
}

// Makes a chain file out of caller memory and makes it current. The bytes are copied, so the
// caller's buffers may go afterwards. The file is not writable: calls that change it fail with
// kErrWritePermission, and closing it writes nothing.
SInt16 VYOpenMemoryResFile(const VYMemoryResource* resources, size_t count) {
    if (count > 0 && !resources) {
        Fail(kErrParam);
        return kResFileNotOpened;
    }
    auto file = std::make_unique<ResFile>();
    for (size_t i = 0; i < count; ++i) {
        const VYMemoryResource& r = resources[i];
        if ((r.size > 0 && !r.bytes) || r.size > UINT32_MAX) {
            Fail(kErrParam);
            return kResFileNotOpened;
        }
        for (const auto& e : file->entries) {
            if (e->type == r.type && e->id == r.id) {
                Fail(kErrParam);
                return kResFileNotOpened;
            }
        }
        auto e = std::make_unique<Entry>();
        e->type = r.type;
        e->id = r.id;
        e->length = static_cast<uint32_t>(r.size);
        e->inMemory = true;
        if (r.size)
            e->bytes.assign(static_cast<const unsigned char*>(r.bytes),
                            static_cast<const unsigned char*>(r.bytes) + r.size);
        file->entries.push_back(std::move(e));
    }
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    const SInt16 refNum = NewRefNum(m);
    if (!refNum) {
        Fail(kErrTooManyFiles);
        return kResFileNotOpened;
    }
    file->refNum = refNum;
    m.files.push_back(std::move(file));
    m.current = refNum;
    tResError = kErrNone;
    return refNum;
}

// Saves and closes a chain file; private files are refused and go through RMCloseResourceFile. The
// file is closed even when the update fails, and ResError then gives the update's status.
void CloseResFile(SInt16 refNum) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    ResFile* f = FindFile(m, refNum);
    if (!f || !f->inChain) {
        Fail(kErrResFNotFound);
        return;
    }
    VYStatus err = f->writable ? Update(f) : kErrNone;
    CloseFile(m, f);
    Fail(err);
}

void UpdateResFile(SInt16 refNum) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    ResFile* f = FindFile(m, refNum);
    Fail(f && f->inChain ? Update(f) : kErrResFNotFound);
}

SInt16 CurResFile() {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    tResError = kErrNone;
    return m.current;
}

void UseResFile(SInt16 refNum) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    ResFile* f = FindFile(m, refNum);
    if (!f || !f->inChain) {
        Fail(kErrResFNotFound);
        return;
    }
    m.current = refNum;
    tResError = kErrNone;
}

Handle GetResource(OSType type, SInt16 id) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    // The first match wins, so a resource in a newer file hides one of the same type and id in an
    // older file.
    for (ResFile* f : SearchOrder(m, false))
        if (Entry* e = FindEntry(f, type, id)) return Load(m, f, e);
    Fail(kErrResNotFound);
    return nullptr;
}

Handle Get1Resource(OSType type, SInt16 id) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    for (ResFile* f : SearchOrder(m, true))
        if (Entry* e = FindEntry(f, type, id)) return Load(m, f, e);
    Fail(kErrResNotFound);
    return nullptr;
}

Handle Get1IndResource(OSType type, SInt16 index) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    for (ResFile* f : SearchOrder(m, true)) {
        SInt16 n = 0;
        // Index counts from 1 in entry order. As n is at least 1 at the first comparison, an index
        // of 0 or below finds nothing.
        for (auto& e : f->entries)
            if (e->type == type && ++n == index) return Load(m, f, e.get());
    }
    Fail(kErrResNotFound);
    return nullptr;
}

Handle GetIndResource(OSType type, SInt16 index) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    // The count runs on across files. If the current file has 2 of the type and the next one
    // searched has 3, index 4 is the second of that next file.
    SInt16 n = 0;
    for (ResFile* f : SearchOrder(m, false))
        for (auto& e : f->entries)
            if (e->type == type && ++n == index) return Load(m, f, e.get());
    Fail(kErrResNotFound);
    return nullptr;
}

SInt16 CountResources(OSType type) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    SInt16 n = 0;
    for (ResFile* f : SearchOrder(m, false))
        for (auto& e : f->entries)
            if (e->type == type && n < INT16_MAX) ++n;
    tResError = kErrNone;
    return n;
}

SInt16 Count1Resources(OSType type) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    SInt16 n = 0;
    for (ResFile* f : SearchOrder(m, true))
        for (auto& e : f->entries)
            if (e->type == type && n < INT16_MAX) ++n;
    tResError = kErrNone;
    return n;
}

void LoadResource(Handle resource) {
    // Lookups load the bytes at once, so nothing is read here. The call only checks that the
    // handle still belongs to a file and sets ResError.
    if (ResourceAccess a{resource, ResourceUse::kRead}) tResError = kErrNone;
}

// The entry lets go of its handle; changes not yet written stay with the file.
static void ForgetResourceHandle(Manager& m, ResFile* f, Entry* e, Handle resource) {
    // The entry's changed bytes exist only in the handle, which is about to leave. They are copied
    // into `bytes` so that a later update or load still finds them.
    if (e->attrs & kResChanged) {
        std::vector<unsigned char> bytes;
        CurrentBytes(f, e, &bytes);
        e->bytes = std::move(bytes);
        e->inMemory = true;
    }
    m.owners.erase(resource);
    e->handle = nullptr;
}

// Release and detach both end the file's hold on the handle; release also frees it, detach
// leaves it to the caller as a plain handle.
static void LetGoOfResource(Handle resource, bool dispose) {
    ResourceAccess a(resource, ResourceUse::kRead);
    if (!a) return;
    // The owner record goes before the handle is freed; otherwise a new handle at the same address
    // could be taken for this resource.
    ForgetResourceHandle(a.m, a.file, a.entry, resource);
    if (dispose)
        DisposeHandle(resource);
    else
        HClrRBit(resource);
    tResError = kErrNone;
}

void ReleaseResource(Handle resource) {
    LetGoOfResource(resource, true);
}
void DetachResource(Handle resource) {
    LetGoOfResource(resource, false);
}

SInt16 HomeResFile(Handle resource) {
    ResourceAccess a(resource, ResourceUse::kRead);
    if (!a) return kResFileNotOpened;
    tResError = kErrNone;
    return a.file->refNum;
}

// Makes data a resource of the current file. On success the file owns the handle and frees it on
// close; on failure it stays the caller's. A handle that already belongs to a resource is refused,
// as is a type and id the file already has.
void AddResource(Handle data, OSType type, SInt16 id, ConstStringPtr name) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    ResFile* f = FindFile(m, m.current);
    ResFile* of;
    Entry* oe;
    if (!data || !IsValidHandle(data) || !*data || Owner(m, data, &of, &oe)) {
        Fail(kErrAddResFailed);
        return;
    }
    if (!f) {
        Fail(kErrResFNotFound);
        return;
    }
    if (!f->writable) {
        Fail(kErrWritePermission);
        return;
    }
    if (FindEntry(f, type, id)) {
        Fail(kErrAddResFailed);
        return;
    }
    auto e = std::make_unique<Entry>();
    e->type = type;
    e->id = id;
    e->attrs = kResChanged;  // changed
    if (name && name[0]) {
        e->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
        e->hasName = true;
    }
    e->inMemory = true;
    e->handle = data;
    HSetRBit(data);
    // Uses e.get(), so it has to come before the move into entries on the next line.
    m.owners[data] = {f, e.get()};
    f->entries.push_back(std::move(e));
    f->dirty = true;
    tResError = kErrNone;
}

void RemoveResource(Handle resource) {
    ResourceAccess a(resource, ResourceUse::kChange);
    if (!a) return;
    ResFile* f = a.file;
    // Erased first, since the record points at the entry destroyed below. The handle is not freed:
    // it goes back to the caller as a plain one.
    a.m.owners.erase(resource);
    HClrRBit(resource);
    f->entries.erase(std::find_if(f->entries.begin(), f->entries.end(),
                                  [e = a.entry](const auto& p) { return p.get() == e; }));
    f->dirty = true;
    tResError = kErrNone;
}

void ChangedResource(Handle resource) {
    ResourceAccess a(resource, ResourceUse::kChange);
    if (!a) return;
    // Only marks the resource. Its bytes are read from the handle when the file is updated, so
    // edits made between this call and the update are written too.
    a.entry->attrs |= kResChanged;
    a.file->dirty = true;
    tResError = kErrNone;
}

void WriteResource(Handle resource) {
    ResourceAccess a(resource, ResourceUse::kRead);
    if (!a) return;
    ResFile* f = a.file;
    Entry* e = a.entry;
    if (!(e->attrs & kResChanged)) {
        tResError = kErrNone;
        return;
    }
    // The bytes are taken now; the file itself is rewritten when it is updated or closed.
    std::vector<unsigned char> bytes;
    VYStatus err = CurrentBytes(f, e, &bytes);
    if (!err) {
        // Fixes the bytes as they are now. With the changed bit cleared, later edits to the handle
        // stay out of the file until ChangedResource is called again.
        e->bytes = std::move(bytes);
        e->inMemory = true;
        e->attrs &= static_cast<UInt8>(~kResChanged);
        f->dirty = true;
    }
    Fail(err);
}

void GetResInfo(Handle resource, SInt16* id, OSType* type, StringPtr name) {
    ResourceAccess a(resource, ResourceUse::kRead);
    if (!a) return;
    const Entry* e = a.entry;
    if (id) *id = e->id;
    if (type) *type = e->type;
    if (name) {
        // The name buffer must have room for a length byte and up to 255 characters. An unnamed
        // resource gives length 0.
        name[0] = static_cast<unsigned char>(e->name.size());
        std::memcpy(name + 1, e->name.data(), e->name.size());
    }
    tResError = kErrNone;
}

void SetResInfo(Handle resource, SInt16 id, ConstStringPtr name) {
    ResourceAccess a(resource, ResourceUse::kChange);
    if (!a) return;
    ResFile* f = a.file;
    Entry* e = a.entry;
    // Keeps type and id unique in the file, while still letting a resource be renamed under its
    // own id.
    if (id != e->id && FindEntry(f, e->type, id)) {
        Fail(kErrAddResFailed);
        return;
    }
    e->id = id;
    // A null name leaves the old one in place; an empty name removes it.
    if (name) {
        e->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
        e->hasName = name[0] != 0;
    }
    f->dirty = true;
    tResError = kErrNone;
}

VYStatus RMOpenResourceFile(const FSSpec* spec, SInt16* refNum) {
    if (!spec || !refNum) return kErrParam;
    FSRef ref;
    VYStatus err = FSpMakeFSRef(spec, &ref);
    std::string path;
    if (!err) err = VYFSRefPath(&ref, &path);
    // Opens read-only and outside the chain, so GetResource and the other searching calls do not
    // see this file. The status is returned directly and not recorded for ResError.
    if (!err) err = OpenFile(path, fsRdPerm, false, refNum);
    return err;
}

// Looks in one file only, chain or private, and gives a fresh copy that the caller must dispose
// of. The copy has no owner record, so ReleaseResource does not accept it. A null bytes asks for
// the size alone.
VYStatus RMGetResource(SInt16 refNum, OSType type, SInt16 id, Size* size, Handle* bytes) {
    if (bytes) *bytes = nullptr;
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    ResFile* f = FindFile(m, refNum);
    if (!f) return kErrResFNotFound;
    Entry* e = FindEntry(f, type, id);
    if (!e) return kErrResNotFound;
    if (size) *size = static_cast<Size>(e->length);
    if (!bytes) return kErrNone;
    std::vector<unsigned char> data;
    VYStatus err = CurrentBytes(f, e, &data);
    if (err) return err;
    Handle h = NewHandle(static_cast<Size>(data.size()));
    if (!h) return kErrMemFull;
    if (!data.empty()) std::memcpy(*h, data.data(), data.size());
    // A changed handle may differ in length from the stored entry, so the size is set again from
    // the bytes returned.
    if (size) *size = static_cast<Size>(data.size());
    *bytes = h;
    return kErrNone;
}

VYStatus RMCloseResourceFile(SInt16 refNum) {
    Manager& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    ResFile* f = FindFile(m, refNum);
    // Chain files are refused here, because this path closes without writing changes back.
    if (!f || f->inChain) return kErrResFNotFound;
    CloseFile(m, f);
    return kErrNone;
}

// ---- The shared resource file ---------------------------------------------------------

namespace {
// The shared file's string lists ('STR#'): the sound capture settings' summary words (-19093: a value
// takes the place of "^0").
constexpr const char* kCaptureSummaryStrings[] = {
    "Sound",  "Video",   "Text",       "Device:", "Input:", "Volume:", "Gain:",    "Speaker:",
    "^0 Hz",  "^0 kHz",  "^0 frames",  "^0 seconds",    "^0-bit", "Mono",   "Stereo",   "^0 channels",
    "Compressor:", "Quality:", "Uncompressed", "(^0-bit, converted in software)", "Input:", "Stored as:",
};
struct SharedStringList {
    SInt16 id;
    std::span<const char* const> strings;
};
constexpr SharedStringList kSharedStringLists[] = {{kVYCaptureSummaryStringsID, kCaptureSummaryStrings}};

// Lays out a string list as a big-endian 16-bit count followed by strings with a length byte each.
// "Sound" and "Mono" give 00 02, 05 and 5 letters, 04 and 4 letters: 13 bytes. Longer strings are
// cut at 255 bytes.
std::vector<unsigned char> StringListBytes(std::span<const char* const> strings) {
    std::vector<unsigned char> b{static_cast<unsigned char>(strings.size() >> 8),
                                 static_cast<unsigned char>(strings.size() & 0xFF)};
    for (const char* s : strings) {
        const size_t n = std::min<size_t>(std::strlen(s), 255);
        b.push_back(static_cast<unsigned char>(n));
        b.insert(b.end(), s, s + n);
    }
    return b;
}

// The use count and number of the one shared file. Its lock is taken before the manager's, so code
// holding the manager's lock must not call the functions that take this one.
struct SharedResFile {
    std::mutex lock;
    SInt16 refNum = kResFileNotOpened;
    int uses = 0;
};
SharedResFile& Shared() {
    static SharedResFile* shared = new SharedResFile;  // kept to the end
    return *shared;
}
}  // namespace

SInt16 VYStartUsingSharedResourceFile(VYStatus* err) {
    SharedResFile& s = Shared();
    std::lock_guard<std::mutex> hold(s.lock);
    // The first user builds the file, which becomes current on opening; later users only make it
    // current again. The count rises only on success, so a failed start needs no matching stop.
    if (s.uses == 0) {
        std::vector<std::vector<unsigned char>> lists;
        std::vector<VYMemoryResource> all;
        for (const SharedStringList& list : kSharedStringLists) {
            lists.push_back(StringListBytes(list.strings));
            // The pointer into the list stays good when `lists` grows, since moving a vector keeps
            // its buffer. Both vectors may go after the open, which copies the bytes.
            all.push_back({FourCC("STR#"), list.id, lists.back().data(), lists.back().size()});
        }
        s.refNum = VYOpenMemoryResFile(all.data(), all.size());
        if (s.refNum == kResFileNotOpened) {
            if (err) *err = ResError() ? ResError() : kErrResFNotFound;
            return kResFileNotOpened;
        }
    } else {
        UseResFile(s.refNum);
    }
    ++s.uses;
    if (err) *err = kErrNone;
    return s.refNum;
}

void VYStopUsingSharedResourceFile(SInt16 refNum) {
    SharedResFile& s = Shared();
    std::lock_guard<std::mutex> hold(s.lock);
    // A number that is not the shared file's, or a stop without a start, is ignored, so it cannot
    // lower the count or close another file.
    if (refNum == kResFileNotOpened || refNum != s.refNum || s.uses == 0) return;
    if (--s.uses == 0) {
        CloseResFile(s.refNum);
        s.refNum = kResFileNotOpened;
    }
}
