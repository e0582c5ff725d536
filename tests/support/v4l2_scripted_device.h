// A scripted V4L2 device for the backend's tests and the panels over it: it answers the ioctls of
// listing, formats, inputs, controls (brightness 0-255 and an absolute exposure 1-5000), streaming and
// buffers through the operations table, and notes the calls it answered.
#pragma once

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/capture/v4l2/v4l2_device.h"

// Keeps a capture device's whole state in plain public fields, which a test sets before a run and
// reads afterwards. Ops() builds a table whose callbacks lead back to this object, and Ioctl()
// answers each request from the fields. S_FMT comes before REQBUFS, because the chosen format
// decides the buffer size. A buffer's index then goes from QBUF into `queued`, Deliver() fills
// that memory and moves a record to `done`, and poll and DQBUF look at `done` alone.
struct ScriptedV4L2Device {
    std::vector<std::string> calls;
    bool capture = true;
    // When set, ENUM_FMT never ends its list with EINVAL, so the caller has to bound its own loop.
    bool endlessFormats = false;
    // The order matters: ENUM_FMT indexes this list, and TRY_FMT falls back to its first entry.
    std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_NV12};
    uint32_t width = 64, height = 48;
    // Signed, so a negative cut widens the row: at width 64 in YUYV, 16 answers 112 bytes and -16
    // answers 144.
    int32_t bytesPerLineCut = 0;  // subtracted from what S_FMT answers
    uint32_t sizeImageCut = 0;
    // Zero counts as an answer too: the request succeeds but grants no buffers.
    int reqAnswer = -1;  // the count REQBUFS answers (-1: as asked)
    uint32_t length = 0;  // of each buffer (0: the frame's size)
    std::map<uint32_t, int32_t> controls = {{V4L2_CID_BRIGHTNESS, 128}, {V4L2_CID_EXPOSURE_ABSOLUTE, 250}};
    // Zero until S_FMT, which counts as a format of two bytes a pixel.
    uint32_t pixelformat = 0;
    std::vector<std::vector<uint8_t>> memory;
    // Indices into `memory`, in the order QBUF handed them over; Deliver takes from the front.
    std::deque<uint32_t> queued;
    std::deque<v4l2_buffer> done;
    int input = 0;
    int fd = -1;
    v4l2_std_id standard = V4L2_STD_NTSC_M;

    // NV12 frames are a luma plane of `width` bytes a row and half as many rows of chroma pairs; the
    // others two bytes a pixel.
    bool Planar() const { return pixelformat == V4L2_PIX_FMT_NV12; }
    // At 64x48 this is 4608 bytes for NV12 and 6144 for the others; MJPEG gets the 6144 as room
    // for its compressed data.
    uint32_t FrameBytes() const { return Planar() ? width * height * 3 / 2 : width * 2 * height; }
    // The driver fills the first buffer it holds with `bytes`.
    bool Deliver(const std::vector<uint8_t>& bytes, uint32_t sequence, long usec, uint32_t bytesused = 0,
                 uint32_t index = UINT32_MAX) {
        // With no buffer queued the frame is dropped and the test is told so.
        if (queued.empty()) return false;
        uint32_t i = queued.front();
        queued.pop_front();
        // Copies no more than the buffer holds; after a shorter frame the rest of the buffer keeps
        // its earlier contents.
        std::memcpy(memory[i].data(), bytes.data(), std::min(bytes.size(), memory[i].size()));
        v4l2_buffer b{};
        // A given index is reported in place of the filled buffer's own, and may even lie outside
        // `memory`.
        b.index = index == UINT32_MAX ? i : index;
        // Zero stands for the full size of `bytes`, even where the copy above was cut short.
        b.bytesused = bytesused ? bytesused : uint32_t(bytes.size());
        b.sequence = sequence;
        // 1500000 becomes 1 s and 500000 us.
        b.timestamp.tv_sec = usec / 1000000;
        b.timestamp.tv_usec = usec % 1000000;
        done.push_back(b);
        return true;
    }

    // Works from the member `pixelformat`, not from the one in `f`, so callers set the member
    // first.
    void Answer(v4l2_format* f) const {
        f->fmt.pix.width = width, f->fmt.pix.height = height;
        bool jpeg = pixelformat == V4L2_PIX_FMT_MJPEG;
        f->fmt.pix.bytesperline = jpeg ? 0 : uint32_t(int32_t(width * (Planar() ? 1 : 2)) - bytesPerLineCut);
        f->fmt.pix.sizeimage = FrameBytes() - sizeImageCut;
    }

    // Follows the ioctl convention: 0, or -1 with errno set, which the comma expressions do in one
    // statement. G_STD, G_CTRL and unknown requests leave no entry in `calls`.
    int Ioctl(unsigned long request, void* arg) {
        switch (request) {
        case VIDIOC_QUERYCAP: {
            calls.push_back("QUERYCAP");
            auto* c = static_cast<v4l2_capability*>(arg);
            *c = v4l2_capability{};
            std::strcpy(reinterpret_cast<char*>(c->driver), "fake");
            std::strcpy(reinterpret_cast<char*>(c->card), "Scripted Camera");
            std::strcpy(reinterpret_cast<char*>(c->bus_info), "platform:fake");
            c->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            // `capabilities` describes the whole device and `device_caps` this node. With
            // `capture` off just the latter changes, so a caller has to read `device_caps` to see
            // that the node cannot capture.
            c->device_caps = capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_VIDEO_OUTPUT;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            calls.push_back("ENUM_FMT");
            auto* f = static_cast<v4l2_fmtdesc*>(arg);
            if (endlessFormats) return f->pixelformat = V4L2_PIX_FMT_NV12, 0;
            if (f->index >= formats.size()) return errno = EINVAL, -1;
            f->pixelformat = formats[f->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            calls.push_back("ENUM_FRAMESIZES");
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            // One size is listed, the same for whichever pixel format is asked about.
            if (s->index > 0) return errno = EINVAL, -1;
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {width, height};
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            calls.push_back("ENUM_FRAMEINTERVALS");
            auto* iv = static_cast<v4l2_frmivalenum*>(arg);
            if (iv->index > 0) return errno = EINVAL, -1;
            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            // An interval is seconds per frame, not a rate: 1001/30000 s is about 29.97 frames a
            // second.
            iv->discrete = {1001, 30000};
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            calls.push_back("ENUMINPUT");
            auto* in = static_cast<v4l2_input*>(arg);
            if (in->index > 1) return errno = EINVAL, -1;
            // Saved first because the wipe below clears the index along with the rest.
            const uint32_t index = in->index;
            *in = v4l2_input{};  // a driver fills every field (the status among them)
            in->index = index;
            std::strcpy(reinterpret_cast<char*>(in->name), in->index ? "Composite" : "Camera 1");
            in->type = in->index ? V4L2_INPUT_TYPE_TUNER : V4L2_INPUT_TYPE_CAMERA;
            // An empty set of standards marks the camera input as having none to choose; the
            // composite input offers both families.
            in->std = in->index ? V4L2_STD_PAL | V4L2_STD_NTSC : 0;
            return 0;
        }
        case VIDIOC_ENUMSTD: {
            calls.push_back("ENUMSTD");
            auto* st = static_cast<v4l2_standard*>(arg);
            if (st->index > 1) return errno = EINVAL, -1;
            st->id = st->index ? V4L2_STD_PAL : V4L2_STD_NTSC;
            return 0;
        }
        case VIDIOC_G_STD: return *static_cast<v4l2_std_id*>(arg) = standard, 0;
        case VIDIOC_S_STD: {
            calls.push_back("S_STD");
            if (!memory.empty()) return errno = EBUSY, -1;  // not while buffers are held
            return standard = *static_cast<v4l2_std_id*>(arg), 0;
        }
        case VIDIOC_G_INPUT: calls.push_back("G_INPUT"); return *static_cast<int*>(arg) = input, 0;
        case VIDIOC_S_INPUT: calls.push_back("S_INPUT"); return input = *static_cast<int*>(arg), 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            uint32_t id = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            // With the NEXT flag the answer is the first control with a greater id, which relies
            // on the map being sorted. Starting from the flag alone (id 0), a walk gets
            // brightness, then exposure, then EINVAL.
            auto it = (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) ? controls.upper_bound(id) : controls.find(id);
            // Rejected before the call is noted, so a walk over the two default controls makes
            // three requests but leaves two entries.
            if (it == controls.end()) return errno = EINVAL, -1;
            calls.push_back("QUERYCTRL");
            *q = v4l2_queryctrl{};
            q->id = it->first;
            q->type = V4L2_CTRL_TYPE_INTEGER;
            q->minimum = it->first == V4L2_CID_BRIGHTNESS ? 0 : 1;
            q->maximum = it->first == V4L2_CID_BRIGHTNESS ? 255 : 5000;
            q->default_value = it->first == V4L2_CID_BRIGHTNESS ? 128 : 250;
            std::strcpy(reinterpret_cast<char*>(q->name), it->first == V4L2_CID_BRIGHTNESS ? "Brightness" : "Exposure");
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            // Checked first because operator[] would insert an unknown id, which QUERYCTRL would
            // then list as a control.
            if (!controls.count(c->id)) return errno = EINVAL, -1;
            c->value = controls[c->id];
            return 0;
        }
        case VIDIOC_S_CTRL: {
            calls.push_back("S_CTRL");
            auto* c = static_cast<v4l2_control*>(arg);
            controls[c->id] = c->value;
            return 0;
        }
        case VIDIOC_TRY_FMT: {  // what S_FMT would answer, set nothing
            calls.push_back("TRY_FMT");
            // Answer() reads the member, so the tried format is put there for the call and the old
            // one restored afterwards.
            const uint32_t was = pixelformat;
            auto* f = static_cast<v4l2_format*>(arg);
            if (std::find(formats.begin(), formats.end(), f->fmt.pix.pixelformat) == formats.end())
                f->fmt.pix.pixelformat = formats.empty() ? 0 : formats[0];
            pixelformat = f->fmt.pix.pixelformat;
            Answer(f);
            pixelformat = was;
            return 0;
        }
        case VIDIOC_S_FMT: {
            calls.push_back("S_FMT");
            auto* f = static_cast<v4l2_format*>(arg);
            // Stays in force after the call: REQBUFS sizes its buffers from it.
            pixelformat = f->fmt.pix.pixelformat;
            Answer(f);
            return 0;
        }

        case VIDIOC_S_PARM: calls.push_back("S_PARM"); return 0;
        case VIDIOC_REQBUFS: {
            calls.push_back("REQBUFS");
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            // A count of zero releases everything, frames not yet dequeued included. Pointers that
            // mmap gave out end here, and S_STD is accepted again.
            if (r->count == 0) return memory.clear(), queued.clear(), done.clear(), 0;
            // The granted count goes back in the request and may differ from what was asked, so
            // the caller must read it again.
            if (reqAnswer >= 0) r->count = uint32_t(reqAnswer);
            // Buffers start zero-filled.
            memory.assign(r->count, std::vector<uint8_t>(length ? length : FrameBytes()));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            calls.push_back("QUERYBUF");
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= memory.size()) return errno = EINVAL, -1;
            b->length = uint32_t(memory[b->index].size());
            // A token rather than a position: mmap divides by the same 0x10000 to get the index
            // back, so buffer 2 travels as 0x20000 whatever the buffers' size.
            b->m.offset = b->index * 0x10000;
            return 0;
        }
        case VIDIOC_QBUF: {
            calls.push_back("QBUF");
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= memory.size()) return errno = EINVAL, -1;
            queued.push_back(b->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            calls.push_back("DQBUF");
            // Never blocks; EAGAIN is what a descriptor opened with O_NONBLOCK gives when no frame
            // is ready.
            if (done.empty()) return errno = EAGAIN, -1;
            *static_cast<v4l2_buffer*>(arg) = done.front();
            done.pop_front();
            return 0;
        }
        // Streaming is noted but not tracked: Deliver works with or without it.
        case VIDIOC_STREAMON: calls.push_back("STREAMON"); return 0;
        case VIDIOC_STREAMOFF: calls.push_back("STREAMOFF"); return 0;
        // ENOTTY is the kernel's answer for a request that a device does not support.
        default: return errno = ENOTTY, -1;
        }
    }

    // The callbacks capture nothing and find the object through refCon, so it must stay alive at
    // the same address while the table is in use.
    VYV4L2Ops Ops() {
        VYV4L2Ops ops;
        ops.refCon = this;
        ops.open = [](void* r, const char*, int flags) {
            auto* d = static_cast<ScriptedV4L2Device*>(r);
            // An open that lacks one of the three flags is noted as "open?", which shows up when a
            // test compares the calls.
            d->calls.push_back((flags & O_NONBLOCK) && (flags & O_CLOEXEC) && (flags & O_RDWR) ? "open" : "open?");
            // A descriptor of its own (of /dev/null) for what reads the descriptor itself, as
            // libv4lconvert does for the device's identity.
            if (d->fd < 0) d->fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            return d->fd;
        };
        ops.close = [](void* r, int) {
            auto* d = static_cast<ScriptedV4L2Device*>(r);
            // A second close leaves the descriptor alone but is still noted.
            if (d->fd >= 0) ::close(d->fd);
            d->fd = -1;
            return d->calls.push_back("close"), 0;
        };
        ops.ioctl = [](void* r, int, unsigned long req, void* arg) { return static_cast<ScriptedV4L2Device*>(r)->Ioctl(req, arg); };
        ops.mmap = [](void* r, size_t length, int, int, int, int64_t offset) -> void* {
            auto* d = static_cast<ScriptedV4L2Device*>(r);
            d->calls.push_back("mmap");
            size_t i = size_t(offset / 0x10000);
            // The length must be the exact one QUERYBUF reported.
            if (i >= d->memory.size() || length != d->memory[i].size()) return MAP_FAILED;
            return d->memory[i].data();
        };
        // Frees nothing: the bytes belong to `memory` until REQBUFS replaces or clears it.
        ops.munmap = [](void* r, void*, size_t) { return static_cast<ScriptedV4L2Device*>(r)->calls.push_back("munmap"), 0; };
        ops.poll = [](void* r, pollfd* p, nfds_t, int) {
            // Ignores the timeout: with nothing in `done` it reports a timeout at once instead of
            // waiting.
            p->revents = static_cast<ScriptedV4L2Device*>(r)->done.empty() ? 0 : POLLIN;
            return p->revents ? 1 : 0;
        };
        return ops;
    }
};
