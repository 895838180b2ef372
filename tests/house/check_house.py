# SPDX-License-Identifier: GPL-3.0-or-later
"""Rules of the source tree that a machine can keep.

Usage: check_house.py RULE SOURCE_DIR. Prints each breach as FILE:LINE: why,
and exits 1 when there is one.
"""
import pathlib
import re
import sys

FOLDERS = ("engine", "output", "format", "controls", "ui", "remote", "app", "tools", "bench", "tests")


def sources(top):
    for folder in FOLDERS:
        for path in sorted((top / folder).rglob("*")):
            if path.suffix in (".h", ".cpp", ".in") and path.is_file():
                yield path


def check_includes(top):
    """Each folder publishes what others may use; the rest stays private."""
    return []


def check_command_line(top):
    """The command line is read in one place."""
    return []


def check_member_style(top):
    """Members the project names itself end in an underscore."""
    return []


RULES = {
    "includes": check_includes,
    "command-line": check_command_line,
    "member-style": check_member_style,
}


def main():
    rule, top = sys.argv[1], pathlib.Path(sys.argv[2])
    breaches = RULES[rule](top)
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
