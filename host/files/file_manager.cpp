/*
 * Carries out toolbox file calls on POSIX paths: an FSRef holds an absolute path as text, so a
 * call reads the path with VYFSRefPath, acts on it with system calls and turns errno into a host
 * code with VYErrnoToOSErr. Volume numbers and folder IDs live in one process-wide registry behind
 * a mutex; a folder ID can be turned back into a path only after VYFolderIDForPath has handed it
 * out. Names change spelling on the way: Pascal and colon forms swap ':' and '/', Unicode names
 * keep the POSIX spelling. The parameter block calls wrap the same functions and store in ioResult
 * the status they return. Temporary files are made through a small protocol of atomics that a
 * signal handler can take part in.
 */
#include "host/files/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/unicode.h"

namespace {

// The attribute holds ten big-endian bytes: type at 0, creator at 4, flags at 8. ReadFileInfo and
// FSSetCatalogInfo must agree on this layout, because files already on disk carry it.
constexpr const char* kFileInfoAttr = "user.vistrel.fileinfo";
constexpr UInt32 kUnixTo1904 = 2082844800u;  // seconds from 1904-01-01 to 1970-01-01
constexpr FSVolumeRefNum kFirstVolumeRef = -100;
// VYPathForFolderID tests kFSRootParentID and kFSRootFolderID before it looks in the map, so a
// number handed out from here up must not equal either of them.
constexpr SInt32 kFirstFolderID = 100;
// The last volume at this limit gets -100 - 15999 = -16099, well inside the 16-bit range.
constexpr size_t kMaxVolumes = 16000;  // reference numbers stay negative 16-bit values

// Clamps instead of wrapping. Unix time 0 gives 2082844800, a time before 1904 gives 0, and
// anything past Unix time 2212122495 gives UINT32_MAX. The sum is made in 64 bits so that both
// ends can be tested.
UInt32 To1904(time_t t) {
    int64_t v = static_cast<int64_t>(t) + kUnixTo1904;
    if (v < 0) return 0;
    if (v > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<UInt32>(v);
}

// Volumes and folder IDs handed out by this process. Folder IDs are keyed by path; a
// folder renamed behind our back keeps its old ID for its old path.
struct Registry {
    // Guards every field below. Functions ending in Locked expect it to be held already; it is not
    // recursive, so VolumeForPath, VYFolderIDForPath and VYPathForFolderID, which take it
    // themselves, must not be called with it held.
    std::mutex lock;
    // Entries are neither removed nor reordered: the position is the volume's number, and callers
    // may hold that number for as long as the process runs.
    std::vector<std::string> volumes;  // top-level names; index i is volume kFirstVolumeRef - i
    // The two maps are inverses of each other and are filled together in VYFolderIDForPath; an
    // entry in one without the other would give a number that cannot be resolved.
    std::map<std::string, SInt32> idForPath;
    std::map<SInt32, std::string> pathForID;
    SInt32 nextID = kFirstFolderID;
};

// The object is allocated and left undestroyed, so a thread still making file calls while static
// objects are torn down at exit finds it intact.
Registry& Reg() {
    static Registry* r = new Registry;  // lives until the process ends
    return *r;
}

std::string Rooted(const std::string& name) {
    std::string out(1, '/');
    out += name;
    return out;
}

// The top-level component of a normalised absolute path ("" for "/").
std::string TopComponent(const std::string& path) {
    // For "/usr/lib" the second slash is at 4, so three characters from index 1 are taken: "usr".
    // Without a second slash the rest of the string is the name.
    if (path.size() < 2) return std::string();
    size_t end = path.find('/', 1);
    return path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// "/usr/lib" gives "/usr" and "/usr" gives "/". The root is its own parent, so a caller that must
// tell the two apart tests for "/" first.
std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}

// The root has an empty leaf, which is why callers treat "/" on its own before asking for a name.
std::string LeafOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Finds the number of a top-level name or appends the name to get a new one. Answers 0, which is
// no volume's number, when the table is full.
FSVolumeRefNum VolumeForTopLocked(Registry& r, const std::string& top) {
    auto it = std::find(r.volumes.begin(), r.volumes.end(), top);
    // Taken before push_back, which may invalidate the iterator. For a new name the iterator is
    // end(), so the index equals the old size, exactly where the name is then stored.
    size_t index = static_cast<size_t>(it - r.volumes.begin());
    if (it == r.volumes.end()) {
        if (r.volumes.size() >= kMaxVolumes) return 0;
        r.volumes.push_back(top);
    }
    return static_cast<FSVolumeRefNum>(kFirstVolumeRef - static_cast<int>(index));
}

bool VolumeNameLocked(Registry& r, FSVolumeRefNum vRefNum, std::string* name) {
    // -100 gives index 0 and -102 gives index 2. A number above -100, such as 0, gives a negative
    // index and is refused before the conversion to size_t could make it huge.
    int index = kFirstVolumeRef - vRefNum;
    if (index < 0 || static_cast<size_t>(index) >= r.volumes.size()) return false;
    *name = r.volumes[static_cast<size_t>(index)];
    return true;
}

// Takes the registry lock itself and registers the volume if it is new. Answers 0 for "/", which
// lies on no volume.
FSVolumeRefNum VolumeForPath(const std::string& path) {
    std::string top = TopComponent(path);
    if (top.empty()) return 0;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    return VolumeForTopLocked(r, top);
}

// The volumes are the directories directly below "/", in name order.
std::vector<std::string> ListVolumes() {
    std::vector<std::string> names;
    DIR* d = opendir("/");
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        std::string p = Rooted(n);
        // stat follows links, so a top-level link to a directory counts as a volume under the
        // link's own name, while a dangling link is left out.
        if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(n);
    }
    closedir(d);
    // readdir gives entries in no particular order; sorting gives FSGetVolumeInfo an index that
    // means the same volume from one call to the next while the directories stay the same.
    std::sort(names.begin(), names.end());
    return names;
}

// Writes err only on failure, so a caller's earlier status survives a success. Links are followed:
// a dangling link is reported as a missing file.
bool StatPath(const std::string& path, struct stat* st, VYStatus* err) {
    if (stat(path.c_str(), st) != 0) {
        *err = VYErrnoToOSErr(errno);
        return false;
    }
    return true;
}

// When statvfs itself fails the answer is false, so a path that cannot be examined is not reported
// as locked for that reason.
bool PathOnReadOnlyMount(const std::string& path) {
    struct statvfs vs;
    return statvfs(path.c_str(), &vs) == 0 && (vs.f_flag & ST_RDONLY) != 0;
}

// Looks at the mode bits of all three classes, not at what this process may do: 0444 is locked,
// 0644 is not, even for a user who cannot write the file. The stat must belong to the same path.
bool IsLocked(const std::string& path, const struct stat& st) {
    return (st.st_mode & 0222) == 0 || PathOnReadOnlyMount(path);
}

// Pascal names are toolbox names: a ':' of a file name is written '/' there.
std::string ToolboxName(std::string name) {
    // Undone by PosixName. The pair loses nothing because a POSIX leaf holds no '/' and a toolbox
    // leaf holds no ':', so "a:b" on disk becomes "a/b" and comes back as "a:b".
    std::replace(name.begin(), name.end(), ':', '/');
    return name;
}

std::string PosixName(std::string name) {
    std::replace(name.begin(), name.end(), '/', ':');
    return name;
}

// A null pointer gives an empty name and no error, which FSMakeFSSpec takes to mean the folder
// itself. An embedded NUL is refused because it would cut the path short once it is passed as a C
// string.
VYStatus PascalToString(ConstStringPtr p, std::string* out) {
    out->clear();
    if (!p) return kErrNone;
    out->assign(reinterpret_cast<const char*>(p + 1), p[0]);
    if (out->find('\0') != std::string::npos) return kErrBadName;
    return kErrNone;
}

// Refuses a long name instead of cutting it, since a cut name would name another file. The
// capacity leaves out the length byte and must not exceed 255; the lengths are in bytes of UTF-8.
VYStatus StringToPascal(const std::string& s, StringPtr out, size_t capacity) {
    if (s.size() > capacity) return kErrBadName;
    out[0] = static_cast<unsigned char>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
    return kErrNone;
}

// Splits a colon path into components: "::" and each further ':' step up one folder
// ("..", which the normaliser resolves); '/' in a name stands for ':'.
VYStatus ColonComponents(const std::string& colon, bool* relative, std::vector<std::string>* parts) {
    // "a:b::c" gives a, b, "..", c, and "::" gives a relative path with a single "..". One ':' at
    // the end adds nothing: "a:" is the same as "a".
    parts->clear();
    *relative = !colon.empty() && colon[0] == ':';
    if (colon.find('\0') != std::string::npos) return kErrBadName;
    size_t pos = *relative ? 1 : 0;
    while (pos < colon.size()) {
        size_t end = colon.find(':', pos);
        if (end == std::string::npos) end = colon.size();
        std::string name = colon.substr(pos, end - pos);
        if (name.empty()) {
            parts->push_back("..");
        } else {
            // The normaliser would read these names as steps, so they are refused here; a step up
            // can come only from an empty component.
            if (name == "." || name == "..") return kErrBadName;
            std::replace(name.begin(), name.end(), '/', ':');
            parts->push_back(name);
        }
        pos = end + 1;
    }
    return kErrNone;
}

// The root is joined on its own because it already ends in a slash; the general form would give
// "//name".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder == "/") return Rooted(name);
    std::string out = folder;
    out += '/';
    out += name;
    return out;
}

