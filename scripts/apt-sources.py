#!/usr/bin/env python3
"""Makes apt's source packages reachable: for every enabled `deb` entry whose archive, suite and
component have no enabled `deb-src` entry, adds one with the same options, in a file of its own.

    apt-sources.py ETC_APT_DIR        (normally /etc/apt)

Reads ETC_APT_DIR/sources.list and the .list and .sources files of ETC_APT_DIR/sources.list.d.
One-line `deb` entries get their `deb-src` lines in sources.list.d/debian-src.list, deb822 stanzas
their `Types: deb-src` copies in sources.list.d/debian-src.sources; the files of the system are
left as they are. Commented-out `# deb-src` lines and `Enabled: no` stanzas count as absent. The
two files are this script's own: they are rebuilt from the other files on every run, written
through a temporary file renamed into place, and removed when nothing is missing. Prints one line
per file written or removed (nothing when all was already in place); exits 1 on an error, with no
file half-written.
"""

import os
import re
import sys
import tempfile

ONE_LINE_FILE = "debian-src.list"
DEB822_FILE = "debian-src.sources"
OWN_FILES = (ONE_LINE_FILE, DEB822_FILE)

# What apt itself reads from the parts directory.
PART_NAME = re.compile(r"^[A-Za-z0-9_.-]+\.(list|sources)$")

# Installation media carry no source packages.
NO_SOURCES_SCHEME = "cdrom:"

FILE_MODE = 0o644  # apt reads the lists as whichever user runs it


class SourcesError(Exception):
    pass


def normalised_uri(uri):
    # apt treats an archive URI with and without its final slash as the same archive.
    return uri if uri.endswith("/") else uri + "/"


def triples(uris, suites, components):
    """The (archive, suite, component) targets of an entry; a flat suite ("path/") has none."""
    result = []
    for uri in uris:
        for suite in suites:
            for component in (components if not suite.endswith("/") else [None]):
                result.append((normalised_uri(uri), suite, component))
    return result


# --- One-line format: `type [options] uri suite [component...]`, `#` starting a comment outside [].

def split_words(text):
    """Words as apt splits them: brackets and double quotes keep their spaces."""
    words = []
    position = 0
    while True:
        while position < len(text) and text[position].isspace():
            position += 1
        if position == len(text):
            return words
        start = position
        while position < len(text) and not text[position].isspace():
            closing = {"[": "]", '"': '"'}.get(text[position])
            if closing is not None:
                end = text.find(closing, position + 1)
                if end < 0:
                    raise SourcesError(f"unclosed {text[position]} in {text!r}")
                position = end
            position += 1
        words.append(text[start:position])


def strip_comment(line):
    inside = False
    for index, character in enumerate(line):
        if character == "[":
            inside = True
        elif character == "]":
            inside = False
        elif character == "#" and not inside:
            return line[:index]
    return line


def parse_one_line_file(path):
    entries = []
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            line = strip_comment(raw).strip()
            if not line:
                continue
            kind = line.split(None, 1)[0]
            rest = line[len(kind):].strip()
            options = ""
            if rest.startswith("["):
                end = rest.find("]")
                if end < 0:
                    raise SourcesError(f"{path}:{number}: unclosed option list")
                options, rest = rest[:end + 1], rest[end + 1:].strip()
            words = split_words(rest)
            if kind not in ("deb", "deb-src") or len(words) < 2:
                raise SourcesError(f"{path}:{number}: not a sources.list entry: {raw.strip()!r}")
            uri, suite, components = words[0], words[1], words[2:]
            if suite.endswith("/") and components:
                raise SourcesError(f"{path}:{number}: a flat suite takes no components")
            if not suite.endswith("/") and not components:
                raise SourcesError(f"{path}:{number}: no component")
            entries.append({"kind": kind, "options": options, "uri": uri, "suite": suite,
                            "components": components, "rest": rest})
    return entries


