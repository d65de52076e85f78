// Event: a synchronous, typed event. raise() calls every connected handler in
// connection order and returns after the last one; a handler's exception goes
// back to the raiser. A Connection disconnects when it is destroyed, so an
// object that holds another with events keeps the Connection beside it and
// drops both together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace automation {

class Connection {
 public:
  Connection() = default;
  explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      reset();
      disconnect_ = std::exchange(other.disconnect_, {});
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { reset(); }

  void reset() {
    if (auto d = std::exchange(disconnect_, {})) d();
  }
  bool connected() const { return static_cast<bool>(disconnect_); }

 private:
  std::function<void()> disconnect_;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Connection connect(Handler handler) {
    auto id = ++state_->nextId;
    auto handlers = std::make_shared<Slots>(*state_->handlers);
    handlers->push_back({id, std::make_shared<Handler>(std::move(handler))});
    state_->handlers = std::move(handlers);
    std::weak_ptr<State> weak = state_;
    return Connection([weak, id] {
      if (auto s = weak.lock()) {
        auto handlers = std::make_shared<Slots>(*s->handlers);
        std::erase_if(*handlers, [id](const Slot& slot) { return slot.id == id; });
        s->handlers = std::move(handlers);
      }
    });
  }

  // Handlers connected or disconnected during a raise take effect from the
  // next raise: connecting and disconnecting replace the list, and a raise
  // holds the one it began with instead of copying it.
  void raise(Args... args) const {
    const std::shared_ptr<const Slots> slots = state_->handlers;
    for (const auto& slot : *slots) (*slot.handler)(args...);
  }

  std::size_t handlerCount() const { return state_->handlers->size(); }

 private:
  struct Slot {
    std::uint64_t id;
    std::shared_ptr<Handler> handler;
  };
  using Slots = std::vector<Slot>;
  struct State {
    std::uint64_t nextId = 0;
    std::shared_ptr<const Slots> handlers = std::make_shared<const Slots>();
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace automation
