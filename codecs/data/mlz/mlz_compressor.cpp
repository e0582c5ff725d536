// The MLZ compressor: tree search over the window, greedy choice between a literal and the longest match.
#include "codecs/data/mlz/mlz_compressor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/data/mlz/mlz_format.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

constexpr UInt16 kMLZLongestMatch = 67;
constexpr size_t kTinySource = 199;  // at most this many bytes: one tree, no root-selecting prefix

// One Compress call's view of the context.
class TreeSearch {
  public:
    TreeSearch(MLZCompressContext& context, const uint8_t* source, size_t size, int prefix)
        : c_(context),
          src_(source),
          n_(size),
          h_(prefix),
          m_(static_cast<size_t>(context.longestMatch) - static_cast<size_t>(prefix)),
          poolSize_(static_cast<size_t>(context.windowLimit) + 1) {}

    struct Match {
        size_t length;    // 0 when the position's tree was empty
        size_t distance;  // of the matched string
    };

    // Inserts position p into its tree; the longest match found on the way when `report`.
    Match Insert(size_t p, bool report) {
        const auto index = static_cast<int32_t>(c_.nextNode);
        if (++c_.nextNode == poolSize_) c_.nextNode = 0;
        MLZNode& node = c_.nodes[index];
        if (p > c_.windowLimit && node.string >= 0) Remove(index, p);

        const size_t slot = h_ ? src_[p] : 0;
        const size_t s = p + static_cast<size_t>(h_);
        node.string = static_cast<int32_t>(s);
        node.left = node.right = -1;
        int32_t x = c_.roots[slot];
        if (x < 0) {
            c_.roots[slot] = index;
            node.parent = -1;
            node.prefixLength = 0;
            return {0, 0};
        }
        const size_t comparable = std::min(m_, n_ - s);
        size_t known = 0;
        size_t best = 0;
        size_t bestString = 0;
        for (;;) {
            MLZNode& at = c_.nodes[x];
            const auto t = static_cast<size_t>(at.string);
            const size_t k = EqualBytes(s, t, std::min<size_t>(at.prefixLength, known), comparable);
            known = k;
            if (report && k > best) {
                best = k;
                bestString = t;
            }
            if (k == comparable) {
                ReplaceInPlace(x, index, slot);
                break;
            }
            int32_t& child = src_[s + k] < src_[t + k] ? at.left : at.right;
            if (child < 0) {
                child = index;
                node.parent = x;
                node.prefixLength = static_cast<uint16_t>(k);
                break;
            }
            x = child;
        }
        if (!report || best == 0) return {static_cast<size_t>(h_), 0};
        return {best + static_cast<size_t>(h_), s - bestString};
    }

