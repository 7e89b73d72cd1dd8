// The platform's side of recovery copies that other parts of the platform call.
#pragma once
#include <cstddef>
#include <string>

namespace plat::recovery {

// Writes the copy of a modified editor now, on the calling thread, and waits for a copy the
// worker is writing: the process is about to end (a signal, a lost display).
void FlushBeforeExit();

// For tests: the path of this process's own copy, and whether a copy is being taken or written.
std::string OwnCopyPath();
bool Busy();
bool Copying();
size_t CopiedSoFar();  // units of the snapshot under way that are known to be the text

}  // namespace plat::recovery
