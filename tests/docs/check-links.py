#!/usr/bin/env python3
"""Fails when a relative link or picture path in the documentation points
nowhere: a file that does not exist, or a #heading that the target page does
not have. Web addresses are not followed.

    check-links.py REPOSITORY            README.md and docs/*.md
    check-links.py REPOSITORY FILE...    only these files
"""
import pathlib
import re
import sys

INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)", re.M)
FENCED_CODE = re.compile(r"^(```|~~~).*?^\1", re.M | re.S)
INDENTED_CODE = re.compile(r"^(?: {4}|\t).*$", re.M)
CODE_SPAN = re.compile(r"(`+).+?\1", re.S)
HEADING = re.compile(r"^#{1,6}\s+(.+?)\s*#*\s*$", re.M)


def without_code(text):
    for pattern in (FENCED_CODE, INDENTED_CODE, CODE_SPAN):
        text = pattern.sub("", text)
    return text


def anchors(page):
    """The #fragments a page's headings get, as the usual Markdown renderers
    make them: lower case, punctuation dropped, spaces to hyphens, a number
    added to repeats."""
    seen = {}
    found = set()
    for title in HEADING.findall(FENCED_CODE.sub("", page.read_text(encoding="utf-8"))):
        slug = re.sub(r"[^\w\- ]", "", title.replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def broken_links(page):
    text = without_code(page.read_text(encoding="utf-8"))
    targets = INLINE_LINK.findall(text) + REFERENCE_LINK.findall(text)
    for target in targets:
        if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
            continue  # a web address or another scheme
        path, _, fragment = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        if not linked.exists():
            yield target, "no such file"
        elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
            yield target, f"no heading #{fragment} in {linked.name}"


def main(argv):
    root = pathlib.Path(argv[1]).resolve()
    pages = [pathlib.Path(p).resolve() for p in argv[2:]] or [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    broken = 0
    for page in pages:
        for target, why in broken_links(page):
            print(f"{page.relative_to(root) if page.is_relative_to(root) else page}: ({target}): {why}")
            broken += 1
    print(f"{broken} broken link(s) in {len(pages)} page(s)")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