// Builds the path of a named child without asking whether it, or the folder, exists; the system
// call that follows finds that out. The name cannot hold a '/', so the child lies directly in the
// folder.
VYStatus CheckedChild(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, std::string* folder,
                   std::string* child) {
    VYStatus err = VYFSRefPath(parentRef, folder);
    if (err) return err;
    std::string leaf;
    err = VYUnicodeNameToUTF8(name, nameLength, &leaf);
    if (err) return err;
    *child = JoinPath(*folder, leaf);
    // The path must leave room for its terminator in the kFSPathMax bytes of an FSRef, hence >=
    // and not >.
    if (child->size() >= kFSPathMax) return kErrBadName;
    return kErrNone;
}

bool ReadFileInfo(const std::string& path, FileInfo* info) {
    unsigned char buf[10];
    // Cleared first, so callers may ignore the result: a file without the attribute simply has
    // zero type, creator and flags.
    std::memset(info, 0, sizeof *info);
    ssize_t n = getxattr(path.c_str(), kFileInfoAttr, buf, sizeof buf);
    // Catches both -1 (no attribute, or a file system without them) and a value too short for type
    // and creator. An eight-byte value is accepted and its flags stay 0.
    if (n < 8) return false;
    info->fileType = LoadBE32(buf);
    info->fileCreator = LoadBE32(buf + 4);
    if (n >= 10) info->fileFlags = LoadBE16(buf + 8);
    return true;
}

// Works in a local record and copies it out at the end, so the caller's spec is untouched on
// failure. The parent must exist, because VYFolderIDForPath numbers existing folders only; the
// leaf need not.
VYStatus FillSpec(const std::string& parent, const std::string& leaf, FSSpec* spec) {
    if (parent.size() >= kFSPathMax) return kErrBadName;
    FSSpec s;
    std::memset(&s, 0, sizeof s);
    VYStatus err = VYFolderIDForPath(parent, &s.vRefNum, &s.parID);
    if (err) return err;
    err = StringToPascal(ToolboxName(leaf), s.name, 63);
    if (err) return err;
    std::memcpy(s.parentPath, parent.c_str(), parent.size() + 1);
    *spec = s;
    return kErrNone;
}

}  // namespace

// Pass errno straight after the failing call, before another call can change it. ENOENT also
// stands for a missing folder in the middle of a path, so callers that can tell the difference
// change kErrFileNotFound to kErrDirNotFound or kErrNSV themselves.
VYStatus VYErrnoToOSErr(int err) {
    switch (err) {
        case 0:
            return kErrNone;
        case ENOENT:
            return kErrFileNotFound;
        case ENOTDIR:
            return kErrDirNotFound;
        case EACCES:
        case EPERM:
            return kErrPermission;
        case EROFS:
            return kErrVolumeLocked;
        case EEXIST:
            return kErrDuplicateName;
        // rmdir on a folder that still has entries ends here, so deleting a full folder answers
        // kErrFileBusy.
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY:
            return kErrFileBusy;
        case EMFILE:
        case ENFILE:
            return kErrTooManyFiles;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // beyond the largest file the volume allows
            return kErrDiskFull;
        case EOVERFLOW:
            return kErrPosition;
        case EBADF:
            return kErrReferenceNumber;
        case ENAMETOOLONG:
        case ELOOP:
            return kErrBadName;
        case EXDEV:
            return kErrDifferentVolumes;
        case ENOMEM:
            return kErrMemFull;
        case EINVAL:
        case EISDIR:
            return kErrParam;
        default:
            return kErrIO;
    }
}

// Works on the text alone and never looks at the disk: "/a/./b//../c" gives "/a/c". A ".." after a
// symbolic link therefore removes the link's name and does not go to the parent of its target. The
// output is written only on success.
VYStatus VYNormalizePath(const std::string& path, const char* base, std::string* out) {
    if (path.find('\0') != std::string::npos) return kErrBadName;
    std::vector<std::string> parts;
    auto push = [&parts](const std::string& p) {
        size_t pos = 0;
        while (pos <= p.size()) {
            size_t end = p.find('/', pos);
            if (end == std::string::npos) end = p.size();
            std::string c = p.substr(pos, end - pos);
            if (c == "..") {
                // A ".." at the root has nothing to remove and is dropped, so the result cannot
                // climb above "/".
                if (!parts.empty()) parts.pop_back();
            } else if (!c.empty() && c != ".") {
                parts.push_back(c);
            }
            pos = end + 1;
        }
    };
    if (path.empty() || path[0] != '/') {
        // A null base is how callers insist on an absolute path: a relative one is then refused
        // and not resolved against some folder they did not choose.
        if (!base || base[0] != '/') return kErrParam;
        push(base);
    }
    push(path);
    std::string result;
    for (const std::string& c : parts) {
        result += '/';
        result += c;
    }
    if (result.empty()) result.assign(1, '/');
    if (result.size() >= kFSPathMax) return kErrParam;
    *out = result;
    return kErrNone;
}

