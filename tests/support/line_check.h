#pragma once
// Why the office's line count of a page differs from the PDF's, for the test and the benchmark that
// keep the PDF route as the check of the office's count.
#include <string>
#include <vector>

#include "engine/layout/layout_backend.h"

namespace tessaly::testing {

// Pages by kind. A page is the same; or apart by lines without a printed character (the office
// counts up to that many more: empty paragraphs, an empty line after a break, a line of spaces or
// holding only a picture, which Word's line
// statistic counts and the PDF's word boxes do not see); or beside a drawing (a picture, chart,
// formula, text box or shape on the page, whose printed text the PDF reads as lines, and which
// Word counts as the one line of its paragraph or not at all); or in a table (the PDF splits a row
// into lines by where its words stand, so a row whose cells' text stands at different heights
// reads as more than one); or fewer in the office's count where a header or footer prints (its
// text or drawing reaching into the text area counts among the PDF's lines); or one line apart (the PDF groups word boxes by vertical overlap: a line
// set tighter than its font joins the next, a raised formula number stands apart); else
// unexplained, listed as "pN office/pdf".
struct LinesExplained {
  int same = 0;
  int textless = 0;
  int drawing = 0;
  int table = 0;
  int margins = 0;
  int one_apart = 0;
  std::string unexplained;
  // The office's two counts (down the laid-out text, and paragraph by paragraph) disagree beyond
  // the paragraphs that print nothing and lay out no line (hidden, or emptied), listed.
  std::string walks_apart;
};

LinesExplained explain_lines(const std::vector<long long>& office, const std::vector<long long>& pdf,
                             const layout::LayoutResult::LinesCheck& check);

}  // namespace tessaly::testing
