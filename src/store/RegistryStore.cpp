/*
 * Holds registry-style keys and values in memory and saves them to one text file. Lookups and
 * edits load the file on first use; createKey() and setValue() change m_hive at once and also
 * append the edit to m_changes. flush() works from m_changes: it reads the file again under a
 * lock, replays the list on what it finds and swaps in the result, so an edit made to m_hive alone
 * would be lost at the next flush. The mutex is recursive because release() calls flush() while
 * holding it.
 */
#include "RegistryStore.h"

#include "Exception.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<RegistryStore> s_currentUser;
std::function<void(const QString&)> s_noticeHandler;

// Closes its descriptor on each return path. In flush() that also gives up the file lock, so the
// lock lasts until the function returns.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Creates the missing folders of a path, each with mode 0700; existing ones stay as they are.
// 0 or the errno of the failure.
int makeFolders(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf('/');
    // Parents come first: for "/a/b/c" with "/a/b" missing, the call for "/a/b" makes it before
    // "/a/b/c" is tried. A slash at position 0 ends the recursion.
    if (slash > 0)
        if (const int error = makeFolders(path.left(slash)))
            return error;
    // Another process may create the folder between stat() and mkdir(), so EEXIST counts as
    // success.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// The owner took away its own write permission: it is not to be written, even where the
// system would let this user (root, say) do it.
bool markedReadOnly(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && st.st_uid == ::geteuid() &&
           !(st.st_mode & S_IWUSR);
}

// write() may take fewer bytes than asked or be interrupted by a signal, so the loop goes on from
// where it stopped. On false, errno still holds the reason for the caller.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

RegistryStore::RegistryStore(QString filePath) : m_path(std::move(filePath)) {}

QString RegistryStore::defaultPath()
{
    return userConfigFolder() + QStringLiteral("/zuvola/registry.reg");
}

RegistryStore& RegistryStore::currentUser()
{
    if (!s_currentUser)
        s_currentUser = std::make_unique<RegistryStore>(defaultPath());
    return *s_currentUser;
}

// Edits not yet flushed go with the store, and a reference obtained earlier from currentUser()
// must not be used afterwards.
void RegistryStore::resetCurrentUser()
{
    s_currentUser.reset();
}

void RegistryStore::setNoticeHandler(std::function<void(const QString&)> handler)
{
    s_noticeHandler = std::move(handler);
}

// "Software\X" becomes "HKEY_CURRENT_USER\Software\X", and an empty path names the root itself.
// Changes are recorded with this full path, so apply() must not add the prefix again.
QByteArray RegistryStore::full(const QByteArray& path)
{
    return path.isEmpty() ? QByteArray("HKEY_CURRENT_USER") : "HKEY_CURRENT_USER\\" + path;
}

void RegistryStore::apply(RegHive& hive, const Change& c)
{
    switch (c.kind) {
    case Change::CreateKey:
        hive.createKey(c.path);
        break;
    case Change::Set:
        hive.setValue(c.path, c.name, c.value);
        break;
    }
}

std::optional<RegHive> RegistryStore::readFile(bool* damaged)
{
    *damaged = false;
    QFile file(m_path);
    // A missing file, like an empty one below, is a store without keys and not a damaged one.
    if (!file.exists())
        return RegHive{};
    if (!file.open(QIODevice::ReadOnly)) {
        fail(m_path, errno ? errno : EIO);
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    file.close();
    if (text.isEmpty())
        return RegHive{};
    QByteArray why;
    if (auto hive = RegHive::parse(text, &why))
        return hive;
    *damaged = true;
    // The time goes down to milliseconds so that a file set aside earlier is not replaced by this
    // one.
    const QString aside =
        m_path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData());
    if (s_noticeHandler)
        s_noticeHandler(QCoreApplication::translate(
                            "RegistryStore",
                            "設定ファイル %1 が壊れていたため読み込めませんでした (%2)。"
                            "このファイルは %3 として残し、設定を初期状態に戻します。")
                            .arg(m_path, QString::fromUtf8(why), aside));
    return RegHive{};
}

void RegistryStore::ensureLoaded()
{
    if (m_loaded)
        return;
    // Set before the read because the notice handler runs inside readFile(): a handler that calls
    // back into the store must not start a second load. After a failed read m_hive stays empty,
    // and flush() reads the file afresh.
    m_loaded = true;
    bool damaged = false;
    if (auto hive = readFile(&damaged))
        m_hive = std::move(*hive);
}

void RegistryStore::createKey(const QByteArray& path)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    // An existing key records no change, so opening one leaves nothing to flush.
    if (m_hive.hasKey(full(path)))
        return;
    m_hive.createKey(full(path));
    m_changes.push_back({Change::CreateKey, full(path), {}, {}});
}

