#!/usr/bin/env python3
"""Writes the five built-in halftone tile sets and their ink counts as C++ data.

Each set is a clustered-dot screen: a Euclidean dot on a 45-degree lattice whose
period divides the tile, dot centres 4 device pixels apart along x and y (about
106 lines an inch at 600 dpi), laid out in band positions (two positions a
device pixel). Every position of the tile gets a rank: by the spot value of its
device pixel (distance from the dot centre, then from the hole centre past 50
per cent), then by a scrambled order of the dots, so that the dots of a tile
take their next pixel in turn, and the two positions of a pixel one after the
other: a pixel is inked whole but for at most one in a tile. Tile k inks the
positions ranked below its ink count; the ink counts follow the set's table of
levels, interpolated by a monotone cubic (Fritsch-Carlson). So a darker level's
ink contains the lighter one's in every set, and a gray ramp darkens by single
positions spread over the dots.

The lattice's phase puts dot centres on the middles of the edges of the page's
8 x 8-pixel squares.

The build runs it (band/CMakeLists: the generated band_tiledata.cpp):
    python3 band/gen/gen_tiles.py OUTPUT.cpp
"""
import math
import sys

LEVEL_AT = [1.0, 64.0, 128.0, 192.0, 254.0]
M32 = 0xFFFFFFFF

# Device pixels between dot centres along x and y.
DOT_STEP = 4

# A, B, C, D, E in the order of the TILE_SET_ codes: positions of a row,
# rows, ink per cent at the levels of LEVEL_AT.
SETS = [
    ('A', 288, 72, [99.3, 85.0, 66.4, 34.3, 4.2]),
    ('B', 288, 72, [95.6, 61.3, 40.0, 22.2, 0.2]),
    ('C', 32, 32, [97.3, 61.7, 40.2, 21.9, 2.7]),
    ('D', 96, 16, [96.6, 54.9, 37.5, 18.0, 0.3]),
    ('E', 288, 72, [97.5, 66.7, 43.8, 17.4, 0.2]),
]


def ink_share_at(y, level):
    """The monotone cubic through (LEVEL_AT, y) at level, in double precision
    and in the order of operations of C++."""
    x = LEVEL_AT
    n = len(x)
    slope = [(y[i + 1] - y[i]) / (x[i + 1] - x[i]) for i in range(n - 1)]
    tangent = [0.0] * n
    tangent[0] = slope[0]
    tangent[n - 1] = slope[n - 2]
    for i in range(1, n - 1):
        if slope[i - 1] * slope[i] <= 0:
            tangent[i] = 0.0
        else:
            w1 = 2 * (x[i + 1] - x[i]) + (x[i] - x[i - 1])
            w2 = (x[i + 1] - x[i]) + 2 * (x[i] - x[i - 1])
            tangent[i] = (w1 + w2) / (w1 / slope[i - 1] + w2 / slope[i])
    i = 0
    while i < n - 2 and level > x[i + 1]:
        i += 1
    h = x[i + 1] - x[i]
    t = (level - x[i]) / h
    t2 = t * t
    t3 = t2 * t
    return ((2 * t3 - 3 * t2 + 1) * y[i] + (t3 - 2 * t2 + t) * h * tangent[i] +
            (-2 * t3 + 3 * t2) * y[i + 1] + (t3 - t2) * h * tangent[i + 1])


def lround(v):
    """C's lround for v >= 0: halves away from zero."""
    r = math.floor(v)
    return r + 1 if v - r >= 0.5 else r


def scramble(v):
    v ^= v >> 16
    v = (v * 0x7FEB352D) & M32
    v ^= v >> 15
    v = (v * 0x846CA68B) & M32
    v ^= v >> 16
    return v


def make_set(code, width, rows, ink_percent):
    """(ink counts of levels 1..254, tile words of levels 1..254)."""
    words = width // 32
    period = 8 * DOT_STEP  # lattice period in the rotated coordinates
    half = period // 2
    class_u, class_v = 4 * width // period, 8 * rows // period
    cells = width * rows
    keys = []
    for by in range(rows):
        for bx in range(width):
            # the centre of the position's device pixel, in quarter device
            # pixels: both positions of a pixel share its spot value and
            # follow each other in the ranking
            px, py = 4 * (bx // 2 + DOT_STEP) + 2, 4 * by + 2
            a, b = px + py, py - px
            da, db = a % period, b % period
            if da >= half:
                da -= period
            if db >= half:
                db -= period
            ax, ay = abs(da), abs(db)
            if ax + ay <= half:
                spot = ax * ax + ay * ay
            else:
                spot = 2 * half * half - ((half - ax) * (half - ax) + (half - ay) * (half - ay))
            ia, ib = (a - da) // period, (b - db) // period
            u, v = (ia - ib) % class_u, (ia + ib) % class_v
            index = by * width + bx
            keys.append((spot, scramble((u * 131 + v * 7919 + code) & M32), index))
    keys.sort()
    order = [k[2] for k in keys]  # positions by rank

    counts = []
    previous = cells
    for level in range(1, 255):
        share = min(max(ink_share_at(ink_percent, float(level)) / 100.0, 0.0), 1.0)
        count = min(lround(share * cells), previous)
        counts.append(count)
        previous = count

    # From the lightest tile to the darkest, each adding its positions.
    tiles = [None] * 254
    data = [0] * (rows * words)
    inked = 0
    for level in range(254, 0, -1):
        count = counts[level - 1]
        while inked < count:
            index = order[inked]
            by, bx = divmod(index, width)
            data[by * words + bx // 32] |= 0x80000000 >> (bx % 32)
            inked += 1
        tiles[level - 1] = list(data)
    return counts, tiles


def main():
    out = []
    w = out.append
    w('/* band_tiledata.cpp: the built-in halftone tile sets.\n'
      '** Generated at build time by band/gen/gen_tiles.py: do not edit. */\n')
    w('#include "band_tiledata.h"\n\n')
    counts_all = []
    for code, (name, width, rows, ink) in enumerate(SETS):
        counts, tiles = make_set(code, width, rows, ink)
        counts_all.append(counts)
        words = width // 32
        w('const BuiltinTile<%d> builtinTiles%s[254] = {\n' % (words * rows, name))
        for data in tiles:
            w('{{1, %d, %d, %d}, {' % (words, rows, width))
            w(','.join('0x%x' % d for d in data))
            w('}},\n')
        w('};\n\n')
    w('const uint32_t builtinInkCounts[TILE_SET_COUNT][255] = {\n')
    for counts in counts_all:
        w('{0, ' + ', '.join(str(c) for c in counts) + '},\n')
    w('};\n')
    with open(sys.argv[1], 'w') as f:
        f.write(''.join(out))


if __name__ == '__main__':
    main()
