#!/usr/bin/env python3
"""Writes the fuzz targets' seeds, fuzz/corpus/<target>/<row>, from rows of
the units' test tables, in each target's input form (see the target's
source). Run it after changing a row or a target's input form; the files it
writes are checked in, and it writes the same bytes every time."""

import gzip
import pathlib
import re
import shutil
import zlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

# ContentDecoderFuzz: its codings, by index.
CODINGS = ["", "identity", "gzip", " X-Gzip ", "deflate", "gzip, br"]

LINE = b"Fiat;Punto;09.93-09.99;1.1 55;09.93-09.99;54/40;B;1108;"
TEXT = b"".join(b"MAKE%d;MODEL%d;01.01-;V%d;01.01-;1/1;B;1;\r\n" % (i % 7, i % 13, i)
                for i in range(40))


LOOKUP = b"select MODEL from MODELE where RDZPOJ = 0 and MARKA = %s and upper(NAZWA) = %s"


def gzipped(data):
    return gzip.compress(data, mtime=0)


def zlibbed(data):
    return zlib.compress(data)


def bare_deflate(data):
    c = zlib.compressobj(wbits=-15)
    return c.compress(data) + c.flush()


def split(body, sizes=()):
    """A BlockSplit: the count of sizes, the sizes, the body."""
    return bytes([len(sizes)]) + bytes(sizes) + body


def decoder(coding, body, sizes=()):
    return bytes([CODINGS.index(coding)]) + split(body, sizes)


def lines(*parts):
    return b"\n".join(parts)


OK = b"HTTP/1.0 200 OK\r\n"

