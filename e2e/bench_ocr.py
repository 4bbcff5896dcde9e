"""Benchmarks of text recognition (ocr_pages); not part of the tests.

    python3 e2e/bench_ocr.py            # uses build/pdf_engine

Prints, on scans made here from known Spanish text (ImageMagick, 300 dpi):
  - word accuracy per scan (words of the known text found in order by
    pdftotext after recognition, accents included), one scan turned 90°;
  - a 10-page scan: ocr_pages against Debian's `tesseract` command run on the
    same page images one after another, and pages per second;
  - how much the file grew per page.
"""

import difflib
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
ENGINE = pathlib.Path(os.environ.get("ZAVRO_BUILD_DIR", ROOT / "build")) / "pdf_engine"

TEXTS = [
    "Contrato de arrendamiento de vivienda habitual\n"
    "En Sevilla, a veintiuno de enero de dos mil veinticuatro, comparecen de una\n"
    "parte doña María José Núñez, mayor de edad, y de otra parte don Íñigo Peña,\n"
    "quienes se reconocen capacidad suficiente para otorgar el presente contrato.\n"
    "Primera. El arrendador cede en alquiler la vivienda situada en la calle Ébano,\n"
    "número catorce, con una superficie útil de ochenta y cinco metros cuadrados.\n"
    "Segunda. La duración será de un año, prorrogable por periodos anuales.\n"
    "Tercera. La renta mensual asciende a seiscientos cincuenta euros (650 €).\n"
    "¿Quién asumirá los gastos de comunidad? Corresponden al arrendatario.",
    "Factura número 2024/0187\n"
    "Descripción del servicio: revisión técnica de la instalación eléctrica.\n"
    "Fecha de emisión: 3 de febrero. Vencimiento: 5 de marzo.\n"
    "Base imponible: 1.250,00 euros. IVA al veintiuno por ciento: 262,50 euros.\n"
    "Total a pagar: 1.512,50 euros. Forma de pago: transferencia bancaria.\n"
    "Observaciones: el técnico comprobó la conexión a tierra y sustituyó\n"
    "dos interruptores diferenciales en la cocina y en el baño del ático.",
    "Certificado de empadronamiento\n"
    "La secretaria del Ayuntamiento certifica que, según los datos del padrón\n"
    "municipal de habitantes, el señor Ramón Castaño Güell figura inscrito\n"
    "en este municipio con domicilio en la avenida de la Constitución, ocho.\n"
    "Y para que conste a los efectos oportunos, se expide el presente\n"
    "certificado, válido durante tres meses desde la fecha de su emisión.",
]


def draw(text, image, turn=0):
    command = ["convert", "-size", "2480x3508", "xc:white", "-font", "Liberation-Serif", "-pointsize", "12",
               "-density", "300", "-units", "PixelsPerInch", "-fill", "black", "-interline-spacing", "20",
               "-annotate", "+250+350", text]
    if turn:
        command += ["-rotate", str(turn)]
    subprocess.run(command + ["-type", "Grayscale", str(image)], check=True)


def engine(action, payload):
    out = subprocess.run([str(ENGINE)], input=json.dumps({"action": action, "payload": payload}),
                         capture_output=True, text=True).stdout
    answer = json.loads(out)
    if not answer.get("success"):
        sys.exit(f"{action}: {answer}")
    return answer


def to_pdf(images, pdf):
    engine("images_to_pdf", {"paths": [str(i) for i in images], "output_path": str(pdf)})


def words(text):
    return [w.strip(",.:;()¿?¡!") for w in text.split() if w.strip(",.:;()¿?¡!")]


def accuracy(expected, got):
    a, b = words(expected), words(got)
    matched = sum(block.size for block in difflib.SequenceMatcher(None, a, b, autojunk=False).get_matching_blocks())
    return matched / len(a)


def main():
    folder = pathlib.Path(tempfile.mkdtemp(prefix="bench-ocr-"))
    print("Word accuracy (known text vs pdftotext after ocr_pages, languages spa):")
    cases = [(f"scan {i + 1}", t, 0) for i, t in enumerate(TEXTS)] + [("scan 1 turned 90°", TEXTS[0], 90)]
    for label, text, turn in cases:
        image = folder / f"{label.replace(' ', '_')}.png"
        pdf = image.with_suffix(".pdf")
        draw(text, image, turn)
        to_pdf([image], pdf)
        result = engine("ocr_pages", {"path": str(pdf), "languages": "spa"})
        got = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True).stdout
        print(f"  {label:20s} {100 * accuracy(text, got):5.1f} %  (mean confidence {result['mean_confidence']:.1f})")

    images = []
    for n in range(10):
        image = folder / f"page{n + 1:02d}.png"
        draw(TEXTS[n % len(TEXTS)], image)
        images.append(image)
    pdf = folder / "ten.pdf"
    to_pdf(images, pdf)
    before = pdf.stat().st_size
    t0 = time.monotonic()
    result = engine("ocr_pages", {"path": str(pdf), "languages": "spa"})
    ours = time.monotonic() - t0
    grown = pdf.stat().st_size - before
    t0 = time.monotonic()
    for image in images:
        subprocess.run(["tesseract", str(image), "-", "-l", "spa"], capture_output=True, check=True)
    cli = time.monotonic() - t0
    print(f"10-page scan: ocr_pages {ours:.1f} s ({10 / ours:.2f} pages/s, {result['recognized']} recognised); "
          f"tesseract CLI one page after another {cli:.1f} s; ratio {ours / cli:.2f}×")
    print(f"File growth: {grown} bytes for 10 pages ({grown / 10 / 1024:.1f} KB per page; scan {before} bytes)")
    print(f"(files in {folder})")


if __name__ == "__main__":
    main()
