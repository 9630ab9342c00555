#!/usr/bin/env bash
# Rebuilds the JPEG 2000 samples in this folder with opj_compress
# (libopenjp2-tools, OpenJPEG 2.5, lossless, 3 resolution levels as the
# pictures are tiny). Each is 8 x 6 pixels:
# columns 0-3 one value, columns 4-7 another, the bottom-right pixel a third.
#   rgb8.jp2, rgb8.j2k     8-bit RGB: red | blue, (7,5) yellow
#   grey16.jp2, grey16.j2k 16-bit grey: 51400 | 7710, (7,5) 65535
#                          (257 * 200 | 257 * 30 | 257 * 255, so 200 | 30 | 255 at 8 bits)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import struct, sys
w, h = 8, 6
def value(x, y, left, right, corner):
    return corner if (x, y) == (w - 1, h - 1) else (left if x < 4 else right)
rgb = b''.join(bytes(value(x, y, (255, 0, 0), (0, 0, 255), (255, 255, 0)))
               for y in range(h) for x in range(w))
open(sys.argv[1] + '/rgb8.ppm', 'wb').write(b'P6\n8 6\n255\n' + rgb)
grey = b''.join(struct.pack('>H', value(x, y, 51400, 7710, 65535))
                for y in range(h) for x in range(w))
open(sys.argv[1] + '/grey16.pgm', 'wb').write(b'P5\n8 6\n65535\n' + grey)
PY

for name in rgb8 grey16; do
  ext=$([ $name = rgb8 ] && echo ppm || echo pgm)
  opj_compress -i "$work/$name.$ext" -o "$name.jp2" -n 3 >/dev/null
  opj_compress -i "$work/$name.$ext" -o "$name.j2k" -n 3 >/dev/null
done
