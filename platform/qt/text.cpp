#include "platform/qt/text.h"

#include "platform/charset.h"

#include <array>

namespace platform::qt {
namespace {

// Windows-1252 to UTF-16, one table lookup per byte; rows are converted only
// when the view paints them, so this stays on the fast path.
const std::array<char16_t, 256>& cp1252_table() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            QString s = QString::fromStdString(cp1252_to_utf8(std::string_view(&c, 1)));
            t[static_cast<std::size_t>(b)] = s.isEmpty() ? u'?' : s.at(0).unicode();
        }
        return t;
    }();
    return table;
}

} // namespace

QString from_cp1252(std::string_view text) {
    const auto& table = cp1252_table();
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* p = out.data();
    for (char c : text)
        *p++ = QChar(table[static_cast<unsigned char>(c)]);
    return out;
}

std::string to_cp1252(const QString& text) {
    return utf8_to_cp1252(text.toStdString());
}

QString message_text(std::string_view cp1252) {
    QString s = from_cp1252(cp1252);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return s;
}

} // namespace platform::qt
