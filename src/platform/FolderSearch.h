#pragma once

#include <QByteArray>
#include <cstdint>

// Windows-style attribute words of a folder entry.
enum : uint32_t
{
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faNormal = 0x80,
    faReparsePoint = 0x400,
    faAnyFile = 0x3F,
};

struct TSearchRec
{
    QByteArray Name; // the entry's name, without its folder
    uint32_t Attr = 0;
};

// A search of one folder, returning its entries ("." and ".." included) in the file system's
// order. A folder is faDirectory; a name starting with a dot adds faHidden; a symbolic link
// adds faReparsePoint (and faDirectory when it leads to a folder), so a walk that enters only
// plain folders never follows one.
class FolderSearch
{
public:
    FolderSearch() = default;
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;
    ~FolderSearch() { FindClose(); }

    // pattern is a folder, a '/' and a mask; "*" and "*.*" let every name through. Entries
    // with a hidden, system, volume or folder bit that attrMask lacks are skipped. Returns
    // false when the folder cannot be searched or holds no matching entry.
    bool FindFirst(const QByteArray& pattern, uint32_t attrMask, TSearchRec& rec);
    bool FindNext(TSearchRec& rec);
    void FindClose();

private:
    static uint32_t attributesOf(int dirFd, const char* name, unsigned char dirType);

    void* m_dir = nullptr; // DIR*
    QByteArray m_mask;
    uint32_t m_exclude = 0;
};
