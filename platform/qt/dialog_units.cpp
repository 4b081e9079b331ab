/*
 * Converts between dialog units and pixels, and chooses the fonts those units are measured from.
 * base_units gives the pixel size of a font's units, either fixed for the legacy font or measured
 * on the font make_font builds. make_font in turn asks substitute_family for an installed family.
 * The static caches have no lock, so the font functions belong to one thread.
 */
#include "platform/qt/dialog_units.h"

#include "platform/charset.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace platform::qt {

// Rounds to the nearest pixel, halves away from zero: with x = 6, 5 units are 7.5 and become 8
// pixels.
int BaseUnits::px_x(int dlu) const {
    return static_cast<int>(std::lround(dlu * x / 4.0));
}
int BaseUnits::px_y(int dlu) const {
    return static_cast<int>(std::lround(dlu * y / 8.0));
}
// Divides by x, which must not be zero. With x = 6, 8 pixels are 5.33 and give 5 units.
int BaseUnits::dlu_x(int px) const {
    return static_cast<int>(std::lround(px * 4.0 / x));
}
int BaseUnits::dlu_y(int px) const {
    return static_cast<int>(std::lround(px * 8.0 / y));
}

namespace {
// A whole number of units on the inner side of a pixel edge: px_x and px_y
// of it round to a pixel at or after (at or before) the edge.
int within(int px, double per_unit, bool after) {
    // With x = 6 a unit is 1.5 pixels, so pixel 10 lies at 6.67 units: `after` gives 7 (pixel 11),
    // otherwise 6 (pixel 9).
    double u = px / per_unit;
    return static_cast<int>(after ? std::ceil(u) : std::floor(u));
}
} // namespace

int BaseUnits::dlu_x_within(int px, bool after) const {
    return within(px, x / 4.0, after);
}
int BaseUnits::dlu_y_within(int px, bool after) const {
    return within(px, y / 8.0, after);
}

// With x = 6, one unit at 1 covers pixels 2 to 3 and one unit at 2 covers 3 to 5: the widths
// differ, but the edges meet.
QRect BaseUnits::px(int left, int top, int width, int height) const {
    int l = px_x(left), t = px_y(top);
    return QRect(l, t, px_x(left + width) - l, px_y(top + height) - t);
}

namespace {

bool installed(const QString& family) {
    // Read once, so a font installed while the program runs is not noticed.
    static const QSet<QString> families = [] {
        QSet<QString> set;
        for (const QString& f : QFontDatabase::families())
            set.insert(f.toLower());
        return set;
    }();
    return families.contains(family.toLower());
}

QString first_installed(std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (installed(QString::fromLatin1(n)))
            return QString::fromLatin1(n);
    return {};
}

} // namespace

QString substitute_family(const std::string& name) {
    static QHash<QString, QString> cache;
    const QString requested = QString::fromStdString(cp1252_to_utf8(name));
    if (auto it = cache.constFind(requested); it != cache.constEnd())
        return *it;
    QString family;
    if (installed(requested))
        family = requested;
    else if (same_name(name, "MS Sans Serif"))
        family = first_installed({"Microsoft Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans",
                                  "Nimbus Sans", "FreeSans"});
    else if (same_name(name, "Arial"))
        family =
            first_installed({"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans", "FreeSans"});
    // Reached for other missing names, and when the lists above found nothing.
    if (family.isEmpty())
        family = first_installed({"Liberation Sans", "DejaVu Sans", "Nimbus Sans", "FreeSans"});
    if (family.isEmpty())
        family = requested; // let fontconfig choose
    cache.insert(requested, family);
    return family;
}

QFont make_font(const Font& font, const Font* window_font) {
    std::string name = font.name;
    int points = font.points;
    if (name.empty() && window_font)
        name = window_font->name;
    // Name and size are borrowed independently; the weight is the font's own.
    if (points <= 0 && window_font)
        points = window_font->points;
    QFont f;
    if (!name.empty())
        f.setFamily(substitute_family(name));
    f.setStyleHint(QFont::SansSerif);
    if (points > 0)
        f.setPointSize(points);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 100, 900)));
    return f;
}

bool legacy_dialog_font(const Font& font) {
    return same_name(font.name, "MS Sans Serif") && (font.points == 8 || font.points == 0);
}

BaseUnits base_units(const Font& font) {
    double dpi_x = 96.0, dpi_y = 96.0;
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        dpi_x = s->logicalDotsPerInchX();
        dpi_y = s->logicalDotsPerInchY();
    }
    // At 120 dpi this gives 7.5 x 16.25.
    if (legacy_dialog_font(font))
        return BaseUnits{6.0 * dpi_x / 96.0, 13.0 * dpi_y / 96.0};
    QFontMetricsF m(make_font(font));
    // The average is taken over the 52 letters; a font that measures as nothing falls back to 6
    // and 13, so the conversions never divide by zero here.
    double avg = m.horizontalAdvance(
                     QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                 52.0;
    return BaseUnits{avg > 0 ? avg : 6.0, m.height() > 0 ? m.height() : 13.0};
}

} // namespace platform::qt
