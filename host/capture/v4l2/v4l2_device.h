// The system's cameras through Video4Linux2. Every system call goes through a device-operations table,
// so the tests drive the backend with a scripted device instead of a camera. The devices pass YUYV
// frames as 'yuvs', UYVY as '2vuy' and MJPG/JPEG as compressed 'jpeg' frames; other formats are not
// offered yet. Driver answers are outside input: every size, count and index they give is checked
// before it is used.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/video_input.h"

struct VYV4L2Ops {
    int (*open)(void* refCon, const char* path, int flags);
    int (*close)(void* refCon, int fd);
    int (*ioctl)(void* refCon, int fd, unsigned long request, void* arg);
    void* (*mmap)(void* refCon, size_t length, int prot, int flags, int fd, int64_t offset);
    int (*munmap)(void* refCon, void* address, size_t length);
    int (*poll)(void* refCon, struct pollfd* fds, nfds_t count, int timeoutMillis);
    void* refCon = nullptr;
};
// The system's own calls.
const VYV4L2Ops& VYV4L2SystemOps();

// Each enumeration the backend makes stops after this many entries, whatever the driver answers.
inline constexpr int kVYV4L2MaxEntries = 256;

// /dev/video* that are character devices of the video major (81), in name order.
std::vector<std::string> VYV4L2DevicePaths();
// Opens one device and reads what it offers. kErrFeatureUnsupported for one that is not a streaming
// capture device or offers no format passed through; the open's status otherwise (kErrFileNotFound ...).
VYStatus VYV4L2OpenDevice(const VYV4L2Ops& ops, const std::string& path, std::shared_ptr<VYVideoDevice>* device);
// The devices among `paths` that open.
std::vector<std::shared_ptr<VYVideoDevice>> VYV4L2Probe(const VYV4L2Ops& ops, const std::vector<std::string>& paths);
