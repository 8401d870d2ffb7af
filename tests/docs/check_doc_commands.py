#!/usr/bin/env python3
"""Checks the documentation against the checkout: every relative link leads to a file that is
there and every link to a heading (in the same document or another) to a heading that is there;
every script or program of the checkout that a command block runs (tools/..., bench/...) is there
and can be run as written (a script named as a command has its executable bit). And what can be
read from the code mechanically: every JUCE patch in cmake/patches is described in
docs/DEVELOPING.md by its file name; the README's keyboard shortcuts are exactly the keys
RemoteCommands::handleKey binds; every VELTRANE_* variable the plug-ins read is in the README and
every one the build, the tools and the tests read is in some document; every vsthost command and
option the documents run is one the tool knows.

usage: check_doc_commands.py REPOSITORY
"""
import os
import re
import sys

DOCUMENTS = ["README.md", "docs/DEVELOPING.md", "docs/REMOTE-COMMANDS.md", "tests/README.md", "bench/README.md"]
LINK = re.compile(r"\]\(([^)#\s]+)(#[^)]*)?\)")
SAME_DOCUMENT_LINK = re.compile(r"\]\(#([^)\s]+)\)")
COMMAND_PATH = re.compile(r"^(?:[A-Z_]+=\S+\s+)*((?:tools|bench)/\S+)")
MENTIONED_PATH = re.compile(r"(?<![\w/.$-])((?:tools|bench|tests|docs|cmake)/[\w./-]*\w)(?![\w*<])")


def anchors(path):
    """The anchors of a Markdown file's headings, as GitHub makes them."""
    result = set()
    for line in open(path, encoding="utf-8"):
        if line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            result.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return result


def command_lines(text):
    """The lines of the ```sh blocks, continuations joined."""
    lines, inside, pending = [], False, ""
    for line in text.splitlines():
        if line.startswith("```"):
            inside = line.strip() == "```sh" and not inside
            continue
        if not inside:
            continue
        line = pending + line.strip()
        if line.endswith("\\"):
            pending = line[:-1] + " "
            continue
        pending = ""
        lines.append(line.split("#")[0].strip() if not line.startswith("[") else line)
    return lines


def read(root, relative):
    with open(os.path.join(root, relative), encoding="utf-8") as file:
        return file.read()


def files_below(root, folders, endings):
    """The checkout's files below `folders` whose names end with one of `endings`, relative paths."""
    found = []
    for folder in folders:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            found += [os.path.relpath(os.path.join(directory, n), root) for n in names if n.endswith(endings)]
    return sorted(found)


def check_patches(root, problems):
    """Every patch the build applies is described in docs/DEVELOPING.md, and every patch named there
    exists."""
    developing = read(root, "docs/DEVELOPING.md")
    patches = sorted(n for n in os.listdir(os.path.join(root, "cmake/patches")) if n.endswith(".patch"))
    for name in patches:
        if not re.search(r"(?<![\w.-])%s(?![\w.-])" % re.escape(name), developing):
            problems.append("docs/DEVELOPING.md: does not describe cmake/patches/%s" % name)
    for name in sorted(set(re.findall(r"\b(juce_\w+\.patch)\b", developing)) - set(patches)):
        problems.append("docs/DEVELOPING.md: describes %s, which is not in cmake/patches" % name)


SHORTCUT_MODIFIERS = ("Ctrl", "Alt", "Shift")
SPECIAL_KEYS = {"upKey": "Up", "downKey": "Down", "pageUpKey": "Page Up", "pageDownKey": "Page Down"}
MODIFIER_TEST = re.compile(r"\bif\s*\(((?:\s*(?:&&\s*)?!?\s*(?:shift|ctrl|alt)\b)+)\s*\)")
SHORTCUT = re.compile(r"^((?:(?:Ctrl|Alt|Shift)\+)*)(Up|Down|Page Up|Page Down|\[|\]|[0-9])$")