SEEDS = {
    # ReplyFuzz: a BlockSplit of the reply, header and raw body.
    "reply": {
        "after its length": split(OK + b"Content-Length: 5\r\n\r\nhello, and more", (3,)),
        "length 0": split(OK + b"Content-Length: 0\r\n\r\n"),
        "chunked, extensions and a trailer": split(
            OK + b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=\"1\"\r\n world"
            b"\r\nA\nabcdefghij\n0\r\nX-Trailer: y\r\n\r\n", (7, 1)),
        "chunked wins over a length": split(
            OK + b"Content-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"),
        "names in any case, no blank after the colon": split(
            b"HTTP/1.0 302 Found\r\nLOCATION:/Next?a=B\r\nset-cookie: ID=Ab; path=/\r\n"
            b"content-LENGTH: 77 \r\n\r\n" + TEXT[:100], (2,)),
        "bare LF line ends": split(b"HTTP/1.0 200 OK\nServer: x\n\nZ"),
        "a length that is no number": split(OK + b"Content-Length: none\r\n\r\nx"),
        "two different lengths": split(OK + b"Content-Length: 10\r\nContent-Length: 20\r\n\r\n"),
        "another transfer coding": split(OK + b"Transfer-Encoding: gzip, chunked\r\n\r\n"),
        "a chunk size that is no number": split(
            OK + b"Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"),
        "a chunk longer than its size": split(
            OK + b"Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n", (1,)),
        "cut before the last chunk": split(
            OK + b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n wo"),
    },
    # UrlFuzz: the base without its "http://", NUL, the reference.
    "url": {
        "RFC 3986 normal examples": b"a/b/c/d;p?q\0../g?y#s",
        "dot segments": b"a/b/c/d;p?q\0g;x=1/../y",
        "above the root": b"a/b/c/d;p?q\0../../../g",
        "scheme-relative": b"a/b/c/d;p?q\0//g",
        "query only": b"a/b/c/d;p?q\0?y",
        "absolute with dot segments": b"a/b\0https://other:8443/x/../y.csv",
        "blanks and letters beyond ASCII": b"127.0.0.1:8080/first\0/dane 1/\xc5\x81\xc3\xb3d\xc5\xba.csv",
        "a signed URL": b"127.0.0.1/first\0/bucket/mmw.csv?X-Signature=" + b"S" * 100,
    },
    "content_decoder": {
        "no coding": decoder("", TEXT, (7,)),
        "identity": decoder("identity", TEXT),
        "gzip": decoder("gzip", gzipped(TEXT), (3, 0, 17)),
        "x-gzip, any case, blanks": decoder(" X-Gzip ", gzipped(TEXT), (64,)),
        "gzip of two members": decoder("gzip", gzipped(TEXT[:500]) + gzipped(TEXT[500:]), (1, 5)),
        "deflate in the zlib format": decoder("deflate", zlibbed(TEXT), (1,)),
        "deflate as bare data": decoder("deflate", bare_deflate(TEXT), (2, 9)),
        "gzip of an empty body": decoder("gzip", gzipped(b"")),
        "two codings": decoder("gzip, br", gzipped(TEXT)),
        "plain text said to be gzip": decoder("gzip", TEXT[:200]),
        "gzip cut short": decoder("gzip", gzipped(TEXT)[:60], (11,)),
        "an empty gzip body": decoder("gzip", b""),
    },
    # http_proxy, https_proxy, no_proxy; user, password, host; hosts.
    "proxy_environment": {
        "http URL, http_proxy": lines(b"http://proxy.lan:3128", b"", b"", b"", b"", b"",
                                      b"a.example"),
        "https URL, https_proxy": lines(b"", b"proxy.lan:8080", b"", b"", b"", b"", b"a.example"),
        "no scheme, no port": lines(b"proxy.lan", b"", b"", b"", b"", b"", b"a.example"),
        "credentials, percent-encoded": lines(b"http://mmw:p%40ss%3Aw@proxy.lan:3128/", b"", b"",
                                              b"http://mmw", b"p%40ss%3Aw", b"proxy.lan:3128/",
                                              b"a.example"),
        "IPv6 proxy": lines(b"http://[::1]:3128", b"", b"", b"", b"", b"", b"a.example"),
        "no_proxy: a domain suffix": lines(b"http://proxy.lan:3128", b"", b"example,other",
                                           b"", b"", b"", b"www.a.example", b"anexample"),
        "no_proxy: any case, blanks": lines(b"http://proxy.lan:3128", b"", b" x.lan , A.Example ",
                                            b"", b"", b"", b"a.example"),
        "no_proxy: addresses": lines(b"http://proxy.lan:3128", b"http://proxy.lan:3128",
                                     b"127.0.0.1,::1,.example", b"", b"", b"", b"127.0.0.1",
                                     b"[::1]", b"a.example."),
        "another kind": lines(b"", b"", b"", b"socks5://u", b"secret", b"proxy.lan:1080"),
        "port not a number": lines(b"", b"", b"", b"http://u", b"secret", b"proxy.lan:31x8"),
        "no host": lines(b"", b"", b"", b"http://u", b"secret", b":3128"),
    },
    "catalogue": {
        "CR LF lines": split(LINE + b"\r\n" + LINE + b"\r\n", (5,)),
        "LF, CR and no break at the end": split(LINE + b"\n" + LINE + b"\r" + LINE, (1, 0, 2)),
        "blank lines and text after the eighth field": split(
            b"\r\n \t\r\n" + LINE + b"extra;text\r\n\r\n" + LINE + b"\r\n   ", (13,)),
        "exactly eight separators, empty fields": split(b";;;;;;;;"),
        "captive portal": split(b"Please log in; your access to the network has expired. Ask at "
                                b"the desk.\r\n", (20,)),
        "a single separator": split(b";"),
        "cut inside the last line": split(LINE + b"\r\n" + LINE + b"\r\n" + LINE[:20], (9,)),
        "CR LF counted as one line end": split(LINE + b"\r\n\r\n" + LINE + b"\r\nx;y\r\n", (1,)),
        "seven fields": split(b"a;b;c;d;e;f;g;\n"),
        "NUL byte": split(LINE + b"\0\r\n", (30,)),
        "text/html": split(b"text/html; charset=utf-8\r\n" + LINE),
        "lines of the parser": split(b"AUDI;A4;11.94-10.01;1.8 T;03.96-10.01;150/110;x;1781;\n"
                                     b" Audi ;\tA4 ; 03.98 - 11.04 ;\x01v\x1f;;; ;\r;\n"
                                     b"A;B;05.19-;C;05.20-05.21;;;;\n"
                                     b"A;B;03.98x-;C;;1/2/3;;;\n"
                                     b"A;B;;C;;/90;;;\n"
                                     b"\xa3\xd3\xaf;\xb3\xf3\xbf;;;;;;;\n"
                                     b"A;B;-11.04;C;;;;;\n"
                                     b"A;B;2005-2010;C;;;;;\n"
                                     b"A;B;01.99-1.0;C;;;;;\n"
                                     b"A;B;;C;-;;;;\n", (40, 3)),
    },
    "sql_literals": {
        "make lookup": b"select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'AUDI'",
        "version insert, negative keys, doubled apostrophe":
            b"insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, "
            b"POJ_TAX, MOC_KW, MOC_KM) VALUES (0, -1, -12,'1.8 ''T''','1996.03','',1781,1781,"
            b"110,150)",
        "several rows": b"insert into MARKI values (0, 1, 'A'), (0, 2, 'B')",
        "update: names of SET stay": b"update MARKI set NAZWA = 'X', (MARKA) = (5) where RDZPOJ = 0",
        "delete": b"delete from MARKI where MARKA < -5",
        "trailing semicolon and comment": b"delete from MARKI where MARKA = 1; -- done",
        "join condition before WHERE stays":
            b"select * from MARKI m join MODELE o on o.MARKA = m.MARKA and o.RDZPOJ = 0 where "
            b"m.NAZWA like 'A%' escape '\\'",
        "reals, hexadecimals, blobs and big numbers stay":
            b"select * from T where A = 1.5 or A = 0x10 or A = x'AB' or A = 1e3 or A = "
            b"99999999999999999999 or A = 7",
        "collation and table after IN stay":
            b"select * from T where A = 'x' collate 'nocase' or B in 'U'",
        "Polish text in UTF-8": "select 1 from T where N = '\u017b\u00d3\u0141W'".encode(),
        "quoted names and comments":
            b"select \"A\"\"B\", `c`, [d] from T /* x */ where A = 1 -- y\n and B = 'z'",
        "unterminated": b"select * from MARKI where NAZWA = 'A",
        "named parameters": b"select * from MARKI where MARKA = :k and RDZPOJ = 0",
        # The memo's table: the statement remembered, NUL, the one asked about.
        "memo: other values": LOOKUP % (b"-1", b"'A4'") + b"\0" + LOOKUP % (b"-250", b"'CEE''D'"),
        "memo: word run on": LOOKUP % (b"1", b"'A'") + b"\0" + LOOKUP % (b"1e3", b"'A'"),
        "memo: more after the end": LOOKUP % (b"1", b"'A'") + b"\0" + LOOKUP % (b"1", b"'A' or 1 = 1"),
        "memo: question mark kept in a literal":
            b"select '?1' from MARKI where MARKA = 1\0select '?1' from MARKI where MARKA = 2",
    },
}


def file_name(row):
    return re.sub(r"[^a-z0-9]+", "-", row.lower()).strip("-")


def main():
    for target, rows in SEEDS.items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for row, data in rows.items():
            (folder / file_name(row)).write_bytes(data)


if __name__ == "__main__":
    main()
