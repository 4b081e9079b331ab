// The module's tree window on the Qt display: KESTO_TREEAPP runs on a
// platform thread of its own (as the host starts it) while the test drives
// the real widgets on the GUI thread and pumps Qt's loop.

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/language.h"
#include "platform/observer.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/list_model.h"
#include "platform/qt/list_view.h"
#include "platform/qt/qt_display.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/tests/test_classes.h"
#include "platform/qt/tests/window_cleanup.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tests/support/full_menu.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace kesto;
using platform::WindowId;
using platform::qt::ListView;
using platform::qt::QtDisplay;
using platform::qt::QtWindow;

namespace {

// What the platform did on behalf of the module, recorded on the thread that did it.
class Recorder : public platform::Observer {
  public:
    // Platform threads report their start here while the GUI thread polls the same lists through
    // started() and answers(), so every access to them takes the lock.
    void thread_started(const char* name, std::size_t, int) override {
        std::lock_guard lock(mutex_);
        started_.emplace_back(name);
    }
    // The thread number is read inside the callback, so each pair tells on which thread the answer
    // came back. The tests compare it with tree_thread_, or with the GUI thread's number when the
    // window runs there.
    void message_box(const platform::MessageBox&, platform::Button answer) override {
        std::lock_guard lock(mutex_);
        answers_.emplace_back(platform::current_thread(), answer);
    }
    // Returns a copy made under the lock: the caller can search it at leisure while other threads
    // go on appending to the original.
    std::vector<std::string> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::pair<int, platform::Button>> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        started_.clear();
        answers_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> started_;
    // Thread number and answer, in the order the boxes were answered. Tests compare the whole
    // vector, so an extra or a missing box shows as well as a wrong answer.
    std::vector<std::pair<int, platform::Button>> answers_;
};

// The dialog font's base units on this screen, computed here on their own.
struct Units {
    // Pixels in 4 horizontal and in 8 vertical dialog units. At 96 dots per inch they are 6 and
    // 13, and both grow in proportion to the screen's logical resolution.
    double x, y;
    Units() {
        const QScreen* s = QGuiApplication::primaryScreen();
        x = 6.0 * s->logicalDotsPerInchX() / 96.0;
        y = 13.0 * s->logicalDotsPerInchY() / 96.0;
    }
    // Halves round away from zero. At 96 dots per inch the window's default width of 229 units is
    // 343.5 pixels and becomes 344.
    int px_x(int dlu) const { return static_cast<int>(std::lround(dlu * x / 4.0)); }
    // At 96 dots per inch the default height of 361 units is 586.625 pixels and becomes 587.
    int px_y(int dlu) const { return static_cast<int>(std::lround(dlu * y / 8.0)); }
    // Whole dialog units within a length of pixels.
    int dlu_x_in(int px) const { return static_cast<int>(std::floor(px * 4.0 / x)); }
    // Rounds down where px_y rounds to the nearest, so a result converted back does not exceed the
    // length given. At 96 dots per inch 600 pixels hold 369.2 units, hence 369, which is 600
    // pixels again.
    int dlu_y_in(int px) const { return static_cast<int>(std::floor(px * 8.0 / y)); }
    // Converts the two edges and takes the size as their difference, because rounding a width on
    // its own can differ by a pixel. At 96 dots per inch x 3 and width 223 give edges 5 and 339,
    // so 334 pixels, while 223 units alone would round to 335. The -1 is there because QRect's
    // second corner lies inside the rectangle.
    QRect rect(int l, int t, int w, int h) const {
        return QRect(QPoint(px_x(l), px_y(t)), QPoint(px_x(l + w) - 1, px_y(t + h) - 1));
    }
};

// The window must be the control itself or one of its ancestors, as mapTo requires. Mapping is
// needed because some controls are children of the sheet's page, and their own geometry() is
// relative to that page.
QRect in_window(QWidget* control, QWidget* window) {
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// Serves both as the key for find_window and as the objectName by which PaintCounter and the
// built-window count recognise the window.
const std::string kTree = TreeWindowResource;

} // namespace

// Counts the paint events of every widget of one top-level window.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QString resource) : resource_(std::move(resource)) {}
    // A widget that was not painted has no entry, so a loop over this map cannot notice it; of()
    // answers 0 for it instead.
    std::map<QWidget*, int> paints;
    int of(QWidget* w) const {
        auto it = paints.find(w);
        return it == paints.end() ? 0 : it->second;
    }

  protected:
    // Installed on the application object, so it sees the events of all widgets on the GUI thread
    // and narrows them by the name of the top-level window they belong to. It returns false so
    // that the paint still reaches its widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* w = qobject_cast<QWidget*>(watched);
                w && w->window()->objectName() == resource_)
                ++paints[w];
        return false;
    }

  private:
    QString resource_;
};

// Each test, and each data row of a test, starts from the state set by init() and usually opens
// the window with open_tree(). The window procedure then runs on another thread, so an action on a
// widget has its effect only later: such effects are awaited with the QTRY macros, which keep Qt's
// loop turning. A plain comparison fits only what is already settled. cleanup() closes what is
// left and waits for the threads to end.
class TreeWindowTest : public QObject {
    Q_OBJECT

  public:
    explicit TreeWindowTest(std::shared_ptr<QtDisplay> display) : display_(std::move(display)) {}

