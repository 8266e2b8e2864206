#!/usr/bin/env python3
"""Prints the folder-to-folder include edges of a source tree and checks its floors.

usage: include_floors.py [--only] ROOT [FLOOR ...]

ROOT is a source folder whose sub-folders are included folder-qualified
("data/csv_reader.h"). Each FLOOR names one sub-folder, lowest first;
several folders that share a floor are joined with '+' ("fit+likelihood")
and may include one another as long as they form no circle. A folder
followed by "/*" ("design/*") stands for itself and every folder below it,
one room whose files may include one another. When floors are given, every
folder of ROOT must stand on one, and a file may include only its own floor
and lower ones. Whether floors are given or not, the
folder graph must have no circle, and a header of ROOT must be included
with its folder ("data/csv_reader.h", not "csv_reader.h"). With --only,
the rules hold for the folders on the floors alone, and the others of ROOT
are left out of the check (their edges are still printed).

Exits 1 and names each offending include when a rule is broken.
"""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inc')


def source_files(root):
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root)


def folder_of(relative_path):
    folder = os.path.dirname(relative_path)
    return folder if folder else '.'


def include_edges(root):
    """Yields (file, included path, from folder, to folder) for each include of a ROOT file."""
    for relative in source_files(root):
        with open(os.path.join(root, relative), encoding='utf-8', errors='replace') as source:
            text = source.read()
        for included in INCLUDE.findall(text):
            if os.path.isfile(os.path.join(root, included)):
                yield relative, included, folder_of(relative), folder_of(included)
            elif os.path.isfile(os.path.join(root, folder_of(relative), included)):
                yield relative, included, folder_of(relative), None


def find_circle(graph):
    """Returns one circle of folders as a list, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for successor in sorted(graph.get(node, ())):
            if state.get(successor) == 'open':
                return stack[stack.index(successor):] + [successor]
            if successor not in state:
                circle = visit(successor)
                if circle:
                    return circle
        stack.pop()
        state[node] = 'done'
        return None

    for node in sorted(graph):
        if node not in state:
            circle = visit(node)
            if circle:
                return circle
    return None


def room_of(folder, trees):
    """The room a folder belongs to: the tree ("design/*") that holds it, or itself."""
    for tree in trees:
        if folder == tree or folder.startswith(tree + '/'):
            return tree
    return folder


def main(argv):
    only = len(argv) > 1 and argv[1] == '--only'
    if only:
        argv = argv[:1] + argv[2:]
    if len(argv) < 2 or (only and len(argv) < 3):
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    floor_of = {}
    trees = []
    for level, floor in enumerate(argv[2:]):
        for folder in floor.split('+'):
            if folder.endswith('/*'):
                folder = folder[:-len('/*')]
                trees.append(folder)
            floor_of[folder] = level

    counts = defaultdict(int)
    problems = []
    def checked(folder):
        return not only or folder in floor_of

    for relative, included, source, target in include_edges(root):
        source = room_of(source, trees)
        target = room_of(target, trees) if target is not None else None
        if not checked(source):
            if target is not None and target != source:
                counts[(source, target)] += 1
            continue
        if target is None:
            problems.append(f'{relative}: include "{included}" with its folder')
            continue
        if source == target:
            continue
        counts[(source, target)] += 1
        if floor_of and source in floor_of and target in floor_of and floor_of[target] > floor_of[source]:
            problems.append(f'{relative}: "{included}" runs up from {source} to {target}')

    folders = {room_of(folder_of(relative), trees) for relative in source_files(root)}
    if floor_of and not only:
        for folder in sorted(folders - set(floor_of)):
            problems.append(f'{folder}: stands on no floor')

    graph = defaultdict(set)
    for (source, target), count in sorted(counts.items()):
        print(f'{source} -> {target} ({count})')
        if checked(source) and checked(target):
            graph[source].add(target)
    circle = find_circle(graph)
    if circle:
        problems.append('circle between folders: ' + ' -> '.join(circle))

    for problem in problems:
        print('error: ' + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