// Tells whether a name can stand as exactly one path component. The limit of 255 counts bytes, not
// characters.
bool VYIsSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= 255;
}

// Two limits apply: 255 UTF-16 units going in and 255 bytes of UTF-8 coming out. A name of 200
// two-byte characters passes the first and fails the second. A '/' is refused here, not turned
// into ':' as in a Pascal name.
VYStatus VYUnicodeNameToUTF8(const UniChar* name, UniCharCount length, std::string* out) {
    if (!name || length == 0 || length > 255) return kErrBadName;
    std::string s;
    if (!VYUTF16ToUTF8(name, length, &s) || !VYIsSafeName(s)) return kErrBadName;
    *out = s;
    return kErrNone;
}

VYStatus VYUTF8NameToUnicode(const std::string& name, KFSUniStr255* out) {
    std::u16string units;
    if (!VYUTF8ToUTF16(name, &units)) return kErrBadName;
    if (units.size() > 255) return kErrParam;
    KFSUniStr255 u;
    u.length = static_cast<UInt16>(units.size());
    std::copy(units.begin(), units.end(), u.unicode);
    *out = u;
    return kErrNone;
}

// The first component is the volume: "usr:lib:a/b" gives "/usr/lib/a:b". A path with a leading ':'
// is refused, since there is no folder here to start from.
VYStatus VYColonPathToPOSIX(const std::string& colonPath, std::string* out) {
    bool relative = false;
    std::vector<std::string> parts;
    VYStatus err = ColonComponents(colonPath, &relative, &parts);
    if (err) return err;
    if (relative || parts.empty()) return kErrParam;
    std::string joined;
    for (const std::string& p : parts) {
        joined += '/';
        joined += p;
    }
    return VYNormalizePath(joined, nullptr, out);
}

// The reverse of VYColonPathToPOSIX for a normalised path: "/usr/lib/a:b" gives "usr:lib:a/b". The
// scan starts after the leading slash, so "/" gives an empty string.
std::string VYPOSIXPathToColon(const std::string& posixPath) {
    std::string out;
    size_t pos = 1;
    while (pos < posixPath.size()) {
        size_t end = posixPath.find('/', pos);
        if (end == std::string::npos) end = posixPath.size();
        std::string name = posixPath.substr(pos, end - pos);
        std::replace(name.begin(), name.end(), ':', '/');
        if (!out.empty()) out += ':';
        out += name;
        pos = end + 1;
    }
    return out;
}

// "/" is volume 0 with kFSRootParentID, "/usr" is kFSRootFolderID on its volume, and a deeper
// folder gets a number from 100 up that stays the same on later calls. The path text is the key,
// so pass a normalised path: "/usr/lib/" would get a different number from "/usr/lib".
VYStatus VYFolderIDForPath(const std::string& folderPath, FSVolumeRefNum* vRefNum, SInt32* dirID) {
    if (folderPath.empty() || folderPath[0] != '/') return kErrParam;
    // Only folders that exist get numbers, so names from outside cannot fill the tables.
    struct stat st;
    // Done before the lock is taken, so a slow disk does not hold up other users of the registry.
    if (stat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrDirNotFound;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    std::string top = TopComponent(folderPath);
    if (top.empty()) {
        *vRefNum = 0;
        *dirID = kFSRootParentID;
        return kErrNone;
    }
    *vRefNum = VolumeForTopLocked(r, top);
    if (*vRefNum == 0) return kErrNSV;
    // The path is just a slash and the volume's name, so it is the volume's own root folder.
    if (folderPath.size() == top.size() + 1) {
        *dirID = kFSRootFolderID;
        return kErrNone;
    }
    auto it = r.idForPath.find(folderPath);
    if (it != r.idForPath.end()) {
        *dirID = it->second;
        return kErrNone;
    }
    // Stops before the counter could overflow; numbers are not reused, so a stale one cannot come
    // to mean another folder.
    if (r.nextID == INT32_MAX) return kErrFileSystemInternal;
    SInt32 id = r.nextID++;
    r.idForPath[folderPath] = id;
    r.pathForID[id] = folderPath;
    *dirID = id;
    return kErrNone;
}

// Turns a number back into the path it was given for, without checking that the folder still
// exists; callers stat the result. kFSRootParentID gives "/" whatever the volume.
VYStatus VYPathForFolderID(FSVolumeRefNum vRefNum, SInt32 dirID, std::string* out) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (dirID == kFSRootParentID) {
        out->assign(1, '/');
        return kErrNone;
    }
    if (dirID == kFSRootFolderID) {
        std::string name;
        if (!VolumeNameLocked(r, vRefNum, &name)) return kErrNSV;
        *out = Rooted(name);
        return kErrNone;
    }
    auto it = r.pathForID.find(dirID);
    if (it == r.pathForID.end()) return kErrDirNotFound;
    // Volume 0 means the caller names no volume, and the folder ID alone decides. Any other volume
    // must be the one the path lies on.
    if (vRefNum != 0) {
        std::string name;
        if (!VolumeNameLocked(r, vRefNum, &name)) return kErrNSV;
        if (TopComponent(it->second) != name) return kErrDirNotFound;
    }
    *out = it->second;
    return kErrNone;
}

// A cleared FSRef fails the test for a leading slash, and one without a terminator within
// kFSPathMax bytes fails the length test, so what comes out is a bounded absolute path.
VYStatus VYFSRefPath(const FSRef* ref, std::string* out) {
    if (!ref || ref->path[0] != '/') return kErrParam;
    size_t len = strnlen(ref->path, kFSPathMax);
    if (len == kFSPathMax) return kErrParam;
    out->assign(ref->path, len);
    return kErrNone;
}

// The object must exist when the reference is made, but the reference keeps only its path: after a
// rename the old FSRef names whatever is at the old path, if anything. The FSRef is untouched on
// failure.
VYStatus VYFSRefFromPath(const std::string& normalisedPath, FSRef* ref) {
    if (!ref || normalisedPath.empty() || normalisedPath[0] != '/') return kErrParam;
    if (normalisedPath.size() >= kFSPathMax) return kErrBadName;
    struct stat st;
    VYStatus err;
    if (!StatPath(normalisedPath, &st, &err)) return err;
    // Clears what an earlier, longer path would leave behind the new terminator.
    std::memset(ref->path, 0, sizeof ref->path);
    std::memcpy(ref->path, normalisedPath.c_str(), normalisedPath.size() + 1);
    return kErrNone;
}

