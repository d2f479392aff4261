// User profile: one INI file read and written with QSettings (group = application name,
// key = key name, value = the raw bytes); a file that cannot be parsed is set aside on write.
// Not honoured: the anchor block; there is no system profile, only the user's file.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"
#include "folders.h"
#include "platform.h"

namespace {

// One entry takes about 150 bytes; a larger file is not ours and is not read whole.
constexpr qint64 MAX_PROFILE_BYTES = 1 << 20;
constexpr int LOCK_WAIT_MSEC = 10000;  // a writer holds the lock for one write, milliseconds
constexpr int LOCK_POLL_MSEC = 5;
// Set-aside files kept: profile.ini.bad, then profile.ini.bad.1 up to .bad.9.
constexpr int MAX_SET_ASIDE = 10;
// Some editors open a UTF-8 file with this mark; the file is the same without it.
constexpr QByteArrayView UTF8_BOM("\xEF\xBB\xBF");

// REFUSED: no regular file (a FIFO, a folder, a device), which no read or write may
// open: a FIFO's open would wait for a writer that never comes.
enum class PROFILE_STATE { MISSING, REFUSED, UNREADABLE, UNPARSEABLE, GOOD };

QString profile_dir() { return QFile::decodeName(ConfigFolderPath().c_str()); }

QString profile_path(const QString& dir) { return dir + QStringLiteral("/profile.ini"); }

QString entry_name(const char* app, const char* key) {
    return QString::fromUtf8(app) + QLatin1Char('/') + QString::fromUtf8(key);
}

// The settings' folder, made when missing; empty (with the reason set) when none can be had.
QString writable_dir() {
    const QString dir = profile_dir();
    if (dir.isEmpty()) {
        FailureSet("no folder for the settings: neither XDG_CONFIG_HOME nor HOME is an absolute path");
        return {};
    }
    return MakeFolders(QFile::encodeName(dir).toStdString()) ? dir : QString();
}

// QSettings says only that a write failed; a page written and synced beside the file
// finds the system's reason, if there is one (no space, a read-only file system).
const char* write_refusal(const QString& dir) {
    QByteArray probe = QFile::encodeName(dir + QStringLiteral("/.profile.ini.XXXXXX"));
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    static const char page[4096] = {};
    const ssize_t n = ::write(fd, page, sizeof page);
    const int error = n < 0 ? errno : n < ssize_t(sizeof page) ? ENOSPC : ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    ::unlink(probe.constData());
    return error ? std::strerror(error) : "the settings writer failed";
}

// Always FALSE, for the write that failed.
BOOL refused(const QString& path, const char* reason) {
    FailureSet("cannot save the settings to %s: %s", QFile::encodeName(path).constData(), reason);
    return FALSE;
}

bool line_parseable(QByteArrayView line) {
    line = line.trimmed();
    if (line.isEmpty() || line.front() == ';') return true;
    if (line.front() == '[') return line.size() > 2 && line.back() == ']';
    return line.indexOf('=') > 0;
}

// QSettings reads nearly anything. Garbage sets FormatError only when some line lacks '='
// or a '[' is left open, the keys of the other lines are still delivered, and a second
// QSettings on the same unchanged file reuses the cached parse and reports NoError; a
// write after a FormatError replaces the file with whatever keys it made out. So the
// bytes are judged here: valid UTF-8 with no control characters but tab, CR and LF, and
// every line blank, a ';' comment, a "[section]" or "key=value" with a non-empty key.
// QSettings itself writes nothing else.
bool parseable(const QByteArray& text) {
    if (!text.isValidUtf8()) return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
    const QByteArrayView all(text);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        if (!line_parseable(all.sliced(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// Sets the failure text for a file of `mode` that is no regular file; false then.
bool regular_or_refused(const char* path, mode_t mode) {
    if (S_ISREG(mode)) return true;
    FailureSet("%s is %s, not a regular file: remove it", path, FileKindText(mode));
    return false;
}

// `marked`, when given, tells whether a good file begins with the byte order mark. A
// symbolic link to a regular file is that file.
PROFILE_STATE inspect(const QString& path, bool* marked = nullptr) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) return errno == ENOENT ? PROFILE_STATE::MISSING : PROFILE_STATE::UNREADABLE;
    if (!regular_or_refused(name.constData(), st.st_mode)) return PROFILE_STATE::REFUSED;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return PROFILE_STATE::UNREADABLE;
    if (file.size() > MAX_PROFILE_BYTES) return PROFILE_STATE::UNPARSEABLE;
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) return PROFILE_STATE::UNREADABLE;
    const bool bom = text.startsWith(UTF8_BOM);
    if (bom) text.remove(0, UTF8_BOM.size());
    if (marked) *marked = bom;
    return parseable(text) ? PROFILE_STATE::GOOD : PROFILE_STATE::UNPARSEABLE;
}

// The stored bytes of a good file's entry; the failure text is set only for a file
// that is refused.
bool read_entry(const QString& path, const char* app, const char* key, QByteArray* bytes) {
    if (inspect(path) != PROFILE_STATE::GOOD) return false;
    const QSettings profile(path, QSettings::IniFormat);
    const QVariant value = profile.value(entry_name(app, key));
    if (profile.status() != QSettings::NoError || value.typeId() != QMetaType::QByteArray) return false;
    *bytes = value.toByteArray();
    return true;
}

// Renames the file to the first free set-aside name. With all of them taken the last
// is replaced: the first ones hold what the user had before things went wrong, later
// ones mostly the same fault again.
bool set_aside(const QString& path) {
    QByteArray target;
    for (int k = 0; k < MAX_SET_ASIDE; ++k) {
        target = QFile::encodeName(path + QStringLiteral(".bad") + (k ? QStringLiteral(".%1").arg(k) : QString()));
        struct stat st;
        if (::lstat(target.constData(), &st) != 0 && errno == ENOENT) break;
    }
    return std::rename(QFile::encodeName(path).constData(), target.constData()) == 0;
}

// Rewrites a good file without its byte order mark. QSettings reads the mark as a line
// of its own that lacks '=': a lookup of one section passes it by, but a write, which
// parses every section, fails with FormatError.
bool drop_mark(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = in.readAll();
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text.sliced(UTF8_BOM.size())) == text.size() - UTF8_BOM.size() &&
           out.commit();
}

// flock on a file that is never removed, so the kernel releases it when its holder dies,
// however it dies: writers take it exclusive over a whole write, readers shared over a
// read. Returns the descriptor that holds the lock, or -1; LOCK_REFUSED for a lock that
// is no regular file (opened without waiting, so a FIFO there holds nothing up).
constexpr int LOCK_REFUSED = -2;

int lock_profile(const QString& dir, int operation) {
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/profile.lock"));
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EISDIR) {  // O_CREAT opens no folder
        regular_or_refused(path.constData(), S_IFDIR);
        return LOCK_REFUSED;
    }
    if (fd < 0) {
        FailureSet("cannot open %s: %s", path.constData(), std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !regular_or_refused(path.constData(), st.st_mode)) {
        ::close(fd);
        return LOCK_REFUSED;
    }
    for (int waited_msec = 0; ::flock(fd, operation | LOCK_NB) != 0; waited_msec += LOCK_POLL_MSEC) {
        if (errno != EWOULDBLOCK || waited_msec >= LOCK_WAIT_MSEC) {
            if (errno == EWOULDBLOCK)
                FailureSet("cannot lock %s: another writer has held it for %d s", path.constData(), LOCK_WAIT_MSEC / 1000);
            else
                FailureSet("cannot lock %s: %s", path.constData(), std::strerror(errno));
            ::close(fd);
            return -1;
        }
        ::usleep(LOCK_POLL_MSEC * 1000);
    }
    return fd;
}

// Serialises the writers of one profile. QSettings' own lock (profile.ini.lock, a
// QLockFile) is taken only inside this one, so one found while holding it was left by a
// killed writer; QLockFile takes an empty one (killed before it recorded its pid) as
// live for 30 s, so it is removed here.
int lock_writers(const QString& dir) {
    const int fd = lock_profile(dir, LOCK_EX);
    if (fd < 0) return fd;
    for (const char* left : {"/profile.ini.lock", "/profile.ini.lock.rmlock"})
        ::unlink(QFile::encodeName(dir + QLatin1String(left)).constData());
    return fd;
}

qint64 modified_msec(const QByteArray& path) {
    struct stat st;
    if (::stat(path.constData(), &st) != 0) return -1;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// QSettings tells a changed file by its size and modification time in milliseconds, but
// file systems stamp times in clock ticks (4 ms here): a file of the same size that
// another writer wrote within the tick looks unchanged, and QSettings merges its stale
// copy over it, losing that write. So every write ends at least 1 ms after the last.
void advance_modified(const QByteArray& path, qint64 before_msec) {
    if (before_msec < 0 || modified_msec(path) > before_msec) return;
    const qint64 msec = before_msec + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(msec / 1000), long(msec % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

// Under the writers' lock, so an instance that found the same garbage does not set
// aside the fresh file another has just written. QSettings writes into a new file that
// it renames over the old one (QSaveFile without direct-write fallback), after
// rereading and merging the file.
BOOL write_locked(const QString& path, const char* app, const char* key, const void* buffer, USHORT size) {
    const QString dir = QFileInfo(path).path();
    const qint64 before_msec = modified_msec(QFile::encodeName(path));
    bool marked = false;
    switch (inspect(path, &marked)) {
    case PROFILE_STATE::REFUSED:
        return FALSE;
    case PROFILE_STATE::UNREADABLE:
        return refused(path, "the file there cannot be read");
    case PROFILE_STATE::UNPARSEABLE:
        if (!set_aside(path)) return refused(path, std::strerror(errno));
        break;
    case PROFILE_STATE::GOOD:
        if (marked && !drop_mark(path)) return refused(path, write_refusal(dir));
        break;
    default:
        break;
    }
    QSettings profile(path, QSettings::IniFormat);
    if (profile.status() != QSettings::NoError) return refused(path, "the file there cannot be read");
    profile.setAtomicSyncRequired(true);  // the default, and what keeps the old file on failure
    profile.setValue(entry_name(app, key), QByteArray(static_cast<const char*>(buffer), size));
    profile.sync();
    if (profile.status() != QSettings::NoError) return refused(path, write_refusal(dir));
    advance_modified(QFile::encodeName(path), before_msec);
    return TRUE;
}

// Calls write(path of the profile) under the writers' lock and returns what it did;
// FALSE without calling it where there is no folder to write or no lock to be had.
template <class WRITE>
BOOL with_writers_lock(WRITE write) {
    const QString dir = writable_dir();
    if (dir.isEmpty()) return FALSE;
    const int lock = lock_writers(dir);
    if (lock < 0) return FALSE;
    const BOOL written = write(profile_path(dir));
    ::close(lock);
    return written;
}

}  // namespace

BOOL WinQueryProfileData(HAB, const char* app, const char* key, void* buffer, USHORT* size) {
    FailureClear();
    if (!app || !key || !size || (!buffer && *size)) return FALSE;
    const QString dir = profile_dir();
    if (dir.isEmpty()) return FALSE;
    // QSettings keeps what it read of a file per process, with the size and time it finds
    // after reading; a write landing in between pairs the old contents with the new
    // file's stamp, and every later read in this process, a merge's too, is answered
    // from that stale copy while the file stands. Without the lock (no folder for it, or
    // a writer stuck for LOCK_WAIT_MSEC) the entry is read all the same.
    const int lock = lock_profile(dir, LOCK_SH);
    if (lock == LOCK_REFUSED) return FALSE;
    FailureClear();  // a lock that could not be had is no reason to refuse the read
    QByteArray bytes;
    const bool found = read_entry(profile_path(dir), app, key, &bytes);
    if (lock >= 0) ::close(lock);
    if (!found) return FALSE;
    const USHORT delivered = bytes.size() < *size ? static_cast<USHORT>(bytes.size()) : *size;
    if (delivered) std::memcpy(buffer, bytes.constData(), delivered);
    *size = delivered;
    return TRUE;
}

BOOL WinWriteProfileData(HAB, const char* app, const char* key, const void* buffer, USHORT size) {
    if (!app || !key || (!buffer && size)) return FALSE;
    return with_writers_lock([&](const QString& path) { return write_locked(path, app, key, buffer, size); });
}

BOOL WinMergeProfileData(HAB, const char* app, const char* key, const void* buffer, const BYTE* changed, USHORT size) {
    if (!app || !key || (size && (!buffer || !changed))) return FALSE;
    return with_writers_lock([&](const QString& path) {
        QByteArray merged(static_cast<const char*>(buffer), size), stored;
        if (read_entry(path, app, key, &stored))
            for (qsizetype k = 0; k < merged.size() && k < stored.size(); ++k)
                if (!changed[k]) merged[k] = stored[k];
        return write_locked(path, app, key, merged.constData(), size);
    });
}
