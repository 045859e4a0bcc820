// The settings kept in the store: loaded while the window is created, saved when it closes.
#include "CONF.h"

#include "TRegIniFile.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
const QString kKey = QStringLiteral("Software\\Mirokuza\\Zuvola");
const QString kUnknownEntry = QStringLiteral("- unknown error!! plaez delete this -");
// The highest i for which a value "FILE" followed by i (in decimal, without padding) exists;
// -1 when there is none.
int HighestEntryIndex(const QStringList& names)
{
    int highest = -1;
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("FILE"), Qt::CaseInsensitive))
            continue;
        const QString digits = name.mid(4);
        bool ok = false;
        const int i = digits.toInt(&ok);
        if (ok && i >= 0 && digits == QString::number(i))
            highest = qMax(highest, i);
    }
    return highest;
}

} // namespace

void TZUVOLAMAIN::LoadSettings()
{
    TRegIniFile reg(kKey);
    // Integers read as ReadInteger reads them, noting whether a place was stored at all.
    int top, left;
    const bool hasTop = TRegIniFile::StrToInt(
        reg.ReadString(QStringLiteral("Window"), QStringLiteral("Top"), {}), &top);
    move(x(), hasTop ? top : y());
    const bool hasLeft = TRegIniFile::StrToInt(
        reg.ReadString(QStringLiteral("Window"), QStringLiteral("Left"), {}), &left);
    move(hasLeft ? left : x(), y());
    m_storedPlace = hasTop && hasLeft;
    const QString general = QStringLiteral("General");
    AutoRun->setChecked(reg.ReadBool(general, QStringLiteral("AutoRun"), AutoRun->isChecked()));
    Iconic->setChecked(reg.ReadBool(general, QStringLiteral("Iconic"), Iconic->isChecked()));
    IsDir->setChecked(reg.ReadBool(general, QStringLiteral("IsDir"), IsDir->isChecked()));
    SubDIR->setChecked(reg.ReadBool(general, QStringLiteral("SUBDir"), SubDIR->isChecked()));
    DirName->setText(reg.ReadString(general, QStringLiteral("DirName"), QString()));
    const int count = reg.ReadInteger(QStringLiteral("List"), QStringLiteral("FileCount"), 0);
    const ProgramListChange change(this);
    // A count far beyond the stored entries would fill the list with placeholders until
    // memory runs out: no further than the last entry there is.
    const int stored = HighestEntryIndex(reg.ReadSection(QStringLiteral("List"))) + 1;
    for (int i = 0; i < qMin(count, stored); ++i)
        ListBox->addItem(
            reg.ReadString(QStringLiteral("List"), QStringLiteral("FILE%1").arg(i), kUnknownEntry));
    reg.Release();
}

void TZUVOLAMAIN::SaveSettings()
{
    TRegIniFile reg(kKey);
    reg.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), y());
    reg.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), x());
    const QString general = QStringLiteral("General");
    reg.WriteBool(general, QStringLiteral("AutoRun"), AutoRun->isChecked());
    reg.WriteBool(general, QStringLiteral("Iconic"), Iconic->isChecked());
    reg.WriteBool(general, QStringLiteral("IsDir"), IsDir->isChecked());
    reg.WriteString(general, QStringLiteral("DirName"), DirName->text());
    reg.WriteBool(general, QStringLiteral("SUBDir"), SubDIR->isChecked());
    reg.WriteInteger(QStringLiteral("List"), QStringLiteral("FileCount"), ListBox->count());
    for (int i = 0; i < ListBox->count(); ++i)
        reg.WriteString(QStringLiteral("List"), QStringLiteral("FILE%1").arg(i),
                        ListBox->item(i)->text());
    reg.Release();
}

void TZUVOLAMAIN::placeAtFirstShow()
{
    // The stored place is kept only where the title bar can be reached on some screen.
    const QPoint grip(x() + 40, y() + 10);
    if (m_storedPlace && QGuiApplication::screenAt(grip))
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}
