#pragma once
// Form layouts as data: a JSON document, embedded as a Qt resource, describes a form and its
// components (kind, name, position, size, captions, settings, pictures, tab order, handler
// names). LoadFormResource creates the components, owned by the form, binds them to the
// form's fields and their events to the form's handlers.
//
// Document: { "name": "Form1", "Caption": "...", "ClientWidth": 673, "ClientHeight": 468,
//   "BorderStyle": "bsDialog"|"bsSizeable", "Color": "clWhite"|"clBtnFace"|"#rrggbb",
//   "Position": "poScreenCenter", "Font": {"Name": "...", "Height": 11, "Style": ["fsBold"]},
//   "OnCreate": "FormCreate", "OnClose": "FormClose",
//   "components": [ { "class": "TEdit", "name": "Edit1", "Left": 8, "Top": 424, "Width": 650,
//                     "Height": 21, "MaxLength": 160, "TabOrder": 0, "OnKeyPress": "..." } ] }
// Pictures are Qt resource paths (":/pop/emoticon9.png"). Texts are Latin-1 (JSON's \u00e7).
#include "Controls.h"
#include "Exceptions.h"
#include "Forms.h"
#include "Menus.h"
#include "Timer.h"

#include <QJsonObject>
#include <map>

struct TFormBindings {
    std::map<AnsiString, std::function<void(TComponent*)>> fields; // name -> assign field
    std::map<AnsiString, TNotifyEvent> notify;
    std::map<AnsiString, TKeyPressEvent> keyPress;
    std::map<AnsiString, TCloseEvent> close;

    template <class T> void Field(const AnsiString& name, T*& field) {
        fields[name] = [&field, name](TComponent* c) {
            field = dynamic_cast<T*>(c);
            if (!field)
                throw Exception("Component " + name + " has the wrong kind");
        };
    }
    // The form's own handler under its name: b.On("Timer1Timer", this, &TForm1::Timer1Timer).
    template <class F> void On(const AnsiString& name, F* form, void (F::*handler)(TObject*)) {
        notify[name] = [form, handler](TObject* Sender) { (form->*handler)(Sender); };
    }
    TNotifyEvent Notify(const AnsiString& handlerName) const; // raises on an unknown name
    TKeyPressEvent KeyPress(const AnsiString& handlerName) const;
};

// A factory for a component kind that lives outside ui/ (TNMHTTP, TRichView, TTrayIcon...).
// It creates the component, owned by `form`, and applies the settings of `props`.
using TComponentFactory = std::function<TComponent*(TForm* form, const QJsonObject& props,
                                                    const TFormBindings& bindings)>;
void RegisterComponentClass(const AnsiString& className, TComponentFactory factory);

// The settings of one component as a factory reads them. Every getter marks its key as used;
// Finish raises on any key nobody used, so a misspelt property never passes unnoticed.
class TResourceProps {
  public:
    TResourceProps(const QJsonObject& props, AnsiString componentName)
        : props_(props), name_(std::move(componentName)) {}
    bool Has(const char* key) const { return props_.contains(QLatin1String(key)); }
    int Int(const char* key, int fallback);
    bool Bool(const char* key, bool fallback);
    AnsiString Text(const char* key, const AnsiString& fallback = {}); // Latin-1
    QJsonValue Value(const char* key);                                 // raw, marked used
    TColor Color(const char* key, const TColor& fallback = TColor());
    TFont Font(const char* key, const TFont& base);
    QPixmap Picture(const char* key); // a resource path; raises when it cannot be read
    void Ignore(const char* key);     // accepted and deliberately without effect
    // Left, Top, Width, Height, Visible, Enabled, Cursor, Font, Color, TabOrder, Hint.
    void ApplyControl(TControl& control, const TForm& form);
    void Finish() const; // raises Exception naming the first unknown key
    const AnsiString& Name() const { return name_; }

  private:
    QJsonValue Take(const char* key);
    const QJsonObject& props_;
    AnsiString name_;
    std::set<QString> used_{QStringLiteral("class"), QStringLiteral("name")};
};

// Raises Exception on a malformed document, an unknown class or an unbound handler name.
void LoadFormResource(TForm& form, const QString& resourcePath, const TFormBindings& bindings);
void LoadFormFromJson(TForm& form, const QByteArray& json, const TFormBindings& bindings);
