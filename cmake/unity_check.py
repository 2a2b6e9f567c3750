#!/usr/bin/env python3
"""Forms the unity batches of the build and checks them before they compile.

The files of a batch are compiled as one translation unit, so what one of them keeps to itself
(a helper or constant in its anonymous namespace, a static function, a macro it does not
#undef) the files after it see too. A second definition of the name fails to compile, far from
its cause; a call meant for another function or a header's constant of the same name can
become ambiguous, or pick the other file's overload without a word. Two files go in one batch
only when neither defines a file-local name that the other defines or names (a name after
'.', '->' or '::' cannot mean the other file's, and does not count). A file with a using-
directive or 'using enum' at namespace scope, which opens a whole namespace or enum to the
files after it, is compiled on its own.

    unity_check.py group <size> <request>
    unity_check.py check <manifest> <stamp> <regroup>

"group" runs at configure time. The request holds "<manifest>\t<file>" lines; each manifest
gets the batches of its files, folder by folder, at most <size> files each, as CMake code that
sets quorvel_unity_batches and quorvel_unity_batch_<n>. "check" runs before a target's batches
compile: it writes the stamp when they are still sound, and otherwise says why and touches
<regroup>, a file CMake watches, so that the next build forms the batches anew.
"""

import os
import re
import sys

IDENT = r"[A-Za-z_]\w*"
# Comments, raw strings, strings and character literals (not a digit separator: 1'000).
LITERALS = re.compile(r"""//[^\n]*|/\*.*?\*/|\bR"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|"""
                      r"""(?<![\w])'(?:\\.|[^'\\\n])*'""", re.S)
PREPROCESSOR = re.compile(r"(?m)^[ \t]*#.*(?:\\\n.*)*$")
# Declarations that define no file-local name, or may be repeated as long as they mean the same
# (a using-declaration, an alias of a type or a namespace).
SKIPPED_HEADS = re.compile(r"^(using|namespace|static_assert|extern|friend|typedef)\b")
STATIC = re.compile(r"^\s*(?:inline\s+)?static\b")
DIRECTIVE = re.compile(r"^\s*using\s+(enum|namespace)\s+([\w:]+)")
# An identifier that is not a member or a qualified name: one that may mean a file-local name.
UNQUALIFIED = re.compile(r"(?<![\w.])(?<!::)(?<!->)(" + IDENT + ")")


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def without_angles(head):
    """Drops template argument lists, so commas and parentheses inside them do not count."""
    out, depth = [], 0
    for c in head:
        if c == "<":
            depth += 1
        elif c == ">" and depth > 0:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def declared_name(head):
    """The name a namespace-scope declaration introduces, or None."""
    head = re.sub(r"\[\[.*?\]\]", " ", head)
    head = re.sub(r"^\s*template\s*<", "<", head)
    head = without_angles(head).strip()
    if head.startswith("<"):
        head = head[1:].strip()
    if not head or SKIPPED_HEADS.match(head):
        return None
    kind = re.match(r"^(?:enum\s+(?:class|struct)\s+|struct\s+|class\s+|union\s+|enum\s+)("
                    + IDENT + ")", head)
    if kind:
        return kind.group(1)
    declarator = head.split("=")[0]
    if "(" in declarator:
        before = head[: head.index("(")].rstrip()
        name = re.search(r"(operator\s*\S+|" + IDENT + r")$", before)
        # A call at namespace scope with nothing before it is a macro (TEST, INSTANTIATE_...);
        # a qualified name defines a member of a class declared elsewhere.
        if not name or not before[: name.start()].strip() or before[: name.start()].endswith(":"):
            return None
        return re.sub(r"\s+", "", name.group(1))
    name = re.search(r"(" + IDENT + r")\s*(?:\[[^\]]*\]\s*)*$", declarator.rstrip())
    if name and re.search(IDENT + r"[\s\*&>]+" + name.group(1) + r"\b", declarator):
        return name.group(1)
    return None