  private:
    // How far strings a and b (b < a) agree from byte k on, up to `limit` bytes (within the source: a plus
    // the limit never passes its end). Eight bytes at a time while they fit.
    size_t EqualBytes(size_t a, size_t b, size_t k, size_t limit) const {
        while (k + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, src_ + a + k, 8);
            std::memcpy(&y, src_ + b + k, 8);
            if (const uint64_t diff = x ^ y) return k + FirstDifferingByte(diff);
            k += 8;
        }
        while (k < limit && src_[a + k] == src_[b + k])
            ++k;
        return k;
    }

    // The lowest-addressed byte where two words read from memory differ (nonzero diff).
    static size_t FirstDifferingByte(uint64_t diff) {
        if constexpr (std::endian::native == std::endian::little) {
            return static_cast<size_t>(std::countr_zero(diff)) / 8;
        } else {
            return static_cast<size_t>(std::countl_zero(diff)) / 8;
        }
    }

    // The newer node takes the place of an equal older one, which leaves the tree.
    void ReplaceInPlace(int32_t old, int32_t index, size_t slot) {
        MLZNode& o = c_.nodes[old];
        MLZNode& nd = c_.nodes[index];
        nd.parent = o.parent;
        nd.left = o.left;
        nd.right = o.right;
        nd.prefixLength = o.prefixLength;
        if (nd.left >= 0) c_.nodes[nd.left].parent = index;
        if (nd.right >= 0) c_.nodes[nd.right].parent = index;
        Relink(nd.parent, old, index, slot);
        Clear(o);
    }

    // Points the parent's link (or the root slot) that held `from` at `to`.
    void Relink(int32_t parent, int32_t from, int32_t to, size_t slot) {
        if (parent < 0) {
            c_.roots[slot] = to;
        } else if (c_.nodes[parent].left == from) {
            c_.nodes[parent].left = to;
        } else {
            c_.nodes[parent].right = to;
        }
    }

    static void Clear(MLZNode& node) {
        node.string = -1;
        node.parent = node.left = node.right = -1;
        node.prefixLength = 0;
    }

    // The equal leading bytes of a node's string and its parent's, within m bytes and the source.
    void RecomputePrefix(int32_t index) {
        MLZNode& node = c_.nodes[index];
        if (node.parent < 0) {
            node.prefixLength = 0;
            return;
        }
        const auto a = static_cast<size_t>(node.string);
        const auto b = static_cast<size_t>(c_.nodes[node.parent].string);
        const size_t limit = std::min(m_, n_ - std::max(a, b));
        node.prefixLength = static_cast<uint16_t>(EqualBytes(std::max(a, b), std::min(a, b), 0, limit));
    }

    // Takes a node out of its tree before its slot is handed out again.
    void Remove(int32_t r, size_t p) {
        MLZNode& node = c_.nodes[r];
        const size_t slot = h_ ? src_[static_cast<size_t>(node.string) - 1] : 0;
        const int32_t parent = node.parent;
        if (node.left < 0 || node.right < 0) {
            const int32_t child = node.left >= 0 ? node.left : node.right;
            Relink(parent, r, child, slot);
            if (child >= 0) {
                c_.nodes[child].parent = parent;
                RecomputePrefix(child);
            }
            Clear(node);
            return;
        }
        // Two children: the nearest string on one side takes the node's place, chosen by the position's
        // parity so the trees stay balanced on average.
        const bool fromLeft = (p & 1) == 0;
        int32_t y = fromLeft ? node.left : node.right;
        if (fromLeft) {
            while (c_.nodes[y].right >= 0)
                y = c_.nodes[y].right;
        } else {
            while (c_.nodes[y].left >= 0)
                y = c_.nodes[y].left;
        }
        MLZNode& repl = c_.nodes[y];
        const int32_t yChild = fromLeft ? repl.left : repl.right;
        if (repl.parent != r) {
            // It leaves its place to its one child.
            const int32_t yParent = repl.parent;
            Relink(yParent, y, yChild, slot);
            if (yChild >= 0) {
                c_.nodes[yChild].parent = yParent;
                RecomputePrefix(yChild);
            }
            repl.left = node.left;
            repl.right = node.right;
        } else if (fromLeft) {
            repl.right = node.right;  // its own left subtree stays with it
        } else {
            repl.left = node.left;
        }
        repl.parent = parent;
        Relink(parent, r, y, slot);
        if (repl.left >= 0) {
            c_.nodes[repl.left].parent = y;
            RecomputePrefix(repl.left);
        }
        if (repl.right >= 0) {
            c_.nodes[repl.right].parent = y;
            RecomputePrefix(repl.right);
        }
        RecomputePrefix(y);
        Clear(node);
    }

    MLZCompressContext& c_;
    const uint8_t* src_;
    size_t n_;
    int h_;
    size_t m_;
    size_t poolSize_;
};

// The token writer: refuses a token that would pass the destination's end.
struct TokenOut {
    uint8_t* dst;
    size_t room;
    size_t at = 0;

    bool Literals(const uint8_t* from, size_t count) {
        if (count + 1 > room - at) return false;
        dst[at++] = static_cast<uint8_t>(0x80 + count - 1);
        std::copy(from, from + count, dst + at);
        at += count;
        return true;
    }
    bool ShortCopy(size_t length, size_t distance) {
        if (2 > room - at) return false;
        const size_t d = distance - 1;
        dst[at++] = static_cast<uint8_t>(((length - kMLZShortestShortCopy) << 2) | (d >> 8));
        dst[at++] = static_cast<uint8_t>(d & 0xFF);
        return true;
    }
    bool LongCopy(size_t length, size_t distance) {
        if (3 > room - at) return false;
        const size_t d = distance - 1;
        dst[at++] = static_cast<uint8_t>(0x40 + (length - kMLZShortestLongCopy));
        dst[at++] = static_cast<uint8_t>(d >> 8);
        dst[at++] = static_cast<uint8_t>(d & 0xFF);
        return true;
    }
};

}  // namespace

