// wrenfield-reg: the files of the stand-in's store (the store, its log
// and its lock), so nothing the tool writes can land on one of them.
#pragma once

// Which of the store's files `path` would write to, compared by device and
// inode: the file itself when it exists (through any link or second name),
// else its folder and name. Null when it is none of them.
const char* StoreFileNamed(const char* path);