# --- deb822 format: stanzas of `Field: value` lines (continuations start with a space or tab),
# separated by blank lines; `#` lines are comments.

def parse_deb822_file(path):
    stanzas = []
    lines = []
    with open(path, encoding="utf-8") as source:
        text = source.read()
    for raw in text.splitlines() + [""]:
        if raw.strip():
            lines.append(raw)
            continue
        if lines:
            stanzas.append(parse_stanza(path, lines))
            lines = []
    return [stanza for stanza in stanzas if stanza is not None]


def parse_stanza(path, lines):
    """Fields by lower-case name: (value, index of the field's first line, its line count)."""
    fields = {}
    current = None
    for index, line in enumerate(lines):
        if line.startswith("#"):
            continue
        if line[0] in " \t":
            if current is None:
                raise SourcesError(f"{path}: continuation line outside a field: {line!r}")
            value, first, count = fields[current]
            fields[current] = (value + "\n" + line.strip(), first, index - first + 1)
            continue
        name, colon, value = line.partition(":")
        if not colon or not name.strip() or name != name.strip():
            raise SourcesError(f"{path}: not a field: {line!r}")
        current = name.lower()
        fields[current] = (value.strip(), index, 1)
    if not fields:
        return None  # comments only
    for required in ("types", "uris", "suites"):
        if required not in fields:
            raise SourcesError(f"{path}: a stanza without {required.capitalize()}: {lines[0]!r}")

    def words(name):
        return fields[name][0].split() if name in fields else []

    enabled = fields.get("enabled", ("yes",))[0].lower() != "no"
    suites = words("suites")
    if any(not suite.endswith("/") for suite in suites) and not words("components"):
        raise SourcesError(f"{path}: a stanza without Components: {lines[0]!r}")
    return {"lines": lines, "fields": fields, "enabled": enabled, "types": words("types"),
            "uris": words("uris"), "suites": suites, "components": words("components")}


def stanza_with(stanza, replacements):
    """The stanza's lines with some fields given new values, in place."""
    replaced = {}
    for name, value in replacements.items():
        _, first, count = stanza["fields"][name] if name in stanza["fields"] else (None, None, 0)
        if first is None:
            raise SourcesError(f"no {name} field to replace")
        replaced[first] = (count, f"{stanza['lines'][first].partition(':')[0]}: {value}")
    result = []
    index = 0
    while index < len(stanza["lines"]):
        if index in replaced:
            count, line = replaced[index]
            result.append(line)
            index += count
        else:
            result.append(stanza["lines"][index])
            index += 1
    return result


# --- The directory.

def read_sources(etc_apt):
    """(one-line entries, deb822 stanzas) of every file apt reads, this script's own files aside."""
    one_line, deb822 = [], []
    main_list = os.path.join(etc_apt, "sources.list")
    if os.path.isfile(main_list):
        one_line += parse_one_line_file(main_list)
    parts = os.path.join(etc_apt, "sources.list.d")
    if os.path.isdir(parts):
        for name in sorted(os.listdir(parts)):
            path = os.path.join(parts, name)
            if name in OWN_FILES or not PART_NAME.match(name) or not os.path.isfile(path):
                continue
            if name.endswith(".list"):
                one_line += parse_one_line_file(path)
            else:
                deb822 += parse_deb822_file(path)
    return one_line, deb822


def covered_targets(one_line, deb822):
    covered = set()
    for entry in one_line:
        if entry["kind"] == "deb-src":
            covered.update(triples([entry["uri"]], [entry["suite"]], entry["components"]))
    for stanza in deb822:
        if stanza["enabled"] and "deb-src" in stanza["types"]:
            covered.update(triples(stanza["uris"], stanza["suites"], stanza["components"]))
    return covered


def take_missing(targets, covered):
    """The targets not yet covered, each once; they count as covered from now on."""
    missing = []
    for target in targets:
        if target not in covered:
            covered.add(target)
            missing.append(target)
    return missing


