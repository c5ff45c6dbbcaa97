"""The levels, the background layout and a check that each level can be finished.

Levels are laid out here cell by cell and written as the game reads them: a
header line (columns, two unused pairs, the finish x and y, an unused int) and
13 rows of three-character cell codes, the top row first."""

import sys

ROWS = 13

# Map characters used while laying out a level, and the code each one writes.
CODES = {
    ".": "000",  # empty
    "#": "100",  # block: deadly to run into
    "S": "400",  # solid block: stops the cube
    "^": "200",  # spike
    "w": "210",  # wide spike (drawn over two cells)
    "A": "220",  # large spike (drawn two cells high)
    "1": "303",  # jump pads: scenery, the cube runs through them
    "2": "304",
    "3": "305",
    "4": "306",
    "o": "500",  # wheel turned edge-on: a spinning bar
    "s": "501",  # small saw
    "m": "502",  # medium saw
    "L": "503",  # large saw
    "c": "600",  # coin
}


class Layout:
    def __init__(self, columns, finish, number):
        self.columns = columns
        self.finish = finish
        self.number = number
        self.cells = [["." for _ in range(columns)] for _ in range(ROWS)]  # [row][column], row 0 bottom

    def put(self, column, row, ch):
        assert ch in CODES, ch
        self.cells[row][column] = ch

    def span(self, row, first, last, ch):
        for c in range(first, last + 1):
            self.put(c, row, ch)

    def ground(self, first, last):
        self.span(0, first, last, "#")
        self.span(1, first, last, "#")

    def pit(self, first, last):
        self.span(0, first, last, ".")
        self.span(1, first, last, ".")

    def text(self):
        header = "%d 3.0 3.0 0.0 5.23 %.1f 2.0 %d" % (self.columns, self.finish, self.number)
        rows = ["".join(CODES[ch] for ch in self.cells[r]) for r in range(ROWS - 1, -1, -1)]
        return header + "\n" + "\n".join(rows) + "\n"

    def preview(self):
        return "\n".join("".join(self.cells[r]) for r in range(ROWS - 1, -1, -1))


def level_first():
    """A gentle start: single spikes, short pits, a step and a low wall."""
    L = Layout(120, 106.0, 0)
    L.ground(0, 119)
    for c in range(8, 13):
        L.put(c, 3, "c")
    for c in range(14, 17):
        L.put(c, 2, "c")
    L.put(22, 2, "^")
    L.pit(30, 31)
    L.put(30, 4, "c")
    L.put(31, 4, "c")
    L.span(2, 38, 45, "#")
    for c in range(39, 45):
        L.put(c, 3, "c")
    L.put(52, 2, "^")
    L.put(58, 2, "^")
    L.pit(64, 66)
    L.put(72, 2, "w")
    for c, r in ((79, 3), (80, 4), (81, 5), (82, 4), (83, 3)):
        L.put(c, r, "c")
    L.span(2, 90, 92, "#")
    L.span(3, 90, 92, "#")
    L.put(91, 4, "c")
    L.put(92, 4, "c")
    for i, ch in enumerate("1234"):
        L.put(104 + i, 2, ch)
    return L


def level_two():
    """Solid walls, saws, a ledge over a pit, stairs and a low ceiling."""
    L = Layout(150, 138.0, 1)
    L.ground(0, 149)
    for c in range(8, 13):
        L.put(c, 2, "c")
    L.put(18, 2, "S")
    L.put(26, 2, "^")
    L.put(27, 2, "^")
    L.put(34, 2, "s")
    L.pit(40, 55)
    L.span(3, 40, 55, "#")
    L.put(44, 4, "c")
    L.put(45, 4, "c")
    L.put(47, 4, "^")
    L.put(51, 7, "m")
    L.put(53, 4, "c")
    L.put(60, 2, "1")
    L.pit(64, 68)
    for c in (65, 66, 67):
        L.put(c, 5, "c")
    # stairs up, three steps of three cells
    L.span(2, 76, 87, "#")
    L.span(3, 79, 87, "#")
    L.span(4, 82, 87, "#")
    L.put(77, 3, "c")
    L.put(80, 4, "c")
    L.put(84, 5, "c")
    L.put(85, 5, "c")
    L.put(94, 2, "w")
    L.put(100, 2, "w")
    # a low ceiling with coins beneath
    L.span(5, 106, 112, "#")
    for c in range(107, 112):
        L.put(c, 2, "c")
    L.span(2, 118, 118, "S")
    L.span(3, 118, 118, "S")
    for c in range(122, 126):
        L.put(c, 3, "c")
    L.put(128, 2, "2")
    for i, ch in enumerate("1234"):
        L.put(136 + i, 2, ch)
    L.put(30, 11, "o")
    L.put(100, 11, "o")
    return L


