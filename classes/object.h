#pragma once

#include <functional>
#include <string>
#include <vector>

namespace classes {

// The root of the class hierarchy; event handlers receive their sender as one.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A handler for an event that carries nothing but its sender. Always called on
// the main thread, by the message loop.
using TNotifyEvent = std::function<void(TObject* sender)>;

// A component has a name and an owner. Owners hold their components as members,
// so a component lives exactly as long as its owner, and components are
// destroyed in the reverse order of their creation. An owner knows its
// components, in the order of their creation.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::vector<TComponent*>& Components() const noexcept { return components_; }

  // Called once the owner's description has been loaded completely, before
  // the owner's creation handler runs; for work a component does once it is
  // set up. Main thread.
  virtual void Loaded() {}

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

}  // namespace classes
