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


def _code_only(text):
    """The text with comments, literals and preprocessor lines blanked; line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            i = n if text.find("\n", i) < 0 else text.find("\n", i)
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i) and not (text[i - 1 : i].isalnum() or text[i - 1 : i] == "_"):
            delimiter = re.match(r'R"([^(]*)\(', text[i:]).group(1)
            j = text.find(")" + delimiter + '"', i)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif text[i] in "\"'" and not (text[i] == "'" and text[i - 1 : i].isalnum()):
            j = i + 1
            while j < n and text[j] not in (text[i], "\n"):
                j += 2 if text[j] == "\\" else 1
            out.append(text[i] * 2)
            i = j + 1
        elif text[i] == "#" and not text[text.rfind("\n", 0, i) + 1 : i].strip():
            j = i
            while text.find("\n", j) >= 0 and text[text.find("\n", j) - 1] == "\\":
                j = text.find("\n", j) + 1
            j = n if text.find("\n", j) < 0 else text.find("\n", j)
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


_RECORD = re.compile(r"\b(class|struct|union)\b[^;(){}]*$")
_ACCESS = re.compile(r"^\s*(public|private|protected|signals|Q_SIGNALS|(public|private|protected)\s+slots)\s*:(?!:)")


def data_members(text):
    """(line, name, public) of each data member declared in a class, struct or union."""
    code = _code_only(text)
    scopes = []  # [kind, public] per open brace: kind "record", "namespace" or "other"
    head, statement, line, first_line, found = "", "", 1, 1, []
    for i, c in enumerate(code):
        record = scopes and scopes[-1][0] == "record"
        if c == "\n":
            line += 1
        if c == "{":
            if scopes and scopes[-1][0] == "other" or re.search(r"\benum\b", head):
                scopes.append(["other", False])
            elif _RECORD.search(head):
                scopes.append(["record", not re.search(r"\bclass\s", _RECORD.search(head).group(0))])
            elif re.search(r"\bnamespace\b[^;]*$|\bextern\s*""\s*$", head):
                scopes.append(["namespace", False])
            else:
                scopes.append(["other", False])
                statement += "{}" if record else ""
            head = ""
            continue
        if c == "}":
            kind = scopes.pop()[0] if scopes else "namespace"
            head = ""
            if scopes and scopes[-1][0] == "record":
                rest = code[i + 1 :].lstrip()
                if kind == "record":
                    statement = "struct "  # a declarator after a nested record names a member
                elif not rest.startswith((";", ",")):
                    statement = ""  # a function body ends the declaration
            continue
        if c == ";":
            if record:
                found += _declared(statement, first_line, scopes[-1][1])
                statement = ""
            head = ""
            continue
        head += c
        if record:
            if not statement.strip():
                first_line = line
            statement += c
            access = _ACCESS.match(statement)
            if access:
                scopes[-1][1] = access.group(1) in ("public", "signals", "Q_SIGNALS")
                statement = statement[access.end() :]
    return found


def _declared(statement, line, public):
    text = " ".join(statement.split())
    if re.match(r"(using|typedef|friend|template|enum|static_assert|Q_[A-Z_]+)\b", text):
        return []
    if re.fullmatch(r"(class|struct|union) \w+", text):
        return []  # a forward declaration
    text = re.sub(r"^(struct|class|union) ?", "", text)
    while re.search(r"<[^<>]*>", text):
        text = re.sub(r"<[^<>]*>", "", text)
    text = re.split(r"=|\{\}", text)[0]
    if "(" in text or "operator" in text:
        return []
    text = re.sub(r"\[[^\]]*\]|:\s*\w+\s*$", "", text)
    names = [re.search(r"(\w+)\s*$", part) for part in text.split(",")]
    return [(line, name.group(1), public) for name in names if name]


# Public members named as the window's form, the toolkit's controls and the
# sound API name them.
MEMBER_NAMES_AS_GIVEN = {
    "Timer1", "Timer3", "Chart", "Series1", "Series2", "Series3", "Series4", "Series5", "OnScroll",
}
RECORDS_AS_GIVEN = ("WAVEFORMATEX", "WAVEHDR", "WAVEOUTCAPSA")


def check_member_style(top):
    """Members the project names itself end in an underscore (a plain struct's
    public fields are snake_case, without it); the form's, the toolkit's and the
    sound API's own names stay as given."""
    breaches = []
    # The forms' classes declare their controls under the designed names.
    designed = {
        name
        for form in sorted((top / "ui").glob("*.ui"))
        for name in re.findall(r'<widget class="[^"]*" name="([^"]*)"', form.read_text(encoding="utf-8"))
    }
    for path in sources(top):
        text = path.read_text(encoding="utf-8")
        given = set(designed) if path.parent.name == "ui" else set()
        for record in RECORDS_AS_GIVEN:
            match = re.search(r"\bstruct\s+%s\s*\{([^}]*)\}" % record, text)
            if match:
                given |= {name for _, name, _ in data_members("struct X {" + match.group(1) + "};")}
        for line, name, public in data_members(text):
            if name in given or name in MEMBER_NAMES_AS_GIVEN or re.fullmatch(r"k[A-Z]\w*", name):
                continue
            where = f"{path.relative_to(top)}:{line}: member {name}"
            if re.match(r"F[A-Z]", name):
                breaches.append(f"{where}: a field prefix; name it snake_case with a trailing underscore")
            elif not public and not name.endswith("_"):
                breaches.append(f"{where}: a private or protected member ends in an underscore")
            elif re.search(r"[A-Z]", name):
                breaches.append(f"{where}: a public field is snake_case")
    return breaches


