"""The README and the pages of docs/ as the tests read them: their fenced code blocks, with the
marker that may stand before each, the sample output that follows, and the links of their text.

A block preceded by `<!-- fragment -->` (C++ that does not compile alone) or `<!-- illustration -->`
(a command or build file that is only shown) is not run."""

import glob
import os
import re
from dataclasses import dataclass

from harness import SOURCE_DIR

FENCE = re.compile(r"^```(\S*)\s*$")
MARKER = re.compile(r"^<!-- (fragment|illustration) -->$")
HEADING = re.compile(r"^(#+) (.*)$")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+\1")


@dataclass
class Block:
    page: str  # relative to the source directory
    line: int  # of the opening fence, from 1
    language: str
    marker: str | None
    text: str
    sample: "Block | None" = None  # the output shown for it (a `text` block), if any

    def where(self):
        return f"{self.page}:{self.line}"


def pages():
    """README.md and every page of docs/, relative to the source directory."""
    return ["README.md"] + sorted(os.path.relpath(path, SOURCE_DIR)
                                  for path in glob.glob(os.path.join(SOURCE_DIR, "docs", "*.md")))


def read(page):
    with open(os.path.join(SOURCE_DIR, page), encoding="utf-8") as text:
        return text.read().splitlines()


def parse(page):
    """The page's code blocks, and its prose lines (number and text) outside them."""
    lines = read(page)
    blocks, prose = [], []
    marker, fence = None, None
    for number, line in enumerate(lines, 1):
        if fence is not None:
            if line == "```":
                blocks.append(Block(page, fence[0], fence[1], fence[2], "\n".join(fence[3])))
                fence = None
            else:
                fence[3].append(line)
            continue
        opening = FENCE.match(line)
        if opening:
            fence = (number, opening.group(1), marker, [])
            marker = None
            continue
        prose.append((number, line))
        if MARKER.match(line):
            marker = MARKER.match(line).group(1)
        elif line.strip():
            marker = None
    if fence is not None:
        raise AssertionError(f"{page}:{fence[0]}: a code block is not closed")
    attach_samples(lines, blocks)
    return blocks, prose


def attach_samples(lines, blocks):
    """A command's sample is the `text` block right after it (blank lines between at most). A C++
    example's is the first `text` block after it, before any heading or other C++ block."""
    for index, block in enumerate(blocks):
        for following in blocks[index + 1:]:
            between = lines[block_end(lines, block):following.line - 1]
            if block.language == "sh":
                if following.language == "text" and not any(line.strip() for line in between):
                    block.sample = following
                break
            if following.language == "cpp" or any(HEADING.match(line) for line in between):
                break
            if following.language == "text":
                block.sample = following
                break


def block_end(lines, block):
    """The index (from 0) of the line after the block's closing fence."""
    return block.line + block.text.count("\n") + (2 if block.text else 1)


def headings(page):
    """The anchors of the page's headings, as the rendered page names them."""
    _, prose = parse(page)
    anchors = set()
    for _, line in prose:
        heading = HEADING.match(line)
        if heading:
            title = heading.group(2).strip().lower()
            anchors.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return anchors


def links(page):
    """The targets of the page's links in its prose (not in code), with their line numbers."""
    _, prose = parse(page)
    return [(number, target) for number, line in prose
            for target in LINK.findall(CODE_SPAN.sub("", line))]
