"""The game's meshes, written as text DirectX .x files.

Coordinates are left-handed (x right, y up, z away from the viewer). Every
polygon is wound clockwise as seen from the side it faces. The renderer draws
unlit, so each vertex carries a colour with the shading baked in."""

import math

# Direction towards the light used for the baked shading: up, left and toward the viewer.
_L = (-0.35, 0.8, -0.5)
_LN = math.sqrt(sum(c * c for c in _L))
LIGHT = tuple(c / _LN for c in _L)


def shade(normal, ambient=0.5):
    d = sum(normal[i] * LIGHT[i] for i in range(3))
    return ambient + (1.0 - ambient) * max(0.0, d)


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def normalise(v):
    n = math.sqrt(dot(v, v))
    return (v[0] / n, v[1] / n, v[2] / n) if n > 0 else (0.0, 0.0, 0.0)


class Mesh:
    """Vertices with normal, texture coordinate and colour, and polygons."""

    def __init__(self, name):
        self.name = name
        self.verts = []  # (position, normal, uv, rgba)
        self.faces = []

    def vertex(self, pos, normal, uv=(0.0, 0.0), rgba=(1.0, 1.0, 1.0, 1.0)):
        self.verts.append((tuple(pos), tuple(normal), tuple(uv), tuple(rgba)))
        return len(self.verts) - 1

    def polygon(self, corners, normal, uvs=None, colours=None, tint=(1.0, 1.0, 1.0), ambient=0.5):
        """Adds a flat polygon facing `normal`; its corners are put in clockwise
        order as seen from that side whatever order they come in."""
        normal = normalise(normal)
        corners = [tuple(c) for c in corners]
        uvs = uvs or [(0.0, 0.0)] * len(corners)
        order = list(range(len(corners)))
        # Newell's normal of the corners as given: the clockwise order has it along `normal`.
        nx = ny = nz = 0.0
        for i in range(len(corners)):
            a, b = corners[i], corners[(i + 1) % len(corners)]
            nx += (a[1] - b[1]) * (a[2] + b[2])
            ny += (a[2] - b[2]) * (a[0] + b[0])
            nz += (a[0] - b[0]) * (a[1] + b[1])
        # Newell's sum is the right-hand normal of the order given; with y up and
        # z away from the viewer that order looks clockwise from the side it points to.
        if dot((nx, ny, nz), normal) < 0:
            order.reverse()
        s = shade(normal, ambient)
        idx = []
        for i in order:
            rgba = colours[i] if colours else (tint[0] * s, tint[1] * s, tint[2] * s, 1.0)
            idx.append(self.vertex(corners[i], normal, uvs[i], rgba))
        self.faces.append(idx)

    def box(self, x0, y0, z0, x1, y1, z1, tint=(1.0, 1.0, 1.0), uv_of=None, skip=()):
        """An axis-aligned box; uv_of(face, corner) gives texture coordinates, with
        faces named '-x', '+x', '-y', '+y', '-z', '+z'."""
        faces = {
            "-z": ([(x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0)], (0, 0, -1)),
            "+z": ([(x1, y1, z1), (x0, y1, z1), (x0, y0, z1), (x1, y0, z1)], (0, 0, 1)),
            "-x": ([(x0, y1, z1), (x0, y1, z0), (x0, y0, z0), (x0, y0, z1)], (-1, 0, 0)),
            "+x": ([(x1, y1, z0), (x1, y1, z1), (x1, y0, z1), (x1, y0, z0)], (1, 0, 0)),
            "+y": ([(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)], (0, 1, 0)),
            "-y": ([(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, -1, 0)),
        }
        for key, (corners, normal) in faces.items():
            if key in skip:
                continue
            uvs = [uv_of(key, c) for c in corners] if uv_of else [(0, 0), (1, 0), (1, 1), (0, 1)]
            self.polygon(corners, normal, uvs, tint=tint)


def _f(v):
    s = "%.6f" % v
    return "0.000000" if s == "-0.000000" else s


def write_x(path, mesh, texture=None, frame_name=None):
    """Writes the mesh in a frame, with normals, texture coordinates, vertex
    colours and one material naming `texture` (none when None)."""
    n = len(mesh.verts)
    out = ["xof 0303txt 0032", ""]
    out.append("Frame %s {" % (frame_name or mesh.name))
    out.append(" FrameTransformMatrix {")
    out.append("  1.000000,0.000000,0.000000,0.000000,")
    out.append("  0.000000,1.000000,0.000000,0.000000,")
    out.append("  0.000000,0.000000,1.000000,0.000000,")
    out.append("  0.000000,0.000000,0.000000,1.000000;;")
    out.append(" }")
    out.append(" Mesh %s {" % mesh.name)

    def listing(items, fmt):
        lines = []
        for i, item in enumerate(items):
            lines.append("  " + fmt(item) + (";;" if i == len(items) - 1 else ";,"))
        return lines

    out.append("  %d;" % n)
    out += listing([v[0] for v in mesh.verts], lambda p: "%s;%s;%s" % (_f(p[0]), _f(p[1]), _f(p[2])))
    out.append("  %d;" % len(mesh.faces))
    out += listing(mesh.faces, lambda f: "%d;%s" % (len(f), ",".join(str(i) for i in f)))
    out.append("  MeshNormals {")
    out.append("   %d;" % n)
    out += listing([v[1] for v in mesh.verts], lambda p: " %s;%s;%s" % (_f(p[0]), _f(p[1]), _f(p[2])))
    out.append("   %d;" % len(mesh.faces))
    out += listing(mesh.faces, lambda f: " %d;%s" % (len(f), ",".join(str(i) for i in f)))
    out.append("  }")
    out.append("  MeshTextureCoords {")
    out.append("   %d;" % n)
    out += listing([v[2] for v in mesh.verts], lambda t: " %s;%s" % (_f(t[0]), _f(t[1])))
    out.append("  }")
    out.append("  MeshVertexColors {")
    out.append("   %d;" % n)
    out += listing(
        list(enumerate(v[3] for v in mesh.verts)),
        lambda ic: " %d;%s;%s;%s;%s;" % (ic[0], _f(ic[1][0]), _f(ic[1][1]), _f(ic[1][2]), _f(ic[1][3])),
    )
    out.append("  }")
    out.append("  MeshMaterialList {")
    out.append("   1;")
    out.append("   %d;" % len(mesh.faces))
    out += listing([0] * len(mesh.faces), lambda m: " %d" % m)
    out.append("   Material %sMaterial {" % mesh.name)
    out.append("    1.000000;1.000000;1.000000;1.000000;;")
    out.append("    0.000000;")
    out.append("    0.000000;0.000000;0.000000;;")
    out.append("    0.000000;0.000000;0.000000;;")
    if texture:
        out.append('    TextureFilename { "%s"; }' % texture)
    out.append("   }")
    out.append("  }")
    out.append(" }")
    out.append("}")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


# --- the models -------------------------------------------------------------------


def cube():
    """Edge 10 around the origin: the level scales it by 0.1 to one cell."""
    m = Mesh("Cube")
    m.box(-5, -5, -5, 5, 5, 5, uv_of=None)
    return m


def coin():
    """A coin of radius 8 lying in the y-z plane (faces along +x and -x): turned
    90 degrees about y it faces the viewer."""
    m = Mesh("TwoPence")
    r, t, segments = 8.0, 0.7, 40
    ring = [(math.cos(2 * math.pi * i / segments), math.sin(2 * math.pi * i / segments)) for i in range(segments)]
    for side in (1.0, -1.0):
        corners = [(side * t, r * s, r * c) for c, s in ring]
        # viewed from +x the viewer's right is +z; from -x it is -z
        uvs = [(0.5 + side * z / (2 * r), 0.5 - y / (2 * r)) for _, y, z in corners]
        m.polygon(corners, (side, 0, 0), uvs, tint=(1.0, 1.0, 1.0), ambient=0.8)
    for i in range(segments):
        c0, s0 = ring[i]
        c1, s1 = ring[(i + 1) % segments]
        corners = [(t, r * s0, r * c0), (t, r * s1, r * c1), (-t, r * s1, r * c1), (-t, r * s0, r * c0)]
        normal = (0.0, (s0 + s1) / 2, (c0 + c1) / 2)
        m.polygon(corners, normal, [(0.02, 0.5)] * 4, tint=(0.8, 0.45, 0.25), ambient=0.55)
    return m


def wheel():
    """A saw blade of tooth radius 3.5 in the x-y plane, 0.5 thick."""
    m = Mesh("Wheel")
    teeth, r_out, r_in, t = 14, 3.5, 2.8, 0.25
    outline = []
    for i in range(teeth):
        a0 = 2 * math.pi * i / teeth
        a1 = 2 * math.pi * (i + 0.75) / teeth
        outline.append((r_in * math.cos(a0), r_in * math.sin(a0)))
        outline.append((r_out * math.cos(a1), r_out * math.sin(a1)))
    for side in (-1.0, 1.0):
        # a fan around the centre: one triangle per outline edge keeps the teeth convex-safe
        for i in range(len(outline)):
            a, b = outline[i], outline[(i + 1) % len(outline)]
            corners = [(0.0, 0.0, side * t), (a[0], a[1], side * t), (b[0], b[1], side * t)]
            uvs = [(0.5 - side * x / (2 * r_out), 0.5 - y / (2 * r_out)) for x, y, _ in corners]
            m.polygon(corners, (0, 0, side), uvs, ambient=0.85)
    for i in range(len(outline)):
        a, b = outline[i], outline[(i + 1) % len(outline)]
        corners = [(a[0], a[1], -t), (b[0], b[1], -t), (b[0], b[1], t), (a[0], a[1], t)]
        edge = (b[0] - a[0], b[1] - a[1])
        normal = normalise((edge[1], -edge[0], 0.0))
        if normal[0] * (a[0] + b[0]) + normal[1] * (a[1] + b[1]) < 0:
            normal = (-normal[0], -normal[1], 0.0)
        m.polygon(corners, normal, [(0.98, 0.5)] * 4, tint=(0.8, 0.8, 0.85), ambient=0.5)
    # the hub stands out of both faces
    m.box(-0.7, -0.7, -0.45, 0.7, 0.7, 0.45, tint=(0.35, 0.35, 0.4), uv_of=lambda f, c: (0.5, 0.5))
    return m


def spike():
    """A four-sided spike on a base of 1.8 at y -1 with its tip at y 1: scaled by
    0.5 it stands on the cell below."""
    m = Mesh("Spike")
    b, y0, tip = 0.9, -1.0, (0.0, 1.0, 0.0)
    base = [(-b, y0, -b), (b, y0, -b), (b, y0, b), (-b, y0, b)]
    dark, light = (0.55, 0.1, 0.15), (0.95, 0.95, 1.0)
    for i in range(4):
        p, q = base[i], base[(i + 1) % 4]
        normal = normalise(cross(sub(q, p), sub(tip, p)))
        if dot(normal, (p[0] + q[0], 0, p[2] + q[2])) < 0:
            normal = (-normal[0], -normal[1], -normal[2])
        s = shade(normal, 0.45)
        cols = [(dark[0] * s, dark[1] * s, dark[2] * s, 1.0)] * 2 + [(light[0] * s, light[1] * s, light[2] * s, 1.0)]
        m.polygon([p, q, tip], normal, colours=cols)
    m.polygon(base, (0, -1, 0), tint=(0.3, 0.05, 0.08))
    return m


def jump_pad():
    """A spring pad one cell wide lying on the floor of its cell (y -0.5)."""
    m = Mesh("JumpPad")
    m.box(-0.42, -0.5, -0.42, 0.42, -0.42, 0.42, tint=(0.25, 0.25, 0.3))
    m.box(-0.12, -0.42, -0.12, 0.12, -0.32, 0.12, tint=(0.7, 0.7, 0.75))
    m.box(-0.36, -0.32, -0.36, 0.36, -0.26, 0.36, tint=(0.2, 1.0, 0.45))
    # an arrow on the front edge
    m.polygon([(-0.15, -0.3, -0.37), (0.15, -0.3, -0.37), (0.0, -0.18, -0.37)], (0, 0, -1), tint=(1.0, 0.95, 0.3), ambient=1.0)
    return m


FLOOR_TILE = 8.25  # the floor slides this far and jumps back: one texture repeat


def floor():
    """A ground plane at y 0 from x -300 to 1500 and z -300 to 300, one texture
    repeat per 8.25 units, fading to dark far away in z."""
    m = Mesh("Floor")
    xs = [-297.0 + 33.0 * i for i in range(56)]  # -297 .. 1518
    zs = [-297.0 + 33.0 * i for i in range(19)]  # -297 .. 297
    grid = {}
    for ix, x in enumerate(xs):
        for iz, z in enumerate(zs):
            fade = clamp01(1.0 - (abs(z) - 40.0) / 200.0)
            c = 0.15 + 0.85 * fade
            grid[(ix, iz)] = m.vertex((x, 0.0, z), (0, 1, 0), (x / FLOOR_TILE, -z / FLOOR_TILE), (c, c, c, 1.0))
    for ix in range(len(xs) - 1):
        for iz in range(len(zs) - 1):
            # clockwise seen from above: (x0,z1) (x1,z1) (x1,z0) (x0,z0)
            m.faces.append([grid[(ix, iz + 1)], grid[(ix + 1, iz + 1)], grid[(ix + 1, iz)], grid[(ix, iz)]])
    return m


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def stars():
    """A sphere of radius 900 seen from inside, with longitude/latitude texture coordinates."""
    m = Mesh("Stars")
    radius, rings, segments = 900.0, 18, 36
    index = {}
    for i in range(rings + 1):
        lat = math.pi / 2 - math.pi * i / rings
        for j in range(segments + 1):
            lon = 2 * math.pi * j / segments
            p = (radius * math.cos(lat) * math.cos(lon), radius * math.sin(lat), radius * math.cos(lat) * math.sin(lon))
            inward = normalise((-p[0], -p[1], -p[2]))
            index[(i, j)] = m.vertex(p, inward, (j / segments, i / rings))
    for i in range(rings):
        for j in range(segments):
            quad = [index[(i, j)], index[(i, j + 1)], index[(i + 1, j + 1)], index[(i + 1, j)]]
            pts = [m.verts[k][0] for k in quad]
            centre = tuple(sum(p[a] for p in pts) / 4 for a in range(3))
            inward = normalise((-centre[0], -centre[1], -centre[2]))
            # clockwise as seen from the centre: the cross product of the edges points inward
            a, b, c = pts[0], pts[1], pts[2]
            if i == 0:  # the first ring's top corners meet at the pole
                a, b, c = pts[0], pts[2], pts[3]
            if dot(cross(sub(b, a), sub(c, a)), inward) < 0:
                quad.reverse()
            m.faces.append(quad)
    return m


def building(name, parts, tile_w, tile_h):
    """Stacked boxes standing on y 0; parts are (half width x, half depth z, y0, y1,
    textured). Walls repeat the window texture every tile_w across and tile_h up;
    roofs and untextured parts take a plain corner of it."""
    m = Mesh(name)
    total = max(p[3] for p in parts)
    for hx, hz, y0, y1, textured in parts:

        def uv_of(face, c, textured=textured):
            if face in ("+y", "-y") or not textured:
                return (0.02, 0.02)
            across = c[0] if face in ("-z", "+z") else c[2]
            if face in ("+z", "-x"):
                across = -across
            return (across / tile_w, -c[1] / tile_h)

        # walls darker at the foot, as if lit from the street
        start = len(m.verts)
        m.box(-hx, y0, -hz, hx, y1, hz, uv_of=uv_of, skip=("-y",))
        for k in range(start, len(m.verts)):
            p, nrm, uv, c = m.verts[k]
            f = 0.55 + 0.45 * (p[1] / total)
            m.verts[k] = (p, nrm, uv, (c[0] * f, c[1] * f, c[2] * f, 1.0))
    return m


def skyscraper():
    return building(
        "Skyscraper02",
        [(13, 13, 0, 140, True), (10, 10, 140, 190, True), (6, 6, 190, 210, True), (0.8, 0.8, 210, 245, False)],
        13.0,
        16.0,
    )


def building03():
    return building("Building03", [(14, 14, 0, 90, True), (8, 8, 90, 98, False)], 14.0, 15.0)


def building07():
    return building("Building07", [(20, 20, 0, 200, True), (15, 15, 200, 240, True), (1.0, 1.0, 240, 270, False)], 20.0, 20.0)


def building09():
    return building("Building09", [(15, 12, 0, 60, True), (4, 4, 60, 72, False)], 15.0, 15.0)
