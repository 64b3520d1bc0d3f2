# SPDX-License-Identifier: MIT
"""Checks that every relative link in README.md and docs/*.md resolves.

    doc_links_test.py [ROOT]     (default: the folder above this script)

A link to a file or folder must name one that exists in the tree; a link
with #anchor into a Markdown file (or into the same page) must name one of
that file's headings, as a code forge makes anchors of them: lowercase,
spaces to '-', every other character but letters, digits, '-' and '_'
dropped, a repeated heading numbered -1, -2, ... Links with a scheme
(https:, mailto:) and links inside code are not checked. Prints each broken
link with its file and line, and exits 1 if there is any.
"""

import re
import sys
from pathlib import Path

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
# [text](target) and ![alt](target), the target up to a space or ')'.
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
# [label]: target
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def strip_inline(text):
    """A heading's text as the forge reads it: no code ticks, no emphasis,
    links reduced to their text."""
    text = CODE_SPAN.sub(lambda m: m.group(2), text)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    return text.replace("*", "")


def slug(heading):
    text = strip_inline(heading).strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def lines_outside_code(path):
    """(line number, text) of every line outside fenced code blocks."""
    fenced = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = FENCE.match(line)
        if match:
            if fenced is None:
                fenced = match.group(1)
            elif match.group(1) == fenced:
                fenced = None
            continue
        if fenced is None:
            yield number, line


def anchors(path):
    seen = {}
    result = set()
    for _, line in lines_outside_code(path):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else f"{base}-{count}")
    return result


def links(path):
    for number, line in lines_outside_code(path):
        line = CODE_SPAN.sub("", line)
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(1)
        match = REFERENCE.match(line)
        if match:
            yield number, match.group(1)


def check(root):
    root = root.resolve()
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    cache = {}
    broken = []
    for page in pages:
        if not page.is_file():
            broken.append(f"{page.relative_to(root)}: missing")
            continue
        for number, target in links(page):
            if not target or SCHEME.match(target) or target.startswith("//"):
                continue
            where = f"{page.relative_to(root)}:{number}: {target}"
            file_part, _, anchor = target.partition("#")
            destination = (page.parent / file_part).resolve() if file_part else page
            if destination != root and root not in destination.parents:
                broken.append(f"{where}: leads out of the tree")
                continue
            if not destination.exists():
                broken.append(f"{where}: no such file")
                continue
            if anchor:
                if destination.suffix != ".md" or not destination.is_file():
                    broken.append(f"{where}: an anchor into a file that is not Markdown")
                    continue
                if destination not in cache:
                    cache[destination] = anchors(destination)
                if anchor not in cache[destination]:
                    broken.append(f"{where}: no heading makes #{anchor}")
    return pages, broken


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    pages, broken = check(root)
    for line in broken:
        print(f"broken link: {line}", file=sys.stderr)
    print(f"{len(pages)} pages checked, {len(broken)} broken links")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
