#pragma once
// The running process.

// The process's identifier: a forked child has another one than its parent.
int CurrentProcessId();
