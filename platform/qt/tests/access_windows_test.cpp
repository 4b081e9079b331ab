// The access-control service's own windows on the Qt display, over the real
// tree window and a rights store of the test's own: the access-definition
// dialog (Alt+F12) and the support request's window (Alt+F11). With
// KESTO_SHOT_DIR set to a folder, each window is also saved there as a
// picture, without its frame (access-dialog-offscreen.png,
// support-window-offscreen.png).

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/charset.h"
#include "platform/qt/list_model.h"
#include "platform/qt/list_view.h"
#include "platform/qt/qt_display.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/tests/test_classes.h"
#include "platform/qt/tests/window_cleanup.h"
#include "platform/threads.h"
#include "suite/gua71/store_provider.h"
#include "suite/gua71/windows.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/rights_store.h"
#include "window/tree_window_definition.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

using platform::WindowId;
using platform::qt::ListView;
using platform::qt::QtDisplay;
using platform::qt::QtWindow;
namespace Dlg = gua71::AccessDialog;
namespace Sup = gua71::SupportWindow;

namespace {

// The application and procedure names under which init() files its grants and under which the
// tests read settings back. The texts the tests expect spell the procedure out as a literal, so a
// change to kTree has to be made there too.
const char* const kApp = "KESTO";
const char* const kTree = "Kesto:TreeApp";

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Types text as a keyboard does, one key per character (any letter), with
// the time between keys in which the window's views come back.
void type_text(QWidget* w, const QString& text) {
    // The key code is 0 and the letter travels only in the event's text, which is what a line edit
    // inserts, so ú or « needs no key of its own. The loop goes by UTF-16 unit: a character
    // outside the basic plane would arrive as two halves.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QTest::qWait(5);
    }
}

// QtTest runs the private slots in their order here: initTestCase() once, then init() and
// cleanup() around each test. Every test therefore opens its own tree window over a new store and
// can rely on nothing an earlier one saved.
class AccessWindowsTest : public QObject {
    Q_OBJECT

  public:
    explicit AccessWindowsTest(std::shared_ptr<QtDisplay> display) : display_(std::move(display)) {}

  private:
    std::shared_ptr<QtDisplay> display_;
    QTemporaryDir dir_;
    std::shared_ptr<gua71::StoreProvider> provider_;

