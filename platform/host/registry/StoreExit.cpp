// Host stand-in: what the store does at a normal exit (this process's
// changes folded or flushed), and forgetting what it holds.

#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreReport.h"

// Forgets the tree, the paths and what was seen of the files (not the
// store chosen by Reset).
void Store::ForgetLoaded() {
  FreeTree(&tree);
  treeLoaded = false;
  paths.Clear();
  loaded = LoadedStore{};
  logState = LogState{};
  loadFailure = LoadFailure{};
  flushState = FlushState{};
  kept.Close();
}

StoreResult Store::Exit() {
  StoreResult status;
  if (flushState.appendedSinceFold || flushState.unflushed) {
    StoreLock lock;  // let go before the kept lock file is closed below
    status = Sync(/*exclusive=*/true, &lock);
    if (status.Ok()) {
      // The log keeps the changes when the fold fails (and it says so).
      status = flushState.appendedSinceFold ? FlushLogAfter(Fold()) : StoreResult();
      // When nothing was left to fold, another process folded this one's changes.
      if (status.Ok()) status = Flush(/*everyProcess=*/false);
    }
  }
  ForgetLoaded();
  return status;
}

void Store::AtExit() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  Store& store = TheStore();
  (void)store.Exit();  // said when it fails; nothing reads an exit handler's status
  store.overridePath.Clear();
}

void Store::Reset(const char* path) {
  DropShared();
  ForgetLoaded();
  overridePath.Clear();
  // Memory running out leaves it empty: the environment's choice.
  if (path != nullptr) (void)overridePath.Assign(path);
  ReportForget();
}
