#!/bin/sh
# The component modes' outside truth: ffmpeg's blend filter on two 64 x 4 gbrp16le frames (random
# 16-bit components from a fixed seed, with 0 and 0xFFFF among them). Writes top.gbrp16le,
# bottom.gbrp16le and blend-MODE.gbrp16le (normal at opacity 0.3 as blend-normal30.gbrp16le).
set -e
cd "$(dirname "$0")"
python3 - <<'PY'
import random, struct
random.seed(237)
edge = [0, 1, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF]
for name in ("top", "bottom"):
    vals = [random.choice(edge) if random.random() < 0.1 else random.randrange(0x10000) for _ in range(64 * 4 * 3)]
    open(name + ".gbrp16le", "wb").write(struct.pack("<%dH" % len(vals), *vals))
PY
raw="-f rawvideo -pix_fmt gbrp16le -s 64x4"
for mode in multiply screen exclusion average darken lighten and or xor addition; do
  ffmpeg -v error -y $raw -i top.gbrp16le $raw -i bottom.gbrp16le \
    -filter_complex "[0][1]blend=all_mode=$mode" -f rawvideo -pix_fmt gbrp16le blend-$mode.gbrp16le
done
ffmpeg -v error -y $raw -i top.gbrp16le $raw -i bottom.gbrp16le \
  -filter_complex "[0][1]blend=all_mode=normal:all_opacity=0.3" -f rawvideo -pix_fmt gbrp16le blend-normal30.gbrp16le
