/*
 * Builds a form from a JSON document: the form's own properties are applied first, then each entry
 * of "components" becomes an object owned by the form. Settings are read through TResourceProps,
 * which records the keys asked for, so a closing Finish can reject a leftover one. Kinds known
 * here are made by MakeBuiltIn; other kinds go to factories, which must be registered before a
 * form using them is loaded. TFormBindings links document names to the form's fields and handlers.
 * A wrong type, unknown name or unreadable picture mostly ends the load with an Exception naming
 * the component and property.
 */
#include "ui/FormResource.h"

#include "ui/Application.h"
#include "ui/Exceptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

namespace {
// A function-local static is built on the first call, so a registration made during static
// initialisation still finds a constructed map.
std::map<AnsiString, TComponentFactory>& Factories() {
    static std::map<AnsiString, TComponentFactory> factories;
    return factories;
}

// Being noreturn, it may stand as the last statement of a function that returns a value, as in
// ParseColor.
[[noreturn]] void Fail(const AnsiString& where, const AnsiString& what) {
    throw Exception("Form resource, " + where + ": " + what);
}

const std::map<AnsiString, QColor>& NamedColors() {
    static const std::map<AnsiString, QColor> colors = {
        {"clBlack", QColor(0, 0, 0)},        {"clMaroon", QColor(128, 0, 0)},
        {"clGreen", QColor(0, 128, 0)},      {"clOlive", QColor(128, 128, 0)},
        {"clNavy", QColor(0, 0, 128)},       {"clPurple", QColor(128, 0, 128)},
        {"clTeal", QColor(0, 128, 128)},     {"clGray", QColor(128, 128, 128)},
        {"clSilver", QColor(192, 192, 192)}, {"clRed", QColor(255, 0, 0)},
        {"clLime", QColor(0, 255, 0)},       {"clYellow", QColor(255, 255, 0)},
        {"clBlue", QColor(0, 0, 255)},       {"clFuchsia", QColor(255, 0, 255)},
        {"clAqua", QColor(0, 255, 255)},     {"clWhite", QColor(255, 255, 255)},
    };
    return colors;
}

// Names are matched exactly, case included. System colours are asked from the palette on each
// call, while the named ones come from a fixed table. Text matching no form, or with bad hex
// digits, falls through to Fail.
QColor ParseColor(const AnsiString& where, const AnsiString& text) {
    if (text == "clBtnFace")
        return clBtnFace();
    if (text == "clWindow")
        return clWindow();
    if (text == "clWindowText")
        return clWindowText();
    if (text == "clHighlight")
        return clHighlight();
    if (text == "clHighlightText")
        return clHighlightText();
    if (auto it = NamedColors().find(text); it != NamedColors().end())
        return it->second;
    if (text.size() == 7 && text[0] == '#') {
        QColor c(ToQt(text));
        if (c.isValid())
            return c;
    }
    if (text.size() == 9 && text[0] == '$') { // $00BBGGRR, blue first
        bool ok = false;
        // Red sits in the lowest byte: "$00FF8000" gives v = 0x00FF8000, so red is 0x00, green
        // 0x80 and blue 0xFF, that is QColor(0, 128, 255). The top byte is dropped.
        const unsigned v = ToQt(text.substr(1)).toUInt(&ok, 16);
        if (ok)
            return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    }
    Fail(where, "unknown colour " + text);
}

// A value that is not an array yields an empty one and so no styles. An entry that is not a string
// reads as empty text and raises like an unknown name.
TFontStyles ParseStyles(const AnsiString& where, const QJsonValue& v) {
    TFontStyles styles;
    for (const QJsonValue& s : v.toArray()) {
        const QString name = s.toString();
        if (name == "fsBold")
            styles.insert(TFontStyle::fsBold);
        else if (name == "fsItalic")
            styles.insert(TFontStyle::fsItalic);
        else if (name == "fsUnderline")
            styles.insert(TFontStyle::fsUnderline);
        else if (name == "fsStrikeOut")
            styles.insert(TFontStyle::fsStrikeOut);
        else
            Fail(where, "unknown font style " + FromQt(name));
    }
    return styles;
}
} // namespace

// ---- TFormBindings

