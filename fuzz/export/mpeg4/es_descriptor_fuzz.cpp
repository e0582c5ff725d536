// ES descriptors from untrusted bytes: read as a bare descriptor, as the 'esds' of an audio sample
// entry and as the 'esds' extension of an image description; what reads is written again into a
// buffer of exactly the size the writer reports and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/mpeg4/mp4_structures.h"
#include "host/memory/memory.h"

namespace {

Handle Copy(const uint8_t* data, size_t size) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (h && size) std::memcpy(*h, data, size);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<uint8_t> exact(data, data + size);  // exactly the input, so a read past it shows
    ESDescriptorRecord r{};
    if (rReadES_Descriptor(exact.data(), exact.size(), &r) == kErrNone) {
        const Size info = GetHandleSize(r.decoderSpecificInfo);
        const size_t need = ESDescriptorWrittenSize(size_t(info));
        std::vector<uint8_t> out(need);
        size_t written = 0;
        if (need == 0 || rWriteES_Descriptor(&r, out.data(), out.size(), &written) != kErrNone || written != need)
            std::abort();
        ESDescriptorRecord back{};
        if (rReadES_Descriptor(out.data(), out.size(), &back) != kErrNone || back.avgBitrate != r.avgBitrate ||
            GetHandleSize(back.decoderSpecificInfo) != info ||
            (info && std::memcmp(*back.decoderSpecificInfo, *r.decoderSpecificInfo, size_t(info)) != 0))
            std::abort();
        DisposeHandle(back.decoderSpecificInfo);
        // The same descriptor in a new audio entry.
        Handle entry = NewHandleClear(static_cast<Size>(kAudioSampleEntrySize));
        if (entry && ISOUtils_AddAudioESD(entry, &r) == kErrNone) {
            ESDescriptorRecord again{};
            if (ISOUtils_GetAudioESD(entry, &again) != kErrNone) std::abort();
            DisposeHandle(again.decoderSpecificInfo);
        }
        DisposeHandle(entry);
        DisposeHandle(r.decoderSpecificInfo);
    }
    // The bytes as an audio sample entry and as an image description.
    Handle h = Copy(data, size);
    if (h) {
        ESDescriptorRecord e{};
        if (ISOUtils_GetAudioESD(h, &e) == kErrNone) DisposeHandle(e.decoderSpecificInfo);
        Handle info = NewHandle(0);
        int target = 0;
        (void)MP4GetVideoDecoderSpecificInfo(h, info, &target);
        VYClearMovieErrors(&target);
        Handle headers = nullptr;
        SInt32 headerSize = 0;
        if (getMP4VHeaders(h, &headers, &headerSize) == kErrNone) DisposeHandle(headers);
        DisposeHandle(info);
        DisposeHandle(h);
    }
    return 0;
}
