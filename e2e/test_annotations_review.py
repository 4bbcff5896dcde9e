"""Reviewing a document in the real window: text marks laid over the words a
drag covers, freehand strokes, notes that come back with their text and
author in "Comentarios" once the file is saved and opened again, and another
program's highlight selected while reading, deleted with Supr and brought
back with undo.

What the app wrote is judged by other programs: qpdf reads the annotations
of the file, pdftotext tells where the words are, pdftoppm draws the page
before and after so the marks are seen where the user put them."""

import datetime
import json
import math
import re
import subprocess

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import corpus_file, screenshot, wait_frames
from dialog_helpers import (
    click_button, open_document, press_ctrl, ribbon_tab, save_in_place, wait_for,
)
from test_signatures import spanish_minutes
from test_view_tools import at_fraction, settle, tool_layer, work_copy

SCREENSHOT = "/tmp/zavro-comments.png"


def run(*args):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, text=True).stdout


# ---------------------------------------------------------------- reading the files back


class PageAnnotations:
    """Page `page`'s annotations as qpdf reads them, with the page's shown box."""

    def __init__(self, path, page=1):
        # Streams come with their data decoded, so a stream compressed anew still compares alike.
        # Exit status 3: qpdf read the file with warnings (some corpus files carry known ones).
        done = subprocess.run(["qpdf", "--json", "--json-stream-data=inline", str(path)],
                              capture_output=True, text=True)
        assert done.returncode in (0, 3), done.stderr
        data = json.loads(done.stdout)
        self.objects = data["qpdf"][1]
        page_ref = data["pages"][page - 1]["object"]
        self.page = self.value(page_ref)
        left, bottom, right, top = self.value(self.inherited("/CropBox") or self.inherited("/MediaBox"))
        self.origin = (left, top)
        self.size = (right - left, top - bottom)
        annots = self.value(self.page.get("/Annots", []))
        # (reference, or None for a dictionary written in the array itself; the dictionary)
        self.entries = [(a, self.value(a)) if is_ref(a) else (None, a) for a in annots]

    def inherited(self, key):
        """The page's entry, else the nearest one up its page tree."""
        node = self.page
        while node is not None and key not in node:
            node = self.value(node["/Parent"]) if "/Parent" in node else None
        return None if node is None else node[key]

    def value(self, item):
        """A reference's value (a stream's dictionary); anything else as it is."""
        if is_ref(item):
            found = self.objects["obj:" + item]
            return found["value"] if "value" in found else found["stream"]["dict"]
        return item

    def plain(self, item, seen=()):
        """A value with every reference replaced by what it names, so files written with other
        object numbers compare alike. A stream is its dictionary, without how it is encoded,
        and its decoded data. A link back (to the page, a parent, a pop-up) is named by the kind
        of what it leads to."""
        if isinstance(item, list):
            return [self.plain(v, seen) for v in item]
        if isinstance(item, dict):
            return {k: (self.kind_of(v) if k in BACK_LINKS else self.plain(v, seen)) for k, v in item.items()}
        if is_ref(item):
            if item in seen:
                return "(loop)"
            found = self.objects["obj:" + item]
            if "value" in found:
                return self.plain(found["value"], (*seen, item))
            meta = {k: v for k, v in found["stream"]["dict"].items() if k not in ENCODING}
            return {"stream": self.plain(meta, (*seen, item)), "data": found["stream"].get("data")}
        return item

    def kind_of(self, ref):
        target = self.value(ref)
        return "-> " + str(target.get("/Subtype", target.get("/Type")) if isinstance(target, dict) else target)

    def popups_of(self, entry):
        """The pop-up windows of an annotation: named by its /Popup, or naming it as /Parent."""
        ref = next(r for r, d in self.entries if d is entry)
        return [d for r, d in self.entries if d.get("/Subtype") == "/Popup"
                and ((ref is not None and d.get("/Parent") == ref) or (r is not None and entry.get("/Popup") == r))]

    def of(self, subtype):
        return [d for _, d in self.entries if d.get("/Subtype") == "/" + subtype]

    def subtypes(self):
        return sorted(d.get("/Subtype") for _, d in self.entries)

    def top_down(self, x, y):
        """A point of the page's space in points from the shown page's top-left corner."""
        return x - self.origin[0], self.origin[1] - y


