#!/usr/bin/env python3
"""Checks the documentation against the checkout: every relative link leads to a file that is
there, and every script or program of the checkout that a command block runs (tools/..., bench/...)
is there and can be run as written (a script named as a command has its executable bit).

usage: check_doc_commands.py REPOSITORY
"""
import os
import re
import sys

DOCUMENTS = ["README.md", "docs/DEVELOPING.md", "docs/REMOTE-COMMANDS.md", "tests/README.md", "bench/README.md"]
LINK = re.compile(r"\]\(([^)#\s]+)(#[^)]*)?\)")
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


def main():
    root = sys.argv[1]
    problems = []
    for document in DOCUMENTS:
        path = os.path.join(root, document)
        if not os.path.isfile(path):
            problems.append("%s: missing" % document)
            continue
        text = open(path, encoding="utf-8").read()
        folder = os.path.dirname(path)
        for target, anchor in LINK.findall(text):
            if "://" in target:
                continue
            linked = os.path.join(folder, target)
            if not os.path.exists(linked):
                problems.append("%s: link to %s, which is not there" % (document, target))
            elif anchor and linked.endswith(".md") and anchor[1:] not in anchors(linked):
                problems.append("%s: link to %s%s, a heading that is not there" % (document, target, anchor))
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
    for problem in problems:
        print(problem, file=sys.stderr)
    print("%d documents checked, %d problems" % (len(DOCUMENTS), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
