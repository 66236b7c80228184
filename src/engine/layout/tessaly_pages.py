# Page queries answered inside the office, so that a whole document costs one call: the page
# count, the first and last page of every paragraph that starts with a probe mark and of every
# empty paragraph without one (with the marks around it), the pages that hold nothing of the main
# text, and the lines laid out on each page of the main text (a table row counts as its fullest
# cell, at least 1).
import json
import threading

import uno
import unohelper
from com.sun.star.awt import XCallback
from com.sun.star.beans import PropertyValue

# Text portions that hold no character.
_EMPTY_PORTIONS = ("SoftPageBreak", "Frame", "Redline", "ReferenceMark", "DocumentIndexMark")
# The texts of the main text.
_MAIN_TEXTS = ("SwXBodyText", "SwXCell")
# The code points of a paragraph's text kept on either side of a page start inside it.
_PAGE_START_CONTEXT = 24
# More lines than any page holds (6 pt lines on an A3 page are about 200): a walk that counts more
# on one page has stopped moving.
_MOST_LINES_A_PAGE = 1000


class _Walk:
    # The walk of a text paragraph by paragraph: the pages of every paragraph's start and end
    # (text()). walk_lines() is the walk kept to check the line count against: each paragraph's
    # lines too, the view cursor moving down line by line while it stays inside the paragraph,
    # and in `textless` the lines of paragraphs that print no character.
    def __init__(self, view, prefix, textless=None):
        self.view = view
        self.prefix = prefix
        self.textless = textless
        # With `textless`: the lines of paragraphs without text, by page.
        self.empty_lines = {}
        self.marks = {}
        # Per empty paragraph without a mark, in walk order: the mark met last before it, the
        # mark met first after it ("" for none), its first and last page.
        self.empties = []
        self._pending = []
        self._last_mark = ""
        # Every page on which a paragraph of the main text begins, runs on or ends.
        self.shown = set()
        # The tables of the body, in order.
        self.tables = []
        # Per mark whose paragraph runs over pages: where each later page begins in it
        # (_page_starts).
        self.breaks = {}
        # The pieces of the marked paragraph last met (itself and what the office split off it),
        # each [paragraph, first page, last page, its text and soft page breaks once read].
        self._pieces = []

    def _marks_of(self, paragraph):
        # The probe marks the paragraph starts with, in order. What holds no character may stand
        # before them (other marks, the anchors of drawings, a soft page break). More than one: the
        # office dropped the empty paragraphs that held the first ones (a section break's) and
        # moved their marks here; the last one is the paragraph's own.
        found = []
        if not self.prefix:
            return found
        portions = paragraph.createEnumeration()
        while portions.hasMoreElements():
            portion = portions.nextElement()
            kind = portion.TextPortionType
            if kind == "Bookmark":
                name = portion.Bookmark.getName()
                if name.startswith(self.prefix) and name not in found:
                    found.append(name)
            elif kind not in _EMPTY_PORTIONS:
                break
        return found

    def _met(self, marks):
        # A paragraph with marks: the empty ones before it learn the mark that follows them.
        for empty in self._pending:
            empty[1] = marks[0]
        self._pending = []
        self._last_mark = marks[-1]

    def _ended(self, open_, end_page):
        # A paragraph's end is known: what it began takes it.
        paragraph, marks, page, split_from, empty = open_
        end_page = max(page, end_page)
        self.shown.update(range(page, end_page + 1))
        for mark in marks:
            self.marks[mark] = [page, end_page]
        if marks:
            self._pieces = [[paragraph, page, end_page, None]]
            if end_page > page:
                self._page_starts(marks[-1])
        if split_from is not None:
            later = page > self.marks[split_from][1] or end_page > page
            self.marks[split_from][1] = max(self.marks[split_from][1], end_page)
            self._pieces.append([paragraph, page, end_page, None])
            if later or split_from in self.breaks:
                self._page_starts(split_from)
        if empty is not None:
            empty[3] = end_page

    def _page_starts(self, mark):
        # Where each later page begins in the paragraph of `mark` and its pieces: at a soft page
        # break inside a piece, and at the start of a piece on a later page than the one before.
        # Offsets count the code points of the pieces' texts one after the other.
        first = self.marks[mark][0]
        found = []
        texts = []
        length = 0
        last_page = None
        for piece in self._pieces:
            paragraph, page, end_page, read = piece
            if read is None:
                read = piece[3] = _text_and_soft_breaks(paragraph)
            text, soft_breaks = read
            if last_page is not None and page > last_page:
                found.append((length, page - first))
            for k, at in enumerate(soft_breaks):
                found.append((length + at, page + k + 1 - first))
            texts.append(text)
            length += len(text)
            last_page = max(end_page, page + len(soft_breaks))
        whole = "".join(texts)
        n = _PAGE_START_CONTEXT
        self.breaks[mark] = [[at, after, whole[max(0, at - n):at], whole[at:at + n]]
                             for at, after in found if after > 0]

    def _close(self, open_, next_page):
        # The end of the paragraph before: on the page where the next one begins when that is its
        # own start page (pages only grow along a text), else where the view cursor finds it.
        if open_ is None:
            return
        if next_page is not None and next_page == open_[2]:
            self._ended(open_, next_page)
            return
        self.view.gotoRange(open_[0].getEnd(), False)
        self._ended(open_, self.view.getPage())

    def text(self, text, body=False):
        # Every paragraph and table of a text (the body or a cell) in order. The view cursor goes
        # to each paragraph (its start). A paragraph that starts with no mark and holds text
        # continues the marked one before it (the office splits a paragraph at a page break),
        # unless a table stands between them. (With the controllers locked the cursor's page is
        # current but its position on the page is not.)
        view = self.view
        current = None
        open_ = None
        elements = text.createEnumeration()
        while elements.hasMoreElements():
            element = elements.nextElement()
            if element.supportsService("com.sun.star.text.TextTable"):
                self._close(open_, None)
                open_ = None
                current = None
                if body:
                    self.tables.append(element)
                for name in element.getCellNames():
                    self.text(element.getCellByName(name))
                continue
            if not element.supportsService("com.sun.star.text.Paragraph"):
                continue
            marks = self._marks_of(element)
            view.gotoRange(element, False)
            page = view.getPage()
            self._close(open_, page)
            split_from = empty = None
            if marks:
                current = marks[-1]
                self._met(marks)
            elif element.getString():
                # Text without a mark: a piece the office split off the marked paragraph before.
                split_from = current
            else:
                # An empty paragraph without a mark is one of its own (the probe marks no
                # paragraph that lays out empty), or an empty piece split off the one before at a
                # break.
                empty = [self._last_mark, "", page, page]
                self.empties.append(empty)
                self._pending.append(empty)
            open_ = (element, marks, page, split_from, empty)
        self._close(open_, None)

    def _line_is_blank(self, at_start):
        # Whether the cursor's line prints no character (spaces, or only a drawing set in the
        # line). The cursor goes back where it was: from the start of a numbered line it would
        # stand before the number, where moving down need not leave the line. A paragraph's first
        # line is read from where the cursor stands, its start (`at_start`): moved before the
        # number, the cursor marks the number's list level, and the office lays out every
        # paragraph of the list again (LIR001's 3,500 numbered headings took minutes).
        view = self.view
        here = view.getStart()
        if not at_start:
            view.gotoStartOfLine(False)
        view.gotoEndOfLine(True)
        shown = view.getString()
        view.gotoRange(here, False)
        return not shown.replace("\ufffc", "").strip()

    def _paragraph_lines(self, text, paragraph, counts, last, in_table):
        view = self.view
        end = paragraph.getEnd()
        view.gotoRange(end, False)
        end_page = view.getPage()
        view.gotoRange(paragraph.getStart(), False)
        page = view.getPage()
        self.shown.update(range(page, max(page, end_page) + 1))
        textless = self.textless is not None and not in_table
        empty = textless and not paragraph.getString().strip()
        for step in range(100000):
            counts[page] = counts.get(page, 0) + 1
            if counts[page] > _MOST_LINES_A_PAGE:
                raise RuntimeError("the view cursor does not leave page %d" % page)
            if textless and self._line_is_blank(step == 0):
                self.textless[page] = self.textless.get(page, 0) + 1
            if empty:
                self.empty_lines[page] = self.empty_lines.get(page, 0) + 1
            if last:
                # Below the document's last line the cursor goes to the line's end: the last
                # paragraph is walked from line end to line end, each step further than the last.
                reached = view.getStart()
                view.gotoEndOfLine(False)
                if text.compareRegionStarts(view, end) <= 0 or text.compareRegionStarts(reached, view) <= 0:
                    break
                if not view.goRight(1, False):
                    break
                page = view.getPage()
                continue
            if not view.goDown(1, False):
                break
            try:
                if text.compareRegionStarts(view, end) < 0:
                    break
            except Exception:
                # The cursor left the paragraph's text (the cell or the body).
                break
            page = view.getPage()

    def walk_lines(self, text, counts, body=False, in_table=False):
        # The lines of every paragraph of a text, a table's row by row. Lines without text are
        # told apart outside tables only (a row counts as its fullest cell, empty or not).
        elements = text.createEnumeration()
        while elements.hasMoreElements():
            element = elements.nextElement()
            if element.supportsService("com.sun.star.text.TextTable"):
                rows = {}
                for name in element.getCellNames():
                    cell_counts = {}
                    self.walk_lines(element.getCellByName(name), cell_counts, False, True)
                    _add_cell(rows, name, cell_counts)
                _add_rows(rows, counts)
            elif element.supportsService("com.sun.star.text.Paragraph"):
                self._paragraph_lines(text, element, counts, body and not elements.hasMoreElements(), in_table)


