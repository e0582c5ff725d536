/*
 * Turns ARGB frames into PNG files, one call at a time or on a pool of worker threads.
 * CompressInto lays a graphics world over the pixels and runs the image compressor into a reusable
 * block, which the callers then copy to a vector or write to a file. In the pool, Write queues a
 * borrowed frame, Work converts, compresses and writes it, and done_ hands the pixels back. One
 * mutex guards the queue, the stop flag and the first failure, and one condition variable wakes
 * both writers and workers. Finish drains the queue, joins the threads and returns that failure.
 */
#include "tools/png_pool.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bundle/still_images.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Whether every pixel's alpha is full: such a frame is written as RGB, as ffmpeg writes it (a quarter
// fewer bytes to compress), and one with any transparency keeps its alpha.
// Each row's alpha bytes are combined (sixteen bytes, four pixels, at a time where the processor has
// vectors), and the row is opaque when what they make is full.
bool Opaque(const UInt8* argb, int width, int height, int32_t rowBytes) {
    const size_t length = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const UInt8* row = argb + static_cast<ptrdiff_t>(y) * rowBytes;
        size_t x = 0;
        UInt8 alpha = 0xFF;
#if defined(__x86_64__)
        __m128i all = _mm_set1_epi8(-1);
        // For a width of 5 the row has 20 bytes: this loop takes 0 to 15, and the scalar loop
        // below reads the last alpha at 16.
        for (; x + 16 <= length; x += 16)
            all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        alignas(16) UInt8 bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), all);
        // Colour bytes were combined too, but alpha comes first in each pixel, so only bytes 0, 4,
        // 8 and 12 count.
        for (int k = 0; k < 16; k += 4)
            alpha &= bytes[k];
#endif
        for (; x < length; x += 4)
            alpha &= row[x];
        if (alpha != 0xFF) return false;
    }
    return true;
}

// The compressed file's bytes: a block kept from one frame to the next at the largest size asked for,
// never cleared (the compressor writes every byte it answers), so that a frame costs no fresh pages.
class PngBytes {
  public:
    // Growing discards the old contents. Reserve(0) never allocates: it returns the current block,
    // or null when there is none. After a failed allocation size_ is 0, so the next request tries
    // again.
    UInt8* Reserve(size_t size) {
        if (size > size_) {
            bytes_.reset(new (std::nothrow) UInt8[size]);
            size_ = bytes_ ? size : 0;
        }
        return bytes_.get();
    }

  private:
    std::unique_ptr<UInt8[]> bytes_;
    size_t size_ = 0;
};

VYStatus CompressInto(const UInt8* argb, int width, int height, int32_t rowBytes, PngBytes* bytes, size_t* size,
                   unsigned threads) {
    *size = 0;
    // The sides must fit the 16-bit fields of Rect.
    if (argb == nullptr || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return kErrParam;
    // Five bytes a pixel plus 64 leaves room for output larger than the four-byte source: 1920 by
    // 1080 gives 10368064. The sum is made in 64 bits because the largest sides allowed would
    // overflow 32.
    const int64_t max64 = 64 + int64_t{width} * height * 5;
    if (max64 > 0x7FFFFFFF) return kErrParam;
    const auto max = static_cast<int32_t>(max64);
    UInt8* out = bytes->Reserve(static_cast<size_t>(max));
    if (out == nullptr) return kErrMemFull;
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    VYStatus err = VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                   reinterpret_cast<Ptr>(const_cast<UInt8*>(argb)), rowBytes);
    Handle desc = NewHandle(0);
    // From here errors fall through instead of returning, so the thread setting is put back and
    // the handle and world are released on every path.
    if (err == kErrNone && desc == nullptr) err = kErrMemFull;
    const unsigned before = VistrelSetPNGCompressThreads(threads);
    if (err == kErrNone)
        err = FCompressImage(GetGWorldPixMap(world), nullptr, Opaque(argb, width, height, rowBytes) ? 24 : 32,
                             kCodecNormalQuality, FourCC("png "), nullptr, nullptr, 0, max, nullptr, nullptr,
                             desc, reinterpret_cast<Ptr>(out));
    VistrelSetPNGCompressThreads(before);
    ImageDescriptionFields d{};
    if (err == kErrNone) err = GetImageDescriptionFields(desc, &d);
    // Callers use this size as a length into the block, so it is checked against the block's limit
    // first.
    if (err == kErrNone && (d.dataSize < 0 || d.dataSize > max)) err = kErrCodecBadData;
    DisposeHandle(desc);
    if (world != nullptr) DisposeGWorld(world);
    if (err == kErrNone) *size = static_cast<size_t>(d.dataSize);
    return err;
}

}  // namespace

