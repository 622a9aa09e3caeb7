// A label that turns a mouse press into the Qt signal clicked().
#pragma once

#include <QLabel>

class ClickableQLabel : public QLabel {
    Q_OBJECT
public:
    ClickableQLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

public slots:
    // Connected to clicked(); does nothing.
    void slotClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
