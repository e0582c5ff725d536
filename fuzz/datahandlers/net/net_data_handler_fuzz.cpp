// The network data handler over a transport double that answers with input bytes: the body, a
// total that may be missing or wrong, the pace the bytes arrive at and the load's end status;
// then input-chosen reads (GetData, ScheduleData with tasks and finishes, the sizes). Every read the
// handler says succeeded must hold the body's bytes at its offset, and nothing may block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/net/net_policy.h"
#include "host/net/url_transfer.h"

namespace {

// The scripted transfer: received counts the bytes of body released so far, step is how many more
// each poll releases, and a total of -1 stands when the input supplies none.
struct Fake {
    std::string body;
    int64_t total = -1;
    size_t received = 0;
    size_t step = 1;
    VYStatus final = kErrNone;
};
Fake* gFake = nullptr;  // the one transfer of a run

// Moves the transfer on by one step and reports it. The final status shows only once the whole
// body has arrived, so an error never comes before the last byte: 100 bytes at a step of 16 take
// seven polls, and an empty body is done at the first.
void Advance(Fake* f, VYURLTransferState* state) {
    f->received = std::min(f->body.size(), f->received + f->step);
    state->received = f->received;
    state->total = f->total;
    state->done = f->received == f->body.size();
    state->status = state->done ? f->final : kErrNone;
}

// Hands out the run's one Fake without resetting received, so a transfer started again continues
// from the progress already made. The done procedure is not called; progress shows only through
// GetState and Wait.
VYStatus Start(const char*, const VYURLTransferOptions*, VYURLTransferDoneProc, void*, VYURLTransfer* out) {
    *out = reinterpret_cast<VYURLTransfer>(gFake);
    return kErrNone;
}
void GetState(VYURLTransfer t, VYURLTransferState* s) {
    Advance(reinterpret_cast<Fake*>(t), s);
}
size_t Copy(VYURLTransfer t, uint64_t offset, void* to, size_t size) {
    Fake* f = reinterpret_cast<Fake*>(t);
    // This test also keeps the subtraction below from wrapping. With 48 bytes received, a request
    // for 20 at offset 40 copies 8.
    if (offset >= f->received) return 0;
    const size_t n = std::min<size_t>(size, f->received - offset);
    std::memcpy(to, f->body.data() + offset, n);
    return n;
}
// Returns at once after a single step, ignoring the offset and the timeout, so waiting costs no
// real time.
void Wait(VYURLTransfer t, uint64_t, uint32_t, VYURLTransferState* s) {
    Advance(reinterpret_cast<Fake*>(t), s);
}
// Nothing to free: the Fake is a local of the fuzz function.
void Dispose(VYURLTransfer) {}

const VYURLTransport kDouble{Start, GetState, Copy, Wait, Dispose};

// Looks the handler up by name, because the "data:" handler has the subtype 'url ' as well. The
// search runs once; if it finds nothing, every input returns early.
Component NetHandler() {
    static Component found = [] {
        VistrelInitialize();
        ComponentDescription looking{FourCC("dhlr"), FourCC("url "), 0, 0, 0};
        for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
            Handle name = NewHandle(0);
            GetComponentInfo(c, nullptr, name, nullptr, nullptr);
            const bool is = GetHandleSize(name) > 0 &&
                            std::string(*name + 1, static_cast<size_t>(**name)) == "Network Data Handler";
            DisposeHandle(name);
            if (is) return c;
        }
        return Component{};
    }();
    return found;
}

// One asynchronous read. Its address is the refCon given to the handler, so it must not move while
// the read is pending; status starts at 1, which is not kErrNone.
struct Scheduled {
    std::vector<char> buffer;
    uint32_t offset = 0;
    bool done = false;
    VYStatus status = 1;
};

void Completed(Ptr, RefConType refCon, VYStatus status) {
    auto* s = reinterpret_cast<Scheduled*>(refCon);
    if (s->done) std::abort();  // completed twice
    s->done = true;
    s->status = status;
}

// Aborts if a read reported as good runs past the body or differs from it.
void CheckBytes(const Fake& f, uint32_t offset, const char* got, size_t size) {
    if (offset + size > f.body.size() || std::memcmp(got, f.body.data() + offset, size) != 0) std::abort();
}

