#!/usr/bin/env python3
# /// script
# requires-python = ">=3.8"
# dependencies = []
# ///
"""Quillet's MCP server, for assistants that start servers through a script.

Register it with:

    claude mcp add quillet -- uv run --script "/usr/share/quillet/quillet_mcp.py"

The server itself is `quillet mcp` (standard input and output, one JSON-RPC message per
line); this launcher only finds the quillet executable of the same installation and runs it
in its place. QUILLET_EXECUTABLE names another executable to run instead.
"""

import os
import shutil
import sys


def candidates():
    override = os.environ.get("QUILLET_EXECUTABLE")
    if override:
        yield override
        return
    here = os.path.dirname(os.path.realpath(__file__))
    yield os.path.join(here, "quillet")  # a build tree: the script beside the executable
    yield os.path.join(here, os.pardir, os.pardir, "bin", "quillet")  # <prefix>/share/quillet
    found = shutil.which("quillet")
    if found:
        yield found


def main():
    override = os.environ.get("QUILLET_EXECUTABLE")
    if override and not (os.path.isfile(override) and os.access(override, os.X_OK)):
        reason = "is not an executable file" if os.path.exists(override) else "does not exist"
        sys.stderr.write(
            "quillet_mcp.py: QUILLET_EXECUTABLE names %s, which %s; set it to the path of "
            "the quillet executable, or unset it to find the one installed with this script\n"
            % (override, reason)
        )
        return 1
    for path in candidates():
        if os.path.isfile(path) and os.access(path, os.X_OK):
            path = os.path.normpath(path)
            try:
                os.execv(path, [path, "mcp"] + sys.argv[1:])
            except OSError as error:
                sys.stderr.write("quillet_mcp.py: cannot run %s: %s\n" % (path, error))
                return 1
    sys.stderr.write(
        "quillet_mcp.py: no quillet executable found beside this script, in ../../bin, "
        "or on PATH; set QUILLET_EXECUTABLE to its path\n"
    )
    return 1


if __name__ == "__main__":
    sys.exit(main())