def missing_entries(etc_apt):
    """(one-line file text, deb822 file text) of the entries to add; "" where none are missing."""
    one_line, deb822 = read_sources(etc_apt)
    covered = covered_targets(one_line, deb822)
    found_any = bool(covered)

    lines = []
    for entry in one_line:
        if entry["kind"] != "deb" or entry["uri"].startswith(NO_SOURCES_SCHEME):
            continue
        targets = triples([entry["uri"]], [entry["suite"]], entry["components"])
        missing = take_missing(targets, covered)
        found_any = found_any or bool(targets)
        if not missing:
            continue
        if len(missing) == len(targets):
            lines.append("deb-src " + (entry["options"] + " " if entry["options"] else "") + entry["rest"])
        else:
            words = [entry["options"], entry["uri"], entry["suite"]] + [c for _, _, c in missing]
            lines.append("deb-src " + " ".join(word for word in words if word))

    stanzas = []
    for stanza in deb822:
        if not stanza["enabled"] or "deb" not in stanza["types"]:
            continue
        uris = [uri for uri in stanza["uris"] if not uri.startswith(NO_SOURCES_SCHEME)]
        targets = triples(uris, stanza["suites"], stanza["components"])
        missing = take_missing(targets, covered)
        found_any = found_any or bool(targets)
        if not missing:
            continue
        if len(missing) == len(targets):
            replacements = {"types": "deb-src"}
            if uris != stanza["uris"]:
                replacements["uris"] = " ".join(uris)
            stanzas.append(stanza_with(stanza, replacements))
            continue
        # Only some targets are missing: one stanza per archive and suite, with their components.
        spelling = {normalised_uri(uri): uri for uri in uris}
        groups = {}
        for uri, suite, component in missing:
            groups.setdefault((spelling[uri], suite), []).append(component)
        for (uri, suite), components in groups.items():
            replacements = {"types": "deb-src", "uris": uri, "suites": suite}
            if components != [None]:
                replacements["components"] = " ".join(components)
            stanzas.append(stanza_with(stanza, replacements))

    if not found_any:
        raise SourcesError(f"{etc_apt}: no enabled entry of a network archive to take the sources from")
    one_line_text = "".join(line + "\n" for line in lines)
    deb822_text = "\n".join("".join(line + "\n" for line in stanza) for stanza in stanzas)
    return one_line_text, deb822_text


def stage(path, text):
    """What replacing path with text takes: None when nothing changes, else (temporary file or
    None for a removal, path). The temporary file, written in full, has a name apt skips (it ends
    in neither .list nor .sources)."""
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text and text:
                return None
    except FileNotFoundError:
        if not text:
            return None
    if not text:
        return (None, path)
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as output:
            output.write(text)
            output.flush()
            os.fsync(output.fileno())
        os.chmod(temporary, FILE_MODE)
    except BaseException:
        os.unlink(temporary)
        raise
    return (temporary, path)


def replace_files(texts):
    """Writes every file through a temporary one and only then renames them all into place, so an
    error leaves no file half-written and, before the renames, none changed."""
    changes = []
    try:
        for path, text in texts:
            change = stage(path, text)
            if change is not None:
                changes.append(change)
    except BaseException:
        for temporary, _ in changes:
            if temporary is not None:
                os.unlink(temporary)
        raise
    for temporary, path in changes:
        if temporary is None:
            os.remove(path)
            print("removed " + path)
        else:
            os.replace(temporary, path)
            print("wrote " + path)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    etc_apt = sys.argv[1]
    parts = os.path.join(etc_apt, "sources.list.d")
    try:
        one_line_text, deb822_text = missing_entries(etc_apt)
        replace_files([(os.path.join(parts, ONE_LINE_FILE), one_line_text),
                       (os.path.join(parts, DEB822_FILE), deb822_text)])
    except (SourcesError, OSError, UnicodeDecodeError) as error:
        print(f"apt-sources: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