// A relative path is resolved against the current directory now, so a later chdir does not change
// what the reference names. Links stay in the stored path, while isDirectory describes the link's
// target.
VYStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
    if (!path || !ref) return kErrParam;
    const char* p = reinterpret_cast<const char*>(path);
    size_t len = strnlen(p, kFSPathMax);
    if (len == 0) return kErrParam;
    if (len == kFSPathMax) return kErrBadName;
    std::string normal;
    VYStatus err;
    if (p[0] == '/') {
        err = VYNormalizePath(std::string(p, len), nullptr, &normal);
    } else {
        char cwd[kFSPathMax];
        if (!getcwd(cwd, sizeof cwd)) return VYErrnoToOSErr(errno);
        err = VYNormalizePath(std::string(p, len), cwd, &normal);
    }
    if (err) return err;
    struct stat st;
    if (!StatPath(normal, &st, &err)) return err;
    FSRef r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.path, normal.c_str(), normal.size() + 1);
    *ref = r;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
    return kErrNone;
}

// maxPathSize counts the terminator: "/usr" needs 5. Nothing is written when the buffer is too
// small.
VYStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
    std::string p;
    VYStatus err = VYFSRefPath(ref, &p);
    if (err) return err;
    if (!path || p.size() + 1 > maxPathSize) return kErrParam;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return kErrNone;
}

// The encoding hint is not used. The parent's path is copied before newRef is written, so both may
// be the same record.
VYStatus FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, TextEncoding,
                         FSRef* newRef) {
    if (!newRef) return kErrParam;
    std::string folder, child;
    VYStatus err = CheckedChild(parentRef, nameLength, name, &folder, &child);
    if (err) return err;
    return VYFSRefFromPath(child, newRef);
}

// Equal text is enough, even for an object that no longer exists. Otherwise device and inode
// decide, so two hard links, or a link and its target, count as the same object.
VYStatus FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2) {
    std::string a, b;
    if (VYFSRefPath(ref1, &a) || VYFSRefPath(ref2, &b)) return kErrParam;
    if (a == b) return kErrNone;
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
        sa.st_ino == sb.st_ino)
        return kErrNone;
    return kErrFSRefsDifferent;
}

// The caller must tell two failures apart: with kErrFileNotFound for a missing leaf the spec has
// been filled and can be used to create the file, while after other errors from the steps before
// the last it has not.
VYStatus FSMakeFSSpec(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStringPtr fileName, FSSpec* spec) {
    if (!spec) return kErrParam;
    std::string name;
    VYStatus err = PascalToString(fileName, &name);
    if (err) return err;
    std::string base;
    // Both zero means the current directory. A volume with folder 0 means that volume's root.
    if (vRefNum == 0 && dirID == 0) {
        char cwd[kFSPathMax];
        if (!getcwd(cwd, sizeof cwd)) return VYErrnoToOSErr(errno);
        base = cwd;
    } else {
        err = VYPathForFolderID(vRefNum, dirID == 0 ? kFSRootFolderID : dirID, &base);
        if (err) return err;
    }
    std::string target;
    if (name.empty()) {
        target = base;
    } else {
        bool relative = true;
        std::vector<std::string> parts;
        // Without a colon the name is one leaf in the base folder, with '/' standing for ':'. With
        // a colon it is a path: a leading colon starts at the base folder, otherwise the first
        // component is the volume and the base is not used.
        if (name.find(':') == std::string::npos) {
            name = PosixName(name);
            if (!VYIsSafeName(name)) return kErrBadName;
            parts.push_back(name);
        } else {
            err = ColonComponents(name, &relative, &parts);
            if (err) return err;
        }
        std::string joined;
        for (const std::string& p : parts)
            joined += (joined.empty() ? "" : "/") + p;
        if (!relative) joined = Rooted(joined);
        // A lone ":" yields no components; "." makes the normaliser give back the base folder
        // itself.
        if (joined.empty()) joined.assign(1, '.');
        err = VYNormalizePath(joined, relative ? base.c_str() : nullptr, &target);
        if (err) return err;
    }
    if (target == "/") return kErrParam;  // "/" has no parent to name it in
    std::string parent = ParentOf(target);
    struct stat st;
    // A missing parent is reported as a missing folder, which leaves kErrFileNotFound to mean that
    // just the leaf is missing.
    if (!StatPath(parent, &st, &err)) return err == kErrFileNotFound ? kErrDirNotFound : err;
    if (!S_ISDIR(st.st_mode)) return kErrDirNotFound;
    err = FillSpec(parent, LeafOf(target), spec);
    if (err) return err;
    // Comes after FillSpec on purpose: the status tells whether the target exists, and the spec is
    // ready either way.
    if (!StatPath(target, &st, &err)) return err;
    return kErrNone;
}

// Uses the parent path and name; the volume and folder numbers in the spec are not consulted. An
// FSRef needs an existing object, so a spec for a file yet to be made fails here.
VYStatus FSpMakeFSRef(const FSSpec* spec, FSRef* ref) {
    if (!spec || !ref) return kErrParam;
    size_t plen = strnlen(spec->parentPath, kFSPathMax);
    if (plen == 0 || plen == kFSPathMax || spec->parentPath[0] != '/') return kErrParam;
    std::string name;
    VYStatus err = PascalToString(spec->name, &name);
    if (err) return err;
    name = PosixName(name);
    if (!VYIsSafeName(name)) return kErrBadName;
    std::string parent(spec->parentPath, plen), normal;
    err = VYNormalizePath(JoinPath(parent, name), nullptr, &normal);
    if (err) return err;
    return VYFSRefFromPath(normal, ref);
}

// Compares the records without touching the disk, so two paths to one file differ. The length
// bytes are compared first, which keeps memcmp within both names. Two null pointers are not equal.
Boolean FSSpecEqual(const FSSpec* a, const FSSpec* b) {
    if (!a || !b) return 0;
    return a->vRefNum == b->vRefNum && a->parID == b->parID && a->name[0] == b->name[0] &&
           std::memcmp(a->name + 1, b->name + 1, a->name[0]) == 0 &&
           strncmp(a->parentPath, b->parentPath, kFSPathMax) == 0;
}

VYStatus FSMakeFSSpecFromRef(const FSRef* ref, FSSpec* spec) {
    std::string p;
    VYStatus err = VYFSRefPath(ref, &p);
    if (err) return err;
    if (!spec || p == "/") return kErrParam;
    return FillSpec(ParentOf(p), LeafOf(p), spec);
}

