/*
 * Paints a label's text twice to give it a shadow, replacing QLabel's own painting. The setters
 * store a value and ask for a repaint only when it differs; paintEvent() then reads the fields
 * together with the label's alignment, font and palette.
 */
#include "Labels.h"

#include <QPainter>

TLabel3D::TLabel3D(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
}

void TLabel3D::setBackColor(const QColor& value)
{
    if (value == m_backColor)
        return;
    m_backColor = value;
    update();
}

void TLabel3D::setDepth(int value)
{
    if (value == m_depth)
        return;
    m_depth = value;
    update();
}

void TLabel3D::setTransparent(bool value)
{
    if (value == m_transparent)
        return;
    m_transparent = value;
    update();
}

void TLabel3D::setShowAccelChar(bool value)
{
    if (value == m_showAccelChar)
        return;
    m_showAccelChar = value;
    update();
}

void TLabel3D::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    if (!m_transparent)
        painter.fillRect(r, palette().color(QPalette::Window));
    // Left, right or centred, always at the top, never wrapped.
    int flags = Qt::AlignTop;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    // Right wins over centre; anything else, justified text included, falls back to left.
    flags |= horizontal & Qt::AlignRight     ? Qt::AlignRight
             : horizontal & Qt::AlignHCenter ? Qt::AlignHCenter
                                             : Qt::AlignLeft;
    QString shown = text();
    if (m_showAccelChar)
        flags |= Qt::TextShowMnemonic;
    painter.setFont(font());
    // The shadow comes first so that the text covers it where they overlap. With a depth of 2 it
    // lies 2 pixels right and down.
    painter.setPen(m_backColor);
    painter.drawText(r.translated(m_depth, m_depth), flags, shown);
    // The Active group is named outright, so the text keeps its colour when the window loses
    // focus.
    painter.setPen(isEnabled() ? palette().color(QPalette::Active, QPalette::WindowText)
                               : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(r, flags, shown);
}
