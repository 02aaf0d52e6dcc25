#include "view/RichViewWidget.h"

#include "ui/Graphics.h"
#include "view/RVScrollBar.h"
#include "view/RichView.h"

#include <QClipboard>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

RichViewWidget::RichViewWidget(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBar(bar_ = new RVScrollBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setTracking(true); // the text follows the scroll box while dragged
    verticalScrollBar()->setSingleStep(1);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    measureChrome();
    doc_.setWrapWidth(viewWidth() - left_ - right_);
}

void RichViewWidget::measureChrome() {
    barWidth_ = verticalScrollBar()->sizeHint().width();
    margins_ = contentsMargins();
}

// After a resize or a style change: the bar, the frame and the wrap width are measured again,
// and all of the view is drawn anew.
void RichViewWidget::refit() {
    measureChrome();
    forgetAsked();
    doc_.setWrapWidth(viewWidth() - left_ - right_);
    fitScrollRange();
    markAllDirty();
}

void RichViewWidget::setStyleTable(const TRVStyle* style) {
    if (style == style_)
        return;
    style_ = style;
    // Other fonts can change the height of the text, hence the new scroll range.
    doc_.setStyle(style);
    fitScrollRange();
    markAllDirty();
}

void RichViewWidget::setMargins(int left, int right, int top, int bottom) {
    if (left == left_ && right == right_ && top == top_ && bottom == bottom_)
        return;
    left_ = left;
    right_ = right;
    top_ = top;
    bottom_ = bottom;
    // A viewport 500 pixels wide with margins of 5 and 5 wraps the text at 490.
    doc_.setWrapWidth(viewWidth() - left_ - right_);
    fitScrollRange();
    markAllDirty();
}

// The viewport's size as QAbstractScrollArea will lay it out: the contents less the scroll
// bar, which is always shown. Its own geometry lags behind until the widget is shown. The
// bar's width and the frame's margins come from the style and are asked again only when the
// size or the style changes: asking costs more than laying out a line.
int RichViewWidget::viewWidth() const {
    return width() - margins_.left() - margins_.right() - barWidth_;
}
int RichViewWidget::viewHeight() const {
    return height() - margins_.top() - margins_.bottom();
}

void RichViewWidget::formatNow() {
    const int wrap = viewWidth() - left_ - right_;
    if (doc_.laidItemCount() == doc_.itemCount() && std::max(wrap, 1) == doc_.wrapWidth())
        return; // nothing new: the rows and the scroll range are as they were
    const unsigned generation = doc_.generation();
    const int rowsBefore = doc_.rowCount();
    doc_.setWrapWidth(wrap);
    doc_.format();
    fitScrollRange(); // redraws all itself when the position had to move
    if (doc_.generation() != generation) {
        markAllDirty();
    } else if (doc_.rowCount() > 0) {
        // Only the row that was open and the rows after it can have changed.
        const int origin = scrollPixels() - top_;
        const int y0 = doc_.row(std::max(0, rowsBefore - 1)).top - origin;
        const int y1 = doc_.textHeight() - origin;
        if (y1 > 0 && y0 < viewHeight()) // most lines land below a view scrolled to its end
            markDirty(QRect(0, y0, viewWidth(), y1 - y0));
    }
}

// What changed was handed to Qt's repaint manager as it changed: the event loop draws it all
// in one go at its next pass, and a message box flushes it before it opens. Drawing here at
// once, after every run of every line, cost more than all the rest of rendering it.
void RichViewWidget::paintNow() {}

// Every run of a line marks the line's row again: asking Qt once until the drawing is enough.
void RichViewWidget::markDirty(const QRect& r) {
    if (allDirty_)
        return;
    const QRect visible = r & QRect(0, 0, viewWidth(), viewHeight());
    if (visible.isEmpty() || lastAsked_.contains(visible))
        return;
    if (viewport()->isVisible())
        lastAsked_ = visible;
    viewport()->update(visible);
}

// A view kept at its end scrolls after every line; once all of it waits to be drawn, asking
// again changes nothing.
void RichViewWidget::markAllDirty() {
    if (allDirty_)
        return;
    markDirty(QRect(0, 0, viewWidth(), viewHeight()));
    allDirty_ = viewport()->isVisible();
}

// Moves the pixels already drawn and leaves only the uncovered strip to draw. Moving them
// costs a copy of the whole viewport, so only the first scroll between two drawings does it;
// a view scrolled again before it is drawn is drawn whole, once.
void RichViewWidget::scrollContentsBy(int, int) {
    const int delta = shownPixels_ - scrollPixels();
    shownPixels_ = scrollPixels();
    if (delta == 0)
        return;
    const int h = viewHeight();
    if (std::abs(delta) >= h || !viewport()->isVisible() || movedUndrawn_) {
        markAllDirty();
        return;
    }
    movedUndrawn_ = true;
    lastAsked_ = QRect();         // no longer where it was asked for
    viewport()->scroll(0, delta); // Qt moves what waits to be drawn along with the pixels
    markDirty(delta < 0 ? QRect(0, h + delta, viewWidth(), -delta)
                        : QRect(0, 0, viewWidth(), delta));
}

void RichViewWidget::clearAll() {
    doc_.clear();
    // Selection ends point at items that are now gone. Ending the drag as well keeps the next
    // mouse move from extending a selection from before the clear.
    anchor_ = caret_ = RVPos{};
    dragging_ = false;
    fitScrollRange();
    markAllDirty();
}

void RichViewWidget::fitScrollRange() {
    int text = doc_.rowCount() ? top_ + doc_.textHeight() + bottom_ : 0;
    int overflow = std::max(0, text - viewHeight());
    int steps = (overflow + step_ - 1) / step_;
    QScrollBar* bar = bar_;
    const int page = std::max(1, viewHeight() / step_);
    if (bar->pageStep() == page && bar->minimum() == 0 && bar->maximum() == steps)
        return; // most runs of a line add to its row and leave the range as it was
    // QAbstractScrollArea answers rangeChanged through a queued call; lines appended with no
    // event loop in between would pile those up, and every later post scans the pile. The bar
    // is always shown, so that answer is not needed.
    QSignalBlocker quiet(bar);
    bar->setPageStep(page);
    bar->setRange(0, steps);              // keeps the position where it still fits
    if (scrollPixels() != shownPixels_) { // clamped, silently
        shownPixels_ = scrollPixels();
        markAllDirty();
    }
}

int RichViewWidget::scrollPos() const {
    return bar_->value();
}
int RichViewWidget::scrollMax() const {
    return bar_->maximum();
}
int RichViewWidget::scrollPixels() const {
    return bar_->value() * step_;
}

void RichViewWidget::scrollTo(int steps) {
    QScrollBar* bar = verticalScrollBar();
    // Clamping lets callers pass a target beyond either end, as the keys, the wheel and dragging
    // do.
    bar->setValue(std::clamp(steps, bar->minimum(), bar->maximum())); // scrollContentsBy draws
}

// Keeps the text near its place while the unit changes. Value 7 at step 10 is 70 pixels; at step
// 20 it becomes value 3, which is 60 pixels, since the division rounds down.
void RichViewWidget::setStep(int pixels) {
    pixels = std::max(1, pixels);
    if (pixels == step_)
        return;
    int px = scrollPixels();
    step_ = pixels;
    {
        QSignalBlocker quiet(verticalScrollBar());
        // The range must be fitted before the value is set: a smaller step needs larger values,
        // which the old maximum would cut off.
        fitScrollRange();
        verticalScrollBar()->setValue(px / step_);
    }
    shownPixels_ = scrollPixels();
    markAllDirty();
}

void RichViewWidget::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    refit();
}