TNotifyEvent TFormBindings::Notify(const AnsiString& handlerName) const {
    // The lookup happens while the form loads, so a misspelt handler name stops the load instead
    // of surfacing when the event first fires.
    auto it = notify.find(handlerName);
    if (it == notify.end())
        throw Exception("Form resource: unknown handler " + handlerName);
    return it->second;
}

TKeyPressEvent TFormBindings::KeyPress(const AnsiString& handlerName) const {
    auto it = keyPress.find(handlerName);
    if (it == keyPress.end())
        throw Exception("Form resource: unknown handler " + handlerName);
    return it->second;
}

void RegisterComponentClass(const AnsiString& className, TComponentFactory factory) {
    // Registering a name again replaces the earlier factory. LoadFormFromJson tries MakeBuiltIn
    // first, so a factory registered under a built-in name such as "TEdit" is not reached.
    Factories()[className] = std::move(factory);
}

// ---- TResourceProps

QJsonValue TResourceProps::Take(const char* key) {
    // The key is marked whether or not it is present. An absent key comes back as an undefined
    // value, which the typed getters turn into their fallback.
    used_.insert(QLatin1String(key));
    return props_.value(QLatin1String(key));
}

int TResourceProps::Int(const char* key, int fallback) {
    const QJsonValue v = Take(key);
    if (v.isUndefined())
        return fallback;
    // Only an absent key gets the fallback. A value of another type raises, and so does an
    // explicit JSON null, which is not undefined.
    if (!v.isDouble())
        Fail(name_ + "." + key, "a number is wanted");
    return v.toInt();
}

bool TResourceProps::Bool(const char* key, bool fallback) {
    const QJsonValue v = Take(key);
    if (v.isUndefined())
        return fallback;
    if (!v.isBool())
        Fail(name_ + "." + key, "true or false is wanted");
    return v.toBool();
}

AnsiString TResourceProps::Text(const char* key, const AnsiString& fallback) {
    const QJsonValue v = Take(key);
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        Fail(name_ + "." + key, "a text is wanted");
    return FromQt(v.toString());
}

QJsonValue TResourceProps::Value(const char* key) {
    return Take(key);
}

TColor TResourceProps::Color(const char* key, const TColor& fallback) {
    // Presence is tested first because Text would return "" for an absent key, and ParseColor
    // raises on that.
    if (!Has(key)) {
        Take(key);
        return fallback;
    }
    return ParseColor(name_ + "." + key, Text(key));
}

// Starts from a copy of base and overrides only the keys given, so {"Style": ["fsBold"]} keeps the
// base's name, size and colour. A given Style replaces the whole set rather than adding to it.
TFont TResourceProps::Font(const char* key, const TFont& base) {
    const QJsonValue v = Take(key);
    if (v.isUndefined())
        return base;
    if (!v.isObject())
        Fail(name_ + "." + key, "an object is wanted");
    const QJsonObject fontProps = v.toObject(); // f keeps a reference: it must outlive f
    TResourceProps f(fontProps, name_ + "." + key);
    // A fresh reader counts "class" and "name" as used, since components carry them. A font has
    // neither, so clearing the set lets Finish reject them here.
    f.used_.clear();
    TFont font = base;
    font.Name = f.Text("Name", font.Name);
    font.Height = f.Int("Height", font.Height);
    // TFont::ToQFont prefers a positive Size to Height, so an inherited Size would hide a Height
    // given here. With base Size 8 and {"Height": 11}, Size becomes 0 and the font is 11 pixels
    // high. An explicit Size still wins over Height.
    font.Size = f.Int("Size", f.Has("Height") ? 0 : font.Size);
    font.Color = f.Color("Color", font.Color);
    if (f.Has("Style"))
        font.Style = ParseStyles(name_ + "." + key, f.Value("Style"));
    f.Finish();
    return font;
}

// An absent key reads as an empty path and raises too, so callers test Has first when the picture
// is optional.
QPixmap TResourceProps::Picture(const char* key) {
    const AnsiString path = Text(key);
    QPixmap p;
    if (path.empty() || !p.load(ToQt(path)))
        Fail(name_ + "." + key, "cannot read picture " + path);
    return p;
}

void TResourceProps::Ignore(const char* key) {
    Take(key);
}