def _text_and_soft_breaks(paragraph):
    # A paragraph's text (its portions' texts) and the offsets in it of its soft page breaks,
    # where the layout begins a new page inside the paragraph.
    texts = []
    breaks = []
    length = 0
    portions = paragraph.createEnumeration()
    while portions.hasMoreElements():
        portion = portions.nextElement()
        kind = portion.TextPortionType
        if kind == "SoftPageBreak":
            breaks.append(length)
            continue
        if kind in _EMPTY_PORTIONS or kind == "Bookmark":
            continue
        text = portion.getString()
        texts.append(text)
        length += len(text)
    return "".join(texts), breaks


def _row_of(name):
    digits = ""
    for c in name:
        if c.isdigit():
            digits += c
        elif digits:
            break
    return int(digits) if digits else 0


def _add_cell(rows, name, cell_counts):
    row = rows.setdefault(_row_of(name), {})
    for page, n in cell_counts.items():
        if n > row.get(page, 0):
            row[page] = n


def _add_rows(rows, counts):
    for row in rows.values():
        for page, n in row.items():
            counts[page] = counts.get(page, 0) + max(1, n)


def _body_tables(model):
    tables = []
    elements = model.getText().createEnumeration()
    while elements.hasMoreElements():
        element = elements.nextElement()
        if element.supportsService("com.sun.star.text.TextTable"):
            tables.append(element)
    return tables


