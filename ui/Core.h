#pragma once
#include "Text.h"

#include <functional>
#include <set>
#include <vector>

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TShiftKey { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle };
using TShiftState = std::set<TShiftKey>;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

enum class TComponentStateFlag { csDesigning, csLoading, csDestroying };
using TComponentState = std::set<TComponentStateFlag>;

// Owner-managed component: an owner frees the components it owns, in reverse order of creation.
class TComponent : public TObject {
  public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent* Owner() const { return owner_; }
    AnsiString Name;
    TComponentState ComponentState;
    TComponent* FindComponent(const AnsiString& name) const;
    const std::vector<TComponent*>& Components() const { return components_; }

  protected:
    // Frees the owned components now, in reverse order of creation. Windows call it before
    // freeing their widget so that the controls still find their widgets alive.
    void DestroyComponents();

  private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

// Runs a handler under the guard every handler the layer calls gets: an exception that
// leaves it goes to Application->HandleException and the program goes on.
void Guarded(const std::function<void()>& handler);
