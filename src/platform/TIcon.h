#pragma once

#include "Windows.h"

#include <QIcon>
#include <functional>

// A picture with a handle that the notification area understands. The handle is made when
// first asked for and lives as long as the picture does.
class TIcon
{
public:
    TIcon() = default;
    ~TIcon();
    TIcon(const TIcon&) = delete;
    TIcon& operator=(const TIcon&) = delete;

    bool Empty() const { return m_picture.isNull(); }
    HICON Handle();
    const QIcon& Picture() const { return m_picture; }
    void setPicture(const QIcon& picture);
    // Copies another icon's picture: same picture, independent object.
    void Assign(const TIcon& other) { setPicture(other.m_picture); }

    std::function<void()> OnChange;

    // What a handle names; an unknown handle names no picture.
    static QIcon FromHandle(HICON handle);

private:
    void releaseHandle();
    QIcon m_picture;
    HICON m_handle = 0;
};
