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
3. A non-test source (a module's, a program's, a benchmark's or a fuzz
   target's) includes only its own module's headers and the public headers of
   the modules it sees: those it links (zarvo_module DEPS and PRIVATE_DEPS,
   or target_link_libraries and LIBS) and, since public dependencies
   propagate, their DEPS in turn; a dependency's PRIVATE_DEPS stay hidden, as
   they do from the compiler. A header of prog/zarvoInclude/<area>/ belongs to
   every module that builds the area; the few in OPEN_HEADERS belong to all.
   Headers of no module (system, dependencies, beside a program) are free. A
   program compiles no module's sources or tests. Benchmarks and fuzz targets
   may include a module's private headers and its tests' kit when they link
   its <lib>_internal.
4. Only tests, benchmarks and fuzz targets link a <lib>_internal library.

Modules and targets are read from the CMakeLists.txt files (zarvo_module,
add_executable, add_library, target_link_libraries, target_sources,
target_include_directories and the zarvo_add_* helpers, with set() variables
expanded), so a new module is checked as soon as it is declared. A target whose
sources the parse cannot name (built in a foreach) is checked as the union of
what its CMakeLists.txt links. Checks the repository around this script, or
the tree given as the argument; exits non-zero with one line per violation.
"""
import argparse
import os
import re
import subprocess
import sys

REPO_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
ROOT = REPO_ROOT
ENGINE_INCLUDE = "prog/zarvoInclude"

# Known violations by file, with the reason each is let stand; an entry that
# matches no violation fails, so the list cannot outlive its reasons.
ALLOWED = {}

# Public headers whose names are an interface in their own right: callers
# include them by these names, so they are not renamed after a source.
INTERFACE_NAMES = {
    "scriptvm/include/": "the script machine's C interface keeps the header names that host code includes",
}

# Public headers any module may include, whoever builds them.
OPEN_HEADERS = {
    **{f"prog/zarvoInclude/3d/{h}.h": "the driver interface: modules call it without linking a driver, programs "
                                      "link the real one and tests the recording fake"
       for h in ("drv3d", "drv3dConsts", "driver3dDesc", "drv3dQueries", "drv3dVdecl", "d3dResource", "baseTexture",
                 "videoModes", "drawStat", "tql")},
    "prog/zarvoInclude/3d/ddsxTex.h": "the DDSx file header, written below the texture library that reads it "
                                      "(the image library's encoder, the test kit, the fake driver)",
    "prog/zarvoInclude/ioSys/genIo.h": "the stream interfaces, abstract only: the foundation's name maps read and "
                                       "write through them",
}

C_STANDARD_HEADERS = {
    "assert", "complex", "ctype", "errno", "fenv", "float", "inttypes", "iso646", "limits", "locale", "math",
    "setjmp", "signal", "stdalign", "stdarg", "stdatomic", "stdbool", "stddef", "stdint", "stdio", "stdlib",
    "stdnoreturn", "string", "tgmath", "threads", "time", "uchar", "wchar", "wctype",
}

HEADER_EXT = (".h", ".hpp")
SOURCE_EXT = (".cpp", ".c")


def tracked_files():
    top = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=ROOT, capture_output=True, text=True)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(ROOT):
        out = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True, check=True).stdout
        return [f for f in out.split("\n") if f and os.path.isfile(os.path.join(ROOT, f))]
    # Not a checkout: every file but those in hidden folders and build folders.
    files = []
    for d, subdirs, names in os.walk(ROOT):
        subdirs[:] = sorted(x for x in subdirs
                            if not x.startswith(".") and not os.path.exists(os.path.join(d, x, "CMakeCache.txt")))
        files += [os.path.relpath(os.path.join(d, n), ROOT) for n in sorted(names)]
    return files


# --- modules and targets ------------------------------------------------------
# A small reading of CMake: the commands of every CMakeLists.txt with their
# arguments, set() and list(APPEND) variables expanded in file order (a
# variable set in another file is taken as that file last left it). Names that
# stay unexpanded (a foreach variable) are kept as written.

MODULE_KEYWORDS = {"NAME", "LABEL", "DIRS", "AREAS", "INCLUDE", "DEPS", "PRIVATE_DEPS", "TEST_DEPS", "TEST_TIMEOUT",
                   "TEST_LOCK", "STANDALONE"}
LINK_KEYWORDS = {"PRIVATE", "PUBLIC", "INTERFACE", "LINK_PRIVATE", "LINK_PUBLIC", "LINK_INTERFACE_LIBRARIES",
                 "debug", "optimized", "general", "BEFORE", "AFTER", "SYSTEM"}
LIBRARY_KINDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "WIN32",
                 "MACOSX_BUNDLE"}
BUILD_DIR = "<build>"  # what ${CMAKE_BINARY_DIR} stands for: nothing in the tree


def cmake_commands(text):
    """(command, [(token, quoted)]) for each call in text, comments dropped."""
    calls, i, n = [], 0, len(text)
    name_re = re.compile(r"[A-Za-z_]\w*")
    while i < n:
        c = text[i]
        if c == "#":
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        m = name_re.match(text, i)
        if not m or (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            i += 1
            continue
        j = m.end()
        while j < n and text[j] in " \t":
            j += 1
        if j >= n or text[j] != "(":
            i = m.end()
            continue
        toks, depth, k, cur = [], 1, j + 1, None
        while k < n and depth:
            ch = text[k]
            if ch == '"':
                e = k + 1
                while e < n and text[e] != '"':
                    e += 2 if text[e] == "\\" else 1
                toks.append((text[k + 1:e].replace('\\"', '"'), True))
                k = e + 1
                continue
            if ch == "#" and cur is None:
                e = text.find("\n", k)
                k = n if e < 0 else e
                continue
            if ch in "()" or ch.isspace():
                if cur is not None:
                    toks.append((cur, False))
                    cur = None
                depth += ch == "("
                depth -= ch == ")"
            else:
                cur = (cur or "") + ch
            k += 1
        calls.append((m.group(0).lower(), toks))
        i = k
    return calls


def expand(tok, quoted, scope):
    def sub(m):
        v = scope.get(m.group(1))
        return m.group(0) if v is None else ";".join(v)

    prev = None
    while prev != tok:
        prev, tok = tok, re.sub(r"\$\{(\w+)\}", sub, tok)
    if quoted:
        return [tok]
    return [x for x in tok.split(";") if x]


class Module:
    def __init__(self, name, root, args, cmake):
        self.name = name
        self.root = root
        self.cmake = cmake
        self.dirs = [os.path.normpath(os.path.join(root, d)) for d in (args.get("DIRS") or ["."])]
        self.areas = args.get("AREAS", [])
        self.include = [os.path.normpath(os.path.join(root, d)) for d in args.get("INCLUDE", [])]
        self.deps = args.get("DEPS", [])
        self.private_deps = args.get("PRIVATE_DEPS", [])
        tests = [os.path.join(d, "tests") for d in self.dirs] + [os.path.join(root, "tests")]
        self.tests = sorted(set(os.path.normpath(t) for t in tests))


class Target:
    """A library or program that is not a module: its sources, links and include folders."""

    def __init__(self, name, cmake, kind):
        self.name = name
        self.cmake = cmake
        self.kind = kind  # "program", "library", "test", "bench" or "fuzz"
        self.sources = []
        self.links = []
        self.incdirs = []


def in_tests(path):
    return "tests" in path.split("/")[:-1]


def rel_path(abs_path):
    return os.path.normpath(os.path.relpath(abs_path, ROOT))


def parse_build(files):
    """The modules and other targets of every CMakeLists.txt."""
    lists = [f for f in files if os.path.basename(f) == "CMakeLists.txt"]
    parsed = [(f, cmake_commands(open(os.path.join(ROOT, f)).read())) for f in lists]
    global_scope = {"CMAKE_DL_LIBS": ["dl"], "CMAKE_BINARY_DIR": [BUILD_DIR], "CMAKE_CURRENT_BINARY_DIR": [BUILD_DIR],
                    "CMAKE_SOURCE_DIR": [ROOT], "ZARVO_INCLUDE_DIR": [os.path.join(ROOT, ENGINE_INCLUDE)]}

    def file_scope(f):
        here = os.path.join(ROOT, os.path.dirname(f))
        return here, dict(global_scope, CMAKE_CURRENT_SOURCE_DIR=[here], CMAKE_CURRENT_LIST_DIR=[here])

    def assign(cmd, toks, scope):
        if cmd == "set" and toks:
            vals = [v for t, q in toks[1:] for v in expand(t, q, scope)]
            for stop in ("CACHE", "PARENT_SCOPE"):
                if stop in vals:
                    vals = vals[:vals.index(stop)]
            scope[toks[0][0]] = vals
        elif cmd == "list" and len(toks) > 2 and toks[0][0] == "APPEND":
            scope[toks[1][0]] = scope.get(toks[1][0], []) + [v for t, q in toks[2:] for v in expand(t, q, scope)]

    for _ in range(2):  # the second round sees variables of files read after their use
        for f, calls in parsed:
            _, scope = file_scope(f)
            for cmd, toks in calls:
                assign(cmd, toks, scope)
            for k, v in scope.items():
                if not k.startswith("CMAKE_CURRENT"):
                    global_scope.setdefault(k, v)

    modules, targets = [], {}

    def target(name, f, kind=None):
        t = targets.get(name)
        if not t:
            top = f.split("/")[0]
            if top in ("bench", "fuzz"):
                kind = top
            elif kind is None:
                kind = "test" if name.endswith("_tests") else "program"
            t = targets[name] = Target(name, f, kind)
        return t

    def paths(vals, here):
        out = []
        for v in vals:
            if v.startswith("$<") or "${" in v or v.startswith(BUILD_DIR):
                continue
            out.append(rel_path(os.path.join(here, v)))
        return out

    for f, calls in parsed:
        here, scope = file_scope(f)
        for cmd, toks in calls:
            if cmd in ("set", "list"):
                assign(cmd, toks, scope)
                continue
            vals = [v for t, q in toks for v in expand(t, q, scope)]
            if not vals:
                continue
            if cmd == "zarvo_module":
                args, key = {}, None
                for v in vals:
                    if v in MODULE_KEYWORDS:
                        key = v
                        args.setdefault(key, [])
                    elif key:
                        args[key].append(v)
                name = (args.get("NAME") or ["?"])[0]
                modules.append(Module(name, os.path.dirname(f) or ".", args, f))
            elif cmd in ("add_executable", "add_library"):
                if len(vals) > 1 and vals[1] in ("ALIAS", "IMPORTED"):
                    continue
                srcs = paths([v for v in vals[1:] if v not in LIBRARY_KINDS], here)
                kind = "test" if srcs and all(in_tests(x) for x in srcs) else None
                t = target(vals[0], f, kind or ("library" if cmd == "add_library" else "program"))
                t.sources += srcs
            elif cmd in ("zarvo_add_test", "zarvo_add_display_test", "zarvo_add_bench"):
                name = vals[0] + ("_tests" if cmd == "zarvo_add_display_test" else "")
                t = target(name, f, "bench" if cmd == "zarvo_add_bench" else "test")
                key = None
                for v in vals[1:]:
                    if v in ("SOURCES", "LIBS", "LABEL", "TIMEOUT", "LOCK", "SUPPRESSIONS", "ENGINE"):
                        key = v
                    elif key == "SOURCES":
                        t.sources += paths([v], here)
                    elif key == "LIBS":
                        t.links.append(v)
                if cmd == "zarvo_add_bench":
                    t.incdirs.append("bench/support")
            elif cmd == "target_sources":
                target(vals[0], f).sources += paths([v for v in vals[1:] if v not in LINK_KEYWORDS], here)
            elif cmd == "target_link_libraries":
                target(vals[0], f).links += [v for v in vals[1:] if v not in LINK_KEYWORDS and not v.startswith("$<")]
            elif cmd == "target_include_directories":
                target(vals[0], f).incdirs += paths([v for v in vals[1:] if v not in LINK_KEYWORDS], here)
    # target_link_libraries on a module's own library adds to what it links privately.
    for m in modules:
        t = targets.pop(m.name, None)
        if t:
            m.private_deps += t.links
    return modules, targets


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


INTERNAL_SUFFIX = "_internal"
EXEMPT_KINDS = ("test", "bench", "fuzz")


def check_internal_links(modules, targets, errors):
    """Rule 4: a module or program linking <lib>_internal."""
    checked = 0
    for m in modules:
        checked += 1
        for lib in m.deps + m.private_deps:
            if lib.endswith(INTERNAL_SUFFIX):
                errors.append((m.cmake, f"{m.cmake}: the module {m.name} links {lib}; only tests, benchmarks and "
                                        f"fuzz targets link a module's {INTERNAL_SUFFIX} library"))
    for t in targets.values():
        if t.kind in EXEMPT_KINDS:
            continue
        checked += 1
        for lib in t.links:
            if lib.endswith(INTERNAL_SUFFIX):
                errors.append((t.cmake, f"{t.cmake}: {t.name} links {lib}; only tests, benchmarks and fuzz "
                                        f"targets link a module's {INTERNAL_SUFFIX} library"))
    return checked


class Unit:
    """What compiles a file: a module's library or another target, with the
    modules whose public headers it sees and those whose private ones it may."""

    def __init__(self, name, kind, module, incdirs, public, private):
        self.name = name
        self.kind = kind
        self.module = module
        self.incdirs = incdirs
        self.public = public
        self.private = private


def visible(libs, by_name, targets):
    """Modules whose public headers, and whose private ones, linking libs brings in."""
    public, private, seen, stack = set(), set(), set(), list(libs)
    while stack:
        lib = stack.pop()
        if lib in seen:
            continue
        seen.add(lib)
        if lib.endswith(INTERNAL_SUFFIX) and lib[:-len(INTERNAL_SUFFIX)] in by_name:
            m = by_name[lib[:-len(INTERNAL_SUFFIX)]]
            public.add(m.name)
            private.add(m.name)
            stack += m.deps + m.private_deps
        elif lib in by_name:
            public.add(lib)
            stack += by_name[lib].deps
        elif lib in targets:
            stack += targets[lib].links
    return public, private


class HeaderOwners:
    """Which module a file of the tree belongs to, and as what."""

    def __init__(self, files, modules, targets):
        # Folders of programs' own sources (tools/ beside a module's sources).
        module_dirs = {d for m in modules for d in m.dirs}
        tests = [t for m in modules for t in m.tests]
        self.program_dirs = {os.path.dirname(src) for t in targets.values() if t.kind in ("program", "library")
                             for src in t.sources}
        self.program_dirs = {d for d in self.program_dirs
                             if d not in module_dirs and not any((d + "/").startswith(t + "/") for t in tests)}
        self.by_area = {}
        for m in modules:
            for a in m.areas:
                self.by_area.setdefault(a, []).append(m)
        self.prefixes = []  # (folder, kind, module)
        for m in modules:
            self.prefixes += [(i, "public", m) for i in m.include]
            self.prefixes += [(t, "tests", m) for t in m.tests]
            self.prefixes += [(d, "private", m) for d in m.dirs]
        self.sources = {(os.path.dirname(f), os.path.splitext(os.path.basename(f))[0]) for f in files
                        if f.endswith(SOURCE_EXT)}

    def owners(self, path):
        """(kind, [modules]) for path, or (None, []) for a file of no module."""
        if os.path.dirname(path) in self.program_dirs:
            return None, []
        if path.startswith(ENGINE_INCLUDE + "/"):
            return "public", self.by_area.get(path[len(ENGINE_INCLUDE) + 1:].split("/")[0], [])
        best, kind, found = -1, None, []
        for folder, k, m in self.prefixes:
            if path.startswith(folder + "/") and len(folder) >= best:
                if len(folder) > best:
                    best, kind, found = len(folder), k, []
                found.append(m)
        if kind == "public" and len(found) > 1:
            # A shared public folder holds a subfolder per library
            # (publicInclude/zaGUI/): the header is that library's, or else
            # the one building its source's.
            sub = path[best + 1:].split("/")[0]
            named = [m for m in found if sub in m.root.split("/")]
            base = os.path.splitext(os.path.basename(path))[0]
            paired = [m for m in found if any((d, base) in self.sources for d in m.dirs)]
            found = named or paired or found
        return kind, found


def resolve_include(f, quoted, inc, unit, tracked, modules):
    """The file of the tree that #include names from f in unit, or None."""
    cands = [os.path.join(os.path.dirname(f), inc)] if quoted else []
    cands += [os.path.join(d, inc) for d in unit.incdirs]
    cands.append(os.path.join(ENGINE_INCLUDE, inc))
    cands += [os.path.join(i, inc) for m in modules for i in m.include]
    for c in cands:
        c = os.path.normpath(c)
        if c in tracked:
            return c
    # Another module's private folder: found only when linked through its
    # _internal library, so prefer the module the unit may see privately.
    hits = [(m, os.path.normpath(os.path.join(d, inc))) for m in modules for d in m.dirs]
    hits = [(m, c) for m, c in hits if c in tracked]
    for m, c in hits:
        if m.name in unit.private:
            return c
    return hits[0][1] if hits else None


def check_unit_includes(f, unit, owners, tracked, modules, errors):
    text = open(os.path.join(ROOT, f), errors="replace").read()
    for kind, inc in INCLUDE_RE.findall(text):
        target = resolve_include(f, kind == '"', inc, unit, tracked, modules)
        if not target:
            continue
        what, mods = owners.owners(target)
        if what is None or target in OPEN_HEADERS:
            continue
        names = [m.name for m in mods]
        if unit.module in names:
            if what != "tests":
                continue
        elif what == "public":
            if not mods or set(names) & unit.public:
                continue
            way = "declare in its DEPS or PRIVATE_DEPS" if unit.kind == "module" else "link"
            errors.append((f, f"{f}: includes {target}, a public header of {' or '.join(names)}, which "
                              f"{unit.name} does not {way} (directly or through a dependency's DEPS)"))
            continue
        if unit.kind in ("bench", "fuzz") and set(names) & unit.private:
            continue
        if what == "tests":
            errors.append((f, f"{f}: includes {target} from the tests of {names[0]}; only tests, benchmarks and "
                              f"fuzz targets that link {names[0]}{INTERNAL_SUFFIX} may"))
        else:
            hint = f" that {unit.name} does not link as {names[0]}{INTERNAL_SUFFIX}" if unit.kind in (
                "bench", "fuzz") else "; include its public header instead"
            errors.append((f, f"{f}: includes {target}, a private header of {names[0]}{hint}"))


def check_source_includes(files, modules, targets, errors):
    """Rule 3: what non-test sources, benchmarks and fuzz targets include."""
    tracked = set(files)
    by_name = {m.name: m for m in modules}
    owners = HeaderOwners(files, modules, targets)
    code = [f for f in files if f.endswith(HEADER_EXT + SOURCE_EXT)]
    checked = set()
    for m in modules:
        public, _ = visible(m.deps + m.private_deps, by_name, targets)
        unit = Unit(m.name, "module", m.name, m.dirs, public | {m.name}, {m.name})
        for f in code:
            if os.path.dirname(f) in m.dirs:
                checked.add(f)
                check_unit_includes(f, unit, owners, tracked, modules, errors)
    # Programs, benchmarks and fuzz targets, by the sources they name.
    units_of = {}
    for t in targets.values():
        if t.kind == "test":
            continue
        public, private = visible(t.links, by_name, targets)
        unit = Unit(t.name, t.kind, None, t.incdirs, public, private)
        for src in dict.fromkeys(t.sources):
            kind, mods = owners.owners(src)
            if kind in ("tests", "private") and t.kind not in ("bench", "fuzz"):
                what = "the tests" if kind == "tests" else "the sources"
                errors.append((t.cmake, f"{t.cmake}: {t.name} compiles {src}, one of {what} of {mods[0].name}"))
                continue
            if kind is None and src in tracked:
                units_of.setdefault(src, []).append(unit)
    # Other files of bench/ and fuzz/ (a target built in a foreach, a header
    # beside the sources) take what their folder's CMakeLists.txt links.
    by_list = {}
    for t in targets.values():
        by_list.setdefault(t.cmake, []).append(t)
    for f in code:
        if f in units_of or f.split("/")[0] not in ("bench", "fuzz") or owners.owners(f)[0]:
            continue
        d = os.path.dirname(f)
        while d and os.path.join(d, "CMakeLists.txt") not in by_list:
            d = os.path.dirname(d)
        ts = by_list.get(os.path.join(d, "CMakeLists.txt"), []) if d else []
        public, private = visible([lib for t in ts for lib in t.links], by_name, targets)
        incdirs = [i for t in ts for i in t.incdirs]
        name = os.path.join(d, "CMakeLists.txt") + "'s targets"
        units_of[f] = [Unit(name, f.split("/")[0], None, incdirs, public, private)]
    for f, units in sorted(units_of.items()):
        checked.add(f)
        for unit in units:
            before = len(errors)
            check_unit_includes(f, unit, owners, tracked, modules, errors)
            if len(errors) > before:
                break
    return len(checked)


def apply_allowed(errors, files):
    """Errors left after the allow-list, and the entries that match nothing."""
    if os.path.realpath(ROOT) != os.path.realpath(REPO_ROOT):
        return errors, []
    left = [(f, e) for f, e in errors if f not in ALLOWED]
    hit = {f for f, _ in errors}
    stale = [f"{f}: listed in ALLOWED of scripts/checkLayout.py but breaks no rule any more: remove the entry"
             for f in ALLOWED if f not in hit]
    stale += [f"{f}: listed in OPEN_HEADERS of scripts/checkLayout.py but not in the tree"
              for f in OPEN_HEADERS if f not in files]
    return left, stale


def main():
    global ROOT
    parser = argparse.ArgumentParser(description="Checks the layout rules that the build cannot see.")
    parser.add_argument("root", nargs="?", default=REPO_ROOT, help="the tree to check (default: this repository)")
    ROOT = os.path.abspath(parser.parse_args().root)
    files = tracked_files()
    modules, targets = parse_build(files)
    if not modules:
        print("checkLayout: no zarvo_module declarations found", file=sys.stderr)
        return 1
    errors, located = [], []
    headers = check_public_headers(files, modules, errors)
    tests = check_test_includes(files, modules, errors)
    sources = check_source_includes(files, modules, targets, located)
    links = check_internal_links(modules, targets, located)
    left, stale = apply_allowed(located, files)
    errors += [e for _, e in dict.fromkeys(left)] + stale
    if errors:
        print("Layout check failed:", file=sys.stderr)
        for e in errors:
            print("  " + e, file=sys.stderr)
        return 1
    allowed = len(located) - len(left)
    print(f"Layout check: {headers} public headers paired or header-only, {tests} test files include "
          f"only what their module may, {sources} sources include only what they link, {links} modules and "
          f"programs link no _internal library, across {len(modules)} modules"
          + (f" ({allowed} known violations allowed until the moves land)" if allowed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
