#pragma once

#include "CONF.h"
#include "RegistryStore.h"
#include "ScriptedDevice.h"
#include "TestApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// The real main window with a scripted sequencer and a fresh store.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script.install();
        TestApp::get().boxes.clear();
        recreate();
    }
    // A new main window over a store holding exactly these lines of a .reg file (the store's
    // header is added); an empty text means no store file at all.
    void recreate(const QByteArray& storeLines = {})
    {
        window.reset();
        writeStore(storeLines);
        window = std::make_unique<TZUVOLAMAIN>();
    }
    static void writeStore(const QByteArray& lines)
    {
        const QString path = RegistryStore::defaultPath();
        QFile::remove(path);
        if (!lines.isEmpty()) {
            QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("Windows Registry Editor Version 5.00\n\n" + lines);
        }
        RegistryStore::resetCurrentUser();
    }
    static QByteArray storeText()
    {
        QFile f(RegistryStore::defaultPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void TearDown() override
    {
        window.reset();
        setSequencerFactory({});
    }
    std::vector<ShownBox>& boxes() { return TestApp::get().boxes; }
    // Creates an empty file (songs are chosen by name; the scripted device never reads them).
    QString touch(const QString& relative)
    {
        const QString path = songs.path() + QLatin1Char('/') + relative;
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    void setList(const QStringList& entries)
    {
        window->ListBox->clear();
        window->ListBox->addItems(entries);
    }
    QStringList entries() const
    {
        QStringList l;
        for (int i = 0; i < window->ListBox->count(); ++i)
            l << window->ListBox->item(i)->text();
        return l;
    }
    QStringList bgmItems() const
    {
        QStringList items;
        for (int i = 0; i < window->BGM->count(); ++i)
            items << window->BGM->itemText(i);
        return items;
    }
    // Ends the song that plays and waits until the next one has been opened.
    bool endSongAndWaitForNextOpen()
    {
        const int opens = int(script.log.size());
        if (!script.endSong())
            return false;
        return TestApp::waitFor([&] { return int(script.log.size()) > opens + 1; }, 10000);
    }
    static void settle(int ms = 0) { TestApp::processFor(ms); }

    DeviceScript script;
    QTemporaryDir songs;
    std::unique_ptr<TZUVOLAMAIN> window;
};
