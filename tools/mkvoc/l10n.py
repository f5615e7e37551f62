"""English-Italian pairs of interface terms from the Italian translations of LibreOffice and
Firefox, as Debian packages them: "Folder" / "Cartella", "Settings" / "Impostazioni".

- LibreOffice (libreoffice-l10n-it): its messages are gettext catalogues (.mo) whose keys are
  the English texts and whose values the Italian ones;
- Firefox (firefox-esr-l10n-it, and firefox-esr-l10n-en-gb for the English of the same
  messages): language packs (.xpi, zip files) of Fluent (.ftl), .properties and .dtd files,
  paired by file and message name.

Both are under the Mozilla Public License 2.0 (see docs/dictionary.md, Licences). Only short
texts are paired: one Italian word for one or two English words, after the marks of access keys
("~", "&", "_"), a closing ellipsis or colon, and texts with placeholders are left out.
"""

import collections
import gettext
import glob
import os
import re
import zipfile

LIBREOFFICE = ("libreoffice-l10n-it", "usr/lib/libreoffice/program/resource/it/LC_MESSAGES")
FIREFOX = ("firefox-esr-l10n-it", "usr/lib/firefox-esr/browser/extensions/langpack-it@firefox-esr.mozilla.org.xpi")
FIREFOX_ENGLISH = ("firefox-esr-l10n-en-gb",
                   "usr/lib/firefox-esr/browser/extensions/langpack-en-GB@firefox-esr.mozilla.org.xpi")
PACKAGES = [LIBREOFFICE[0], FIREFOX[0], FIREFOX_ENGLISH[0]]

_ACCESS_KEY = re.compile(r"[~&_](?=\w)")
_PLACEHOLDER = re.compile(r"[{}$%<>\\#@=/|]|\.\w")
_ITALIAN_WORD = re.compile(r"[^\W\d_]+(?:'[^\W\d_]+)?")
_ENGLISH_TERM = re.compile(r"[A-Za-z]+(?:[-'][A-Za-z]+)?(?: [A-Za-z]+(?:-[A-Za-z]+)?)?")


class L10nError(Exception):
    """A translation that is missing or cannot be read; the message names the package."""


def files(root="/"):
    """The files read: LibreOffice's Italian catalogues and Firefox's two language packs."""
    catalogues = sorted(glob.glob(os.path.join(root, LIBREOFFICE[1], "*.mo")))
    return catalogues + [os.path.join(root, FIREFOX[1]), os.path.join(root, FIREFOX_ENGLISH[1])]


def _check(root):
    catalogues = glob.glob(os.path.join(root, LIBREOFFICE[1], "*.mo"))
    if not catalogues:
        raise L10nError("LibreOffice's Italian messages (%s/*.mo) not found; they come with the Debian "
                        "package %s" % (os.path.join(root, LIBREOFFICE[1]), LIBREOFFICE[0]))
    for package, path in (FIREFOX, FIREFOX_ENGLISH):
        if not os.path.isfile(os.path.join(root, path)):
            raise L10nError("%s not found; it comes with the Debian package %s" % (os.path.join(root, path), package))


def clean(text):
    """An interface text without access-key marks and a closing ellipsis or colon, or None for
    one with placeholders or markup."""
    text = _ACCESS_KEY.sub("", text.replace("\u2026", "...")).strip()
    text = re.sub(r"(?:\.\.\.|:)$", "", text).strip()
    if not text or _PLACEHOLDER.search(text):
        return None
    return " ".join(text.split())


def libreoffice_messages(root="/"):
    """[(English, Italian)] of LibreOffice's Italian catalogues."""
    pairs = []
    for path in sorted(glob.glob(os.path.join(root, LIBREOFFICE[1], "*.mo"))):
        try:
            with open(path, "rb") as f:
                catalogue = gettext.GNUTranslations(f)
        except (OSError, UnicodeDecodeError) as e:
            raise L10nError("cannot read %s (package %s): %s" % (path, LIBREOFFICE[0], e)) from None
        for key, value in catalogue._catalog.items():
            if isinstance(key, str) and isinstance(value, str) and key:
                pairs.append((key.split("\x04", 1)[-1], value))
    return pairs


_FTL_MESSAGE = re.compile(r"^(-?[A-Za-z][\w-]*) *= *(.*)$")
_FTL_ATTRIBUTE = re.compile(r"^\s+\.([\w-]+) *= *(.*)$")
_PROPERTY = re.compile(r"^([^#!\s=:][^=:]*?)\s*[=:]\s*(.*)$")
_ENTITY = re.compile(r"<!ENTITY\s+([\w.-]+)\s+\"([^\"]*)\"\s*>")


def language_pack_messages(path, package):
    """{(file name without its locale, message name): text} of a Firefox language pack."""
    try:
        pack = zipfile.ZipFile(path)
    except (OSError, zipfile.BadZipFile) as e:
        raise L10nError("cannot read %s (package %s): %s" % (path, package, e)) from None
    messages = {}
    with pack:
        for name in pack.namelist():
            if not name.endswith((".ftl", ".properties", ".dtd")):
                continue
            # browser/localization/it/browser/menubar.ftl -> browser/localization/*/browser/menubar.ftl
            parts = name.split("/")
            where = "/".join("*" if re.fullmatch(r"[a-z]{2}(?:-[A-Z]{2})?", p) else p for p in parts)
            text = pack.read(name).decode("utf-8", "replace")
            if name.endswith(".dtd"):
                for key, value in _ENTITY.findall(text):
                    messages[(where, key)] = value
                continue
            message = None
            for line in text.splitlines():
                if name.endswith(".properties"):
                    match = _PROPERTY.match(line)
                    if match:
                        messages[(where, match.group(1))] = match.group(2)
                    continue
                match = _FTL_MESSAGE.match(line)
                if match:
                    message = match.group(1)
                    if match.group(2):
                        messages[(where, message)] = match.group(2)
                    continue
                match = _FTL_ATTRIBUTE.match(line)
                if match and message:
                    messages[(where, message + "." + match.group(1))] = match.group(2)
    return messages


def firefox_messages(root="/"):
    """[(English, Italian)] of Firefox's Italian language pack, paired with its British one."""
    italian = language_pack_messages(os.path.join(root, FIREFOX[1]), FIREFOX[0])
    english = language_pack_messages(os.path.join(root, FIREFOX_ENGLISH[1]), FIREFOX_ENGLISH[0])
    return [(english[key], text) for key, text in italian.items()
            if key in english and not key[1].endswith(("accesskey", "key", "commandkey"))]


def italian_texts(root="/"):
    """The Italian texts of both translations, for counting words: [(package, text)]."""
    _check(root)
    return [(LIBREOFFICE[0], "\n".join(it for _, it in libreoffice_messages(root))),
            (FIREFOX[0], "\n".join(language_pack_messages(os.path.join(root, FIREFOX[1]), FIREFOX[0]).values()))]


def term_pairs(root="/"):
    """Counter of (English term, Italian word): each short message of the two translations
    that is one Italian word for one or two English words, counted once per message."""
    _check(root)
    pairs = collections.Counter()
    for english, italian in libreoffice_messages(root) + firefox_messages(root):
        english, italian = clean(english), clean(italian)
        if not english or not italian or not _ITALIAN_WORD.fullmatch(italian) \
                or not _ENGLISH_TERM.fullmatch(english):
            continue
        pairs[(english, italian)] += 1
    return pairs
