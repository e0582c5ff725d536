// The host's network policy: which hosts URL loads and sockets may reach. Off by default: until a
// user allows hosts (the tool's --allow-network, or VYSetNetworkPolicy) every network reference is
// refused. Only the schemes "http", "https" and "ftp" ever reach the network.
//
// The policy is process-wide and may be read from any thread; a change applies to the checks made
// after it (a transfer already running keeps going).
#pragma once

#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/core/types.h"

// The parts of a network URL the policy judges.
struct VYNetworkURL {
    std::string scheme;  // lower-cased
    std::string host;    // lower-cased; an IPv6 literal without its brackets
    int port = 0;        // the one written, else the scheme's own (80, 443, 21)
    bool hasCredentials = false;  // a user name or password before the host
};

// Parses an absolute URL of a network scheme ("http", "https", "ftp"). False for any other scheme,
// a relative reference, a missing host, a bad port, or a byte below 0x21 or above 0x7E anywhere in
// the text (a URL with spaces or line breaks is never handed on). out may be null.
bool VYParseNetworkURL(std::string_view url, VYNetworkURL* out);

// True for "http", "https" and "ftp" (any case).
bool VYIsNetworkScheme(std::string_view scheme);

// Sets the allowed hosts from a list "HOST[:PORT][,HOST[:PORT]...]" or "all"; null or "" turns
// network access off. A host without a port is allowed on every port; an IPv6 literal is written
// in brackets ("[::1]:8080"). kErrParam on a list it cannot read (the policy is left unchanged).
VYStatus VYSetNetworkPolicy(const char* allowed);

// True when some host is allowed.
bool VYNetworkPolicyIsOn();

// kErrNone when the policy allows reaching host:port, kErrPermission when not.
VYStatus VYNetworkPolicyCheckHost(std::string_view host, int port);

// kErrNone when the URL is a network URL whose host and port the policy allows; kErrPermission
// when the policy refuses it; kErrParam when it is not a network URL (VYParseNetworkURL).
VYStatus VYNetworkPolicyCheckURL(std::string_view url);

// The URL as it may appear in a log or a message: the user name and password, the query and the
// fragment replaced by "...". Never log a network URL any other way.
std::string VYNetworkURLForLog(std::string_view url);
