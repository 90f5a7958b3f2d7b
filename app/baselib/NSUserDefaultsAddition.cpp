/*
 * Carries out the typed reads and writes behind the header's named accessors, each going straight
 * to the settings store. The text and object setters treat an absent value as a request to remove
 * the key.
 */
#include "app/baselib/NSUserDefaultsAddition.h"

std::optional<std::string> NSUserDefaultsAddition::text(const std::string& key) const {
  const auto v = store_.object(key);
  if (!v) return std::nullopt;
  if (const auto* s = v->string()) return *s;
  // Numbers are left to the store to turn into text. Other kinds, such as a truth value or an
  // array, fall through to nothing.
  if (v->type() == platform::PlistValue::Type::Integer || v->type() == platform::PlistValue::Type::Real) {
    return store_.string(key);
  }
  return std::nullopt;
}

void NSUserDefaultsAddition::setText(const std::string& key, std::optional<std::string> v) {
  if (v) {
    store_.set(key, platform::PlistValue(std::move(*v)));
  } else {
    store_.remove(key);
  }
}

bool NSUserDefaultsAddition::boolean(const std::string& key) const { return store_.boolean(key); }

void NSUserDefaultsAddition::setBoolean(const std::string& key, bool v) { store_.set(key, platform::PlistValue(v)); }

std::int64_t NSUserDefaultsAddition::integer(const std::string& key) const { return store_.integer(key); }

void NSUserDefaultsAddition::setInteger(const std::string& key, std::int64_t v) {
  // The cast fixes the type handed to PlistValue, whichever type std::int64_t stands for on the
  // platform.
  store_.set(key, platform::PlistValue(static_cast<long long>(v)));
}

std::optional<platform::PlistValue> NSUserDefaultsAddition::object(const std::string& key) const {
  return store_.object(key);
}

void NSUserDefaultsAddition::setObject(const std::string& key, std::optional<platform::PlistValue> v) {
  // A value of kind none is handled like an absent one and removes the key.
  if (v && !v->isNone()) {
    store_.set(key, std::move(*v));
  } else {
    store_.remove(key);
  }
}

// A number object holding a truth value; any number reads as its truth value.
bool NSUserDefaultsAddition::boxedBool(const std::string& key) const {
  const auto v = store_.object(key);
  if (!v) return false;
  // The truth value is asked for first, and only then the number, where 0.5 reads true and 0
  // false.
  if (const auto b = v->boolean()) return *b;
  if (const auto r = v->real()) return *r != 0;
  return false;
}

void NSUserDefaultsAddition::setBoxedBool(const std::string& key, bool v) { store_.set(key, platform::PlistValue(v)); }
