#!/usr/bin/python3
"""The desktop entry and AppStream metainfo as the desktop reads them.

Runs desktop-file-validate and `appstreamcli validate --pedantic --no-net` on the two files, then
reads them the way a desktop does (the entry through GLib's key file reader, locale by locale; the
metainfo as XML) and compares every text with config/app.json, which the build fills into the
templates in packaging/. The package step (tools/ci/60-package.sh) runs it on the installed files,
CTest (packaging.desktop_files) on the build folder's.

    desktop_files_check.py <config/app.json> <desktop entry> <metainfo>

Prints one line per fault and exits 1 when there is any.
"""

import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
GROUP = "Desktop Entry"
faults = []


def fault(text):
    faults.append(text)


def validate_entry(path):
    """desktop-file-validate, but for the one key its version cannot know.

    SingleMainWindow came with version 1.5 of the Desktop Entry format; the validator of
    Debian 12 (desktop-file-utils 0.26) checks against 1.4 and calls the key unknown. That one
    error is let pass only while the validator says it knows no later version.
    """
    run = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    helptext = subprocess.run(["desktop-file-validate", "--help"], capture_output=True,
                              text=True).stdout
    known = re.search(r"Desktop Entry \w+ (\d+)\.(\d+)", helptext)
    old = known is not None and (int(known.group(1)), int(known.group(2))) < (1, 5)
    unknown_key = (f'{path}: error: file contains key "SingleMainWindow" in group '
                   f'"{GROUP}", but keys extending the format should start with "X-"')
    lines = [line for line in run.stdout.splitlines() if line.strip()]
    let_pass = old and unknown_key in lines
    errors = [line for line in lines if ": error: " in line and line != unknown_key]
    for line in lines:
        print(line + ("  (let pass: the validator knows only the format up to "
                      f"{known.group(1)}.{known.group(2)})" if let_pass and line == unknown_key
                      else ""))
    if errors or (run.returncode != 0 and not let_pass):
        fault(f"desktop-file-validate refuses {path} (status {run.returncode})")


def validate_metainfo(path):
    run = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", path],
                         capture_output=True, text=True)
    print(run.stdout.strip())
    if run.returncode != 0:
        fault(f"appstreamcli validate --pedantic --no-net refuses {path} (status {run.returncode})")


def same(what, got, want):
    if got != want:
        fault(f"{what}: got {got!r}, want {want!r}")


def check_entry(path, config):
    entry = GLib.KeyFile()
    entry.load_from_file(path, GLib.KeyFileFlags.KEEP_TRANSLATIONS)

    def text(key, locale=None):
        try:
            return entry.get_locale_string(GROUP, key, locale)
        except GLib.Error:
            return None

    def words(key, locale=None):
        try:
            return entry.get_locale_string_list(GROUP, key, locale)
        except GLib.Error:
            return None

    desktop = config["desktop"]
    # "C" has no translation; "de" has none here either and must fall back to English.
    for locale in ("C", "de"):
        same(f"Name for {locale}", text("Name", locale), config["identity"]["product_name"])
        same(f"GenericName for {locale}", text("GenericName", locale), desktop["generic_name"])
        same(f"Comment for {locale}", text("Comment", locale), config["package"]["description"])
        same(f"Keywords for {locale}", words("Keywords", locale), desktop["keywords"])
    for lang, texts in desktop["translations"].items():
        same(f"Name[{lang}]", text("Name", lang), texts["name"])
        same(f"GenericName[{lang}]", text("GenericName", lang), texts["generic_name"])
        same(f"Comment[{lang}]", text("Comment", lang), texts["summary"])
        same(f"Keywords[{lang}]", words("Keywords", lang), texts["keywords"])
    for key in ("SingleMainWindow", "X-GNOME-SingleWindow"):
        try:
            same(key, entry.get_boolean(GROUP, key), True)
        except GLib.Error as error:
            fault(f"{key}: {error.message}")


def check_metainfo(path, config):
    root = ET.parse(path).getroot()

    def by_lang(tag):
        found = {}
        for element in root.findall(tag):
            found.setdefault(element.get(XML_LANG), []).append("".join(element.itertext()))
        return found

    desktop = config["desktop"]
    langs = desktop["translations"]
    names, summaries = by_lang("name"), by_lang("summary")
    paragraphs = by_lang("description/p")
    same("<name>", names.get(None), [config["identity"]["product_name"]])
    same("<summary>", summaries.get(None), [config["package"]["description"]])
    same("<description>", paragraphs.get(None), desktop["description"])
    for lang, texts in langs.items():
        same(f'<name xml:lang="{lang}">', names.get(lang), [texts["name"]])
        same(f'<summary xml:lang="{lang}">', summaries.get(lang), [texts["summary"]])
        same(f'<description> in {lang}', paragraphs.get(lang), texts["description"])
    for found in (names, summaries, paragraphs):
        for lang in found:
            if lang is not None and lang not in langs:
                fault(f'a text in "{lang}", which config/app.json does not translate to')

    same("<provides><binary>", [b.text for b in root.findall("provides/binary")],
         [config["identity"]["program"]])
    controls = sorted(c.text for c in root.findall("supports/control"))
    same("<supports><control>", controls, ["keyboard", "pointing"])
    for relation in ("requires", "recommends"):
        sides = {d.get("side"): d.text for d in root.findall(f"{relation}/display_length")}
        if sorted(sides) != ["longest", "shortest"] or not all(
                v and v.isdigit() for v in sides.values()):
            fault(f"<{relation}> has no display_length in pixels for both sides: {sides}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    config_path, entry_path, metainfo_path = sys.argv[1:]
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    validate_entry(entry_path)
    validate_metainfo(metainfo_path)
    check_entry(entry_path, config)
    check_metainfo(metainfo_path, config)
    for text in faults:
        print(f"FAIL: {text}")
    if faults:
        sys.exit(1)
    print("desktop entry and metainfo: as config/app.json says")


if __name__ == "__main__":
    main()
