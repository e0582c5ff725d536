/*
 * Turns the raw bytes of a NAL unit into framed output and, for debugging, gathers units into a
 * file under /tmp. Both framing writers put their prefix first and let Escape write the rest
 * behind it. For a dump, OpenNALUDumpFile makes a date text, then a path, and opens and checks the
 * file; DumpNALUData then frames the units with BuildNALUnit into one growing buffer and writes
 * that in one go. The two dump steps share only the caller's FILE pointer, and a null one makes
 * the second do nothing.
 */
#include "codecs/h264/bitstream/nal_writer.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "codecs/h264/decode/memory.h"

namespace h264 {

namespace {

// The header byte unchanged, then the payload with an 0x03 before any byte 0-3 that
// follows two zero bytes. Returns the bytes written.
size_t Escape(const unsigned char* rbsp, size_t length, unsigned char* dst) {
    if (length == 0) return 0;
    unsigned char* out = dst;
    *out++ = rbsp[0];
    unsigned zeros = 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char b = rbsp[i];
        // zeros cannot pass 2, since a third zero is itself escaped and counted afresh: the
        // payload 00 00 00 00 00 becomes 00 00 03 00 00 03 00.
        if (zeros == 2 && b <= 3) {
            *out++ = 0x03;
            zeros = 0;
        }
        *out++ = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return static_cast<size_t>(out - dst);
}

constexpr unsigned char kStartCode[4] = {0, 0, 0, 1};
constexpr size_t kDumpBufferSize = 524288;

}  // namespace

unsigned WriteNALU(unsigned char* dst, unsigned char* rbsp, unsigned length, int form) {
    size_t prefix;
    switch (form) {
        case kNALUFormLength1:
            prefix = 1;
            break;
        case kNALUFormLength2:
            prefix = 2;
            break;
        case kNALUFormLength4:
            prefix = 4;
            break;
        default:
            prefix = 0;
            break;
    }
    if (prefix == 0) {
        std::memcpy(dst, kStartCode, 4);
        return static_cast<unsigned>(4 + Escape(rbsp, length, dst + 4));
    }
    std::memset(dst, 0x88, prefix);  // placeholder until the size is known
    const size_t total = prefix + Escape(rbsp, length, dst + prefix);
    const size_t value = total - prefix;
    // Big-endian, so a size of 0x1234 in two bytes is written as 12 34.
    for (size_t i = 0; i < prefix; ++i)
        dst[i] = static_cast<unsigned char>(value >> (8 * (prefix - 1 - i)));
    return static_cast<unsigned>(total);
}

unsigned BuildNALUnit(unsigned char* rbsp, unsigned length, unsigned char* dst) {
    std::memcpy(dst, kStartCode, 4);
    return static_cast<unsigned>(4 + Escape(rbsp, length, dst + 4));
}

bool NALUDumpDateText(std::time_t when, char* out, size_t size) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return false;
    // A private C locale keeps the day and month names in English whatever locale the process has
    // set.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c == static_cast<locale_t>(0)) return false;
    const size_t n = strftime_l(out, size, "%a %b %e %H:%M:%S %Z %Y", &local, c);
    freelocale(c);
    return n > 0;
}

bool NALUDumpFilePath(int kind, const char* dateText, char* out, size_t size) {
    int n;
    switch (kind) {
        case 0:
            n = std::snprintf(out, size, "/tmp/JVTDeco_%s.26l", dateText);
            break;
        case 1:
            n = std::snprintf(out, size, "/tmp/JVTComp_%s.26l", dateText);
            break;
        case 2:
            n = std::snprintf(out, size, "/tmp/JVTDump.26l");
            break;
        default:
            return false;
    }
    // snprintf returns the length it wanted, so a value of size or more means the path was cut
    // short.
    if (n < 0 || static_cast<size_t>(n) >= size) return false;
    for (char* p = out; *p != '\0'; ++p) {
        if (*p == ' ' || *p == ':') *p = '_';
    }
    return true;
}

void OpenNALUDumpFile(int kind, FILE** file) {
    if (*file != nullptr) return;
    char date[128];
    char path[256];
    if (!NALUDumpDateText(std::time(nullptr), date, sizeof date)) return;
    if (!NALUDumpFilePath(kind, date, path, sizeof path)) return;
    // The paths are fixed names in a shared folder: never follow a link, and take over an
    // existing file only when it is plainly our own.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st;
    // The checks ask the open descriptor, not the path, so they hold for the very file that will
    // be written. Emptying comes last, which is why open has no O_TRUNC: a file that fails a test
    // keeps its contents. fchmod is needed because the mode given to open counts only for a newly
    // created file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        ::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK only keeps the open from waiting on something like a FIFO; the writes that follow
    // are to block as usual.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *file = ::fdopen(fd, "wb");
    if (*file == nullptr) ::close(fd);
}

void DumpNALUData(unsigned char** nalUnits, unsigned* sizes, int count, FILE* file) {
    if (file == nullptr) return;
    size_t capacity = kDumpBufferSize;
    unsigned char* buffer =
        static_cast<unsigned char*>(jvtNewPtrVectorAligned(static_cast<UInt32>(capacity)));
    if (buffer == nullptr) return;
    size_t used = 0;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const size_t need = MaxFramedNALUSize(sizes[i]);
        while (ok && capacity - used < need) {
            // Doubling from 512 KiB reaches 2 GiB at most; once more would give 2^32, which a
            // 32-bit size cannot hold.
            if (capacity > 0x40000000u) {  // more than a debugging dump needs
                ok = false;
                break;
            }
            unsigned char* bigger =
                static_cast<unsigned char*>(jvtNewPtrVectorAligned(static_cast<UInt32>(capacity * 2)));
            if (bigger == nullptr) {
                ok = false;
                break;
            }
            std::memcpy(bigger, buffer, used);
            jvtDisposePTRVectorAligned(buffer);
            buffer = bigger;
            capacity *= 2;
        }
        if (ok) used += BuildNALUnit(nalUnits[i], sizes[i], buffer + used);
    }
    // Units framed before a failure are still written; the one that did not fit and those after it
    // are dropped.
    if (used > 0) std::fwrite(buffer, 1, used, file);
    jvtDisposePTRVectorAligned(buffer);
    std::fflush(file);
}

}  // namespace h264
