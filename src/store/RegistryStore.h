#pragma once

#include "RegFile.h"

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

// The current user's hive, kept in one .reg text file. Changes stay in memory until they
// are flushed, which happens when the last open key is released (or on flush()). A flush
// takes a file lock, merges this copy's changes into what is on disk now (so another running
// copy's values survive unless this copy wrote the same value later), and replaces the file
// atomically. A file that cannot be read as a registry file is kept aside, never overwritten.
// A store file or folder that its owner made read-only is a store that cannot be written:
// it is never replaced, and the mode of an existing folder is never changed.
class RegistryStore
{
public:
    explicit RegistryStore(QString filePath);

    // The store of this user: $XDG_CONFIG_HOME/zuvola/registry.reg (default ~/.config).
    static RegistryStore& currentUser();
    // Forgets the current user's store, so that the next call reads the environment anew.
    static void resetCurrentUser();
    static QString defaultPath();

    // Paths are relative to HKEY_CURRENT_USER, with backslashes.
    void createKey(const QByteArray& path);
    bool keyExists(const QByteArray& path);
    std::optional<RegValue> value(const QByteArray& path, const QByteArray& name);
    // The names of a key's values, as first written; none when the key does not exist.
    QList<QByteArray> valueNames(const QByteArray& path);
    // False when the key does not exist.
    bool setValue(const QByteArray& path, const QByteArray& name, const RegValue& value);

    // Open key handles: the last release writes what changed.
    void acquire();
    bool release();
    // Writes the pending changes now. False when they could not be written; they stay pending.
    bool flush();
    bool hasPendingChanges();
    // Why the last flush failed: the file or folder and the system's reason, for the user.
    QString lastError();

    QString filePath() const { return m_path; }

    // Told once per damaged file found, with a message for the user.
    static void setNoticeHandler(std::function<void(const QString&)> handler);

private:
    struct Change
    {
        enum Kind
        {
            CreateKey,
            Set
        } kind;
        QByteArray path, name;
        RegValue value;
    };
    void ensureLoaded();
    // Reads the file; a damaged one is moved aside. nullopt when it could not be read at all.
    std::optional<RegHive> readFile(bool* damaged);
    bool writeFile(const RegHive& hive);
    bool fail(const QString& path, int error);
    static void apply(RegHive& hive, const Change& c);
    static QByteArray full(const QByteArray& path);

    QString m_path;
    std::recursive_mutex m_mutex;
    bool m_loaded = false;
    RegHive m_hive;
    std::vector<Change> m_changes;
    int m_openKeys = 0;
    QString m_lastError;
};
