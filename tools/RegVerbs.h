// wrenfield-reg: the verbs. Each returns the tool's exit code (0 done,
// 1 failed, with the reason said).
#pragma once

#include "RegArguments.h"

int RunQuery(const Command& command);
int RunAdd(const Command& command);
int RunDelete(const Command& command);
int RunCopy(const Command& command);
int RunExport(const Command& command);
int RunImport(const Command& command);
// /? and --help, for the tool or one verb.
int RunHelp(const Command& command);
