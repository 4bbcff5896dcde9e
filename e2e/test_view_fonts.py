"""The text of every kind of font reaches the page's pixels: an embedded font and a
standard one (drawn from their outlines) and a font that is neither embedded nor
standard (no outlines anywhere: drawn as text in a system font). The document is
written by the test, one line of text per font."""

import pathlib

from reading_fixtures import pdf_file_bytes
from test_workspace_flows import opened

LIBERATION_SANS = pathlib.Path("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")
PAGE_W, PAGE_H = 612, 792
# (font resource, baseline in PDF units) of each line; 28 pt text.
LINES = [("FE", 700), ("FS", 600), ("FM", 500)]
TEXT = "Texto de prueba HOLA"


def _stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def fonts_pdf(path):
    widths = b"[" + b" ".join(b"600" for _ in range(32, 127)) + b"]"
    simple = b"/FirstChar 32 /LastChar 126 /Widths %s /Encoding /WinAnsiEncoding" % widths
    font_file = LIBERATION_SANS.read_bytes()
    content = "".join(f"BT /{name} 28 Tf 72 {y} Td ({TEXT}) Tj ET\n" for name, y in LINES).encode()
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R"
           b" /Resources << /Font << /FE 5 0 R /FS 6 0 R /FM 7 0 R >> >> >>" % (PAGE_W, PAGE_H),
        4: _stream(content),
        # Embedded TrueType.
        5: b"<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans %s /FontDescriptor 8 0 R >>" % simple,
        # One of the standard fonts, not embedded.
        6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        # Neither embedded nor standard: nothing to draw its glyphs from.
        7: b"<< /Type /Font /Subtype /TrueType /BaseFont /ZavroSinContornos %s /FontDescriptor 10 0 R >>" % simple,
        8: b"<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-200 -300 1200 1000]"
           b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>",
        9: _stream(font_file, b" /Length1 %d" % len(font_file)),
        10: b"<< /Type /FontDescriptor /FontName /ZavroSinContornos /Flags 32 /FontBBox [-200 -300 1200 1000]"
            b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
    }
    path.write_bytes(pdf_file_bytes(objects, 1))
    return path


# Dark pixels of page 1's canvas in the band of each baseline (PDF units, from the bottom).
INK_BY_LINE_JS = """
const [baselines, pageHeight] = arguments;
const canvas = document.querySelector('[data-page="1"] canvas');
const scale = canvas.height / pageHeight;
const ctx = canvas.getContext('2d');
return baselines.map((y) => {
  const top = Math.round((pageHeight - y - 28) * scale);
  const data = ctx.getImageData(0, top, canvas.width, Math.round(36 * scale)).data;
  let dark = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] < 128) dark += 1;
  return dark;
});
"""


def test_text_of_embedded_standard_and_outline_less_fonts_is_drawn(app, workdir):
    driver = opened(app, fonts_pdf(workdir / "fuentes.pdf"))
    ink = driver.execute_script(INK_BY_LINE_JS, [y for _, y in LINES], PAGE_H)
    # 20 glyphs of 28 pt each leave hundreds of dark pixels; an undrawn line leaves none.
    assert all(count > 300 for count in ink), dict(zip([name for name, _ in LINES], ink))
