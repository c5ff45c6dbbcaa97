"""Textures and screen sprites."""

import math
import random

from pngfont import Canvas, clamp, mix, text_width, write_rgb

CYAN = (0.2, 0.95, 1.0)
MAGENTA = (1.0, 0.25, 0.75)
YELLOW = (1.0, 0.9, 0.25)


def noise_table(seed, size):
    rnd = random.Random(seed)
    return [[rnd.random() for _ in range(size)] for _ in range(size)]


# --- model textures (opaque) ------------------------------------------------------


def floor_texture(path):
    """The level blocks: a dark violet tile with a bright bevelled rim."""
    n = noise_table(1, 128)

    def px(x, y):
        edge = min(x, y, 127 - x, 127 - y)
        base = (0.22, 0.16, 0.42)
        if edge < 5:
            light = x < 127 - y  # top and left rims are lit
            rim = (0.45, 0.9, 1.0) if light else (0.1, 0.35, 0.6)
            return mix(rim, base, edge / 5.0 * 0.6)
        # inner panel with a faint diagonal sheen and grain
        sheen = 0.08 * math.sin((x + y) / 24.0)
        g = 0.06 * (n[y][x] - 0.5)
        inner = 1.0 if 14 < x < 113 and 14 < y < 113 else 0.85
        return tuple(clamp((c + sheen + g) * inner) for c in base)

    write_rgb(path, 128, 128, px)


def player_texture(path):
    """The player's cube: warm orange with a dark rim and a cheerful face."""

    def px(x, y):
        u, v = (x + 0.5) / 128.0, (y + 0.5) / 128.0
        edge = min(u, v, 1 - u, 1 - v)
        if edge < 0.05:
            return (0.45, 0.15, 0.02)
        base = mix((1.0, 0.75, 0.15), (1.0, 0.45, 0.05), v)
        # eyes
        for ex in (0.33, 0.67):
            d = math.hypot(u - ex, (v - 0.4) * 0.8)
            if d < 0.1:
                if math.hypot(u - ex - 0.025, v - 0.37) < 0.035:
                    return (1.0, 1.0, 1.0)
                return (0.08, 0.05, 0.1)
        # smile
        d = math.hypot(u - 0.5, v - 0.55)
        if 0.17 < d < 0.22 and v > 0.62:
            return (0.35, 0.08, 0.02)
        return base

    write_rgb(path, 128, 128, px)


def coin_texture(path):
    """The coin's faces: copper with a raised rim and a large 2."""
    from pngfont import FONT

    glyph = FONT["2"]

    def px(x, y):
        u, v = (x + 0.5) / 128.0 - 0.5, (y + 0.5) / 128.0 - 0.5
        r = math.hypot(u, v) * 2  # 1 at the coin's edge
        copper = (0.85, 0.5, 0.25)
        light = 0.85 + 0.25 * (-u - v)
        if r > 0.84:
            return tuple(clamp(c * (light + 0.15)) for c in copper)
        if r > 0.78:
            return tuple(c * 0.55 for c in copper)
        # the digit, 5 x 7 cells in the middle
        gx = int((u + 0.22) / 0.44 * 5) if -0.22 <= u < 0.22 else -1
        gy = int((v + 0.3) / 0.6 * 7) if -0.3 <= v < 0.3 else -1
        if gx >= 0 and gy >= 0 and glyph[gy][gx] == "#":
            return tuple(clamp(c * 1.25) for c in (1.0, 0.75, 0.45))
        return tuple(clamp(c * light) for c in copper)

    write_rgb(path, 128, 128, px)


def saw_texture(path):
    """The saw blade: brushed steel with rings and a red warning band."""

    def px(x, y):
        u, v = (x + 0.5) / 128.0 - 0.5, (y + 0.5) / 128.0 - 0.5
        r = math.hypot(u, v) * 2
        a = math.atan2(v, u)
        steel = 0.65 + 0.15 * math.sin(a * 12) * r + 0.1 * math.sin(r * 40)
        if 0.45 < r < 0.6:
            return (0.85, 0.12, 0.1)
        if r < 0.25:
            return (0.3, 0.3, 0.35)
        return (steel, steel, steel * 1.05)

    write_rgb(path, 128, 128, px)


