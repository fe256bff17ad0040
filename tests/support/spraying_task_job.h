// A job that the spraying task's 100 ms step runs once (resource 20 held),
// then clears: tests hand code that must run in the booted sprayer's
// spraying task to it (the task calls the weak SPR_RunTestJob of SPR_Task.h,
// which only this support defines: spraying_task_job.cpp).
#pragma once

extern void (*SPR_StandinRunInTask)(void);