void TResourceProps::ApplyControl(TControl& control, const TForm& form) {
    // The control's present bounds are the fallbacks, so a document may give just some of the
    // four.
    control.SetBounds(Int("Left", control.Left()), Int("Top", control.Top()),
                      Int("Width", control.Width()), Int("Height", control.Height()));
    control.SetVisible(Bool("Visible", true));
    control.Widget()->setEnabled(Bool("Enabled", true));
    if (Has("Cursor")) {
        const AnsiString c = Text("Cursor");
        if (c == "crHandPoint")
            control.SetCursor(TCursor::crHandPoint);
        else if (c != "crDefault")
            Fail(name_ + ".Cursor", "unknown cursor " + c);
    }
    // Missing font keys are filled from the form's font, which LoadFormFromJson has set before any
    // component is made.
    if (Has("Font"))
        control.SetFont(Font("Font", form.Font()));
    if (Has("Color"))
        control.SetColor(Color("Color"));
    if (Has("TabOrder"))
        control.SetTabOrder(Int("TabOrder", 0));
    // ClickFocus takes the control out of the Tab order but still lets a mouse click focus it.
    if (Has("TabStop") && !Bool("TabStop", true))
        control.Widget()->setFocusPolicy(Qt::ClickFocus);
    if (Has("Hint"))
        control.Widget()->setToolTip(ToQt(Text("Hint")));
    Ignore("ShowHint");
}

// Call it after the last getter: a key read later would still count as unknown. It sees only this
// object's own keys, so nested objects need a reader and a Finish of their own.
void TResourceProps::Finish() const {
    for (auto it = props_.begin(); it != props_.end(); ++it)
        if (!used_.count(it.key()))
            Fail(name_, "unknown property " + FromQt(it.key()));
}

// ---- built-in kinds

