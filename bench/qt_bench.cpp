// The Qt display's speed, on Qt's offscreen platform, measured inside the
// process:
//  - opening the tree window (KESTO_TREEAPP started on a thread, as the host's
//    menu command does) until its seven rows are painted, beside a minimal Qt
//    program that shows a QTreeView with the same seven rows (the ratio of the
//    two medians is printed at the end), and beside a plain Qt program that
//    builds the window's ten controls itself, for what the controls alone cost;
//  - a click on a row of the tree list until the owning thread has handled it
//    and its answer (the search field showing the row's caption) is painted;
//  - a tree list of 10^5 synthetic rows: opening its window, expanding every
//    branch and scrolling from one end to the other.
// Each iteration is one timed run (manual time, taken where the paint
// completes); the median of the runs is the figure to read.

#include "qt_module_setup.h"

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/images.h"
#include "platform/qt/list_model.h"
#include "platform/qt/list_view.h"
#include "platform/qt/qt_display.h"
#include "platform/qt/qt_window.h"
#include "platform/resources.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/window_manager.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using platform::WindowId;
using platform::qt::ListView;
using platform::qt::QtDisplay;
using platform::qt::QtWindow;
using Clock = std::chrono::steady_clock;

std::shared_ptr<QtDisplay> g_display;
std::map<std::string, std::vector<double>> g_samples_ms; // by benchmark, for the summary

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Pumps Qt's loop until `done` holds; false after `ms`. Times are taken where
// things happen (in the handlers), not when the pump comes back.
bool pump_until(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    QTimer heartbeat; // ends a wait in which nothing at all happens
    heartbeat.start(5);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// How long the loop runs on after a window's first paint, for the paints that
// the opening may still make (its last one ends the opening).
constexpr int kSettleMs = 30;

void pump_for(int ms) {
    QElapsedTimer t;
    t.start();
    pump_until([&] { return t.elapsed() >= ms; }, ms + 1000);
}

// The first completed paint of a window (0: any) after a view for which
// `ready` held was shown.
class PaintWatch {
  public:
    PaintWatch(WindowId id, std::function<bool()> ready) : id_(id), ready_(std::move(ready)) {
        auto* events = g_display->events();
        on_applied_ = QObject::connect(events, &platform::qt::QtDisplayEvents::viewApplied,
                                       [this](quint64 id) {
                                           if ((id_ == 0 || id == id_) && !ready_seen_ && ready_())
                                               ready_seen_ = true;
                                       });
        on_painted_ = QObject::connect(events, &platform::qt::QtDisplayEvents::windowPainted,
                                       [this](quint64 id) {
                                           if ((id_ == 0 || id == id_) && ready_seen_) {
                                               last_painted_at_ = Clock::now();
                                               if (painted_)
                                                   return;
                                               painted_at_ = last_painted_at_;
                                               painted_ = true;
                                               QAbstractEventDispatcher::instance()->interrupt();
                                           }
                                       });
    }
    ~PaintWatch() {
        QObject::disconnect(on_applied_);
        QObject::disconnect(on_painted_);
    }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // For a change made on the GUI thread itself: the next paint counts.
    void mark_ready() { ready_seen_ = true; }
    // Waits for the paint: when it completed, or nullopt.
    std::optional<Clock::time_point> wait() {
        if (!pump_until([this] { return painted_; }))
            return std::nullopt;
        return painted_at_;
    }
    // Waits for the paint, then for whatever the opening still paints while
    // the loop runs on for a while: when the last paint completed, or nullopt.
    std::optional<Clock::time_point> wait_last() {
        if (!wait())
            return std::nullopt;
        pump_for(kSettleMs);
        return last_painted_at_;
    }

  private:
    WindowId id_;
    std::function<bool()> ready_;
    bool ready_seen_ = false, painted_ = false;
    Clock::time_point painted_at_, last_painted_at_;
    QMetaObject::Connection on_applied_, on_painted_;
};

void close_all_windows() {
    for (WindowId id : g_display->window_ids())
        platform::deliver(id, platform::Input{platform::Input::Kind::Close, 0, 0, 0, {}});
    pump_until([] { return g_display->window_ids().empty() && platform::running_threads() == 0; });
}

// Before each run of the openings, the same for the window and the plain
// programs: the previous run's window is gone, its thread has ended, and the
// loop has been idle for 20 ms.
void idle_gap() {
    platform::wait_threads(5000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCoreApplication::processEvents();
}

void record(benchmark::State& state, const char* name, double ms) {
    state.SetIterationTime(ms / 1000.0);
    g_samples_ms[name].push_back(ms);
}

// --- The tree window and the plain Qt programs ----------------------------------

QtWindow* tree_window() {
    auto id = g_display->find_window(kesto::TreeWindowResource);
    return id ? static_cast<QtWindow*>(g_display->widget_for(*id)) : nullptr;
}

ListView* tree_list() {
    QtWindow* w = tree_window();
    return w ? qobject_cast<ListView*>(w->control(kesto::LIST1)) : nullptr;
}

bool tree_ready() {
    QtWindow* w = tree_window();
    return w && w->isVisible() && tree_list() && tree_list()->list_model()->count() == 7;
}

void BM_OpenTreeWindow(benchmark::State& state) {
    for (auto _ : state) {
        idle_gap();
        PaintWatch watch(0, tree_ready);
        auto start = Clock::now();
        platform::start([] { KESTO_TREEAPP(); }, 1 << 20, "KESTO:TREEAPP");
        auto painted = watch.wait_last();
        if (!painted) {
            state.SkipWithError("the tree window was not painted");
            break;
        }
        record(state, "open", ms_between(start, *painted));
        close_all_windows();
    }
}

// Notes when each paint pass of a top-level widget has completed: the first
// and the last.
class PaintNotes : public QObject {
  public:
    explicit PaintNotes(QWidget* window) : window_(window) { window->installEventFilter(this); }
    std::optional<Clock::time_point> first, last;

    // The first paint, then the loop running on for a while; the last paint, or nullopt.
    std::optional<Clock::time_point> wait_last() {
        if (!pump_until([&] { return first.has_value(); }))
            return std::nullopt;
        pump_for(kSettleMs);
        return last;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == window_ && e->type() == QEvent::Paint && !posted_) {
            // The rest of the window paints in the same pass; the note follows it.
            posted_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    posted_ = false;
                    last = Clock::now();
                    if (!first) {
                        first = last;
                        QAbstractEventDispatcher::instance()->interrupt();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    QWidget* window_;
    bool posted_ = false;
};

// The seven rows as the tree window first shows them: every branch closed;
// each row with `icon` when it is given.
QTreeView* seven_rows_view(QWidget* parent, const QIcon* icon = nullptr) {
    const std::pair<const char*, int> rows[] = {{"Administracion", 1},
                                                {"Modulo de Administracion", 2},
                                                {"Sistema de MultiImportacion", 1},
                                                {"Transacciones", 2},
                                                {"MultiImportacion", 3},
                                                {"Registro", 2},
                                                {"Tipos de MultiImportacion", 3}};
    auto* view = new QTreeView(parent);
    auto* model = new QStandardItemModel(view);
    std::vector<QStandardItem*> parents{model->invisibleRootItem()};
    for (const auto& [text, level] : rows) {
        parents.resize(static_cast<std::size_t>(level));
        auto* item = new QStandardItem(QString::fromLatin1(text));
        if (icon)
            item->setIcon(*icon);
        parents.back()->appendRow(item);
        parents.push_back(item);
    }
    view->setModel(model);
    view->setHeaderHidden(true);
    view->setUniformRowHeights(true);
    view->setGeometry(6, 99, 332, 479);
    return view;
}

void BM_MinimalTreeView(benchmark::State& state) {
    for (auto _ : state) {
        idle_gap();
        auto start = Clock::now();
        auto window = std::make_unique<QWidget>();
        seven_rows_view(window.get());
        window->resize(344, 587);
        PaintNotes notes(window.get());
        window->show();
        auto painted = notes.wait_last();
        if (!painted) {
            state.SkipWithError("the minimal tree view was not painted");
            break;
        }
        record(state, "minimal", ms_between(start, *painted));
    }
}

// What the plain program shows that is not built per opening, made once
// before its runs as the window's images and fonts are after its first
// opening: the buttons' and the rows' icons (the images the window shows:
// the module's built-in images, the icon folder's FC.ico on every row), the
// list's hand cursor, and the fonts the window's definition names (the
// dialog font and the list's bold Arial, as this machine substitutes them).
struct PlainLook {
    QPixmap expand = platform::qt::image_pixmap("expandir.ico");
    QPixmap collapse = platform::qt::image_pixmap("contraer.ico");
    QPixmap up = platform::qt::image_pixmap("subir1.ico");
    QIcon row{QString::fromStdString(platform::icon_folder() + "/FC.ico")};
    QCursor hand{platform::qt::image_pixmap("mano.cur")};
    QFont font{platform::qt::substitute_family("MS Sans Serif"), 8};
    QFont list_font{platform::qt::substitute_family("Arial"), 8, QFont::Bold};
};

const PlainLook& plain_look() {
    static const PlainLook look = [] {
        PlainLook l;
        l.row.pixmap(16); // read now, not at the first paint
        return l;
    }();
    return look;
}

// A push button with an image, sized to the image as the window's are.
QPushButton* image_button(const char* text, const QPixmap& image, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setIcon(QIcon(image));
    b->setIconSize(image.deviceIndependentSize().toSize());
    return b;
}

void white_base(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, Qt::white);
    w->setPalette(p);
}

void BM_SameControlsPlainQt(benchmark::State& state) {
    // The tree window's controls at its pixel positions (those its widgets
    // have on this machine's fonts; the sheet's controls on its page), built directly, with
    // what the window shows of them: texts, images, fonts, colours, the
    // list's cursor and the tips of the search controls.
    const PlainLook& look = plain_look();
    for (auto _ : state) {
        idle_gap();
        auto start = Clock::now();
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Multimportacion"));
        window->setFont(look.font);
        QPalette p = window->palette();
        p.setColor(QPalette::Window, QColor(200, 222, 227));
        window->setPalette(p);
        window->setAutoFillBackground(true);
        auto* tabs = new QTabWidget(window.get());
        tabs->setGeometry(5, 2, 334, 71);
        auto* page = new QWidget;
        tabs->addTab(page, QString());
        (new QPushButton("Definidos por Usuario", window.get()))->setGeometry(5, 75, 334, 23);
        image_button("&Expandir Todo", look.expand, window.get())->setGeometry(138, 49, 93, 23);
        image_button("Contraer Todo", look.collapse, window.get())->setGeometry(44, 49, 91, 23);
        QTreeView* view = seven_rows_view(window.get(), &look.row);
        view->setGeometry(6, 99, 332, 480);
        view->setFont(look.list_font);
        white_base(view);
        view->viewport()->setCursor(look.hand);
        auto* exact = new QCheckBox(page);
        exact->setGeometry(304, 0, 19, 16);
        exact->setToolTip(QStringLiteral("Buscar Exactamente"));
        exact->setStatusTip(QStringLiteral("Exactamente"));
        image_button("", look.up, page)->setGeometry(238, 23, 66, 23);
        auto* find = new QLineEdit(page);
        find->setGeometry(4, 0, 22, 16);
        find->setMaxLength(255);
        white_base(find);
        find->setToolTip(QStringLiteral("Buscar"));
        find->setStatusTip(QStringLiteral("Buscar"));
        auto* combo = new QComboBox(page);
        combo->setGeometry(32, 0, 270, 16);
        combo->setMaxVisibleItems(35);
        white_base(combo);
        for (const char* t :
             {"Administracion", "Modulo de Administracion", "Sistema de MultiImportacion",
              "Transacciones", "MultiImportacion", "Registro", "Tipos de MultiImportacion"})
            combo->addItem(QString::fromLatin1(t));
        combo->setCurrentIndex(-1); // nothing chosen yet, as in the window
        tabs->lower();
        window->resize(344, 587);
        find->setFocus();
        PaintNotes notes(window.get());
        window->show();
        auto painted = notes.wait_last();
        if (!painted) {
            state.SkipWithError("the plain window was not painted");
            break;
        }
        record(state, "plain", ms_between(start, *painted));
    }
}

void BM_ClickToRepaint(benchmark::State& state) {
    PaintWatch opened(0, tree_ready);
    platform::start([] { KESTO_TREEAPP(); }, 1 << 20, "KESTO:TREEAPP");
    if (!opened.wait()) {
        state.SkipWithError("the tree window was not painted");
        return;
    }
    QtWindow* w = tree_window();
    ListView* list = tree_list();
    auto* find = qobject_cast<QLineEdit*>(w->control(kesto::LOC_FIND));
    int n = 0;
    for (auto _ : state) {
        // The two top-level rows in turn; the search field follows the selection.
        int row = n++ % 2 == 0 ? 1 : 3;
        QString caption = row == 1 ? "Administracion" : "Sistema de MultiImportacion";
        QPoint at = list->visualRect(list->list_model()->index_of(row - 1)).center();
        PaintWatch watch(w->id(), [&] { return find->text() == caption; });
        auto start = Clock::now();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        auto painted = watch.wait();
        if (!painted) {
            state.SkipWithError("the click's answer was not painted");
            break;
        }
        record(state, "click", ms_between(start, *painted));
    }
    close_all_windows();
}

// --- A list of 10^5 and 10^6 rows -------------------------------------------------

constexpr const char* kBigResource = "QTBENCH$LIST";
constexpr int kBigList = 1;
constexpr std::int32_t kExpandAll = 0x500, kCollapseAll = 0x501, kChangeOneRow = 0x502;

// Synthetic tree: a level-1 row every 1000 rows, a level-2 row every 50, the
// rest at level 3; every branch closed at first. Made once per size, before
// the runs: the application's table that the window shows. Only the
// window's thread reads or changes it while a window is open.
class SyntheticRows : public platform::ListSource {
  public:
    explicit SyntheticRows(int n) : rows_(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            auto& r = rows_[static_cast<std::size_t>(i)];
            int depth = i % 1000 == 0 ? 1 : i % 50 == 0 ? 2 : 3;
            r.level = depth < 3 ? -depth : depth;
            r.text = "Row " + std::to_string(i + 1) + " at depth " + std::to_string(depth);
            r.icon = depth;
            r.selected_bg = 0x2FAAFB;
        }
    }
    std::int32_t count() const override { return static_cast<std::int32_t>(rows_.size()); }
    platform::ListRow row(std::int32_t n) const override {
        return rows_[static_cast<std::size_t>(n - 1)];
    }
    void read_row(std::int32_t n, platform::ListRow& out) const override {
        out = rows_[static_cast<std::size_t>(n - 1)];
    }
    void set_level(std::int32_t n, std::int32_t level) override {
        rows_[static_cast<std::size_t>(n - 1)].level = level;
        written(n);
    }
    std::uint64_t version() const override { return version_; }
    std::optional<std::vector<std::int32_t>> written_since(std::uint64_t since) const override {
        if (since < log_from_)
            return std::nullopt;
        std::vector<std::int32_t> rows;
        for (const auto& [version, row] : log_)
            if (version > since)
                rows.push_back(row);
        return rows;
    }
    void open_all(bool open) {
        for (auto& r : rows_)
            if (std::abs(r.level) < 3)
                r.level = open ? std::abs(r.level) : -std::abs(r.level);
        forget_writes(); // too many to list: every row is read again
    }
    // Row n's text becomes "Row n changed k times".
    void change_text(std::int32_t n) {
        rows_[static_cast<std::size_t>(n - 1)].text =
            "Row " + std::to_string(n) + " changed " + std::to_string(++changes_) + " times";
        written(n);
    }
    const std::vector<platform::ListRow>& rows() const { return rows_; }

  private:
    // The rows written since version log_from_, each with the version it made.
    void written(std::int32_t n) {
        log_.emplace_back(++version_, n);
        if (log_.size() > 1024)
            forget_writes();
    }
    void forget_writes() {
        log_.clear();
        log_from_ = ++version_;
    }

    std::vector<platform::ListRow> rows_;
    std::uint64_t version_ = 1, changes_ = 0, log_from_ = 1;
    std::vector<std::pair<std::uint64_t, std::int32_t>> log_;
};

std::map<int, std::unique_ptr<SyntheticRows>> g_sources; // by size
SyntheticRows* g_source = nullptr;                       // the one the next window shows

// The rows of size N with every branch closed, made ready before a window opens.
SyntheticRows& source_of(int n) {
    auto& s = g_sources[n];
    if (!s)
        s = std::make_unique<SyntheticRows>(n);
    s->open_all(false);
    return *s;
}

class BigListWindow : public platform::WindowManager {
  public:
    BigListWindow(platform::Window& w, SyntheticRows& rows) : WindowManager(w), rows_(rows) {}
    std::uint8_t Init() override {
        if (auto rc = WindowManager::Init())
            return rc;
        Open();
        return 0;
    }
    std::uint8_t TakeWindowEvent() override {
        auto event = window().event();
        if (event == kExpandAll || event == kCollapseAll) {
            rows_.open_all(event == kExpandAll);
            window().display();
        } else if (event == kChangeOneRow) {
            rows_.change_text(rows_.count() / 2);
            window().display();
        }
        return WindowManager::TakeWindowEvent();
    }

  private:
    SyntheticRows& rows_;
};

void register_big_list() {
    platform::WindowDef def;
    def.resource = kBigResource;
    def.width = 300;
    def.height = 400;
    def.font = {"MS Sans Serif", 8, 400, -1};
    def.title = "Many rows";
    platform::ControlDef list;
    list.id = kBigList;
    list.kind = platform::ControlKind::List;
    list.x = 4;
    list.y = 4;
    list.width = 292;
    list.height = 392;
    list.format = "200L(2)*ITQ'Rows'";
    def.controls = {list};
    platform::register_window_resource(def);
}

void run_big_list() {
    SyntheticRows& rows = *g_source;
    auto window = platform::Window::create(kBigResource);
    window->bind(kBigList, rows);
    window->set_icon(kBigList, 1, "FC.ico");
    window->set_icon(kBigList, 2, "FA.ico");
    window->set_icon(kBigList, 3, "Utiles.ico");
    BigListWindow manager(*window, rows);
    manager.Run();
}

ListView* big_list() {
    auto id = g_display->find_window(kBigResource);
    auto* w = id ? static_cast<QtWindow*>(g_display->widget_for(*id)) : nullptr;
    return w ? qobject_cast<ListView*>(w->control(kBigList)) : nullptr;
}

// Starts the list's window over the N rows source_of(n) made ready; when it
// was painted, or nullopt.
std::optional<Clock::time_point> open_big_list(int n) {
    g_source = g_sources.at(n).get();
    PaintWatch watch(0, [n] {
        ListView* l = big_list();
        return l && l->isVisible() && l->list_model()->count() == n;
    });
    platform::start(run_big_list, 1 << 20, "big list");
    return watch.wait();
}

std::string big_key(const char* what, int n) {
    return std::string(what) + " " + std::to_string(n);
}

void BM_BigListOpen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        source_of(n);
        idle_gap();
        auto start = Clock::now();
        auto painted = open_big_list(n);
        if (!painted) {
            state.SkipWithError("the list was not painted");
            break;
        }
        record(state, big_key("big open", n).c_str(), ms_between(start, *painted));
        close_all_windows();
    }
}

