/*
 * Components enter their owner's list when constructed and leave it when destroyed, keeping
 * creation order.
 */
#include "object.h"

#include <algorithm>

namespace classes {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) {
    owner_->components_.push_back(this);
  }
}

TComponent::~TComponent() {
  if (owner_ != nullptr) {
    std::erase(owner_->components_, this);
  }
}

}  // namespace classes
