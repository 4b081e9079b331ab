#include "host/translation.h"

#include "platform/install_paths.h"
#include "platform/language.h"
#include "suite/rights/wording.h"

#include <QTranslator>

namespace host {
namespace {

// Loaded once; never installed into the application, so that it serves
// before the application exists and after it has gone.
const QTranslator* catalogue() {
    static const QTranslator* const loaded = []() -> const QTranslator* {
        if (!platform::spanish_wanted())
            return nullptr;
        auto* t = new QTranslator;
        const QString folder =
            QString::fromStdString(platform::data_folder()) + QStringLiteral("/translations");
        if (t->load(QStringLiteral("kesto-host_es"), folder))
            return t;
        // The null stays in the static, so a missing catalogue file is not tried again at each
        // text.
        delete t;
        return nullptr;
    }();
    return loaded;
}

} // namespace

QString translate(const char* context, const char* source) {
    if (const QTranslator* t = catalogue()) {
        QString text = t->translate(context, source);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(source);
}

QString translate(const char* context, const char* source, const char* disambiguation, int n) {
    QString text;
    if (const QTranslator* t = catalogue())
        text = t->translate(context, source, disambiguation, n);
    if (text.isEmpty())
        text = QString::fromUtf8(source);
    return text.replace(QLatin1String("%n"), QString::number(n));
}

std::string translate_utf8(const char* context, const char* source) {
    return translate(context, source).toStdString();
}

void use_library_language() {
    platform::use_language_for_gettext();
    // The gettext catalogues lie beside the data folder, not in it, hence the step up.
    rights::bind_catalogue(platform::data_folder() + "/../locale");
}

} // namespace host
