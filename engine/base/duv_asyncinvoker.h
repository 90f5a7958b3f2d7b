#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_refcount.h"
#include "engine/base/duv_sigslot.h"
#include "engine/base/duv_staticinstance.h"
#include "engine/base/duv_thread.h"

namespace duv {

// A reference-counted piece of work run later on an invoker's thread. Create
// closures as RefCountImpl<...>; a new closure has count 0 and the invoker
// takes the first reference.
class AsyncClosure : public RefInstance {
 public:
  virtual void Execute() = 0;
};

// Calls a member function with copies of its arguments.
template <class Object, class Method, class... Args>
class MethodFunctor {
 public:
  MethodFunctor(Object* object, Method method, Args... args)
      : object_(object), method_(method), args_(std::move(args)...) {}
  void operator()() {
    std::apply([this](auto&... a) { (object_->*method_)(a...); }, args_);
  }

 private:
  Object* object_;
  Method method_;
  std::tuple<Args...> args_;
};

// Calls a plain function with copies of its arguments.
template <class Function, class... Args>
class Functor {
 public:
  explicit Functor(Function function, Args... args) : function_(function), args_(std::move(args)...) {}
  void operator()() {
    std::apply([this](auto&... a) { function_(a...); }, args_);
  }

 private:
  Function function_;
  std::tuple<Args...> args_;
};

// Runs a functor and ignores its result.
template <class F>
class FireAndForgetAsyncClosure : public AsyncClosure {
 public:
  explicit FireAndForgetAsyncClosure(F functor) : functor_(std::move(functor)) {}
  void Execute() override { functor_(); }

 private:
  F functor_;
};

// A closure over any callable (a lambda, a std::function, a functor above).
template <class F>
AsyncClosure* MakeAsyncClosure(F f) {
  return new RefCountImpl<FireAndForgetAsyncClosure<F>>(std::move(f));
}

using ClosureMessageData = ScopedRefMessageData<AsyncClosure>;

// Runs the closure a message carries, then frees the message's data.
void RunClosureMessage(Message* msg);

// A thread of its own that runs the closures posted to it, in posting order.
// DoInvoke is safe from any thread. The owner starts it with Start().
class AutoAsyncInvoker : public Thread, public MessageHandler {
 public:
  AutoAsyncInvoker();
  ~AutoAsyncInvoker() override;

  // Emitted while the invoker is being destroyed (it refuses work by then).
  sigslot::signal0<> SignalInvokerDestroyed;

  // While the invoker is being destroyed the closure is released unrun.
  void DoInvoke(AsyncClosure* closure, uint32_t id = 0);
  void OnMessage(Message* msg) override;

 private:
  std::atomic<bool> destroying_{false};
};

// Runs closures on the application's main thread (platform::MainLoop) without
// waiting, in hand-over order. DoInvoke is safe from any thread. Each posted
// message holds only a weak handle to its invoker, so a message left over from
// a destroyed invoker is dropped (its closure released) and never reaches a
// newer invoker.
class MainThreadAsyncInvoker : public MessageHandler {
 public:
  MainThreadAsyncInvoker();
  ~MainThreadAsyncInvoker() override;

  void DoInvoke(AsyncClosure* closure, uint32_t id = 0);
  void OnMessage(Message* msg) override;

 private:
  struct Token {};
  std::shared_ptr<Token> token_;
  std::atomic<bool> destroying_{false};
};

// The one process-wide main-thread invoker, alive while references are held.
class MTAIReferenceCountedSingletonFactory : public ReferenceCountedSingletonFactory<MainThreadAsyncInvoker> {
 public:
  // Created on first use, never destroyed.
  static MTAIReferenceCountedSingletonFactory* Instance();

 protected:
  bool SetupInstance() override;
  void CleanupInstance() override;

 private:
  MTAIReferenceCountedSingletonFactory() = default;
};

}  // namespace duv
