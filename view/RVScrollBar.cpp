#include "view/RVScrollBar.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

void bevel(QPainter& p, const QRect& r, const QPalette& pal, bool sunken) {
    if (r.isEmpty())
        return;
    p.fillRect(r, pal.color(QPalette::Button));
    // Swapping light and dark edges makes the box look pressed in.
    const QColor hi = pal.color(sunken ? QPalette::Dark : QPalette::Light);
    const QColor lo = pal.color(sunken ? QPalette::Light : QPalette::Dark);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), hi);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), hi);
    // Drawn after the top and left edges, so these two win the corners they share with them.
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lo);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), lo);
}

void arrow(QPainter& p, const QRect& r, bool up, const QColor& c) {
    // In a 16 by 16 box at the origin half is 4: the up arrow has its base at y 9 from x 3 to 11
    // and its tip at (7, 5).
    const int half = std::max(2, std::min(r.width(), r.height()) / 4);
    const QPoint m = r.center();
    const int dir = up ? -1 : 1;
    QPolygon tri;
    tri << QPoint(m.x() - half, m.y() - dir * half / 2)
        << QPoint(m.x() + half, m.y() - dir * half / 2)
        << QPoint(m.x(), m.y() + dir * (half - half / 2));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(tri);
}

} // namespace

void RVScrollBar::sliderChange(SliderChange change) {
    if (drawPending_ && isVisible())
        return;
    drawPending_ = isVisible();
    QScrollBar::sliderChange(change);
}

void RVScrollBar::paintEvent(QPaintEvent*) {
    drawPending_ = false;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    auto part = [&](QStyle::SubControl sc) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, this);
    };
    auto pressed = [&](QStyle::SubControl sc) {
        return (opt.activeSubControls & sc) && (opt.state & QStyle::State_Sunken);
    };
    const QPalette& pal = palette();
    QPainter p(this);
    p.fillRect(rect(), pal.color(QPalette::Midlight));
    const QColor ink =
        pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QRect sub = part(QStyle::SC_ScrollBarSubLine), add = part(QStyle::SC_ScrollBarAddLine);
    bevel(p, sub, pal, pressed(QStyle::SC_ScrollBarSubLine));
    bevel(p, add, pal, pressed(QStyle::SC_ScrollBarAddLine));
    arrow(p, sub, true, ink);
    arrow(p, add, false, ink);
    if (maximum() > minimum())
        bevel(p, part(QStyle::SC_ScrollBarSlider), pal, false);
}