// The outputs are filled in turn, so an error in a later one leaves earlier ones already written.
// Fields of catalogInfo that were not asked for come back as zero.
VYStatus FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       KFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef) {
    std::string p;
    VYStatus err = VYFSRefPath(ref, &p);
    if (err) return err;
    struct stat st;
    if (!StatPath(p, &st, &err)) return err;
    bool isDir = S_ISDIR(st.st_mode);
    if (catalogInfo) {
        FSCatalogInfo info;
        std::memset(&info, 0, sizeof info);
        if (whichInfo & kFSCatInfoNodeFlags) {
            if (isDir) info.nodeFlags |= kFSNodeIsDirectoryMask;
            if (IsLocked(p, st)) info.nodeFlags |= kFSNodeLockedMask;
        }
        if (whichInfo & (kFSCatInfoVolume | kFSCatInfoParentDirID)) {
            FSVolumeRefNum v = 0;
            SInt32 parent = kFSRootParentID;
            if (p != "/") {
                err = VYFolderIDForPath(ParentOf(p), &v, &parent);
                if (err) return err;
            }
            // The volume is taken from the object's own path because for "/usr" the parent is "/",
            // and the lookup above gives volume 0 for it.
            info.volume = VolumeForPath(p);
            info.parentDirID = static_cast<UInt32>(parent);
        }
        // A folder's ID is the registry number, which VYPathForFolderID can turn back into a path.
        // A file gets the low 32 bits of its inode number, which cannot be used that way.
        if (whichInfo & kFSCatInfoNodeID) {
            if (isDir) {
                FSVolumeRefNum v;
                SInt32 id;
                err = VYFolderIDForPath(p, &v, &id);
                if (err) return err;
                info.nodeID = static_cast<UInt32>(id);
            } else {
                info.nodeID = static_cast<UInt32>(st.st_ino);
            }
        }
        // There is no creation time in struct stat, so the earlier of status change and
        // modification stands in for it.
        if (whichInfo & kFSCatInfoCreateDate) info.createDate = To1904(std::min(st.st_ctime, st.st_mtime));
        if (whichInfo & kFSCatInfoContentMod) info.contentModDate = To1904(st.st_mtime);
        if (whichInfo & kFSCatInfoPermissions) info.permissions = st.st_mode;
        if (whichInfo & kFSCatInfoFileInfo) ReadFileInfo(p, &info.fileInfo);
        if ((whichInfo & kFSCatInfoDataSizes) && !isDir) {
            info.dataLogicalSize = static_cast<UInt64>(st.st_size);
            // st_blocks counts units of 512 bytes whatever the file system's block size: 8 units
            // are 4096 bytes. A sparse file may take less space than its logical size.
            info.dataPhysicalSize = static_cast<UInt64>(st.st_blocks) * 512;
        }
        *catalogInfo = info;
    }
    if (outName) {
        err = VYUTF8NameToUnicode(p == "/" ? std::string() : LeafOf(p), outName);
        if (err) return err;
    }
    if (fsSpec) {
        err = FSMakeFSSpecFromRef(ref, fsSpec);
        if (err) return err;
    }
    // Written last and from the copied path, so a caller may pass the same FSRef as ref and
    // parentRef to walk up the tree.
    if (parentRef) {
        err = VYFSRefFromPath(ParentOf(p), parentRef);
        if (err) return err;
    }
    return kErrNone;
}

// Applies the parts asked for one after another: file info, date, lock. A failure stops there, and
// the parts already applied stay.
VYStatus FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo) {
    std::string p;
    VYStatus err = VYFSRefPath(ref, &p);
    if (err) return err;
    if (!catalogInfo) return kErrParam;
    struct stat st;
    if (!StatPath(p, &st, &err)) return err;
    if (whichInfo & kFSCatInfoFileInfo) {
        unsigned char buf[10];
        StoreBE32(buf, catalogInfo->fileInfo.fileType);
        StoreBE32(buf + 4, catalogInfo->fileInfo.fileCreator);
        StoreBE16(buf + 8, catalogInfo->fileInfo.fileFlags);
        if (setxattr(p.c_str(), kFileInfoAttr, buf, sizeof buf, 0) != 0) return VYErrnoToOSErr(errno);
    }
    if (whichInfo & (kFSCatInfoCreateDate | kFSCatInfoContentMod)) {
        // POSIX keeps no creation date: the modification date stands for both.
        const UInt32 date = (whichInfo & kFSCatInfoContentMod) ? catalogInfo->contentModDate : catalogInfo->createDate;
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is.
        times[0].tv_nsec = UTIME_OMIT;
        // The subtraction is done in 64 bits, so a date before 1970 comes out negative and does
        // not wrap: date 0 gives -2082844800.
        times[1].tv_sec = static_cast<time_t>(static_cast<int64_t>(date) - kUnixTo1904);
        times[1].tv_nsec = 0;
        if (utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) return VYErrnoToOSErr(errno);
    }
    // Locking comes last because writing the attribute above needs write permission on the file,
    // which the lock takes away from an ordinary user.
    if (whichInfo & kFSCatInfoNodeFlags) {
        bool lock = (catalogInfo->nodeFlags & kFSNodeLockedMask) != 0;
        mode_t mode = st.st_mode & 07777;
        // Locking clears all write bits, so 0664 becomes 0444. Unlocking gives write permission
        // back to the owner alone, 0444 to 0644, and leaves a mode that already has some write bit
        // unchanged.
        mode_t want = lock ? (mode & ~0222) : ((mode & 0222) ? mode : (mode | S_IWUSR));
        // Skipped when nothing changes, so setting the flag a file already has does not fail for a
        // caller who may not chmod it.
        if (want != mode && chmod(p.c_str(), want) != 0) return VYErrnoToOSErr(errno);
    }
    return kErrNone;
}

namespace {
// Guards the flag and the figures together, so a reader cannot see the flag set with half-written
// figures.
std::mutex gTestFiguresLock;
bool gTestFiguresSet = false;
VYVolumeTestFigures gTestFigures{};

// Copies the figures out only when they are set; after a false result the caller must not read
// them.
bool TestFigures(VYVolumeTestFigures* out) {
    std::lock_guard<std::mutex> g(gTestFiguresLock);
    if (gTestFiguresSet) *out = gTestFigures;
    return gTestFiguresSet;
}
}  // namespace

void VYSetVolumeTestFigures(const VYVolumeTestFigures& figures) {
    std::lock_guard<std::mutex> g(gTestFiguresLock);
    gTestFigures = figures;
    gTestFiguresSet = true;
}

void VYResetVolumeTestFigures() {
    std::lock_guard<std::mutex> g(gTestFiguresLock);
    gTestFiguresSet = false;
}

// Test figures answer for any volume number, even one not handed out. Otherwise an unknown number
// is simply not the startup volume.
Boolean VYIsStartupVolume(FSVolumeRefNum volume) {
    VYVolumeTestFigures t;
    if (TestFigures(&t)) return t.startup;
    std::string name;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        if (!VolumeNameLocked(r, volume, &name)) return false;
    }
    return name == "usr";
}

