// A power-loss simulator for the registry's file layer, after SQLite's
// test6.c: a replacement RegistryFileOps that does every operation for real
// but remembers what a flush has not yet made durable (file writes and
// truncations until fsync, folder entries until the folder's fsync). At a
// chosen crash point every later operation fails; the simulator then puts
// the files into a state a power cut could have left: the durable state
// plus a seeded random subset of the pending changes, one write possibly
// torn to a prefix.
//
// It models what an honest disk does after a flush; nothing here says
// anything about disks that lie about flushing.
#pragma once

#include "platform/host/registry/FileOps.h"
#include "testing/Registry.h"

#include <stdint.h>

#include <string>

// Test-only switches that make the simulated flushes lie: the call
// succeeds and makes nothing durable. The negative control of the harness.
enum class FlushLie : uint32_t {
  None,
  FileFsync,    // fsync of a file
  FolderFsync,  // fsync of a folder
};

// Starts simulating under `root` (an existing folder): every regular file
// and folder below it, one level of folders deep, is taken as durable.
// Operations numbered from 1 count only those that change files
// (open with O_CREAT or O_TRUNC, write, fsync, rename, unlink, a temporary
// file, a folder's fsync, truncate, mkdir); at number `crashPoint` (0:
// never) that operation and every operation after it fail with EIO.
void PowerLossStart(const std::string& root, uint64_t crashPoint, FlushLie lie);
// While `fail`, every fsync (of a file or a folder) fails with EIO and makes
// nothing durable, as on a failing disk; the other operations go on.
void PowerLossFailFsyncs(bool fail);
// The changing operations seen so far, and whether the crash happened.
uint64_t PowerLossOperations();
bool PowerLossCrashed();
// What a cut leaves of a file's writes since its last flush.
enum class FileModel : uint32_t {
  // A prefix of them, in order, the next one perhaps torn: appends reach
  // the disk in the order they were made (ext4 with data=ordered).
  InOrder,
  // Any subset, each kept, skipped or torn: a skipped write below a kept
  // one reads as zeros (XFS writeback, delayed allocation).
  AnySubset,
};

const char* FileModelName(FileModel model);

// Ends the simulation and rewrites the files under `root` as the power cut
// left them, chosen by `seed` (a folder's entries: any subset of its
// changes since its last flush; a file's writes: as `model` says), keeping
// each surviving file's inode and the modification time of its last flush.
// Restores the default operations.
void PowerLossApply(uint64_t seed, FileModel model);
