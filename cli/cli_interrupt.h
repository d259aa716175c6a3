#pragma once
// What a signal that ends kx3816-cli does: SIGINT (Ctrl+C), SIGTERM and SIGHUP take away the
// temporary files of the saves in progress and end the command with status 128 + the signal's
// number (130, 143, 129); the files being replaced stay as they were. Once the outputs of a
// SaveBatch are being put in place the signal waits: they all are, and the command ends as it
// would have (0 on success).
//
// `log`, for which these signals are the normal end of a run, sets its own handlers.

namespace kx::cli {

// Sets the handlers for the rest of the process.
void handleInterrupts();
// Sets `handler` for the three signals instead (those ignored at the start stay ignored).
void handleSignalsWith(void (*handler)(int));

}  // namespace kx::cli