def level_three():
    """Large spikes, saws to jump and to run under, floating ledges and a tall solid wall."""
    L = Layout(170, 158.0, 2)
    L.ground(0, 169)
    L.put(14, 2, "A")
    L.pit(22, 27)
    for c in range(23, 27):
        L.put(c, 6, "c")
    L.put(36, 4, "L")
    L.put(44, 2, "m")
    # ledges over a long pit
    L.pit(50, 70)
    L.span(3, 50, 54, "#")
    L.span(5, 58, 61, "#")
    L.span(3, 66, 70, "#")
    L.put(52, 4, "c")
    L.put(59, 6, "c")
    L.put(60, 6, "c")
    L.put(68, 4, "^")
    L.put(74, 2, "3")
    L.span(2, 78, 78, "S")
    L.span(3, 78, 78, "S")
    L.span(4, 78, 78, "S")
    L.put(78, 6, "c")
    L.put(88, 2, "^")
    L.put(89, 2, "^")
    L.put(90, 2, "^")
    L.put(89, 6, "c")
    L.put(98, 2, "A")
    L.put(104, 2, "w")
    L.put(106, 2, "^")
    L.span(5, 110, 118, "#")
    for c in range(111, 118):
        L.put(c, 2, "c")
    L.put(126, 2, "m")
    L.put(134, 4, "L")
    L.put(140, 4, "m")
    L.put(146, 2, "4")
    for i, ch in enumerate("1234"):
        L.put(156 + i, 2, ch)
    L.put(90, 11, "o")
    return L


def level_four():
    """Everything once more, faster after each other."""
    L = Layout(190, 178.0, 3)
    L.ground(0, 189)
    L.put(12, 2, "^")
    L.put(20, 2, "^")
    L.put(21, 2, "^")
    L.pit(28, 33)
    L.put(30, 6, "c")
    L.put(31, 6, "c")
    L.span(2, 40, 60, "#")
    L.span(3, 40, 60, "#")
    L.put(46, 4, "^")
    L.put(52, 4, "w")
    for c in (43, 44, 49, 50, 57, 58):
        L.put(c, 4, "c")
    L.span(2, 66, 66, "S")
    L.span(3, 66, 66, "S")
    L.put(72, 2, "m")
    L.put(78, 4, "L")
    L.put(84, 2, "s")
    L.pit(90, 92)
    L.pit(95, 97)
    L.put(93, 3, "c")
    L.put(94, 3, "c")
    L.put(104, 2, "A")
    L.put(110, 2, "A")
    L.span(5, 116, 126, "#")
    for c in range(117, 126):
        L.put(c, 2, "c")
    L.pit(132, 150)
    L.span(4, 132, 140, "#")
    L.span(2, 144, 150, "#")
    L.put(136, 5, "c")
    L.put(147, 3, "c")
    L.put(156, 2, "^")
    L.put(158, 2, "^")
    L.put(166, 2, "1")
    for i, ch in enumerate("1234"):
        L.put(176 + i, 2, ch)
    L.put(40, 12, "o")
    L.put(150, 12, "o")
    return L


LEVELS = [("level48.txt", level_first), ("level1.txt", level_two), ("level2.txt", level_three), ("level3.txt", level_four)]

SCENERY = [
    "3",
    "0500105000501005000050010500050010500005001050005",
    "4006004000600400060040006004000600400060040006004",
    "0202002020020200202002020020200202002020020200202",
]


# --- the cube's physics, step by step as the game runs it ---------------------------

W = H = 0.99  # the cube's box
BW = BH = 1.0  # every level model's box


def side_test(x1, y1, x2, y2):
    t1, b1, l1, r1 = y1 + H / 2, y1 - H / 2, x1 - W / 2, x1 + W / 2
    t2, b2, l2, r2 = y2 + BH / 2, y2 - BH / 2, x2 - BW / 2, x2 + BW / 2
    if t1 > b2 and t2 > b1 and r1 > l2 and r2 > l1:
        if t1 > t2:
            return 3
        if l2 > l1:
            return 0
        if r1 > r2:
            return 1
        return 2
    return 2


def vertical_test(x1, y1, x2, y2):
    t1, b1, l1, r1 = y1 + H / 2, y1 - H / 2, x1 - W / 2, x1 + W / 2
    t2, b2, l2, r2 = y2 + BH / 2, y2 - BH / 2, x2 - BW / 2, x2 + BW / 2
    if r1 > l2 and r2 > l1 and t1 >= b2 and t2 >= b1:
        if t1 > t2:
            return 0
        if b2 > b1:
            return 1
        return 2
    return 2


