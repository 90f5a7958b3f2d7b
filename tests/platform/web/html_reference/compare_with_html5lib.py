#!/usr/bin/python3
"""Compares our HTML tokenizer with html5lib's on generated pages.

    compare_with_html5lib.py <html_reference_dump> [--pages N] [--seed S] [--foreign]

Each page is a random string of pieces that reach every state of the tokenizer (text,
character references, tags and attributes in all their forms, comments, doctypes, the
elements whose content is text: title, textarea, style, xmp, iframe, noembed, noframes,
noscript, script with its escapes, plaintext). Both tokenizers are driven by their own
tree builders, which tell them how to read each element's content (html5lib's run with
scripting on, so noscript holds text), and the tokens are taken as the tree builders
receive them. Text runs are joined on both sides. Every page whose tokens differ is
printed, and the exit status is 1 if any did.

--foreign adds svg and MathML to the pieces: CDATA sections, "/>", and the HTML that ends
their content, which the tree builders follow. Where html5lib 1.1 is older than the
standard the token streams part, so differences are printed and counted but do not fail
that run: "</p>" and "</br>" end svg and MathML since 2021 (html5lib stays inside, and
reads a <title> or <noscript> after them as theirs), an end tag inside HTML held by svg
or MathML (foreignObject, desc, title, mi...) closes no svg or MathML element of its name
(html5lib's closes it), and a NUL in a CDATA section is the tree builder's to replace.
"""
import argparse
import json
import random
import subprocess
import sys

import html5lib
from html5lib import _tokenizer
from html5lib.constants import tokenTypes

PIECES = [
    # text and references
    "word", " ", "\n", "\r\n", "\r", "\t", "中文", "é", "\0", "x\0y", "&amp;", "&AMP", "&amp", "&ampx", "&not",
    "&notin;", "&notit;", "&noti", "&;", "&", "& ", "&#0;", "&#128;", "&#x80;", "&#159;", "&#x9d;", "&#", "&#x",
    "&#x;", "&#;", "&#65", "&#x41g", "&#55296;", "&#xDFFF;", "&#1114112;", "&#99999999999999;", "&#x10FFFF;",
    "&#13;", "&#1;", "&#xFFFE;", "&CounterClockwiseContourIntegral;", "&nbsp", "&nbsp;x", "&lt;", "&gt",
    "&copy=", "&Aacute", "&aacute;",
    # tags and attributes
    "<p>", "</p>", "<a href=x>", "</a>", "<a href=\"x&amp;y\">", "<a href='&not=1'>", "<a href=&not1>",
    "<a href=\"?a=1&copy=2\">", "<a href='&copy;=2'>", "<a href=\"&#0;z\">", "<a href=\"&#128;\">",
    "<img src=\"a&#.png\">", "<img src=a.png/>", "<b/>", "<div  class = \"c\" id=d>", "<P CLASS=X>", "<a =b>",
    "<a b=c=d>", "<a \"b\">", "<a b'c=d>", "<a b<c>", "<br/ >", "</p foo=bar>", "</>", "</ x>", "<3", "< p>",
    "<?xml x?>", "<a href=x/>", "<image src=i>", "<p a=1 a=2 A=3>", "<p a b>", "<p a= >", "<p\0q>",
    "<p a\0=b\0>", "<p a=\"\0\">", "<x-y.z:w>", "<p/ a>", "<p a=\"1\"b=2>", "<p a=`b`>", "</p/>",
    "<p hidden>", "<li>", "<i hidden>", "<b style=display:none>",
    # comments and doctypes
    "<!doctype html>", "<!DOCTYPE html PUBLIC \"-//W3C//DTD X\" \"y>z\">", "<!DocType>", "<!doctypex>",
    "<!-- c -->", "<!-->", "<!--->", "<!-- a -- b --!>", "<!-- <!-- -->", "<!--<!---->", "<!-- a --!",
    "<!x>", "<![CDATA[x]]>", "<!--", "-->", "--!>",
    # elements whose content is text
    "<title>", "</title>", "<TITLE>", "</title x>", "</titlex>", "<textarea>", "</textarea>", "<style>",
    "</style>", "<xmp>", "</xmp>", "<iframe>", "</iframe>", "<noembed>", "</noembed>", "<noframes>",
    "</noframes>", "<noscript>", "</noscript>", "<script>", "</script>", "<script/>", "</SCRIPT >",
    "</script/>", "<script type=a>", "<!--<script>", "<!--", "<script>", "</script>", "-->", "--", "<!-",
    "<scriptx>", "</scriptx>", "<ScRiPt>", "a<b then", "</",
]
RARE = ["<plaintext>", "<a href=\"x", "<b", "<!--x", "<!doctype", "<p a=\"", "&#x1F600"]
FOREIGN = ["<svg>", "</svg>", "<math>", "</math>", "<svg/>", "<path d=x/>", "<![CDATA[a<b]]>", "<![CDATA[x]",
           "<foreignObject>", "</foreignObject>", "<svg><title>", "<mi>", "<desc>", "<font color=red>"]


