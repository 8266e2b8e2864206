#!/usr/bin/env python3
"""Checks that no message number of a catalogue is named by two constants.

usage: message_numbers.py ROOT

Reads every source file below ROOT for message constants
(`constexpr int32_t kMessageName = 815;`). A constant belongs to catalogue
405, the procedure's, unless a note "catalogue N" stands on its own line or
in the comment just above its group of constants (the lines up to a blank
one). Two names for one number let two call sites drift apart while the
runtime shows a single text for both, so each (catalogue, number) must be
named once in the whole tree.

Exits 1 and names both places of each number named twice.
"""
import os
import re
import sys
from collections import defaultdict

CONSTANT = re.compile(r'constexpr\s+int32_t\s+(kMessage\w+)\s*=\s*(\d+)\s*;')
CATALOGUE_NOTE = re.compile(r'\bcatalogue\s+(\d+)', re.IGNORECASE)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inc')
PROCEDURE_CATALOGUE = 405


def source_files(root):
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def constants_of(path):
    """(catalogue, number, name, line) for each message constant of the file."""
    group_catalogue = None
    with open(path, encoding='utf-8', errors='replace') as source:
        for line_number, line in enumerate(source, 1):
            stripped = line.strip()
            if not stripped:
                group_catalogue = None
                continue
            note = CATALOGUE_NOTE.search(line)
            if stripped.startswith('//'):
                if note:
                    group_catalogue = int(note.group(1))
                continue
            match = CONSTANT.search(line)
            if not match:
                continue
            if note:
                catalogue = int(note.group(1))
            elif group_catalogue is not None:
                catalogue = group_catalogue
            else:
                catalogue = PROCEDURE_CATALOGUE
            yield catalogue, int(match.group(2)), match.group(1), line_number


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    places = defaultdict(list)
    for path in source_files(root):
        for catalogue, number, name, line_number in constants_of(path):
            places[(catalogue, number)].append((name, os.path.relpath(path, root), line_number))
    faults = 0
    for (catalogue, number), named in sorted(places.items()):
        if len(named) < 2:
            continue
        faults += 1
        where = ', '.join(f'{name} ({path}:{line})' for name, path, line in named)
        print(f'message {catalogue}/{number} is named {len(named)} times: {where}')
    if faults:
        return 1
    print(f'{len(places)} message numbers, each named once')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
