/*
 * Keeps one process-wide table from class names to factories, built on first use, so a
 * registration made during static start-up finds it ready.
 */
#include "app/uikit/TCScreenRegistry.h"

#include <map>
#include <mutex>

namespace {
struct Table {
  std::mutex mutex;
  // Held by shared pointer so that makeScreen can take its own reference; replacing or erasing an
  // entry then can't destroy a factory that is still running.
  std::map<std::string, std::shared_ptr<const TCScreenRegistry::Factory>> factories;
};
Table& table() {
  static Table t;
  return t;
}
}  // namespace

void TCScreenRegistry::registerScreen(const std::string& className, Factory factory) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  if (factory) {
    t.factories[className] = std::make_shared<const Factory>(std::move(factory));
  } else {
    t.factories.erase(className);
  }
}

bool TCScreenRegistry::isRegistered(const std::string& className) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.factories.count(className) != 0;
}

std::vector<std::string> TCScreenRegistry::registeredScreens() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  std::vector<std::string> names;
  for (const auto& entry : t.factories) names.push_back(entry.first);
  return names;
}

std::shared_ptr<platform::ViewController> TCScreenRegistry::makeScreen(const std::string& className) {
  // The lock covers only the lookup, so a factory may itself call the registry; the mutex isn't
  // recursive and would deadlock otherwise.
  std::shared_ptr<const Factory> factory;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.factories.find(className); it != t.factories.end()) factory = it->second;
  }
  if (factory) {
    if (auto screen = (*factory)()) return screen;
  }
  return std::make_shared<TCPlaceholderViewController>(className);
}

TCPlaceholderViewController::TCPlaceholderViewController(std::string name) : name_(std::move(name)) {
  setTitle(name_);
}
