#!/usr/bin/env python3
"""Writes archives packed by hand or by other tools, whose names and documents
come in the encodings such tools use; the archive tests unpack them.

Usage: make-encodings.py <folder>. "take-*" archives unpack with every name as
written; "refuse-*" archives are refused with nothing written.
"""
import io
import os
import sys
import tarfile

NAMES = "<MainData><FirstName>J\u00f8rgen</FirstName><LastName>M\u00fcller-\u0141ukasz</LastName></MainData>"


def document(text, encoding, declaration=""):
    return (declaration + "<Patient>\r\n" + text + "\r\n</Patient>\r\n").encode(encoding)


def member(name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = 1700000000
    info.mode = 0o644
    return info, io.BytesIO(data)


def write(folder, case, members, fmt=tarfile.USTAR_FORMAT, encoding="utf-8", ext=".k4xa"):
    with tarfile.open(os.path.join(folder, case + ext), "w", format=fmt, encoding=encoding) as tar:
        for info, data in members:
            tar.addfile(info, data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    utf8 = document(NAMES, "utf-8")
    write(folder, "take-undeclared-utf8", [member("$Xray$/S\u00f8ren/ceph.jpg", b"jpg"),
                                           member("p/S\u00f8ren.k4xd", utf8)])
    write(folder, "take-declared-utf8",
          [member("p/S\u00f8ren.k4xd", document(NAMES, "utf-8", '<?xml version="1.0" encoding="UTF-8"?>\r\n'))])
    write(folder, "take-declared-1252",
          [member("p/S\u00f8ren.k4xd", document(NAMES.replace("\u0141", "L"), "cp1252",
                                                '<?xml version="1.0" encoding="windows-1252"?>\r\n'))])
    write(folder, "take-pax-names", [member("$Photo$/\u6f22\u5b57.jpg", b"jpg"), member("p/S\u00f8ren.k4xd", utf8)],
          fmt=tarfile.PAX_FORMAT)
    # The 2005 generation: names and document in Windows-1252, whatever UTF-8 they may look like.
    write(folder, "take-older-generation",
          [member("p/S\u00f8ren.kxd",
                  document("<MainData><FirstName>REN\u00c9\u00a0DUPONT</FirstName><LastName>REN\u00c9\u2013PIERRE"
                           "</LastName></MainData>", "cp1252"))],
          encoding="cp1252", ext=".kxa")
    # One stray byte: the letters before it are UTF-8, the byte is not.
    stray = utf8.replace(b"</Patient>", b"<Keywords>caf\xe9</Keywords>\r\n</Patient>")
    write(folder, "refuse-stray-byte", [member("$Xray$/a.jpg", b"jpg"), member("p/S\u00f8ren.k4xd", stray)])
    # A name whose "\u00f8" is once UTF-8 and once a Windows-1252 byte.
    write(folder, "refuse-mixed-name", [member("$Xray$/S\u00f8ren-J\udcf8rgen.jpg", b"jpg"), member("p/x.k4xd", utf8)])


if __name__ == "__main__":
    main(sys.argv[1])
