// Host stand-in: a call's sync with the store the long way (the lock taken,
// the tree brought up to date, the store judged for a change), for a call
// whose tree is not current or that must hold the lock (StoreKept.cpp
// takes the short way).

#include "platform/host/registry/Store.h"
#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/StoreResult.h"

StoreResult Store::SyncLocked(bool exclusive, StoreLock* lock) {
  Unlock(lock);
  StoreResult status = EnsurePaths();
  if (!status.Ok()) return status;
  if (exclusive) {
    status = EnsureFolder();
    if (!status.Ok()) return status;
  }
  status = TakeLock(exclusive, lock);
  if (!status.Ok()) return status;
  status = Refresh();
  DropStaleLogDescriptor();
  if (status.Ok() && exclusive && !ReplaceableRemembered()) status = CheckReplaceableRemembered();
  if (status.Ok() && exclusive && logState.onTop) {
    // Changes applied over an outside edit become the store at once, so
    // they are not reapplied (and said) by every later load.
    (void)Fold();  // when this fails the log still holds them
  }
  if (!status.Ok()) Unlock(lock);
  return status;
}