// Posts an event to the list's window and waits until the view it answers
// with shows `done` and is painted; how long that took, or nullopt.
std::optional<double> post_and_paint(std::int32_t event, std::function<bool()> done) {
    auto id = g_display->find_window(kBigResource);
    PaintWatch watch(*id, std::move(done));
    auto start = Clock::now();
    platform::post(*id, event);
    auto painted = watch.wait();
    if (!painted)
        return std::nullopt;
    return ms_between(start, *painted);
}

std::function<bool()> all_open(int n, bool open) {
    return [n, open] {
        ListView* l = big_list();
        return l && l->is_open(0) == open && l->is_open(n - 1000) == open;
    };
}

void BM_BigListExpandAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    source_of(n);
    if (!open_big_list(n)) {
        state.SkipWithError("the list was not painted");
        return;
    }
    for (auto _ : state) {
        post_and_paint(kCollapseAll,
                       all_open(n, false)); // each run starts with every branch closed
        auto took = post_and_paint(kExpandAll, all_open(n, true));
        if (!took) {
            state.SkipWithError("the expanded list was not painted");
            break;
        }
        record(state, big_key("big expand", n).c_str(), *took);
    }
    close_all_windows();
}

// One row's text changes on the window's thread, which redisplays.
void BM_BigListChangeOneRow(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    source_of(n);
    if (!open_big_list(n) || !post_and_paint(kExpandAll, all_open(n, true))) {
        state.SkipWithError("the list was not painted");
        return;
    }
    ListView* l = big_list();
    for (auto _ : state) {
        const QString before =
            l->list_model()->data(l->list_model()->index_of(n / 2 - 1)).toString();
        auto took = post_and_paint(kChangeOneRow, [l, n, before] {
            return l->list_model()->data(l->list_model()->index_of(n / 2 - 1)).toString() != before;
        });
        if (!took) {
            state.SkipWithError("the changed row was not painted");
            break;
        }
        record(state, big_key("big change", n).c_str(), *took);
    }
    close_all_windows();
}

