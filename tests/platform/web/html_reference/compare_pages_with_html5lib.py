#!/usr/bin/python3
"""Compares the trees our HTML tree builder makes, and what our page reader shows of them,
with html5lib's on generated pages.

    compare_pages_with_html5lib.py <html_reference_dump> [--pages N] [--seed S] [--newer]

The pages are of two kinds: ordinary pages (a head and a body of sections, articles,
custom elements, lists, tables and links) written with and without the optional <html>,
<head>, </head> and <body> tags, and pages of random pieces: sectioning and custom
elements, svg and MathML with HTML inside and after them, tables with stray content,
select, frameset, misnested formatting elements and links, hidden elements.

html5lib's tree builder (python3-html5lib 1.1) follows the standard of its day. Its lists
of special and scoping elements are older than the standard's: they are brought up to
date here before it parses, so that what it builds follows today's rules there too. A few
rules came later than it and are not in its code; the pages leave out what they touch
(--newer puts it in, and its differences are counted but do not fail the run):
  - <search>, which the standard made an element like <section> in 2023;
  - <hr> in a <select>, which the standard takes since 2021 (html5lib drops it);
  - </p> and </br> in svg or MathML, which end them since 2021;
  - <dialog> closing an open <p>, as the other blocks do;
  - a line feed after <pre> or <listing> that html5lib keeps when the tag stands astray in
    a table;
  - white space among other characters in a frameset, which the standard keeps and
    html5lib drops with them;
  - a <textarea>'s text, which html5lib reads by the body's rules, reopening formatting
    elements inside it;
  - "</br>" before a <frameset>: as a <br> it shows, so the frameset is ignored (html5lib
    takes the frameset);
  - an <li>, <dd>, <dt>, <option>, <optgroup> or <button> astray in a table, which goes
    before it (html5lib puts it in the table when it first closes an open element by the
    table's rules);
  - the adoption agency past three elements between a formatting element and the block it
    ends at: the standard goes on (dropping further formatting elements from the list),
    html5lib stops; the pages here seldom open so many (none with the default seed);
  - <template>, which html5lib reads as any other element (its content in the body, not
    in a template of the head, its end tags and table rules not the template's).

For each page both sides' trees (elements with their namespaces, and text; no comments
and no attributes) and visible results are compared. The visible result is the page's
title and the sequence of its words, each with its link and style (bold, italic,
monospace, underline), and its pictures: ours as html::parse gives it, html5lib's by
walking its tree with the reader's rules, written here again. Every page that differs is
printed (the first 20), and the exit status is 1 if any did.
"""
import argparse
import random
import re
import sys

import html5lib
import html5lib.html5parser
from html5lib.constants import namespaces

from compare_with_html5lib import run_dump

HTML = namespaces["html"]
SVG = namespaces["svg"]
MATHML = namespaces["mathml"]


def bring_html5lib_up_to_date():
    """The standard's special elements, where html5lib 1.1's list differs."""
    special = set(html5lib.html5parser.specialElements)
    special |= {(HTML, n) for n in ("figcaption", "hgroup", "keygen", "main", "search", "source", "summary",
                                    "track")}
    special |= {(MATHML, n) for n in ("mi", "mo", "mn", "ms", "mtext", "annotation-xml")}
    special |= {(SVG, n) for n in ("desc", "title")}
    html5lib.html5parser.specialElements = frozenset(special)


# --- pages -----------------------------------------------------------------------------

WORDS = ["word", "two words", "中文", "&amp;", "x&nbsp;y", "Ünïcode", "end."]
LINKS = ["<a href=/a>", "<a href=\"/b\">", "</a>", "<a>", "<a href=/c>link</a>", "<a href='/d?x=1&amp;y=2'>"]
PICTURES = ["<img src=/i.png alt=pic>", "<image src=/j.png>", "<img src=/k.png hidden>",
            "<picture><source srcset=/s.webp><img src=/p.png></picture>"]
FORMATTING = ["b", "i", "em", "strong", "u", "code", "font color=red", "nobr", "s", "small", "tt", "big"]
INLINE = ["span", "cite", "kbd", "ins", "del", "mark", "time", "label", "button", "output", "meter", "progress",
          "my-app", "x-card title=t", "var", "dfn", "samp"]
BLOCKS = ["p", "div", "header", "nav", "main", "article", "section", "aside", "footer", "figure", "figcaption",
          "details", "summary", "hgroup", "address", "h1", "h2", "blockquote", "pre", "ul", "ol", "li", "dl", "dt",
          "dd", "center", "fieldset", "legend", "form"]
HIDDEN = ["<div hidden>", "<p style=\"display: none\">", "<span hidden>"]
TABLES = ["<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>", "<tbody>", "<thead>",
          "<caption>", "</caption>", "<colgroup><col>", "stray", "<table><tr><td>cell</td></tr></table>",
          "<table>lost<tr><td>kept</td></tr>after</table>", "<form>", "<input type=hidden>"]
