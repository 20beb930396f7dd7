#pragma once

// Texts of exact UTF-16 code units in the Qt tests, and a failure message
// that shows them: "{CR}" and so on would hide what a failure is about.

#include <QString>
#include <string>
#include <string_view>

inline QString U16(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

inline std::string Units(const QString& text) {
  std::string out;
  for (const QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
      out += static_cast<char>(c.unicode());
    } else {
      out.append(QStringLiteral("<%1>").arg(c.unicode(), 0, 16).toStdString());
    }
  }
  return out;
}