void BM_BigListScroll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    source_of(n);
    if (!open_big_list(n) || !post_and_paint(kExpandAll, all_open(n, true))) {
        state.SkipWithError("the list was not painted");
        return;
    }
    ListView* l = big_list();
    auto id = *g_display->find_window(kBigResource);
    int turn = 0;
    for (auto _ : state) {
        // From one end of the rows to the other, in turn, as a drag of the scroll bar does.
        QScrollBar* bar = l->verticalScrollBar();
        int target = turn++ % 2 == 0 ? bar->maximum() : 0;
        PaintWatch watch(id, [] { return true; });
        watch.mark_ready();
        auto start = Clock::now();
        bar->setValue(target);
        auto painted = watch.wait();
        if (!painted) {
            state.SkipWithError("the scrolled list was not painted");
            break;
        }
        record(state, big_key("big scroll", n).c_str(), ms_between(start, *painted));
    }
    close_all_windows();
}

// --- The same rows in plain Qt: a QTreeView over a minimal model -------------------

// The parent/child index a plain tree model keeps, built in one pass over
// rows in table order: a row's parent is the nearest earlier row that is
// shallower. Node 0 is the root, node i + 1 is row i.
struct RowTree {
    // Node n's parent, its place among its parent's children, and its
    // children as a slice [child_begin, + child_count) of children.
    std::vector<int> parent, place, child_begin, child_count, children;

