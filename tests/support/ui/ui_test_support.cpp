/*
 * Measures laid-out widgets for text and children that a viewer would not see whole, and writes
 * pictures of them. layout_problems walks a widget tree and passes labels and buttons to measuring
 * helpers, which append lines to one shared vector instead of failing the test; an empty vector
 * means nothing was found. These measurements read the current geometry and visibility, so the
 * widget has to be shown and laid out before the call. save_screenshot instead delivers pending
 * layout requests itself, and reports its own failures to the running test besides returning an
 * empty path.
 */
#include "support/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextOption>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaly::testing {

QString screenshot_directory() {
  QString root = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
  if (root.isEmpty()) root = QStringLiteral(TESSALY_TEST_ARTIFACTS_DIR "/screenshots");
  // One folder per test file (its name without extension), whichever program runs it.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, so the program's own path names the folder
  // instead.
  const QString file = test && test->file() ? QString::fromUtf8(test->file())
                                            : QCoreApplication::applicationFilePath();
  // completeBaseName drops the directories and the last suffix: a path ending in
  // app/test_icons.cpp gives the folder test_icons.
  return QDir(root).filePath(QFileInfo(file).completeBaseName());
}

int darkest_ink(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  // DrawChildren without DrawWindowBackground keeps the widget's window background from being
  // forced onto the image, so the white fill stands where nothing is drawn. A widget that draws
  // nothing gives 255.
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

std::vector<std::string> clipped_labels(QWidget* widget) {
  std::vector<std::string> clipped;
  for (QLabel* label : widget->findChildren<QLabel*>()) {
    // isVisible is false while an ancestor is hidden, so labels of a window that was not shown are
    // passed over and the result stays empty.
    if (label->isVisible() && label->wordWrap() && label->height() < label->heightForWidth(label->width())) {
      clipped.push_back(label->text().toStdString());
    }
  }
  return clipped;
}

namespace {

// A name a reader can find the widget by: its text, else its object name, else its class.
std::string name_of(QWidget* widget) {
  QString text;
  if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
  // Line breaks in the text become single spaces, which keeps each problem on one line of the
  // report.
  text = text.simplified();
  if (text.size() > 40) text = text.left(40) + QStringLiteral("…");
  if (text.isEmpty()) text = widget->objectName();
  if (text.isEmpty()) text = QString::fromLatin1(widget->metaObject()->className());
  return text.toStdString();
}

// Where the ink of plain unwrapped lines lies when drawn in `box` with the vertical alignment
// `alignment`: the line boxes of a font are taller than its glyphs, so a label may be lower than
// its font's line box and still show every glyph whole.
std::pair<int, int> ink_rows(const QFontMetrics& metrics, const QStringList& lines, const QRect& box,
                             Qt::Alignment alignment) {
  // The last line adds its height without the leading below it: with a height of 15 and a line
  // spacing of 18, three lines take 15 + 2 * 18 = 51 px.
  const int block = metrics.height() + static_cast<int>(lines.size() - 1) * metrics.lineSpacing();
  // Centred unless the alignment says otherwise. A block taller than the box starts above it: 16
  // px of text in a 12 px box starts 2 px higher, which is a problem only if ink lies there.
  int top = box.top() + (box.height() - block) / 2;
  if (alignment & Qt::AlignTop) top = box.top();
  // QRect::bottom() is the last row inside the box, so the block ends one row past it.
  if (alignment & Qt::AlignBottom) top = box.bottom() + 1 - block;
  // Starting the two bounds at opposite ends leaves text of blank lines with no ink outside the
  // box, so the callers report no cut for it.
  int ink_top = box.bottom(), ink_bottom = box.top();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().isEmpty()) continue;
    const QRect ink = metrics.tightBoundingRect(lines[i]);
    // tightBoundingRect measures from the baseline, with negative rows above it, so adding the
    // line's baseline turns its rows into those of the box.
    const int baseline = top + metrics.ascent() + static_cast<int>(i) * metrics.lineSpacing();
    ink_top = std::min(ink_top, baseline + ink.top());
    ink_bottom = std::max(ink_bottom, baseline + ink.bottom());
  }
  return {ink_top, ink_bottom};
}

// The widths are printed in both cases; `vertical` adds the remark about height, so such a line
// may well show less width needed than there is.
void report_cut(QWidget* widget, int need_width, int room_width, bool vertical, std::vector<std::string>& problems) {
  problems.push_back("cut: " + name_of(widget) + " (needs " + std::to_string(need_width) + " px, has " +
                     std::to_string(room_width) + (vertical ? " px; too low at " + std::to_string(widget->height()) + " px)" : " px)"));
}

