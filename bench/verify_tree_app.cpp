// The anchor of Enter to the tree window painted (start_bench.cpp): a plain
// Qt program that shows a password field and, when the password comes, does
// what a sign-in needs at the least: the same Argon2id verify as the host
// (the store's parameters, off the GUI thread), then a QTreeView of the tree
// window's size shown in place of the field. Its marks, as the host's (see
// host/paint_marks.h), go to KESTO_PAINT_MARKS_FD: "sign-in NS" after the
// field's first paint, "enter NS" when the password line from
// KESTO_PAINT_MARKS_PASSWORD_FD is pressed, "tree NS" after the tree view's
// first paint. It then waits to be ended.

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QStandardItemModel>
#include <QTreeView>

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int descriptor(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : -1;
}

void mark(const char* what) {
    int fd = descriptor("KESTO_PAINT_MARKS_FD");
    if (fd < 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                          static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    (void)!::write(fd, line, static_cast<std::size_t>(n));
}

// Marks WHAT after the first paint of the widget it watches.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(const char* what) : what_(what) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QMetaObject::invokeMethod(
                this, [this] { mark(what_); }, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    const char* what_;
    bool done_ = false;
};

// A tree of the procedure tree's shape: a few branches of leaves.
void fill(QStandardItemModel& model) {
    for (int b = 0; b < 8; ++b) {
        auto* branch = new QStandardItem(QStringLiteral("Rama %1").arg(b + 1));
        for (int l = 0; l < 6; ++l)
            branch->appendRow(new QStandardItem(QStringLiteral("Procedimiento %1.%2").arg(b + 1).arg(l + 1)));
        model.appendRow(branch);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    const char* password = "Kestrel-Bench-2026";
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(hash, password, std::strlen(password), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return 1;

    QApplication app(argc, argv);
    QLineEdit field;
    field.setEchoMode(QLineEdit::Password);
    FirstPaint signed_in("sign-in"), painted("tree");
    field.installEventFilter(&signed_in);
    QStandardItemModel model;
    QTreeView tree;
    tree.installEventFilter(&painted);
    tree.viewport()->installEventFilter(&painted);

    std::thread worker;
    std::string typed;
    int fd = descriptor("KESTO_PAINT_MARKS_PASSWORD_FD");
    QSocketNotifier notifier(fd < 0 ? 0 : fd, QSocketNotifier::Read);
    notifier.setEnabled(fd >= 0);
    QObject::connect(&notifier, &QSocketNotifier::activated, &field, [&] {
        char c;
        ssize_t n;
        while ((n = ::read(fd, &c, 1)) == 1 && c != '\n')
            typed.push_back(c);
        if (n != 1 && n != 0)
            return;
        notifier.setEnabled(false);
        mark("enter");
        worker = std::thread([&] {
            bool ok = crypto_pwhash_str_verify(hash, typed.data(), typed.size()) == 0;
            QMetaObject::invokeMethod(
                &field,
                [&, ok] {
                    worker.join();
                    if (!ok)
                        return;
                    fill(model);
                    tree.setModel(&model);
                    tree.expandAll();
                    tree.resize(640, 480);
                    field.hide();
                    tree.show();
                },
                Qt::QueuedConnection);
        });
    });
    field.show();
    int rc = app.exec();
    if (worker.joinable())
        worker.join();
    return rc;
}
