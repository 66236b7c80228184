// Accepting tracked changes of WordprocessingML: what each revision mark asks of its element, and
// the acceptance of deleted table rows and cells, which the clean-up's "接受所有修订" and the page
// layout's accepted-text probe share.
#pragma once

#include "engine/base/xml.h"

namespace tessaly::revisions {

// What accepting a revision does with an element: nothing (not a revision mark); unwrap it, its
// content staying (w:ins, w:moveTo); remove it with its content (w:del, w:moveFrom, a record of
// former properties, an inserted row's or cell's mark, a move's or custom XML revision's range
// mark); remove the row (w:del or w:moveFrom in w:trPr) or the cell (w:cellDel in w:tcPr) it
// marks; or give its cell the vertical merge it proposes (w:cellMerge).
// Only elements of the WordprocessingML namespace are revision marks (DrawingML's a:moveTo and
// a:clrChange are not). This is the one definition of a revision: the check, the clean-up, its
// change list and the accepted-text probe all ask it.
enum class RevisionAcceptance { NotARevision, KeepContent, RemoveContent, RemoveRow, RemoveCell, MergeCell };
RevisionAcceptance revision_acceptance(const xml::Node& element);
// The revision marks below `root`, nested ones included.
long long count_revision_marks(const xml::Node& root);
// A container that must keep at least one paragraph (a table cell, a text box's content).
bool keeps_last_paragraph(const xml::Node& container);
// Accepts the tracked deletions of rows and cells below `root`: such a row or cell goes whole, a
// row left without cells goes, a table left without rows goes (the cell or text box that held it
// then ends with a paragraph). Returns the revision marks removed with them.
long long remove_deleted_rows_and_cells(xml::Node root);
// Whether anything below `root` is a deleted row or cell.
bool has_deleted_rows_or_cells(const xml::Node& root);

}  // namespace tessaly::revisions
