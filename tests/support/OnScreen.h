#pragma once
// What a widget shows on screen against a full drawing of it: widgets that draw only what
// changed must still put on screen what drawing them whole gives.
#include <QImage>
#include <QScreen>
#include <QWidget>

// Pixels of the widget on screen (its window's drawn contents) that differ from a full drawing
// of it; -1 when the sizes do not match. Drawing it whole sends it a paint event.
inline int DiffersFromAFullDrawing(QWidget* w) {
    QWidget* win = w->window();
    const QRect place(w->mapTo(win, QPoint(0, 0)), w->size());
    const QImage shown = win->screen()
                             ->grabWindow(win->winId())
                             .toImage()
                             .copy(place)
                             .convertToFormat(QImage::Format_RGB32);
    const QImage full = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != full.size())
        return -1;
    int differ = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            differ += shown.pixel(x, y) != full.pixel(x, y);
    return differ;
}
