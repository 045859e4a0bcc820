// The English texts say what happened in plain words: no name of another system's devices,
// every message a sentence that starts with a capital, every text translated.
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

struct Message
{
    QString context, source, translation;
    bool finished = true;
};

std::vector<Message> readTs(const QString& path)
{
    std::vector<Message> messages;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            m = Message{context, {}, {}, true};
        } else if (xml.name() == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            m.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            m.translation = xml.readElementText();
            messages.push_back(m);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

TEST(TranslationWords, EnglishMessagesAreSentencesInPlainWords)
{
    const std::vector<Message> messages = readTs(QStringLiteral(ZUVOLA_TS_DIR "/zuvola_en.ts"));
    ASSERT_GT(messages.size(), 100u);
    // The contexts whose texts are messages about what went wrong.
    const QStringList messageContexts = {
        QStringLiteral("MciText"),       QStringLiteral("Exception"),
        QStringLiteral("LoudnessMeter"), QStringLiteral("RegistryStore"),
        QStringLiteral("SynthEngine"),   QStringLiteral("SynthSettings"),
        QStringLiteral("Autostart"),     QStringLiteral("TRegIniFile")};
    // A sentence, a place's name ("%1: ", "Line %1: ") before one, or a sentence whose
    // subject is a name ("'%1' has ...").
    const QRegularExpression startsASentence(
        QStringLiteral("^(?:(?:Line )?%\\d: [A-Z]|[A-Z]|['\"]?%\\d(?!:))"));
    for (const Message& m : messages) {
        SCOPED_TRACE((m.context + QStringLiteral(": ") + m.source).toStdString());
        EXPECT_TRUE(m.finished) << "not translated";
        EXPECT_FALSE(m.translation.contains(QLatin1String("MCI")))
            << "another system's device: " << m.translation.toStdString();
        if (messageContexts.contains(m.context)) {
            EXPECT_TRUE(startsASentence.match(m.translation).hasMatch())
                << m.translation.toStdString();
        }
    }
}

} // namespace
