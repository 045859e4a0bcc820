/*
 * Declares a folder picker whose caller sets the public fields, calls Execute() and reads
 * Directory if it returns true. The two events may change the status text and the OK button while
 * the browser is open.
 */
#pragma once

#include "ShellBrowse.h"
#include "Windows.h"

#include <QObject>
#include <QString>
#include <functional>

// The ordinal is both the bit in TBrowseOptions and the index of the flag in BrowseFlags(). A new
// option needs its entry there and a higher loop limit; one byte has room for ordinals up to 7.
enum TBrowseOption : uint8_t
{
    biBrowseForComputer,
    biBrowseForPrinter,
    biDontGoBelowDomain,
    biReturnFSAncestors,
    biReturnOnlyFSDirs,
    biStatusText,
};
// A set of options in one byte: bit n for the option of ordinal n.
using TBrowseOptions = uint8_t;
constexpr TBrowseOptions Opt(TBrowseOption o)
{
    // Opt(biStatusText) is 1 << 5, or 32; join several with |.
    return TBrowseOptions(1u << o);
}

enum TOKButtonState : uint8_t
{
    obsNoChange = 0,
    obsEnable = 1,
    obsDisable = 2,
};

using TBrowseDialogEvent = std::function<void(QObject* Sender, HWND Wnd, const QString& Path,
                                              QString& ShowText, TOKButtonState& OKButtonState)>;

// The folder picker: runs the folder browser modally; on success the chosen folder is in
// Directory.
class TBrowseDialog : public QObject
{
    Q_OBJECT
public:
    explicit TBrowseDialog(QObject* Owner = nullptr);
    ~TBrowseDialog() override;

    // Also an input: if not empty, it is the folder selected when the browser opens.
    QString Directory;
    QString Caption;
    TBrowseOptions Options;
    QString Root;
    TBrowseDialogEvent OnInitialized;
    TBrowseDialogEvent OnSelectionChanged;

    const QString& DisplayName() const { return FDisplayName; }

    virtual bool MainWindowHook(TMessage& Message);
    virtual bool Execute();

    void DoInitialized(HWND Wnd, const QString& Path, QString& ShowText,
                       TOKButtonState& OKButtonState);
    void DoSelectionChanged(HWND Wnd, const QString& Path, QString& ShowText,
                            TOKButtonState& OKButtonState);

    static UINT BrowseFlags(TBrowseOptions options);
    static bool IsLive(const void* object);

private:
    QString FDisplayName;
};

int BrowseCallback(HWND Wnd, UINT Msg, LPARAM lParam, LPARAM lpData);
