#!/usr/bin/env python3
"""Prints the library-to-library call edges of static libraries and checks their floors.

usage: link_floors.py [--floors FLOOR ... --] LIBRARY.a ...

Each LIBRARY is a static library; its name is the file's name without
"lib", the ".a" and a leading "tolma_" (libtolma_fit.a is "fit"). A library
calls another when it leaves a symbol undefined that the other defines
(nm's defined and undefined symbols; weak definitions, the inline functions
and templates every library may carry, make no edge). Each FLOOR names one
library, lowest first; several libraries that share a floor are joined
with '+' ("fit+likelihood") and may call one another as long as they form
no circle. When floors are given, every library must stand on one, and a
library may call only its own floor and lower ones. Whether floors are
given or not, the libraries must call one another in no circle.

Every edge is printed with a symbol that makes it; each offending call is
named with its symbol, and a circle with one symbol for each of its edges.
Exits 1 when a rule is broken.
"""
import os
import subprocess
import sys
from collections import defaultdict

# The kinds of nm that define a symbol an edge can lead to: code, a routine
# the loader picks (an indirect function), data, read-only data and
# zero-filled data (weak and unique symbols make none).
DEFINING_KINDS = set('TiDRBG')


def library_name(path):
    name = os.path.basename(path)
    if name.startswith('lib'):
        name = name[len('lib'):]
    if name.endswith('.a'):
        name = name[:-len('.a')]
    if name.startswith('tolma_'):
        name = name[len('tolma_'):]
    return name


def symbols(path):
    """Returns (defined, undefined) symbol sets of a static library."""
    listing = subprocess.run(['nm', '--portability', path], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in listing.splitlines():
        fields = line.split()
        # Member headings ("libx.a[y.o]:") and blank lines carry no symbol.
        if len(fields) < 2 or line.endswith(':'):
            continue
        name, kind = fields[0], fields[1]
        if kind == 'U':
            undefined.add(name)
        elif kind in DEFINING_KINDS:
            defined.add(name)
    return defined, undefined - defined


def demangled(symbol):
    result = subprocess.run(['c++filt', symbol], capture_output=True, text=True)
    return result.stdout.strip() or symbol


def call_edges(libraries):
    """Returns {(caller, callee): first symbol} over the libraries."""
    owner = {}
    tables = {}
    for path in libraries:
        name = library_name(path)
        tables[name] = symbols(path)
        for symbol in tables[name][0]:
            owner.setdefault(symbol, name)
    edges = {}
    for name, (_, undefined) in sorted(tables.items()):
        for symbol in sorted(undefined):
            callee = owner.get(symbol)
            if callee is not None and callee != name:
                edges.setdefault((name, callee), symbol)
    return edges, sorted(tables)


def find_circle(graph):
    """Returns one circle of libraries as a list, or None."""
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


def main(argv):
    arguments = argv[1:]
    floors = []
    if arguments and arguments[0] == '--floors':
        if '--' not in arguments:
            print(__doc__, file=sys.stderr)
            return 2
        end = arguments.index('--')
        floors = arguments[1:end]
        arguments = arguments[end + 1:]
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    floor_of = {}
    for level, floor in enumerate(floors):
        for library in floor.split('+'):
            floor_of[library] = level

    edges, names = call_edges(arguments)
    problems = []
    if floor_of:
        for name in names:
            if name not in floor_of:
                problems.append(f'{name}: stands on no floor')
        for name in sorted(set(floor_of) - set(names)):
            problems.append(f'{name}: a floor names a library that was not given')

    graph = defaultdict(set)
    for (caller, callee), symbol in sorted(edges.items()):
        print(f'{caller} -> {callee} ({demangled(symbol)})')
        graph[caller].add(callee)
        if caller in floor_of and callee in floor_of and floor_of[callee] > floor_of[caller]:
            problems.append(f'{caller} calls {demangled(symbol)} of {callee}: runs up from {caller} to {callee}')
    circle = find_circle(graph)
    if circle:
        steps = [f'{a} -> {b} ({demangled(edges[(a, b)])})' for a, b in zip(circle, circle[1:])]
        problems.append('circle between libraries: ' + ' -> '.join(circle) + '; ' + '; '.join(steps))

    for problem in problems:
        print('error: ' + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
