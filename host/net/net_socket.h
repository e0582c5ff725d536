// Host sockets: non-blocking TCP connections under the network policy, polled by the thread that
// owns them. Nothing here runs on another thread or calls back: the owner asks, at its own pace,
// whether the connection has been made, and sends and receives what can be done at once.
//
// A connection starts with VYNetSocketOpen, which checks the host and port against the network
// policy and resolves the host (a numeric address at once; a name through the system's resolver,
// the one step that may wait, within the resolver's own time limits).
#pragma once

#include <cstddef>

#include "host/core/status.h"
#include "host/core/types.h"

struct VYNetSocketRecord;
using VYNetSocket = VYNetSocketRecord*;

enum class VYNetSocketState {
    kConnecting,  // the connection is being made
    kConnected,
    kFailed,      // the connection could not be made (the status says why)
    kClosed,      // the peer closed it, or it broke after it was made
};

// Starts a connection to host:port. kErrPermission when the policy refuses the host and port,
// kErrParam for a port outside 1-65535 or an empty host, kErrIO when the host cannot be resolved or
// no socket can be made. On success *socket belongs to the caller, who closes it.
VYStatus VYNetSocketOpen(const char* host, int port, VYNetSocket* socket);

// Where the connection stands now (without waiting); *status: why it failed or closed.
VYNetSocketState VYNetSocketPoll(VYNetSocket socket, VYStatus* status);

// Sends what can be sent at once of data[0..size): *sent bytes were taken. kErrNone (with *sent
// possibly 0: try again at the next poll); kErrIO when the connection is not there or broke.
VYStatus VYNetSocketSend(VYNetSocket socket, const void* data, size_t size, size_t* sent);

// Receives what has arrived, at most size bytes: *received (0 when nothing has). kErrEOF once the
// peer has closed and every byte was received; kErrIO when the connection is not there or broke.
VYStatus VYNetSocketReceive(VYNetSocket socket, void* data, size_t size, size_t* received);

void VYNetSocketClose(VYNetSocket socket);  // null passes
