#!/usr/bin/env python3
"""Builds the manual's HTML pages from its Markdown chapters.

usage: build_manual.py OUT_DIR CHAPTER.md...

The first chapter is the index (index.html); each page links to the index and
to the chapters before and after it in the order given. A link to another
chapter is written to its .md file, so the sources read well where they are;
in the HTML it points to the chapter's page. Pictures are the screenshots in
docs/, written as ../NAME.png: they are copied beside OUT_DIR's parent, where
the same relative path finds them installed.
"""

import html
import pathlib
import re
import shutil
import sys

import markdown

TEMPLATE = """<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title} — Manual de KESTO</title>
<style>
body {{ font-family: sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em;
       line-height: 1.5; color: #222; }}
nav {{ font-size: 0.9em; border-bottom: 1px solid #ccc; padding-bottom: 0.4em; }}
nav.bottom {{ border-top: 1px solid #ccc; border-bottom: none; padding-top: 0.4em;
             margin-top: 2em; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: left;
         vertical-align: top; }}
code, pre {{ background: #f4f4f4; }}
pre {{ padding: 0.6em; overflow-x: auto; }}
img {{ max-width: 100%; border: 1px solid #ddd; }}
</style>
</head>
<body>
<nav>{nav}</nav>
{body}
<nav class="bottom">{nav}</nav>
</body>
</html>
"""


def page_name(chapter: pathlib.Path, index: pathlib.Path) -> str:
    return "index.html" if chapter == index else chapter.stem + ".html"


def title_of(text: str, chapter: pathlib.Path) -> str:
    for line in text.splitlines():
        if line.startswith("# "):
            return line[2:].strip()
    sys.exit(f"{chapter}: no title (a first line '# ...')")


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    chapters = [pathlib.Path(p) for p in sys.argv[2:]]
    index = chapters[0]
    names = {c.name for c in chapters}
    out.mkdir(parents=True, exist_ok=True)
    texts = [c.read_text(encoding="utf-8") for c in chapters]
    titles = [title_of(t, c) for t, c in zip(texts, chapters)]
    for i, (chapter, text) in enumerate(zip(chapters, texts)):
        # Links to chapters: their pages; a link to a .md that is no chapter
        # is a mistake in the sources.
        def to_page(match: re.Match) -> str:
            target = match.group(2)
            if target not in names:
                sys.exit(f"{chapter}: link to {target}, which is no chapter of the manual")
            name = "index.html" if target == index.name else pathlib.Path(target).stem + ".html"
            return f"]({name}{match.group(3) or ''})"

        text = re.sub(r"\]\((([^)#/]+\.md))(#[^)]*)?\)", to_page, text)
        for picture in re.findall(r"\]\(\.\./([^)/]+\.png)\)", text):
            source = chapter.parent.parent / picture
            if not source.is_file():
                sys.exit(f"{chapter}: no picture {source}")
            shutil.copyfile(source, out.parent / picture)
        body = markdown.markdown(text, extensions=["tables", "fenced_code"],
                                 output_format="html")
        links = []
        if chapter != index:
            links.append('<a href="index.html">Índice</a>')
        if i > 1:
            links.append(f'<a href="{page_name(chapters[i - 1], index)}">Anterior: '
                         f"{html.escape(titles[i - 1])}</a>")
        if i + 1 < len(chapters):
            links.append(f'<a href="{page_name(chapters[i + 1], index)}">Siguiente: '
                         f"{html.escape(titles[i + 1])}</a>")
        page = TEMPLATE.format(title=html.escape(titles[i]), nav=" · ".join(links), body=body)
        (out / page_name(chapter, index)).write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
