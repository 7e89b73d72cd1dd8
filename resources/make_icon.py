#!/usr/bin/env python3
"""Draws Quillet's icon (a quill over a lined note page) and writes quillet.ico:
32 x 32 and 16 x 16, 16 colours (4 bits per pixel) with an AND mask each.

  make_icon.py [quillet.ico]      the program's icon
  make_icon.py --png N out.png    the same picture, N x N, for the desktop's icon theme
  make_icon.py --svg out.svg      the same picture as scalable squares of its 32 x 32 drawing
"""
import math
import struct
import sys
import zlib

# The standard 16-colour palette.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, TEAL, SILVER, GRAY, BLUE, AQUA, WHITE = 0, 1, 6, 7, 8, 12, 14, 15
CLEAR = None


def draw(n):
    """Returns n x n palette indices (None: transparent), top row first."""
    s = n / 32.0
    img = [[CLEAR] * n for _ in range(n)]
    # The page, with a folded corner and ruled lines.
    x0, x1, y0, y1 = round(4 * s), round(22 * s), round(3 * s), round(28 * s)
    fold = max(2, round(5 * s))
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if x > x1 - fold + (y - y0):
                continue
            edge = x in (x0, x1) or y in (y0, y1) or x == x1 - fold + (y - y0)
            img[y][x] = GRAY if edge else WHITE
    for k in range(fold):
        for j in range(k + 1):
            img[y0 + k][x1 - fold + 1 + j] = SILVER if j < k else GRAY
    step = max(2, round(4 * s))
    for y in range(y0 + round(6 * s), y1 - 1, step):
        for x in range(x0 + max(1, round(3 * s)), x1 - max(1, round(3 * s)) + 1):
            img[y][x] = BLUE
    # The quill: from its nib (lower left) up to the top right corner.
    ax, ay, bx, by = 12.5 * s, 25.5 * s, 29.5 * s, 1.5 * s
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    for y in range(n):
        for x in range(n):
            px, py = x + 0.5, y + 0.5
            t = ((px - ax) * dx + (py - ay) * dy) / (length * length)
            if t < 0 or t > 1:
                continue
            d = ((px - ax) * dy - (py - ay) * dx) / length  # signed distance from the shaft
            vane = 0.0
            if t > 0.28:
                vane = 4.2 * s * math.sin(math.pi * min(1.0, (t - 0.28) / 0.72)) + 0.6 * s
            if t < 0.12 and abs(d) <= 0.75 * max(s, 0.7):
                img[y][x] = BLACK
            elif abs(d) <= 0.55 * max(s, 0.8):
                img[y][x] = MAROON
            elif abs(d) <= vane:
                img[y][x] = AQUA if d > 0 else TEAL
    return img


def bitmap(n):
    img = draw(n)
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor_stride = ((n * 4 + 31) // 32) * 4
    and_stride = ((n + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(n)):
        row = bytearray(xor_stride)
        mrow = bytearray(and_stride)
        for x in range(n):
            c = img[y][x]
            v = 0 if c is None else c
            row[x // 2] |= v << 4 if x % 2 == 0 else v
            if c is None:
                mrow[x // 8] |= 0x80 >> (x % 8)
        xor += row
        mask += mrow
    return header + pal + bytes(xor) + bytes(mask)


def png(n, path):
    img = draw(n)
    raw = bytearray()
    for row in img:
        raw.append(0)  # no filter
        for c in row:
            raw += bytes((0, 0, 0, 0)) if c is None else bytes(PALETTE[c] + (255,))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    out = b'\x89PNG\r\n\x1a\n'
    out += chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0))
    out += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    out += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(out)


def svg(path, n=32):
    img = draw(n)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
             'shape-rendering="crispEdges">' % (n * 4, n * 4, n, n)]
    for y, row in enumerate(img):
        x = 0
        while x < n:
            c = row[x]
            run = 1
            while x + run < n and row[x + run] == c:
                run += 1
            if c is not None:
                r, g, b = PALETTE[c]
                parts.append('<rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>' % (x, y, run, r, g, b))
            x += run
    parts.append('</svg>')
    with open(path, 'w') as f:
        f.write('\n'.join(parts) + '\n')


def main(path):
    images = [bitmap(32), bitmap(16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == '--png':
        png(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == '--svg':
        svg(sys.argv[2])
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else 'quillet.ico')
