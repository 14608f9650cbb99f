#!/usr/bin/env python3
"""Writes the fuzz harnesses' seed corpus and dictionary, deterministically.

Run from anywhere: python3 tests/fuzz/make_corpus.py. It rewrites
tests/fuzz/corpus/<harness>/seed-* and tests/fuzz/store.dict; other files
(regression-*, minimised finds) are kept as they are.
"""

import os
import random
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")
HEADER = "Windows Registry Editor Version 5.00"
BOM = b"\xff\xfe"


def utf16(text):
    """UTF-16LE; lone surrogates (written as \\ud800 etc.) pass through."""
    return text.encode("utf-16-le", "surrogatepass")


def store_file(body):
    """A whole store file: mark, header, blank line, body with CRLF ends."""
    return BOM + utf16(HEADER + "\r\n\r\n" + body.replace("\n", "\r\n"))


def hex_list(data, first):
    """A hex list wrapped as the export tools wrap it."""
    out, column = "", first
    for i, byte in enumerate(data):
        out += "%02x" % byte
        column += 2
        if i + 1 == len(data):
            break
        out += ","
        column += 1
        if column > 76:
            out += "\\\n  "
            column = 2
    return out


# Store bodies (LF ends; CRLF in the files), one reason each.
BODIES = {
    "types": "[HKEY_LOCAL_MACHINE\\Types]\n"
             '"sz"="text"\n'
             '"expand"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\n'
             '"binary"=hex:00,01,fe,ff\n'
             '"dword"=dword:0000002a\n'
             '"big endian"=hex(5):00,00,00,2a\n'
             '"multi"=hex(7):61,00,00,00,62,00,00,00,00,00\n'
             '"qword"=hex(b):2a,00,00,00,00,00,00,00\n'
             '"none"=hex(0):\n'
             '"resource"=hex(8):01,02\n'
             '"odd type"=hex(12345678):01\n'
             '"sz as hex"=hex(1):61,00,0a,00,00,00\n',
    "escapes": "[HKEY_CURRENT_USER\\Escapes]\n"
               '"quote\\"name"="say \\"hi\\""\n'
               '"back\\\\slash"="c:\\\\dir\\\\"\n'
               '"breaks"="one\\r\\ntwo"\n',
    "default-and-empty": "[HKEY_LOCAL_MACHINE\\Wrenfield]\n"
                         '@="default"\n'
                         '"empty"=""\n'
                         '"OEM info"="Wrenfield handheld"\n'
                         '"Platform type"="PocketPC"\n'
                         '"SysVer"="4.20"\n',
    "non-ascii": "[HKEY_CURRENT_USER\\Gr\u00fc\u00dfe\\\u041f\u0440\u0438\u0432\u0435\u0442]\n"
                 '"\u540d\u524d"="\u5024 \u00e9t\u00e9"\n',
    "surrogate-pair": "[HKEY_CURRENT_USER\\Emoji\U0001f600]\n"
                      '"\U0001f600"="smile \U0001f600"\n',
    "lone-surrogates": "[HKEY_CURRENT_USER\\Lone\ud800]\n"
                       '"high\ud800"="x\ud800y"\n'
                       '"low\udc00"="\udc00"\n',
    "wrapped-hex": "[HKEY_LOCAL_MACHINE\\Hex]\n"
                   '"long"=hex:' + hex_list(bytes(range(0, 250, 3)), 11) + "\n"
                   '"spaced"=hex: 01 , 2,\\\n  03\n',
    "duplicate-sections": "[HKEY_LOCAL_MACHINE\\Dup]\n"
                          '"a"="first"\n'
                          "\n[HKEY_LOCAL_MACHINE\\Other]\n"
                          '"b"=dword:1\n'
                          "\n[HKEY_LOCAL_MACHINE\\Dup]\n"
                          '"a"="second"\n'
                          '"c"="third"\n',
    "case-variants": "[HKEY_LOCAL_MACHINE\\Soft]\n"
                     '"Value"="one"\n'
                     "\n[hkey_local_machine\\SOFT\\Sub]\n"
                     "\n[HKEY_LOCAL_MACHINE\\soft]\n"
                     '"VALUE"="two"\n'
                     '"\u00c4"="upper"\n'
                     '"\u00e4"="lower"\n',
    "deep-600": "[HKEY_LOCAL_MACHINE" + "\\a" * 600 + "]\n" + '"leaf"=dword:1\n',
    "comments-blank": "; a comment\n\n[HKEY_USERS\\Only]\n;\n\n\n",
    "all-roots": "".join("[%s\\K]\n@=dword:%x\n\n" % (root, i) for i, root in enumerate(
        ["HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"])),
    "name-limits": "[HKEY_LOCAL_MACHINE\\" + "k" * 256 + "]\n"
                   '"' + "n" * 300 + '"="long name"\n',
    # Refused: one reason each.
    "bad-key-no-bracket": "[HKEY_LOCAL_MACHINE\\ab\n",
    "bad-value-unclosed": "[HKEY_LOCAL_MACHINE\\v]\n" + '"v"="abc\n',
    "bad-hex-continues-past-end": "[HKEY_LOCAL_MACHINE\\h]\n" + '"h"=hex:01,02,\\\n',
    "bad-deletions-in-store": "[-HKEY_LOCAL_MACHINE\\gone]\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=-\n",
    "bad-unknown-root": "[HKEY_NOWHERE\\x]\n",
    "bad-empty-component": "[HKEY_LOCAL_MACHINE\\a\\\\b]\n",
    "bad-key-257": "[HKEY_LOCAL_MACHINE\\" + "k" * 257 + "]\n",
    "bad-nul-in-key": "[HKEY_LOCAL_MACHINE\\a\0b]\n",
    "bad-terminal-escape": "[HKEY_LOCAL_MACHINE\\e]\n\x1b[2J\x1b]0;title\x07\n",
    "bad-value-before-key": '"orphan"="x"\n',
    "bad-dword": "[HKEY_LOCAL_MACHINE\\d]\n" + '"d"=dword:123456789\n',
    "bad-hex-above-ff": "[HKEY_LOCAL_MACHINE\\h]\n" + '"h"=hex:100\n',
    "bad-after-quote": "[HKEY_LOCAL_MACHINE\\q]\n" + '"q"="a" trailing\n',
    # Found by fuzz_store_bytes: 80 units of excerpt, escaped, are a 560-character line.
    "bad-long-escaped-excerpt": "[HKEY_LOCAL_MACHINE\\x]\n" + '"' + "\u00e9" * 100 + "\n",
    "bad-unknown-escape": "[HKEY_LOCAL_MACHINE\\q]\n" + '"q"="\\t"\n',
}

