#!/usr/bin/env python3
"""Lists the heap routines a shared library or program imports.

The procedure module takes all of its memory from the host's pools, so that
a refused block ends the step with a message (and the failure-injection
loop can refuse each one). A standard container, a std::string or a stable
sort would take memory from the heap instead, where no refusal reaches the
step: the built library then imports operator new or malloc. This check
reads the library's undefined dynamic symbols (nm -D) and fails, naming
each, when it imports one of them.

    python3 tools/heap_imports.py build/module/libqaxtolma.so
"""
import re
import subprocess
import sys

# operator new and new[] (_Znw, _Zna), delete and delete[] (_Zdl, _Zda),
# and the C allocation routines.
HEAP_ROUTINE = re.compile(
    r"^(_Zn[wa]|_Zd[la]|malloc$|calloc$|realloc$|reallocarray$|free$|strdup$|strndup$|"
    r"posix_memalign$|aligned_alloc$|memalign$|valloc$|pvalloc$)")


def imported_symbols(library):
    listing = subprocess.run(["nm", "-D", "--undefined-only", library], check=True, capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if fields:
            yield fields[-1].split("@")[0]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    library = argv[1]
    found = sorted({name for name in imported_symbols(library) if HEAP_ROUTINE.match(name)})
    if not found:
        return 0
    shown = subprocess.run(["c++filt"] + found, capture_output=True, text=True).stdout.split("\n")
    for mangled, readable in zip(found, shown):
        print(f"{library} imports the heap routine {readable or mangled} ({mangled})")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