uint16_t BE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || !NetHandler()) return 0;
    const VYStatus finals[] = {kErrNone, kErrIO, kErrFileNotFound, kErrMemFull};
    Fake fake;
    fake.step = (static_cast<size_t>(data[1]) + 1) * 16;
    fake.final = finals[(data[0] >> 2) & 3];
    // The body takes at most half of what follows the four header bytes, leaving the rest for
    // operations: an input of 104 bytes has a body of 50 at most.
    const size_t length = std::min<size_t>(BE16(data + 2), (size - 4) / 2);
    fake.body.assign(reinterpret_cast<const char*>(data + 4), length);
    if (data[0] & 1) fake.total = static_cast<int64_t>(length);
    // Overrides the right total when both bits are set. The top four bits shift it by -8 to 7: a
    // first byte of 0x36 gives length - 5, and its bits 2 and 3 choose kErrIO.
    if (data[0] & 2) fake.total = static_cast<int64_t>(length) + (data[0] >> 4) - 8;  // a wrong total
    gFake = &fake;
    VYSetNetworkPolicy("127.0.0.1");
    VYSetURLTransport(&kDouble);

    ComponentInstance dh = OpenComponent(NetHandler());
    Handle ref = nullptr;
    const char url[] = "http://127.0.0.1/f.mov";
    PtrToHand(url, &ref, sizeof url);
    DataHSetDataRef(dh, ref);
    DisposeHandle(ref);
    DataHOpenForRead(dh);
    // A deque, since adding at its end leaves the existing elements where they are; a vector could
    // move them under pending reads.
    std::deque<Scheduled> scheduled;
    // Each operation is five bytes: the code, a 16-bit offset and a 16-bit length reduced to 0 to
    // 4096. A shorter tail is ignored.
    for (size_t at = 4 + length; at + 5 <= size; at += 5) {
        const uint8_t op = data[at] % 7;
        const uint32_t offset = BE16(data + at + 1);
        const SInt32 n = BE16(data + at + 3) % 4097;
        switch (op) {
            case 0: {
                Handle h = NewHandle(n);
                if (DataHGetData(dh, h, 0, static_cast<SInt32>(offset), n) == kErrNone)
                    CheckBytes(fake, offset, *h, static_cast<size_t>(n));
                DisposeHandle(h);
                break;
            }
            case 1: {
                scheduled.emplace_back();
                Scheduled& s = scheduled.back();
                // The extra byte keeps the buffer non-empty when n is 0; the final check leaves it
                // out.
                s.buffer.resize(static_cast<size_t>(n) + 1);
                s.offset = offset;
                DataHScheduleData(dh, s.buffer.data(), static_cast<SInt32>(offset), n, reinterpret_cast<RefConType>(&s),
                                  nullptr, Completed);
                break;
            }
            case 2:
                DataHTask(dh);
                break;
            case 3:
                DataHFinishData(dh, nullptr, data[at + 1] & 1);
                break;
            case 4: {
                SInt32 fileSize = 0;
                DataHGetFileSize(dh, &fileSize);
                break;
            }
            case 5: {
                SInt32 available = 0;
                DataHGetAvailableFileSize(dh, &available);
                // The size available may never exceed the real body, whatever total was claimed.
                if (available < 0 || static_cast<size_t>(available) > fake.body.size()) std::abort();
                break;
            }
            case 6:
                if (data[at + 1] & 1) {
                    // Closing and reopening can happen while scheduled reads are still pending.
                    DataHCloseForRead(dh);
                    DataHOpenForRead(dh);
                }
                break;
        }
    }
    // Reads that failed or never completed are skipped, as their buffers promise nothing.
    for (Scheduled& s : scheduled)
        if (s.done && s.status == kErrNone) CheckBytes(fake, s.offset, s.buffer.data(), s.buffer.size() - 1);
    // The handler is closed while the double, fake and the scheduled records all still exist, so
    // it can still use them as it shuts down.
    CloseComponent(dh);
    VYSetURLTransport(nullptr);
    gFake = nullptr;
    return 0;
}