def shortcut(modifiers, key):
    return "+".join([m for m in SHORTCUT_MODIFIERS if m in modifiers] + [key])


def bound_shortcuts(source):
    """The keys RemoteCommands::handleKey answers: its body is a run of blocks, each opened by a
    test of the three modifiers, that compare the key code with KeyPress constants or characters."""
    start = source.find("bool RemoteCommands::handleKey")
    end = source.find("\n}\n", start)
    if start < 0 or end < 0:
        return None
    bound, modifiers, digits = set(), None, 0
    for line in source[start:end].splitlines():
        test = MODIFIER_TEST.search(line)
        if test:
            modifiers = [m.capitalize() for negated, m in re.findall(r"(!?)\s*(shift|ctrl|alt)\b", test.group(1)) if not negated]
            continue
        loop = re.search(r"\bdigit\s*<\s*(\d+)", line)
        if loop:
            digits = int(loop.group(1))
        keys = [SPECIAL_KEYS.get(k, k) for k in re.findall(r"KeyPress::(\w+)", line)]
        keys += re.findall(r"\bisKey\s*\('(.)'", line)
        if "'0' + digit" in line:
            keys += [str(d) for d in range(digits)]
        if keys and modifiers is None:
            return None
        bound.update(shortcut(modifiers, key) for key in keys)
    return bound