// Plain unwrapped text is measured with font metrics, rich or wrapped text through a
// QTextDocument. Width is tested before height, so a label adds at most one line to the report.
void check_label(QLabel* label, std::vector<std::string>& problems) {
  const QString text = label->text();
  if (text.isEmpty() || !label->pixmap().isNull()) return;
  // QLabel's margin is not part of its contents rect and has to be taken off on each side.
  const QRect contents = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
  // A negative indent, QLabel's default, asks for an automatic one and is counted as none here.
  const int room_width = contents.width() - std::max(0, label->indent());
  // AutoText makes the label itself decide by the look of the text. Markup measured as plain text
  // would count its tags as width.
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  // One pixel of slack throughout: rounding of fractional advances.
  if (!rich && !label->wordWrap()) {
    const QFontMetrics metrics = label->fontMetrics();
    const QStringList lines = text.split(QLatin1Char('\n'));
    int need = 0;
    for (const QString& line : lines) need = std::max(need, metrics.horizontalAdvance(line));
    const auto [ink_top, ink_bottom] = ink_rows(metrics, lines, contents, label->alignment());
    // In a room of 100 px, 101 px still pass and 102 are reported.
    if (need > room_width + 1) {
      report_cut(label, need, room_width, false, problems);
    } else if (ink_top < contents.top() - 1 || ink_bottom > contents.bottom() + 1) {
      report_cut(label, need, room_width, true, problems);
    }
    return;
  }
  QTextDocument document;
  // The document's default margin would otherwise be counted as room the text needs.
  document.setDocumentMargin(0);
  document.setDefaultFont(label->font());
  QTextOption option = document.defaultTextOption();
  // ManualWrap breaks only where the text itself does, so the ideal width of an unwrapped label is
  // that of its longest line.
  option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
  document.setDefaultTextOption(option);
  if (rich) {
    document.setHtml(text);
  } else {
    document.setPlainText(text);
  }
  if (label->wordWrap()) document.setTextWidth(room_width);
  // Wrapped text has been laid out in the room by now, so its ideal width is larger only when
  // something unbreakable, such as one long word, does not fit.
  const int need_width = static_cast<int>(std::ceil(document.idealWidth()));
  const int need_height = static_cast<int>(std::ceil(document.size().height()));
  // A word-wrapped label also asks its layout for its height at its width.
  const bool short_wrap = label->wordWrap() && label->height() < label->heightForWidth(label->width());
  if (need_width > room_width + 1) {
    report_cut(label, need_width, room_width, false, problems);
  } else if (need_height > contents.height() + 1 || short_wrap) {
    report_cut(label, need_width, room_width, true, problems);
  }
}

void check_button(QAbstractButton* button, std::vector<std::string>& problems) {
  QString text = button->text();
  // A doubled ampersand is a literal one and a single one marks the shortcut key. Parking the
  // doubled ones first saves them from the removal: "A && &B" is measured as "A & B".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  if (text.isEmpty()) return;
  QStyleOptionButton option;
  // The style computes the contents rect from this option, so it has to carry the button's state,
  // text and icon.
  option.initFrom(button);
  option.text = text;
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  // Holds for push buttons; for check boxes and radio buttons the style's own contents rect leaves
  // out the indicator.
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button)) {
    element = QStyle::SE_CheckBoxContents;
  } else if (qobject_cast<QRadioButton*>(button)) {
    element = QStyle::SE_RadioButtonContents;
  } else if (!qobject_cast<QPushButton*>(button)) {
    return;  // tool buttons and the like draw their own way
  }
  const QRect contents = button->style()->subElementRect(element, &option, button);
  const QFontMetrics metrics = button->fontMetrics();
  int need_width = metrics.horizontalAdvance(text);
  // An icon 16 px wide adds 20: a text of 60 px then needs 80.
  if (!button->icon().isNull()) need_width += button->iconSize().width() + 4;
  const QStringList lines = text.split(QLatin1Char('\n'));
  const auto [ink_top, ink_bottom] = ink_rows(metrics, lines, contents, Qt::AlignVCenter);
  if (need_width > contents.width() + 1) {
    report_cut(button, need_width, contents.width(), false, problems);
  } else if (ink_top < contents.top() - 1 || ink_bottom > contents.bottom() + 1) {
    report_cut(button, need_width, contents.width(), true, problems);
  }
}

