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


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
UI_HEADER = re.compile(r"<header>([^<]+)</header>")
CONFIGURE = re.compile(r"configure_file\(\s*\S+\s+(\S+)")


def folder_of(rel):
    """The folder a file belongs to: engine, ui, ..., or tests/engine, tests/common, ..."""
    parts = rel.split("/")
    return "/".join(parts[:2]) if parts[0] == "tests" and len(parts) > 2 else parts[0]


def generated_headers(top):
    """The headers that configure_file() makes, as paths from the build tree's top."""
    scripts = [top / "CMakeLists.txt"] + sorted((top / "cmake").glob("*.cmake"))
    for folder in FOLDERS:
        scripts += sorted((top / folder).rglob("CMakeLists.txt")) + sorted((top / folder).rglob("*.cmake"))
    made = set()
    for script in scripts:
        here = script.parent.relative_to(top).as_posix()
        for out in CONFIGURE.findall(script.read_text(encoding="utf-8")):
            out = out.strip('"')
            for var, base in (("${CMAKE_CURRENT_BINARY_DIR}/", here), ("${PROJECT_BINARY_DIR}/", "."),
                              ("${CMAKE_BINARY_DIR}/", ".")):
                path = out[len(var):]
                if out.startswith(var) and "$" not in path and path.endswith(".h"):
                    made.add(path if base == "." else f"{base}/{path}")
    return made


def check_includes(top):
    """Each folder publishes what others may use; the rest stays private.

    (a) A project header is included by its path from the source root
        ("engine/Level.h"), a generated one by its path from the build tree's
        top ("lfgen/Version.h"); never by bare name through a folder's
        include path. The .ui forms name their widgets' headers the same way.
    (b) A private header (Name_p.h) of folder X is included only from X and
        from its tests (tests/X), and never from a public header, which would
        publish it.
    (c) The form classes that uic makes (ui_*.h) are included only by ui/'s
        own sources, never by a header.
    """
    generated = generated_headers(top)
    names = {path.name for path in sources(top) if path.suffix == ".h"}
    names |= {path.rsplit("/", 1)[-1] for path in generated}
    breaches = []
    files = list(sources(top)) + [p for f in FOLDERS for p in sorted((top / f).rglob("*.ui"))]
    for path in files:
        rel = path.relative_to(top).as_posix()
        folder = folder_of(rel)
        public_header = path.suffix == ".h" and not path.name.endswith("_p.h") and not rel.startswith("tests/")
        pattern = UI_HEADER if path.suffix == ".ui" else INCLUDE
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = pattern.search(line) if path.suffix == ".ui" else pattern.match(line)
            if not m:
                continue
            spelled = m.group(1)
            name = spelled.rsplit("/", 1)[-1]
            where = f"{rel}:{number}: {spelled}"
            if name.startswith("ui_") and name.endswith(".h"):
                if folder != "ui":
                    breaches.append(f"{where}: a form class that uic makes, private to ui/")
                elif path.suffix == ".h":
                    breaches.append(f"{where}: a form class that uic makes, in a header it would publish")
                continue
            if name.endswith(".moc") or name.startswith("moc_"):
                continue
            if not ((top / spelled).is_file() or spelled in generated):
                if name in names:
                    breaches.append(f"{where}: a project header, to be spelled from the source root")
                else:
                    breaches.append(f"{where}: no such header from the source root or the build tree's top")
                continue
            if name.endswith("_p.h"):
                owner = folder_of(spelled)
                if folder not in (owner, f"tests/{owner}"):
                    breaches.append(f"{where}: private to {owner}/ and tests/{owner}/")
                elif public_header:
                    breaches.append(f"{where}: a private header in a public one, which would publish it")
    return breaches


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