def is_ref(item):
    return isinstance(item, str) and re.fullmatch(r"\d+ \d+ R", item) is not None


ENCODING = {"/Length", "/Filter", "/DecodeParms"}


def difference(a, b, where="", tolerance=1e-3):
    """Where two plain values differ (None when alike). Numbers within `tolerance` are alike:
    the engine writes reals with the precision it holds them in (about seven digits)."""
    if isinstance(a, bool) or isinstance(b, bool):
        return None if a is b else f"{where}: {a!r} != {b!r}"
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return None if abs(a - b) <= tolerance else f"{where}: {a!r} != {b!r}"
    if isinstance(a, dict) and isinstance(b, dict):
        if a.keys() != b.keys():
            return f"{where}: keys {sorted(a.keys() ^ b.keys())} on one side only"
        return next((d for k in a if (d := difference(a[k], b[k], f"{where}{k}", tolerance))), None)
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return f"{where}: {len(a)} items != {len(b)}"
        found = (difference(x, y, f"{where}[{i}]", tolerance) for i, (x, y) in enumerate(zip(a, b)))
        return next((d for d in found if d), None)
    return None if a == b else f"{where}: {str(a)[:120]!r} != {str(b)[:120]!r}"


BACK_LINKS = {"/P", "/Parent", "/Popup", "/IRT"}


def text_of(pdf_string):
    """qpdf writes text strings as "u:…" (decoded) or "b:…" (hex bytes)."""
    assert pdf_string.startswith("u:"), pdf_string
    return pdf_string[2:]


def word_boxes(path, page=1):
    """[(x0, y0, x1, y1, word)] in points from the top-left corner, as poppler finds the words."""
    html = run("pdftotext", "-bbox", "-f", page, "-l", page, path, "-")
    return [(float(a), float(b), float(c), float(d), w) for a, b, c, d, w in re.findall(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', html)]


def text_lines(words):
    """The words grouped by line (same top), top to bottom."""
    lines = {}
    for box in words:
        lines.setdefault(round(box[1], 1), []).append(box)
    return [sorted(line) for _, line in sorted(lines.items())]


def drawn(path, folder, name, page=1):
    """Page `page` drawn by poppler in grey at 72 dpi (one pixel per point): (width, height, bytes)."""
    run("pdftoppm", "-gray", "-r", 72, "-f", page, "-l", page, "-singlefile", path, folder / name)
    data = (folder / f"{name}.pgm").read_bytes()
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(header.group(1)), int(header.group(2)), data[header.end():]


def changed_pixels(before, after, folder):
    """Page 1's pixels (x, y) that differ clearly between the two files."""
    w, h, a = drawn(before, folder, "antes")
    w2, h2, b = drawn(after, folder, "despues")
    assert (w, h) == (w2, h2)
    return [(i % w, i // w) for i in range(w * h) if abs(a[i] - b[i]) > 40]


def inside(point, rect):
    """Whether a point lies in a PDF rectangle (its corners in any order)."""
    x, y = point
    x0, y0, x1, y1 = rect
    return min(x0, x1) <= x <= max(x0, x1) and min(y0, y1) <= y <= max(y0, y1)


def distance_to_path(point, path):
    """The distance from a point to a polyline."""
    px, py = point
    best = math.inf
    for (ax, ay), (bx, by) in zip(path, path[1:]):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
        best = min(best, math.hypot(px - (ax + t * dx), py - (ay + t * dy)))
    return best


# ---------------------------------------------------------------- driving the window


def choose_tool(driver, label):
    # The review tools have their tab; "Navegar" is in "Editar".
    ribbon_tab(driver, "Editar" if label == "Navegar" else "Revisar")
    click_button(driver, label)


def drag(driver, element, points):
    """A press at the first page fraction, moves through the others, the release at the last."""
    *path, last = points
    at_fraction(driver, element, *path[0]).click_and_hold().perform()
    for point in path[1:]:
        at_fraction(driver, element, *point).perform()
    at_fraction(driver, element, *last).release().perform()


def page_box(driver, page=1):
    return wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, f"[data-page='{page}']")), None))


def open_comments(driver):
    driver.find_element(By.CSS_SELECTOR, "[data-side-tab='comments']").click()
    wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-side-tab='comments'][aria-pressed='true']"))


