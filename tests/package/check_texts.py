#!/usr/bin/env python3
"""Checks the text files of the unpacked release folder.

  check_texts.py FOLDER

- Every .html page is UTF-8, says so, and stands alone: every picture,
  style sheet and script is inside the page (a data: URI), and every link
  leads to a web address, to an anchor of the page itself or to a page in
  the folder (with the anchor there). The two guides link each other and
  the scenario reference, and carry the curves picture.
- README.txt is UTF-8 with CR LF line ends and names every file and folder
  at the top of the release folder.
"""
import re
import sys
from html.parser import HTMLParser
from pathlib import Path

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids = set()
        self.links = []      # (tag, attribute, value)
        self.charset = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "name" in attrs:
            self.ids.add(attrs["name"])
        if tag == "meta" and attrs.get("charset"):
            self.charset = attrs["charset"].lower()
        for attribute in ("src", "href", "data", "poster", "srcset"):
            if attrs.get(attribute) is not None:
                self.links.append((tag, attribute, attrs[attribute]))


def read_page(path):
    try:
        text = path.read_bytes().decode("utf-8")
    except UnicodeDecodeError as error:
        fail(f"{path.name} is not UTF-8: {error}")
        return None
    page = Page()
    page.feed(text)
    page.text = text
    return page


def check_pages(folder):
    pages = {path.name: read_page(path) for path in sorted(folder.glob("*.html"))}
    for name, page in pages.items():
        if page is None:
            continue
        if page.charset != "utf-8":
            fail(f"{name} declares charset {page.charset}, not utf-8")
        for match in re.finditer(r"url\(\s*['\"]?([^)'\"]*)", page.text):
            if not match.group(1).startswith("data:"):
                fail(f"{name}: style refers to {match.group(1)}, which is not inside the page")
        for tag, attribute, value in page.links:
            if tag == "a" and attribute == "href":
                if re.match(r"(https?|mailto):", value):
                    continue
                target, _, anchor = value.partition("#")
                if not target:
                    target_page = page
                else:
                    target_path = (folder / target)
                    if "/" in target or "\\" in target or not target_path.is_file():
                        fail(f"{name}: link to {value}, which is not a page of the release folder")
                        continue
                    target_page = pages.get(target)
                if anchor and (target_page is None or anchor not in target_page.ids):
                    fail(f"{name}: link to {value}, whose anchor is not there")
            elif not value.startswith("data:"):
                fail(f"{name}: <{tag} {attribute}=\"{value[:80]}\"> is not inside the page")
    for guide, other in (("authoring.html", "authoring.ja.html"), ("authoring.ja.html", "authoring.html")):
        page = pages.get(guide)
        if page is None:
            fail(f"no {guide}")
            continue
        hrefs = {value.partition("#")[0] for tag, attribute, value in page.links if tag == "a"}
        for wanted in (other, "scenarios.html"):
            if wanted not in hrefs:
                fail(f"{guide} does not link to {wanted}")
        if not any(tag == "img" and value.startswith("data:image/png;base64,") for tag, _, value in page.links):
            fail(f"{guide} holds no picture")


def check_readme(folder):
    path = folder / "README.txt"
    data = path.read_bytes()
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        fail(f"README.txt is not UTF-8: {error}")
        return
    if re.search(r"(?<!\r)\n", text) or not text.endswith("\r\n"):
        fail("README.txt has lines that do not end in CR LF")
    for entry in sorted(folder.iterdir()):
        if entry.name != "README.txt" and entry.name not in text:
            fail(f"README.txt does not say what {entry.name} is")


def main():
    folder = Path(sys.argv[1])
    check_pages(folder)
    check_readme(folder)
    if failures:
        sys.exit(1)
    print("pages and read-me: fine")


if __name__ == "__main__":
    main()
