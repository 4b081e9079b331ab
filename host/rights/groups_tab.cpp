/*
 * Lets an administrator pick a group, tick the menu entries it may run and see the resulting tree
 * before saving. stored_ is the group as last loaded or saved and edited_ the copy the user
 * changes; after an edit show_rights redraws the tab from both and asks for a new preview. Work
 * goes through worker_.run, which takes one function for the work and another for its result, so
 * results can arrive after the user has moved on. While filling_ is set the code itself is
 * changing widgets, and the signal handlers ignore what that causes.
 */
#include "host/rights/tabs.h"
#include "host/translation.h"

#include "suite/rights/names.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace host::rights_window {

namespace {

using kesto_admin::kTreeProcedure;
using kesto_admin::MenuRow;
using kesto_admin::TreePreview;

// Roles for data kept in column 0 of a menu row: this one holds the procedure's name, which the
// handlers read back to know what to change.
constexpr int kProcedureRole = Qt::UserRole;
// The row's index in full_, or -1 for the tree window's own row, which is not part of the full
// menu.
constexpr int kRowRole = Qt::UserRole + 1;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// How a control setting offers the control, in the access-definition
// dialog's words: "1" then "D" disables, "1" with anything else hides.
QString control_words(const std::string& value) {
    if (value.empty())
        return QStringLiteral("Visible");
    // "1D" and "1d" give disabled, "1" and "1X" hidden, and "0" is shown as it stands. The length
    // is tested before the second character is read.
    if (value[0] == '1')
        return value.size() > 1 && (value[1] == 'D' || value[1] == 'd')
                   ? QStringLiteral("Deshabilitado")
                   : QStringLiteral("Oculto");
    return QStringLiteral("Otro (%1)").arg(q(value));
}

// Whether every branch above ROW of the full menu is granted too.
bool branches_granted(const GroupRights& g, const std::vector<MenuRow>& full, int row) {
    // Climbs from parent to parent until parent_row gives a negative index. For an entry in row 5
    // under row 3 under row 0, it asks about rows 3 and 0; the entry's own grant is left to the
    // caller.
    for (int p = kesto_admin::parent_row(full, row); p >= 0; p = kesto_admin::parent_row(full, p))
        if (!g.grants(full[static_cast<std::size_t>(p)].procedure))
            return false;
    // An entry at the top has no branches to speak of, so it gives false and is described as just
    // "granted".
    return kesto_admin::parent_row(full, row) >= 0;
}

} // namespace

