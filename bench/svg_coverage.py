#!/usr/bin/env python3
"""Side-by-side SVG coverage of two builds from the JSON reports of decode_test_svg_corpus.

    svg_coverage.py CORPUS/svg/librsvg LINUX.json WINDOWS.json > table.md

Each report is the --gtest_output=json of the same corpus suite (tests/decode/test_svg_corpus.cpp)
run by one build: W3C SVG 1.1 documents compared with their reference pictures (a pixel differs
when a premultiplied channel is off by more than 2; a document matches when at most 1 % of its
pixels differ) and librsvg's hostile files (each must end in a frame or a text in time).
"""
import collections
import json
import os
import re
import sys


def fix_text(text):
    """gtest writes each byte of UTF-8 text as its own \\u00XX escape."""
    try:
        return text.encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return text


def outcomes(path, corpus):
    """{(suite, document): (kind, detail)}, kind: match, differs, error, skipped, frame, failed."""
    with open(path, encoding="utf-8") as report:
        data = json.load(report)
    found = {}
    case_keys = {"name", "value_param", "file", "line", "status", "result", "timestamp", "time",
                 "classname", "failures", "skipped"}
    for suite in data["testsuites"]:
        for case in suite["testsuite"]:
            kind_of_suite = "w3c" if "W3cReference" in case["classname"] else "hostile"
            for key, value in case.items():
                if key in case_keys:
                    continue
                value = fix_text(value)
                if value.startswith("not compared: refused: "):
                    found[(kind_of_suite, key)] = ("error", value[len("not compared: refused: "):])
                elif value.startswith("not compared: "):
                    found[(kind_of_suite, key)] = ("skipped", value[len("not compared: "):])
                elif value.startswith("error: "):
                    found[(kind_of_suite, key)] = ("error", value[len("error: "):])
                else:
                    found[(kind_of_suite, key)] = ("frame", value)
            for failure in case.get("failures", []):
                text = fix_text(failure["failure"])
                body, _, trace = text.partition("Google Test trace:")
                name = trace.strip().splitlines()[-1].split(": ", 1)[-1] if trace else "?"
                lines = [line for line in body.strip().splitlines()[1:] if line != "Failed"]
                message = " ".join(lines)
                differing = re.search(r"(\d+) pixels differ", text)
                if differing:
                    outcome = ("differs", differing.group(1) + " pixels")
                elif " frames)" in message:
                    outcome = ("error", re.sub(r" \(\d+ frames\)$", "", message))
                elif " instead of " in message:
                    outcome = ("differs", "size " + message)
                else:
                    outcome = ("failed", message)
                if found.get((kind_of_suite, name), ("",))[0] != "differs":
                    found[(kind_of_suite, name)] = outcome
    for name in sorted(os.listdir(os.path.join(corpus, "svg1.1"))):
        if name.endswith(".svg"):
            found.setdefault(("w3c", name), ("match", ""))
    return found


def cell(outcome):
    kind, detail = outcome
    if kind == "match":
        return "matches"
    if kind == "frame":
        return detail.replace("error: ", "text: ") if detail else "ends"
    if kind == "error":
        return "text: " + detail
    if kind == "differs":
        return "differs (" + detail + ")"
    if kind == "skipped":
        return "not compared: " + detail
    return kind + ": " + detail


def main():
    corpus = sys.argv[1]
    linux, windows = outcomes(sys.argv[2], corpus), outcomes(sys.argv[3], corpus)
    keys = sorted(set(linux) | set(windows))
    w3c = [k for k in keys if k[0] == "w3c"]
    hostile = [k for k in keys if k[0] == "hostile"]

    def tally(found, subset):
        counts = collections.Counter(found.get(k, ("missing", ""))[0] for k in subset)
        return counts

    print("| W3C SVG 1.1 documents (%d) | Linux (librsvg 2.54) | Windows (librsvg 2.54) |" % len(w3c))
    print("|---|---|---|")
    lt, wt = tally(linux, w3c), tally(windows, w3c)
    for kind, label in [("match", "match the reference"), ("differs", "render, but differ"),
                        ("error", "refused with a text"), ("skipped", "not compared (see notes)"),
                        ("failed", "other failure")]:
        if lt[kind] or wt[kind]:
            print("| %s | %d | %d |" % (label, lt[kind], wt[kind]))
    print()
    reasons = collections.Counter(windows[k][1] for k in w3c if windows.get(k, ("",))[0] == "error")
    if reasons:
        print("| Text shown on Windows for a refused W3C document | documents |")
        print("|---|---|")
        for reason, count in reasons.most_common():
            print("| %s | %d |" % (reason, count))
        print()
    ends_l = sum(1 for k in hostile if linux.get(k, ("",))[0] in ("frame", "error"))
    ends_w = sum(1 for k in hostile if windows.get(k, ("",))[0] in ("frame", "error"))
    print("| librsvg's hostile files (%d) | Linux | Windows |" % len(hostile))
    print("|---|---|---|")
    print("| end in a frame or a text within the time-out, the viewer unharmed | %d | %d |"
          % (ends_l, ends_w))
    print()
    print("<details><summary>Every document</summary>")
    print()
    print("| Document | Linux (librsvg 2.54) | Windows (librsvg 2.54) |")
    print("|---|---|---|")
    for key in w3c + hostile:
        print("| %s | %s | %s |" % (key[1], cell(linux.get(key, ("missing", ""))),
                                    cell(windows.get(key, ("missing", "")))))
    print()
    print("</details>")


if __name__ == "__main__":
    main()
