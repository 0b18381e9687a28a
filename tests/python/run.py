"""Runs one file of the Python tests with pytest.  Exits 77, which ctest
counts as skipped, when the interpreter lacks pytest or a module the file
needs, naming the Debian package that brings it."""
import importlib.util
import sys

PACKAGES = {"pytest": "python3-pytest", "dask": "python3-dask", "distributed": "python3-distributed"}


def main():
    # Guarded: worker processes started by spawning import this file again.
    for name in ["pytest"] + sys.argv[2:]:
        if importlib.util.find_spec(name) is None:
            print("skipped: %s has no module %s (Debian package %s)"
                  % (sys.executable, name, PACKAGES.get(name, name)))
            return 77
    import pytest

    return pytest.main(["-q", "-p", "no:cacheprovider", sys.argv[1]])


if __name__ == "__main__":
    sys.exit(main())
