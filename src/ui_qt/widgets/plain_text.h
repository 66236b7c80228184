#pragma once
// Document and user text is always shown as plain text: a label never interprets it as rich
// text, and a tooltip (which Qt reads as rich text when it looks like markup) shows it escaped.
#include <functional>

class QLabel;
class QString;
class QWidget;

namespace tessaly::plain_text {

// Sets the label to plain-text format, then its text.
void set_plain_text(QLabel* label, const QString& text);

// A tooltip that shows text exactly: escaped, line ends kept, wrapped in a paragraph so that Qt
// always reads it as markup and never as text that merely looks like it. Empty stays empty (no
// tooltip).
QString plain_tooltip(const QString& text);
void set_plain_tooltip(QWidget* widget, const QString& text);

// Shows text in the label on one line, cut short with "…" in the middle when the label is too
// narrow for it, and again whenever the label is resized. The caller gives the tooltip that
// names the whole text.
void set_elided_text(QLabel* label, const QString& text);

// A control that is disabled says why in its tooltip: whenever the widget turns disabled its
// tooltip becomes what `why` answers at that moment (plain text), and whenever it turns enabled
// again the tooltip it had when this was called. Call once per widget; applies at once.
void explain_when_disabled(QWidget* widget, std::function<QString()> why);
// Asks `why` again for a widget that stays disabled while what keeps it so has changed (no
// effect on a widget explain_when_disabled was not called for).
void refresh_disabled_reason(QWidget* widget);

}  // namespace tessaly::plain_text
