#!/usr/bin/env python3
"""Writes the hostile and unusual patient archives that the archive tests unpack.

Usage: make-hostile.py <folder>. Each archive is named after its case; the tests
expect every "refuse-*" archive to be refused with nothing written and every
"take-*" archive to unpack.
"""
import bz2
import gzip
import io
import os
import sys
import tarfile

DOC = b"<Patient>\r\n</Patient>\r\n"


def member(name, data=b"", kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.linkname = link
    info.mtime = 1700000000
    info.mode = 0o777
    return info, (io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def write(folder, case, members, fmt=tarfile.USTAR_FORMAT):
    with tarfile.open(os.path.join(folder, case + ".k4xa"), "w", format=fmt) as tar:
        for info, data in members:
            tar.addfile(info, data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    def ok():
        return member("p/x.k4xd", DOC)
    write(folder, "refuse-dotdot-document", [member("$Xray$/a.jpg", b"jpg"), member("../x.k4xd", DOC)])
    write(folder, "refuse-dotdot-picture", [member("$Xray$/../../x", b"jpg"), ok()])
    write(folder, "refuse-absolute", [member("/tmp/kalvo-hostile-x.jpg", b"jpg"), ok()])
    write(folder, "refuse-dot", [member("$Photo$/./a.jpg", b"jpg"), ok()])
    write(folder, "refuse-drive", [member("$Photo$/C:/a.jpg", b"jpg"), ok()])
    write(folder, "refuse-symlink-then-write",
          [member("$Xray$/sub", kind=tarfile.SYMTYPE, link="/tmp"), member("$Xray$/sub/x.jpg", b"jpg"), ok()])
    write(folder, "refuse-hardlink", [member("$Xray$/a.jpg", b"jpg"), member("$Xray$/b.jpg", kind=tarfile.LNKTYPE,
                                                                             link="$Xray$/a.jpg"), ok()])
    write(folder, "refuse-device", [member("$Xray$/dev", kind=tarfile.CHRTYPE), ok()])
    write(folder, "refuse-control-character", [member("$Model$/a\x01b.jpg", b"jpg"), ok()])
    # A document within the size a document may have, which its line ends, each
    # written as CR LF, would double; it comes after a picture, as packing puts it.
    write(folder, "refuse-cr-document", [member("$Xray$/a.jpg", b"jpg"), member("p/x.k4xd", b"\r" * (64 << 20))])

    # Headers that claim more than unpacking takes, each followed by a little
    # data and the end blocks, so that only the size gives them away.
    for case, name, size in [("refuse-8gib", "$Xray$/big.jpg", 8 << 30),
                             ("refuse-big-document", "p/x.k4xd", 65 << 20)]:
        buf = io.BytesIO()
        with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as tar:
            tar.addfile(*member(name, b"x" * 600))
        data = bytearray(buf.getvalue()[:1536])
        data[124:136] = bytes([0x80]) + size.to_bytes(11, "big")  # GNU base-256 size field
        data[148:156] = b" " * 8
        data[148:156] = ("%06o\0 " % sum(data[:512])).encode()
        with open(os.path.join(folder, case + ".k4xa"), "wb") as f:
            f.write(bytes(data) + bytes(1024))

    # A whole archive cut inside its second entry, and one cut at an entry boundary.
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for info, d in [member("$Xray$/a.jpg", b"a" * 700), ok()]:
            tar.addfile(info, d)
    whole = buf.getvalue()
    with open(os.path.join(folder, "refuse-truncated.k4xa"), "wb") as f:
        f.write(whole[:512 * 3 + 100])
    with open(os.path.join(folder, "refuse-cut-at-entry.k4xa"), "wb") as f:
        f.write(whole[:512 * 3])

    # Entries that would fail only halfway through unpacking: each is refused
    # from its header before the first file is written.
    write(folder, "refuse-file-then-folder", [member("$Xray$/a.jpg", b"a"), member("$Xray$/a.jpg/b.jpg", b"b"), ok()])
    write(folder, "refuse-folder-then-file", [member("$Xray$/a/b.jpg", b"b"), member("$Xray$/a", b"a"), ok()])
    far = member("$Xray$/far.jpg", b"f")
    far[0].mtime = 99999999999999999
    write(folder, "refuse-far-time", [member("$Xray$/a.jpg", b"a"), far, ok()], fmt=tarfile.PAX_FORMAT)
    write(folder, "refuse-long-part", [member("$Xray$/a.jpg", b"a"), member("$Xray$/" + "n" * 304 + ".jpg", b"n"),
                                       ok()], fmt=tarfile.PAX_FORMAT)
    many = [member("$Xray$/m%05d.jpg" % i) for i in range(10001)]
    write(folder, "refuse-many-entries", many + [ok()])
    # Compressed tars, which only an uncompressed reader would take for cut-off ones.
    plain = io.BytesIO()
    with tarfile.open(fileobj=plain, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        tar.addfile(*ok())
    for case, pack in [("refuse-gzip", gzip.compress), ("refuse-bzip2", bz2.compress)]:
        with open(os.path.join(folder, case + ".k4xa"), "wb") as f:
            f.write(pack(plain.getvalue()))

    long101 = "$Xray$/" + "d" * 60 + "/" + "e" * 29 + ".jpg"
    long300 = "$Xray$/" + "/".join(["f" * 90, "g" * 90, "h" * 90]) + "/x" * 9 + ".jpg"
    assert len(long101) == 101 and len(long300) >= 300, (len(long101), len(long300))
    write(folder, "take-long-names", [member(long101, b"101"), member(long300, b"300"), ok()], fmt=tarfile.PAX_FORMAT)
    # Only the leading prefix names a data folder; a later one is a plain folder name.
    write(folder, "take-prefix-once", [member("$Xray$/a/$Xray$/b.jpg", b"b"), ok()])
    # Written on a system that keeps capitals: still the patient document.
    write(folder, "take-capital-extension", [member("$Xray$/a.jpg", b"a"), member("p/x.K4XD", DOC)])
    write(folder, "take-folders", [member("$Xray$/sub", kind=tarfile.DIRTYPE), member("$Xray$/sub/a.jpg", b"a"), ok()])


if __name__ == "__main__":
    main(sys.argv[1])
