/*
 * Reads, writes and clears option values in the host's access-key store, splits option text into
 * words, and appends dump bytes to a file. Whatever reads a key's value goes through ReadValue,
 * which yields one byte string that the caller then compares, converts or copies; the setters all
 * end in Register. ClearMediaKeys walks the container itself, since it needs each value and not
 * just the winning one. The dump functions share no state with the key functions: InitFileHandler
 * fills a DumpFileWriter, FileHandlerWrite moves its offset on, and CloseFileHandler gives the
 * instance back.
 */
#include "codecs/h264/component/media_keys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/h264/decode/memory.h"
#include "host/atoms/access_keys.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"

namespace h264 {

namespace {

constexpr VYStatus kNoValue = -1;
// Passed alike when keys are fetched, registered and unregistered, not just on reads.
constexpr int32_t kReadFlags = 1;
// With a terminator this just fills the 255-byte block of GetMediaKeyValueCstring, and it fits the
// length byte of a counted string. A larger limit would make those getters cut values.
constexpr int32_t kMaxValueBytes = 254;
constexpr uint32_t kDataHandlerCanWrite = 8;

// The key's value (the last child of 1 .. 99 that reads): 0, -1 without one, or the store's error.
VYStatus ReadValue(ConstStringPtr key, std::string* value) {
    if (key == nullptr) return kErrParam;
    VYAtomContainer keys = nullptr;
    if (VYStatus err = VYGetAccessKeys(key, kReadFlags, &keys)) return err;
    VYStatus result = kNoValue;
    for (int16_t i = 1; i <= 99; ++i) {
        const VYAtom atom = VYFindChildByIndex(keys, kParentAtomIsContainer, kAccessKeyAtomType, i, nullptr);
        if (atom == 0) break;
        char bytes[kMaxValueBytes];
        int32_t got = 0;
        const VYStatus err = VYCopyAtomDataToPtr(keys, atom, true, kMaxValueBytes, bytes, &got);
        // A child that fails leaves its error as the result, and the walk goes on: a later child
        // that reads turns it back into success.
        if (err != kErrNone) {
            result = err;
            continue;
        }
        // The bytes are taken by count, so a value may hold zero bytes and needs no terminator.
        // The clamp keeps the reported size within the local buffer.
        value->assign(bytes, bytes + std::clamp<int32_t>(got, 0, kMaxValueBytes));
        result = kErrNone;
    }
    VYDisposeAtomContainer(keys);
    return result;
}

// Wraps the bytes in a temporary handle, the form the store takes, and disposes it whether or not
// registration worked. Length 0 registers an empty value, and bytes may then be null.
VYStatus Register(ConstStringPtr key, const void* bytes, int32_t length) {
    if (key == nullptr || length < 0 || (length > 0 && bytes == nullptr)) return kErrParam;
    Handle h = NewHandle(length);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    if (length > 0) std::memcpy(*h, bytes, static_cast<size_t>(length));
    const VYStatus err = VYRegisterAccessKey(key, kReadFlags, h);
    DisposeHandle(h);
    return err;
}

// Copies words into the caller's buffers, each cut at 63 characters to leave room for its
// terminator. The rest of a long word is picked up by the next round: 70 characters without a
// space become words of 63 and 7.
void SplitWords(const char* text, int32_t length, int32_t* count, char* const* words) {
    int32_t n = 0, i = 0;
    while (i < length && n < kMediaKeyMaxWords) {
        while (i < length && text[i] == ' ')
            ++i;
        if (i >= length) break;
        int32_t k = 0;
        char* w = words[n];
        while (i < length && text[i] != ' ' && text[i] != '\0' && k < kMediaKeyWordBytes - 1)
            w[k++] = text[i++];
        w[k] = '\0';
        ++n;
        // A zero byte ends the text even when length says there is more.
        if (i < length && text[i] == '\0') break;
    }
    *count = n;
}

}  // namespace

int32_t CheckMediaKeyState(ConstStringPtr key, ConstStringPtr value) {
    if (value == nullptr) return 0;
    std::string v;
    if (ReadValue(key, &v) != kErrNone) return 0;
    // The sizes are compared first, so memcmp stays inside both strings. The match is exact,
    // including case.
    return v.size() == value[0] && std::memcmp(v.data(), value + 1, v.size()) == 0 ? 1 : 0;
}

VYStatus GetMediaKeyString(ConstStringPtr key, int32_t capacity, StringPtr result) {
    if (result == nullptr || capacity < 1) return kErrParam;
    // Cleared before the read, so a failed call leaves an empty string and not the caller's old
    // bytes.
    result[0] = 0;
    std::string v;
    if (VYStatus err = ReadValue(key, &v)) return err;
    // One byte of capacity goes to the length: a 10-byte value with capacity 6 gives result[0] = 5
    // and the first five bytes.
    const size_t n = std::min<size_t>({v.size(), static_cast<size_t>(capacity - 1), 255});
    result[0] = static_cast<unsigned char>(n);
    std::memcpy(result + 1, v.data(), n);
    return kErrNone;
}

VYStatus GetMediaKeyValue_H264(ConstStringPtr key, int32_t* number) {
    if (number == nullptr) return kErrParam;
    std::string v;
    if (VYStatus err = ReadValue(key, &v)) return err;
    // StringToNum takes a counted string, so the value is rebuilt with its length in front. On a
    // read error *number keeps what it had.
    unsigned char text[256];
    text[0] = static_cast<unsigned char>(std::min<size_t>(v.size(), 255));
    std::memcpy(text + 1, v.data(), text[0]);
    StringToNum(text, number);
    return kErrNone;
}

VYStatus GetMediaKeyValueDouble(ConstStringPtr key, double* number) {
    if (number == nullptr) return kErrParam;
    std::string v;
    if (VYStatus err = ReadValue(key, &v)) return err;
    // strtod needs a terminator, which the value lacks. The block is zero-filled and at most 255
    // of its 256 bytes are overwritten, so one zero remains. Text that does not start with a
    // number gives 0.0 and still succeeds.
    char* text = static_cast<char*>(jvtNewPtrClear(256));
    if (text == nullptr) return kErrMemFull;
    std::memcpy(text, v.data(), std::min<size_t>(v.size(), 255));
    *number = std::strtod(text, nullptr);
    jvtDisposePTR(text);
    return kErrNone;
}

VYStatus GetMediaKeyValueCstring(ConstStringPtr key, char** result) {
    if (result == nullptr) return kErrParam;
    *result = nullptr;
    std::string v;
    if (VYStatus err = ReadValue(key, &v)) return err;
    char* text = static_cast<char*>(jvtNewPtrClear(255));
    if (text == nullptr) return kErrMemFull;
    // Copying at most 254 bytes leaves the last zero of the block as the terminator.
    std::memcpy(text, v.data(), std::min<size_t>(v.size(), 254));
    *result = text;
    return kErrNone;
}

VYStatus GetMediaKeyArry(ConstStringPtr key, int32_t* count, char* const* words) {
    if (count == nullptr || words == nullptr) return kErrParam;
    *count = 0;
    std::string v;
    if (VYStatus err = ReadValue(key, &v)) return err;
    SplitWords(v.data(), static_cast<int32_t>(v.size()), count, words);
    return kErrNone;
}

VYStatus GetArgArryFromCString(const char* text, int32_t length, int32_t* count, char* const* words) {
    if (count == nullptr || words == nullptr) return kErrParam;
    *count = 0;
    // No text is an empty list and not an error; *count is already 0.
    if (text == nullptr || length <= 0) return kErrNone;
    SplitWords(text, length, count, words);
    return kErrNone;
}

VYStatus SetMediaKeyString(ConstStringPtr key, ConstStringPtr value) {
    if (value == nullptr) return kErrParam;
    // A counted string has its length in the first byte and its characters after it; the length
    // byte itself is not registered.
    return Register(key, value + 1, value[0]);
}

VYStatus SetMediaKeyBinary(ConstStringPtr key, const void* bytes, int32_t length) {
    return Register(key, bytes, length);
}

VYStatus SetMediaKeyValue(ConstStringPtr key, int32_t number) {
    // The longest number, -2147483648, takes 11 characters and a terminator. The count from
    // snprintf leaves the terminator out, so 42 is registered as two bytes.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
    return Register(key, text, n);
}

VYStatus ClearMediaKeys(ConstStringPtr key) {
    if (key == nullptr) return kErrParam;
    VYAtomContainer keys = nullptr;
    if (VYStatus err = VYGetAccessKeys(key, kReadFlags, &keys)) return err;
    VYStatus result = kNoValue;
    const int16_t count = VYCountChildrenOfType(keys, kParentAtomIsContainer, kAccessKeyAtomType);
    // Values are unregistered by content: each is copied out of the container and handed back to
    // the store. The first failure ends the loop, and values removed before it stay removed.
    for (int16_t i = 1; i <= count; ++i) {
        const VYAtom atom = VYFindChildByIndex(keys, kParentAtomIsContainer, kAccessKeyAtomType, i, nullptr);
        if (atom == 0) continue;
        Handle h = NewHandle(0);
        if (h == nullptr) {
            result = kErrMemFull;
            break;
        }
        VYStatus err = VYCopyAtomDataToHandle(keys, atom, h);
        if (err == kErrNone) err = VYUnregisterAccessKey(key, kReadFlags, h);
        DisposeHandle(h);
        result = err;
        if (err != kErrNone) break;
    }
    VYDisposeAtomContainer(keys);
    return result;
}

VYStatus InitFileHandler(Handle dataRef, OSType dataRefType, OSType fileType, DumpFileWriter* writer) {
    if (writer == nullptr) return kErrParam;
    *writer = DumpFileWriter{};
    Component c = GetDataHandler(dataRef, dataRefType, kDataHandlerCanWrite);
    if (c == nullptr) return kErrCantFindHandler;
    ComponentInstance dh = nullptr;
    if (VYStatus err = OpenAComponent(c, &dh)) return err;
    // Each step runs only if the one before it succeeded, so err keeps the first failure.
    VYStatus err = static_cast<VYStatus>(DataHSetDataRef(dh, dataRef));
    if (err == kErrNone) err = static_cast<VYStatus>(DataHCreateFile(dh, FourCC("bbrn"), true));
    if (err == kErrNone) err = static_cast<VYStatus>(DataHSetOrvaneOSFileType(dh, fileType));
    if (err == kErrNone) err = static_cast<VYStatus>(DataHOpenForWrite(dh));
    if (err != kErrNone) {
        CloseComponent(dh);
        return err;
    }
    // Set last, once the file is open for writing. After a failure the handler stays null, so
    // FileHandlerWrite refuses the writer and CloseFileHandler does nothing.
    writer->handler = dh;
    return kErrNone;
}

VYStatus FileHandlerWrite(const void* bytes, int32_t length, DumpFileWriter* writer) {
    if (writer == nullptr || writer->handler == nullptr || length < 0 || (length > 0 && bytes == nullptr))
        return kErrParam;
    wide offset;
    offset.hi = static_cast<SInt32>(writer->offsetHigh);
    offset.lo = writer->offsetLow;
    const VYStatus err = static_cast<VYStatus>(DataHWrite64(
        writer->handler, static_cast<Ptr>(const_cast<void*>(bytes)), &offset, length, nullptr, 0));
    if (err != kErrNone) return err;
    // The halves are joined to 64 bits so that the sum carries: high 0, low 0xFFFFFFF0 and length
    // 0x20 give high 1, low 0x10.
    const uint64_t next =
        (uint64_t{writer->offsetHigh} << 32 | writer->offsetLow) + static_cast<uint32_t>(length);
    writer->offsetHigh = static_cast<uint32_t>(next >> 32);
    writer->offsetLow = static_cast<uint32_t>(next);
    return kErrNone;
}

VYStatus CloseFileHandler(DumpFileWriter* writer) {
    if (writer == nullptr || writer->handler == nullptr) return kErrNone;
    const VYStatus err = CloseComponent(writer->handler);
    // Cleared even if closing reports an error, so a second close does nothing and returns
    // kErrNone.
    writer->handler = nullptr;
    return err;
}

}  // namespace h264
