#include "platform/qt/images.h"

#include "platform/regular_file.h"
#include "platform/resources.h"

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImageReader>

namespace platform::qt {
namespace {

QByteArray builtin_bytes(const std::string& name) {
    auto bytes = find_image(name);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QByteArray file_bytes(const std::string& name) {
    // A bare file name only: a list's icon names never reach outside the folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    // Only a regular file of the folder itself, up to the cap: a link out of
    // it, a FIFO (which would block the GUI thread) or a device is a missing
    // icon.
    auto bytes =
        read_regular_file(icon_folder() + "/" + name, {kMaxIconBytes, FileOwner::UserOrRoot});
    if (!bytes)
        return {};
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

QString key(const std::string& name) {
    return QString::fromStdString(name).toLower();
}

// Every image a (multi-size) ICO or CUR file holds.
QList<QImage> read_images(const QByteArray& bytes) {
    QList<QImage> images;
    if (bytes.isEmpty())
        return images;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    do {
        QImage image = reader.read();
        if (image.isNull())
            break;
        images.append(image);
    } while (reader.jumpToNextImage());
    return images;
}

} // namespace

bool ico_supported() {
    static const bool supported = QImageReader::supportedImageFormats().contains("ico");
    return supported;
}

QPixmap image_pixmap(const std::string& name) {
    static QHash<QString, QPixmap> cache;
    QString k = key(name);
    if (auto it = cache.constFind(k); it != cache.constEnd())
        return *it;
    QByteArray bytes = builtin_bytes(name);
    if (bytes.isEmpty())
        bytes = file_bytes(name);
    QPixmap pixmap;
    auto images = read_images(bytes);
    if (!images.isEmpty())
        pixmap = QPixmap::fromImage(images.front());
    cache.insert(k, pixmap);
    return pixmap;
}

QIcon list_icon(const std::string& file) {
    static QHash<QString, QIcon> cache;
    QString k = key(file);
    if (auto it = cache.constFind(k); it != cache.constEnd())
        return *it;
    QByteArray bytes = file_bytes(file);
    if (bytes.isEmpty())
        bytes = builtin_bytes(file);
    QIcon icon;
    for (const QImage& image : read_images(bytes))
        icon.addPixmap(QPixmap::fromImage(image));
    cache.insert(k, icon);
    return icon;
}

namespace {

// A cursor image's pixmap and the hot spot its CUR file gives.
std::optional<QCursor> read_cursor(const std::string& name) {
    QByteArray bytes = builtin_bytes(name);
    if (bytes.isEmpty())
        bytes = file_bytes(name);
    QPixmap pixmap = image_pixmap(name);
    if (pixmap.isNull())
        return std::nullopt;
    // A CUR file's first directory entry keeps the hot spot where an ICO
    // keeps its planes and bit count (bytes 10..13, little-endian).
    int hx = -1, hy = -1;
    auto u16 = [&](int at) {
        return static_cast<int>(static_cast<unsigned char>(bytes[at])) |
               static_cast<int>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    if (bytes.size() >= 22 && u16(0) == 0 && u16(2) == 2 && u16(4) >= 1) {
        hx = u16(10);
        hy = u16(12);
    }
    return QCursor(pixmap, hx, hy);
}

} // namespace

std::optional<QCursor> image_cursor(const std::string& name) {
    // A cursor made from an image builds its mask from it: once per name.
    static QHash<QString, std::optional<QCursor>> cache;
    QString k = key(name);
    if (auto it = cache.constFind(k); it != cache.constEnd())
        return *it;
    std::optional<QCursor> cursor = read_cursor(name);
    cache.insert(k, cursor);
    return cursor;
}

} // namespace platform::qt