def listed_shortcuts(readme):
    """The key combinations written in backticks in the README's "Keyboard shortcuts" section;
    "`Ctrl+0` … `Ctrl+5`" stands for the six of them."""
    section = re.search(r"^## Keyboard shortcuts\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
    if not section:
        return None
    text = section.group(1)
    listed = set()
    for first, last in re.findall(r"`([^`]+)`\s*(?:…|\.\.\.|to)\s*`([^`]+)`", text):
        a, b = SHORTCUT.match(first), SHORTCUT.match(last)
        if a and b and a.group(1) == b.group(1) and a.group(2).isdigit() and b.group(2).isdigit():
            listed.update(a.group(1) + str(d) for d in range(int(a.group(2)), int(b.group(2)) + 1))
    for written in re.findall(r"`([^`]+)`", text):
        match = SHORTCUT.match(written)
        if match:
            listed.add(shortcut(match.group(1).split("+"), match.group(2)))
    return listed


def check_shortcuts(root, problems):
    bound = bound_shortcuts(read(root, "vocal/editor/RemoteCommands.cpp"))
    listed = listed_shortcuts(read(root, "README.md"))
    if not bound:
        problems.append("vocal/editor/RemoteCommands.cpp: no keys found in RemoteCommands::handleKey (has its form changed?)")
        return
    if listed is None:
        problems.append("README.md: no section \"## Keyboard shortcuts\"")
        return
    for key in sorted(listed - bound):
        problems.append("README.md: lists the shortcut %s, which Melisorn does not bind" % key)
    for key in sorted(bound - listed):
        problems.append("README.md: does not list the shortcut %s, which Melisorn binds" % key)


def variables_read(root):
    """VELTRANE_* variables read from the environment: (by the plug-ins, by the build, tools and tests).
    Test seams (VELTRANE_TEST_*) that the plug-ins read are set by the tests alone."""
    plugins, others = set(), set()
    for path in files_below(root, ["beat", "limiter", "link", "platform", "vocal"], (".cpp", ".h")):
        plugins.update(v for v in re.findall(r'"(VELTRANE_[A-Z0-9_]+)"', read(root, path)) if not v.startswith("VELTRANE_TEST_"))
    for path in files_below(root, ["tools", "tests", "bench"], (".cpp", ".h")):
        others.update(re.findall(r'getenv\s*\(\s*"(VELTRANE_[A-Z0-9_]+)"', read(root, path)))
    for path in files_below(root, ["tools", "bench", ".ci"], (".sh", "run")):
        others.update(re.findall(r"\$\{?(VELTRANE_[A-Z0-9_]+)", read(root, path)))
    for path in files_below(root, ["tools", "bench"], (".py",)):
        others.update(re.findall(r"environ(?:\.get)?\s*[(\[]\s*[\"'](VELTRANE_[A-Z0-9_]+)", read(root, path)))
    others.update(re.findall(r"\boption\s*\(\s*(VELTRANE_[A-Z0-9_]+)", read(root, "CMakeLists.txt")))
    return plugins, others - plugins


def check_variables(root, texts, problems):
    plugins, others = variables_read(root)
    if not plugins:
        problems.append("found no VELTRANE_* variable in the plug-ins' code (has the way they read it changed?)")
    named = lambda name, text: re.search(r"(?<![A-Z0-9_])%s(?![A-Z0-9_])" % name, text)
    for name in sorted(plugins):
        if not named(name, texts["README.md"]):
            problems.append("README.md: does not describe %s, which the plug-ins read" % name)
    for name in sorted(others):
        if not any(named(name, text) for text in texts.values()):
            problems.append("no document describes %s, which the build, a tool or a test reads" % name)


VSTHOST_RUN = re.compile(r"(?:\$vsthost|\bvsthost)\s+([a-z][\w-]*)(.*)")


def check_vsthost_lines(root, texts, problems):
    source = read(root, "tools/host/VsthostCommandLine.cpp")
    commands = set(re.findall(r'\{\s*"([a-z][a-z-]*)",\s*"[A-Z]', source))
    options = set(re.findall(r'\{\s*"(--[a-z-]+)"', source)) | {"--help"}
    if not commands or not options:
        problems.append("tools/host/VsthostCommandLine.cpp: no commands or options found (has its form changed?)")
        return
    for document, text in texts.items():
        for line in command_lines(text):
            for command, rest in VSTHOST_RUN.findall(line):
                if command not in commands and command != "--help":
                    problems.append("%s: runs vsthost %s, which is no vsthost command" % (document, command))
                for option in re.findall(r"(?<!\S)(--[a-z][\w-]*)", rest):
                    if option not in options:
                        problems.append("%s: runs vsthost with %s, which is no vsthost option" % (document, option))


def main():
    root = sys.argv[1]
    problems = []
    texts = {}
    for document in DOCUMENTS:
        path = os.path.join(root, document)
        if not os.path.isfile(path):
            problems.append("%s: missing" % document)
            continue
        text = open(path, encoding="utf-8").read()
        texts[document] = text
        folder = os.path.dirname(path)
        for target, anchor in LINK.findall(text):
            if "://" in target:
                continue
            linked = os.path.join(folder, target)
            if not os.path.exists(linked):
                problems.append("%s: link to %s, which is not there" % (document, target))
            elif anchor and linked.endswith(".md") and anchor[1:] not in anchors(linked):
                problems.append("%s: link to %s%s, a heading that is not there" % (document, target, anchor))
        for anchor in SAME_DOCUMENT_LINK.findall(text):
            if anchor not in anchors(path):
                problems.append("%s: link to #%s, a heading that is not there" % (document, anchor))
        for mentioned in MENTIONED_PATH.findall(text):
            if "<" in mentioned or "*" in mentioned:
                continue
            if not os.path.exists(os.path.join(root, mentioned)):
                problems.append("%s: names %s, which is not there" % (document, mentioned))
        for line in command_lines(text):
            match = COMMAND_PATH.match(line)
            if match:
                program = os.path.join(root, match.group(1))
                if not os.path.isfile(program):
                    problems.append("%s: runs %s, which is not there" % (document, match.group(1)))
                elif not os.access(program, os.X_OK):
                    problems.append("%s: runs %s, which is not executable" % (document, match.group(1)))
    check_patches(root, problems)
    check_shortcuts(root, problems)
    if "README.md" in texts:
        check_variables(root, texts, problems)
    check_vsthost_lines(root, texts, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    print("%d documents checked, %d problems" % (len(DOCUMENTS), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