def _flow_lines(text, view, pages, counts):
    # The lines of the body outside its tables: the view cursor moves down the laid-out text from
    # the first line, one line a step, and counts each line on the page where it stands. Through a
    # table it follows one column, whose lines are the table's, counted by rows instead. On the
    # document's last line the cursor would go to the line's end instead of stopping, so the last
    # paragraph is walked from line end to line end. (A body that ends in a table, which Word does
    # not write, has no last paragraph of its own.)
    end = text.getEnd()
    try:
        last = text.createTextCursorByRange(end)
        last.gotoStartOfParagraph(False)
    except Exception:
        last = None
    view.jumpToFirstPage()
    view.jumpToStartOfPage()
    page = view.getPage()
    for _ in range(_MOST_LINES_A_PAGE * pages + 1):
        if last is not None and page == pages:
            try:
                if text.compareRegionStarts(view, last) <= 0:
                    break
            except Exception:
                pass
        if view.TextTable is None:
            counts[page] = counts.get(page, 0) + 1
            if counts[page] > _MOST_LINES_A_PAGE:
                raise RuntimeError("the view cursor does not leave page %d" % page)
        if not view.goDown(1, False):
            break
        page = view.getPage()
    if last is None:
        return
    _last_paragraph_lines(text, view, last, end, counts)


def _last_paragraph_lines(text, view, start, end, counts):
    # The document's last paragraph, from line end to line end. Each step must get further: at a
    # numbered line the cursor can be put back before the number.
    view.gotoRange(start, False)
    page = view.getPage()
    reached = start
    for _ in range(_MOST_LINES_A_PAGE * 10):
        counts[page] = counts.get(page, 0) + 1
        view.gotoEndOfLine(False)
        if text.compareRegionStarts(view, end) <= 0 or text.compareRegionStarts(reached, view) <= 0:
            break
        reached = view.getStart()
        if not view.goRight(1, False):
            break
        page = view.getPage()