  private:
    std::shared_ptr<QtDisplay> display_;
    QTemporaryDir config_;
    Recorder recorder_;
    // Keeps recorder_ attached for the whole class. It is declared after recorder_, so it is
    // destroyed first and the observer does not outlive its registration the other way round.
    platform::Registration observing_;
    // Replaced by init() before each test. The pointer is kept so that a test can change the
    // scripted answers before it starts the window's thread.
    std::shared_ptr<gua71::ScriptedProvider> provider_;
    Units units_;
    // The number platform::start returned for the last opening, 0 if the thread did not start. The
    // message box tests expect their answers on this thread.
    int tree_thread_ = 0;

    // Looked up again on every call, since tests close and reopen the window and a kept pointer
    // would dangle. Null while no tree window is open, which the waiting conditions rely on.
    QtWindow* window() const {
        auto id = display_->find_window(kTree);
        return id ? static_cast<QtWindow*>(display_->widget_for(*id)) : nullptr;
    }
    // Null when the window is not open, and also when the control exists but is a widget of
    // another type.
    template <typename W> W* control(int id) const {
        QtWindow* w = window();
        return w ? qobject_cast<W*>(w->control(id)) : nullptr;
    }
    ListView* list() const { return control<ListView>(LIST1); }
    // Rows are numbered from 1 here, as in the platform's own input values, while the model counts
    // from 0: row(7) is the model's index_of(6).
    QModelIndex row(int n) const { return list()->list_model()->index_of(n - 1); }
    // The full menu's levels as first shown, every branch closed.
    static std::vector<int> closed_menu_levels() {
        const auto levels = kesto::testing::full_menu_levels();
        return std::vector<int>(levels.begin(), levels.end());
    }
    // The levels of the rows shown, with their signs. The size is the depth and a negative sign
    // marks a closed branch: in -1, 2, 1, -2, 3, -2, 3 the first row is closed and the third is
    // open.
    std::vector<int> levels() const {
        std::vector<int> out;
        auto* model = list()->list_model();
        for (int i = 0; i < model->count(); ++i)
            out.push_back(model->row(i).level);
        return out;
    }

    // Starts the window procedure on its own thread, as the host does, and
    // waits until its window shows the loaded tree.
    bool open_tree() {
        // Remembered so that a tree window already open is not mistaken for the new one. With none
        // open it is empty, and any id found then counts as new.
        auto before = display_->find_window(kTree);
        tree_thread_ = platform::start([] { KESTO_TREEAPP(); }, 1 << 20, "KESTO:TREEAPP");
        if (tree_thread_ == 0)
            return false;
        // The wait has to process Qt's events, because the widgets live on this thread while the
        // procedure runs on the other. The list's count is part of the condition since a visible
        // window alone does not prove that its seven rows have been loaded.
        bool shown = QTest::qWaitFor(
            [&] {
                auto id = display_->find_window(kTree);
                QtWindow* w = window();
                return id && id != before && w && w->isVisible() && list() &&
                       list()->list_model()->count() == 7;
            },
            10000);
        // Clicks sent through the window system need a window that is exposed, not merely marked
        // visible.
        return shown && QTest::qWaitForWindowExposed(window());
    }

