#!/usr/bin/env python3
"""Draws every picture of the two programs.

    python3 art/draw.py            # rewrites art/pop, art/vocello and assets

The XPM files it writes are committed and are what the programs embed; edit
them by hand (or in GIMP) for small touches, or change this script and redraw.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the art folder free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixlib import (VGA, Canvas, box, disk, draw_text, ellipse, mask_of, mix,  # noqa: E402
                    text_width, triangle, union, write_bmp, write_xpm)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

INK = (48, 28, 0)
WHITE = (255, 255, 255)
YELLOW = {"base": (255, 212, 0), "light": (255, 240, 130), "dark": (232, 158, 0),
          "outline": (128, 76, 0)}
RED_FACE = {"base": (226, 44, 36), "light": (255, 120, 100), "dark": (170, 20, 16),
            "outline": (104, 0, 0)}
HEART = (255, 0, 64)
HEART_LIGHT = (255, 150, 170)
MOUTH = (150, 20, 10)
TONGUE = (255, 110, 130)
CHEEK = (255, 150, 80)


# --- emoticons ---

def face(cv, cx, cy, r, pal):
    """A round face with a light spot at the upper left and shade at the lower right."""
    m = mask_of(cv.w, cv.h, disk(cx, cy, r))
    lx, ly = cx - r * 0.38, cy - r * 0.42
    for x, y in m:
        px, py = x + 0.5, y + 0.5
        edge = any((x + dx, y + dy) not in m for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        if edge:
            c = pal["outline"]
        elif (px - lx) ** 2 + (py - ly) ** 2 < (r * 0.3) ** 2:
            c = pal["light"]
        elif (px - cx) ** 2 + (py - cy) ** 2 > (r * 0.74) ** 2 and (px - cx) + (py - cy) > r * 0.55:
            c = pal["dark"]
        else:
            c = pal["base"]
        cv.set(x, y, c)


HEART_5 = [".#.#.", "#####", ".###.", "..#.."]
HEART_3 = ["#.#", "###", ".#."]
HEART_7 = [".##.##.", "#l#####", "#######", ".#####.", "..###..", "...#..."]
SMILE = [(4, 12), (15, 12), (5, 13), (14, 13), (6, 14), (7, 14), (12, 14), (13, 14),
         (8, 15), (9, 15), (10, 15), (11, 15)]


def eyes_plain(cv, y0=5, y1=8):
    cv.rect(6, y0, 7, y1, INK)
    cv.rect(12, y0, 13, y1, INK)


def white_eye(cv, x0, y0, rows):
    cv.pattern(x0, y0, rows, {"#": INK, "w": WHITE, "k": INK})


def emoticon(n):
    cv = Canvas(20, 20)
    if n == 1:
        face(cv, 10.0, 12.6, 7.3, RED_FACE)
        cv.pattern(0, 0, HEART_5, {"#": HEART})
        cv.pattern(15, 1, HEART_5, {"#": HEART})
        cv.pattern(8, 0, HEART_3, {"#": HEART})
        cv.set(1, 1, HEART_LIGHT)
        cv.set(16, 2, HEART_LIGHT)
        cv.rect(7, 10, 7, 11, INK)
        cv.rect(12, 10, 12, 11, INK)
        cv.points([(5, 13), (14, 13), (6, 14), (13, 14), (7, 15), (12, 15),
                   (8, 16), (9, 16), (10, 16), (11, 16)], INK)
        return cv
    face(cv, 10.0, 10.0, 9.8, YELLOW)
    if n == 0:  # wink, crooked smile
        cv.rect(6, 5, 7, 8, INK)
        cv.points([(11, 7), (12, 6), (13, 6), (14, 7)], INK)
        cv.points([(5, 13), (6, 13), (7, 14), (8, 14), (9, 14), (10, 14), (11, 14),
                   (12, 13), (13, 12), (14, 11), (15, 10), (15, 12)], INK)
    elif n == 2:  # laughing, eyes shut, mouth wide open
        cv.points([(4, 7), (5, 6), (6, 5), (7, 6), (8, 7)], INK)
        cv.points([(11, 7), (12, 6), (13, 5), (14, 6), (15, 7)], INK)
        cv.pattern(4, 10, ["############",
                           "#wwwwwwwwww#",
                           "#mmmmmmmmmm#",
                           ".#mmmmmmmm#.",
                           "..#mmttmm#..",
                           "...######..."], {"#": INK, "w": WHITE, "m": MOUTH, "t": TONGUE})
    elif n == 3:  # big round eyes looking aside, small mouth
        eye = ["..###..", ".#www#.", "#wwwww#", "#wwwkk#", "#wwwkk#", ".#www#.", "..###.."]
        rim = {"#": YELLOW["outline"], "w": WHITE, "k": INK}
        cv.pattern(2, 3, eye, rim)
        cv.pattern(11, 3, eye, rim)
        cv.points([(9, 14), (10, 14), (11, 14)], INK)
    elif n == 4:  # eyes closed, content
        cv.points([(5, 7), (6, 8), (7, 8), (8, 7)], INK)
        cv.points([(11, 7), (12, 8), (13, 8), (14, 7)], INK)
        cv.points([(3, 10), (4, 10), (15, 10), (16, 10), (4, 11), (15, 11)], CHEEK)
        cv.points([(6, 13), (13, 13), (7, 14), (8, 14), (9, 14), (10, 14), (11, 14),
                   (12, 14)], INK)
    elif n == 5:  # smiling
        eyes_plain(cv)
        cv.points(SMILE, INK)
    elif n == 6:  # tongue out
        eyes_plain(cv)
        cv.points([(4, 11), (15, 11)] + [(x, 12) for x in range(5, 15)], INK)
        cv.pattern(8, 13, ["#tt#", "#tt#", "#tk#", ".##."], {"#": MOUTH, "t": TONGUE, "k": (220, 70, 90)})
    elif n == 7:  # eyes looking up, small round mouth
        eye = [".##.", "#kk#", "#ww#", "#ww#", ".##."]
        white_eye(cv, 5, 3, eye)
        white_eye(cv, 11, 3, eye)
        cv.pattern(8, 12, [".##.", "#mm#", "#mm#", ".##."], {"#": INK, "m": MOUTH})
    elif n == 8:  # eyes aside, wavy mouth, worried
        eye = [".##.", "#ww#", "kkw#", "kkw#", ".##."]
        white_eye(cv, 5, 5, eye)
        white_eye(cv, 11, 5, eye)
        cv.points([(4, 4), (5, 4), (6, 3), (7, 3), (12, 3), (13, 3), (14, 4), (15, 4)], INK)
        cv.pattern(4, 13, [".##..##..##.", "#..##..##..#"], {"#": INK})
    elif n == 9:  # angry: frowning brows and mouth
        cv.points([(4, 4), (5, 4), (6, 5), (7, 5), (8, 6), (5, 5), (7, 6)], INK)
        cv.points([(15, 4), (14, 4), (13, 5), (12, 5), (11, 6), (14, 5), (12, 6)], INK)
        cv.rect(6, 7, 7, 9, INK)
        cv.rect(12, 7, 13, 9, INK)
        cv.points([(8, 13), (9, 13), (10, 13), (11, 13), (6, 14), (7, 14), (12, 14),
                   (13, 14), (5, 15), (14, 15)], INK)
    return cv


def image9():
    """The in-love face drawn larger, the hearts above it."""
    cv = Canvas(22, 29)
    face(cv, 11.0, 18.4, 10.4, RED_FACE)
    cv.pattern(7, 0, HEART_7, {"#": HEART, "l": HEART_LIGHT})
    cv.pattern(0, 3, HEART_5, {"#": HEART})
    cv.pattern(17, 3, HEART_5, {"#": HEART})
    cv.set(1, 4, HEART_LIGHT)
    cv.set(18, 4, HEART_LIGHT)
    cv.rect(7, 14, 8, 16, INK)
    cv.rect(13, 14, 14, 16, INK)
    cv.points([(5, 20), (16, 20), (6, 21), (15, 21), (7, 22), (8, 22), (13, 22), (14, 22),
               (9, 23), (10, 23), (11, 23), (12, 23)], INK)
    return cv


# --- copy glyph ---

def copy_glyph():
    g = Canvas(16, 16)
    k, w, s = (0, 0, 0), WHITE, (128, 128, 128)
    board, board_d = (196, 128, 56), (112, 64, 16)
    # clipboard: brown board with a white sheet and a grey clip
    g.rect(4, 6, 15, 15, board)
    g.frame(4, 6, 15, 15, board_d)
    g.rect(6, 9, 13, 14, w)
    for y in (10, 12):
        g.line(7, y, 12, y, s)
    g.pattern(6, 5, [".##.", "#ss#", "####"], {"#": k, "s": VGA["silver"]})
    # the page being copied, in front of the board, with a folded corner
    g.pattern(0, 0, ["#####.",
                     "#www##",
                     "#wwww#",
                     "#sssw#",
                     "#wwww#",
                     "#sssw#",
                     "#wwww#",
                     "#sssw#",
                     "######"], {"#": k, "w": w, "s": s})
    # red arrow pointing down onto the board
    g.pattern(10, 0, ["..##..", "..##..", "..##..", "######", ".####.", "..##.."],
              {"#": VGA["red"]})
    g.pattern(10, 0, ["...#..", "...#..", "...#..", ".....#", "....#.", "...#.."],
              {"#": VGA["maroon"]})
    # greyed twin, drawn the usual way: dark parts in grey over a white emboss
    grey = Canvas(16, 16)
    dark = [(x, y) for y in range(16) for x in range(16)
            if g.get(x, y) is not None and sum(g.get(x, y)) < 300]
    for x, y in dark:
        grey.set(x + 1, y + 1, WHITE)
    for x, y in dark:
        grey.set(x, y, (128, 128, 128))
    out = Canvas(32, 16)
    out.blit(g, 0, 0)
    out.blit(grey, 16, 0)
    return out


# --- two heads in profile ---

def profile(ox, oy, s, facing=1):
    """A head and shoulders looking towards `facing` (+1 right, -1 left);
    (ox, oy) is the centre of the skull, s its half width in pixels."""
    def loc(x, y):
        return (x - ox) / s * facing, (y - oy) / s
    skull = ellipse(0, 0, 1.0, 1.1)
    nose = triangle((0.8, -0.35), (1.42, 0.3), (0.8, 0.5))
    jaw = ellipse(0.3, 0.5, 0.62, 0.58)
    neck = box(-0.45, 0.6, 0.35, 1.7)
    shoulders = ellipse(-0.05, 2.45, 1.6, 0.95)
    body = union(skull, nose, jaw, neck, shoulders)

    def hair(x, y):
        u, v = loc(x, y)
        return skull(u, v) and (v < -0.5 + 0.25 * u or (u < -0.35 and v < 0.35))

    def eye(x, y):
        u, v = loc(x, y)
        return abs(u - 0.5) < 0.5 / s + 0.01 and abs(v + 0.12) < 0.5 / s + 0.01
    return (lambda x, y: body(*loc(x, y))), hair, eye


def draw_person(cv, ox, oy, s, facing, skin, hair, outline, clip=None):
    inside, hair_at, eye_at = profile(ox, oy, s, facing)
    region = inside if clip is None else (lambda x, y: inside(x, y) and clip(x, y))
    m = mask_of(cv.w, cv.h, region)
    for x, y in m:
        px, py = x + 0.5, y + 0.5
        edge = any((x + dx, y + dy) not in m for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        if edge:
            c = outline
        elif eye_at(px, py):
            c = outline
        elif hair_at(px, py):
            c = hair
        else:
            c = skin
        cv.set(x, y, c)


def pop_icon():
    cv = Canvas(32, 32)
    draw_person(cv, 20.5, 8.0, 6.0, 1, VGA["aqua"], VGA["teal"], VGA["navy"])
    draw_person(cv, 11.5, 13.0, 6.2, 1, VGA["yellow"], VGA["maroon"], VGA["black"])
    return cv


def bubble_shape(k=1.0, ox=0.0, oy=0.0):
    """A speech bubble on a 32-unit grid, scaled by k and moved to (ox, oy)."""
    def inside(x, y):
        u, v = (x - ox) / k, (y - oy) / k
        r = 6.0
        if 0.5 <= u <= 31.5 and 0.5 <= v <= 24.0:
            cx = min(max(u, 0.5 + r), 31.5 - r)
            cy = min(max(v, 0.5 + r), 24.0 - r)
            if (u - cx) ** 2 + (v - cy) ** 2 <= r * r:
                return True
        return triangle((5.0, 21.0), (15.0, 21.0), (3.0, 31.5))(u, v)
    return inside


def draw_bubble(cv, k, ox, oy, fill, outline, people):
    shape = bubble_shape(k, ox, oy)
    m = mask_of(cv.w, cv.h, shape)
    cv.fill_mask(m, fill, outline)
    # the two speakers face each other inside the bubble
    inner = bubble_shape(k * 0.98, ox + 0.3 * k, oy + 0.2 * k)
    clip = (lambda x, y: inner(x, y) and (y - oy) / k < 22.5)
    (ls, lh, lo), (rs, rh, ro) = people
    draw_person(cv, ox + 8.5 * k, oy + 9.5 * k, 4.1 * k, 1, ls, lh, lo, clip)
    draw_person(cv, ox + 23.5 * k, oy + 9.5 * k, 4.1 * k, -1, rs, rh, ro, clip)


ICON_PEOPLE = ((VGA["yellow"], VGA["maroon"], VGA["black"]),
               (VGA["aqua"], VGA["teal"], VGA["navy"]))


def vocello_icon():
    cv = Canvas(32, 32)
    draw_bubble(cv, 1.0, 0, 0, VGA["white"], VGA["black"], ICON_PEOPLE)
    return cv


# --- banner, logo and frames ---

TRUE_PEOPLE = (((255, 214, 80), (150, 60, 20), (40, 24, 10)),
               ((120, 220, 255), (20, 110, 160), (10, 30, 80)))


def sky(w, h, top=(24, 78, 180), bottom=(10, 36, 110)):
    cv = Canvas(w, h)
    for y in range(h):
        row = mix(top, bottom, y / (h - 1))
        for x in range(w):
            cv.px[y][x] = mix(row, (0, 120, 150), 0.5 * x / (w - 1))
    return cv


def wordmark(cv, x, y, big, small, tagline):
    gold = (255, 226, 110)
    draw_text(cv, x, y, "Vocello", big, WHITE, shadow=(6, 20, 70), shadow_off=max(1, big // 2))
    if tagline:
        draw_text(cv, x + 2, y + 8 * big + 2, tagline, small, gold, shadow=(6, 20, 70))


def banner():
    cv = sky(468, 60)
    draw_bubble(cv, 1.65, 5, 3, WHITE, (0, 0, 0), TRUE_PEOPLE)
    wordmark(cv, 70, 5, 4, 2, "chatta con i tuoi amici")
    for i, n in enumerate((5, 2, 0, 6)):
        cv.blit(emoticon(n), 350 + i * 28, 20 + (6 if i % 2 else 0))
    return cv


def logo():
    cv = Canvas(242, 36)
    draw_bubble(cv, 1.0, 2, 2, WHITE, (0, 0, 0), TRUE_PEOPLE)
    navy, teal = (16, 48, 140), (0, 128, 150)
    end = draw_text(cv, 42, 3, "Vocello", 3, navy, shadow=(150, 180, 230))
    draw_text(cv, end + 4, 13, "messenger", 1, teal)
    cv.rect(42, 30, end + 4 + text_width("messenger"), 31, teal)
    return cv


BANNER_FACES = (5, 0, 2, 6, 4)


def banner_frame(i):
    """Five frames: a light sweeps left to right while the face on the right changes."""
    cv = sky(505, 57)
    draw_bubble(cv, 1.55, 4, 3, WHITE, (0, 0, 0), TRUE_PEOPLE)
    wordmark(cv, 66, 4, 4, 2, "chatta con i tuoi amici")
    for j in range(4):
        cv.blit(emoticon(BANNER_FACES[(i + j) % 5]), 372 + j * 30, 19 + (5 if j % 2 else 0))
    centre, half = 40 + i * 110, 22
    for y in range(cv.h):
        for x in range(cv.w):
            d = abs(x - centre + (y - cv.h / 2) * 0.6)
            if d < half:
                cv.px[y][x] = mix(cv.px[y][x], WHITE, 0.4 * (1 - d / half))
    return cv


def warning():
    cv = Canvas(35, 39)
    tri = triangle((17.5, 1.0), (34.8, 37.5), (0.2, 37.5))
    cv.fill_mask(mask_of(35, 39, tri), (0, 0, 0))
    y = VGA["yellow"]
    cv.rect(15, 11, 19, 19, y)
    cv.rect(16, 20, 18, 26, y)
    cv.rect(16, 30, 18, 33, y)
    cv.points([(15, 11), (19, 11)], (0, 0, 0))
    return cv


FACE_BG = (240, 240, 240)


def status(online):
    cv = Canvas(35, 39, FACE_BG)
    if online:
        body, light, outline = (40, 180, 40), (140, 235, 120), (0, 90, 0)
    else:
        body, light, outline = (160, 160, 160), (215, 215, 215), (90, 90, 90)
    head = disk(17.5, 10.5, 7.5)
    torso = lambda x, y: ellipse(17.5, 36.0, 14.0, 16.0)(x, y) and y < 37.5  # noqa: E731
    for shape in (torso, head):
        m = mask_of(35, 39, shape)
        cv.fill_mask(m, body, outline)
        for x, yy in m:
            if cv.get(x, yy) == body and (x - 13) ** 2 + (yy - (7 if shape is head else 26)) ** 2 < 9:
                cv.set(x, yy, light)
    badge = mask_of(35, 39, disk(27.5, 30.5, 6.5))
    if online:
        cv.fill_mask(badge, (0, 200, 0), (0, 90, 0))
        cv.points([(24, 30), (25, 31), (26, 32), (27, 31), (28, 30), (29, 29), (30, 28),
                   (25, 30), (26, 31), (27, 30), (28, 29), (29, 28)], WHITE)
    else:
        cv.fill_mask(badge, (220, 20, 20), (120, 0, 0))
        for d in range(-2, 3):
            cv.set(27 + d, 30 + d, WHITE)
            cv.set(27 + d, 30 - d, WHITE)
            cv.set(28 + d, 30 + d, WHITE)
            cv.set(28 + d, 30 - d, WHITE)
    return cv


def main():
    pop, voc, assets = (os.path.join(HERE, "pop"), os.path.join(HERE, "vocello"),
                        os.path.join(ROOT, "assets"))
    for d in (pop, voc, os.path.join(assets, "bmp")):
        os.makedirs(d, exist_ok=True)
    write_xpm(pop_icon(), os.path.join(pop, "icon.xpm"), "pop_icon", max_colours=16)
    for n in range(10):
        write_xpm(emoticon(n), os.path.join(pop, f"emoticon{n}.xpm"), f"emoticon{n}")
    write_xpm(image9(), os.path.join(pop, "image9.xpm"), "image9")
    write_xpm(copy_glyph(), os.path.join(pop, "copy_glyph.xpm"), "copy_glyph")
    write_xpm(vocello_icon(), os.path.join(voc, "icon.xpm"), "vocello_icon", max_colours=16)
    write_xpm(banner(), os.path.join(voc, "banner.xpm"), "banner")
    write_xpm(logo(), os.path.join(voc, "logo.xpm"), "logo")
    write_xpm(warning(), os.path.join(voc, "warning.xpm"), "warning")
    for i in range(5):
        write_bmp(banner_frame(i), os.path.join(assets, "bmp", f"{i}.bmp"))
    write_bmp(status(True), os.path.join(assets, "online.bmp"))
    write_bmp(status(False), os.path.join(assets, "offline.bmp"))


if __name__ == "__main__":
    main()
