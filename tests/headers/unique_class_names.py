#!/usr/bin/env python3
"""Every class has one home: no two libraries define a class or struct under the same qualified
name. Two definitions of one name in libraries that a program links together break the one
definition rule even when each stays inside its own library's sources.

Usage: unique_class_names.py ROOT. Prints each clash and exits 1 if there is one."""
import os
import re
import sys

TOKEN = re.compile(
    r'"(?:\\.|[^"\\])*"'                      # string literal
    r"|'(?:\\.|[^'\\])*'"                     # character literal
    r"|//[^\n]*|/\*.*?\*/"                    # comments
    r"|\bnamespace\s+([\w:]*)\s*\{"           # namespace opening: group 1
    r"|\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(?:[A-Z_]+_EXPORT\s+)?(\w+(?:::\w+)*)\s*(?:final\s*)?"
    r"(?::(?!:)[^;{()]*)?\{"                       # class definition: group 2
    r"|[{}]", re.S)


def definitions(path):
    """Qualified names of the classes a file defines outside anonymous namespaces."""
    text = open(path, encoding="utf-8", errors="replace").read()
    text = re.sub(r"^\s*#.*$", "", text, flags=re.M)  # preprocessor lines
    scopes = []  # (kind, name): kind is "ns", "anon", "class" or "block"
    found = []
    for m in TOKEN.finditer(text):
        token = m.group(0)
        if token[0] in "\"'/":
            continue
        if m.group(1) is not None or token.startswith("namespace"):
            name = m.group(1) or ""
            scopes.append(("anon", "") if name == "" else ("ns", name))
        elif m.group(2) is not None:
            if not any(kind in ("anon", "block") for kind, _ in scopes):
                qualified = "::".join(n for kind, n in scopes if kind in ("ns", "class"))
                found.append((qualified + "::" + m.group(2)).lstrip(":"))
            scopes.append(("class", m.group(2)))
        elif token == "{":
            scopes.append(("block", ""))
        elif token == "}" and scopes:
            scopes.pop()
    return found


def library_of(relative):
    """The library a file belongs to: its folder under platform/, or the top folder."""
    parts = relative.split(os.sep)
    if parts[0] == "platform" and len(parts) > 2:
        return parts[2] if parts[1] in ("core", "services") else parts[1]
    if parts[:3] == ["include", "velta", "implicit"] and len(parts) > 4:
        return parts[3]  # include/velta/implicit/<library>/...
    if parts[:2] == ["include", "velta"]:
        return "scalar_function"  # the umbrella headers velta/implicit.h, velta/implicit/*.h
    return parts[0]


def main(root):
    homes = {}
    for top in ("platform", "scalar_function", "workflows", "include"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(folder, name)
                    relative = os.path.relpath(path, root)
                    for qualified in definitions(path):
                        homes.setdefault(qualified, {}).setdefault(library_of(relative), relative)
    clashes = {name: libs for name, libs in homes.items() if len(libs) > 1}
    for name, libs in sorted(clashes.items()):
        print(f"{name} is defined in several libraries: " + ", ".join(sorted(libs.values())))
    print(f"{len(homes)} class names read, {len(clashes)} defined in more than one library")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