    explicit RowTree(const std::vector<platform::ListRow>& rows) {
        const std::size_t n = rows.size();
        parent.assign(n + 1, 0);
        place.assign(n + 1, 0);
        child_count.assign(n + 1, 0);
        child_begin.assign(n + 1, 0);
        children.resize(n);
        std::vector<int> stack; // the chain of open ancestors
        for (std::size_t i = 0; i < n; ++i) {
            int me = static_cast<int>(i) + 1;
            int depth = std::abs(rows[i].level);
            while (!stack.empty() &&
                   std::abs(rows[static_cast<std::size_t>(stack.back() - 1)].level) >= depth)
                stack.pop_back();
            parent[static_cast<std::size_t>(me)] = stack.empty() ? 0 : stack.back();
            stack.push_back(me);
            auto p = static_cast<std::size_t>(parent[static_cast<std::size_t>(me)]);
            place[static_cast<std::size_t>(me)] = child_count[p]++;
        }
        int start = 0;
        for (std::size_t p = 0; p <= n; ++p) {
            child_begin[p] = start;
            start += child_count[p];
        }
        for (std::size_t me = 1; me <= n; ++me) {
            auto p = static_cast<std::size_t>(parent[me]);
            children[static_cast<std::size_t>(child_begin[p] + place[me])] = static_cast<int>(me);
        }
    }
};

