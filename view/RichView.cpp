/*
 * Forwards the TRichView interface to a RichViewWidget and the RichLayout it holds, keeping no
 * items or rows itself. Added text and pictures go straight into the layout and get their rows at
 * Format. Style and the margins are plain public fields, so a new value reaches the widget only
 * when Format runs. Form resources reach the same path: the registered factory fills the fields
 * and then formats once.
 */
#include "view/RichView.h"

#include "ui/Exceptions.h"
#include "ui/FormResource.h"
#include "view/RichViewWidget.h"

#include <algorithm>
#include <iterator>

namespace {

TFont styleFont(TColor color, TFontStyles style) {
    TFont f;
    f.Name = "Arial";
    f.Size = 10;
    f.Color = color;
    f.Style = std::move(style);
    return f;
}

} // namespace

TRVStyle::TRVStyle(TComponent* AOwner) : TComponent(AOwner) {
    using S = TFontStyle;
    // An entry's index is the styleNo that AddText takes, so reordering the list restyles existing
    // calls. Entry 0 also gives the row height that the arrow keys and the wheel scroll by.
    TextStyles = {
        styleFont(clWindowText(), {}),
        styleFont(QColor(0, 0, 255), {S::fsBold}),
        styleFont(QColor(0, 0, 128), {S::fsBold}),
        styleFont(QColor(128, 0, 0), {S::fsItalic}),
        styleFont(QColor(0, 128, 0), {S::fsUnderline}),
        styleFont(QColor(0, 128, 0), {S::fsUnderline}),
        styleFont(QColor(0, 0, 255), {}),
        styleFont(QColor(255, 0, 0), {}),
    };
}

// The base constructor runs first and sets widget_, so view_ is the same object under its real
// type.
TRichView::TRichView(TComponent* AOwner)
    : TControl(AOwner, new RichViewWidget), view_(static_cast<RichViewWidget*>(widget_)) {}

TRichView::~TRichView() = default;

void TRichView::Sync() {
    // Style is compared by address, so fonts edited inside the same table do not count as a change
    // here.
    if (Style == view_->styleTable() && LeftMargin == view_->leftMargin() &&
        RightMargin == view_->rightMargin() && TopMargin == view_->topMargin() &&
        BottomMargin == view_->bottomMargin())
        return; // as it is on every format of a conversation
    view_->setStyleTable(Style);
    view_->setMargins(LeftMargin, RightMargin, TopMargin, BottomMargin);
}

void TRichView::AddTextNL(const AnsiString& text, int styleNo) {
    view_->doc().addText(text, styleNo, true);
}

void TRichView::AddText(const AnsiString& text, int styleNo) {
    view_->doc().addText(text, styleNo, false);
}

void TRichView::AddBulletEx(int imageIndex, TImageList* list, bool fromNewLine) {
    view_->doc().addPicture(imageIndex, list, fromNewLine);
}

// The selection goes with the items, while style, margins and scroll step stay.
void TRichView::Clear() {
    view_->clearAll();
}

void TRichView::Format() {
    // Must come before the layout, because rows wrap at the view width less both side margins: 500
    // pixels with margins of 5 and 5 wrap at 490.
    Sync();
    view_->formatNow();
}

void TRichView::Paint() {
    view_->paintNow(); // draws what Format laid out, with the settings Format handed over
}

