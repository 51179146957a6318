#pragma once

// The run's supervision of its transfers, by job: the walk's own transfer, the stall watch, the
// verdicts that give a file up, a full disk, the progress text, fetching ahead, the wake-ups.
#include "DiskFull.h"
#include "FetchingAhead.h"
#include "GiveUpVerdicts.h"
#include "ProgressText.h"
#include "StallWatch.h"
#include "Wakeups.h"
#include "WalkTransfer.h"
