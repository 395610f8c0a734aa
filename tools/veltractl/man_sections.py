"""Writes help2man's include file for veltractl's manual page: a SUBCOMMANDS section with
every subcommand, its usage, what it does and each of its options, read from the
program's own --help of each subcommand (so the page says what the program says), and
the EXAMPLES as a list, from the examples at the end of its --help.

    man_sections.py VELTRACTL OUTPUT"""
import re
import subprocess
import sys

CTL, OUT = sys.argv[1], sys.argv[2]


def helptext(path):
    return subprocess.run([CTL] + path + ["--help"], capture_output=True, text=True, check=True).stdout


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def blocks(text):
    """The help's parts: the description (before the first heading) and each heading's entries."""
    parts, name = {"": []}, ""
    for line in text.splitlines():
        heading = re.fullmatch(r"(\w[\w ]*):", line)
        if heading:
            name = heading.group(1)
            parts[name] = []
        elif name and line and not line.startswith(" "):
            break  # the footer: the page has it once, from the program's own --help
        else:
            parts[name].append(line)
    return parts


def entries(lines):
    """(term, description) for each entry of an option list; continuation lines joined."""
    out = []
    for line in lines:
        m = re.match(r"  (\S.*?)(?: {2,}(\S.*))?$", line)
        if m and not line.startswith("    "):
            out.append([m.group(1), m.group(2) or ""])
        elif out and line.strip():
            out[-1][1] = (out[-1][1] + " " + line.strip()).strip()
    return out


def subcommand(path, page):
    text = helptext(path)
    parts = blocks(text)
    usage = next((l for l in parts[""] if l.startswith("Usage:")), "")
    about = " ".join(l.strip() for l in parts[""] if l.strip() and not l.startswith("Usage:"))
    subs = entries(parts.get("Subcommands", []))
    if subs:
        for name, _ in subs:
            subcommand(path + [name.split()[0]], page)
        return
    page.append(".TP")
    page.append("\\fB%s\\fR%s" % (roff("veltractl " + " ".join(path)),
                                   roff(usage.split(" ".join(path), 1)[-1]) if usage else ""))
    page.append(roff(about))
    options = [e for e in entries(parts.get("Options", []) + parts.get("Positionals", []))
               if not e[0].startswith("-h,--help")]
    if options:
        page.append(".RS")
        for term, what in options:
            page.append(".TP")
            page.append("\\fB%s\\fR" % roff(term))
            page.append(roff(what))
        page.append(".RE")


page = ["[SUBCOMMANDS]",
        "Each subcommand takes the options above too, before or after its name."]
for name, _ in entries(blocks(helptext([])).get("Subcommands", [])):
    subcommand([name.split()[0]], page)

top = helptext([])
examples = re.search(r"^Examples:\n((?:  .*\n?)+)", top, re.M)
if not examples:
    sys.exit("man_sections.py: no examples in veltractl --help")
page.append("[=EXAMPLES]")
for line in examples.group(1).splitlines():
    page.append(".IP \\(bu 2")
    page.append("\\fB%s\\fR" % roff(line.strip()))
with open(OUT, "w") as f:
    f.write("\n".join(page) + "\n")
