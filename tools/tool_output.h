// Where a command's results go. Every output file is written to a temporary file beside it and
// renamed over it only when the run has succeeded, so a failed run leaves no partial file and an
// existing file as it was. "-" is standard output (the bytes alone, no header); a device or pipe
// that exists already (/dev/null, a FIFO) is written as it is. An output that is one of the inputs
// (the same device and inode) is refused before anything is written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ToolOutput {
  public:
    ToolOutput() = default;
    ~ToolOutput();  // an output not committed is removed
    ToolOutput(const ToolOutput&) = delete;
    ToolOutput& operator=(const ToolOutput&) = delete;

    enum class Refusal { kNone, kIsAnInput, kCannotWrite };
    // Opens path for writing; on failure *why says why, and the answer tells whether the output
    // names an input (a usage error) or cannot be written.
    Refusal Open(const std::string& path, const std::vector<std::string>& inputs, std::string* why);

    bool IsStandardOutput() const { return standardOutput_; }
    std::FILE* Stream() const { return stream_; }
    const std::string& Path() const { return path_; }
    // What is written: the temporary file, or the path itself (a device, a pipe); "-" for
    // standard output.
    const std::string& WritePath() const { return writePath_; }
    // Closes the stream (another writer may then write WritePath), keeping the temporary file.
    void CloseStream();
    // Finishes the output: flushes and closes it and renames the temporary file over the path.
    // False with *why when that fails (the temporary file is then removed).
    bool Commit(std::string* why);
    // Drops the output: the temporary file is removed; an existing file at the path stays as it was.
    void Discard();
    bool Committed() const { return committed_; }

  private:
    std::string path_, writePath_;
    std::FILE* stream_ = nullptr;
    bool standardOutput_ = false;
    bool temporary_ = false;  // writePath_ is a temporary file of ours
    bool committed_ = false;
};

// The files a command reads: no output may be one of them. Set once, before any output is opened.
void ToolSetInputs(const std::vector<std::string>& inputs);

// Writes the bytes as the output at path ("-": standard output) through a temporary file; on failure
// prints "vistrel COMMAND: PATH: why" and answers 2 when the output is an input, 1 otherwise; 0 when
// written.
int ToolWriteOutputFile(const char* command, const std::string& path, const void* bytes, size_t size);

// Whether dir is a folder that is there; when not, prints "vistrel COMMAND: DIR: no such directory" (or
// "is not a directory") and answers false.
bool ToolFolderIsThere(const char* command, const std::string& dir);

// Whether two paths name the same file (device and inode); false when either does not exist.
bool ToolSameFile(const std::string& a, const std::string& b);

// The temporary files still open are removed when the tool is interrupted or terminated.
void ToolRemoveTemporariesOnSignals();
// Removes them now (before the tool ends abnormally).
void ToolRemoveTemporaries();
// A file a command has others make (an exporter writing OUT, the host's temporary files), removed
// with the temporaries if the tool is interrupted or terminated until it is forgotten again.
void ToolRemoveOnSignals(const std::string& path);
void ToolForgetFile(const std::string& path);

// Lines of frame checksums (MD5 of each frame's bytes) written to a stream in the order the frames are
// handed over, the digests made by a few threads: hashing a large frame takes longer than decoding it.
// Without threads every line is made and written as its frame is handed over.
class ToolChecksumLines {
  public:
    // Called once a frame is hashed (on the thread that hashed it), so its pixels can go back.
    using Done = std::function<void(const uint8_t* pixels)>;
    ToolChecksumLines(std::FILE* stream, unsigned threads, Done done);
    ~ToolChecksumLines();  // as Finish
    ToolChecksumLines(const ToolChecksumLines&) = delete;
    ToolChecksumLines& operator=(const ToolChecksumLines&) = delete;

    // The line `prefix` + the 32 hex digits of the frame's digest + "\n". Waits while the frames handed
    // over and not yet hashed are twice the threads.
    void Add(const uint8_t* pixels, size_t size, std::string prefix);
    // Waits for every frame handed over; their lines are written when it returns.
    void Finish();
    unsigned Threads() const { return static_cast<unsigned>(workers_.size()); }

  private:
    struct Job {
        uint64_t number;
        const uint8_t* pixels;
        size_t size;
        std::string prefix;
    };
    void Work();
    void WriteReady();  // the lock held

    std::FILE* stream_;
    Done done_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::map<uint64_t, std::string> made_;  // hashed lines not yet written, by number
    uint64_t added_ = 0, written_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