# Whole files (not built from a body).
RAW = {
    "raw-empty": b"",
    "raw-mark-only": BOM,
    "raw-utf8-mark": b"\xef\xbb\xbf" + HEADER.encode() + b"\r\n",
    "raw-utf16be-mark": b"\xfe\xff" + HEADER.encode("utf-16-be") + b"\x00\r\x00\n",
    "raw-no-mark": utf16(HEADER + "\r\n"),
    "raw-odd-size": store_file("[HKEY_LOCAL_MACHINE\\x]\n") + b"\x00",
    "raw-wrong-header": BOM + utf16("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\x]\r\n"),
    "raw-lf-only": BOM + utf16(HEADER + "\n\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=\"w\"\n"),
    "raw-junk": BOM + random.Random(6).randbytes(1024),
}


def write(folder, name, data):
    assert len(data) < 4096 or name == "seed-wine-export.reg", name
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def fresh(harness):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    return folder


def store_corpora():
    wine = os.path.join(ROOT, "tests", "data", "registry", "wine-export.reg")
    folder = fresh("fuzz_store_bytes")
    shutil.copyfile(wine, os.path.join(folder, "seed-wine-export.reg"))
    for name, body in BODIES.items():
        write(folder, "seed-" + name, store_file(body))
    for name, data in RAW.items():
        write(folder, "seed-" + name, data)

    # The text harness: a mode byte, then UTF-8 (surrogates as three bytes).
    folder = fresh("fuzz_store_text")
    with open(wine, "rb") as source:
        text = source.read()[2:].decode("utf-16-le")
    write(folder, "seed-wine-export", b"\x00" + text.encode("utf-8", "surrogatepass"))
    for name, body in BODIES.items():
        write(folder, "seed-" + name, b"\x02" + body.encode("utf-8", "surrogatepass"))
    write(folder, "seed-lf-only", b"\x01" + BODIES["types"].encode())
    write(folder, "seed-no-header", b"\x00" + BODIES["types"].encode())


