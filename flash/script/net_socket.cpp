/*
 * Moves bytes between a non-blocking connection and its user through buffers, driven by repeated
 * calls of Poll. Outgoing bytes wait in a ring queue until the connection is up and accepts them;
 * incoming ones gather in input_ until Receive takes them. Poll settles a pending connect,
 * flushes, receives, and reports each outcome through the virtual callbacks, which may close the
 * socket while Poll is still running. XMLSocket builds on this by cutting the received stream into
 * messages at zero bytes.
 */
#include "flash/script/net_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace flash {

// ---- NetSocketQueue ----

NetSocketQueue::NetSocketQueue() {
    buffer = new (std::nothrow) unsigned char[kNetSocketQueueInitialSize];
    if (buffer) size = kNetSocketQueueInitialSize;
}

NetSocketQueue::~NetSocketQueue() {
    delete[] buffer;
}

// Equal indices mean an empty queue. When the content wraps, the size is added back: with size 8,
// head 6 and tail 2 there are 2 + 8 - 6 = 4 bytes.
int NetSocketQueue::Available() const {
    return head <= tail ? tail - head : tail + size - head;
}

// Gives the content in order as up to two runs inside the buffer, without copying. With size 8,
// head 6 and tail 2 the runs are bytes 6-7 and then 0-1. The pointers go stale once Insert has to
// expand, since that replaces the buffer.
void NetSocketQueue::GetPtrs(unsigned char** first, int* firstLength, unsigned char** second,
                             int* secondLength) const {
    *first = *second = nullptr;
    *firstLength = *secondLength = 0;
    if (head == tail) return;
    if (head < tail) {
        *first = buffer + head;
        *firstLength = tail - head;
        return;
    }
    *first = buffer + head;
    *firstLength = size - head;
    if (tail > 0) {
        *second = buffer;
        *secondLength = tail;
    }
}

int NetSocketQueue::Remove(int n) {
    if (n < 0 || Available() < n) return 0;
    // The sum is made in 64 bits so that it can't overflow before it is wrapped.
    head = static_cast<int32_t>((static_cast<int64_t>(head) + n) % size);
    return 1;
}

int NetSocketQueue::Insert(unsigned char b) {
    if (!buffer) return 0;
    // One slot stays free, because a full ring would otherwise have head == tail and look empty.
    // Expand moves the content and changes tail, so tail must be read again after it.
    if ((tail + 1) % size == head && !Expand()) return 0;
    buffer[tail] = b;
    tail = tail + 1 == size ? 0 : tail + 1;
    return 1;
}

int NetSocketQueue::Expand() {
    // Refusing above half the maximum keeps the doubled size within it.
    if (!buffer || size > kNetSocketQueueMaxSize / 2) return 0;
    const int32_t bigger = size * 2;
    auto* grown = new (std::nothrow) unsigned char[static_cast<size_t>(bigger)];
    if (!grown) return 0;
    unsigned char *first, *second;
    int firstLength, secondLength;
    GetPtrs(&first, &firstLength, &second, &secondLength);
    if (firstLength) std::memcpy(grown, first, static_cast<size_t>(firstLength));
    if (secondLength) std::memcpy(grown + firstLength, second, static_cast<size_t>(secondLength));
    delete[] buffer;
    buffer = grown;
    size = bigger;
    // Both runs now lie joined from the start of the new buffer, so the content no longer wraps.
    head = 0;
    tail = firstLength + secondLength;
    return 1;
}

// ---- NetSocket ----

namespace {
// The most a poll receives, so that one frame step stays short however fast the peer sends.
constexpr size_t kPollReceiveBytes = 1u << 20;
}  // namespace

NetSocket::NetSocket() = default;

NetSocket::~NetSocket() {
    VYNetSocketClose(socket_);
}

void NetSocket::OnReceive(int) {}
void NetSocket::OnSend(int) {}
void NetSocket::OnClose(int) {}
void NetSocket::OnConnect(int) {}

// A return of 1 means only that the attempt has started; its outcome comes later from Poll through
// OnConnect. Text sent meanwhile is queued, as Send asks for a socket but not for a finished
// connection.
int NetSocket::Connect(const char* host, int port) {
    Close();
    if (!host) return 0;
    if (VYNetSocketOpen(host, port, &socket_) != kErrNone) {
        socket_ = nullptr;
        return 0;
    }
    connecting_ = true;
    return 1;
}

void NetSocket::Send(const char* text) {
    if (!text || !socket_) return;
    for (const char* p = text; *p; ++p) output.Insert(static_cast<unsigned char>(*p));
}

void NetSocket::SendByte(unsigned char b) {
    if (socket_) output.Insert(b);
}

