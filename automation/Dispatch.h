// Dispatch: the base of every object that crosses a component boundary, our
// stand-in for IDispatch. Such an object has a type name and can be called by
// member name; names are looked up ignoring letter case, and a name the object
// lacks raises 438. Objects are held by std::shared_ptr; releasing is resetting.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "automation/Variant.h"

namespace automation {

enum class CallKind { PropertyGet, Method };

class Dispatch {
 public:
  Dispatch() = default;
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  virtual ~Dispatch();

  // The class name as Basic's TypeName reports it.
  virtual std::string typeName() const = 0;

  // Late-bound call. Arguments are passed by reference: the callee may change
  // them. The default has no members and raises 438 for every name.
  virtual Variant invoke(std::string_view name, CallKind kind, std::span<Variant> args);

  // Whether invoke knows the member, so that a caller can pass over a missing
  // one without an error being raised and caught. True when the object cannot
  // tell (the default): invoke then answers with 438 as usual.
  virtual bool hasMember(std::string_view name, CallKind kind) const;
};

// CallByName: raises 438 for a missing member, as well as any error of the callee.
Variant callByName(Dispatch& object, std::string_view name, CallKind kind,
                   std::span<Variant> args = {});

// Convenience for a method call with arguments passed by value.
template <class... Args>
Variant callMethod(Dispatch& object, std::string_view name, Args&&... args) {
  std::vector<Variant> list{Variant(std::forward<Args>(args))...};
  return object.invoke(name, CallKind::Method, list);
}

inline Variant getProperty(Dispatch& object, std::string_view name) {
  return object.invoke(name, CallKind::PropertyGet, {});
}

// Member table of a class callable by name: property reads and methods, each a
// function of the object and its by-reference arguments.
template <class T>
class MemberTable {
 public:
  using Member = std::function<Variant(T&, std::span<Variant>)>;

  MemberTable& property(std::string name, Member getter) {
    return add(std::move(name), CallKind::PropertyGet, std::move(getter));
  }
  MemberTable& method(std::string name, Member fn) {
    return add(std::move(name), CallKind::Method, std::move(fn));
  }

  bool has(std::string_view name, CallKind kind) const { return find(name, kind) != nullptr; }

  Variant invoke(T& self, std::string_view name, CallKind kind, std::span<Variant> args) const {
    const Member* member = find(name, kind);
    if (!member) throw ComError::standard(errnum::kMemberNotFound);
    return (*member)(self, args);
  }


 private:
  struct Key {
    std::string name;
    CallKind kind;
  };
  MemberTable& add(std::string name, CallKind kind, Member fn) {
    members_.insert_or_assign(Key{std::move(name), kind}, std::move(fn));
    return *this;
  }

  struct KeyView {
    std::string_view name;
    CallKind kind;
  };
  struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.kind != b.kind) return a.kind < b.kind;
      return NoCaseLess{}(a.name, b.name);
    }
  };

  // Looked up without building a key string: by-name calls are the component's inner loop.
  const Member* find(std::string_view name, CallKind kind) const {
    auto it = members_.find(KeyView{name, kind});
    return it == members_.end() ? nullptr : &it->second;
  }

  std::map<Key, Member, KeyLess> members_;
};

// Raises 450 unless exactly `expected` arguments were passed.
void requireArgumentCount(std::span<Variant> args, std::size_t expected);

}  // namespace automation
