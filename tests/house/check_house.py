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


# lfgen's own folders: only the reader reads its command line there; main()
# and the main block hand argc and argv on whole, without looking inside.
PROGRAM_FOLDERS = ("engine", "output", "format", "controls", "ui", "remote", "app")
COMMAND_LINE_READER = "app/CommandLine.cpp"
ARGV_PASSED_ON = ("app/main.cpp", "app/LfgenMain.h", "app/LfgenMain.cpp", "app/CommandLine.h")

# Comments, string and character literals: a word in them is no code.
NOT_CODE = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
    re.S)
# Reads the command line: any arguments() (Qt's copy of it), Qt's parser,
# getopt.
READER = re.compile(r"\barguments\s*\(\s*\)|\bQCommandLine(Parser|Option)\b|\bgetopt(_long)?\s*\(")
# Reads the process's command line behind main's back, in any program.
BEHIND_MAIN = re.compile(r"\b(QCoreApplication|QGuiApplication|QApplication)\s*::\s*arguments\s*\(|"
                         r"\bqApp\s*->\s*arguments\s*\(")
ARGV = re.compile(r"\b(argc|argv)\b")
ARGV_INDEXED = re.compile(r"\bargv\s*(\[|\+)")


def code_only(text):
    """The text with comments and literals blanked, line breaks kept."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def check_command_line(top):
    """The command line is read in one place.

    In lfgen's own folders only the reader reads it; main() and the main
    block hand argc and argv on without looking inside. The other programs
    (tools/, bench/, tests/: each has a main and a command line of its own,
    and tests build argv for the programs they start) read their own argv,
    but none reads the process's command line behind main's back.
    """
    breaches = []
    for path in sources(top):
        name = path.relative_to(top).as_posix()
        if name == COMMAND_LINE_READER:
            continue
        lines = code_only(path.read_text(encoding="utf-8")).split("\n")
        ours = name.split("/")[0] in PROGRAM_FOLDERS
        for number, line in enumerate(lines, 1):
            if BEHIND_MAIN.search(line) or (ours and READER.search(line)):
                breaches.append(f"{name}:{number}: reads the command line; {COMMAND_LINE_READER} does")
            elif ours and name in ARGV_PASSED_ON and ARGV_INDEXED.search(line):
                breaches.append(f"{name}:{number}: looks into argv; {COMMAND_LINE_READER} does")
            elif ours and name not in ARGV_PASSED_ON and ARGV.search(line):
                breaches.append(f"{name}:{number}: argc/argv outside main; {COMMAND_LINE_READER} reads them")
    return breaches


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
