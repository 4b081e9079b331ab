#pragma once
// Text at the display's edge: records and views hold Windows-1252, Qt holds
// UTF-16. Conversions happen here and nowhere else in the backend.

#include <QString>

#include <string>
#include <string_view>

namespace platform::qt {

QString from_cp1252(std::string_view text);
// A character that Windows-1252 cannot hold becomes '?'.
std::string to_cp1252(const QString& text);
// A message box text: '|' and "\r\n" start new lines.
QString message_text(std::string_view cp1252);

} // namespace platform::qt
