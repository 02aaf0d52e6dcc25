#include "ui/Controls.h"

#include "ui/ControlWidgets.h"
#include "ui/Exceptions.h"
#include "ui/Forms.h"

#include <QBitmap>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

namespace {
const char* const TabOrderProperty = "vocelloTabOrder";

// Chains the focus order of a window's controls by their tab order numbers.
void ChainTabOrder(QWidget* window) {
    if (!window)
        return;
    std::vector<std::pair<int, QWidget*>> order;
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->property(TabOrderProperty).isValid())
            order.emplace_back(w->property(TabOrderProperty).toInt(), w);
    }
    // Stable, so that controls with equal numbers keep the order in which they stand among the
    // window's children.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Qt takes the order in pairs, each building on the one before: numbers 2, 0, 1 link 0 to 1
    // and then 1 to 2.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

class RowHeightDelegate : public QStyledItemDelegate {
  public:
    RowHeightDelegate(ListWidget* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        if (list_->itemHeight > 0)
            s.setHeight(list_->itemHeight);
        return s;
    }

  private:
    ListWidget* list_;
};

// The edit's own style, answering with the character its owner asked for; the widget style
// would otherwise show its own bullet.
class PasswordCharStyle : public QProxyStyle {
  public:
    // Goes through unsigned char because a signed char would turn 0xB7 into -73 instead of the
    // character code 183.
    explicit PasswordCharStyle(char c) : c_(static_cast<unsigned char>(c)) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return c_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

  private:
    int c_;
};
} // namespace

// ---- TControl

TControl::TControl(TComponent* AOwner, QWidget* widget)
    : TComponent(AOwner), widget_(widget), alive_(widget) {
    if (auto* form = dynamic_cast<TForm*>(AOwner))
        SetParentForm(form);
}

TControl::~TControl() {
    // alive_ turns null when the widget is freed elsewhere, and deleting null does nothing;
    // widget_ would still hold the old address.
    delete alive_.data();
}

void TControl::SetParentForm(TForm* form) {
    // setParent hides a widget, hence the show() after it; a control hidden earlier becomes
    // visible again by this.
    widget_->setParent(form ? form->Widget() : nullptr);
    widget_->show(); // shown along with its window
}

void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
}
int TControl::Left() const {
    return widget_->x();
}
int TControl::Top() const {
    return widget_->y();
}
int TControl::Width() const {
    return widget_->width();
}
int TControl::Height() const {
    return widget_->height();
}
void TControl::SetVisible(bool on) {
    widget_->setVisible(on);
}
bool TControl::Visible() const {
    // isHidden tells what was asked of this control; isVisible would be false for as long as the
    // form itself is not shown.
    return !widget_->isHidden();
}

void TControl::SetCursor(TCursor c) {
    if (c == TCursor::crHandPoint)
        widget_->setCursor(Qt::PointingHandCursor);
    else
        widget_->unsetCursor();
}

void TControl::SetFont(const TFont& f) {
    widget_->setFont(f.ToQFont());
    if (f.Color.isValid()) {
        // Labels, edits and buttons draw their text from different palette roles, so all three are
        // set; an invalid colour leaves the palette alone.
        QPalette p = widget_->palette();
        p.setColor(QPalette::WindowText, f.Color);
        p.setColor(QPalette::Text, f.Color);
        p.setColor(QPalette::ButtonText, f.Color);
        widget_->setPalette(p);
    }
}

void TControl::SetColor(const TColor& c) {
    QPalette p = widget_->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    widget_->setPalette(p);
    widget_->setAutoFillBackground(true);
}

void TControl::SetTabOrder(int order) {
    widget_->setProperty(TabOrderProperty, order);
    ChainTabOrder(widget_->parentWidget());
}

void TControl::SetFocus() {
    // Focus within the window only: an inactive window keeps it for when it is next activated,
    // and never takes the activation from another window.
    widget_->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const {
    return widget_->hasFocus();
}

// ---- TEdit

EditWidget::EditWidget(TEdit* owner) : owner_(owner) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { before_ = t; });
    // textEdited comes before textChanged, so before_ still holds the text before the edit.
    connect(this, &QLineEdit::textEdited, this, &EditWidget::CutPasteToLimit);
}

