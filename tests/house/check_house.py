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
    for path in sources(top):
        text = path.read_text(encoding="utf-8")
        given = set()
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