SELECT = ["<select>", "</select>", "<option>", "</option>", "<optgroup>", "<select><option>o1<option>o2</select>",
          "<keygen>", "<input>"]
TEMPLATE = ["<template>", "</template>", "<template><p>tpl<a href=/t>t</a></template>"]
FOREIGN = ["<svg>", "</svg>", "<svg><rect/></svg>", "<math>", "</math>", "<mi>", "<mtext>", "<foreignObject>",
           "</foreignObject>", "<desc>", "<svg><title>st</title></svg>", "<annotation-xml encoding=\"text/html\">",
           "<circle/>", "<svg><a href=/svg>svg link</a></svg>", "<svg><![CDATA[cd]]></svg>",
           "<font color=blue>", "<math><mi>m</mi></math>"]
FRAMES = ["<frameset>", "<frame src=f>", "</frameset>", "<noframes>nf</noframes>"]
STRUCTURE = ["<body>", "</body>", "</html>", "<html>", "<head>", "</head>", "<!-- c -->", "<title>late</title>",
             "<object>", "</object>", "<embed src=/e>", "<iframe>if</iframe>", "<noscript>ns</noscript>",
             "<xmp><b></xmp>", "<br>", "</br>", "</p>", "<hr>", "<ruby>r<rt>t<rp>p</ruby>", "<applet>", "</applet>",
             "<marquee>mq</marquee>", "<listing>l</listing>", "<pre>pre</pre>", "<wbr>", "<li>", "<dd>"]
NEWER = ["<search>", "</search>", "<dialog>", "<textarea>ta</textarea>", "<listing>\nl</listing>", "<pre>\n\npre</pre>"]
HEAD = ["<meta charset=utf-8>", "<title>Page title</title>", "<title>Other  title</title>",
        "<link rel=stylesheet href=/s.css>", "<style>p{color:red}</style>", "<script>var a=1<2;</script>",
        "<base href=/>", "<noscript><p>no script</p></noscript>", "\n"]