def html5lib_tokens(page):
    """The tokens html5lib's tree builder receives, as lists like ours."""
    recorded = []
    original = _tokenizer.HTMLTokenizer.__iter__

    def recording(tokenizer):
        for token in original(tokenizer):
            kind = token["type"]
            if kind == tokenTypes["StartTag"]:
                attributes = [[name, value] for name, value in token["data"].items()]
                recorded.append(["S", token["name"], attributes, bool(token["selfClosing"])])
            elif kind == tokenTypes["EndTag"]:
                recorded.append(["E", token["name"]])
            elif kind in (tokenTypes["Characters"], tokenTypes["SpaceCharacters"]):
                recorded.append(["T", token["data"]])
            elif kind == tokenTypes["Comment"]:
                recorded.append(["C", token["data"]])
            elif kind == tokenTypes["Doctype"]:
                recorded.append(["D", token["name"] or ""])
            yield token

    _tokenizer.HTMLTokenizer.__iter__ = recording
    try:
        html5lib.HTMLParser(namespaceHTMLElements=False).parse(page, scripting=True)
    finally:
        _tokenizer.HTMLTokenizer.__iter__ = original
    return joined(recorded)


def joined(tokens):
    out = []
    for token in tokens:
        if token[0] == "T" and out and out[-1][0] == "T":
            out[-1] = ["T", out[-1][1] + token[1]]
        elif token[0] != "T" or token[1]:
            out.append(token)
    return out


def run_dump(dump, what, pages):
    """What html_reference_dump writes of each page, read back from its JSON."""
    data = b"".join(b"%d\n" % len(p) + p for p in (page.encode("utf-8") for page in pages))
    result = subprocess.run([dump, what], input=data, stdout=subprocess.PIPE, check=True)
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]


def our_tokens(dump, pages):
    return run_dump(dump, "tokens", pages)


def make_page(rng, foreign):
    pieces = PIECES + (FOREIGN * 3 if foreign else [])
    page = "".join(rng.choice(pieces) for _ in range(rng.randint(1, 40)))
    if rng.random() < 0.1:
        page += rng.choice(RARE) + "".join(rng.choice(pieces) for _ in range(rng.randint(0, 5)))
    return page


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dump", help="html_reference_dump")
    parser.add_argument("--pages", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=112)
    parser.add_argument("--foreign", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    pages = [make_page(rng, args.foreign) for _ in range(args.pages)]
    ours = our_tokens(args.dump, pages)
    differing = 0
    for page, mine in zip(pages, ours):
        theirs = html5lib_tokens(page)
        if mine == theirs:
            continue
        differing += 1
        if differing <= 20:
            at = next((i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b), min(len(mine), len(theirs)))
            print("page %r\n  first difference at token %d:\n  ours     %r\n  html5lib %r" %
                  (page, at, mine[at:at + 3], theirs[at:at + 3]))
    print("%d of %d pages differ (seed %d%s)" % (differing, len(pages), args.seed,
                                                ", with svg and MathML" if args.foreign else ""))
    return 1 if differing and not args.foreign else 0


if __name__ == "__main__":
    sys.exit(main())