def _cell_lines(view, table, name, out):
    # The lines of one cell by page, the cursor moving down from the cell's start while it stays in
    # the cell. False where the cursor meets another table (one in the cell, or one right after).
    cell = table.getCellByName(name)
    view.gotoRange(cell.getStart(), False)
    for _ in range(100000):
        page = view.getPage()
        out[page] = out.get(page, 0) + 1
        if out[page] > _MOST_LINES_A_PAGE:
            raise RuntimeError("the view cursor does not leave cell %s" % name)
        before = view.getStart()
        if not view.goDown(1, False):
            return True
        if view.Cell != cell:
            inside = view.TextTable
            return inside is None or inside == table
        try:
            if cell.compareRegionStarts(before, view.getStart()) == 0:
                # The cursor went nowhere (a line it cannot go down from, and the walk paragraph
                # by paragraph stops there too): the cell's lines end there.
                return True
        except Exception:
            pass
    return True


def _table_lines(view, walk, table, counts):
    rows = {}
    for name in table.getCellNames():
        cell_counts = {}
        if not _cell_lines(view, table, name, cell_counts):
            # A table in the cell: the cell's text is walked paragraph by paragraph.
            cell_counts = {}
            walk.walk_lines(table.getCellByName(name), cell_counts, False, True)
        _add_cell(rows, name, cell_counts)
    _add_rows(rows, counts)


def _text_box_frames(model):
    # The frames that hold a drawing's text (a text box): no main text.
    names = set()
    shapes = model.getDrawPage()
    for i in range(shapes.getCount()):
        try:
            shape = shapes.getByIndex(i)
            if shape.getPropertySetInfo().hasPropertyByName("TextBox") and shape.getPropertyValue("TextBox"):
                names.add(shape.getPropertyValue("TextBoxContent").getName())
        except Exception:
            pass
    return names


def _frame_lines(model, view, walk, counts, shown):
    # Frames anchored in the main text that hold no drawing's text are main text laid out beside
    # the flow (a floating table, a framed paragraph): their lines count on the pages where they
    # stand, and so do those pages.
    frames = model.getTextFrames()
    if frames.getCount() == 0:
        return
    boxes = _text_box_frames(model)
    for name in frames.getElementNames():
        if name in boxes:
            continue
        try:
            frame = model.getTextFrames().getByName(name)
            if frame.getAnchor().getText().getImplementationName() not in _MAIN_TEXTS:
                continue
            inner = _Walk(view, "", walk.textless)
            inner.empty_lines = walk.empty_lines
            inner.walk_lines(frame.getText(), counts)
            shown.update(inner.shown)
        except Exception:
            continue


def _count_lines(model, view, pages, walk, tables, counts, table_counts):
    # The main text's lines by page; those of the body's tables in `table_counts` too.
    _flow_lines(model.getText(), view, pages, counts)
    for table in tables:
        _table_lines(view, walk, table, table_counts)
    for page, n in table_counts.items():
        counts[page] = counts.get(page, 0) + n
    _frame_lines(model, view, walk, counts, walk.shown)


def _anchor_page(shape, view):
    # The page of a drawing's anchor in the main text (the body and its tables), None for one of a
    # header, footer, note or text box. Raises where the office cannot give it.
    if shape.AnchorType.value == "AT_PAGE":
        return int(shape.AnchorPageNo)
    anchor = shape.getAnchor()
    if anchor.getText().getImplementationName() not in _MAIN_TEXTS:
        return None
    view.gotoRange(anchor, False)
    return view.getPage()


def _drawing_pages(model, view):
    # Per page, the drawings standing there in the main text, set in the line or floating.
    pages = {}
    shapes = model.getDrawPage()
    for i in range(shapes.getCount()):
        try:
            page = _anchor_page(shapes.getByIndex(i), view)
        except Exception:
            continue
        if page is not None:
            pages[page] = pages.get(page, 0) + 1
    return pages


