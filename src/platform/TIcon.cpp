/*
 * Hands out numbers for pictures through one process-wide table guarded by a mutex, so
 * FromHandle() can look one up from any thread. An icon enters the table at its first Handle()
 * call and leaves it when its picture changes or it is destroyed.
 */
#include "TIcon.h"

#include <QHash>
#include <mutex>

namespace {

struct Handles
{
    std::mutex mutex;
    QHash<HICON, QIcon> pictures;
    HICON next = 0x100;
};

Handles& handles()
{
    static Handles h;
    return h;
}

} // namespace

TIcon::~TIcon()
{
    releaseHandle();
}

void TIcon::releaseHandle()
{
    if (!m_handle)
        return;
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    h.pictures.remove(m_handle);
    m_handle = 0;
}

HICON TIcon::Handle()
{
    // An empty icon gets 0, which means no handle. Numbers count up from 0x100 and are not given
    // again after release, so an old handle does not come to name a newer picture.
    if (!m_handle && !Empty()) {
        Handles& h = handles();
        std::lock_guard lock(h.mutex);
        m_handle = h.next++;
        h.pictures.insert(m_handle, m_picture);
    }
    return m_handle;
}

void TIcon::setPicture(const QIcon& picture)
{
    releaseHandle();
    m_picture = picture;
    if (OnChange)
        OnChange();
}

QIcon TIcon::FromHandle(HICON handle)
{
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    return h.pictures.value(handle);
}
