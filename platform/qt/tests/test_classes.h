#pragma once
// The Qt display's test classes, made by their own files.

#include <QObject>

#include <memory>

namespace platform::qt {
class QtDisplay;
}

std::unique_ptr<QObject> make_images_test();
std::unique_ptr<QObject> make_list_model_test();
std::unique_ptr<QObject> make_list_view_test();
std::unique_ptr<QObject> make_tree_window_test(std::shared_ptr<platform::qt::QtDisplay> display);
std::unique_ptr<QObject> make_access_windows_test(std::shared_ptr<platform::qt::QtDisplay> display);