def global_declarations(text):
    """(line, name) of each function, type or variable a file declares at global scope."""
    code = _code_only(text)
    depth, head, line, first_line, found = 0, "", 1, 1, []
    for c in code:
        if c == "\n":
            line += 1
        if depth == 0 and c in ";{":
            name = _declared_name(head)
            if name:
                found.append((first_line, name))
            if c == "{" and re.search(r"\bnamespace\b|\bextern\s*""\s*$", head):
                found.pop() if name else None
            head = ""
            depth += c == "{"
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            head = ""
        elif depth == 0:
            if not head.strip():
                first_line = line
            head += c
    return found


def _declared_name(head):
    text = " ".join(head.split())
    while re.search(r"<[^<>]*>", text):
        text = re.sub(r"<[^<>]*>", "", text)
    text = re.sub(r"^template ?", "", text)
    if not text or re.match(r"(namespace|static_assert|using namespace|friend)\b", text):
        return None
    if re.match(r"extern ?""$", text):
        return None
    match = re.match(r"using (\w+) ?=", text)
    if match:
        return match.group(1)
    if re.match(r"using\b", text):
        return None
    match = re.match(r"(?:typedef\b.*?)(\w+) ?(?:\)\(.*)?$", text) if text.startswith("typedef") else None
    if match:
        return match.group(1)
    match = re.search(r"\b(?:class|struct|union|enum)(?: class| struct)? (?:\[\[\w+\]\] )?(\w+)", text)
    if match and "(" not in text[: match.start()]:
        return match.group(1)
    before = text.split("(")[0] if "(" in text else re.split(r"=|\[", text)[0]
    if "operator" in before or re.search(r"::\s*~?\w+\s*$", before):
        return None  # an operator, or a member defined outside its class
    match = re.search(r"(\w+)\s*$", before)
    return match.group(1) if match else None


# The names that the engine and the output thread keep at global scope, as the
# window's design names them; everything else they declare is under lfgen::.
GLOBAL_NAMES_AS_DESIGNED = {
    "TSignalKind", "GenerateBlock", "InterleaveStereo", "TServiceThread", "HWaveOut",
    "Ch_Kind", "Ch_Freq", "Ch_Ampl", "Ch_Time", "Sample_Rate", "F_Set", "F_Out", "Swip_Fn", "Swip_Fw",
    "Swip_T", "U_dB", "U_0dB", "Fasa", "Sig_On", "Swip_Pos", "Noise_Max", "Noise_Min", "Vol_L", "Vol_R",
    "Vol_LR", "waveOutGetDevCapsA", "waveOutOpen", "waveOutPrepareHeader", "waveOutWrite", "waveOutReset",
    "waveOutUnprepareHeader", "waveOutClose", "waveOutSetVolume", "waveOutGetVolume",
}


def check_global_names(top):
    """A header of the engine or the output thread declares at global scope only
    the names the window's design and the sound API give; the project's own names
    are under lfgen::."""
    breaches = []
    for folder in ("engine", "output"):
        for path in sorted((top / folder).glob("*.h")):
            # The sound API's header declares the API's types and constants as the API names them.
            if path.name == "MMSystem.h":
                continue
            for line, name in global_declarations(path.read_text(encoding="utf-8")):
                # TSignalKind's values (sk...) stay beside their type.
                if name not in GLOBAL_NAMES_AS_DESIGNED and not re.fullmatch(r"sk[A-Z]\w*", name):
                    breaches.append(f"{path.relative_to(top)}:{line}: {name} at global scope; put it under lfgen::")
    return breaches


RULES = {
    "includes": check_includes,
    "command-line": check_command_line,
    "member-style": check_member_style,
    "global-names": check_global_names,
}


def main():
    rule, top = sys.argv[1], pathlib.Path(sys.argv[2])
    breaches = RULES[rule](top)
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
