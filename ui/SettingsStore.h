// SPDX-License-Identifier: MIT
#pragma once

// The remembered settings ("Files types", "Quick search"), kept per user:
// QSettings under the vendor and "MorvaneFilesFinder" (the registry on
// Windows, an INI file under ~/.config on Linux).

#include <QString>
#include <memory>
#include <stdexcept>

class QSettings;

namespace mff {

class SettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SettingsStore
{
public:
    static constexpr const char* kVendor = "Morvane";
    static constexpr const char* kApplication = "MorvaneFilesFinder";

    // The user's own store.
    SettingsStore();
    // A store in the given INI file, for tests.
    explicit SettingsStore(const QString& iniFile);
    ~SettingsStore();

    // Throws SettingsError "Failed to set data for '<name>'" when the store
    // cannot be written.
    void WriteSetting(const QString& name, const QString& value);
    // The default when the value is missing. Throws SettingsError
    // "Invalid data type for '<name>'" when the value is not a text.
    QString ReadSetting(const QString& name, const QString& defaultValue);

private:
    std::unique_ptr<QSettings> open() const;
    QString m_iniFile;
};

} // namespace mff