// A positive index picks from the sorted list, starting at 1, and registers that volume. Index 0
// uses the volume number, which must have been handed out before. The list is read again on each
// call, so a new top-level directory can shift indexes, while numbers stay put.
VYStatus FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum* actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo* info, KFSUniStr255* volumeName,
                      FSRef* rootDirectory) {
    std::string name;
    Registry& r = Reg();
    if (volumeIndex > 0) {
        // The directory scan runs before the lock is taken, so other registry users do not wait
        // for it.
        std::vector<std::string> names = ListVolumes();
        if (volumeIndex > names.size()) return kErrNSV;
        name = names[volumeIndex - 1];
        std::lock_guard<std::mutex> g(r.lock);
        volume = VolumeForTopLocked(r, name);
        if (volume == 0) return kErrNSV;
    } else {
        std::lock_guard<std::mutex> g(r.lock);
        if (!VolumeNameLocked(r, volume, &name)) return kErrNSV;
    }
    std::string root = Rooted(name);
    struct stat st;
    VYStatus err;
    // A registered volume whose directory has since gone is reported as no such volume.
    if (!StatPath(root, &st, &err)) return err == kErrFileNotFound ? kErrNSV : err;
    if (actualVolume) *actualVolume = volume;
    if (info) {
        FSVolumeInfo v;
        std::memset(&v, 0, sizeof v);
        if (whichInfo & kFSVolInfoCreateDate) v.createDate = To1904(std::min(st.st_ctime, st.st_mtime));
        struct statvfs vs;
        // If statvfs fails, sizes, block size and flags stay zero and the call still succeeds.
        if ((whichInfo & (kFSVolInfoSizes | kFSVolInfoBlocks | kFSVolInfoFlags)) &&
            statvfs(root.c_str(), &vs) == 0) {
            if (whichInfo & kFSVolInfoSizes) {
                v.totalBytes = static_cast<UInt64>(vs.f_blocks) * vs.f_frsize;
                // f_bavail leaves out blocks reserved for the superuser. Both counts are in units
                // of f_frsize, and they are widened first so the product does not overflow 32
                // bits.
                v.freeBytes = static_cast<UInt64>(vs.f_bavail) * vs.f_frsize;
                VYVolumeTestFigures t;
                if (TestFigures(&t)) {
                    v.totalBytes = t.totalBytes;
                    v.freeBytes = t.freeBytes;
                }
            }
            if (whichInfo & kFSVolInfoBlocks) v.blockSize = static_cast<UInt32>(vs.f_frsize);
            if ((whichInfo & kFSVolInfoFlags) && (vs.f_flag & ST_RDONLY))
                v.flags |= kFSVolFlagHardwareLockedMask;
        }
        *info = v;
    }
    if (volumeName) {
        err = VYUTF8NameToUnicode(name, volumeName);
        if (err) return err;
    }
    if (rootDirectory) {
        err = VYFSRefFromPath(root, rootDirectory);
        if (err) return err;
    }
    return kErrNone;
}

// The sign of ioFDirIndex picks the object: negative is folder ioDirID itself, zero is the object
// named by ioNamePtr, positive is an entry of the folder. When the object found is a folder,
// ioDirID is overwritten with its own ID, so a caller stepping through entries must set ioDirID
// again before each call.
VYStatus PBGetCatInfoSync(CInfoPBRec* pb) {
    if (!pb) return kErrParam;
    VYStatus err = kErrNone;
    std::string path;
    if (pb->ioFDirIndex < 0) {
        err = VYPathForFolderID(pb->ioVRefNum, pb->ioDirID, &path);
    } else if (pb->ioFDirIndex == 0) {
        FSSpec spec;
        err = FSMakeFSSpec(pb->ioVRefNum, pb->ioDirID, pb->ioNamePtr, &spec);
        if (!err) {
            std::string leaf =
                PosixName(std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]));
            path = JoinPath(spec.parentPath, leaf);
        }
    } else {
        // The index-th entry of folder ioDirID in catalog order (names in byte order).
        std::string folder;
        err = VYPathForFolderID(pb->ioVRefNum, pb->ioDirID, &folder);
        if (!err) {
            std::vector<std::string> names;
            if (DIR* d = opendir(folder.c_str())) {
                while (const dirent* e = readdir(d))
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
                closedir(d);
            } else {
                err = kErrDirNotFound;
            }
            // The whole folder is read and sorted on each call, so an entry added or removed
            // between two calls shifts the indexes after it.
            std::sort(names.begin(), names.end());
            // Index 4 in a folder of three entries ends here; a caller stepping through a folder
            // takes this status as the end.
            if (!err && static_cast<size_t>(pb->ioFDirIndex) > names.size()) err = kErrFileNotFound;
            if (!err) {
                path = JoinPath(folder, names[static_cast<size_t>(pb->ioFDirIndex) - 1]);
                if (pb->ioNamePtr) err = StringToPascal(ToolboxName(LeafOf(path)), pb->ioNamePtr, 255);
            }
        }
    }
    struct stat st;
    if (!err && !StatPath(path, &st, &err)) {
        if (err == kErrFileNotFound && pb->ioFDirIndex < 0) err = kErrDirNotFound;
    }
    if (!err) {
        bool isDir = S_ISDIR(st.st_mode);
        pb->ioFlAttrib = static_cast<UInt8>((isDir ? 0x10 : 0) | (IsLocked(path, st) ? 0x01 : 0));
        SInt32 parentID = kFSRootParentID;
        FSVolumeRefNum v = pb->ioVRefNum;
        if (path != "/") err = VYFolderIDForPath(ParentOf(path), &v, &parentID);
        pb->ioDrParID = parentID;
        if (!err && isDir) err = VYFolderIDForPath(path, &v, &pb->ioDirID);
        // The volume comes from the object's own path, because the parent lookup gives 0 for a
        // top-level folder.
        if (!err && path != "/") pb->ioVRefNum = VolumeForPath(path);
        pb->ioFlType = pb->ioFlCreator = 0;
        pb->ioFlLgLen = 0;
        if (!err && !isDir) {
            FileInfo fi;
            ReadFileInfo(path, &fi);
            pb->ioFlType = fi.fileType;
            pb->ioFlCreator = fi.fileCreator;
            pb->ioFlLgLen = st.st_size;
        }
        // For index 0 the name is the caller's input and is left alone; for a positive index it
        // was filled when the entry was found.
        if (!err && pb->ioFDirIndex < 0 && pb->ioNamePtr) {
            std::string leaf = path == "/" ? std::string() : LeafOf(path);
            err = StringToPascal(ToolboxName(leaf), pb->ioNamePtr, 255);
        }
    }
    pb->ioResult = err;
    return err;
}

// With no name the folder itself is meant. With a name, a missing leaf makes FSMakeFSSpec fail and
// ends the call, although the spec was filled, since an FSRef cannot name a missing object.
VYStatus PBMakeFSRefSync(FSRefParam* pb) {
    if (!pb) return kErrParam;
    VYStatus err = kErrParam;
    if (pb->newRef) {
        std::string folder;
        if (!pb->ioNamePtr || pb->ioNamePtr[0] == 0) {
            err = VYPathForFolderID(pb->ioVRefNum, pb->ioDirID == 0 ? kFSRootFolderID : pb->ioDirID, &folder);
            if (!err) err = VYFSRefFromPath(folder, pb->newRef);
        } else {
            FSSpec spec;
            err = FSMakeFSSpec(pb->ioVRefNum, pb->ioDirID, pb->ioNamePtr, &spec);
            if (!err) err = FSpMakeFSRef(&spec, pb->newRef);
        }
    }
    pb->ioResult = err;
    return err;
}

VYStatus PBGetCatalogInfoSync(FSRefParam* pb) {
    if (!pb) return kErrParam;
    pb->ioResult =
        FSGetCatalogInfo(pb->ref, pb->whichInfo, pb->catInfo, pb->outName, pb->spec, pb->parentRef);
    return pb->ioResult;
}

