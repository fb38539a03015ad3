/*
 * Keeps integers and strings in one group of an INI file through QSettings. Both constructors
 * enter the group and nothing leaves it, so the keys passed in later are relative to it. Each
 * write goes through Flush, which prepares the file, syncs it and reports the outcome.
 */
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace zotp {

namespace {

// The store is the user's own: its folder is made 0700 and the file 0600 before the first write,
// so the settings never exist with wider rights (later writes keep the file's rights).
void PrepareFile(const QString& fileName) {
    const QFileInfo info(fileName);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (!info.absoluteDir().exists()) {
        // mkpath creates folders with the rights the umask allows, so the new folder is narrowed
        // afterwards; a folder that already exists keeps its mode.
        QDir().mkpath(info.absoluteDir().absolutePath());
        ::chmod(folder.constData(), S_IRWXU);
    }
    const QByteArray path = QFile::encodeName(fileName);
    // There is no O_TRUNC, so settings already in the file survive; the 0600 applies only when
    // this call creates it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QString::fromLatin1(kOrganisation),
                                             QString::fromLatin1(kOrganisation))) {
    m_settings->beginGroup(QString::fromLatin1(kGroup));
}

SettingsStore::SettingsStore(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {
    m_settings->beginGroup(QString::fromLatin1(kGroup));
}

SettingsStore::~SettingsStore() = default;

int SettingsStore::GetInt(const QString& key, int fallback) const {
    const QVariant value = m_settings->value(key);
    bool ok = false;
    // Values from an INI file come back as text: "12" converts to 12, while "abc" clears ok and
    // gives the fallback.
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? number : fallback;
}

QString SettingsStore::GetString(const QString& key, const QString& fallback) const {
    const QVariant value = m_settings->value(key);
    return value.isValid() ? value.toString() : fallback;
}

bool SettingsStore::Contains(const QString& key) const {
    return m_settings->contains(key);
}

bool SettingsStore::SetInt(const QString& key, int value) {
    m_settings->setValue(key, value);
    return Flush();
}

bool SettingsStore::SetString(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    return Flush();
}

QString SettingsStore::FilePath() const {
    return m_settings->fileName();
}

bool SettingsStore::Flush() {
    // This must come before sync(): setValue has so far changed only the copy in memory, and
    // sync() is what writes the file.
    PrepareFile(m_settings->fileName());
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        return false;
    }
    // The store is the user's own: nobody else reads it.
    const QByteArray path = QFile::encodeName(m_settings->fileName());
    return ::chmod(path.constData(), S_IRUSR | S_IWUSR) == 0;
}

}  // namespace zotp
