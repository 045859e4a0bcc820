#pragma once

#include <QColor>
#include <QLabel>

// A label drawn twice to look embossed: a shadow copy in BackColor shifted right and down by
// Depth pixels, then the text itself in the font's colour.
class TLabel3D : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel3D(QWidget* parent = nullptr);

    QColor BackColor() const { return m_backColor; }
    void setBackColor(const QColor& value);
    int Depth() const { return m_depth; }
    void setDepth(int value);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool value);
    // An ampersand marks the next character (underlined) instead of being drawn.
    bool ShowAccelChar() const { return m_showAccelChar; }
    void setShowAccelChar(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backColor = Qt::white;
    int m_depth = 2;
    bool m_transparent = true;
    bool m_showAccelChar = true;
};
