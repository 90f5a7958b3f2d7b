/*
 * Keeps one process-wide callback in a mutex-guarded slot; installing replaces it, and a call with
 * the slot empty does nothing.
 */
#include "app/infra/TCLoginStatusHook.h"

#include <memory>
#include <mutex>

namespace {
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TCLoginStatusHook::Hook>& hookSlot() {
  static std::shared_ptr<TCLoginStatusHook::Hook> slot;
  return slot;
}
}  // namespace

void TCLoginStatusHook::install(Hook hook) {
  std::lock_guard lock(hookMutex());
  hookSlot() = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
}

bool TCLoginStatusHook::installed() {
  std::lock_guard lock(hookMutex());
  return hookSlot() != nullptr;
}

void TCLoginStatusHook::loginStatusChange() {
  std::shared_ptr<Hook> hook;
  {
    std::lock_guard lock(hookMutex());
    // The copied pointer keeps the hook alive if it is replaced while running.
    hook = hookSlot();
  }
  if (hook) (*hook)();
}
