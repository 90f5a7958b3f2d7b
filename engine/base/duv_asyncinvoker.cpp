#include "engine/base/duv_asyncinvoker.h"

#include "engine/base/duv_logging.h"
#include "platform/runloop/main_loop.h"

namespace duv {

namespace {

// Takes and drops one reference, which frees a closure nobody else holds.
void ReleaseUnrun(AsyncClosure* closure) {
  DUV_LOG(LS_WARNING) << "Tried to invoke while destroying the invoker.";
  RefPtr<AsyncClosure> drop(closure);
}

}  // namespace

void RunClosureMessage(Message* msg) {
  auto* data = static_cast<ClosureMessageData*>(msg->data);
  if (!data) return;
  RefPtr<AsyncClosure> closure = data->data();
  delete data;
  msg->data = nullptr;
  if (closure) closure->Execute();
}

// ---- AutoAsyncInvoker ----

AutoAsyncInvoker::AutoAsyncInvoker() = default;

AutoAsyncInvoker::~AutoAsyncInvoker() {
  destroying_.store(true);
  SignalInvokerDestroyed();
  ClearFromAllQueues(this);
  // Listed until joined, like any thread; unlisted here, before the thread part goes.
  Stop();
  Unlist();
  // What slipped in between the purge and the stop is dropped here.
  Thread::Clear(nullptr, kMessageIdAny, nullptr);
}

void AutoAsyncInvoker::DoInvoke(AsyncClosure* closure, uint32_t id) {
  if (!closure) return;
  if (destroying_.load()) {
    ReleaseUnrun(closure);
    return;
  }
  Post(this, id, new ClosureMessageData(closure));
}

void AutoAsyncInvoker::OnMessage(Message* msg) { RunClosureMessage(msg); }

// ---- MainThreadAsyncInvoker ----

MainThreadAsyncInvoker::MainThreadAsyncInvoker() : token_(std::make_shared<Token>()) {}

MainThreadAsyncInvoker::~MainThreadAsyncInvoker() {
  destroying_.store(true);
  token_.reset();
}

void MainThreadAsyncInvoker::DoInvoke(AsyncClosure* closure, uint32_t /*id*/) {
  if (!closure) return;
  if (destroying_.load()) {
    ReleaseUnrun(closure);
    return;
  }
  // The task owns the closure's reference: a task the loop drops releases it.
  auto data = std::make_shared<ClosureMessageData>(closure);
  std::weak_ptr<Token> alive = token_;
  platform::MainLoop::shared().post([alive, data] {
    if (alive.expired()) return;  // the invoker is gone: drop the closure unrun
    // Our reference moves here, so the closure dies with the last holder.
    RefPtr<AsyncClosure> closure = std::move(data->data());
    if (closure) closure->Execute();
  });
}

void MainThreadAsyncInvoker::OnMessage(Message* msg) { RunClosureMessage(msg); }

// ---- MTAIReferenceCountedSingletonFactory ----

MTAIReferenceCountedSingletonFactory* MTAIReferenceCountedSingletonFactory::Instance() {
  static auto* factory = new MTAIReferenceCountedSingletonFactory();
  return factory;
}

bool MTAIReferenceCountedSingletonFactory::SetupInstance() {
  instance_ = std::make_unique<MainThreadAsyncInvoker>();
  return true;
}

void MTAIReferenceCountedSingletonFactory::CleanupInstance() { instance_.reset(); }

}  // namespace duv
