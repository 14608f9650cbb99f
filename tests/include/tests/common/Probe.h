// Test helper: an object whose destructor appends its id to a log, so the
// order and count of deletions are asserted rather than inferred.
#pragma once

#include <vector>

#include "support/BaseObject.h"
#include "testing/Heap.h"

struct DeletionLog {
  std::vector<int> ids;
  std::vector<uint64_t> liveBlocksAtDeletion;  // counted blocks when each destructor ran
};

class Probe : public BaseObject {
 public:
  Probe(DeletionLog& log, int id) : log_(log), id_(id) {}
  ~Probe() override {
    log_.ids.push_back(id_);
    log_.liveBlocksAtDeletion.push_back(TestHeapCounts().liveBlocks);
  }

 private:
  DeletionLog& log_;
  int id_;
};
