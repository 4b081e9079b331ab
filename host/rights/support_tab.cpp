#include "host/rights/tabs.h"
#include "host/translation.h"

#include "suite/rights/history_text.h"
#include "suite/rights/names.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace host::rights_window {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

SupportTab::SupportTab(StoreWorker& worker, QWidget* parent) : QWidget(parent), worker_(worker) {
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    auto* user_label = new QLabel(translate("SupportTab", "&User:"));
    user_ = new QLineEdit;
    user_->setAccessibleName(translate("SupportTab", "User"));
    user_label->setBuddy(user_);
    auto* state_label = new QLabel(translate("SupportTab", "S&tate:"));
    state_ = new QComboBox;
    state_->addItems({translate("SupportTab", "Open"), translate("SupportTab", "Closed"),
                      translate("SupportTab", "All")});
    state_->setAccessibleName(translate("SupportTab", "State"));
    state_label->setBuddy(state_);
    filters->addWidget(user_label);
    filters->addWidget(user_);
    filters->addWidget(state_label);
    filters->addWidget(state_);
    filters->addStretch();
    layout->addLayout(filters);
    model_ = new PagedModel({translate("SupportTab", "Number"), translate("SupportTab", "User"),
                             translate("SupportTab", "Procedure"), translate("SupportTab", "Time"),
                             translate("SupportTab", "Comment"), translate("SupportTab", "Closed")},
                            this);
    view_ = paged_table(model_, translate("SupportTab", "Support requests"));
    layout->addWidget(view_);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(translate("SupportTab", "&Close the request"));
    close->setAccessibleName(translate("SupportTab", "Close the request"));
    buttons->addWidget(close);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(user_, &QLineEdit::textChanged, this, [this] { filter(); });
    connect(state_, &QComboBox::currentIndexChanged, this, [this] { filter(); });
    connect(close, &QPushButton::clicked, this, [this] { close_request(); });
}

void SupportTab::reload() {
    worker_.run<platform::Result<std::vector<rights::SupportRequest>>>(
        this, [](rights::RightsStore& s) { return s.support_requests(); },
        [this](platform::Result<std::vector<rights::SupportRequest>> list) {
            if (!list) {
                QMessageBox::warning(this, window()->windowTitle(), q(list.error().message));
                return;
            }
            all_ = std::move(*list);
            filter();
        });
}

// Newest first, the user's and the state's only; shown a page at a time.
void SupportTab::filter() {
    auto user = rights::name_key(user_->text().toStdString());
    int state = state_->currentIndex();
    auto chosen = std::make_shared<std::vector<const rights::SupportRequest*>>();
    for (auto it = all_.rbegin(); it != all_.rend(); ++it) {
        if (!user.empty() && rights::name_key(it->user) != user)
            continue;
        if ((state == 0 && it->closed) || (state == 1 && !it->closed))
            continue;
        chosen->push_back(&*it);
    }
    model_->reset([this, chosen](int from) {
        std::vector<PagedModel::Row> rows;
        std::vector<std::int64_t> keys;
        for (std::size_t i = static_cast<std::size_t>(from);
             i < chosen->size() && rows.size() < static_cast<std::size_t>(PagedModel::kPage);
             ++i) {
            const auto& r = *(*chosen)[i];
            rows.push_back({QString::number(r.id), q(r.user), q(r.procedure),
                            q(rights::local_time_text(r.time)), q(r.comment),
                            r.closed ? q(rights::local_time_text(*r.closed)) : QString()});
            keys.push_back(r.id);
        }
        model_->append(std::move(rows), std::move(keys));
    });
}

void SupportTab::close_request() {
    auto rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        QMessageBox::information(this, window()->windowTitle(),
                                 translate("SupportTab", "Choose a request in the list first."));
        return;
    }
    auto id = model_->key(rows.front().row());
    worker_.run<platform::Status>(
        this, [id](rights::RightsStore& s) { return s.close_support_request(id); },
        [this, id](platform::Status s) {
            if (!s)
                QMessageBox::warning(this, window()->windowTitle(), q(s.error().message));
            else
                QMessageBox::information(
                    this, window()->windowTitle(),
                    translate("SupportTab", "Support request %1 is closed.").arg(id));
            reload();
        });
}

} // namespace host::rights_window
