#!/usr/bin/env python3
"""Draws KESTO's images and writes them as ICO and CUR files.

    images/expandir.ico  20 x 20 orange square with a plus sign cut out
    images/contraer.ico  the same square with a minus sign cut out
    images/subir1.ico    20 x 17 orange upward arrowhead above a bar
    images/mano.cur      32 x 32 pointing hand, hot spot (13, 3) at the fingertip
    icons/*.ico          the 16 x 16 icons of the procedure tree

Every file holds one 32-bit BGRA image with its AND mask. The output depends
on nothing but this script, so running it again gives the same bytes; the
generated files are kept in the repository and a test checks they match.

Usage: gen_images.py [--out DIR]   (DIR defaults to this script's folder)
"""

import argparse
import colorsys
import pathlib
import struct

ORANGE = (251, 170, 47)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


class Canvas:
    """A grid of RGB pixels, None where transparent; (0, 0) is the top left."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.rows = [[None] * width for _ in range(height)]

    def set(self, x, y, rgb):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = rgb

    def fill_rect(self, x0, y0, x1, y1, rgb):
        """Fills the inclusive rectangle x0..x1, y0..y1 (None clears it)."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, rgb)

    def draw_art(self, art, palette, x0=0, y0=0):
        """Draws rows of characters; each character is a key of palette,
        '.' leaves the pixel as it is."""
        for dy, line in enumerate(art):
            for dx, ch in enumerate(line):
                if ch != ".":
                    self.set(x0 + dx, y0 + dy, palette[ch])


def from_art(art, palette):
    height = len(art)
    width = len(art[0])
    assert all(len(line) == width for line in art), "ragged art"
    canvas = Canvas(width, height)
    canvas.draw_art(art, palette)
    return canvas


# --- File format -------------------------------------------------------------

def bmp_image(canvas):
    """The image entry body: BITMAPINFOHEADER (height doubled for the mask),
    bottom-up BGRA pixels, then the bottom-up 1-bit AND mask (1 = transparent,
    rows padded to 32 bits)."""
    w, h = canvas.width, canvas.height
    xor = bytearray()
    mask = bytearray()
    mask_stride = (w + 31) // 32 * 4
    for row in reversed(canvas.rows):
        bits = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px is None:
                xor += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                r, g, b = px
                xor += bytes((b, g, r, 255))
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def icon_file(canvas, hot_spot=None):
    """An ICO file (type 1) or, given a hot spot, a CUR file (type 2), with
    one image. A cursor's directory entry holds the hot spot where an icon's
    holds planes and bit count."""
    body = bmp_image(canvas)
    kind = 1 if hot_spot is None else 2
    field1, field2 = (1, 32) if hot_spot is None else hot_spot
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", canvas.width % 256, canvas.height % 256,
                        0, 0, field1, field2, len(body), 6 + 16)
    return directory + entry + body


# --- The module's own images -------------------------------------------------

def expandir():
    c = Canvas(20, 20)
    c.fill_rect(0, 0, 19, 19, ORANGE)
    c.fill_rect(4, 8, 15, 11, None)   # horizontal bar
    c.fill_rect(8, 4, 11, 15, None)   # vertical bar
    return c


def contraer():
    c = Canvas(20, 20)
    c.fill_rect(0, 0, 19, 19, ORANGE)
    c.fill_rect(4, 8, 15, 11, None)
    return c


def subir1():
    c = Canvas(20, 17)
    # Arrowhead: rows 0..9, two pixels wide at the apex, full width at its base.
    for y in range(10):
        c.fill_rect(9 - y, y, 10 + y, y, ORANGE)
    c.fill_rect(2, 13, 17, 16, ORANGE)
    return c


# Index finger up, tip at (13, 3); folded fingers to its right, thumb to its
# left. '#' outline, 'o' fill.
HAND = [
    "................................",  # 0
    "................................",  # 1
    "................................",  # 2
    "............###.................",  # 3
    "...........#ooo#................",  # 4
    "...........#ooo#................",  # 5
    "...........#ooo#................",  # 6
    "...........#ooo#................",  # 7
    "...........#ooo#................",  # 8
    "...........#ooo#####............",  # 9
    "...........#ooo#ooo#####........",  # 10
    "...........#ooo#ooo#ooo####.....",  # 11
    "...........#ooo#ooo#ooo#oo#.....",  # 12
    "...........#ooo#ooo#ooo#oo#.....",  # 13
    ".......#####ooooooooooooooo#....",  # 14
    "......#oooo#ooooooooooooooo#....",  # 15
    "......#ooooooooooooooooooooo#...",  # 16
    ".......#oooooooooooooooooooo#...",  # 17
    "........#ooooooooooooooooooo#...",  # 18
    ".........#oooooooooooooooooo#...",  # 19
    "..........#ooooooooooooooooo#...",  # 20
    "..........#ooooooooooooooooo#...",  # 21
    "...........#ooooooooooooooo#....",  # 22
    "...........#ooooooooooooooo#....",  # 23
    "............#ooooooooooooo#.....",  # 24
    "............#ooooooooooooo#.....",  # 25
    "............#ooooooooooooo#.....",  # 26
    "............###############.....",  # 27
    "................................",  # 28
    "................................",  # 29
    "................................",  # 30
    "................................",  # 31
]
HAND_HOT_SPOT = (13, 3)


