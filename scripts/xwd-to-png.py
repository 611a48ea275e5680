#!/usr/bin/env python3
# Turns a true-colour xwd screen dump (xwd -root) into a PNG, with only the standard library.
#   xwd-to-png.py SCREEN.xwd OUT.png
import struct
import sys
import zlib

data = open(sys.argv[1], 'rb').read()
header = struct.unpack('>25I', data[:100])
header_size, depth, width, height = header[0], header[3], header[4], header[5]
byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
if depth not in (24, 32) or bits_per_pixel not in (24, 32) or not (0 < width <= 16384 and 0 < height <= 16384):
    sys.exit(f'xwd-to-png: a {depth}-bit picture at {bits_per_pixel} bits per pixel is not one we read')
step = bits_per_pixel // 8
offset = header_size + ncolors * 12
if len(data) < offset + bytes_per_line * height:
    sys.exit('xwd-to-png: the file is cut short')
rows = []
for y in range(height):
    line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
    out = bytearray(width * 3)
    for x in range(width):
        p = line[x * step: x * step + 3]
        # Least significant byte first (byte_order 0) is blue, green, red.
        out[x * 3: x * 3 + 3] = p[::-1] if byte_order == 0 else p[-3:]
    rows.append(b'\0' + bytes(out))


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)


png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