# Registry calls, as fuzz_registry_ops decodes them.
OPEN, CREATE, SET, QUERY, ENUM_KEY, ENUM_VALUE, DELETE_VALUE, DELETE_KEY, CLOSE, FLUSH, OOM = \
    range(11)
HKLM, HKCU = 0, 1
SLOT = [2 + i for i in range(8)]
# Subkey names (indices into the harness's table).
K_A, K_UPPER_A, K_B, K_PATH, K_PATH_CASE, K_AUML, K_AUML_UPPER, K_255, K_256, K_257, \
    K_BREAK, K_BRACKET, K_EMPTY, K_LEAD, K_DOUBLE, K_TRAIL, K_INJECT, K_ESC, K_NULL = range(19)
# Value names.
V_EMPTY, V_NULL, V_V, V_UPPER_V, V_W, V_QUOTE, V_BREAK, V_BRACKET, V_BACKSLASH, V_255, \
    V_16383, V_16384, V_AUML, V_AUML_UPPER = range(14)
# Types: SZ, EXPAND_SZ, MULTI_SZ, BINARY, DWORD, NONE, QWORD, odd.
T_SZ, T_EXPAND, T_MULTI, T_BINARY, T_DWORD, T_NONE, T_QWORD, T_ODD = range(8)
# Access: ALL, READ, WRITE, QUERY_VALUE, SET_VALUE, 0, MAXIMUM_ALLOWED, GENERIC_READ.
A_ALL, A_READ, A_WRITE, A_QUERY, A_SET, A_NONE, A_MAX, A_GREAD = range(8)


def sz(text):
    data = text.encode("utf-16-le") + b"\0\0"
    return bytes([len(data)]) + data


def ops(*calls):
    out = b""
    for call in calls:
        out += bytes(call[:-1]) + call[-1] if isinstance(call[-1], bytes) else bytes(call)
    return out