def window_texture(path, wall, lit_colours, seed, windows=4, lit_share=0.55):
    """A facade tile of windows x windows panes; some lit, some dark. Texel
    (2, 2) is plain wall, used for roofs."""
    rnd = random.Random(seed)
    size = 128
    cell = size // windows
    state = [[rnd.random() for _ in range(windows)] for _ in range(windows)]

    def px(x, y):
        cx, cy = x % cell, y % cell
        if cx < 6 or cx >= cell - 6 or cy < 8 or cy >= cell - 4:
            g = 0.9 + 0.1 * ((x * 7 + y * 13) % 5) / 4.0
            return tuple(c * g for c in wall)
        s = state[y // cell][x // cell]
        if s < lit_share:
            colour = lit_colours[int(s * 1000) % len(lit_colours)]
            glow = 0.8 + 0.2 * (cy / cell)
            return tuple(c * glow for c in colour)
        return tuple(c * 0.35 for c in wall) if s < 0.9 else (0.1, 0.12, 0.2)

    write_rgb(path, size, size, px)


def menu_floor(path):
    """The ground: a dark plain with a glowing grid, four lines per repeat."""
    size = 256
    cell = size // 4

    def px(x, y):
        dx = min(x % cell, cell - x % cell)
        dy = min(y % cell, cell - y % cell)
        d = min(dx, dy)
        base = (0.06, 0.02, 0.12)
        if d < 2:
            return mix((1.0, 0.35, 0.85), (0.7, 0.2, 0.8), d / 2.0)
        glow = max(0.0, 1.0 - d / 12.0) ** 2
        return mix(base, (0.6, 0.15, 0.6), glow * 0.6)

    write_rgb(path, size, size, px)


def background(path):
    """The sky around the level: night above and below a soft warm band at the
    horizon, with stars; the game looks at it from far off its centre too."""
    w, h = 1024, 512
    rnd = random.Random(7)
    stars = {}
    for _ in range(2200):
        x, y = rnd.randrange(4, w - 4), rnd.randrange(2, h - 2)
        if abs(y - h / 2) > h * 0.05:
            stars[(x, y)] = rnd.random()

    def px(x, y):
        k = abs(y / (h - 1) - 0.5) * 2  # 0 at the horizon, 1 at the poles
        sky = mix((0.12, 0.04, 0.25), (0.01, 0.01, 0.06), min(1.0, k * 1.6))
        sky = mix(sky, (0.55, 0.15, 0.45), max(0.0, 1.0 - k * 5) ** 2)
        b = stars.get((x, y))
        if b is not None:
            return tuple(clamp(c + 0.4 + 0.6 * b) for c in sky)
        for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            nb = stars.get((x + ox, y + oy))
            if nb is not None and nb > 0.85:
                return tuple(clamp(c + 0.25) for c in sky)
        return sky

    write_rgb(path, w, h, px)


# --- screen sprites (with alpha) ---------------------------------------------------


def gradient(top, bottom):
    return lambda fy: mix(top, bottom, fy)


def logo(path):
    """The title: ZIMBLO in big bevelled letters with an outline and a shadow."""
    w, h = 1024, 256
    c = Canvas(w, h)
    scale = 24
    title = "ZIMBLO"
    tw = text_width(title, scale)
    x0, y0 = (w - tw) // 2, 14
    from pngfont import text_cells

    cells = set(text_cells(title))
    # shadow, then a dark outline, then the letters
    for cx, cy in cells:
        c.fill_rect(x0 + cx * scale + 10, y0 + cy * scale + 10, x0 + cx * scale + scale + 10, y0 + cy * scale + scale + 10, (0, 0, 0), 0.45)
    for cx, cy in cells:
        c.fill_rect(x0 + cx * scale - 5, y0 + cy * scale - 5, x0 + (cx + 1) * scale + 5, y0 + (cy + 1) * scale + 5, (0.08, 0.02, 0.15), 1.0)
    for cx, cy in cells:
        for sy in range(scale):
            fy = (cy * scale + sy) / (7.0 * scale)
            colour = mix(CYAN, MAGENTA, fy)
            for sx in range(scale):
                # bevel: lit top-left edge, shaded bottom-right edge of each block
                k = 1.0
                if sx < 4 or sy < 4:
                    k = 1.3 if (cx - 1, cy) not in cells or sy < 4 else 1.0
                if sx >= scale - 4 or sy >= scale - 4:
                    k = 0.7 if (cx + 1, cy) not in cells or (cx, cy + 1) not in cells else k
                c.blend(x0 + cx * scale + sx, y0 + cy * scale + sy, tuple(clamp(v * k) for v in colour), 1.0)
    sub = "RUN - JUMP - DOUBLE JUMP"
    s2 = 4
    sx0 = (w - text_width(sub, s2)) // 2
    c.text(sub, sx0 + 3, 214 + 3, s2, lambda fy: (0, 0, 0), 0.6)
    c.text(sub, sx0, 214, s2, gradient(YELLOW, (1.0, 0.6, 0.2)))
    c.to_png(path)


ITEMS = ["START", "HELP", "QUIT"]


def menu(path, selected):
    """The menu panel with item `selected` (0-2) highlighted; the help item
    shows the keys."""
    w = h = 224
    c = Canvas(w, h)
    c.round_rect(2, 2, w - 2, h - 2, 18, (0.05, 0.03, 0.15), 0.82, border=4, border_rgb=CYAN)
    scale = 4
    for i, item in enumerate(ITEMS):
        y = 20 + i * 46
        x = (w - text_width(item, scale)) // 2
        if i == selected:
            c.round_rect(16, y - 8, w - 16, y + 36, 10, MAGENTA, 0.55)
            c.text(">", 24, y, scale, lambda fy: YELLOW)
            c.text(item, x + 2, y + 2, scale, lambda fy: (0, 0, 0), 0.5)
            c.text(item, x, y, scale, gradient((1.0, 1.0, 0.7), YELLOW))
        else:
            c.text(item, x, y, scale, lambda fy: (0.6, 0.55, 0.8))
    lines = ["SPACE: JUMP", "AGAIN: DOUBLE", "P: PAUSE"] if selected == 1 else ["UP/DOWN: MOVE", "ENTER: SELECT"]
    top = 160 if selected == 1 else 168
    for k, line in enumerate(lines):
        c.text(line, (w - text_width(line, 2)) // 2, top + k * 19, 2, lambda fy: (0.75, 0.95, 1.0))
    c.to_png(path)


def frame(path):
    """The heads-up display's frame: a soft bar along the top and a panel at the
    top right behind the coin and its count."""
    w, h = 1920, 176
    c = Canvas(w, h)
    for y in range(24):
        a = 0.45 * (1.0 - y / 24.0)
        for x in range(w):
            c.blend(x, y, (0.05, 0.02, 0.15), a)
    c.fill_rect(0, 0, w, 3, CYAN, 0.8)
    c.round_rect(1630, 44, 1890, 158, 22, (0.05, 0.03, 0.15), 0.6, border=4, border_rgb=CYAN)
    c.to_png(path)
