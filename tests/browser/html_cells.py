#!/usr/bin/env python3
"""The HTML bulletin as a browser shows it.

Runs the program on a fresh copy of the sample BBS with BLTHTML, which
writes the HOT FILES bulletin's HTML page; turns a small file of background,
save/restore and blink codes into pages with --html; checks each page with a strict parser (and with tidy
when it is installed), renders it in headless Chromium and checks the colours
of chosen character cells in the screenshot.

    html_cells.py MERIX_BINARY SOURCE_DIR
Exit 77 (skipped) when chromium is not installed.
"""
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

VGA = {
    "black": (0, 0, 0), "blue": (0, 0, 0xAA), "red": (0xAA, 0, 0),
    "grey": (0xAA, 0xAA, 0xAA), "light blue": (0x55, 0x55, 0xFF),
    "light green": (0x55, 0xFF, 0x55), "light cyan": (0x55, 0xFF, 0xFF),
    "light red": (0xFF, 0x55, 0x55), "light magenta": (0xFF, 0x55, 0xFF),
    "yellow": (0xFF, 0xFF, 0x55), "white": (0xFF, 0xFF, 0xFF),
}

# Colour text with a background in every code, a save and a restore, and a
# background of 9 (blinking on blue, or light blue in iCE mode). It starts
# with 8 blank blue cells on a black line, which give the cell size.
MEASURE_CELLS = 8
FIXTURE = (b"@X10        @X07 @X1EYELLOW ON BLUE@X00@X4FWHITE ON RED@XFFYELLOW AGAIN@X07\r\n"
           b"plain grey\r\n"
           b"@X9ABLINK OR ICE@X07\r\n\x1a")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


# ---------------------------------------------------------------- strict HTML

class StrictParser(html.parser.HTMLParser):
    ALLOWED = {"html", "head", "meta", "title", "style", "body", "pre", "span"}
    VOID = {"meta"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors, self.seen = [], [], set()
        self.doctype = False

    def handle_decl(self, decl):
        self.doctype = decl.lower() == "doctype html"

    def handle_starttag(self, tag, attrs):
        self.seen.add(tag)
        if tag not in self.ALLOWED:
            self.errors.append("unexpected element <%s>" % tag)
        names = [a for a, _ in attrs]
        if len(names) != len(set(names)):
            self.errors.append("repeated attribute in <%s>" % tag)
        if tag == "span":
            cls = dict(attrs).get("class") or ""
            if not re.fullmatch(r"f[0-9A-F] b[0-9A-F]( k)?", cls):
                self.errors.append("span class %r" % cls)
        if tag not in self.VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("</%s> closes %s" % (tag, self.stack[-1:] or "nothing"))
        else:
            self.stack.pop()

    def handle_data(self, data):
        if self.stack and self.stack[-1] == "pre" and data.strip():
            self.errors.append("text outside a span in <pre>: %r" % data[:20])


def check_html(path):
    raw = open(path, "rb").read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        check(False, "%s is not UTF-8: %s" % (path, e))
        return
    p = StrictParser()
    p.feed(text)
    p.close()
    check(p.doctype, "%s: no <!DOCTYPE html>" % path)
    check(not p.stack, "%s: unclosed %s" % (path, p.stack))
    check({"html", "head", "title", "body", "pre"} <= p.seen, "%s: missing elements" % path)
    check('<meta charset="utf-8">' in text, "%s: no UTF-8 charset" % path)
    check(re.search(r"(src|href)\s*=", text) is None, "%s: not self-contained" % path)
    for e in p.errors:
        check(False, "%s: %s" % (path, e))
    if shutil.which("tidy"):
        r = subprocess.run(["tidy", "-q", "-errors", "--show-warnings", "yes", path],
                           capture_output=True, text=True)
        check(r.returncode == 0, "%s: tidy: %s" % (path, r.stderr.strip()))


# ---------------------------------------------------------------- PNG reader

def read_png(path):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB(A) PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


# ---------------------------------------------------------------- rendering

def screenshot(html_path, png_path, profile):
    cmd = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile, "--hide-scrollbars", "--force-device-scale-factor=1",
           "--force-prefers-reduced-motion", "--window-size=800,320",
           "--screenshot=" + png_path, "file://" + html_path]
    if os.getuid() == 0:
        cmd.insert(1, "--no-sandbox")
    subprocess.run(cmd, check=True, capture_output=True, timeout=60)
    return read_png(png_path)


def near(p, q, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(p, q))


