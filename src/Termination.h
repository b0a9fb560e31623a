#pragma once

// How the process ends when memory runs out: process policy, apart from the
// console, whose report it uses.
namespace fredptr::termination {

// Installs the process's new handler, which installs the terminate handler
// when an allocation first fails. From the call on, an allocation that fails
// even to make its exception (as when the address space is too short for the
// C++ runtime's emergency reserve) still ends the program with the
// out-of-memory report and status 1, instead of an abort.
// Once the exception exists, it unwinds as any other; any other termination,
// before or after, keeps the runtime's own message and abort.
void installOutOfMemoryHandlers() noexcept;

} // namespace fredptr::termination
