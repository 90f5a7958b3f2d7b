#!/usr/bin/env python3
"""Loads each make_*.py script of the folder given (its shapes and helpers, not its main)
and checks that it has a main to run. Exit status 1 names every script that fails."""
import importlib
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree


def main():
    folder = pathlib.Path(sys.argv[1]).resolve()
    scripts = sorted(folder.glob("make_*.py"))
    if not scripts:
        print(f"no make_*.py scripts in {folder}")
        return 1
    sys.path.insert(0, str(folder))
    failed = []
    for path in scripts:
        try:
            module = importlib.import_module(path.stem)
        except Exception as e:  # any failure to load is the script's fault
            failed.append(f"{path.name}: {type(e).__name__}: {e}")
            continue
        if not callable(getattr(module, "main", None)):
            failed.append(f"{path.name}: no main()")
    for line in failed:
        print(line)
    print(f"{len(scripts) - len(failed)} of {len(scripts)} scripts load")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