// A volume index of zero or below means the volume is chosen by ioVRefNum; a positive one counts
// through the sorted list.
VYStatus PBHGetVInfoSync(HParamBlockRec* pb) {
    if (!pb) return kErrParam;
    FSVolumeRefNum actual = 0;
    FSVolumeInfo info;
    ItemCount index = pb->ioVolIndex > 0 ? static_cast<ItemCount>(pb->ioVolIndex) : 0;
    VYStatus err = FSGetVolumeInfo(pb->ioVRefNum, index, &actual, kFSVolInfoCreateDate | kFSVolInfoFlags, &info,
                                nullptr, nullptr);
    if (!err) {
        pb->ioVRefNum = actual;
        pb->ioVCrDate = info.createDate;
        pb->ioVAtrb = info.flags;
        if (pb->ioNamePtr) {
            std::string name;
            Registry& r = Reg();
            // Taken only after FSGetVolumeInfo has returned, as that call locks the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> g(r.lock);
            // The result can be ignored: the number has just been resolved, and volumes are not
            // removed from the table.
            VolumeNameLocked(r, actual, &name);
            err = StringToPascal(name, pb->ioNamePtr, 255);
        }
    }
    pb->ioResult = err;
    return err;
}

VYStatus PBHGetVolParmsSync(HParamBlockRec* pb) {
    if (!pb) return kErrParam;
    VYStatus err = kErrNone;
    std::string name;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        if (!VolumeNameLocked(r, pb->ioVRefNum, &name)) err = kErrNSV;
    }
    // A buffer too small for the whole record is refused and not filled in part.
    if (!err && (!pb->ioBuffer || pb->ioReqCount < static_cast<SInt32>(sizeof(GetVolParmsInfoBuffer))))
        err = kErrParam;
    if (!err) {
        GetVolParmsInfoBuffer b;
        std::memset(&b, 0, sizeof b);
        b.vMVersion = 4;
        VYVolumeTestFigures t;
        // The order of the test matters: t holds figures only when TestFigures returned true.
        // Without test figures the large-file bits are set.
        if (!TestFigures(&t) || t.largeFiles)
            b.vMExtendedAttributes = (1 << kVolParmsLargeFilesBit) | (1 << kVolParmsLargeOffsetsBit);
        std::memcpy(pb->ioBuffer, &b, sizeof b);
        pb->ioActCount = sizeof b;
    }
    pb->ioResult = err;
    return err;
}

VYStatus FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                          FSSpec* newSpec) {
    std::string folder, child;
    VYStatus err = CheckedChild(parentRef, nameLength, name, &folder, &child);
    if (err) return err;
    // O_EXCL makes creating the file and testing for the name one step, so a taken name, even a
    // dangling link, answers kErrDuplicateName and the existing file is not touched.
    int fd = open(child.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return VYErrnoToOSErr(errno);
    close(fd);
    FSRef made;
    err = VYFSRefFromPath(child, &made);
    // Only file info and node flags are applied to a new file; other bits in whichInfo, such as
    // dates, are ignored.
    if (!err && catalogInfo && (whichInfo & (kFSCatInfoFileInfo | kFSCatInfoNodeFlags)))
        err = FSSetCatalogInfo(&made, whichInfo & (kFSCatInfoFileInfo | kFSCatInfoNodeFlags), catalogInfo);
    if (!err && newSpec) err = FSMakeFSSpecFromRef(&made, newSpec);
    // The file was made by this call, so removing it means a failed call leaves no half-described
    // file behind. A lock applied just before does not prevent this: unlink depends on the
    // folder's permissions.
    if (err) {
        unlink(child.c_str());
        return err;
    }
    if (newRef) *newRef = made;
    return kErrNone;
}

VYStatus FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                               FSRef* newRef) {
    std::string folder, child;
    VYStatus err = CheckedChild(parentRef, nameLength, name, &folder, &child);
    if (err) return err;
    // The mode is reduced by the process's umask. A name already in use gives EEXIST and so
    // kErrDuplicateName.
    if (mkdir(child.c_str(), 0777) != 0) return VYErrnoToOSErr(errno);
    return newRef ? VYFSRefFromPath(child, newRef) : kErrNone;
}

// Uses lstat, so a symbolic link is deleted itself and its target stays. A folder must be empty.
VYStatus FSDeleteObject(const FSRef* ref) {
    std::string p;
    VYStatus err = VYFSRefPath(ref, &p);
    if (err) return err;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return VYErrnoToOSErr(errno);
    if (S_ISDIR(st.st_mode)) return rmdir(p.c_str()) == 0 ? kErrNone : VYErrnoToOSErr(errno);
    // unlink does not look at the file's own mode, so the toolbox rule that a locked file cannot
    // be deleted has to be kept here.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) return kErrFileLocked;
    return unlink(p.c_str()) == 0 ? kErrNone : VYErrnoToOSErr(errno);
}

// The object stays in its folder and just the leaf changes. References hold paths, so the old
// FSRef no longer names the object afterwards; newRef receives the one that does.
VYStatus FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name, TextEncoding,
                      FSRef* newRef) {
    std::string p;
    VYStatus err = VYFSRefPath(ref, &p);
    if (err) return err;
    if (p == "/") return kErrParam;
    std::string leaf;
    err = VYUnicodeNameToUTF8(name, nameLength, &leaf);
    if (err) return err;
    std::string target = JoinPath(ParentOf(p), leaf);
    if (target.size() >= kFSPathMax) return kErrBadName;
    // Renaming to the same name succeeds without touching the disk; going on would find the
    // object's own name taken and report a duplicate.
    if (target != p) {
        // Never replace an existing object: the toolbox rename refuses a taken name.
        if (renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) return VYErrnoToOSErr(errno);
            // No RENAME_NOREPLACE on this file system: a hard link is exclusive for files.
            struct stat st;
            if (lstat(p.c_str(), &st) != 0) return VYErrnoToOSErr(errno);
            if (S_ISDIR(st.st_mode)) {
                // Folders cannot be hard-linked, so the name is looked up first: plain rename
                // would replace an empty folder of that name.
                if (lstat(target.c_str(), &st) == 0) return kErrDuplicateName;
                if (rename(p.c_str(), target.c_str()) != 0) return VYErrnoToOSErr(errno);
            } else {
                // link fails with EEXIST when the name is taken. For a moment the file has both
                // names, so a failure here loses nothing.
                if (link(p.c_str(), target.c_str()) != 0) return VYErrnoToOSErr(errno);
                unlink(p.c_str());
            }
        }
    }
    return newRef ? VYFSRefFromPath(target, newRef) : kErrNone;
}

