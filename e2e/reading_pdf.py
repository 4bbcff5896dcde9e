"""A small PDF written byte by byte for the reading tests: Spanish text in a
standard font, an internal link and a web link, on three pages."""


def _stream(content):
    data = content.encode("latin-1")
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def _text(x, y, size, text):
    # WinAnsi: the Spanish letters are single bytes; parentheses and backslashes escaped.
    safe = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    return f"BT /F1 {size} Tf {x} {y} Td ({safe}) Tj ET\n"


PAGE_TEXTS = [
    [(72, 700, 24, "El señor del señorío"),
     (72, 650, 14, "Ir al destino"),
     (72, 600, 14, "Abrir la web"),
     (72, 500, 14, "Primera línea del párrafo"),
     (72, 480, 14, "segunda línea, año y canción")],
    [(72, 700, 18, "Nada que ver con el SEÑOR")],
    [(72, 700, 18, "Principio de la tercera"),
     (72, 300, 18, "Destino del enlace, señor")],
]
WEB_ADDRESS = "https://example.org/zavro?q=1"
# Link areas (x0, y0, x1, y1) on page 1, in PDF units.
INTERNAL_LINK = (70, 640, 220, 670)
WEB_LINK = (70, 590, 220, 620)


def reading_pdf(path):
    objects = {}
    pages = [4, 5, 6]
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>"
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    links = {
        10: "<< /Type /Annot /Subtype /Link /Rect [%d %d %d %d] /Border [0 0 0] /Dest [6 0 R /XYZ 0 320 null] >>"
        % INTERNAL_LINK,
        11: "<< /Type /Annot /Subtype /Link /Rect [%d %d %d %d] /Border [0 0 0] /A << /S /URI /URI (%s) >> >>"
        % (WEB_LINK + (WEB_ADDRESS,)),
    }
    for number, text in links.items():
        objects[number] = text.encode("latin-1")
    for i, page in enumerate(pages):
        content = 7 + i
        annots = " /Annots [10 0 R 11 0 R]" if i == 0 else ""
        objects[page] = (
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
            f" /Contents {content} 0 R{annots} >>").encode("latin-1")
        objects[content] = _stream("".join(_text(*t) for t in PAGE_TEXTS[i]))
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    path.write_bytes(bytes(out))
    return path