# Each entry of the "Comentarios" list: its id, page, kind, author line and text.
COMMENT_ENTRIES_JS = """
return [...document.querySelectorAll('[data-testid=comment-list] li[data-comment]')].map((li) => {
  const lines = [...li.querySelector('button').querySelectorAll('span.block')].map((s) => s.textContent);
  return {id: li.dataset.comment, page: li.closest('[data-comment-page]').dataset.commentPage,
          lines, buttons: [...li.querySelectorAll(':scope > div button')].map((b) => b.textContent.trim())};
});
"""


def comment_entries(driver, count):
    """The list's entries once it holds `count` of them (None: once it is read, however many)."""
    def listed(d):
        read = d.find_elements(By.CSS_SELECTOR, "[data-testid=comment-list], [data-testid=no-comments]")
        if count is None and not read:
            return None
        entries = d.execute_script(COMMENT_ENTRIES_JS)
        return (entries,) if count is None or len(entries) == count else None

    try:
        return wait_for(driver, listed)[0]
    except Exception as error:
        shown = driver.execute_script("return document.querySelector('[data-testid=side-panel]')?.innerText ?? null")
        raise AssertionError(f"the Comentarios panel does not list {count} entries: {shown!r}") from error


def selected_annotation(driver):
    found = driver.find_elements(By.CSS_SELECTOR, "[data-testid='annotation-selection']")
    return found[0].get_attribute("data-annotation") if found else None


# ---------------------------------------------------------------- the tests


# Each text mark: its tool, the subtype it writes, and the band of the line's height (from its top,
# as parts of it) its drawing keeps to: under the letters, or through their middle.
TEXT_MARKS = [
    ("Subrayar", "Underline", (0.7, 1.25)),
    ("Tachar", "StrikeOut", (0.25, 0.7)),
    ("Ondulado", "Squiggly", (0.7, 1.25)),
]


@pytest.mark.parametrize("how", ["dragged", "selected"])
@pytest.mark.parametrize("tool, subtype, band", TEXT_MARKS, ids=[m[1] for m in TEXT_MARKS])
def test_text_mark_lies_on_the_words_dragged_over(app, corpus_copy, profile, tmp_path, tool, subtype, band, how):
    name = "text-pdflatex-4pages.pdf"
    source = corpus_copy(name)
    lines = text_lines(word_boxes(source))
    # The second line of the first paragraph: a line of text above it and one below it.
    line = lines[1]
    left, top = min(w[0] for w in line), min(w[1] for w in line)
    right, bottom = max(w[2] for w in line), max(w[3] for w in line)
    assert lines[0][0][3] < top and bottom < lines[2][0][1]
    page = PageAnnotations(source)
    W, H = page.size
    assert page.entries == []

    driver = open_document(app, source)
    if how == "dragged":
        choose_tool(driver, tool)
        # From just before the first word to just past the last one, a little over the line's height.
        drag(driver, tool_layer(driver), [((left - 4) / W, (top - 1) / H), ((right + 4) / W, (bottom + 1) / H)])
    else:
        # The words selected as a reader selects them (in "Navegar", across the line), then the tool:
        # it marks the selection at once.
        middle = (top + bottom) / 2 / H
        drag(driver, page_box(driver), [((left + 0.5) / W, middle), ((right - 0.5) / W, middle)])
        assert driver.execute_script("return window.getSelection().toString().length") > 10
        ribbon_tab(driver, "Revisar")
        click_button(driver, tool)
    wait_for(driver, lambda _: PageAnnotations(work_copy(profile)).entries)
    settle(driver)
    save_in_place(driver, name)

    saved = PageAnnotations(source)
    assert saved.subtypes() == ["/" + subtype]
    [mark] = saved.of(subtype)
    quads = mark["/QuadPoints"]
    assert len(quads) == 8, f"one line dragged over, {len(quads) / 8} quadrilaterals: {quads}"
    corners = [saved.top_down(x, y) for x, y in zip(quads[0::2], quads[1::2])]
    qx0, qx1 = min(x for x, _ in corners), max(x for x, _ in corners)
    qy0, qy1 = min(y for _, y in corners), max(y for _, y in corners)
    # The quadrilateral covers the line's words, as poppler finds them: their height, their ends.
    words = (left, top, right, bottom)
    # A selection's lines are the text layer's boxes, the font's full height: a little taller than
    # poppler's word boxes.
    tall = 2 if how == "dragged" else 3.5
    assert abs(qy0 - top) <= tall and abs(qy1 - bottom) <= tall, ((qx0, qy0, qx1, qy1), words)
    assert abs(qx0 - left) <= 2 and abs(qx1 - right) <= 2, ((qx0, qy0, qx1, qy1), words)
    assert text_of(mark["/T"]) == "Usuario"  # nobody named in this profile yet

    # Drawn by poppler: the mark runs along the whole line, in its band, and nothing else changed.
    changed = changed_pixels(corpus_file(name), source, tmp_path)
    assert len(changed) > (right - left) / 2, f"{len(changed)} pixels changed"
    far = [(x, y) for x, y in changed if not (left - 3 <= x <= right + 3)]
    assert far == [], f"{len(far)} pixels changed beside the line, e.g. {far[:5]}"
    height = bottom - top
    low, high = top + band[0] * height, top + band[1] * height
    rows = sorted({y for _, y in changed})
    assert low <= rows[0] and rows[-1] <= high, f"drawn in rows {rows}, not within {low:.1f}..{high:.1f}"
    xs = sorted({x for x, _ in changed})
    assert xs[0] <= left + 3 and xs[-1] >= right - 3, (xs[0], xs[-1], words)
    if subtype == "Squiggly":
        assert len(rows) >= 2, f"a wavy line is drawn in one row: {rows}"


