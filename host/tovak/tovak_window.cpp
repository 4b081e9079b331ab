/*
 * Builds a small window showing the user, group and company of a start, with a button that closes
 * it. All the work is in the constructor, which copies the values into labels and never reads the
 * password.
 */
#include "host/tovak/tovak_window.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

TovakWindow::TovakWindow(const AdminParams& params, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Administración"));
    auto* layout = new QVBoxLayout(this);
    auto* heading =
        new QLabel(QStringLiteral("Programa de administración de la suite (sustituto)"));
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    auto field = [form](const QString& caption, const std::string& value) {
        auto* label = new QLabel(QString::fromStdString(value));
        label->setTextFormat(Qt::PlainText); // a name is shown as typed, never as markup
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(caption, label);
    };
    field(QStringLiteral("Usuario:"), params.user);
    field(QStringLiteral("Grupo:"), params.group);
    field(QStringLiteral("Compañía:"), params.company);
    // The form and its labels have no parent until this call, which hands them to the window to
    // delete.
    layout->addLayout(form);

    auto* close = new QPushButton(QStringLiteral("&Cerrar"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignRight);
}

} // namespace tovak
