#!/usr/bin/env python3
"""The page's screen font as scripts/web-font makes it from GNU Unifont: every glyph of
code page 437 in a cell of 9 x 16 pixels (9/16 em wide), the line-drawing characters
0xC0 to 0xDF carried into the ninth column, the others leaving it blank, as the PC's
display adapter draws them.
  web_font_test.py UNIFONT.otf SOURCE_DIR"""
import os
import subprocess
import sys
import tempfile

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

# (character, its byte, the columns of pixels its ink spans: first, last (0 to 8)).
SHAPES = [
    ('─', 0xC4, 0, 8),   # line drawing: into the ninth column
    ('█', 0xDB, 0, 8),
    ('┌', 0xDA, None, 8),
    ('│', 0xB3, None, None),   # in the range 0xB0..0xBF: not carried over
    ('A', 0x41, None, None),
    ('☺', 0x01, None, None),
]
PIXEL = 4


def main():
    unifont, source = sys.argv[1], sys.argv[2]
    out = os.path.join(tempfile.mkdtemp(prefix='spk-font-'), 'pc437.woff')
    subprocess.run([sys.executable, os.path.join(source, 'scripts', 'web-font'), unifont,
                    os.path.join(source, 'src', 'platform', 'cp437.cpp'), out], check=True)
    font = TTFont(out)
    cmap, glyphs, upm = font.getBestCmap(), font.getGlyphSet(), font['head'].unitsPerEm
    faults = []
    wanted = '☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !"#AZaz~⌂ÇüéÿÖÜ¢£¥₧ƒ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■'
    missing = [c for c in wanted if ord(c) not in cmap]
    if missing:
        faults.append(f'no glyph for {"".join(missing)}')
    widths = {font['hmtx'][name][0] for name in cmap.values()}
    if widths != {upm * 9 // 16}:
        faults.append(f'advance widths {sorted(widths)}, not 9/16 em ({upm * 9 // 16})')
    for ch, byte, first, last in SHAPES:
        pen = BoundsPen(glyphs)
        glyphs[cmap[ord(ch)]].draw(pen)
        x0, _, x1, _ = pen.bounds
        right = x1 // PIXEL - 1  # the last column with ink
        if last is None and right >= 8:
            faults.append(f'{ch} (0x{byte:02X}) has ink in the ninth column')
        if last is not None and right != last:
            faults.append(f'{ch} (0x{byte:02X}) ends in column {right + 1}, not {last + 1}')
        if first is not None and x0 // PIXEL != first:
            faults.append(f'{ch} (0x{byte:02X}) starts in column {x0 // PIXEL + 1}')
    for f in faults:
        print('FAIL', f)
    print(f'{len(cmap)} glyphs, {len(SHAPES)} shapes checked, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