class Source:
    """What one source file means to the others of its batch."""

    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
        self.names = {}  # file-local name -> line
        self.macros = {}  # macro left defined -> line
        self.alone = None  # line of a using-directive at namespace scope
        for number, line in enumerate(raw.splitlines(), 1):
            define = re.match(r"^\s*#\s*define\s+(" + IDENT + ")", line)
            undef = re.match(r"^\s*#\s*undef\s+(" + IDENT + ")", line)
            if define:
                self.macros[define.group(1)] = number
            elif undef:
                self.macros.pop(undef.group(1), None)
        code = PREPROCESSOR.sub(blank, LITERALS.sub(blank, raw))
        self.tokens = set(re.findall(IDENT, code))
        self.uses = set(UNQUALIFIED.findall(code))
        self._scan(code)

    def _scan(self, code):
        scopes = []  # "anonymous", "named" or "other" for each open brace
        head_start = 0
        for match in re.finditer(r"[{};]", code):
            i, c = match.start(), match.group(0)
            head = code[head_start:i]
            head_start = i + 1
            if c == "}":
                if scopes:
                    scopes.pop()
                continue
            if "other" in scopes:
                if c == "{":
                    scopes.append("other")
                continue
            if c == "{":
                ns = re.search(r"\bnamespace\s*(" + IDENT + r"(?:::" + IDENT + r")*)?\s*$", head)
                if ns or re.search(r"\bextern\s*$", head):
                    scopes.append("anonymous" if ns and not ns.group(1) else "named")
                    continue
                scopes.append("other")
            line = code.count("\n", 0, i - len(head.lstrip())) + 1
            directive = DIRECTIVE.match(head)
            if directive and not directive.group(2).endswith("_literals"):
                self.alone = self.alone or line
                continue
            static = STATIC.match(head)
            if "anonymous" in (scopes[:-1] if c == "{" else scopes) or static:
                name = declared_name(head[static.end():] if static else head)
                if name and name not in self.names:
                    self.names[name] = line

    def place(self, name):
        line = self.names.get(name) or self.macros.get(name)
        return f"{self.path}:{line}"


def conflicts(a, b):
    """Why files a and b cannot share a batch: (name, explanation) pairs."""
    found = []
    for one, other in ((a, b), (b, a)):
        for name in sorted(one.names):
            if name in other.names and one is a:
                found.append((name, f"defined in {a.place(name)} and {b.place(name)}"))
            elif name in other.uses and name not in other.names:
                found.append((name, f"defined in {one.place(name)}, named in {other.path}"))
        for name in sorted(one.macros):
            if name in other.tokens:
                found.append((name, f"macro of {one.place(name)}, named in {other.path}"))
    return found


def group(size, sources):
    """The batches of one folder's files: in file order, each file joins the first batch that
    has room and no conflict with it. Batches of one file are left out."""
    count = len(sources)
    room = -(-count // -(-count // size))  # as even as can be: nine files are five and four
    batches = []
    for source in sources:
        if source.alone:
            continue
        for batch in batches:
            if len(batch) < room and not any(conflicts(source, mate) for mate in batch):
                break
        else:
            batch = []
            batches.append(batch)
        batch.append(source)
    return [[source.path for source in batch] for batch in batches if len(batch) > 1]


def write_manifest(manifest, batches):
    """Writes the batches as CMake code, leaving the file untouched when nothing changed."""
    text = f"set(quorvel_unity_batches {len(batches)})\n"
    for index, batch in enumerate(batches):
        files = " ".join(f"[==[{path}]==]" for path in batch)
        text += f"set(quorvel_unity_batch_{index} {files})\n"
    try:
        with open(manifest, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(manifest, "w", encoding="utf-8") as f:
        f.write(text)


def read_manifest(manifest):
    with open(manifest, encoding="utf-8") as f:
        lines = [line for line in f if line.startswith("set(quorvel_unity_batch_")]
    return [re.findall(r"\[==\[(.*?)\]==\]", line) for line in lines]


def form(size, request):
    targets = {}
    with open(request, encoding="utf-8") as f:
        for line in f:
            manifest, path = line.rstrip("\n").split("\t")
            folders = targets.setdefault(manifest, {})
            folders.setdefault(os.path.dirname(path), []).append(path)
    for manifest, folders in targets.items():
        batches = []
        for folder in sorted(folders):
            batches += group(size, [Source(path) for path in sorted(folders[folder])])
        write_manifest(manifest, batches)
    return 0


def check(manifest, stamp, regroup):
    problems = []
    for batch in read_manifest(manifest):
        sources = [Source(path) for path in batch]
        for index, source in enumerate(sources):
            if source.alone:
                problems.append(f"{source.path}:{source.alone}: a using-directive at namespace "
                                "scope opens a whole namespace to the files after it")
            for mate in sources[index + 1:]:
                problems += [f"{name}: {why}" for name, why in conflicts(source, mate)]
    if problems:
        print("error: files compiled as one unit (a unity batch) no longer keep their "
              "file-local names apart:", file=sys.stderr)
        for problem in problems:
            print(f"  {problem}", file=sys.stderr)
        print("The batches are formed anew, keeping these files apart, when you build again.",
              file=sys.stderr)
        # CMake watches this file: touching it makes the next build configure again.
        os.utime(regroup)
        return 1
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("")
    return 0


def main():
    if sys.argv[1] == "group":
        return form(int(sys.argv[2]), sys.argv[3])
    return check(sys.argv[2], sys.argv[3], sys.argv[4])


if __name__ == "__main__":
    sys.exit(main())
