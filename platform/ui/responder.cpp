/*
 * Keeps the one first responder in a non-owning pointer and passes unhandled touches up the
 * nextResponder chain. A change of first responder asks the old one to resign before the new one
 * takes over, and the hooks run after the pointer has changed.
 */
#include "platform/ui/responder.h"

#include "platform/ui/view.h"

namespace platform {
namespace {
Responder* gFirstResponder = nullptr;
}

Point Touch::locationInView(const View* v) const {
  return v ? v->convertPointFromView(location, nullptr) : location;
}

Responder::~Responder() {
  // Without this the pointer would dangle once the first responder is destroyed.
  if (gFirstResponder == this) gFirstResponder = nullptr;
}

bool Responder::isFirstResponder() const { return gFirstResponder == this; }
Responder* Responder::currentFirstResponder() { return gFirstResponder; }

bool Responder::becomeFirstResponder() {
  if (gFirstResponder == this) return true;
  if (!canBecomeFirstResponder()) return false;
  // If the current holder refuses to resign, it keeps the status and its successor's hook does not
  // run.
  if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
  gFirstResponder = this;
  didBecomeFirstResponder();
  return true;
}

bool Responder::resignFirstResponder() {
  if (gFirstResponder != this) return true;
  if (!canResignFirstResponder()) return false;
  gFirstResponder = nullptr;
  didResignFirstResponder();
  return true;
}

void Responder::forceResignFirstResponder() {
  if (gFirstResponder != this) return;
  gFirstResponder = nullptr;
  didResignFirstResponder();
}

void Responder::touchesBegan(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesCancelled(t);
}

}  // namespace platform
