// Long messages break into lines of about equal width, never leaving a character or two alone
// on the last line, and never where Japanese text may not break.
#include "DeviceErrors.h"
#include "MessageLines.h"
#include "TestApp.h"

#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 380;

TEST(MessageLines, ALineThatFitsAndTheTextsOwnBreaksStay)
{
    const QFontMetrics metrics(QApplication::font());
    for (const QString& text :
         {MciText::NotMidi.left(12), QStringLiteral("一行目\n二行目"), QStringLiteral("")})
        EXPECT_EQ(balancedLines(text, metrics, kWidth), text);
}

TEST(MessageLines, LongMessagesBreakIntoLinesOfAboutEqualWidth)
{
    const QFontMetrics metrics(QApplication::font());
    const QString path = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    const QString texts[] = {
        MciText::NoDeviceForType,
        MciText::TooManyTracks.arg(65).arg(64),
        MciText::NoSoundFont.arg(path),
        MciText::SoundFontKept.arg(QStringLiteral("/home/someone/SoundFonts/") +
                                   QString(60, QLatin1Char('x')) + QStringLiteral(".sf2")),
        MciText::NoAudioOutput.arg(QStringLiteral("pulseaudio")) + QStringLiteral("。"),
    };
    const QString closing = QStringLiteral("、。）」ー");
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QStringList lines = balancedLines(text, metrics, kWidth).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        QString joined;
        int widest = 0;
        for (const QString& line : lines) {
            SCOPED_TRACE(line.toStdString());
            widest = std::max(widest, metrics.horizontalAdvance(line));
            EXPECT_LE(metrics.horizontalAdvance(line), kWidth);
            EXPECT_FALSE(closing.contains(line.front())) << "a line starts with closing text";
            EXPECT_NE(line.back(), QChar(u'「'));
            joined += line;
        }
        // Nothing lost but the spaces it broke at.
        EXPECT_EQ(joined.remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
        EXPECT_GE(metrics.horizontalAdvance(lines.back()) * 2, widest) << "a short last line";
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
