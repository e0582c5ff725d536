// The SWF reader on untrusted bytes: the input is one tag's data (in a buffer of exactly its
// size). Every record reader runs over it in an order the first byte chooses, then the tag
// headers are walked and each tag appended to a handle. No read may leave the buffer; positions
// never pass the tag end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "flash/core/engine_strings.h"
#include "flash/sound/sound_channel.h"
#include "flash/swf/sparser.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0 || size > (1 << 20)) return 0;
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    std::memcpy(data.get(), input, size);
    const int32_t end = static_cast<int32_t>(size);
    flash::SParser p;
    p.Attach(data.get(), 1, end);
    uint32_t order = data[0];
    for (int step = 0; step < 64 && p.position < end; ++step) {
        switch ((order + static_cast<uint32_t>(step) * 7) % 11) {
            case 0: {
                flash::SRECT r;
                p.GetRect(&r, step % 2 ? -1 : end);
                break;
            }
            case 1: {
                flash::MATRIX m;
                p.GetMatrix(&m);
                break;
            }
            case 2: {
                flash::ColorTransform cx;
                p.GetColorTransform(&cx, step & 1);
                break;
            }
            case 3:
                p.GetColor(step & 1);
                break;
            case 4: {
                flash::RGBI c;
                p.GetColor(&c, step & 1);
                break;
            }
            case 5: {
                const char* s = p.GetStringP();
                if (std::strlen(s) > size) std::abort();
                break;
            }
            case 6:
                delete[] p.GetString();
                break;
            case 7: {
                flash::CSoundChannel ch;
                p.GetSoundInfo(step & 1 ? &ch : nullptr);
                if (ch.envelope.pointCount > 8) std::abort();
                break;
            }
            case 8:
                p.GetSBits(static_cast<int>(p.GetBits(6)));
                break;
            case 9: {
                uint8_t buf[64];
                p.GetData(buf, static_cast<long>(p.GetByte() % 65));
                break;
            }
            default:
                p.GetDWord();
                p.GetWord();
                break;
        }
        if (p.position > end || p.position < 0) std::abort();
    }
    // The tags of the data, each appended to a handle.
    Handle h = NewHandle(0);
    p.Attach(data.get(), 0, end);
    for (int i = 0; i < 256; ++i) {
        const int code = p.GetTag(end);
        if (code < 0) break;
        if (p.tagEnd > end || p.position > p.tagEnd) std::abort();
        if (h && flash::getTag(&p, h) != 0) break;
        if (p.position != p.tagEnd) std::abort();
        if (code == 0) break;
    }
    DisposeHandle(h);
    return 0;
}
