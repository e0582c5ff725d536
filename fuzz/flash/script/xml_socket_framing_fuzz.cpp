// The XML socket's message framing on untrusted bytes arriving in pieces the input chooses: the
// first byte of each piece gives its length (1-256), the rest are received bytes. The messages
// handed on must be the received stream cut at its NULs, whatever the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "flash/script/net_socket.h"

namespace {

class Collector : public flash::XMLSocket {
public:
    void OnXMLData(const char* text) override { messages.emplace_back(text); }
    std::vector<std::string> messages;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Collector socket;
    socket.CollectWithoutConnection();
    std::string stream;
    size_t at = 0;
    while (at < size) {
        const size_t piece = std::min<size_t>(static_cast<size_t>(data[at]) + 1, size - at - 1);
        ++at;
        if (!socket.Accumulate(data + at, static_cast<int>(piece))) std::abort();
        stream.append(reinterpret_cast<const char*>(data + at), piece);
        at += piece;
    }
    std::vector<std::string> want;
    for (size_t start = 0, nul; (nul = stream.find('\0', start)) != std::string::npos; start = nul + 1)
        want.push_back(stream.substr(start, nul - start));
    if (socket.messages != want) std::abort();
    const size_t lastNul = stream.rfind('\0');
    const std::string rest = lastNul == std::string::npos ? stream : stream.substr(lastNul + 1);
    if (socket.incoming && rest != socket.incoming->Text()) std::abort();
    return 0;
}
