#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Holds the fields the tag readers give (bench/tag_fields) beside what
ffprobe, exiftool and mutagen read of the same files, and counts where they
agree. Run by hand, not by the tests (scripts/setup.sh bench installs the
three):

    bench/tags_vs_readers.py [--build build-test] [FILE_OR_DIR...]

Without files it writes the readers' fixtures (tag_fields --fixtures) into a
temporary folder and compares those. A field is judged where the readers that
report it agree among themselves (a reader that reports nothing abstains: ffprobe
reads no EXIF, mutagen no RIFF INFO and no photo); with no reader reporting
it, ours must report nothing either.

Each reader's value is brought to the form the pattern writes: several values
of a field (a list from exiftool or mutagen, ffprobe's ";" between the repeated
comments of a Vorbis stream) joined with ", "; a track or disc as the number
before "/" without its leading zeros; a year as the first four digits of a
date; a photo's date taken from exiftool's DateTimeOriginal, else its
CreateDate (EXIF's DateTimeDigitized), a date of zeros being none.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

FIELDS = ["artist", "albumartist", "album", "title", "track", "disc", "year", "genre", "date",
          "time", "make", "model"]


def number(text):
    text = str(text).split("/")[0].strip()
    if text.isdigit():
        text = text.lstrip("0") or "0"
    return text or None


def year(text):
    m = re.match(r"\s*(\d{4})", str(text))
    return m.group(1) if m and m.group(1) != "0000" else None


def joined(values):
    values = [str(v) for v in (values if isinstance(values, list) else [values]) if str(v) != ""]
    return ", ".join(values) if values else None


def exif_moment(text):
    m = re.match(r"(\d{4}):(\d\d):(\d\d)[ T](\d\d):(\d\d):(\d\d)", str(text or ""))
    if not m or m.group(1) == "0000" or not 1 <= int(m.group(2)) <= 12 or \
            not 1 <= int(m.group(3)) <= 31:
        return None
    return m.groups()


def normalise(field, value):
    if value is None:
        return None
    if field in ("track", "disc"):
        return number(value if not isinstance(value, list) else value[0])
    if field == "year":
        return year(value if not isinstance(value, list) else value[0])
    return joined(value)


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "quiet", "-of", "json", "-show_format",
                          "-show_streams", path], capture_output=True, text=True,
                         errors="replace").stdout
    try:
        data = json.loads(out or "{}")
    except json.JSONDecodeError:
        return {}
    fmt = data.get("format", {})
    if fmt.get("format_name", "") in ("image2", "png_pipe", "jpeg_pipe", "tiff_pipe",
                                      "webp_pipe") or not fmt:
        return {}
    tags = {}
    for source in [fmt.get("tags") or {}] + [s.get("tags") or {} for s in data.get("streams", [])]:
        for key, value in source.items():
            tags.setdefault(key.lower(), value)
    vorbis = fmt.get("format_name", "") in ("flac", "ogg")
    keys = {"artist": ["artist"], "albumartist": ["album_artist", "album artist", "albumartist"],
            "album": ["album"], "title": ["title"], "track": ["track", "tracknumber"],
            "disc": ["disc", "discnumber"], "year": ["date", "year"], "genre": ["genre"]}
    got = {}
    for field, names in keys.items():
        for name in names:
            if name in tags:
                value = tags[name]
                got[field] = value.split(";") if vorbis and field not in ("track", "disc") \
                    else value
                break
    return got


def exiftool(path):
    out = subprocess.run(["exiftool", "-j", "-a", "-G1", path], capture_output=True, text=True,
                         errors="replace").stdout
    try:
        data = json.loads(out or "[{}]")[0]
    except (json.JSONDecodeError, IndexError):
        return {}
    tags = {}
    for key, value in data.items():
        group, _, name = key.partition(":")
        if group in ("System", "File", "ExifTool", "Composite", "QuickTime", "FLAC", "MPEG",
                     "JFIF") and name not in ("Artist", "Title", "Album", "Genre"):
            continue
        tags.setdefault(name, (group, value))
    keys = {"artist": ["Artist"], "albumartist": ["AlbumArtist", "Band"], "album": ["Album"],
            "title": ["Title"], "track": ["Track", "TrackNumber"],
            "disc": ["PartOfSet", "DiscNumber"],
            "year": ["Year", "RecordingTime", "Date", "DateTimeOriginal"], "genre": ["Genre"],
            "make": ["Make"], "model": ["Model"]}
    got = {}
    for field, names in keys.items():
        for name in names:
            if name in tags:
                got[field] = tags[name][1]
                break
    moment = None
    for name in ("DateTimeOriginal", "CreateDate"):
        if name in tags and tags[name][0] == "ExifIFD":
            moment = exif_moment(tags[name][1])
            if moment:
                break
    got.pop("year", None) if "DateTimeOriginal" in tags and tags["DateTimeOriginal"][0] == \
        "ExifIFD" else None
    if moment:
        got["date"] = "-".join(moment[:3])
        got["time"] = "-".join(moment[3:])
        got["year"] = moment[0]
    return got