def _margin_pages(model, view, pages):
    # Per page, 1 where its header or footer holds text or the document has a drawing in a header
    # or footer: what of them reaches into the text area prints there.
    drawn = False
    shapes = model.getDrawPage()
    for i in range(shapes.getCount()):
        try:
            anchor = shapes.getByIndex(i).getAnchor()
            if anchor.getText().getImplementationName() == "SwXHeadFootText":
                drawn = True
                break
        except Exception:
            continue
    styles = model.getStyleFamilies().getByName("PageStyles")
    held = {}
    out = []
    for page in range(1, pages + 1):
        view.jumpToPage(page)
        name = view.PageStyleName
        if name not in held:
            style = styles.getByName(name)
            text = False
            for on, parts in (("HeaderIsOn", ("HeaderText", "HeaderTextLeft", "HeaderTextFirst")),
                              ("FooterIsOn", ("FooterText", "FooterTextLeft", "FooterTextFirst"))):
                if not style.getPropertyValue(on):
                    continue
                for part in parts:
                    try:
                        if style.getPropertyValue(part).getString().strip():
                            text = True
                    except Exception:
                        pass
            held[name] = text
        out.append(1 if drawn or held[name] else 0)
    return out


def _shape_pages(model, view):
    # The page of the anchor of every floating drawing of the main text; 0 where it cannot be had.
    # Shapes set in the line as characters are left out.
    pages = []
    shapes = model.getDrawPage()
    for i in range(shapes.getCount()):
        try:
            shape = shapes.getByIndex(i)
            if shape.AnchorType.value == "AS_CHARACTER":
                continue
            page = _anchor_page(shape, view)
        except Exception:
            page = 0
        if page is not None:
            pages.append(page)
    return pages


def _point_pages(model, view, prefix):
    # The page of every bookmark whose name starts with `prefix`, wherever in its paragraph it
    # stands (the view cursor's page at the bookmark).
    pages = {}
    marks = model.getBookmarks()
    for name in marks.getElementNames():
        if not name.startswith(prefix):
            continue
        try:
            view.gotoRange(marks.getByName(name).getAnchor(), False)
            pages[name] = view.getPage()
        except Exception:
            continue
    return pages


def _per_page(counts, pages):
    return [counts.get(p, 0) for p in range(1, pages + 1)]


def _fields_to_update(model):
    # Whether a text field of the document shows a result that only an update gives. A page
    # number is set by the layout itself on every page it stands on; an update would lay the whole
    # document out again for nothing.
    fields = model.getTextFields().createEnumeration()
    while fields.hasMoreElements():
        if not fields.nextElement().supportsService("com.sun.star.text.textfield.PageNumber"):
            return True
    return False


