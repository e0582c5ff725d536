/*
 * Gives tests scratch folders on disk, ways to get rid of them, and helpers that read and write
 * whole files. A directory object makes its folder when built and deletes it when destroyed, while
 * paths handed over for removal at exit go to a shared, mutex-guarded list that one exit handler
 * walks.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

ScopedTempDir::ScopedTempDir() {
    std::string base = std::filesystem::temp_directory_path().string();
    std::string templ = base + "/vistrel-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so templ holds the real folder name
    // afterwards and only then goes into path_.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed in " + base + ": " + std::strerror(errno));
    path_ = templ;
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ec;
    // Locked files and folders inside must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A folder is unlocked here before increment steps into it, so the walk can go on below it
        // and remove_all can empty it.
        chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

const ScopedTempDir& ProcessTempDir() {
    static const ScopedTempDir dir;
    return dir;
}

namespace {

std::mutex gAtExitLock;
// Allocated on first use and not freed, so the list still exists for the exit handler whatever
// order statics are destroyed in.
std::vector<std::string>* gAtExitPaths = nullptr;

void RemoveAtExitPaths() {
    std::lock_guard<std::mutex> hold(gAtExitLock);
    for (const std::string& path : *gAtExitPaths) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

}  // namespace

void RemoveAtExit(const std::string& path) {
    std::lock_guard<std::mutex> hold(gAtExitLock);
    if (!gAtExitPaths) {
        gAtExitPaths = new std::vector<std::string>;
        // Registered only with the first path: one handler covers the later ones too and finds the
        // list already made.
        std::atexit(RemoveAtExitPaths);
    }
    gAtExitPaths->push_back(path);
}

std::string ScopedTempDir::Join(const std::string& name) const {
    std::string out = path_;
    out += '/';
    out.append(name);
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so the write does nothing and the result
    // is false without a separate check.
    return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBinaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteBinaryFile(path, bytes.data(), bytes.size());
}

bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}