class Cells:
    """Character cells of a screenshot, the cell size taken from a run of
    `columns` blank cells on a known background at the top left, with other
    backgrounds to its right and below."""

    def __init__(self, image, background, columns):
        _, _, self.rows = image
        top = self.rows[0]
        self.w = next(x for x, p in enumerate(top) if not near(p, background)) / columns
        self.h = next(y for y, r in enumerate(self.rows) if not near(r[0], background))

    def cell(self, row, column):
        x0, y0 = round(column * self.w), round(row * self.h)
        x1, y1 = round((column + 1) * self.w), round((row + 1) * self.h)
        return [self.rows[y][x] for y in range(y0, y1) for x in range(x0, x1)]

    def colours(self, row, column):
        """Background (the commonest pixel) and foreground (the pixel farthest
        from it) of a cell."""
        pixels = self.cell(row, column)
        bg = max(set(pixels), key=pixels.count)
        fg = max(pixels, key=lambda p: sum(abs(a - b) for a, b in zip(p, bg)))
        return bg, fg

    def check_text(self, row, column, text, fg, bg, what):
        for i, ch in enumerate(text):
            if ch == " ":
                continue
            got_bg, got_fg = self.colours(row, column + i)
            check(near(got_bg, VGA[bg]) and near(got_fg, VGA[fg]),
                  "%s: cell %d,%d %r is %s on %s, expected %s on %s" %
                  (what, row, column + i, ch, got_fg, got_bg, fg, bg))


def locate(lines, text):
    for r, line in enumerate(lines):
        c = line.find(text)
        if c >= 0:
            return r, c
    raise AssertionError("%r not in the page" % text)


def main():
    merix, source = sys.argv[1], sys.argv[2]
    if not shutil.which("chromium"):
        print("chromium is not installed: skipped")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        bbs = os.path.join(tmp, "bbs")
        shutil.copytree(os.path.join(source, "sample", "bbs"), bbs)
        # The run writes the bulletin's page itself (BLTHTML).
        page = os.path.join(bbs, "hot-files.html")
        with open(os.path.join(bbs, "PCB", "MERIX.CFG"), "ab") as cfg:
            cfg.write(b"BLTHTML " + page.encode() + b"\r\n")
        locks = os.path.join(tmp, "locks")  # the run lock's place, the test's own
        os.mkdir(locks)
        env = dict(os.environ, MERIX_DRIVE_C=bbs, NO_COLOR="1", MERIX_LOCK_DIR=locks)
        # The heading holds the run's today: the day it started or, past
        # midnight, the next.
        days = [time.strftime("%m-%d-%Y")]
        subprocess.run([merix, "C:\\PCB\\MERIX.CFG"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        days.append(time.strftime("%m-%d-%Y"))
        fixture = os.path.join(tmp, "COLOURS")
        open(fixture, "wb").write(FIXTURE)

        pages = {}
        for name, src, extra in [("bulletin", "C:\\PCB\\GEN\\HOTFILES", []),
                                 ("blink", fixture, []), ("ice", fixture, ["--ice"])]:
            out = os.path.join(tmp, name + ".html")
            subprocess.run([merix, "--html", src, "-o", out] + extra, env=env, check=True)
            if name == "bulletin":
                # The run's page is --html of its bulletin, title and all.
                check(open(page, "rb").read() == open(out, "rb").read(),
                      "the BLTHTML page is not the --html page")
                out = page
            check_html(out)
            # The visible text, where the test looks for the cells to sample.
            plain = subprocess.run([merix, "--show", src], env=env, check=True,
                                   capture_output=True, text=True).stdout.split("\n")
            pages[name] = (screenshot(out, os.path.join(tmp, name + ".png"),
                                      os.path.join(tmp, "profile-" + name)), plain)

        image, plain = pages["blink"]
        cells = Cells(image, VGA["blue"], MEASURE_CELLS)
        check(cells.w >= 4 and cells.h >= 8, "cell size %sx%s" % (cells.w, cells.h))
        for name, background in [("blink", "blue"), ("ice", "light blue")]:
            image, plain = pages[name]
            shot = Cells.__new__(Cells)
            shot.rows, shot.w, shot.h = image[2], cells.w, cells.h
            for text, fg, bg in [("YELLOW ON BLUE", "yellow", "blue"),
                                 ("WHITE ON RED", "white", "red"),
                                 ("YELLOW AGAIN", "yellow", "blue"),
                                 ("plain grey", "grey", "black"),
                                 ("BLINK OR ICE", "light green", background)]:
                shot.check_text(*locate(plain, text), text, fg, bg, name)

        image, plain = pages["bulletin"]
        shot = Cells.__new__(Cells)
        shot.rows, shot.w, shot.h = image[2], cells.w, cells.h
        today = next((d for d in days if any(d in line for line in plain)), days[0])
        for text, fg in [("This HOT FILES list", "light green"), (today, "white"),
                         ("Rank    FileName", "light magenta"),
                         ("ARJ230.EXE", "light cyan"), ("DOOMSW.ZIP   31", "white"),
                         ("LHA213.EXE", "light green"), ("PKZ204G.EXE", "light red"),
                         ("MERIX Ver 2.2", "white")]:
            shot.check_text(*locate(plain, text), text, fg, "black", "bulletin")
        # The rule of upper half blocks: white above, black below.
        r, c = locate(plain, "\u2580" * 78)
        for column in (c, c + 40, c + 77):
            x = round((column + 0.5) * cells.w)
            check(near(shot.rows[round((r + 0.25) * cells.h)][x], VGA["white"]) and
                  near(shot.rows[round((r + 0.75) * cells.h)][x], VGA["black"]),
                  "rule cell %d,%d is not an upper half block" % (r, column))

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
