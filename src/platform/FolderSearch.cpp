/*
 * Lists a folder with readdir(), giving each match Windows-style attributes. FindFirst() splits
 * the pattern, opens the folder and leaves the first match to FindNext(), which continues from the
 * position kept in m_dir.
 */
#include "FolderSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

uint32_t FolderSearch::attributesOf(int dirFd, const char* name, unsigned char dirType)
{
    uint32_t attr = 0;
    struct stat st;
    // Some file systems leave the type out of readdir()'s entries, so it is asked for here,
    // without following a link.
    if (dirType == DT_UNKNOWN) {
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            dirType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (dirType == DT_DIR) {
        attr |= faDirectory;
    } else if (dirType == DT_LNK) {
        attr |= faReparsePoint;
        // Flag 0 follows the link. A dangling one fails here and stays a plain faReparsePoint.
        if (fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            attr |= faDirectory;
    }
    if (name[0] == '.')
        attr |= faHidden;
    return attr ? attr : uint32_t(faNormal);
}

bool FolderSearch::FindFirst(const QByteArray& pattern, uint32_t attrMask, TSearchRec& rec)
{
    FindClose();
    const qsizetype slash = pattern.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : pattern.left(slash + 1);
    m_mask = pattern.mid(slash + 1);
    if (m_mask == "*.*")
        m_mask = "*";
    // An attrMask of 0x10 gives 0x0E: folders pass, while hidden, system and volume entries are
    // skipped.
    m_exclude = ~attrMask & (faHidden | faSysFile | faVolumeID | faDirectory);
    m_dir = opendir(folder.constData());
    if (!m_dir)
        return false;
    if (FindNext(rec))
        return true;
    FindClose();
    return false;
}

bool FolderSearch::FindNext(TSearchRec& rec)
{
    if (!m_dir)
        return false;
    DIR* dir = static_cast<DIR*>(m_dir);
    while (const dirent* entry = readdir(dir)) {
        if (m_mask != "*" && fnmatch(m_mask.constData(), entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        const uint32_t attr = attributesOf(dirfd(dir), entry->d_name, entry->d_type);
        if (attr & m_exclude)
            continue;
        rec.Name = QByteArray(entry->d_name);
        rec.Attr = attr;
        return true;
    }
    return false;
}

void FolderSearch::FindClose()
{
    if (m_dir)
        closedir(static_cast<DIR*>(m_dir));
    m_dir = nullptr;
}