def test_pencil_stroke_is_kept_and_drawn_along_the_path(app, corpus_copy, profile, tmp_path):
    name = "text-libreoffice-simple.pdf"
    source = corpus_copy(name)
    W, H = PageAnnotations(source).size
    # A zigzag in the empty lower half of the page, in points from its top-left corner.
    path = [(150, 420), (230, 480), (310, 430), (390, 500), (450, 450)]

    driver = open_document(app, source)
    choose_tool(driver, "Lápiz")
    layer = tool_layer(driver)
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", layer)
    wait_frames(driver)
    drag(driver, layer, [(x / W, y / H) for x, y in path])
    wait_for(driver, lambda _: PageAnnotations(work_copy(profile)).entries)
    settle(driver)
    save_in_place(driver, name)

    saved = PageAnnotations(source)
    assert saved.subtypes() == ["/Ink"]
    [ink] = saved.of("Ink")
    [stroke] = ink["/InkList"]
    points = [saved.top_down(x, y) for x, y in zip(stroke[0::2], stroke[1::2])]
    assert len(points) >= len(path)
    # The stroke passes through every point the pointer went by, and strays nowhere else.
    for corner in path:
        assert min(math.dist(corner, p) for p in points) <= 3, (corner, points)
    for p in points:
        assert distance_to_path(p, path) <= 3, (p, path)
    for x, y in path:
        in_page_space = (saved.origin[0] + x, saved.origin[1] - y)
        assert inside(in_page_space, ink["/Rect"]), (in_page_space, ink["/Rect"])

    changed = changed_pixels(corpus_file(name), source, tmp_path)
    far = [p for p in changed if distance_to_path(p, path) > 4]
    assert far == [], f"{len(far)} pixels changed away from the stroke, e.g. {far[:5]}"
    # Ink along every stretch: every few points of the path have a changed pixel next to them.
    for (ax, ay), (bx, by) in zip(path, path[1:]):
        steps = int(math.dist((ax, ay), (bx, by)) // 5)
        for i in range(steps + 1):
            q = (ax + (bx - ax) * i / steps, ay + (by - ay) * i / steps)
            assert any(math.dist(q, p) <= 3 for p in changed), f"no ink near {q}"


def test_a_note_comes_back_with_its_text_and_author(app, corpus_copy, profile, tmp_path):
    name = "text-pdflatex-4pages.pdf"
    source = corpus_copy(name)
    author, text = "Lucía Ramírez", "Revisar la cifra del año"
    at = (0.8, 0.3)

    driver = open_document(app, source)
    open_comments(driver)
    wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-testid='no-comments']"))
    field = driver.find_element(By.XPATH, "//label[normalize-space(.)='Autor:']//input")
    assert field.get_attribute("value") == "Usuario"  # nothing chosen yet in this profile
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(author)
    choose_tool(driver, "Nota")
    started = datetime.datetime.now()
    at_fraction(driver, tool_layer(driver), *at).click().perform()
    entry = wait_for(driver, lambda d: next(iter(
        d.find_elements(By.XPATH, "//input[@placeholder='Escribe aquí…']")), None))
    entry.send_keys(text, Keys.ENTER)
    wait_for(driver, lambda _: PageAnnotations(work_copy(profile)).entries)
    settle(driver)
    comment_entries(driver, 1)
    save_in_place(driver, name)
    ended = datetime.datetime.now()

    saved = PageAnnotations(source)
    [note] = saved.of("Text")
    assert text_of(note["/Contents"]) == text and text_of(note["/T"]) == author
    W, H = saved.size
    clicked = (saved.origin[0] + at[0] * W, saved.origin[1] - at[1] * H)
    assert inside(clicked, note["/Rect"]), (clicked, note["/Rect"])
    driver.quit()

    driver = open_document(app, source)
    open_comments(driver)
    [entry] = comment_entries(driver, 1)
    assert entry["page"] == "1"
    assert entry["lines"][0] == "Nota"
    shown_author, _, date = entry["lines"][1].partition(" · ")
    assert shown_author == author
    assert date in spanish_minutes(started, ended), entry
    assert entry["lines"][2] == text
    assert entry["buttons"] == ["Responder", "Eliminar"]

    # The note selected on its page while reading, the list beside it.
    choose_tool(driver, "Navegar")
    at_fraction(driver, page_box(driver), *at).click().perform()
    wait_for(driver, lambda d: selected_annotation(d) == entry["id"])
    screenshot(driver, SCREENSHOT)


