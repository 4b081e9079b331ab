// The icon files that lists name: only a regular file of the icon folder, up
// to its size cap, is read; whatever else stands under the name (a FIFO, a
// link to a device or out of the folder, a file too large) is a missing icon,
// and none of them blocks the GUI thread or fills the memory.

#include "platform/qt/images.h"
#include "platform/qt/tests/test_classes.h"
#include "platform/regular_file.h"
#include "platform/resources.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class ImagesTest : public QObject {
    Q_OBJECT

  private slots:
    void plantedIconFilesAreMissingIcons() {
        unsetenv("KESTO_ICON_DIR");
        const fs::path installed = platform::icon_folder();
        QTemporaryDir outside, dir;
        QVERIFY(outside.isValid() && dir.isValid());
        const fs::path folder = dir.path().toStdString(), elsewhere = outside.path().toStdString();
        fs::path sample;
        for (const auto& e : fs::directory_iterator(installed))
            if (e.path().extension() == ".ico")
                sample = e.path();
        QVERIFY2(!sample.empty(), "no icon file in the build's icon folder");

        fs::copy_file(sample, folder / "Real.ico");
        fs::copy_file(sample, elsewhere / "Out.ico");
        fs::create_symlink(elsewhere / "Out.ico", folder / "Linked.ico");
        fs::create_symlink("/dev/zero", folder / "Zero.ico");
        QCOMPARE(::mkfifo((folder / "Fifo.ico").c_str(), 0600), 0);
        {
            std::ofstream big(folder / "Big.ico", std::ios::binary);
            std::ifstream real(sample, std::ios::binary);
            big << real.rdbuf();
            big << std::string(platform::kMaxIconBytes, '\0');
        }
        setenv("KESTO_ICON_DIR", folder.c_str(), 1);
        struct Case {
            const char* name;
            bool shown;
        };
        const Case cases[] = {
            {"Real.ico", true},  {"Linked.ico", false}, {"Zero.ico", false},
            {"Fifo.ico", false}, {"Big.ico", false},    {"Missing.ico", false},
        };
        for (const auto& c : cases) {
            QVERIFY2(platform::qt::list_icon(c.name).isNull() != c.shown, c.name);
            QVERIFY2(platform::qt::image_pixmap(c.name).isNull() != c.shown, c.name);
        }
        unsetenv("KESTO_ICON_DIR");
    }
};

} // namespace

std::unique_ptr<QObject> make_images_test() {
    return std::make_unique<ImagesTest>();
}

#include "images_test.moc"