// Builds the widgets first and connects their signals afterwards, so setting them up does not run
// the handlers. It loads the full menu but no group; a group comes in through reload_groups or
// choose_group.
GroupsTab::GroupsTab(StoreWorker& worker, std::string application, QWidget* parent)
    : QWidget(parent), worker_(worker), application_(std::move(application)) {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* group_label = new QLabel(translate("GroupsTab", "&Group:"));
    group_ = new QComboBox;
    group_->setEditable(true);
    // A typed name can be used without being added to the list, which holds what the store
    // returned.
    group_->setInsertPolicy(QComboBox::NoInsert);
    group_->setAccessibleName(translate("GroupsTab", "Group"));
    group_label->setBuddy(group_);
    top->addWidget(group_label);
    top->addWidget(group_, 1);
    ask_entries_ =
        new QCheckBox(translate("GroupsTab", "&Ask about each entry (procedure setting of %1)")
                          .arg(QLatin1String(kTreeProcedure)));
    ask_entries_->setAccessibleName(translate("GroupsTab", "Ask about each entry"));
    top->addWidget(ask_entries_);
    layout->addLayout(top);
    // Which group the menu below shows (a screen reader hears it change).
    shown_ = new QLabel;
    layout->addWidget(shown_);

    auto* split = new QSplitter;
    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    auto* menu_label = new QLabel(translate("GroupsTab", "The module's &menu"));
    menu_ = new QTreeWidget;
    menu_->setHeaderLabels({translate("GroupsTab", "Entry"), translate("GroupsTab", "Procedure"),
                            translate("GroupsTab", "Rule")});
    menu_->setAccessibleName(translate("GroupsTab", "The module's menu"));
    // The rows have no children, so there is nothing to expand; depth is shown by spaces in the
    // caption.
    menu_->setRootIsDecorated(false);
    menu_label->setBuddy(menu_);
    left_layout->addWidget(menu_label);
    left_layout->addWidget(menu_, 3);
    // The chosen entry's tick, also as a control of its own (a screen
    // reader reaches a check box more surely than an item's tick).
    auto* entry_row = new QHBoxLayout;
    granted_ = new QCheckBox(translate("GroupsTab", "The chosen entry is gra&nted"));
    granted_->setAccessibleName(translate("GroupsTab", "The chosen entry is granted"));
    // Stays off until show_chosen finds both an entry and a loaded group.
    granted_->setEnabled(false);
    entry_row->addWidget(granted_);
    auto* branches = new QPushButton(translate("GroupsTab", "Grant &with its branches"));
    branches->setAccessibleName(translate("GroupsTab", "Grant with its branches"));
    entry_row->addWidget(branches);
    left_layout->addLayout(entry_row);
    auto* controls_label = new QLabel(translate("GroupsTab", "&Controls of the entry"));
    controls_ = new QTreeWidget;
    controls_->setHeaderLabels(
        {translate("GroupsTab", "Control"), translate("GroupsTab", "Offered as")});
    controls_->setRootIsDecorated(false);
    controls_->setAccessibleName(translate("GroupsTab", "Controls of the entry"));
    controls_label->setBuddy(controls_);
    left_layout->addWidget(controls_label);
    left_layout->addWidget(controls_, 1);
    split->addWidget(left);

    auto* right = new QWidget;
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    auto* preview_label = new QLabel(translate("GroupsTab", "What a &member will see"));
    preview_ = new QTreeWidget;
    preview_->setHeaderLabels({translate("GroupsTab", "Entry"), translate("GroupsTab", "Note")});
    preview_->setAccessibleName(translate("GroupsTab", "What a member will see"));
    preview_label->setBuddy(preview_);
    right_layout->addWidget(preview_label);
    right_layout->addWidget(preview_, 1);
    warnings_ = new QLabel;
    warnings_->setWordWrap(true);
    warnings_->setAccessibleName(translate("GroupsTab", "Warnings"));
    right_layout->addWidget(warnings_);
    split->addWidget(right);
    layout->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    save_ = new QPushButton(translate("GroupsTab", "&Save"));
    save_->setAccessibleName(translate("GroupsTab", "Save"));
    discard_ = new QPushButton(translate("GroupsTab", "&Discard"));
    discard_->setAccessibleName(translate("GroupsTab", "Discard"));
    buttons->addWidget(save_);
    buttons->addWidget(discard_);
    layout->addLayout(buttons);
    save_->setEnabled(false);
    discard_->setEnabled(false);

    // A group typed in is shown on Enter; one chosen from the list (also
    // through the accessibility bus) at once.
    connect(group_, &QComboBox::textActivated, this, [this](const QString& g) {
        // Choosing the group already shown does nothing, which keeps its unsaved edits from being
        // questioned or reloaded for no reason.
        if (!edited_ || g.toStdString() != edited_->group)
            choose_group(g);
    });
    // The full name of one of the store's groups, typed or put there by a
    // screen reader, shows it too.
    connect(group_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (filling_)
            return;
        // MatchFixedString compares whole names without regard to case, so a half-typed name finds
        // nothing. The list's spelling is what gets passed on, not the typed one.
        int known = group_->findText(text, Qt::MatchFixedString);
        if (known >= 0 &&
            (!edited_ || rights::name_key(text.toStdString()) != rights::name_key(edited_->group)))
            choose_group(group_->itemText(known));
    });
    connect(group_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when no list item is current, for instance after the list has been
        // cleared.
        if (filling_ || index < 0)
            return;
        QString g = group_->itemText(index);
        if (!edited_ || g.toStdString() != edited_->group)
            choose_group(g);
    });
    connect(menu_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { item_changed(item); });
    // Both signals are needed because chosen_entry looks at the selection first and the current
    // item second, and either can change without the other.
    connect(menu_, &QTreeWidget::currentItemChanged, this, [this] { show_chosen(); });
    connect(menu_, &QTreeWidget::itemSelectionChanged, this, [this] { show_chosen(); });
    connect(granted_, &QCheckBox::toggled, this, [this](bool on) {
        auto* item = chosen_entry();
        // show_chosen sets this box too, when another entry is chosen; filling_ keeps that from
        // being taken for an edit.
        if (filling_ || !edited_ || !item)
            return;
        edited_->set_granted(item->data(0, kProcedureRole).toString().toStdString(), on);
        show_rights();
    });
    connect(ask_entries_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_ || !edited_)
            return;
        // Unticking goes back to the stored value when that did not ask, so ticking and unticking
        // leaves no change to save. With "1" stored, unticking writes "0"; with nothing stored, it
        // restores nothing.
        if (on)
            edited_->tree_setting = "1";
        else if (!stored_->tree_setting || stored_->tree_setting->empty() ||
                 (*stored_->tree_setting)[0] != '1')
            edited_->tree_setting = stored_->tree_setting;
        else
            edited_->tree_setting = "0";
        show_rights();
    });
    connect(branches, &QPushButton::clicked, this, [this] { grant_with_branches(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(discard_, &QPushButton::clicked, this, [this] { discard(); });

    // The full menu is the same for every group: loaded once.
    worker_.run<std::vector<MenuRow>>(
        this, [](rights::RightsStore&) { return kesto_admin::full_menu(); },
        [this](std::vector<MenuRow> full) {
            full_ = std::move(full);
            // If a group was loaded before the menu arrived, the list holds just the tree window's
            // row. Emptying it makes show_rights build the rows again, now from the full menu.
            menu_->clear();
            if (edited_)
                show_rights();
        });
}

bool GroupsTab::unsaved() const {
    // Compares the contents and keeps no "changed" flag, so an edit that was taken back counts as
    // saved.
    return stored_ && edited_ && !changes(*stored_, *edited_).empty();
}

// Tells whether the edits may be dropped, asking the user if there are some. Discard merely
// answers true: edited_ is not reset here, and a caller that stays open replaces it by loading.
bool GroupsTab::may_leave() {
    if (!unsaved())
        return true;
    auto answer = QMessageBox::question(
        this, window()->windowTitle(),
        translate("GroupsTab", "The changes for group %1 are not saved. Save them?")
            .arg(q(edited_->group)),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Save) {
        // Saved before the window goes, in this same call.
        auto edited = *edited_;
        auto stored = *stored_;
        std::optional<platform::Result<int>> saved;
        worker_.run<platform::Result<int>>(
            this, [=](rights::RightsStore& s) { return save_group(s, stored, edited); },
            [&saved](platform::Result<int> r) { saved = std::move(r); });
        // Events must go on being handled, as the worker's result is delivered through them. The
        // loop also keeps this function from returning while the result function still refers to
        // the local saved. WaitForMoreEvents sleeps between events.
        while (!saved)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A failed save keeps the user where they are, with the edits intact.
        if (!*saved) {
            QMessageBox::warning(this, window()->windowTitle(), q(saved->error().message));
            return false;
        }
    }
    return true;
}

void GroupsTab::reload_groups() {
    worker_.run<platform::Result<std::vector<std::string>>>(
        this, [](rights::RightsStore& s) { return s.groups(); },
        [this](platform::Result<std::vector<std::string>> groups) {
            // On failure the list already shown is kept.
            if (!groups)
                return;
            // Clearing the list loses the text of the box, so it is kept aside and put back after
            // the refill.
            QString current = group_->currentText();
            filling_ = true;
            group_->clear();
            for (const auto& g : *groups)
                group_->addItem(q(g));
            filling_ = false;
            // filling_ is off again by now, so putting the text back runs the handlers, which load
            // the group if it is a known one other than the one shown. With no text and no group
            // yet, the first in the list is chosen.
            if (!current.isEmpty())
                group_->setCurrentText(current);
            else if (!groups->empty() && !edited_)
                choose_group(q(groups->front()));
        });
}

void GroupsTab::choose_group(const QString& group) {
    // On refusal the box gets the shown group's name back. edited_ is set here, because may_leave
    // can refuse only when there are unsaved edits, and the handlers see the shown group's name
    // and load nothing.
    if (!may_leave()) {
        group_->setCurrentText(q(edited_->group));
        return;
    }
    if (auto problem = rights::name_problem(rights::NameKind::Group, group.toStdString())) {
        QMessageBox::warning(this, window()->windowTitle(), q(*problem));
        return;
    }
    // The local copies are what the worker's function captures, so it does not read the tab's
    // members while it runs.
    auto g = group.toStdString();
    auto app = application_;
    worker_.run<platform::Result<GroupRights>>(
        this, [=](rights::RightsStore& s) { return load_group(s, g, app); },
        [this](platform::Result<GroupRights> loaded) {
            if (!loaded) {
                QMessageBox::warning(this, window()->windowTitle(), q(loaded.error().message));
                return;
            }
            // Both snapshots start out equal, so nothing counts as unsaved. They are set before
            // the box's text, since its handlers compare the name with edited_ and would otherwise
            // load the group again.
            stored_ = *loaded;
            edited_ = std::move(*loaded);
            group_->setCurrentText(q(edited_->group));
            show_rights();
            shown_->setText(
                translate("GroupsTab", "The rights of group %1:").arg(q(edited_->group)));
        });
}

// Brings the widgets in line with stored_ and edited_, then asks for a new preview and the chosen
// entry's controls. Whatever changes edited_ must call it afterwards.
void GroupsTab::show_rights() {
    if (!edited_)
        return;
    filling_ = true;
    // Only a setting that begins with "1" ticks the box; a missing or empty one and "0" leave it
    // clear.
    ask_entries_->setChecked(edited_->tree_setting && !edited_->tree_setting->empty() &&
                             (*edited_->tree_setting)[0] == '1');
    // Describes the edited state and marks where it differs from the stored one. No rule that is
    // then ticked reads "granted (not saved)"; a stored grant that is unticked reads "no rule (not
    // saved)"; an untouched refusal reads "refused".
    auto rule_text = [&](const std::string& procedure, int row) {
        auto it = stored_->rules.find(rights::name_key(procedure));
        bool was = it != stored_->rules.end() && it->second.second.run;
        bool refused = it != stored_->rules.end() && !it->second.second.run;
        bool now = edited_->grants(procedure);
        QString text = now       ? (row >= 0 && branches_granted(*edited_, full_, row)
                                        ? translate("GroupsTab", "granted with its branches")
                                        : translate("GroupsTab", "granted"))
                       : refused ? translate("GroupsTab", "refused")
                                 : translate("GroupsTab", "no rule");
        if (now != was)
            text += translate("GroupsTab", " (not saved)");
        return text;
    };
    // The menu's rows are made once, when the full menu is known; a group's
    // rights then change only their ticks and rule texts (so that the
    // chosen entry, the scrolling and what a screen reader holds stay). The
    // rows are one flat list, each indented by its level: Qt's accessibility
    // of nested rows selects other rows than the one asked for.
    if (menu_->topLevelItemCount() == 0) {
        auto add = [&](const QString& caption, const std::string& procedure, int row, int level) {
            auto* item = new QTreeWidgetItem(menu_);
            // Four spaces for each level below the first: level 1 gets none, level 3 gets eight.
            // max keeps a level of 0 from giving a negative length.
            item->setText(0, QString(4 * std::max(0, level - 1), QLatin1Char(' ')) + caption);
            item->setText(1, q(procedure));
            item->setData(0, kProcedureRole, q(procedure));
            item->setData(0, kRowRole, row);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        };
        add(translate("GroupsTab", "The tree window itself"), kTreeProcedure, -1, 1);
        for (std::size_t i = 0; i < full_.size(); ++i)
            add(q(full_[i].caption), full_[i].procedure, static_cast<int>(i), full_[i].level);
        menu_->resizeColumnToContents(0);
    }
    // The ticks are read by procedure, so entries that share one change together. Setting texts
    // and ticks emits itemChanged, which filling_ silences here.
    for (QTreeWidgetItemIterator it(menu_); *it; ++it) {
        auto procedure = (*it)->data(0, kProcedureRole).toString().toStdString();
        (*it)->setText(2, rule_text(procedure, (*it)->data(0, kRowRole).toInt()));
        (*it)->setCheckState(0, edited_->grants(procedure) ? Qt::Checked : Qt::Unchecked);
    }
    // Must be off before show_chosen is called below, as that returns at once while it is set.
    filling_ = false;
    bool dirty = unsaved();
    save_->setEnabled(dirty);
    discard_->setEnabled(dirty);
    refresh_preview();
    show_chosen();
}

void GroupsTab::item_changed(QTreeWidgetItem* item) {
    // itemChanged also comes for the texts and ticks that show_rights sets; without this test each
    // redraw would start another.
    if (filling_ || !edited_)
        return;
    edited_->set_granted(item->data(0, kProcedureRole).toString().toStdString(),
                         item->checkState(0) == Qt::Checked);
    // The whole list is redrawn because one branch's tick can change the wording of the entries
    // below it.
    show_rights();
}

QTreeWidgetItem* GroupsTab::chosen_entry() const {
    auto selected = menu_->selectedItems();
    // The selection goes before the current item, which can be a different row. The result is null
    // when there is neither, and callers test for that.
    return selected.isEmpty() ? menu_->currentItem() : selected.front();
}

void GroupsTab::show_chosen() {
    if (filling_)
        return; // the menu is being filled; shown once it is
    auto* item = chosen_entry();
    // Set around the two calls so that setChecked is not taken for the user's click on the box.
    filling_ = true;
    granted_->setEnabled(item && edited_);
    granted_->setChecked(item && item->checkState(0) == Qt::Checked);
    filling_ = false;
    show_controls();
}

void GroupsTab::grant_with_branches() {
    auto* item = chosen_entry();
    if (!item || !edited_)
        return;
    int row = item->data(0, kRowRole).toInt();
    edited_->set_granted(item->data(0, kProcedureRole).toString().toStdString(), true);
    // Grants each branch up to the top. The tree window's own row has index -1 and so no branches.
    // Branches that already have a rule keep their other flags, as set_granted turns on run alone.
    for (int p = row >= 0 ? kesto_admin::parent_row(full_, row) : -1; p >= 0;
         p = kesto_admin::parent_row(full_, p))
        edited_->set_granted(full_[static_cast<std::size_t>(p)].procedure, true);
    show_rights();
}

void GroupsTab::refresh_preview() {
    if (!edited_ || full_.empty())
        return;
    // Numbers the requests so that just the newest is shown: if request 5 is made while 4 is still
    // running, the answer to 4 finds 5 in preview_asked_ and is dropped.
    int asked = ++preview_asked_;
    // Copies for the worker, as the user may go on editing while the preview is made.
    auto edited = *edited_;
    auto full = full_;
    worker_.run<platform::Result<TreePreview>>(
        this, [=](rights::RightsStore&) { return preview_group(edited, full); },
        [this, asked](platform::Result<TreePreview> p) {
            if (asked != preview_asked_)
                return; // a later change asked again
            preview_->clear();
            if (!p) {
                warnings_->setText(q(p.error().message));
                return;
            }
            // Without the right to the tree window itself there is no tree to show, so the advice
            // takes its place.
            if (!p->window) {
                warnings_->setText(translate("GroupsTab",
                                             "A member of this group may not open the tree window: "
                                             "grant \"The tree window itself\"."));
                return;
            }
            QStringList said;
            std::vector<QTreeWidgetItem*> open;
            std::vector<int> levels;
            for (const auto& row : p->rows) {
                // Rebuilds the tree from a flat list of levels; open holds the items from the top
                // down to the last one added, and levels their depths, always of the same length.
                // For levels 1, 2, 2, 1 the second 2 replaces the first under the 1, and the last
                // 1 empties both stacks and starts a new top item.
                while (!levels.empty() && levels.back() >= row.level) {
                    levels.pop_back();
                    open.pop_back();
                }
                auto* item =
                    open.empty() ? new QTreeWidgetItem(preview_) : new QTreeWidgetItem(open.back());
                item->setText(0, q(row.caption));
                for (const auto& m : p->moved)
                    if (m.entry.full_row == row.full_row) {
                        // The captions are passed to a single arg call, so a "%1" inside one of
                        // them is not itself replaced.
                        QString line =
                            m.shown_under.empty()
                                ? translate("GroupsTab",
                                            "at the top instead of under \"%1\": %2 is refused")
                                      .arg(q(m.parent.caption), q(m.parent.procedure))
                                : translate("GroupsTab",
                                            "under \"%1\" instead of under \"%2\": %3 is refused")
                                      .arg(q(m.shown_under), q(m.parent.caption),
                                           q(m.parent.procedure));
                        item->setText(1, line);
                        item->setToolTip(0, line);
                        item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
                        // The note is repeated in the warnings below, so it can be read without
                        // finding the entry in the tree.
                        said << QStringLiteral("«%1» %2").arg(q(row.caption), line);
                    }
                open.push_back(item);
                levels.push_back(row.level);
            }
            preview_->expandAll();
            preview_->resizeColumnToContents(0);
            if (!p->entries_asked)
                said << translate("GroupsTab", "Every entry is shown: the tree window does not ask "
                                               "about each entry.");
            warnings_->setText(said.join(QLatin1Char('\n')));
        });
}

void GroupsTab::show_controls() {
    // Emptied at once, so the previous entry's controls are not shown under the new one while the
    // worker is busy.
    controls_->clear();
    auto* item = chosen_entry();
    if (!item || !edited_)
        return;
    auto procedure = item->data(0, kProcedureRole).toString().toStdString();
    auto group = edited_->group, app = application_;
    worker_.run<platform::Result<std::vector<rights::ControlSetting>>>(
        this,
        [=](rights::RightsStore& s) {
            // The view is made inside the function, from its own copy of the group's name, so it
            // stays valid while the store uses it.
            return s.control_settings(procedure, app, std::string_view(group));
        },
        [this, procedure](platform::Result<std::vector<rights::ControlSetting>> list) {
            auto* now = chosen_entry();
            // The user may have moved to another entry in the meantime; an answer for a procedure
            // no longer chosen is dropped. A failed read leaves the list empty.
            if (!list || !now || now->data(0, kProcedureRole).toString().toStdString() != procedure)
                return;
            // Two requests for the same procedure can both be answered; without this the second
            // would add its rows to those of the first.
            controls_->clear();
            for (const auto& c : *list) {
                auto* row = new QTreeWidgetItem(controls_);
                row->setText(0, q(c.control));
                row->setText(1, control_words(c.value));
            }
        });
}

void GroupsTab::save() {
    if (!unsaved())
        return;
    // The edits as they are now are what gets saved; changes made while the worker runs are not
    // part of it.
    auto edited = *edited_;
    auto stored = *stored_;
    // Turned off at once so that a second click does not send the same changes again.
    save_->setEnabled(false);
    worker_.run<platform::Result<int>>(
        this, [=](rights::RightsStore& s) { return save_group(s, stored, edited); },
        [this, edited](platform::Result<int> saved) {
            if (!saved) {
                QMessageBox::warning(this, window()->windowTitle(), q(saved.error().message));
                // stored_ is left alone, so the edits still count as unsaved and saving can be
                // tried again.
                save_->setEnabled(true);
                return;
            }
            // The copy that was sent becomes the stored state, not the present edited_. An edit
            // made during the save therefore still differs from it, and show_rights turns the
            // button on for it.
            stored_ = edited;
            show_rights();
            const int changes = static_cast<int>(*saved);
            QMessageBox::information(
                this, window()->windowTitle(),
                translate("GroupsTab", "Saved %n change(s) for group %1.", nullptr, changes)
                    .arg(q(edited.group)));
        });
}

void GroupsTab::discard() {
    if (!stored_)
        return;
    // Goes back to the last loaded or saved state without asking the store, so it needs no worker.
    edited_ = stored_;
    show_rights();
}

} // namespace host::rights_window