VYStatus VistrelCompressArgbPng(const UInt8* argb, int width, int height, int32_t rowBytes,
                             std::vector<UInt8>* png, unsigned threads) {
    PngBytes bytes;
    size_t size = 0;
    const VYStatus err = CompressInto(argb, width, height, rowBytes, &bytes, &size, threads);
    // On failure size is still 0, so png ends up empty, even when no block was allocated.
    png->assign(bytes.Reserve(0), bytes.Reserve(0) + size);
    return err;
}

VYStatus VistrelWriteArgbPng(const UInt8* argb, int width, int height, int32_t rowBytes, const std::string& path,
                          std::string* why, unsigned threads) {
    std::string ignored;
    if (!why) why = &ignored;
    // Each thread that writes PNG files keeps its block for the next one.
    thread_local PngBytes bytes;
    size_t size = 0;
    if (VYStatus err = CompressInto(argb, width, height, rowBytes, &bytes, &size, threads)) {
        *why = "the PNG compressor failed: " + StatusText(err);
        return err;
    }
    const UInt8* png = bytes.Reserve(0);
    ToolOutput out;
    std::string reason;
    if (out.Open(path, {}, &reason) != ToolOutput::Refusal::kNone) {
        *why = path + ": " + reason;
        return kErrIO;
    }
    // Commit is reached only after every byte was written.
    if (std::fwrite(png, 1, size, out.Stream()) != size || !out.Commit(&reason)) {
        *why = path + ": cannot be written: " + reason;
        return kErrIO;
    }
    return kErrNone;
}

PngWriterPool::PngWriterPool(int width, int height, ToArgb toArgb, Done done, unsigned threads,
                             unsigned bandThreads)
    : width_(width), height_(height), bandThreads_(bandThreads), toArgb_(std::move(toArgb)), done_(std::move(done)) {
    // hardware_concurrency may answer 0, which the clamp turns into one thread.
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (unsigned i = 0; i < threads; ++i)
        workers_.emplace_back([this] { Work(); });
}

// A failure is dropped here; a caller that wants it calls Finish first. The second call then finds
// no threads to join.
PngWriterPool::~PngWriterPool() {
    std::string ignored;
    Finish(&ignored);
}

// Blocks while the queue is full: with 4 workers, at 8 waiting frames. True means queued, not
// written. The pixels must stay valid until done_ gets them, on a worker's thread, or on this one
// when the frame is refused.
bool PngWriterPool::Write(const UInt8* pixels, const std::string& path) {
    std::unique_lock<std::mutex> hold(lock_);
    // Two frames a thread waiting: every thread finds its next frame at once.
    changed_.wait(hold, [&] { return failure_ != kErrNone || queue_.size() < 2 * workers_.size(); });
    if (failure_ != kErrNone) {
        hold.unlock();
        done_(pixels);
        return false;
    }
    queue_.push_back({pixels, path});
    // Writers and workers wait on the same condition, so waking just one could pick a writer and
    // leave the job unnoticed.
    changed_.notify_all();
    return true;
}

VYStatus PngWriterPool::Finish(std::string* why) {
    {
        std::unique_lock<std::mutex> hold(lock_);
        // Set under the lock, so that no worker can miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    std::lock_guard<std::mutex> hold(lock_);
    if (failure_ != kErrNone) *why = why_;
    return failure_;
}

void PngWriterPool::Work() {
    // Kept across frames, so the converter can reuse its storage.
    std::vector<UInt8> scratch;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stopping; frames queued before Finish are still handled.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            // A failure drops what is still queued; the frames go back.
            if (failure_ != kErrNone) {
                --busy_;
                hold.unlock();
                done_(job.pixels);
                continue;
            }
        }
        // Runs unlocked, so workers overlap. The frame goes back only after the file is written,
        // since argb may still point into its pixels.
        const UInt8* argb = toArgb_(job.pixels, &scratch);
        std::string why;
        const VYStatus err = VistrelWriteArgbPng(argb, width_, height_, width_ * 4, job.path, &why, bandThreads_);
        done_(job.pixels);
        std::lock_guard<std::mutex> hold(lock_);
        --busy_;
        // Several workers may fail at once; the first to take the lock is the one reported.
        if (err != kErrNone && failure_ == kErrNone) {
            failure_ = err;
            why_ = why;
        }
        // Wakes a Write blocked on a full queue, which also learns of a failure this way.
        changed_.notify_all();
    }
}
