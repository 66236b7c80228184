#pragma once
// What every UI test program shares: one QApplication for the whole program (made by the UI
// test main, offscreen unless QT_QPA_PLATFORM says otherwise) and screenshots as test artefacts.
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace tessaly::testing {

// The folder screenshots of this test program go to: $TESSALY_SCREENSHOT_DIR when set, else the
// build's test-artifacts/screenshots; then the name of the running test's file.
QString screenshot_directory();

// Grabs the widget (laid out and polished first) and writes it as <name>.png into
// screenshot_directory(); prints and returns the path. Fails the current test when it cannot.
QString save_screenshot(QWidget* widget, const QString& name);

// Saves what the user sees of a window with a top-level dialog over it: the window's grab with
// the dialog's grab drawn where the dialog stands.
QString save_screenshot_over(QWidget* window, QWidget* dialog, const QString& name);

// The texts of the visible word-wrapped labels inside the widget that are given less height than
// their text needs at their width (a line the user cannot see).
std::vector<std::string> clipped_labels(QWidget* widget);

// What a user would see cut or piled up inside the widget, one line per problem:
// - "cut: <text>": a visible label, push button, check box or radio button whose text needs
//   more room than its contents rect gives (font metrics of every line, word wrap measured
//   at the label's width, a button's icon and a box's indicator included); elided texts fit;
// - "overlap: <a> / <b>": two visible widgets placed by one layout that overlap;
// - "outside: <a>": a visible widget placed by its parent's layout beyond the parent's rect, or
//   the content of a scroll area that never scrolls sideways wider than its view.
// Each problem names the widget by its text or object name and class.
std::vector<std::string> layout_problems(QWidget* widget);

// The luminance (0-255) of the darkest pixel of the widget as drawn over white: the ink of its
// text and icon (a control that looks disabled draws in pale ink).
int darkest_ink(QWidget* widget);

// The resource folder of the source tree (the icon fonts and images the tests draw with).
QString source_resource_directory();

}  // namespace tessaly::testing