OPS = {
    "program": ops([CREATE, HKLM, K_A, A_ALL, 0],
                   [SET, SLOT[0], V_V, T_SZ, sz("Wrenfield handheld")],
                   [SET, SLOT[0], V_W, T_SZ, sz("PocketPC")],
                   [SET, SLOT[0], V_EMPTY, T_SZ, sz("4.20")],
                   [CLOSE, SLOT[0]]),
    "case-variants": ops([CREATE, HKLM, K_PATH, A_ALL, 0], [CREATE, HKLM, K_PATH_CASE, A_ALL, 1],
                         [SET, SLOT[0], V_V, T_DWORD, b"\x04\x01\x02\x03\x04"],
                         [SET, SLOT[1], V_UPPER_V, T_DWORD, b"\x04\x05\x06\x07\x08"],
                         [CREATE, HKLM, K_AUML_UPPER, A_ALL, 2], [OPEN, HKLM, K_AUML, A_READ, 3],
                         [ENUM_KEY, HKLM, 0, 2], [ENUM_VALUE, SLOT[1], 0, 2, 2],
                         [QUERY, SLOT[0], V_V, 2]),
    "name-limits": ops([CREATE, HKCU, K_255, A_ALL, 0], [CREATE, HKCU, K_256, A_ALL, 1],
                       [CREATE, HKCU, K_257, A_ALL, 2], [SET, SLOT[0], V_16383, T_BINARY, b"\x01\x00"],
                       [SET, SLOT[0], V_16384, T_BINARY, b"\x01\x00"],
                       [ENUM_KEY, HKCU, 0, 1], [ENUM_KEY, HKCU, 0, 2], [ENUM_VALUE, SLOT[0], 0, 3, 0]),
    "hostile-names": ops([CREATE, HKLM, K_BREAK, A_ALL, 0], [CREATE, HKLM, K_INJECT, A_ALL, 1],
                         [CREATE, HKLM, K_BRACKET, A_ALL, 2], [CREATE, HKLM, K_ESC, A_ALL, 3],
                         [SET, SLOT[2], V_QUOTE, T_SZ, sz('a"=b')],
                         [SET, SLOT[2], V_BREAK, T_SZ, sz("x\r\n[HKLM\\Inj]")],
                         [SET, SLOT[3], V_BRACKET, T_SZ, sz("]")],
                         [SET, SLOT[3], V_BACKSLASH, T_EXPAND, sz("%PATH%")], [FLUSH, HKLM]),
    "paths": ops([CREATE, HKLM, K_LEAD, A_ALL, 0], [CREATE, HKLM, K_DOUBLE, A_ALL, 1],
                 [CREATE, HKLM, K_TRAIL, A_ALL, 2], [OPEN, HKLM, K_EMPTY, A_ALL, 3],
                 [OPEN, HKLM, K_NULL, A_ALL, 4], [CREATE, HKLM, K_EMPTY, A_ALL, 5],
                 [OPEN, SLOT[1], K_EMPTY, A_READ, 6], [CLOSE, SLOT[3]], [CLOSE, SLOT[3]]),
    "delete-keys": ops([CREATE, HKLM, K_PATH, A_ALL, 0], [OPEN, HKLM, K_A, A_ALL, 1],
                       [DELETE_KEY, HKLM, K_A], [DELETE_KEY, HKLM, K_PATH],
                       [SET, SLOT[0], V_V, T_SZ, sz("gone")], [DELETE_KEY, SLOT[1], K_EMPTY],
                       [QUERY, SLOT[1], V_V, 0], [CREATE, HKLM, K_A, A_ALL, 2],
                       [ENUM_KEY, SLOT[1], 0, 3], [DELETE_KEY, HKLM, K_NULL],
                       [DELETE_KEY, HKLM, K_EMPTY]),
    "access": ops([CREATE, HKLM, K_B, A_READ, 0], [SET, SLOT[0], V_V, T_SZ, sz("no")],
                  [OPEN, HKLM, K_B, A_SET, 1], [SET, SLOT[1], V_V, T_SZ, sz("yes")],
                  [QUERY, SLOT[1], V_V, 2], [ENUM_KEY, SLOT[1], 0, 2], [OPEN, HKLM, K_B, A_NONE, 2],
                  [DELETE_VALUE, SLOT[2], V_V], [OPEN, HKLM, K_B, A_GREAD, 3],
                  [ENUM_VALUE, SLOT[3], 0, 2, 2], [OPEN, HKLM, K_B, A_MAX, 4],
                  [DELETE_VALUE, SLOT[4], V_V], [OPEN, HKLM, K_B, A_WRITE, 5]),
    "types-and-sizes": ops([CREATE, HKCU, K_A, A_ALL, 0],
                           *[[SET, SLOT[0], V_V + (t % 3), t, bytes([5, 0x61, 0, 0x62, 0, 0x63])]
                             for t in range(8)],
                           [SET, SLOT[0], V_AUML, T_MULTI, b"\x00"],
                           [SET, SLOT[0], V_AUML_UPPER, T_SZ, b"\xff"],
                           [SET, SLOT[0], V_EMPTY, T_BINARY, b"\xfa"],
                           *[[QUERY, SLOT[0], V_V + i % 3, i % 3] for i in range(6)],
                           *[[ENUM_VALUE, SLOT[0], i, i % 4, i % 3] for i in range(5)]),
    "values-replace-delete": ops([CREATE, HKLM, K_A, A_ALL, 0],
                                 [SET, SLOT[0], V_V, T_SZ, sz("one")],
                                 [SET, SLOT[0], V_UPPER_V, T_SZ, sz("one")],
                                 [SET, SLOT[0], V_UPPER_V, T_BINARY, b"\x02\x01\x02"],
                                 [DELETE_VALUE, SLOT[0], V_V], [DELETE_VALUE, SLOT[0], V_V],
                                 [SET, SLOT[0], V_NULL, T_DWORD, b"\x04\x01\x00\x00\x00"],
                                 [QUERY, SLOT[0], V_EMPTY, 2], [DELETE_VALUE, SLOT[0], V_NULL]),
    "stale-handles": ops([CREATE, HKLM, K_A, A_ALL, 0], [CLOSE, SLOT[0]],
                         [SET, SLOT[0], V_V, T_SZ, sz("x")], [CREATE, HKLM, K_B, A_ALL, 0],
                         [OPEN, HKLM, K_A, A_ALL, 1], [CLOSE, SLOT[7]], [CLOSE, HKLM],
                         [OPEN, HKLM, K_NULL, A_ALL, 2], [CLOSE, SLOT[2]], [QUERY, SLOT[2], V_V, 0]),
    "flush": ops([CREATE, HKLM, K_A, A_ALL, 0], [SET, SLOT[0], V_V, T_SZ, sz("x")],
                 [FLUSH, SLOT[0]], [SET, SLOT[0], V_W, T_SZ, sz("y")], [FLUSH, HKCU],
                 [FLUSH, SLOT[5]]),
}

