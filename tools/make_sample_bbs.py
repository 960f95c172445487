#!/usr/bin/env python3
"""Writes the small sample BBS under sample/bbs (committed; rerun after edits).

Drive C: of the sample is sample/bbs (MERIX_DRIVE_C points there).
"""
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent / "sample" / "bbs"
CRLF = b"\r\n"


def write(rel, data):
    p = ROOT / rel
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_bytes(data)


def lines(*ls, ctrl_z=False):
    data = CRLF.join(l.encode("cp437") for l in ls) + CRLF
    return data + (b"\x1a" if ctrl_z else b"")


def field(text, width):
    b = text.encode("cp437")[:width]
    return b + b" " * (width - len(b))


def entry(name, size, date, desc):
    return f"{name:<12}{size:>9}  {date}  {desc}"


def cont(text):
    return " " * 31 + "| " + text


# BBS system file: the program reads lines 30, 31, 46 and 94.
system = [f"SETTING{n:03d}" for n in range(1, 101)]
system[29] = r"C:\PCB\MAIN\CALLER"
system[30] = r"C:\PCB\MAIN\CNAMES"
system[45] = r"C:\PCB\MAIN\DOWNLOAD.TXT"
system[93] = "The Sample Board"
write("PCB/PCBOARD.DAT", lines(*system))

# Conference data file: record size 548, conferences 0 and 1.
def conference(name, upload, dirlist):
    rec = bytearray(548)
    rec[0:14] = field(name, 14)
    rec[156:185] = field(upload, 29)
    rec[482:515] = field(dirlist, 33)
    return bytes(rec)

write("PCB/MAIN/CNAMES.@@@", (548).to_bytes(2, "little")
      + conference("Main Board", r"C:\PCB\DIR\UPLOAD", r"C:\PCB\DIR\DIR.LST")
      + conference("Games", r"C:\PCB\DIR\GUPLOAD", r"C:\PCB\DIR\GAMES.LST"))

# DIR list files: 96-byte records (path 30, unused 30, description 35, unused 1).
def dirrec(path, desc):
    return field(path, 30) + b"\0" * 30 + field(desc, 35) + b"\0"

write("PCB/DIR/DIR.LST", dirrec(r"C:\PCB\DIR\DIR1", "Archivers and utilities")
      + dirrec(r"C:\PCB\DIR\DIR2", "Communications"))
write("PCB/DIR/GAMES.LST", dirrec(r"C:\PCB\DIR\GAMES1", "Games for DOS"))

write("PCB/DIR/DIR1", lines(
    "               Archivers and utilities",
    "               -----------------------",
    "",
    entry("PKZ204G.EXE", 202574, "07-01-92", "PKZIP 2.04g archiver, self-extracting"),
    cont("The standard archiver for DOS."),
    entry("ARJ230.EXE", 213022, "03-12-92", "ARJ archiver 2.30"),
    entry("LHA213.EXE", 47264, "02-18-92", "LHA archiver 2.13"),
    cont("Japanese archiver, freeware."),
    cont("Downloaded -> 3 Time(s)"),
    entry("LIST77A.ZIP", 61043, "04-05-92", "LIST 7.7a file viewer"),
    ctrl_z=True))
write("PCB/DIR/DIR2", lines(
    "               Communications",
    "",
    entry("TELIX322.ZIP", 342110, "05-20-92", "Telix 3.22 communications program"),
    entry("QMODEM45.ZIP", 388402, "06-02-92", "Qmodem 4.5 test drive"),
    cont("Shareware terminal program."),
    entry("DSZ0920.ZIP", 88233, "09-20-92", "DSZ Zmodem protocol driver"),
    ctrl_z=True))
write("PCB/DIR/GAMES1", lines(
    "               Games for DOS",
    "",
    entry("DOOMSW.ZIP", 2093056, "12-10-93", "Shareware episode, 386 or better"),
    entry("TETRIS.ZIP", 40112, "01-15-92", "Falling blocks"),
    entry("CHESS.ZIP", 97310, "03-03-92", "Chess with a 2000-move opening book"),
    ctrl_z=True))
write("PCB/DIR/UPLOAD", lines(
    "               New uploads",
    "",
    entry("NEWFILE.ZIP", 12000, "12-20-92", "Fresh upload, not yet checked"),
    ctrl_z=True))
write("PCB/DIR/GUPLOAD", b"")

# Download directories.
for name in ["PKZ204G.EXE", "ARJ230.EXE", "LHA213.EXE", "LIST77A.ZIP", "TELIX322.ZIP",
             "QMODEM45.ZIP", "NEWFILE.ZIP"]:
    write(f"FILES/MAIN/{name}", b"sample " + name.encode() + b"\r\n")
for name in ["DOOMSW.ZIP", "TETRIS.ZIP", "CHESS.ZIP"]:
    write(f"FILES/GAMES/{name}", b"sample " + name.encode() + b"\r\n")

# The download log: (D) downloads, (U) uploads; DSZ0920.ZIP is no longer on disk.
log = []
users = ["JOHN SMITH", "MARY JONES", "BOB BROWN", "SUE WHITE", "TOM GREEN"]
plan = [("PKZ204G.EXE", 9), ("ARJ230.EXE", 4), ("LHA213.EXE", 5), ("TELIX322.ZIP", 7),
        ("QMODEM45.ZIP", 2), ("DSZ0920.ZIP", 6), ("DOOMSW.ZIP", 31), ("TETRIS.ZIP", 3),
        ("CHESS.ZIP", 1)]
day = 1
for i in range(40):
    for name, times in plan:
        if i < times:
            user = users[(i + len(name)) % len(users)]
            log.append(f"(D),{user},12-{day:02d}-1992,{10 + i % 12:02d}:{(i * 7) % 60:02d},{name},Z,0,2400")
    day = min(28, day + 1)
log.insert(3, "(U),SUE WHITE,12-01-1992,09:15,NEWFILE.ZIP,Z,0,2400")
write("PCB/MAIN/DOWNLOAD.TXT", lines(*log, ctrl_z=True))

# Caller log with a final Ctrl-Z, as the BBS leaves it.
write("PCB/MAIN/CALLER", lines("12-21-92 (22:10) MARY JONES (Birmingham, AL) logged off".ljust(62),
                               ctrl_z=True))
write("PCB/GEN/.keep", b"")

write("PCB/MERIX.CFG", lines(
    "; MERIX configuration of the sample board",
    r"PCB C:\PCB\PCBOARD.DAT",
    "CALLERLOG",
    r"DLFILE C:\FILES\MAIN\ ",
    r"DLFILE C:\FILES\GAMES",
    "CONFS 0 1",
    r"OUTFILE C:\PCB\MERIX.DAT",
    r"BLT C:\PCB\GEN\HOTFILES",
    "MIN_DOWNLOAD 2",
    "MIN_DLCOUNT 1",
    "BAKS YES",
    "PIPE 32",
))
