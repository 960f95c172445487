#!/usr/bin/env python3
"""--show-db --format=json and --format=csv, read back by Python's own json and
csv modules, give the records that the work database's bytes hold: names
with code page 437 letters (and a comma and a quote, which CSV must quote),
counts up to 65535, the /DB mark; bytes past the last whole record are no
record. Usage: show_db_formats.py MERIX_BINARY"""
import csv
import io
import json
import os
import struct
import subprocess
import sys
import tempfile


def counted(text, capacity):
    return bytes([len(text)]) + text + bytes(capacity - len(text))


def record(name, count, date, time, disk, mark):
    data = (counted(name, 12) + struct.pack("<H", count) + counted(date, 10) +
            counted(time, 6) + counted(disk, 8) + bytes([mark]))
    assert len(data) == 43
    return data


RECORDS = [
    (b"\x81BER.ZIP", 7, b"12-28-1992", b"10:05", b"92/12/01", 0),
    (b"CAF\x82,\x9b.ARJ", 65535, b"01-02-1993", b"23:59", b"93/01/02", 0x2A),
    (b'Q"\xe1\xf8.TXT', 1, b"", b"", b"", 0),
]


def expected():
    return [{"name": n.decode("cp437"), "count": c, "date": d.decode("cp437"),
             "time": t.decode("cp437"), "disk_date": k.decode("cp437"), "marked": m == 0x2A}
            for n, c, d, t, k, m in RECORDS]


def main():
    merix = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "MERIX.DAT")
        with open(path, "wb") as f:
            f.write(b"".join(record(*r) for r in RECORDS) + b"\x05ABCD")

        def run(fmt):
            done = subprocess.run([merix, "--show-db", path, "--format=" + fmt],
                                  capture_output=True, check=False)
            if done.returncode != 0 or done.stderr:
                failures.append("%s: exit %d, %r" % (fmt, done.returncode, done.stderr))
            return done.stdout.decode("utf-8")

        got = json.loads(run("json"))
        if got != expected():
            failures.append("json: %r" % got)

        text = run("csv")
        if not text.endswith("\r\n") or text.replace("\r\n", "").count("\n") != 0:
            failures.append("csv: lines not ended by CR LF: %r" % text)
        rows = list(csv.DictReader(io.StringIO(text, newline="")))
        want = [{k: (str(v) if k != "marked" else ("yes" if v else "no")) for k, v in e.items()}
                for e in expected()]
        if rows != want:
            failures.append("csv: %r" % rows)
        if list(rows[0].keys()) != ["name", "count", "date", "time", "disk_date", "marked"]:
            failures.append("csv header: %r" % list(rows[0].keys()))

        bad = subprocess.run([merix, "--show-db", path, "--format=xml"], capture_output=True)
        if bad.returncode != 64 or bad.stdout:
            failures.append("--format=xml: exit %d" % bad.returncode)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("json and csv give the %d records of the file" % len(RECORDS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
