/*
 * Emits clicked() on a press of any mouse button, before the press goes on to QLabel's own
 * handling.
 */
#include "ClickableQLabel.h"

ClickableQLabel::ClickableQLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    connect(this, &ClickableQLabel::clicked, this, &ClickableQLabel::slotClicked);
}

void ClickableQLabel::slotClicked() {}

void ClickableQLabel::mousePressEvent(QMouseEvent* event) {
    emit clicked();
    QLabel::mousePressEvent(event);
}