def _lay_out(model, request):
    ask = json.loads(request)
    # Fields keep the results stored in the file until updated; a PDF export (and Word) updates
    # them first, and a result of another length moves lines to other pages.
    try:
        update = _fields_to_update(model)
    except Exception:
        update = True
    if update:
        try:
            model.getTextFields().refresh()
        except Exception:
            pass
    controller = model.getCurrentController()
    # The controller's page count formats the whole document first. Without it the office may
    # still be laying the document out (after a load on a busy machine), and the last page the
    # view cursor reaches is not yet the document's last.
    try:
        controller.getPropertyValue("PageCount")
    except Exception:
        pass
    view = controller.getViewCursor()
    view.jumpToLastPage()
    pages = view.getPage()
    answer = {"pages": pages}
    prefix = ask.get("prefix") or ""
    lines = bool(ask.get("lines"))
    explain = lines and bool(ask.get("explain"))
    # The controllers stay locked to the end: the document is closed right after the answer, and
    # unlocking them would first lay out again what the cursor marked on its way (the
    # list level of each numbered paragraph it stood before), a quarter of a second on the
    # generated volume.
    model.lockControllers()
    if ask.get("shapes"):
        answer["shapes"] = _shape_pages(model, view)
    if ask.get("points"):
        answer["points"] = _point_pages(model, view, ask["points"])
    if not prefix and not lines:
        return json.dumps(answer, separators=(",", ":"))
    walk = _Walk(view, prefix)
    if prefix:
        walk.text(model.getText(), True)
        tables = walk.tables
        # Marks the walk did not meet (a paragraph the office holds elsewhere): their own
        # paragraph's start and end.
        marks = model.getBookmarks()
        for name in marks.getElementNames():
            if not name.startswith(prefix) or name in walk.marks:
                continue
            anchor = marks.getByName(name).getAnchor()
            view.gotoRange(anchor, False)
            start = view.getPage()
            cursor = anchor.getText().createTextCursorByRange(anchor)
            cursor.gotoEndOfParagraph(False)
            view.gotoRange(cursor, False)
            walk.marks[name] = [start, view.getPage()]
            walk.shown.add(start)
        answer["marks"] = walk.marks
        answer["empties"] = walk.empties
        answer["breaks"] = {mark: starts for mark, starts in walk.breaks.items() if starts}
    else:
        tables = _body_tables(model)
    if lines:
        counts, table_counts = {}, {}
        _count_lines(model, view, pages, walk, tables, counts, table_counts)
        answer["lines"] = _per_page(counts, pages)
        # The flow walk meets every page on which a line of the main text stands.
        walk.shown.update(page for page, n in counts.items() if n > 0)
    if explain:
        # What checks the count: the walk paragraph by paragraph, with the lines that print
        # no character and the drawings of each page.
        walked, textless = {}, {}
        check = _Walk(view, "", textless)
        check.walk_lines(model.getText(), walked, True)
        _frame_lines(model, view, check, walked, set())
        answer["walked"] = _per_page(walked, pages)
        answer["textless"] = _per_page(textless, pages)
        answer["empty"] = _per_page(check.empty_lines, pages)
        answer["table"] = _per_page(table_counts, pages)
        answer["drawings"] = _per_page(_drawing_pages(model, view), pages)
        answer["margins"] = _margin_pages(model, view, pages)
    for page in answer.get("shapes", ()):
        walk.shown.add(page)
    answer["blank"] = [p for p in range(1, pages + 1) if p not in walk.shown]
    return json.dumps(answer, separators=(",", ":"))


class _MainThreadCall(unohelper.Base, XCallback):
    # One piece of work handed to the office's main thread, and its outcome.
    def __init__(self, work):
        self.work = work
        self.done = threading.Event()
        self.result = None
        self.error = None

    def notify(self, data):
        try:
            self.result = self.work()
        except BaseException as error:
            self.error = error
        finally:
            self.done.set()


def _on_main_thread(work):
    # The script is called on the thread of the program's connection, where each of its many small
    # calls takes the office's lock from the main thread, which lays the document out and runs its
    # idle work in between: the walks then cost two to four times as much. On the main thread the
    # work keeps the lock throughout, once the layout the load started is done. (Never called from
    # the main thread itself, which would wait for itself: only the program calls the script, over
    # its connection.)
    try:
        context = uno.getComponentContext()
        callbacks = context.ServiceManager.createInstanceWithContext("com.sun.star.awt.AsyncCallback", context)
    except Exception:
        callbacks = None
    if callbacks is None:
        return work()
    call = _MainThreadCall(work)
    callbacks.addCallback(call, None)
    call.done.wait()
    if call.error is not None:
        raise call.error
    return call.result


def _property(name, value):
    prop = PropertyValue()
    prop.Name = name
    prop.Value = value
    return prop


def _close(model):
    try:
        model.close(True)
    except Exception:
        try:
            model.dispose()
        except Exception:
            pass


def _load_and_lay_out(url, request):
    # Loads the document hidden and read-only (macros and link updates off), answers and closes it,
    # all in one piece of work on the main thread, as a conversion does. Loaded by the program over
    # its connection, the document would wait between the load and the answers while the main
    # thread runs its idle work, and that work lays some documents out otherwise (a line moves to
    # the next page, and every page after it until a page break), more or less of it as the
    # machine is loaded.
    context = uno.getComponentContext()
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    try:
        model = desktop.loadComponentFromURL(url, "_blank", 0, (
            _property("Hidden", True), _property("ReadOnly", True),
            _property("MacroExecutionMode", 0), _property("UpdateDocMode", 0)))
    except Exception as error:
        return json.dumps({"unopened": str(getattr(error, "Message", "") or error)})
    if model is None:
        return json.dumps({"unopened": ""})
    try:
        return _lay_out(model, request)
    finally:
        _close(model)


def lay_out(url, request):
    return _on_main_thread(lambda: _load_and_lay_out(url, request))


g_exportedScripts = (lay_out,)