// A paste (keys, menu or the X selection) is typing too: it inserts only what fits under
// MaxLength. Text set by the program is never cut.
void EditWidget::CutPasteToLimit(const QString& edited) {
    // With maxTyped 5, pasting "XYZ" after the "ab" of "abcd" gives "abXYZcd" with the cursor at
    // 5. The excess is 2, so positions 3 and 4 go and "abXcd" stays with the cursor at 3. The
    // longer of the two lengths is the limit because the program may have set a text beyond
    // maxTyped; an edit may not lengthen it, but loses none of it.
    const int limit = std::max<int>(maxTyped, before_.size());
    if (maxTyped <= 0 || edited.size() <= limit)
        return;
    const int end = cursorPosition(); // the inserted text ends at the cursor
    const int excess = edited.size() - limit;
    QString cut = edited;
    cut.remove(end - excess, excess);
    // setText emits textChanged but not textEdited, so this slot is not entered again. It also
    // moves the cursor to the end, so the position is set afterwards.
    setText(cut);
    setCursorPosition(end - excess);
}

void EditWidget::keyPressEvent(QKeyEvent* e) {
    // Only keys that produce a character reach OnKeyPress, as with a character message.
    int code = -1;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        code = 13;
    else if (e->key() == Qt::Key_Escape)
        code = 27;
    else if (e->key() == Qt::Key_Backspace)
        code = 8;
    else if (!e->text().isEmpty()) {
        const char16_t u = e->text().at(0).unicode();
        code = u <= 0xFF ? u : '?';
    }
    if (code < 0) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    char key = char(code);
    // The handler gets key by reference. If it throws, Guarded reports that and the key goes on
    // with the value it has by then.
    if (owner_->OnKeyPress)
        Guarded([&] { owner_->OnKeyPress(owner_, key); });
    if (key == 0)
        return;
    const unsigned char k = static_cast<unsigned char>(key);
    // Selected text is about to be replaced, so it does not count: with maxTyped 5 and two of five
    // characters selected, 3 is below 5 and the key passes. Codes below 32 skip the test, so
    // Backspace works in a full edit.
    if (k >= 32 && maxTyped > 0 && text().size() - selectedText().size() >= maxTyped)
        return; // typing stops at MaxLength
    // An unchanged key is passed on as the original event, so Ctrl+Backspace, for one, keeps its
    // modifier.
    if (key == char(code) && (code < 32 || e->text().size() == 1)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // The handler changed the key (or the character was outside Latin-1): type that one instead.
    if (k >= 32) {
        // Key 0 without modifiers matches no editing shortcut, so the line edit simply inserts the
        // text.
        QKeyEvent replaced(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(k)));
        QLineEdit::keyPressEvent(&replaced);
    } else if (k == 8) {
        backspace();
    }
}

void EditWidget::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    const Qt::FocusReason r = e->reason();
    // A window that becomes active hands the focus on from another control unless this edit
    // held it when the window was deactivated (SetFocus may have moved it meanwhile).
    const bool fromControl = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason ||
                             r == Qt::ShortcutFocusReason || r == Qt::OtherFocusReason ||
                             r == Qt::PopupFocusReason ||
                             (r == Qt::ActiveWindowFocusReason && !keptWhileInactive_);
    keptWhileInactive_ = false;
    // A mouse click is not among the reasons, so it leaves the cursor where the user clicked
    // instead of selecting everything.
    if (!fromControl)
        return;
    // QLineEdit selects its whole text when reached by Tab, so with autoSelect off that selection
    // has to be undone.
    if (autoSelect)
        selectAll();
    else if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason)
        deselect();
}

void EditWidget::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    keptWhileInactive_ = e->reason() == Qt::ActiveWindowFocusReason;
}

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner, new EditWidget(this)) {
    // No cut on SetText: MaxLength bounds typing only, so the widget's own limit is lifted.
    static_cast<QLineEdit*>(widget_)->setMaxLength(INT_MAX);
}