// A plain tree model over rows held elsewhere, as a Qt program would write
// one: its parent/child index built when it is made, only texts (no colours,
// icons or tips).
class MinimalTreeModel : public QAbstractItemModel {
  public:
    explicit MinimalTreeModel(const std::vector<platform::ListRow>& rows)
        : rows_(rows), tree_(rows) {}
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        auto p = static_cast<std::size_t>(parent.isValid() ? parent.internalId() : 0);
        if (column != 0 || row < 0 || row >= tree_.child_count[p])
            return {};
        return createIndex(
            row, 0,
            static_cast<quintptr>(
                tree_.children[static_cast<std::size_t>(tree_.child_begin[p] + row)]));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        int p = child.isValid() ? tree_.parent[child.internalId()] : 0;
        return p == 0 ? QModelIndex()
                      : createIndex(tree_.place[static_cast<std::size_t>(p)], 0,
                                    static_cast<quintptr>(p));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.column() > 0 ? 0
                                   : tree_.child_count[parent.isValid() ? parent.internalId() : 0];
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return QString::fromLatin1(rows_[index.internalId() - 1].text);
    }

  private:
    const std::vector<platform::ListRow>& rows_;
    RowTree tree_;
};

// The plain program's rows: a copy of the synthetic table, made untimed.
const std::vector<platform::ListRow>& plain_rows(int n) {
    static std::map<int, std::vector<platform::ListRow>> copies;
    auto& c = copies[n];
    if (c.empty())
        c = SyntheticRows(n).rows();
    return c;
}