    // Gives nullptr for a window that does not exist and also for one that is hidden, so the same
    // call serves to wait for a window to appear and to wait for it to go. The pointer must not be
    // used once the window has closed; the tests look it up again instead.
    QtWindow* window(const std::string& resource) const {
        auto id = display_->find_window(resource);
        auto* w = id ? static_cast<QtWindow*>(display_->widget_for(*id)) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    QtWindow* tree() const { return window(kesto::TreeWindowResource); }
    QtWindow* dialog() const { return window(gua71::AccessDialogResource); }
    // The cast yields nullptr when the control is of another kind than W, as well as when there is
    // no window.
    template <typename W> W* control(QtWindow* w, int id) const {
        return w ? qobject_cast<W*>(w->control(id)) : nullptr;
    }
    // Usable only between init() and cleanup(), which create and drop the provider behind it.
    rights::RightsStore& store() { return provider_->store(); }

    // The box now shown: its text, then answered with the button.
    QString answer_box(QMessageBox::StandardButton button) {
        // The wait runs the event loop, and its condition also stores the box it found. The text
        // is copied before the click because the box may be gone after it. The button has to be
        // one the box offers, since QMessageBox::button gives null for others. When no box comes,
        // the placeholder text makes a caller's comparison fail with a readable message.
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = visible_box()) != nullptr; }, 5000))
            return QStringLiteral("(no box)");
        QString text = box->text();
        box->button(button)->click();
        // Gone before the test goes on: while it is shown it holds up its window.
        (void)QTest::qWaitFor([] { return visible_box() == nullptr; }, 5000);
        return text;
    }

    // The tree window on its own thread, as the host starts it, moved away
    // from the screen's corner so that what opens over it can be centred.
    bool open_tree() {
        if (!platform::start([] { KESTO_TREEAPP(); }, 1 << 20, "KESTO:TREEAPP"))
            return false;
        // The order matters: the second wait takes the window's pointer, which exists only after
        // the first has succeeded.
        if (!QTest::qWaitFor([&] { return tree() != nullptr; }, 10000) ||
            !QTest::qWaitForWindowExposed(tree()))
            return false;
        // The move is waited for because the centring checks read the tree window's frame; opening
        // a dialog while it is still on its way could measure against the wrong place.
        tree()->move(300, 120);
        return QTest::qWaitFor([&] { return tree()->pos() == QPoint(300, 120); }, 2000);
    }

    // Does nothing unless the variable is set, so an ordinary run writes no files. The folder must
    // already exist, as saving a picture does not create it. A failed QVERIFY leaves only this
    // helper, but the running test is still marked as failed.
    void save_picture(QWidget* w, const char* name) {
        const QString folder = qEnvironmentVariable("KESTO_SHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(200); // painted
        QVERIFY(w->grab().save(folder + "/" + name + "-offscreen.png", "PNG"));
    }

    // Centred over the tree window (to a pixel's rounding).
    void expect_centred_over_tree(QWidget* w) {
        // QRect::center works in whole pixels: a frame at x 300 has its centre at 499 when 400
        // wide and at 500 when 401 wide. Two roundings can add up, hence the tolerance of 2 in
        // each direction.
        const QPoint mine = w->frameGeometry().center(), its = tree()->frameGeometry().center();
        QVERIFY2(std::abs(mine.x() - its.x()) <= 2 && std::abs(mine.y() - its.y()) <= 2,
                 qPrintable(QStringLiteral("centre %1,%2 against the tree window's %3,%4")
                                .arg(mine.x())
                                .arg(mine.y())
                                .arg(its.x())
                                .arg(its.y())));
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Set before the settings are initialised again, so that they are looked up in the
        // temporary folder and not in the configuration of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
        kesto::DefaultSettings().Init(
            "KESTO.INI"); // the module read the environment when it loaded
        KESTO_INIT(nullptr, nullptr);
    }

    void init() {
        auto opened = rights::RightsStore::open_store((dir_.path() + "/rights.db").toStdString(),
                                                      rights::Mode::CreateIfMissing);
        QVERIFY(opened);
        provider_ = std::make_shared<gua71::StoreProvider>(std::move(opened).value());
        QVERIFY(store().add_user("admin", "ADM", "", "clave-de-prueba"));
        for (const char* proc : {kTree, "GUA045"})
            QVERIFY(store().grant(kApp, proc, rights::SubjectKind::Group, "ADM", {true}));
        // No user belongs to NOM here; this grant is what brings the group into the store. The
        // dialog test counts on it: its group list must show ADM and NOM, in that order.
        QVERIFY(store().grant(kApp, kTree, rights::SubjectKind::Group, "NOM", {true}));
        QVERIFY(store().set_procedure_setting(kTree, kApp, "1"));
        // The provider goes in only after the store is filled, and the globals are set after their
        // reset, so a window opened by the test finds the user, group and application complete.
        gua71::install_provider(provider_);
        kd71::reset_globals();
        kd71::GUA.APLICACION = kApp;
        kd71::GUA.USUARIO = "admin";
        kd71::GUA.GRUPO = "ADM";
    }

    void cleanup() {
        // The order is needed: windows close first, then their threads must have ended, and only
        // then does the store go, since a running thread could still be using it. The database
        // file is removed because init() opens an existing one as it is, and the next test would
        // inherit its users and settings.
        QVERIFY(close_windows_left_open(*display_));
        QTRY_COMPARE_WITH_TIMEOUT(platform::running_threads(), 0, 5000);
        gua71::install_provider(nullptr);
        provider_.reset();
        QFile::remove(dir_.path() + "/rights.db");
    }

    // One pass through the dialog in which each stage builds on the one before: the contents as
    // opened, an unknown group turned down, then two changes saved with Enter.
    void accessDialogSaysWhatEachControlIsAndWhatItSaved() {
        QVERIFY(open_tree());
        QTest::keyClick(tree(), Qt::Key_F12, Qt::AltModifier);
        QCOMPARE(answer_box(QMessageBox::Yes),
                 u("Define Seguridad en KESTO\n para el Procedimiento :\n ? Kesto:TreeApp"));
        QTRY_VERIFY(dialog() != nullptr);
        QtWindow* d = dialog();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QCOMPARE(d->windowTitle(), u("Seguridad de Kesto:TreeApp"));
        expect_centred_over_tree(d);

        // Each control with what it is and how it is offered.
        auto* list = control<ListView>(d, Dlg::Controls);
        QVERIFY(list);
        QTRY_COMPARE(list->list_model()->count(), 5);
        // The order counts beyond this comparison: the clicks further down address rows by index,
        // 1 being ?Button7 and 4 being ?loc:find.
        const QStringList rows = {
            u("Definidos por Usuario — ?Button1: Visible"), u("Expandir Todo — ?Button7: Visible"),
            u("Contraer Todo — ?Button8: Visible"), u("subir1 — ?Button4: Visible"),
            u("Buscar — ?loc:find: Visible")};
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(list->list_model()->index_of(i).data().toString(), rows[i]);
        auto* groups = control<ListView>(d, Dlg::Groups);
        QCOMPARE(groups->list_model()->count(), 2);
        QCOMPARE(groups->list_model()->index_of(0).data().toString(), u("ADM"));
        QCOMPARE(groups->list_model()->index_of(1).data().toString(), u("NOM"));
        for (int id : {Dlg::Load, Dlg::Visible, Dlg::Hidden, Dlg::Disabled, Dlg::Ok, Dlg::Cancel})
            QVERIFY2(control<QPushButton>(d, id)->text().contains('&'), "a mnemonic");
        QVERIFY(control<QPushButton>(d, Dlg::Ok)->isDefault());

        // An unknown group, not confirmed: refused with one line.
        auto* group = control<QLineEdit>(d, Dlg::Group);
        // Selected so that the typed name replaces the group already in the field instead of being
        // added to it.
        group->selectAll();
        QTest::keyClicks(group, "XYZ9");
        QTest::mouseClick(control<QPushButton>(d, Dlg::Load), Qt::LeftButton);
        QCOMPARE(answer_box(QMessageBox::No),
                 u("El grupo XYZ9 no existe.\n¿Crearlo? Existirá cuando se guarde su primer "
                   "cambio."));
        QTRY_COMPARE(control<QLabel>(d, Dlg::Status)->text(), u("El grupo XYZ9 no existe."));
        QTRY_COMPARE(group->text(), u("ADM"));
        save_picture(d, "access-dialog");

        // Two changes for the group NOM, chosen from the list; Enter saves them.
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {},
                          groups->visualRect(groups->list_model()->index_of(1)).center());
        // The field must show NOM before any row is changed, because the saved settings are
        // expected under that group.
        QTRY_COMPARE(group->text(), u("NOM"));
        // Row 1 is set to Hidden and row 4 to Disabled, which the store later returns as
        // ?Button7=1 and ?loc:find=1D. The three untouched rows leave no entry, so exactly two are
        // expected.
        for (int row : {1, 4}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->list_model()->index_of(row)).center());
            QTest::mouseClick(control<QPushButton>(d, row == 1 ? Dlg::Hidden : Dlg::Disabled),
                              Qt::LeftButton);
        }
        QTRY_COMPARE(list->list_model()->index_of(4).data().toString(),
                     u("Buscar — ?loc:find: Deshabilitado"));
        // Enter is sent to the list and not to the Ok button, which shows that the default button
        // answers from elsewhere in the dialog.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(answer_box(QMessageBox::Ok), u("Se guardaron 2 cambios para el grupo NOM."));
        QTRY_VERIFY(dialog() == nullptr);
        auto saved = store().control_settings(kTree, kApp);
        QVERIFY(saved);
        QCOMPARE(saved->size(), std::size_t{2});
        QCOMPARE(QString::fromStdString((*saved)[0].group + " " + (*saved)[0].control + "=" +
                                        (*saved)[0].value),
                 u("NOM ?Button7=1"));
        QCOMPARE(QString::fromStdString((*saved)[1].control + "=" + (*saved)[1].value),
                 u("?loc:find=1D"));
    }

    // Tab goes through the dialog from top to bottom (left to right on a row).
    void accessDialogTabsTopToBottom() {
        QVERIFY(open_tree());
        QTest::keyClick(tree(), Qt::Key_F12, Qt::AltModifier);
        answer_box(QMessageBox::Yes);
        QTRY_VERIFY(dialog() != nullptr);
        QtWindow* d = dialog();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // A widget has the keyboard focus only in the active window, and the loop below sends each
        // Tab to whichever widget has the focus at that moment.
        d->activateWindow();
        d->control(Dlg::Group)->setFocus();
        QTRY_VERIFY(d->control(Dlg::Group)->hasFocus());
        // Starts with the control after Group and ends with Group itself, so the round trip is
        // checked as well.
        const std::vector<int> order = {Dlg::Load,   Dlg::Groups,   Dlg::Controls,   Dlg::Visible,
                                        Dlg::Hidden, Dlg::Disabled, Dlg::PerControl, Dlg::Ok,
                                        Dlg::Cancel, Dlg::Group};
        QPoint last = d->control(Dlg::Group)->geometry().topLeft();
        for (int id : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), d->control(id));
            const QPoint at = d->control(id)->geometry().topLeft();
            if (id != Dlg::Group) {
                // Two pixels of difference in height still count as one row. After a control at x
                // 10, y 40, one at 90, 38 passes and one at 90, 37 fails, while anything at y 41
                // passes as lying below. Group is left out because the wrap goes back up to it.
                QVERIFY2(at.y() > last.y() || (at.y() >= last.y() - 2 && at.x() > last.x()),
                         "below, or on the same row to the right");
                last = at;
            }
        }
    }

    void accessDialogCancelsOnEsc() {
        QVERIFY(open_tree());
        QTest::keyClick(tree(), Qt::Key_F12, Qt::AltModifier);
        answer_box(QMessageBox::Yes);
        QTRY_VERIFY(dialog() != nullptr);
        auto* list = control<ListView>(dialog(), Dlg::Controls);
        // Waits for the rows so that the button is pressed in a filled dialog.
        QTRY_COMPARE(list->list_model()->count(), 5);
        QTest::mouseClick(control<QPushButton>(dialog(), Dlg::Hidden), Qt::LeftButton);
        QTest::keyClick(control<QLineEdit>(dialog(), Dlg::Group), Qt::Key_Escape);
        QTRY_VERIFY(dialog() == nullptr);
        // Hidden was pressed before Esc, yet the store must hold no setting for the procedure.
        QVERIFY(store().control_settings(kTree, kApp)->empty());
    }

    // Unlike in the access dialog, Esc loses nothing here: the request is in the store as soon as
    // the window is up, and the comment typed afterwards must be there once it has closed.
    void supportWindowShowsTheRequestAndKeepsTheComment() {
        QVERIFY(open_tree());
        QTest::keyClick(tree(), Qt::Key_F11, Qt::AltModifier);
        QTRY_VERIFY(window(gua71::SupportWindowResource) != nullptr);
        QtWindow* s = window(gua71::SupportWindowResource);
        QVERIFY(QTest::qWaitForWindowExposed(s));
        expect_centred_over_tree(s);
        // Recorded before the window opened.
        auto requests = store().support_requests();
        QVERIFY(requests);
        QCOMPARE(requests->size(), std::size_t{1});
        QCOMPARE(control<QLabel>(s, Sup::Number)->text(),
                 u("Número: ") + QString::number(requests->front().id));
        QCOMPARE(control<QLabel>(s, Sup::Procedure)->text(), u("Procedimiento: Kesto:TreeApp"));
        QVERIFY(control<QLabel>(s, Sup::Time)->text().startsWith(u("Fecha y hora: ")));
        auto* comment = control<QLineEdit>(s, Sup::Comment);
        // Typing starts only when the window has given the comment field the focus by itself; the
        // test never sets it.
        QTRY_VERIFY(comment->hasFocus());
        type_text(comment, u("La búsqueda no encuentra «Registro»"));
        save_picture(s, "support-window");
        QTest::keyClick(comment, Qt::Key_Escape);
        QTRY_VERIFY(window(gua71::SupportWindowResource) == nullptr);
        // Read from the store again, because the list fetched earlier dates from before the
        // comment was typed.
        QCOMPARE(QString::fromStdString(store().support_requests()->front().comment),
                 u("La búsqueda no encuentra «Registro»"));
    }
};

} // namespace

// The class is local to this source, so this function is how a test runner gets hold of it. The
// caller owns the object, which shares the display with whoever else holds it.
std::unique_ptr<QObject> make_access_windows_test(std::shared_ptr<QtDisplay> display) {
    return std::make_unique<AccessWindowsTest>(std::move(display));
}

#include "access_windows_test.moc"
