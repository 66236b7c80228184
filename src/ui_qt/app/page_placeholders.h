#pragma once
// Stand-ins for the pages that are not built yet. Each offers exactly what the main window calls
// on its page, with the behaviour the window relies on, and shows the page's title. A page that
// lands replaces its stand-in here: the main window's field takes the real page's type, the
// window wires the page's callbacks in build_pages(), and the stand-in class goes.
#include <QString>
#include <QWidget>

namespace tessaly::page_placeholders {

// A page that shows its title and nothing else.
class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

}  // namespace tessaly::page_placeholders
