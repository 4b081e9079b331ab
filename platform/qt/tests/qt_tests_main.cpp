// Runs the Qt display's test classes in one application, on whatever Qt
// platform the environment names (CTest sets "offscreen"). An argument that
// names a class runs only that class; the rest go to QTest.

#include "platform/qt/qt_display.h"
#include "platform/qt/tests/test_classes.h"

#include <QApplication>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto display = platform::qt::install_qt_display();
    if (!display)
        return 1;

    struct Entry {
        const char* name;
        std::function<std::unique_ptr<QObject>()> make;
    };
    const std::vector<Entry> classes = {
        {"ImagesTest", [] { return make_images_test(); }},
        {"ListModelTest", [] { return make_list_model_test(); }},
        {"ListViewTest", [] { return make_list_view_test(); }},
        {"TreeWindowTest", [display] { return make_tree_window_test(display); }},
        {"AccessWindowsTest", [display] { return make_access_windows_test(display); }},
    };
    const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    std::vector<char*> args{argv[0]};
    for (int i = only ? 2 : 1; i < argc; ++i)
        args.push_back(argv[i]);

    int failures = 0;
    for (const auto& c : classes) {
        if (only && std::strcmp(only, c.name) != 0)
            continue;
        auto test = c.make();
        failures += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
