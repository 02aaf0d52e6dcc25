/*
 * Keeps the ownership tree of components and the guard around event handlers. A component joins
 * its owner's list when constructed and leaves it when destroyed, so deleting an owner frees its
 * whole subtree.
 */
#include "ui/Core.h"

#include "ui/Application.h"
#include "ui/Exceptions.h"

#include <algorithm>
#include <cstdio>

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    ComponentState.insert(TComponentStateFlag::csDestroying);
    DestroyComponents();
    if (owner_) {
        auto& list = owner_->components_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TComponent::DestroyComponents() {
    // Each child removes itself from components_ in its destructor.
    while (!components_.empty())
        delete components_.back();
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
    // Searches direct children only, with case counting; the first created wins among equal names.
    for (TComponent* c : components_)
        if (c->Name == name)
            return c;
    return nullptr;
}

void Guarded(const std::function<void()>& handler) {
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(e);
        else
            std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        const Exception unknown("Unknown exception");
        if (Application)
            Application->HandleException(unknown);
        else
            std::fprintf(stderr, "Unknown exception\n");
    }
}