struct PlainList {
    std::unique_ptr<QWidget> window;
    QTreeView* view = nullptr;
};

// A top-level widget of the list window's size with a QTreeView over the
// minimal model of N rows, shown; when it was painted, or nullopt.
std::optional<Clock::time_point> open_plain_list(int n, PlainList& out) {
    out.window = std::make_unique<QWidget>();
    out.view = new QTreeView(out.window.get());
    out.view->setModel(new MinimalTreeModel(plain_rows(n)));
    out.view->setHeaderHidden(true);
    out.view->setUniformRowHeights(true);
    out.view->setGeometry(6, 6, 438, 637);
    out.window->resize(450, 650);
    PaintNotes notes(out.window.get());
    out.window->show();
    if (!pump_until([&] { return notes.first.has_value(); }))
        return std::nullopt;
    return notes.first;
}

void BM_PlainListOpen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    plain_rows(n);
    for (auto _ : state) {
        idle_gap();
        PlainList list;
        auto start = Clock::now();
        auto painted = open_plain_list(n, list);
        if (!painted) {
            state.SkipWithError("the plain list was not painted");
            break;
        }
        record(state, big_key("plain open", n).c_str(), ms_between(start, *painted));
    }
}

void BM_PlainListExpandAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    PlainList list;
    if (!open_plain_list(n, list)) {
        state.SkipWithError("the plain list was not painted");
        return;
    }
    for (auto _ : state) {
        list.view->collapseAll();
        QCoreApplication::processEvents();
        PaintNotes notes(list.window.get());
        auto start = Clock::now();
        list.view->expandAll();
        if (!pump_until([&] { return notes.first.has_value(); })) {
            state.SkipWithError("the expanded plain list was not painted");
            break;
        }
        record(state, big_key("plain expand", n).c_str(), ms_between(start, *notes.first));
    }
}

