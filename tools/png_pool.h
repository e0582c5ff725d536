// PNG files written by a small pool of threads: compressing PNG is most of the work of writing a
// movie's frames as PNG files, and frames compress apart. The frames are handed over in order and
// each file is written through a temporary file beside it; memory is bounded by the queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/types.h"

// Compresses 32-bit ARGB rows (rowBytes apart) by the PNG compressor into *png; a large picture's rows
// are deflated over `threads` threads in bands (the pixels are the same whatever the count).
VYStatus VistrelCompressArgbPng(const UInt8* argb, int width, int height, int32_t rowBytes,
                             std::vector<UInt8>* png, unsigned threads = 1);
// Writes them as the PNG file at path (through a temporary file); *why says what failed.
VYStatus VistrelWriteArgbPng(const UInt8* argb, int width, int height, int32_t rowBytes, const std::string& path,
                          std::string* why = nullptr, unsigned threads = 1);

class PngWriterPool {
  public:
    // A frame's pixels as 32-bit ARGB rows, made by the worker (an indexed frame is mapped to its
    // colours there); answers the rows.
    using ToArgb = std::function<const UInt8*(const UInt8* pixels, std::vector<UInt8>* scratch)>;
    // Called on a worker when a frame's file is written (or failed), so its pixels can go back.
    using Done = std::function<void(const UInt8* pixels)>;

    // `threads` frames are compressed at once (0: one a processor); each frame's own rows over
    // `bandThreads` threads (for a single picture, where frames alone would leave processors idle).
    PngWriterPool(int width, int height, ToArgb toArgb, Done done, unsigned threads = 0, unsigned bandThreads = 1);
    ~PngWriterPool();  // waits for the frames handed over
    // Hands a frame over (waits while the queue is full). False once a write has failed: the
    // first failure is in Finish's answer.
    bool Write(const UInt8* pixels, const std::string& path);
    // Waits for every frame handed over; kErrNone, or the first failure with *why.
    VYStatus Finish(std::string* why);
    unsigned Threads() const { return static_cast<unsigned>(workers_.size()); }

  private:
    struct Job {
        const UInt8* pixels;
        std::string path;
    };
    void Work();

    int width_, height_;
    unsigned bandThreads_;
    ToArgb toArgb_;
    Done done_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    size_t busy_ = 0;
    bool stopping_ = false;
    VYStatus failure_ = 0;
    std::string why_;
    std::vector<std::thread> workers_;
};
