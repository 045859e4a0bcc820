/*
 * Offers Windows' folder browser as a modal Qt dialog. SHBrowseForFolderA() builds the dialog
 * together with a hidden window, tells the caller's callback about the start and each selection
 * change, and obeys the messages the callback sends to that window. Folders travel as item lists
 * from s_malloc: ParseDisplayName() makes one from a path, SHGetPathFromIDListA() reads the path
 * back, and whoever receives one returns it through Free(). s_state counts blocks and interfaces
 * and can force failures.
 */
#include "ShellBrowse.h"

#include "Application.h"
#include "HiddenWindow.h"
#include "PathCodec.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// An item list is one block from the shell's allocator: a header and the path.
struct ITEMIDLIST
{
    // Bytes in path, without the terminating zero.
    uint32_t length;
    uint8_t fileSystem;
    // The text runs on past the declared byte into the extra room makeItem() allocates.
    char path[1];
};

namespace {

ShellTestState s_state;
std::function<void(QDialog*, HWND, const BROWSEINFO&)> s_openedHook;
std::function<void(UINT, WPARAM, const QString&)> s_messageHook;

struct Malloc final : IMalloc
{
    void* Alloc(size_t size) override
    {
        // A count of 2 lets two blocks through and fails the third call; a negative count never
        // runs out.
        if (s_state.failAllocAfter == 0)
            return nullptr;
        if (s_state.failAllocAfter > 0)
            --s_state.failAllocAfter;
        ++s_state.liveBlocks;
        return std::calloc(1, size);
    }
    void Free(void* block) override
    {
        if (!block)
            return;
        --s_state.liveBlocks;
        std::free(block);
    }
    // The object is static, so releasing it lowers the count and destroys nothing.
    ULONG Release() override { return ULONG(--s_state.liveInterfaces); }
} s_malloc;

LPITEMIDLIST makeItem(const QByteArray& path, bool fileSystem)
{
    // The struct's size already includes one path byte, which leaves room for the terminating
    // zero.
    auto* item =
        static_cast<LPITEMIDLIST>(s_malloc.Alloc(sizeof(ITEMIDLIST) + size_t(path.size())));
    if (!item)
        return nullptr;
    item->length = uint32_t(path.size());
    item->fileSystem = fileSystem ? 1 : 0;
    std::memcpy(item->path, path.constData(), size_t(path.size()));
    item->path[path.size()] = '\0';
    return item;
}

struct DesktopFolder final : IShellFolder
{
    HRESULT ParseDisplayName(HWND, void*, const char16_t* name, ULONG*, LPITEMIDLIST* item,
                             ULONG*) override
    {
        *item = nullptr;
        const QByteArray path = encodePath(QString::fromUtf16(name));
        struct stat st;
        // stat() follows links, so a link to a folder is accepted. A file or a missing path fails,
        // with *item left null.
        if (path.isEmpty() || ::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return E_FAIL;
        *item = makeItem(path, true);
        return *item ? S_OK : E_FAIL;
    }
    ULONG Release() override { return ULONG(--s_state.liveInterfaces); }
} s_desktop;

} // namespace

ShellTestState& shellTestState()
{
    return s_state;
}

void setBrowserOpenedHook(std::function<void(QDialog*, HWND, const BROWSEINFO&)> hook)
{
    s_openedHook = std::move(hook);
}

void setBrowserMessageHook(std::function<void(UINT, WPARAM, const QString&)> hook)
{
    s_messageHook = std::move(hook);
}

HRESULT SHGetMalloc(IMalloc** malloc)
{
    *malloc = nullptr;
    if (s_state.failMalloc)
        return E_FAIL;
    ++s_state.liveInterfaces;
    *malloc = &s_malloc;
    return S_OK;
}

HRESULT SHGetDesktopFolder(IShellFolder** folder)
{
    *folder = nullptr;
    if (s_state.failDesktopFolder)
        return E_FAIL;
    ++s_state.liveInterfaces;
    *folder = &s_desktop;
    return S_OK;
}

BOOL SHGetPathFromIDListA(const ITEMIDLIST* item, char* buffer)
{
    buffer[0] = '\0';
    // The length leaves out the terminating zero, so 4095 bytes is the longest path that fits; the
    // copy below takes the zero along.
    if (!item || !item->fileSystem || item->length >= uint32_t(MAX_PATH))
        return 0;
    std::memcpy(buffer, item->path, item->length + 1);
    return 1;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFO* info)
{
    QDialog dialog;
    if (Application* app = Application::instance())
        app->PrepareModal(&dialog);
    else
        dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(QCoreApplication::translate("ShellBrowse", "フォルダの参照"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(info->lpszTitle ? decodePath(info->lpszTitle) : QString());
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* status = new QLabel;
    status->setVisible(info->ulFlags & BIF_STATUSTEXT);
    layout->addWidget(status);
    auto* model = new QFileSystemModel(&dialog);
    model->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    model->setRootPath(QStringLiteral("/"));
    auto* view = new QTreeView;
    view->setObjectName(QStringLiteral("folders"));
    view->setModel(model);
    // Column 0 is the name; the size, type and date columns are hidden.
    for (int column = 1; column < model->columnCount(); ++column)
        view->hideColumn(column);
    view->setHeaderHidden(true);
    // Without a root, or with one outside the file system, the tree starts at "/".
    const QString rootPath = info->pidlRoot && info->pidlRoot->fileSystem
                                 ? decodePath(info->pidlRoot->path)
                                 : QStringLiteral("/");
    view->setRootIndex(model->index(rootPath));
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(QCoreApplication::translate("ShellBrowse", "キャンセル"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(420, 460);

    // The browser's own window, which takes the callback's messages.
    const HWND window = AllocateHWnd([&](TMessage& m) {
        // LParam is a text pointer for some messages and a plain number for BFFM_ENABLEOK, so it
        // must not be read as text before the message is known.
        const auto* text = reinterpret_cast<const char*>(m.LParam);
        if (s_messageHook)
            s_messageHook(m.Msg, m.WParam,
                          m.Msg == BFFM_ENABLEOK || !text ? QString::number(m.LParam)
                                                          : decodePath(text));
        if (m.Msg == BFFM_SETSELECTIONA && m.WParam && text) {
            // Selected, the tree opened down to it and below it.
            const QModelIndex index = model->index(decodePath(text));
            if (index.isValid()) {
                // Starts with the folder itself and climbs to the top, so every level above it is
                // open as well.
                for (QModelIndex up = index; up.isValid(); up = up.parent())
                    view->expand(up);
                view->setCurrentIndex(index);
                view->scrollTo(index);
            }
        } else if (m.Msg == BFFM_SETSTATUSTEXTA) {
            status->setText(text ? decodePath(text) : QString());
        } else if (m.Msg == BFFM_ENABLEOK) {
            buttons->button(QDialogButtonBox::Ok)->setEnabled(m.LParam != 0);
        }
    });
    // What counts is the selection, never the place the keyboard focus lands on: OK takes
    // only a folder that was chosen, and is disabled while there is none.
    auto selected = [view] {
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        return rows.isEmpty() ? QModelIndex() : rows.first();
    };
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, &dialog, [&] {
        const QModelIndex current = selected();
        // Set before the callback runs, so a BFFM_ENABLEOK sent from the callback has the last
        // word.
        ok->setEnabled(current.isValid());
        if (!info->lpfn)
            return;
        // The item lives only for the length of the callback, which must copy whatever it wants to
        // keep. It is null when nothing is selected.
        LPITEMIDLIST item =
            current.isValid() ? makeItem(encodePath(model->filePath(current)), true) : nullptr;
        info->lpfn(window, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item), info->lParam);
        s_malloc.Free(item);
    });
    // Shown before BFFM_INITIALIZED, so the callback finds a complete dialog. A BFFM_SETSELECTIONA
    // sent from there changes the selection at once, and BFFM_SELCHANGED then reaches the callback
    // while it is still handling the first message.
    dialog.show();
    if (info->lpfn)
        info->lpfn(window, BFFM_INITIALIZED, 0, info->lParam);
    // Must come before exec(), which does not return until the dialog is closed.
    if (s_openedHook)
        s_openedHook(&dialog, window, *info);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The procedure refers to this function's locals, so its handle must go before they do.
    DeallocateHWnd(window);
    const QModelIndex chosen = selected();
    if (!accepted || !chosen.isValid())
        return nullptr;
    const QString path = model->filePath(chosen);
    // The file name of "/" is empty, so the path itself serves as the name there; "/home/music"
    // gives "music".
    const QByteArray name =
        encodePath(path == QLatin1String("/") ? path : QFileInfo(path).fileName());
    if (info->pszDisplayName) {
        // Cuts the name at 4095 bytes to keep room for the terminating zero.
        const qsizetype n = std::min<qsizetype>(name.size(), MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, name.constData(), size_t(n));
        info->pszDisplayName[n] = '\0';
    }
    // The caller owns this block. A failed allocation gives nullptr, the same as a cancelled
    // dialog.
    return makeItem(encodePath(path), true);
}