constexpr int kRepetitions = 30;

void one_run_each(benchmark::internal::Benchmark* b, int repetitions) {
    b->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OpenTreeWindow)->Apply([](auto* b) { one_run_each(b, kRepetitions); });
BENCHMARK(BM_MinimalTreeView)->Apply([](auto* b) { one_run_each(b, kRepetitions); });
BENCHMARK(BM_SameControlsPlainQt)->Apply([](auto* b) { one_run_each(b, kRepetitions); });
BENCHMARK(BM_ClickToRepaint)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
constexpr int kBigSizes[] = {100000, 1000000};
void big_sizes(benchmark::internal::Benchmark* b) {
    for (int n : kBigSizes)
        b->Arg(n);
}
BENCHMARK(BM_BigListOpen)->Apply([](auto* b) {
    one_run_each(b, 10);
    big_sizes(b);
});
BENCHMARK(BM_PlainListOpen)->Apply([](auto* b) {
    one_run_each(b, 10);
    big_sizes(b);
});
BENCHMARK(BM_BigListExpandAll)
    ->Apply(big_sizes)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListExpandAll)
    ->Apply(big_sizes)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigListChangeOneRow)
    ->Apply(big_sizes)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigListScroll)
    ->Apply(big_sizes)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void print_summary() {
    std::printf("\nMedians (ms):\n");
    const std::pair<const char*, const char*> rows[] = {
        {"open", "tree window, request to painted"},
        {"minimal", "minimal program: QTreeView, same seven rows"},
        {"plain", "plain Qt program: the window's ten controls"},
        {"click", "click in the tree to the answer painted"},
        {"big open 100000", "10^5 rows: opening the window"},
        {"plain open 100000", "10^5 rows: opening a plain QTreeView"},
        {"big expand 100000", "10^5 rows: expanding every branch"},
        {"plain expand 100000", "10^5 rows: QTreeView::expandAll"},
        {"big change 100000", "10^5 rows: one row changed, redisplayed"},
        {"big scroll 100000", "10^5 rows: scrolling end to end"},
        {"big open 1000000", "10^6 rows: opening the window"},
        {"plain open 1000000", "10^6 rows: opening a plain QTreeView"},
        {"big expand 1000000", "10^6 rows: expanding every branch"},
        {"plain expand 1000000", "10^6 rows: QTreeView::expandAll"},
        {"big change 1000000", "10^6 rows: one row changed, redisplayed"},
        {"big scroll 1000000", "10^6 rows: scrolling end to end"},
    };
    for (const auto& [key, what] : rows)
        if (auto it = g_samples_ms.find(key); it != g_samples_ms.end())
            std::printf("  %-46s %8.3f  (%zu runs)\n", what, median(it->second), it->second.size());
    double open = median(g_samples_ms["open"]);
    for (const auto& [key, what] : {std::pair{"minimal", "ratio: tree window / minimal program"},
                                    std::pair{"plain", "ratio: tree window / plain Qt program"}})
        if (double other = median(g_samples_ms[key]); open > 0 && other > 0)
            std::printf("  %-46s %8.2f\n", what, open / other);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    g_display = platform::qt::install_qt_display();
    if (!g_display)
        return 1;

    set_up_module("ana");
    register_big_list();

    // The repetitions of the openings are interleaved, so that the window and
    // the plain programs meet the same load on a shared machine.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char* a) {
            return std::string_view(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
        }))
        args.insert(args.begin() + 1, interleave.data());
    int bench_argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&bench_argc, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    close_all_windows();
    g_display.reset();
    return 0;
}