AnsiString TEdit::Text() const {
    return FromQt(static_cast<QLineEdit*>(widget_)->text());
}
void TEdit::SetText(const AnsiString& text) {
    static_cast<QLineEdit*>(widget_)->setText(ToQt(text));
}
void TEdit::SetMaxLength(int n) {
    static_cast<EditWidget*>(widget_)->maxTyped = n < 0 ? 0 : n;
}
void TEdit::SetPasswordChar(char c) {
    auto* edit = static_cast<EditWidget*>(widget_);
    if (c) {
        // A fresh style makes the edit take the new character at once (a style change).
        auto* style = new PasswordCharStyle(c);
        // setStyle does not take ownership; as a child, the style is freed with the edit.
        style->setParent(edit);
        QStyle* old = edit->passwordStyle;
        // The new style goes in before the old one is deleted, so the edit is not left with a
        // freed style.
        edit->setStyle(style);
        edit->passwordStyle = style;
        delete old;
    }
    edit->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}
void TEdit::SetAutoSelect(bool on) {
    static_cast<EditWidget*>(widget_)->autoSelect = on;
}
void TEdit::SetBorder(bool on) {
    static_cast<QLineEdit*>(widget_)->setFrame(on);
}
void TEdit::SetReadOnly(bool on) {
    static_cast<QLineEdit*>(widget_)->setReadOnly(on);
}

// ---- TButton

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new QPushButton) {
    auto* b = static_cast<QPushButton*>(widget_);
    // With auto-default on, Enter in a dialog could press this button without the focus being on
    // it.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, b, [this] { Click(); });
}
AnsiString TButton::Caption() const {
    return FromQt(static_cast<QPushButton*>(widget_)->text());
}
void TButton::SetCaption(const AnsiString& c) {
    static_cast<QPushButton*>(widget_)->setText(ToQt(c));
}
void TButton::Click() {
    if (OnClick)
        Guarded([this] { OnClick(this); });
}

// ---- TLabel

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel) {}
AnsiString TLabel::Caption() const {
    return FromQt(static_cast<QLabel*>(widget_)->text());
}
void TLabel::SetCaption(const AnsiString& c) {
    auto* l = static_cast<QLabel*>(widget_);
    // Otherwise QLabel would guess the format and render a caption that looks like HTML as rich
    // text.
    l->setTextFormat(Qt::PlainText);
    l->setText(ToQt(c));
    l->adjustSize();
}

// ---- TListBox

void ListWidget::mousePressEvent(QMouseEvent* e) {
    // A press that hits no entry takes the focus and keeps the selection; Qt's view would
    // clear it. The view's double-click on no entry comes here too.
    if (!indexAt(e->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        e->accept();
        return;
    }
    QListWidget::mousePressEvent(e);
}

void ListWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    QListWidget::mouseDoubleClickEvent(e);
    owner_->DblClick();
}

void TListBoxItems::Clear() {
    auto* list = static_cast<QListWidget*>(owner_->Widget());
    list->clear();
    list->setCurrentRow(-1);
    owner_->entries_.clear();
}

void TListBoxItems::Add(const AnsiString& s) {
    owner_->entries_.push_back(s);
    // Laying out and painting costs by the shown text: a long entry shows only its start.
    static_cast<QListWidget*>(owner_->Widget())
        ->addItem(
            ToQt(s.size() > TListBox::MaxShownBytes ? s.substr(0, TListBox::MaxShownBytes) : s));
}

int TListBoxItems::Count() const {
    return int(owner_->entries_.size());
}

AnsiString TListBoxItems::Strings(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
    return owner_->entries_[size_t(index)];
}

