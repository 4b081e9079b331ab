#!/usr/bin/env python3
"""The installed manual: index.html is there, every page is UTF-8 HTML in
Spanish, and every link and picture of a page that stays inside the manual
finds its file in the unpacked tree.

usage: check_manual.py MANUAL_DIR
"""

import html.parser
import pathlib
import sys


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets = []
        self.lang = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "html":
            self.lang = attrs.get("lang")
        for name in ("href", "src"):
            if attrs.get(name):
                self.targets.append(attrs[name])


def main() -> int:
    manual = pathlib.Path(sys.argv[1])
    failures = []
    pages = sorted(manual.glob("*.html"))
    if not (manual / "index.html").is_file():
        failures.append(f"no {manual}/index.html")
    for page in pages:
        try:
            text = page.read_text(encoding="utf-8")
        except UnicodeDecodeError as e:
            failures.append(f"{page.name}: not UTF-8 ({e})")
            continue
        links = Links()
        links.feed(text)
        if links.lang != "es":
            failures.append(f"{page.name}: lang={links.lang}")
        for target in links.targets:
            if "://" in target or target.startswith(("mailto:", "#")):
                continue
            path = (page.parent / target.split("#")[0]).resolve()
            if not path.is_file():
                failures.append(f"{page.name}: {target} leads to nothing")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