namespace {
// Returns nullptr for a kind it does not know, which sends the caller on to the registered
// factories. The caller also runs p.Finish, so each branch must read or Ignore every key its kind
// accepts; a key left out here makes documents using it fail to load.
TComponent* MakeBuiltIn(const AnsiString& kind, TForm& form, TResourceProps& p,
                        const TFormBindings& b) {
    if (kind == "TEdit") {
        auto* c = new TEdit(&form);
        c->Name = p.Name();
        p.ApplyControl(*c, form);
        c->SetText(p.Text("Text"));
        c->SetMaxLength(p.Int("MaxLength", 0));
        const AnsiString pw = p.Text("PasswordChar");
        c->SetPasswordChar(pw.empty() ? 0 : pw[0]);
        c->SetAutoSelect(p.Bool("AutoSelect", true));
        c->SetReadOnly(p.Bool("ReadOnly", false));
        if (p.Has("BorderStyle"))
            c->SetBorder(p.Text("BorderStyle") != "bsNone");
        if (p.Has("OnKeyPress"))
            c->OnKeyPress = b.KeyPress(p.Text("OnKeyPress"));
        return c;
    }
    if (kind == "TButton") {
        auto* c = new TButton(&form);
        c->Name = p.Name();
        p.ApplyControl(*c, form);
        c->SetCaption(p.Text("Caption"));
        if (p.Has("OnClick"))
            c->OnClick = b.Notify(p.Text("OnClick"));
        return c;
    }
    if (kind == "TLabel") {
        auto* c = new TLabel(&form);
        c->Name = p.Name();
        p.ApplyControl(*c, form);
        p.Ignore("Transparent");
        c->SetCaption(p.Text("Caption"));
        return c;
    }
    if (kind == "TListBox") {
        auto* c = new TListBox(&form);
        c->Name = p.Name();
        p.ApplyControl(*c, form);
        if (p.Has("ItemHeight"))
            c->SetItemHeight(p.Int("ItemHeight", 0));
        for (const QJsonValue& v : p.Value("Items").toArray())
            c->Items.Add(FromQt(v.toString()));
        if (p.Has("OnDblClick"))
            c->OnDblClick = b.Notify(p.Text("OnDblClick"));
        return c;
    }
    if (kind == "TImage") {
        auto* c = new TImage(&form);
        c->Name = p.Name();
        p.ApplyControl(*c, form);
        c->SetAutoSize(p.Bool("AutoSize", false));
        if (p.Has("Picture"))
            c->SetPicture(p.Picture("Picture"));
        if (p.Has("OnClick"))
            c->OnClick = b.Notify(p.Text("OnClick"));
        return c;
    }
    if (kind == "TSpeedButton") {
        auto* c = new TSpeedButton(&form);
        c->Name = p.Name();
        p.ApplyControl(*c, form);
        p.Ignore("Flat");
        // Read even when there is no Glyph, so that a lone NumGlyphs is marked used and passes
        // Finish.
        const int numGlyphs = p.Int("NumGlyphs", 1);
        if (p.Has("Glyph"))
            c->SetGlyph(p.Picture("Glyph"), numGlyphs);
        if (p.Has("OnClick"))
            c->OnClick = b.Notify(p.Text("OnClick"));
        return c;
    }
    // ApplyControl is not run for a timer, so keys such as Left or Top raise as unknown.
    if (kind == "TTimer") {
        auto* c = new TTimer(&form);
        c->Name = p.Name();
        c->SetInterval(unsigned(p.Int("Interval", 1000)));
        c->SetEnabled(p.Bool("Enabled", true));
        if (p.Has("OnTimer"))
            c->OnTimer = b.Notify(p.Text("OnTimer"));
        return c;
    }
    if (kind == "TPopupMenu") {
        auto* c = new TPopupMenu(&form);
        c->Name = p.Name();
        for (const QJsonValue& v : p.Value("Items").toArray()) {
            const QJsonObject o = v.toObject();
            const AnsiString itemName = FromQt(o.value("name").toString());
            // Each item gets its own reader and Finish, because p only knows that "Items" was
            // used. The dotted name makes errors read like "PopupMenu1.Open1". o must outlive ip,
            // which holds a reference to it.
            TResourceProps ip(o, p.Name() + "." + itemName);
            auto* item = new TMenuItem(&form);
            item->Name = itemName;
            item->Caption = ip.Text("Caption");
            if (ip.Has("OnClick"))
                item->OnClick = b.Notify(ip.Text("OnClick"));
            ip.Finish();
            c->Items.push_back(item);
            // Menu items are nested inside the menu, and LoadFormFromJson binds only the entries
            // of "components", so their fields are assigned here.
            if (auto f = b.fields.find(itemName); f != b.fields.end())
                f->second(item);
        }
        return c;
    }
    if (kind == "TImageList") {
        auto* c = new TImageList(&form);
        c->Name = p.Name();
        c->Width = p.Int("Width", 16);
        c->Height = p.Int("Height", 16);
        const QJsonArray pictures = p.Value("Pictures").toArray();
        // Pictures are added in document order, which fixes the index each one has in
        // TImageList::Get.
        for (const QJsonValue& v : pictures) {
            QPixmap pic;
            if (!pic.load(v.toString()))
                Fail(p.Name() + ".Pictures", "cannot read picture " + FromQt(v.toString()));
            c->Add(pic);
        }
        return c;
    }
    return nullptr;
}
} // namespace

void LoadFormResource(TForm& form, const QString& resourcePath, const TFormBindings& bindings) {
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception("Cannot open form resource " + FromQt(resourcePath));
    LoadFormFromJson(form, file.readAll(), bindings);
}

