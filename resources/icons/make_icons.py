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


def write_svg(name, rows):
    """The same pixels as squares: one rectangle per run of a colour along a row."""
    height, width = len(rows), len(rows[0])
    rects = []
    for y, row in enumerate(rows):
        x = 0
        while x < width:
            ch = row[x]
            run = 1
            while x + run < width and row[x + run] == ch:
                run += 1
            if PALETTE[ch][3]:
                r, g, b, _ = PALETTE[ch]
                rects.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" '
                             f'fill="#{r:02x}{g:02x}{b:02x}"/>')
            x += run
    with open(name, 'w') as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{width * 8}" '
                f'height="{height * 8}" viewBox="0 0 {width} {height}" '
                f'shape-rendering="crispEdges">\n')
        f.write('\n'.join(rects))
        f.write('\n</svg>\n')


def desktop_icons():
    """The program's icon for the desktop's menus: the tray picture at 16 and 48 pixels, the
    main icon at 32 pixels and its multiples, and as a scalable drawing."""
    sizes = {16: TRAY, 32: main_icon(), 48: scale(TRAY, 3), 64: scale(main_icon(), 2),
             128: scale(main_icon(), 4), 256: scale(main_icon(), 8)}
    for size, rows in sizes.items():
        write_png(f'hicolor/{size}x{size}/io.github.zuvola.Zuvola.png', rows)
    write_svg('hicolor/scalable/io.github.zuvola.Zuvola.svg', main_icon())


if __name__ == '__main__':
    import os
    for d in ['16x16', '32x32', '48x48', '64x64', '128x128', '256x256', 'scalable']:
        os.makedirs(f'hicolor/{d}', exist_ok=True)
    desktop_icons()
    write_png('MAINICON.png', main_icon())
    write_png('PLAY1.png', NOTE)
    write_png('PLAY2.png', PLAY2)
    write_png('STOP.png', STOP)
    write_png('TRAY.png', TRAY)
    write_png('TRAY32.png', scale(TRAY, 2))
