#!/usr/bin/env python3
"""Checks, from nginx's access log, that a continued run fetched nothing that was complete when
the run was interrupted, and continued a file cut short with a Range request.

  continued-run-check.py wait-cut PRELIMINARY_FOLDER
      waits (at most 30 s) until a part file the run record knows is on the disk, cut
  continued-run-check.py snapshot DIST PRELIMINARY_FOLDER STATE_FILE
      notes which sound files were in place and which were cut (part files the run record
      knows, so a continued run can ask for the rest), and their sizes
  continued-run-check.py check DIST STATE_FILE ACCESS_LOG
      reads the log of the continued run (access log format of serve-distribution.sh)
"""
import glob
import hashlib
import json
import os
import re
import sys
import time
import urllib.parse

FOLDERS = ["Qw7pLm2X", "Zr4hNv9K", "testFiles"]
REQUEST = re.compile(r'"(\w+) (\S+) [^"]*" (\d+) (\d+) "([^"]*)"')


def sound_files(dist):
    """(path below the library, part file below the library, server path) of every sound file."""
    lists = glob.glob(os.path.join(dist, "files/software/*/lists"))[0]
    read = lambda name: open(os.path.join(lists, name), encoding="utf-8").read().split("\n")
    names, paths, webs, wheres = (read(n) for n in ("all_chunk_files.txt", "all_chunk_pathes.txt",
                                                     "all_chunk_files_web.txt", "all_chunk_files_where.txt"))
    for name, path, web, where in zip(names, paths, webs, wheres):
        if not name:
            continue
        web_name = web.split(" ", 1)[1]
        folder = "data/groups/%s/sounds/" % path
        yield (folder + name, folder + web_name + ".dat.part",
               "/files/software/%s/sounds/%s.dat" % (FOLDERS[int(where)], web_name))


def md5_of(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def recorded_parts(preliminary):
    """Part files whose identity the run record holds, relative to the preliminary folder. A part
    file cut before its identity was noted can only be fetched again whole."""
    parts = set()
    try:
        record = open(os.path.join(preliminary, "InstallationRecord.txt"), encoding="ascii", errors="replace")
    except OSError:
        return parts
    for line in record:
        fields = line.rstrip("\n").split("\t")
        if len(fields) == 5 and fields[0] == "part":
            parts.add(urllib.parse.unquote(fields[1]))
    return parts


def wait_cut(preliminary):
    for _ in range(300):
        for part in recorded_parts(preliminary):
            path = os.path.join(preliminary, part)
            if os.path.isfile(path) and os.path.getsize(path) > 0:
                return
        time.sleep(0.1)
    sys.exit("no part file the run record knows was on the disk within 30 s")


def snapshot(dist, preliminary, state_file):
    # In place: the file as the finished library holds it (an update's older files are not).
    manifest = {}
    for line in open(os.path.join(dist, "premium.manifest"), encoding="utf-8"):
        digest, _, path = line.rstrip("\n").partition("\t")
        manifest[path] = digest
    in_place, cut = [], {}
    known = recorded_parts(preliminary)
    for final, part, uri in sound_files(dist):
        final_path = os.path.join(preliminary, final)
        if os.path.isfile(final_path) and manifest.get(final) == md5_of(final_path):
            in_place.append(uri)
        part_path = os.path.join(preliminary, part)
        if part in known and os.path.isfile(part_path) and os.path.getsize(part_path) > 0:
            cut[uri] = os.path.getsize(part_path)
    json.dump({"in_place": in_place, "cut": cut}, open(state_file, "w"))
    print("at the interruption: %d sound files in place, %d cut" % (len(in_place), len(cut)))
    if not in_place or not cut:
        sys.exit("the run was not interrupted in the middle of its sound files")


def check(dist, state_file, access_log):
    state = json.load(open(state_file))
    failures, resumed = [], []
    for line in open(access_log, encoding="utf-8", errors="replace"):
        m = REQUEST.search(line)
        if not m:
            continue
        uri, status, sent, range_header = m.group(2), int(m.group(3)), int(m.group(4)), m.group(5)
        if "/instruments/" in uri or uri.endswith("solVarine2Arm64.zip"):
            failures.append("a package in place was fetched again: " + line.strip())
        if uri in state["in_place"]:
            failures.append("a sound file in place was fetched again: " + line.strip())
        if uri in state["cut"] and status == 206:
            start = int(range_header[len("bytes="):].rstrip("-"))
            whole = os.path.getsize(dist + uri)
            if start == min(state["cut"][uri], whole - 1) and sent == whole - start:
                resumed.append(uri)
        elif uri in state["cut"] and status == 200:
            failures.append("a cut file was fetched whole: " + line.strip())
    if not resumed:
        failures.append("no cut file was continued with a Range request")
    for f in failures:
        print(f)
    print("continued with Range: %d of %d cut files" % (len(resumed), len(state["cut"])))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    if sys.argv[1] == "wait-cut":
        wait_cut(sys.argv[2])
    elif sys.argv[1] == "snapshot":
        snapshot(*sys.argv[2:5])
    else:
        check(*sys.argv[2:5])