// Swaps the two files under their names, so both references stay valid and each then names the
// other's file. Regular files on one device only, because a rename cannot cross devices.
VYStatus FSExchangeObjects(const FSRef* ref1, const FSRef* ref2) {
    std::string a, b;
    VYStatus err = VYFSRefPath(ref1, &a);
    if (!err) err = VYFSRefPath(ref2, &b);
    if (err) return err;
    struct stat sa, sb;
    if (!StatPath(a, &sa, &err) || !StatPath(b, &sb, &err)) return err;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return kErrParam;
    // Two names of one file have nothing to swap.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return kErrNone;
    if (sa.st_dev != sb.st_dev) return kErrDifferentVolumes;
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return kErrNone;
    if (errno != EINVAL && errno != ENOSYS) return VYErrnoToOSErr(errno);
    // The kernel cannot swap atomically here: move the first aside under a name that a
    // hard link proves unused, then rotate. A failure part-way puts the first file back.
    static std::atomic<unsigned> counter{0};
    std::string aside;
    for (int tries = 0;; ++tries) {
        if (tries == 64) return kErrDuplicateName;
        char name[64];
        snprintf(name, sizeof name, ".vy-exchange-%d-%u", static_cast<int>(getpid()), counter++);
        aside = JoinPath(ParentOf(a), name);
        // The first file now has a second name in the same folder. When the second file is renamed
        // over the first name below, this extra link keeps the first file's data.
        if (link(a.c_str(), aside.c_str()) == 0) break;
        if (errno != EEXIST) return VYErrnoToOSErr(errno);
    }
    // On failure both files still have their own names, so just the extra link is removed.
    if (rename(b.c_str(), a.c_str()) != 0) {
        err = VYErrnoToOSErr(errno);
        unlink(aside.c_str());
        return err;
    }
    // At this point the second file sits under the first name and the second name is free. If this
    // step fails, the second file must go back first; putting the first file back before that
    // would overwrite it.
    if (rename(aside.c_str(), b.c_str()) != 0) {
        err = VYErrnoToOSErr(errno);
        rename(a.c_str(), b.c_str());
        rename(aside.c_str(), a.c_str());
        return err;
    }
    return kErrNone;
}

namespace {
std::mutex gTemporaryFolderLock;
std::string gTemporaryFolder = "/tmp";  // the host's setting; the environment is never read
}  // namespace

// The folder need not exist yet: FSFindFolder checks it, and may create it, on each use.
VYStatus VYSetTemporaryFolderPath(const char* path) {
    if (!path || path[0] != '/') return kErrParam;
    std::string normal;
    if (VYStatus err = VYNormalizePath(path, nullptr, &normal)) return err;
    std::lock_guard<std::mutex> g(gTemporaryFolderLock);
    gTemporaryFolder = normal;
    return kErrNone;
}

// Only the temporary folder is known, and the volume argument is not used. With createFolder just
// the last component is made, so its parent must exist.
VYStatus FSFindFolder(SInt16, OSType folderType, Boolean createFolder, FSRef* foundRef) {
    if (!foundRef) return kErrParam;
    if (folderType != kTemporaryFolderType) return kErrDirNotFound;
    std::string dir;
    {
        // Copied under the lock so that the disk calls below run without it.
        std::lock_guard<std::mutex> g(gTemporaryFolderLock);
        dir = gTemporaryFolder;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || !createFolder) return kErrDirNotFound;
        // EEXIST is accepted because another process may have made the folder after the stat.
        if (mkdir(dir.c_str(), 01777) != 0 && errno != EEXIST) return VYErrnoToOSErr(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        return kErrDirNotFound;
    }
    return VYFSRefFromPath(dir, foundRef);
}

namespace {
std::atomic<VYTemporaryFileProc> gTemporaryFileProc{nullptr};
std::atomic<int> gTemporariesBeingMade{0};
std::atomic<bool> gTemporariesRefused{false};
// A signal handler may touch these two. If they were built on a lock, a handler that interrupted
// the lock's holder would wait forever.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Creates path exclusively and tells the procedure of it with every signal held off this thread,
// so that no handler sees the file made but not yet told; a file descriptor, or -1 with errno.
int CreateAndTell(const std::string& path) {
    sigset_t all, previous;
    // pthread_sigmask affects the calling thread alone. The earlier mask is saved and put back,
    // not cleared, so signals the caller had blocked stay blocked.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // Counted before the refusal is read, the refusal set before the count is read by the handler:
    // one of the two sees the other.
    gTemporariesBeingMade.fetch_add(1);
    int fd = -1;
    // The errno reported when creation is refused; VYErrnoToOSErr turns it into kErrFileBusy.
    int saved = EBUSY;
    // Depends on the default sequentially consistent order of these atomics. With a weaker order
    // this thread could miss the refusal while the handler misses the count.
    if (!gTemporariesRefused.load()) {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Saved at once and restored before returning, because the procedure and the calls below
        // may change errno and the caller tests it for EEXIST.
        saved = errno;
    }
    if (fd >= 0) {
        if (VYTemporaryFileProc proc = gTemporaryFileProc.load()) proc(path.c_str());
    }
    // Lowered after the procedure has returned, so a count of zero means each file made so far has
    // been reported.
    gTemporariesBeingMade.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return fd;
}
}  // namespace

// Meant to be read after VYFSRefuseTemporaryFiles: once it falls to zero, no further file will be
// made. Signals are blocked while a thread is counted, so a handler waiting for zero is not
// waiting for the thread it interrupted.
int VYFSTemporaryFilesBeingMade() {
    return gTemporariesBeingMade.load();
}

// Nothing here lifts the refusal again; later requests for a temporary file fail with
// kErrFileBusy.
void VYFSRefuseTemporaryFiles() {
    gTemporariesRefused.store(true);
}

// Applies to files made from now on; null means that none are reported. The procedure runs with
// signals blocked and the count raised, so it should be short.
void VYFSSetTemporaryFileProc(VYTemporaryFileProc proc) {
    gTemporaryFileProc.store(proc);
}

// Makes an empty file, readable and writable by its owner, and closes it; the caller opens it by
// reference or name. Process 70000 with perCallValue 5 gives a name of the form
// ".VY-1170-dddd-0005-00", where 70000 & 0xFFFF is 0x1170 and dddd is the low half of the time.
VYStatus VYFSCreateTemporaryFile(const FSRef* folder, UInt16 perCallValue, FSRef* newRef,
                              KFSUniStr255* outName) {
    std::string dir;
    VYStatus err = VYFSRefPath(folder, &dir);
    if (err) return err;
    unsigned pid = static_cast<unsigned>(getpid()) & 0xFFFF;
    unsigned date = To1904(time(nullptr)) & 0xFFFF;
    // Up to 2048 names are tried. The counter takes two digits, or three from 0x100 on, so the
    // longest name is 22 characters and fits the buffer.
    for (unsigned counter = 0; counter <= 0x7FF; ++counter) {
        char name[32];
        snprintf(name, sizeof name, ".VY-%04x-%04x-%04x-%02x", pid, date, static_cast<unsigned>(perCallValue),
                 counter);
        std::string path = JoinPath(dir, name);
        if (path.size() >= kFSPathMax) return kErrBadName;
        const int fd = CreateAndTell(path);
        if (fd < 0) {
            // Only a taken name moves on to the next counter; other errors, the refusal's EBUSY
            // among them, end the call at once.
            if (errno == EEXIST) continue;
            return VYErrnoToOSErr(errno);
        }
        close(fd);
        if (outName) {
            err = VYUTF8NameToUnicode(name, outName);
            if (err) return err;
        }
        if (newRef) return VYFSRefFromPath(path, newRef);
        return kErrNone;
    }
    return kErrFileNotFound;
}