    // Expands a branch the way a click on its arrow does.
    void click_branch(int n) {
        ListView* l = list();
        // The row's rectangle begins to the right of its indentation and the arrow lies in the
        // last step before it, so half an indentation to the left of the edge hits the arrow's
        // middle. The row itself must be showing: inside a closed branch its rectangle is empty
        // and the click would miss.
        QRect r = l->visualRect(row(n));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() - l->indentation() / 2, r.center().y()));
    }

    // With KESTO_SHOT_DIR set: the window and its message box over it, as one
    // picture in that folder (for the documentation).
    static bool save_shot(QMessageBox* box, const char* name) {
        // Without the variable there is nothing to do, and true lets the caller's check pass in
        // ordinary runs.
        const QString dir = qEnvironmentVariable("KESTO_SHOT_DIR");
        if (dir.isEmpty())
            return true;
        QWidget* owner = box->parentWidget();
        if (!QTest::qWaitForWindowExposed(box) || !owner)
            return false;
        const QRect at(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        const QRect box_at(box->mapToGlobal(QPoint(0, 0)), box->size());
        // The picture covers both windows, and each is drawn at its offset from the common corner.
        // With the owner at 100,50 and a box reaching left to 80,200 the corner is 80,50: the
        // owner goes to 20,0 and the box to 0,150.
        const QRect all = at.united(box_at);
        QImage picture(all.size(), QImage::Format_RGB32);
        // The box may stick out beyond its owner, and the corners that neither covers would
        // otherwise hold uninitialised pixels.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(at.topLeft() - all.topLeft(), owner->grab());
        painter.drawPixmap(box_at.topLeft() - all.topLeft(), box->grab());
        painter.end();
        return picture.save(dir + QLatin1Char('/') + QLatin1String(name), "PNG");
    }

    // The platform's own buttons speak the user's language (Spanish unless
    // the locale names another; the tests run with LANGUAGE=es).
    struct Label {
        QMessageBox::StandardButton button;
        const char *spanish, *english;
    };
    // The box must have every button listed, as a missing one gives a null pointer, so the callers
    // compare standardButtons first. A failed comparison returns from this helper only: the test
    // is marked as failed but its next lines still run.
    static void verify_button_labels(QMessageBox* box, std::initializer_list<Label> labels) {
        for (const Label& l : labels)
            QCOMPARE(box->button(l.button)->text(),
                     QString::fromUtf8(platform::spanish_wanted() ? l.spanish : l.english));
    }

    // The window lies within its screen, at any scale and on any screen, with
    // ?LIST1 fitted to the size it got and the other controls at their units.
    void verify_fits_screen(int width, int height) {
        // Width and height are the size asked for, in dialog units. The expected size is worked
        // out here from the screen, so the same check serves small and large ones.
        QtWindow* w = window();
        const QRect screen = w->screen()->availableGeometry();
        const QSize frame = w->frameGeometry().size() - w->size();
        // The frame takes part of the screen, so only the rest counts for the client area. At 96
        // dots per inch, with 800 by 600 pixels left, a request for 20000 by 20000 units is held
        // to 533 by 369, and the list then measures 524 by 280.
        const int fit_w = std::min(width, units_.dlu_x_in(screen.width() - frame.width()));
        const int fit_h = std::min(height, units_.dlu_y_in(screen.height() - frame.height()));
        QTRY_COMPARE(w->size(), QSize(units_.px_x(fit_w), units_.px_y(fit_h)));
        const QRect f = w->frameGeometry();
        QVERIFY2(screen.contains(f), qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                                    .arg(f.x())
                                                    .arg(f.y())
                                                    .arg(f.width())
                                                    .arg(f.height())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
        // At the default size no size change reaches the window, so the list keeps its defined 221
        // by 295 units. The fitting rule would give 220 by 272 there, and the comparison would
        // fail.
        if (fit_w != 229 || fit_h != 361) // a size change fits the list
            QTRY_COMPARE(in_window(list(), w), units_.rect(4, 61, fit_w - 9, fit_h - 89));
        QCOMPARE(in_window(w->control(BUTTON1), w), units_.rect(3, 46, 223, 14));
        QCOMPARE(in_window(w->control(LOC_FIND), w), units_.rect(7, 16, 15, 10));
        QVERIFY(!w->grab().isNull());
    }

  private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // Has to come before the settings are initialised: it moves KESTO.INI into the temporary
        // folder, so the tests neither read nor overwrite the settings of the user who runs them.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        DefaultSettings().Init("KESTO.INI"); // the module read the environment when it loaded
        KESTO_INIT(nullptr, nullptr);
        observing_ = platform::add_observer(recorder_);
    }

    void cleanupTestCase() { observing_.reset(); }

    void init() {
        // A placement saved by an earlier test would otherwise decide the size and position of the
        // next window, and the tests of the default size would depend on their order.
        QFile::remove(config_.path() + "/kesto/KESTO.INI");
        // Comes before the two assignments, which it would otherwise undo.
        kd71::reset_globals();
        kd71::GUA.APLICACION = "KESTO";
        kd71::GUA.USUARIO = "ana";
        // A new provider each time, so a refusal scripted by one test does not last into the next.
        // The true passed to set_verify is what lets the tree window open.
        provider_ = std::make_shared<gua71::ScriptedProvider>();
        provider_->set_verify("Kesto:TreeApp", true, 1, 0, 0, 0);
        provider_->set_procedure_setting("1", "1");
        gua71::install_provider(provider_);
        suite::journal().clear();
        recorder_.clear();
    }

    void cleanup() {
        // Windows left open by a failed test are closed the way their user would.
        QVERIFY(close_windows_left_open(*display_));
        // Closing a window only lets its procedure return. The next init() resets globals the
        // module uses, so no platform thread may still be running by then.
        QTRY_COMPARE_WITH_TIMEOUT(platform::running_threads(), 0, 5000);
    }

    void controlsLieAtTheirDialogUnits_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QRect>("expected");
        // The arguments are dialog units and are converted when the row is added. At 96 dots per
        // inch ?BUTTON1 is expected at 5,75 with 334 by 23 pixels: its vertical edges, 46 and 60
        // units, become 75 and 98.
        auto row = [&](const char* name, int id, int x, int y, int w, int h) {
            QTest::newRow(name) << id << units_.rect(x, y, w, h);
        };
        row("?BUTTON1", BUTTON1, 3, 46, 223, 14);
        row("?BUTTON7", BUTTON7, 92, 30, 62, 14);
        row("?BUTTON8", BUTTON8, 29, 30, 61, 14);
        row("?LIST1", LIST1, 4, 61, 221, 295);
        row("?SHEET1", SHEET1, 3, 1, 223, 44);
        row("?LOC:EXACT", LOC_EXACT, 207, 16, 13, 10); // a check box's default size
        row("?BUTTON4", BUTTON4, 163, 30, 44, 14);
        row("?LOC:FIND", LOC_FIND, 7, 16, 15, 10);
        row("?LIST2", LIST2, 26, 16, 180, 10);
    }
    void controlsLieAtTheirDialogUnits() {
        QFETCH(int, control);
        QFETCH(QRect, expected);
        QVERIFY(open_tree());
        QtWindow* w = window();
        QTRY_COMPARE(w->size(), QSize(units_.px_x(229), units_.px_y(361)));
        QTRY_COMPARE(in_window(w->control(control), w), expected);
        QVERIFY(w->control(control)->isVisible());
    }

    void controlsAreNamedForScreenReaders_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // A row without a description expects an empty one, and that is compared too: a control
        // must not repeat its name or tip there unless its row says so.
        auto row = [](const char* tag, int id, const char* name, const char* description = "") {
            QTest::newRow(tag) << id << QString::fromUtf8(name) << QString::fromUtf8(description);
        };
        row("text without the &", BUTTON7, "Expandir Todo");
        row("text", BUTTON1, "Definidos por Usuario");
        row("tip, then message", LOC_EXACT, "Buscar Exactamente", "Exactamente");
        row("tip and message alike", LOC_FIND, "Buscar", "Buscar");
        row("the column's tip", LIST1, "Nombre del Procedimiento");
        row("the image alone", BUTTON4, "subir1");
        row("the name in the window", LIST2, "LIST2");
        row("a page", TAB1, "TAB1");
    }
    void controlsAreNamedForScreenReaders() {
        QFETCH(int, control);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QVERIFY(open_tree());
        QWidget* w = window()->control(control);
        QCOMPARE(w->accessibleName(), name);
        QCOMPARE(w->accessibleDescription(), description);
        // A tree's rows tell their depth (row 4 lies closed at level -2).
        QCOMPARE(list()->list_model()->data(row(4), Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("nivel 2"));
    }

    // The window is laid out completely before it first appears, so an
    // opening paints each of its widgets once; the drop-down's list of rows
    // is made only when it first opens.
    void eachOpeningPaintsTheWindowOnce() {
        // The second round opens the window again after the first has closed and its thread has
        // ended, so a reopening is held to the same single paint.
        for (int opening = 1; opening <= 2; ++opening) {
            PaintCounter counter(QString::fromLatin1(kTree));
            // Installed before the window exists, so that its very first paint is counted.
            qApp->installEventFilter(&counter);
            QVERIFY(open_tree());
            QtWindow* w = window();
            QTRY_VERIFY(counter.of(w) > 0);
            // What the opening left queued (layout requests, updates) is
            // handled, and whatever it marked for repainting is painted now.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents();
            QEvent update(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(w, &update);
            // Counting stops here, before the drop-down is opened below and causes paints that do
            // not belong to the opening.
            qApp->removeEventFilter(&counter);
            // These must have an entry at all. The loop that follows looks only for counts other
            // than one among the widgets recorded, and would pass over one that was never painted.
            for (QWidget* c : std::initializer_list<QWidget*>{
                     w, w->control(SHEET1), w->control(TAB1), w->control(BUTTON1),
                     w->control(BUTTON7), w->control(LIST2),
                     static_cast<QWidget*>(list()->viewport())})
                QVERIFY2(counter.of(c) > 0, qPrintable(c->objectName()));
            // Collected into one message, so a failure names all the widgets concerned and not
            // just the first.
            QStringList twice;
            for (const auto& [widget, paints] : counter.paints)
                if (paints != 1)
                    twice << QStringLiteral("%1 %2 painted %3 times")
                                 .arg(widget->metaObject()->className(), widget->objectName())
                                 .arg(paints);
            QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QStringLiteral(", "))));
            auto* drop = control<QComboBox>(LIST2);
            // Looks among the children on purpose: QComboBox::view() creates the list when it is
            // missing, so asking through it would bring about what this line checks has not
            // happened.
            QVERIFY(drop->findChildren<QAbstractItemView*>().isEmpty());
            drop->showPopup();
            QVERIFY(!drop->findChildren<QAbstractItemView*>().isEmpty());
            drop->hidePopup();
            platform::deliver(w->id(), platform::Input{platform::Input::Kind::Close, 0, 0, 0, {}});
            QTRY_VERIFY(display_->window_ids().empty());
            QTRY_COMPARE(platform::running_threads(), 0);
        }
    }

    // The window is built from its definition when its thread makes it, while
    // the thread sets it up: the opening shows that one, built once, and a
    // window refused before it opens leaves nothing behind.
    void windowBuiltWhenMadeIsTheOneShownOrGoes_data() {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allowed") << true;
        QTest::newRow("refused") << false;
    }
    void windowBuiltWhenMadeIsTheOneShownOrGoes() {
        QFETCH(bool, allowed);
        provider_->set_verify("Kesto:TreeApp", allowed, 1, 0, 0, 0);
        // Counts hidden windows as well, because topLevelWidgets lists those too. That is how a
        // window built but not shown, or left behind after a refusal, is noticed.
        auto built = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                n += qobject_cast<QtWindow*>(w) && w->objectName() == QLatin1String(kTree) ? 1 : 0;
            return n;
        };
        if (allowed) {
            QVERIFY(open_tree());
            QCOMPARE(built(), 1);
            platform::deliver(window()->id(),
                              platform::Input{platform::Input::Kind::Close, 0, 0, 0, {}});
        } else {
            // Started directly, since open_tree() would wait out its ten seconds for a window that
            // is not going to appear.
            QVERIFY(platform::start([] { KESTO_TREEAPP(); }, 1 << 20, "KESTO:TREEAPP") != 0);
        }
        // The thread is awaited first because built() is also 0 before the window has been made,
        // so a zero proves something only once the procedure has ended.
        QTRY_COMPARE(platform::running_threads(), 0);
        QTRY_COMPARE(built(), 0);
        QVERIFY(!display_->find_window(kTree));
    }

    void windowShowsItsDefinition() {
        QVERIFY(open_tree());
        QtWindow* w = window();
        QCOMPARE(w->windowTitle(), QStringLiteral("Multimportacion"));
        QCOMPARE(w->palette().color(QPalette::Window), QColor(200, 222, 227));

        auto* expand = control<QPushButton>(BUTTON7);
        QCOMPARE(expand->text(), QStringLiteral("&Expandir Todo"));
        // Qt takes a shortcut from the ampersand whenever a button's text is set, so an empty one
        // means it was removed afterwards. With both in place a single Alt+E could be handled by
        // Qt as well as by the platform.
        QVERIFY(expand->shortcut().isEmpty()); // Alt+E is the platform's
        QVERIFY(!expand->icon().isNull());
        QCOMPARE(expand->iconSize(), QSize(20, 20));
        QVERIFY(!control<QPushButton>(BUTTON8)->icon().isNull());
        auto* up = control<QPushButton>(BUTTON4);
        QVERIFY(up->text().isEmpty());
        QVERIFY(!up->icon().isNull());

        // "Expandir Todo" and "Contraer Todo" lie on the sheet but not on its page.
        QWidget* page = w->control(TAB1);
        for (int id : {BUTTON7, BUTTON8}) {
            QWidget* b = w->control(id);
            QCOMPARE(b->parentWidget(), static_cast<QWidget*>(w));
            // The buttons overlap the sheet without being its children, so their stacking order
            // matters: childAt returns the topmost widget, and if that were the sheet, it would
            // get the clicks.
            QCOMPARE(w->childAt(b->mapTo(w, b->rect().center())), b);
        }
        for (int id : {LOC_EXACT, BUTTON4, LOC_FIND, LIST2})
            QCOMPARE(w->control(id)->parentWidget(), page);
        QCOMPARE(control<QTabWidget>(SHEET1)->count(), 1);

        ListView* l = list();
        QCOMPARE(l->font().family(), platform::qt::substitute_family("Arial"));
        // QFontInfo tells the font actually used rather than the one requested, so this line needs
        // Liberation Sans to be installed where the test runs.
        QCOMPARE(QFontInfo(l->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(l->font().weight(), QFont::Bold);
        QVERIFY(l->isHeaderHidden());
        QVERIFY(l->uniformRowHeights());
        QCOMPARE(l->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(l->viewport()->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(l->viewport()->cursor().hotSpot(), QPoint(13, 3));
        QCOMPARE(row(1).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Nombre del Procedimiento"));

        auto* find = control<QLineEdit>(LOC_FIND);
        QCOMPARE(find->toolTip(), QStringLiteral("Buscar"));
        // The window has no status bar: the host hears the status text.
        QSignalSpy status(display_->events(), &platform::qt::QtDisplayEvents::statusMessage);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), find->mapToGlobal(QPointF(1, 1)));
        // Delivered straight to the control, so the test does not depend on where the real pointer
        // is. sendEvent returns after the event has been handled, which is why the count below is
        // compared without waiting.
        QCoreApplication::sendEvent(find, &enter);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(1).toString(), QStringLiteral("Buscar"));
        QCOMPARE(find->statusTip(), QStringLiteral("Buscar"));
        QCOMPARE(find->maxLength(), 255);
        auto* exact = control<QCheckBox>(LOC_EXACT);
        QCOMPARE(exact->toolTip(), QStringLiteral("Buscar Exactamente"));
        QCOMPARE(exact->statusTip(), QStringLiteral("Exactamente"));
        auto* all = control<QComboBox>(LIST2);
        QCOMPARE(all->maxVisibleItems(), 35);
        QCOMPARE(all->count(), 7); // every row, also those in closed branches
        QCOMPARE(all->itemText(6), QStringLiteral("Tipos de MultiImportacion"));
    }

    void firstOpeningShowsSevenRowsInClosedBranches() {
        QVERIFY(open_tree());
        ListView* l = list();
        int n = 0;
        for (const auto& full : kesto::testing::kFullMenu)
            QCOMPARE(row(++n).data().toString(), QString::fromUtf8(full.caption));
        QCOMPARE(levels(), closed_menu_levels());
        // Only the rows at depth 1 belong to the invisible root: the first and the third. The
        // other five are counted under their parents.
        QCOMPARE(l->list_model()->rowCount(), 2);
        QVERIFY(!l->isExpanded(row(1)));
        QVERIFY(!l->isExpanded(row(3)));
        // An empty rectangle is how the view reports a row that is not showing.
        QVERIFY(l->visualRect(row(2)).isEmpty()); // inside a closed branch
        QVERIFY(!row(1).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(row(1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QCOMPARE(row(1).data(platform::qt::ListModel::SelectedBackgroundRole).value<QColor>(),
                 QColor(251, 170, 47));
    }

    void openingABranchChangesItsSignAndArrivesAsEvent18h() {
        QVERIFY(open_tree());
        QtWindow* w = window();
        // Taken before the click, so the comparisons below demand exactly one redisplay for each
        // toggle and not merely that the rows end up right.
        const auto before = w->redisplays();
        click_branch(3);
        // The displayed rows come from TreeQueue: the platform flipped the sign,
        // and the window's handling of event 18h redisplayed it once.
        QTRY_COMPARE(levels(), (std::vector<int>{-1, 2, 1, -2, 3, -2, 3}));
        QTRY_COMPARE(w->redisplays(), before + 1);
        QVERIFY(list()->isExpanded(row(3)));
        QVERIFY(!list()->visualRect(row(4)).isEmpty());

        click_branch(3); // and closing it is event 19h
        QTRY_COMPARE(levels(), closed_menu_levels());
        QTRY_COMPARE(w->redisplays(), before + 2);
        QVERIFY(!list()->isExpanded(row(3)));
    }

    void doubleClickOnTiposStartsBrwPsadAndItsWindow() {
        QVERIFY(open_tree());
        click_branch(3);
        // Row 6 lies inside branch 3 and can be clicked only once that branch is open, so each
        // toggle is awaited before the next click. The vector counts from 0: its element 2 is row
        // 3.
        QTRY_VERIFY(levels()[2] > 0);
        click_branch(6);
        QTRY_VERIFY(levels()[5] > 0);
        QRect r = list()->visualRect(row(7));
        QVERIFY(!r.isEmpty());
        // Sent to the native window, so Qt itself produces the whole sequence of a double click
        // and picks the widget under the point. The position therefore has to be given in the
        // window's coordinates.
        QTest::mouseDClick(window()->windowHandle(), Qt::LeftButton, {},
                           list()->viewport()->mapTo(window(), r.center()));

        const std::string standin = "STANDIN$BROK:BRWPSAD";
        QTRY_VERIFY(display_->find_window(standin).has_value());
        QWidget* w = display_->widget_for(*display_->find_window(standin));
        QTRY_VERIFY(w->isVisible());
        auto started = recorder_.started();
        QVERIFY(std::find(started.begin(), started.end(), "BROK:BRWPSAD") != started.end());
        QTRY_COMPARE(list()->currentIndex(), row(7)); // selected again after launching

        auto* close = qobject_cast<QPushButton*>(
            display_->control_widget(*display_->find_window(standin), 1));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!display_->find_window(standin).has_value());
    }

    // Each procedure's window opens beside the tree window, the next one a
    // step down and across, all on the screen; Esc and Enter close them.
    void proceduresOpenBesideTheTreeCascadedAndCloseOnEscAndEnter() {
        QVERIFY(open_tree());
        click_branch(3);
        QTRY_VERIFY(levels()[2] > 0);
        click_branch(6);
        QTRY_VERIFY(levels()[5] > 0);
        // Taken once and used for both double clicks. The second must hit the same row, although
        // by then the first procedure's window is open beside the tree.
        const QPoint at = list()->viewport()->mapTo(window(), list()->visualRect(row(7)).center());
        const QString standin = QStringLiteral("STANDIN$BROK:BRWPSAD");
        auto standins = [&] {
            std::vector<QWidget*> out;
            for (WindowId id : display_->window_ids())
                if (QWidget* w = display_->widget_for(id);
                    w && w->objectName() == standin && w->isVisible())
                    out.push_back(w);
            return out;
        };
        QTest::mouseDClick(window()->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(standins().size(), 1u);
        QTest::mouseDClick(window()->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(standins().size(), 2u);

        const QRect tree = window()->frameGeometry();
        const QRect screen = window()->screen()->availableGeometry();
        auto both = standins(); // in the order they opened
        QVERIFY(both[0]->frameGeometry().left() >= tree.right());
        QCOMPARE(both[0]->frameGeometry().top(), tree.top());
        // The same number of pixels down and across, derived from the vertical unit: 12 units are
        // 19.5 pixels at 96 dots per inch and become 20.
        const int step = units_.px_y(12);
        QCOMPARE(both[1]->frameGeometry().topLeft(),
                 both[0]->frameGeometry().topLeft() + QPoint(step, step));
        for (QWidget* w : both)
            QVERIFY2(screen.contains(w->frameGeometry()), "off the screen");

        // The window opened last may hold the focus, so the first one is activated before it gets
        // the key. Only that one may close, which leaves both[1] valid for the Enter below.
        both[0]->activateWindow();
        QTest::keyClick(both[0], Qt::Key_Escape);
        QTRY_COMPARE(standins().size(), 1u);
        QTest::keyClick(both[1], Qt::Key_Return);
        QTRY_COMPARE(standins().size(), 0u);
    }

    void typingTiposAndEnterSelectsThatRow() {
        QVERIFY(open_tree());
        auto* find = control<QLineEdit>(LOC_FIND);
        // Typed in small letters although the caption begins with a capital, so the search must
        // ignore case. The row found also lies two branches deep, both of them closed when the
        // search starts.
        QTest::keyClicks(find, "tipos");
        QTest::keyClick(find, Qt::Key_Return);
        QTRY_COMPARE(list()->currentIndex(), row(7));
        QVERIFY(list()->selectionModel()->isSelected(row(7)));
        QTRY_COMPARE(find->text(), QStringLiteral("Tipos de MultiImportacion"));
        // A search that succeeds asks nothing; the question belongs to the case where the text is
        // not found.
        QVERIFY(visible_box() == nullptr);
    }

    void altF12QuestionHasTheModulesTextAndSpanishButtons() {
        QVERIFY(open_tree());
        QTest::keyClick(control<QLineEdit>(LOC_FIND), Qt::Key_F12, Qt::AltModifier);
        QMessageBox* box = nullptr;
        // The condition is evaluated again until it holds, so the assignment inside it leaves box
        // pointing at the question that finally appeared.
        QTRY_VERIFY((box = visible_box()) != nullptr);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::Cancel);
        verify_button_labels(
            box, {{QMessageBox::Yes, "&Sí", "&Yes"}, {QMessageBox::Cancel, "Cancelar", "Cancel"}});
        QCOMPARE(box->text(),
                 QStringLiteral(
                     "Define Seguridad en KESTO\n para el Procedimiento :\n ? Kesto:TreeApp"));
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        QTRY_VERIFY(visible_box() == nullptr);
    }

    void notFoundQuestionIsAMessageBoxAnsweredOnTheWindowThread() {
        QVERIFY(open_tree());
        auto* find = control<QLineEdit>(LOC_FIND);
        QTest::keyClicks(find, "zzz");
        QTest::keyClick(find, Qt::Key_Return);

        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = visible_box()) != nullptr);
        QCOMPARE(box->text(),
                 QStringLiteral("'zzz' not found.\n\nContinue search from beginning?"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Search results"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        verify_button_labels(box,
                             {{QMessageBox::Yes, "&Sí", "&Yes"}, {QMessageBox::No, "&No", "&No"}});
        QVERIFY(save_shot(box, "tree-search-question.png"));
        QCOMPARE(box->parentWidget(), static_cast<QWidget*>(window()));
        // Blocks the tree window alone; other top-level windows of the host stay usable while the
        // question is open.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);

        // Yes searches again from the top, which finds nothing and asks again.
        QTRY_COMPARE(recorder_.answers().size(), std::size_t{1});
        QTRY_VERIFY((box = visible_box()) != nullptr);
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        QTRY_COMPARE(recorder_.answers().size(), std::size_t{2});
        const std::vector<std::pair<int, platform::Button>> want = {
            {tree_thread_, platform::ButtonYes}, {tree_thread_, platform::ButtonNo}};
        QCOMPARE(recorder_.answers(), want);
        QTRY_VERIFY(visible_box() == nullptr);
    }

    void choosingTiposInTheDropDownList_data() {
        QTest::addColumn<bool>("exact");
        QTest::newRow("Exactamente clear: the row is only selected") << false;
        QTest::newRow("Exactamente ticked: the row is launched too") << true;
    }
    void choosingTiposInTheDropDownList() {
        QFETCH(bool, exact);
        QVERIFY(open_tree());
        if (exact)
            QTest::mouseClick(control<QCheckBox>(LOC_EXACT), Qt::LeftButton);
        auto* all = control<QComboBox>(LIST2);
        all->showPopup();
        QAbstractItemView* popup = all->view();
        QTRY_VERIFY(popup->isVisible());
        // The list is wider than the control it drops from: 400 units are 600 pixels at 96 dots
        // per inch, against 270 for the control's own 180.
        QCOMPARE(popup->minimumWidth(), units_.px_x(400)); // the column's width
        // The drop-down's model counts from 0 and has no branches, so 6 is the tree's row 7.
        QRect r = popup->visualRect(popup->model()->index(6, 0));
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, r.center());

        // Every branch opens and the same row of TreeQueue is selected in the tree.
        QTRY_COMPARE(levels(), (std::vector<int>{1, 2, 1, 2, 3, 2, 3}));
        QTRY_COMPARE(list()->currentIndex(), row(7));
        QTRY_COMPARE(all->currentIndex(), 6);
        const std::string standin = "STANDIN$BROK:BRWPSAD";
        if (exact) {
            QTRY_VERIFY(display_->find_window(standin).has_value());
        } else {
            // The window handles its input in order: once a later click has
            // been handled, so was everything the choice caused, and nothing
            // was started.
            QTest::mouseClick(control<QPushButton>(BUTTON8), Qt::LeftButton);
            QTRY_COMPARE(levels(), closed_menu_levels());
            QVERIFY(!display_->find_window(standin).has_value());
            auto started = recorder_.started();
            QVERIFY(std::find(started.begin(), started.end(), "BROK:BRWPSAD") == started.end());
        }
    }

    void altEPressesExpandirTodo() {
        QVERIFY(open_tree());
        QTest::keyClick(control<QLineEdit>(LOC_FIND), Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(levels(), (std::vector<int>{1, 2, 1, 2, 3, 2, 3}));
        // The rows that have children, read from the levels 1, 2, 1, 2, 3, 2, 3: each of these is
        // followed by a deeper row.
        for (int n : {1, 3, 4, 6})
            QVERIFY(list()->isExpanded(row(n)));
        QVERIFY(control<QLineEdit>(LOC_FIND)->text().isEmpty()); // no 'e' was typed
    }

    void defaultWindowFitsItsScreen() {
        QVERIFY(open_tree());
        verify_fits_screen(229, 361);
    }

    void hostilePlacementsAreHeldToTheScreen_data() {
        QTest::addColumn<QString>("placement");
        QTest::addColumn<QSize>("size"); // the size asked for, before it is held
        QTest::newRow("x at the int minimum") << "X=-2147483648\nY=0\nWidth=229\nHeight=361"
                                              << QSize(229, 361); // refused: the default
        // One impossible coordinate discards the whole placement, its valid size included: 300 by
        // 400 is asked for, yet 229 by 361 is expected.
        QTest::newRow("x at the int maximum")
            << "X=2147483647\nY=0\nWidth=300\nHeight=400" << QSize(229, 361);
        QTest::newRow("the largest size")
            << "X=0\nY=0\nWidth=20000\nHeight=20000" << QSize(20000, 20000);
        // Far off the screen but not refused, so the size counts and is cut to the screen, and the
        // position is pulled back inside it.
        QTest::newRow("far off and large")
            << "X=900000\nY=-900000\nWidth=20000\nHeight=900" << QSize(20000, 900);
    }
    void hostilePlacementsAreHeldToTheScreen() {
        QFETCH(QString, placement);
        QFETCH(QSize, size);
        // The folder may not exist yet, since init() removes only the file and no earlier test
        // need have saved one.
        QDir().mkpath(config_.path() + "/kesto");
        QFile file(config_.path() + "/kesto/KESTO.INI");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("[Kesto:TreeApp]\n" + placement + "\n").toUtf8());
        // Closed before the window opens, so that the buffered text is on disk when the window's
        // thread reads it.
        file.close();
        QVERIFY(open_tree());
        verify_fits_screen(size.width(), size.height());
    }

    void resizeReachesList1() {
        QVERIFY(open_tree());
        window()->resize(units_.px_x(300), units_.px_y(400));
        // The window's Sized handling gives ?LIST1 the window's size less 9 by 89.
        QTRY_COMPARE(in_window(list(), window()), units_.rect(4, 61, 291, 311));
    }

    void placementSurvivesClosingAndReopening_data() {
        QTest::addColumn<QSize>("size"); // dialog units
        // The list's expected size is the window's less 9 by 89 units: 300 by 400 gives 291 by
        // 311. The second row is smaller than the default window, so shrinking is restored as well
        // as growing.
        QTest::addColumn<QSize>("list_size");
        QTest::newRow("300 x 400") << QSize(300, 400) << QSize(291, 311);
        QTest::newRow("150 x 200") << QSize(150, 200) << QSize(141, 111);
    }
    void placementSurvivesClosingAndReopening() {
        QFETCH(QSize, size);
        QFETCH(QSize, list_size);
        QVERIFY(open_tree());
        // Near the top, so that the whole window is on the smallest screen
        // of the runs (a restored placement is held inside its screen).
        const QPoint at(units_.px_x(80), units_.px_y(5));
        const QSize px(units_.px_x(size.width()), units_.px_y(size.height()));
        const QRect fitted = units_.rect(4, 61, list_size.width(), list_size.height());
        window()->move(at);
        window()->resize(px);
        QTRY_COMPARE(in_window(list(), window()), fitted);
        window()->close(); // the user's close: the platform closes and saves the placement
        QTRY_VERIFY(!display_->find_window(kTree).has_value());
        // The file is looked for only after the procedure has ended, when the saving done on
        // closing is complete.
        QTRY_COMPARE(platform::running_threads(), 0);
        QVERIFY(QFile::exists(config_.path() + "/kesto/KESTO.INI"));

        // The restored size reaches the window's size handling like the user's.
        QVERIFY(open_tree());
        QTRY_COMPARE(window()->pos(), at);
        QTRY_COMPARE(window()->size(), px);
        QTRY_COMPARE(in_window(list(), window()), fitted);
    }

    void windowOnTheGuiThreadWaitsInQtsLoop() {
        // The host may call the window procedure on its own thread: its loop and
        // its message box then run inside Qt's loop, driven here by a timer.
        int step = 0;
        bool done = false;
        int gui_thread = platform::current_thread();
        QTimer driver;
        driver.setInterval(5);
        // One stage per tick, each waiting for the result of the one before: 0 searches for a
        // missing text, 1 answers No, 2 closes the window once the answer has been recorded, and 3
        // does nothing more. The timer keeps firing inside the nested loops, which is what lets it
        // act while the procedure is waiting.
        connect(&driver, &QTimer::timeout, this, [&] {
            QtWindow* w = window();
            if (step == 0 && w && w->isVisible() && list() && list()->list_model()->count() == 7) {
                QTest::keyClicks(control<QLineEdit>(LOC_FIND), "zzz");
                QTest::keyClick(control<QLineEdit>(LOC_FIND), Qt::Key_Return);
                step = 1;
            } else if (step == 1 && visible_box()) {
                visible_box()->button(QMessageBox::No)->click();
                step = 2;
            } else if (step == 2 && recorder_.answers().size() == 1 && w) {
                w->close();
                step = 3;
            }
        });
        driver.start();
        // Called from the event loop, because the procedure returns only after its window closes:
        // a direct call here would block before the waiting below began.
        QTimer::singleShot(0, this, [&] {
            KESTO_TREEAPP();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        driver.stop();
        // Shows that the driver went through all its stages, so the procedure did not simply
        // return early.
        QCOMPARE(step, 3);
        const std::vector<std::pair<int, platform::Button>> want = {
            {gui_thread, platform::ButtonNo}};
        QCOMPARE(recorder_.answers(), want);
        QVERIFY(!display_->find_window(kTree).has_value());
    }
};

// Called from main() when this class's turn comes, with the application already created: the Units
// member reads the primary screen as soon as the object is constructed.
std::unique_ptr<QObject> make_tree_window_test(std::shared_ptr<QtDisplay> display) {
    return std::make_unique<TreeWindowTest>(std::move(display));
}

#include "tree_window_test.moc"