DOCTYPES = ["<!doctype html>", "", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"]


def tag_pair(rng, name):
    """A start tag, and sometimes its end."""
    end = "</%s>" % name.split()[0]
    return "<%s>" % name, end if rng.random() < 0.6 else ""


def ordinary_body(rng, depth=0):
    """An ordinary page's body: blocks of text with links and pictures, end tags sometimes
    left out where the standard allows (p, li, dt, dd, td, tr)."""
    out = []
    for _ in range(rng.randint(1, 4)):
        choice = rng.random()
        if choice < 0.35 and depth < 3:
            name = rng.choice(["header", "nav", "main", "article", "section", "aside", "footer", "div", "figure",
                               "my-app", "x-card", "details", "label", "ins", "mark", "time", "button", "output",
                               "picture", "ruby", "hgroup", "del", "meter", "progress"])
            out.append("<%s>%s</%s>" % (name, ordinary_body(rng, depth + 1), name))
        elif choice < 0.55:
            out.append("<p>%s%s" % (inline_text(rng), "</p>" if rng.random() < 0.5 else ""))
        elif choice < 0.65:
            items = "".join("<li>" + inline_text(rng) + ("</li>" if rng.random() < 0.5 else "")
                            for _ in range(rng.randint(1, 3)))
            kind = rng.choice(["ul", "ol"])
            out.append("<%s>%s</%s>" % (kind, items, kind))
        elif choice < 0.72:
            rows = "".join("<tr>" + "".join("<td>" + inline_text(rng) for _ in range(2)) for _ in range(2))
            out.append("<table>%s</table>" % rows)
        elif choice < 0.8:
            level = rng.randint(1, 3)
            out.append("<h%d>%s</h%d>" % (level, inline_text(rng), level))
        elif choice < 0.9:
            out.append(rng.choice(PICTURES))
        else:
            out.append(inline_text(rng))
    return "".join(out)


def inline_text(rng):
    out = []
    for _ in range(rng.randint(1, 4)):
        choice = rng.random()
        if choice < 0.4:
            out.append(rng.choice(WORDS) + " ")
        elif choice < 0.6:
            out.append("<a href=/%d>%s</a> " % (rng.randint(0, 9), rng.choice(WORDS)))
        elif choice < 0.8:
            start, _ = tag_pair(rng, rng.choice(FORMATTING + INLINE))
            out.append("%s%s</%s> " % (start, rng.choice(WORDS), start[1:-1].split()[0]))
        else:
            out.append(rng.choice(["<br>", "<img src=/w.png alt=w>", "<code>f()</code>", "<em>e</em>"]))
    return "".join(out)


def ordinary_page(rng):
    """A page as authors and minifiers write it, the optional tags each kept or not."""
    head = "".join(rng.choice(HEAD) for _ in range(rng.randint(0, 4)))
    parts = [rng.choice(DOCTYPES[:2])]
    if rng.random() < 0.5:
        parts.append(rng.choice(["<html>", "<html lang=en>"]))
    if rng.random() < 0.5:
        parts.append("<head>")
    parts.append(head)
    if rng.random() < 0.5:
        parts.append("</head>")
    if rng.random() < 0.5:
        parts.append("<body>")
    parts.append(ordinary_body(rng))
    if rng.random() < 0.3:
        parts.append("</body></html>")
    return "".join(parts)


def soup_page(rng, newer):
    """Random pieces: every rule of the tree builder gets its turn."""
    pools = [WORDS, LINKS, PICTURES, TABLES, SELECT, FOREIGN, FRAMES, STRUCTURE, HIDDEN]
    if newer:
        pools += [NEWER, TEMPLATE]
    out = [rng.choice(DOCTYPES)]
    if rng.random() < 0.5:
        out.append("".join(rng.choice(HEAD) for _ in range(rng.randint(0, 3))))
    for _ in range(rng.randint(1, 30)):
        choice = rng.random()
        if choice < 0.25:
            name = rng.choice(FORMATTING + INLINE + BLOCKS)
            out.append("<%s>" % name if rng.random() < 0.6 else "</%s>" % name.split()[0])
        else:
            out.append(rng.choice(rng.choice(pools)))
    page = "".join(out)
    if not newer:
        # What html5lib does not know yet (see the notes above).
        if "<select" in page:
            page = page.replace("<hr>", "<br>")
        if "<svg" in page or "<math" in page:
            page = page.replace("</p>", "<p>").replace("</br>", "<br>")
        if "<frameset" in page:
            page = re.sub("(?<=>)[^<]+", lambda text: text.group(0).replace(" ", ""), page)
            page = page.replace("</br>", "<br>")
        if "<table" in page:
            for item in ("<li>", "<dd>", "<dt>", "<option>", "<optgroup>", "<button>"):
                page = page.replace(item, "<div>")
    return page


# --- html5lib's side ------------------------------------------------------------------------

def local(node):
    """(namespace, lowercased name) of an element."""
    return {SVG: "svg", MATHML: "math"}.get(node.namespaceURI, "html"), node.localName.lower()


ELEMENT = 1
TEXT = 3


def reference_tree(document):
    """The tree as our dump writes it: [["<", ns, name], ["T", text], [">"], ...]."""
    out = []

    def walk(node):
        for child in node.childNodes:
            if child.nodeType == TEXT:
                if out and out[-1][0] == "T":
                    out[-1] = ["T", out[-1][1] + child.data]
                elif child.data:
                    out.append(["T", child.data])
            elif child.nodeType == ELEMENT:
                ns, name = local(child)
                out.append(["<", ns, name])
                walk(child)
                out.append([">"])

    walk(document)
    return out


SKIPPED = {"script", "style", "template", "noscript", "noembed", "noframes", "iframe", "object", "embed", "svg",
           "math", "canvas", "audio", "video", "select", "textarea", "input", "datalist", "map", "frameset", "frame"}
BLOCK_LEVEL = {"html", "body", "p", "div", "section", "article", "header", "footer", "nav", "main", "aside",
               "address", "figure", "figcaption", "center", "form", "fieldset", "legend", "details", "summary",
               "table", "caption", "thead", "tbody", "tfoot", "tr", "dl", "hgroup", "search", "ul", "ol", "menu",
               "dir", "li", "blockquote", "dd", "dt", "pre", "listing", "xmp", "plaintext", "h1", "h2", "h3",
               "h4", "h5", "h6"}
BOLD = {"b", "strong", "dt", "th"}
ITALIC = {"i", "em", "cite", "var", "dfn"}
MONOSPACE = {"code", "tt", "kbd", "samp", "pre", "listing", "xmp", "plaintext"}
UNDERLINE = {"u", "ins"}
SPACE = " \t\n\r\f"


def hidden(node):
    style = "".join(c.lower() for c in node.getAttribute("style") if c not in SPACE)
    return node.hasAttribute("hidden") or "display:none" in style


def clean(text):
    """The reader's text: control characters other than white space dropped."""
    return "".join(c for c in text if not ((ord(c) < 0x20 and c not in SPACE) or 0x7f <= ord(c) < 0xa0 or
                                           c == "\ufeff"))


def collapsed(text):
    """Runs of HTML's white space as one blank, none at the ends."""
    return " ".join(w for w in re.split("[ \t\n\r\f]+", text) if w)


def reference_visible(document):
    """html5lib's tree read by the reader's rules: its title, and a stream of
    ["char", c, href, bold, italic, monospace, underline], ["break"] and ["img", src]."""
    title = None
    stream = []

    def walk(node, links, style, skipped, head, in_template):
        nonlocal title
        ns, name = local(node)
        html = ns == "html"
        # The first title element is the document's, wherever it stands, but in a template.
        if html and name == "title":
            if title is None and not in_template:
                text = "".join(c.data for c in node.childNodes if c.nodeType == TEXT)
                title = collapsed(clean(text))
            return
        block = False
        if html and name == "template":
            in_template = True
        if not html:
            skipped = skipped or name in ("svg", "math")
        elif name in SKIPPED or hidden(node):
            skipped = True
        elif not skipped:
            if name in ("br", "hr"):
                stream.append(["break"])
            elif name == "img":
                stream.append(["break"])
                stream.append(["img", node.getAttribute("src")])
            elif name == "head":
                head = True
            elif name in ("td", "th") or name in BLOCK_LEVEL:
                stream.append(["break"])
                block = True
            if name == "a":
                links = links + [clean(node.getAttribute("href"))]
            style = (style[0] or name in BOLD, style[1] or name in ITALIC, style[2] or name in MONOSPACE,
                     style[3] or name in UNDERLINE)
        shown = not skipped and not head
        for child in node.childNodes:
            if child.nodeType == ELEMENT:
                walk(child, links, style, skipped, head, in_template)
            elif child.nodeType == TEXT and shown:
                href = links[-1] if links else ""
                for c in clean(child.data):
                    stream.append(["char", c, href] + list(style))
        if block:
            stream.append(["break"])

    walk(document.documentElement, [], (False, False, False, False), False, False, False)
    return title or "", stream


def our_stream(visible):
    stream = []
    for block in visible["blocks"]:
        stream.append(["break"])
        if block and block[0] == "img":
            stream.append(["img", block[1]])
            continue
        for run in block:
            for c in run[1]:
                stream.append(["char", c, run[2]] + run[3:7])
    return stream


def words(stream):
    """Maximal runs of characters that are not white space, of one link and style; and
    pictures, in order."""
    out = []
    current = None
    for item in stream:
        if item[0] == "char" and item[1] not in SPACE:
            key = item[2:]
            if current and current[0] == key:
                current[1] += item[1]
            else:
                current = [key, item[1]]
                out.append(current)
            continue
        current = None
        if item[0] == "img":
            out.append(["img", item[1]])
    return [w if w[0] == "img" else [w[1]] + w[0] for w in out]


# --- comparing ------------------------------------------------------------------------------

def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return at, a[at:at + 4], b[at:at + 4]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dump", help="html_reference_dump")
    parser.add_argument("--pages", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=118)
    parser.add_argument("--newer", action="store_true")
    args = parser.parse_args()
    bring_html5lib_up_to_date()
    rng = random.Random(args.seed)
    pages = [ordinary_page(rng) if i % 2 == 0 else soup_page(rng, args.newer) for i in range(args.pages)]
    trees = run_dump(args.dump, "tree", pages)
    visibles = run_dump(args.dump, "visible", pages)
    tree_differ = visible_differ = printed = 0
    html5lib_failed = 0
    for page, tree, visible in zip(pages, trees, visibles):
        try:
            root = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"),
                                       namespaceHTMLElements=False).parse(page, scripting=True)
        except AssertionError:
            # html5lib asserts that some modes come only in fragments (a select reopened in
            # a table); such a page shows nothing of it.
            html5lib_failed += 1
            continue
        reference = reference_tree(root)
        title, stream = reference_visible(root)
        ours_words, theirs_words = words(our_stream(visible)), words(stream)
        tree_same = tree == reference
        visible_same = visible["title"] == title and ours_words == theirs_words
        tree_differ += not tree_same
        visible_differ += not visible_same
        if (tree_same and visible_same) or printed >= 20:
            continue
        printed += 1
        print("page %r" % page)
        if not tree_same:
            at, mine, theirs = first_difference(tree, reference)
            print("  tree differs at event %d:\n    ours     %r\n    html5lib %r" % (at, mine, theirs))
        if visible["title"] != title:
            print("  title: ours %r, html5lib %r" % (visible["title"], title))
        if ours_words != theirs_words:
            at, mine, theirs = first_difference(ours_words, theirs_words)
            print("  words differ at %d:\n    ours     %r\n    html5lib %r" % (at, mine, theirs))
    print("%d of %d pages build another tree, %d show otherwise; html5lib failed on %d (seed %d%s)" %
          (tree_differ, len(pages), visible_differ, html5lib_failed, args.seed,
           ", with newer rules" if args.newer else ""))
    return 1 if (tree_differ or visible_differ) and not args.newer else 0


if __name__ == "__main__":
    sys.exit(main())