bool RegistryStore::keyExists(const QByteArray& path)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_hive.hasKey(full(path));
}

std::optional<RegValue> RegistryStore::value(const QByteArray& path, const QByteArray& name)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_hive.value(full(path), name);
}

QList<QByteArray> RegistryStore::valueNames(const QByteArray& path)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    QList<QByteArray> names;
    if (const RegHive::Key* key = m_hive.key(full(path)))
        for (const auto& [name, value] : key->values)
            names << name;
    return names;
}

bool RegistryStore::setValue(const QByteArray& path, const QByteArray& name, const RegValue& value)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (!m_hive.hasKey(full(path)))
        return false;
    m_hive.setValue(full(path), name, value);
    // Recorded even when the value is the same as before, so it still wins over what another copy
    // has saved meanwhile.
    m_changes.push_back({Change::Set, full(path), name, value});
    return true;
}

void RegistryStore::acquire()
{
    std::lock_guard lock(m_mutex);
    ++m_openKeys;
}

bool RegistryStore::release()
{
    std::lock_guard lock(m_mutex);
    // With two keys open, the first release goes from 2 to 1 and writes nothing; the second
    // reaches 0 and flushes. A release without a matching acquire() leaves the count at 0 and
    // returns true.
    if (m_openKeys > 0 && --m_openKeys == 0)
        return flush();
    return true;
}

bool RegistryStore::hasPendingChanges()
{
    std::lock_guard lock(m_mutex);
    return !m_changes.empty();
}

QString RegistryStore::lastError()
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

// Each early return on failure leaves m_hive and m_changes as they were, so a later call can try
// the same changes again.
bool RegistryStore::flush()
{
    std::lock_guard lock(m_mutex);
    if (m_changes.empty())
        return true;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (const int error = makeFolders(QFile::encodeName(folder)))
        return fail(folder, error);
    if (markedReadOnly(QFile::encodeName(folder)))
        return fail(folder, EACCES);
    // Checked here because rename() asks for write permission on the folder, not on the file it
    // replaces: a read-only file would not stop it.
    if (markedReadOnly(QFile::encodeName(m_path)))
        return fail(m_path, EACCES);
    Fd lockFd;
    // The lock sits on a file of its own because the registry file is replaced by each save: a
    // lock on it would stay with the old file. It is held from the read through the merge to the
    // write, so that two copies cannot both start from the same contents.
    lockFd.fd = ::open(QFile::encodeName(m_path + QStringLiteral(".lock")).constData(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd.fd < 0 || ::flock(lockFd.fd, LOCK_EX) != 0)
        return fail(m_path + QStringLiteral(".lock"), errno);
    // Another copy may have saved since this one read the file: start from what is there.
    bool damaged = false;
    std::optional<RegHive> base = readFile(&damaged);
    if (!base)
        return false;
    // When the file was damaged there is nothing on disk to merge into, so the hive in memory is
    // the base. It already contains the pending changes; replaying them in order ends with the
    // same values.
    RegHive merged = damaged ? m_hive : std::move(*base);
    for (const Change& c : m_changes)
        apply(merged, c);
    if (!writeFile(merged))
        return false;
    // From here on, values saved by other copies are visible in this one too.
    m_hive = std::move(merged);
    m_changes.clear();
    return true;
}

bool RegistryStore::fail(const QString& path, int error)
{
    m_lastError = QCoreApplication::translate("RegistryStore", "%1 に書き込めません (%2)")
                      .arg(path, SystemErrorText(error));
    return false;
}

bool RegistryStore::writeFile(const RegHive& hive)
{
    const QByteArray target = QFile::encodeName(m_path);
    // The temporary file lies in the same folder because rename() cannot cross file systems; the
    // process id keeps two processes from sharing one.
    const QByteArray temp = target + ".tmp-" + QByteArray::number(::getpid());
    Fd out;
    out.fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    bool ok = out.fd >= 0 && writeAll(out.fd, hive.serialize()) && ::fsync(out.fd) == 0;
    if (ok) {
        // Closed by hand because close() can report a write error too; -1 then keeps the
        // destructor from closing the number again.
        ok = ::close(out.fd) == 0;
        out.fd = -1;
    }
    if (ok)
        ok = ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        // Saved first, since unlink() may change errno.
        const int error = errno;
        ::unlink(temp.constData());
        return fail(m_path, error);
    }
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here does not fail the save.
    Fd dir;
    dir.fd = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return true;
}
