/*
 * Turns the raw arguments into a decision: end with a text on one of the two outputs, or run with
 * a list of files. parse() decodes each argument with decodePath(), lets QCommandLineParser tell
 * options from names, and settles errors, help and version in that order before it looks at files.
 * Names then become absolute, through LocalFileOfUri() for file: URIs and currentFolder() for
 * relative ones.
 */
#include "CommandLine.h"

#include "Language.h"
#include "PathCodec.h"

#include <QCommandLineParser>
#include <QUrl>
#include <unistd.h>

namespace {

const char* const kUsage =
    QT_TRANSLATE_NOOP("CommandLine", R"(使い方: zuvola [オプション] [ファイル...]
MIDI ファイルを BGM としてタスクトレイから再生します。

オプション:
  -h, --help        この説明を表示して終了する
  -v, --version     バージョンを表示して終了する
  --new-instance    起動中の Zuvola があっても、もうひとつ起動する

ファイル:
  リストに加えて、最初のファイルをすぐに再生する MIDI ファイル。
  Zuvola がすでに起動しているときは、そちらに渡します。
)");

QString currentFolder()
{
    QByteArray buffer(4096, '\0');
    while (!::getcwd(buffer.data(), size_t(buffer.size()))) {
        // ERANGE means the name did not fit, so the buffer doubles (4096, 8192 and so on). Another
        // error, such as a folder since deleted, ends the loop with the root folder.
        if (errno != ERANGE)
            return QStringLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
    // The buffer keeps its full size, so the name is cut at getcwd's terminating zero.
    return decodePath(buffer.left(buffer.indexOf('\0')));
}

} // namespace

bool LocalFileOfUri(const QString& uri, QString* path)
{
    // Parsed leniently: names with blanks or stray bytes arrive unescaped from some callers.
    const QUrl url(uri, QUrl::TolerantMode);
    // QUrl gives the scheme in lower case, so FILE: passes as well.
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return false;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return false;
    // Decoded to bytes rather than to text by QUrl, so a name that is not valid UTF-8 survives:
    // %FF becomes the single byte FF. The fully encoded path is plain ASCII, so toLatin1() loses
    // nothing.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.startsWith('/'))
        return false;
    *path = decodePath(bytes);
    return true;
}

CommandLine CommandLine::parse(int argc, char** argv, const QString& version)
{
    CommandLine result;
    // The program's name stays in as the first entry, because QCommandLineParser::parse() skips
    // that one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << decodePath(QByteArray(argv[i]));

    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption showVersion(
        QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption newInstance(QStringLiteral("new-instance"));
    parser.addOptions({help, showVersion, newInstance});
    // parse() only reports a failure; process() would print and end the program by itself.
    if (!parser.parse(arguments)) {
        // Qt's own error text is English: said again here in the usage's language.
        const QStringList unknown = parser.unknownOptionNames();
        // Unknown names come without their dashes, which are put back by length: x becomes -x, foo
        // becomes --foo. The list is empty for other mistakes, such as a value given to an option
        // that takes none (--help=1).
        const QString what =
            unknown.isEmpty()
                ? Language::text(
                      "CommandLine",
                      QT_TRANSLATE_NOOP("CommandLine", "オプションの使い方が正しくありません"))
                : Language::text("CommandLine",
                                 QT_TRANSLATE_NOOP("CommandLine", "オプション「%1」はありません"))
                      .arg((unknown.first().size() == 1 ? QStringLiteral("-")
                                                        : QStringLiteral("--")) +
                           unknown.first());
        result.outcome = ExitFailure;
        result.output =
            QStringLiteral("zuvola: %1\n\n").arg(what) + Language::text("CommandLine", kUsage);
        return result;
    }
    if (parser.isSet(help)) {
        result.outcome = ExitSuccess;
        result.output = Language::text("CommandLine", kUsage);
        return result;
    }
    if (parser.isSet(showVersion)) {
        result.outcome = ExitSuccess;
        result.output = QStringLiteral("zuvola %1\n").arg(version);
        return result;
    }
    result.newInstance = parser.isSet(newInstance);
    const QString here = currentFolder();
    // A file: argument that LocalFileOfUri() refuses falls through to the other branches as an
    // ordinary name: file:x in /home becomes /home/file:x.
    for (const QString& name : parser.positionalArguments()) {
        QString local;
        if (name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) &&
            LocalFileOfUri(name, &local))
            result.files << local;
        else if (name.startsWith(QLatin1Char('/')))
            result.files << name;
        else
            result.files << here + QLatin1Char('/') + name;
    }
    return result;
}
