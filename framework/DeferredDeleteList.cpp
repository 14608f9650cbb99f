// Deletion deferred to idle time and exit.

#include "framework/DeferredDeleteList.h"

DeferredDeleteList::~DeferredDeleteList() = default;

bool DeferredDeleteList::Add(DeferredDeleteNode* node) {
  if (node == nullptr) return false;
  node->next = head;
  head = node;
  return true;
}

void DeferredDeleteList::Clear() {
  while (head != nullptr) {
    DeferredDeleteNode* node = head;
    DeferredDeleteNode* next = node->next;
    delete node->object;  // virtual destructor with the free flag; null is fine
    delete node;
    head = next;
  }
}