void LoadFormFromJson(TForm& form, const QByteArray& json, const TFormBindings& bindings) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A document that parses but has an array at its root is refused as well.
    if (doc.isNull() || !doc.isObject())
        Fail("document", FromQt(error.errorString()) + " at offset " + IntToStr(error.offset));
    const QJsonObject root = doc.object();
    const AnsiString formName = FromQt(root.value("name").toString());
    TResourceProps fp(root, formName.empty() ? AnsiString("form") : formName);
    // Set before the first property is applied and erased as the last step, so factories and
    // setters run with the flag in place.
    form.ComponentState.insert(TComponentStateFlag::csLoading);
    if (!formName.empty())
        form.Name = formName;
    // The font comes before the components, which use it as the base for their own.
    form.SetFont(fp.Font("Font", form.Font()));
    form.SetCaption(fp.Text("Caption", form.Caption()));
    // Applied ahead of the size, because TForm::ApplyClientSize chooses between a fixed and a
    // resizable window by the border style.
    if (fp.Has("BorderStyle")) {
        const AnsiString bs = fp.Text("BorderStyle");
        if (bs != "bsDialog" && bs != "bsSizeable")
            Fail(fp.Name() + ".BorderStyle", "unknown border style " + bs);
        form.SetBorderStyle(bs == "bsDialog" ? TFormBorderStyle::bsDialog
                                             : TFormBorderStyle::bsSizeable);
    }
    // Client and outer sizes exclude each other. With {"ClientWidth": 673, "Width": 680} the
    // second branch is skipped, Width stays unread and fp.Finish raises on it. A dimension missing
    // from the chosen pair keeps the window's current value.
    if (fp.Has("ClientWidth") || fp.Has("ClientHeight"))
        form.SetClientSize(fp.Int("ClientWidth", form.Widget()->width()),
                           fp.Int("ClientHeight", form.Widget()->height()));
    else if (fp.Has("Width") || fp.Has("Height"))
        form.SetOuterSize(fp.Int("Width", form.Widget()->width()),
                          fp.Int("Height", form.Widget()->height()));
    if (fp.Has("Left") || fp.Has("Top"))
        form.Widget()->move(fp.Int("Left", 0), fp.Int("Top", 0));
    if (fp.Has("Color"))
        form.SetColor(fp.Color("Color"));
    if (fp.Has("Position")) {
        const AnsiString pos = fp.Text("Position");
        if (pos != "poScreenCenter" && pos != "poDesigned" && pos != "poDefault")
            Fail(fp.Name() + ".Position", "unknown position " + pos);
        form.SetScreenCenter(pos == "poScreenCenter");
    }
    if (fp.Has("Icon")) {
        const QPixmap icon = fp.Picture("Icon");
        form.Widget()->setWindowIcon(QIcon(icon));
        // The application takes its icon from the first form that brings one; later forms find it
        // filled and leave it alone.
        if (Application && Application->Icon.Empty())
            Application->Icon.LoadFromResource(ToQt(fp.Text("Icon")));
    }
    if (fp.Has("OnCreate"))
        form.OnCreate = bindings.Notify(fp.Text("OnCreate"));
    if (fp.Has("OnClose")) {
        const AnsiString name = fp.Text("OnClose");
        auto it = bindings.close.find(name);
        if (it == bindings.close.end())
            Fail(fp.Name() + ".OnClose", "unknown handler " + name);
        form.OnClose = it->second;
    }
    // Only the name is read now; the control it refers to does not exist until the loop below has
    // run.
    const AnsiString activeControl = fp.Text("ActiveControl");

    for (const QJsonValue& v : fp.Value("components").toArray()) {
        if (!v.isObject())
            Fail(fp.Name() + ".components", "an object is wanted");
        const QJsonObject o = v.toObject();
        const AnsiString kind = FromQt(o.value("class").toString());
        const AnsiString name = FromQt(o.value("name").toString());
        if (kind.empty() || name.empty())
            Fail(fp.Name() + ".components", "every component needs a class and a name");
        TResourceProps p(o, name);
        TComponent* c = MakeBuiltIn(kind, form, p, bindings);
        if (c) {
            // Finish is run for built-in kinds alone. A factory receives the raw object, so its
            // reads leave no marks in p, and checking p would reject valid keys.
            p.Finish();
        } else {
            auto f = Factories().find(kind);
            if (f == Factories().end())
                Fail(name, "unknown class " + kind);
            c = f->second(&form, o, bindings);
            if (!c)
                Fail(name, "the factory of " + kind + " made nothing");
        }
        if (c->Name.empty())
            c->Name = name;
        // A component without a bound field is fine: it still belongs to the form and can be found
        // by name.
        if (auto field = bindings.fields.find(name); field != bindings.fields.end())
            field->second(c);
    }
    fp.Finish();
    if (!activeControl.empty()) {
        // The cast also turns away components that are not controls, such as a timer, which have
        // no widget to focus.
        auto* c = dynamic_cast<TControl*>(form.FindComponent(activeControl));
        if (!c)
            Fail(fp.Name() + ".ActiveControl", "no control " + activeControl);
        c->Widget()->setFocus(Qt::OtherFocusReason);
    }
    form.ComponentState.erase(TComponentStateFlag::csLoading);
}
