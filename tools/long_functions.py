#!/ usr / bin / python3
"""Lists the C++ functions longer than a limit (60 lines, from the first line
of the signature to the closing brace) in the folders given, and fails when
there is one.

usage: long_functions.py [--limit N] [--allow NAME]... FOLDER...

--allow NAME lets the function NAME (as the signature names it, e.g.
plan_run or window_run::keep) be long while it is being shortened; one that
no longer is fails, so that the list only shrinks.

A function is a brace block at namespace or class level whose opening brace
follows a closing parenthesis (with const, noexcept, override, a trailing
return type or a constructor's initialisers between); namespaces, classes,
structs, enums and braced initialisers are looked into or skipped. Comments,
strings and character literals are ignored.
"""
import pathlib
import re
import sys

LIMIT = 60
SOURCES = (".cpp", ".hpp", ".h", ".cc")
SCOPE = re.compile(r"^(?:template\s*<.*>\s*)?(?:namespace|struct|class|union|enum|extern)\b", re.S)


def code_only(text):
    """The text with comments, strings and character literals blanked (line
    breaks kept, so that line numbers hold)."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text.startswith('R"', i):
            match = re.match(r'R"([^(]*)\(', text[i:])
            close = ")" + match.group(1) + '"'
            end = text.find(close, i) + len(close)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
#Preprocessor lines are no part of a declaration.
    return re.sub(r"(?m)^[ \t]*#.*$", lambda m: " " * len(m.group(0)), "".join(out))


def functions(text):
    """(first line, last line, signature) of each function in `text`."""
    code = code_only(text)
    found = []
#Each open block : kind('scope' looked into, 'function', 'other').
    stack = []
    boundary = 0  # where the declaration before the next brace begins
    parens = 0  # open parentheses of that declaration: braces there are default arguments
    for i, c in enumerate(code):
        inside_function = any(kind == "function" for kind, _, _ in stack)
        if c in "()" and not inside_function and not (stack and stack[-1][0] == "other"):
            parens += 1 if c == "(" else -1
        if c == "{":
            if inside_function or (stack and stack[-1][0] == "other") or parens > 0:
                stack.append(("other", i, "argument" if parens > 0 else ""))
                continue
            header = code[boundary:i].strip()
            if SCOPE.match(header):
                kind = "scope"
            elif re.search(r"\)\s*(?:const|noexcept|override|final|mutable|\s|->\s*[\w:<>,\s*&]+)*$",
                           header) and not re.search(r"=\s*$", header) and "(" in header:
                kind = "function"
            elif re.search(r"\)\s*:", header) and header.rstrip().endswith(")"):
                kind = "function"
            else:
                kind = "other"
            stack.append((kind, boundary if kind == "function" else i, header))
        elif c == "}":
            if not stack:
                continue
            kind, start, header = stack.pop()
            if kind == "function":
                first = code.count("\n", 0, start + len(code[start:]) - len(code[start:].lstrip()))
                last = code.count("\n", 0, i)
                found.append((first + 1, last + 1, " ".join(header.split())[:100]))
            if header != "argument" and not any(k in ("function", "other") for k, _, _ in stack):
                boundary = i + 1
        elif c == ";" and not inside_function and not (stack and stack[-1][0] == "other"):
            boundary = i + 1
            parens = 0
        elif c == ":" and not inside_function and re.search(r"\b(?:public|private|protected)\s*$",
                                                             code[boundary:i]):
            boundary = i + 1
    return found


def name_of(header):
    """The function's name in its signature: the qualified name before the
    parameters."""
    match = re.search(r"([\w:~]+)\s*\(", header)
    return match.group(1) if match else header


def main(argv):
    limit = LIMIT
    allowed = set()
    folders = []
    arguments = iter(argv[1:])
    for argument in arguments:
        if argument == "--limit":
            limit = int(next(arguments))
        elif argument == "--allow":
            allowed.add(next(arguments))
        else:
            folders.append(argument)
    long_ones = []
    still_long = set()
    for folder in folders:
        root = pathlib.Path(folder)
        for path in [root] if root.is_file() else sorted(root.rglob("*")):
            if path.suffix not in SOURCES:
                continue
            for first, last, header in functions(path.read_text(errors="replace")):
                if last - first + 1 <= limit:
                    continue
                if name_of(header) in allowed:
                    still_long.add(name_of(header))
                else:
                    long_ones.append(f"{path}:{first}: {last - first + 1} lines: {header}")
    for name in sorted(allowed - still_long):
        long_ones.append(f"{name}: allowed to be long but no longer is: drop its --allow")
    for line in long_ones:
        print(line)
    return 1 if long_ones else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
