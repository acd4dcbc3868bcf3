#!/usr/bin/env python3
"""Checks the layout rules that the build cannot see.

1. Every header in a public area (prog/zarvoInclude/<area>/, aux_/ included,
   and a module's own INCLUDE folders) is paired with a source of the same base
   name in a module that builds that area, or is header-only: it declares
   nothing that needs a definition elsewhere. No header takes the name of a C
   standard header.
2. No test includes another module's private file: a header in another
   module's source folders, in another module's tests, or in the aux_/ folder
   of an area that its own module does not build.

Modules are read from the zarvo_module(...) calls of the CMakeLists.txt files,
so a new module is checked as soon as it is declared. Run from anywhere; exits
non-zero with one line per violation.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
ENGINE_INCLUDE = "prog/zarvoInclude"

# Public headers whose names are an interface in their own right: callers
# include them by these names, so they are not renamed after a source.
INTERFACE_NAMES = {
    "scriptvm/include/": "the script machine's C interface keeps the header names that host code includes",
}

C_STANDARD_HEADERS = {
    "assert", "complex", "ctype", "errno", "fenv", "float", "inttypes", "iso646", "limits", "locale", "math",
    "setjmp", "signal", "stdalign", "stdarg", "stdatomic", "stdbool", "stddef", "stdint", "stdio", "stdlib",
    "stdnoreturn", "string", "tgmath", "threads", "time", "uchar", "wchar", "wctype",
}

HEADER_EXT = (".h", ".hpp")
SOURCE_EXT = (".cpp", ".c")


def tracked_files():
    out = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True, check=True).stdout
    return [f for f in out.split("\n") if f]


# --- modules ---------------------------------------------------------------

KEYWORDS = {"NAME", "LABEL", "DIRS", "AREAS", "INCLUDE", "DEPS", "PRIVATE_DEPS", "TEST_DEPS", "TEST_TIMEOUT",
            "STANDALONE"}


class Module:
    def __init__(self, name, root, dirs, areas, include):
        self.name = name
        self.root = root
        self.dirs = [os.path.normpath(os.path.join(root, d)) for d in (dirs or ["."])]
        self.areas = areas
        self.include = [os.path.normpath(os.path.join(root, d)) for d in include]
        tests = [os.path.join(d, "tests") for d in self.dirs] + [os.path.join(root, "tests")]
        self.tests = sorted(set(os.path.normpath(t) for t in tests))


def parse_modules(files):
    modules = []
    for f in files:
        if os.path.basename(f) != "CMakeLists.txt":
            continue
        text = re.sub(r"#[^\n]*", "", open(os.path.join(ROOT, f)).read())
        for m in re.finditer(r"\bzarvo_module\s*\(([^)]*)\)", text):
            args, key = {}, None
            for tok in m.group(1).split():
                if tok in KEYWORDS:
                    key = tok
                    args.setdefault(key, [])
                elif key:
                    args[key].append(tok)
            name = (args.get("NAME") or ["?"])[0]
            root = os.path.dirname(f) or "."
            modules.append(Module(name, root, args.get("DIRS"), args.get("AREAS", []), args.get("INCLUDE", [])))
    return modules


# --- header-only detection ----------------------------------------------------
# A small scan of declarations, enough for this code base's formatted headers:
# it walks namespace, class and extern "C" scopes, skips function bodies, and
# collects what needs a definition elsewhere: extern objects, static data
# members that are neither inline nor constexpr, and functions declared
# without a body (neither "= 0", "= default" nor "= delete") that the header
# does not define further down.

TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|::|\d[\w.]*|\S')
NOT_NAMES = {"alignas", "decltype", "sizeof", "alignof", "__attribute__", "noexcept", "static_assert", "requires",
             "throw", "__declspec", "if", "while", "for", "switch", "return"}


def strip_code(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r"^\s*#(?:[^\n]*\\\n)*[^\n]*", "", text, flags=re.M)


def skip_template(toks):
    if toks and toks[0] == "template":
        depth, i = 0, 1
        while i < len(toks):
            if toks[i] == "<":
                depth += 1
            elif toks[i] == ">":
                depth -= 1
                if depth == 0:
                    return toks[i + 1:]
            i += 1
    return toks


def clean_statement(t):
    while len(t) >= 2 and t[0] in ("public", "protected", "private") and t[1] == ":":
        t = t[2:]
    while t and t[0] == "template":
        t = skip_template(t)
    while t and t[0] == "[":
        depth = 0
        for j, x in enumerate(t):
            depth += x == "["
            depth -= x == "]"
            if depth == 0:
                t = t[j + 1:]
                break
        else:
            return []
    return t


def first_call(t):
    """Index of the first top-level '(' and whether a top-level '=' occurs."""
    depth, first, eq = 0, None, False
    for j, x in enumerate(t):
        if x in "([{":
            if x == "(" and depth == 0 and first is None:
                first = j
            depth += 1
        elif x in ")]}":
            depth -= 1
        elif x == "=" and depth == 0:
            eq = True
    return first, eq


def callee(t, first):
    if "operator" in t[:first]:
        k = t.index("operator")
        return "operator" + "".join(t[k + 1:first])
    name = t[first - 1]
    return "~" + name if first >= 2 and t[first - 2] == "~" else name


def declaration_needs(t, scope):
    """The name declared by statement t that needs an out-of-line definition, or None."""
    t = clean_statement(t)
    if not t or t[0] in ("typedef", "using", "static_assert", "namespace"):
        return None
    if t[0] == "friend" and len(t) > 1 and t[1] in ("class", "struct"):
        return None
    if "extern" in t:
        k = t.index("extern")
        if k + 1 < len(t) and t[k + 1] == "template":
            return None
        for j, x in enumerate(t):
            if x == "(":
                return t[j + 2] if j + 2 < len(t) and t[j + 1] == "*" else t[j - 1]
        names = [x for x in t if re.match(r"[A-Za-z_]\w*$", x)]
        return names[-1] if names else "?"
    first, eq = first_call(t)
    if eq:
        return None
    if first is None:
        if scope == "class" and "static" in t and "inline" not in t and "constexpr" not in t:
            return t[t.index("[") - 1] if "[" in t else t[-1]
        return None
    if first == 0 or t[first - 1] in NOT_NAMES:
        return None
    if first + 1 < len(t) and t[first + 1] in ("*", "&"):
        return None  # a function pointer member or variable
    if first + 2 < len(t) and t[first + 2] == "::":
        return None  # a pointer to member
    if scope != "class" and first == 1 and not t[0].startswith("~"):
        return None  # a macro call
    if not re.match(r"[A-Za-z_~]", t[first - 1]) and "operator" not in t:
        return None
    return callee(t, first)


def out_of_line_declarations(text):
    toks = TOKEN.findall(strip_code(text))
    stack, stmt, needs, defined = ["ns"], [], [], set()
    for x in toks:
        if x == "{":
            s = skip_template(list(stmt))
            if s and (s[0] == "namespace" or (s[0] == "extern" and len(s) == 2 and s[1].startswith('"'))):
                kind = "ns"
            elif s and s[0] in ("class", "struct", "union", "enum") and "(" not in s and "=" not in s:
                kind = "class"
            elif len(s) > 1 and s[0] == "typedef" and s[1] in ("struct", "union", "enum"):
                kind = "class"
            else:
                kind = "body"
            if stack[-1] != "body" and kind == "body":
                c = clean_statement(s)
                first, _ = first_call(c)
                if first:
                    defined.add(callee(c, first).split("::")[-1])
            stack.append(kind)
            stmt = []
        elif x == "}":
            if len(stack) > 1:
                stack.pop()
            stmt = []
        elif x == ";":
            if stack[-1] != "body":
                n = declaration_needs(stmt, stack[-1])
                if n:
                    needs.append(n)
            stmt = []
        else:
            stmt.append(x)
    return [n for n in dict.fromkeys(needs) if n.split("::")[-1] not in defined]


# --- checks ------------------------------------------------------------------


def check_public_headers(files, modules, errors):
    by_area = {}
    for m in modules:
        for a in m.areas:
            by_area.setdefault(a, []).append(m)
    sources = {}  # (dir, base) -> path
    for f in files:
        if f.endswith(SOURCE_EXT):
            sources[(os.path.dirname(f), os.path.splitext(os.path.basename(f))[0])] = f

    checked = 0
    publics = []
    for f in files:
        if not f.endswith(HEADER_EXT):
            continue
        if f.startswith(ENGINE_INCLUDE + "/"):
            area = f[len(ENGINE_INCLUDE) + 1:].split("/")[0]
            owners = by_area.get(area)
            if not owners:
                errors.append(f"{f}: the area {ENGINE_INCLUDE}/{area}/ is built by no module (zarvo_module AREAS)")
                continue
            publics.append((f, owners, f"area {area}"))
        else:
            # A public folder may be shared (prog/gameLibs/publicInclude holds
            # one subfolder per library): any module that declares it may
            # build the header's source.
            owners = [m for m in modules if any(f.startswith(i + "/") for i in m.include)]
            if owners:
                publics.append((f, owners, ", ".join(m.name for m in owners) + "'s public headers"))
    for f, owners, where in publics:
        base = os.path.splitext(os.path.basename(f))[0]
        if base in C_STANDARD_HEADERS:
            errors.append(f"{f}: named like the C standard header <{base}.h>; name it after its type or service")
        if any(f.startswith(p) for p in INTERFACE_NAMES):
            continue
        checked += 1
        if any((d, base) in sources for m in owners for d in m.dirs):
            continue
        needs = out_of_line_declarations(open(os.path.join(ROOT, f)).read())
        if not needs:
            continue
        elsewhere = sorted(p for (d, b), p in sources.items() if b == base)
        hint = f"; {', '.join(elsewhere)} is built elsewhere: move it to its module's area" if elsewhere else ""
        names = ", ".join(needs[:4]) + (", ..." if len(needs) > 4 else "")
        owner_names = ", ".join(m.name for m in owners)
        errors.append(f"{f}: declares {names} out of line, but no {base}.cpp is built by {owner_names} "
                      f"({where}){hint}")
    return checked


INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def module_of_file(path, modules):
    for m in modules:
        if any(path.startswith(t + "/") for t in m.tests):
            return m
    return None


def check_test_includes(files, modules, errors):
    tracked = set(files)
    private = {}  # folder -> module
    for m in modules:
        for d in m.dirs:
            private[d] = m
    tests_of = [(t, m) for m in modules for t in m.tests]
    checked = 0
    for f in files:
        if not f.endswith(HEADER_EXT + SOURCE_EXT):
            continue
        own = module_of_file(f, modules)
        if not own:
            continue
        checked += 1
        text = open(os.path.join(ROOT, f)).read()
        for kind, inc in INCLUDE_RE.findall(text):
            target = None
            if kind == '"':
                rel = os.path.normpath(os.path.join(os.path.dirname(f), inc))
                if rel in tracked:
                    target = rel
            if not target:
                eng = os.path.normpath(os.path.join(ENGINE_INCLUDE, inc))
                if eng in tracked:
                    parts = inc.split("/")
                    if "aux_" in parts[:-1] and parts[0] not in own.areas:
                        errors.append(f"{f}: includes {eng}, a link header of the area {parts[0]}, "
                                      f"which {own.name} does not build")
                    continue
            if not target:
                for m in modules:
                    for d in m.dirs + m.include:
                        cand = os.path.normpath(os.path.join(d, inc))
                        if cand in tracked:
                            target = cand
                            break
                    if target:
                        break
            if not target:
                continue  # a system or dependency header
            owner = private.get(os.path.dirname(target))
            if owner and owner is not own:
                errors.append(f"{f}: includes {target}, a private header of {owner.name}")
                continue
            for t, m in tests_of:
                if m is not own and target.startswith(t + "/"):
                    errors.append(f"{f}: includes {target} from the tests of {m.name}")
    return checked


def main():
    files = tracked_files()
    modules = parse_modules(files)
    if not modules:
        print("checkLayout: no zarvo_module declarations found", file=sys.stderr)
        return 1
    errors = []
    headers = check_public_headers(files, modules, errors)
    tests = check_test_includes(files, modules, errors)
    if errors:
        print("Layout check failed:", file=sys.stderr)
        for e in errors:
            print("  " + e, file=sys.stderr)
        return 1
    print(f"Layout check: {headers} public headers paired or header-only, {tests} test files include "
          f"only what their module may, across {len(modules)} modules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
