// A list of owned objects whose deletion waits until the application is idle
// or exits.
#pragma once

#include "support/BaseObject.h"

// A plain record. Nodes and the objects they hold must come from the global
// operator new: Clear frees both with operator delete.
struct DeferredDeleteNode {
  DeferredDeleteNode* next;
  BaseObject* object;  // may be null
};

class DeferredDeleteList : public BaseObject {
 public:
  // Constant-initialised: the list exists before any dynamic initialiser
  // runs, whatever the link order.
  constexpr DeferredDeleteList() : head(nullptr) {}
  // Only ends the list's life: nodes still on it are neither destroyed nor
  // freed (Exit and OnIdle empty it).
  ~DeferredDeleteList() override;

  // Adds a node holding `object` at the head; the list takes ownership of
  // both. Returns false, taking nothing, when `node` is null.
  bool Add(DeferredDeleteNode* node);

  // Destroys and frees each node's object, then the node, from the head
  // along `next`; leaves `head` null. Not re-entrant: an object's
  // destructor must not add to or clear the list.
  void Clear();

  DeferredDeleteNode* head;
};
