#pragma once
// Every library of the project builds with hidden visibility: only what a
// header marks with KESTO_EXPORT (a class, a function, a variable) is seen
// by other binaries. Mark what another library or program uses, nothing else.

#define KESTO_EXPORT __attribute__((visibility("default")))