// Turns a viewport point into text coordinates, the reverse of the mapping used for drawing: y 20
// with a scroll of 50 and a top margin of 5 is 65 in the text.
RVPos RichViewWidget::hit(QPoint p) const {
    return doc_.hitTest(float(p.x() - left_), p.y() + scrollPixels() - top_);
}

std::string RichViewWidget::selectedText() const {
    return hasSelection() ? doc_.textBetween(anchor_, caret_) : std::string();
}

void RichViewWidget::selectAll() {
    anchor_ = RVPos{};
    caret_ = doc_.endPos();
    markAllDirty();
}

void RichViewWidget::copySelection() const {
    // Returning here leaves the clipboard as it was when nothing is selected.
    if (!hasSelection())
        return;
    std::string text = selectedText();
    QClipboard* cb = QGuiApplication::clipboard();
    cb->clear();
    // Each byte becomes one character, matching drawRun and its tables of one glyph and one
    // advance per byte.
    cb->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

namespace {

// Glyphs straight from the style's tables at the places the layout computed: no shaping.
void drawRun(QPainter& p, const RVStyleMetrics& m, QPointF at, std::string_view t,
             const QColor& colour) {
    p.setPen(colour);
    // Without a usable raw font there are no glyph indexes to draw with, so Qt draws the string
    // from the ordinary font.
    if (!m.raw.isValid()) {
        p.setFont(m.font);
        p.drawText(at, QString::fromLatin1(t.data(), qsizetype(t.size())));
        return;
    }
    QList<quint32> glyphs(qsizetype(t.size()));
    QList<QPointF> places(qsizetype(t.size()));
    float x = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The cast matters for bytes above 127, which would be negative indexes where char is
        // signed.
        const unsigned char c = static_cast<unsigned char>(t[i]);
        glyphs[qsizetype(i)] = m.glyph[c];
        // Places are relative to the start of the run: advances of 7 and 3 put the first three
        // glyphs at 0, 7 and 10.
        places[qsizetype(i)] = QPointF(x, 0);
        x += m.advance[c];
    }
    QGlyphRun run;
    run.setRawFont(m.raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(places);
    // A glyph run carries no decoration from its raw font, so underline and strike-out are passed
    // on separately.
    run.setUnderline(m.font.underline());
    run.setStrikeOut(m.font.strikeOut());
    p.drawGlyphRun(at, run);
}

} // namespace

void RichViewWidget::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() != QEvent::StyleChange)
        return;
    refit();
}