TListBox::TListBox(TComponent* AOwner) : TControl(AOwner, new ListWidget(this)) {
    auto* list = static_cast<ListWidget*>(widget_);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setItemDelegate(new RowHeightDelegate(list));
    // Rows of one height, text clipped at the right edge and no horizontal scrolling, as the
    // classic list box draws them; the layout then never measures an entry's text.
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int TListBox::ItemIndex() const {
    auto* list = static_cast<QListWidget*>(widget_);
    QListWidgetItem* item = list->currentItem();
    // An item can be current without being selected, so both are asked for.
    return item && item->isSelected() ? list->row(item) : -1;
}

void TListBox::SetItemIndex(int i) {
    auto* list = static_cast<QListWidget*>(widget_);
    if (i < 0 || i >= list->count()) {
        list->clearSelection();
        list->setCurrentRow(-1);
    } else {
        list->setCurrentRow(i);
    }
}

void TListBox::SetItemHeight(int h) {
    auto* list = static_cast<ListWidget*>(widget_);
    list->itemHeight = h;
    list->doItemsLayout();
}

void TListBox::DblClick() {
    if (OnDblClick)
        Guarded([this] { OnDblClick(this); });
}

// ---- TImage

void ImageWidget::paintEvent(QPaintEvent*) {
    if (picture.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, picture);
}

void ImageWidget::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* e) {
    // The widget holds the mouse from press to release, so a release outside arrives here too and
    // cancels the click.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->pos());
    // Cleared before Click, whose handler may open a message box and so let further mouse events
    // in.
    pressed_ = false;
    if (click)
        owner_->Click();
}

TImage::TImage(TComponent* AOwner) : TControl(AOwner, new ImageWidget(this)) {}

void TImage::LoadFromFile(const AnsiString& fileName) {
    SetPicture(LoadPictureFile(fileName)); // raises before anything changes
}

void TImage::SetPicture(const QPixmap& p) {
    picture_ = p;
    auto* w = static_cast<ImageWidget*>(widget_);
    w->picture = p;
    // An empty picture measures 0 by 0, so it leaves the control's size as it was.
    if (autoSize_ && !p.isNull())
        w->resize(p.size());
    w->update();
}

const QPixmap& TImage::Picture() const {
    return picture_;
}

void TImage::SetAutoSize(bool on) {
    autoSize_ = on;
    if (on && !picture_.isNull())
        widget_->resize(picture_.size());
}

void TImage::Click() {
    if (OnClick)
        Guarded([this] { OnClick(this); });
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner, new SpeedButtonWidget) {
    auto* b = static_cast<QToolButton*>(widget_);
    QObject::connect(b, &QToolButton::clicked, b, [this] { Click(); });
}

void TSpeedButton::SetGlyph(const QPixmap& glyph, int numGlyphs) {
    auto* b = static_cast<QToolButton*>(widget_);
    if (glyph.isNull()) {
        b->setIcon(QIcon());
        return;
    }
    // A glyph 40 wide with 2 pictures gives w = 20: part(0) takes columns 0 to 19, part(1) 20 to
    // 39. Counts below 1 are taken as 1, which also avoids a division by zero.
    const int n = numGlyphs < 1 ? 1 : numGlyphs;
    const int w = glyph.width() / n;
    auto part = [&](int i) {
        QPixmap p = glyph.copy(i * w, 0, w, glyph.height());
        // The colour of the bottom-left pixel is the glyph's transparent colour.
        const QImage img = p.toImage();
        // A picture with an alpha channel keeps its own transparency. Otherwise each part reads
        // its own corner pixel, in row height - 1 since rows count from the top.
        if (!img.hasAlphaChannel())
            p.setMask(QBitmap::fromImage(
                img.createMaskFromColor(img.pixel(0, img.height() - 1), Qt::MaskInColor)));
        return p;
    };
    QIcon icon;
    icon.addPixmap(part(0), QIcon::Normal);
    // With one picture the same one serves both states, which keeps Qt from making a greyed
    // version of its own.
    icon.addPixmap(n >= 2 ? part(1) : part(0), QIcon::Disabled);
    b->setIcon(icon);
    b->setIconSize(QSize(w, glyph.height()));
}

void TSpeedButton::SetHint(const AnsiString& hint) {
    widget_->setToolTip(ToQt(hint));
}
AnsiString TSpeedButton::Hint() const {
    return FromQt(widget_->toolTip());
}

void TSpeedButton::Click() {
    if (OnClick)
        Guarded([this] { OnClick(this); });
}
