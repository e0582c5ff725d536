/*
 * Holds the process-wide trace sink, stored with release for TraceSyntax's acquire load.
 */
#include "codecs/h264/bitstream/syntax_trace.h"

namespace h264 {

std::atomic<SyntaxTraceSink*> gSyntaxTraceSink{nullptr};

void SetSyntaxTraceSink(SyntaxTraceSink* sink) {
    gSyntaxTraceSink.store(sink, std::memory_order_release);
}

}  // namespace h264