// What was asked to be drawn no longer stands for the viewport as it is: after a drawing, or
// when the viewport's size changed.
void RichViewWidget::forgetAsked() {
    movedUndrawn_ = false;
    allDirty_ = false;
    lastAsked_ = QRect();
}

void RichViewWidget::paintEvent(QPaintEvent* e) {
    forgetAsked();
    QPainter p(viewport());
    QColor bg = style_ ? style_->Color : palette().color(QPalette::Base);
    p.fillRect(e->rect(), bg);
    if (doc_.rowCount() == 0)
        return;
    RVPos a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    const int origin = scrollPixels() - top_; // text offset at the viewport's top
    const int bottom = e->rect().bottom();
    for (int r = doc_.rowAt(origin + e->rect().top()); r < doc_.rowCount(); ++r) {
        int y = doc_.row(r).top - origin;
        if (y > bottom)
            break;
        drawRow(p, r, y, a, b);
    }
}

void RichViewWidget::drawRow(QPainter& p, int rowIndex, int yTop, RVPos selA, RVPos selB) {
    const RichLayout::Row& row = doc_.row(rowIndex);
    const int baseline = yTop + row.ascent;
    const bool anySel = selA < selB;
    const QColor selBg = style_ ? style_->SelColor : palette().color(QPalette::Highlight);
    const QColor selFg = style_ ? style_->SelTextColor : palette().color(QPalette::HighlightedText);
    for (const RichLayout::Fragment& f : doc_.fragments(rowIndex)) {
        // The part of this fragment inside the selection, as offsets in its item.
        std::uint32_t s = f.off, e = f.off;
        // Keeps s and e equal unless the fragment overlaps the selection. A fragment covering
        // offsets 10 to 30, with 15 to 40 of its item selected, gets s = 15 and e = 30.
        if (anySel && RVPos{f.item, f.off + f.len} > selA && RVPos{f.item, f.off} < selB) {
            s = f.item == selA.item ? std::max(f.off, selA.off) : f.off;
            e = f.item == selB.item ? std::min(f.off + f.len, selB.off) : f.off + f.len;
        }
        const float x = float(left_) + f.x;
        if (doc_.isPicture(f.item)) {
            TImageList* list = doc_.listOf(f.item);
            if (e > s)
                p.fillRect(QRectF(x, yTop, f.width, row.height()), selBg);
            int idx = doc_.imageIndexOf(f.item);
            // The picture stands on the row's baseline. With no list or an index past its end
            // nothing is drawn, but the selection background still is.
            if (list && idx < list->Count())
                p.drawPixmap(QPointF(x, baseline - list->Height), list->Get(idx));
            continue;
        }
        const RVStyleMetrics& m = doc_.metricsOf(f.item);
        // Up to three runs: before, inside and after the selection.
        const std::uint32_t cuts[4] = {f.off, s, e, f.off + f.len};
        float cx = x;
        // Empty parts are skipped: with no selection the cuts of a fragment at 10 to 30 are 10,
        // 10, 10 and 30, so only the last part is drawn.
        for (int part = 0; part < 3; ++part) {
            std::uint32_t from = cuts[part], to = cuts[part + 1];
            if (to <= from)
                continue;
            std::string_view t = doc_.text(f.item, from, to - from);
            // Summed from the same advances drawRun places glyphs by, so the background fits the
            // text and the next part starts where this one ends.
            float w = 0;
            for (unsigned char c : t)
                w += m.advance[c];
            if (part == 1)
                p.fillRect(QRectF(cx, yTop, w, row.height()), selBg);
            drawRun(p, m, QPointF(cx, baseline), t, part == 1 ? selFg : m.color);
            cx += w;
        }
    }
}

void RichViewWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(e);
    RVPos p = hit(e->position().toPoint());
    caret_ = p;
    // With Shift held the old anchor stays, so the click extends the selection instead of starting
    // a new one.
    if (!(e->modifiers() & Qt::ShiftModifier))
        anchor_ = p;
    dragging_ = true;
    markAllDirty();
}

void RichViewWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(e);
    QPoint pos = e->position().toPoint();
    // Dragging past the top or bottom edge scrolls towards the pointer.
    int over = pos.y() < 0                       ? pos.y()
               : pos.y() >= viewport()->height() ? pos.y() - viewport()->height() + 1
                                                 : 0;
    // In a view 300 pixels high, a pointer at y 325 is 26 over and scrolls 2 steps at step 10. At
    // y -4 the division gives 0, so the minimum of one step applies.
    if (over != 0)
        scrollTo(scrollPos() + (over > 0 ? std::max(1, over / step_) : std::min(-1, over / step_)));
    // Taken after the scroll, so the caret lands on the text now under the pointer.
    caret_ = hit(pos);
    markAllDirty();
}

void RichViewWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && dragging_) {
        caret_ = hit(e->position().toPoint());
        dragging_ = false;
        markAllDirty();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void RichViewWidget::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Rows of 16 pixels at step 5 move 3 steps; a row shorter than a step still moves one.
    const int line = std::max(1, doc_.plainRowHeight() / step_);
    const int page = verticalScrollBar()->pageStep();
    switch (e->key()) {
    case Qt::Key_Up:
        scrollTo(scrollPos() - line);
        return;
    case Qt::Key_Down:
        scrollTo(scrollPos() + line);
        return;
    case Qt::Key_PageUp:
        scrollTo(scrollPos() - page);
        return;
    case Qt::Key_PageDown:
        scrollTo(scrollPos() + page);
        return;
    case Qt::Key_Home:
        scrollTo(0);
        return;
    case Qt::Key_End:
        scrollTo(scrollMax());
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

// A wheel notch moves three rows' worth of pixels whatever the step is.
void RichViewWidget::wheelEvent(QWheelEvent* e) {
    const int rowPx = doc_.plainRowHeight();
    // Qt reports 120 for a usual notch away from the user. With rows of 16 pixels that is -48
    // pixels, or -4 steps at step 10.
    const int px = -e->angleDelta().y() * 3 * rowPx / 120;
    if (px == 0)
        return;
    int steps = px / step_;
    // Movement smaller than one step still scrolls by one in its direction.
    if (steps == 0)
        steps = px > 0 ? 1 : -1;
    scrollTo(scrollPos() + steps);
    e->accept();
}
