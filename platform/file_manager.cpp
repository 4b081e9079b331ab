/*
 * Passes open, close and command requests for a file to the handlers set on it, keeping just the
 * opened flag; the relation manager reaches its file through primary_.
 */
#include "platform/file_manager.h"

namespace platform {

bool File::open() {
    if (opened_)
        return true;
    if (driver_.empty() || (on_open && !on_open(*this)))
        return false;
    opened_ = true;
    return true;
}

void File::close() {
    if (on_close)
        on_close(*this);
    opened_ = false;
}

void File::send(std::string_view command) {
    if (on_send)
        on_send(*this, command);
}

bool RelationManager::Open(unsigned char) {
    return primary_->file().open();
}

void RelationManager::Close(unsigned char) {
    primary_->file().close();
}

} // namespace platform
