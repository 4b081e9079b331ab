#pragma once
// Files of the shared data: a file knows the name of its driver and passes
// command texts to it; a FileManager reports through an error handler; a
// relation manager opens and closes its file.

#include "platform/export.h"
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class ErrorClass;

class KESTO_EXPORT File {
  public:
    explicit File(std::string label) : label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    const std::string& driver_name() const { return driver_; }
    void set_driver_name(std::string_view name) { driver_ = std::string(name); }
    bool opened() const { return opened_; }
    // Returns false when the driver refused (a driver that is not set refuses).
    bool open();
    void close();
    // Sends a command text to the driver, open or not; its handler decides.
    void send(std::string_view command);
    // What the driver does with open requests and command texts.
    std::function<bool(File&)> on_open;
    std::function<void(File&, std::string_view)> on_send;
    std::function<void(File&)> on_close;

  private:
    std::string label_;
    std::string driver_;
    bool opened_ = false;
};

class FileManager {
  public:
    explicit FileManager(File& file) : file_(&file) {}
    virtual ~FileManager() = default;
    virtual void SetErrors(ErrorClass* errors) { errors_ = errors; }
    ErrorClass* errors() const { return errors_; }
    File& file() const { return *file_; }

  private:
    File* file_;
    ErrorClass* errors_ = nullptr;
};

class KESTO_EXPORT RelationManager {
  public:
    explicit RelationManager(FileManager& primary) : primary_(&primary) {}
    // Opens the file (and its related files); the byte is the open mode, 0 the default.
    bool Open(unsigned char mode = 0);
    // Closes the file, whether or not the open succeeded.
    void Close(unsigned char mode = 0);
    FileManager& primary() const { return *primary_; }

  private:
    FileManager* primary_;
};

} // namespace platform
