// SPDX-License-Identifier: MIT
// The one remembered setting.
#include "ui/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mff;

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readBack_data();
    void readBack();
    void nonTextValueIsAnError();
    void unwritableStoreIsAnError();
};

void TestSettingsStore::readBack_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    const QString fallback = QStringLiteral("jpg;mov;mp3;mpg");
    QTest::newRow("nothing stored gives the default") << false << QString() << fallback;
    // A stored empty value is a value in its own right: it is read back as empty, not replaced by
    // the default.
    QTest::newRow("an empty value is not the default") << true << QString() << QString();
    QTest::newRow("blanks and case come back unchanged")
        << true << QStringLiteral("  PDF; bmp ,zip ") << QStringLiteral("  PDF; bmp ,zip ");
}

void TestSettingsStore::readBack()
{
    QFETCH(bool, write);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The ini file lives in a temporary folder, so every row starts with an empty store.
    SettingsStore store(dir.filePath(QStringLiteral("settings.ini")));
    if (write)
        store.WriteSetting(QStringLiteral("Files types"), value);
    QCOMPARE(store.ReadSetting(QStringLiteral("Files types"), QStringLiteral("jpg;mov;mp3;mpg")), expected);
}

void TestSettingsStore::nonTextValueIsAnError()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The key's space is written escaped as %20, as QSettings stores it, and the value uses the
    // @ByteArray form, so the key is found but its value is not text.
    file.write("[General]\nFiles%20types=@ByteArray(\\x1\\x2)\n");
    file.close();
    SettingsStore store(ini);
    try {
        store.ReadSetting(QStringLiteral("Files types"), QStringLiteral("x"));
        QFAIL("no error raised");
    } catch (const SettingsError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid data type for 'Files types'"));
    }
}

void TestSettingsStore::unwritableStoreIsAnError()
{
    QTemporaryDir dir;
    // A regular file named "file" makes "file/settings.ini" impossible to create, so writing must
    // raise SettingsError.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store(dir.filePath(QStringLiteral("file/settings.ini")));
    QVERIFY_THROWS_EXCEPTION(SettingsError, store.WriteSetting(QStringLiteral("Files types"), QStringLiteral("x")));
}

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "TestSettingsStore.moc"