// Counted in steps, not pixels: position 3 with a step of 10 is 30 pixels down.
int TRichView::VScrollPos() const {
    return view_->scrollPos();
}
// Rounded up so the last pixels can be reached: 95 pixels of overflow with a step of 10 give 10.
int TRichView::VScrollMax() const {
    return view_->scrollMax();
}
void TRichView::ScrollTo(int y) {
    view_->scrollTo(y);
}
// Values below 1 become 1. The pixel offset is kept, rounded down to a whole step: 35 pixels
// become position 3 when the step turns 10.
void TRichView::SetVSmallStep(int pixels) {
    view_->setStep(pixels);
}
int TRichView::VSmallStep() const {
    return view_->step();
}
void TRichView::CopyText() {
    view_->copySelection();
}
// Includes items still waiting for Format, unlike FormattedItemCount.
int TRichView::ItemCount() const {
    return view_->doc().itemCount();
}
AnsiString TRichView::SelectedText() const {
    return view_->selectedText();
}
void TRichView::SelectAll() {
    view_->selectAll();
}
int TRichView::FormattedItemCount() const {
    return view_->doc().laidItemCount();
}
int TRichView::LineCount() const {
    return view_->doc().lineCount();
}
int TRichView::RowCount() const {
    return view_->doc().rowCount();
}
int TRichView::TextHeight() const {
    return view_->doc().textHeight();
}
std::size_t TRichView::MemoryUse() const {
    return view_->doc().memoryUse();
}

TRichView::RowGeometry TRichView::Row(int index) const {
    const RichLayout& d = view_->doc();
    // The layout indexes its rows unchecked, so the range is tested here.
    if (index < 0 || index >= d.rowCount())
        throw EStringListError("Row index out of bounds (" + IntToStr(index) + ")");
    const RichLayout::Row& r = d.row(index);
    // The width is rounded to the nearest pixel: 120.5 gives 121.
    return {r.top, r.height(), int(d.rowWidth(index) + 0.5f), int(r.item)};
}

// Form resources: { "class": "TRVStyle", "name": "RVStyle1" } and
// { "class": "TRichView", "name": "RichView1", "Left": 8, "Top": 88, "Width": 537,
//   "Height": 329, "Style": "RVStyle1", "LeftMargin": 5, "RightMargin": 5, "TabOrder": 2 }.
// The style table must come before the views that name it.
void RegisterViewComponents() {
    RegisterComponentClass(
        "TRVStyle", [](TForm* form, const QJsonObject& props, const TFormBindings&) -> TComponent* {
            auto* s = new TRVStyle(form);
            s->Name = FromQt(props.value("name").toString());
            return s;
        });
    RegisterComponentClass(
        "TRichView",
        [](TForm* form, const QJsonObject& props, const TFormBindings&) -> TComponent* {
            static const char* const known[] = {
                "class", "name",       "Left",        "Top",       "Width",        "Height",
                "Style", "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "TabOrder"};
            // Checked before the view is created, so a misspelled key leaves no half-built view on
            // the form.
            for (const QString& key : props.keys())
                if (std::find(std::begin(known), std::end(known), key) == std::end(known))
                    throw Exception("Form resource: " + FromQt(props.value("name").toString()) +
                                    ": unknown property " + FromQt(key));
            auto* v = new TRichView(form);
            v->Name = FromQt(props.value("name").toString());
            v->SetParentForm(form);
            v->SetBounds(props.value("Left").toInt(), props.value("Top").toInt(),
                         props.value("Width").toInt(100), props.value("Height").toInt(100));
            if (props.contains("Style")) {
                AnsiString name = FromQt(props.value("Style").toString());
                // A missing component and one of another class both give null and end in the same
                // exception.
                v->Style = dynamic_cast<TRVStyle*>(form->FindComponent(name));
                if (!v->Style)
                    throw Exception("Style table " + name + " not found for " + v->Name);
            }
            // An absent or non-integer value keeps the default the constructor set.
            v->LeftMargin = props.value("LeftMargin").toInt(v->LeftMargin);
            v->RightMargin = props.value("RightMargin").toInt(v->RightMargin);
            v->TopMargin = props.value("TopMargin").toInt(v->TopMargin);
            v->BottomMargin = props.value("BottomMargin").toInt(v->BottomMargin);
            if (props.contains("TabOrder"))
                v->SetTabOrder(props.value("TabOrder").toInt());
            // Hands the style and margins just read to the widget, which would otherwise keep its
            // own until the first later Format.
            v->Format();
            return v;
        });
}