int MLZRootPrefixLength(size_t sourceSize, UInt16 rootMode) {
    return (sourceSize <= kTinySource || rootMode == 0) ? 0 : 1;
}

VYStatus MLZInitContext(MLZCompressContext* context) {
    context->windowLimit = kMLZWindowLimit;
    context->longestMatch = kMLZLongestMatch;
    const size_t nodeBytes = (static_cast<size_t>(kMLZWindowLimit) + 1) * sizeof(MLZNode);
    for (UInt16 mode : {UInt16{1}, UInt16{0}}) {
        const size_t rootCount = mode ? 256 : 1;
        Ptr block = NewPtr(static_cast<Size>(nodeBytes + rootCount * sizeof(int32_t)));
        if (!block) continue;
        context->rootMode = mode;
        context->nodes = reinterpret_cast<MLZNode*>(block);
        context->roots = reinterpret_cast<int32_t*>(block + nodeBytes);
        context->nextNode = 0;
        return kErrNone;
    }
    return kErrMemFull;
}

void MLZDisposeContext(MLZCompressContext* context) {
    DisposePtr(reinterpret_cast<Ptr>(context->nodes));
    context->nodes = nullptr;
    context->roots = nullptr;
}

VYStatus MLZCompressData(MLZCompressContext* context, const uint8_t* source, size_t sourceSize,
                      uint8_t* destination, size_t destinationSize, UInt32* actualSize, UInt32* slop) {
    if (sourceSize == 0) return kErrUnimplemented;
    if (!context->nodes || sourceSize > 0x7FFFFFFF) return kErrParam;
    const int h = MLZRootPrefixLength(sourceSize, context->rootMode);
    std::fill(context->roots, context->roots + (h ? 256 : 1), -1);
    context->nextNode = 0;
    TreeSearch tree(*context, source, sourceSize, h);
    TokenOut out{destination, destinationSize};

    size_t p = 0;         // the position being encoded
    size_t inserted = 0;  // positions below this are in the trees
    size_t pending = 0;   // literals waiting for their run token, ending at p
    int64_t most = 0;     // the largest (source covered - output written) after a token
    auto note = [&](size_t covered) {
        most = std::max(most, static_cast<int64_t>(covered) - static_cast<int64_t>(out.at));
    };
    auto failed = [&]() {
        if (slop) *slop = static_cast<UInt32>(most);
        return kErrUnimplemented;
    };
    auto flushLiterals = [&]() {
        if (pending == 0) return true;
        if (!out.Literals(source + p - pending, pending)) return false;
        pending = 0;
        note(p);
        return true;
    };

    while (p < sourceSize) {
        for (; inserted < p; ++inserted)
            tree.Insert(inserted, false);
        const TreeSearch::Match match = tree.Insert(p, true);
        inserted = p + 1;
        const size_t length = match.length;
        const size_t distance = match.distance;
        const bool literal = length < kMLZShortestShortCopy ||
                             (length == kMLZShortestShortCopy && distance > kMLZFarthestShortCopy);
        if (literal) {
            ++pending;
            ++p;
            if (pending == kMLZLongestLiteralRun || p == sourceSize) {
                if (!flushLiterals()) return failed();
            }
        } else {
            if (!flushLiterals()) return failed();
            const bool isShort = length <= kMLZLongestShortCopy && distance <= kMLZFarthestShortCopy;
            if (!(isShort ? out.ShortCopy(length, distance) : out.LongCopy(length, distance)))
                return failed();
            p += length;
            note(p);
        }
        if (out.at > sourceSize) return failed();  // it does not compress
    }
    const int64_t value = most - (static_cast<int64_t>(sourceSize) - static_cast<int64_t>(out.at)) + 4;
    if (actualSize) *actualSize = static_cast<UInt32>(out.at);
    if (slop) *slop = static_cast<UInt32>(value);
    return kErrNone;
}
