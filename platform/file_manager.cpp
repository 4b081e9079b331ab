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

void File::close() { opened_ = false; }

void File::send(std::string_view command) {
    if (on_send)
        on_send(*this, command);
}

bool RelationManager::Open(unsigned char) {
    bool ok = primary_->file().open();
    if (ok)
        ++opens_;
    return ok;
}

void RelationManager::Close(unsigned char) {
    // Opens nest: the file closes when the last open is closed.
    if (opens_ > 0 && --opens_ == 0)
        primary_->file().close();
}

} // namespace platform