def scan(test, x, y, models):
    for mx, my in models:
        if abs(mx - x) < 1.5 and abs(my - y) < 1.5:
            r = test(x, y, mx, my)
            if r != 2:
                return r
    return 2


def model_lists(L):
    """Positions of the models the cube collides with, in build order."""
    lists = {"blocks": [], "solid": [], "spikes": [], "wheels": []}
    for r in range(ROWS):
        for c in range(L.columns):
            ch = L.cells[r][c]
            if ch == "#":
                lists["blocks"].append((c, r))
            elif ch == "S":
                lists["solid"].append((c, r))
            elif ch == "^":
                lists["spikes"].append((c, r - 0.01))
            elif ch == "w":
                lists["spikes"].append((c + 0.5, r - 0.01))
            elif ch == "A":
                lists["spikes"].append((c, r - 0.01 + 0.5))
            elif ch in "osmL":
                lists["wheels"].append((c, r))
    return lists


class Cube:
    __slots__ = ("x", "y", "vy", "jump", "grounded", "last_x", "prev_y", "dead")

    def __init__(self):
        self.x, self.y, self.vy, self.jump = 3.0, 3.0, 0.0, 0
        self.grounded, self.last_x, self.prev_y, self.dead = False, 3.0, 3.0, False

    def copy(self):
        c = Cube.__new__(Cube)
        for k in Cube.__slots__:
            setattr(c, k, getattr(self, k))
        return c

    def step(self, dt, lists, press):
        """One frame of the game's update; returns False when the cube died."""
        b = scan(vertical_test, self.x, self.y, lists["blocks"])
        s = scan(vertical_test, self.x, self.y, lists["spikes"])
        w = scan(vertical_test, self.x, self.y, lists["wheels"])
        e = scan(vertical_test, self.x, self.y, lists["solid"])
        if b == 1 or e == 1:
            self.vy = 0.0
            self.y = self.prev_y - 0.8 * dt
        if b == 0 or e == 0:
            self.grounded = True
            self.y = float(int(self.y)) + 1.0
            self.jump = 0
            self.vy = 0.0
        else:
            self.vy -= 45.0 * dt
        if 2 in (b, s, w, e):
            self.prev_y = self.y
        self.y += self.vy * dt
        if not self.grounded:
            return self.y > -50.0
        b = scan(side_test, self.x, self.y, lists["blocks"])
        s = scan(side_test, self.x, self.y, lists["spikes"])
        w = scan(side_test, self.x, self.y, lists["wheels"])
        f = scan(side_test, self.x, self.y, lists["solid"])
        if b == 0 or s in (0, 1, 3) or w in (0, 1, 3) or self.y < -4.0:
            return False
        if f in (0, 1):
            self.x = self.last_x
        self.last_x = self.x
        if press:
            self.y = self.prev_y + 0.8 * dt
            if self.jump < 2:
                self.jump += 1
                self.vy = 15.0
        self.x += 9.0 * dt
        return True


def finishable(L, fps, min_gap=0.12):
    """Searches for key presses (at most one per min_gap seconds, none while the
    second jump lasts) that take the cube past the finish without dying.
    Returns the press times or None."""
    sys.setrecursionlimit(100000)
    dt = 1.0 / fps
    lists = model_lists(L)
    gap = max(1, int(round(min_gap * fps)))
    seen = set()
    presses = []

    def search(cube, frame, since):
        if cube.x >= L.finish:
            return True
        if frame > fps * 60:
            return False
        # the physics do not depend on the time, so a state met before is not searched again
        key = (cube.jump, cube.grounded, round(cube.y * 1000), round(cube.vy * 100), round(cube.x * 1000), min(since, gap))
        if key in seen:
            return False
        seen.add(key)
        options = [False]
        if cube.grounded and cube.jump < 2 and since >= gap:
            options.append(True)
        for press in options:
            nxt = cube.copy()
            if not nxt.step(dt, lists, press):
                continue
            if press:
                presses.append(round(frame * dt, 3))
            if search(nxt, frame + 1, 0 if press else since + 1):
                return True
            if press:
                presses.pop()
        return False

    return list(presses) if search(Cube(), 0, gap) else None


def check_all():
    ok = True
    for name, make in LEVELS:
        L = make()
        for fps in (30, 60, 144):
            result = finishable(L, fps)
            print("%s at %d fps: %s" % (name, fps, "%d jumps" % len(result) if result is not None else "NOT FINISHABLE"))
            ok = ok and result is not None
    return ok
