#!/usr/bin/env python3
"""Draws the program's icons as 16-colour pixel art and writes them as PNG files."""
import struct
import zlib

PALETTE = {
    '.': (0, 0, 0, 0),          # transparent
    'k': (0, 0, 0, 255),        # black
    'g': (0, 128, 0, 255),      # green
    'G': (0, 255, 0, 255),      # light green
    'b': (0, 0, 128, 255),      # navy
    'B': (0, 0, 255, 255),      # blue
    'c': (0, 255, 255, 255),    # cyan
    'r': (128, 0, 0, 255),      # maroon
    'R': (255, 0, 0, 255),      # red
    'y': (255, 255, 0, 255),    # yellow
    'w': (255, 255, 255, 255),  # white
    's': (192, 192, 192, 255),  # silver
    'd': (128, 128, 128, 255),  # grey
}

NOTE = [
    "................",
    ".......kk.......",
    ".......kGkk.....",
    ".......kGGGkk...",
    ".......kGkkGGk..",
    ".......kGk..kGk.",
    ".......kGk...kk.",
    ".......kGk......",
    ".......kGk......",
    "...kkkkkGk......",
    "..kGGGGGGk......",
    ".kGGGGGGGk......",
    ".kGGGGGGGk......",
    "..kGGGGGk.......",
    "...kkkkk........",
    "................",
]

PLAY2 = [
    "................",
    ".......kk.....y.",
    ".......kckk..y..",
    ".......kccckk...",
    ".......kckkcck.y",
    ".......kck..kck.",
    ".......kck...kk.",
    ".......kck....y.",
    ".......kck...y..",
    "...kkkkkck......",
    "..kcccccck......",
    ".kccccccck......",
    ".kccccccck......",
    "..kcccccck......",
    "...kkkkk........",
    "................",
]

STOP = [
    "................",
    ".......kk.......",
    ".......kskk.....",
    ".......ksssk....",
    ".......kskksk...",
    ".......ksk.kk...",
    ".......ksk......",
    ".......ksk......",
    ".......ksk......",
    "...kkkkksk......",
    "..ksssssk.kkkkk.",
    ".kssssssk.kRRRk.",
    ".kssssssk.kRRRk.",
    "..ksssssk.kRRRk.",
    "...kkkkk..kkkkk.",
    "................",
]

TRAY = [
    "................",
    "..kkkkkkkkkkkk..",
    ".kBBBBBBBBBBBBk.",
    ".kBBBBBkkBBBBBk.",
    ".kBBBBBkwkkBBBk.",
    ".kBBBBBkwBBkBBk.",
    ".kBBBBBkwBBBBBk.",
    ".kBBBBBkwBBBBBk.",
    ".kBBBkkkwBBBBBk.",
    ".kBBkwwwwBBBBBk.",
    ".kBBkwwwwBBBBBk.",
    ".kBBBkkkkBBBBBk.",
    ".kBBBBBBBBBBBBk.",
    ".kBBBBBBBBBBBBk.",
    "..kkkkkkkkkkkk..",
    "................",
]


def scale(rows, factor):
    return [''.join(ch * factor for ch in row) for row in rows for _ in range(factor)]


def main_icon():
    big = scale(TRAY, 2)
    return [row.replace('B', 'b', 2) for row in big]


def write_png(name, rows):
    height, width = len(rows), len(rows[0])
    raw = b''.join(b'\x00' + b''.join(bytes(PALETTE[ch]) for ch in row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9))
    png += chunk(b'IEND', b'')
    with open(name, 'wb') as f:
        f.write(png)


if __name__ == '__main__':
    write_png('MAINICON.png', main_icon())
    write_png('PLAY1.png', NOTE)
    write_png('PLAY2.png', PLAY2)
    write_png('STOP.png', STOP)
    write_png('TRAY.png', TRAY)
    write_png('TRAY32.png', scale(TRAY, 2))