// The visible widgets a layout places, its nested layouts included.
void placed_widgets(QLayout* layout, std::vector<QWidget*>& out) {
  // Widgets in nested layouts are still children of the same parent, so their geometries share one
  // coordinate system and can be compared in one flat list. Spacers are neither widget nor layout
  // and fall through.
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) {
      // A window's geometry is in screen coordinates and a hidden widget's may be stale, so
      // neither can be compared here.
      if (!widget->isWindow() && widget->isVisible()) out.push_back(widget);
    } else if (QLayout* nested = item->layout()) {
      placed_widgets(nested, out);
    }
  }
}

}  // namespace

std::vector<std::string> layout_problems(QWidget* widget) {
  std::vector<std::string> problems;
  QList<QWidget*> all = widget->findChildren<QWidget*>();
  // findChildren leaves out the widget it is called on.
  all.prepend(widget);
  for (QWidget* each : all) {
    // Dialogs and popups can be children of the widget and yet windows of their own; what they
    // hold is skipped.
    if (!each->isVisible() || each->window() != widget->window()) continue;
    if (auto* label = qobject_cast<QLabel*>(each)) check_label(label, problems);
    if (auto* button = qobject_cast<QAbstractButton*>(each)) check_button(button, problems);
    // A scroll area that never scrolls sideways must not hold content wider than its view.
    if (auto* area = qobject_cast<QScrollArea*>(each);
        area && area->widget() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
        area->widget()->width() > area->viewport()->width()) {
      problems.push_back("outside: " + name_of(area->widget()) + " wider than its scroll area (" +
                         std::to_string(area->widget()->width()) + " in " + std::to_string(area->viewport()->width()) + ")");
    }
    if (!each->layout()) continue;
    std::vector<QWidget*> placed;
    placed_widgets(each->layout(), placed);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      // Geometry is relative to the parent, whose rect starts at 0,0. Sharing an edge is allowed:
      // a 100 px child fits a 100 px parent at x 0 but not at x 1.
      if (!each->rect().contains(placed[i]->geometry())) {
        const QRect at = placed[i]->geometry();
        problems.push_back("outside: " + name_of(placed[i]) + " in " + name_of(each) + " (at " + std::to_string(at.x()) + "," +
                           std::to_string(at.y()) + " " + std::to_string(at.width()) + "x" + std::to_string(at.height()) +
                           " in " + std::to_string(each->width()) + "x" + std::to_string(each->height()) + ")");
      }
      // Starting after i reports a pair once. Neighbours that only touch do not intersect.
      for (std::size_t j = i + 1; j < placed.size(); ++j) {
        if (placed[i]->geometry().intersects(placed[j]->geometry())) {
          problems.push_back("overlap: " + name_of(placed[i]) + " / " + name_of(placed[j]));
        }
      }
    }
  }
  return problems;
}

QString save_screenshot(QWidget* widget, const QString& name) {
  if (!widget) {
    ADD_FAILURE() << "save_screenshot: no widget";
    return {};
  }
  // Style and font settle sizes, so they have to be applied before the layout runs.
  widget->ensurePolished();
  // Nested widgets lay themselves out on posted requests, which a test without an event loop
  // never delivers; deliver them so the picture shows what a user would see.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (widget->layout()) widget->layout()->activate();
  const QString folder = screenshot_directory();
  // mkpath also succeeds when the folder exists already.
  if (!QDir().mkpath(folder)) {
    ADD_FAILURE() << "save_screenshot: cannot create " << folder.toStdString();
    return {};
  }
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  const QPixmap shot = widget->grab();
  if (shot.isNull() || !shot.save(path, "PNG")) {
    ADD_FAILURE() << "save_screenshot: cannot write " << path.toStdString();
    return {};
  }
  std::printf("screenshot: %s\n", QDir::toNativeSeparators(path).toLocal8Bit().constData());
  // Flushed at once, so the path is printed even if the program dies later in the test.
  std::fflush(stdout);
  return path;
}

QString save_screenshot_over(QWidget* window, QWidget* dialog, const QString& name) {
  QPixmap shot = window->grab();
  {
    // The painter has to be gone before the pixmap is used below, hence the block around it.
    QPainter painter(&shot);
    // Both are top-level, so their geometries are screen positions: a window at 100,50 and a
    // dialog at 250,170 put the dialog at 150,120 in the picture.
    painter.drawPixmap(dialog->geometry().topLeft() - window->geometry().topLeft(), dialog->grab());
  }
  // A label that is never shown carries the composed picture through save_screenshot, so folder,
  // printing and failures are handled in one place.
  QLabel composed;
  composed.setPixmap(shot);
  composed.resize(shot.size());
  return save_screenshot(&composed, name);
}

QString source_resource_directory() { return QStringLiteral(TESSALY_SOURCE_DIR "/src/ui_qt/resources"); }

}  // namespace tessaly::testing
