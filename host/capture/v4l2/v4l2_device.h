// The system's cameras through Video4Linux2. Every system call goes through a device-operations table,
// so the tests drive the backend with a scripted device instead of a camera. The devices pass YUYV
// frames as 'yuvs', UYVY as '2vuy' and MJPG/JPEG as compressed 'jpeg' frames; every other format the
// driver offers is a mode of 32-bit ARGB frames, converted by libv4lconvert (made over the same
// operations table) to 24-bit RGB and then to ARGB. Driver answers are outside input: every size, count
// and index they give is checked before it is used.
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
    // Where the kernel's device tree is mounted, read to find the sound card a camera shares its USB
    // device with.
    std::string sysRoot = "/sys";
};
// The system's own calls.
const VYV4L2Ops& VYV4L2SystemOps();

// Each enumeration the backend makes stops after this many entries, whatever the driver answers.
inline constexpr int kVYV4L2MaxEntries = 256;

// /dev/video* that are character devices of the video major (81), in name order.
std::vector<std::string> VYV4L2DevicePaths();
// The sound input a camera records its sound through: the capture device of the sound card on the same
// USB device as the video device `path` (/dev/videoN), named as the host's audio devices name ALSA's
// ("alsa:hw:CARD=ID,DEV=0"); empty when there is none.
std::string VYV4L2PairedSoundInput(const std::string& sysRoot, const std::string& path);
// Opens one device and reads what it offers (its paired sound input among it). kErrFeatureUnsupported for one that is not a streaming
// capture device or offers no format passed through; the open's status otherwise (kErrFileNotFound ...).
VYStatus VYV4L2OpenDevice(const VYV4L2Ops& ops, const std::string& path, std::shared_ptr<VYVideoDevice>* device);
// The devices among `paths` that open.
std::vector<std::shared_ptr<VYVideoDevice>> VYV4L2Probe(const VYV4L2Ops& ops, const std::vector<std::string>& paths);
