#pragma once
// The main window's list of notices: each line with its time, the newest
// at the bottom, and only the last kCapacity kept, so that a session of
// weeks holds a bounded list.

#include <QListWidget>

namespace host {

class NoticesList : public QListWidget {
  public:
    static constexpr int kCapacity = 500;
    NoticesList();
    // Adds LINE with the time now, dropping the oldest beyond kCapacity.
    void add(const QString& line);
};

} // namespace host