class NothingSelected(AssertionError):
    """A click on an annotation where the page shows it selected nothing."""


def reachable_highlight(page):
    """The first highlight whose first quadrilateral's centre lies in no other annotation's box,
    and that centre (page space): a click there can only mean that highlight."""
    for highlight in page.of("Highlight"):
        q = highlight["/QuadPoints"][:8]
        centre = (sum(q[0::2]) / 4, sum(q[1::2]) / 4)
        others = [d for _, d in page.entries if d is not highlight and d.get("/Subtype") != "/Popup"]
        if not any(inside(centre, d["/Rect"]) for d in others if "/Rect" in d):
            return highlight, centre
    raise AssertionError("no highlight can be clicked on its own")


@pytest.mark.parametrize("name", [
    "annot-highlight.pdf",  # Acrobat's, with its pop-up window
    "annot-comments-12-updates.pdf",  # many kinds beside it, saved in several updates
    # Its highlight and ink are drawn from /QuadPoints and /InkList far from their /Rect.
    "annot-text-highlight-ink.pdf",
])
def test_another_programs_highlight_deleted_with_supr_and_undone(app, corpus_copy, profile, name):
    source = corpus_copy(name)
    original = PageAnnotations(source)
    highlight, centre = reachable_highlight(original)
    gone = [highlight, *original.popups_of(highlight)]
    kept = [original.plain(d) for _, d in original.entries if not any(d is g for g in gone)]
    W, H = original.size
    cx, cy = original.top_down(*centre)

    driver = open_document(app, source)
    work = work_copy(profile)
    open_comments(driver)
    listed = len(comment_entries(driver, None))
    choose_tool(driver, "Navegar")
    at_fraction(driver, page_box(driver), cx / W, cy / H).click().perform()
    try:
        chosen = wait_for(driver, selected_annotation)
    except Exception as error:
        raise NothingSelected(f"a click on the highlight at {centre} selected nothing") from error
    if "/NM" in highlight:
        assert chosen == text_of(highlight["/NM"])

    ActionChains(driver).send_keys(Keys.DELETE).perform()
    settle(driver)
    # One comment fewer in the list; in the file the highlight is gone with its pop-up window,
    # and every other annotation of the page is as it was.
    comment_entries(driver, listed - 1)
    wait_for(driver, lambda _: len(PageAnnotations(work).entries) == len(original.entries) - len(gone))
    after = PageAnnotations(work)
    changed = difference(kept, [after.plain(d) for _, d in after.entries], "annotations")
    assert changed is None, changed
    assert selected_annotation(driver) is None

    press_ctrl(driver, "z")
    settle(driver)
    comment_entries(driver, listed)
    wait_for(driver, lambda _: len(PageAnnotations(work).entries) == len(original.entries))
    back = PageAnnotations(work)
    changed = difference([original.plain(d) for _, d in original.entries],
                         [back.plain(d) for _, d in back.entries], "annotations")
    assert changed is None, changed