# Out of memory at each of the first allocations of each kind of call.
for k in range(0, 24, 3):
    OPS["oom-%02d" % k] = ops([OOM, k], [CREATE, HKLM, K_PATH, A_ALL, 0],
                              [OOM, k], [SET, SLOT[0], V_V, T_SZ, sz("value")],
                              [OOM, k | 0x80], [FLUSH, HKLM],
                              [OOM, k], [OPEN, HKLM, K_PATH, A_READ, 1],
                              [OOM, k], [DELETE_VALUE, SLOT[0], V_V],
                              [OOM, k | 0x80], [ENUM_KEY, HKLM, 0, 2],
                              [OOM, k], [DELETE_KEY, HKLM, K_PATH])


def ops_corpus():
    folder = fresh("fuzz_registry_ops")
    for name, data in OPS.items():
        write(folder, "seed-" + name, data)


TOKENS = [HEADER, "[HKEY_LOCAL_MACHINE\\", "[HKEY_CURRENT_USER\\", "]", '"="', "@=", "=dword:",
          "=hex:", "hex(2):", "hex(7):", "hex(b):", ",\\\r\n  ", "\\\\", '\\"', "[-", "=-", "\r\n"]


def dictionary():
    """Each token as ASCII (the text harness) and as UTF-16LE (the bytes harness)."""
    def quoted(data):
        return "".join(chr(b) if 0x20 <= b < 0x7f and chr(b) not in '"\\' else "\\x%02x" % b
                       for b in data)
    lines = ["# Store tokens for the fuzz harnesses; written by make_corpus.py.",
             'mark="\\xff\\xfe"']
    for i, token in enumerate(TOKENS):
        lines.append('t%d="%s"' % (i, quoted(token.encode())))
        lines.append('w%d="%s"' % (i, quoted(utf16(token))))
    with open(os.path.join(HERE, "store.dict"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    store_corpora()
    ops_corpus()
    dictionary()
