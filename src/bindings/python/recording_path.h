// The mark of the functions that every recorded exchange runs.
#pragma once

// GCC places such functions side by side (in .text.hot), so the few lines each one runs share cache
// lines with the next one's instead of lying spread through the module: a record runs cold, after
// the client's own work has evicted it, and pays for every line it touches.
#define LUMIVORE_RECORDING_PATH [[gnu::hot]]
