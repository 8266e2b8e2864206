#!/usr/bin/env python3
"""Maps each table and graph template to the source files that put it out.

usage: output_map.py [--write | --check] README

Reads the template names ("Quor.Tolma.ParameterEstimates",
"Quor.Tolma.Graphics.Survival") that the module and the runtime's bridges
give their tables, graphs and graph data, and lists for each the rooms (the
folders: `module/inference/`, `module/frontend/summaries/`) and the files
that name it. Between the README's lines "<!-- output map -->" and
"<!-- end of output map -->" it prints that table (without an option),
writes it (--write), or fails when the README's copy is stale (--check).
--check also fails when a path in backquotes in the README
(`module/fit/newton_frame.cpp`, `runtime/output/`) names nothing.
"""
import os
import re
import sys

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The module and the runtime's bridges open the tables and graphs; the rest
# of the runtime lays out and draws whatever it is given.
SOURCE_FOLDERS = ('module', 'runtime/bridges', 'runtime/optimizer')
BEGIN = '<!-- output map -->'
END = '<!-- end of output map -->'
TEMPLATE_ROOT = 'Quor.Tolma.'

# A whole name in a string, or the runtime bridges' root constant followed
# by the rest of the name: `std::string(kRocTemplateRoot) + "Concordance"`,
# `GraphData data("ROCCurve", ...)`.
LITERAL = re.compile(r'"Quor\.Tolma\.([A-Za-z][A-Za-z0-9_.]*)"')
PLOT_DATA = re.compile(r'\b(?:open_)?plot_data\([^;]*?"Quor\.Tolma\.([A-Za-z][A-Za-z0-9_.]*)"', re.DOTALL)
ROOTED = re.compile(r'kRocTemplateRoot\)\s*\+\s*"([A-Za-z][A-Za-z0-9_.]*)"')
GRAPH_DATA = re.compile(r'GraphData\s+\w+\("([A-Za-z][A-Za-z0-9_]*)"')
# The ROC bridge's graphs: `draw(output, std::move(data), "ROCCurve", ...)`
# puts out the graph "Graphics.ROCCurve".
BRIDGE_GRAPH = re.compile(r'\bdraw\(\w+,\s*std::move\(\w+\),\s*"([A-Za-z][A-Za-z0-9_]*)"')
COMMENT = re.compile(r'//.*?$|/\*.*?\*/', re.MULTILINE | re.DOTALL)
PATH = re.compile(r'`((?:module|runtime|interface|numeric|tests|tools|bench|examples)/[^`\s]*)`')


def source_files():
    for folder in SOURCE_FOLDERS:
        for directory, _, names in os.walk(os.path.join(REPOSITORY, folder)):
            for name in sorted(names):
                if name.endswith(('.h', '.cpp')):
                    yield os.path.relpath(os.path.join(directory, name), REPOSITORY)


def template_files():
    """Returns {template name: set of files that name it} and the names of graph data."""
    found = {}
    graph_data = set()
    for relative in source_files():
        with open(os.path.join(REPOSITORY, relative), encoding='utf-8', errors='replace') as source:
            code = COMMENT.sub('', source.read())
        for pattern in (LITERAL, ROOTED, GRAPH_DATA):
            for name in pattern.findall(code):
                if not name.endswith('.'):
                    found.setdefault(name, set()).add(relative)
        for name in BRIDGE_GRAPH.findall(code):
            found.setdefault('Graphics.' + name, set()).add(relative)
        graph_data.update(GRAPH_DATA.findall(code), PLOT_DATA.findall(code))
    return found, graph_data


def room_of(relative):
    """The room of a source file: its folder under module/ or runtime/, two
    levels deep in the front end and the Bayesian analyses, whose sub-folders
    are rooms of their own (module/frontend/statements/, module/bayes/models/)."""
    parts = relative.split('/')
    depth = 3 if parts[0] == 'module' and parts[1] in ('frontend', 'bayes') else 2
    return '/'.join(parts[:min(depth, len(parts) - 1)]) + '/'


def kind_of(name, graph_data):
    if name.startswith('Graphics.'):
        return 'graph'
    if name in graph_data or 'Phantom' in name:
        return 'graph data'
    return 'table'


def output_map():
    rows = ['| Template | Kind | Room | Put out by |', '| --- | --- | --- | --- |']
    found, graph_data = template_files()
    for name in sorted(found, key=lambda n: n.lower()):
        rooms = ', '.join(f'`{r}`' for r in sorted({room_of(f) for f in found[name]}))
        files = ', '.join(f'`{f}`' for f in sorted(found[name]))
        rows.append(f'| {TEMPLATE_ROOT}{name} | {kind_of(name, graph_data)} | {rooms} | {files} |')
    return '\n'.join(rows) + '\n'


def split_readme(text):
    begin = text.find(BEGIN)
    end = text.find(END)
    if begin < 0 or end < begin:
        return None
    start = begin + len(BEGIN) + 1
    return text[:start], text[start:end], text[end:]


def missing_paths(text):
    return sorted({path for path in PATH.findall(text)
                   if '*' not in path and not os.path.exists(os.path.join(REPOSITORY, path.rstrip('/')))})


def main(argv):
    table = output_map()
    if len(argv) == 1:
        sys.stdout.write(table)
        return 0
    if len(argv) != 3 or argv[1] not in ('--write', '--check'):
        print(__doc__, file=sys.stderr)
        return 2
    readme = argv[2]
    with open(readme, encoding='utf-8') as file:
        text = file.read()
    parts = split_readme(text)
    if parts is None:
        print(f'error: {readme} has no "{BEGIN}" ... "{END}" block', file=sys.stderr)
        return 1
    head, current, tail = parts
    if argv[1] == '--write':
        with open(readme, 'w', encoding='utf-8') as file:
            file.write(head + table + tail)
        return 0
    failed = False
    if current != table:
        print(f'error: the output map in {readme} is stale: run python3 tools/output_map.py --write {readme}',
              file=sys.stderr)
        failed = True
    for path in missing_paths(text):
        print(f'error: {readme} names `{path}`, which does not exist', file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
