#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include "support/ui/ui_test_support.h"
#include "ui_qt/widgets/plain_text.h"

namespace plain_text = tessaly::plain_text;

namespace {

// Texts from documents and users that look like markup or carry entities and line ends.
const QString SAMPLES[] = {
    QStringLiteral("<b>某某公司</b>"),
    QStringLiteral("A & B &amp; C"),
    QStringLiteral("第一行\n第二行"),
    QStringLiteral("<img src=\"x.png\"> 图片"),
    QStringLiteral("&lt;不是标签&gt;"),
    QStringLiteral("1 < 2 > 0"),
};

TEST(PlainText, LabelsShowTheTextAsItIs) {
  for (const QString& text : SAMPLES) {
    QLabel label;
    label.setTextFormat(Qt::RichText);
    plain_text::set_plain_text(&label, text);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), text);
  }
}

TEST(PlainText, TooltipsRenderBackToTheExactText) {
  for (const QString& text : SAMPLES) {
    SCOPED_TRACE(text.toStdString());
    const QString tooltip = plain_text::plain_tooltip(text);
    // Qt reads a tooltip as markup when it looks like markup; this one always does.
    EXPECT_TRUE(Qt::mightBeRichText(tooltip));
    QTextDocument document;
    document.setHtml(tooltip);
    QString shown = document.toPlainText();
    shown.replace(QChar(0x2028), u'\n').replace(QChar(0x00A0), u' ');
    EXPECT_EQ(shown, text);
  }
  EXPECT_TRUE(plain_text::plain_tooltip(QString()).isEmpty());
  QLabel target;
  plain_text::set_plain_tooltip(&target, QStringLiteral("<i>x</i>"));
  EXPECT_EQ(target.toolTip(), plain_text::plain_tooltip(QStringLiteral("<i>x</i>")));
}

}  // namespace
