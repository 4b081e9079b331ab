/*
 * Appends time-stamped lines to a list widget, trimming rows from the top first.
 */
#include "host/notices_list.h"

#include <QDateTime>

namespace host {

NoticesList::NoticesList() {
    setMinimumSize(360, 160);
    setWordWrap(true); // a failure is one long sentence
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void NoticesList::add(const QString& line) {
    // takeItem gives up ownership of the row, so it must be deleted here.
    while (count() >= kCapacity)
        delete takeItem(0);
    addItem(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + line);
    scrollToBottom();
}

} // namespace host
