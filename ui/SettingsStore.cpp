// SPDX-License-Identifier: MIT
#include "ui/SettingsStore.h"

#include <QSettings>

namespace mff {

SettingsStore::SettingsStore() = default;
SettingsStore::SettingsStore(const QString& iniFile) : m_iniFile(iniFile) {}
SettingsStore::~SettingsStore() = default;

// Each call opens a fresh QSettings in INI format: the given file when one was set, else the
// per-user store named by kVendor and kApplication.
std::unique_ptr<QSettings> SettingsStore::open() const
{
    if (!m_iniFile.isEmpty())
        return std::make_unique<QSettings>(m_iniFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kVendor),
                                       QString::fromLatin1(kApplication));
}

void SettingsStore::WriteSetting(const QString& name, const QString& value)
{
    std::unique_ptr<QSettings> settings = open();
    settings->setValue(name, value);
    // sync writes at once, so status reports this write's failure; the value may still be set in
    // this QSettings object when the throw happens.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw SettingsError("Failed to set data for '" + name.toStdString() + "'");
}

QString SettingsStore::ReadSetting(const QString& name, const QString& defaultValue)
{
    std::unique_ptr<QSettings> settings = open();
    // A missing name returns the default without any type check.
    if (!settings->contains(name))
        return defaultValue;
    const QVariant value = settings->value(name);
    if (value.typeId() != QMetaType::QString)
        throw SettingsError("Invalid data type for '" + name.toStdString() + "'");
    return value.toString();
}

} // namespace mff
