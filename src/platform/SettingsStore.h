// The per-user settings store: organisation "ZentrelOTP64", group "Settings210". Values are read
// with defaults; the file is private to the user (0600).
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace zotp {

class SettingsStore {
public:
    // The per-user store in the user's configuration folder.
    SettingsStore();
    // A store kept in `iniFile` (tests, or a folder given by the program).
    explicit SettingsStore(const QString& iniFile);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // A missing value, or one that is not an integer, gives `fallback`.
    int GetInt(const QString& key, int fallback) const;
    QString GetString(const QString& key, const QString& fallback) const;
    bool Contains(const QString& key) const;
    // Writes at once; false when the store could not be written.
    bool SetInt(const QString& key, int value);
    bool SetString(const QString& key, const QString& value);
    QString FilePath() const;

    static constexpr const char* kOrganisation = "ZentrelOTP64";
    static constexpr const char* kGroup = "Settings210";

private:
    bool Flush();
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace zotp