def mutagen_fields(path):
    try:
        import mutagen
    except ImportError:
        return {}
    try:
        f = mutagen.File(path)
    except Exception:
        return {}
    if f is None or f.tags is None:
        return {}
    tags = f.tags
    got = {}
    kind = type(tags).__name__
    if kind == "ID3" or hasattr(tags, "getall"):
        frames = {"artist": "TPE1", "albumartist": "TPE2", "album": "TALB", "title": "TIT2",
                  "track": "TRCK", "disc": "TPOS", "year": "TDRC", "genre": "TCON"}
        for field, frame_id in frames.items():
            found = tags.getall(frame_id)
            if not found:
                continue
            frame = found[0]
            values = getattr(frame, "genres", None) if frame_id == "TCON" else frame.text
            got[field] = [str(v) for v in values]
        return got
    lower = {str(k).lower(): v for k, v in tags.items()}
    keys = {"artist": ["artist", "\xa9art", "author"],
            "albumartist": ["albumartist", "album artist", "album_artist", "aart",
                            "wm/albumartist"],
            "album": ["album", "\xa9alb", "wm/albumtitle"], "title": ["title", "\xa9nam"],
            "track": ["tracknumber", "trkn", "wm/tracknumber"],
            "disc": ["discnumber", "disk", "wm/partofset"], "year": ["date", "\xa9day", "wm/year"],
            "genre": ["genre", "\xa9gen", "wm/genre"]}
    for field, names in keys.items():
        for name in names:
            if name in lower:
                value = lower[name]
                values = value if isinstance(value, list) else [value]
                if values and isinstance(values[0], tuple):  # MP4's (track, total)
                    values = [str(values[0][0])]
                got[field] = [str(v) for v in values]
                break
    return got


def ours(program, path):
    out = subprocess.run([program, path], capture_output=True, text=True,
                         errors="replace").stdout
    line = json.loads(out.splitlines()[0])
    return {k: v for k, v in line.items() if k in FIELDS}, line["error"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-test")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    program = os.path.join(args.build, "bench", "tag_fields")
    paths = []
    folder = None
    if not args.paths:
        folder = tempfile.TemporaryDirectory()
        subprocess.run([program, "--fixtures", folder.name], check=True)
        args.paths = [folder.name]
    for given in args.paths:
        if os.path.isdir(given):
            for root, _, names in os.walk(given):
                paths += [os.path.join(root, n) for n in sorted(names)]
        else:
            paths.append(given)
    readers = [("ffprobe", ffprobe), ("exiftool", exiftool), ("mutagen", mutagen_fields)]
    judged = agreed = 0
    split = []
    for path in paths:
        mine, error = ours(program, path)
        theirs = {name: read(path) for name, read in readers}
        print(f"{os.path.basename(path)}{'  (' + error + ')' if error else ''}")
        for field in FIELDS:
            votes = {name: normalise(field, got.get(field)) for name, got in theirs.items()}
            voters = {name: v for name, v in votes.items() if v is not None}
            mine_value = normalise(field, mine.get(field))
            if not voters and mine_value is None:
                continue
            shown = "  ".join(f"{name}={v!r}" for name, v in voters.items()) or "none"
            if len(set(voters.values())) > 1:
                split.append((os.path.basename(path), field, mine_value, voters))
                print(f"  {field:12} ours={mine_value!r}  {shown}  (the readers differ)")
                continue
            consensus = next(iter(voters.values()), None)
            judged += 1
            same = consensus == mine_value
            agreed += same
            print(f"  {field:12} ours={mine_value!r}  {shown}  {'agree' if same else 'DIFFER'}")
    print(f"\n{agreed} of {judged} fields where the readers agree are read alike "
          f"({100.0 * agreed / max(judged, 1):.1f} %); {len(split)} where they differ among "
          f"themselves, over {len(paths)} files")
    return 0 if agreed == judged else 1


if __name__ == "__main__":
    sys.exit(main())
