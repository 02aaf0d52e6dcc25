"""Tiny pixel-art toolkit: a canvas of RGB tuples (None = transparent),
a few drawing primitives, a bitmap font, and XPM / 24-bit BMP writers.
Plain Python 3, no extra modules, so the pictures can be redrawn anywhere."""

import struct

# The classic 16-colour palette; 16-colour icons take their colours from here.
VGA = {
    "black": (0, 0, 0), "maroon": (128, 0, 0), "green": (0, 128, 0),
    "olive": (128, 128, 0), "navy": (0, 0, 128), "purple": (128, 0, 128),
    "teal": (0, 128, 128), "silver": (192, 192, 192), "grey": (128, 128, 128),
    "red": (255, 0, 0), "lime": (0, 255, 0), "yellow": (255, 255, 0),
    "blue": (0, 0, 255), "fuchsia": (255, 0, 255), "aqua": (0, 255, 255),
    "white": (255, 255, 255),
}


class Canvas:
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def inside(self, x, y):
        return 0 <= x < self.w and 0 <= y < self.h

    def set(self, x, y, c):
        if self.inside(x, y):
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x] if self.inside(x, y) else None

    def rect(self, x0, y0, x1, y1, c):
        """Filled rectangle, corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def points(self, pts, c):
        for x, y in pts:
            self.set(x, y, c)

    def pattern(self, x0, y0, rows, colours):
        """Stamp an ASCII pattern; each character maps through `colours`
        ('.' and characters not in the map leave the canvas as it is)."""
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                if ch in colours:
                    self.set(x0 + i, y0 + j, colours[ch])

    def fill_mask(self, mask, c, outline=None):
        """Paint every pixel of `mask` (a set of (x, y)); pixels of the mask
        with a 4-neighbour outside it get the outline colour."""
        for x, y in mask:
            edge = any((x + dx, y + dy) not in mask
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            self.set(x, y, outline if (edge and outline) else c)

    def blit(self, other, x0, y0):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x] is not None:
                    self.set(x0 + x, y0 + y, other.px[y][x])

    def colours(self):
        return {c for row in self.px for c in row if c is not None}


def mask_of(w, h, inside):
    """The pixels whose centres satisfy `inside(x, y)` (x, y as floats)."""
    return {(x, y) for y in range(h) for x in range(w) if inside(x + 0.5, y + 0.5)}


def disk(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


# --- bitmap font: 5 columns, 7 rows above the baseline, 2 rows of descender ---

_GLYPHS = {
    "a": ".....|.....|.###.|....#|.####|#...#|.####",
    "b": "#....|#....|####.|#...#|#...#|#...#|####.",
    "c": ".....|.....|.####|#....|#....|#....|.####",
    "d": "....#|....#|.####|#...#|#...#|#...#|.####",
    "e": ".....|.....|.###.|#...#|#####|#....|.###.",
    "f": "..##.|.#..#|.#...|###..|.#...|.#...|.#...",
    "g": ".....|.....|.####|#...#|#...#|#...#|.####|....#|.###.",
    "h": "#....|#....|####.|#...#|#...#|#...#|#...#",
    "i": "..#..|.....|.##..|..#..|..#..|..#..|.###.",
    "j": "...#.|.....|..##.|...#.|...#.|...#.|...#.|#..#.|.##..",
    "k": "#....|#....|#..#.|#.#..|##...|#.#..|#..#.",
    "l": ".##..|..#..|..#..|..#..|..#..|..#..|.###.",
    "m": ".....|.....|##.#.|#.#.#|#.#.#|#.#.#|#.#.#",
    "n": ".....|.....|####.|#...#|#...#|#...#|#...#",
    "o": ".....|.....|.###.|#...#|#...#|#...#|.###.",
    "p": ".....|.....|####.|#...#|#...#|#...#|####.|#....|#....",
    "q": ".....|.....|.####|#...#|#...#|#...#|.####|....#|....#",
    "r": ".....|.....|#.##.|##..#|#....|#....|#....",
    "s": ".....|.....|.####|#....|.###.|....#|####.",
    "t": ".#...|.#...|###..|.#...|.#...|.#..#|..##.",
    "u": ".....|.....|#...#|#...#|#...#|#..##|.##.#",
    "v": ".....|.....|#...#|#...#|#...#|.#.#.|..#..",
    "w": ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#.",
    "x": ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#",
    "y": ".....|.....|#...#|#...#|#...#|#...#|.####|....#|.###.",
    "z": ".....|.....|#####|...#.|..#..|.#...|#####",
    "A": ".###.|#...#|#...#|#####|#...#|#...#|#...#",
    "B": "####.|#...#|#...#|####.|#...#|#...#|####.",
    "C": ".###.|#...#|#....|#....|#....|#...#|.###.",
    "D": "####.|#...#|#...#|#...#|#...#|#...#|####.",
    "E": "#####|#....|#....|####.|#....|#....|#####",
    "F": "#####|#....|#....|####.|#....|#....|#....",
    "G": ".###.|#...#|#....|#.###|#...#|#...#|.####",
    "H": "#...#|#...#|#...#|#####|#...#|#...#|#...#",
    "I": ".###.|..#..|..#..|..#..|..#..|..#..|.###.",
    "L": "#....|#....|#....|#....|#....|#....|#####",
    "M": "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#",
    "N": "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#",
    "O": ".###.|#...#|#...#|#...#|#...#|#...#|.###.",
    "P": "####.|#...#|#...#|####.|#....|#....|#....",
    "R": "####.|#...#|#...#|####.|#.#..|#..#.|#...#",
    "S": ".####|#....|#....|.###.|....#|....#|####.",
    "T": "#####|..#..|..#..|..#..|..#..|..#..|..#..",
    "U": "#...#|#...#|#...#|#...#|#...#|#...#|.###.",
    "V": "#...#|#...#|#...#|#...#|.#.#.|.#.#.|..#..",
    "0": ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.",
    "1": "..#..|.##..|..#..|..#..|..#..|..#..|.###.",
    "2": ".###.|#...#|....#|...#.|..#..|.#...|#####",
    "3": "####.|....#|....#|.###.|....#|....#|####.",
    "4": "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.",
    "5": "#####|#....|####.|....#|....#|#...#|.###.",
    "-": ".....|.....|.....|####.|.....|.....|.....",
    "\u2014": "........|........|........|########|........|........|........",
    ".": ".....|.....|.....|.....|.....|.##..|.##..",
    "!": ".#...|.#...|.#...|.#...|.#...|.....|.#...",
    "'": ".#...|.#...|.....|.....|.....|.....|.....",
}


def _trimmed(ch):
    rows = _GLYPHS[ch].split("|")
    cols = [i for i in range(max(map(len, rows))) if any(i < len(r) and r[i] == "#" for r in rows)]
    lo, hi = cols[0], cols[-1]
    return [r[lo:hi + 1] for r in rows], hi - lo + 1


def text_width(text, scale=1):
    w = 0
    for ch in text:
        w += (3 if ch == " " else _trimmed(ch)[1] + 1) * scale
    return w - scale if text else 0


def draw_text(cv, x, y, text, scale, colour, shadow=None, shadow_off=1):
    """Proportional text; (x, y) is the top of the cap height."""
    passes = ([(shadow, shadow_off)] if shadow else []) + [(colour, 0)]
    for col, off in passes:
        cx = x
        for ch in text:
            if ch == " ":
                cx += 3 * scale
                continue
            rows, w = _trimmed(ch)
            for j, row in enumerate(rows):
                for i, p in enumerate(row):
                    if p == "#":
                        c = col(cx + i * scale, y + j * scale) if callable(col) else col
                        cv.rect(cx + i * scale + off, y + j * scale + off,
                                cx + (i + 1) * scale - 1 + off, y + (j + 1) * scale - 1 + off, c)
            cx += (w + 1) * scale
    return cx


# --- writers ---

_XPM_CHARS = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
              "0123456789#$%&+,-.:;<=>@[]^_`{|}~'()!")  # no / * ? so no comment or trigraph forms


def write_xpm(cv, path, name, max_colours=None):
    cols = sorted(cv.colours())
    if max_colours is not None and len(cols) > max_colours:
        raise ValueError(f"{path}: {len(cols)} colours, at most {max_colours} allowed")
    entries = ([None] if any(None in row for row in cv.px) else []) + cols
    cpp = 1 if len(entries) <= len(_XPM_CHARS) else 2
    def key(i):
        if cpp == 1:
            return " " if i == 0 and entries[0] is None else _XPM_CHARS[i]
        n = len(_XPM_CHARS)
        return _XPM_CHARS[i // n] + _XPM_CHARS[i % n]
    keys = {c: key(i) for i, c in enumerate(entries)}
    out = ["/* XPM */", f"static const char *const {name}[] = {{",
           f'"{cv.w} {cv.h} {len(entries)} {cpp}",']
    for c in entries:
        spec = "None" if c is None else "#%02X%02X%02X" % c
        out.append(f'"{keys[c]} c {spec}",')
    for j, row in enumerate(cv.px):
        line = "".join(keys[c] for c in row)
        out.append(f'"{line}"' + ("," if j < cv.h - 1 else ""))
    out.append("};")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_bmp(cv, path, background=(255, 255, 255)):
    """Uncompressed 24-bit Windows bitmap, rows bottom-up, padded to 4 bytes."""
    stride = (cv.w * 3 + 3) & ~3
    data = bytearray()
    for y in range(cv.h - 1, -1, -1):
        for c in cv.px[y]:
            r, g, b = c if c is not None else background
            data += bytes((b, g, r))
        data += b"\0" * (stride - cv.w * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)
