"""Preloading a library of the build into a program under test."""

import os
from pathlib import Path


def preloading(library, env=None):
    """The environment variables that preload `library` into a program
    started with `env` (by default this process's environment).

    ld.so splits LD_PRELOAD at spaces as well as colons, so a build under a
    folder whose path has a space cannot be named there: the library is
    named by its file name alone, which ld.so looks for as it looks for a
    needed library, first in LD_LIBRARY_PATH, which it splits at colons only."""
    library = Path(library)
    env = os.environ if env is None else env
    search = str(library.parent) + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    return {"LD_PRELOAD": library.name, "LD_LIBRARY_PATH": search}
