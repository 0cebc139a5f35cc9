#pragma once
// Marks what the installed library exports: everything else inside it is built
// hidden, so that none of our internals land in a host's process as its symbols.

#if defined(__GNUC__) || defined(__clang__)
#define DODORI_CONTROL_EXPORT __attribute__((visibility("default")))
#else
#define DODORI_CONTROL_EXPORT
#endif
