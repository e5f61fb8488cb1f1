#!/usr/bin/env python3
"""PE facts of a Windows deliverable: 64-bit, its DLL imports, its exports (for the plug-in), its
version resource and its manifest, read with MinGW's objdump and icoutils' wrestool. One "ok:" or
"FAIL:" per check.

    check-pe.py --application Plix.exe
    check-pe.py --plugin Plix.vst3
    check-pe.py --imports PROGRAM.exe     (64-bit and DLL imports only)
"""

import argparse
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

OBJDUMP = "x86_64-w64-mingw32-objdump"

RT_VERSION = 16
RT_MANIFEST = 24
APPLICATION_MANIFEST_ID = 1  # CREATEPROCESS_MANIFEST_RESOURCE_ID
DLL_MANIFEST_ID = 2  # ISOLATIONAWARE_MANIFEST_RESOURCE_ID
LANGUAGE_US_ENGLISH = 0x0409
CODE_PAGE_WINDOWS_1252 = 1252

FIXED_SIGNATURE = 0xFEEF04BD
FIXED_STRUCTURE_VERSION = 0x00010000  # the format's own version, not a field of the resource
VERSION_1_0_0_0 = (0x00010000, 0x00000000)

STRING_TABLE = "040904E4"
STRINGS = {
    "CompanyName": "Nubex",
    "FileDescription": "Plix",
    "FileVersion": "1.0.0",
    "ProductName": "Plix",
    "ProductVersion": "1.0.0",
}

# DLLs that every Windows 10 has: nothing else may be imported, as nothing is shipped beside the
# files. Windows compares DLL names without regard to case.
SYSTEM_DLLS = {name.lower() for name in [
    "ADVAPI32.dll", "comdlg32.dll", "dxgi.dll", "GDI32.dll", "IMM32.dll", "KERNEL32.dll",
    "msvcrt.dll", "ole32.dll", "OLEAUT32.dll", "SHELL32.dll", "SHLWAPI.dll", "USER32.dll",
    "VERSION.dll", "WININET.dll", "WINMM.dll", "WS2_32.dll", "WSOCK32.dll",
]}

PLUGIN_EXPORTS = ["ExitDll", "GetPluginFactory", "InitDll"]
PLUGIN_MODULE_NAME = "Plix.vst3"

MANIFEST_NS = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "publicKeyToken": "6595b64144ccf1df",
}

failures = 0


def check(passed, what):
    global failures
    print(("ok: " if passed else "FAIL: ") + what, flush=True)
    failures += 0 if passed else 1


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


# --- Version resource: a tree of (length, value length, type, key, value, children) blocks.

def align4(offset):
    return (offset + 3) & ~3


def parse_block(data, offset):
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    position = offset + 6
    key_end = position
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[position:key_end].decode("utf-16-le")
    position = align4(key_end + 2)
    # Text values count their length in characters, binary values in bytes.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + value_bytes]
    position = align4(position + value_bytes)
    children = []
    while position < end:
        child, position = parse_block(data, position)
        children.append(child)
        position = align4(position)
    return {"key": key, "type": value_type, "value": value, "children": children}, end


def text_of(value):
    return value.decode("utf-16-le").rstrip("\0")


