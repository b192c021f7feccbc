#!/usr/bin/python3
"""Checks that the stage folders under a source folder include only their own
headers and those of stages before them, in the order given, and fails
naming each include that runs back up. The build's include directories
already stop most of these; a relative path or a directory added by hand
would slip past them, this does not.

usage: include_layers.py SRC STAGE...   (stages from first to last)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1])
    stages = argv[2:]
    rank = {stage: i for i, stage in enumerate(stages)}
    home = {}
    for stage in stages:
        for header in (src / stage).glob("*.hpp"):
            home[header.name] = stage
    unknown = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in rank)
    faults = [f"{src / name}: a folder that is no stage" for name in unknown]
    for stage in stages:
        for source in sorted((src / stage).glob("*.[ch]pp")):
            for line, name in includes(source):
                target = home.get(pathlib.PurePath(name).name)
                if target is None:
                    faults.append(f"{source}:{line}: includes {name}, which no stage holds")
                elif rank[target] > rank[stage]:
                    faults.append(f"{source}:{line}: {stage} includes {name} of {target}, "
                                  "a later stage")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def includes(source):
    text = source.read_text(encoding="utf-8")
    for match in INCLUDE.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
