"""Small PDFs for the reading tests, written byte by byte: pages that say
"Página N", an outline (nested, Spanish titles, a named destination, a
position on the page, and broken entries), and an information dictionary."""

import pathlib


def _text_string(text):
    """A PDF text string: UTF-16BE with its byte order mark, as hex."""
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


def write_pdf(path, pages=12, outline=None, info=None, size=(595, 842)):
    """Writes `pages` A4 pages. `outline` is a list of (title, page or None, y or None,
    children); a None page makes an entry that leads nowhere; "hostile" makes an outline
    with loops and absurd titles. `info` maps keys of the
    information dictionary to text (dates as given)."""
    objects = {}
    next_id = [1]

    def new(body=None):
        oid = next_id[0]
        next_id[0] += 1
        objects[oid] = body
        return oid

    catalog = new()
    page_tree = new()
    font = new(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    page_ids = []
    for n in range(1, pages + 1):
        stream = b"BT /F1 36 Tf 72 %d Td (P\xe1gina %d) Tj ET" % (size[1] - 120, n)
        content = new(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
        page_ids.append(new(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                            b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (page_tree, size[0], size[1], content, font)))
    objects[page_tree] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % p for p in page_ids), len(page_ids))

    names = {}

    def dest_of(page, y):
        if page is None:
            return b"[999 0 R /Fit]"  # no such object: leads nowhere
        if y is None:
            return b"[%d 0 R /Fit]" % page_ids[page - 1]
        return b"[%d 0 R /XYZ 0 %d null]" % (page_ids[page - 1], y)

    def build(entries, parent):
        ids = [new() for _ in entries]
        for i, (title, page, y, children) in enumerate(entries):
            fields = [b"/Title " + _text_string(title), b"/Parent %d 0 R" % parent]
            if i > 0:
                fields.append(b"/Prev %d 0 R" % ids[i - 1])
            if i + 1 < len(ids):
                fields.append(b"/Next %d 0 R" % ids[i + 1])
            if isinstance(page, str):  # a named destination
                fields.append(b"/Dest (" + page.encode() + b")")
                names[page] = dest_of(int(page.split("-")[1]), y)
            else:
                fields.append(b"/Dest " + dest_of(page, y))
            if children:
                first, last = build(children, ids[i])
                fields.append(b"/First %d 0 R /Last %d 0 R /Count %d" % (first, last, len(children)))
            objects[ids[i]] = b"<< " + b" ".join(fields) + b" >>"
        return ids[0], ids[-1]

    catalog_fields = [b"/Type /Catalog", b"/Pages %d 0 R" % page_tree]
    if outline == "hostile":
        # "Uno" → "Dos" → back to "Uno"; "Dos" is its own first child; then a 100 000-character
        # title and an empty one, reached from nowhere but the outline's /Last.
        root, uno, dos, huge, empty = new(), new(), new(), new(), new()
        dest = b"/Dest [%d 0 R /Fit]" % page_ids[1]
        objects[uno] = b"<< /Title (Uno) /Parent %d 0 R /Next %d 0 R %s >>" % (root, dos, dest)
        objects[dos] = (b"<< /Title (Dos) /Parent %d 0 R /Prev %d 0 R /Next %d 0 R /First %d 0 R /Last %d 0 R"
                        b" /Count 1 %s >>" % (root, uno, uno, dos, dos, dest))
        objects[huge] = b"<< /Title (" + b"Largo " * 16_667 + b") /Parent %d 0 R /Next %d 0 R %s >>" % (root, empty, dest)
        objects[empty] = b"<< /Title () /Parent %d 0 R %s >>" % (root, dest)
        objects[root] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 4 >>" % (uno, huge)
        catalog_fields.append(b"/Outlines %d 0 R" % root)
        outline = None
    if outline:
        root = new()
        first, last = build(outline, root)
        objects[root] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (first, last, len(outline))
        catalog_fields.append(b"/Outlines %d 0 R /PageMode /UseOutlines" % root)
    if names:
        pairs = b" ".join(b"(" + k.encode() + b") " + v for k, v in sorted(names.items()))
        catalog_fields.append(b"/Names << /Dests << /Names [" + pairs + b"] >> >>")
    objects[catalog] = b"<< " + b" ".join(catalog_fields) + b" >>"

    info_id = None
    if info:
        fields = []
        for key, value in info.items():
            raw = value.encode("latin-1") if key.endswith("Date") else None
            fields.append(b"/" + key.encode() + b" " + (b"(" + raw + b")" if raw else _text_string(value)))
        info_id = new(b"<< " + b" ".join(fields) + b" >>")

    trailer = b" /Info %d 0 R" % info_id if info_id else b""
    pathlib.Path(path).write_bytes(pdf_file_bytes(objects, catalog, trailer))
    return pathlib.Path(path)


def pdf_file_bytes(objects, root, trailer=b""):
    """A PDF file of numbered objects (number -> bytes) with its cross-reference table;
    `trailer` adds entries to the trailer's /Size and /Root."""
    out = bytearray(b"%PDF-1.6\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for oid in sorted(objects):
        offsets[oid] = len(out)
        out += b"%d 0 obj\n" % oid + objects[oid] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for oid in sorted(objects):
        out += b"%010d 00000 n \n" % offsets[oid]
    fields = b"/Size %d /Root %d 0 R" % (len(objects) + 1, root) + trailer
    return bytes(out + b"trailer\n<< " + fields + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref)


SPANISH_OUTLINE = [
    ("Introducción", 1, None, []),
    ("Capítulo 1: Años de señales", 3, None, [
        ("1.1 Pingüinos y ñandúes", 4, 400, []),
        ("1.2 Enlace roto", None, None, []),
    ]),
    ("Capítulo 2: Conclusión", "cap-9", None, []),
]

SPANISH_INFO = {
    "Title": "Memoria de lectura",
    "Author": "Ana Núñez Peña",
    "Subject": "Pruebas del lector",
    "Keywords": "marcadores, señales",
    "Creator": "Generador de pruebas",
    "Producer": "ZAVRO pruebas",
    "CreationDate": "D:20240305090712Z",
    "ModDate": "D:20241231235900Z",
}