def mano():
    return from_art(HAND, {"#": BLACK, "o": WHITE})


# --- Tree icons --------------------------------------------------------------

# 5 x 7 letters for the tree icons.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}

# The functional areas' icons, in the order of their icon-list index (1..30),
# each with the letter on its tile.
AREA_ICONS = [
    ("Vacacion", "V"), ("Prestamo", "P"), ("Extras", "E"), ("Incapaci", "I"),
    ("Ausencia", "A"), ("Turnos", "T"), ("Ahorro", "A"), ("Embargo", "E"),
    ("Auxilios", "A"), ("Pendient", "P"), ("Transfer", "T"), ("Proaux", "P"),
    ("Vincular", "V"), ("SegSoc", "S"), ("Controla", "C"), ("Sociales", "S"),
    ("Ajustes", "A"), ("Inflegal", "I"), ("Utiles", "U"), ("Importar", "I"),
    ("Enlaces", "E"), ("Liquidar", "L"), ("Definiti", "D"), ("Novedad", "N"),
    ("Cierre", "C"), ("Infoliq", "I"), ("Reemplaz", "R"), ("Retroact", "R"),
    ("Facturar", "F"), ("Kelpa", "K"),
]

TILE = [
    "..############..",
    ".#oooooooooooo#.",
] + ["#oooooooooooooo#"] * 12 + [
    ".#oooooooooooo#.",
    "..############..",
]


def tile_colour(index):
    """Colour of the index-th tile: hues stepped 7/30 of the circle apart so
    neighbours in the list differ strongly, lightness alternating."""
    hue = (index * 7 % 30) / 30
    lightness = 0.38 if index % 2 == 0 else 0.50
    r, g, b = colorsys.hls_to_rgb(hue, lightness, 0.70)
    return tuple(round(v * 255) for v in (r, g, b))


def letter_colour(fill):
    r, g, b = fill
    luma = 0.299 * r + 0.587 * g + 0.114 * b
    return (32, 32, 32) if luma > 150 else WHITE


def letter_tile(letter, fill):
    border = tuple(v * 3 // 5 for v in fill)
    c = from_art(TILE, {"#": border, "o": fill})
    c.draw_art(FONT[letter], {"#": letter_colour(fill)}, x0=5, y0=4)
    return c


FOLDER_PALETTE = {
    "K": (128, 84, 16),    # outline
    "D": (214, 160, 48),   # back and inside
    "L": (255, 232, 150),  # front edge, lit
    "Y": (248, 204, 80),   # front
}

FOLDER_OPEN = [
    "................",
    "................",
    "..KKKKK.........",
    ".KDDDDDK........",
    "KDDDDDDDKKKKKK..",
    "KDDDDDDDDDDDDDK.",
    "KDDDDDDDDDDDDDK.",
    "KDDDKKKKKKKKKKKK",
    "KDDKLLLLLLLLLLLK",
    "KDDKYYYYYYYYYYK.",
    "KDKYYYYYYYYYYYK.",
    "KDKYYYYYYYYYYK..",
    "KKYYYYYYYYYYYK..",
    "KKYYYYYYYYYYK...",
    "KKKKKKKKKKKKK...",
    "................",
]

FOLDER_CLOSED = [
    "................",
    "..KKKKK.........",
    ".KLLLLLK........",
    "KLLLLLLLKKKKKKK.",
    "KLLLLLLLLLLLLLLK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KDDDDDDDDDDDDDDK",
    ".KKKKKKKKKKKKKK.",
    "................",
]


def tree_icons():
    """(file name, canvas) of every tree icon."""
    icons = [(name + ".ico", letter_tile(letter, tile_colour(i)))
             for i, (name, letter) in enumerate(AREA_ICONS)]
    icons.append(("FA.ico", from_art(FOLDER_OPEN, FOLDER_PALETTE)))
    icons.append(("FC.ico", from_art(FOLDER_CLOSED, FOLDER_PALETTE)))
    return icons


def module_images():
    """(file name, file bytes) of the module's own images."""
    return [
        ("expandir.ico", icon_file(expandir())),
        ("contraer.ico", icon_file(contraer())),
        ("subir1.ico", icon_file(subir1())),
        ("mano.cur", icon_file(mano(), hot_spot=HAND_HOT_SPOT)),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent,
                        help="folder that receives images/ and icons/")
    args = parser.parse_args()

    images = args.out / "images"
    icons = args.out / "icons"
    images.mkdir(parents=True, exist_ok=True)
    icons.mkdir(parents=True, exist_ok=True)
    for name, data in module_images():
        (images / name).write_bytes(data)
    for name, canvas in tree_icons():
        (icons / name).write_bytes(icon_file(canvas))


if __name__ == "__main__":
    main()
