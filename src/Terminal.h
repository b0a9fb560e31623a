#pragma once

// Discards what has been typed on standard input but not yet read, if standard
// input is a terminal. The C library reads a terminal line in chunks, so the
// rest of a long line would otherwise stay queued and reach the next reader of
// the terminal, usually the shell, as a command. Pipes and files keep their
// unread input: it is not typed, and no one else reads it by accident.
void discardUnreadTerminalInput() noexcept;
