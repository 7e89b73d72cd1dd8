// The checked build's audit after every dispatched message (QUILLET_CHECKS).
#pragma once
#include <windows.h>

#include <string>

namespace plat::user {

// True in the checked build: DispatchMessageW calls CheckAfterDispatch after every message.
bool ChecksEveryDispatch();
// The window tree, the message queue and every edit control's text and selection: false with
// the first broken invariant in why.
bool InvariantsHold(std::string* why);
// Stops the process with the reason when an invariant is broken after msg was dispatched.
void CheckAfterDispatch(const MSG& msg);

}  // namespace plat::user