def check_version_resource(path):
    listing = run("wrestool", "-l", path).decode()
    types = sorted(set(int(t) for t in re.findall(r"--type=(\d+)", listing)))
    check(types == [RT_VERSION, RT_MANIFEST], f"resources are the version and the manifest only (types {types})")

    versions = re.findall(r"--type=16 --name=(\d+) --language=(\d+)", listing)
    check(len(versions) == 1, f"one version resource {versions}")

    data = run("wrestool", "-x", "--raw", f"--type={RT_VERSION}", path)
    root, _ = parse_block(data, 0)
    check(root["key"] == "VS_VERSION_INFO", f"version resource key {root['key']!r}")

    fixed = struct.unpack("<13I", root["value"][:52]) if len(root["value"]) >= 52 else (0,) * 13
    (signature, structure, file_ms, file_ls, product_ms, product_ls,
     flags_mask, flags, os, file_type, subtype, date_ms, date_ls) = fixed
    check(signature == FIXED_SIGNATURE, f"fixed part signature {signature:#010x}")
    check(structure == FIXED_STRUCTURE_VERSION, f"fixed part structure version {structure:#010x}")
    check((file_ms, file_ls) == VERSION_1_0_0_0, f"file version {file_ms >> 16}.{file_ms & 0xFFFF}.{file_ls >> 16}.{file_ls & 0xFFFF}")
    check((product_ms, product_ls) == VERSION_1_0_0_0,
          f"product version {product_ms >> 16}.{product_ms & 0xFFFF}.{product_ls >> 16}.{product_ls & 0xFFFF}")
    others = [flags_mask, flags, os, file_type, subtype, date_ms, date_ls]
    check(others == [0] * len(others), f"every other fixed field is 0 {others}")

    children = {child["key"]: child for child in root["children"]}
    check(sorted(children) == ["StringFileInfo", "VarFileInfo"], f"version blocks {sorted(children)}")

    tables = children.get("StringFileInfo", {"children": []})["children"]
    check([t["key"] for t in tables] == [STRING_TABLE],
          f"one string table, language and code page {[t['key'] for t in tables]}")
    strings = {entry["key"]: text_of(entry["value"]) for table in tables for entry in table["children"]}
    check(strings == STRINGS, f"string entries {strings}")

    translations = children.get("VarFileInfo", {"children": []})["children"]
    pairs = [struct.unpack("<HH", t["value"][:4]) for t in translations if t["key"] == "Translation"]
    check(pairs == [(LANGUAGE_US_ENGLISH, CODE_PAGE_WINDOWS_1252)],
          "translation " + ", ".join(f"{language:#06x}/{code_page}" for language, code_page in pairs))


def check_manifest(path, manifest_id):
    listing = run("wrestool", "-l", path).decode()
    names = re.findall(r"--type=24 --name=(\d+)", listing)
    check(names == [str(manifest_id)], f"one manifest resource, id {manifest_id} ({names})")
    if names != [str(manifest_id)]:
        return

    text = run("wrestool", "-x", "--raw", f"--type={RT_MANIFEST}", f"--name={manifest_id}", path)
    assembly = ElementTree.fromstring(text)
    level = assembly.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", MANIFEST_NS)
    attributes = dict(level.attrib) if level is not None else {}
    check(attributes == {"level": "asInvoker", "uiAccess": "false"}, f"requested execution level {attributes}")

    identities = assembly.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", MANIFEST_NS)
    found = [{key: identity.get(key) for key in COMMON_CONTROLS} for identity in identities]
    check(found == [COMMON_CONTROLS], f"dependencies {found}")


def check_headers(path, subsystem=None):
    headers = run(OBJDUMP, "-p", path).decode()
    check(re.search(r"^Magic\s+020b\s+\(PE32\+\)", headers, re.M) is not None, "PE32+ (64-bit) image")
    check(re.search(r"file format pei-x86-64", headers) is not None, "x86-64 code")
    if subsystem is not None:
        match = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", headers, re.M)
        check(match is not None and match.group(1) == subsystem, f"subsystem {match.group(1) if match else None}")
    # Statically linked: nothing to ship beside the file, no MinGW runtime or library DLL.
    dlls = sorted(set(re.findall(r"DLL Name: (\S+)", headers)), key=str.lower)
    others = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    check(dlls != [] and others == [], f"imports system DLLs only ({len(dlls)}; others: {others})")
    return headers


def check_exports(headers):
    match = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s+\[\s*\d+\] \S+\n)*)", headers)
    exports = sorted(re.findall(r"\] (\S+)", match.group(1))) if match else []
    check(exports == PLUGIN_EXPORTS, f"exports {exports}")
    name = re.search(r"^Name\s+\S+\s+(\S+)$", headers, re.M)
    check(name is not None and name.group(1) == PLUGIN_MODULE_NAME, f"export table names the module {name.group(1) if name else None}")


def main():
    parser = argparse.ArgumentParser()
    kind = parser.add_mutually_exclusive_group(required=True)
    kind.add_argument("--application")
    kind.add_argument("--plugin")
    kind.add_argument("--imports")
    arguments = parser.parse_args()

    if arguments.imports:
        check_headers(arguments.imports)
        return 0 if failures == 0 else 1
    if arguments.application:
        path = arguments.application
        check_headers(path, "Windows GUI")
        check_manifest(path, APPLICATION_MANIFEST_ID)
    else:
        path = arguments.plugin
        headers = check_headers(path)
        check_exports(headers)
        check_manifest(path, DLL_MANIFEST_ID)

    check_version_resource(path)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
