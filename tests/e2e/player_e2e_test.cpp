// The built program, used as a person would: check folder mode, type a folder of songs,
// press play, hear two different songs one after the other, press stop.
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "WavReader.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Song k: k notes of 100 ms with 100 ms between them, then 400 ms of the song's own silence,
// so each song is one burst of sound whose length tells which song it was.
QByteArray song(int k)
{
    std::vector<SmfNote> notes;
    for (int i = 0; i < k; ++i)
        notes.push_back({i * 192, 96, 60 + 4 * i, 110, 0, 0});
    return makeSmf(notes, 384);
}

// The songs heard, in order, as their note counts.
std::vector<int> songsHeard(const Wav& wav)
{
    std::vector<int> heard;
    for (const auto& [from, to] : wav.soundRuns(0.004f, 180)) {
        const double ms = wav.ms(to - from);
        heard.push_back(int(ms / 200 + 0.5)); // the notes and about 100 ms of release
    }
    return heard;
}

TEST(PlayerEndToEnd, TypedFolderPlaysSongAfterSongUntilStopped)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no X server";
    ProgramRun run(&x);
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(writeFile(run.dir() + QStringLiteral("/songs/%1.mid").arg(k), song(k)) ||
                    (QDir().mkpath(run.dir() + QStringLiteral("/songs")) &&
                     writeFile(run.dir() + QStringLiteral("/songs/%1.mid").arg(k), song(k))));
    ASSERT_TRUE(run.start());
    const QString w = x.waitForWindow(QStringLiteral("Zuvola version 1.06"));
    ASSERT_FALSE(w.isEmpty()) << "the main window did not appear";
    QThread::msleep(500);
    // Positions from the window's description, below the menu bar.
    const int menu = x.geometry(w).height - 449;
    ASSERT_GT(menu, 10);
    x.click(w, 24, menu + 88 + 56);  // IsDir
    x.click(w, 150, menu + 88 + 94); // DirName
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
               run.dir() + QStringLiteral("/songs")});
    x.click(w, 213, menu + 68); // 再生

    // Wait until two different songs have followed one another.
    std::vector<int> heard;
    bool twoDifferent = false;
    for (int i = 0; i < 40 && !twoDifferent; ++i) {
        QThread::msleep(500);
        heard = songsHeard(Wav::read(run.wav()));
        for (size_t j = 1; j < heard.size(); ++j)
            twoDifferent = twoDifferent || (heard[j] != heard[j - 1] && heard[j - 1] > 0);
    }
    EXPECT_TRUE(twoDifferent) << "songs heard: " << heard.size();
    for (int k : heard)
        EXPECT_TRUE(k >= 1 && k <= 3) << k;

    x.click(w, 125, menu + 68); // 停止
    const qint64 stoppedAt = run.wavFrames();
    QThread::msleep(2500);
    const Wav wav = Wav::read(run.wav());
    ASSERT_GT(wav.level.size(), size_t(stoppedAt));
    EXPECT_FALSE(wav.anySound(0.004f, size_t(stoppedAt) + 44100 / 2))
        << "sound half a second after the stop";

    // Alt+F4: the window manager asks the window to close.
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w});
    x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    EXPECT_TRUE(run.process().waitForFinished(5000));
}

} // namespace
