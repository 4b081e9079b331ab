// The list adapter and the list view on their own: the parent/child index
// built from signed levels, the roles the delegate paints from, and the view
// keeping the user's branch toggles and selection until the platform's rows
// confirm them.

#include "platform/qt/list_model.h"
#include "platform/qt/list_view.h"
#include "platform/qt/tests/test_classes.h"
#include "tests/support/full_menu.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

using platform::ControlView;
using platform::Input;
using platform::ListRow;
using platform::qt::ListModel;
using platform::qt::ListView;

namespace {

using Rows = std::shared_ptr<const platform::ListRows>;

// Makes one row for each level, with texts counted from 1 ("row 1" has index 0). The result is
// shared and const, so a case can hand the same table to several calls, and fields other than text
// and level keep ListRow's defaults.
Rows rows_of(const std::vector<int>& levels) {
    std::vector<ListRow> rows;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        ListRow r;
        r.text = "row " + std::to_string(i + 1);
        r.level = levels[i];
        rows.push_back(r);
    }
    return std::make_shared<const platform::ListRows>(std::move(rows));
}

platform::ListColumn tree_column() {
    return platform::parse_list_format("88L(2)*ITQ'Nombre'");
}

// The tree window's menu as the first opening shows it: every branch closed.
const std::vector<int> kMenu = [] {
    auto levels = kesto::testing::full_menu_levels();
    return std::vector<int>(levels.begin(), levels.end());
}();

} // namespace

class ListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void parentsFollowDepth_data() {
        QTest::addColumn<std::vector<int>>("levels");
        QTest::addColumn<std::vector<int>>("parents"); // 0-based rows, -1: top level
        // The size of a level gives the depth and its sign only open or closed, so this row and
        // the next expect the same parents: index 4 (level 3) hangs under index 3 (level -2).
        QTest::newRow("the menu, closed") << kMenu << std::vector<int>{-1, 0, -1, 2, 3, 2, 5};
        QTest::newRow("the menu, open")
            << std::vector<int>{1, 2, 1, 2, 3, 2, 3} << std::vector<int>{-1, 0, -1, 2, 3, 2, 5};
        // A row's parent is the nearest earlier row that is shallower. Level 3 right after level 1
        // hangs under index 0, and so does the following 2, because the 3 before it is deeper.
        QTest::newRow("a jump of two levels")
            << std::vector<int>{1, 3, 2} << std::vector<int>{-1, 0, 0};
        QTest::newRow("unsigned level 0")
            << std::vector<int>{0, 1, 0} << std::vector<int>{-1, 0, -1};
        // With no shallower row before it, a row is top level whatever its depth: the 2 at index 0
        // has no parent, the 1 after it has none either, and the last 2 hangs under index 1.
        QTest::newRow("a deep first row")
            << std::vector<int>{2, 1, 2} << std::vector<int>{-1, -1, 1};
        QTest::newRow("no rows") << std::vector<int>{} << std::vector<int>{};
    }
    void parentsFollowDepth() {
        QFETCH(std::vector<int>, levels);
        QFETCH(std::vector<int>, parents);
        ListModel model;
        model.set_column(tree_column(), true);
        model.set_rows(rows_of(levels));
        QCOMPARE(model.count(), static_cast<int>(levels.size()));
        // Counts the rows expected without a parent, to be compared with the root's rowCount()
        // after the loop.
        int top = 0;
        for (int i = 0; i < model.count(); ++i) {
            QModelIndex index = model.index_of(i);
            QCOMPARE(model.row_of(index), i);
            // A top-level row has an invalid parent index, for which row_of must give -1; that is
            // the -1 of the data table.
            QCOMPARE(model.row_of(index.parent()), parents[static_cast<std::size_t>(i)]);
            // Children keep table order under their parent.
            QCOMPARE(model.index(index.row(), 0, index.parent()), index);
            top += parents[static_cast<std::size_t>(i)] < 0;
        }
        QCOMPARE(model.rowCount(), top);
    }

    // The structure is read from the levels as the view asks for it, so the
    // answers must not depend on what was asked first: against the rule
    // (a row's parent is the nearest earlier row that is shallower) over
    // random trees, asked row by row in random order, walked from the top,
    // and after rows of the same shape replaced the ones shown.
    void structureDoesNotDependOnWhatWasAskedFirst() {
        std::mt19937 random(20270103);
        for (int trial = 0; trial < 60; ++trial) {
            const int n = 1 + static_cast<int>(random() % 300);
            std::vector<int> levels;
            for (int i = 0; i < n; ++i) {
                int depth = static_cast<int>(random() % (trial % 3 == 0 ? 2 : 6));
                if (trial % 10 == 9 && i % 37 == 0)
                    depth = std::numeric_limits<int>::max(); // the extremes of a level
                levels.push_back(random() % 2 ? depth : -depth);
            }
            if (trial % 10 == 9)
                levels[static_cast<std::size_t>(n) / 2] = std::numeric_limits<int>::min();
            auto depth = [&](int i) {
                return std::abs(static_cast<long long>(levels[static_cast<std::size_t>(i)]));
            };
            std::vector<int> parent(static_cast<std::size_t>(n), -1);
            for (int i = 0; i < n; ++i)
                for (int j = i - 1; j >= 0; --j)
                    if (depth(j) < depth(i)) {
                        parent[static_cast<std::size_t>(i)] = j;
                        break;
                    }
            auto trace = qScopeGuard([trial] {
                if (QTest::currentTestFailed())
                    qWarning("in trial %d", trial);
            });
            const Rows rows = rows_of(levels);

            ListModel by_row; // asked row by row, in random order
            by_row.set_column(tree_column(), true);
            by_row.set_rows(rows);
            std::vector<int> order(static_cast<std::size_t>(n));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            for (int i : order) {
                QModelIndex at = by_row.index_of(i);
                QCOMPARE(by_row.row_of(at), i);
                QCOMPARE(by_row.row_of(at.parent()), parent[static_cast<std::size_t>(i)]);
                QCOMPARE(by_row.index(at.row(), 0, at.parent()), at);
                QCOMPARE(by_row.has_children(i),
                         i + 1 < n && parent[static_cast<std::size_t>(i) + 1] == i);
            }

            ListModel walked; // walked from the top: every row once, in table order
            walked.set_column(tree_column(), true);
            walked.set_rows(rows);
            std::vector<int> seen;
            std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& p) {
                for (int r = 0; r < walked.rowCount(p); ++r) {
                    QModelIndex c = walked.index(r, 0, p);
                    QCOMPARE(c.parent(), p);
                    QCOMPARE(walked.row_of(p), parent[static_cast<std::size_t>(walked.row_of(c))]);
                    seen.push_back(walked.row_of(c));
                    walk(c);
                }
            };
            walk({});
            std::vector<int> all(static_cast<std::size_t>(n));
            std::iota(all.begin(), all.end(), 0);
            QCOMPARE(seen, all);

            // Same shape, other signs and texts: the structure read before still holds.
            std::vector<int> flipped = levels;
            for (auto& l : flipped)
                l = l == std::numeric_limits<int>::min() ? l : -l;
            walked.set_rows(rows_of(flipped));
            for (int i : order)
                QCOMPARE(walked.row_of(walked.index_of(i).parent()),
                         parent[static_cast<std::size_t>(i)]);
        }
    }

    void flatListShowsEveryRowInTableOrder() {
        ListModel model;
        // The second argument false makes the list flat: the menu's levels, which nest under a
        // tree column, must then give seven top-level rows without children.
        model.set_column(platform::parse_list_format("400L(2)|M@s100@"), false);
        model.set_rows(rows_of(kMenu));
        QCOMPARE(model.rowCount(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(model.index(i, 0), model.index_of(i));
            QVERIFY(!model.hasChildren(model.index(i, 0)));
        }
    }

    void modelTesterOverEveryKindOfUpdate() {
        ListModel model;
        // Attached while the model is still empty, so it sees the signals of each change below and
        // reports a broken index or a wrong signal order as a failure of this test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.set_column(tree_column(), true);
        model.set_rows(rows_of(kMenu));
        model.set_rows(rows_of({1, 2, 1, 2, 3, 2, 3}));     // the same shape, signs changed
        model.set_rows(rows_of({1, 2, 3, 4, 5, -4, 1, 0})); // another shape
        model.set_rows(rows_of({}));
        model.set_rows(rows_of({-1, 2, 2, 2, -1, 2}));
        // Icons and column change here while rows are loaded; the switch to a flat column turns
        // nested rows into top-level ones.
        model.set_icons({{1, "FC.ico"}});
        model.set_column(platform::parse_list_format("40L"), false);
        model.set_rows(rows_of({1, 1, 1}));
    }

    void rolesComeFromTheRowAndTheColumn() {
        ListModel model;
        model.set_column(platform::parse_list_format("88L(2)*ITQ'Nombre del Procedimiento'@s4@"),
                         true);
        std::vector<ListRow> list;
        ListRow a;
        a.text = "Administraci\xF3n"; // Windows-1252 ó
        a.normal_fg = 0x0000FF;       // red
        // Red is the lowest byte of a colour and blue the highest: 0x2FAAFB is blue 0x2F, green
        // 0xAA and red 0xFB, which is QColor(251, 170, 47) below.
        a.selected_bg = 0x2FAAFB;
        a.icon = 1;
        ListRow b;
        b.text = "B";
        b.icon = 7; // not in the icon list
        list.push_back(a);
        list.push_back(b);
        auto rows = std::make_shared<const platform::ListRows>(std::move(list));
        model.set_rows(rows);
        // Row a's number 1 is in this list and gives an icon; row b's 7 is not, so its decoration
        // must be an invalid value and not an empty icon.
        model.set_icons({{1, "FC.ico"}, {2, "missing.ico"}});

        QModelIndex first = model.index_of(0), second = model.index_of(1);
        QCOMPARE(first.data().toString(), QStringLiteral("Admi")); // @s4@
        QCOMPARE(first.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QVERIFY(!first.data(Qt::BackgroundRole).isValid()); // -1: the list's own colour
        QCOMPARE(first.data(ListModel::SelectedBackgroundRole).value<QColor>(),
                 QColor(251, 170, 47));
        QVERIFY(!first.data(ListModel::SelectedForegroundRole).isValid());
        QVERIFY(!first.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!second.data(Qt::DecorationRole).isValid());
        QCOMPARE(first.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Nombre del Procedimiento"));

        // The same rows under a plain column: their colour and icon must no longer show, and
        // without a picture the text comes whole, with byte F3 turned into ó.
        model.set_column(platform::parse_list_format("88L"), false); // no '*', no 'I'
        model.set_rows(rows);
        QVERIFY(!model.index_of(0).data(Qt::ForegroundRole).isValid());
        QVERIFY(!model.index_of(0).data(Qt::DecorationRole).isValid());
        QCOMPARE(model.index_of(0).data().toString(), QStringLiteral("Administración"));
    }
};

class ListViewTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declared before view, whose constructor takes it as parent; as the parent it also
        // deletes the view, so view is a plain pointer.
        QWidget top;
        ListView* view;
        std::vector<Input> inputs;
        Fixture() : view(new ListView(&top)) {
            view->list_model()->set_column(tree_column(), true);
            // Collects what the view reports as the user's doing. The lambda holds this, so a
            // fixture must stay where it was built.
            view->on_input = [this](Input in) { inputs.push_back(in); };
            view->resize(200, 300);
        }
        // The state of the control as the platform would report it. selected counts rows from 1,
        // while at() below counts from 0.
        ControlView control(Rows rows, int selected = 0) const {
            ControlView v;
            v.rows = std::move(rows);
            v.selected = selected;
            return v;
        }
        QModelIndex at(int row) const { return view->list_model()->index_of(row); }
    };

  private slots:
    void branchesFollowTheSigns_data() {
        QTest::addColumn<int>("parents");
        // Few changes are made one by one; many go through one layout.
        QTest::newRow("a few branches") << 3;
        QTest::newRow("many branches") << 500;
    }
    void branchesFollowTheSigns() {
        QFETCH(int, parents);
        Fixture f;
        // Each parent p stands at index 2 * p with one child after it. In mixed the odd parents
        // are open: three parents give closed, open, closed.
        std::vector<int> closed, open, mixed;
        for (int p = 0; p < parents; ++p) {
            closed.insert(closed.end(), {-1, 2});
            open.insert(open.end(), {1, 2});
            mixed.insert(mixed.end(), {p % 2 ? 1 : -1, 2});
        }
        // The order takes the branches from all closed to all open, from each of these to mixed,
        // and from mixed back to each, so changes of some and of all branches are both met.
        for (const auto* levels : {&closed, &open, &mixed, &closed, &mixed, &open}) {
            f.view->show_rows(rows_of(*levels));
            for (int p = 0; p < parents; ++p)
                QCOMPARE(f.view->isExpanded(f.at(2 * p)),
                         (*levels)[2 * static_cast<std::size_t>(p)] > 0);
        }
        QVERIFY(f.inputs.empty()); // what the platform shows is never sent back to it
    }

    void userToggleIsKeptUntilTheRowsConfirmIt() {
        Fixture f;
        f.view->show_rows(rows_of(kMenu));
        // expand() emits the same signal as a click on the arrow, so the view takes it for the
        // user's act; at(2) is reported as row 3.
        f.view->expand(f.at(2)); // the user opens "Sistema de MultiImportacion"
        QCOMPARE(f.inputs.size(), std::size_t{1});
        QCOMPARE(f.inputs[0].kind, Input::Kind::Toggle);
        QCOMPARE(f.inputs[0].value, 3);

        // Rows displayed before the platform handled the toggle do not close it again.
        auto stale = rows_of(kMenu);
        // Each update is a pair: acknowledge gets the control's state, then show_rows the rows of
        // that state. Here the third level is still -1, so the toggle stays unconfirmed and the
        // branch open.
        f.view->acknowledge(f.control(stale));
        f.view->show_rows(stale);
        QVERIFY(f.view->isExpanded(f.at(2)));

        auto confirmed = rows_of({-1, 2, 1, -2, 3, -2, 3});
        f.view->acknowledge(f.control(confirmed));
        f.view->show_rows(confirmed);
        QVERIFY(f.view->isExpanded(f.at(2)));

        // From now on the platform's signs rule: its CollapseAll closes the branch.
        f.view->acknowledge(f.control(rows_of(kMenu)));
        f.view->show_rows(rows_of(kMenu));
        QVERIFY(!f.view->isExpanded(f.at(2)));
        // Still only the user's own toggle: closing the branch on the platform's behalf reported
        // nothing.
        QCOMPARE(f.inputs.size(), std::size_t{1});
    }

    void userSelectionIsKeptUntilConfirmed() {
        Fixture f;
        auto rows = rows_of({1, 2, 1, 2, 3, 2, 3});
        f.view->show_rows(rows);
        f.view->show_selected(2, true);
        QVERIFY(f.inputs.empty());
        QCOMPARE(f.view->currentIndex(), f.at(1));

        // A change of the current index outside show_selected counts as the user's, and index 4 is
        // reported as row 5.
        f.view->setCurrentIndex(f.at(4)); // the user moves to row 5
        QCOMPARE(f.inputs.size(), std::size_t{1});
        QCOMPARE(f.inputs[0].kind, Input::Kind::Select);
        QCOMPARE(f.inputs[0].value, 5);
        f.view->acknowledge(f.control(rows, 2)); // made before the platform saw the click
        f.view->show_selected(2, true);
        QCOMPARE(f.view->currentIndex(), f.at(4));

        // Selecting 5 confirms the user's move and ends the wait; only after that may the
        // platform's 7 move the current row, to index 6.
        f.view->acknowledge(f.control(rows, 5));
        f.view->show_selected(5, true);
        f.view->acknowledge(f.control(rows, 7)); // the platform selects another row itself
        f.view->show_selected(7, true);
        QCOMPARE(f.view->currentIndex(), f.at(6));
        QVERIFY(f.view->selectionModel()->isSelected(f.at(6)));
    }

    void enterAndDoubleClickAcceptTheRow() {
        Fixture f;
        f.view->show_rows(rows_of({1, 1, 1}));
        f.view->show_selected(2, true);
        f.top.show();
        // The double click below goes to the native window, which exists only once the widget has
        // been shown.
        QVERIFY(QTest::qWaitForWindowExposed(&f.top));
        QTest::keyClick(f.view, Qt::Key_Return);
        // at(2) is the third row, hence the value 3 in the last two wanted inputs.
        QRect second = f.view->visualRect(f.at(2));
        // Through the window system, as a real double click arrives: press,
        // release, press and double click.
        QTest::mouseDClick(f.top.windowHandle(), Qt::LeftButton, {},
                           f.view->viewport()->mapTo(&f.top, second.center()));
        std::vector<std::pair<Input::Kind, int>> got;
        for (const auto& in : f.inputs)
            got.emplace_back(in.kind, in.value);
        // Enter accepts the current row 2 without a new selection. The double click's first press
        // moves to row 3, so Select must come before DoubleClick. Comparing the whole list also
        // catches an input too many.
        const std::vector<std::pair<Input::Kind, int>> want = {
            {Input::Kind::DoubleClick, 2}, {Input::Kind::Select, 3}, {Input::Kind::DoubleClick, 3}};
        QCOMPARE(got, want);
    }
};

std::unique_ptr<QObject> make_list_model_test() {
    return std::make_unique<ListModelTest>();
}
std::unique_ptr<QObject> make_list_view_test() {
    return std::make_unique<ListViewTest>();
}

#include "list_model_test.moc"