// Sends one contiguous run per pass, so wrapped content takes two: removing the whole first run
// brings head back to 0. After an error or a short send, the unsent bytes stay queued for a later
// call.
void NetSocket::FlushOutput() {
    if (!socket_ || !connection) return;
    while (output.Available() > 0) {
        unsigned char *first, *second;
        int firstLength, secondLength;
        output.GetPtrs(&first, &firstLength, &second, &secondLength);
        size_t sent = 0;
        if (VYNetSocketSend(socket_, first, static_cast<size_t>(firstLength), &sent) != kErrNone) return;
        output.Remove(static_cast<int>(sent));
        if (sent < static_cast<size_t>(firstLength)) return;  // the connection takes no more now
    }
}

int NetSocket::Receive(void* data, int size) {
    if (!data || size <= 0 || input_.empty()) return 0;
    const size_t n = std::min(input_.size(), static_cast<size_t>(size));
    std::memcpy(data, input_.data(), n);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}

// Drops unread input and unsent output but doesn't call OnClose; callers that want it reported do
// so themselves.
void NetSocket::Close() {
    VYNetSocketClose(socket_);
    socket_ = nullptr;
    connecting_ = false;
    connection = 0;
    input_.clear();
    output.head = output.tail = 0;
}

void NetSocket::Poll() {
    if (!socket_) return;
    VYStatus status = kErrNone;
    VYNetSocketState state = VYNetSocketPoll(socket_, &status);
    if (connecting_) {
        if (state == VYNetSocketState::kConnecting) return;
        connecting_ = false;
        if (state != VYNetSocketState::kConnected) {
            Close();
            // OnConnect(0) means success, so a failure that left no status is reported as kErrIO.
            OnConnect(status ? status : kErrIO);
            return;
        }
        connection = 1;
        OnConnect(0);
        if (!socket_) return;  // closed by its callback
    }
    // Remembered so that OnSend comes only in a poll that emptied the queue, not in every poll
    // with an empty one.
    const bool hadOutput = output.Available() > 0;
    FlushOutput();
    if (hadOutput && output.Available() == 0) {
        OnSend(0);
        if (!socket_) return;
    }
    unsigned char chunk[65536];
    size_t taken = 0;
    VYStatus ended = kErrNone;
    while (taken < kPollReceiveBytes) {
        size_t got = 0;
        const VYStatus err = VYNetSocketReceive(socket_, chunk, sizeof chunk, &got);
        if (err) {
            ended = err;
            break;
        }
        if (got == 0) break;
        input_.insert(input_.end(), chunk, chunk + got);
        taken += got;
    }
    // Bytes that arrived before the end of the connection are delivered first, since the Close
    // below would clear them.
    if (!input_.empty()) {
        OnReceive(static_cast<int>(std::min<size_t>(input_.size(), 0x7FFFFFFF)));
        if (!socket_) return;
    }
    if (ended) {
        Close();
        // An orderly end by the peer is reported as 0, other endings by their error.
        OnClose(ended == kErrEOF ? 0 : ended);
    }
}

// ---- XMLSocket ----

XMLSocket::XMLSocket() {
    incoming = new (std::nothrow) URLBuilder;
}

XMLSocket::~XMLSocket() {
    delete incoming;
}

void XMLSocket::OnXMLData(const char*) {}

void XMLSocket::OnReceive(int) {
    unsigned char bytes[65536];
    for (int n; (n = Receive(bytes, sizeof bytes)) > 0;)
        if (!Accumulate(bytes, n)) return;
}

// Appends received bytes to the message in progress and delivers it at each zero byte. The loop
// runs to i == n so that an unfinished tail is kept for the next call: "ab", 0, "cd" delivers "ab"
// and leaves "cd" waiting. False tells the caller to stop reading.
bool XMLSocket::Accumulate(const unsigned char* bytes, int n) {
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && bytes[i] != 0) continue;
        const int run = i - start;
        if (incoming && run > 0) {
            // Written as a subtraction so that the sum of length and run can't overflow.
            if (incoming->length > kXMLSocketMaxMessage - run) {
                // A peer that never ends its message would make it grow without end.
                Close();
                OnClose(kErrMemFull);
                return false;
            }
            incoming->AppendBytes(reinterpret_cast<const char*>(bytes + start), static_cast<size_t>(run));
        }
        if (i < n) {
            OnXMLData(incoming ? incoming->Text() : "");
            // Emptied after the callback, which reads this same text; the buffer is kept for the
            // next message.
            if (incoming && incoming->buffer) {
                incoming->length = 0;
                incoming->buffer[0] = 0;
            }
            if (!connection && !accumulatingAlone_) return false;  // closed by its callback
        }
        start = i + 1;
    }
    return true;
}

void XMLSocket::SendEscaped(const char* text) {
    if (!text || !connection) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char b = *p;
        if (b >= 0x20 && b <= 0x7E && b != '"') {
            output.Insert(b);
            continue;
        }
        char reference[8];
        // Works on bytes, not characters: a quote becomes "&#34;", and a two-byte UTF-8 character
        // becomes two references. The longest, "&#255;", takes 7 bytes with its terminator and
        // fits.
        const int n = std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(b));
        for (int i = 0; i < n; ++i)
            if (!output.Insert(static_cast<unsigned char>(reference[i]))) break;  // skipped
    }
}

}  // namespace flash
