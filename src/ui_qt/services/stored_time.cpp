/*
 * Converts a stored UTC stamp to local time through Qt's date parser, and falls back to plain text
 * editing when the parser does not accept it.
 */
#include "ui_qt/services/stored_time.h"

#include <QDateTime>

namespace tessaly::stored_time {

QString display_time(std::string_view stored) {
  const QString text = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
  if (text.endsWith(QLatin1Char('Z'))) {
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (moment.isValid() && moment.timeSpec() == Qt::UTC) {
      return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
  }
  QString shown = text;
  shown.replace(QLatin1Char('T'), QLatin1Char(' ')).remove(QLatin1Char('Z'));
  // The first 16 characters (code points, not UTF-16 units).
  const QList<uint> points = shown.toUcs4();
  // "2026-03-01T08:15:30" has no Z, so it gets no zone shift and is cut to "2026-03-01 08:15".
  if (points.size() <= 16) return shown;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 16);
}

}  // namespace tessaly::stored_time
