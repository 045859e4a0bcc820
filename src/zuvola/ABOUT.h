#pragma once

#include "Labels.h"
#include "ui_ABOUT.h"

#include <QDialog>

// The about box: made once at start-up, shown modally on request, hidden when closed.
class TABOUTBOX : public QDialog, public Ui::TABOUTBOX
{
    Q_OBJECT
public:
    explicit TABOUTBOX(QWidget* parent = nullptr);

    void Button1Click(QObject* Sender);
    // Shows the box modally; a box that is already showing cannot be made modal again.
    int ShowModal();

protected:
    void hideEvent(QHideEvent* event) override;
};

extern TABOUTBOX* ABOUTBOX;
