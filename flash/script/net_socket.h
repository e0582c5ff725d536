// The engine's sockets: a growable byte ring (NetSocketQueue), a socket with event callbacks
// (NetSocket) over the host's sockets, and the XML socket (XMLSocket), whose messages end at NUL
// bytes.
//
// A socket reaches the network only through the host's sockets, under the host's network policy:
// with the policy off Connect fails at once. Nothing calls back from another thread: the player
// calls Poll for each of its sockets at every frame step, and Poll delivers OnConnect, OnReceive
// and OnClose there. A callback may Close its socket; it must not destroy it.
#pragma once

#include <cstdint>
#include <vector>

#include "flash/core/url_builder.h"
#include "host/net/net_socket.h"

namespace flash {

inline constexpr int kNetSocketQueueInitialSize = 8192;
// The queue grows no larger than this: an insert into a full queue of this size fails.
inline constexpr int kNetSocketQueueMaxSize = 1 << 30;
// An XML socket message longer than this (its NUL not yet come) closes the socket.
inline constexpr int kXMLSocketMaxMessage = 16 << 20;

class NetSocketQueue {
public:
    NetSocketQueue();
    ~NetSocketQueue();
    NetSocketQueue(const NetSocketQueue&) = delete;
    NetSocketQueue& operator=(const NetSocketQueue&) = delete;

    // The bytes that can be read.
    int Available() const;
    // The readable bytes as at most two spans in reading order (null and 0 for a missing one).
    void GetPtrs(unsigned char** first, int* firstLength, unsigned char** second, int* secondLength) const;
    // Drops n bytes from the front: 1, or 0 (and nothing changes) when fewer are there.
    int Remove(int n);
    // Appends b, growing a full queue first: 1, or 0 when the queue cannot grow.
    int Insert(unsigned char b);
    // Doubles the storage keeping the bytes in order: 1, or 0 (nothing changes) when the storage
    // cannot be had or would pass kNetSocketQueueMaxSize.
    int Expand();

    unsigned char* buffer = nullptr;
    int32_t size = 0;
    int32_t head = 0;
    int32_t tail = 0;
};

class NetSocket {
public:
    NetSocket();
    virtual ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // Bytes have arrived (how many can be Received now).
    virtual void OnReceive(int available);
    // The output queue has been sent out whole.
    virtual void OnSend(int status);
    // The connection ended: 0 when the peer closed it, else the status of the failure.
    virtual void OnClose(int status);
    // The connection was made (0) or could not be (the status, nonzero).
    virtual void OnConnect(int status);

    // Starts a connection (closing one there is): 1 when it was started (OnConnect follows at a
    // Poll), 0 when it failed at once (the policy refused the host, or it cannot be resolved).
    int Connect(const char* host, int port);
    // Queues the bytes of text (not its NUL), or one byte, to be sent at the next flush.
    void Send(const char* text);
    void SendByte(unsigned char b);
    // Sends what the connection takes now of the output queue.
    void FlushOutput();
    // Takes up to size of the bytes received; answers how many.
    int Receive(void* data, int size);
    // One step: the connection's progress, output sent, input received, and the callbacks.
    void Poll();
    // Ends the connection without OnClose; the queues are emptied.
    void Close();

    uint32_t connection = 0;  // nonzero while connected
    NetSocketQueue output;

private:
    VYNetSocket socket_ = nullptr;
    bool connecting_ = false;
    std::vector<unsigned char> input_;
};

class XMLSocket : public NetSocket {
public:
    XMLSocket();
    ~XMLSocket() override;

    // Collects the bytes received; each NUL ends a message, handed to OnXMLData.
    void OnReceive(int available) override;
    // One message (without its NUL).
    virtual void OnXMLData(const char* text);
    // Adds received bytes to the message being collected, handing each one a NUL ends to
    // OnXMLData. False when the socket was closed meanwhile (by a callback, or at the message cap).
    // A socket made for collecting alone (see below) is never connected and keeps collecting.
    bool Accumulate(const unsigned char* bytes, int n);
    // For reading bytes that do not come from a connection (the framing's tests).
    void CollectWithoutConnection() { accumulatingAlone_ = true; }

    // Queues text as XML-safe bytes, only while connected: 0x20-0x7E but the double quote as they
    // are, every other byte as "&#" its decimal value ";". A byte that cannot be queued is skipped.
    void SendEscaped(const char* text);

    URLBuilder* incoming = nullptr;

private:
    bool accumulatingAlone_ = false;
};

}  // namespace flash
